// The widgets that own their keys, and the selection model of the screens,
// driven by tables of key and pointer events.
#include "menu/widget.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/main_loop.h"
#include "menu/menu.h"
#include "menu/option.h"

namespace {

// The codes run from 0x1100 to 0x1108 in the order of the navigation_keys slots that SetUp fills.
// They lie above the byte range, so none can be taken for a typed character.
enum : int {
  K_UP = 0x1100, K_DOWN, K_LEFT, K_RIGHT, K_ENTER, K_KP_ENTER, K_ESC, K_PAUSE, K_CLICK,
};

class Widgets : public testing::Test {
 protected:
  // Each of these globals changes how later keys are handled: a waiting binding stops the pointer
  // from selecting, a block swallows keys, and quit_requested is what the exit test reads. All are
  // reset so that one test cannot affect the next.
  void SetUp() override {
    int codes[] = {K_UP, K_DOWN, K_LEFT, K_RIGHT, K_ENTER, K_KP_ENTER, K_ESC, K_PAUSE, K_CLICK};
    for (int i = 0; i < 9; i++) navigation_keys[i] = codes[i];
    binding_capture = nullptr;
    menu_input_blocked = 0;
    quit_requested = 0;
  }
};

// A slider row 100..500 pixels across and 10..30 down, its bar from 200 to
// 500: the rectangles drawing would store.
SliderOption slider(double value, double step, double min, double max) {
  // The four numbers in braces are the row's left, top, right and bottom, and the last two are the
  // ends of the bar inside it.
  SliderOption s = {"Test", value, step, min, max, {100, 10, 500, 30}, 200, 500};
  return s;
}

TEST_F(Widgets, SliderStepsWithTheArrowsAndSnapsToTheGridWhereClicked) {
  struct Case {
    const char *what;
    double value, step, min, max;
    int key, px, py;
    double expect;
  } cases[] = {
      {"right steps", 5, 1, 0, 50, K_RIGHT, 0, 0, 6},
      {"left steps", 5, 1, 0, 50, K_LEFT, 0, 0, 4},
      {"right clamps, no snap", 0.95, 0.125, 0, 1, K_RIGHT, 0, 0, 1},
      {"left does not snap", 0.95, 0.125, 0, 1, K_LEFT, 0, 0, 0.825},
      {"click snaps to the nearest step", 0, 1, 0, 50, K_CLICK, 200 + 31, 20, 5},
      {"drag like a click", 0, 1, 0, 50, MENU_KEY_DRAG, 499, 20, 50},
      {"10 px left of the bar is 0", 7, 1, 0, 50, K_CLICK, 190, 20, 0},
      {"20 px left of the bar changes nothing", 7, 1, 0, 50, K_CLICK, 180, 20, 7},
      {"right of the row changes nothing", 7, 1, 0, 50, K_CLICK, 510, 20, 7},
      {"above the row changes nothing", 7, 1, 0, 50, K_CLICK, 300, 10, 7},
      {"a letter changes nothing", 7, 1, 0, 50, 'a', 300, 20, 7},
      {"enter changes nothing", 7, 1, 0, 50, K_ENTER, 300, 20, 7},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    SliderOption s = slider(c.value, c.step, c.min, c.max);
    widget_slider_key(&s, c.key, c.px, c.py);
    EXPECT_DOUBLE_EQ(s.value, c.expect);
  }
}

// Traces of the longer cases: inserting x at 1 in a full "abc" gives "axb" and loses the c. In
// "ac", Right moves to 1, then b, space and ~ give "abc", "ab c" and "ab ~c" with the cursor at 4.
// A cursor of 9 in "ab" is first brought back to 2, so the c lands at the end and the cursor at 3.
TEST_F(Widgets, TextFieldInsertsOverwritesAndDeletes) {
  struct Case {
    const char *what;
    const char *text;
    int max_length, insert, cursor;
    std::vector<int> keys;
    const char *expect;
    int expect_cursor;
  } cases[] = {
      {"full overwrite field takes nothing at its end", "999", 3, 0, 3, {'1'}, "999", 3},
      {"overwrite replaces", "12", 3, 0, 0, {'3'}, "32", 1},
      {"overwrite at the end extends", "12", 3, 0, 2, {'3'}, "123", 3},
      {"insert moves the rest on", "Zud", 63, 1, 0, {'X'}, "XZud", 1},
      {"insert into a full field drops the last", "abc", 3, 1, 1, {'x'}, "axb", 2},
      {"backspace at 0 does nothing", "abc", 63, 1, 0, {8}, "abc", 0},
      {"delete at the end does nothing", "abc", 63, 1, 3, {127}, "abc", 3},
      {"backspace removes before the cursor", "abc", 63, 1, 2, {8}, "ac", 1},
      {"delete removes under the cursor", "abc", 63, 1, 0, {127}, "bc", 0},
      {"arrows stay within the text", "ab", 63, 1, 0, {K_LEFT, K_RIGHT, K_RIGHT, K_RIGHT}, "ab", 2},
      {"tab, control codes and high bytes are not typed", "ab", 63, 1, 2,
       {9, 13, 27, 200, 0x2000}, "ab", 2},
      {"typing after moving", "ac", 63, 1, 0, {K_RIGHT, 'b', ' ', '~'}, "ab ~c", 4},
      {"a cursor past a shortened text types at its end", "ab", 63, 1, 9, {'c'}, "abc", 3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Holds the longest max_length used, 63, and its terminating zero. It starts zeroed because
    // the last check expects zeros from the end of the text up to max_length.
    char buffer[64] = {};
    strcpy(buffer, c.text);
    // The option works directly on this buffer, so the edited text is read back from it and not
    // from the option.
    TextOption f = {"Field", c.max_length, buffer, c.cursor, c.insert, {}};
    for (int key : c.keys) widget_text_field_key(&f, key);
    EXPECT_STREQ(buffer, c.expect);
    EXPECT_EQ(f.cursor, c.expect_cursor);
    // The bytes after the text stay zero.
    for (int i = (int)strlen(buffer); i <= c.max_length; i++) EXPECT_EQ(buffer[i], 0) << i;
  }
}

// With five choices a step right from 4 gives 0 and a step left from 0 gives 4. Enter, space and a
// click inside the rectangle act like Right; the click at y 25 lies below the bottom edge at 20.
TEST_F(Widgets, ChoicesStepAndWrapBothWays) {
  static const char *five[] = {"a", "b", "c", "d", "e"};
  struct Case {
    const char *what;
    int value, key, px, py, expect;
  } cases[] = {
      {"right from the last wraps to the first", 4, K_RIGHT, 0, 0, 0},
      {"left from the first wraps to the last", 0, K_LEFT, 0, 0, 4},
      {"enter", 1, K_ENTER, 0, 0, 2},
      {"keypad enter", 1, K_KP_ENTER, 0, 0, 2},
      {"space", 1, ' ', 0, 0, 2},
      {"a click inside", 1, K_CLICK, 50, 15, 2},
      {"a click outside", 1, K_CLICK, 50, 25, 1},
      {"up is not a choice key", 1, K_UP, 0, 0, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ChoiceOption o = {"Test", five, 5, c.value, {0, 10, 100, 20}};
    widget_choice_key(&o, c.key, c.px, c.py);
    EXPECT_EQ(o.value, c.expect);
  }
}

// The text depends on which names are set, so the test clears them one after the other. The
// direction comes from the far limit: from 0 to -1 reads as negative, from 0 to 1 as positive.
TEST_F(Widgets, BindingTextNamesTheKeyTheAxisOrNone) {
  char text[1100];
  ControlBinding b = {"Throttle", "x", 0, nullptr, nullptr, 0, 0, {}};
  EXPECT_STREQ(widget_binding_text(&b, text, sizeof text), "x");
  b.key_name = nullptr;
  b.axis_name = "Stick 1 Y";
  b.axis_min = 0;
  b.axis_max = -1;
  EXPECT_STREQ(widget_binding_text(&b, text, sizeof text), "Stick 1 Y (Negative)");
  b.axis_max = 1;
  EXPECT_STREQ(widget_binding_text(&b, text, sizeof text), "Stick 1 Y (Positive)");
  b.axis_name = nullptr;
  EXPECT_STREQ(widget_binding_text(&b, text, sizeof text), "None");
  // Capture is recognised by the binding's address and takes precedence over the text for an empty
  // binding.
  binding_capture = &b;
  EXPECT_STREQ(widget_binding_text(&b, text, sizeof text), "<<PRESS A KEY>>");
  // The binding is a local variable, so the global pointer must be cleared before the test
  // returns.
  binding_capture = nullptr;
}

// The main menu's nine buttons laid out as drawing would: 20 pixels a row.
class MainMenu : public Widgets {
 protected:
  // Overriding SetUp replaces the base version, so it is called first to install the key codes.
  // Row i then covers y from 100 + 20i to 118 + 20i: 145 falls in item 2 and 125 in item 1.
  void SetUp() override {
    Widgets::SetUp();
    int *const *hover = menu_screen(MENU_MAIN)->hover;
    for (int i = 0; i < MENU_MAIN_ITEMS; i++) {
      int rect[4] = {0, 100 + 20 * i, 300, 100 + 20 * i + 18};
      memcpy(hover[i], rect, sizeof rect);
    }
    menu_open(MENU_MAIN);
    // Puts the pointer outside all the rows, so no item is hovered when a test begins.
    menu_hover(-5, -5);
  }
};

TEST_F(MainMenu, SelectionIsClampedAndItemsOpenTheirScreens) {
  menu_key(K_UP);
  EXPECT_EQ(menu_selection, 0);
  // Twelve presses are more than the eight needed to reach the last item, so a selection that
  // wrapped round would end elsewhere.
  for (int i = 0; i < 12; i++) menu_key(K_DOWN);
  EXPECT_EQ(menu_selection, 8);
  struct Case {
    int item, key, target;
  } cases[] = {{0, K_ENTER, MENU_NEW_RACE},   {1, ' ', MENU_PLAYBACK},
               {2, K_KP_ENTER, MENU_SERIES_LIST}, {3, K_ENTER, MENU_TIME_TRIAL},
               {4, K_ENTER, MENU_MULTIPLAYER}, {5, K_ENTER, MENU_BIKE_SETUP},
               {6, K_ENTER, MENU_GRAPHICS},    {7, K_ENTER, MENU_CONTROLS}};
  for (const Case &c : cases) {
    // The previous case left another screen open, so the main menu is opened again before its item
    // is selected.
    menu_open(MENU_MAIN);
    menu_selection = c.item;
    menu_key(c.key);
    EXPECT_EQ(menu_current, c.target) << c.item;
    EXPECT_EQ(menu_selection, 0);
  }
}

TEST_F(MainMenu, QuitAsksAndTheNextKeyEndsWhileTheChoosingKeyDoesNot) {
  menu_selection = 8;
  menu_key(K_ENTER);
  EXPECT_EQ(menu_current, MENU_EXIT);
  // Choosing the item sets the block itself. It is what keeps a second key event from the same
  // press from answering the question just opened.
  EXPECT_EQ(menu_input_blocked, 1);
  // The rest of the step: the Enter's own character does not confirm.
  menu_key(13);
  EXPECT_EQ(quit_requested, 0);
  menu_input_blocked = 0;  // the next pass
  menu_key('q');
  EXPECT_EQ(quit_requested, 1);
}

TEST_F(MainMenu, ThePointerSelectsByHoverAndAClickActsOnlyInsideAnItem) {
  menu_hover(150, 145);  // over "Points Series"
  EXPECT_EQ(menu_selection, 2);
  menu_hover(600, 145);  // empty space keeps the selection
  EXPECT_EQ(menu_selection, 2);
  // menu_key receives no position; a click is judged by cursor_x and cursor_y, which are set apart
  // from menu_hover. Item 2 is still selected here, so a click that ignored the position would
  // open its screen.
  cursor_x = 600, cursor_y = 145;
  menu_key(K_CLICK);
  EXPECT_EQ(menu_current, MENU_MAIN);
  // While a binding waits for a key the pointer selects nothing.
  ControlBinding waiting = {};
  binding_capture = &waiting;
  menu_hover(150, 125);
  EXPECT_EQ(menu_selection, 2);
  binding_capture = nullptr;
  menu_hover(150, 125);
  EXPECT_EQ(menu_selection, 1);
  cursor_x = 150, cursor_y = 125;
  menu_key(K_CLICK);
  EXPECT_EQ(menu_current, MENU_PLAYBACK);
}

// The two keys would betray themselves in different ways: a Down that got through would move the
// selection, and an Enter would open another screen.
TEST_F(MainMenu, NoKeyReachesAScreenWhileInputIsBlocked) {
  menu_input_blocked = 1;
  menu_key(K_DOWN);
  menu_key(K_ENTER);
  EXPECT_EQ(menu_current, MENU_MAIN);
  EXPECT_EQ(menu_selection, 0);
}

}  // namespace
