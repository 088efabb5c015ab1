// The ground of the default track, generated from its course: the height
// field (rolling land with the course graded into it: a flat start pad,
// jumps, whoops and banked corners), the material at every tile corner, the
// tile map chosen from them, and the sunlight that reaches every sample.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/trackgen/course.h"

struct Terrain;

enum LandMaterial {
  LAND_DIRT,
  LAND_GRASS,
  LAND_MUD,
  LAND_MATERIAL_COUNT,
};

struct Landform {
  int log2_tiles;  // L
  int tiles;       // T = 2^L per side
  int samples;     // n = 2T + 1 per side
  float cell_size;
  float min_height, max_height;
  // Heights of sample (i, j) at index i + j * n, as the terrain files carry
  // them: quantised to 16 bits between min_height and max_height.
  std::vector<float> heights;
  std::vector<uint16_t> levels;  // the 16-bit values themselves
  // Material of tile corner (a, b) (sample (2a, 2b)) at a + b * (T + 1).
  std::vector<unsigned char> corners;
  std::vector<unsigned char> tilemap;  // tile type of tile (tx, tz) at tx + tz * T
  // Sunlight of each sample, 255 = fully lit, 0 = in full shadow (the
  // "shadows.pgm" convention).
  std::vector<unsigned char> light;
  float sun[3];  // unit vector toward the sun
  // A terrain record over these heights (no other array), for the
  // program's own queries.
  const Terrain *view;
};

// The sun of the default track, as its lighting file names it (not unit).
extern const float landform_sun[3];

// The default track's ground, built on first use (thread-safe) and kept.
const Landform &landform_default();

// Height of the course's own surface at a point of the centre line,
// relative to the graded course level there: the jump and whoops profile
// (0 on flat stretches and on the start pad).
float landform_profile(const Course &course, float s);

// Ground height at world (x, z): the program's own height query on the
// generated heights.
float landform_height_at(const Landform &land, float x, float z);
