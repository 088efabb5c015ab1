// Statues, the "statues" file, the statue grid and objects standing on the
// ground.
#include "terrain/statue.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/console.h"
#include "base/intern.h"
#include "base/mem.h"
#include "base/stream.h"
#include "gfx/gl_ext.h"
#include "gfx/model.h"
#include "gfx/shape.h"
#include "gfx/texture.h"
#include "terrain/terrain.h"
#include "terrain/track.h"

// Holds the objects placed on a track in one array, with a coarse grid of indices beside it for
// finding those that have shapes. Direct calls and records read from a stream go through the same
// routine, which resolves the names, loads what they refer to, seats the object on the ground and
// appends it. Adding does not touch the grid; statue_grid_add or statue_grid_rebuild has to
// follow. Height and basis are taken from the ground as it is at that moment, so later ground
// edits call for statue_reseat.
GrowArray statues;
// Entries before this index stay in the array but are never written by statues_save.
int first_user_statue;
GrowArray statue_grid[STATUE_GRID_SIZE * STATUE_GRID_SIZE];

// Set while the grid cells exist; statue_grid_add does nothing until then.
static int statue_grid_ready;

static int statue_add_checked(float x, float height_offset, float z, float angle,
                              const char *model_name, const char *texture_name,
                              const char *shape_name, const char *file);
static int statue_map_lookup(const char *texture_name, const char *model_name,
                             const char *kind);
static int statue_try_texture(const char *name, const char *ending, const char *new_ending,
                              int *id);

// The null file skips the name check that names from a track file go through. Returns the new
// entry's index.
int statue_add(float x, float height_offset, float z, float angle, const char *model_name,
               const char *texture_name, const char *shape_name) {
  return statue_add_checked(x, height_offset, z, angle, model_name, texture_name, shape_name,
                            nullptr);
}

// Updates height and basis only. After a change of x or z the grid still lists the old cells until
// it is rebuilt.
void statue_reseat(Statue *statue) {
  statue->y = terrain_height_at(terrain, statue->x, statue->z) + statue->height_offset;
  terrain_orientation(statue->basis, statue->x, statue->z, statue->angle);
}

// Passes on only the id, so 0 can also mean a texture that exists but has no id, as when running
// headless.
int statue_map_texture(const char *name, const char *ending, const char *new_ending) {
  int id = 0;
  statue_try_texture(name, ending, new_ending, &id);
  return id;
}

void statues_read(Stream *stream, const char *file) {
  if (!stream) return;
  for (;;) {
    float v[4];
    char model[1024], texture[1024], shape[1024];
    // The widths leave room for the terminator in the 1024-byte buffers. The second number is the
    // height above ground, not a world height.
    if (stream_scanf(stream, "[ %f %f %f ] %f %1023s %1023s %1023s ", &v[0], &v[1], &v[2],
                     &v[3], model, texture, shape) != 7)
      break;
    // The record has been consumed whole, so one bad number costs only that statue and reading
    // goes on.
    if (!track_numbers_finite(v, 4, file)) continue;
    statue_add_checked(v[0], v[1], v[2], v[3], model, texture,
                       strcmp(shape, "null") == 0 ? nullptr : shape, file);
  }
}

int statues_save(void) {
  TrackSave save;
  if (!track_save_begin(&save, "statues")) return 0;
  int ok = 1;
  for (int i = first_user_statue; i < statues.count && ok; i++) {
    const Statue *s = (const Statue *)grow_array_at(&statues, i);
    // A record without a texture name would read back with its fields shifted, so it is left out.
    if (!s->texture_file || !s->texture_file[0]) continue;
    // An empty name would write no field at all and shift every later one
    // on the next read: it is written as the word for none.
    const char *model = s->model_file && s->model_file[0] ? s->model_file : "NULL";
    const char *shape = s->shape_file && s->shape_file[0] ? s->shape_file : "null";
    // Writes the offset rather than y, so a statue follows the ground if that has changed by the
    // next load. A failed write ends the loop, and track_save_end still runs to close the save.
    ok = stream_printf(save.stream, "[%f %f %f] %f %s %s %s\n", s->x, s->height_offset, s->z,
                       s->angle, model, s->texture_file, shape) >= 0;
  }
  return track_save_end(&save, ok);
}

void statues_free(void) {
  for (int i = 0; i < statues.count; i++) {
    Statue *s = (Statue *)grow_array_at(&statues, i);
    // Each statue owns its shape instance; models, textures and interned names are not released
    // here.
    free(s->shape);
    s->shape = nullptr;
  }
  grow_array_free(&statues);
  first_user_statue = 0;
  if (statue_grid_ready) {
    for (GrowArray &cell : statue_grid) grow_array_free(&cell);
    statue_grid_ready = 0;
  }
}

void statue_grid_create(void) {
  if (statue_grid_ready) return;
  for (GrowArray &cell : statue_grid) grow_array_create(&cell, sizeof(int));
  statue_grid_ready = 1;
}

// With an extent of 800 the cells start at 100 and are 75 wide, so 450 falls in cell 4.
int statue_grid_cell(float c) {
  float extent = terrain ? terrain->extent : 0.0f;
  if (!(extent > 0.0f)) return 0;
  // The cells span the middle three quarters; the rest falls into the border
  // cells. Clamped as a float so far-off values never overflow the int.
  float cell = floorf(((c / extent) - 0.125f) * (4.0f / 3.0f) * (float)STATUE_GRID_SIZE);
  // Written as a negated test so that NaN also lands in cell 0 instead of reaching the conversion.
  if (!(cell >= 0.0f)) return 0;
  if (cell > (float)(STATUE_GRID_SIZE - 1)) return STATUE_GRID_SIZE - 1;
  return (int)cell;
}

void statue_grid_add(int index) {
  Statue *s = (Statue *)grow_array_at(&statues, index);
  // Statues without a shape never enter the grid, so a search through it does not find them.
  if (!s || !s->shape || !statue_grid_ready) return;
  float r = shape_radius(s->shape);
  // The index goes into each cell the shape's bounding square touches, so a search over several
  // cells can meet the same statue more than once.
  int x0 = statue_grid_cell(s->x - r), x1 = statue_grid_cell(s->x + r);
  int z0 = statue_grid_cell(s->z - r), z1 = statue_grid_cell(s->z + r);
  for (int cz = z0; cz <= z1; cz++)
    for (int cx = x0; cx <= x1; cx++)
      grow_array_append(&statue_grid[cz * STATUE_GRID_SIZE + cx], &index);
}

void statue_grid_rebuild(void) {
  statue_grid_create();
  // Cleared first, because statue_grid_add appends without looking for duplicates.
  for (GrowArray &cell : statue_grid) grow_array_clear(&cell);
  for (int i = 0; i < statues.count; i++) statue_grid_add(i);
}

void terrain_orientation(float basis[9], float x, float z, float angle) {
  if (angle >= STATUE_FACING_ANGLE) {
    static const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    memcpy(basis, identity, sizeof identity);
    return;
  }
  // The heading in the horizontal plane: angle 0 is +x, a quarter turn is -z.
  float x0[3] = {cosf(angle), 0.0f, -sinf(angle)};
  float up[3];
  if (angle <= -2.0f * (float)M_PI) {
    up[0] = 0.0f;
    up[1] = 1.0f;
    up[2] = 0.0f;
  } else {
    // The slope comes from the heights one unit along x and z. Ground rising by 1 per unit of x
    // gives an up axis of (-1, 1, 0) before scaling, leaning away from the rise.
    float h0 = terrain_height_at(terrain, x, z);
    float h1 = terrain_height_at(terrain, x + 1.0f, z);
    float h2 = terrain_height_at(terrain, x, z + 1.0f);
    volatile float xs = x + 1.0f, zs = z + 1.0f;  // the steps as stored floats
    // Rounding can make the stored step differ from 1, so the measured step is used.
    float dx = xs - x, dz = zs - z;
    up[0] = -(h1 - h0) * dz;
    up[1] = dx * dz;
    up[2] = -(h2 - h0) * dx;
    float length = sqrtf(up[0] * up[0] + up[1] * up[1] + up[2] * up[2]);
    for (float &c : up) c /= length;
  }
  // The heading is generally not perpendicular to up on a slope, so z is built from the two first
  // and x is then rebuilt from up and z. Up always has a positive y and the heading is level, so
  // the length is never zero.
  float zaxis[3] = {x0[1] * up[2] - x0[2] * up[1], x0[2] * up[0] - x0[0] * up[2],
                    x0[0] * up[1] - x0[1] * up[0]};
  float length = sqrtf(zaxis[0] * zaxis[0] + zaxis[1] * zaxis[1] + zaxis[2] * zaxis[2]);
  for (float &c : zaxis) c /= length;
  float xaxis[3] = {up[1] * zaxis[2] - up[2] * zaxis[1], up[2] * zaxis[0] - up[0] * zaxis[2],
                    up[0] * zaxis[1] - up[1] * zaxis[0]};
  for (int row = 0; row < 3; row++) {
    basis[row * 3 + 0] = xaxis[row];
    basis[row * 3 + 1] = up[row];
    basis[row * 3 + 2] = zaxis[row];
  }
}

// `file` set: the names come from that track file and are checked first; a
// refused name is kept for saving but nothing is loaded by it.
static int statue_add_checked(float x, float height_offset, float z, float angle,
                              const char *model_name, const char *texture_name,
                              const char *shape_name, const char *file) {
  Statue s = {};
  s.x = x;
  s.z = z;
  s.height_offset = height_offset;
  s.angle = angle;
  // From the facing angle on, the number no longer turns the object but encodes a distance as a
  // power of two: 4 gives 16.
  s.face_distance = angle >= STATUE_FACING_ANGLE ? exp2f(angle) : 0.0f;
  s.model_file = model_name ? string_intern(model_name) : nullptr;
  s.texture_file = texture_name ? string_intern(texture_name) : nullptr;
  s.shape_file = shape_name ? string_intern(shape_name) : nullptr;

  // "NULL" is how the writer says "no model".
  int model_ok = model_name && strcmp(model_name, "NULL") != 0 &&
                 (!file || track_name_allowed(model_name, file));
  int texture_ok = texture_name && (!file || track_name_allowed(texture_name, file));
  int shape_ok = shape_name && (!file || track_name_allowed(shape_name, file));

  if (texture_ok) {
    // A refused model name must not reach the map lookup either, which would build file names from
    // it.
    const char *model_for_maps = model_ok ? model_name : nullptr;
    s.texture = texture_load(texture_name);
    // With fragment shaders, a map is looked up only if a texture unit is left for it: two for the
    // normal map, three for the specular. Without them both are looked up.
    if (!gl_has_fragment_shader || gl_texture_units >= 2)
      s.normal_map = statue_map_lookup(texture_name, model_for_maps, "_norm");
    if (!gl_has_fragment_shader || gl_texture_units >= 3)
      s.specular_map = statue_map_lookup(texture_name, model_for_maps, "_spec");
  }
  if (model_ok) s.model = model_load(model_name);
  if (shape_ok) {
    s.shape = shape_new(shape_name);
    // A missing shape only warns; the statue is still added, just without collision.
    if (!s.shape) console_printf("Warning: missing shape file %.900s", shape_name);
  }
  s.y = terrain_height_at(terrain, x, z) + height_offset;
  terrain_orientation(s.basis, x, z, angle);
  s.last_hit_tick = 0;
  grow_array_append(&statues, &s);
  return statues.count - 1;
}

// The first of the map's candidate names that loads: beside the texture (with
// its "-repeat" ending kept), then beside the model. A texture name without
// the separator gets no map at all.
static int statue_map_lookup(const char *texture_name, const char *model_name,
                             const char *kind) {
  static const char *const repeat_endings[] = {"-repeat.png", "-repeat.ppm", "-repeat.seq"};
  static const char *const forms[] = {".seq", ".png", ".ppm"};
  size_t length = strlen(texture_name);
  int repeat = 0;
  for (const char *ending : repeat_endings) {
    size_t n = strlen(ending);
    if (length >= n && strcmp(texture_name + length - n, ending) == 0) repeat = 1;
  }
  // Cuts at the last '-' or '.': "hay-repeat.png" is tried as "hay_norm-repeat.seq" first,
  // "hay.png" as "hay_norm.seq".
  const char *tail = strrchr(texture_name, repeat ? '-' : '.');
  if (!tail) return 0;
  char wanted[64];
  int id = 0;
  for (const char *form : forms) {
    snprintf(wanted, sizeof wanted, "%s%s%s", kind, repeat ? "-repeat" : "", form);
    if (statue_try_texture(texture_name, tail, wanted, &id)) return id;
  }
  // Beside the model the "-repeat" ending is never used, even when the texture has it.
  const char *dot = model_name ? strrchr(model_name, '.') : nullptr;
  if (!dot) return 0;
  for (const char *form : forms) {
    snprintf(wanted, sizeof wanted, "%s%s", kind, form);
    if (statue_try_texture(model_name, dot, wanted, &id)) return id;
  }
  return 0;
}

// Loads `name` with `ending` (which must be its end) replaced; 1 when that
// texture exists, which headless is told by the cache rather than the id.
static int statue_try_texture(const char *name, const char *ending, const char *new_ending,
                              int *id) {
  *id = 0;
  size_t length = strlen(name), cut = strlen(ending), added = strlen(new_ending);
  if (cut > length || strcmp(name + length - cut, ending) != 0) return 0;
  // "hay.png" with "_norm.seq" for ".png" needs 7 - 4 + 9 characters and a terminator, 13 bytes.
  char *mapped = (char *)mem_alloc(length - cut + added + 1);
  memcpy(mapped, name, length - cut);
  memcpy(mapped + length - cut, new_ending, added + 1);
  *id = texture_load(mapped);
  // The cache is searched without the leading '!' that the load call was given.
  int loaded = *id != 0 || texture_find(mapped[0] == '!' ? mapped + 1 : mapped) != nullptr;
  free(mapped);
  return loaded;
}
