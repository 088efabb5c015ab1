// Capturing a control in a real window under the X server: a key typed
// with xdotool, an axis of a virtual joystick pushed past half travel each
// way, Esc cancelling and a window close passing through; each binding then
// saved as its configuration line.
#include "menu/controls_menu.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "game/main_loop.h"
#include "game/startup.h"
#include "menu/config.h"
#include "menu/option.h"
#include "tests/platform/x11_tools.h"
#include "tests/support/test_files.h"

namespace {

using namespace x11_tools;

class ControlCapture : public testing::Test {
 protected:
  GrixWindow *window = nullptr;
  int pad = -1;
  MainLoopState loop;
  void SetUp() override {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "no display";
    setenv("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1", 1);
    pad = grix_virtual_joystick_attach("Capture Pad", 2, 0);
    ASSERT_GE(pad, 0);
    window = grix_gl_open("Rutvale capture test", 200, 150, 32, 0, 16, 0, 0);
    ASSERT_NE(window, nullptr);
    game_window = window;
    main_loop_clock_real(window);
    navigation_keys[NAV_ESC] = GRIX_KEY_BASE + 0x01;
    menu_open(MENU_CONTROLS);
    drain_events(window, 50);
  }
  void TearDown() override {
    binding_capture = nullptr;
    game_window = nullptr;
    if (window) grix_gl_close(window);
    if (pad >= 0) grix_virtual_joystick_detach(pad);
  }
  // Every event the X server delivers goes through the main loop's handler.
  void deliver() {
    for (const GrixEvent &e : drain_events(window, 200)) main_loop_event(&loop, e.code, e.down);
  }
  static std::string saved_line(const char *key) {
    EXPECT_EQ(config_save(), 1);
    const char *home = getenv("XDG_DATA_HOME");
    std::string text = test_read_file(std::string(home) + "/Rutvale/config");
    size_t at = text.find(std::string("\n") + key + "=");
    if (at == std::string::npos) return "";
    return text.substr(at + 1, text.find('\n', at + 1) - at - 1);
  }
};

TEST_F(ControlCapture, KeyAndAxesBindAndAreSavedAsTheConfigWritesThem) {
  InputLock lock;
  lock.take();
  unsigned long id = grix_window_system_id(window);
  shell("xdotool windowraise %lu windowfocus --sync %lu", id, id);
  deliver();

  // Space does not start a capture on a binding row; Enter does.
  menu_selection = 1;
  menu_key(' ');
  EXPECT_EQ(binding_capture, nullptr);
  menu_watch_pots(&throttle_key);
  ASSERT_EQ(binding_capture, &throttle_key);
  shell("xdotool key --window %lu q", id);
  deliver();
  EXPECT_EQ(binding_capture, nullptr);
  ASSERT_NE(throttle_key.key_name, nullptr);
  EXPECT_STREQ(throttle_key.key_name, "Q");
  EXPECT_EQ(saved_line("throttle_key"), "throttle_key=(k)Q");

  // Esc leaves the binding as it was; a window close is not a key.
  menu_watch_pots(&throttle_key);
  main_loop_event(&loop, GRIX_CLOSE, 1);
  EXPECT_EQ(binding_capture, &throttle_key);
  EXPECT_EQ(menu_current, MENU_EXIT) << "the close asks to quit as it always does";
  menu_open(MENU_CONTROLS);
  main_loop_event(&loop, navigation_keys[NAV_ESC], 1);
  EXPECT_EQ(binding_capture, nullptr);
  EXPECT_STREQ(throttle_key.key_name, "Q");

  struct Case {
    int value;
    const char *limits;
  } cases[] = {{30000, "(0.062500,0.937500)"}, {-30000, "(-0.062500,-0.937500)"}};
  for (const Case &c : cases) {
    grix_virtual_joystick_set_axis(pad, 1, 0);
    menu_watch_pots(&throttle_key);
    ASSERT_GT(pots_axes.count, 0) << "the pad's centred axes are watched";
    main_loop_capture_axes();
    EXPECT_EQ(binding_capture, &throttle_key) << "nothing moved yet";
    grix_virtual_joystick_set_axis(pad, 1, c.value);
    wait_for([&] {
      main_loop_capture_axes();
      return binding_capture == nullptr;
    });
    ASSERT_EQ(binding_capture, nullptr) << c.value;
    ASSERT_NE(throttle_key.axis_name, nullptr);
    EXPECT_EQ(throttle_key.key_name, nullptr);
    EXPECT_EQ(saved_line("throttle_key"),
              std::string("throttle_key=") + c.limits + throttle_key.axis_name);
  }
  grix_virtual_joystick_set_axis(pad, 1, 0);
}

}  // namespace

namespace {

TEST(ControlConfig, EqualAxisLimitsLeaveTheBindingAsItWas) {
  config_parse_binding(&clutch_key, "z");
  EXPECT_EQ(config_parse_binding(&clutch_key, "(0.5,0.5)Pad.axis[1]"), 0);
  EXPECT_EQ(config_parse_binding(&clutch_key, "(nan,0.5)Pad.axis[1]"), 0);
  EXPECT_STREQ(clutch_key.key_name, "z");
  EXPECT_EQ(config_parse_binding(&clutch_key, "(0.0625,0.9375)Pad.axis[1]"), 1);
  EXPECT_STREQ(clutch_key.axis_name, "Pad.axis[1]");
}

}  // namespace
