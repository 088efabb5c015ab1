// The objects of a generated track, placed from its course: the starting
// gates, the checkpoints and lap lists, the statues (hay bales and the few
// set pieces), the billboards (trees, bushes, crowd and banners) and the
// flaggers. Placement is pure arithmetic on the course and fixed seeds, so the
// same objects come out on every build; the data-set builder writes them as
// the track's files, the tests measure them against the course.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tools/trackgen/course.h"

enum {
  OBJECTS_WATCHED = 4,
  // Lap entries of gates that do not begin a new line-store section carry this.
  OBJECTS_NO_SECTION = 100000,
};

constexpr float OBJECTS_GATE_SPACING = 3.5f;  // ft between neighbouring starting gates
constexpr float OBJECTS_SPAWN_BEFORE_FINISH = 150.0f;  // least distance of the spawn gate

struct ObjectGate {
  float x, z;
  float angle;  // riders face (-sin angle, -cos angle)
};

struct ObjectCheckpoint {
  float x, z;
  float dx, dz;  // unit riding direction
  float half_width;
  float s;  // where on the course
};

struct ObjectStatue {
  float x, height_offset, z, angle;
  std::string model, texture, shape;  // shape "" = none
};

struct ObjectBillboard {
  float x, height_offset, z, height, aspect;
  std::string texture;  // with its "#rrggbb#" tint when tinted
};

struct ObjectYellowFlagger {
  float x, z, height, aspect;
  int watched[OBJECTS_WATCHED];  // checkpoint indices, -1 = none
  std::string normal, alert;
  const char *jump;  // the feature it guards
};

struct TrackObjects {
  std::vector<ObjectGate> gates;
  std::vector<ObjectCheckpoint> checkpoints;
  std::vector<int> first_lap, normal_lap;  // entries, OBJECTS_NO_SECTION included
  int spawn_checkpoint;                    // first-lap entry F - 2's checkpoint
  std::vector<ObjectStatue> statues;
  std::vector<ObjectBillboard> billboards;
  // Start flagger: walk start, walk end (x, height offset, z), height, aspect,
  // duration and the five pictures.
  float start_walk[2][3];
  float start_height, start_aspect, start_duration;
  std::string start_textures[5];
  float lap_position[3];
  float lap_height, lap_aspect;
  std::string lap_textures[4];
  std::vector<ObjectYellowFlagger> yellow_flaggers;
};

// The objects of track recipe `track`, built on first use (thread-safe) and
// kept; a rule the placement cannot meet ends the builder with a message.
const TrackObjects &track_objects_of(int track);
const TrackObjects &track_objects_default();

// The riding surface of every other stretch of the course stays outside the
// half disc in front of the checkpoint (the area a crossing is counted in).
// 0 with the offending course distance in *other_s when it does not.
int track_objects_half_disc_clear(const Course &course, const ObjectCheckpoint &checkpoint,
                                  float *other_s);
// Along-course distance between two course positions, the shorter way round.
float track_objects_course_gap(const Course &course, float a, float b);

// The track files, ground heights taken from `height_at`.
std::string track_objects_timing_gates(const TrackObjects &objects,
                                       const std::function<float(float x, float z)> &height_at);
std::string track_objects_statues(const TrackObjects &objects);
std::string track_objects_billboards(const TrackObjects &objects);
std::string track_objects_flaggers(const TrackObjects &objects);
