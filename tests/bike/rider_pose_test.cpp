// The drawn rider's pose: the two-bone limb solve against an independent
// law-of-cosines solve, the limbs reaching grips and pegs on a real rig,
// the feet on the pegs, dabbing and at the bailed feet, the head's frame,
// and the upper body's lean that leaves the rig untouched.
#include "bike/rider_pose.h"

#include <gtest/gtest.h>

#include <cmath>

#include "bike/bike_draw.h"
#include "bike/bike_pose.h"
#include "bike/steering.h"
#include "bike/bike_vec.h"
#include "tests/support/bike_fixture.h"

namespace {

V3 at(const float *p) { return v3_from(p); }

// The joint by the law of cosines in the plane of root, target and pole.
V3 independent_joint(V3 p, float a, V3 t, float b, V3 q, float distance) {
  V3 n = (t - p) * (1 / v3_len(t - p));
  V3 w = (q - p) - n * v3_dot(q - p, n);
  w = w * (1 / v3_len(w));
  float c = (a * a + distance * distance - b * b) / (2 * a * distance);
  c = clampf(c, -1, 1);
  return p + n * (a * c) + w * (a * std::sqrt(1 - c * c));
}

TEST(RiderIkTest, JointAgainstAnIndependentSolve) {
  struct Case {
    const char *name;
    V3 root, target, pole;
    float a, b;
  } cases[] = {
      {"bent arm", {0, 0, 0}, {1.2f, -0.4f, 0.3f}, {0, -1, 1}, 0.9f, 0.95f},
      {"leg down", {0.3f, 2, 0}, {0.4f, 0.2f, -0.5f}, {0.3f, 2, -2}, 1.3f, 1.4f},
      {"nearly straight", {0, 0, 0}, {0, 0, -1.8f}, {0, 1, 0}, 1, 1},
      {"unequal bones", {1, 1, 1}, {1.5f, 0.2f, 1}, {3, 1, 1}, 1.2f, 0.4f},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    float out[3], root[3], target[3], pole[3];
    v3_store(root, c.root), v3_store(target, c.target), v3_store(pole, c.pole);
    rider_ik_joint(out, root, c.a, target, c.b, pole);
    V3 j = at(out);
    float d = v3_len(c.target - c.root);
    ASSERT_LT(d, RIDER_IK_REACH * (c.a + c.b));
    EXPECT_NEAR(v3_len(j - c.root), c.a, 1e-4);
    EXPECT_NEAR(v3_len(c.target - j), c.b, 1e-4);
    V3 e = independent_joint(c.root, c.a, c.target, c.b, c.pole, d);
    EXPECT_NEAR(v3_len(j - e), 0, 1e-4);
    // Bent toward the pole, not away from it.
    EXPECT_GT(v3_dot(j - c.root, c.pole - c.root) - v3_dot(c.target - c.root, c.pole - c.root) *
                  v3_dot(j - c.root, c.target - c.root) / (d * d),
              -1e-4);
  }
}

TEST(RiderIkTest, OutOfReachAndDegenerateTargetsStayDefined) {
  struct Case {
    const char *name;
    V3 target;
    float a, b;
    float reach;  // expected distance of the limb's end point from the root
  } cases[] = {
      // Beyond reach: the end lies at 0.95 of the full length toward it.
      {"far away", {10, 0, 0}, 1, 1, 1.9f},
      {"just past", {1.95f, 0, 0}, 1, 1, 1.9f},
      // Nearer than the difference: folded straight, the end at a - b.
      {"inside the fold", {0.1f, 0, 0}, 1.5f, 0.5f, 1.0f},
      // At the root itself.
      {"at the root", {0, 0, 0}, 1, 1, 0.0f},
      {"at the root, unequal", {0, 0, 0}, 1.5f, 0.5f, 1.0f},
      {"zero bones", {1, 0, 0}, 0, 0, 0.0f},
  };
  const float root[3] = {0, 0, 0}, pole[3] = {0, 1, 0};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    float out[3], target[3];
    v3_store(target, c.target);
    rider_ik_joint(out, root, c.a, target, c.b, pole);
    V3 j = at(out);
    ASSERT_TRUE(v3_finite(j));
    EXPECT_NEAR(v3_len(j), c.a, 1e-4);  // the first bone keeps its length
    // The second bone from the joint ends at the clamped reach along the
    // line to the target (or the pole's side at the root).
    V3 dir = v3_len(c.target) > 0 ? c.target * (1 / v3_len(c.target)) : v3(0, 1, 0);
    V3 end = dir * c.reach;
    EXPECT_NEAR(v3_len(end - j), c.b, 1e-3);
  }
}

class RiderPoseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fixture_terrain(6, 2, [](float, float) { return 0.0f; });
    terrain = &terrain_store;
    r = fixture_bike(64, 64);
  }
  void TearDown() override {
    bike_free(r);
    fixture_terrain_free();
  }
  Rider *r = nullptr;
};

TEST_F(RiderPoseTest, LimbsReachGripsAndPegsWithTheirLengths) {
  RiderPose pose;
  rider_pose_build(r, &pose);
  const BikeModel &m = r->model;
  for (int side = 0; side < 2; side++) {
    SCOPED_TRACE(side);
    V3 shoulder = body_point(r->bodies[BODY_RIDER], v3_from(m.shoulder_points[side]));
    V3 grip = body_point(r->bodies[BODY_FORK_UPPER], v3_from(m.grip_points[side]));
    V3 elbow = at(pose.pivots[POSE_LEFT_FOREARM + side]);
    EXPECT_NEAR(v3_len(elbow - shoulder), m.arm_lengths[0], 1e-3);
    if (v3_len(grip - shoulder) < RIDER_IK_REACH * (m.arm_lengths[0] + m.arm_lengths[1])) {
      EXPECT_NEAR(v3_len(grip - elbow), m.arm_lengths[1], 1e-3);
    }
    EXPECT_NEAR(v3_len(at(pose.pivots[POSE_LEFT_UPPER_ARM + side]) - shoulder), 0, 1e-4);
    V3 hip = body_point(r->bodies[BODY_RIDER], v3_from(m.hip_points[side]));
    V3 knee = at(pose.pivots[POSE_LEFT_SHIN + side]);
    EXPECT_NEAR(v3_len(knee - hip), m.leg_lengths[0], 1e-3);
    // Every bone's frame is orthonormal and right-handed.
    for (int bone : {POSE_LEFT_FOREARM + side, POSE_LEFT_UPPER_ARM + side, POSE_LEFT_SHIN + side,
                     POSE_LEFT_THIGH + side, (int)POSE_TORSO}) {
      const float *R = pose.rotations[bone];
      V3 x = at(R), y = at(R + 3), z = at(R + 6);
      EXPECT_NEAR(v3_len(x), 1, 1e-4);
      EXPECT_NEAR(v3_len(y), 1, 1e-4);
      EXPECT_NEAR(v3_dot(x, y), 0, 1e-4);
      EXPECT_NEAR(v3_len(v3_cross(x, y) - z), 0, 1e-4);
    }
  }
  // The knees bend forward of the hips (toward -z of the bike).
  V3 forward = -body_axis(r->bodies[BODY_FRAME], 2);
  V3 hip = body_point(r->bodies[BODY_RIDER], v3_from(m.hip_points[0]));
  EXPECT_GT(v3_dot(at(pose.pivots[POSE_LEFT_SHIN]) - hip, forward), 0);
}

TEST_F(RiderPoseTest, FeetOnPegsDabbingAndBailed) {
  const BikeModel &m = r->model;
  float left[3], right[3], wl = -1, wr = -1;
  // No dab: on the pegs, weights 0.
  r->dab_position = 0;
  rider_feet_targets(r, left, &wl, right, &wr);
  EXPECT_NEAR(v3_len(at(left) - body_point(r->bodies[BODY_FRAME], v3_from(m.peg_points[0]))), 0,
              1e-4);
  EXPECT_NEAR(v3_len(at(right) - body_point(r->bodies[BODY_FRAME], v3_from(m.peg_points[1]))), 0,
              1e-4);
  EXPECT_EQ(wl, 0);
  EXPECT_EQ(wr, 0);

  // Standing still and upright with the foot fully out: both feet go to the
  // ground beside the bike (weight 1 - clamp(0.5 x 2.5) x 0 = 1).
  r->dab_position = 1;
  rider_feet_targets(r, left, &wl, right, &wr);
  EXPECT_FLOAT_EQ(wl, 1);
  EXPECT_FLOAT_EQ(wr, 1);
  EXPECT_NEAR(left[1], 0.125f, 1e-3);
  EXPECT_NEAR(right[1], 0.125f, 1e-3);
  EXPECT_LT(left[0], right[0]);  // the left foot on the left (bike faces -z)

  // Crashed at 128 ticks or more: both feet at the simulated bailed feet.
  r->dab_position = 0;
  r->crash_timer = 200;
  const float bailed[2][3] = {{60, 1, 70}, {61, 2, 71}};
  for (int s = 0; s < 2; s++)
    for (int k = 0; k < 3; k++) r->feet[s].position[k] = bailed[s][k];
  rider_feet_targets(r, left, nullptr, right, nullptr);  // weights not asked
  EXPECT_NEAR(v3_len(at(left) - at(bailed[0])), 0, 1e-4);
  EXPECT_NEAR(v3_len(at(right) - at(bailed[1])), 0, 1e-4);
  // At 64 only 1/128 of the way.
  r->crash_timer = 64;
  float target_l[3];
  rider_feet_targets(r, left, &wl, right, &wr);
  EXPECT_FLOAT_EQ(wl, 1);
  // Where the lifted peg is: the 1/128 step toward the bailed foot.
  r->feet[0].position[0] += 128;
  rider_feet_targets(r, target_l, nullptr, right, nullptr);
  EXPECT_NEAR(target_l[0] - left[0], 1.0f, 1e-3);
}

// Half a dab (dab_position 0.5) on a leaning bike: only the foot on the low
// side goes down, half way from its peg to the ground; upright both do.
TEST_F(RiderPoseTest, APartDabPutsDownTheFootOnTheLowSide) {
  struct Case {
    float angle;  // turn about the bike's long axis
  } cases[] = {{0.3f}, {0.0f}, {-0.3f}};
  const float dab = 0.5f;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.angle);
    bike_free(r);
    r = fixture_bike(64, 64);
    V3 before = body_pos(r->bodies[BODY_FRAME]);
    bike_rotate(r, 0, 0, 1, c.angle);
    V3 after = body_pos(r->bodies[BODY_FRAME]);
    bike_translate(r, before.x - after.x, before.y - after.y, before.z - after.z);
    float roll = bike_roll_angle(r->bodies[BODY_FRAME]);
    ASSERT_NEAR(std::fabs(roll), std::fabs(c.angle), 1e-3);
    r->dab_position = dab;
    float left[3], right[3], wl = -1, wr = -1;
    rider_feet_targets(r, left, &wl, right, &wr);
    // Positive roll leans the bike to its left.
    float want_left = roll > -0.1f ? dab : 0, want_right = roll < 0.1f ? dab : 0;
    EXPECT_NEAR(wl, want_left, 1e-5) << "roll " << roll;
    EXPECT_NEAR(wr, want_right, 1e-5) << "roll " << roll;
    // A foot that dabs is half way down to the ground (0.125 ft above it).
    const BikeModel &m = r->model;
    V3 pegs[2] = {body_point(r->bodies[BODY_FRAME], v3_from(m.peg_points[0])),
                  body_point(r->bodies[BODY_FRAME], v3_from(m.peg_points[1]))};
    const float *feet[2] = {left, right};
    const float want[2] = {want_left, want_right};
    for (int side = 0; side < 2; side++) {
      SCOPED_TRACE(side);
      if (want[side] > 0) {
        EXPECT_NEAR(feet[side][1], pegs[side].y + (0.125f - pegs[side].y) * dab, 0.05f);
      } else {
        EXPECT_NEAR(v3_len(at(feet[side]) - pegs[side]), 0, 1e-4);
      }
    }
  }
}

TEST_F(RiderPoseTest, HeadFrameAndTheLeanLeaveTheRigAlone) {
  float position[3], R[9];
  rider_pose_head(r, position, R);
  V3 x = v3(R[0], R[3], R[6]), y = v3(R[1], R[4], R[7]), z = v3(R[2], R[5], R[8]);
  EXPECT_NEAR(v3_len(x), 1, 1e-4);
  EXPECT_NEAR(v3_dot(x, y), 0, 1e-4);
  EXPECT_NEAR(v3_dot(y, z), 0, 1e-3);
  EXPECT_GT(y.y, 0.5f);  // upright
  EXPECT_NEAR(v3_len(at(position) - body_point(r->bodies[BODY_RIDER],
                                                v3_from(r->model.head_point))),
              0, 1e-4);

  // Grips pulled onto the chest: the drawn body tips toward its +z axis,
  // its left hip stays put, and the rig's own body is where it was.
  const dReal *before = dBodyGetPosition(r->bodies[BODY_RIDER]);
  double saved[3] = {before[0], before[1], before[2]};
  dBodyID fork = r->bodies[BODY_FORK_UPPER];
  const dReal *fp = dBodyGetPosition(fork);
  double fork_saved[3] = {fp[0], fp[1], fp[2]};
  V3 chest = body_point(r->bodies[BODY_RIDER],
                        v3(0, r->model.shoulder_points[0][1], r->model.shoulder_points[0][2]));
  V3 grip = body_point(fork, v3(0, r->model.grip_points[0][1], r->model.grip_points[0][2]));
  V3 move = chest - grip + v3(0, 0, 0.5f);
  dBodySetPosition(fork, fp[0] + move.x, fp[1] + move.y, fp[2] + move.z);
  float lean_rot[9], lean_pos[3];
  ASSERT_TRUE(bike_draw_lean(r, lean_rot, lean_pos));
  V3 hip_local = v3_from(r->model.hip_points[0]);
  V3 hip = body_point(r->bodies[BODY_RIDER], hip_local);
  V3 leaned_hip = at(lean_pos) + v3(lean_rot[0], lean_rot[3], lean_rot[6]) * hip_local.x +
                  v3(lean_rot[1], lean_rot[4], lean_rot[7]) * hip_local.y +
                  v3(lean_rot[2], lean_rot[5], lean_rot[8]) * hip_local.z;
  EXPECT_NEAR(v3_len(leaned_hip - hip), 0, 1e-4);
  V3 up_before = body_axis(r->bodies[BODY_RIDER], 1);
  V3 up_after = v3(lean_rot[1], lean_rot[4], lean_rot[7]);
  EXPECT_GT(v3_dot(up_after - up_before, body_axis(r->bodies[BODY_RIDER], 2)), 0.05f);
  const dReal *after = dBodyGetPosition(r->bodies[BODY_RIDER]);
  for (int k = 0; k < 3; k++) EXPECT_EQ(after[k], saved[k]);
  // Grips out of reach of the chest: no lean.
  V3 away = (grip - chest) * (2 / v3_len(grip - chest));
  dBodySetPosition(fork, fork_saved[0] + away.x, fork_saved[1] + away.y, fork_saved[2] + away.z);
  EXPECT_FALSE(bike_draw_lean(r, lean_rot, lean_pos));
  dBodySetPosition(fork, fork_saved[0], fork_saved[1], fork_saved[2]);
}

}  // namespace
