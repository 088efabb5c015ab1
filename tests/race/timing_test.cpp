// Timing: the gate search with its half-disc test and lap lists, the finish
// rules, the cut-track penalty with whole laps taken for large ones, and the
// results file. The gates are laid out in the test; bikes are only moved to
// where their front wheel should cross.
#include "race/timing.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/file.h"
#include "base/stream.h"
#include "bike/bike_pose.h"
#include "game/command_line.h"
#include "race/demo.h"
#include "race/race.h"
#include "terrain/timing_gates.h"
#include "tests/support/bike_fixture.h"
#include "tests/support/test_files.h"

namespace {

// Three checkpoints 50 ft apart along +x, riders crossing toward +x. The
// first lap passes 0, 1, 2 and so does every lap after it: entries 2, 5,
// 8, ... close the laps.
Checkpoint course[3];
int course_laps[6] = {0, 1, 2, 0, 1 + LAP_GATE_NO_SECTION, 2};

class Timing : public ::testing::Test {
 protected:
  void SetUp() override {
    fixture_terrain(7, 2.0f, [](float, float) { return 0.0f; });
    for (int i = 0; i < 3; i++) course[i] = {100.0f + 50 * i, 0, 100, 1, 0, 0, 10, 0};
    checkpoints = course;
    checkpoint_count = 3;
    lap_gates = course_laps;
    first_lap_gate_count = 3;
    normal_lap_gate_count = 3;
    race_final = 0;
    race_order_count = 0;
    race_results_count = 0;
    race_duration = 0;
    race_laps = race_finish_lap = 3;
    race_half_lap = 2;
    race_start_tick = 500;
    race_tick = 600;
  }
  void TearDown() override {
    for (int s = 0; s < MAX_RIDERS; s++) {
      bike_free(rider_table[s]);
      rider_table[s] = nullptr;
    }
    checkpoints = nullptr;
    lap_gates = nullptr;
    checkpoint_count = first_lap_gate_count = normal_lap_gate_count = 0;
    fixture_terrain_free();
  }
  static Rider *rider(int slot) {
    Rider *r = fixture_bike(20, 20 + 10 * slot);
    r->slot = slot;
    rider_table[slot] = r;
    rider_kinds[slot] = RIDER_KIND_LOCAL;
    return r;
  }
  // The front wheel `along` ft past checkpoint cp's line and `across` ft
  // to the side, at the tick; then one timing pass.
  static void cross(Rider *r, int cp, int tick, float along = 1, float across = 0) {
    race_tick = tick;
    const Checkpoint &c = course[cp];
    dBodySetPosition(r->bodies[BODY_FRONT_WHEEL], c.x + along * c.dx, 1, c.z + along * c.dz + across);
    // Moving, so the down check leaves the rider alone.
    dBodySetLinearVel(r->bodies[BODY_FRAME], 30, 0, 0);
    race_rider_progress(r);
  }
  static std::vector<int> ticks(const Rider *r) {
    std::vector<int> t;
    for (int e = 0; e < r->lap_ticks.count; e++) t.push_back(rider_get_gate_tick(r, e));
    return t;
  }
  // A finished rider with a lap list given outright.
  static Rider *timed(int slot, const std::vector<int> &list) {
    Rider *r = rider(slot);
    for (size_t e = 0; e < list.size(); e++) rider_set_gate_tick(r, (int)e, list[e]);
    r->gates_passed = (int)list.size();
    r->finished = 1;
    return r;
  }
};

// A home folder of the test's own while it lives: the other timing tests
// write their results too, in processes of their own.
struct OwnHome {
  std::string saved;
  bool had;
  OwnHome() {
    const char *was = getenv("XDG_DATA_HOME");
    had = was != nullptr;
    saved = was ? was : "";
    setenv("XDG_DATA_HOME", test_case_dir("timing").c_str(), 1);
    file_reset_for_tests();
  }
  ~OwnHome() {
    if (had) setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else unsetenv("XDG_DATA_HOME");
    file_reset_for_tests();
  }
};

struct Visit {
  int cp;
  float along, across;
};

TEST_F(Timing, GateSearchFillsTheLapList) {
  struct Case {
    const char *what;
    std::vector<Visit> visits;  // at ticks 1000, 1100, 1200, ...
    std::vector<int> list;
    int gates;
  } cases[] = {
      {"in order into the second lap", {{0, 1, 0}, {1, 1, 0}, {2, 1, 0}, {0, 1, 0}}, {1000, 1100, 1200, 1300}, 4},
      {"short of the line, outside the half disc",
       {{0, -1, 0}, {0, 1, 11}, {0, 9.9f, 0}}, {1200}, 1},
      {"a skipped gate stays untimed", {{0, 1, 0}, {2, 1, 0}}, {1000, -1, 1100}, 3},
      {"no gate beyond an untimed lap line", {{0, 1, 0}, {1, 1, 0}, {0, 1, 0}, {1, 1, 0}}, {1000, 1100}, 2},
      {"back through a timed gate changes nothing", {{0, 1, 0}, {1, 1, 0}, {0, 1, 0}}, {1000, 1100}, 2},
      {"back through a skipped gate re-times it", {{0, 1, 0}, {2, 1, 0}, {1, 1, 0}}, {1000, 1200, 1100}, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Rider *r = rider(0);
    int tick = 1000;
    for (const Visit &v : c.visits) cross(r, v.cp, (tick += 100) - 100, v.along, v.across);
    EXPECT_EQ(ticks(r), c.list);
    EXPECT_EQ(r->gates_passed, c.gates);
    bike_free(r);
    rider_table[0] = nullptr;
  }
}

TEST_F(Timing, DownCheckCountsASlowRiderOnce) {
  Rider *r = rider(0);
  dBodySetLinearVel(r->bodies[BODY_FRAME], 1, 0, 0);
  race_tick = race_start_tick + 2 * 128;  // not yet more than 2 s after the drop
  race_rider_progress(r);
  EXPECT_EQ(r->down_state, 0);
  race_tick++;
  race_rider_progress(r);
  EXPECT_EQ(r->down_state, 2);
  cross(r, 0, 2000);  // the next gate clears it
  EXPECT_EQ(r->down_state, 0);
}

// Over 2 laps: once the leader has closed lap 2 (passed entry 5) every
// other rider finishes at its next lap line, whatever lap it is on.
TEST_F(Timing, LeaderClosingTheLastLapFinishesTheOthersAtTheirLine) {
  race_laps = race_finish_lap = 2;
  Rider *a = rider(0), *b = rider(1);
  int t = 1000;
  for (int cp = 0; cp < 2; cp++) {
    cross(a, cp, t += 50);
    cross(b, cp, t += 50);
  }
  cross(a, 2, t += 50);
  for (int cp = 0; cp < 3; cp++) cross(a, cp, t += 50);
  EXPECT_EQ(a->finished, 1);
  EXPECT_EQ(b->finished, 0);
  EXPECT_EQ(race_final, 0);
  cross(b, 2, t += 50);  // its first lap line, one lap down
  EXPECT_EQ(b->finished, 1);
  EXPECT_EQ(rider_get_laps_completed(b), 1);
  EXPECT_EQ(race_final, 1);
  EXPECT_EQ(race_results[0].slot, 0);
  EXPECT_EQ(race_results[1].slot, 1);
}

// The finish entry of a race over 2 laps is entry 5 (the line closing lap
// 2): a leader who has passed entry 4 and no more finishes nobody; once
// past entry 5 the others finish at their next lap line.
TEST_F(Timing, OthersFinishOnlyOnceTheLeaderIsPastTheFinishEntry) {
  race_laps = race_finish_lap = 2;
  Rider *a = rider(0), *b = rider(1);
  int t = 1000;
  for (int cp : {0, 1, 2, 0, 1}) cross(a, cp, t += 50);
  ASSERT_EQ(a->gates_passed, 5);
  for (int cp : {0, 1, 2}) cross(b, cp, t += 50);
  EXPECT_EQ(b->finished, 0);  // closed its lap 1 with the leader on lap 2
  cross(a, 2, t += 50);
  EXPECT_EQ(a->finished, 1);
  for (int cp : {0, 1, 2}) cross(b, cp, t += 50);
  EXPECT_EQ(b->finished, 1);
}

// A timed race of 10 minutes and 1 lap: the half-way lap is fixed at the
// first classification from 5 minutes on, and when the clock has run out
// with the leader on lap 6 the finish lap becomes 7.
TEST_F(Timing, ATimedRaceFinishesALapAfterTheClockRunsOut) {
  race_duration = 10 * 60 * 128;
  race_laps = 1;
  race_half_lap = race_finish_lap = RACE_LAP_UNSET;
  Rider *a = rider(0);
  // Three laps done at 4 minutes.
  std::vector<int> list;
  for (int e = 0; e < 9; e++) list.push_back(1000 + e * 2000);
  for (size_t e = 0; e < list.size(); e++) rider_set_gate_tick(a, (int)e, list[e]);
  a->gates_passed = 9;
  race_tick = race_duration / 2 - 1;
  race_classify();
  EXPECT_EQ(race_half_lap, RACE_LAP_UNSET);
  race_tick = race_duration / 2;
  race_classify();
  EXPECT_EQ(race_half_lap, 4);
  // Five laps done when the clock runs out.
  for (int e = 9; e < 15; e++) rider_set_gate_tick(a, e, 20000 + e * 2000);
  a->gates_passed = 15;
  race_tick = race_duration - 1;
  race_classify();
  EXPECT_EQ(race_finish_lap, RACE_LAP_UNSET);
  race_tick = race_duration;
  race_classify();
  EXPECT_EQ(race_finish_lap, 7);
  EXPECT_EQ(race_half_lap, 4);
  EXPECT_EQ(race_final, 0);
}

// Cutting out gate 1 saves 500 ticks against the 1000 the other rider took
// for that stretch: the cut time comes back with 1 s on top, which puts
// the cutter behind. The results file then lists both, CR LF throughout.
TEST_F(Timing, CuttingAcrossIsPenalisedAndResultsAreWritten) {
  std::string home = file_data_dir(0);
  std::remove((home + "results.txt").c_str());
  race_laps = race_finish_lap = 1;
  Rider *a = rider(0), *b = rider(1);
  cross(a, 0, 1000);
  cross(b, 0, 1000);
  cross(b, 2, 1500);  // across the loop
  EXPECT_EQ(b->finished, 1);
  EXPECT_EQ(race_order[0].slot, 1);  // ahead on the road
  EXPECT_EQ(race_final, 0);
  cross(a, 1, 1500);
  cross(a, 2, 2000);
  ASSERT_EQ(race_final, 1);
  ASSERT_EQ(race_results_count, 2);
  EXPECT_EQ(race_results[0].slot, 0);
  EXPECT_EQ(race_results[0].last_gate_tick, 2000);
  EXPECT_EQ(race_results[1].slot, 1);
  EXPECT_EQ(race_results[1].last_gate_tick, 1500 + (1000 + 128 - 500));

  std::string text = test_read_file(home + "results.txt");
  ASSERT_FALSE(text.empty());
  std::vector<std::string> lines;
  size_t at = 0;
  for (size_t cr; (cr = text.find("\r\n", at)) != std::string::npos; at = cr + 2)
    lines.push_back(text.substr(at, cr - at));
  EXPECT_EQ(at, text.size()) << "text after the last CR LF";
  for (const std::string &l : lines) EXPECT_EQ(l.find_first_of("\r\n"), std::string::npos) << l;
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0].rfind("Time=0.00|Laps=1|Track=", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1], " No. |         Bike | Laps | Total Time | BLap |  Best Time");
  // Total time from the drop (tick 500): 1500 ticks is 11.718 s, and the
  // cutter's 1500 + 628 ticks 12.718 s.
  EXPECT_NE(lines[2].find("|    1 |   0:11.718 |    0 |   0:00.000"), std::string::npos) << lines[2];
  EXPECT_NE(lines[3].find("|    1 |   0:12.718 |    0 |   0:00.000"), std::string::npos) << lines[3];
  // Then each rider's gates passed and its gate times, a lap to a line.
  EXPECT_EQ(lines[5], "3");
  EXPECT_EQ(lines[6], "   3.906    7.812   11.719");
  EXPECT_EQ(lines[8], "3");
  EXPECT_EQ(lines[9], "   3.906       -1    7.812");
  EXPECT_EQ(text.find(" -1 |"), std::string::npos);  // no lap count of -1
}

// A replay being played classifies its riders like a race, but the file
// keeps the player's own last results; and clock values far from any race
// still print as the times they are.
TEST_F(Timing, ResultsFileHoldsOnlyRacesRiddenHere) {
  OwnHome own;
  ASSERT_NE(file_data_dir(0), nullptr);
  std::string home = file_data_dir(0);
  ASSERT_TRUE(test_write_file(home + "results.txt", std::string("mine\r\n")));
  std::string replay = home + "played.zkdemo";
  ASSERT_TRUE(test_write_file(replay, std::string("ZK05 0 0 1 0\n")));
  demo_play_file = stream_open(replay.c_str(), "rb");
  ASSERT_NE(demo_play_file, nullptr);
  race_laps = race_finish_lap = 1;
  Rider *a = rider(0);
  for (int cp : {0, 1, 2}) cross(a, cp, 1000 + 100 * cp);
  EXPECT_EQ(race_final, 1);
  demo_play_close();
  EXPECT_EQ(test_read_file(home + "results.txt"), "mine\r\n");

  race_duration = INT32_MAX;
  race_start_tick = INT32_MIN;
  race_results_count = 1;
  race_results[0] = {0, 3, INT32_MAX};
  ASSERT_EQ(results_write(), 1);
  std::string text = test_read_file(home + "results.txt");
  EXPECT_EQ(text.rfind("Time=16777215.99|", 0), 0u) << text;
  // 2^32 - 1 ticks after the drop: 33554431.99 s.
  EXPECT_NE(text.find("| 559240:31.992 |"), std::string::npos) << text;
  EXPECT_EQ(text.find('-'), std::string::npos) << text;
}

// A penalty longer than the best lap takes whole laps (3 gates each) away,
// one per best-lap length, never below the first lap's gates.
TEST_F(Timing, PenaltyBeyondTheBestLapTakesWholeLaps) {
  struct Case {
    const char *what;
    bool reference;  // a clean rider who took 700 ticks over the cut stretch
    int gates, tick;
  } cases[] = {
      // 700 + 128 - 100 = 728: two 300-tick laps go, 128 ticks stay.
      {"two laps", true, 6, 2000 + 128},
      // No sample: 60 s + 1 s expected, far more than all three laps.
      {"down to the first lap", false, 3, 2000 + 7680 + 128 - 100 - 900},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    race_final = 0;
    race_laps = race_finish_lap = 4;
    timed(0, {1000, -1, 1100, 1200, 1300, 1400, 1500, 1600, 1700, 1800, 1900, 2000});
    if (c.reference) timed(1, {1000, 1300, 1700, 1800, 1900, 2000, 2100, 2200, 2300, 2400, 2500, 2600});
    race_classify();
    ASSERT_EQ(race_final, 1);
    const RaceOrderEntry *e = nullptr;
    for (int i = 0; i < race_results_count; i++)
      if (race_results[i].slot == 0) e = &race_results[i];
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->gates_passed, c.gates);
    EXPECT_EQ(e->last_gate_tick, c.tick);
    for (int s : {0, 1}) {
      bike_free(rider_table[s]);
      rider_table[s] = nullptr;
    }
  }
}

// The results file counts the laps a penalised rider is left with.
TEST_F(Timing, ResultsCountTheLapsLeftAfterAPenalty) {
  OwnHome own;
  race_laps = race_finish_lap = 4;
  timed(0, {1000, -1, 1100, 1200, 1300, 1400, 1500, 1600, 1700, 1800, 1900, 2000});
  timed(1, {1000, 1300, 1700, 1800, 1900, 2000, 2100, 2200, 2300, 2400, 2500, 2600});
  race_classify();
  ASSERT_EQ(race_final, 1);
  std::vector<std::string> lines = test_read_lines(std::string(file_data_dir(0)) + "results.txt");
  ASSERT_GE(lines.size(), 4u);
  // The clean rider with 4 laps, then the cutter with the 2 laps left: the
  // third column of each rider's line.
  auto laps_column = [](const std::string &line) {
    size_t a = line.find('|'), b = line.find('|', a + 1), c = line.find('|', b + 1);
    return c == std::string::npos ? -1 : atoi(line.substr(b + 1, c - b - 1).c_str());
  };
  EXPECT_EQ(laps_column(lines[2]), 4) << lines[2];
  EXPECT_EQ(laps_column(lines[3]), 2) << lines[3];
}

TEST_F(Timing, SectionTimeAveragesTheRidersWhoTimedTheStretch) {
  timed(0, {1000, 1200, 1500, 1600, 1900, 2100});
  timed(1, {1000, -1, 1700, 1800, 2000, 2600});
  timed(2, {1000, 1100, 1400});
  race_final = 1;  // classify only, no results
  race_order_count = 3;
  for (int i = 0; i < 3; i++) race_order[i] = {i, rider_table[i]->gates_passed, 0};
  // First-lap stretch 0 -> 2: riders 0 (500) and 2 (400); rider 1 has a gap.
  EXPECT_EQ(race_section_time(0, 2), 450);
  // Normal-lap stretch 3 -> 5 (entries 3..5): rider 0 500, rider 1 800.
  EXPECT_EQ(race_section_time(3, 5), 650);
  // A later lap's stretch is measured on the laps each rider rode: 6 -> 8
  // is 3 -> 5 again.
  EXPECT_EQ(race_section_time(6, 8), 650);
  // Nobody has ridden a whole lap past entry 3: one minute.
  EXPECT_EQ(race_section_time(3, 6), 7680);
}

TEST_F(Timing, ARaceWithoutRidersIsFinalAtOnceWithoutAFile) {
  std::string home = file_data_dir(0);
  std::remove((home + "results.txt").c_str());
  race_classify();
  EXPECT_EQ(race_final, 1);
  EXPECT_EQ(race_results_count, 0);
  EXPECT_FALSE(std::filesystem::exists(home + "results.txt"));
}

// A time trial is a chain of attempts: each time the rider closes a lap the
// attempt ends, the lap from entry F - 1 to entry F + N - 1 is timed, and
// the rider starts again at the lap line with the ghost rebuilt.
TEST_F(Timing, TimeTrialTimesEachLapFromTheLapLine) {
  Rider *r = rider(0);
  track_dir = "timing_fixture";  // no replays of its own
  race_time_trial = 1;
  time_trial_best = time_trial_last = 0;
  // Two gates before the lap line, as the restart leaves it; the gate
  // before is timed, or riding through it again (it is also entry 3 of
  // this short course) would re-time it.
  rider_set_gate_tick(r, 0, 39000);
  r->gates_passed = 1;
  auto ride_through = [&](int cp) {
    const dReal *w = dBodyGetPosition(r->bodies[BODY_FRONT_WHEEL]);
    const Checkpoint &c = course[cp];
    bike_translate(r, c.x + 1 - (float)w[0], 0, c.z - (float)w[2]);
    race_step();
  };
  race_tick = 40000;
  ride_through(1);
  // Closes lap 1: the attempt that had no lap ends, and the rider, put
  // back before the line, takes it again on the next tick (the clock moved
  // on before the attempt ended). The first timed lap begins.
  ride_through(2);
  EXPECT_EQ(time_trial_last, 0);
  EXPECT_EQ(r->gates_passed, 3);
  EXPECT_EQ(rider_get_gate_tick(r, 2), 40002);
  race_tick = 40500;
  for (int cp : {0, 1, 2}) ride_through(cp);  // lap line at tick 40502
  EXPECT_EQ(time_trial_last, 500);
  EXPECT_EQ(time_trial_best, 500);
  EXPECT_EQ(r->gates_passed, 3);  // back at the lap line for the next one
  race_tick = 41200;
  for (int cp : {0, 1, 2}) ride_through(cp);
  EXPECT_EQ(time_trial_last, 41202 - 40503);  // from the line taken again
  EXPECT_EQ(time_trial_best, 500);  // the slower lap keeps the best
  race_time_trial = 0;
  track_dir = nullptr;
}

}  // namespace
