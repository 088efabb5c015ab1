// The time-sliced level-of-detail error pass of the ground quadtree.
//
// Node (level k, x, z), 0 <= x, z < 2^k, sits at index
// quad_level_offset[k] + x + (z << k) of the per-node arrays; level 0 is the
// whole field, level log2_tiles one tile.
#pragma once

struct Terrain;

enum { QUAD_LEVELS_MAX = 16 };

// (4^k - 1) / 3: the nodes of all coarser levels.
extern const int quad_level_offset[QUAD_LEVELS_MAX];
// Side of a level-k node in world units (extent x 2^-k) of the field the
// pass last ran on.
extern float quad_level_scale[QUAD_LEVELS_MAX];

inline int quad_node_index(int level, int x, int z) {
  return quad_level_offset[level] + x + (z << level);
}

// Continues (or starts, after an edit) the pass with `budget` units of
// work. 1 when the errors are up to date, 0 when the budget ran out first;
// the renderer keeps reading the last complete errors meanwhile.
int ground_lod_errors(Terrain *terrain, int budget);
