/*
 * Drives the console and checks its two outputs: the ring of cut lines kept for the screen and the
 * log file that takes each line whole. The log's path goes into the environment during static
 * initialisation, before a test can print and open the log. The tests share that one file, so log
 * checks count back from its last line, while checks on fixed ring slots first call console_clear.
 */
#include "base/console.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "tests/support/test_files.h"

namespace {

std::string log_path()
{
  return (test_scratch_dir("console") / "console_test.log").string();
}

// The log opens at its first line; name it before any test prints.
const int log_named = [] {
  setenv("GRIX_LOGFILE", log_path().c_str(), 1);
  return 1;
}();

std::vector<std::string> log_lines()
{
  return test_read_lines(log_path());
}

// The log line without its time stamp.
std::string log_text(const std::string &line)
{
  size_t end = line.find("] ");
  return end == std::string::npos ? line : line.substr(end + 2);
}

TEST(Console, RingWrapsAfter1000Lines)
{
  console_clear();
  for (int i = 0; i < 1001; i++)
    console_printf("line %d", i);
  EXPECT_EQ(console_next, 1);
  EXPECT_STREQ(console_lines[0], "line 1000");
  EXPECT_STREQ(console_lines[1], "line 1");
  EXPECT_STREQ(console_lines[999], "line 999");
}

TEST(Console, RecentLinesCountUpToFiveAndStayTwoSeconds)
{
  console_clear();
  game_clock = 10.0;
  for (int i = 0; i < 6; i++) {
    console_print("event");
    EXPECT_EQ(console_recent_count, i < 5 ? i + 1 : 5);
  }
  game_clock = 12.5;
  console_print("later");
  EXPECT_DOUBLE_EQ(console_recent_until, 14.5);
}

TEST(Console, LongLinesAreCutOnScreenButWholeInTheLog)
{
  ASSERT_TRUE(log_named);
  console_clear();
  std::string long_text(300, 'x');
  console_print(long_text.c_str());
  EXPECT_EQ(std::string(console_lines[0]), std::string(127, 'x'));

  // A final line feed within the first 127 characters is kept on screen.
  console_print("short\n");
  EXPECT_STREQ(console_lines[1], "short\n");
  std::string exactly_127 = std::string(126, 'y') + "\n";
  console_print(exactly_127.c_str());
  EXPECT_EQ(std::string(console_lines[2]), exactly_127);

  std::vector<std::string> lines = log_lines();
  ASSERT_GE(lines.size(), 3u);
  // Three lines were printed here, so the long one is third from the end.
  EXPECT_EQ(log_text(lines[lines.size() - 3]), long_text + "\n");
}

TEST(Console, PrintfOfAnyLengthReachesTheLogWhole)
{
  ASSERT_TRUE(log_named);
  std::string long_text(3000, 'z');
  console_printf("%s %d", long_text.c_str(), 7);
  std::vector<std::string> lines = log_lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(log_text(lines.back()), long_text + " 7\n");
  // console_next is the slot to write next, so the newest line is one before it; adding
  // CONSOLE_LINES keeps the index from going negative when it is 0.
  EXPECT_EQ(std::string(console_lines[(console_next + CONSOLE_LINES - 1) % CONSOLE_LINES]),
            std::string(127, 'z'));
}

TEST(Console, WithAndWithoutLineFeedTheLogGetsOneLine)
{
  ASSERT_TRUE(log_named);
  console_print("same message\n");
  console_print("same message");
  console_print("");
  std::vector<std::string> lines = log_lines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(log_text(lines[lines.size() - 3]), "same message\n");
  EXPECT_EQ(log_text(lines[lines.size() - 2]), "same message\n");
  EXPECT_EQ(log_text(lines[lines.size() - 1]), "\n");
}

}  // namespace
