// Input devices: software joysticks found by the roll call, their names,
// axes and buttons; axis handles; the pointer and the mouse through the X
// server; device ids.
#include "platform/grix.h"
#include "tests/platform/x11_tools.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

using namespace x11_tools;

namespace {

// Each test gets three software joysticks and a window. The joysticks are attached before the
// window opens so that its roll call finds them, and they are detached only after it has closed. A
// test that closes the window itself must leave the pointer null or pointing to a new window,
// because TearDown closes whatever it holds.
class InputDeviceTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    if (!getenv("DISPLAY"))
      GTEST_SKIP() << "no display";
    // Other test programs may hold the keyboard focus; joysticks report
    // only to the focused program unless told otherwise.
    setenv("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1", 1);
    // Two joysticks share a name to force a numbered second one, and the third has a dot in its
    // name and more buttons than a button code can express.
    pad = grix_virtual_joystick_attach("Test Pad 1", 4, 6);
    twin = grix_virtual_joystick_attach("Test Pad 1", 2, 2);
    big = grix_virtual_joystick_attach("Big.Board", 1, 300);
    ASSERT_GE(pad, 0);
    ASSERT_GE(twin, 0);
    ASSERT_GE(big, 0);
    window = grix_gl_open("Rutvale input test", 200, 150, 32, 0, 16, 0, 0);
    ASSERT_NE(window, nullptr);
    drain_events(window, 50);
  }
  void TearDown() override
  {
    if (window)
      grix_gl_close(window);
    for (int handle : {pad, twin, big})
      grix_virtual_joystick_detach(handle);
  }
  GrixInputDevice *device(const char *name)
  {
    // The match is exact, case included, and a missing device gives null.
    for (GrixInputDevice *d = grix_device_list(window); d; d = d->next)
      if (strcmp(d->name, name) == 0)
        return d;
    return nullptr;
  }
  GrixWindow *window = nullptr;
  int pad = -1, twin = -1, big = -1;
};

TEST_F(InputDeviceTest, RollCallNamesTheDevices)
{
  // The cursor device comes last and so heads the list.
  ASSERT_NE(grix_device_list(window), nullptr);
  EXPECT_STREQ(grix_device_list(window)->name, "cursor");
  // Device names lose their blanks and dots, so "Test Pad 1" becomes TestPad1 and "Big.Board"
  // becomes BigBoard. The second device of the same name gets "#2".
  for (const char *name : {"TestPad1", "TestPad1#2", "BigBoard", "Mouse", "cursor"})
    EXPECT_NE(device(name), nullptr) << name;
  EXPECT_EQ(device("TestPad1")->axis_count, 4);
  EXPECT_EQ(device("TestPad1")->button_count, 6);
  // Button codes keep the button in 8 bits: only the first 256 are used.
  EXPECT_EQ(device("BigBoard")->button_count, 256);

  std::vector<std::string> names;
  // The array ends with a null pointer. Joystick axes appear in the order the joysticks were
  // attached; those of the mouse and the cursor are not listed.
  for (const char *const *name = grix_axis_names(window); *name; name++)
    names.push_back(*name);
  const std::vector<std::string> expected = {
      "TestPad1 axis 0", "TestPad1 axis 1", "TestPad1 axis 2", "TestPad1 axis 3",
      "TestPad1#2 axis 0", "TestPad1#2 axis 1", "BigBoard axis 0"};
  EXPECT_EQ(names, expected);

  // Ids: distinct multiples of 0x10000, never 0.
  for (GrixInputDevice *a = grix_device_list(window); a; a = a->next) {
    EXPECT_NE(a->id, 0);
    // The low 16 bits stay free because a button code is the device id plus the button number.
    EXPECT_EQ(a->id & 0xFFFF, 0);
    for (GrixInputDevice *b = a->next; b; b = b->next)
      EXPECT_NE(a->id, b->id);
  }
}

TEST_F(InputDeviceTest, LongNamesAreCutToWhatABindingHolds)
{
  // 70 letters: a binding reads at most 63 of a device name.
  const std::string raw(70, 'L');
  // The window is closed and opened again so that a new roll call sees the two joysticks attached
  // in between.
  grix_gl_close(window);
  int first = grix_virtual_joystick_attach(raw.c_str(), 1, 2);
  int second = grix_virtual_joystick_attach(raw.c_str(), 1, 2);
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  window = grix_gl_open("Rutvale input test", 200, 150, 32, 0, 16, 0, 0);
  ASSERT_NE(window, nullptr);
  // The number must fit within the 63 characters as well, so the second name keeps only 61 letters
  // before its "#2". Cutting after numbering would give both devices the same name.
  const std::string cut(63, 'L'), numbered = std::string(61, 'L') + "#2";
  for (const std::string &name : {cut, numbered}) {
    ASSERT_NE(device(name.c_str()), nullptr) << name;
    GrixAxis *axis = grix_axis_open(window, (name + " axis 0").c_str());
    EXPECT_NE(axis, nullptr) << name;
    grix_axis_close(axis);
    int code = 0;
    EXPECT_EQ(grix_key_code(window, &code, (name + ".key[1]").c_str()), 1) << name;
    EXPECT_EQ(code, device(name.c_str())->id + 1);
    // The name made from a code must lead back to that code, even for a device name of full
    // length.
    const char *button = grix_key_name(window, code);
    ASSERT_NE(button, nullptr);
    int again = 0;
    EXPECT_EQ(grix_key_code(window, &again, button), 1) << button;
    EXPECT_EQ(again, code);
  }
  // Every listed axis opens.
  for (const char *const *name = grix_axis_names(window); *name; name++) {
    GrixAxis *axis = grix_axis_open(window, *name);
    EXPECT_NE(axis, nullptr) << *name;
    grix_axis_close(axis);
  }
  grix_gl_close(window);
  // Keeps TearDown from closing the window a second time.
  window = nullptr;
  grix_virtual_joystick_detach(first);
  grix_virtual_joystick_detach(second);
}

TEST_F(InputDeviceTest, AxesReadByName)
{
  struct Case {
    int joystick;
    int axis;
    int value;
    const char *name;
    int expected;
  };
  // The aliases joystick-a and joystick-b stand for the first and second joystick, with x and y as
  // axes 0 and 1. The lowest raw value, -32768, reads as -32767, which makes the range symmetric.
  const Case cases[] = {
      {pad, 0, 12345, "TestPad1.axis[0]", 12345},
      {pad, 1, -32768, "joystick-a-y", -32767},
      {pad, 3, 32767, "TestPad1 axis 3", 32767},
      {twin, 0, -100, "joystick-b-x", -100},
      {twin, 1, 200, "TestPad1#2 axis 1", 200},
  };
  for (const Case &c : cases) {
    ASSERT_TRUE(grix_virtual_joystick_set_axis(c.joystick, c.axis, c.value));
    GrixAxis *axis = grix_axis_open(window, c.name);
    ASSERT_NE(axis, nullptr) << c.name;
    // A new position need not show at the first read, so the axis is read until the value arrives
    // or the wait runs out.
    EXPECT_TRUE(wait_for([&] { return grix_axis_read(axis) == c.expected; }, 1000)) << c.name;
    grix_axis_close(axis);
  }
  // Four axes are numbered 0 to 3, so 4 and -1 are refused, as are an unknown device and a name
  // without an axis number.
  for (const char *name : {"TestPad1.axis[4]", "TestPad1.axis[-1]", "NoPad.axis[0]",
                           "TestPad1", "TestPad1 axis", ""})
    EXPECT_EQ(grix_axis_open(window, name), nullptr) << name;
}

TEST_F(InputDeviceTest, BoundButtonsPostEvents)
{
  int code = 0;
  // Looking up the code also binds the button: the device's buttons are acquired from here on, and
  // without this the press below would post no event.
  ASSERT_EQ(grix_key_code(window, &code, "TestPad1.key[3]"), 1);
  EXPECT_EQ(code, device("TestPad1")->id + 3);
  EXPECT_TRUE(device("TestPad1")->buttons_acquired);
  EXPECT_STREQ(grix_key_name(window, code), "TestPad1 button 3");
  int same = 0;
  EXPECT_EQ(grix_key_code(window, &same, "TestPad1 button 3"), 1);
  EXPECT_EQ(same, code);
  int alias = 0;
  // The alias counts buttons from 1, so joystick-a-2 is button 1.
  EXPECT_EQ(grix_key_code(window, &alias, "joystick-a-2"), 1);
  EXPECT_EQ(alias, device("TestPad1")->id + 1);

  int none = 0;
  // TestPad1 has buttons 0 to 5. BigBoard is cut to 256, so 255 is its last button and 256 is
  // refused.
  EXPECT_EQ(grix_key_code(window, &none, "TestPad1.key[6]"), 0);
  EXPECT_EQ(grix_key_code(window, &none, "BigBoard.key[256]"), 0);
  EXPECT_EQ(grix_key_code(window, &none, "BigBoard.key[255]"), 1);
  EXPECT_EQ(grix_key_code(window, &none, "NoPad.key[0]"), 0);

  grix_virtual_joystick_set_button(pad, 3, 1);
  grix_virtual_joystick_set_button(twin, 0, 1); // not bound: no event
  int got_code = 0, got_down = 0;
  // The condition itself fetches, and stops at the first event, which leaves its code and state in
  // the two variables.
  ASSERT_TRUE(wait_for([&] { return grix_event_next(window, &got_code, &got_down) != 0; }, 1000));
  EXPECT_EQ(got_code, code);
  EXPECT_EQ(got_down, 1);
  grix_virtual_joystick_set_button(pad, 3, 0);
  ASSERT_TRUE(wait_for([&] { return grix_event_next(window, &got_code, &got_down) != 0; }, 1000));
  EXPECT_EQ(got_code, code);
  EXPECT_EQ(got_down, 0);
  // Shows that neither the unbound button of the twin nor a repeat of the bound one left anything
  // behind.
  EXPECT_TRUE(drain_events(window, 100).empty());
}

// A bound mouse button carries the time of its click, not the time the
// events were fetched, just as the window's own button codes do.
TEST_F(InputDeviceTest, BoundMouseButtonIsStampedWithItsClick)
{
  int code = 0;
  ASSERT_EQ(grix_key_code(window, &code, "mouse-left"), 1);
  // Left is button 0 of the mouse device, so its code is the bare device id. It differs from
  // GRIX_MOUSE_LEFT, which the window posts for the same click.
  EXPECT_EQ(code, device("Mouse")->id);
  InputLock lock;
  lock.take();
  unsigned long id = grix_window_system_id(window);
  shell("xdotool windowraise %lu windowfocus --sync %lu mousemove --sync --window %lu 20 20",
        id, id, id);
  drain_events(window, 100);
  int before = milliseconds_now();
  shell("xdotool click 1");
  int after = milliseconds_now();
  grix_sleep(0, 150000);  // fetched well after the click
  int got_code, down;
  // Nothing may be stamped before the click. The limit is one millisecond earlier, split into
  // seconds and microseconds: 5251 gives 5250, which is 5 s and 250000 us.
  EXPECT_EQ(grix_event_until(window, &got_code, &down, (before - 1) / 1000,
                             (before - 1) % 1000 * 1000),
            0);
  std::vector<std::pair<int, int>> seen;
  // The limit is the time just after the click. An event stamped when fetched, at least 150 ms
  // later, would lie beyond it and be missing here.
  while (grix_event_until(window, &got_code, &down, after / 1000, after % 1000 * 1000))
    seen.push_back({got_code, down});
  // Each change of the button gives two events, the window's own code first and then the bound
  // one.
  const std::vector<std::pair<int, int>> expected = {
      {GRIX_MOUSE_LEFT, 1}, {code, 1}, {GRIX_MOUSE_LEFT, 0}, {code, 0}};
  EXPECT_EQ(seen, expected);
}

// A device of the test's own, counting what the axis handles ask of it.
struct CountingDevice {
  GrixInputDevice device;
  int acquires;
  int releases;
};

TEST_F(InputDeviceTest, AxisHandlesCountTheirUsers)
{
  // Static for two reasons: the callbacks are plain function pointers and cannot capture a local,
  // and the window still lists the device when TearDown closes it, after this function has
  // returned.
  static CountingDevice counting;
  counting = {};
  counting.device.name = grix_intern("Counter");
  counting.device.id = grix_device_id(window, "Counter");
  counting.device.axis_count = 2;
  counting.device.acquire_buttons = [](GrixInputDevice *) { return 1; };
  // Counts the call, then returns 1 to grant the axes.
  counting.device.acquire_axes = [](GrixInputDevice *) { return ++counting.acquires, 1; };
  counting.device.release = [](GrixInputDevice *) { ++counting.releases; };
  // The value depends on the axis number, so reading the wrong axis shows: axis 1 gives 1 * 10 + 7
  // = 17.
  counting.device.read_axis = [](GrixInputDevice *, int axis) { return axis * 10 + 7; };
  counting.device.poll = [](GrixInputDevice *) {};
  counting.device.destroy = [](GrixInputDevice *) {};
  grix_device_add(window, &counting.device);
  EXPECT_EQ(grix_device_list(window), &counting.device);

  GrixAxis *first = grix_axis_open(window, "Counter.axis[1]");
  GrixAxis *second = grix_axis_open(window, "Counter axis 1");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(grix_axis_read(first), 17);
  // Two handles, opened under different spellings, share one acquisition. Closing the first only
  // lowers the user count from 2 to 1; the device is released when the last handle goes.
  EXPECT_EQ(counting.acquires, 1);
  EXPECT_EQ(counting.device.axis_users, 2);
  grix_axis_close(first);
  EXPECT_EQ(counting.releases, 0);
  grix_axis_close(second);
  EXPECT_EQ(counting.releases, 1);
  EXPECT_EQ(counting.device.axis_users, 0);

  // A device that refuses its axes gives no handle.
  counting.device.acquire_axes = [](GrixInputDevice *) { return 0; };
  EXPECT_EQ(grix_axis_open(window, "Counter.axis[0]"), nullptr);
  // A refused open must not leave a user counted, or a later last close would never reach zero and
  // release the device.
  EXPECT_EQ(counting.device.axis_users, 0);
}

TEST_F(InputDeviceTest, DeviceIdsHashTheName)
{
  // 'A' + 256 * 'B'; a byte above 127 counts as negative.
  EXPECT_EQ(grix_device_id(window, "AB"), 0x42410000);
  // The byte counts as -1, whose low 15 bits are 0x7FFF. With the top bit clear the id stays
  // positive.
  EXPECT_EQ(grix_device_id(window, "\xff"), 0x7FFF0000);
  // A hash of 0 is never an id.
  EXPECT_EQ(grix_device_id(window, ""), 0x10000);
}

TEST_F(InputDeviceTest, CursorAndMouseFollowThePointer)
{
  InputLock input_lock;
  input_lock.take();
  unsigned long id = grix_window_system_id(window);
  shell("xdotool windowraise %lu mousemove --sync --window %lu 30 40", id, id);
  GrixAxis *x = grix_axis_open(window, "cursor-x");
  GrixAxis *y = grix_axis_open(window, "cursor.axis[1]");
  ASSERT_NE(x, nullptr);
  ASSERT_NE(y, nullptr);
  // Cursor axes are absolute, in pixels from the window's corner, so the position set by xdotool
  // reads back unchanged.
  EXPECT_TRUE(wait_for([&] { return grix_axis_read(x) == 30 && grix_axis_read(y) == 40; }));
  // Outside the window the values run past its edge.
  shell("xdotool mousemove --sync --window %lu 250 60", id);
  EXPECT_TRUE(wait_for([&] { return grix_axis_read(x) == 250 && grix_axis_read(y) == 60; })) << grix_axis_read(x) << "," << grix_axis_read(y);
  grix_axis_close(x);
  grix_axis_close(y);

  shell("xdotool mousemove --sync --window %lu 50 50", id);
  GrixAxis *mouse_x = grix_axis_open(window, "mouse-x");
  ASSERT_NE(mouse_x, nullptr);
  // The pointer moved before this handle was opened, and that movement must not be reported.
  EXPECT_EQ(grix_axis_read(mouse_x), 0);
  shell("xdotool mousemove_relative --sync 15 0");
  int moved = 0;
  // Each read hands over the movement since the last one and clears it. The 15 pixels may come in
  // several parts, so the reads are added up.
  EXPECT_TRUE(wait_for([&] { return (moved += grix_axis_read(mouse_x)) == 15; }));
  // Relative: the movement once, then nothing.
  EXPECT_EQ(grix_axis_read(mouse_x), 0);
  grix_axis_close(mouse_x);
}

} // namespace
