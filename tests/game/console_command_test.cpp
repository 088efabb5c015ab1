// The console line: commands against a table of lines and what the message
// line then says, chat offline and too soon, and the line history.
#include "game/console_command.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/console.h"
#include "game/main_loop.h"
#include "menu/option.h"
#include "net/net.h"

namespace {

// SetUp binds these codes in navigation_keys and the tests press the same ones, so both sides have
// to agree.
constexpr int ENTER = GRIX_KEY_BASE + 0x1C, UP = GRIX_KEY_BASE + 0x48, DOWN = GRIX_KEY_BASE + 0x50,
              PAGE_UP = GRIX_KEY_BASE + 0x49, PAGE_DOWN = GRIX_KEY_BASE + 0x51;

// console_next is the slot after the newest line in a ring. Adding CONSOLE_LINES - 1 steps back
// one without going negative: from slot 0 it gives the last slot.
std::string newest_line() {
  int last = (console_next + CONSOLE_LINES - 1) % CONSOLE_LINES;
  std::string line = console_lines[last];
  while (!line.empty() && line.back() == '\n') line.pop_back();
  return line;
}

class ConsoleLine : public testing::Test {
 protected:
  void SetUp() override {
    navigation_keys[NAV_ENTER] = ENTER;
    navigation_keys[NAV_UP] = UP;
    navigation_keys[NAV_DOWN] = DOWN;
    navigation_keys[NAV_PAGE_UP] = PAGE_UP;
    navigation_keys[NAV_PAGE_DOWN] = PAGE_DOWN;
    console_clear();
    game_clock = 100;
    // Far enough in the past that the first chat of a test is not refused as too soon.
    chat_last_time = -1e9;
  }
  // Enters a line as if typed and returns the newest message. The "-" printed first is what comes
  // back when a command says nothing; otherwise the message of the previous command would be read
  // again.
  static std::string run(const char *line) {
    console_print("-");
    snprintf(console_input.buffer, (size_t)console_input.max_length + 1, "%s", line);
    console_input.cursor = (int)strlen(line);
    console_handle_key(ENTER);
    return newest_line();
  }
};

// The rows run in order on shared state: the second /togglespy undoes the first, and /bbopt
// without a number reports the 7 set just before.
TEST_F(ConsoleLine, CommandsAndTheirMessages) {
  struct Case {
    const char *line, *message;
    int kept;  // 1: the line stays in the field
  };
  const Case cases[] = {
      {"/fov 500", "fov set", 0},
      {"/fov abc", "Usage: fov <degrees>", 0},
      {"\\fov 5", "fov set", 0},
      {"/togglespy", "Spy mode ON", 0},
      {"/togglespy", "Spy mode OFF", 0},
      {"/togglespy now", "-", 1},  // the whole rest must match
      {"/savetrackinfo please", "-", 1},
      {"/bbopt 7", "Billboard optimization window is now 7", 0},
      {"/bbopt", "Billboard optimization window is now 7", 0},
      {"/namedemo race1", "Not currently recording a demo", 0},
      {"/camangle 10 20", "-", 1},  // no rider under the camera
      {"/nosuchcommand", "-", 1},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(run(c.line), c.message) << c.line;
    EXPECT_EQ(std::string(console_input.buffer), c.kept ? c.line : "") << c.line;
  }
  EXPECT_EQ(fov.value, 10) << "500 became 170, then 5 became 10";
}

TEST_F(ConsoleLine, ChatOfflineAndTooSoon) {
  ASSERT_LT(net_socket, 0);
  EXPECT_EQ(run("hello"), "Not connected to server");
  // The clock has not moved. The first line counts as a chat although it could not be sent.
  EXPECT_EQ(run("again"), "No one likes a spammer");
  EXPECT_STREQ(console_input.buffer, "again");
  game_clock += 2.5;
  EXPECT_EQ(run("again"), "Not connected to server");
}

TEST_F(ConsoleLine, HistoryWalksAndKeepsEdits) {
  run("/fov 90");
  run("/fov 80");
  console_handle_key(UP);
  EXPECT_STREQ(console_input.buffer, "/fov 80");
  console_handle_key(UP);
  EXPECT_STREQ(console_input.buffer, "/fov 90");
  // Index 5 is the digit after "/fov ", so "/fov 90" becomes "/fov 70".
  console_input.buffer[5] = '7';  // edited in place, then left
  console_handle_key(DOWN);
  console_handle_key(UP);
  EXPECT_STREQ(console_input.buffer, "/fov 70") << "the edit stays in its history entry";
  console_handle_key(PAGE_UP);
  console_handle_key(PAGE_UP);
  console_handle_key(PAGE_DOWN);
  // Two steps up and one down leave 1.
  EXPECT_EQ(console_scroll, 1);
  console_scroll = 0;
}

}  // namespace
