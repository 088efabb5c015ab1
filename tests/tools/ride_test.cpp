// The headless ride tool on the default track: its command line and script
// errors, its CSV, and what a rider must see from the gate: the bike
// standing on its suspension and idling, full throttle shifting on the
// thresholds, steering into turns, and the same run twice the same. With
// --setup, the player's set-up as a new player gets it: standing on the gate
// without a foot down, shifting up without looping out, a steady lean, and
// what the home folder's configuration changes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_files.h"

namespace {

const char *const HEADER =
    "tick,x,y,z,vx,vy,vz,speed,roll,pitch,yaw,rpm,gear,clutch,fork,shock,front_depth,rear_depth,down,"
    "crashed";

struct Row {
  std::map<std::string, double> v;
  double operator[](const char *k) const { return v.at(k); }
};

std::string ride_command(const std::string &args, const std::string &env = "") {
  return env + " ZK_HOME=" + RUTVALE_GAME_DIR + " ASAN_OPTIONS=detect_leaks=0 " + RUTVALE_RIDE + " " + args;
}

// Runs the tool with a script; the rows of its CSV. `env` goes before the
// command (a home folder of the test's own).
std::vector<Row> ride(const std::string &args, const std::string &script, std::string *raw = nullptr,
                      const std::string &env = "") {
  std::filesystem::path dir = test_case_dir("ride");
  std::filesystem::path file = dir / "script.txt";
  test_write_file(file, script);
  std::string out;
  int code = test_run(ride_command(args + " --script " + file.string(), env), &out);
  EXPECT_EQ(code, 0) << args;
  if (raw) *raw = out;
  std::vector<Row> rows;
  std::istringstream in(out);
  std::string line, header;
  std::getline(in, header);
  EXPECT_EQ(header, HEADER);
  std::vector<std::string> names;
  std::istringstream hs(header);
  for (std::string n; std::getline(hs, n, ',');) names.push_back(n);
  while (std::getline(in, line)) {
    Row r;
    std::istringstream ls(line);
    std::string cell;
    for (size_t i = 0; std::getline(ls, cell, ','); i++) r.v[names.at(i)] = std::atof(cell.c_str());
    EXPECT_EQ(r.v.size(), names.size());
    rows.push_back(r);
  }
  return rows;
}

TEST(Ride, BadOptionsAndScriptsEndWithOneLineAndCodeTwo) {
  std::filesystem::path dir = test_case_dir("ride");
  struct Case {
    const char *args;
    const char *script;  // nullptr: no script
  } cases[] = {
      {"--frobnicate", nullptr},
      {"--ticks", nullptr},
      {"--ticks ten", nullptr},
      {"--ticks -5", nullptr},
      {"--gate 99", nullptr},
      {"--bike zx999", nullptr},
      {"--track nosuchtrack", nullptr},
      {"--script /nonexistent/script.txt", nullptr},
      {"", "0 throttle=2\n"},
      {"", "0 warp=1\n"},
      {"", "10 throttle=1\n5 throttle=0\n"},
      {"", "0 dab=0.5\n"},
      {"", "0 shift=2\n"},
      {"", "x throttle=1\n"},
      {"", "0 throttle\n"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(testing::Message() << k.args << " / " << (k.script ? k.script : ""));
    std::string args = k.args;
    if (k.script) {
      test_write_file(dir / "bad.txt", std::string(k.script));
      args += " --script " + (dir / "bad.txt").string();
    }
    std::string err;
    int code = test_run(ride_command(args + " --ticks 3 2>&1 >/dev/null"), &err);
    EXPECT_EQ(code, 2);
    ASSERT_FALSE(err.empty());
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
    EXPECT_EQ(err.rfind("rutvale_ride: ", 0), 0u) << err;
  }
}

// At the gate with the clutch lever out and the throttle shut, a foot down.
TEST(Ride, StandsOnTheGateIdlingWithoutCreeping) {
  std::vector<Row> rows = ride("--ticks 1280", "0 clutch=1 dab=1 # lever out, foot down\n");
  ASSERT_EQ(rows.size(), 1280u);
  const Row &a = rows[640], &b = rows[1279];
  for (const Row *r : {&a, &b}) {
    EXPECT_GT((*r)["fork"], 0.05);
    EXPECT_LT((*r)["fork"], 0.6);  // of 1 ft of travel
    EXPECT_GT((*r)["shock"], 0.03);
    EXPECT_LT((*r)["shock"], 0.33);  // of 0.55 rad
    EXPECT_GT((*r)["front_depth"], 0);
    EXPECT_GT((*r)["rear_depth"], 0);
    EXPECT_GE((*r)["rpm"], 750);
    EXPECT_LT((*r)["rpm"], 1250);
    EXPECT_EQ((*r)["crashed"], 0);
    EXPECT_EQ((*r)["down"], 0);
    EXPECT_EQ((*r)["gear"], 1);
    EXPECT_EQ((*r)["clutch"], 0);  // below the automatic band
    EXPECT_LT(std::fabs((*r)["roll"]), 0.1);
  }
  EXPECT_NEAR(a["rpm"], b["rpm"], 1);
  EXPECT_LT(std::hypot(a["x"] - b["x"], a["z"] - b["z"]), 0.05);
}

// Touching nothing leaves the clutch lever out, so opening the throttle alone
// rides away from the gate.
TEST(Ride, ThrottleAloneRidesAwayWithTheLeverOutByDefault) {
  std::vector<Row> rows = ride("--gate 10 --ticks 640", "128 throttle=0.5\n");
  EXPECT_GT(rows.back()["speed"], 15);
  EXPECT_EQ(rows.back()["crashed"], 0);
}

TEST(Ride, StoppedBikeFallsOverWithoutADab) {
  std::vector<Row> rows = ride("--ticks 2560", "0 clutch=1\n");
  EXPECT_GT(std::fabs(rows.back()["roll"]), 1.0);
  EXPECT_NE(rows.back()["down"], 0);
}

TEST(Ride, FullThrottleShiftsOnTheTicksAndThresholds) {
  std::vector<Row> rows = ride("--gate 10 --ticks 900", "0 clutch=1\n128 throttle=1\n");
  int shifts = 0;
  double top_gear_seen = 1;
  for (size_t i = 1; i < rows.size(); i++) {
    const Row &p = rows[i - 1], &r = rows[i];
    SCOPED_TRACE(r["tick"]);
    // Engagement follows the automatic band above 5000 rpm.
    if (r["rpm"] < 5000) {
      EXPECT_EQ(r["clutch"], 0);
    }
    if (r["rpm"] > 7000) {
      EXPECT_EQ(r["clutch"], 1);
    }
    if (r["gear"] != p["gear"]) {
      shifts++;
      EXPECT_EQ((int)r["tick"] % 32, 0);
      EXPECT_EQ(std::fabs(r["gear"] - p["gear"]), 1);
      // The engine turns with the wheel here, so its speed shows the
      // wheel's: up above 12500 rpm, down below 8000.
      if (r["gear"] > p["gear"]) {
        EXPECT_GT(p["rpm"], 11500);
      } else {
        EXPECT_LT(p["rpm"], 9000);
      }
    }
    top_gear_seen = std::fmax(top_gear_seen, r["gear"]);
    EXPECT_LT(r["rpm"], 14600);  // the torque curve's end limits the engine
  }
  EXPECT_GE(shifts, 3);
  EXPECT_GE(top_gear_seen, 4);
  EXPECT_GT(rows.back()["speed"], 60);
  EXPECT_EQ(rows.back()["crashed"], 0);
}

// In first gear the bike tops out where the gearing and the torque curve's
// end put it: 13750 rpm over 26.62 turns the 1.083 ft rear wheel at 58.6
// ft/s. On the dirt's grip full throttle from a standstill loops the bike
// over, so the launch is feathered as a rider would.
TEST(Ride, FirstGearSpeedIsTheGearings) {
  std::vector<Row> rows = ride("--gate 10 --manual-shift --ticks 1000",
                               "0 clutch=1\n128 throttle=1 lean=-1\n160 throttle=0.7\n400 throttle=1\n");
  double top = 0;
  for (const Row &r : rows) {
    EXPECT_EQ(r["gear"], 1);
    top = std::fmax(top, r["speed"]);
  }
  double gearing = 13750.0 / (2.142857 * 3.166667 * (51.0 / 13)) * M_PI / 30 * (0.75 + 0.3333333);
  EXPECT_NEAR(top, gearing, 0.04 * gearing);
  EXPECT_EQ(rows.back()["crashed"], 0);
}

TEST(Ride, SteeringRightTurnsRightLeaningIn) {
  for (const char *mode : {"", "--arcade"}) {
    SCOPED_TRACE(mode);
    std::vector<Row> rows =
        ride(std::string("--gate 10 --ticks 700 ") + mode, "0 clutch=1\n128 throttle=0.6\n400 steer=0.4 throttle=0.4\n");
    const Row &before = rows[399], &after = rows[699];
    EXPECT_GT(std::remainder(after["yaw"] - before["yaw"], 2 * M_PI), 0.2);
    double lean = 0;
    for (int i = 600; i < 700; i++) lean += rows[i]["roll"] / 100;
    EXPECT_LT(lean, -0.1);
    if (*mode) {
      EXPECT_NEAR(lean, -0.4 * M_PI / 4, 0.03);
    }
    EXPECT_EQ(after["crashed"], 0);
  }
}

TEST(Ride, SameScriptSameOutput) {
  std::string script = "0 clutch=1\n128 throttle=0.8\n300 steer=-0.3\n360 steer=0 shift=-1\n500 front=1 throttle=0\n";
  std::string a, b;
  ride("--gate 3 --ticks 700", script, &a);
  ride("--gate 3 --ticks 700", script, &b);
  EXPECT_FALSE(a.empty());
  EXPECT_EQ(a, b);
}

// The player's set-up from a home folder holding `config` (none when
// empty), through --setup.
std::vector<Row> ride_setup(const std::string &config, const std::string &args,
                            const std::string &script) {
  std::filesystem::path home = test_case_dir("ride_setup_home");
  std::filesystem::remove_all(home);
  std::filesystem::create_directories(home / "Rutvale");
  if (!config.empty()) test_write_file(home / "Rutvale" / "config", config);
  return ride("--setup " + args, script, nullptr, "XDG_DATA_HOME=" + home.string());
}

double max_of(const std::vector<Row> &rows, const char *key, size_t from, size_t to) {
  double m = -1e300;
  for (size_t i = from; i < to && i < rows.size(); i++) m = std::fmax(m, rows[i][key]);
  return m;
}

// With the configuration's defaults (arcade physics, stability 100,
// automatic shifting, "Dab When Stopped") nothing needs holding at the gate
// and the bike neither loops out nor falls in a turn.
TEST(Ride, DefaultSetUpStandsShiftsAndLeansSteadily) {
  std::vector<Row> rest = ride_setup("", "--ticks 1280", "0 throttle=0 # no dab key\n");
  ASSERT_EQ(rest.size(), 1280u);
  EXPECT_LT(std::fabs(rest.back()["roll"]), 0.1);
  EXPECT_EQ(max_of(rest, "down", 0, 1280), 0);
  EXPECT_EQ(max_of(rest, "crashed", 0, 1280), 0);

  std::vector<Row> full = ride_setup("", "--ticks 896", "0 throttle=0\n128 throttle=1\n");
  ASSERT_EQ(full.size(), 896u);
  EXPECT_GE(full.back()["gear"], 3);
  EXPECT_LT(max_of(full, "pitch", 128, 896), 0.6);
  EXPECT_EQ(max_of(full, "crashed", 0, 896), 0);

  // Steer 0.3 for 4 s from a roll, then let go.
  std::vector<Row> turn = ride_setup(
      "", "--ticks 1420", "0 throttle=0\n128 throttle=0.5\n640 steer=0.3\n1152 steer=0\n");
  ASSERT_EQ(turn.size(), 1420u);
  for (size_t i = 640 + 128; i < 1152; i++) {
    ASSERT_NEAR(turn[i]["roll"], -0.3 * M_PI / 4, 0.1) << "tick " << i;
    ASSERT_EQ(turn[i]["crashed"], 0) << "tick " << i;
  }
  EXPECT_GT(std::remainder(turn[1151]["yaw"] - turn[767]["yaw"], 2 * M_PI), 0.5);  // turning right
  EXPECT_NEAR(turn[1152 + 256]["roll"], 0, 0.1);  // 2 s after letting go
  EXPECT_EQ(max_of(turn, "down", 0, 1420), 0);
}

// What the configuration says reaches the rider: without arcade physics and
// the automatic dab a bike left alone falls over, and --arcade still
// overrides the file.
TEST(Ride, ConfigurationChangesTheSetUp) {
  const std::string no_aids = "arcade=No\nauto_dab=No\n";
  std::vector<Row> rest = ride_setup(no_aids, "--ticks 1280", "0 throttle=0\n");
  EXPECT_GT(std::fabs(rest.back()["roll"]), 1.0);

  std::vector<Row> arcade = ride_setup(no_aids, "--arcade --ticks 900",
                                       "0 throttle=0 dab=1\n128 throttle=0.5 dab=0\n500 steer=0.3\n");
  EXPECT_NEAR(arcade.back()["roll"], -0.3 * M_PI / 4, 0.05);

  std::vector<Row> manual = ride_setup("auto_shift=No\n", "--ticks 896", "0 throttle=0\n128 throttle=1\n");
  EXPECT_EQ(max_of(manual, "gear", 0, 896), 1);
}

// A bike laid down by a crash stands up again once stopped with the
// sit/dab key held.
TEST(Ride, FallenBikeStandsUpWithTheDabKey) {
  std::vector<Row> rows = ride_setup("arcade=No\nauto_dab=No\n", "--ticks 2700",
                                     "0 throttle=0 dab=1\n300 dab=0 throttle=0.7\n"
                                     "700 steer=-1 lean=1\n1000 steer=0 throttle=0 lean=0\n"
                                     "2000 dab=1\n");
  ASSERT_EQ(rows.size(), 2700u);
  EXPECT_GT(std::fabs(rows[1999]["roll"]), 1.2);  // lying on its side, stopped
  EXPECT_LT(rows[1999]["speed"], 0.5);
  EXPECT_LT(std::fabs(rows[2699]["roll"]), 0.1);
}

}  // namespace
