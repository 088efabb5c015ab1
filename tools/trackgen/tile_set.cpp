/*
 * Builds the list of tile types once, from small tables of names, look counts and material pairs,
 * and picks from it by a tile's four corner materials. Four equal corners lead to a weighted pick
 * among that material's looks; mixed corners need an exact match. Both return a position in the
 * list, so reordering the tables or loops renumbers the tiles.
 */
#include "tools/trackgen/tile_set.h"

#include <algorithm>
#include <cmath>
#include <mutex>

const char *const tile_material_names[LAND_MATERIAL_COUNT] = {"dirt", "grass", "mud", "loam"};

// Looks per plain material, and the pairs of materials that meet: mud and
// loam lie only inside the course's dirt, so they never touch grass or each
// other.
static const int tile_looks[LAND_MATERIAL_COUNT] = {5, 4, 3, 3};
static const int tile_pairs[][2] = {{LAND_DIRT, LAND_GRASS}, {LAND_DIRT, LAND_MUD}, {LAND_DIRT, LAND_LOAM}};
// Entry c is the mask bit of corners[c]; names and matching share this order.
static const int tile_corner_bits[4] = {8, 4, 2, 1};

static std::vector<TileKind> tile_set_build() {
  std::vector<TileKind> set;
  for (int m = 0; m < LAND_MATERIAL_COUNT; m++) {
    set.push_back({std::string(tile_material_names[m]) + ".png", m, m, 0, 0});
  }
  // A second pass, so that material m's main look stays at index m.
  for (int m = 0; m < LAND_MATERIAL_COUNT; m++) {
    for (int v = 1; v < tile_looks[m]; v++) {
      set.push_back({std::string(tile_material_names[m]) + "-alt" + std::to_string(v) + ".png", m,
                     m, 0, v});
    }
  }
  for (const int *pair : tile_pairs) {
    // Masks 0 and 15 would show a single material, which the plain tiles already cover.
    for (int mask = 1; mask < 15; mask++) {
      std::string bits;
      for (int bit : tile_corner_bits) bits += (mask & bit) ? '1' : '0';
      set.push_back({std::string(tile_material_names[pair[0]]) + "-" +
                         tile_material_names[pair[1]] + "-" + bits + ".png",
                     pair[0], pair[1], mask, 0});
    }
  }
  return set;
}

const std::vector<TileKind> &tile_set_default() {
  static std::once_flag once;
  static std::vector<TileKind> set;
  std::call_once(once, [] { set = tile_set_build(); });
  return set;
}

int tile_set_choose(const std::vector<TileKind> &set, const unsigned char corners[4],
                    uint32_t hash, float tone) {
  bool plain = corners[0] == corners[1] && corners[0] == corners[2] && corners[0] == corners[3];
  if (plain) {
    int looks = 0;
    for (const TileKind &k : set) looks += k.a == corners[0] && k.b == corners[0];
    // Also keeps the clamp below from getting an upper bound of -1.
    if (looks == 0) return -1;
    // With 5 looks, tone 0.5 and hash 512 this gives (0.15 + 0.35) * 5 = 2.5, so pick 2.
    float at = (0.3f * tone + 0.7f * static_cast<float>(hash % 1024) / 1024.0f) * looks;
    int pick = std::clamp(static_cast<int>(std::floor(at)), 0, looks - 1);
    for (int t = 0; t < static_cast<int>(set.size()); t++) {
      // The short circuit lowers pick only on looks of this material.
      if (set[t].a == corners[0] && set[t].b == corners[0] && pick-- == 0) return t;
    }
    return -1;
  }
  // As the editor matches corners: the first tile type whose four corner
  // materials are exactly these.
  for (int t = 0; t < static_cast<int>(set.size()); t++) {
    // Dirt, grass, grass, dirt matches mask 4 + 2 = 6.
    const TileKind &k = set[t];
    bool match = true;
    for (int c = 0; c < 4 && match; c++) {
      int shown = (k.mask & tile_corner_bits[c]) ? k.b : k.a;
      match = shown == corners[c];
    }
    if (match) return t;
  }
  return -1;
}
