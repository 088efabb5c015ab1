// The bike step on small grounds of the test's own: standing, braking,
// jumping a tabletop, bailing and getting back on, and that nothing a rider
// can do makes the rig blow up or the run differ from the last one.
#include "bike/bike_step.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "bike/engine.h"
#include "tests/support/bike_fixture.h"

namespace {

constexpr float PI_F = 3.14159265358979f;

float flat(float, float) { return 10.0f; }

// A takeoff ramp rising 6 ft over 20 ft toward -z from z = 700, a 40 ft
// table, a 20 ft landing ramp, flat again.
float tabletop(float, float z) {
  float d = 700 - z;
  if (d < 0) return 10;
  if (d < 20) return 10 + d * 0.3f;
  if (d < 60) return 16;
  if (d < 80) return 16 - (d - 60) * 0.3f;
  return 10;
}

struct Controls {
  float throttle = 0, clutch = 0, front = 0, rear = 0, steer = 0, dab = 0;
};

void set_controls(Rider *r, const Controls &c) {
  rider_set_throttle(r, c.throttle);
  rider_set_clutch(r, c.clutch);
  rider_set_front_brake(r, c.front);
  rider_set_rear_brake(r, c.rear);
  rider_set_steer(r, c.steer);
  rider_set_dab(r, c.dab);
}

// Centre of mass of the seven bodies.
void centre_of_mass(const Rider *r, double out[3]) {
  double m = 0;
  out[0] = out[1] = out[2] = 0;
  for (int i = 0; i < RIDER_BODIES; i++) {
    dMass mass;
    dBodyGetMass(r->bodies[i], &mass);
    const dReal *p = dBodyGetPosition(r->bodies[i]);
    for (int k = 0; k < 3; k++) out[k] += mass.mass * p[k];
    m += mass.mass;
  }
  for (int k = 0; k < 3; k++) out[k] /= m;
}

float frame_z(const Rider *r) { return (float)dBodyGetPosition(r->bodies[BODY_FRAME])[2]; }

class BikeStep : public ::testing::Test {
 protected:
  void SetUp() override { race_tick = 0; }
  void TearDown() override {
    for (Rider *r : riders) bike_free(r);
    fixture_terrain_free();
  }
  Rider *bike(float x, float z, float angle = 0) {
    Rider *r = fixture_bike(x, z, angle);
    riders.push_back(r);
    return r;
  }
  void run(Rider *r, const Controls &c, int ticks) {
    for (int i = 0; i < ticks; i++) {
      set_controls(r, c);
      fixture_tick(r);
    }
  }
  std::vector<Rider *> riders;
};

TEST_F(BikeStep, StandsOnItsSuspensionAndIdles) {
  fixture_terrain(5, 2.0f, flat);
  Rider *r = bike(32, 32);
  Controls c;
  c.clutch = 1;  // lever out: only the automatic clutch keeps the idle from driving
  run(r, c, 256);
  const dReal *start = dBodyGetPosition(r->bodies[BODY_FRAME]);
  float x0 = (float)start[0], z0 = (float)start[2];
  float rpm0 = bike_rpm(r);
  run(r, c, 256);
  float fork = (float)-dJointGetSliderPosition(r->joints[JOINT_FORK_SLIDER]);
  float shock = (float)-dJointGetHingeAngle(r->joints[JOINT_SWINGARM]);
  EXPECT_GT(fork, 0.05f * r->model.fork_travel);
  EXPECT_LT(fork, 0.6f * r->model.fork_travel);
  EXPECT_GT(shock, 0.05f * r->model.swingarm_travel);
  EXPECT_LT(shock, 0.6f * r->model.swingarm_travel);
  // Closed throttle pushes the engine up to the 1000 rpm point and no
  // further; it sits there without hunting.
  EXPECT_GE(bike_rpm(r), 750);
  EXPECT_LT(bike_rpm(r), 1250);
  EXPECT_NEAR(bike_rpm(r), rpm0, 1);
  const dReal *p = dBodyGetPosition(r->bodies[BODY_FRAME]);
  EXPECT_LT(std::hypot(p[0] - x0, p[2] - z0), 0.05);
  EXPECT_GT(r->front_wheel.contact.depth, 0);
  EXPECT_GT(r->rear_wheel.contact.depth, 0);
  EXPECT_EQ(r->crash_timer, 0);
}

// A stopped bike is balanced only by a foot down: without the dab it goes
// over, with it (held from the very first tick of the drop) it stays up.
TEST_F(BikeStep, StoppedBikeFallsOverWithoutDabAndStaysUpWithIt) {
  fixture_terrain(5, 2.0f, flat);
  Rider *r = bike(20, 32);
  Rider *d = bike(44, 32);
  Controls none, dab;
  dab.dab = 1;
  float worst = 0;
  for (int i = 0; i < 128 * 20; i++) {
    set_controls(r, none);
    set_controls(d, dab);
    Rider *both[2] = {r, d};
    fixture_tick(both, 2);
    worst = std::fmax(worst, std::fabs(bike_roll_angle(d->bodies[BODY_FRAME])));
  }
  EXPECT_GT(std::fabs(bike_roll_angle(r->bodies[BODY_FRAME])), 1.0f);
  EXPECT_LT(worst, 0.1f);
  EXPECT_GT(d->front_wheel.contact.depth, 0);
  EXPECT_GT(d->rear_wheel.contact.depth, 0);
  EXPECT_GT(d->dab_position, 0.9f);
}

// Braking can never beat the tile's friction: the distance is at least
// v^2 / (2 mu g), and on good grip the brakes' torque is what limits it.
TEST_F(BikeStep, BrakingDistanceFollowsTheTilesFriction) {
  struct Case {
    float mu;
    float most;  // longest distance as a multiple of the friction's
  } cases[] = {{0.5f, 1.4f}, {1.0f, 1.6f}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.mu);
    FixtureGround g;
    g.mu = k.mu;
    fixture_terrain(8, 2.0f, flat, g);
    Rider *r = fixture_bike(512, 1000);
    Controls go;
    go.throttle = 1;
    go.clutch = 1;
    rider_set_auto_shift(r, 1);
    while (fixture_speed(r) < 40 && race_tick < 4000) run(r, go, 1);
    float v = fixture_speed(r), z = frame_z(r);
    Controls stop;
    stop.front = stop.rear = 1;
    int ticks = 0;
    while (fixture_speed(r) > 0.5f && ticks < 2000) {
      run(r, stop, 1);
      ticks++;
    }
    float distance = z - frame_z(r);
    float ideal = v * v / (2 * k.mu * 32);
    EXPECT_GE(distance, 0.95f * ideal);
    EXPECT_LE(distance, k.most * ideal);
    EXPECT_EQ(r->crash_timer, 0);
    bike_free(r);
    fixture_terrain_free();
  }
}

TEST_F(BikeStep, FrontAntilockReleasesTheSlidingFrontWheel) {
  FixtureGround g;
  g.mu = 0.3f;
  for (int antilock = 0; antilock < 2; antilock++) {
    SCOPED_TRACE(antilock);
    fixture_terrain(8, 2.0f, flat, g);
    Rider *r = fixture_bike(512, 1000);
    rider_set_front_antilock(r, antilock);
    rider_set_auto_shift(r, 1);
    Controls go;
    go.throttle = 1;
    go.clutch = 1;
    while (fixture_speed(r) < 30 && race_tick < 6000) run(r, go, 1);
    Controls stop;
    stop.front = 1;
    int sliding = 0;
    for (int i = 0; i < 128; i++) {
      run(r, stop, 1);
      const float *u = r->front_wheel.contact.velocity;
      bool slides = r->front_wheel.contact.depth > 0 && u[0] * u[0] + u[1] * u[1] + u[2] * u[2] > 4;
      double fmax = dJointGetHingeParam(r->joints[JOINT_FRONT_AXLE], dParamFMax);
      if (slides) sliding++;
      if (antilock && slides) {
        EXPECT_EQ(fmax, 0) << "tick " << i;
      }
      if (!antilock) {
        EXPECT_EQ(fmax, r->brake_torque) << "tick " << i;
      }
    }
    EXPECT_GT(sliding, 0);
    bike_free(r);
    fixture_terrain_free();
  }
}

// Over a tabletop at riding speed: off the lip, a ballistic flight of the
// whole rig at 32 ft/s^2, a landing that the rider rides away from, and
// the landing damping armed in the air and spent within its falloff.
TEST_F(BikeStep, JumpsATabletopAndLands) {
  fixture_terrain(8, 2.0f, tabletop);
  Rider *r = bike(512, 1000);
  rider_set_auto_shift(r, 1);
  Controls c;
  c.throttle = 0.6f;
  c.clutch = 1;
  int air = 0, longest = 0, landed_at = -1, first_roll = -1;
  double prev_v[3] = {0, 0, 0}, prev_c[3], com[3];
  bool have_prev = false;
  float worst_acc = 0;
  for (int i = 0; i < 128 * 14 && landed_at < 0; i++) {
    centre_of_mass(r, prev_c);
    run(r, c, 1);
    centre_of_mass(r, com);
    double v[3];
    for (int k = 0; k < 3; k++) v[k] = (com[k] - prev_c[k]) / TICK_SECONDS;
    bool flying = r->front_wheel.contact.depth == 0 && r->rear_wheel.contact.depth == 0;
    if (flying) {
      air++;
      // Skip the first ticks of flight: the suspension is still letting go.
      if (have_prev && air > 4) {
        double ay = (v[1] - prev_v[1]) / TICK_SECONDS;
        worst_acc = std::fmax(worst_acc, (float)std::fabs(ay + 32));
        EXPECT_NEAR((v[0] - prev_v[0]) / TICK_SECONDS, 0, 0.5);
      }
      EXPECT_EQ(r->landing_damping, r->land_damping_factor);
    } else if (air > 0) {
      longest = std::max(longest, air);
      if (air > 20) landed_at = i;
      air = 0;
    }
    for (int k = 0; k < 3; k++) prev_v[k] = v[k];
    have_prev = true;
  }
  ASSERT_GT(landed_at, 0) << "never flew";
  EXPECT_GT(longest, 20);
  EXPECT_LT(worst_acc, 0.5f);
  for (int i = 0; i < 256; i++) {
    run(r, c, 1);
    if (first_roll < 0 && r->landing_damping < r->land_damping_factor) first_roll = i;
    if (first_roll >= 0 && i == first_roll + 33) {
      EXPECT_EQ(r->landing_damping, 1.0f);
    }
  }
  EXPECT_GE(first_roll, 0);
  EXPECT_EQ(r->crash_timer, 0);
  EXPECT_GT(fixture_speed(r), 20);
  EXPECT_LT(std::fabs(bike_roll_angle(r->bodies[BODY_FRAME])), 0.2f);
}

// The bike step's own bail test: the rider thrown off faster than 31 ft/s
// relative to the frame, or feeling more than 1376 ft/s^2, unless immune.
TEST_F(BikeStep, BailsOnRelativeSpeedAndFeltAcceleration) {
  fixture_terrain(5, 2.0f, flat);
  struct Case {
    float rel;        // rider body's speed across the frame, ft/s
    float felt;       // acceleration over the last four ticks, ft/s^2
    float recovery;
    bool bails;
  } cases[] = {
      {31.5f, 0, 1000, true},   {30.0f, 0, 1000, false}, {31.5f, 0, 1001, false},
      {0, 1400, 1000, true},    {0, 1350, 1000, false},  {0, 1400, 1500, false},
      {31.5f, 0, 500, true},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(testing::Message() << k.rel << " " << k.felt << " " << k.recovery);
    Rider *r = fixture_bike(32, 32);
    r->recovery = k.recovery;
    dBodySetLinearVel(r->bodies[BODY_RIDER], k.rel, 0, 0);
    // The history holds the velocity of four ticks ago; gravity is taken out.
    float before = k.rel - (k.felt) * 4 * TICK_SECONDS;
    float *h = r->rider_vel_history[race_tick & 3];
    h[0] = k.felt > 0 ? before : k.rel;
    h[1] = 32 * 4 * TICK_SECONDS;
    h[2] = 0;
    bike_check_bail(r);
    EXPECT_EQ(r->crash_timer > 0, k.bails);
    if (k.bails) {
      EXPECT_EQ(r->crash_timer, 512);
      EXPECT_EQ(dJointGetBody(r->joints[JOINT_RIDER], 0), nullptr);
    }
    bike_free(r);
  }
}

// A bike on its back sliding over the ground throws the rider; one that
// merely lies there does not.
TEST_F(BikeStep, UpsideDownOnTheGroundBailsOnlyWhenMoving) {
  fixture_terrain(5, 2.0f, flat);
  for (float speed : {8.0f, 3.0f}) {
    SCOPED_TRACE(speed);
    Rider *r = fixture_bike(32, 32);
    ASSERT_NE(r->rider_shape, nullptr);
    bike_reset(r);
    bike_rotate(r, 0, 0, 1, PI_F);
    // The rider body's sphere 0.2 ft into the ground.
    float top = (float)dBodyGetPosition(r->bodies[BODY_RIDER])[1];
    bike_translate(r, 32, 10 - top + 0.8f, 32);
    for (int i = 0; i < RIDER_BODIES; i++) dBodySetLinearVel(r->bodies[i], speed, 0, 0);
    bike_collide_ground(r);
    dJointGroupEmpty(contact_group);
    EXPECT_EQ(r->crash_timer > 0, speed > 5);
    EXPECT_NE(r->down_state, 0);
    bike_free(r);
  }
}

// Brushing a statue: the rider body hitting an object faster than 20 ft/s
// bails unless immune or already off.
TEST_F(BikeStep, StatueHitBailsAboveTwentyFeetPerSecond) {
  fixture_terrain(5, 2.0f, flat);
  std::string path = std::string(RUTVALE_BINARY_DIR) + "/test-bike-post.shp";
  FILE *f = fopen(path.c_str(), "w");
  ASSERT_TRUE(f);
  fputs("1\n0 0 0 0.5 1 5000 300\n", f);
  fclose(f);
  ShapeInstance *post = shape_new(path.c_str());
  ASSERT_NE(post, nullptr);
  struct Case {
    float speed, recovery;
    int crashed;
    bool bails;
  } cases[] = {{19, 1000, 0, false}, {21, 1000, 0, true}, {21, 1001, 0, false}, {21, 1000, 100, false}};
  for (const Case &k : cases) {
    SCOPED_TRACE(testing::Message() << k.speed << " " << k.recovery << " " << k.crashed);
    Rider *r = fixture_bike(32, 32);
    r->recovery = k.recovery;
    r->crash_timer = k.crashed;
    dBodySetLinearVel(r->bodies[BODY_RIDER], k.speed, 0, 0);
    const dReal *p = dBodyGetPosition(r->bodies[BODY_RIDER]);
    float at[3] = {(float)p[0] + 0.7f, (float)p[1], (float)p[2]};
    float basis[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    EXPECT_EQ(bike_collide_object(r, post, 0, at, basis), 1);
    dJointGroupEmpty(contact_group);
    EXPECT_EQ(r->crash_timer == 512, k.bails);
    bike_free(r);
  }
  free(post);
}

// After a bail the rider is tethered, drawn back and re-mounted no sooner
// than the crash's 512 ticks, on the seat and joined to the frame again.
TEST_F(BikeStep, RemountsAfterTheCrashTime) {
  fixture_terrain(5, 2.0f, flat);
  Rider *r = bike(32, 32);
  Controls c;
  c.dab = 1;
  run(r, c, 128);
  bike_bail(r);
  int ticks = 0;
  while (r->crash_timer > 0 && ticks < 4000) {
    run(r, c, 1);
    ticks++;
  }
  EXPECT_GE(ticks, 512);
  EXPECT_LT(ticks, 1000);
  EXPECT_EQ(dJointGetBody(r->joints[JOINT_RIDER], 0), r->bodies[BODY_RIDER]);
  EXPECT_EQ(dJointGetBody(r->joints[JOINT_RIDER], 1), r->bodies[BODY_FRAME]);
  double seat[3];
  for (int k = 0; k < 3; k++) seat[k] = r->model.rider_pos[k] - r->model.frame_pos[k];
  dVector3 s;
  dBodyGetRelPointPos(r->bodies[BODY_FRAME], seat[0], seat[1], seat[2], s);
  const dReal *p = dBodyGetPosition(r->bodies[BODY_RIDER]);
  EXPECT_LT(std::hypot(std::hypot(p[0] - s[0], p[1] - s[1]), p[2] - s[2]), 0.2);
  run(r, c, 256);
  EXPECT_EQ(r->crash_timer, 0);
  EXPECT_TRUE(fixture_bodies_finite(r));
}

// The crash timer runs down only while the thrown rider has come to rest:
// a rider still tumbling at 2 ft/s or more holds it where it is.
TEST_F(BikeStep, CrashTimerRunsOnlyWhileTheRiderRests) {
  fixture_terrain(5, 2.0f, flat);
  Rider *r = bike(32, 32);
  Controls c;
  c.dab = 1;
  run(r, c, 64);
  bike_bail(r);
  dBodyID rider = r->bodies[BODY_RIDER];
  struct Case {
    float speed;
    int counts;
  } cases[] = {{5, 0}, {2.01f, 0}, {1.99f, 1}, {0, 1}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.speed);
    r->crash_timer = 400;
    for (int t = 0; t < 10; t++) {
      dBodySetLinearVel(rider, k.speed, 0, 0);
      set_controls(r, c);
      bike_step(r, 1);
      dJointGroupEmpty(contact_group);
    }
    EXPECT_EQ(r->crash_timer, 400 - 10 * k.counts);
  }
}

// The fork and the shock push as their set-up asks: spring from the
// preload, the air spring of the oil level's air volume, damping by
// rebound while extending and by compression while compressing; the shock
// the same through its leverage.
TEST_F(BikeStep, ForkAndShockForcesFollowTheirSetUp) {
  fixture_terrain(5, 2.0f, flat);
  Rider *r = bike(32, 32);
  r->fork_compression = 3;
  r->fork_rebound = 11;
  r->shock_compression = 5;
  r->shock_rebound = 17;
  dJointID slider = r->joints[JOINT_FORK_SLIDER], hinge = r->joints[JOINT_SWINGARM];
  dBodyID lower = r->bodies[BODY_FORK_LOWER], arm = r->bodies[BODY_SWINGARM];
  const BikeModel &m = r->model;
  float travel = m.fork_travel;
  // Where the lower fork and the swingarm stand at rest.
  dVector3 axis;
  dJointGetSliderAxis(slider, axis);
  const dReal *at = dBodyGetPosition(lower);
  double rest[3] = {at[0], at[1], at[2]};
  double p0 = dJointGetSliderPosition(slider);
  struct ForkCase {
    float in;    // compression, as a share of the travel
    float rate;  // ft/s, + extending
  } fork_cases[] = {{0.01f, 0}, {0.25f, 0}, {0.75f, 0}, {0.95f, 0}, {0.5f, 2}, {0.5f, -2}};
  for (const ForkCase &k : fork_cases) {
    SCOPED_TRACE(testing::Message() << "fork in " << k.in << " rate " << k.rate);
    double want = -k.in * travel;
    // The slider moves the way its axis points or against it.
    for (int pass = 0; pass < 2; pass++) {
      double d = want - dJointGetSliderPosition(slider);
      const dReal *q = dBodyGetPosition(lower);
      dBodySetPosition(lower, q[0] - axis[0] * d, q[1] - axis[1] * d, q[2] - axis[2] * d);
      if (pass == 0 && std::fabs(dJointGetSliderPosition(slider) - want) > std::fabs(d)) {
        dBodySetPosition(lower, q[0] + axis[0] * d, q[1] + axis[1] * d, q[2] + axis[2] * d);
      }
    }
    const dReal *v = dBodyGetLinearVel(r->bodies[BODY_FORK_UPPER]);
    dBodySetLinearVel(lower, v[0], v[1], v[2]);
    double r0 = dJointGetSliderPositionRate(slider);
    dBodySetLinearVel(lower, v[0] + axis[0], v[1] + axis[1], v[2] + axis[2]);
    double unit = dJointGetSliderPositionRate(slider) - r0;
    dBodySetLinearVel(lower, v[0] + axis[0] * k.rate / unit, v[1] + axis[1] * k.rate / unit,
                      v[2] + axis[2] * k.rate / unit);
    float p = (float)dJointGetSliderPosition(slider), rate = (float)dJointGetSliderPositionRate(slider);
    ASSERT_NEAR(p, want, 1e-4);
    ASSERT_NEAR(rate, k.rate, 1e-4);
    bike_step(r, 1);
    dJointGroupEmpty(contact_group);
    float in = -p, volume = travel + r->fork_oil_level;
    float air = volume / (volume - in) * 82.46169f - 82.46169f;
    float damping = rate * (rate >= 0 ? 11 : 3);
    float ramp = std::min(1.0f, in * 32 / travel);
    float force = ((r->fork_preload - p) * r->fork_spring_rate - damping + air) * ramp;
    double sign = dJointGetSliderParam(slider, dParamVel) > 0 ? 1 : -1;
    EXPECT_NEAR(sign * dJointGetSliderParam(slider, dParamFMax), force, 1e-3 * (1 + std::fabs(force)));
    if (k.in > 0.9f) {
      EXPECT_GT(air, 50.0f) << "the air spring stiffens the end of the travel";
    }
  }
  dBodySetPosition(lower, rest[0], rest[1], rest[2]);
  (void)p0;

  dVector3 hinge_axis;
  dJointGetHingeAxis(hinge, hinge_axis);
  struct ShockCase {
    float in;    // compression, as a share of the swingarm's travel
    float rate;  // rad/s, + extending
  } shock_cases[] = {{0.2f, 0}, {0.6f, 0}, {0.5f, 1.5f}, {0.5f, -1.5f}};
  const dReal *frame_w = dBodyGetAngularVel(r->bodies[BODY_FRAME]);
  for (const ShockCase &k : shock_cases) {
    SCOPED_TRACE(testing::Message() << "shock in " << k.in << " rate " << k.rate);
    // Turn the swingarm about the hinge to the angle wanted.
    for (int pass = 0; pass < 3; pass++) {
      double d = -k.in * m.swingarm_travel - dJointGetHingeAngle(hinge);
      dVector3 anchor;
      dJointGetHingeAnchor(hinge, anchor);
      dMatrix3 turn, R;
      dRFromAxisAndAngle(turn, hinge_axis[0], hinge_axis[1], hinge_axis[2], d);
      dMultiply0_333(R, turn, dBodyGetRotation(arm));
      const dReal *q = dBodyGetPosition(arm);
      dVector3 off = {q[0] - anchor[0], q[1] - anchor[1], q[2] - anchor[2]}, moved;
      dMultiply0_331(moved, turn, off);
      dBodySetRotation(arm, R);
      dBodySetPosition(arm, anchor[0] + moved[0], anchor[1] + moved[1], anchor[2] + moved[2]);
      if (pass == 0 && std::fabs(dJointGetHingeAngle(hinge) + k.in * m.swingarm_travel) > std::fabs(d)) {
        dRFromAxisAndAngle(turn, hinge_axis[0], hinge_axis[1], hinge_axis[2], -2 * d);
        dMultiply0_333(R, turn, dBodyGetRotation(arm));
        dBodySetRotation(arm, R);
      }
    }
    dBodySetAngularVel(arm, frame_w[0], frame_w[1], frame_w[2]);
    double r0 = dJointGetHingeAngleRate(hinge);
    dBodySetAngularVel(arm, frame_w[0] + hinge_axis[0], frame_w[1] + hinge_axis[1], frame_w[2] + hinge_axis[2]);
    double unit = dJointGetHingeAngleRate(hinge) - r0;
    dBodySetAngularVel(arm, frame_w[0] + hinge_axis[0] * k.rate / unit, frame_w[1] + hinge_axis[1] * k.rate / unit,
                       frame_w[2] + hinge_axis[2] * k.rate / unit);
    float a = (float)dJointGetHingeAngle(hinge), rate = (float)dJointGetHingeAngleRate(hinge);
    ASSERT_NEAR(a, -k.in * m.swingarm_travel, 1e-3);
    ASSERT_NEAR(rate, k.rate, 1e-3);
    bike_step(r, 1);
    dJointGroupEmpty(contact_group);
    float x = -a / m.swingarm_travel;
    float lambda = (m.shock_ratio_end - m.shock_ratio) * x / m.swingarm_travel;
    float lever = m.shock_ratio + lambda, stroke = m.shock_ratio * x + 0.5f * x * lambda;
    float damping = -rate * (rate >= 0 ? 17 : 5);
    float ramp = std::min(1.0f, -a * 32 / m.swingarm_travel);
    float torque = (lever * (stroke + r->shock_preload) * r->shock_spring_rate + lever * lever * damping) * ramp;
    double sign = dJointGetHingeParam(hinge, dParamVel) > 0 ? 1 : -1;
    EXPECT_NEAR(sign * dJointGetHingeParam(hinge, dParamFMax), torque, 1e-3 * (1 + std::fabs(torque)));
  }
}

// Backing up: the rider walks the bike backward at up to 4 ft/s, pulsing
// like steps, and the bars turn it about the vertical at pi/4 rad/s.
TEST_F(BikeStep, BacksUpTurningByTheBars) {
  fixture_terrain(6, 2.0f, flat);
  Rider *r = bike(64, 64);
  Controls c;
  run(r, c, 64);
  float z0 = frame_z(r);
  double most_back = 0, turn = 0;
  int samples = 0;
  for (int i = 0; i < 256; i++) {
    rider_set_back_up(r, 1);
    rider_set_steer(r, 1);
    fixture_tick(r);
    const dReal *v = dBodyGetLinearVel(r->bodies[BODY_FRAME]);
    dVector3 local;
    dBodyVectorFromWorld(r->bodies[BODY_FRAME], v[0], v[1], v[2], local);
    most_back = std::max(most_back, local[2]);  // +z is backward
    if (i >= 128) {
      turn += dBodyGetAngularVel(r->bodies[BODY_FRAME])[1];
      samples++;
    }
  }
  EXPECT_GT(frame_z(r) - z0, 2);   // it went backward (toward +z)
  EXPECT_LT(most_back, 4.3);
  EXPECT_NEAR(turn / samples, -M_PI / 4, 0.1);
  EXPECT_EQ(r->crash_timer, 0);
  EXPECT_LT(std::fabs(bike_roll_angle(r->bodies[BODY_FRAME])), 0.2f);
}

TEST_F(BikeStep, RecoveryClimbsSlowlyThenFastAndDecaysFromImmunity) {
  fixture_terrain(5, 2.0f, flat);
  Rider *r = bike(32, 32);
  Controls c;
  c.dab = 1;
  r->recovery = 0;
  run(r, c, 160);
  EXPECT_FLOAT_EQ(r->recovery, 40);
  run(r, c, 240);
  EXPECT_FLOAT_EQ(r->recovery, 1000);
  r->recovery = 2000;
  run(r, c, 100);
  EXPECT_FLOAT_EQ(r->recovery, 1900);
}

TEST_F(BikeStep, ReplayedRiderKeepsNoForces) {
  fixture_terrain(5, 2.0f, flat);
  Rider *r = bike(32, 32);
  for (int i = 0; i < RIDER_BODIES; i++) dBodyAddForce(r->bodies[i], 5, 6, 7), dBodyAddTorque(r->bodies[i], 1, 2, 3);
  bike_step(r, 0);
  for (int i = 0; i < RIDER_BODIES; i++) {
    const dReal *f = dBodyGetForce(r->bodies[i]), *t = dBodyGetTorque(r->bodies[i]);
    for (int k = 0; k < 3; k++) {
      EXPECT_EQ(f[k], 0);
      EXPECT_EQ(t[k], 0);
    }
  }
}

// The degenerate cases the formulas meet: a wheel axle standing vertical
// (bike on its side), a bike upside down, one dropped from a height deep
// into the ground, a tile without any friction, and every setting pushed
// past its range (or NaN) through the setters. Every body stays finite.
TEST_F(BikeStep, DegenerateCasesKeepEveryBodyFinite) {
  FixtureGround none;
  none.mu = 0;
  fixture_terrain(6, 2.0f, [](float x, float z) { return 10 + 2 * std::sin(x * 0.2f) * std::cos(z * 0.15f); }, none);
  struct Pose {
    float ax, ay, az, angle, lift;
  } poses[] = {{0, 0, 1, PI_F / 2, 0.5f}, {0, 0, 1, PI_F, 1.0f}, {1, 0, 0, 0.3f, 200.0f}, {0, 1, 0, 0, 0}};
  for (const Pose &p : poses) {
    SCOPED_TRACE(p.angle);
    Rider *r = fixture_bike(64, 64);
    bike_reset(r);
    bike_rotate(r, p.ax, p.ay, p.az, p.angle);
    bike_translate(r, 64, terrain_height_at(terrain, 64, 64) + p.lift, 64);
    float nan = std::nanf("");
    rider_set_fork_adjustment(r, nan, 9, -9, nan, 9);
    rider_set_shock_adjustment(r, 9, nan, 9, -9);
    rider_set_rider_spring(r, nan, 9);
    rider_set_rider_damping(r, -9, nan);
    rider_set_roll_damping(r, nan);
    rider_set_land_damping_falloff(r, 0);
    rider_set_slow_damping_speed(r, 100);
    rider_set_direct_steering(r, 0);
    rider_set_max_dab_speed(r, nan);
    rider_set_auto_dab(r, 1);
    rider_set_auto_shift(r, 1);
    Controls c;
    c.throttle = 1;
    c.clutch = 1;
    c.steer = 1;
    c.dab = 1;
    for (int i = 0; i < 384; i++) {
      c.steer = (i / 64) % 2 ? 1.0f : -1.0f;
      run(r, c, 1);
      ASSERT_TRUE(fixture_bodies_finite(r)) << "tick " << i;
      ASSERT_TRUE(std::isfinite(r->engine_speed));
      ASSERT_TRUE(std::isfinite(r->drive_windup));
    }
    bike_free(r);
  }
}

// Same controls, same states, bit for bit.
TEST_F(BikeStep, RunsAreDeterministic) {
  std::vector<double> runs[2];
  for (auto &out : runs) {
    race_tick = 0;
    fixture_terrain(8, 2.0f, tabletop);
    Rider *r = fixture_bike(512, 1000);
    rider_set_auto_shift(r, 1);
    Controls c;
    c.clutch = 1;
    for (int i = 0; i < 1024; i++) {
      c.throttle = i < 700 ? 0.7f : 0.2f;
      c.steer = i > 800 ? 0.3f : 0;
      run(r, c, 1);
    }
    for (int b = 0; b < RIDER_BODIES; b++) {
      const dReal *p = dBodyGetPosition(r->bodies[b]), *q = dBodyGetQuaternion(r->bodies[b]);
      const dReal *v = dBodyGetLinearVel(r->bodies[b]);
      out.insert(out.end(), {p[0], p[1], p[2], q[0], q[1], q[2], q[3], v[0], v[1], v[2]});
    }
    out.push_back(r->engine_speed);
    out.push_back(r->drive_windup);
    out.push_back(r->gear);
    bike_free(r);
    fixture_terrain_free();
  }
  ASSERT_EQ(runs[0].size(), runs[1].size());
  EXPECT_EQ(std::memcmp(runs[0].data(), runs[1].data(), runs[0].size() * sizeof(double)), 0);
}

}  // namespace

#include "game/command_line.h"
#include "terrain/timing_gates.h"
#include "terrain/track.h"

namespace {

// Tabletop 1 of the default track, after its second turn. The approach is
// ridden in arcade mode holding the heading up the straight; from just
// before the face on, normal mode (nothing pushes the bike from outside, so
// its centre of mass must fly a parabola).
TEST(DefaultTrack, TabletopIsJumpedAndLanded) {
  fixture_game_data();
  physics_create_world();
  track_dir = "rabbithill";
  ASSERT_EQ(track_load(), 1);
  race_tick = 0;
  // The first tabletop: its straight leaves the tight second turn along +z
  // at x = 1476.96, the face rising from z = 777. The bike starts where the
  // turn ends, facing up the straight (riders face (-sin a, -cos a)).
  const float line_x = 1476.96f, face_z = 777.0f;
  Rider *r = fixture_bike(line_x, face_z - 44.0f, (float)M_PI);
  rider_set_auto_shift(r, 1);
  int air = 0, longest = 0, first_roll = -1, rolled = 0;
  double prev_c[3], com[3], prev_v[3] = {0, 0, 0};
  float worst = 0, takeoff = 0;
  bool landed = false;
  double yaw0 = 0;
  for (int i = 0; i < 128 * 12 && !(landed && first_roll >= 0 && i > first_roll + 128); i++) {
    const dReal *p = dBodyGetPosition(r->bodies[BODY_FRAME]);
    const dReal *R = dBodyGetRotation(r->bodies[BODY_FRAME]);
    double yaw = std::atan2(-R[2], R[10]);
    if (i == 0) yaw0 = yaw;
    // Off the line to the rider's right, (-tz, tx) of the way up the straight.
    double err = std::remainder(yaw - yaw0, 2 * M_PI) - 0.05 * (p[0] - line_x);
    bool approach = p[2] < face_z;
    rider_set_arcade(r, approach ? 1 : 0);
    rider_set_clutch(r, 1);
    rider_set_throttle(r, i < 128 ? 0 : fixture_speed(r) < 42 ? 0.6f : 0.25f);
    rider_set_steer(r, approach ? (float)std::clamp(-3 * err, -1.0, 1.0) : 0);
    centre_of_mass(r, prev_c);
    fixture_tick(r);
    centre_of_mass(r, com);
    double v[3];
    for (int k = 0; k < 3; k++) v[k] = (com[k] - prev_c[k]) / TICK_SECONDS;
    bool flying = i > 64 && r->front_wheel.contact.depth == 0 && r->rear_wheel.contact.depth == 0;
    if (flying) {
      if (air == 0) takeoff = fixture_speed(r);
      air++;
      if (air > 4) worst = std::fmax(worst, (float)std::fabs((v[1] - prev_v[1]) / TICK_SECONDS + 32));
      if (!approach) {
        EXPECT_EQ(r->landing_damping, r->land_damping_factor);
      }
    } else if (air > 0) {
      longest = std::max(longest, air);
      if (air > 20) landed = true;
      air = 0;
    }
    // Rolling on the front wheel, the landing damping is spent within its
    // falloff of 32 ticks (the bike may bounce and re-arm it first).
    bool rolling = r->front_wheel.contact.depth > 0 &&
                   dJointGetHingeAngleRate(r->joints[JOINT_FRONT_AXLE]) > M_PI / 4;
    rolled = rolling ? rolled + 1 : 0;
    if (landed && first_roll < 0 && r->landing_damping < r->land_damping_factor) first_roll = i;
    if (landed && rolled >= 33) {
      EXPECT_EQ(r->landing_damping, 1.0f) << "tick " << i;
    }
    for (int k = 0; k < 3; k++) prev_v[k] = v[k];
    EXPECT_EQ(r->crash_timer, 0) << "tick " << i;
  }
  EXPECT_TRUE(landed);
  EXPECT_GT(longest, 20);
  EXPECT_GT(takeoff, 30);
  EXPECT_LT(worst, 0.5f);
  EXPECT_GE(first_roll, 0);
  bike_free(r);
  track_unload();
}

}  // namespace
