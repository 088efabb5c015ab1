// Fixtures of the bike tests: a small height field built in the test from a
// height function, one bike on it, and one tick of the world as the race
// step runs it (collisions, world step, contact group emptied, bike step).
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "base/file.h"
#include "base/mem.h"
#include "bike/bike.h"
#include "bike/bike_pose.h"
#include "bike/bike_step.h"
#include "bike/contact.h"
#include "bike/physics.h"
#include "bike/rider.h"
#include "bike/steering.h"
#include "gfx/shape.h"
#include "race/race.h"
#include "terrain/terrain.h"

struct FixtureGround {
  float mu = 1.0f;         // friction, the same at every speed
  float roll[2] = {0, 0};  // rolling resistance {a, b}, lbf
};

// The terrain record made from h(x, z): 2^log2_tiles tiles per side, one
// tile type.
inline void fixture_terrain(int log2_tiles, float cell, const std::function<float(float, float)> &h,
                            const FixtureGround &g = FixtureGround()) {
  Terrain *t = &terrain_store;
  if (t->heights) {
    free(t->heights);
    free(t->tilemap);
  }
  terrain_clear(t);
  int tiles = 1 << log2_tiles;
  int n = 2 * tiles + 1;
  t->log2_tiles = log2_tiles;
  t->samples = n;
  t->cell_size = cell;
  t->tile_size = 2 * cell;
  t->extent = 2 * tiles * cell;
  t->heights = (float *)mem_alloc(sizeof(float) * n * n);
  t->tilemap = (uint8_t *)mem_alloc(tiles * tiles);
  std::memset(t->tilemap, 0, tiles * tiles);
  float lo = 1e30f, hi = -1e30f;
  for (int j = 0; j < n; j++)
    for (int i = 0; i < n; i++) {
      float v = h(i * cell, j * cell);
      t->heights[i + j * n] = v;
      lo = std::fmin(lo, v);
      hi = std::fmax(hi, v);
    }
  t->min_height = lo;
  t->max_height = hi;
  t->tile_count = 1;
  std::memset(t->friction_speed, 0, sizeof t->friction_speed);
  std::memset(t->roll_speed, 0, sizeof t->roll_speed);
  t->friction_mu[0][0] = g.mu;
  t->roll_resist[0][0][0] = g.roll[0];
  t->roll_resist[0][0][1] = g.roll[1];
  terrain = t;
}

inline void fixture_terrain_free() {
  Terrain *t = &terrain_store;
  free(t->heights);
  free(t->tilemap);
  t->heights = nullptr;
  t->tilemap = nullptr;
  terrain_clear(t);
}

// One bike at (x, z) heading `angle` (0 = toward -z), set down at the first
// height in 0.25 ft steps where nothing of it touches the ground.
// The bikes' shapes come from the game data of this build.
inline void fixture_game_data() {
  static bool done = false;
  if (done) return;
  done = true;
  setenv("ZK_HOME", RUTVALE_GAME_DIR, 1);
  file_reset_for_tests();
}

inline Rider *fixture_bike(float x, float z, float angle = 0, const char *model = "tr250(2009)") {
  fixture_game_data();
  physics_create_world();
  Rider *r = bike_create(model, 0, "1", nullptr, nullptr, nullptr, nullptr);
  float y = terrain_height_at(terrain, x, z);
  bike_set_down(r, x, y, z, angle, 400);
  dJointGroupEmpty(contact_group);
  r->down_state = 0;
  return r;
}

// One tick of the world for these bikes, in the race step's order.
inline void fixture_tick(Rider **riders, int n) {
  for (int i = 0; i < n; i++) bike_collide_world(riders[i]);
  for (int i = 0; i < n; i++)
    for (int j = i + 1; j < n; j++) bike_collide_bike(riders[i], riders[j]);
  dWorldStep(physics_world, TICK_SECONDS);
  dJointGroupEmpty(contact_group);
  for (int i = 0; i < n; i++) bike_step(riders[i], 1);
  race_tick++;
}

inline void fixture_tick(Rider *r) { fixture_tick(&r, 1); }

inline float fixture_speed(const Rider *r) {
  const dReal *v = dBodyGetLinearVel(r->bodies[BODY_FRAME]);
  return (float)std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

inline bool fixture_bodies_finite(const Rider *r) {
  for (int i = 0; i < RIDER_BODIES; i++) {
    const dReal *p = dBodyGetPosition(r->bodies[i]);
    const dReal *v = dBodyGetLinearVel(r->bodies[i]);
    const dReal *w = dBodyGetAngularVel(r->bodies[i]);
    for (int k = 0; k < 3; k++)
      if (!std::isfinite(p[k]) || !std::isfinite(v[k]) || !std::isfinite(w[k])) return false;
  }
  return true;
}
