// The bailed rider's free feet: only the dab foot moves while riding; a
// crashed rider's feet fall, stop on the ground and are held by the legs.
#include "bike/bailed_feet.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/bike_fixture.h"

namespace {

class Feet : public ::testing::Test {
 protected:
  void SetUp() override {
    fixture_terrain(5, 2.0f, [](float, float) { return 10.0f; });
    r = fixture_bike(32, 32);
  }
  void TearDown() override {
    bike_free(r);
    fixture_terrain_free();
  }
  Rider *r = nullptr;
};

TEST_F(Feet, RidingOnlyTheDabFootSinksBack) {
  r->dab_position = 1;
  r->feet[0].position[0] = 5;
  r->feet[0].velocity[1] = 3;
  for (int i = 0; i < 31; i++) rider_update_feet(r);
  EXPECT_GT(r->dab_position, 0);
  rider_update_feet(r);
  EXPECT_EQ(r->dab_position, 0);
  EXPECT_EQ(r->feet[0].position[0], 5);
  EXPECT_EQ(r->feet[0].velocity[1], 3);
}

TEST_F(Feet, AFallingFootStopsOnTheGround) {
  r->crash_timer = 300;
  const dReal *p = dBodyGetPosition(r->bodies[BODY_RIDER]);
  // Within reach of both hips and below the plane under them.
  for (int i = 0; i < 2; i++) {
    float f[3] = {(float)p[0] + (i ? 0.3f : -0.3f), 10.4f, (float)p[2] + 0.67f};
    std::memcpy(r->feet[i].position, f, sizeof f);
    r->feet[i].velocity[0] = r->feet[i].velocity[2] = 0;
    r->feet[i].velocity[1] = -20;
  }
  dBodySetPosition(r->bodies[BODY_RIDER], p[0], 12.0, p[2]);
  rider_update_feet(r);
  for (int i = 0; i < 2; i++) {
    EXPECT_FLOAT_EQ(r->feet[i].position[1], 10.25f);
    EXPECT_EQ(r->feet[i].velocity[1], 0);
  }
}

TEST_F(Feet, LegLengthHoldsAFootBack) {
  dBodyID body = r->bodies[BODY_RIDER];
  dBodySetLinearVel(body, 0, 0, -7);
  float hip[3] = {0, 5, 0}, foot[3] = {0, 5, 6}, v[3] = {1, 0, 4};
  rider_foot_limit_leg(body, hip, 3.0f, foot, v);
  EXPECT_FLOAT_EQ(foot[2], 3);
  EXPECT_FLOAT_EQ(foot[1], 5);
  EXPECT_FLOAT_EQ(v[0], 1);   // across the leg: kept
  EXPECT_FLOAT_EQ(v[2], -7);  // along it: the body's
  float near[3] = {0, 5, 2}, v2[3] = {1, 2, 3};
  rider_foot_limit_leg(body, hip, 3.0f, near, v2);
  EXPECT_EQ(near[2], 2);
  EXPECT_EQ(v2[2], 3);
}

// The plane through a point a foot below the left hip holds both feet,
// even when the right hip is lower.
TEST_F(Feet, PlaneBelowTheLeftHipHoldsBothFeet) {
  r->crash_timer = 300;
  dBodyID body = r->bodies[BODY_RIDER];
  dMatrix3 R;
  dRFromAxisAndAngle(R, 0, 0, 1, -0.4);  // leaning right: the right hip is lower
  dBodySetRotation(body, R);
  dBodySetLinearVel(body, 0, 0, 0);
  dBodySetAngularVel(body, 0, 0, 0);
  dVector3 left, down;
  dBodyGetRelPointPos(body, r->model.hip_points[0][0], r->model.hip_points[0][1], r->model.hip_points[0][2], left);
  dBodyVectorToWorld(body, 0, -1, 0, down);
  for (int i = 0; i < 2; i++) {
    dVector3 hip;
    dBodyGetRelPointPos(body, r->model.hip_points[i][0], r->model.hip_points[i][1], r->model.hip_points[i][2], hip);
    for (int k = 0; k < 3; k++) r->feet[i].position[k] = (float)(hip[k] + 0.3 * down[k]);
    for (int k = 0; k < 3; k++) r->feet[i].velocity[k] = 0;
  }
  rider_update_feet(r);
  for (int i = 0; i < 2; i++) {
    double s = 0;
    for (int k = 0; k < 3; k++) s += (r->feet[i].position[k] - (left[k] + down[k])) * down[k];
    EXPECT_NEAR(s, 0, 1e-4) << "foot " << i;
  }
}

}  // namespace
