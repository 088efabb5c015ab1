// rutvale_demobuild DATA_DIR [--track NAME] [--out DIR] [--threads N]
//
// The replays the data set ships ("demos/<track>.zkdemo"): a short race of
// computer riders on each of the default tracks, recorded by the program's
// own replay writer. It runs after the line builder, so the riders follow
// the lines the data set ships. Each race: DEMO_RIDERS computer riders from
// the middle of the grid, DEMO_LAPS lap, the roster drawn with a seed of
// the track's own; the recording runs until every rider has finished, so
// the replay shows the whole field over the line, but ends DEMO_AFTER_WINNER
// ticks after the winner did (a rider still out then is cut off) and at
// DEMO_MOST_TICKS at the latest, so no stuck rider can hold the build up.
// The simulation is deterministic and everything is seeded: the same bytes
// come out of every build. Tracks are raced side by side in child
// processes. "--track" races one track only, "--out" writes the replays
// under DIR instead, "--threads N" steps each race's world on N threads (1
// by default, as the line builder; 0 the cores, at most 8; the same bits).

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "base/file.h"
#include "base/settings.h"
#include "bike/physics.h"
#include "bike/physics_threads.h"
#include "bike/rider.h"
#include "game/command_line.h"
#include "game/track_list.h"
#include "menu/option.h"
#include "race/demo.h"
#include "race/race.h"
#include "terrain/track.h"
#include "tools/tool_args.h"
#include "tools/tool_jobs.h"

namespace fs = std::filesystem;

namespace {

// The default tracks and the seed each race's roster is drawn with.
struct DemoRace {
  const char *track;
  unsigned seed;
};
constexpr DemoRace DEMO_RACES[] = {{"rabbithill", 4101}, {"ridgeback", 4202}, {"millcreek", 4303}};
constexpr int DEMO_RIDERS = 6;
constexpr int DEMO_FIRST_GATE = 7;  // the riders take gates 7 .. 12
constexpr int DEMO_LAPS = 1;
constexpr int DEMO_SKILL = 2;       // the expert lines
constexpr int DEMO_AFTER_WINNER = 90 * TICKS_PER_SECOND;
constexpr int DEMO_MOST_TICKS = 5 * 60 * TICKS_PER_SECOND;

[[noreturn]] void fail(const std::string &what) {
  std::fprintf(stderr, "rutvale_demobuild: %s\n", what.c_str());
  std::exit(1);
}

// Whether every rider has finished; the tick the first one did (-1: none).
bool all_finished(int *first_finish) {
  bool all = true;
  for (int s = 0; s < MAX_RIDERS; s++) {
    const Rider *r = rider_table[s];
    if (!r) continue;
    if (r->finished) {
      if (*first_finish < 0) *first_finish = race_tick;
    } else {
      all = false;
    }
  }
  return all;
}

void race_track(const DemoRace &race, const fs::path &out) {
  int choice = track_list_find(race.track);
  if (choice < 0) fail(std::string("no track ") + race.track);
  track_choice.value = choice;
  physics_create_world();
  int lineup[RACE_LINEUP_SLOTS] = {};
  for (int k = 0; k < DEMO_RIDERS; k++) lineup[DEMO_FIRST_GATE + k] = LINEUP_ROBOT;
  // The roster shuffle and the gate drop follow the clock the reset finds.
  race_tick = (int)race.seed;
  if (!race_reset(lineup, 0, 1, 0, DEMO_LAPS, DEMO_SKILL)) fail(std::string("can't load the track ") + race.track);
  if (!demo_record_file) fail(std::string("can't record the race on ") + race.track);
  int first_finish = -1;
  while (!race_final && race_tick < DEMO_MOST_TICKS) {
    race_step();
    if (all_finished(&first_finish)) break;
    if (first_finish >= 0 && race_tick - first_finish >= DEMO_AFTER_WINNER) break;
  }
  if (first_finish < 0) fail(std::string("no computer rider finished on ") + race.track);
  int out_riders = 0;
  for (int s = 0; s < MAX_RIDERS; s++)
    if (rider_table[s] && !rider_table[s]->finished) out_riders++;
  if (out_riders > 0)
    std::fprintf(stderr, "rutvale_demobuild: %s: %d rider(s) still out %d s after the winner, cut off\n", race.track,
                 out_riders, (race_tick - first_finish) / TICKS_PER_SECOND);
  demo_record_stop();
  std::error_code error;
  fs::create_directories(out / "demos", error);
  fs::copy_file(fs::path(file_data_dir(0)) / "demos" / "default.zkdemo",
                out / "demos" / (std::string(race.track) + ".zkdemo"), fs::copy_options::overwrite_existing, error);
  if (error) fail(std::string("can't write the replay of ") + race.track + ": " + error.message());
  race_free_riders();
  track_unload();
  physics_shutdown();
}

void usage() {
  std::fprintf(stderr, "usage: rutvale_demobuild DATA_DIR [--track NAME] [--out DIR] [--threads N]\n");
  std::exit(2);
}

}  // namespace

int main(int argc, char **argv) {
  const char *only = nullptr, *out_arg = nullptr, *data_arg = nullptr;
  tool_name = "rutvale_demobuild";
  physics_thread_count = 1;
  for (int i = 1; i < argc; i++) {
    if (!std::strcmp(argv[i], "--track") && i + 1 < argc) {
      only = argv[++i];
    } else if (!std::strcmp(argv[i], "--out") && i + 1 < argc) {
      out_arg = argv[++i];
    } else if (!std::strcmp(argv[i], "--threads") && i + 1 < argc) {
      physics_thread_count = (int)tool_parse_count(argv[i], argv[i + 1], 0, PHYSICS_MAX_THREADS);
      i++;
    } else if (!data_arg && argv[i][0] != '-') {
      data_arg = argv[i];
    } else {
      usage();
    }
  }
  if (!data_arg) usage();
  std::error_code error;
  fs::path data = fs::absolute(data_arg, error);
  if (error || !fs::is_directory(data)) fail(std::string("no folder ") + data_arg);
  fs::path out = out_arg ? fs::absolute(out_arg, error) : data;
  // Home folders of their own: the races read the data set's lines and
  // nothing a player learned, and their recordings go nowhere else.
  std::string scratch = (fs::temp_directory_path(error) / "rutvale-demobuild-XXXXXX").string();
  if (error || !mkdtemp(scratch.data())) fail("can't make a scratch folder");
  fs::path home = scratch;
  setenv("ZK_HOME", data.c_str(), 1);
  // The races learn nothing: the shipped lines stay as the line builder
  // wrote them.
  learn_lines = 0;

  std::vector<const DemoRace *> races;
  for (const DemoRace &race : DEMO_RACES)
    if (!only || !std::strcmp(race.track, only)) races.push_back(&race);
  if (only && races.empty()) fail(std::string("no demo race on ") + only);
  bool raced = tool_run_each((int)races.size(), [&](int i) {
    // Each race records into a home folder of its own.
    const DemoRace *race = races[i];
    fs::path own = home / race->track;
    fs::create_directories(own, error);
    setenv("XDG_DATA_HOME", own.c_str(), 1);
    setenv("GRIX_LOGFILE", (own / "lastlog.txt").c_str(), 1);
    file_reset_for_tests();
    track_list_build();
    race_track(*race, out);
  });
  fs::remove_all(home, error);
  if (!raced) fail("a demo race failed");
  // The data-set builder's record of what it wrote there.
  fs::path marker = out / ".rutvale-databuild";
  if (!out_arg && fs::exists(marker, error)) {
    FILE *f = std::fopen(marker.c_str(), "a");
    bool ok = f != nullptr;
    for (const DemoRace *race : races)
      if (ok && std::fprintf(f, "demos/%s.zkdemo\n", race->track) < 0) ok = false;
    if (f && std::fclose(f) != 0) ok = false;
    if (!ok) fail("can't write " + marker.string());
  }
  return 0;
}
