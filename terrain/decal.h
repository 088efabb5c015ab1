// Ground decals: textured rectangles laid flat on the terrain and baked
// into the ground textures, found through an 8 x 8 grid of sorted index
// lists over the whole field.
#pragma once

#include <cstdint>

struct GrowArray;
struct Terrain;

struct Decal {
  int32_t texture;
  float x, z;    // centre, world units
  float angle;   // radians
  float size;    // length along the decal's own z axis
  float aspect;  // width / length
  float sin, cos;
};
static_assert(sizeof(Decal) == 32, "a decal list element is 32 bytes");

// Half extents of the decal's axis-aligned box.
void decal_extents(const Decal *decal, float *ex, float *ez);
// Grid cell of a world coordinate, 0..7.
int decal_grid_cell(const Terrain *terrain, float c);

void decal_grid_add(Terrain *terrain, int index);
void decal_grid_remove(Terrain *terrain, int index);
void decal_grid_rebuild(Terrain *terrain);
// Indices of every decal listed in the cells the rectangle reaches,
// ascending, no repeats. The list belongs to the terrain and lasts until the
// next query or grid change; null when the track has no decals.
const GrowArray *decal_grid_query(Terrain *terrain, float x0, float z0, float x1, float z1);
void decal_mark_dirty(Terrain *terrain, int index);
