// The terrain record: loading a track's ground, freeing it, saving it from
// the editor, the height query, and the per-frame upkeep.
#include "terrain/terrain.h"

#include <GL/gl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/console.h"
#include "base/file.h"
#include "base/mem.h"
#include "base/rmd160.h"
#include "base/settings.h"
#include "base/stream.h"
#include "gfx/gl_ext.h"
#include "gfx/image.h"
#include "gfx/texture.h"
#include "platform/grix.h"
#include "terrain/decal.h"
#include "terrain/ground_lod.h"
#include "terrain/shading.h"
#include "terrain/tile_info.h"
#include "terrain/track.h"

// Loads a track folder into the one global terrain record, answers height queries from it, does
// the per-frame upkeep and writes the terrain back to disk. terrain_load works in a fixed order:
// the heights come first because the later steps take their sizes from the field, and the tile
// types come before the tile map, which is clamped to their count. A failing step hands the
// half-filled record to terrain_free, which ends in terrain_clear. A null heights pointer marks
// the unloaded state, and terrain_height_at, the upkeep and terrain_save test it first. Saving
// writes temporary files and renames them once the set is written.
Terrain terrain_store;
Terrain *terrain = &terrain_store;
// Readers before the first load see the unloaded state, not zeros.
static const int terrain_store_cleared = (terrain_clear(&terrain_store), 1);

static int terrain_read_heights(Terrain *t, Stream *hf, int inline_samples, const char *folder);
static int terrain_read_shading(Terrain *t, const char *folder);
static int terrain_read_tiles(Terrain *t, const char *folder);
static int terrain_read_tilemap(Terrain *t, const char *folder);
static void terrain_build_shading_textures(Terrain *t);
static int terrain_read_shadows(Terrain *t, const char *folder);
static void terrain_build_ground_textures(Terrain *t);
static void terrain_read_decals(Terrain *t, const char *folder);
static void delete_texture(int *id, int live);
static int bits_bytes(int bits) { return (bits + 7) / 8; }

// Overwrites the pointers without freeing what they point to, so on a loaded record this has to
// come after the frees, as it does in terrain_free.
void terrain_clear(Terrain *t)
{
  // Everything derived goes with the arrays, so an unloaded record never
  // carries counts or stamps of the last field.
  memset(t, 0, offsetof(Terrain, staging));
  // The memset ends where the staging buffer begins, so the four fields declared behind that
  // buffer are reset by hand. A field added there needs its own line here.
  t->shading_cursor = 0;
  t->frame_stamp = 0;
  t->modified = 0;
  t->locked = 0;
  t->camera_cell_x = TERRAIN_CAMERA_CELL_NONE;
  t->camera_cell_z = TERRAIN_CAMERA_CELL_NONE;
  t->fbo = 0;
  t->texture_size = TERRAIN_TEXTURE_SIZE_UNLOADED;
}

int terrain_load(Terrain *t, const char *folder)
{
  // A field still loaded is given back first rather than dropped.
  terrain_free(t);
  Stream *hf = track_open_file(folder, "terrain.hf", "rb", 1);
  if (!hf) return 0;
  int log2_tiles = 0;
  float cell_size = 0.0f, min_height = 0.0f, max_height = 0.0f;
  // The blank at the end of the format eats the whitespace after the fourth number. The next byte
  // is then the ':' that introduces samples stored in this same file, or something else, such as
  // the end of the file, which sends the reader to terrain.png. terrain_save writes its header
  // without a ':'.
  int got = stream_scanf(hf, "%d %f %f %f ", &log2_tiles, &cell_size, &min_height, &max_height);
  if (got < 4) {
    console_print("Bad height field parameters");
    console_print("Error reading heights");
    stream_close(hf);
    return 0;
  }
  // Values the arrays and the renderer cannot hold are refused here rather
  // than found out later as a crash.
  const char *refusal = nullptr;
  // The shifts and array sizes below rely on this range: 7 gives T = 128 and n = 257, 12 gives T =
  // 4096 and n = 8193, the widest row that the buffer in terrain_read_heights can take. The
  // product tested after it is the later extent, which must not overflow to infinity.
  if (log2_tiles < TERRAIN_LOG2_MIN || log2_tiles > TERRAIN_LOG2_MAX)
    refusal = "Height field size out of range";
  else if (!std::isfinite(cell_size) || !(cell_size > 0.0f) ||
           !std::isfinite((float)(2 << log2_tiles) * cell_size))
    refusal = "Bad height field cell size";
  else if (!std::isfinite(min_height) || !std::isfinite(max_height) ||
           !std::isfinite(max_height - min_height))
    refusal = "Bad height field range";
  else if (max_height < min_height)
    refusal = "Height field maximum below minimum";
  if (refusal) {
    console_printf("%s (%d %f %f %f)", refusal, log2_tiles, cell_size, min_height, max_height);
    console_print("Error reading heights");
    stream_close(hf);
    return 0;
  }
  int next = stream_getc(hf);

  int T = 1 << log2_tiles;
  int n = 2 * T + 1;
  t->log2_tiles = log2_tiles;
  t->samples = n;
  t->cell_size = cell_size;
  t->tile_size = 2.0f * cell_size;
  t->extent = (float)T * cell_size * 2.0f;
  // The error pass divides by it: zero, a negative or a NaN would split
  // every node of the field.
  t->detail_factor = ground_detail_factor > TERRAIN_DETAIL_FACTOR_MIN ? ground_detail_factor
                                                                      : TERRAIN_DETAIL_FACTOR_MIN;
  t->max_height = max_height;
  t->min_height = min_height;
  t->edit_generation = 1;
  t->lod_level = log2_tiles;
  // Counts the levels from the root down to single tiles: for log2_tiles 7 that is 1 + 4 + 16 and
  // so on up to 16384, together 21845, computed as 65536 / 3 rounded down.
  int nodes = terrain_node_count(log2_tiles);
  t->split_bits = (uint8_t *)mem_alloc((size_t)bits_bytes(nodes));
  memset(t->split_bits, 0, (size_t)bits_bytes(nodes));
  t->heights = (float *)mem_alloc(sizeof(float) * (size_t)n * n);

  terrain_read_heights(t, hf, next == ':', folder);

  t->lod_error = (float *)mem_alloc(sizeof(float) * (size_t)nodes);
  t->lod_error_next = (float *)mem_alloc(sizeof(float) * (size_t)nodes);
  memset(t->lod_error, 0, sizeof(float) * (size_t)nodes);
  memset(t->lod_error_next, 0, sizeof(float) * (size_t)nodes);
  // Runs without a budget, unlike the call in ground_update, and has to follow the heights,
  // detail_factor and the two zeroed error arrays.
  ground_lod_errors(t, LOD_BUDGET_UNLIMITED);
  stream_close(hf);

  if (!terrain_read_shading(t, folder)) {
    terrain_free(t);
    return 0;
  }
  if (debug_level >= 1)
    grix_log("%lu bytes texture memory used before ground tiles loaded\n",
             (unsigned long)texture_memory_used);
  if (!terrain_read_tiles(t, folder)) {
    terrain_free(t);
    return 0;
  }
  if (debug_level >= 1)
    grix_log("%lu bytes texture memory used after ground tiles loaded\n",
             (unsigned long)texture_memory_used);
  if (!terrain_read_tilemap(t, folder)) {
    terrain_free(t);
    return 0;
  }
  terrain_build_shading_textures(t);
  if (!terrain_read_shadows(t, folder)) {
    terrain_free(t);
    return 0;
  }
  terrain_build_ground_textures(t);
  terrain_read_decals(t, folder);
  return 1;
}

// Also serves an unloaded or half-loaded record, because free accepts null and texture ids of 0
// are skipped. Without a current GL context the ids are dropped without a GL call. A second call
// finds nothing left to free, since terrain_clear has nulled the pointers.
void terrain_free(Terrain *t)
{
  int live = grix_gl_current();
  if (t->fbo && live && gl_procs.glDeleteFramebuffersEXT) {
    GLuint fbo = t->fbo;
    gl_procs.glDeleteFramebuffersEXT(1, &fbo);
  }
  if (t->decals.data) {
    grow_array_free(&t->decals);
    grow_array_free(&t->decal_merge_a);
    grow_array_free(&t->decal_merge_b);
    for (int z = 0; z < DECAL_GRID_SIZE; z++)
      for (int x = 0; x < DECAL_GRID_SIZE; x++) grow_array_free(&t->decal_grid[z][x]);
  }
  for (int k = 0; k < TERRAIN_RING_LEVELS; k++)
    for (int s = 0; s < TERRAIN_RING_SLOTS; s++) delete_texture(&t->ring_textures[k][s], live);
  if (t->block_textures) {
    int blocks = terrain_blocks(t);
    for (int b = 0; b < blocks * blocks; b++) delete_texture(&t->block_textures[b], live);
  }
  free(t->block_textures);
  free(t->shadows);
  free(t->shading_dirty);
  free(t->block_dirty);
  if (t->shading_textures)
    for (int b = 0; b < t->shading_blocks * t->shading_blocks; b++)
      delete_texture(&t->shading_textures[b], live);
  free(t->shading_textures);
  free(t->tilemap);
  free(t->shading);
  free(t->heights);
  free(t->split_bits);
  free(t->lod_error);
  free(t->lod_error_next);
  terrain_clear(t);
}

// ---------------------------------------------------------------------------
// Height query
// ---------------------------------------------------------------------------

void terrain_triangle(const Terrain *t, float x, float z, TerrainTriangle *tri)
{
  // Splits the position into a cell (i, j) and fractions inside it, picks the right-angled corner
  // on row j, and moves to the opposite corner when the point lies past the diagonal. With
  // cell_size 1 the point (2.75, 3.5) falls in cell (2, 3) with fractions 0.75 and 0.5. Their sum
  // exceeds 1, so the result is corner (3, 4), neighbours (2, 4) and (3, 3), and fractions 0.25
  // and 0.5.
  float inverse = 1.0f / t->cell_size;
  float u = x * inverse, v = z * inverse;
  // Beyond one cell outside the field every index clamps to the border
  // anyway; limiting here keeps the conversion defined for any input.
  float high = (float)t->samples + 1.0f;
  // fmaxf returns its other argument when one is NaN, so a NaN coordinate becomes -2 and ends at
  // border sample 0 instead of reaching the cast to int.
  u = fminf(fmaxf(u, -2.0f), high);
  v = fminf(fmaxf(v, -2.0f), high);
  float fi = floorf(u), fj = floorf(v);
  int i = (int)fi, j = (int)fj;
  u -= fi;
  v -= fj;
  int ci, cj, xi, zj;
  // The corner is the sample of row j whose i + j is odd, so the diagonal joins two samples with
  // an even sum and neighbouring cells are split in opposite directions. When i + j is even that
  // corner lies on the right, and u is measured leftward from it.
  if ((i ^ j) & 1) {
    ci = i;
    cj = j;
    xi = i + 1;
  } else {
    u = 1.0f - u;
    ci = i + 1;
    cj = j;
    xi = i;
  }
  zj = j + 1;
  if (u + v > 1.0f) {
    u = 1.0f - u;
    v = 1.0f - v;
    // The corner moves across the diagonal; its neighbours are the samples
    // sharing its new row and column.
    int oi = xi, oj = zj;
    tri->ci = oi;
    tri->cj = oj;
    tri->xi = ci;
    tri->xj = oj;
    tri->zi = oi;
    tri->zj = cj;
  } else {
    tri->ci = ci;
    tri->cj = cj;
    tri->xi = xi;
    tri->xj = cj;
    tri->zi = ci;
    tri->zj = zj;
  }
  tri->u = u;
  tri->v = v;
}

float terrain_height_at(const Terrain *t, float x, float z)
{
  // Has to come before terrain_triangle, which divides by cell_size, and that is 0 in an unloaded
  // record.
  if (!t->heights) return 0.0f;
  TerrainTriangle tri;
  terrain_triangle(t, x, z, &tri);
  float hc = terrain_sample_height(t, tri.ci, tri.cj);
  float hx = terrain_sample_height(t, tri.xi, tri.xj);
  float hz = terrain_sample_height(t, tri.zi, tri.zj);
  return hc + (hx - hc) * tri.u + (hz - hc) * tri.v;
}

// ---------------------------------------------------------------------------
// Per frame
// ---------------------------------------------------------------------------

void ground_update(Terrain *t)
{
  if (!t->heights) return;
  ground_lod_errors(t, LOD_FRAME_BUDGET);
  ground_upload_shading(t, 1);
}

void ground_update_all(Terrain *t)
{
  if (!t->heights) return;
  ground_lod_errors(t, LOD_BUDGET_UNLIMITED);
  ground_upload_shading(t, 1);
  t->camera_cell_x = TERRAIN_CAMERA_CELL_NONE;
}

void ground_ring_window(const Terrain *t, int level, int *wx0, int *wz0)
{
  // A slot of this level is 2^level tiles wide, so the field has 2^(log2_tiles - level) slots a
  // side, and taking off 4 keeps a window of four inside it. With log2_tiles 7 and level 5 there
  // are just 4 slots, and the window can start at 0 alone.
  int high = (1 << (t->log2_tiles > level ? t->log2_tiles - level : 0)) - 4;
  if (high < 0) high = 0;
  int cells[2] = {t->camera_cell_x, t->camera_cell_z};
  int out[2];
  for (int a = 0; a < 2; a++) {
    // Taking off half a slot before the division keeps the camera near the middle of the window.
    // Cell 100 gives (99 >> 1) - 1 = 48 at level 0 and (96 >> 3) - 1 = 11 at level 2. The "none"
    // cell comes out far below zero and is clamped to 0.
    int w = ((cells[a] - (1 << level)) >> (level + 1)) - 1;
    out[a] = w < 0 ? 0 : w > high ? high : w;
  }
  *wx0 = out[0];
  *wz0 = out[1];
}

// ---------------------------------------------------------------------------
// Loading steps
// ---------------------------------------------------------------------------

static char *folder_file(const char *folder, const char *file)
{
  char *joined = file_path_join(folder, "/");
  char *name = joined ? file_path_join(joined, file) : nullptr;
  free(joined);
  if (!name) mem_abort();
  return name;
}

static int terrain_read_heights(Terrain *t, Stream *hf, int inline_samples, const char *folder)
{
  int n = t->samples;
  size_t count = (size_t)n * n;
  float base = t->min_height;
  // Sample 0 stands for min_height and 65535 for max_height. In a range of 10 to 20, sample 16384
  // becomes about 12.50004.
  float scale = (t->max_height - t->min_height) * (1.0f / 65535.0f);
  Rmd160Context digest;
  rmd160_init(&digest);
  if (inline_samples) {
    // A short file reads as zeros from where it ends, never past the data.
    uint8_t row[2 * ((2 << TERRAIN_LOG2_MAX) + 1)];
    for (int j = 0; j < n; j++) {
      int want = 2 * n;
      int have = stream_read(hf, row, want);
      if (have < 0) have = 0;
      if (have < want) memset(row + have, 0, (size_t)(want - have));
      rmd160_update(&digest, row, (size_t)want);
      for (int i = 0; i < n; i++) {
        unsigned v = row[2 * i] | (unsigned)row[2 * i + 1] << 8;
        t->heights[i + (size_t)j * n] = base + (float)v * scale;
      }
    }
  } else {
    char *name = folder_file(folder, "terrain.png");
    uint16_t *samples = nullptr;
    int width = 0, height = 0;
    if (image_load_png_gray16(name, &samples, &width, &height)) {
      for (int j = 0; j < n; j++) {
        // An image of another size is not refused: past its edge the last row or column is
        // repeated, and whatever exceeds n samples is ignored.
        const uint16_t *line = samples + (size_t)(j < height ? j : height - 1) * width;
        for (int i = 0; i < n; i++) {
          unsigned v = line[i < width ? i : width - 1];
          // The digest gets the bytes in the order of the inline form, so equal samples give equal
          // digests from either source.
          uint8_t bytes[2] = {(uint8_t)(v & 255), (uint8_t)(v >> 8)};
          rmd160_update(&digest, bytes, 2);
          t->heights[i + (size_t)j * n] = base + (float)v * scale;
        }
      }
    } else {
      for (size_t k = 0; k < count; k++) t->heights[k] = base;
    }
    free(samples);
    free(name);
  }
  rmd160_final(&digest);
  if (debug_level == 2) {
    char hex[41];
    rmd160_hex(digest.digest, hex);
    grix_log("%s\n", hex);
  }
  return 1;
}

static int terrain_read_shading(Terrain *t, const char *folder)
{
  int n = t->samples;
  // The record keeps shading at half intensity. shadingx2.ppm holds it that way already and is
  // tried first; shading.ppm is at full intensity and gets halved below, so 201 becomes 100 and
  // the lowest bit is lost.
  int halve = 0;
  Stream *s = track_open_file(folder, "shadingx2.ppm", "rb", 0);
  if (!s) {
    s = track_open_file(folder, "shading.ppm", "rb", 1);
    if (!s) return 0;
    halve = 1;
  }
  uint8_t *pixels = nullptr;
  int width = 0, height = 0;
  int ok = image_read_rgb(s, &pixels, &width, &height);
  stream_close(s);
  if (!ok) {
    console_print("Error reading shading");
    free(pixels);
    return 0;
  }
  if (width != n || height != n) {
    console_printf("Bad shading dimensions (%dx%d)", width, height);
    free(pixels);
    return 0;
  }
  size_t bytes = (size_t)n * n * 3;
  t->shading = (uint8_t *)mem_alloc(bytes);
  memcpy(t->shading, pixels, bytes);
  if (halve)
    for (size_t k = 0; k < bytes; k++) t->shading[k] >>= 1;
  free(pixels);
  return 1;
}

static int terrain_read_tiles(Terrain *t, const char *folder)
{
  // When both files exist tileinfo wins. A missing tileinfo is no error, but a folder with neither
  // file stops the load.
  Stream *s = track_open_file(folder, "tileinfo", "rb", 0);
  char file[1024];
  if (s) {
    snprintf(file, sizeof file, "%s/tileinfo", folder);
    tileinfo_read(t, s, file);
  } else {
    s = track_open_file(folder, "texturelist", "rb", 1);
    if (!s) return 0;
    snprintf(file, sizeof file, "%s/texturelist", folder);
    texturelist_read(t, s, file);
  }
  stream_close(s);
  return 1;
}

static int terrain_read_tilemap(Terrain *t, const char *folder)
{
  Stream *s = track_open_file(folder, "tilemap", "rb", 1);
  if (!s) return 0;
  int T = terrain_tiles(t);
  size_t bytes = (size_t)T * T;
  t->tilemap = (uint8_t *)mem_alloc(bytes);
  int have = stream_read(s, t->tilemap, (int)bytes);
  if (have < 0) have = 0;
  if ((size_t)have < bytes) memset(t->tilemap + have, 0, bytes - (size_t)have);
  stream_close(s);
  // Without tile types every byte says "none" (255).
  int top = t->tile_count > 0 ? t->tile_count - 1 : 255;
  // With 5 types a byte of 9 becomes 4, the last type. The test depends on tile_count, which is
  // why the tiles have to be read before the map.
  for (size_t k = 0; k < bytes; k++)
    if (t->tile_count == 0 || t->tilemap[k] > top) t->tilemap[k] = (uint8_t)top;
  return 1;
}

static void terrain_build_shading_textures(Terrain *t)
{
  int T = terrain_tiles(t);
  // Rounds 2T / 448 up, 448 being 7 x 64. T = 128 gives (4 + 6) / 7 = 1 block a side, T = 256
  // gives (8 + 6) / 7 = 2.
  int B = ((2 * T / 64) + 6) / 7;
  t->shading_blocks = B;
  t->shading_textures = (int *)mem_alloc(sizeof(int) * (size_t)B * B);
  memset(t->shading_textures, 0, sizeof(int) * (size_t)B * B);
  int live = grix_gl_current();
  int last_width = 1;
  for (int bz = 0; bz < B; bz++)
    for (int bx = 0; bx < B; bx++) {
      int w, h;
      if (live) {
        terrain_shading_image(t, bx, bz, &w, &h);
        t->shading_textures[bz * B + bx] = texture_create_image(t->staging, w, h, 3);
      }
    }
  {
    // Width of the last block with a border on both sides, then rounded up to a power of two. T =
    // 256 gives 512 - 448 + 64 = 128, while T = 128 gives 320 and so 512. A full block needs
    // exactly 512, the cap.
    int need = 2 * T - SHADING_BLOCK * (B - 1) + 2 * SHADING_BORDER;
    while (last_width < need && last_width < SHADING_TEXTURE_MAX) last_width <<= 1;
  }
  t->shading_texel_scale = 1.0f / (float)last_width;
  t->shading_dirty = (uint8_t *)mem_alloc((size_t)bits_bytes(B * B));
  memset(t->shading_dirty, 0, (size_t)bits_bytes(B * B));
  t->shading_cursor = 0;
  if (debug_level >= 1) {
    grix_log("%dx%d low detail textures needed for %dx%d field\n", B, B, t->samples, t->samples);
    grix_log("%lu bytes texture memory used after low detail ground textures\n",
             (unsigned long)texture_memory_used);
  }
}

static int terrain_read_shadows(Terrain *t, const char *folder)
{
  int n = t->samples;
  size_t bytes = (size_t)n * n;
  Stream *s = track_open_file(folder, "shadows.pgm", "rb", 0);
  if (!s) {
    // Shadows are optional: without the file the field is lit everywhere and loading goes on. A
    // file that is present but unreadable or of the wrong size does fail the load.
    t->shadows = (uint8_t *)mem_alloc(bytes);
    memset(t->shadows, 0, bytes);
    return 1;
  }
  uint8_t *pixels = nullptr;
  int width = 0, height = 0;
  int ok = image_read_pgm(s, &pixels, &width, &height);
  stream_close(s);
  if (!ok) {
    console_print("Error reading shadows");
    free(pixels);
    return 0;
  }
  if (width != n || height != n) {
    grix_log("Bad shadow dimensions (%dx%d)\n", width, height);
    free(pixels);
    return 0;
  }
  t->shadows = pixels;
  // The file holds light; the record holds shadow.
  for (size_t k = 0; k < bytes; k++) t->shadows[k] = (uint8_t)(255 - t->shadows[k]);
  return 1;
}

static void terrain_build_ground_textures(Terrain *t)
{
  int live = grix_gl_current();
  // fbo and texture_size must be set before the placeholders below are made, because
  // ground_placeholder_texture reads both. Without framebuffer objects the size is held to 256.
  if (live && gl_has_fbo && gl_procs.glGenFramebuffersEXT) {
    GLuint fbo = 0;
    gl_procs.glGenFramebuffersEXT(1, &fbo);
    t->fbo = fbo;
    t->texture_size = ground_texture_size;
    console_print("Using frame buffer objects");
  } else {
    t->texture_size = ground_texture_size < 256 ? ground_texture_size : 256;
  }
  // Cells shrink and the grey darkens with the level: level 0 has cells of 64 texels at brightness
  // 255, level 5 has cells of 2 texels at (1530 - 1275) / 6 = 42.
  for (int k = 0; k < TERRAIN_RING_LEVELS; k++)
    for (int s = 0; s < TERRAIN_RING_SLOTS; s++)
      t->ring_textures[k][s] = ground_placeholder_texture(t, 64 >> k, (1530 - 255 * k) / 6);
  int blocks = terrain_blocks(t);
  t->block_textures = (int *)mem_alloc(sizeof(int) * (size_t)blocks * blocks);
  for (int b = 0; b < blocks * blocks; b++) t->block_textures[b] = ground_placeholder_texture(t, 16, 0);
  t->block_dirty = (uint8_t *)mem_alloc((size_t)bits_bytes(blocks * blocks));
  // These textures hold nothing but placeholders so far, so every block starts out marked dirty.
  // shading_dirty starts clear instead, as its textures are built from the real shading.
  memset(t->block_dirty, 0xff, (size_t)bits_bytes(blocks * blocks));
}

// A decal's texture counts as loaded when the cache holds it; without a GL
// context its id is 0 but the decal still belongs to the track.
static int decal_texture(const char *name, int *id)
{
  *id = texture_load(name);
  return *id != 0 || texture_find(name) != nullptr;
}

static void terrain_read_decals(Terrain *t, const char *folder)
{
  Stream *s = track_open_file(folder, "decals", "rb", 0);
  if (!s) return;
  char file[1024];
  snprintf(file, sizeof file, "%s/decals", folder);
  grow_array_create(&t->decals, sizeof(Decal));
  grow_array_create(&t->decal_merge_a, sizeof(int));
  grow_array_create(&t->decal_merge_b, sizeof(int));
  for (int z = 0; z < DECAL_GRID_SIZE; z++)
    for (int x = 0; x < DECAL_GRID_SIZE; x++) grow_array_create(&t->decal_grid[z][x], sizeof(int));
  // Reading stops at the first entry that does not match the whole pattern, which covers the end
  // of the file too. An entry that parses but has a number that is not finite, a refused name or a
  // texture that cannot be loaded is skipped, and reading goes on behind it.
  for (;;) {
    Decal d;
    char name[1024];
    if (stream_scanf(s, "[ %f %f ] %f %f %f %1023s ", &d.x, &d.z, &d.angle, &d.size, &d.aspect,
                     name) != 6)
      break;
    const float numbers[5] = {d.x, d.z, d.angle, d.size, d.aspect};
    if (!track_numbers_finite(numbers, 5, file) || !track_name_allowed(name, file) ||
        !decal_texture(name, &d.texture))
      continue;
    d.sin = sinf(d.angle);
    d.cos = cosf(d.angle);
    grow_array_append(&t->decals, &d);
  }
  stream_close(s);
  decal_grid_rebuild(t);
}

static void delete_texture(int *id, int live)
{
  if (*id && live) {
    GLuint name = (GLuint)*id;
    glDeleteTextures(1, &name);
  }
  *id = 0;
}

// ---------------------------------------------------------------------------
// Saving
// ---------------------------------------------------------------------------

enum { SAVE_FILES_MAX = 6 };

// One file written beside its target, renamed over it once every file of
// the save has been written.
struct SaveFile {
  const char *file;
  // The path on disk as the system reports it, not the "@" name. An empty string means there is no
  // file to remove.
  char temp_path[4096];
};

static const char SAVE_TEMP_SUFFIX[] = ".tmp";

static char *save_name(const char *file, const char *suffix)
{
  const char *dir = track_dir ? track_dir : "";
  // The 3 covers the '@', the '/' and the terminator: "tracks/a", "tilemap" and ".tmp" need 8 + 7
  // + 4 + 3 = 22 bytes. The caller frees the result.
  size_t length = strlen(dir) + strlen(file) + strlen(suffix) + 3;
  char *name = (char *)mem_alloc(length);
  snprintf(name, length, "@%s/%s%s", dir, file, suffix);
  return name;
}

// Where the system put an open file, through its descriptor.
static int save_real_path(Stream *s, char *out, size_t size)
{
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fileno(s->file));
  // readlink writes no terminator and cuts a long path without reporting it, so a result that
  // fills the buffer is treated as a failure.
  ssize_t n = readlink(link, out, size - 1);
  if (n <= 0 || (size_t)n >= size - 1) return 0;
  out[n] = 0;
  return 1;
}

static Stream *save_open(SaveFile *f, const char *file)
{
  f->file = file;
  f->temp_path[0] = 0;
  char *name = save_name(file, SAVE_TEMP_SUFFIX);
  Stream *s = stream_open(name, "wb");
  free(name);
  if (s && (!s->file || !save_real_path(s, f->temp_path, sizeof f->temp_path))) {
    stream_close(s);
    return nullptr;
  }
  return s;
}

static int save_close(SaveFile *f, Stream *s, int ok)
{
  if (stream_flush(s) != 0 || ferror(s->file)) ok = 0;
  if (fclose(s->file) != 0) ok = 0;
  s->file = nullptr;
  stream_close(s);
  if (!ok && f->temp_path[0]) {
    remove(f->temp_path);
    f->temp_path[0] = 0;
  }
  return ok;
}

static int save_text(SaveFile *f, const char *file, const void *data, size_t size,
                     const char *header)
{
  Stream *s = save_open(f, file);
  if (!s) return 0;
  int ok = 1;
  if (header && stream_puts(s, header) < 0) ok = 0;
  if (ok && size && stream_write(s, data, (int)size) != (int)size) ok = 0;
  return save_close(f, s, ok);
}

int terrain_save(Terrain *t)
{
  if (!t->heights) return 0;
  int n = t->samples;
  int T = terrain_tiles(t);
  size_t count = (size_t)n * n;
  // Room for terrain.hf, terrain.png, shading.ppm, shadingx2.ppm, tilemap and decals. The entries
  // below written hold finished temporary files.
  SaveFile files[SAVE_FILES_MAX];
  int written = 0;
  const char *failed = nullptr;

  // The range is measured anew so that the 16 bits of a sample span the heights present now.
  // Header and samples must use the same low and high, or the ground would come back at other
  // heights.
  float low = t->heights[0], high = t->heights[0];
  for (size_t k = 1; k < count; k++) {
    if (t->heights[k] < low) low = t->heights[k];
    if (t->heights[k] > high) high = t->heights[k];
  }
  t->min_height = low;
  t->max_height = high;

  {
    char header[256];
    snprintf(header, sizeof header, "%d %f %f %f\n", t->log2_tiles, t->cell_size, low, high);
    if (save_text(&files[written], "terrain.hf", nullptr, 0, header))
      written++;
    else
      failed = "terrain.hf";
  }
  if (!failed) {
    uint16_t *samples = (uint16_t *)mem_alloc(sizeof(uint16_t) * count);
    float scale = high > low ? 1.0f / (high - low) : 0.0f;
    for (size_t k = 0; k < count; k++) {
      // Reverses the mapping of terrain_read_heights, with 0.5 added to round to the nearest: in a
      // range of 10 to 20, height 12.5 gives 16383.75 + 0.5 and is stored as 16384. Flat ground
      // has scale 0 and stores zeros, which load as min_height.
      float v = (t->heights[k] - low) * scale * 65535.0f + 0.5f;
      samples[k] = (uint16_t)(high > low ? fminf(fmaxf(v, 0.0f), 65535.0f) : 0.0f);
    }
    char *name = save_name("terrain.png", SAVE_TEMP_SUFFIX);
    int ok = image_write_png_gray16(name, samples, n, n);
    free(samples);
    SaveFile *f = &files[written];
    f->file = "terrain.png";
    f->temp_path[0] = 0;
    if (ok) {
      // The PNG writer is given a name and not a stream, so the file is opened once more to learn
      // its real path.
      Stream *s = stream_open(name, "rb");
      ok = s && s->file && save_real_path(s, f->temp_path, sizeof f->temp_path);
      stream_close(s);
    }
    free(name);
    if (ok)
      written++;
    else
      failed = "terrain.png";
  }
  if (!failed) {
    char header[64];
    snprintf(header, sizeof header, "P6\n%d %d\n255\n", n, n);
    uint8_t *doubled = (uint8_t *)mem_alloc(count * 3);
    for (size_t k = 0; k < count * 3; k++) {
      // Undoes the halving, with a cap: 100 becomes 200 and 130 becomes 255. shadingx2.ppm gets
      // the bytes unchanged, and because terrain_read_shading prefers it, the cap costs nothing on
      // reloading.
      int v = 2 * t->shading[k];
      doubled[k] = (uint8_t)(v > 255 ? 255 : v);
    }
    int ok = save_text(&files[written], "shading.ppm", doubled, count * 3, header);
    free(doubled);
    if (ok)
      written++;
    else
      failed = "shading.ppm";
    if (!failed) {
      if (save_text(&files[written], "shadingx2.ppm", t->shading, count * 3, header))
        written++;
      else
        failed = "shadingx2.ppm";
    }
  }
  if (!failed) {
    if (save_text(&files[written], "tilemap", t->tilemap, (size_t)T * T, nullptr))
      written++;
    else
      failed = "tilemap";
  }
  if (!failed && t->decals.data) {
    SaveFile *f = &files[written];
    Stream *s = save_open(f, "decals");
    int ok = s != nullptr;
    for (int k = 0; ok && k < t->decals.count; k++) {
      const Decal *d = (const Decal *)grow_array_at(&t->decals, k);
      const char *name = texture_name(d->texture);
      // A decal whose texture has no name (loaded without a window) cannot
      // be written back by name; it is left out rather than misnamed.
      if (!name) continue;
      // Readable by the pattern in terrain_read_decals, where a blank matches any amount of
      // whitespace, including none.
      if (stream_printf(s, "[%f %f] %f %f %f %s\n", d->x, d->z, d->angle, d->size, d->aspect,
                        name) < 0)
        ok = 0;
    }
    if (s) ok = save_close(f, s, ok);
    if (ok)
      written++;
    else
      failed = "decals";
  }

  // Only a complete set replaces the old files; a target that cannot take
  // the rename (a folder in its place) stops the save before anything moves.
  // The data layer may place a file it cannot create in the home folder in a
  // later data folder; a track split over two folders is no save either.
  if (!failed) {
    const char *first_slash = strrchr(files[0].temp_path, '/');
    size_t folder_length = first_slash ? (size_t)(first_slash - files[0].temp_path) : 0;
    for (int k = 1; k < written && !failed; k++) {
      const char *slash = strrchr(files[k].temp_path, '/');
      size_t length = slash ? (size_t)(slash - files[k].temp_path) : 0;
      // The lengths are compared first, since strncmp alone would accept a folder that merely
      // begins with the other one's path.
      if (length != folder_length || strncmp(files[k].temp_path, files[0].temp_path, length))
        failed = files[k].file;
    }
  }
  if (!failed) {
    for (int k = 0; k < written; k++) {
      char target[4096];
      size_t length = strlen(files[k].temp_path) - (sizeof SAVE_TEMP_SUFFIX - 1);
      memcpy(target, files[k].temp_path, length);
      target[length] = 0;
      struct stat st;
      if (stat(target, &st) == 0 && S_ISDIR(st.st_mode)) {
        failed = files[k].file;
        break;
      }
    }
  }
  if (!failed) {
    for (int k = 0; k < written; k++) {
      char target[4096];
      size_t length = strlen(files[k].temp_path) - (sizeof SAVE_TEMP_SUFFIX - 1);
      memcpy(target, files[k].temp_path, length);
      target[length] = 0;
      // In a save of the whole track the renames wait for its other files.
      if (track_save_batch_open())
        track_save_batch_add(files[k].temp_path, target, files[k].file);
      else if (rename(files[k].temp_path, target) != 0 && !failed)
        failed = files[k].file;
    }
    if (!failed) return 1;
  } else {
    // No rename has been tried when this branch is taken, so the finished files still lie under
    // their temporary paths.
    for (int k = 0; k < written; k++) remove(files[k].temp_path);
  }
  console_printf("Can't open '%s'", failed);
  if (track_save_batch_open()) track_save_batch_fail(failed);
  return 0;
}
