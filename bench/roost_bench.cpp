// Roost at a full gate: 40 riders on the default track open the throttle
// fully at the drop and ride the first 5 s, headless. The same start is run
// three times in this process: without roost (the race tick of bikes,
// collisions and the world step: the baseline), with the default roost
// frequency but no erosion (emission and flight only), and with erosion
// (every clod digs and piles ground, re-shading the samples it moves).
// Printed: wall time per tick of each run, the roost's share as the
// difference to the baseline and its ratio to the baseline, and the clods
// thrown and flying.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/file.h"
#include "bench/bench_track.h"
#include "bike/physics.h"
#include "bike/rider.h"
#include "bike/roost.h"
#include "game/track_list.h"
#include "menu/option.h"
#include "race/race.h"
#include "terrain/track.h"
#include "tools/race_drive.h"

struct Figures {
  double mean_ms, median_ms, p99_ms;
  double thrown_per_tick, flying_mean;
  int flying_max;
};

static int count_list(const RoostClod *c) {
  int n = 0;
  for (; c; c = c->next) n++;
  return n;
}

static Figures run(int frequency, float erosion) {
  int lineup[RACE_LINEUP_SLOTS] = {};
  lineup[0] = LINEUP_HUMAN;
  for (int s = 1; s < MAX_RIDERS; s++) lineup[s] = LINEUP_ROBOT;
  race_tick = 0;
  roost_frequency = frequency;
  erode = erosion;
  if (!race_reset(lineup, 0, 0, 0, 1000, 0)) {
    fprintf(stderr, "roost_bench: rabbithill did not load\n");
    exit(1);
  }
  race_drive_setup();
  while (race_tick <= race_start_tick) {
    race_drive_all(1.0f);
    race_step();
  }
  const int ticks = 5 * TICKS_PER_SECOND;
  std::vector<double> ms;
  ms.reserve(ticks);
  Figures f{};
  long thrown = 0, flying_sum = 0;
  for (int t = 0; t < ticks; t++) {
    static bool was_flying[ROOST_CLOD_COUNT];
    std::fill(was_flying, was_flying + ROOST_CLOD_COUNT, false);
    for (const RoostClod *c = roost_active; c; c = c->next) was_flying[c - roost_clods] = true;
    race_drive_all(1.0f);
    auto start = std::chrono::steady_clock::now();
    race_step();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    int after = count_list(roost_active);
    // Thrown this tick: flying now and not before (a clod leaves the tyre
    // rising, so none lands in the tick it is thrown).
    for (const RoostClod *c = roost_active; c; c = c->next) thrown += !was_flying[c - roost_clods];
    flying_sum += after;
    f.flying_max = std::max(f.flying_max, after);
  }
  for (double v : ms) f.mean_ms += v / ticks;
  std::sort(ms.begin(), ms.end());
  f.median_ms = ms[ticks / 2];
  f.p99_ms = ms[(size_t)(ticks * 0.99)];
  f.thrown_per_tick = (double)thrown / ticks;
  f.flying_mean = (double)flying_sum / ticks;
  race_free_riders();
  return f;
}

int main() {
  if (!bench_open_track("roost_bench", "rabbithill")) return 1;

  Figures none = run(0, 0);
  Figures fly = run(250, 0);
  // The erosion run last: its ruts stay in the loaded terrain.
  Figures dig = run(250, 1);
  printf("roost, rabbithill, 40 riders at full throttle for 5 s after the drop, headless\n");
  auto line = [](const char *name, const Figures &f) {
    printf("  %-28s mean %7.3f ms  median %7.3f ms  p99 %7.3f ms  flying mean %6.1f max %4d\n", name,
           f.mean_ms, f.median_ms, f.p99_ms, f.flying_mean, f.flying_max);
  };
  line("no roost (baseline):", none);
  line("frequency 250, erode 0:", fly);
  line("frequency 250, erode 1:", dig);
  printf("  roost cost per tick, emission and flight: %7.3f ms (ratio to baseline %.3f)\n",
         fly.mean_ms - none.mean_ms, (fly.mean_ms - none.mean_ms) / none.mean_ms);
  printf("  roost cost per tick, with the ground moved: %7.3f ms (ratio to baseline %.3f)\n",
         dig.mean_ms - none.mean_ms, (dig.mean_ms - none.mean_ms) / none.mean_ms);
  printf("  clods thrown per tick: %.1f (erode 0), %.1f (erode 1)\n", fly.thrown_per_tick,
         dig.thrown_per_tick);
  track_unload();
  physics_shutdown();
  return 0;
}
