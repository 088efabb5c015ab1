// The cost of one simulation tick as the race step runs it (contacts with
// the ground and between bikes, the world step, the bike steps) for one bike
// riding away, for forty bikes lined up side by side, touching (and, for
// comparison, not), and for forty on the default track's starting grid (two
// rows behind its gates), all released at full throttle. Median and 99th
// percentile per tick over 2,560 ticks, against the one-bike tick measured
// in the same run and against the real-time budget of a tick (1/128 s).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/file.h"
#include "base/mem.h"
#include "base/sort.h"
#include "bike/bike.h"
#include "bike/bike_pose.h"
#include "bike/bike_step.h"
#include "bike/contact.h"
#include "bike/physics.h"
#include "bike/rider.h"
#include "race/race.h"
#include "game/command_line.h"
#include "terrain/terrain.h"
#include "terrain/timing_gates.h"
#include "terrain/track.h"

namespace {

constexpr int TICKS = 2560;

// A flat 1024 ft square of one tile type, like a start straight.
void make_ground() {
  Terrain *t = &terrain_store;
  terrain_clear(t);
  int tiles = 256, n = 2 * tiles + 1;
  float cell = 2;
  t->log2_tiles = 8;
  t->samples = n;
  t->cell_size = cell;
  t->tile_size = 2 * cell;
  t->extent = 2 * tiles * cell;
  t->heights = (float *)mem_alloc(sizeof(float) * n * n);
  t->tilemap = (uint8_t *)mem_alloc(tiles * tiles);
  std::memset(t->tilemap, 0, tiles * tiles);
  for (int j = 0; j < n; j++)
    for (int i = 0; i < n; i++)
      t->heights[i + j * n] = 10;
  t->tile_count = 1;
  t->friction_speed[0][0] = 0;
  t->friction_mu[0][0] = 1.0f;
  t->roll_speed[0][0] = 0;
  t->roll_resist[0][0][0] = 2;
  t->roll_resist[0][0][1] = 6;
  terrain = t;
}

Rider *place(int slot, float x, float z, float angle = 0) {
  Rider *r = bike_create("tr250(2009)", slot, "1", nullptr, nullptr, nullptr, nullptr);
  float y = terrain_height_at(terrain, x, z);
  bike_set_down(r, x, y, z, angle, 400);
  dJointGroupEmpty(contact_group);
  r->down_state = 0;
  rider_set_auto_shift(r, 1);
  return r;
}

// One tick in the race step's order; the riders are sorted fastest first
// for the pairwise tests, as the race does.
double phase_ms[4];
double ms_since(std::chrono::steady_clock::time_point &t) {
  auto now = std::chrono::steady_clock::now();
  double d = std::chrono::duration<double, std::milli>(now - t).count();
  t = now;
  return d;
}

void tick(std::vector<Rider *> &riders, std::vector<Rider *> &sorted, bool go) {
  auto t = std::chrono::steady_clock::now();
  for (Rider *r : riders) {
    rider_set_throttle(r, go ? 1.0f : 0.0f);
    rider_set_clutch(r, 1);
    rider_set_front_brake(r, go ? 0.0f : 1.0f);
    rider_set_rear_brake(r, go ? 0.0f : 1.0f);
    bike_collide_world(r);
  }
  phase_ms[0] += ms_since(t);
  sorted = riders;
  array_sort(sorted.data(), (int)sorted.size(), sizeof(Rider *), bike_speed_compare);
  for (size_t i = 0; i < sorted.size(); i++)
    for (size_t j = i + 1; j < sorted.size(); j++) bike_collide_bike(sorted[i], sorted[j]);
  phase_ms[1] += ms_since(t);

  dWorldStep(physics_world, TICK_SECONDS);
  dJointGroupEmpty(contact_group);
  phase_ms[2] += ms_since(t);
  for (Rider *r : riders) bike_step(r, 1);
  phase_ms[3] += ms_since(t);
  race_tick++;
}

struct Figures {
  double median_ms, p99_ms;
  int crashed;
};

// spacing 0: the starting grid of the loaded track, rows of riders 10 ft
// apart behind its gates as the race set-up places them.
Figures run(int count, float spacing) {
  race_tick = 0;
  std::vector<Rider *> riders, sorted;
  for (int i = 0; i < count; i++) {
    if (spacing > 0) {
      riders.push_back(place(i, 470 + spacing * i, 1000));
      continue;
    }
    int g = i % start_gate_count, row = i / start_gate_count;
    float a = start_gate_angles[g], back = 10 * (row + 0.0625f);
    riders.push_back(place(i, start_gate_positions[g][0] + back * std::sin(a),
                           start_gate_positions[g][2] + back * std::cos(a), a));
  }
  std::vector<double> times;
  std::memset(phase_ms, 0, sizeof phase_ms);
  for (int i = 0; i < TICKS + 128; i++) {
    auto start = std::chrono::steady_clock::now();
    tick(riders, sorted, i >= 128);
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (i >= 128) times.push_back(ms);

  }
  std::sort(times.begin(), times.end());
  double all = phase_ms[0] + phase_ms[1] + phase_ms[2] + phase_ms[3];
  std::printf("  %d bikes %.1f ft apart: ground %.0f%%, bike pairs %.0f%%, world step %.0f%%, bike steps %.0f%%\n", count, spacing,
              100 * phase_ms[0] / all, 100 * phase_ms[1] / all, 100 * phase_ms[2] / all, 100 * phase_ms[3] / all);
  Figures f;
  f.median_ms = times[times.size() / 2];
  f.p99_ms = times[(size_t)(times.size() * 0.99)];
  f.crashed = 0;
  for (Rider *r : riders) {
    if (r->crash_timer > 0) f.crashed++;
    bike_free(r);
  }
  return f;
}

}  // namespace

int main() {
  // The bikes' collision shapes come from the data set of this build.
  setenv("ZK_HOME", RUTVALE_DATAGEN_DIR, 1);
  physics_create_world();
  make_ground();
  const double budget = 1000.0 / 128;
  // Side by side 2.4 ft apart the bar ends touch; 3 ft apart nothing does.
  Figures one = run(1, 3.0f);
  Figures touching = run(40, 2.4f);
  Figures apart = run(40, 3.0f);
  auto line = [&](const char *what, const Figures &f) {
    std::printf("%-34s median %.3f ms, p99 %.3f ms: %.1fx faster than real time, %.1fx the one-bike tick; %d crashed\n",
                what, f.median_ms, f.p99_ms, budget / f.median_ms, f.median_ms / one.median_ms, f.crashed);
  };
  line("tick, 1 bike:", one);
  line("tick, 40 bikes touching:", touching);
  line("tick, 40 bikes apart:", apart);
  // The default track's grid: two rows behind its gates, which lie down.
  free(terrain_store.heights);
  free(terrain_store.tilemap);
  terrain_clear(&terrain_store);
  track_dir = "rabbithill";
  if (track_load() && start_gate_count > 0) {
    race_lay_start_gates_down();
    Figures grid = run(40, 0);
    line("tick, 40 bikes on the track's grid:", grid);
    track_unload();
  }
  std::printf("real-time budget %.3f ms per tick\n", budget);
  physics_shutdown();
  return 0;
}
