// The line analysis of a race reset on the default track: the three skills'
// best chains over the lines the data set ships, and over a store with all
// 45 slots of every section taken (the most a reset can meet). Wall time
// per analysis against the real-time budget of one race tick (7.8125 ms),
// and against one computer rider's pick (chain costs over 8 sections),
// measured in this run.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_track.h"
#include "race/line_analysis.h"
#include "race/line_store.h"
#include "race/race.h"
#include "terrain/track.h"

template <typename F>
static double median_ms(int runs, F &&f) {
  std::vector<double> ms;
  for (int i = 0; i < runs; i++) {
    auto start = std::chrono::steady_clock::now();
    f();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

static int lines_in_store(void) {
  int n = 0;
  for (int i = 0; i < line_store.sections * LINE_SLOTS_PER_SECTION; i++) n += line_store.slots[i].sample_count > 0;
  return n;
}

int main() {
  // A home folder of the bench's own: only the shipped lines are read.
  std::string home = (std::filesystem::temp_directory_path() / "rutvale-lines-bench-XXXXXX").string();
  if (!mkdtemp(home.data())) return 1;
  setenv("XDG_DATA_HOME", home.c_str(), 1);
  if (!bench_open_track("lines_bench", "rabbithill")) return 1;
  int lineup[RACE_LINEUP_SLOTS] = {LINEUP_ROBOT};
  if (!race_reset(lineup, 0, 0, 0, 1, 0)) return 1;
  int shipped = lines_in_store();

  static LineCostMatrix matrix;
  double pick = median_ms(200, [] { lines_chain_costs(nullptr, matrix, 1, 8, LINE_SKILL_EXPLORE); });
  double analysis = median_ms(20, [] { lines_analyze(); });

  // Every slot taken: the shipped lines of each section repeated.
  for (int s = 0; s < line_store.sections; s++) {
    LineSlot *slots = &line_store.slots[s * LINE_SLOTS_PER_SECTION];
    int have = 0;
    while (have < LINE_SLOTS_PER_SECTION && slots[have].sample_count > 0) have++;
    for (int i = have; have > 0 && i < LINE_SLOTS_PER_SECTION; i++) {
      const LineSlot &from = slots[i % have];
      slots[i] = from;
      slots[i].samples = (LineSample *)malloc(from.sample_count * sizeof(LineSample));
      memcpy(slots[i].samples, from.samples, from.sample_count * sizeof(LineSample));
      slots[i].serial = ++line_serial;
    }
  }
  double full = median_ms(10, [] { lines_analyze(); });

  const double tick_ms = 1000.0 / 128.0;
  printf("line analysis on rabbithill (%d sections)\n", line_store.sections);
  printf("  shipped lines (%d): %.2f ms per reset = %.2f ticks, %.1f picks\n", shipped, analysis,
         analysis / tick_ms, analysis / pick);
  printf("  45 lines a section (%d): %.2f ms per reset = %.2f ticks, %.1f picks\n", lines_in_store(), full,
         full / tick_ms, full / pick);
  printf("  one pick (8 sections): %.3f ms = %.3f ticks\n", pick, pick / tick_ms);
  race_free_riders();
  track_unload();
  std::filesystem::remove_all(home);
  return 0;
}
