// Screenshots, the "Video Mode" list and seeking in a playing replay.
#include "game/screenshot.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/file.h"
#include "bike/physics.h"
#include "bike/rider.h"
#include "game/command_line.h"
#include "game/main_loop.h"
#include "game/track_list.h"
#include "game/video_mode.h"
#include "game_data_digest.h"
#include "gfx/image.h"
#include "menu/option.h"
#include "platform/grix.h"
#include "race/demo.h"
#include "race/race.h"
#include "terrain/terrain.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;

static std::string last_console_line() {
  return console_lines[(console_next + CONSOLE_LINES - 1) % CONSOLE_LINES];
}

// ---------------------------------------------------------------------------
// Video modes
// ---------------------------------------------------------------------------

TEST(VideoModes, TheFirstModesDepthOnlyInListOrder) {
  struct Case {
    std::vector<GrixDisplayMode> modes;  // without the end marker
    std::vector<std::string> texts;      // after the two fixed choices
  } cases[] = {
      {{}, {}},
      {{{1280, 1024, 32}, {800, 600, 16}, {640, 480, 32}, {1024, 768, 32}},
       {"1280x1024", "640x480", "1024x768"}},
      {{{800, 600, 16}, {1920, 1080, 32}, {640, 480, 16}}, {"800x600", "640x480"}},
  };
  for (const Case &c : cases) {
    std::vector<GrixDisplayMode> list = c.modes;
    list.push_back({0, 0, 0});
    video_modes_build_from(list.data());
    ASSERT_EQ(video_mode.count, 2 + (int)c.texts.size());
    EXPECT_STREQ(video_mode.choices[0], "Default Fullscreen");
    EXPECT_STREQ(video_mode.choices[1], "Windowed");
    for (int i = 0; i < 2; i++) {
      EXPECT_EQ(video_mode_sizes[i].width, 0);
      EXPECT_EQ(video_mode_sizes[i].height, 0);
    }
    for (size_t i = 0; i < c.texts.size(); i++) {
      EXPECT_EQ(video_mode.choices[2 + i], c.texts[i]);
      char text[32];
      snprintf(text, sizeof text, "%dx%d", video_mode_sizes[2 + i].width,
               video_mode_sizes[2 + i].height);
      EXPECT_EQ(c.texts[i], text) << "the size belongs to its choice";
    }
  }
}

// ---------------------------------------------------------------------------
// Screenshots, under a GL window
// ---------------------------------------------------------------------------

TEST(Screenshot, NumberedAfterTheExistingFilesAndUpright) {
  if (!getenv("DISPLAY")) GTEST_SKIP() << "no display";
  fs::path root = test_case_dir("screenshot");
  fs::path home = root / "xdg" / "Rutvale";
  setenv("XDG_DATA_HOME", (root / "xdg").c_str(), 1);
  setenv("ZK_HOME", (root / "second").c_str(), 1);
  test_write_file(home / "screenshot007.png", "x");
  test_write_file(root / "second" / "screenshot12.ppm", "x");
  test_write_file(home / "screenshots99.png", "x");  // not a number
  file_reset_for_tests();
  screenshot_counter = 0;

  enum { W = 64, H = 48 };
  GrixWindow *window = grix_gl_open("screenshot test", W, H, 32, 0, 16, 0, 0);
  ASSERT_TRUE(window);
  viewport_width = W;
  viewport_height = H;
  EXPECT_EQ(screenshot_take_pending(), 0) << "nothing was asked";

  for (int number : {13, 14}) {
    SCOPED_TRACE(number);
    ASSERT_TRUE(grix_frame_begin(window));
    // Top rows red, the rest blue, one green column at the left.
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, H - 8, W, 8);
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glScissor(0, 0, 4, H);
    glClearColor(0, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    std::vector<unsigned char> read(W * H * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, read.data());
    screenshot_save();
    EXPECT_EQ(screenshot_take_pending(), 1);
    grix_frame_end(window);

    char name[32];
    snprintf(name, sizeof name, "screenshot%03d.png", number);
    EXPECT_EQ(last_console_line(), std::string("Saved \"") + name + "\"");
    fs::path file = home / name;
    ASSERT_TRUE(fs::exists(file));
    std::string out;
    EXPECT_EQ(test_run("pngcheck -q '" + file.string() + "' 2>&1", &out), 0) << out;

    file_reset_for_tests();  // the index learns of the new file
    unsigned char *png = nullptr;
    int w = 0, h = 0, channels = 0;
    ASSERT_TRUE(image_load_png(("@" + std::string(name)).c_str(), &png, &w, &h, &channels));
    ASSERT_EQ(w, W);
    ASSERT_EQ(h, H);
    // The file's first row is the frame's top row (GL's last), pixel for pixel.
    int bpp = channels;
    for (int y = 0; y < H; y += H - 1)
      for (int x = 0; x < W; x++)
        for (int k = 0; k < 3; k++)
          ASSERT_EQ(png[(y * W + x) * bpp + k], read[((H - 1 - y) * W + x) * 3 + k])
              << "row " << y << " column " << x;
    EXPECT_EQ(png[0 * bpp + 0], 0) << "top-left is the green column";
    EXPECT_EQ(png[(0 * W + W / 2) * bpp + 0], 255) << "top row red";
    EXPECT_EQ(png[((H - 1) * W + W / 2) * bpp + 2], 255) << "bottom row blue";
    free(png);
  }
  grix_gl_close(window);
  fs::remove_all(root);
}

// ---------------------------------------------------------------------------
// Seeking in a replay the race runner recorded
// ---------------------------------------------------------------------------

// A race of a rider and two computer riders through the first gates, played
// once straight through: every tick's bike positions, gates and order.
class ReplaySeek : public ::testing::Test {
 protected:
  struct Tick {
    std::vector<double> positions;  // x, y, z of each rider's frame body
    std::vector<int> gates;
    std::vector<int> order;  // slots, as classified
  };
  static int gate_sum(const Tick &t) {
    int n = 0;
    for (int g : t.gates) n += g;
    return n;
  }
  static std::vector<Tick> straight;
  static std::string replay;
  static bool ready;

  static Tick now() {
    Tick t;
    for (int s = 0; s < MAX_RIDERS; s++) {
      Rider *r = rider_table[s];
      if (!r) continue;
      const dReal *p = dBodyGetPosition(r->bodies[BODY_FRAME]);
      t.positions.insert(t.positions.end(), {p[0], p[1], p[2]});
      t.gates.push_back(rider_get_gates_passed(r));
    }
    for (int i = 0; i < race_order_count; i++) t.order.push_back(race_order[i].slot);
    return t;
  }

  static bool play_from_start() {
    int lineup[RACE_LINEUP_SLOTS] = {};
    demo_play_path = replay.c_str();
    int ok = race_reset(lineup, 1, 0, 0, 1, 0);
    demo_play_path = nullptr;
    return ok && demo_play_is_open() && race_tick == 0;
  }

  static void SetUpTestSuite() {
    fs::path root = test_scratch_dir("replay_seek");
    fs::create_directories(root);
    replay = (root / "race.zkdemo").string();
    std::string cmd = "XDG_DATA_HOME='" + (root / "record").string() + "' ZK_HOME='" +
                      RUTVALE_GAME_DIR "' ASAN_OPTIONS=detect_leaks=0 " RUTVALE_RACE_RUNNER
                      " --lineup hcc --drive gates --ticks 3300 --record '" + replay +
                      "' >/dev/null 2>&1";
    if (test_run(cmd) != 0) return;
    setenv("XDG_DATA_HOME", (root / "play").c_str(), 1);
    setenv("ZK_HOME", RUTVALE_GAME_DIR, 1);
    file_reset_for_tests();
    file_game_data_digest = GAME_DATA_DIGEST;
    if (!file_find_game_data()) return;
    track_list_build();
    int choice = track_list_find("rabbithill");
    if (choice < 0) return;
    track_choice.value = choice;
    physics_create_world();
    if (!play_from_start()) return;
    int last = demo_play_tick_count() - 1;
    straight.push_back(now());
    while (race_tick < last) {
      race_step();
      straight.push_back(now());
    }
    ready = (int)straight.size() == last + 1 && last >= 3290;
  }

  void SetUp() override {
    if (!ready) GTEST_SKIP() << "no recording or no data set";
    accurate_skip = 0;
  }
  void TearDown() override { accurate_skip = 0; }

  // The state now equals straight playback's at this tick.
  static void expect_as_straight(int tick, bool gates_too) {
    ASSERT_EQ(race_tick, tick);
    Tick t = now();
    ASSERT_EQ(t.positions, straight[tick].positions) << "tick " << tick;
    if (gates_too) {
      EXPECT_EQ(t.gates, straight[tick].gates) << "tick " << tick;
      EXPECT_EQ(t.order, straight[tick].order) << "tick " << tick;
    }
  }

  static void step_to(int tick) {
    while (race_tick < tick) race_step();
  }
};
std::vector<ReplaySeek::Tick> ReplaySeek::straight;
std::string ReplaySeek::replay;
bool ReplaySeek::ready;

TEST_F(ReplaySeek, JumpsLandOnStraightPlaybackAndTakeBackLaterGates) {
  ASSERT_TRUE(play_from_start());
  // 10 s forward from 1000: the riders stand where straight playback has
  // them, and playback goes on from there tick for tick.
  step_to(1000);
  game_replay_seek(10);
  expect_as_straight(2280, false);
  step_to(2290);
  expect_as_straight(2290, false);

  // From the end of the ride, where every rider has passed gates, some of
  // them in the last 10 s, back 10 s: gates passed after the new time are
  // taken back and the order is classified again.
  ASSERT_TRUE(play_from_start());
  step_to(3290);
  for (int g : straight[3290].gates) ASSERT_GE(g, 1);
  ASSERT_NE(straight[3290].gates, straight[2010].gates);
  game_replay_seek(-10);
  expect_as_straight(2010, true);
  ASSERT_TRUE(play_from_start());
  step_to(3290);
  game_replay_seek(-5);  // between the riders' first gates
  expect_as_straight(2650, true);
  ASSERT_NE(straight[2650].gates, straight[3290].gates);

  // Past the end of the recording: playback stays where it was.
  game_replay_seek(60);
  expect_as_straight(2650, true);
  // Before the start: frame 0 and two ticks on.
  game_replay_seek(-100);
  expect_as_straight(2, true);
  step_to(10);
  expect_as_straight(10, false);
}

// A rewind past gates that decided a final classification makes it live
// again: the order is classified anew from the gates left.
TEST_F(ReplaySeek, RewindReopensAFinalClassification) {
  ASSERT_TRUE(play_from_start());
  step_to(3290);
  race_final = 1;
  game_replay_seek(-5);
  EXPECT_EQ(race_final, 0);
  expect_as_straight(2650, true);
}

TEST_F(ReplaySeek, AccurateSkipSimulatesForwardAndStillJumpsBack) {
  ASSERT_TRUE(play_from_start());
  step_to(2000);
  accurate_skip = 1;
  game_replay_seek(10);  // 1280 race steps in one call
  expect_as_straight(3280, true);
  EXPECT_NE(straight[3280].gates, straight[2000].gates) << "the gates were ridden";
  game_replay_seek(-10);
  expect_as_straight(2000, true);
}

TEST_F(ReplaySeek, RefusedWhileARiderRidesOrARaceIsRecorded) {
  ASSERT_TRUE(play_from_start());
  step_to(500);
  struct Case {
    const char *what;
    void (*set)(bool on);
  } cases[] = {
      {"a local rider", [](bool on) { rider_kinds[1] = on ? RIDER_KIND_LOCAL : RIDER_KIND_REMOTE; }},
      {"a recording",
       [](bool on) { demo_record_file = on ? reinterpret_cast<Stream *>(&replay) : nullptr; }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    c.set(true);
    game_replay_seek(-2);
    game_replay_seek(2);
    c.set(false);
    expect_as_straight(500, true);
  }
}
