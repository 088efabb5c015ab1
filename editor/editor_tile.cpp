// Tile painting by the corner rule.
#include "editor/editor_tile.h"

#include <cmath>

#include "base/rand.h"
#include "editor/editor.h"
#include "terrain/shading.h"
#include "terrain/terrain.h"
#include "terrain/tile_info.h"

// Paints tiles under a round brush and adapts the tiles around them so that materials meet at the
// corners. editor_tile_paint writes each covered tile, then calls editor_tile_match on its eight
// neighbours, which swaps a neighbour for a type with the wanted corners. A tile code holds two
// materials and one bit per corner choosing between them, and a material is named by a tile
// number.
static const int TILE_CORNER_BITS[4] = {TILE_CORNER_LOW_X_LOW_Z, TILE_CORNER_HIGH_X_LOW_Z,
                                        TILE_CORNER_LOW_X_HIGH_Z, TILE_CORNER_HIGH_X_HIGH_Z};

// The neighbours of a painted tile, each with the corners that touch it.
static const struct {
  // The mask names corners of the neighbour, not of the painted tile: a diagonal neighbour touches
  // with one corner, a side neighbour with two.
  int dx, dz, mask;
} TILE_NEIGHBOURS[8] = {{-1, -1, 1}, {0, -1, 3}, {1, -1, 2}, {-1, 0, 5},
                        {1, 0, 10},  {-1, 1, 4}, {0, 1, 12}, {1, 1, 8}};

static void editor_tile_corners(const Terrain *t, int type, int corners[4]);
static int editor_tile_on_map(const Terrain *t, int tx, int tz);

void editor_tile_paint(float x, float z, float radius) {
  Terrain *t = editor_track;
  if (!t || !t->heights) return;
  int n = t->samples;
  float cell = t->cell_size;
  auto clamp = [n](float v) { return v < 0 ? 0 : v > (float)(n - 2) ? n - 2 : (int)v; };
  int x0 = clamp(floorf((x - radius) / cell)), x1 = clamp(ceilf((x + radius) / cell));
  int z0 = clamp(floorf((z - radius) / cell)), z1 = clamp(ceilf((z + radius) / cell));
  terrain_reshade(t, x0, z0, x1, z1);

  int type = editor_tile_type;
  int code = type >= 0 && type < t->tile_count ? t->tile_code[type] : -1;
  int tiles = terrain_tiles(t);
  // A tile spans two cells each way, so its centre is an odd sample: ix = 5 is the centre of tile
  // 2, samples 4 to 6. A tile is painted if its centre lies within the radius.
  for (int iz = z0 | 1; iz < z1; iz += 2) {
    for (int ix = x0 | 1; ix < x1; ix += 2) {
      float dx = (float)ix * cell - x, dz = (float)iz * cell - z;
      if (sqrtf(dx * dx + dz * dz) > radius) continue;
      int tx = ix / 2, tz = iz / 2;
      // A texture and its alternatives share a code: the painted tiles mix them.
      int candidates[TILE_MAX], count = 0;
      for (int k = 0; k < t->tile_count; k++)
        if (t->tile_code[k] == code) candidates[count++] = k;
      int chosen = count > 1 ? candidates[rand15() % count] : type;
      if (editor_tile_on_map(t, tx, tz) && !t->locked && chosen >= 0 && chosen < TILE_MAX) {
        t->tilemap[tx + tz * tiles] = (uint8_t)chosen;
        t->modified = 1;
      }
      for (const auto &nb : TILE_NEIGHBOURS)
        editor_tile_match(t, tx + nb.dx, tz + nb.dz, type, nb.mask);
    }
  }
}

// Off the map the nearest edge tile is examined, but nothing is written. The corners outside the
// mask must stay as they are; if no type shows exactly the wanted four, the tile is left alone.
// Among equal types the lowest number wins.
void editor_tile_match(Terrain *t, int tx, int tz, int material, int mask) {
  int tiles = terrain_tiles(t);
  if (tiles <= 0) return;
  int cx = tx < 0 ? 0 : tx >= tiles ? tiles - 1 : tx;
  int cz = tz < 0 ? 0 : tz >= tiles ? tiles - 1 : tz;
  int corners[4];
  editor_tile_corners(t, t->tilemap[cx + cz * tiles], corners);
  int already = 1;
  for (int c = 0; c < 4; c++)
    if ((mask & TILE_CORNER_BITS[c]) && corners[c] != material) already = 0;
  if (already) return;
  for (int c = 0; c < 4; c++)
    if (mask & TILE_CORNER_BITS[c]) corners[c] = material;
  for (int k = 0; k < t->tile_count; k++) {
    int have[4];
    editor_tile_corners(t, k, have);
    if (have[0] != corners[0] || have[1] != corners[1] || have[2] != corners[2] ||
        have[3] != corners[3])
      continue;
    if (editor_tile_on_map(t, tx, tz) && !t->locked) {
      t->tilemap[tx + tz * tiles] = (uint8_t)k;
      t->modified = 1;
    }
    return;
  }
}

void editor_next_plain_tile(void) {
  Terrain *t = editor_track;
  int count = t->tile_count;
  if (count <= 0) return;
  int type = editor_tile_type;
  // A plain tile has its own number as both materials. After a full round without one, a valid
  // selection is back where it began.
  for (int step = 0; step < count; step++) {
    type = (type + 1) % count;
    int code = t->tile_code[type];
    if (tile_code_a(code) == type && tile_code_b(code) == type) break;
  }
  editor_tile_type = type;
}

// The material each corner of a tile type shows, in the order of
// TILE_CORNER_BITS.
static void editor_tile_corners(const Terrain *t, int type, int corners[4]) {
  // A type outside the list is read as code 0.
  int code = type >= 0 && type < t->tile_count ? t->tile_code[type] : 0;
  for (int c = 0; c < 4; c++)
    corners[c] = (code & TILE_CORNER_BITS[c]) ? tile_code_b(code) : tile_code_a(code);
}

static int editor_tile_on_map(const Terrain *t, int tx, int tz) {
  int tiles = terrain_tiles(t);
  return tx >= 0 && tz >= 0 && tx < tiles && tz < tiles;
}
