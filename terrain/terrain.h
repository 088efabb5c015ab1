// The ground of the loaded track: one square height field with its baked
// shading and shadows, the tile map and tile properties, the decals, and the
// per-node arrays and textures of the ground renderer. Exactly one record
// exists (terrain_store); everything reads it through `terrain`.
//
// Geometry: L = log2_tiles, T = 2^L tiles per side, n = 2T + 1 samples per
// side. Sample (i, j) lies at world (i x cell_size, j x cell_size), height
// heights[i + j n]. A tile is 2 x 2 cells.
//
// Without a GL context the record is loaded completely; only texture ids and
// uploads are skipped (the simulation and the tools run headless).
#pragma once

#include <cstdint>

#include "base/grow_array.h"
#include "terrain/tile_info.h"

// The least ground detail factor the error pass takes (a 25th of the
// default 0.0025): finer still would split nearly every node.
constexpr float TERRAIN_DETAIL_FACTOR_MIN = 0.0001f;

enum {
  // Sizes of height field the renderer can draw: its windows reach two
  // levels below the tile level, and larger fields cannot be allocated.
  TERRAIN_LOG2_MIN = 7,
  TERRAIN_LOG2_MAX = 12,
  TERRAIN_RING_LEVELS = 6,
  TERRAIN_RING_SLOTS = 16,
  TERRAIN_STAGING_BYTES = 1048576,
  // Samples per shading texture block, and the border around each.
  SHADING_BLOCK = 448,
  SHADING_BORDER = 32,
  SHADING_TEXTURE_MAX = 512,
  // Tiles per low-detail block texture.
  GROUND_BLOCK_TILES = 64,
  DECAL_GRID_SIZE = 8,
  TERRAIN_CAMERA_CELL_NONE = -1000000,
  // Work units of one frame's level-of-detail pass, and "no limit".
  LOD_FRAME_BUDGET = 1000,
  LOD_BUDGET_UNLIMITED = 2147483647,
  TERRAIN_TEXTURE_SIZE_UNLOADED = 128,
};

struct Terrain {
  float *heights;         // n x n
  float *lod_error;       // (4T^2)/3, indexed as a quadtree node
  float *lod_error_next;  // the array the running pass fills
  int *shading_textures;  // B x B
  uint8_t *shading;       // n x n x 3, half intensity
  uint8_t *shadows;       // n x n, 0 lit .. 255 shadowed
  uint8_t *tilemap;       // T x T, tile x + tile z x T
  uint8_t *split_bits;    // one bit per quadtree node
  uint8_t *shading_dirty; // B x B bits
  uint8_t *block_dirty;   // (T/64)^2 bits
  GrowArray decals;       // of Decal; data null when the track has no "decals"
  GrowArray decal_grid[DECAL_GRID_SIZE][DECAL_GRID_SIZE];  // [cz][cx], sorted ints
  GrowArray decal_merge_a;
  GrowArray decal_merge_b;
  int ring_textures[TERRAIN_RING_LEVELS][TERRAIN_RING_SLOTS];
  int *block_textures;  // (T/64)^2
  int ring_valid[TERRAIN_RING_LEVELS][TERRAIN_RING_SLOTS];
  int ring_stale[TERRAIN_RING_LEVELS][TERRAIN_RING_SLOTS];
  int texture_size;
  unsigned int fbo;
  float extent;
  float cell_size;
  float tile_size;
  float camera[3];
  float view_dir[3];
  float detail_factor;
  float max_height;
  float min_height;
  float friction_mu[TILE_MAX][TILE_POINTS_MAX];
  float friction_speed[TILE_MAX][TILE_POINTS_MAX];
  float roll_resist[TILE_MAX][TILE_POINTS_MAX][2];
  float roll_speed[TILE_MAX][TILE_POINTS_MAX];
  RoostType roost_types[TILE_MAX][TILE_ROOST_MAX];
  float shading_texel_scale;
  int log2_tiles;
  int samples;
  int camera_cell_x;
  int camera_cell_z;
  int tile_texture[TILE_MAX];
  int tile_code[TILE_MAX];
  int tile_count;
  int polygons_drawn;
  int decals_drawn;
  int view_octant;
  int shading_blocks;
  int edit_generation;
  // The time-sliced level-of-detail pass.
  float lod_running_max;
  int lod_pass_generation;
  int lod_budget_left;
  int lod_level;
  int lod_node_x;
  int lod_node_z;
  int lod_half;
  int lod_row;
  uint8_t staging[TERRAIN_STAGING_BYTES];
  int shading_cursor;
  int frame_stamp;
  int modified;
  int locked;
};

extern Terrain terrain_store;
extern Terrain *terrain;

// Tiles per side (T), 0 when nothing is loaded.
inline int terrain_tiles(const Terrain *t) { return t->heights ? 1 << t->log2_tiles : 0; }
// Quadtree nodes over all levels: (4T^2)/3.
inline int terrain_node_count(int log2_tiles) {
  return (int)((4LL << (2 * log2_tiles)) / 3);
}
// Block textures per side (T/64).
inline int terrain_blocks(const Terrain *t) { return terrain_tiles(t) / GROUND_BLOCK_TILES; }

// Reads the terrain files of a track folder ("@" + folder for the data
// tree, or a plain path); 1 when loaded, 0 with the record left unloaded.
int terrain_load(Terrain *terrain, const char *folder);
void terrain_free(Terrain *terrain);
// Writes the terrain files into "@" + track_dir. All files are written
// before any old one is replaced, so a failure keeps every old file; 1 on
// success, 0 after a message naming the file that failed.
int terrain_save(Terrain *terrain);

// Ground height at world (x, z) on the checkerboard triangles of the field;
// points outside take the nearest border. 0 without terrain.
float terrain_height_at(const Terrain *terrain, float x, float z);

// Once per rendered frame, and once after the editor is left.
void ground_update(Terrain *terrain);
void ground_update_all(Terrain *terrain);

// The record as it is before any load.
void terrain_clear(Terrain *terrain);

// First slot of the camera-following window of ring level t (the same
// window the renderer draws and the dirty marking uses).
void ground_ring_window(const Terrain *terrain, int t, int *wx0, int *wz0);

// The checkerboard triangle that holds world (x, z): its corner sample and
// the samples next to it along x and z (indices not clamped), with the
// point's fractions toward each.
struct TerrainTriangle {
  int ci, cj, xi, xj, zi, zj;
  float u, v;
};
void terrain_triangle(const Terrain *terrain, float x, float z, TerrainTriangle *tri);

// Height of sample (i, j), the indices clamped to the field.
inline float terrain_sample_height(const Terrain *t, int i, int j) {
  int n = t->samples;
  i = i < 0 ? 0 : i >= n ? n - 1 : i;
  j = j < 0 ? 0 : j >= n ? n - 1 : j;
  return t->heights[i + j * n];
}
