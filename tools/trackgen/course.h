// The course of a generated track: a closed centre line with its ridden
// width and the features placed along it (start pad, jumps, whoops, berms,
// flat turns, mud, finish line), built from the track's recipe.
//
// It is the one description of the track that every generated file derives
// from: the ground heights and materials, the decals, and the track objects
// (timing gates, starting gates, statues, flaggers, the map). Everything is
// computed from the recipe's constants, so the same course comes out on
// every build and on every thread.
//
// Coordinates are world feet: x and z on the ground, 0..COURSE_EXTENT, y up.
// Distance along the centre line is s, 0..length, growing in the riding
// direction; s = 0 is the rear edge of the start pad. Lateral offsets are
// measured toward the rider's right: the riding direction (tx, tz) turned
// to (-tz, tx), which is right of it with y up.
//
// The course also carries its speed profile: the fastest a bike at full
// throttle can go at every point, held back by the corners it must get
// round and the slopes it climbs. Every jump is sized for the speed its
// approach allows: a rider at 75-110% of it clears a table onto the
// landing's down slope (a step-up's wall onto its plateau), a slower one
// lands on the table.
#pragma once

#include <memory>
#include <vector>

#include "tools/trackgen/track_recipe.h"

enum {
  COURSE_LOG2_TILES = 9,  // 512 tiles, 1025 samples a side
  COURSE_GATE_COUNT = 20,
};

constexpr float COURSE_CELL_SIZE = 2.0f;
constexpr float COURSE_EXTENT = 2048.0f;  // 2^L tiles of 2 cells
constexpr float COURSE_STEP = 1.0f;       // spacing of the centre-line points (ft)
constexpr float COURSE_GRAVITY = 32.0f;   // ft/s^2, as the race's world has it

struct CourseFeature {
  CourseFeatureKind kind;
  float s0, s1;     // stretch of the centre line it covers, s0 < s1 <= length
  float height;     // jumps and whoops: top height above the course (ft);
                    // berms: bank height at the outer edge; mud: 0
  float lip;        // jumps: height of the take-off lip (the top height but
                    // for a step-up, whose lip is lower than its plateau)
  float face;       // jumps: length of the take-off face (ft), so the face
                    // rises at atan(lip / face)
  float table;      // jumps: from the lip to where the landing begins (a
                    // tabletop's top, a double's lip to the end of its
                    // second top, a step-up's lip to its plateau)
  float landing;    // jumps: length of the landing (ft): the down slope, or
                    // the plateau of a step-up
  float gap0, gap1; // doubles: the dip between the mounds, from the lip (ft)
  float bank_degrees;  // berms: slope of the banked outer part
  float radius;     // corners: radius of the centre line (ft)
  float approach_speed;  // jumps: the speed profile at the face (ft/s)
  float touchdown;  // jumps: how far past the lip a rider at that speed lands
  int turn;         // corners: +1 turning right, -1 left
  const char *name; // "Tabletop 1", "Turn 3", ... for labels and logs
};

// One point of the centre line.
struct CoursePoint {
  float x, z;        // position (ft)
  float s;           // distance from the start line (ft)
  float tx, tz;      // unit riding direction
  float curvature;   // 1 / radius, positive turning right
  float half_width;  // half the ridden width at this point (ft)
};

struct CourseIndex;

struct Course {
  const TrackRecipe *recipe;
  int track;  // index of the recipe
  // Closed: point k + 1 follows point k, the last point is followed by the
  // first again; points are COURSE_STEP apart (up to rounding of the lap).
  std::vector<CoursePoint> line;
  float length;  // lap length (ft)
  std::vector<CourseFeature> features;  // ordered by s0
  // The start pad: the stretch s in [pad_s0, pad_s1] is exactly flat and
  // pad_half_width to each side of the centre line.
  float pad_s0, pad_s1, pad_half_width;
  float gate_s;    // the starting-gate line, on the pad
  float finish_s;  // the lap line
  // The speed profile, one value (ft/s) per centre-line point: the faster
  // of a full-throttle start from the gate and a flying lap.
  std::vector<float> speed;
  // Centre-line points bucketed for nearest-point queries.
  std::shared_ptr<const std::vector<CourseIndex>> index;
};

// The course of track recipe `track`, built on first use (thread-safe) and
// kept.
const Course &course_of(int track);
// The default track's course ("rabbithill").
const Course &course_default();

// The centre-line point at distance s (wrapped into 0..length), interpolated
// between the stored points.
CoursePoint course_at(const Course &course, float s);
// The speed profile at s.
float course_speed_at(const Course &course, float s);

// The centre-line point nearest to (x, z) within max_distance: its s and
// the signed lateral offset of (x, z) from it. 0 when no part of the line
// is that close.
int course_nearest(const Course &course, float x, float z, float max_distance, float *s,
                   float *lateral);

// Position of starting gate k (0..COURSE_GATE_COUNT - 1, from the left edge
// of the pad to the right as the riders face) on the gate line, with the
// riding direction there.
void course_gate(const Course &course, int k, float *x, float *z, float *tx, float *tz);

// The first feature of a kind at or after index `from` of features, or -1.
int course_find(const Course &course, CourseFeatureKind kind, int from);

// Smallest distance between centre-line points that lie more than `apart`
// feet from each other along the line: how close separate parts of the
// course come.
float course_clearance(const Course &course, float apart);

// Height of a jump's surface above the course level x feet after its s0.
float course_jump_profile(const CourseFeature &jump, float x);

// Where a bike leaving a jump's lip at `speed` (ft/s at the foot of the
// face) comes down: its distance past the lip, the flight traced over the
// surface `surface(x)` (height above the course level at x feet past s0).
// A negative result: not down within `reach` feet.
float course_flight(const CourseFeature &jump, float speed, float (*surface)(const void *, float),
                    const void *context, float reach);
