// The quadtree ground renderer: every frame the field is drawn as a
// restricted quadtree of triangle fans over the height samples, split by
// each node's level-of-detail error against its distance from the camera,
// with edge midpoints added only toward finer neighbours so no cracks open.
// The fans carry the ground textures (tiles, decals and shading already
// composed), white and unlit.
//
// The caller stores camera and view_dir (a unit vector) in the terrain,
// sets the projection and model-view, calls ground_update_rings and then
// ground_draw.
#pragma once

#include <cstdint>

struct Terrain;

enum { GROUND_FAN_VERTICES_MAX = 10 };

// The arrays of the fan being drawn: positions, texture coordinates and
// colours of its centre and up to nine vertices around it.
struct GroundFanVertices {
  float position[GROUND_FAN_VERTICES_MAX][3];
  float texcoord[GROUND_FAN_VERTICES_MAX][2];
  uint8_t colour[GROUND_FAN_VERTICES_MAX][4];
};
extern GroundFanVertices ground_fan_vertices;

// Called for every fan just before it is sent to GL, with its first
// direction, direction count and the vertices it took (they are in
// ground_fan_vertices); null in the game.
extern void (*ground_fan_observer)(const Terrain *terrain, int level, int x, int z, int first,
                                   int count, int vertices);

void ground_draw(Terrain *terrain);
void ground_mark_splits(Terrain *terrain, int level, int x, int z);
void ground_draw_node(Terrain *terrain, int level, int x, int z);
// Texture level 0..5 is a ring texture, 6 the block texture.
int ground_node_texture_level(const Terrain *terrain, int level, int x, int z);
void ground_bind_texture(Terrain *terrain, int level, int x, int z, int texture_level);
void ground_fan_arrays(Terrain *terrain, int level, int x, int z, int first, int count,
                       int texture_level);
void ground_fan_immediate(Terrain *terrain, int level, int x, int z, int first, int count,
                          int texture_level);

// The split bit of node (level, x, z) as the last ground_draw left it; 0
// outside the grid.
int ground_split_bit(const Terrain *terrain, int level, int x, int z);
