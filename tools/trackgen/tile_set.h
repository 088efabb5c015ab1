// The tile types of every generated track: each plain material with its
// alternate textures, then the fourteen transition tiles of every pair of
// materials that meet. The order here is the order of the "tileinfo" file,
// so a tile type's index is its position in the list.
//
// Texture names follow the tile-code rule of the program: "dirt.png",
// "dirt-alt1.png" (another look of dirt), "dirt-grass-0110.png" (dirt with
// grass at the corners whose mask bits are set, most significant first:
// 8 = lower x and lower z, 4 = higher x, lower z, 2 = lower x, higher z,
// 1 = higher x and higher z).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/trackgen/landform.h"

struct TileKind {
  std::string name;  // texture file name inside the track folder
  int a, b;          // materials: a at clear mask bits, b at set ones (a == b: plain)
  int mask;          // corners showing b
  int variant;       // 0 the main look of a plain material, 1.. its alternates
};

// Material names as the texture names spell them.
extern const char *const tile_material_names[LAND_MATERIAL_COUNT];

const std::vector<TileKind> &tile_set_default();

// The tile type whose four corners show the given materials (corner bits
// 8, 4, 2, 1 in that order in `corners`). Among a plain material's looks
// `hash` picks, leaning a little toward the ones `tone` (0..1, drifting
// slowly over the ground) names. -1 when the set has no such tile (corners of three materials, or a
// pair that never meets).
int tile_set_choose(const std::vector<TileKind> &set, const unsigned char corners[4],
                    uint32_t hash, float tone);
