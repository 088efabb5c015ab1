// Where the rig puts the bike's bodies and joints in the reference pose
// (feet, y up, forward -z), and the rider's skeleton: the generated parts
// are built around these numbers so that the drawn parts meet at the axles,
// the swingarm pivot, the grips and the pegs.
#pragma once

#include <string>

#include "bike/bike_model.h"
#include "tools/databuild/solid.h"

namespace rig {

// Every model of the table shares this geometry; the first one speaks for
// them all (the bike set's tests check each model's joins).
inline V3 v3_of(const float p[3]) { return {p[0], p[1], p[2]}; }
inline const BikeModel &model() { return *bike_models[0]; }

const V3 front_axle = v3_of(model().front_wheel_geometry.pos);
const V3 rear_axle = v3_of(model().rear_wheel_geometry.pos);
const float front_torus_radius = model().front_wheel_geometry.torus_radius;
const float rear_torus_radius = model().rear_wheel_geometry.torus_radius;
const float tyre_radius = model().front_wheel_geometry.tyre_radius;

const V3 frame_pos = v3_of(model().frame_pos);
const V3 fork_upper_pos = v3_of(model().fork_upper_pos);
const V3 swingarm_pos = v3_of(model().swingarm_pos);
const V3 swingarm_pivot = v3_of(model().swingarm_pivot);
const V3 fork_lower_pos = v3_of(model().fork_lower_pos);
const float fork_leg_spacing = model().fork_leg_spacing;
const V3 rider_pos = v3_of(model().rider_pos);

// Rider body coordinates.
const V3 head_point = v3_of(model().head_point);
// Fork-upper body coordinates.
const V3 grip_points[2] = {v3_of(model().grip_points[0]), v3_of(model().grip_points[1])};
// Frame body coordinates.
const V3 peg_points[2] = {v3_of(model().peg_points[0]), v3_of(model().peg_points[1])};
const float *const arm_lengths = model().arm_lengths;
const float *const leg_lengths = model().leg_lengths;

// The rider body mesh's bones, in the order of the bind-pose table.
enum {
  BONE_LEFT_FOREARM,
  BONE_RIGHT_FOREARM,
  BONE_LEFT_UPPER_ARM,
  BONE_RIGHT_UPPER_ARM,
  BONE_LEFT_SHIN,
  BONE_RIGHT_SHIN,
  BONE_LEFT_THIGH,
  BONE_RIGHT_THIGH,
  BONE_TORSO,
};
inline V3 rest_joint(int bone) { return v3_of(rider_rest_joints[bone]); }

// A member's file name from the table's data name ("@tr250_frame.km"),
// without the given ending when one is named.
inline std::string member_name(const char *data_name, const char *ending = "") {
  std::string name = data_name[0] == '@' ? data_name + 1 : data_name;
  size_t n = std::char_traits<char>::length(ending);
  if (n && name.size() >= n && name.compare(name.size() - n, n, ending) == 0) name.resize(name.size() - n);
  return name;
}

// The steering axis (fork lower to fork upper) and the fork legs' line,
// which runs parallel to it through the front axle.
inline V3 steering_axis() { return v3_unit(fork_upper_pos - fork_lower_pos); }
inline V3 fork_leg_offset() {
  V3 u = steering_axis(), d = front_axle - fork_upper_pos;
  return d - u * v3_dot(d, u);
}
// A point of the left (side -1) or right (+1) fork leg, t ft along the
// steering axis from the fork upper's position, in world coordinates.
inline V3 fork_leg_point(int side, float t) {
  V3 p = fork_upper_pos + fork_leg_offset() + steering_axis() * t;
  p.x = side * fork_leg_spacing * 0.5f;
  return p;
}
// t of the front axle on the legs' line.
inline float fork_axle_t() { return v3_dot(front_axle - fork_upper_pos, steering_axis()); }

}  // namespace rig
