// Billboards and the "billboards" file.
#include "terrain/billboard.h"

#include <cstdio>
#include <cstring>

#include "base/console.h"
#include "base/intern.h"
#include "base/settings.h"
#include "base/stream.h"
#include "gfx/texture.h"
#include "terrain/terrain.h"
#include "terrain/track.h"

GrowArray billboards;
GrowArray billboard_sort_index;
// Entries below this index are left out when the billboards are saved.
int first_user_billboard;

static int billboard_tint(const char *name, unsigned char rgb[3]);

int billboard_add(float x, float height_offset, float z, float height, float aspect,
                  const char *texture_name) {
  return billboard_add_from(x, height_offset, z, height, aspect, texture_name, nullptr);
}

int billboard_add_from(float x, float height_offset, float z, float height, float aspect,
                       const char *texture_name, const char *file) {
  Billboard record = {};
  record.red = record.green = record.blue = 255;
  record.alpha = 255;
  // billboard_tint writes three bytes from red on, so red, green and blue must stay neighbours in
  // Billboard. Without a full match the name is kept whole and the white set above stands.
  if (texture_name && billboard_tint(texture_name, &record.red))
    texture_name += BILLBOARD_TINT_PREFIX;
  record.x = x;
  record.z = z;
  record.height = height;
  record.height_offset = height_offset;
  record.aspect = aspect;
  if (texture_name) {
    record.texture_name = string_intern(texture_name);
    // The name is stored before the check, so a refused one still has it but keeps texture 0. A
    // null file skips the check.
    if (!file || track_name_allowed(texture_name, file)) record.texture = texture_load(texture_name);
  }
  // The ground height is sampled once, here, so the terrain has to be in place before billboards
  // are added.
  record.y = terrain_height_at(terrain, x, z) + height_offset;
  int zero = 0;
  grow_array_append(&billboard_sort_index, &zero);
  grow_array_append(&billboard_sort_index, &zero);
  grow_array_append(&billboards, &record);
  return billboards.count - 1;
}

void billboards_read(Stream *stream, const char *file) {
  if (!stream) return;
  for (;;) {
    float v[5];
    char name[1024];
    // The order is x, height offset, z, height, aspect, name. The name ends at white space, and
    // 1023 characters leave room for the terminator.
    if (stream_scanf(stream, "[ %f %f %f ] %f %f %1023s ", &v[0], &v[1], &v[2], &v[3], &v[4],
                     name) != 6)
      break;
    // A record with a number that is not finite is dropped, but reading goes on behind it.
    if (track_numbers_finite(v, 5, file)) billboard_add_from(v[0], v[1], v[2], v[3], v[4], name, file);
  }
}

int billboards_save(void) {
  TrackSave save;
  if (!track_save_begin(&save, "billboards")) return 0;
  int ok = 1;
  // A white billboard goes without a prefix, unless its name would then
  // read as one (a name that begins with a colour prefix of its own).
  unsigned char rgb[3];
  // A white billboard named "#00ff00#x" is written as "#ffffff##00ff00#x"; reading strips just the
  // first prefix, so the name comes back whole. The first failed write ends the loop.
  for (int i = first_user_billboard; i < billboards.count && ok; i++) {
    const Billboard *b = (const Billboard *)grow_array_at(&billboards, i);
    // Without a name, the reader would take the start of the next record for it.
    if (!b->texture_name || !b->texture_name[0]) continue;
    // The offset is written instead of y, since loading adds the ground height again.
    if (stream_printf(save.stream, "[%f %f %f] %f %f ", b->x, b->height_offset, b->z, b->height,
                      b->aspect) < 0)
      ok = 0;
    else if (b->red == 255 && b->green == 255 && b->blue == 255 && !billboard_tint(b->texture_name, rgb))
      ok = stream_printf(save.stream, "%s\n", b->texture_name) >= 0;
    else
      ok = stream_printf(save.stream, "#%02x%02x%02x#%s\n", b->red, b->green, b->blue,
                         b->texture_name) >= 0;
  }
  return track_save_end(&save, ok);
}

void billboards_free(void) {
  grow_array_free(&billboards);
  grow_array_free(&billboard_sort_index);
  first_user_billboard = 0;
}

// "#rrggbb#" at the front of a name longer than the prefix.
static int billboard_tint(const char *name, unsigned char rgb[3]) {
  // The length test comes first, so name[7] is inside the string.
  if (strlen(name) <= (size_t)(BILLBOARD_TINT_PREFIX - 1) || name[0] != '#' || name[7] != '#')
    return 0;
  unsigned value = 0;
  for (int i = 1; i < 7; i++) {
    char c = name[i];
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else
      return 0;
    value = value * 16 + (unsigned)digit;
  }
  // "#ff8000#" gives 0xff8000, so 255, 128, 0. The bytes are written only after all six digits
  // passed, which leaves the caller's colour untouched on failure.
  rgb[0] = (unsigned char)(value >> 16);
  rgb[1] = (unsigned char)(value >> 8);
  rgb[2] = (unsigned char)value;
  return 1;
}
