// The generated tracks, each described by one recipe: the corners of its
// course and the features placed on its straights, the land the course is
// cut into, and its look (sun, sky, haze, ground colours). The course, the
// ground, the objects and every file of the track folder derive from the
// recipe alone, so the same track comes out on every build.
//
// Coordinates are world feet: x and z on the ground, y up.
#pragma once

#include <cstdint>

enum CourseFeatureKind {
  COURSE_START_PAD,   // flat pad the starting gates stand on
  COURSE_TABLETOP,    // face, flat top, landing
  COURSE_DOUBLE,      // two mounds with a gap between
  COURSE_STEP_UP,     // face up onto a higher plateau
  COURSE_WHOOPS,      // a row of small humps
  COURSE_BERM,        // corner banked on its outside
  COURSE_FLAT_TURN,   // corner without banking
  COURSE_MUD,         // a wet patch on the course
  COURSE_FINISH,      // the finish (lap) line, a line across the course at s0
};

// A corner of the course polygon, rounded by an arc of its own radius
// (ft, on the centre line). bank_degrees: the slope of a berm's outer part;
// 0 for a flat turn.
struct RecipeCorner {
  float x, z;
  float radius;
  float bank_degrees;
};

// A jump, whoops or mud patch on straight k (the straight that leaves
// corner k), `offset` feet after the straight begins. Whoops and mud give
// their length; a jump's length follows from the speed the course lets a
// rider reach at its face (course.cpp).
struct RecipePlacement {
  CourseFeatureKind kind;
  int straight;
  float offset;
  float length;              // whoops and mud
  float height, lip, face;   // jumps: top, take-off lip and face length; whoops: hump height
  const char *name;
};

struct LandRecipe {
  uint32_t seed;
  float swell_height, swell_size;    // the broad rise and fall of the land (ft)
  float ripple_height, ripple_size;  // smaller undulation
  float hill_x, hill_z, hill_rx, hill_rz, hill_height;  // one hill (a hollow when negative)
  float valley_height;  // land rising this much toward the field's edges
  float wild_dirt;      // share of bare patches in the grass, 0..1
};

struct SkyLook {
  float zenith[3], horizon[3], haze[3], ground[3];
  float glow[3];        // the light around the sun
  float far_hill[3], near_hill[3];
  float clouds;         // cover, 0..1
};

// Colours of the ground tiles.
struct TilePalette {
  float dirt_dark[3], dirt_light[3];
  float grass_dark[3], grass_light[3];
  float mud_dark[3], mud_light[3];
  float wetness;  // 0..1: how much standing water the mud shows
};

struct TrackLook {
  float sun[3];  // toward the sun, as the lighting file writes it (not unit)
  float sun_color[3], ambient[3], global_ambient[3];
  float fog[3], fog_density;
  SkyLook sky;
  TilePalette tiles;
  int emblem;  // the infield emblem: 0 a rabbit, 1 a ridge of peaks, 2 a mill wheel
};

struct TrackRecipe {
  const char *folder;        // the track folder and its data names
  const char *display_name;  // the "desc" file
  const RecipeCorner *corners;
  int corner_count;
  float scale;  // the polygon shrunk toward the field's middle by this
  const RecipePlacement *placements;
  int placement_count;
  float pad_start;   // the pad begins this far into the start straight
  float pad_length, pad_half_width;
  float gate_offset;  // the starting-gate line this far onto the pad
  float straight_half_width, corner_half_width;
  LandRecipe land;
  TrackLook look;
  uint32_t object_seed;
  int trees;  // trees and bushes round the course
};

enum { TRACK_RECIPE_COUNT = 3 };
extern const TrackRecipe track_recipes[TRACK_RECIPE_COUNT];

// The recipe of a track folder, or -1.
int track_recipe_find(const char *folder);
