// Where the rig puts the bike's bodies and joints in the reference pose
// (feet, y up, forward -z), and the rider's skeleton: the generated parts
// are built around these numbers so that the drawn parts meet at the axles,
// the swingarm pivot, the grips and the pegs.
#pragma once

#include "tools/databuild/solid.h"

namespace rig {

const V3 front_axle = {0, 1.09f, 1.11f};
const V3 rear_axle = {0, 1.04f, 6.0f};
const float front_torus_radius = 0.8333333f, rear_torus_radius = 0.75f;
const float tyre_radius = 0.3333333f;
const float hub_radius = 0.5f;

const V3 frame_pos = {0, 1.98f, 3.6f};
const V3 fork_upper_pos = {0, 2.9f, 2.16f};
const V3 swingarm_pos = {0, 1.34f, 4.99f};
const V3 swingarm_pivot = {0, 1.58f, 4.17f};
const V3 fork_lower_pos = {0, 1.77f, 1.59f};
const float fork_leg_spacing = 0.8333333f;
const float fork_length = 3.0f;
const float fork_travel = 1.0f;
const V3 rider_pos = {0, 4.5f, 4.12f};

// Rider body coordinates.
const V3 head_point = {0, 0.808383f, -0.9433694f};
const V3 shoulder_points[2] = {{-0.556f, 0.5803751f, -0.6545141f}, {0.556f, 0.5803751f, -0.6545141f}};
const V3 hip_points[2] = {{-0.269f, -0.5708867f, 0.6706067f}, {0.269f, -0.5708867f, 0.6706067f}};
// Fork-upper body coordinates.
const V3 grip_points[2] = {{-1.097f, 1.145f, 0.753f}, {1.097f, 1.145f, 0.753f}};
// Frame body coordinates.
const V3 peg_points[2] = {{-0.6f, -0.557f, 0.584f}, {0.6f, -0.557f, 0.584f}};
const float arm_lengths[2] = {0.9f, 1.15f};
const float leg_lengths[2] = {1.328f, 1.701f};

// The rider body mesh's bind pose: the nine bone pivots in mesh coordinates.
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
const V3 rest_joints[9] = {{-1.456f, 0.875f, 0.01f}, {1.456f, 0.875f, 0.01f},  {-0.556f, 0.875f, 0.01f},
                           {0.556f, 0.875f, 0.01f},  {-0.269f, -2.208f, 0.01f}, {0.269f, -2.208f, 0.01f},
                           {-0.269f, -0.88f, 0.01f}, {0.269f, -0.88f, 0.01f},   {0, -0.88f, 0.01f}};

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
