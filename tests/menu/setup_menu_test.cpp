// The bike set-up screens drive the local rider under the camera at once:
// the riding-aid choices and the advanced stability sliders through their
// single setters, the sliders of Bike Setup and Suspension through the
// whole set-up; a computer rider under the camera is never touched.
#include "menu/setup_menu.h"

#include <gtest/gtest.h>

#include "bike/bike_model.h"
#include "game/camera.h"
#include "game/main_loop.h"
#include "menu/option.h"
#include "menu/skin.h"
#include "menu/stability.h"
#include "tests/support/bike_fixture.h"

namespace {

// The values need only differ from one another, because SetUp writes them into navigation_keys and
// the menu compares incoming keys with that table.
constexpr int LEFT = GRIX_KEY_BASE + 0x4B, RIGHT = GRIX_KEY_BASE + 0x4D, DOWN = GRIX_KEY_BASE + 0x50,
              ENTER = GRIX_KEY_BASE + 0x1C;

// Puts a bike on flat ground into slot 0 as the local rider and points view_slot at it. The
// setters need both: with another rider kind in that slot the same keys change the option records
// alone, which the first test relies on.
class SetupMenu : public testing::Test {
 protected:
  Rider *rider = nullptr;
  void SetUp() override {
    navigation_keys[NAV_LEFT] = LEFT;
    navigation_keys[NAV_RIGHT] = RIGHT;
    navigation_keys[NAV_DOWN] = DOWN;
    navigation_keys[NAV_ENTER] = ENTER;
    fixture_terrain(7, 2, [](float, float) { return 0.0f; });
    rider = fixture_bike(100, 100);
    rider_table[0] = rider;
    rider_kinds[0] = RIDER_KIND_LOCAL;
    view_slot = 0;
  }
  void TearDown() override {
    // The slot is emptied before the rider is freed, so rider_table never holds a pointer to freed
    // memory. The terrain goes last, in the reverse order of SetUp.
    rider_table[0] = nullptr;
    bike_free(rider);
    fixture_terrain_free();
  }
  static void on(int screen, int item) {
    // Opening a screen puts the selection back to 0, so the item has to be chosen after menu_open.
    menu_open(screen);
    menu_selection = item;
  }
};

TEST_F(SetupMenu, RidingAidsReachTheLocalRiderOnly) {
  // The records are globals that keep their value from test to test. Starting from 0 makes two
  // presses end on choice 2 and one press on choice 1.
  stop_wheelies.value = 0;
  front_brake.value = 0;
  on(MENU_BIKE_SETUP, 18);  // Stop Wheelies
  menu_key(RIGHT);          // Yes
  menu_key(RIGHT);          // Front Only
  EXPECT_EQ(stop_wheelies.value, 2);
  EXPECT_EQ(rider->flags & 0x06, 0x04) << "front only is the front bit alone";
  on(MENU_BIKE_SETUP, 16);  // Front Brake
  menu_key(RIGHT);
  EXPECT_TRUE(rider->flags & RIDER_FLAG_FRONT_ANTILOCK);

  // The same keys with a computer rider under the camera change the records only.
  rider_kinds[0] = RIDER_KIND_ROBOT;
  // The antilock bit is still set here from the step above. The next press takes front_brake from
  // 1 round to 0, so a setter that reached the robot would clear that bit and the comparison would
  // show it.
  uint8_t flags = rider->flags;
  on(MENU_BIKE_SETUP, 16);
  menu_key(RIGHT);
  EXPECT_EQ(rider->flags, flags);
  EXPECT_EQ(front_brake.value, 0);
}

TEST_F(SetupMenu, AdvancedSlidersSetTheirPartWithItsUnits) {
  on(MENU_STABILITY, 3);  // Roll Limit Angle, degrees on the screen
  roll_limit_angle.value = 30;
  menu_key(RIGHT);
  // The record counts degrees and the rider holds radians, so one step up from 30 is converted
  // before comparing.
  EXPECT_NEAR(rider->roll_limit_angle, (30 + roll_limit_angle.step) * M_PI / 180, 1e-5);
  on(MENU_STABILITY, 2);  // Roll Damping
  double before = stability.value;
  menu_key(RIGHT);
  EXPECT_FLOAT_EQ(rider->roll_damping, (float)roll_damping.value);
  EXPECT_EQ(stability.value, before) << "an advanced slider leaves the overall stability";
}

TEST_F(SetupMenu, StabilityAppliesThePresetOnlyWhenItsWholeValueChanges) {
  // The slider's value and the records it governs are set separately, so both are brought to 100
  // before a key is pressed.
  stability.value = 100;
  config_apply_stability(100);
  on(MENU_BIKE_SETUP, 10);
  menu_key(LEFT);
  EXPECT_EQ((int)stability.value, 99);
  config_apply_stability(99);
  double preset = direct_steering.value;
  config_apply_stability(100);
  // Shows that the records now hold the preset for 100 and that it differs from the one for 99.
  // Without this the last comparison could pass with no preset applied at all.
  EXPECT_NE(direct_steering.value, preset);
  // Only the slider goes to 99 while the records keep the preset for 100. The two keys leave the
  // whole value and return to it, which has to apply the preset again.
  stability.value = 99;
  menu_key(RIGHT);
  menu_key(LEFT);
  EXPECT_EQ(direct_steering.value, preset) << "the preset at 99 is on the records again";
  on(MENU_BIKE_SETUP, 10);
  menu_key('*');
  EXPECT_EQ(menu_current, MENU_STABILITY);
}

TEST_F(SetupMenu, SuspensionReadingsInWorkshopUnits) {
  const BikeModel *model = bike_model_find("tr250(2009)");
  ASSERT_NE(model, nullptr);
  char text[64];
  fork_spring_rate_adjustment.value = 50;
  menu_suspension_reading(3, model, text, sizeof text);
  char want[64];
  // The record holds a percentage and the model function takes a fraction, so 50 becomes 0.5.
  snprintf(want, sizeof want, "%.3f kg/mm", bike_model_fork_spring_rate(model, 0.5f));
  EXPECT_STREQ(text, want);
  front_sprocket_adjustment.value = 1;
  menu_suspension_reading(10, model, text, sizeof text);
  snprintf(want, sizeof want, "%.2f teeth", bike_model_front_sprocket(model) + 1);
  EXPECT_STREQ(text, want);
  menu_suspension_reading(1, model, text, sizeof text);
  EXPECT_STREQ(text, "") << "compression damping has no workshop unit";
  menu_suspension_reading(3, nullptr, text, sizeof text);
  EXPECT_STREQ(text, "") << "a bike that is not a model of the table shows nothing";
  front_sprocket_adjustment.value = 0;
}

TEST_F(SetupMenu, BackButtonsAndStarOpenTheirScreens) {
  on(MENU_SUSPENSION, 0);
  menu_key(ENTER);
  EXPECT_EQ(menu_current, MENU_BIKE_SETUP);
  menu_selection = 1;
  menu_key(ENTER);
  EXPECT_EQ(menu_current, MENU_SUSPENSION);
  on(MENU_STABILITY, 0);
  menu_key(ENTER);
  EXPECT_EQ(menu_current, MENU_BIKE_SETUP);
  // Returning to Bike Setup selected item 0, its own back button, so a second Enter goes on to the
  // main menu without choosing an item.
  menu_key(ENTER);
  EXPECT_EQ(menu_current, MENU_MAIN);
}

}  // namespace
