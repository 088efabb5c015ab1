// Race set-up and the race step: the lineup turned into riders on the grid,
// the roster shuffle and gate drop drawn from the race's generator, a reset
// that cannot load its track, the starting gates, and two runs of the same
// race ending in the same state bit for bit.
#include "race/race.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/file.h"
#include "bike/bike_pose.h"
#include "bike/physics.h"
#include "bike/rider.h"
#include "bike/state_frame.h"
#include "game/camera.h"
#include "game/command_line.h"
#include "game/track_list.h"
#include "menu/option.h"
#include "net/net.h"
#include "race/demo.h"
#include "race/roster.h"
#include "race/timing.h"
#include "terrain/statue.h"
#include "terrain/terrain.h"
#include "terrain/timing_gates.h"
#include "terrain/track.h"
#include "tests/terrain/track_fixture.h"

namespace {

// Three starting gates across the slope, riders facing -z.
const char *const THREE_GATES =
    "startinggate:\n"
    "[100 0 300] 0\n"
    "[110 0 300] 0\n"
    "[120 0 300] 0\n";

std::string three_gate_track, broken_track;

class RaceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    three_gate_track = fixture_track("three_gates", {{"timing_gates", THREE_GATES}});
    broken_track = fixture_folder("broken");
    fixture_write(broken_track, "terrain.hf", "not a height field");
    setenv("ZK_HOME", RUTVALE_GAME_DIR, 1);
    file_reset_for_tests();
    track_list_build();
    physics_create_world();
    // These races judge no learning: the shared home's lines files, which
    // other test programs read, stay as they are.
    learn_lines = 0;
  }
  static void TearDownTestSuite() {
    learn_lines = 1;
    race_free_riders();
    if (track_dir) track_unload();
    track_dir = nullptr;
    file_reset_for_tests();
  }
  void SetUp() override { race_tick = 0; }

  static int on_track(const std::string &folder) {
    int i = track_list_find(folder.c_str());
    EXPECT_GE(i, 0) << folder;
    track_choice.value = i < 0 ? 0 : i;
    return i >= 0;
  }
  // A race over `laps` on the folder from a lineup of letters as the
  // runner takes them.
  static int start(const std::string &folder, const char *letters, int laps = 1) {
    int lineup[RACE_LINEUP_SLOTS] = {};
    for (int s = 0; letters[s]; s++) {
      char k = letters[s];
      lineup[s] = k == 'h' ? LINEUP_HUMAN : k == 'c' ? LINEUP_ROBOT : k == '2' ? LINEUP_ROBOT_TWO_STROKE
                  : k == '4' ? LINEUP_ROBOT_FOUR_STROKE : LINEUP_EMPTY;
    }
    if (!on_track(folder)) return 0;
    return race_reset(lineup, 0, 0, 0, laps, 0);
  }
  static std::vector<int> occupied() {
    std::vector<int> slots;
    for (int s = 0; s < MAX_RIDERS; s++)
      if (rider_table[s]) slots.push_back(s);
    return slots;
  }
};

const dReal *frame_position(int slot) { return dBodyGetPosition(rider_table[slot]->bodies[BODY_FRAME]); }

TEST_F(RaceTest, LineupKindsBecomeRiders) {
  struct Case {
    const char *lineup;
    std::vector<int> slots;
    std::vector<int> kinds;
    int view;
  } cases[] = {
      // Nobody on the grid: one computer rider so the race has someone.
      {"", {0}, {RIDER_KIND_ROBOT}, -1},
      {"----", {0}, {RIDER_KIND_ROBOT}, -1},
      // Only the first human counts; the view follows it.
      {"hhh", {0}, {RIDER_KIND_LOCAL}, 0},
      {"-chh", {1, 2}, {RIDER_KIND_ROBOT, RIDER_KIND_LOCAL}, 2},
      {"c-c", {0, 2}, {RIDER_KIND_ROBOT, RIDER_KIND_ROBOT}, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.lineup);
    view_slot = 7;
    ASSERT_TRUE(start(three_gate_track, c.lineup));
    EXPECT_EQ(occupied(), c.slots);
    for (size_t i = 0; i < c.slots.size(); i++) EXPECT_EQ(rider_kinds[c.slots[i]], c.kinds[i]);
    if (c.view >= 0) {
      EXPECT_EQ(view_slot, c.view);
    }
    // The empty reset classifies once: every rider is in the live order.
    EXPECT_EQ(race_order_count, (int)c.slots.size());
    EXPECT_EQ(race_final, 0);
  }
}

TEST_F(RaceTest, ComputerRiderKindsPickTheirBikesAndSeriesNumbers) {
  struct Case {
    int kind;
    const char *bike_part;  // the model name holds it
    const char *number;     // nullptr: any
  } cases[] = {
      {LINEUP_ROBOT_TWO_STROKE, "125", nullptr},
      {LINEUP_ROBOT_FOUR_STROKE, "250", nullptr},
      {LINEUP_ROSTER_BASE + 42, nullptr, "42"},
      // No row numbered 7: the row at the cursor rides with that number.
      {LINEUP_ROSTER_BASE + 7, nullptr, "7"},
  };
  ASSERT_TRUE(on_track(three_gate_track));
  for (const Case &c : cases) {
    SCOPED_TRACE(c.kind);
    for (int seed : {0, 1, 2}) {
      race_tick = seed;
      int lineup[RACE_LINEUP_SLOTS] = {};
      for (int s = 0; s < 6; s++) lineup[s] = c.kind;
      ASSERT_TRUE(race_reset(lineup, 0, 0, 0, 1, 0));
      for (int s = 0; s < 6; s++) {
        ASSERT_NE(rider_table[s], nullptr);
        EXPECT_EQ(rider_kinds[s], RIDER_KIND_ROBOT);
        if (c.bike_part) {
          EXPECT_NE(strstr(rider_get_model_name(rider_table[s]), c.bike_part), nullptr);
        }
        if (c.number) {
          EXPECT_STREQ(rider_get_number(rider_table[s]), c.number);
        }
      }
    }
  }
}

// The roster order and the gate drop come from MT19937 seeded with the
// tick of the race being left, worked out here with the standard engine.
TEST_F(RaceTest, ShuffleAndGateDropFollowTheSeededGenerator) {
  for (unsigned seed : {0u, 12345u}) {
    SCOPED_TRACE(seed);
    std::mt19937 mt(seed);
    int order[ROSTER_SIZE];
    for (int i = 0; i < ROSTER_SIZE; i++) order[i] = i;
    for (int j = ROSTER_SIZE - 1; j >= 1; j--) std::swap(order[j], order[(mt() >> 16) % (unsigned)j]);
    double u = (double)(mt() & 0x7FFFFFFFu) / 2147483648.0;
    int drop = (int)((13.0 + 2.0 * u) * 128.0);

    race_tick = (int)seed;
    ASSERT_TRUE(start(three_gate_track, "ccc"));
    EXPECT_EQ(race_start_tick, drop);
    EXPECT_GE(race_start_tick, 13 * 128);
    EXPECT_LT(race_start_tick, 15 * 128);
    EXPECT_EQ(race_signal_tick, 640);
    EXPECT_EQ(race_tick, 0);
    for (int s = 0; s < 3; s++)
      EXPECT_EQ(std::string(rider_get_number(rider_table[s])), std::to_string(20 + order[s])) << s;
  }
}

TEST_F(RaceTest, RidersStandInRowsBehindTheGates) {
  ASSERT_TRUE(start(three_gate_track, "hccccccc"));
  ASSERT_EQ(start_gate_count, 3);
  // Slot s waits at gate s mod 3, row s div 3, rows 10 ft apart starting
  // 0.625 ft behind the gate (+z: the riders face -z).
  for (int s = 0; s < 8; s++) {
    float a, x, z;
    race_grid_place(s, &a, &x, &z);
    EXPECT_FLOAT_EQ(a, 0) << s;
    EXPECT_FLOAT_EQ(x, 100 + 10 * (s % 3)) << s;
    EXPECT_FLOAT_EQ(z, 300 + 10 * (s / 3 + 0.0625f)) << s;
  }
  for (int s : {3, 6}) {
    EXPECT_NEAR(frame_position(s)[0], frame_position(0)[0], 1e-4) << s;
    EXPECT_NEAR(frame_position(s)[2] - frame_position(0)[2], 10.0 * (s / 3), 1e-4) << s;
  }
  EXPECT_NEAR(frame_position(1)[0] - frame_position(0)[0], 10.0, 1e-4);
  // Each set down at the first free height above the ground under it: the
  // wheels clear the slope, and by less than the quarter-foot step.
  for (int s = 0; s < 8; s++) {
    const Rider *r = rider_table[s];
    for (dBodyID wheel : {r->bodies[BODY_FRONT_WHEEL], r->bodies[BODY_REAR_WHEEL]}) {
      const dReal *p = dBodyGetPosition(wheel);
      float ground = terrain_height_at(terrain, (float)p[0], (float)p[2]);
      float bottom = (float)p[1] - r->front_wheel.torus_radius - r->front_wheel.tyre_radius;
      EXPECT_GT(bottom, ground - 0.3f) << s;
      EXPECT_LT(bottom, ground + 1.0f) << s;
    }
  }
}

// The player's set-up reaches the local rider at every race start, so a
// setting changed between races rides in the next; computer riders keep
// their bikes' own.
TEST_F(RaceTest, TheLocalRiderStartsOnThePlayersSetUp) {
  const int saved_arcade = arcade.value, saved_dab = auto_dab.value;
  const double saved_dab_speed = max_dab_speed.value;
  struct Case {
    int arcade, auto_dab;
    double dab_mph;
  } cases[] = {{1, 1, 20}, {0, 0, 15}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "arcade " << c.arcade);
    arcade.value = c.arcade;
    auto_dab.value = c.auto_dab;
    max_dab_speed.value = c.dab_mph;
    ASSERT_TRUE(start(three_gate_track, "hc"));
    ASSERT_EQ(view_slot, 0);
    const Rider *me = rider_table[0], *robot = rider_table[1];
    ASSERT_TRUE(me && robot);
    EXPECT_EQ((me->flags & RIDER_FLAG_ARCADE) != 0, c.arcade != 0);
    EXPECT_EQ((me->flags & RIDER_FLAG_AUTO_DAB) != 0, c.auto_dab != 0);
    EXPECT_FLOAT_EQ(me->max_dab_speed, (float)(c.dab_mph * 22 / 15));
    EXPECT_EQ(robot->flags, RIDER_FLAGS_DEFAULT);
    EXPECT_FLOAT_EQ(robot->max_dab_speed, 30);  // the bike's own
  }
  arcade.value = saved_arcade;
  auto_dab.value = saved_dab;
  max_dab_speed.value = saved_dab_speed;
}

// A replay of 40 riders played with the player in slot 0 has one replay
// slot fewer than records a tick: every tick the record left over is
// skipped, so each replay rider keeps its own records to the end.
TEST_F(RaceTest, PlaybackSkipsTheRecordsBeyondItsSlots) {
  ASSERT_TRUE(start(three_gate_track, "c"));
  Rider *r = rider_table[0];
  // Rider k of tick t stands at x = 50 + 2k, z = 100 + t.
  std::string bytes = "ZK05 40 0 1 1792\n" + three_gate_track + "\n";
  for (int k = 0; k < 40; k++) bytes += "tr250(2009)||||\n" + std::to_string(k) + "\n";
  const int TICKS = 4;
  for (int t = 0; t < TICKS; t++)
    for (int k = 0; k < 40; k++) {
      const dReal *p = frame_position(0);
      bike_translate(r, 50.0f + 2 * k - (float)p[0], 0, 100.0f + t - (float)p[2]);
      unsigned char frame[FRAME_SIZE_V5];
      frame_pack(r, frame);
      bytes.append((const char *)frame, sizeof frame);
    }
  std::string path = fixture_home() + fixture_folder("surplus") + ".zkdemo";
  test_write_file(path, bytes);
  int lineup[RACE_LINEUP_SLOTS] = {LINEUP_HUMAN};
  demo_play_path = path.c_str();
  ASSERT_TRUE(race_reset(lineup, 1, 0, 0, 1, 0));
  demo_play_path = nullptr;
  ASSERT_EQ(occupied().size(), 40u);
  ASSERT_EQ(rider_kinds[0], RIDER_KIND_LOCAL);
  for (int t = 0; t < TICKS; t++) {
    if (t) race_step();
    for (int s = 1; s < MAX_RIDERS; s++) {
      ASSERT_EQ(rider_kinds[s], RIDER_KIND_REMOTE);
      EXPECT_NEAR(frame_position(s)[0], 50 + 2 * (s - 1), 0.05) << "tick " << t << " slot " << s;
      EXPECT_NEAR(frame_position(s)[2], 100 + t, 0.05) << "tick " << t << " slot " << s;
    }
  }
  race_free_riders();
}

TEST_F(RaceTest, ATrackThatFailsToLoadLeavesNoRider) {
  ASSERT_TRUE(start(three_gate_track, "hc"));
  ASSERT_EQ(occupied().size(), 2u);
  int from = console_next;
  EXPECT_EQ(start(broken_track, "hc"), 0);
  EXPECT_TRUE(occupied().empty());
  EXPECT_EQ(race_order_count, 0);
  EXPECT_EQ(track_dir, nullptr);
  EXPECT_TRUE(fixture_said(from, "did not load"));
  // And the next good reset loads again.
  ASSERT_TRUE(start(three_gate_track, "h"));
  EXPECT_EQ(occupied().size(), 1u);
}

TEST_F(RaceTest, TimeTrialStartsTheClockLateWithOneRider) {
  ASSERT_TRUE(on_track(three_gate_track));
  ASSERT_TRUE(race_reset(nullptr, 0, 0, 0, 1000, 0));
  EXPECT_EQ(race_time_trial, 1);
  EXPECT_EQ(race_tick, 38400);
  EXPECT_EQ(occupied(), std::vector<int>{0});
  EXPECT_EQ(rider_kinds[0], RIDER_KIND_LOCAL);
  EXPECT_EQ(time_trial_best, 0);
}

// A played replay ends where its race ended: the header's laps (or its
// length in time) set the finish, whatever the caller asked for.
TEST_F(RaceTest, APlayedReplayFinishesWithItsRecordedLaps) {
  struct Case {
    const char *header;
    int finish_lap, half_lap;
  } cases[] = {
      {"ZK05 1 0 2 1792", 2, 1},
      {"ZK05 1 0 5 1792", 5, 3},
      {"ZK05 1 7680 0 1792", RACE_LAP_UNSET, RACE_LAP_UNSET},
  };
  std::string path = fixture_home() + "laps.zkdemo";
  std::string frames;
  for (int t = 0; t < 8; t++) frames += std::string(39, '\x80');
  int empty[RACE_LINEUP_SLOTS] = {};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.header);
    test_write_file(path, std::string(c.header) + "\n" + three_gate_track +
                                 "\ntr250(2009)||||\n7\n" + frames);
    demo_play_path = path.c_str();
    ASSERT_TRUE(race_reset(empty, 1, 0, 0, 1000, 0));
    demo_play_path = nullptr;
    ASSERT_NE(rider_table[0], nullptr);
    EXPECT_EQ(race_finish_lap, c.finish_lap);
    EXPECT_EQ(race_half_lap, c.half_lap);
  }
  demo_play_close();
}

// Online, a local rider who leaves the grid 10 s before the drop is held
// with the brakes on until 15 s after it: 25 s in all.
TEST_F(RaceTest, FalseStartOnlineHoldsTheRiderFifteenSecondsPastTheDrop) {
  ASSERT_TRUE(start(three_gate_track, "h"));
  Rider *r = rider_table[0];
  race_tick = race_start_tick - 10 * 128;
  net_socket = 0;  // as if connected; the step never touches the socket itself
  net_client_slot = net_rider_slot = 0;
  race_step();
  EXPECT_EQ(false_start_penalty, 0);  // still on its spot
  bike_translate(r, 0, 0, -4);
  int from = console_next;
  race_step();
  EXPECT_EQ(false_start_penalty, 1920 + 1280 - 1);
  EXPECT_TRUE(fixture_said(from, "15 second false start penalty"));
  rider_set_throttle(r, 1);
  rider_set_front_brake(r, 0);
  race_step();
  EXPECT_EQ(false_start_penalty, 1920 + 1280 - 2);
  EXPECT_EQ(r->throttle, 0.0f);
  EXPECT_EQ(r->front_brake, 1.0f);
  EXPECT_EQ(r->rear_brake, 1.0f);
  net_socket = -1;
  net_client_slot = net_rider_slot = MAX_RIDERS;
}

class RaceOnRabbithill : public RaceTest {
 protected:
  static void hold(int slot, float throttle) {
    Rider *r = rider_table[slot];
    rider_set_arcade(r, 1);  // upright without a balancing controller
    rider_set_clutch(r, 1);
    rider_set_throttle(r, throttle);
    rider_set_dab(r, throttle > 0 ? 0 : 1);
  }
};

// Full throttle against the raised gate goes nowhere; after the drop the
// untouched gates fall flat in 16 ticks while the one a wheel leans on holds.
TEST_F(RaceOnRabbithill, GatesHoldTheGridUntilTheDropThenFall) {
  ASSERT_TRUE(start("rabbithill", "h"));
  ASSERT_GT(start_gate_count, 1);
  float facing[2] = {-sinf(start_gate_angles[0]), -cosf(start_gate_angles[0])};
  auto forward = [&] {
    const dReal *p = frame_position(0);
    return (float)p[0] * facing[0] + (float)p[2] * facing[1];
  };
  float at_grid = forward();
  int pushed = 0;
  Statue *gate0 = (Statue *)grow_array_at(&statues, start_gate_statues[0]);
  while (race_tick <= race_start_tick) {
    hold(0, race_tick > race_start_tick - 256 ? 0.8f : 0);
    race_step();
    pushed += gate0->last_hit_tick == race_tick - 1;
    ASSERT_LT(forward() - at_grid, 3.0f) << race_tick;
  }
  EXPECT_GT(pushed, 0);  // the bike was leaning on its gate
  for (int g = 0; g < start_gate_count; g++) EXPECT_EQ(start_gate_raise[g], 1.0f);

  int held_ticks = 0;
  for (int t = 1; t <= 16; t++) {
    hold(0, 0.8f);
    race_step();
    EXPECT_FLOAT_EQ(start_gate_raise[1], 1.0f - t / 16.0f) << t;
    held_ticks += gate0->last_hit_tick == race_tick - 1;
    // A touched gate keeps its raise for that tick.
    EXPECT_FLOAT_EQ(start_gate_raise[0], 1.0f - (t - held_ticks) / 16.0f) << t;
  }
  EXPECT_EQ(start_gate_raise[start_gate_count - 1], 0.0f);
  for (int t = 0; t < 256; t++) {
    hold(0, 0.8f);
    race_step();
  }
  EXPECT_EQ(start_gate_raise[0], 0.0f);
  EXPECT_GT(forward() - at_grid, 10.0f);  // through the open gate
}

TEST_F(RaceOnRabbithill, TimeTrialPutsTheRiderTwoGatesBeforeTheLapLine) {
  ASSERT_TRUE(on_track("rabbithill"));
  ASSERT_TRUE(race_reset(nullptr, 0, 0, 0, 1000, 0));
  ASSERT_GT(first_lap_gate_count, 2);
  int e = first_lap_gate_count - 2;
  EXPECT_EQ(occupied(), std::vector<int>{0});
  EXPECT_EQ(rider_table[0]->gates_passed, e);
  EXPECT_EQ(race_tick, 38400);
  const Checkpoint &c = checkpoints[timing_entry_checkpoint(e)];
  const dReal *p = frame_position(0);
  EXPECT_NEAR(p[0], c.x, 6);
  EXPECT_NEAR(p[2], c.z, 6);
  // Facing through the gate: forward is the frame's -z axis.
  const dReal *R = dBodyGetRotation(rider_table[0]->bodies[BODY_FRAME]);
  EXPECT_GT(-R[2] * c.dx - R[10] * c.dz, 0.99);
  EXPECT_EQ(race_order_count, 1);
  // The starting gates lie flat with the ground for the whole attempt: the
  // clock starts long after the drop, when the step no longer lowers them.
  ASSERT_GT(start_gate_count, 0);
  for (int t = 0; t < 2; t++) {
    for (int g = 0; g < start_gate_count; g++) {
      SCOPED_TRACE(g);
      EXPECT_EQ(start_gate_raise[g], 0.0f);
      Statue *st = (Statue *)grow_array_at(&statues, start_gate_statues[g]);
      float flat[9];
      terrain_orientation(flat, st->x, st->z, st->angle);
      for (int k = 0; k < 9; k++) EXPECT_NEAR(st->basis[k], flat[k], 1e-6f) << k;
    }
    race_step();
  }
}

// Same seed, same controls: the same race, bit for bit.
TEST_F(RaceOnRabbithill, TwoRunsEndInTheSameState) {
  std::vector<double> runs[2];
  for (auto &state : runs) {
    race_tick = 77;
    ASSERT_TRUE(start("rabbithill", "h-c4"));
    int ticks = race_start_tick + 384;
    while (race_tick < ticks) {
      for (int s : occupied()) hold(s, race_tick > race_start_tick ? 0.6f : 0);
      rider_set_steer(rider_table[0], race_tick % 256 < 128 ? 0.2f : -0.2f);
      race_step();
    }
    for (int s : occupied())
      for (int b = 0; b < RIDER_BODIES; b++) {
        const dReal *p = dBodyGetPosition(rider_table[s]->bodies[b]);
        const dReal *q = dBodyGetQuaternion(rider_table[s]->bodies[b]);
        state.insert(state.end(), p, p + 3);
        state.insert(state.end(), q, q + 4);
      }
    state.push_back(race_start_tick);
  }
  ASSERT_EQ(runs[0].size(), runs[1].size());
  EXPECT_EQ(memcmp(runs[0].data(), runs[1].data(), runs[0].size() * sizeof(double)), 0);
}

}  // namespace
