// The rider record's accessors: clamped setters, edge-triggered shifting,
// set-up conversions, the lap list and the finished test.
#include "bike/rider.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "bike/physics.h"

namespace {

// A record as the accessors see it, without a rig.
struct TestRider {
  Rider r;
  // The memset has to come first, since it would wipe the model copy and the list set up after it.
  // The name must be one bike_model_find knows, because its result is dereferenced unchecked.
  explicit TestRider(const char *model = "tr250(2009)") {
    memset(&r, 0, sizeof r);
    r.model = *bike_model_find(model);
    grow_array_create(&r.lap_ticks, sizeof(int32_t));
  }
  ~TestRider() { grow_array_free(&r.lap_ticks); }
};

// Sets the lap globals for one test. The destructor puts back fixed values, not the ones it found,
// and clears rider_table, whose slots may point at riders on the test's stack. Tests declare it
// before their riders, so it is destroyed after them.
struct LapRules {
  LapRules(int checkpoints, int first, int normal) {
    checkpoint_count = checkpoints;
    first_lap_gate_count = first;
    normal_lap_gate_count = normal;
  }
  ~LapRules() {
    checkpoint_count = first_lap_gate_count = normal_lap_gate_count = 0;
    race_order_count = 0;
    race_start_tick = 0;
    race_finish_lap = 1000000;
    for (Rider *&slot : rider_table) slot = nullptr;
  }
};

}  // namespace

TEST(Rider, ControlSettersClampAndCrashesHoldSome) {
  TestRider t;
  Rider *r = &t.r;
  // out is the value expected with crash_timer at 0, crashed_out with it running. Throttle, dab,
  // back_up and lean drop to 0 in a crash, while clutch, brakes and steering still pass through.
  struct Case {
    void (*set)(Rider *, float);
    float *field;
    float in, out, crashed_out;
  } cases[] = {
      {rider_set_throttle, &r->throttle, 1.5f, 1, 0},
      {rider_set_throttle, &r->throttle, -2, 0, 0},
      {rider_set_throttle, &r->throttle, NAN, 0, 0},
      {rider_set_clutch, &r->clutch, 0.4f, 0.4f, 0.4f},
      {rider_set_front_brake, &r->front_brake, 1, 1, 1},
      {rider_set_rear_brake, &r->rear_brake, 7, 1, 1},
      {rider_set_steer, &r->steer, -3, -1, -1},
      {rider_set_steer, &r->steer, 0.25f, 0.25f, 0.25f},
      {rider_set_dab, &r->dab, 0.5f, 0.5f, 0},
      {rider_set_back_up, &r->back_up, 2, 1, 0},
      {rider_set_lean, &r->lean, -5, -1, 0},
      {rider_set_lean, &r->lean, 0.3f, 0.3f, 0},
  };
  for (const Case &c : cases) {
    r->crash_timer = 0;
    c.set(r, c.in);
    EXPECT_FLOAT_EQ(*c.field, c.out) << c.in;
    // The first call has left its value in the field, so a crashed setter must write the 0 itself.
    // Throttle 1.5 stores 1 here, then must fall to 0; merely ignoring the call would fail.
    r->crash_timer = 10;
    c.set(r, c.in);
    EXPECT_FLOAT_EQ(*c.field, c.crashed_out) << c.in << " while crashed";
  }
}

TEST(Rider, SetupSettersClamp) {
  TestRider t;
  Rider *r = &t.r;
  struct Case {
    void (*set)(Rider *, float);
    float *field;
    float lo, hi;
  } cases[] = {
      {rider_set_roll_damping, &r->roll_damping, 0, 200},
      {rider_set_leveling, &r->leveling, 0, 200},
      {rider_set_roll_limit_factor, &r->roll_limit_factor, 0, 64},
      {rider_set_roll_limit_angle, &r->roll_limit_angle, 0, (float)M_PI},
      {rider_set_steering_damping, &r->steering_damping, 0, 100},
      {rider_set_steering_strength, &r->steering_strength, 0, 200},
      {rider_set_max_steering_force, &r->max_steering_force, 0, 1000},
      {rider_set_direct_steering, &r->direct_steering, 0, 1},
      {rider_set_slow_damping_speed, &r->slow_damping_speed, 0, 100},
      {rider_set_slow_damping_factor, &r->slow_damping_factor, 1, 10},
      {rider_set_land_damping_falloff, &r->land_damping_falloff, 0, 1},
      {rider_set_land_damping_factor, &r->land_damping_factor, 1, 3},
      {rider_set_auto_clutch_rpms, &r->auto_clutch_rpms, 0, 5000},
      {rider_set_brake_torque, &r->brake_torque, 0, 500},
      {rider_set_rear_brake_torque, &r->rear_brake_torque, 0, 500},
      {rider_set_max_dab_speed, &r->max_dab_speed, 16, 30},
  };
  // For leveling, 0 to 200, the inputs run -100, 1000200, 100 and NaN, giving 0, 200, 100 and 0.
  // NaN comes after the midpoint so that a setter which ignores it, keeping 100, is caught.
  for (const Case &c : cases) {
    c.set(r, c.lo - 100);
    EXPECT_FLOAT_EQ(*c.field, c.lo);
    c.set(r, c.hi + 1e6f);
    EXPECT_FLOAT_EQ(*c.field, c.hi);
    float mid = 0.5f * (c.lo + c.hi);
    c.set(r, mid);
    EXPECT_FLOAT_EQ(*c.field, mid);
    c.set(r, NAN);
    EXPECT_FLOAT_EQ(*c.field, c.lo);
  }
  // The loop only tried -84 below this range. A small positive speed must also rise to the floor
  // of 16.
  rider_set_max_dab_speed(r, 5);
  EXPECT_FLOAT_EQ(r->max_dab_speed, 16);

  // Sprockets: fewer than three teeth count as three.
  rider_set_sprocket_adjustment(r, 1, -2);
  // The ratio is rear teeth over front teeth, and the adjustments add to 13 and 51. Here that is
  // 49 / 14 = 3.5; below, 13 - 20 is negative and becomes 3, giving 17.
  EXPECT_FLOAT_EQ(r->final_drive, 49.0f / 14.0f);
  rider_set_sprocket_adjustment(r, -20, 0);
  EXPECT_FLOAT_EQ(r->final_drive, 51.0f / 3.0f);

  rider_set_fork_adjustment(r, 3, 0.5f, -1, 2, 0.5f);
  EXPECT_FLOAT_EQ(r->fork_compression, 120);
  EXPECT_FLOAT_EQ(r->fork_rebound, 15);
  EXPECT_FLOAT_EQ(r->fork_spring_rate, 510.6964f);
  EXPECT_FLOAT_EQ(r->fork_preload, 0.08333334f);
  // The oil setting runs from 0.4166667 at 0 down to 0.25 at 1, so 0.5 lands halfway, at
  // 0.3333333.
  EXPECT_FLOAT_EQ(r->fork_oil_level, 0.4166667f + 0.5f * (0.25f - 0.4166667f));
  rider_set_shock_adjustment(r, 1, -1, 1, 0);
  EXPECT_FLOAT_EQ(r->shock_compression, 800);
  EXPECT_FLOAT_EQ(r->shock_rebound, 0);
  EXPECT_FLOAT_EQ(r->shock_spring_rate, 4031.814f);
  EXPECT_FLOAT_EQ(r->shock_preload, 0);
  // Spring settings outside 0 to 1 are pinned to the nearer end.
  rider_set_rider_spring(r, 2, -1);
  EXPECT_FLOAT_EQ(r->rider_yspring, 1);
  EXPECT_FLOAT_EQ(r->rider_zspring, 0);
  rider_set_rider_damping(r, 0.25f, 0.75f);
  EXPECT_FLOAT_EQ(r->rider_ydamping, 0.25f);
  EXPECT_FLOAT_EQ(r->rider_zdamping, 0.75f);
}

TEST(Rider, FlagSetters) {
  TestRider t;
  Rider *r = &t.r;
  r->flags = RIDER_FLAGS_DEFAULT;
  // The steps build on one another, so their order matters and each expected byte also shows that
  // the other bits survived. Stop-wheelies keeps the low two bits of its argument in bits 1 and 2:
  // 6 becomes 2, turning 0x09 into 0x0D. The others keep only the lowest bit, so front antilock
  // given 2 is switched off.
  struct Step {
    void (*set)(Rider *, int);
    int on;
    uint8_t flags;
  } steps[] = {
      {rider_set_stop_wheelies, 3, 0x0F},   {rider_set_stop_wheelies, 0, 0x09},
      {rider_set_stop_wheelies, 6, 0x0D},   {rider_set_front_antilock, 2, 0x05},
      {rider_set_rear_antilock, 1, 0x15},   {rider_set_auto_shift, 1, 0x35},
      {rider_set_auto_dab, 3, 0x75},        {rider_set_arcade, 1, 0xF5},
      {rider_set_arcade, 0, 0x75},          {rider_set_auto_shift, 0, 0x55},
  };
  for (const Step &s : steps) {
    s.set(r, s.on);
    EXPECT_EQ(r->flags, s.flags) << s.on;
  }
}

TEST(Rider, ShiftingActsOnEdgesAndSkipsMissingGears) {
  TestRider five("tr250(2009)");  // no sixth gear
  TestRider six("vx125");
  struct Step {
    int request, gear;
  };
  // Gears count from 0, so fifth is 4. A held 1 shifts once, and a 0 must come between two shifts
  // the same way. Up at gear 4 and down at gear 0 change nothing.
  const Step held_up[] = {{1, 1}, {1, 1}, {1, 1}, {0, 1}, {1, 2}, {0, 2}, {1, 3},
                          {0, 3}, {1, 4}, {0, 4}, {1, 4}, {0, 4}, {-1, 3}, {0, 3},
                          {-1, 2}, {-1, 2}, {0, 2}, {-1, 1}, {0, 1}, {-1, 0}, {0, 0},
                          {-1, 0}, {2, 0}};
  for (const Step &s : held_up) {
    rider_shift(&five.r, s.request);
    EXPECT_EQ(rider_get_gear(&five.r), s.gear) << s.request;
  }
  // The six-speed reaches sixth; -1, 0, -1 shifts twice.
  for (int i = 0; i < 6; i++) {
    rider_shift(&six.r, 1);
    rider_shift(&six.r, 0);
  }
  EXPECT_EQ(six.r.gear, 5);
  rider_shift(&six.r, -1);
  rider_shift(&six.r, 0);
  rider_shift(&six.r, -1);
  EXPECT_EQ(six.r.gear, 3);
  // Crashed: requests are ignored and do not arm the edge.
  rider_shift(&six.r, 0);
  // The release just before leaves shift_input at 0, so a request stored during the crash would
  // show up in the last check.
  six.r.crash_timer = 5;
  rider_shift(&six.r, 1);
  EXPECT_EQ(six.r.gear, 3);
  EXPECT_EQ(six.r.shift_input, 0);
}

TEST(Rider, LapListAndLapCounts) {
  LapRules rules(7, 3, 4);
  TestRider t;
  Rider *r = &t.r;
  // Writing entry 5 of an empty list stretches it to six entries and fills the gap with -1, the
  // same answer that reads outside the list give.
  rider_set_gate_tick(r, 5, 99);
  ASSERT_EQ(r->lap_ticks.count, 6);
  for (int i = 0; i < 5; i++) EXPECT_EQ(rider_get_gate_tick(r, i), -1);
  EXPECT_EQ(rider_get_gate_tick(r, 5), 99);
  EXPECT_EQ(rider_get_gate_tick(r, 6), -1);
  EXPECT_EQ(rider_get_gate_tick(r, -1), -1);
  // A negative index is dropped without growing the list.
  rider_set_gate_tick(r, -3, 5);
  EXPECT_EQ(r->lap_ticks.count, 6);
  // Growing past the first capacity keeps what was there.
  rider_set_gate_tick(r, 40, 7);
  EXPECT_EQ(rider_get_gate_tick(r, 5), 99);
  EXPECT_EQ(rider_get_gate_tick(r, 40), 7);

  struct Laps {
    int gates, laps;
  } laps[] = {{0, 0}, {2, 0}, {3, 1}, {6, 1}, {7, 2}, {11, 3}};
  // Below 3 gates no lap is complete; from there it is 1 + (gates - 3) / 4, rounded down. Six
  // gates give 1, seven give 2 and eleven give 3.
  for (const Laps &l : laps) {
    r->gates_passed = l.gates;
    EXPECT_EQ(rider_get_laps_completed(r), l.laps) << l.gates;
  }
  // gates_passed is still 11 here, yet without checkpoints both the lap count and the lap time
  // must be 0.
  checkpoint_count = 0;
  EXPECT_EQ(rider_get_laps_completed(r), 0);
  EXPECT_FLOAT_EQ(rider_get_lap_time(r, 1), 0);
}

TEST(Rider, LapTimes) {
  LapRules rules(7, 3, 4);
  TestRider t;
  Rider *r = &t.r;
  race_start_tick = 100;
  // Gates at ticks 200, 300, 400 (lap 1 closes), 500..800 (lap 2 closes).
  for (int i = 0; i < 7; i++) rider_set_gate_tick(r, i, 200 + 100 * i);
  r->gates_passed = 2;
  // Lap -1 asks for the latest completed lap; two gates complete none, so the time is 0.
  EXPECT_FLOAT_EQ(rider_get_lap_time(r, -1), 0);
  r->gates_passed = 7;
  EXPECT_FLOAT_EQ(rider_get_lap_time(r, 1), 300 * TICK_SECONDS);  // from the gate drop
  // Lap 2 runs from entry 2 to entry 6, 800 - 400 ticks.
  EXPECT_FLOAT_EQ(rider_get_lap_time(r, 2), 400 * TICK_SECONDS);
  EXPECT_FLOAT_EQ(rider_get_lap_time(r, -1), 400 * TICK_SECONDS);
  EXPECT_FLOAT_EQ(rider_get_lap_time(r, 3), 0);
  EXPECT_FLOAT_EQ(rider_get_lap_time(r, 0), 0);
  // Entry 2 both ends lap 1 and starts lap 2, so losing its tick leaves neither lap with a time.
  rider_set_gate_tick(r, 2, -1);
  EXPECT_FLOAT_EQ(rider_get_lap_time(r, 1), 0);
  EXPECT_FLOAT_EQ(rider_get_lap_time(r, 2), 0);
}

TEST(Rider, FinishedTestAndRewinds) {
  LapRules rules(7, 3, 4);
  TestRider leader, follower;
  rider_table[0] = &leader.r;
  rider_table[1] = &follower.r;
  race_finish_lap = 2;  // closes at entry 3 + 4 - 1 = 6
  for (int i = 0; i < 7; i++) rider_set_gate_tick(&leader.r, i, 1000 + 10 * i);
  leader.r.gates_passed = 7;
  race_order_count = 2;
  // The first number is the slot in rider_table, then gates passed and the tick of the last one:
  // 1000 + 10 * 6 = 1060.
  race_order[0] = {0, 7, 1060};
  race_order[1] = {1, 3, 0};

  // The follower's latest lap (entry 2) closed before the leader finished.
  for (int i = 0; i < 3; i++) rider_set_gate_tick(&follower.r, i, 990 + i);
  follower.r.gates_passed = 3;
  EXPECT_EQ(rider_check_finished(&follower.r), 0);
  // Closing its next lap at the very tick the leader finished: finished.
  for (int i = 3; i < 7; i++) rider_set_gate_tick(&follower.r, i, 1057 + i - 6 + 3);
  ASSERT_EQ(rider_get_gate_tick(&follower.r, 6), 1060);
  follower.r.gates_passed = 7;
  EXPECT_EQ(rider_check_finished(&follower.r), 1);
  EXPECT_EQ(follower.r.finished, 1);
  EXPECT_EQ(rider_check_finished(&leader.r), 1);

  // Raising the gates keeps the flag; lowering them (a rewind) clears it.
  rider_set_gates_passed(&follower.r, 8);
  EXPECT_EQ(follower.r.finished, 1);
  // A rewind also cuts the lap list to the new gate count, so ticks of gates no longer passed
  // cannot linger.
  rider_set_gates_passed(&follower.r, 5);
  EXPECT_EQ(follower.r.finished, 0);
  EXPECT_EQ(follower.r.lap_ticks.count, 5);
  EXPECT_EQ(follower.r.gates_passed, 5);

  // The leader not yet past the finish entry: nobody is finished.
  race_order[0].gates_passed = 6;
  leader.r.finished = 0;
  EXPECT_EQ(rider_check_finished(&leader.r), 0);
  // No classification yet.
  race_order_count = 0;
  EXPECT_EQ(rider_check_finished(&leader.r), 0);
}

TEST(Rider, DownStateAndReadAccessors) {
  TestRider t("s125");
  Rider *r = &t.r;
  EXPECT_EQ(rider_is_two_stroke(r), 1);
  EXPECT_STREQ(rider_get_model_name(r), "s125");
  EXPECT_FLOAT_EQ(rider_get_rpm_limit(r), 13750);
  // Any nonzero down_state counts as down, unless the rider has finished.
  struct Case {
    int down, finished, is_down;
  } cases[] = {{0, 0, 0}, {1, 0, 1}, {2, 0, 1}, {1, 1, 0}};
  for (const Case &c : cases) {
    r->down_state = c.down;
    r->finished = c.finished;
    EXPECT_EQ(rider_is_down(r), c.is_down);
  }
  // The last case left down_state at 1, so the 0 below comes from this call.
  rider_set_gates_passed(r, 3);
  EXPECT_EQ(r->down_state, 0);
  // A negative gate count must leave an empty list, not a negative length.
  rider_set_gates_passed(r, -2);
  EXPECT_EQ(r->lap_ticks.count, 0);
}
