// Steering and stability aids: the roll angle's sign and size, the bars'
// controller, and on the ground that steering right turns right with the
// bike leaning into the turn, in normal and in arcade mode.
#include "bike/steering.h"
#include "bike/dab_assist.h"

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

// The roll damping's torque on the bars (leveling off, bars straight, front
// wheel down and rolling): stronger past the roll limit while the bike
// rolls on outward, in proportion to how far past; stronger by the landing
// factor just after a landing.
TEST(Steering, RollDampingGrowsPastTheRollLimitAndAfterALanding) {
  fixture_terrain(5, 2.0f, [](float, float) { return 10.0f; });
  Rider *r = fixture_bike(32, 32);
  r->leveling = 0;
  r->roll_damping = 10;
  r->roll_limit_angle = 0.5f;
  r->roll_limit_factor = 4;
  r->slow_damping_speed = 0;
  r->direct_steering = 1;
  r->max_steering_force = 1e9f;
  r->recovery = 1e9f;
  r->land_damping_falloff = 0;
  r->front_wheel.contact.depth = 0.1f;
  rider_set_steer(r, 0);
  dBodyID frame = r->bodies[BODY_FRAME], wheel = r->bodies[BODY_FRONT_WHEEL];
  // The bars' torque with the frame leaned by `lean` and rolling at `rate`
  // about its own forward axis.
  auto torque = [&](float lean, float rate, float landing) {
    dMatrix3 R;
    dRFromAxisAndAngle(R, 0, 0, 1, lean);
    dBodySetRotation(frame, R);
    dBodySetAngularVel(frame, R[2] * rate, R[6] * rate, R[10] * rate);
    dBodySetAngularVel(wheel, -20, 0, 0);
    dBodySetTorque(wheel, 0, 0, 0);
    r->landing_damping = landing;
    bike_steer_step(r);
    const dReal *t = dBodyGetTorque(wheel);
    return std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]);
  };
  double inside = torque(0.2f, 1, 1);
  ASSERT_GT(inside, 1);
  EXPECT_NEAR(torque(-0.2f, -1, 1), inside, inside * 1e-3);
  // 0.3 past the limit, rolling further out: 1 + 0.3 x 4 times the torque.
  EXPECT_NEAR(torque(0.8f, 1, 1), inside * 2.2, inside * 0.02);
  EXPECT_NEAR(torque(-0.8f, -1, 1), inside * 2.2, inside * 0.02);
  // Past the limit but rolling back in: plain damping.
  EXPECT_NEAR(torque(0.8f, -1, 1), inside, inside * 0.02);
  // Just landed: the landing factor multiplies the damping.
  EXPECT_NEAR(torque(0.2f, 1, 2), inside * 2, inside * 0.02);
  EXPECT_NEAR(torque(0.8f, 1, 3), inside * 2.2 * 3, inside * 0.05);
  bike_free(r);
  fixture_terrain_free();
}

// The dab assist rights a slow bike only once it leans past what it could
// still ride out at that speed: at 8 ft/s with a 20 ft/s dab limit that is
// all but the whole roll limit (1 - (1 - v^2/m^2)^32 of it), not half.
TEST(Steering, DabAssistLeavesALeanTheBikeCanStillReach) {
  fixture_terrain(5, 2.0f, [](float, float) { return 10.0f; });
  Rider *r = fixture_bike(32, 32);
  r->max_dab_speed = 20;
  r->roll_limit_angle = 0.6f;
  r->recovery = 1000;
  rider_set_steer(r, 0);
  dBodyID frame = r->bodies[BODY_FRAME];
  auto push = [&](float lean) {
    dMatrix3 R;
    dRFromAxisAndAngle(R, 0, 0, 1, lean);
    dBodySetRotation(frame, R);
    dBodySetAngularVel(frame, 0, 0, 0);
    dBodySetLinearVel(frame, 0, 0, -8);
    dBodySetForce(frame, 0, 0, 0);
    r->front_wheel.contact.depth = r->rear_wheel.contact.depth = 0.1f;
    r->dab = 1;
    bike_dab_assist(r);
    const dReal *f = dBodyGetForce(frame);
    return std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
  };
  // 1.25 x the reachable lean is 0.747 here: below it nothing, well past it
  // the full push.
  EXPECT_EQ(push(0.6f), 0);
  EXPECT_EQ(push(-0.6f), 0);
  EXPECT_GT(push(0.9f), 10);
  EXPECT_GT(push(-1.1f), 10);
  bike_free(r);
  fixture_terrain_free();
}

struct Hold {
  int arcade;
  float direct;  // 0: the lean controller alone
};

class SteeringHold : public ::testing::TestWithParam<Hold> {};

// A small steer held for 8 s rides a steady turn that way without falling;
// a short pulse of steer dies away and the bike rides on upright. Arcade
// mode, and normal mode with the lean controller alone and half and half
// with the bars.
TEST_P(SteeringHold, HeldSteerTurnsSteadilyAndAPulseDecays) {
  Hold h = GetParam();
  for (int pulse = 0; pulse < 2; pulse++) {
    SCOPED_TRACE(pulse ? "pulse" : "held");
    race_tick = 0;
    fixture_terrain(8, 2.0f, [](float, float) { return 10.0f; });
    Rider *r = fixture_bike(512, 1000);
    rider_set_arcade(r, h.arcade);
    rider_set_direct_steering(r, h.direct);
    rider_set_auto_shift(r, 1);
    auto yaw = [&] {
      const dReal *R = dBodyGetRotation(r->bodies[BODY_FRAME]);
      return std::atan2(-R[2], R[10]);
    };
    double turned = 0, last = 0, lean_max = 0, lean_end = 0;
    for (int i = 0; i < 128 * 11; i++) {
      int t = i - 128 * 3;  // from the end of the run-up
      float steer = t < 0 ? 0 : pulse ? (t < 64 ? 0.06f : 0) : 0.04f;
      rider_set_throttle(r, t < 0 ? 0.6f : 0.45f);
      rider_set_clutch(r, 1);
      rider_set_steer(r, steer);
      fixture_tick(r);
      double y = yaw();
      if (t > 0) {
        double d = y - last;
        if (d > PI_F) d -= 2 * PI_F;
        if (d < -PI_F) d += 2 * PI_F;
        turned += d;
      }
      last = y;
      float lean = bike_roll_angle(r->bodies[BODY_FRAME]);
      if (t >= 0) lean_max = std::fmax(lean_max, std::fabs(lean));
      if (t >= 128 * 7) lean_end = std::fmax(lean_end, std::fabs(lean));
    }
    ASSERT_EQ(r->crash_timer, 0) << "fell";
    EXPECT_LT(lean_max, 1.2);
    if (pulse) {
      // Back upright, up to the lean controller's dead band of 0.05 rad.
      EXPECT_LT(lean_end, 0.08) << "still leaning at the end";
    } else {
      EXPECT_GT(turned, 0.05) << "turned the way it was steered";
      EXPECT_GT(lean_end, 0.02) << "leaning into the turn to the end";
    }
    bike_free(r);
    fixture_terrain_free();
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, SteeringHold,
                         ::testing::Values(Hold{1, 1}, Hold{0, 0}, Hold{0, 0.5f}));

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
