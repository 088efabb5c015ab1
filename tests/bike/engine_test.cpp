// Engine, drivetrain and brakes: the torque table read at the nearest 500
// rpm point, the automatic clutch band, the rear stop-wheelie cut, the
// gear held while the rear wheel spins, and a full-throttle run in which
// every shift and the speed of each gear follow from the model's
// thresholds, ratios and wheel size.
#include "bike/engine.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/bike_fixture.h"

namespace {

constexpr float PI_F = 3.14159265358979f;

class Engine : public ::testing::Test {
 protected:
  void SetUp() override {
    race_tick = 0;
    fixture_terrain(9, 2.0f, [](float, float) { return 10.0f; });
    r = fixture_bike(1024, 2040);
  }
  void TearDown() override {
    bike_free(r);
    fixture_terrain_free();
  }
  void set_rpm(float rpm) { r->engine_speed = rpm / ENGINE_RPM_PER_RAD_S; }
  // The gearing's speed at an engine speed: the wheel rolls on its tyre's
  // outer radius, R + r.
  float gear_speed(int gear, float rpm) {
    float ratio = r->model.gear_ratios[gear] * r->model.primary_ratio * r->final_drive;
    return rpm / ratio * (PI_F / 30) * (r->rear_wheel.torus_radius + r->rear_wheel.tyre_radius);
  }
  Rider *r = nullptr;
};

TEST_F(Engine, TorqueIsTheNearestFiveHundredRpmPoint) {
  struct Case {
    float rpm, throttle, torque;
  } cases[] = {
      {0, 0, 2},      {749, 0, 1},      {751, 0, 0},     {1749, 0, 0},   {1751, 0, -1},
      {30000, 0, -23}, {-400, 0, 2},    {8400, 1, 20.39f}, {8400, 0.5f, -7 + (20.39f + 7) / 2},
      {24800, 1, -11},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.rpm);
    set_rpm(k.rpm);
    rider_set_throttle(r, k.throttle);
    EXPECT_NEAR(bike_engine_torque(r), k.torque, 1e-4);
  }
}

TEST_F(Engine, AutomaticClutchEngagesOverTwoThousandRpm) {
  struct Case {
    float lever, rpm, engaged;
  } cases[] = {{1, 4000, 0}, {1, 5000, 0}, {1, 6000, 0.5f}, {1, 7000, 1}, {1, 12000, 1}, {0.3f, 6500, 0.3f}, {0, 9000, 0}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.rpm);
    rider_set_clutch(r, k.lever);
    set_rpm(k.rpm);
    EXPECT_NEAR(bike_clutch_engagement(r), k.engaged, 1e-5);
  }
}

TEST_F(Engine, RearStopWheelieCutsDriveWithOnlyTheRearWheelDown) {
  set_rpm(8400);
  rider_set_throttle(r, 1);
  rider_set_stop_wheelies(r, 3);
  r->front_wheel.contact.depth = 0;
  r->rear_wheel.contact.depth = 0.1f;
  EXPECT_EQ(bike_engine_torque(r), 0);
  r->front_wheel.contact.depth = 0.1f;
  EXPECT_GT(bike_engine_torque(r), 20);
  rider_set_stop_wheelies(r, 2);
  r->front_wheel.contact.depth = 0;
  EXPECT_GT(bike_engine_torque(r), 20);
  // With the nose already coming down (pitching forward faster than 1/32
  // rad/s about the frame's x axis) the rear stop-wheelie leaves the drive.
  rider_set_stop_wheelies(r, 3);
  dBodyID frame = r->bodies[BODY_FRAME];
  for (float pitch : {-0.5f, -0.04f, -0.02f, 0.3f}) {
    dVector3 w;
    dBodyVectorToWorld(frame, pitch, 0, 0, w);
    dBodySetAngularVel(frame, w[0], w[1], w[2]);
    if (pitch < -1.0f / 32)
      EXPECT_GT(bike_engine_torque(r), 20) << pitch;
    else
      EXPECT_EQ(bike_engine_torque(r), 0) << pitch;
  }
  dBodySetAngularVel(frame, 0, 0, 0);
}

// Full throttle from rest in automatic on flat ground.
TEST_F(Engine, FullThrottleShiftsOnThresholdsAndTopsOutOnGearing) {
  rider_set_auto_shift(r, 1);
  int moved_below = 0;
  int gear = 0, shifts = 0;
  for (int i = 0; i < 128 * 14; i++) {
    rider_set_throttle(r, 1);
    rider_set_clutch(r, 1);
    bike_collide_world(r);
    dWorldStep(physics_world, TICK_SECONDS);
    dJointGroupEmpty(contact_group);
    float ratio = bike_overall_ratio(r);
    float wheel_rpm = ratio * (float)dJointGetHingeAngleRate(r->joints[JOINT_REAR_AXLE]) * ENGINE_RPM_PER_RAD_S;
    // Below the automatic clutch's threshold nothing reaches the wheel.
    const dReal *v = dBodyGetLinearVel(r->bodies[BODY_FRAME]);
    if (bike_rpm(r) < r->auto_clutch_rpms && std::hypot(v[0], v[2]) > 0.5) moved_below++;
    bike_step(r, 1);
    if (r->gear != gear) {
      SCOPED_TRACE(testing::Message() << "tick " << race_tick << " gear " << gear);
      EXPECT_EQ(race_tick % 32, 0);
      if (r->gear > gear) {
        EXPECT_GT(wheel_rpm, r->model.upshift_rpm);
      } else {
        EXPECT_LT(wheel_rpm, r->model.downshift_rpm);
      }
      EXPECT_EQ(std::abs(r->gear - gear), 1);
      shifts++;
      gear = r->gear;
    }
    race_tick++;
  }
  EXPECT_EQ(moved_below, 0);
  EXPECT_EQ(r->gear, 4);  // fifth of a five-speed: the missing sixth is never taken
  EXPECT_EQ(shifts, 4);
  // No air drag: top speed is where the torque curve gives out (the 14000
  // rpm point is 0) in top gear.
  EXPECT_NEAR(fixture_speed(r), gear_speed(4, 13750), 0.02f * gear_speed(4, 13750));
}

// The automatic gearbox shifts only while the rear wheel grips or is in
// the air: a rear wheel spinning on the ground (its contact point moving
// faster than 2 ft/s) holds the gear both ways.
TEST_F(Engine, AutoShiftHoldsTheGearWhileTheRearWheelSpins) {
  for (int i = 0; i < 128; i++) {
    rider_set_front_brake(r, 1);
    rider_set_rear_brake(r, 1);
    fixture_tick(r);
  }
  ASSERT_LT(dJointGetHingeAngle(r->joints[JOINT_SWINGARM]), -0.01);  // sagged under its weight
  rider_set_auto_shift(r, 1);
  enum { UP, MID, DOWN };
  struct Case {
    int gear, rpm, tick;
    float depth, slip;  // rear contact; slip = speed of its contact point, ft/s
    int expect;
  } cases[] = {
      {1, UP, 0, 0.05f, 0, 2},       {1, UP, 64, 0.05f, 1.9f, 2},   {1, UP, 0, 0.05f, 2.1f, 1},
      {1, UP, 0, 0.05f, 30, 1},      {1, UP, 0, 0, 30, 2},          {3, DOWN, 0, 0.05f, 0, 2},
      {3, DOWN, 0, 0.05f, 2.1f, 3},  {3, DOWN, 0, 0, 30, 2},        {2, MID, 0, 0.05f, 0, 2},
      {1, UP, 33, 0.05f, 0, 1},
  };
  dBodyID wheel = r->bodies[BODY_REAR_WHEEL];
  for (const Case &k : cases) {
    SCOPED_TRACE(testing::Message() << "gear " << k.gear << " rpm " << k.rpm << " slip " << k.slip
                                    << " depth " << k.depth << " tick " << k.tick);
    r->gear = k.gear;
    float ratio = bike_overall_ratio(r);
    float lo = r->model.downshift_rpm, hi = r->model.upshift_rpm;
    float w = k.rpm == UP ? hi + 1000 : k.rpm == DOWN ? lo - 1000 : 0.5f * (lo + hi);
    for (int i = 0; i < RIDER_BODIES; i++) dBodySetAngularVel(r->bodies[i], 0, 0, 0);
    dVector3 axis;
    dJointGetHingeAxis(r->joints[JOINT_REAR_AXLE], axis);
    float rate = w / (ratio * ENGINE_RPM_PER_RAD_S);
    // The hinge's rate is its first body's spin about the axis less the
    // second's.
    float spin = dJointGetBody(r->joints[JOINT_REAR_AXLE], 0) == wheel ? rate : -rate;
    dBodySetAngularVel(wheel, axis[0] * spin, axis[1] * spin, axis[2] * spin);
    ASSERT_NEAR(dJointGetHingeAngleRate(r->joints[JOINT_REAR_AXLE]), rate, 1e-3 * rate);
    r->rear_wheel.contact.depth = k.depth;
    // Split over two axes: the whole speed counts, not one component.
    r->rear_wheel.contact.velocity[0] = 0.6f * k.slip;
    r->rear_wheel.contact.velocity[1] = 0;
    r->rear_wheel.contact.velocity[2] = -0.8f * k.slip;
    race_tick = k.tick;
    bike_drivetrain_step(r);
    EXPECT_EQ(r->gear, k.expect);
  }
}

TEST_F(Engine, FirstGearTopsOutOnGearing) {
  rider_set_auto_shift(r, 0);
  for (int i = 0; i < 128 * 10; i++) {
    rider_set_throttle(r, 1);
    rider_set_clutch(r, 1);
    fixture_tick(r);
  }
  EXPECT_EQ(r->gear, 0);
  EXPECT_NEAR(fixture_speed(r), gear_speed(0, 13750), 0.02f * gear_speed(0, 13750));
}

// Under engine braking the lever alone decides: a slow engine is still
// dragged along by the wheel below the automatic band.
TEST_F(Engine, EngineBrakingIgnoresTheAutomaticBand) {
  dBodyID wheel = r->bodies[BODY_REAR_WHEEL];
  for (int i = 0; i < RIDER_BODIES; i++) dBodySetLinearVel(r->bodies[i], 0, 0, -30);
  dBodySetAngularVel(wheel, -30 / 1.0833, 0, 0);
  set_rpm(1000);
  rider_set_clutch(r, 1);
  float before = r->engine_speed;
  for (int i = 0; i < 4; i++) {
    bike_drivetrain_step(r);
    race_tick++;
  }
  EXPECT_GT(r->engine_speed, before + 10);
  const dReal *t = dBodyGetTorque(wheel);
  // The wheel is held back (torque about +x slows a forward roll).
  dVector3 local;
  dBodyVectorFromWorld(wheel, t[0], t[1], t[2], local);
  EXPECT_GT(local[0], 0);
  dBodySetForce(wheel, 0, 0, 0);
  dBodySetTorque(wheel, 0, 0, 0);
}

TEST_F(Engine, BrakesAreAxleMotorsReleasedByTheAids) {
  struct Case {
    int flags;
    float front_depth, rear_depth, front_slip, rear_slip;
    float front, rear;  // torque limits that result
  } cases[] = {
      {0, 0.1f, 0.1f, 5, 5, 250, 250},
      {RIDER_FLAG_FRONT_ANTILOCK, 0.1f, 0.1f, 5, 0, 0, 250},
      {RIDER_FLAG_FRONT_ANTILOCK, 0, 0.1f, 5, 0, 250, 250},  // in the air: never released
      {RIDER_FLAG_REAR_ANTILOCK, 0.1f, 0.1f, 0, 5, 250, 0},
      {RIDER_FLAG_STOP_WHEELIES_FRONT, 0.1f, 0, 0, 0, 0, 250},
      {RIDER_FLAG_STOP_WHEELIES_FRONT, 0.1f, 0.1f, 0, 0, 250, 250},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.flags);
    r->flags = (uint8_t)k.flags;
    rider_set_front_brake(r, 1);
    rider_set_rear_brake(r, 1);
    r->front_wheel.contact.depth = k.front_depth;
    r->rear_wheel.contact.depth = k.rear_depth;
    r->front_wheel.contact.velocity[0] = k.front_slip;
    r->rear_wheel.contact.velocity[0] = k.rear_slip;
    bike_drivetrain_step(r);
    EXPECT_EQ(dJointGetHingeParam(r->joints[JOINT_FRONT_AXLE], dParamFMax), k.front);
    EXPECT_EQ(dJointGetHingeParam(r->joints[JOINT_REAR_AXLE], dParamFMax), k.rear);
    EXPECT_EQ(dJointGetHingeParam(r->joints[JOINT_FRONT_AXLE], dParamVel), 0);
  }
}

}  // namespace
