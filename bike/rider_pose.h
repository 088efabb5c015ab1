// The drawn rider's pose: limbs reaching the grips and pegs, the feet
// dabbing or following a bailed rider's free feet, the torso and the head
// looking where the bike goes. The rigid-body rider is one sphere; all of
// this is built afresh from the rig each time a bike is drawn.
#pragma once

#include "bike/bike_model.h"

struct Rider;

// The skinned rider's nine bones: pivot (world position) and rotation as
// the world directions of the bone's x, y and z axes, in that order. Bone
// order is that of rider_rest_joints.
struct RiderPose {
  float pivots[RIDER_REST_JOINTS][3];
  float rotations[RIDER_REST_JOINTS][9];
};

enum {
  POSE_LEFT_FOREARM = 0,
  POSE_RIGHT_FOREARM = 1,
  POSE_LEFT_UPPER_ARM = 2,
  POSE_RIGHT_UPPER_ARM = 3,
  POSE_LEFT_SHIN = 4,
  POSE_RIGHT_SHIN = 5,
  POSE_LEFT_THIGH = 6,
  POSE_RIGHT_THIGH = 7,
  POSE_TORSO = 8,
};

// A limb reaches at most this share of its full length, so it never locks
// straight.
constexpr float RIDER_IK_REACH = 0.95f;

// The middle joint of a two-bone limb from root to target, bending toward
// the pole. A target out of reach lies at the limb's reach; one nearer than
// the difference of the bone lengths (or at the root) folds the limb
// straight along its best direction instead of giving no answer.
void rider_ik_joint(float out[3], const float root[3], float a, const float target[3], float b,
                    const float pole[3]);
// Bones 0-3 (forearms, upper arms) and 4-7 (shins, thighs) of the pose.
void rider_pose_arms(const Rider *rider, float pivots[][3], float rotations[][9]);
void rider_pose_legs(const Rider *rider, float pivots[][3], float rotations[][9]);
// The torso bone (8).
void rider_pose_torso(const Rider *rider, float pivot[3], float rotation[9]);
// All nine bones.
void rider_pose_build(const Rider *rider, RiderPose *pose);
// Where the head goes and how it turns: rotation 3 x 3 row-major whose
// columns are the head's x, y and z axes.
void rider_pose_head(const Rider *rider, float position[3], float rotation[9]);

// For the length of one draw, the pose takes the rider body to stand at
// this position and rotation (rows mapping body to world) instead of where
// the rig has it.
void rider_pose_set_lean(const float position[3], const float rotation[9]);
void rider_pose_clear_lean(void);

// Where the feet of the drawn rider go (world coordinates), with their dab
// weights (either weight pointer may be null).
void rider_feet_targets(const Rider *rider, float left[3], float *left_weight, float right[3],
                        float *right_weight);
