// Tile types from "tileinfo" and "texturelist", tile codes from texture
// names, placeholder ground textures, and the opener of track files.
#include "terrain/tile_info.h"

#include <GL/gl.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/console.h"
#include "base/file.h"
#include "base/mem.h"
#include "base/stream.h"
#include "gfx/gl_ext.h"
#include "gfx/image.h"
#include "gfx/texture.h"
#include "platform/grix.h"
#include "terrain/terrain.h"
#include "terrain/track.h"

// Turns a track's tile files into the per-type tables of the terrain record. A TileBuilder gathers
// the settings of one type: builder_reset fills it with defaults, the file's lines change it, and
// builder_store sorts its curves and copies it into the slot of that type. tileinfo_read does this
// at every "addtile", texturelist_read once per non-blank line. The names collected on the way
// stay alive until tile_codes_assign, which looks the types up in one another's names and then
// frees them. The opener for track files and the checkerboard placeholder textures also live here.
static const float TILE_SPEED_FLOOR = 9.536743e-7f;  // 2^-20: a given speed never ends a curve
static const char ROOST_TEXTURE_DEFAULT[] = "@roost.png";

// The tile type being built from "tileinfo" lines.
struct TileBuilder {
  int texture;
  // Owned by the builder until "addtile" hands it to the list of names. builder_reset frees it, so
  // it must be null or valid before the first reset.
  char *name;
  float mu[TILE_POINTS_MAX], mu_speed[TILE_POINTS_MAX];
  // Number of points given in the file. The slots from here on keep their defaults, and a speed of
  // 0 in them ends the curve.
  int mu_count;
  float roll[TILE_POINTS_MAX][2], roll_speed[TILE_POINTS_MAX];
  int roll_count;
  RoostType roost[TILE_ROOST_MAX];
  int roost_count;
};

static void builder_reset(TileBuilder *b, int roost_texture);
static void builder_store(Terrain *terrain, TileBuilder *b, int index);
static void roost_parse(RoostType *roost, const char *arguments, const char *file);
static int texture_load_allowed(const char *name, const char *file);
static int numbers_usable(const float *values, int n, const char *file);
static void tile_codes_assign(Terrain *terrain, char **names, int count);
static char *tile_name_of(const char *texture_name);

RoostType roost_type_default(void)
{
  RoostType r;
  memset(&r, 0, sizeof r);
  // A slot with this type is unused; a "roost" line, or any line of a texturelist, turns it into a
  // normal one.
  r.type = ROOST_TYPE_NONE;
  r.texture = 0;
  r.count = 10.0f;
  r.dig = 1.0f;
  r.slip_threshold = 4.0f;
  r.slow_angle = 1.5707964f;
  r.fast_angle = 0.19634955f;
  r.slow_speed = 0.0f;
  r.fast_speed = 64.0f;
  r.size = 0.25f;
  r.grow = 4.0f;
  r.drag = 0.5f;
  r.vscale = 1.0f;
  r.randomize = 15.0f;
  r.r = r.g = r.b = r.a = 255;
  r.fade_r = r.fade_g = r.fade_b = 0;
  r.fade_a = -2;
  return r;
}

static int is_line_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

int tileinfo_read(Terrain *terrain, Stream *stream, const char *file)
{
  int roost_texture = texture_load(ROOST_TEXTURE_DEFAULT);
  char *names[TILE_MAX] = {};
  int count = 0;
  TileBuilder b;
  b.name = nullptr;
  builder_reset(&b, roost_texture);
  char line[TILEINFO_LINE_MAX + 1];
  while (count < TILE_MAX && stream_gets(stream, line, sizeof line)) {
    char *p = line;
    while (is_line_space(*p)) p++;
    if (!*p) continue;
    char *keyword = p;
    while (*p && !is_line_space(*p)) p++;
    // If the line ends with the keyword, arguments points at the terminator and so is an empty
    // string. Otherwise the keyword is cut off in place and the arguments start behind the blanks.
    char *arguments = p;
    if (*p) {
      *p = 0;
      arguments = p + 1;
      while (*arguments == ' ' || *arguments == '\t') arguments++;
    }
    arguments[strcspn(arguments, "\r\n")] = 0;

    if (!strcmp(keyword, "texture")) {
      b.texture = texture_load_allowed(arguments, file);
      free(b.name);
      b.name = tile_name_of(arguments);
    } else if (!strcmp(keyword, "friction")) {
      float mu, speed;
      // The tests run from syntax to value to room, and a point that fails one is dropped with a
      // warning. The branch for numbers that are not finite is empty because numbers_usable has
      // already printed its message.
      if (sscanf(arguments, "%f %f", &mu, &speed) < 2) {
        console_print("tileinfo warning: bad friction parameters\n");
      } else if (const float point[2] = {mu, speed}; !numbers_usable(point, 2, file)) {
      } else if (b.mu_count >= TILE_POINTS_MAX) {
        console_print("tileinfo warning: too many friction points\n");
      } else {
        b.mu[b.mu_count] = mu < 0.0f ? 0.0f : mu;
        // Raising the speed keeps a given 0 from looking like the end of the curve: "friction 0.8
        // 0" is stored with a speed of 2^-20.
        b.mu_speed[b.mu_count] = speed <= TILE_SPEED_FLOOR ? TILE_SPEED_FLOOR : speed;
        b.mu_count++;
      }
    } else if (!strcmp(keyword, "roll_resist")) {
      float a, c, speed;
      if (sscanf(arguments, "%f %f %f", &a, &c, &speed) < 3) {
        console_print("tileinfo warning: bad roll_resist parameters\n");
      } else if (const float point[3] = {a, c, speed}; !numbers_usable(point, 3, file)) {
      } else if (b.roll_count >= TILE_POINTS_MAX) {
        console_print("tileinfo warning: too many roll_resist points\n");
      } else {
        b.roll[b.roll_count][0] = a < 0.0f ? 0.0f : a;
        b.roll[b.roll_count][1] = c < 0.0f ? 0.0f : c;
        b.roll_speed[b.roll_count] = speed <= TILE_SPEED_FLOOR ? TILE_SPEED_FLOOR : speed;
        b.roll_count++;
      }
    } else if (!strcmp(keyword, "roost")) {
      if (b.roost_count >= TILE_ROOST_MAX) {
        console_print("tileinfo warning: too many roost types\n");
      } else {
        // The slot already holds the defaults from builder_reset, so keys missing from the line
        // keep those values.
        RoostType *r = &b.roost[b.roost_count++];
        r->type = ROOST_TYPE_NORMAL;
        roost_parse(r, arguments, file);
      }
    } else if (!strcmp(keyword, "addtile")) {
      // The order matters: the type is stored first, then its name moves to the list and b.name is
      // nulled, because builder_reset frees whatever b.name still points to. A type without a
      // texture gets an empty name.
      builder_store(terrain, &b, count);
      names[count++] = b.name ? b.name : mem_strdup("");
      b.name = nullptr;
      builder_reset(&b, roost_texture);
    } else {
      console_printf("tileinfo warning: Unknown identifier '%.950s'\n", keyword);
    }
  }
  // Settings that no "addtile" follows are dropped here together with their name.
  free(b.name);
  terrain->tile_count = count;
  tile_codes_assign(terrain, names, count);
  return 1;
}

int texturelist_read(Terrain *terrain, Stream *stream, const char *file)
{
  int roost_texture = texture_load(ROOST_TEXTURE_DEFAULT);
  char *names[TILE_MAX] = {};
  int count = 0;
  char line[TILEINFO_LINE_MAX + 1];
  while (count < TILE_MAX && stream_gets(stream, line, sizeof line)) {
    char *p = line;
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' || *p == '\f' || *p == '\v') p++;
    if (!*p) continue;
    float mu = 1.0f, a = 5.0f, c = 15.0f;
    int used = 0;
    const char *name = p;
    // %n stores how many characters were used without adding to the result of sscanf. In "0.9 4 12
    // dirt.png" three numbers match, used is 9 and the name starts there. With fewer numbers the
    // whole line is the name, and the defaults are put back because sscanf may have overwritten
    // some of them.
    if (sscanf(p, "%f %f %f %n", &mu, &a, &c, &used) == 3 && used > 0) {
      name = p + used;
    } else {
      mu = 1.0f;
      a = 5.0f;
      c = 15.0f;
    }
    char *text = mem_strdup(name);
    text[strcspn(text, "\r\n")] = 0;
    size_t length = strlen(text);
    // Two bytes more than the text, for the '@' in front and the terminator.
    char *data_name = (char *)mem_alloc(length + 2);
    data_name[0] = '@';
    memcpy(data_name + 1, text, length + 1);

    TileBuilder b;
    b.name = nullptr;
    builder_reset(&b, roost_texture);
    b.texture = texture_load_allowed(data_name, file);
    // A negative (or NaN) friction would pull the wheels along: no grip.
    if (!(mu >= 0.0f)) mu = 0.0f;
    // The same value goes into every point while the speeds stay as builder_reset left them, 1 in
    // the first slot and 0 after it, so the curve is constant. mu_count and roll_count remain 0,
    // and builder_store has nothing to sort.
    for (int k = 0; k < TILE_POINTS_MAX; k++) {
      b.mu[k] = mu;
      b.roll[k][0] = a;
      b.roll[k][1] = c;
    }
    b.roost[0].type = ROOST_TYPE_NORMAL;
    builder_store(terrain, &b, count);
    names[count++] = tile_name_of(text);
    free(data_name);
    free(text);
  }
  terrain->tile_count = count;
  tile_codes_assign(terrain, names, count);
  return 1;
}

// Length of a name up to its first ".".
static size_t stem_length(const char *name)
{
  const char *dot = strchr(name, '.');
  return dot ? (size_t)(dot - name) : strlen(name);
}

// First tile type whose name's stem equals text[0..length).
static int tile_by_stem(const char *text, size_t length, char *const *names, int count)
{
  for (int t = 0; t < count; t++) {
    if (!names[t]) continue;
    // Comparing lengths first keeps "sand" from matching "sand2". When two types share a stem, the
    // one listed first is found.
    if (stem_length(names[t]) == length && !strncmp(names[t], text, length)) return t;
  }
  return -1;
}

// Reads names built from other types' stems. With "sand.png" as type 0 and "mud.png" as type 1,
// "sand-mud-0110.png" gives types 0 and 1 with mask 6, and "sand-alt2.png" gives type 0 twice with
// mask 0. The result is -1 when the name has no dash or a stem is not in the list.
int tile_code_from_name(const char *name, char *const *names, int count)
{
  if (!name) return -1;
  const char *dash = strchr(name, '-');
  if (!dash) return -1;
  int a = tile_by_stem(name, (size_t)(dash - name), names, count);
  if (a < 0) return -1;
  const char *rest = dash + 1;
  if (!strncmp(rest, "alt", 3) && rest[3] >= '0' && rest[3] <= '9') return tile_code_make(a, a, 0);
  const char *second = strchr(rest, '-');
  size_t length = second ? (size_t)(second - rest) : strlen(rest);
  int b = tile_by_stem(rest, length, names, count);
  if (b < 0) return -1;
  int mask = 0;
  if (second) {
    const char *bits = second + 1;
    int ok = 1;
    // Stops at the first character that is not a binary digit, the terminator included, so a short
    // name is not read past its end. Without four digits the mask stays 0.
    for (int k = 0; k < 4; k++)
      if (bits[k] != '0' && bits[k] != '1') {
        ok = 0;
        break;
      }
    if (ok) mask = (bits[0] - '0') << 3 | (bits[1] - '0') << 2 | (bits[2] - '0') << 1 | (bits[3] - '0');
  }
  return tile_code_make(a, b, mask);
}

int ground_placeholder_texture(Terrain *terrain, int cell, int brightness)
{
  if (!grix_gl_current()) return 0;
  int size = terrain->texture_size;
  if (cell < 1) cell = 1;
  size_t bytes = image_chain_bytes(size, size, 3);
  if (!bytes) return 0;
  // Small images use the record's staging buffer, larger ones a heap block that is freed after the
  // upload. A 1024 x 1024 base level alone takes 3145728 bytes, more than the 1048576 of staging.
  uint8_t *pixels = bytes <= sizeof terrain->staging ? terrain->staging
                                                     : (uint8_t *)mem_alloc(bytes);
  uint8_t on = (uint8_t)(255 * brightness / 255);
  for (int r = 0; r < size; r++)
    for (int c = 0; c < size; c++) {
      // The parity of column cell plus row cell picks the shade. With cell 16, texel (20, 5) lies
      // in cells 1 and 0 and is lit, while (20, 20) lies in 1 and 1 and is black.
      uint8_t v = ((c / cell) ^ (r / cell)) & 1 ? on : 0;
      uint8_t *p = pixels + ((size_t)r * size + c) * 3;
      p[0] = p[1] = p[2] = v;
    }
  image_mip_chain_rgb(pixels, size, size);
  int id = texture_create_image(pixels, size, size, 3);
  if (pixels != terrain->staging) free(pixels);
  if (!id) return 0;
  glBindTexture(GL_TEXTURE_2D, (GLuint)id);
  // This filter needs no mip levels, so it stands when neither branch below applies. A mipmap
  // filter is chosen just where GL can generate the levels, by a call when a framebuffer object is
  // in use, otherwise by itself whenever the base level changes.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  if (terrain->fbo && gl_procs.glGenerateMipmapEXT) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
    gl_procs.glGenerateMipmapEXT(GL_TEXTURE_2D);
  } else if (gl_has_generate_mipmap) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP_SGIS, GL_TRUE);
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  return id;
}

Stream *track_open_file(const char *folder, const char *file, const char *mode, int complain)
{
  char *joined = file_path_join(folder, "/");
  char *name = joined ? file_path_join(joined, file) : nullptr;
  free(joined);
  if (!name) mem_abort();
  Stream *stream = stream_open(name, mode);
  // Callers pass complain as 0 for files a track may lack, so their absence goes unreported.
  if (!stream && complain) console_printf("Can't open '%.950s'", name);
  free(name);
  return stream;
}

// ---------------------------------------------------------------------------

static void builder_reset(TileBuilder *b, int roost_texture)
{
  free(b->name);
  b->name = nullptr;
  b->texture = 0;
  for (int k = 0; k < TILE_POINTS_MAX; k++) {
    b->mu[k] = 1.0f;
    b->mu_speed[k] = 0.0f;
    b->roll[k][0] = 5.0f;
    b->roll[k][1] = 15.0f;
    b->roll_speed[k] = 0.0f;
  }
  // Slot 0 gets a real speed, so a type without any points still has a curve of one default point.
  // The first point given in the file overwrites it, since the counts start at 0.
  b->mu_speed[0] = 1.0f;
  b->roll_speed[0] = 1.0f;
  b->mu_count = 0;
  b->roll_count = 0;
  for (int k = 0; k < TILE_ROOST_MAX; k++) {
    b->roost[k] = roost_type_default();
    b->roost[k].texture = roost_texture;
  }
  b->roost_count = 0;
}

static void builder_store(Terrain *terrain, TileBuilder *b, int index)
{
  // Exchange sort: the curves are read in ascending speed.
  for (int i = 0; i < b->mu_count; i++)
    for (int j = i + 1; j < b->mu_count; j++)
      if (b->mu_speed[j] < b->mu_speed[i]) {
        float s = b->mu_speed[i], m = b->mu[i];
        b->mu_speed[i] = b->mu_speed[j];
        b->mu[i] = b->mu[j];
        b->mu_speed[j] = s;
        b->mu[j] = m;
      }
  // Like the friction sort, this covers just the points that were given. Sorting the whole array
  // would bring the zero speeds of the unused slots to the front, where they would end the curve
  // at once.
  for (int i = 0; i < b->roll_count; i++)
    for (int j = i + 1; j < b->roll_count; j++)
      if (b->roll_speed[j] < b->roll_speed[i]) {
        float s = b->roll_speed[i], r0 = b->roll[i][0], r1 = b->roll[i][1];
        b->roll_speed[i] = b->roll_speed[j];
        b->roll[i][0] = b->roll[j][0];
        b->roll[i][1] = b->roll[j][1];
        b->roll_speed[j] = s;
        b->roll[j][0] = r0;
        b->roll[j][1] = r1;
      }
  for (int k = 0; k < TILE_POINTS_MAX; k++) {
    terrain->friction_mu[index][k] = b->mu[k];
    terrain->friction_speed[index][k] = b->mu_speed[k];
    terrain->roll_resist[index][k][0] = b->roll[k][0];
    terrain->roll_resist[index][k][1] = b->roll[k][1];
    terrain->roll_speed[index][k] = b->roll_speed[k];
  }
  for (int k = 0; k < TILE_ROOST_MAX; k++) terrain->roost_types[index][k] = b->roost[k];
  terrain->tile_texture[index] = b->texture;
}

static void tile_codes_assign(Terrain *terrain, char **names, int count)
{
  // A type whose name refers to no other type gets a code made of itself twice. The names are
  // freed in a second loop because every lookup searches the whole list.
  for (int t = 0; t < count; t++) {
    int code = tile_code_from_name(names[t], names, count);
    terrain->tile_code[t] = code >= 0 ? code : tile_code_make(t, t, 0);
  }
  for (int t = 0; t < count; t++) free(names[t]);
}

// The texture name without a leading "@" and without its folders.
static char *tile_name_of(const char *texture_name)
{
  const char *p = texture_name;
  // "@textures/sand.png" becomes "sand.png". The caller owns the copy.
  if (*p == '@') p++;
  const char *slash = strrchr(p, '/');
  if (slash) p = slash + 1;
  return mem_strdup(p);
}

// An integer of 16 bits from a float, truncated toward zero, then its low
// byte; clamped in float first so no value can trap the conversion.
static int low_byte_of(double v)
{
  if (!(v == v)) v = 0.0;
  if (v > 2147483647.0) v = 2147483647.0;
  if (v < -2147483648.0) v = -2147483648.0;
  int i = (int)v;
  // Values wrap instead of being clamped to a byte: 300 gives 44 and -2 gives 254.
  return (uint16_t)i & 255;
}

static int is_roost_separator(char c)
{
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == 8;
}

// Number after a key; 0 with the warning when none can be read.
static float roost_number(const char *text, const char *key)
{
  char *end;
  double v = strtod(text, &end);
  if (end == text) {
    console_printf("tileinfo warning: bad %s\n", key);
    return 0.0f;
  }
  return (float)v;
}

// A texture named in a tile file: data names only, none that climbs out.
static int texture_load_allowed(const char *name, const char *file)
{
  return track_name_allowed(name, file) ? texture_load(name) : 0;
}

// A curve point or a roost value must be a finite number; the point or the
// value is then left out with a warning naming the file.
static int numbers_usable(const float *values, int n, const char *file)
{
  for (int i = 0; i < n; i++)
    if (!std::isfinite(values[i])) {
      console_printf("tileinfo warning: number that is not finite in '%.900s'\n", file);
      return 0;
    }
  return 1;
}

static void roost_parse(RoostType *roost, const char *arguments, const char *file)
{
  const char *p = arguments;
  char token[TILEINFO_LINE_MAX + 1];
  for (;;) {
    while (*p && is_roost_separator(*p)) p++;
    if (!*p) break;
    size_t length = 0;
    int quoted = 0;
    // A quote switches quoting on or off and is itself dropped, so texture="my dust.png" becomes
    // one token with the blank kept.
    while (*p && (quoted || !is_roost_separator(*p))) {
      if (*p == '"') {
        quoted = !quoted;
      } else if (length < sizeof token - 1) {
        token[length++] = *p;
      }
      p++;
    }
    token[length] = 0;

    struct FloatKey {
      const char *key;
      float RoostType::*field;
    };
    static const FloatKey float_keys[] = {
        {"count", &RoostType::count},
        {"dig", &RoostType::dig},
        {"slip_threshold", &RoostType::slip_threshold},
        {"slow_angle", &RoostType::slow_angle},
        {"fast_angle", &RoostType::fast_angle},
        {"slow_speed", &RoostType::slow_speed},
        {"fast_speed", &RoostType::fast_speed},
        {"size", &RoostType::size},
        {"grow", &RoostType::grow},
        {"drag", &RoostType::drag},
        {"vscale", &RoostType::vscale},
        {"randomize", &RoostType::randomize},
    };
    struct ByteKey {
      const char *key;
      int fade;
      int index;
    };
    static const ByteKey byte_keys[] = {
        {"r", 0, 0},      {"g", 0, 1},      {"b", 0, 2},      {"a", 0, 3},
        {"fade_r", 1, 0}, {"fade_g", 1, 1}, {"fade_b", 1, 2}, {"fade_a", 1, 3},
    };
    int matched = 0;
    if (!strncmp(token, "texture=", 8)) {
      roost->texture = texture_load_allowed(token + 8, file);
      matched = 1;
    } else if (!strncmp(token, "splash=", 7)) {
      char *end;
      double v = strtod(token + 7, &end);
      // Zero or unreadable text leaves the type as it was. The key counts as matched either way,
      // so no warning about an unknown parameter follows.
      if (end != token + 7 && v != 0.0) roost->type = ROOST_TYPE_SPLASH;
      matched = 1;
    }
    for (const FloatKey &k : float_keys) {
      if (matched) break;
      size_t kl = strlen(k.key);
      // The '=' must follow the key directly, otherwise the key "r" in the table below would also
      // accept "randomize=15".
      if (!strncmp(token, k.key, kl) && token[kl] == '=') {
        float v = roost_number(token + kl + 1, k.key);
        // A clod steps with these every tick: a value that is not finite,
        // or a negative count, size or drag, would make it fly forever.
        // The angles are directions and may point below the horizon.
        int angle = k.field == &RoostType::slow_angle || k.field == &RoostType::fast_angle;
        if (!std::isfinite(v) || (v < 0.0f && !angle))
          console_printf("tileinfo warning: bad %s %g in '%.900s'\n", k.key, (double)v, file);
        else
          roost->*k.field = v;
        matched = 1;
      }
    }
    for (const ByteKey &k : byte_keys) {
      if (matched) break;
      size_t kl = strlen(k.key);
      if (strncmp(token, k.key, kl) || token[kl] != '=') continue;
      matched = 1;
      float v = roost_number(token + kl + 1, k.key);
      if (k.fade) {
        // Fade values are given in 128ths and cut toward zero: -256 gives -2, the default of
        // fade_a, and 100 gives 0. The low byte is then read as signed, so 254 stands for -2.
        int8_t byte = (int8_t)(uint8_t)low_byte_of((double)v * (1.0 / 128.0));
        int8_t *fields[4] = {&roost->fade_r, &roost->fade_g, &roost->fade_b, &roost->fade_a};
        *fields[k.index] = byte;
      } else {
        uint8_t *fields[4] = {&roost->r, &roost->g, &roost->b, &roost->a};
        *fields[k.index] = (uint8_t)low_byte_of(v);
      }
    }
    if (!matched) console_printf("tileinfo warning: unknown roost parameter '%.40s'\n", token);
  }
}
