// What the heads-up display works out before it draws: the pit board's gap
// and best lap, the blue flag for a rider about to be lapped, and the
// track title's lines.
#include "game/hud.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "bike/physics.h"
#include "bike/rider.h"
#include "race/race.h"
#include "terrain/track.h"

namespace {

class HudTest : public ::testing::Test {
 protected:
  void SetUp() override {
    checkpoint_count = 3;
    first_lap_gate_count = 2;
    normal_lap_gate_count = 3;
    race_start_tick = 0;
    for (int i = 0; i < 2; i++) {
      riders[i] = (Rider *)calloc(1, sizeof(Rider));
      riders[i]->lap_ticks.element_size = sizeof(int32_t);
      snprintf(riders[i]->number, sizeof riders[i]->number, "%d", 7 + 5 * i);
      rider_table[i] = riders[i];
    }
  }
  void TearDown() override {
    for (int i = 0; i < 2; i++) {
      free(riders[i]->lap_ticks.data);
      free(riders[i]);
      rider_table[i] = nullptr;
    }
    race_order_count = 0;
    checkpoint_count = first_lap_gate_count = normal_lap_gate_count = 0;
  }
  // The rider passes its gates at these ticks.
  void pass(int slot, std::initializer_list<int> ticks) {
    int i = 0;
    for (int t : ticks) rider_set_gate_tick(riders[slot], i++, t);
    riders[slot]->gates_passed = i;
  }
  void order(std::initializer_list<int> slots) {
    race_order_count = 0;
    for (int s : slots) {
      Rider *r = riders[s];
      race_order[race_order_count++] = {s, r->gates_passed,
                                        rider_get_gate_tick(r, r->gates_passed - 1)};
    }
  }
  Rider *riders[2];
};

TEST_F(HudTest, GapLeadsAndTrails) {
  // Alone: no gap.
  pass(0, {100, 200});
  order({0});
  EXPECT_EQ(hud_gap(0), 0);
  // Same gate count: the leader shows its lead, the other its deficit.
  pass(1, {110, 264});
  order({0, 1});
  EXPECT_FLOAT_EQ(hud_gap(0), 0.5f);
  EXPECT_FLOAT_EQ(hud_gap(1), -0.5f);
  // A gate ahead: compared at the last gate both passed.
  pass(0, {100, 200, 300});
  order({0, 1});
  EXPECT_FLOAT_EQ(hud_gap(1), -0.5f);
  EXPECT_FLOAT_EQ(hud_gap(0), 0.5f);
  // A tick below 1 (not set) gives no gap.
  pass(1, {0, 0});
  order({0, 1});
  EXPECT_EQ(hud_gap(1), 0);
}

TEST_F(HudTest, BestLapOnlyFromTheSecondLap) {
  // F = 2, N = 3: laps close at entries 1, 4, 7.
  pass(0, {50, 1000});
  EXPECT_EQ(hud_best_lap(0), 0);  // one lap: none
  pass(0, {50, 1000, 1500, 1700, 2000, 2300, 2600, 2900});
  // Lap 2 took 1000 ticks, lap 3 900.
  EXPECT_EQ(hud_best_lap(0), 3);
}

TEST_F(HudTest, LastLapIsTheLatestFromTheSecondOn) {
  // F = 2, N = 3: laps close at entries 1, 4, 7; lap 1 runs from the drop.
  race_time_trial = 0;
  pass(0, {50, 1000});
  EXPECT_EQ(hud_last_lap_time(0), 0);  // one lap: none shown
  pass(0, {50, 1000, 1500, 1700, 2000});
  EXPECT_FLOAT_EQ(hud_last_lap_time(0), 1000 / 128.0f);  // lap 2
  pass(0, {50, 1000, 1500, 1700, 2000, 2300, 2600, 2900});
  EXPECT_FLOAT_EQ(hud_last_lap_time(0), 900 / 128.0f);  // lap 3, not lap 2
  EXPECT_EQ(hud_last_lap_time(7), 0);                   // an empty slot
}

TEST_F(HudTest, BlueFlagForTheRiderAboutToLapYou) {
  struct Case {
    float since_gate;  // the followed rider passed the gate this long ago
    float behind;      // the lapping rider passed it this much later
    bool flag;
  } cases[] = {{10, 2.9f, true}, {10, 3.0f, false}, {16, 2.9f, false}, {15, 0, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.since_gate) + " " + std::to_string(c.behind));
    int t = 5000;
    // Rider 0 (followed): entries 0..5, entry 4 at t, entry 5 later.
    pass(0, {100, 1000, 2000, 3000, t, t + (int)(c.since_gate * 128)});
    // Rider 1, a lap ahead, at the same gate as rider 0's entry 4.
    pass(1, {90, 800, 1500, 2200, 2900, 3600, 4300, t + (int)(c.behind * 128)});
    order({1, 0});
    char text[64];
    hud_blue_flag_text(0, text, sizeof text);
    EXPECT_EQ(std::string(text), c.flag ? " 12 " : "");
    // The leader is never flagged.
    hud_blue_flag_text(1, text, sizeof text);
    EXPECT_STREQ(text, "");
  }
}

TEST(HudTitleTest, RaceLengthLines) {
  struct Case {
    int minutes, laps;
    const char *line;
  } cases[] = {{0, 5, "5 laps"}, {10, 0, "10 minutes"}, {10, 2, "10 minutes + 2 laps"}};
  const char *saved_name = track_display_name;
  track_display_name = "Rabbit Hill";
  for (const Case &c : cases) {
    race_duration = (int)(c.minutes * 60 * 128);
    race_laps = c.laps;
    char first[128], second[128];
    EXPECT_EQ(hud_title_lines(first, second), 2);
    EXPECT_STREQ(first, "Rabbit Hill");
    EXPECT_STREQ(second, c.line);
  }
  track_display_name = saved_name;
  race_duration = 0;
  race_laps = 0;
}

}  // namespace
