// What the computer riders cost per race tick, headless on the default
// track: 39 computer riders and one human (the runner's gate controller)
// for 60 simulated seconds after the gate drop; each tick against the bike
// simulation alone, measured in the same tick with the computer riders'
// controls held at what their driving set. And the line pick's worst tick:
// 40 computer riders all picking their first line on the grid.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/bench_track.h"
#include "bike/physics.h"
#include "bike/rider.h"
#include "race/autopilot.h"
#include "race/race.h"
#include "terrain/track.h"
#include "tools/race_drive.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Figures {
  double median_ms, p99_ms, mean_ms;
};

Figures figures(std::vector<double> ms) {
  Figures f{};
  for (double v : ms) f.mean_ms += v / (double)ms.size();
  std::sort(ms.begin(), ms.end());
  f.median_ms = ms[ms.size() / 2];
  f.p99_ms = ms[(size_t)((double)ms.size() * 0.99)];
  return f;
}

void reset(int humans) {
  int lineup[RACE_LINEUP_SLOTS] = {};
  for (int s = 0; s < RACE_LINEUP_SLOTS; s++) lineup[s] = s < humans ? LINEUP_HUMAN : LINEUP_ROBOT;
  race_tick = 0;
  if (!race_reset(lineup, 0, 0, 0, 1000, 0)) {
    fprintf(stderr, "autopilot_bench: rabbithill did not load\n");
    exit(1);
  }
}

const int TICKS = 60 * TICKS_PER_SECOND;

// The race with the computer riders driving. Each tick their driving runs
// first, on its own clock, and then the race step with their controls
// held at what it set (their slots pass for local ones for that step, so
// the step does not drive them again): the whole tick against the bike
// simulation alone, tick by tick of the same race.
void driven(std::vector<double> &whole, std::vector<double> &alone, int *gates) {
  reset(1);
  race_drive_setup();
  while (race_tick <= race_start_tick) {
    race_drive_all();
    race_step();
  }
  whole.clear();
  alone.clear();
  for (int t = 0; t < TICKS; t++) {
    auto start = Clock::now();
    race_drive_all();
    int robots[MAX_RIDERS], n = 0;
    for (int s = 0; s < MAX_RIDERS; s++)
      if (rider_table[s] && rider_kinds[s] == RIDER_KIND_ROBOT) {
        autopilot_step(rider_table[s]);
        robots[n++] = s;
      }
    for (int i = 0; i < n; i++) rider_kinds[robots[i]] = RIDER_KIND_LOCAL;
    auto held = Clock::now();
    race_step();
    auto end = Clock::now();
    for (int i = 0; i < n; i++) rider_kinds[robots[i]] = RIDER_KIND_ROBOT;
    whole.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    alone.push_back(std::chrono::duration<double, std::milli>(end - held).count());
  }
  *gates = 0;
  for (int s = 0; s < MAX_RIDERS; s++)
    if (rider_table[s]) *gates += rider_table[s]->gates_passed;
}

// The first tick on a grid of 40 computer riders: every one picks its
// first line. Timed over the computer riders' own steps of that tick.
double pick_tick_ms(int *picked) {
  reset(0);
  auto start = Clock::now();
  for (int s = 0; s < MAX_RIDERS; s++)
    if (rider_table[s] && rider_kinds[s] == RIDER_KIND_ROBOT) autopilot_step(rider_table[s]);
  double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  *picked = 0;
  for (int s = 0; s < MAX_RIDERS; s++)
    if (rider_table[s] && rider_table[s]->autopilot_line.count > 0) (*picked)++;
  return ms;
}

}  // namespace

int main() {
  if (!bench_open_track("autopilot_bench", "rabbithill")) return 1;
  if (!race_drive_store_has_lines()) {
    reset(1);
    if (!race_drive_store_has_lines()) {
      fprintf(stderr, "autopilot_bench: rabbithill has no lines; the computer riders would stand\n");
      return 1;
    }
  }
  std::vector<double> whole, alone;
  int gates = 0;
  driven(whole, alone, &gates);
  Figures drive = figures(whole), base = figures(alone);
  int picked = 0;
  double worst_pick = 0;
  for (int i = 0; i < 5; i++) worst_pick = std::max(worst_pick, pick_tick_ms(&picked));

  printf("computer riders per race tick, rabbithill, 39 computer riders + 1 human, 60 s after the drop"
         " (%d gates passed in all)\n", gates);
  printf("  whole tick:                            median %7.3f ms  p99 %7.3f ms  mean %7.3f ms\n",
         drive.median_ms, drive.p99_ms, drive.mean_ms);
  printf("  bike simulation alone (controls held): median %7.3f ms  p99 %7.3f ms  mean %7.3f ms\n",
         base.median_ms, base.p99_ms, base.mean_ms);
  printf("  ratio whole / bike simulation: median %.3f  p99 %.3f  mean %.3f\n",
         drive.median_ms / base.median_ms, drive.p99_ms / base.p99_ms, drive.mean_ms / base.mean_ms);
  printf("  the computer riders' own share (mean): %.3f ms a tick\n", drive.mean_ms - base.mean_ms);
  printf("  line pick, 40 riders on the grid: worst of 5 first ticks %.3f ms (%d riders picked), "
         "ratio to the 7.8125 ms tick %.3f\n",
         worst_pick, picked, worst_pick / (1000.0 / TICKS_PER_SECOND));
  race_free_riders();
  track_unload();
  physics_shutdown();
  return 0;
}
