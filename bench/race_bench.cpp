// A full grid on the default track, headless: 40 riders (the one human the
// lineup allows, ridden by the runner's gate controller, and 39 computer
// riders, riding the track's lines, or on a track without lines ridden by
// the controller too), for 60 simulated seconds after the gate drop. Wall time
// per race tick against the real-time budget of one tick (7.8125 ms), and
// against the same race with the human alone, measured in this run.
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
#include "game/track_list.h"
#include "menu/option.h"
#include "race/race.h"
#include "terrain/track.h"
#include "tools/race_drive.h"

struct Figures {
  double median_ms, p99_ms, mean_ms;
  double late_p99_ms;  // without the first 10 s, while the field is bunched
  int riders, gates;
};

static Figures run(int riders) {
  int lineup[RACE_LINEUP_SLOTS] = {};
  lineup[0] = LINEUP_HUMAN;
  for (int s = 1; s < riders; s++) lineup[s] = LINEUP_ROBOT;
  race_tick = 0;
  if (!race_reset(lineup, 0, 0, 0, 1000, 0)) {
    fprintf(stderr, "race_bench: rabbithill did not load\n");
    exit(1);
  }
  race_drive_setup();
  while (race_tick <= race_start_tick) {
    race_drive_all();
    race_step();
  }
  std::vector<double> ms;
  const int ticks = 60 * TICKS_PER_SECOND;
  ms.reserve(ticks);
  for (int t = 0; t < ticks; t++) {
    auto start = std::chrono::steady_clock::now();
    race_drive_all();
    race_step();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  Figures f{};
  for (double v : ms) f.mean_ms += v / ticks;
  std::vector<double> late(ms.begin() + 10 * TICKS_PER_SECOND, ms.end());
  std::sort(late.begin(), late.end());
  f.late_p99_ms = late[(size_t)(late.size() * 0.99)];
  std::sort(ms.begin(), ms.end());
  f.median_ms = ms[ticks / 2];
  f.p99_ms = ms[(size_t)(ticks * 0.99)];
  for (int s = 0; s < MAX_RIDERS; s++)
    if (rider_table[s]) {
      f.riders++;
      f.gates += rider_table[s]->gates_passed;
    }
  return f;
}

int main() {
  if (!bench_open_track("race_bench", "rabbithill")) return 1;

  Figures alone = run(1);
  Figures full = run(MAX_RIDERS);
  const double budget = 1000.0 / TICKS_PER_SECOND;
  printf("race tick, rabbithill, 60 s after the drop, headless, one core\n");
  printf("  1 rider:   median %7.3f ms  p99 %7.3f ms  mean %7.3f ms  (%d gates)\n", alone.median_ms,
         alone.p99_ms, alone.mean_ms, alone.gates);
  printf("  %d riders: median %7.3f ms  p99 %7.3f ms  mean %7.3f ms  (%d gates in all)\n", full.riders,
         full.median_ms, full.p99_ms, full.mean_ms, full.gates);
  printf("  %d riders after the first 10 s: p99 %7.3f ms\n", full.riders, full.late_p99_ms);
  printf("  ratio to the 7.8125 ms budget: median %.3f  p99 %.3f (targets 0.100, 0.256)\n",
         full.median_ms / budget, full.p99_ms / budget);
  printf("  ratio 40 riders / 1 rider (median): %.1f\n", full.median_ms / alone.median_ms);
  race_free_riders();
  track_unload();
  physics_shutdown();
  return 0;
}
