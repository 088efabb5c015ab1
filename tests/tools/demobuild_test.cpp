// The replays the data set ships, as a player meets them: each default
// track has one under "demos/" in the base archive, a race of computer
// riders of the roster on that track, which the race runner plays from the
// grid to its last record with the whole field over the line; and the
// data-set build records the same bytes again.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/file.h"
#include "game/track_list.h"
#include "race/demo.h"
#include "race/race.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;

namespace {

const fs::path DATAGEN = fs::path(RUTVALE_BINARY_DIR) / "datagen";
const char *const DEMOBUILD = RUTVALE_BINARY_DIR "/tools/rutvale_demobuild";
const char *const TRACKS[] = {"rabbithill", "ridgeback", "millcreek"};

class Demos : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    home = test_scratch_dir("demobuild_home").string();
    setenv("ZK_HOME", RUTVALE_GAME_DIR, 1);
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    file_reset_for_tests();
    track_list_build();
  }
  static void TearDownTestSuite() { file_reset_for_tests(); }
  static std::string home;
};
std::string Demos::home;

std::string demo_name(const char *track) { return std::string("@demos/") + track + ".zkdemo"; }

// The header names the track and a field of the roster's riders, each on
// a bike with its skins; a race's worth of records follows.
TEST_F(Demos, EachDefaultTrackHasARaceOfComputerRidersInTheArchive) {
  for (const char *track : TRACKS) {
    SCOPED_TRACE(track);
    ASSERT_EQ(demo_play_open(demo_name(track).c_str()), 1) << demo_play_failure();
    EXPECT_STREQ(demo_track_dir, track);
    EXPECT_GE(demo_play_riders, 4);
    for (int i = 0; i < demo_play_riders; i++) {
      DemoRider rider{};
      ASSERT_EQ(demo_play_rider(i, &rider), 1);
      EXPECT_NE(rider.bike, nullptr);
      EXPECT_NE(rider.rider_texture, nullptr);
      EXPECT_NE(rider.bike_texture, nullptr);
      EXPECT_NE(rider.number, nullptr);
    }
    // The gate drop and at least a minute of riding after it.
    EXPECT_GT(demo_play_tick_count(), race_start_tick + 60 * 128);
    EXPECT_EQ(race_laps, 1);
    demo_play_close();
  }
}

// The runner plays each replay as the program does: every record, and every
// rider of it crosses the finish line (the recording runs until the last one
// has, well inside the build's cap after the winner); the replay ends on the
// record in which the last one crosses.
TEST_F(Demos, EachReplayPlaysToItsEndWithEveryRiderOverTheLine) {
  std::string py = home + "/summary.py";
  ASSERT_TRUE(test_write_file(py,
                              "import json, sys\n"
                              "d = json.load(sys.stdin)\n"
                              "done = [r['lap_ticks'][-1] for r in d['riders'] if r['finished']]\n"
                              "print(d['ticks'], len(done), len(d['riders']), max(done, default=-1))\n"));
  for (const char *track : TRACKS) {
    SCOPED_TRACE(track);
    ASSERT_EQ(demo_play_open(demo_name(track).c_str()), 1);
    int ticks = demo_play_tick_count(), riders = demo_play_riders;
    demo_play_close();
    std::string out;
    ASSERT_EQ(test_run("XDG_DATA_HOME='" + home + "' ZK_HOME='" RUTVALE_GAME_DIR
                       "' ASAN_OPTIONS=detect_leaks=0 '" RUTVALE_RACE_RUNNER "' --play '" +
                           demo_name(track) + "' | python3 '" + py + "'",
                       &out),
              0);
    int played = -1, finished = -1, seen = -1, last = -1;
    ASSERT_EQ(std::sscanf(out.c_str(), "%d %d %d %d", &played, &finished, &seen, &last), 4) << out;
    EXPECT_EQ(played, ticks);
    EXPECT_EQ(seen, riders);
    EXPECT_EQ(finished, riders) << "a rider of the replay never reaches the finish line";
    EXPECT_EQ(last, played - 1) << "the recording runs on after the last rider is in";
  }
}

TEST(DemoBuild, TheDataSetBuildRecordsTheSameBytesAgain) {
  fs::path out = fs::temp_directory_path() / ("rutvale-demos-again-" + std::to_string(getpid()));
  std::error_code error;
  fs::remove_all(out, error);
  // On two threads where the build steps on one: the count changes nothing.
  std::string command = std::string(DEMOBUILD) + " '" + DATAGEN.string() + "' --track millcreek --threads 2 --out '" +
                        out.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::string again = test_read_file(out / "demos" / "millcreek.zkdemo");
  EXPECT_FALSE(again.empty());
  EXPECT_TRUE(again == test_read_file(DATAGEN / "demos" / "millcreek.zkdemo"));
  fs::remove_all(out, error);
}

}  // namespace
