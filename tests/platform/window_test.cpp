// The window under a real X server: its size as the X tools see it, frames,
// visibility, the close request, the GL context, and keyboard input typed
// through the server.
#include "platform/grix.h"
#include "tests/platform/x11_tools.h"
#include "tests/support/test_files.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <unistd.h>

using namespace x11_tools;

namespace {

// Every window of this program runs with the option "threaded", which SDL
// cannot honour (its events belong to the thread that opened the window):
// the messages are still pumped whenever events are fetched, so all the
// tests below show that input keeps flowing.
const std::string log_path = (test_scratch_dir("window") / "window_test.log").string();
const int options_set = [] {
  setenv("GRIX_OPTIONS", "[message-box:off][threaded:on]", 1);
  setenv("GRIX_LOGFILE", log_path.c_str(), 1);
  return 0;
}();

class WindowTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    if (!getenv("DISPLAY"))
      GTEST_SKIP() << "no display";
  }
  void TearDown() override
  {
    if (window)
      grix_gl_close(window);
  }
  void open(int width, int height, int flags = 32)
  {
    window = grix_gl_open("Rutvale window test", width, height, flags, 8, 24, 8, 0);
    ASSERT_NE(window, nullptr);
    id = grix_window_system_id(window);
    ASSERT_NE(id, 0ul);
    ASSERT_TRUE(wait_for([&] { return grix_frame_begin(window) && grix_frame_end(window); }));
  }
  void focus()
  {
    input_lock.take();
    shell("xdotool windowraise %lu windowfocus --sync %lu mousemove --window %lu 5 5", id, id, id);
    drain_events(window, 100);
  }
  InputLock input_lock;
  GrixWindow *window = nullptr;
  unsigned long id = 0;
};

TEST_F(WindowTest, OpensAtTheAskedSizeWithAWorkingContext)
{
  ASSERT_NO_FATAL_FAILURE(open(640, 480));
  int width, height;
  ASSERT_TRUE(x_window_size(id, &width, &height));
  EXPECT_EQ(width, 640);
  EXPECT_EQ(height, 480);

  GrixFrame *frame = grix_frame_begin(window);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->width, 640);
  EXPECT_EQ(frame->height, 480);
  EXPECT_EQ(frame->pixels, nullptr);
  EXPECT_EQ(frame->pitch, 0);
  EXPECT_TRUE(grix_gl_current());
  for (GLenum name : {GL_VENDOR, GL_RENDERER, GL_VERSION, GL_EXTENSIONS}) {
    const char *text = reinterpret_cast<const char *>(glGetString(name));
    ASSERT_NE(text, nullptr);
    EXPECT_GT(strlen(text), 0u);
  }
  // Fixed-function drawing works: never a core profile.
  glClearColor(0.0f, 0.5f, 1.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glBegin(GL_TRIANGLES);
  glVertex2f(-1, -1);
  glVertex2f(1, -1);
  glVertex2f(0, 1);
  glEnd();
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  unsigned char pixel[4] = {};
  glReadPixels(0, 479, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
  EXPECT_EQ(pixel[0], 0);
  EXPECT_NEAR(pixel[1], 128, 1);
  EXPECT_EQ(pixel[2], 255);
  EXPECT_EQ(grix_frame_end(window), 1);
}

TEST_F(WindowTest, LogsTheThreadedOption)
{
  ASSERT_NO_FATAL_FAILURE(open(160, 120));
  const std::string log = test_read_file(log_path);
  EXPECT_NE(log.find("] Options:\n"), std::string::npos) << log;
  EXPECT_NE(log.find("]  threaded: [on]\n"), std::string::npos) << log;
  EXPECT_NE(log.find("] Creating window\n"), std::string::npos);
  EXPECT_NE(log.find("] Creating OpenGL context\n"), std::string::npos);
  // Read once per process: the second window logs no options.
  EXPECT_EQ(log.find("Options:"), log.rfind("Options:"));

  // The desktop is listed first; the driver's own entry for it is a repeat
  // and skipped without a line.
  const GrixDisplayMode *desktop = grix_display_modes();
  const std::string mode = std::to_string(desktop[0].width) + "x" +
                           std::to_string(desktop[0].height) + "x" +
                           std::to_string(desktop[0].bits) + "@";
  EXPECT_NE(log.find("] Registry mode is " + mode), std::string::npos) << log;
  EXPECT_EQ(log.find("] Found mode " + mode), std::string::npos) << log;
}

TEST_F(WindowTest, ZeroSizeIsTheDesktop)
{
  ASSERT_NO_FATAL_FAILURE(open(0, 0, 32 | GRIX_OPEN_FIXED));
  const GrixDisplayMode *desktop = grix_display_modes();
  int width, height;
  ASSERT_TRUE(x_window_size(id, &width, &height));
  EXPECT_EQ(width, desktop[0].width);
  EXPECT_EQ(height, desktop[0].height);
}

TEST_F(WindowTest, HiddenWindowGivesNoFrames)
{
  ASSERT_NO_FATAL_FAILURE(open(320, 240));
  shell("xdotool windowunmap --sync %lu", id);
  EXPECT_TRUE(wait_for([&] { return grix_frame_begin(window) == nullptr; }));
  // Still none a little later: not a one-off.
  grix_sleep(0, 50000);
  EXPECT_EQ(grix_frame_begin(window), nullptr);
  shell("xdotool windowmap --sync %lu", id);
  EXPECT_TRUE(wait_for([&] { return grix_frame_begin(window) && grix_frame_end(window); }));
}

TEST_F(WindowTest, CloseRequestIsAnEventAndTheWindowStays)
{
  ASSERT_NO_FATAL_FAILURE(open(320, 240));
  drain_events(window, 50);
  ASSERT_TRUE(x_send_close_request(id));
  int code = 0, down = 0;
  EXPECT_TRUE(wait_for([&] { return grix_event_next(window, &code, &down) != 0; }));
  EXPECT_EQ(code, GRIX_CLOSE);
  EXPECT_EQ(down, 1);
  int width, height;
  EXPECT_TRUE(x_window_size(id, &width, &height));
  GrixFrame *frame = grix_frame_begin(window);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(grix_frame_end(window), 1);
}

TEST_F(WindowTest, FullScreenTakesTheNearestMode)
{
  ASSERT_NO_FATAL_FAILURE(open(640, 480, 32 | GRIX_OPEN_FULLSCREEN));
  // The test server offers only its own screen size.
  const GrixDisplayMode *desktop = grix_display_modes();
  GrixFrame *frame = grix_frame_begin(window);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->width, desktop[0].width);
  EXPECT_EQ(frame->height, desktop[0].height);
  grix_frame_end(window);
  EXPECT_EQ(grix_window_set_mode(window, 320, 240, 0), 1);
  int width = 0, height = 0;
  EXPECT_TRUE(wait_for([&] {
    grix_message_pump(window);
    return x_window_size(id, &width, &height) && width == 320 && height == 240;
  }));
}

TEST_F(WindowTest, FullScreenAtZeroSizeIsTheDesktop)
{
  const GrixDisplayMode *desktop = grix_display_modes();
  struct Case {
    int width, height;
  };
  // Windowed larger than any mode the test server offers, and after a
  // full-screen switch at a size of its own: either way 0 x 0 full-screen
  // takes the desktop.
  const Case before[] = {{desktop[0].width + 120, desktop[0].height + 76}, {640, 480}};
  for (const Case &c : before) {
    ASSERT_NO_FATAL_FAILURE(open(c.width, c.height));
    if (c.width == 640) {
      EXPECT_EQ(grix_window_set_mode(window, 640, 480, GRIX_OPEN_FULLSCREEN), 1);
    }
    EXPECT_EQ(grix_window_set_mode(window, 0, 0, GRIX_OPEN_FULLSCREEN), 1);
    int width = 0, height = 0;
    EXPECT_TRUE(wait_for([&] {
      GrixFrame *frame = grix_frame_begin(window);
      if (!frame)
        return false;
      width = frame->width, height = frame->height;
      grix_frame_end(window);
      return width == desktop[0].width && height == desktop[0].height;
    })) << c.width << "x" << c.height << ": " << width << "x" << height;
    grix_gl_close(window);
    window = nullptr;
  }
}

TEST_F(WindowTest, ModeSwitchesKeepTheContext)
{
  ASSERT_NO_FATAL_FAILURE(open(320, 240));
  EXPECT_EQ(grix_window_set_mode(window, 400, 300, 0), 1);
  int width = 0, height = 0;
  EXPECT_TRUE(wait_for([&] {
    grix_message_pump(window);
    return x_window_size(id, &width, &height) && width == 400 && height == 300;
  }));
  EXPECT_EQ(grix_window_set_mode(window, 640, 480, GRIX_OPEN_FULLSCREEN), 1);
  EXPECT_EQ(grix_window_set_mode(window, 320, 240, 0), 1);
  ASSERT_TRUE(wait_for([&] { return grix_frame_begin(window) && grix_frame_end(window); }));
  GrixFrame *frame = grix_frame_begin(window);
  ASSERT_NE(frame, nullptr);
  EXPECT_NE(glGetString(GL_VERSION), nullptr);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  grix_frame_end(window);
}

TEST_F(WindowTest, TypedKeyGivesKeyThenCharacter)
{
  ASSERT_NO_FATAL_FAILURE(open(320, 240));
  focus();
  shell("xdotool key a");
  std::vector<GrixEvent> events = drain_events(window);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].code, 0x101E);
  EXPECT_EQ(events[0].down, 1);
  EXPECT_EQ(events[1].code, 'a');
  EXPECT_EQ(events[1].down, 1);
  EXPECT_EQ(events[2].code, 0x101E);
  EXPECT_EQ(events[2].down, 0);
}

TEST_F(WindowTest, EventsAreStampedWhenTheyHappened)
{
  ASSERT_NO_FATAL_FAILURE(open(320, 240));
  focus();
  int before = milliseconds_now();
  shell("xdotool key b");
  int after = milliseconds_now();
  // Fetched well after they happened, the events still carry the time they
  // happened at, on the library's clock: not before the key was typed...
  grix_sleep(0, 100000);
  int code, down;
  EXPECT_EQ(grix_event_until(window, &code, &down, (before - 1) / 1000,
                             (before - 1) % 1000 * 1000),
            0);
  // ...and not after.
  const int expected[][2] = {{0x1030, 1}, {'b', 1}, {0x1030, 0}};
  for (const auto &event : expected) {
    ASSERT_EQ(grix_event_until(window, &code, &down, after / 1000, after % 1000 * 1000), 1);
    EXPECT_EQ(code, event[0]);
    EXPECT_EQ(down, event[1]);
  }
}

TEST_F(WindowTest, ExtendedAndControlKeysGetTheirCodes)
{
  ASSERT_NO_FATAL_FAILURE(open(320, 240));
  focus();
  struct Key {
    int code;
    int down;
  };
  struct Case {
    const char *keys;
    std::vector<Key> expected;
  };
  const Case cases[] = {
      {"Up", {{0x1148, 1}, {0x1148, 0}}},
      {"Right", {{0x114D, 1}, {0x114D, 0}}},
      {"Insert", {{0x1152, 1}, {0x1152, 0}}},
      {"Page_Down", {{0x1151, 1}, {0x1151, 0}}},
      // By key code: naming Control_R makes xdotool hold Control_L too.
      {"keydown 105 keyup 105", {{0x111D, 1}, {0x111D, 0}}},
      {"Num_Lock", {{0x1145, 1}, {0x1145, 0}}},
      {"Pause", {{0x1045, 1}, {0x1045, 0}}},
      {"KP_Enter", {{0x111C, 1}, {13, 1}, {0x111C, 0}}},
      {"KP_Divide", {{0x1135, 1}, {'/', 1}, {0x1135, 0}}},
      {"Delete", {{0x1153, 1}, {127, 1}, {0x1153, 0}}},
      {"Return", {{0x101C, 1}, {13, 1}, {0x101C, 0}}},
      {"BackSpace", {{0x100E, 1}, {8, 1}, {0x100E, 0}}},
      {"Escape", {{0x1001, 1}, {27, 1}, {0x1001, 0}}},
      {"Tab", {{0x100F, 1}, {9, 1}, {0x100F, 0}}},
      {"F12", {{0x1058, 1}, {0x1058, 0}}},
      {"XF86Calculator", {{0x1121, 1}, {0x1121, 0}}},
      {"XF86Mail", {{0x116C, 1}, {0x116C, 0}}},
      {"XF86Back", {{0x116A, 1}, {0x116A, 0}}},
      // Alt makes system keys: no presses, no characters; releases still
      // come so that nothing stays held.
      {"alt+a", {{0x1038, 0}, {0x101E, 0}}},
      // xdotool lets go of the modifier first.
      {"shift+a", {{0x102A, 1}, {0x101E, 1}, {'A', 1}, {0x102A, 0}, {0x101E, 0}}},
      {"ctrl+b", {{0x101D, 1}, {0x1030, 1}, {2, 1}, {0x101D, 0}, {0x1030, 0}}},
  };
  for (const Case &c : cases) {
    shell("xdotool key --delay 20 %s", c.keys);
    std::vector<GrixEvent> events = drain_events(window, 200);
    EXPECT_EQ(events.size(), c.expected.size()) << c.keys;
    if (events.size() != c.expected.size())
      continue;
    for (size_t i = 0; i < events.size(); i++) {
      EXPECT_EQ(events[i].code, c.expected[i].code) << c.keys << " event " << i;
      EXPECT_EQ(events[i].down, c.expected[i].down) << c.keys << " event " << i;
    }
  }
}

// On a layout with AltGr, Right Alt is no Alt: the keys it shifts give their
// presses and the characters printed on them; Left Alt still makes system
// keys. The layout is the X server's, shared by every test program, so it
// is changed only while the input lock is held and always put back.
TEST_F(WindowTest, AltGrTypesItsCharactersAndIsNoSystemKey)
{
  ASSERT_NO_FATAL_FAILURE(open(320, 240));
  focus();
  std::string query = shell("setxkbmap -query 2>/dev/null");
  size_t at = query.find("layout:");
  std::string layout = "us";
  if (at != std::string::npos) {
    size_t start = query.find_first_not_of(' ', at + 7);
    layout = query.substr(start, query.find('\n', start) - start);
  }
  struct LayoutBack {
    std::string layout;
    ~LayoutBack() { shell("setxkbmap -layout %s 2>/dev/null", layout.c_str()); }
  } back{layout};
  ASSERT_EQ(system("setxkbmap -layout de 2>/dev/null"), 0);
  grix_sleep(0, 100000);
  drain_events(window, 100);

  struct Key {
    int code;
    int down;
  };
  struct Case {
    const char *keys;  // X key codes: 108 Right Alt, 64 Left Alt
    std::vector<Key> expected;
  };
  const Case cases[] = {
      {"keydown 108 key 24 keyup 108", {{0x1138, 1}, {0x1010, 1}, {'@', 1}, {0x1010, 0}, {0x1138, 0}}},
      {"keydown 108 key 16 keyup 108", {{0x1138, 1}, {0x1008, 1}, {'{', 1}, {0x1008, 0}, {0x1138, 0}}},
      {"keydown 108 key 17 keyup 108", {{0x1138, 1}, {0x1009, 1}, {'[', 1}, {0x1009, 0}, {0x1138, 0}}},
      {"keydown 108 key 20 keyup 108", {{0x1138, 1}, {0x100C, 1}, {'\\', 1}, {0x100C, 0}, {0x1138, 0}}},
      {"keydown 108 key 94 keyup 108", {{0x1138, 1}, {0x1056, 1}, {'|', 1}, {0x1056, 0}, {0x1138, 0}}},
      {"keydown 108 key 35 keyup 108", {{0x1138, 1}, {0x101B, 1}, {'~', 1}, {0x101B, 0}, {0x1138, 0}}},
      // Left Alt: a system key, only the releases come.
      {"keydown 64 key 24 keyup 64", {{0x1010, 0}, {0x1038, 0}}},
  };
  for (const Case &c : cases) {
    shell("xdotool %s", c.keys);
    std::vector<GrixEvent> events = drain_events(window, 200);
    std::string seen;
    for (const GrixEvent &e : events)
      seen += std::to_string(e.code) + (e.down ? "+ " : "- ");
    ASSERT_EQ(events.size(), c.expected.size()) << c.keys << ": " << seen;
    for (size_t i = 0; i < events.size(); i++) {
      EXPECT_EQ(events[i].code, c.expected[i].code) << c.keys << " event " << i << ": " << seen;
      EXPECT_EQ(events[i].down, c.expected[i].down) << c.keys << " event " << i;
    }
  }
}

TEST_F(WindowTest, MouseButtonsOfTheWindow)
{
  ASSERT_NO_FATAL_FAILURE(open(320, 240));
  focus();
  shell("xdotool click --delay 20 1 click --delay 20 2 click --delay 20 3");
  std::vector<GrixEvent> events = drain_events(window);
  const int expected[][2] = {{0x2000, 1}, {0x2000, 0}, {0x2001, 1},
                             {0x2001, 0}, {0x2002, 1}, {0x2002, 0}};
  ASSERT_EQ(events.size(), 6u);
  for (int i = 0; i < 6; i++) {
    EXPECT_EQ(events[i].code, expected[i][0]);
    EXPECT_EQ(events[i].down, expected[i][1]);
  }
}

// The window's place on the screen as the X tools see it.
bool x_window_origin(unsigned long id, int *x, int *y)
{
  std::string info = shell("xwininfo -id %lu 2>/dev/null", id);
  size_t px = info.find("Absolute upper-left X: "), py = info.find("Absolute upper-left Y: ");
  if (px == std::string::npos || py == std::string::npos)
    return false;
  *x = atoi(info.c_str() + px + 23);
  *y = atoi(info.c_str() + py + 23);
  return true;
}

TEST_F(WindowTest, FullScreenCoversTheScreenFromTheTopLeft)
{
  ASSERT_NO_FATAL_FAILURE(open(320, 240));
  const GrixDisplayMode *desktop = grix_display_modes();
  shell("xdotool windowmove --sync %lu 200 150", id);
  int x = -1, y = -1, width = 0, height = 0;
  ASSERT_TRUE(wait_for([&] {
    grix_message_pump(window);
    return x_window_origin(id, &x, &y) && x == 200 && y == 150;
  })) << x << "," << y;
  EXPECT_EQ(grix_window_set_mode(window, 640, 480, GRIX_OPEN_FULLSCREEN), 1);
  EXPECT_TRUE(wait_for([&] {
    grix_message_pump(window);
    return x_window_origin(id, &x, &y) && x_window_size(id, &width, &height) && x == 0 &&
           y == 0 && width == desktop[0].width && height == desktop[0].height;
  })) << x << "," << y << " " << width << "x" << height;
  EXPECT_TRUE(wait_for([&] {
    GrixFrame *frame = grix_frame_begin(window);
    if (!frame)
      return false;
    width = frame->width, height = frame->height;
    grix_frame_end(window);
    return width == desktop[0].width && height == desktop[0].height;
  }));
}

TEST_F(WindowTest, FixedWindowRefusesFullScreen)
{
  ASSERT_NO_FATAL_FAILURE(open(320, 240, 32 | GRIX_OPEN_FIXED));
  EXPECT_EQ(grix_window_set_mode(window, 640, 480, GRIX_OPEN_FULLSCREEN), 1);
  EXPECT_EQ(grix_window_set_mode(window, 0, 0, GRIX_OPEN_FULLSCREEN), 1);
  // Given time to change, it does not.
  for (int i = 0; i < 20; i++) {
    grix_message_pump(window);
    grix_sleep(0, 10000);
  }
  int width = 0, height = 0;
  ASSERT_TRUE(x_window_size(id, &width, &height));
  EXPECT_EQ(width, 320);
  EXPECT_EQ(height, 240);
  GrixFrame *frame = grix_frame_begin(window);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->width, 320);
  EXPECT_EQ(frame->height, 240);
  grix_frame_end(window);
}

TEST_F(WindowTest, ClosingLogsEachStepInOrder)
{
  ASSERT_NO_FATAL_FAILURE(open(160, 120));
  grix_gl_close(window);
  window = nullptr;
  const std::string log = test_read_file(log_path);
  size_t at = log.rfind("] Creating OpenGL context\n");
  ASSERT_NE(at, std::string::npos) << log;
  for (const char *line : {"] Deleting OpenGL context\n", "] Closing input devices\n",
                           "] Destroying window\n", "] Window shutdown complete\n"}) {
    size_t next = log.find(line, at);
    ASSERT_NE(next, std::string::npos) << line << " after " << log.substr(at);
    at = next;
  }
  // Closing once, so each step once.
  EXPECT_EQ(log.find("] Window shutdown complete\n", at + 1), std::string::npos);
}

TEST_F(WindowTest, PointerOverTheWindowIsACrosshair)
{
  ASSERT_NO_FATAL_FAILURE(open(320, 240));
  focus();
  // The X cursor font (or the cursor theme standing in for it) draws the
  // crosshair in two shapes; either will do, the desktop's arrow will not.
  const int XC_CROSSHAIR = 34, XC_LEFT_PTR = 68, XC_TCROSS = 130;
  const std::vector<unsigned long> crosshair = x_cursor_image(XC_CROSSHAIR, 700, 600);
  const std::vector<unsigned long> tcross = x_cursor_image(XC_TCROSS, 700, 600);
  const std::vector<unsigned long> arrow = x_cursor_image(XC_LEFT_PTR, 700, 600);
  ASSERT_GT(crosshair.size(), 4u) << "no XFixes cursor image";
  ASSERT_NE(crosshair, arrow);
  ASSERT_NE(tcross, arrow);
  shell("xdotool mousemove --sync --window %lu 100 100", id);
  std::vector<unsigned long> shown;
  EXPECT_TRUE(wait_for([&] {
    grix_message_pump(window);
    shown = x_cursor_image();
    return shown == crosshair || shown == tcross;
  }, 1000)) << (shown == arrow ? "the arrow" : "another cursor");
}

// With no X server there is no window: the open logs its error and fails
// rather than settling for a driver that shows nothing.
TEST(WindowNoDisplayDeathTest, OpenFailsAndSaysWhy)
{
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const char *display : {static_cast<const char *>(nullptr), ":59999"}) {
    SCOPED_TRACE(display ? display : "unset");
    EXPECT_EXIT(
        {
          std::string log = (test_scratch_dir("no-display") / "open.log").string();
          setenv("GRIX_LOGFILE", log.c_str(), 1);
          if (display)
            setenv("DISPLAY", display, 1);
          else
            unsetenv("DISPLAY");
          unsetenv("SDL_VIDEODRIVER");
          unsetenv("WAYLAND_DISPLAY");
          GrixWindow *opened = grix_gl_open("Rutvale no display", 320, 240, 32, 8, 24, 8, 0);
          fputs(test_read_file(log).c_str(), stderr);
          exit(opened ? 2 : 1);
        },
        testing::ExitedWithCode(1), "Error: [^\n]*\n");
  }
}

} // namespace
