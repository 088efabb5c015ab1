// The ground of a generated track, from its course: the height field
// (the recipe's land with the course graded into it: a flat start pad,
// jumps on graded ground, whoops and banked corners), the material at every
// tile corner, the tile map chosen from them, and the sunlight that reaches
// every sample past the land and the track's objects.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/trackgen/course.h"

struct Terrain;

// Loam: the course's darker, damper dirt, lying in broad patches on it.
enum LandMaterial {
  LAND_DIRT,
  LAND_GRASS,
  LAND_MUD,
  LAND_LOAM,
  LAND_MATERIAL_COUNT,
};

// A berm's outer part rises as t^POWER across its banked width.
constexpr float LANDFORM_BERM_POWER = 1.8f;

struct Landform {
  int track;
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
  // "shadows.pgm" convention), and the part of the shadow that the track's
  // objects (statues, trees, spectators) cast: 0 none, 255 all of it.
  std::vector<unsigned char> light;
  std::vector<unsigned char> object_shadow;
  float sun[3];  // unit vector toward the sun
  // A terrain record over these heights (no other array), for the
  // program's own queries.
  const Terrain *view;
};

// The ground of track recipe `track`, built on first use (thread-safe) and
// kept.
const Landform &landform_of(int track);
const Landform &landform_default();

// The land of a recipe before the course is cut in.
float landform_rolling(const LandRecipe &land, float x, float z);
// The land under each centre-line point, smoothed along the line: the level
// the course follows before the pad and the jumps are graded flat.
std::vector<float> landform_course_level(const Course &course);
// Width of a berm's banked part for a course of this half width.
float landform_berm_width(float half_width);

// Height of the course's own surface at a point of the centre line,
// relative to the graded course level there: the jump and whoops profile
// (0 on flat stretches and on the start pad).
float landform_profile(const Course &course, float s);
// The graded level of the course at s.
float landform_level(const Course &course, float s);

// Ground height at world (x, z): the program's own height query on the
// generated heights.
float landform_height_at(const Landform &land, float x, float z);
