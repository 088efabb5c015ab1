// The main loop's timing and input routing, on a clock of the test's own:
// how many steps frames of given lengths run, the frame caps, and which step
// an event stamped between two steps acts on.
#include "game/main_loop.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <vector>

#include "base/console.h"
#include "bike/rider.h"
#include "game/camera.h"
#include "game/hud.h"
#include "menu/menu.h"
#include "menu/option.h"
#include "net/net.h"
#include "race/race.h"

namespace {

struct FakeEvent {
  double time;
  int code, down;
};

double fake_now;
double fake_slept;
std::deque<FakeEvent> fake_events;
std::vector<float> throttle_per_step;

double clock_now() { return fake_now; }
void clock_sleep(double seconds) {
  fake_now += seconds;
  fake_slept += seconds;
}
int clock_event_until(double until, int *code, int *down) {
  if (fake_events.empty() || fake_events.front().time > until) return 0;
  *code = fake_events.front().code;
  *down = fake_events.front().down;
  fake_events.pop_front();
  return 1;
}
int clock_event_next(int *code, int *down) { return clock_event_until(1e300, code, down); }
void step_done(const MainLoopState *loop) {
  throttle_per_step.push_back(loop->controls[CONTROL_THROTTLE]);
}

const MainLoopClock fake_clock = {clock_now, clock_sleep, clock_event_until, clock_event_next,
                                  step_done};

constexpr int THROTTLE_CODE = GRIX_KEY_BASE + 0x2D;

class MainLoop : public testing::Test {
 protected:
  MainLoopState loop;
  void SetUp() override {
    fake_now = 1000;
    fake_slept = 0;
    fake_events.clear();
    throttle_per_step.clear();
    memcpy(loop.rider_controls, rider_control_table, sizeof loop.rider_controls);
    throttle_key.key_code = THROTTLE_CODE;
    loop.last_frame_time = fake_now;
  }
  // One frame that took `seconds` of wall clock; the steps it ran.
  size_t frame(double seconds) {
    fake_now += seconds;
    size_t before = throttle_per_step.size();
    double now = main_loop_frame_time(&loop, &fake_clock);
    main_loop_steps(&loop, &fake_clock, now);
    return throttle_per_step.size() - before;
  }
};

TEST_F(MainLoop, StepsFollowTheFrameTimeWithinTheCaps) {
  const double tick = 1.0 / 128;
  struct Case {
    double seconds;
    size_t steps;
  } cases[] = {
      {tick, 1}, {4 * tick, 4}, {1.0 / 32, 4}, {0.5, 16},  // a stall counts 0.125 s
      {2.5 * tick, 3}, {1.5 * tick, 1},  // a step runs ahead, the next frame catches up
  };
  for (const Case &c : cases) EXPECT_EQ(frame(c.seconds), c.steps) << c.seconds;
  // What is left over is less than a tick.
  EXPECT_LT(loop.game_time - loop.sim_time, tick);
  EXPECT_LE(loop.game_time - loop.sim_time, 0);

  // A frame quicker than a tick sleeps until the tick has passed.
  fake_slept = 0;
  EXPECT_EQ(frame(tick / 4), 1u);
  EXPECT_NEAR(fake_slept, 0.75 * tick, 1e-9);
  EXPECT_GE(frame_time_max, 0.5);
}

TEST_F(MainLoop, LockedFrameRateCountsExactFrames) {
  loop.lock_fps = 30;
  std::vector<size_t> steps;
  // Real frame lengths that do not matter: short ones sleep, long ones count
  // 1/30 s anyway.
  for (int i = 0; i < 30; i++) steps.push_back(frame(i % 3 == 0 ? 0.001 : 0.2));
  size_t total = 0;
  for (size_t n : steps) {
    EXPECT_TRUE(n == 4 || n == 5) << n;
    total += n;
  }
  EXPECT_NEAR(loop.game_time, 1.0, 1e-9);
  EXPECT_EQ(total, 128u);
}

TEST_F(MainLoop, ExtremeLockRatesNeitherHangNorStall) {
  for (float rate : {0.0f, 1e-6f, 1e9f, -5.0f}) {
    loop = MainLoopState();
    memcpy(loop.rider_controls, rider_control_table, sizeof loop.rider_controls);
    loop.lock_fps = rate;
    loop.last_frame_time = fake_now;
    fake_slept = 0;
    double before = loop.game_time;
    size_t steps = 0;
    for (int i = 0; i < 64; i++) steps += frame(0.001);
    EXPECT_LE(fake_slept, 64 * 0.125 + 1e-9) << rate;
    EXPECT_LE(loop.game_time - before, 64 * 0.125 + 1e-9) << rate;
    EXPECT_GT(steps, 0u) << rate;
  }
}

TEST_F(MainLoop, WarpRunsAHundredStepsWithoutSleeping) {
  loop.warp = 1;
  EXPECT_EQ(frame(0.001), 100u);
  EXPECT_EQ(frame(0.5), 100u);
  EXPECT_EQ(fake_slept, 0);
}

TEST_F(MainLoop, EventsActOnTheFirstStepAtOrAfterTheirStamp) {
  const double tick = 1.0 / 128;
  // One frame of four steps at end - 3, -2, -1 and 0 ticks. A press between
  // the first two steps and a release between the third and the fourth.
  double end = fake_now + 4 * tick;
  fake_events.push_back({end - 2.5 * tick, THROTTLE_CODE, 1});
  fake_events.push_back({end - 1.5 * tick, THROTTLE_CODE + 1, 1});  // another key
  fake_events.push_back({end - 0.5 * tick, THROTTLE_CODE, 0});
  ASSERT_EQ(frame(4 * tick), 4u);
  EXPECT_EQ(throttle_per_step, (std::vector<float>{0, 1, 1, 0}));

  // Pressed and released within one step's span: the press is seen nowhere,
  // the last step takes whatever waits, stamped later than the frame too.
  throttle_per_step.clear();
  end = fake_now + 2 * tick;
  fake_events.push_back({end + 5 * tick, THROTTLE_CODE, 1});
  ASSERT_EQ(frame(2 * tick), 2u);
  EXPECT_EQ(throttle_per_step, (std::vector<float>{0, 1}));
}

TEST_F(MainLoop, OnlineGameTimeLeansTowardTheServerClock) {
  struct Case {
    double behind;
    int before_drop;
    double factor;
  } cases[] = {
      {0.5, 1, 2.5}, {5, 1, 4}, {0.5, 0, 1.125}, {0.01, 0, 1.01}, {-0.5, 0, 0.75},
      {-3, 1, 0.5}, {0, 0, 1},
  };
  for (const Case &c : cases)
    EXPECT_DOUBLE_EQ(main_loop_net_factor(c.behind, c.before_drop), c.factor) << c.behind;
}

}  // namespace

namespace {

TEST(RiderInputs, ControlsBecomeSetterValues) {
  float controls[CONTROL_COUNT] = {};
  RiderInputs in;
  reverse_steering.value = 1;
  sticky_dab.value = 0;
  controls[CONTROL_STEER] = 1;
  controls[CONTROL_SHIFT] = -1;
  controls[CONTROL_LEAN] = -1;
  main_loop_rider_inputs(controls, 1, &in);
  EXPECT_EQ(in.steer, -1);
  EXPECT_EQ(in.shift, -1);
  EXPECT_EQ(in.lean, -1);
  EXPECT_EQ(in.clutch, 1);
  reverse_steering.value = 0;
  controls[CONTROL_SHIFT] = 0.25f;  // two keys that cancel, or a light axis
  main_loop_rider_inputs(controls, 1, &in);
  EXPECT_EQ(in.steer, 1);
  EXPECT_EQ(in.shift, 0);
}

TEST(RiderInputs, ClutchPullsAtOnceAndEngagesAtFourPerSecond) {
  float controls[CONTROL_COUNT] = {};
  RiderInputs in;
  controls[CONTROL_CLUTCH] = 1;
  main_loop_rider_inputs(controls, 1, &in);
  EXPECT_EQ(in.clutch, 0);
  controls[CONTROL_CLUTCH] = 0;
  float clutch = 0;
  int ticks = 0;
  while (clutch < 1 && ticks < 1000) {
    main_loop_rider_inputs(controls, clutch, &in);
    EXPECT_LE(in.clutch - clutch, 4.0f / 128 + 1e-6f);
    clutch = in.clutch;
    ticks++;
  }
  EXPECT_EQ(ticks, 32);  // a quarter of a second
  EXPECT_EQ(clutch, 1);
  controls[CONTROL_CLUTCH] = 0.875f / 2;  // half way: 1 - 0.4375 * 8/7
  main_loop_rider_inputs(controls, 1, &in);
  EXPECT_FLOAT_EQ(in.clutch, 0.5f);
}

TEST(RiderInputs, StickyDabFlipsOnEachPress) {
  float controls[CONTROL_COUNT] = {};
  RiderInputs in;
  sticky_dab.value = 1;
  sticky_dab_on = 0;
  sticky_dab_last = 0;
  std::vector<float> held = {0, 1, 1, 0, 0, 1, 0};
  std::vector<float> dab;
  for (float v : held) {
    controls[CONTROL_DAB] = v;
    main_loop_rider_inputs(controls, 1, &in);
    dab.push_back(in.dab);
  }
  EXPECT_EQ(dab, (std::vector<float>{0, 1, 1, 1, 1, 0, 0}));
  sticky_dab.value = 0;
  controls[CONTROL_DAB] = 0.75f;
  main_loop_rider_inputs(controls, 1, &in);
  EXPECT_EQ(in.dab, 0.75f);
}

}  // namespace

namespace {

// Keys the tests bind by hand: the window that resolves names is not open.
constexpr int PAUSE_CODE = GRIX_KEY_BASE + 0x45, CHAT_CODE = GRIX_KEY_BASE + 0x14,
              NEXT_CODE = GRIX_KEY_BASE + 0x1B, PREV_CODE = GRIX_KEY_BASE + 0x1A,
              ESC_CODE = GRIX_KEY_BASE + 0x01;

class LoopEvents : public testing::Test {
 protected:
  MainLoopState loop;
  void SetUp() override {
    memcpy(loop.rider_controls, rider_control_table, sizeof loop.rider_controls);
    pause_key.key_code = PAUSE_CODE;
    console_key.key_code = CHAT_CODE;
    next_key.key_code = NEXT_CODE;
    prev_key.key_code = PREV_CODE;
    navigation_keys[NAV_ESC] = ESC_CODE;
    menu_current = MENU_NONE;
    loop.camera_mode = CAMERA_RIDER;
    editor_enabled = 0;
  }
  void press(int code) {
    main_loop_event(&loop, code, 1);
    main_loop_event(&loop, code, 0);
  }
};

TEST_F(LoopEvents, TabCyclesTheCameraModes) {
  std::vector<int> modes;
  for (int i = 0; i < 4; i++) {
    press('\t');
    modes.push_back(loop.camera_mode);
  }
  EXPECT_EQ(modes, (std::vector<int>{CAMERA_CHASE, CAMERA_FREE, CAMERA_RIDER, CAMERA_CHASE}));
  editor_enabled = 1;
  loop.camera_mode = CAMERA_RIDER;
  press('\t');
  EXPECT_EQ(loop.camera_mode, CAMERA_EDITOR);
  press('\t');
  EXPECT_EQ(loop.camera_mode, CAMERA_CHASE);
  loop.camera_mode = CAMERA_TITLE;
  press('\t');
  EXPECT_EQ(loop.camera_mode, CAMERA_TITLE);
}

TEST_F(LoopEvents, EscChatAndPauseGoWhereTheyBelong) {
  press(PAUSE_CODE);
  EXPECT_EQ(loop.paused, 1);
  press(PAUSE_CODE);
  EXPECT_EQ(loop.paused, 0);

  press(ESC_CODE);
  EXPECT_EQ(menu_current, MENU_MAIN);
  // With a menu open keys are the menu's: the pause key pauses nothing.
  press(PAUSE_CODE);
  EXPECT_EQ(loop.paused, 0);
  press(ESC_CODE);
  EXPECT_EQ(menu_current, MENU_NONE);

  press(CHAT_CODE);
  EXPECT_EQ(menu_current, MENU_CONSOLE);
  menu_current = MENU_NONE;

  // The title screen takes no game keys.
  loop.camera_mode = CAMERA_TITLE;
  press(PAUSE_CODE);
  EXPECT_EQ(loop.paused, 0);

  // A key held when a menu opens still lets go of its control.
  main_loop_event(&loop, THROTTLE_CODE, 1);
  menu_current = MENU_MAIN;
  main_loop_event(&loop, THROTTLE_CODE, 0);
  EXPECT_EQ(loop.rider_controls[2].value, 0);
  EXPECT_EQ(menu_input_blocked, 1);
}

// A key the open menu takes goes no further: "]" typed into a menu does not
// change the viewed rider.
TEST_F(LoopEvents, KeysForAnOpenMenuDoNotReachTheRace) {
  race_order_count = 2;
  race_order[0].slot = 5;
  race_order[1].slot = 2;
  for (int &kind : rider_kinds) kind = RIDER_KIND_ROBOT;
  view_slot = 5;
  menu_current = MENU_MAIN;
  press(NEXT_CODE);
  EXPECT_EQ(view_slot, 5);
  menu_current = MENU_NONE;
  loop.camera_mode = CAMERA_RIDER;  // the menu key found no track loaded
  press(NEXT_CODE);
  EXPECT_EQ(view_slot, 2);
  race_order_count = 0;
}

TEST_F(LoopEvents, NextAndPreviousBikeWalkTheOrderAndStopAtItsEnds) {
  race_order_count = 3;
  race_order[0].slot = 5;
  race_order[1].slot = 2;
  race_order[2].slot = 9;
  for (int &kind : rider_kinds) kind = RIDER_KIND_ROBOT;
  view_slot = 2;
  std::vector<int> slots;
  for (int code : {NEXT_CODE, NEXT_CODE, PREV_CODE, PREV_CODE, PREV_CODE}) {
    press(code);
    slots.push_back(view_slot);
  }
  EXPECT_EQ(slots, (std::vector<int>{9, 9, 2, 5, 5}));
  race_order_count = 0;
  press(NEXT_CODE);
  EXPECT_EQ(view_slot, 5);
}

// The engines under a menu: silent over one's own race (it stands still),
// a quarter over a race one watches, whole with no menu; nothing paused or
// in the editor.
TEST_F(LoopEvents, EngineVolumeFollowsTheMenuThePauseAndTheView) {
  struct Case {
    int menu, local, paused, mode;
    float factor;
  } cases[] = {
      {MENU_NONE, 1, 0, CAMERA_RIDER, 1},     {MENU_NONE, 0, 0, CAMERA_CHASE, 1},
      {MENU_MAIN, 1, 0, CAMERA_RIDER, 0},     {MENU_MAIN, 0, 0, CAMERA_FREE, 0.25f},
      {MENU_CONSOLE, 0, 0, CAMERA_RIDER, 0.25f}, {MENU_NONE, 1, 1, CAMERA_RIDER, 0},
      {MENU_NONE, 0, 0, CAMERA_EDITOR, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.menu << " " << c.local << " " << c.paused << " " << c.mode);
    menu_current = c.menu;
    loop.viewed_local = c.local;
    loop.paused = c.paused;
    loop.camera_mode = c.mode;
    EXPECT_EQ(main_loop_engine_volume(&loop), c.factor);
  }
  menu_current = MENU_NONE;
  loop.paused = 0;
}

// Watching one's own bike, Next and Previous Bike stay on it offline; they
// move the view only for a spy or online without a race slot.
TEST_F(LoopEvents, TheLocalRidersViewStaysUnlessSpyingOrWatchingOnline) {
  static Rider own;
  memset(&own, 0, sizeof own);
  race_order_count = 2;
  race_order[0].slot = 3;
  race_order[1].slot = 7;
  for (int &kind : rider_kinds) kind = RIDER_KIND_ROBOT;
  rider_table[3] = &own;
  rider_kinds[3] = RIDER_KIND_LOCAL;
  struct Case {
    const char *name;
    int spying, socket, race_slot, moves;
  } cases[] = {
      {"offline", 0, -1, MAX_RIDERS, 0},
      {"online in the race", 0, 0, 3, 0},
      {"spy", 1, -1, MAX_RIDERS, 1},
      {"online, watching", 0, 0, MAX_RIDERS, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    spy = c.spying;
    net_socket = c.socket;
    net_rider_slot = c.race_slot;
    view_slot = 3;
    press(NEXT_CODE);
    EXPECT_EQ(view_slot, c.moves ? 7 : 3);
  }
  spy = 0;
  net_socket = -1;
  net_rider_slot = MAX_RIDERS;
  rider_table[3] = nullptr;
  race_order_count = 0;
}

}  // namespace

namespace {

// A local rider in slot 0: a bare record is all the setters touch.
class LocalRider : public MainLoop {
 protected:
  static Rider rider;
  void SetUp() override {
    MainLoop::SetUp();
    memset(&rider, 0, sizeof rider);
    rider.clutch = 1;
    rider_table[0] = &rider;
    rider_kinds[0] = RIDER_KIND_LOCAL;
    view_slot = 0;
    menu_current = MENU_NONE;
    loop.camera_mode = CAMERA_RIDER;
    reverse_steering.value = 1;
    left_key.key_code = GRIX_KEY_BASE + 0x14B;
    loop.viewed_local = 1;
  }
  void TearDown() override { rider_table[0] = nullptr; }
};
Rider LocalRider::rider;

TEST_F(LocalRider, TheStepsControlsReachTheRider) {
  fake_events.push_back({fake_now, THROTTLE_CODE, 1});
  fake_events.push_back({fake_now, left_key.key_code, 1});
  ASSERT_EQ(frame(1.0 / 128), 1u);
  EXPECT_EQ(rider_get_throttle(&rider), 1);
  EXPECT_EQ(rider.steer, -1);  // "Reversed Steering" is on
}

TEST_F(LocalRider, AMenuOverAnOfflineRaceHoldsTheRiderStill) {
  menu_current = MENU_MAIN;
  fake_events.push_back({fake_now, THROTTLE_CODE, 1});
  ASSERT_EQ(frame(1.0 / 128), 1u);
  EXPECT_EQ(rider_get_throttle(&rider), 0);
  // The control itself followed the key: closing the menu lets it act.
  EXPECT_EQ(throttle_per_step.back(), 1);
}

}  // namespace
