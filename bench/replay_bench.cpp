// Replays on a full grid of the default track, headless: what recording
// (40 riders packed, written and flushed every tick) and playing back (40
// riders read and posed from their frames every tick) cost, against the
// race tick of the same 40 riders measured in this run.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "base/file.h"
#include "bench/bench_track.h"
#include "bike/physics.h"
#include "bike/rider.h"
#include "bike/state_frame.h"
#include "game/command_line.h"
#include "game/track_list.h"
#include "menu/option.h"
#include "race/demo.h"
#include "race/race.h"
#include "terrain/track.h"
#include "tools/race_drive.h"

using Clock = std::chrono::steady_clock;

static double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

static double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

int main() {
  std::string home = "/tmp/rutvale_replay_bench_" + std::to_string(getpid());
  setenv("XDG_DATA_HOME", home.c_str(), 1);
  if (!bench_open_track("replay_bench", "rabbithill")) return 1;

  int lineup[RACE_LINEUP_SLOTS] = {};
  lineup[0] = LINEUP_HUMAN;
  for (int s = 1; s < MAX_RIDERS; s++) lineup[s] = LINEUP_ROBOT;
  race_tick = 0;
  if (!race_reset(lineup, 0, 1, 0, 1000, 0) || !demo_record_file) {
    fprintf(stderr, "replay_bench: the race did not start recording\n");
    return 1;
  }
  race_drive_setup();
  const int ticks = 20 * TICKS_PER_SECOND;
  std::vector<double> step_ms, record_ms;
  while (race_tick < race_start_tick + ticks) {
    race_drive_all();
    auto start = Clock::now();
    race_step();  // records its tick too
    double whole = ms_since(start);
    start = Clock::now();
    demo_record_frame();  // once more: the recording's share alone
    double rec = ms_since(start);
    if (race_tick > race_start_tick) {
      step_ms.push_back(whole - rec);
      record_ms.push_back(rec);
    }
  }
  race_free_riders();

  // Playback of what was just written (every tick appears twice; the
  // reading and posing cost the same either way).
  demo_play_path = "@demos/default.zkdemo";
  for (int &k : lineup) k = LINEUP_EMPTY;
  demo_record_stop();
  if (!race_reset(lineup, 1, 0, 0, 1000, 0) || !demo_play_is_open()) {
    fprintf(stderr, "replay_bench: the recording did not play\n");
    return 1;
  }
  demo_play_path = nullptr;
  std::vector<double> play_ms;
  unsigned char frame[FRAME_SIZE_V5];
  for (int t = 0; t < ticks; t++) {
    auto start = Clock::now();
    for (int s = 0; s < MAX_RIDERS; s++)
      if (rider_table[s] && demo_play_read(frame, FRAME_SIZE_V5) == FRAME_SIZE_V5)
        frame_unpack(rider_table[s], frame, FRAME_VERSION, 1);
    play_ms.push_back(ms_since(start));
  }

  double step = median(step_ms), rec = median(record_ms), play = median(play_ms);
  printf("replays, rabbithill, 40 riders, 20 s after the drop, headless, one core\n");
  printf("  race tick (without recording): median %7.3f ms\n", step);
  printf("  recording one tick:            median %7.4f ms  ratio to the race tick %.4f (target < 0.05)\n",
         rec, rec / step);
  printf("  playing one tick:              median %7.4f ms  ratio to the race tick %.4f (target < 0.10)\n",
         play, play / step);
  race_free_riders();
  track_unload();
  physics_shutdown();
  std::error_code ignored;
  std::filesystem::remove_all(home, ignored);
  return 0;
}
