// Steering and stability aids: the roll angle's sign and size, the bars'
// controller, and on the ground that steering right turns right with the
// bike leaning into the turn, in normal and in arcade mode.
#include "bike/steering.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/bike_fixture.h"

namespace {

constexpr float PI_F = 3.14159265358979f;

TEST(Steering, RollAngleOfABodyAboutItsHeading) {
  physics_create_world();
  dBodyID b = dBodyCreate(physics_world);
  struct Case {
    float yaw, pitch, lean;  // heading about y, nose up about x, lean about the forward axis
    float roll;
  } cases[] = {
      {0, 0, 0, 0},          {0, 0, PI_F / 2, PI_F / 2}, {0, 0, -PI_F / 2, -PI_F / 2},
      {1.0f, 0, 0.3f, 0.3f}, {-2.5f, 0.4f, -0.6f, -0.6f}, {0.7f, -0.3f, 0.2f, 0.2f},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(testing::Message() << k.yaw << " " << k.pitch << " " << k.lean);
    dMatrix3 y, p, l, yp, R;
    dRFromAxisAndAngle(y, 0, 1, 0, k.yaw);
    dRFromAxisAndAngle(p, 1, 0, 0, k.pitch);
    // Leaning left turns the up axis toward -x: a positive turn about the
    // backward (+z) axis.
    dRFromAxisAndAngle(l, 0, 0, 1, k.lean);
    dMultiply0_333(yp, y, p);
    dMultiply0_333(R, yp, l);
    dBodySetRotation(b, R);
    EXPECT_NEAR(bike_roll_angle(b), k.roll, 2e-3);
  }
  dBodyDestroy(b);
}

TEST(Steering, ControllerHasADeadBandAndALimit) {
  fixture_terrain(5, 2.0f, [](float, float) { return 10.0f; });
  Rider *r = fixture_bike(32, 32);
  EXPECT_EQ(bike_steer_controller(r, 0.03f), 0);
  EXPECT_EQ(bike_steer_controller(r, -0.03f), 0);
  EXPECT_GT(bike_steer_controller(r, 0.1f), 0);
  EXPECT_LT(bike_steer_controller(r, -0.1f), 0);
  EXPECT_FLOAT_EQ(bike_steer_controller(r, 1.0f), 0.6666667f);
  EXPECT_FLOAT_EQ(bike_steer_controller(r, -1.0f), -0.6666667f);
  bike_free(r);
  fixture_terrain_free();
}

struct Turn {
  int arcade;
  float steer;
};

class SteeringTurn : public ::testing::TestWithParam<Turn> {};

// Ride straight at about 35 ft/s, then hold the steering for 2 s.
TEST_P(SteeringTurn, SteeringTurnsThatWayLeaningIn) {
  Turn t = GetParam();
  race_tick = 0;
  fixture_terrain(8, 2.0f, [](float, float) { return 10.0f; });
  Rider *r = fixture_bike(512, 1000);
  rider_set_arcade(r, t.arcade);
  rider_set_auto_shift(r, 1);
  auto yaw = [&] {
    const dReal *R = dBodyGetRotation(r->bodies[BODY_FRAME]);
    return std::atan2(-R[2], R[10]);  // of the forward axis; a right turn raises it
  };
  float lean_sum = 0;
  int samples = 0;
  double yaw0 = 0;
  for (int i = 0; i < 128 * 5; i++) {
    bool turning = i >= 128 * 3;
    if (i == 128 * 3) yaw0 = yaw();
    rider_set_throttle(r, turning ? 0.4f : 0.6f);
    rider_set_clutch(r, 1);
    rider_set_steer(r, turning ? t.steer : 0);
    fixture_tick(r);
    if (i >= 128 * 4) {
      lean_sum += bike_roll_angle(r->bodies[BODY_FRAME]);
      samples++;
    }
  }
  double turned = yaw() - yaw0;
  float lean = lean_sum / samples;
  float side = t.steer > 0 ? 1.0f : -1.0f;
  EXPECT_GT(turned * side, 0.2);   // turned the way it was steered
  EXPECT_LT(lean * side, -0.1f);   // leaning into the turn (right = negative roll)
  if (t.arcade) {
    EXPECT_NEAR(lean, -t.steer * PI_F / 4, 0.03f);  // the arcade target
  }
  EXPECT_EQ(r->crash_timer, 0);
  bike_free(r);
  fixture_terrain_free();
}

INSTANTIATE_TEST_SUITE_P(Modes, SteeringTurn,
                         ::testing::Values(Turn{0, 0.3f}, Turn{0, -0.3f}, Turn{1, 0.3f}, Turn{1, -0.6f}));

// With the rider stunned (recovery 0) the bars get no torque at all.
TEST(Steering, NoSteeringTorqueWhileStunned) {
  fixture_terrain(5, 2.0f, [](float, float) { return 10.0f; });
  Rider *r = fixture_bike(32, 32);
  r->recovery = 0;
  rider_set_steer(r, 1);
  dBodySetAngularVel(r->bodies[BODY_FRONT_WHEEL], -20, 0, 0);
  r->front_wheel.contact.depth = 0.1f;
  bike_steer_step(r);
  const dReal *t = dBodyGetTorque(r->bodies[BODY_FRONT_WHEEL]);
  EXPECT_EQ(t[0], 0);
  EXPECT_EQ(t[1], 0);
  EXPECT_EQ(t[2], 0);
  r->recovery = 1000;
  bike_steer_step(r);
  t = dBodyGetTorque(r->bodies[BODY_FRONT_WHEEL]);
  EXPECT_NE(t[1], 0);
  bike_free(r);
  fixture_terrain_free();
}

}  // namespace
