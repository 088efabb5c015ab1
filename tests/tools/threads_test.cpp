// The world stepped on 1, 2, 4 and 8 threads gives the same bytes: the
// race runner's frames and summary of a start where the bikes run into
// each other and of a grid spread out so that no two meet, and the ride
// tool's CSV of one bike riding off its gate, turning and braking.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/support/test_files.h"

namespace {

const char *const COUNTS[] = {"1", "2", "4", "8"};

std::string runner(const std::string &home, const std::string &args) {
  return "XDG_DATA_HOME='" + home + "' ZK_HOME='" RUTVALE_GAME_DIR "' ASAN_OPTIONS=detect_leaks=0 '" RUTVALE_RACE_RUNNER
         "' " + args;
}

// Python sums what the summary says of the riders: bikes, ticks touching
// another bike, bikes more than 40 ft from their grid spots.
const char *const COUNT_TOUCHES = R"PY(
import json, math, sys
d = json.load(open(sys.argv[1]))
r = d['riders']
away = sum(1 for x in r if math.hypot(x['final'][0] - x['grid'][0], x['final'][2] - x['grid'][1]) > 40)
print(len(r), sum(x['touches'] for x in r), away)
)PY";

struct Race {
  const char *name;
  const char *args;
  int min_touches;  // ticks with a bike touching another, over all bikes
};

TEST(Threads, RaceRunnerFramesAndSummaryAreTheSameOnEveryCount) {
  // Eight bikes side by side: this start's gate drops at tick 1666 and the
  // bikes bump one another (scores of ticks of touching) within the 6 s
  // after it. Three bikes eight gates apart never meet and ride apart
  // round the course for 18 s.
  const Race races[] = {
      {"a start where bikes bump", "--lineup hccccccc --seed 5 --ticks 2400", 20},
      {"a race spread out", "--lineup h-------c-------c --seed 7 --ticks 4000", 0},
  };
  std::string home = test_case_dir("threads").string();
  std::string py = home + "/touches.py";
  ASSERT_TRUE(test_write_file(py, std::string(COUNT_TOUCHES)));
  for (const Race &race : races) {
    SCOPED_TRACE(race.name);
    std::string frames_one, summary_one;
    for (const char *count : COUNTS) {
      SCOPED_TRACE(std::string(count) + " threads");
      std::string frames = home + "/frames" + count, summary = home + "/summary" + count;
      std::string out;
      ASSERT_EQ(test_run(runner(home, std::string(race.args) + " --drive gates --threads " + count + " --frames '" +
                                          frames + "' >'" + summary + "'"),
                         &out),
                0);
      std::string f = test_read_file(frames), s = test_read_file(summary);
      ASSERT_FALSE(f.empty());
      if (frames_one.empty()) {
        frames_one = f;
        summary_one = s;
        std::string facts;
        ASSERT_EQ(test_run("python3 '" + py + "' '" + summary + "'", &facts), 0);
        int riders = 0, touches = 0, away = 0;
        ASSERT_EQ(sscanf(facts.c_str(), "%d %d %d", &riders, &touches, &away), 3) << facts;
        EXPECT_GE(touches, race.min_touches) << facts;
        // The bikes have left their gates and ride the course.
        EXPECT_EQ(away, riders) << facts;
        continue;
      }
      EXPECT_EQ(f.size(), frames_one.size());
      EXPECT_TRUE(f == frames_one) << "the frames differ from the one-thread race";
      EXPECT_EQ(s, summary_one);
    }
  }
}

TEST(Threads, RideToolCsvIsTheSameOnEveryCount) {
  std::string dir = test_case_dir("threads_ride").string();
  std::string script = dir + "/script.txt";
  ASSERT_TRUE(test_write_file(script, "0 throttle=1\n300 steer=0.4 lean=0.3\n600 throttle=0 front=1 rear=1\n"
                                      "800 steer=-0.5 throttle=0.8 front=0 rear=0\n"));
  std::string one;
  for (const char *count : COUNTS) {
    SCOPED_TRACE(std::string(count) + " threads");
    std::string out;
    ASSERT_EQ(test_run(std::string("ZK_HOME='" RUTVALE_GAME_DIR "' XDG_DATA_HOME='") + dir +
                           "' ASAN_OPTIONS=detect_leaks=0 '" RUTVALE_RIDE "' --ticks 1200 --threads " + count +
                           " --script '" + script + "'",
                       &out),
              0);
    ASSERT_GT(out.size(), 1200u * 40);
    if (one.empty()) one = out;
    else EXPECT_TRUE(out == one) << "the CSV differs from the one-thread ride";
  }
}

}  // namespace
