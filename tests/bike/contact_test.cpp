// Contact generation: the wheel's contact found on the very surface the
// height query gives (slopes, across the triangles' diagonals, at the
// depth a plane gives analytically), the tile curves, rolling resistance,
// the clamped penalty forces, the tyre's spring, the arcade grip at a
// lean, and two bikes that never pass through each other.
#include "bike/contact.h"
#include "bike/contact_geometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

#include "tests/support/bike_fixture.h"

namespace {

// A free wheel body with the front wheel's torus.
struct FreeWheel {
  WheelContact w;
  FreeWheel(float x, float y, float z, float tilt_x = 0, float yaw = 0) {
    physics_create_world();
    std::memset(&w, 0, sizeof w);
    w.body = dBodyCreate(physics_world);
    dMass m;
    dMassSetSphereTotal(&m, 0.5, 0.8);
    dBodySetMass(w.body, &m);
    dBodySetPosition(w.body, x, y, z);
    dMatrix3 a, b, R;
    dRFromAxisAndAngle(a, 0, 1, 0, yaw);
    dRFromAxisAndAngle(b, 0, 0, 1, tilt_x);
    dMultiply0_333(R, a, b);
    dBodySetRotation(w.body, R);
    w.axis[0] = 1;
    w.torus_radius = 0.8333333f;
    w.tyre_radius = 0.3333333f;
  }
  ~FreeWheel() { dBodyDestroy(w.body); }
};

class Contact : public ::testing::Test {
 protected:
  void TearDown() override {
    if (contact_group) dJointGroupEmpty(contact_group);
    fixture_terrain_free();
  }
};

// Wherever the tyre touches, point + depth x normal is on the ground.
TEST_F(Contact, WheelContactSitsOnTheGround) {
  fixture_terrain(5, 2.0f, [](float x, float z) {
    return 10 + 1.5f * std::sin(x * 0.37f) + 0.8f * std::cos(z * 0.23f + x * 0.11f);
  });
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> pos(8, 56), sink(0.02f, 0.3f), tilt(-0.5f, 0.5f), yaw(-3, 3);
  int found = 0;
  for (int i = 0; i < 400; i++) {
    float x = pos(rng), z = pos(rng);
    // Half the cases straddle a cell's diagonal, where two triangles meet.
    if (i % 2) {
      float c = std::floor(x / 2) * 2;
      z = std::floor(z / 2) * 2 + (x - c);
    }
    float h = terrain_height_at(terrain, x, z);
    FreeWheel fw(x, h + 1.1667f - sink(rng), z, tilt(rng), yaw(rng));
    float p[3], n[3], d;
    if (!contact_find_wheel(terrain, &fw.w, p, n, &d)) continue;
    found++;
    // A face contact reports the tyre's deepest point (the ground lies the
    // depth along the normal from it); an edge or corner contact reports
    // the point of the ground itself.
    float gx = p[0] + d * n[0], gy = p[1] + d * n[1], gz = p[2] + d * n[2];
    float off = std::fmin(std::fabs(gy - terrain_height_at(terrain, gx, gz)),
                          std::fabs(p[1] - terrain_height_at(terrain, p[0], p[2])));
    EXPECT_LT(off, 2e-3) << x << " " << z;
    EXPECT_NEAR(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1, 1e-4);
    EXPECT_GT(n[1], 0.5f);
    EXPECT_GT(d, 0);
  }
  EXPECT_GT(found, 300);
}

// A bike standing on a slope sinks in by the same amount wherever it
// stands on the triangles: no sinking or floating at their diagonals.
// Every triangle of the square the wheel's reach spans, in the search's
// order, keeping the first deepest: what the search must give bit for bit
// though it tests only the cells under the wheel.
int wheel_contact_everywhere(const WheelContact *w, float point[3], float normal[3], float *depth) {
  const Terrain *t = terrain;
  const dReal *q = dBodyGetPosition(w->body);
  float c[3] = {(float)q[0], (float)q[1], (float)q[2]};
  dVector3 a;
  dBodyGetRelPointPos(w->body, w->axis[0], w->axis[1], w->axis[2], a);
  float axis[3] = {(float)a[0] - c[0], (float)a[1] - c[1], (float)a[2] - c[2]};
  float l = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
  for (float &v : axis) v *= 1.0f / l;
  float R = w->torus_radius, r = w->tyre_radius, e = R + r, s = t->cell_size;
  int n = t->samples;
  int i0 = (int)std::floor((c[0] - e) / s), i1 = (int)std::ceil((c[0] + e) / s);
  int k0 = (int)std::floor((c[2] - e) / s), k1 = (int)std::ceil((c[2] + e) / s);
  auto vertex = [&](float v[3], int i, int k) {
    v[0] = (float)i * s;
    v[1] = t->heights[std::clamp(i, 0, n - 1) + std::clamp(k, 0, n - 1) * n];
    v[2] = (float)k * s;
  };
  float top = -INFINITY;
  for (int k = k0; k <= k1; k++)
    for (int i = i0; i <= i1; i++) {
      float v[3];
      vertex(v, i, k);
      top = std::fmax(top, v[1]);
    }
  if (c[1] - e > top) return 0;
  float best = 0, p[3], nn[3];
  int found = 0;
  for (int k = k0; k < k1; k++)
    for (int i = i0; i < i1; i++)
      for (int half = 0; half < 2; half++) {
        int f = ((i + k) & 1) == 0 ? 1 : 0;
        float tri[3][3];
        if (!half) {
          vertex(tri[0], i, k), vertex(tri[1], i, k + 1), vertex(tri[2], i + 1, k + f);
        } else {
          vertex(tri[0], i + 1, k + 1), vertex(tri[1], i + 1, k), vertex(tri[2], i, k + 1 - f);
        }
        float d = contact_torus_triangle(p, nn, c, axis, R, r, tri);
        if (d > best) {
          best = d;
          found = 1;
          std::memcpy(point, p, sizeof p);
          std::memcpy(normal, nn, sizeof nn);
        }
      }
  if (!found) return 0;
  float m = std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
  for (int i = 0; i < 3; i++) normal[i] *= 1.0f / m;
  *depth = best;
  return 1;
}

// Wheels upright, leaned, lying flat and sunk through, over ground with
// bumps sharper than a cell.
TEST_F(Contact, WheelSearchUnderTheWheelFindsWhatTheWholeSquareGives) {
  fixture_terrain(5, 2.0f, [](float x, float z) {
    return 10 + 1.5f * std::sin(x * 0.9f) + 0.8f * std::cos(z * 1.3f + x * 0.4f);
  });
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> pos(8, 56), sink(-0.2f, 1.5f), tilt(-1.6f, 1.6f), yaw(-3.2f, 3.2f);
  int found = 0;
  for (int i = 0; i < 3000; i++) {
    float x = pos(rng), z = pos(rng);
    float h = terrain_height_at(terrain, x, z);
    FreeWheel fw(x, h + 1.1667f - sink(rng), z, tilt(rng), yaw(rng));
    float p[3] = {}, n[3] = {}, d = 0, ep[3] = {}, en[3] = {}, ed = 0;
    int got = contact_find_wheel(terrain, &fw.w, p, n, &d);
    ASSERT_EQ(got, wheel_contact_everywhere(&fw.w, ep, en, &ed)) << i;
    if (!got) continue;
    found++;
    ASSERT_EQ(0, std::memcmp(p, ep, sizeof p)) << i;
    ASSERT_EQ(0, std::memcmp(n, en, sizeof n)) << i;
    ASSERT_EQ(0, std::memcmp(&d, &ed, sizeof d)) << i;
  }
  EXPECT_GT(found, 2000);
}

// A sphere against every triangle of its whole square, the heights outside
// the field taken from the border: what the bounded search must find.
float sphere_depth_everywhere(const float c[3], float radius) {
  const Terrain *t = terrain;
  float s = t->cell_size;
  int n = t->samples;
  int i0 = (int)std::floor((c[0] - radius) / s), i1 = (int)std::ceil((c[0] + radius) / s);
  int k0 = (int)std::floor((c[2] - radius) / s), k1 = (int)std::ceil((c[2] + radius) / s);
  auto vertex = [&](float v[3], int i, int k) {
    v[0] = (float)i * s;
    v[1] = t->heights[std::clamp(i, 0, n - 1) + std::clamp(k, 0, n - 1) * n];
    v[2] = (float)k * s;
  };
  float best = 0, p[3], nn[3];
  for (int k = k0; k < k1; k++)
    for (int i = i0; i < i1; i++)
      for (int half = 0; half < 2; half++) {
        int f = ((i + k) & 1) == 0 ? 1 : 0;
        float tri[3][3];
        if (!half) {
          vertex(tri[0], i, k), vertex(tri[1], i, k + 1), vertex(tri[2], i + 1, k + f);
        } else {
          vertex(tri[0], i + 1, k + 1), vertex(tri[1], i + 1, k), vertex(tri[2], i, k + 1 - f);
        }
        best = std::max(best, contact_sphere_triangle(p, nn, c, radius, tri));
      }
  return best;
}

// The ground search keeps to the field and the border drawn out beyond it:
// spheres over the edges and far outside find what the whole square gives,
// and one as wide as a data file may claim costs no more than the field.
TEST_F(Contact, SphereSearchIsBoundedToTheFieldAndFindsWhatTheWholeSquareGives) {
  fixture_terrain(4, 2.0f, [](float x, float z) { return 10 + 1.5f * std::sin(x * 0.9f) + 0.05f * z; });
  float extent = terrain->extent;
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> pos(-90, extent + 90), radius(0.3f, 24), sink(-1, 3);
  int found = 0;
  for (int i = 0; i < 400; i++) {
    float x = pos(rng), z = pos(rng), r = radius(rng);
    float c[3] = {x, terrain_height_at(terrain, x, z) + r - sink(rng), z}, p[3], n[3], d = 0;
    float want = sphere_depth_everywhere(c, r);
    int got = contact_find_sphere(terrain, c, r, p, n, &d);
    ASSERT_EQ(got, want > 0) << i;
    if (!got) continue;
    found++;
    EXPECT_NEAR(d, want, 1e-4f * (1 + want)) << i << " at " << x << ", " << z << " r " << r;
  }
  EXPECT_GT(found, 200);
  for (float x : {extent / 2, -5000.0f, extent + 1e6f}) {
    float c[3] = {x, 0, extent / 2}, p[3], n[3], d = 0;
    ASSERT_EQ(contact_find_sphere(terrain, c, 1e5f, p, n, &d), 1) << x;
    EXPECT_TRUE(std::isfinite(d) && d > 0) << x;
  }
}

// However deep one sphere is found inside another, its contact's push over
// a tick stays that of a shallow one: two 40 ft spheres a foot apart.
TEST_F(Contact, ADeepSphereContactIsEasedOutNotFlung) {
  physics_create_world();
  dBodyID b = dBodyCreate(physics_world);
  dMass m;
  dMassSetSphereTotal(&m, 10, 1);
  dBodySetMass(b, &m);
  ShapeSphere statue = {0, 0, 0, 40, 1, 2500, 250}, part = {0, 1, 0, 40, 1, 2500, 250};
  dBodySetPosition(b, 0, 1, 0);
  ASSERT_EQ(contact_sphere_sphere(&statue, nullptr, &part, b, 0, nullptr), 1);
  dWorldStep(physics_world, TICK_SECONDS);
  dJointGroupEmpty(contact_group);
  const dReal *v = dBodyGetLinearVel(b);
  EXPECT_GT(v[1], 0);
  EXPECT_LT(std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]), 15);
  dBodyDestroy(b);
}

TEST_F(Contact, StandingBikeRestsAtTheSameDepthAcrossTheTriangles) {
  fixture_terrain(5, 2.0f, [](float, float z) { return 20 + 0.08f * z; });
  float first[3] = {0, 0, 0};
  for (int k = 0; k < 8; k++) {
    SCOPED_TRACE(k);
    race_tick = 0;
    float x = 30 + 0.27f * k, z = 30 + 0.61f * k;
    Rider *r = fixture_bike(x, z);
    for (int i = 0; i < 256; i++) {
      rider_set_front_brake(r, 1);
      rider_set_rear_brake(r, 1);
      fixture_tick(r);
    }
    const dReal *p = dBodyGetPosition(r->bodies[BODY_FRAME]);
    float lift = (float)p[1] - terrain_height_at(terrain, (float)p[0], (float)p[2]);
    float now[3] = {r->front_wheel.contact.depth, r->rear_wheel.contact.depth, lift};
    EXPECT_GT(now[0], 0.05f);
    EXPECT_GT(now[1], 0.05f);
    for (int i = 0; i < 3; i++) {
      if (k == 0) first[i] = now[i];
      EXPECT_NEAR(now[i], first[i], 2e-3) << i;
    }
    bike_free(r);
  }
}

// On a plane the depth is R |n across the axle| + r minus the centre's
// height over the plane, for a slope along or across the wheel.
TEST_F(Contact, WheelDepthOnASlopeIsTheTorusSupport) {
  struct Case {
    float gx, gz;  // slope of the ground along x and z
  } cases[] = {{0, 0}, {0, 0.3f}, {0.3f, 0}, {0.2f, -0.25f}};
  for (const Case &k : cases) {
    SCOPED_TRACE(testing::Message() << k.gx << " " << k.gz);
    fixture_terrain(5, 2.0f, [&](float x, float z) { return 20 + k.gx * (x - 32) + k.gz * (z - 32); });
    float len = std::sqrt(k.gx * k.gx + k.gz * k.gz + 1);
    float nx = -k.gx / len, ny = 1 / len, nz = -k.gz / len;
    float across = std::sqrt(1 - nx * nx);  // the axle is world x
    for (float lift : {1.0f, 0.9f, 0.8f}) {
      float y = 20 + lift;
      FreeWheel fw(32.3f, y, 31.7f);
      float p[3], n[3], d;
      float dist = (y - terrain_height_at(terrain, 32.3f, 31.7f)) * ny;
      float want = 0.8333333f * across + 0.3333333f - dist;
      ASSERT_EQ(contact_find_wheel(terrain, &fw.w, p, n, &d), want > 0 ? 1 : 0);
      if (want > 0) {
        EXPECT_NEAR(d, want, 2e-3);
        EXPECT_NEAR(n[0], nx, 2e-3);
        EXPECT_NEAR(n[2], nz, 2e-3);
      }
    }
    fixture_terrain_free();
  }
}

TEST_F(Contact, FrictionCurveIsInterpolatedInSquaredSpeed) {
  fixture_terrain(5, 2.0f, [](float, float) { return 0.0f; });
  Terrain *t = terrain;
  float sp[3] = {10, 20, 0}, mu[3] = {1.2f, 0.6f, 0};
  for (int i = 0; i < 3; i++) t->friction_speed[1][i] = sp[i], t->friction_mu[1][i] = mu[i];
  t->friction_speed[2][0] = 0;
  t->friction_mu[2][0] = 0.7f;
  t->friction_speed[2][1] = 30;  // after the end marker: never read
  struct Case {
    int type;
    float v, mu;
  } cases[] = {{1, 0, 1.2f},  {1, 10, 1.2f},  {1, std::sqrt(250.0f), 0.9f}, {1, 20, 0.6f},
               {1, 50, 0.6f}, {2, 0, 0.7f},   {2, 40, 0.7f}};
  for (const Case &k : cases) {
    SCOPED_TRACE(testing::Message() << k.type << " " << k.v);
    EXPECT_NEAR(contact_tile_friction(t, k.type, k.v * k.v), k.mu, 1e-5);
  }
  // All eight points used: beyond the last the last one holds.
  for (int i = 0; i < 8; i++) t->friction_speed[3][i] = 1 + i, t->friction_mu[3][i] = 0.1f * i;
  EXPECT_NEAR(contact_tile_friction(t, 3, 100), 0.7f, 1e-6);
  // Rolling resistance: linear in speed.
  t->roll_speed[1][0] = 4;
  t->roll_speed[1][1] = 8;
  t->roll_resist[1][0][0] = 2, t->roll_resist[1][0][1] = 6;
  t->roll_resist[1][1][0] = 4, t->roll_resist[1][1][1] = 10;
  float pair[2];
  contact_tile_roll(t, 1, 6, pair);
  EXPECT_NEAR(pair[0], 3, 1e-5);
  EXPECT_NEAR(pair[1], 8, 1e-5);
  contact_tile_roll(t, 1, 1, pair);
  EXPECT_NEAR(pair[0], 2, 1e-5);
  contact_tile_roll(t, 1, 20, pair);
  EXPECT_NEAR(pair[1], 10, 1e-5);
}

// Rolling resistance opposes the motion along the ground: proportional
// below 1 ft/s, of constant size above.
TEST_F(Contact, RollingResistanceFadesBelowOneFootPerSecond) {
  FixtureGround g;
  g.roll[0] = 10;
  g.roll[1] = 10;
  fixture_terrain(5, 2.0f, [](float, float) { return 10.0f; }, g);
  for (float v : {0.5f, 2.0f, 4.0f}) {
    SCOPED_TRACE(v);
    FreeWheel fw(32, 10 + 1.1f, 32);
    dBodySetLinearVel(fw.w.body, 0, -3, -v);  // the sinking part is not resisted
    ASSERT_EQ(contact_add_wheel(terrain, &fw.w, 1), 1);
    const dReal *f = dBodyGetForce(fw.w.body);
    EXPECT_NEAR(f[0], 0, 1e-6);
    EXPECT_NEAR(f[1], 0, 1e-6);
    EXPECT_NEAR(f[2], 10 * std::fmin(v, 1.0f), 1e-4);
    dJointGroupEmpty(contact_group);
  }
}

// The tyre's radial spring stiffens with the cube of its squash: a wheel
// of mass m comes to rest where (24000 d^3 + 1000) x depth carries m g,
// with d = depth / tyre radius (held at 1 once the tyre is through).
TEST_F(Contact, WheelSettlesWhereTheTyreSpringCarriesItsWeight) {
  fixture_terrain(5, 2.0f, [](float, float) { return 10.0f; });
  for (float d : {0.1f, 0.3f, 0.55f, 0.8f, 1.15f}) {
    SCOPED_TRACE(d);
    FreeWheel fw(32, 10, 32);
    float r = fw.w.tyre_radius, top = 1.1666667f, depth = d * r, s = std::fmin(d, 1.0f);
    float weight = (24000 * s * s * s + 1000) * depth;
    dMass m;
    dMassSetSphereTotal(&m, weight / -PHYSICS_GRAVITY, 0.8);
    dBodySetMass(fw.w.body, &m);
    dBodySetPosition(fw.w.body, 32, 10 + top - 0.5f * depth, 32);  // lands from half the depth
    for (int i = 0; i < 512; i++) {
      contact_add_wheel(terrain, &fw.w, 1);
      dWorldStep(physics_world, TICK_SECONDS);
      dJointGroupEmpty(contact_group);
    }
    float p[3], n[3], got;
    ASSERT_EQ(contact_find_wheel(terrain, &fw.w, p, n, &got), 1);
    EXPECT_NEAR(got, depth, 0.005f * depth);
    const dReal *v = dBodyGetLinearVel(fw.w.body);
    EXPECT_LT(std::fabs(v[1]), 1e-3);
  }
}

// Arcade grip: a bike sliding sideways at a lean meets the ground with
// the tile friction scaled by 1 - 0.375 clamp(4 |lean| / pi, 0, 1); the
// normal mode keeps the whole friction at every lean.
TEST_F(Contact, ArcadeGripFallsWithTheLean) {
  fixture_terrain(5, 2.0f, [](float, float) { return 10.0f; });
  constexpr float PI_F = 3.14159265f;
  for (float lean : {0.0f, 0.2f, -0.4f, 0.7f, -0.9f, 1.1f}) {
    for (int arcade = 0; arcade < 2; arcade++) {
      SCOPED_TRACE(testing::Message() << "lean " << lean << " arcade " << arcade);
      Rider *rd = fixture_bike(64, 64);
      // Lean every body about the line on the ground under the frame,
      // along the heading (-z).
      const dReal *fp = dBodyGetPosition(rd->bodies[BODY_FRAME]);
      float px = (float)fp[0], py = 10;
      dMatrix3 turn;
      dRFromAxisAndAngle(turn, 0, 0, 1, lean);
      for (int i = 0; i < RIDER_BODIES; i++) {
        dBodyID b = rd->bodies[i];
        const dReal *q = dBodyGetPosition(b);
        float x = (float)q[0] - px, y = (float)q[1] - py;
        dBodySetPosition(b, px + std::cos(lean) * x - std::sin(lean) * y,
                         py + std::sin(lean) * x + std::cos(lean) * y, q[2]);
        dMatrix3 R;
        dMultiply0_333(R, turn, dBodyGetRotation(b));
        dBodySetRotation(b, R);
      }
      ASSERT_NEAR(bike_roll_angle(rd->bodies[BODY_FRAME]), lean, 1e-3);
      // Down until both tyres are well in.
      auto depth = [&](const WheelContact *w) {
        float p[3], n[3], dd = 0;
        return contact_find_wheel(terrain, w, p, n, &dd) ? dd : 0.0f;
      };
      for (int k = 0; k < 400 && (depth(&rd->front_wheel) < 0.05f || depth(&rd->rear_wheel) < 0.05f); k++)
        for (int i = 0; i < RIDER_BODIES; i++) {
          const dReal *q = dBodyGetPosition(rd->bodies[i]);
          dBodySetPosition(rd->bodies[i], q[0], q[1] - 0.01, q[2]);
        }
      for (int i = 0; i < RIDER_BODIES; i++) {
        dBodySetLinearVel(rd->bodies[i], 30, 0, 0);
        dBodySetAngularVel(rd->bodies[i], 0, 0, 0);
      }
      rider_set_arcade(rd, arcade);
      bike_collide_ground(rd);
      // The iterative solver run to convergence holds a sliding contact's
      // friction at mu times its normal force; the direct one takes the
      // bound from normal forces it goes on to change.
      int iterations = dWorldGetQuickStepNumIterations(physics_world);
      dWorldSetQuickStepNumIterations(physics_world, 2000);
      dWorldQuickStep(physics_world, TICK_SECONDS);
      dWorldSetQuickStepNumIterations(physics_world, iterations);
      dJointGroupEmpty(contact_group);
      float scale = arcade ? 1 - 0.375f * std::fmin(4 * std::fabs(lean) / PI_F, 1.0f) : 1.0f;
      for (const WheelContact *w : {&rd->front_wheel, &rd->rear_wheel}) {
        const ContactPoint &c = w->contact;
        ASSERT_GT(c.depth, 0);
        // The ground's force on the wheel: its part along the normal, and
        // its part against the slide over the ground.
        const dReal *f = c.feedback.f1;
        float un = c.velocity[0] * c.normal[0] + c.velocity[1] * c.normal[1] + c.velocity[2] * c.normal[2];
        float t[3], tl = 0;
        for (int i = 0; i < 3; i++) t[i] = c.velocity[i] - un * c.normal[i], tl += t[i] * t[i];
        tl = std::sqrt(tl);
        ASSERT_GT(tl, 20);
        float fn = 0, ft = 0;
        for (int i = 0; i < 3; i++) fn += (float)f[i] * c.normal[i], ft -= (float)f[i] * t[i] / tl;
        ASSERT_GT(fn, 10);
        EXPECT_NEAR(ft / fn, scale, 0.002f);
      }
      bike_free(rd);
    }
  }
}

// Penalty mode: no joint, a force along the normal limited to 1000 lbf.
TEST_F(Contact, PenaltyForcesAreClampedPerSpherePair) {
  physics_create_world();
  dBodyID a = dBodyCreate(physics_world), b = dBodyCreate(physics_world);
  dBodySetLinearVel(a, 50, 0, 0);
  ShapeSphere sa = {0, 0, 0, 1, 1, 25000, 2500}, sb = {1.5f, 0, 0, 1, 1, 25000, 2500};
  ContactPoint cp;
  EXPECT_EQ(contact_sphere_sphere(&sa, a, &sb, b, 1, &cp), 1);
  EXPECT_NEAR(cp.depth, 0.5f, 1e-6);
  EXPECT_NEAR(cp.point[0], 0.75f, 1e-6);
  EXPECT_NEAR(dBodyGetForce(b)[0], 1000, 1e-6);
  EXPECT_NEAR(dBodyGetForce(a)[0], -1000, 1e-6);
  // Apart: nothing.
  ShapeSphere far = {3, 0, 0, 0.9f, 1, 1, 1};
  EXPECT_EQ(contact_sphere_sphere(&sa, a, &far, b, 1, nullptr), 0);
  // Concentric spheres: a normal is still given.
  ShapeSphere same = sa;
  EXPECT_EQ(contact_sphere_sphere(&sa, a, &same, b, 0, &cp), 1);
  EXPECT_TRUE(std::isfinite(cp.normal[0]) && std::isfinite(cp.normal[1]));
  dJointGroupEmpty(contact_group);
  dBodyDestroy(a);
  dBodyDestroy(b);
}

// One bike rams another from behind at speed: it stops behind it, no part
// passes through, the hit bike is made immune and the rammer stunned.
TEST_F(Contact, BikesNeverPassThroughEachOther) {
  race_tick = 0;
  fixture_terrain(7, 2.0f, [](float, float) { return 10.0f; });
  Rider *a = fixture_bike(256, 300);
  Rider *b = fixture_bike(256, 260);
  a->slot = 0;
  b->slot = 1;
  ASSERT_NE(a->front_wheel_shape, nullptr);
  for (int i = 0; i < RIDER_BODIES; i++) dBodySetLinearVel(a->bodies[i], 0, 0, -40);
  dBodySetAngularVel(a->bodies[BODY_FRONT_WHEEL], -40 / 1.1667, 0, 0);
  dBodySetAngularVel(a->bodies[BODY_REAR_WHEEL], -40 / 1.0833, 0, 0);
  Rider *both[2] = {a, b};
  bool touched = false;
  float min_recovery_a = 1000, max_recovery_b = 1000;
  for (int i = 0; i < 256; i++) {
    rider_set_front_brake(a, 0);
    fixture_tick(both, 2);
    float za = (float)dBodyGetPosition(a->bodies[BODY_FRONT_WHEEL])[2];
    float zb = (float)dBodyGetPosition(b->bodies[BODY_REAR_WHEEL])[2];
    // Wheel centres never closer than the two tyres' tubes allow.
    EXPECT_GT(za - zb, 0.4f) << "tick " << i;
    if (a->last_contact_tick >= 0) touched = true;
    min_recovery_a = std::fmin(min_recovery_a, a->recovery);
    max_recovery_b = std::fmax(max_recovery_b, b->recovery);
    ASSERT_TRUE(fixture_bodies_finite(a));
    ASSERT_TRUE(fixture_bodies_finite(b));
  }
  EXPECT_TRUE(touched);
  EXPECT_LT(min_recovery_a, 100);
  EXPECT_GT(max_recovery_b, 1000);
  // Bike B was shoved forward.
  EXPECT_LT((float)dBodyGetPosition(b->bodies[BODY_FRAME])[2], 260 + 3.6f - 1);
  bike_free(a);
  bike_free(b);
}

TEST_F(Contact, FasterBikeSortsFirst) {
  fixture_terrain(5, 2.0f, [](float, float) { return 10.0f; });
  Rider *a = fixture_bike(20, 32), *b = fixture_bike(44, 32);
  dBodySetLinearVel(b->bodies[BODY_FRAME], 0, 0, -10);
  Rider *list[2] = {a, b};
  EXPECT_EQ(bike_speed_compare(&list[0], &list[1]), 1);
  EXPECT_EQ(bike_speed_compare(&list[1], &list[0]), -1);
  EXPECT_EQ(bike_speed_compare(&list[0], &list[0]), 0);
  bike_free(a);
  bike_free(b);
}

}  // namespace

#include "terrain/statue.h"

namespace {

// A statue listed in both grid cells that a bike's 12 ft square straddles
// is collided once, just as when only one of the cells lists it; a touch
// stamps the statue with the tick.
TEST(ContactStatues, AStatueInTwoCellsIsTestedOnce) {
  race_tick = 7;
  fixture_terrain(5, 2.0f, [](float, float) { return 10.0f; });  // grid cells 12 ft wide from x = 16
  Rider *r = fixture_bike(64, 40);  // its square spans cells 3 and 4
  std::string path = std::string(RUTVALE_BINARY_DIR) + "/test-contact-post.shp";
  FILE *f = fopen(path.c_str(), "w");
  ASSERT_TRUE(f);
  fputs("1\n0 0 0 0.5 1 5000 300\n", f);
  fclose(f);
  int joints[2];
  for (int both = 0; both < 2; both++) {
    grow_array_create(&statues, sizeof(Statue));
    statue_grid_create();
    Statue st;
    std::memset(&st, 0, sizeof st);
    st.shape = shape_new(path.c_str());
    ASSERT_NE(st.shape, nullptr);
    const dReal *p = dBodyGetPosition(r->bodies[BODY_RIDER]);
    st.x = (float)p[0] + 0.7f;
    st.y = (float)p[1];
    st.z = (float)p[2];
    st.basis[0] = st.basis[4] = st.basis[8] = 1;
    grow_array_append(&statues, &st);
    int index = 0;
    grow_array_append(&statue_grid[2 * STATUE_GRID_SIZE + 3], &index);
    if (both) grow_array_append(&statue_grid[2 * STATUE_GRID_SIZE + 4], &index);
    bike_collide_world(r);
    joints[both] = dBodyGetNumJoints(r->bodies[BODY_RIDER]);
    EXPECT_EQ(((Statue *)grow_array_at(&statues, 0))->last_hit_tick, 7);
    dJointGroupEmpty(contact_group);
    statues_free();
  }
  EXPECT_EQ(joints[0], joints[1]);
  EXPECT_GT(joints[0], 1);  // the rider joint and at least one contact
  bike_free(r);
  fixture_terrain_free();
}

}  // namespace
