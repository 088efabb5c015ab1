// A full grid on the default track, headless: 40 riders (the one human the
// lineup allows, ridden by the runner's gate controller, and 39 computer
// riders, riding the track's lines, or on a track without lines ridden by
// the controller too), for 60 simulated seconds after the gate drop. Wall time
// per race tick against the real-time budget of one tick (7.8125 ms), and
// against the same race with the human alone, measured in this run; the
// full grid with the world stepped on 1, 2, 4 and 8 threads, each against
// the one-thread race of this run (the races are the same bit for bit,
// which the figures check by a digest of every body's state at the end).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/file.h"
#include "base/settings.h"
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
  double max_ms;
  int riders, gates;
  uint64_t digest;  // every body's position and velocities at the end
};

static uint64_t digest_bodies(void) {
  uint64_t h = 1469598103934665603ull;
  for (int s = 0; s < MAX_RIDERS; s++) {
    Rider *r = rider_table[s];
    if (!r) continue;
    for (int b = 0; b < RIDER_BODIES; b++) {
      if (!r->bodies[b]) continue;
      const dReal *parts[3] = {dBodyGetPosition(r->bodies[b]), dBodyGetLinearVel(r->bodies[b]),
                               dBodyGetAngularVel(r->bodies[b])};
      for (const dReal *p : parts) {
        unsigned char bytes[3 * sizeof(dReal)];
        std::memcpy(bytes, p, sizeof bytes);
        for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
      }
    }
  }
  return h;
}

static Figures run(int riders, int threads) {
  physics_set_thread_count(threads);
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
  f.max_ms = ms.back();
  for (int s = 0; s < MAX_RIDERS; s++)
    if (rider_table[s]) {
      f.riders++;
      f.gates += rider_table[s]->gates_passed;
    }
  f.digest = digest_bodies();
  return f;
}

static std::string load_average(void) {
  char text[128] = "?";
  if (FILE *f = fopen("/proc/loadavg", "r")) {
    if (!fgets(text, sizeof text, f)) text[0] = 0;
    fclose(f);
  }
  std::string s = text;
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

int main() {
  // Every race starts from the track's own lines: none learned is kept,
  // and a home folder of its own keeps other runs' lines out.
  char home[] = "/tmp/rutvale-race-bench-XXXXXX";
  if (!mkdtemp(home)) return 1;
  setenv("XDG_DATA_HOME", home, 1);
  learn_lines = 0;
  if (!bench_open_track("race_bench", "rabbithill")) return 1;

  const double budget = 1000.0 / TICKS_PER_SECOND;
  printf("race tick, rabbithill, 60 s after the drop, headless\n");
  printf("  load average before: %s (threads by default %d)\n", load_average().c_str(), physics_threads_in_use());
  Figures alone = run(1, 1);
  printf("  1 rider, 1 thread: median %7.3f ms  p99 %7.3f ms  mean %7.3f ms  (%d gates)\n", alone.median_ms,
         alone.p99_ms, alone.mean_ms, alone.gates);
  const int counts[] = {1, 2, 4, 8};
  Figures one{};
  bool same = true;
  for (int threads : counts) {
    Figures full = run(MAX_RIDERS, threads);
    if (threads == 1) one = full;
    bool identical = full.digest == one.digest && full.gates == one.gates;
    same = same && identical;
    printf("  %d riders, %d thread%s: median %7.3f ms  p99 %7.3f ms  mean %7.3f ms  max %7.3f ms  "
           "p99 after 10 s %7.3f ms  (%d gates in all)\n",
           full.riders, threads, threads == 1 ? " " : "s", full.median_ms, full.p99_ms, full.mean_ms, full.max_ms,
           full.late_p99_ms, full.gates);
    printf("      ratio to the 7.8125 ms budget: median %.3f  p99 %.3f (targets 0.100, 0.256);"
           " speed-up on 1 thread: median %.2f  mean %.2f;  states %s\n",
           full.median_ms / budget, full.p99_ms / budget, one.median_ms / full.median_ms,
           one.mean_ms / full.mean_ms, identical ? "identical" : "DIFFER");
    if (threads == 1)
      printf("      ratio 40 riders / 1 rider (median): %.1f\n", full.median_ms / alone.median_ms);
  }
  printf("  load average after: %s\n", load_average().c_str());
  race_free_riders();
  track_unload();
  physics_shutdown();
  std::string cleanup = std::string("rm -rf '") + home + "'";
  if (system(cleanup.c_str()) != 0) fprintf(stderr, "race_bench: %s left behind\n", home);
  return same ? 0 : 1;
}
