// Computer riders on a small flat field with lines laid into their buffers
// or a small store by hand: the start from the gate, following a straight
// line, a turn at the speed the tyres allow, slowing behind a rider ahead,
// the line each skill picks, the wait on an empty store, the drag back to
// the line, the set-down of a bike stuck fast; and the geometry and speed control they ride by.
#include "race/autopilot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "base/mem.h"
#include "base/rand.h"
#include "race/line_store.h"
#include "terrain/timing_gates.h"
#include "tests/support/bike_fixture.h"

namespace {

constexpr float PI_F = 3.14159265358979f;
constexpr float FIELD_CELL = 4.0f;  // 2^7 tiles of 8 ft: a field 1024 ft across

// A line through points p(u) for u in [0, 1], sampled every 0.25 s at the
// given speed.
template <typename Path>
std::vector<LineSample> sampled(Path path, float length, float speed) {
  std::vector<LineSample> out;
  float step = speed * 0.25f;
  for (float s = 0; s <= length; s += step) {
    float x, z;
    path(s, &x, &z);
    out.push_back({x, 0, z, speed, 0});
  }
  return out;
}

void load_buffer(Rider *r, const std::vector<LineSample> &line) {
  r->autopilot_line.count = 0;
  for (const LineSample &s : line) grow_array_append(&r->autopilot_line, &s);
  r->autopilot_sample = 0;
}

// The field, the clock with the gate dropped long ago, and no line store:
// the riders follow only what is in their buffers.
struct Field {
  std::vector<Rider *> riders;
  Field() {
    fixture_terrain(7, FIELD_CELL, [](float, float) { return 0.0f; });
    line_store_free();
    race_tick = 0;
    race_signal_tick = 0;
    race_start_tick = 0;
    rand_seed(1);
  }
  Rider *add(float x, float z, float angle, const std::vector<LineSample> &line) {
    Rider *r = fixture_bike(x, z, angle);
    int s = (int)riders.size();
    r->slot = s;
    rider_table[s] = r;
    rider_kinds[s] = RIDER_KIND_ROBOT;
    autopilot_set_personality(r, "korrin");
    load_buffer(r, line);
    riders.push_back(r);
    return r;
  }
  void tick() {
    for (Rider *r : riders) autopilot_step(r);
    fixture_tick(riders.data(), (int)riders.size());
  }
  ~Field() {
    for (size_t s = 0; s < riders.size(); s++) {
      bike_free(riders[s]);
      rider_table[s] = nullptr;
      rider_kinds[s] = RIDER_KIND_REMOTE;
    }
    fixture_terrain_free();
  }
};

float frame_x(const Rider *r) { return (float)dBodyGetPosition(r->bodies[BODY_FRAME])[0]; }
float frame_z(const Rider *r) { return (float)dBodyGetPosition(r->bodies[BODY_FRAME])[2]; }

TEST(AutopilotStart, HoldsOnTheGateAndLeavesWithinItsReaction) {
  struct Case {
    const char *personality;
    float reaction_min, reaction_max;
  } cases[] = {{"dovel", 0.2f, 0.4f}, {"sarn", 0.0f, 0.1f}, {"korrin", 0.2f, 0.4f}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.personality);
    Field f;
    race_signal_tick = 2 * TICKS_PER_SECOND;
    race_start_tick = 4 * TICKS_PER_SECOND;
    Rider *r = f.add(512, 600, 0, sampled([](float s, float *x, float *z) { *x = 512, *z = 600 - s; }, 600, 40));
    autopilot_set_personality(r, k.personality);
    load_buffer(r, sampled([](float s, float *x, float *z) { *x = 512, *z = 600 - s; }, 600, 40));
    r->autopilot_advance_tick = 30 * TICKS_PER_SECOND;
    float x0 = frame_x(r), z0 = frame_z(r);
    int released = -1;
    bool revved = false;
    while (race_tick < race_start_tick + 2 * TICKS_PER_SECOND) {
      f.tick();
      if (race_tick <= race_start_tick) {
        EXPECT_LT(std::hypot(frame_x(r) - x0, frame_z(r) - z0), 3.0f);
        EXPECT_EQ(r->crash_timer, 0);
        EXPECT_GT(r->dab, 0.0f) << "a foot down on the gate";
        revved |= r->throttle > 0;
      }
      if (released < 0 && r->clutch > 0) released = race_tick - 1;
    }
    EXPECT_TRUE(revved) << "the engine is blipped before the signal";
    ASSERT_GE(released, race_start_tick);
    float reaction = (float)(released - race_start_tick) * TICK_SECONDS;
    EXPECT_GE(reaction, k.reaction_min - TICK_SECONDS);
    EXPECT_LE(reaction, k.reaction_max + TICK_SECONDS);
    EXPECT_GT(std::hypot(frame_x(r) - x0, frame_z(r) - z0), 10.0f) << "it has left the gate";
  }
}

TEST(AutopilotLaunch, LetsTheClutchOutOverAQuarterSecond) {
  Field f;
  Rider *r = f.add(512, 512, 0, {});
  struct Case {
    float t, clutch, dab;
    bool auto_shift;
  } cases[] = {{0, 0, 1, false}, {0.1f, 0.4f, 0.6f, false}, {0.2f, 0.8f, 0.2f, true},
               {0.5f, 1, 0, true}, {-1, 0, 1, false}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.t);
    r->gear = 3;
    autopilot_launch(r, k.t);
    EXPECT_FLOAT_EQ(r->throttle, 1);
    EXPECT_NEAR(r->clutch, k.clutch, 1e-6);
    EXPECT_NEAR(r->dab, k.dab, 1e-6);
    EXPECT_EQ((r->flags & RIDER_FLAG_AUTO_SHIFT) != 0, k.auto_shift);
    if (!k.auto_shift) {
      EXPECT_EQ(r->gear, 0) << "launched in first gear";
    }
    EXPECT_EQ(r->front_brake, 0);
    EXPECT_EQ(r->rear_brake, 0);
  }
}

TEST(AutopilotPersonality, RowsByNameAndAnUnknownNameRidesAsTheFirst) {
  Field f;
  Rider *r = f.add(512, 512, 0, {});
  const char *names[] = {"dovel", "korrin", "sarn", "tester"};
  for (int i = 0; i < 4; i++) {
    autopilot_set_personality(r, names[i]);
    EXPECT_EQ(r->personality, i + 1);
  }
  autopilot_set_personality(r, "Korrin");
  EXPECT_EQ(r->personality, 1);
  autopilot_set_personality(r, "empty");
  EXPECT_EQ(r->personality, 1) << "row 0 is nobody's personality";
  EXPECT_EQ(r->autopilot_line.count, 0);
}

// Riding from standstill after the start: the launch, then driving.
void ride_from_gate(Field &f, int seconds, const std::function<void()> &each = [] {}) {
  for (Rider *r : f.riders) r->autopilot_advance_tick = 30 * TICKS_PER_SECOND;
  race_signal_tick = 0;
  race_start_tick = 1;
  for (int t = 0; t < seconds * TICKS_PER_SECOND; t++) {
    f.tick();
    each();
  }
}

TEST(AutopilotDrive, FollowsAStraightLineWithinTwoFeet) {
  Field f;
  // At an angle to the bike on the grid, so it has to steer onto it.
  const float dx = 0.1f, dz = -0.995f;
  auto straight = [=](float s, float *x, float *z) { *x = 500 + dx * s, *z = 1000 + dz * s; };
  Rider *r = f.add(500, 1000, 0, sampled(straight, 950, 50));
  auto off_line = [&] { return std::fabs((frame_x(r) - 500) * dz - (frame_z(r) - 1000) * dx); };
  float worst = 0, fastest = 0;
  ride_from_gate(f, 14, [&] {
    if (race_tick > 6 * TICKS_PER_SECOND) worst = std::fmax(worst, off_line());
    fastest = std::fmax(fastest, fixture_speed(r));
    ASSERT_EQ(r->crash_timer, 0);
  });
  EXPECT_LT(worst, 2.0f);
  EXPECT_GT(fastest, 35.0f) << "it rides the line's speed, not a crawl";
  EXPECT_LT(frame_z(r), 700.0f);
}

// A straight line at 50 ft/s whose samples 80 and 81 are airborne (a jump
// recorded by a rider with the arcade aid) at 40 ft/s: the rider keeps its
// speed in the run-up but comes to the take-off no faster than the line
// left the ground (keeping its own speed it would come at 50).
TEST(AutopilotDrive, TakesAJumpNoFasterThanTheLineLeftTheGround) {
  Field f;
  auto straight = [](float s, float *x, float *z) { *x = 500, *z = 1000 - s; };
  std::vector<LineSample> line = sampled(straight, 1100, 50);
  line[80].speed = -40;
  line[81].speed = -40;
  Rider *r = f.add(500, 1000, 0, line);
  float before = 0, at_takeoff = -1;
  ride_from_gate(f, 40, [&] {
    float p = autopilot_progress(r);
    if (p > 50 && p < 60) before = std::fmax(before, fixture_speed(r));
    if (at_takeoff < 0 && frame_z(r) <= line[80].z) at_takeoff = fixture_speed(r);
  });
  EXPECT_GT(before, 40.0f) << "the line's speed up to the jump";
  ASSERT_GE(at_takeoff, 0.0f) << "never reached the jump";
  EXPECT_LT(at_takeoff, 40.0f + 2);
  EXPECT_GT(at_takeoff, 40.0f - 6);
}

// A straight line at 34 ft/s over a row of humps, every other sample of
// samples 40 to 55 airborne: the rider rolls through the row at 12 ft/s
// and is back at the line's speed after it.
TEST(AutopilotDrive, RollsThroughARowOfHumps) {
  Field f;
  auto straight = [](float s, float *x, float *z) { *x = 500, *z = 1000 - s; };
  std::vector<LineSample> line = sampled(straight, 1100, 34);
  for (int i = 40; i < 56; i += 2) line[i].speed = -34;
  Rider *r = f.add(500, 1000, 0, line);
  float fastest_in_row = 0, before = 0, after = 0;
  ride_from_gate(f, 40, [&] {
    float p = autopilot_progress(r);
    if (p > 20 && p < 30) before = std::fmax(before, fixture_speed(r));
    if (p > 42 && p < 54) fastest_in_row = std::fmax(fastest_in_row, fixture_speed(r));
    if (p > 80 && p < 90) after = std::fmax(after, fixture_speed(r));
    ASSERT_EQ(r->crash_timer, 0);
  });
  EXPECT_GT(before, 28.0f);
  EXPECT_GT(fastest_in_row, 0.0f) << "it reached the row";
  EXPECT_LT(fastest_in_row, 12.0f + 1.5f);
  EXPECT_GT(after, 28.0f);
}

// A straight run-in, then a left-hand half circle of 50 ft, then straight
// back up the field; recorded at 50 ft/s on the straights and, through the
// turn, at `turn_speed`, braking for it over the 100 ft before.
std::vector<LineSample> turn_line(float turn_speed) {
  const float run = 250, radius = 50, arc = PI_F * radius, out_run = 300;
  std::vector<LineSample> out;
  for (float s = 0; s <= run + arc + out_run;) {
    float x, z, v = 50;
    if (s <= run) {
      x = 300, z = 900 - s;
      if (s > run - 100) v = 50 + (turn_speed - 50) * (s - (run - 100)) / 100;
    } else if (s <= run + arc) {
      float a = (s - run) / radius;
      x = 300 - radius + radius * std::cos(a);
      z = 900 - run - radius * std::sin(a);
      v = turn_speed;
    } else {
      x = 300 - 2 * radius, z = 900 - run + (s - run - arc);
    }
    out.push_back({x, 0, z, v, 0});
    s += v * 0.25f;
  }
  return out;
}

TEST(AutopilotDrive, TakesAFiftyFootTurnAtTheSpeedTheTyresAllow) {
  for (float mu : {1.0f, 0.5f}) {
    SCOPED_TRACE(mu);
    FixtureGround g;
    g.mu = mu;
    Field f;
    fixture_terrain(7, FIELD_CELL, [](float, float) { return 0.0f; }, g);
    // The tyres hold a lean of atan(mu): v^2 = mu g R.
    float allowed = std::sqrt(mu * 32 * 50);
    Rider *r = f.add(300, 900, 0, turn_line(allowed * 0.9f));
    const float cx = 250, cz = 650;
    float worst = 0, speed_sum = 0, lean_most = 0;
    int in_turn = 0;
    ride_from_gate(f, 18, [&] {
      ASSERT_EQ(r->crash_timer, 0) << "no fall";
      float roll = bike_roll_angle(r->bodies[BODY_FRAME]);
      ASSERT_LT(std::fabs(roll), 1.2f) << "not down on its side";
      float dx = frame_x(r) - cx, dz = frame_z(r) - cz;
      if (dz < 0) {  // the half circle
        worst = std::fmax(worst, std::fabs(std::hypot(dx, dz) - 50));
        speed_sum += fixture_speed(r);
        lean_most = std::fmax(lean_most, std::fabs(roll));
        in_turn++;
      }
    });
    ASSERT_GT(in_turn, 0) << "it reached the turn";
    float mean = speed_sum / (float)in_turn;
    EXPECT_LT(mean, allowed);
    EXPECT_GT(mean, allowed * 0.6f);
    EXPECT_LT(lean_most, std::atan(mu) + 0.1f) << "within the friction angle";
    EXPECT_LT(worst, 10.0f);
    EXPECT_GT(frame_z(r), 680.0f) << "out of the turn and back up the field";
  }
}

TEST(AutopilotDrive, SlowsBehindASlowerRiderAhead) {
  auto lane = [](float s, float *x, float *z) { *x = 500, *z = 1000 - s; };
  float alone = 0, behind = 0, gap_min = 1e9f;
  for (int with_leader = 0; with_leader < 2; with_leader++) {
    Field f;
    Rider *r = f.add(500, 1000, 0, sampled(lane, 950, 60));
    Rider *slow = nullptr;
    if (with_leader) slow = f.add(500, 960, 0, sampled([](float s, float *x, float *z) { *x = 500, *z = 960 - s; }, 900, 20));
    ride_from_gate(f, 10, [&] {
      if (slow) gap_min = std::fmin(gap_min, frame_z(r) - frame_z(slow));
    });
    (with_leader ? behind : alone) = fixture_speed(r);
    if (slow) {
      EXPECT_EQ(slow->crash_timer, 0);
      EXPECT_EQ(r->crash_timer, 0);
    }
  }
  EXPECT_GT(alone, 45.0f);
  EXPECT_LT(behind, 30.0f) << "held near the leader's speed";
  EXPECT_GT(gap_min, 4.0f) << "never ran into it";
}

// Two bikes at 40 ft/s side by side, 3 ft apart and closing at 10 degrees,
// well into the race: each lies ahead along the other's own heading, but
// only the one behind along both headings gives way (each following the
// other brought both to a stop).
TEST(AutopilotDrive, OfTwoBikesClosingSideBySideOnlyTheOneBehindGivesWay) {
  auto lane = [](float x0) {
    return sampled([=](float s, float *x, float *z) { *x = x0, *z = 1000 - s; }, 900, 40);
  };
  Field f;
  Rider *left = f.add(500, 1000, 0, lane(500));
  Rider *right = f.add(503, 1000.1f, 0, lane(503));
  race_tick = 20 * TICKS_PER_SECOND;
  const float a = 10 * PI_F / 180;
  struct Set {
    Rider *r;
    float sx;
  } sets[] = {{left, std::sin(a / 2)}, {right, -std::sin(a / 2)}};
  // Settled on their wheels, then set rolling; one step finds the ground.
  for (int t = 0; t < TICKS_PER_SECOND / 4; t++) fixture_tick(f.riders.data(), 2);
  for (const Set &k : sets) {
    k.r->autopilot_advance_tick = race_tick;
    k.r->autopilot_sample = 2;
    k.r->gates_passed = 1;
    for (int b = 0; b < RIDER_BODIES; b++) dBodySetLinearVel(k.r->bodies[b], 40 * k.sx, 0, -40 * std::cos(a / 2));
  }
  fixture_tick(f.riders.data(), 2);
  ASSERT_GT(right->rear_wheel.contact.depth, 0) << "on the ground";
  autopilot_drive(left);
  autopilot_drive(right);
  EXPECT_EQ(left->front_brake, 0.0f) << "the one ahead rides on";
  EXPECT_GT(right->front_brake, 0.5f) << "the one behind gives way";
}

TEST(AutopilotGeometry, TurnRadiusTowardAPoint) {
  Field f;
  Rider *r = f.add(500, 500, 0, {});
  HeadingFrame h;
  autopilot_heading_frame(r, &h);  // at rest: heading -z, right +x
  EXPECT_FLOAT_EQ(h.lateral[0], 1);
  float p0 = (float)dBodyGetPosition(r->bodies[BODY_FRAME])[0];
  float z0 = (float)dBodyGetPosition(r->bodies[BODY_FRAME])[2];
  struct Case {
    float x, z, lean_radius, radius;
  } cases[] = {
      // Nearly upright: the point is pushed out to (3x, z).
      {10, -30, 1e9f, (900 + 900) / 60.0f},
      {-10, -30, 1e9f, -(900 + 900) / 60.0f},
      // Behind: a tight turn to its side.
      {5, 10, 1e9f, 10},
      {-5, 10, 1e9f, -10},
      // Already on a circle through the point: it stays on that circle.
      {20, -20, 20, 20},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(testing::Message() << k.x << " " << k.z << " " << k.lean_radius);
    float point[3] = {p0 + k.x, 0, z0 + k.z};
    EXPECT_NEAR(autopilot_turn_radius(r, k.lean_radius, &h, point), k.radius, 0.02f * std::fabs(k.radius));
  }
  // A point dead ahead does not divide by zero.
  float ahead[3] = {p0, 0, z0 - 30};
  EXPECT_TRUE(std::isfinite(autopilot_turn_radius(r, 1e9f, &h, ahead)));

  float corners[4][3], centre[3] = {0, 0, 0};
  autopilot_box_corners(corners, centre, &h, -2, 4, 2, -10);
  const float want[4][2] = {{-2, 4}, {-2, -10}, {2, -10}, {2, 4}};  // lateral, back
  for (int i = 0; i < 4; i++) {
    EXPECT_FLOAT_EQ(corners[i][0], want[i][0]);
    EXPECT_FLOAT_EQ(corners[i][2], want[i][1]);
  }
}

TEST(AutopilotSpeedControl, ThrottleAndBrakesTowardTheTargetSpeed) {
  Field f;
  Rider *r = f.add(500, 500, 0, {});
  for (int t = 0; t < 64; t++) fixture_tick(r);
  ASSERT_GT(r->rear_wheel.contact.depth, 0);
  struct Case {
    float v, s, throttle, brake;
  } cases[] = {{10, 20, 1, 0}, {19.5f, 20, 0.5f, 0}, {20, 20, 0, 0}, {20.5f, 20, 0, 0.5f}, {30, 20, 0, 1}};
  for (const Case &k : cases) {
    SCOPED_TRACE(testing::Message() << k.v << " " << k.s);
    autopilot_speed_control(r, k.v, k.s);
    EXPECT_NEAR(r->throttle, k.throttle, 1e-5);
    EXPECT_NEAR(r->front_brake, k.brake, 1e-5);
    EXPECT_NEAR(r->rear_brake, k.brake, 1e-5);
    EXPECT_EQ(r->clutch, 1) << "in gear the clutch is in";
  }
}

TEST(AutopilotProgress, WhereTheBikeIsAlongItsBuffer) {
  Field f;
  // Samples every 10 ft straight ahead (-z) from 25 ft behind the frame.
  std::vector<LineSample> line;
  Rider *r = f.add(500, 500, 0, {});
  float z0 = frame_z(r);
  for (int i = 0; i < 10; i++) line.push_back({500, 0, z0 + 25 - 10 * i, 30, 0});
  load_buffer(r, line);
  struct Case {
    int target;
    float progress;
  } cases[] = {{0, 0}, {2, 2}, {6, 3.5f}, {9, 3.5f}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.target);
    r->autopilot_sample = k.target;
    EXPECT_NEAR(autopilot_progress(r), k.progress, 0.02f);
  }
}

// A store of one first-lap section and a normal lap of one, laid on a
// circle of 100 ft round (400, 900): the first section's lines run the
// quarter before (500, 900), the normal lap's line the whole circle from
// there, so every chain closes on itself. Lines differ only in what their
// tests say.
struct CircleStore {
  static LineSample at(float a) {
    return {400 + 100 * std::cos(a), 0, 900 - 100 * std::sin(a), 30, 0};
  }
  CircleStore() {
    first_lap_sections = 1;
    normal_lap_sections = 1;
    line_store_create(2);
  }
  ~CircleStore() {
    line_store_free();
    first_lap_sections = normal_lap_sections = 0;
  }
  // A line into slot i of store section s; its serial.
  int put(int s, int i, float from, float to, int tests, int section_time) {
    std::vector<LineSample> line;
    for (float a = from; a <= to + 1e-4f; a += 0.1f) line.push_back(at(a));
    LineSlot *slot = &line_store.slots[s * LINE_SLOTS_PER_SECTION + i];
    slot->samples = (LineSample *)mem_alloc(line.size() * sizeof(LineSample));
    std::memcpy(slot->samples, line.data(), line.size() * sizeof(LineSample));
    slot->sample_count = (int)line.size();
    slot->section_time = slot->two_section_time = section_time;
    slot->tests = tests;
    slot->section_time_sum = tests * section_time;
    slot->two_section_time_sum = tests * 2 * section_time;
    slot->tick_last_picked = -1000000;
    slot->serial = ++line_serial;
    return slot->serial;
  }
};

TEST(AutopilotPick, EachSkillPicksByItsCostsAndALeaderFarAheadRidesEasier) {
  Field f;
  CircleStore store;
  // Section 0: a fast line tested 3 times, a slower one tested 10 times, an
  // untried one.
  int fast = store.put(0, 0, -1.5f, -0.1f, 3, 600);
  int steady = store.put(0, 1, -1.5f, -0.1f, 10, 700);
  int untried = store.put(0, 2, -1.5f, -0.1f, 0, 650);
  store.put(1, 0, 0, 6.2f, 10, 1500);
  LineSample start = CircleStore::at(-1.5f);
  struct Case {
    const char *personality;
    float lead;  // seconds ahead of the second rider, < 0 not leading
    int want;
  } cases[] = {
      {"korrin", -1, fast},     // expert: one test is enough, the fastest
      {"sarn", -1, steady},     // amateur: five tests or no line
      {"dovel", -1, steady},    // novice likewise
      {"tester", -1, untried},  // explores the line tried least
      {"tester", 30, untried},  // whatever its lead
      {"korrin", 5, fast},      // leading by less than its gap
      {"korrin", 11, steady},   // more than 10 s ahead: the amateur's pick
  };
  Rider *r = f.add(start.x, start.z, 0, {});
  Rider *second = f.add(start.x + 200, start.z, 0, {});
  rider_kinds[1] = RIDER_KIND_LOCAL;
  for (const Case &k : cases) {
    SCOPED_TRACE(testing::Message() << k.personality << " " << k.lead);
    autopilot_set_personality(r, k.personality);
    race_tick = 20 * TICKS_PER_SECOND;
    race_order_count = 0;
    if (k.lead >= 0) {
      rider_set_gate_tick(r, 0, 100);
      rider_set_gate_tick(second, 0, 100 + (int)(k.lead * TICKS_PER_SECOND));
      race_order[0] = {0, 1, 100};
      race_order[1] = {1, 1, 100 + (int)(k.lead * TICKS_PER_SECOND)};
      race_order_count = 2;
    }
    for (int i = 0; i < LINE_SLOTS_PER_SECTION * 2; i++) line_store.slots[i].tick_last_picked = -1000000;
    autopilot_step(r);
    EXPECT_EQ(r->driven_line_ids[0], k.want);
    EXPECT_EQ(r->autopilot_section, 1);
    EXPECT_GT(r->autopilot_line.count, 5);
  }
  race_order_count = 0;
}

TEST(AutopilotPick, AnEmptyStoreLeavesTheRiderOnTheGate) {
  Field f;
  CircleStore store;
  Rider *r = f.add(500, 500, 0, {});
  float x0 = frame_x(r), z0 = frame_z(r);
  race_signal_tick = 64;
  race_start_tick = 128;
  for (int t = 0; t < 20 * TICKS_PER_SECOND; t++) f.tick();
  EXPECT_EQ(r->autopilot_line.count, 0);
  EXPECT_LT(std::hypot(frame_x(r) - x0, frame_z(r) - z0), 1.0f);
  EXPECT_EQ(r->crash_timer, 0);
  EXPECT_LT(std::fabs(bike_roll_angle(r->bodies[BODY_FRAME])), 0.3f) << "standing, a foot down";
}

// The bike turned about its frame's forward axis where it stands.
void tip_over(Rider *r, float angle) {
  dBodyID frame = r->bodies[BODY_FRAME];
  const dReal *c = dBodyGetPosition(frame);
  double cx = c[0], cy = c[1], cz = c[2];
  dVector3 axis;
  dBodyVectorToWorld(frame, 0, 0, 1, axis);
  dMatrix3 turn;
  dRFromAxisAndAngle(turn, axis[0], axis[1], axis[2], angle);
  for (int i = 0; i < RIDER_BODIES; i++) {
    dBodyID b = r->bodies[i];
    const dReal *p = dBodyGetPosition(b);
    dVector3 d = {p[0] - cx, p[1] - cy, p[2] - cz, 0};
    dVector3 q;
    dMultiply0_331(q, turn, d);
    dBodySetPosition(b, cx + q[0], cy + q[1] + 1.5, cz + q[2]);
    dMatrix3 rot;
    dMultiply0_333(rot, turn, dBodyGetRotation(b));
    dBodySetRotation(b, rot);
  }
}

TEST(AutopilotRecovery, ABikeThatCannotAdvanceForNineteenSecondsIsDraggedToItsLine) {
  Field f;
  // The line starts 60 ft ahead, beyond the 30 ft the recovery reaches.
  Rider *r = f.add(500, 600, 0, {});
  std::vector<LineSample> line;
  for (int i = 0; i < 40; i++) line.push_back({500, 0, 540.0f - 10 * i, 30, 0});
  load_buffer(r, line);
  tip_over(r, 1.6f);
  for (int t = 0; t < TICKS_PER_SECOND; t++) fixture_tick(r);
  ASSERT_GT(std::fabs(bike_roll_angle(r->bodies[BODY_FRAME])), 1.2f) << "on its side";
  race_tick = 60 * TICKS_PER_SECOND;
  r->autopilot_countdown = 3;
  r->autopilot_advance_tick = race_tick - 19 * TICKS_PER_SECOND - 1;
  float z0 = frame_z(r);
  for (int t = 0; t < 2 * TICKS_PER_SECOND; t++) f.tick();
  EXPECT_LT(frame_z(r), z0 - 4.0f) << "pulled toward its target";
  EXPECT_EQ(r->autopilot_sample, 0) << "the line still out of reach";
  EXPECT_GT(r->dab, 0.0f) << "a foot down while dragged";
  for (int t = 0; t < 10 * TICKS_PER_SECOND; t++) f.tick();
  EXPECT_GT(r->autopilot_sample, 0) << "back on its line";
}

// Wedged against something the drag cannot pull it past: a bike that
// stands still for 18 s goes back onto its line at its target, the race it
// rode so far kept.
TEST(AutopilotRecovery, ABikeStandingStillForEighteenSecondsIsSetDownAtItsTarget) {
  Field f;
  Rider *r = f.add(500, 600, 0, {});
  std::vector<LineSample> line;
  for (int i = 0; i < 40; i++) line.push_back({500, 0, 540.0f - 10 * i, 30, 0});
  load_buffer(r, line);
  r->autopilot_sample = 3;
  race_tick = 60 * TICKS_PER_SECOND;
  r->autopilot_advance_tick = race_tick;
  rider_set_gate_tick(r, 0, 1234);
  r->gates_passed = 1;
  int moved_at = -1;
  for (int t = 0; t < 20 * TICKS_PER_SECOND && moved_at < 0; t++) {
    f.tick();
    if (frame_z(r) < 580) {
      moved_at = t;
      break;
    }
    for (int b = 0; b < RIDER_BODIES; b++) {
      dBodySetLinearVel(r->bodies[b], 0, 0, 0);
      dBodySetAngularVel(r->bodies[b], 0, 0, 0);
    }
  }
  ASSERT_GE(moved_at, 0) << "never set down";
  EXPECT_NEAR((float)moved_at / TICKS_PER_SECOND, 18.0f, 0.1f);
  EXPECT_NEAR(frame_x(r), 500.0f, 1.0f);
  EXPECT_NEAR(frame_z(r), 510.0f, 5.0f) << "at its target sample";
  EXPECT_EQ(r->gates_passed, 1);
  EXPECT_EQ(rider_get_gate_tick(r, 0), 1234);
  EXPECT_EQ(r->personality, 2);
  EXPECT_EQ(r->autopilot_line.count, 40);
  // Standing on its target, it moves the target on at once.
  EXPECT_EQ(r->autopilot_sample, 4);
  EXPECT_EQ(r->autopilot_countdown, 2) << "it rides on in recovery";
  // It heads along its line and rides off.
  for (int t = 0; t < 3 * TICKS_PER_SECOND; t++) f.tick();
  EXPECT_LT(frame_z(r), 500.0f);
  EXPECT_EQ(r->crash_timer, 0);
}

// Caught on another bike: a bike that keeps touching another for 5 s while
// crawling under 10 ft/s goes back onto its line at its target; touching
// now and then, or at speed, it rides on.
TEST(AutopilotRecovery, ABikeLockedWithAnotherForFiveSecondsIsSetDownAtItsTarget) {
  struct Case {
    float line_speed;
    int touch_every;  // ticks between touches
    bool set_down;
  } cases[] = {{6, 1, true}, {6, 200, false}, {30, 1, false}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.touch_every);
    SCOPED_TRACE(k.line_speed);
    Field f;
    auto lane = [](float s, float *x, float *z) { *x = 500, *z = 900 - s; };
    Rider *r = f.add(500, 900, 0, sampled(lane, 800, k.line_speed));
    race_tick = 60 * TICKS_PER_SECOND;
    race_start_tick = 1;
    race_signal_tick = 0;
    r->autopilot_advance_tick = race_tick;
    r->autopilot_start_time = 1;
    int jumped_at = -1;
    float last_z = frame_z(r);
    for (int t = 0; t < 8 * TICKS_PER_SECOND && jumped_at < 0; t++) {
      if (t % k.touch_every == 0) r->last_contact_tick = race_tick - 1;
      f.tick();
      if (std::fabs(frame_z(r) - last_z) > 3) jumped_at = t;
      last_z = frame_z(r);
    }
    EXPECT_EQ(jumped_at >= 0, k.set_down);
    if (k.set_down) {
      EXPECT_NEAR((float)jumped_at / TICKS_PER_SECOND, 5.0f, 0.1f);
      EXPECT_EQ(r->personality, 2);
    }
  }
}

// Two bikes locked together on one line are not set down on each other:
// the second goes to the first sample of its line clear of the first.
TEST(AutopilotRecovery, TwoBikesLockedOnOneLineAreSetDownApart) {
  Field f;
  auto lane = [](float s, float *x, float *z) { *x = 500, *z = 900 - s; };
  Rider *a = f.add(500, 900, 0, sampled(lane, 800, 6));
  Rider *b = f.add(503, 900, 0, sampled(lane, 800, 6));
  race_tick = 60 * TICKS_PER_SECOND;
  race_start_tick = 1;
  for (Rider *r : {a, b}) {
    r->autopilot_advance_tick = race_tick;
    r->autopilot_start_time = 1;
  }
  float za = frame_z(a), zb = frame_z(b);
  bool both = false;
  for (int t = 0; t < 8 * TICKS_PER_SECOND && !both; t++) {
    a->last_contact_tick = b->last_contact_tick = race_tick - 1;
    f.tick();
    both = std::fabs(frame_z(a) - za) > 3 && std::fabs(frame_z(b) - zb) > 3;
    za = frame_z(a), zb = frame_z(b);
  }
  ASSERT_TRUE(both) << "both set down";
  float dx = frame_x(a) - frame_x(b), dz = frame_z(a) - frame_z(b);
  EXPECT_GT(std::sqrt(dx * dx + dz * dz), 8.0f);
  EXPECT_NEAR(frame_x(a), 500.0f, 1.0f);
  EXPECT_NEAR(frame_x(b), 500.0f, 1.0f);
}

}  // namespace
