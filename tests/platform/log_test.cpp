/*
 * Drives the log and the option readers from outside, in the way a program would meet them. A
 * LogTest case picks a file in its own scratch directory, and run_child forks a process that sets
 * the environment and calls the functions. What happens in the child's memory is lost to the
 * parent, so results come back only as the exit code and as lines in the log. The parent then
 * reads those lines and compares them with their time stamps taken off. The stamp format alone is
 * tested in the test process itself.
 */
#include "platform/grix.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_files.h"

namespace {

// The log and the options are set up once per process, so every case runs
// in a child process of its own with its own environment.
class LogTest : public testing::Test {
protected:
  void SetUp() override
  {
    // Forked children: the parent's files from earlier children stay.
    GTEST_FLAG_SET(death_test_style, "fast");
    dir = test_case_dir("log");
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  std::string path(const char *name) { return (dir / name).string(); }

  std::filesystem::path dir;
};

// Runs body in a child with GRIX_LOGFILE and GRIX_OPTIONS as given (nullptr
// = unset); the child must end normally.
void run_child(const char *logfile, const char *options, const std::function<void()> &body)
{
  EXPECT_EXIT(
      {
        if (logfile)
          setenv("GRIX_LOGFILE", logfile, 1);
        else
          unsetenv("GRIX_LOGFILE");
        if (options)
          setenv("GRIX_OPTIONS", options, 1);
        else
          unsetenv("GRIX_OPTIONS");
        body();
        exit(0);
      },
      testing::ExitedWithCode(0), "");
}

// Groups 1 to 4 are hours, minutes, seconds and hundredths; group 5 is the text with its newline.
// Hours may have any number of digits, the other parts exactly two. "[0:00:05.12] hello\n" yields
// "hello\n".
const std::regex STAMPED_LINE(R"(^\[([0-9]+):([0-5][0-9]):([0-5][0-9])\.([0-9]{2})\] (.*\n)$)");

// The text of each line after its stamp; a line without a proper stamp
// shows as itself behind "BAD: ".
std::vector<std::string> texts(const std::vector<std::string> &lines)
{
  std::vector<std::string> result;
  for (const std::string &line : lines) {
    std::smatch match;
    result.push_back(std::regex_match(line, match, STAMPED_LINE) ? match[5].str()
                                                                : "BAD: " + line);
  }
  return result;
}

TEST_F(LogTest, VariableNamesTheLogAndTheNamingMessageIsDropped)
{
  std::string log = path("log.txt");
  std::string other = path("other.txt");
  run_child(log.c_str(), nullptr, [&] {
    grix_log("GRIX_LOGFILE=%s", other.c_str());
    // A check in the child can only report through the exit code: anything but 0 fails the
    // EXPECT_EXIT in run_child. The required result is 0, not a character count as printf would
    // give.
    if (grix_log("hello %d\n", 5) != 0)
      exit(1);
    grix_error("no device");
  });
  // The two opening lines come before the first real message. The last entry shows that grix_error
  // adds both the "Error: " and the newline, while grix_log leaves the newline to its caller.
  std::vector<std::string> expected = {"Logfile \"" + log + "\" opened\n", "GRIX 0.31\n",
                                       "hello 5\n", "Error: no device\n"};
  EXPECT_EQ(texts(test_read_lines(log)), expected);
  EXPECT_FALSE(std::filesystem::exists(other));
}

TEST_F(LogTest, NamingMessageNamesTheLogWithoutTheVariable)
{
  // A '%' in the path must survive: the path is an argument, not a format.
  std::string log = path("last%dlog.txt");
  run_child(nullptr, nullptr, [&] {
    grix_log("GRIX_LOGFILE=%s", log.c_str());
    grix_log("first\n");
  });
  std::vector<std::string> expected = {"Logfile \"" + log + "\" opened\n", "GRIX 0.31\n",
                                       "first\n"};
  EXPECT_EQ(texts(test_read_lines(log)), expected);
}

TEST_F(LogTest, WithoutANameThereIsNoLog)
{
  run_child(nullptr, nullptr, [] {
    // With no file to look at, the result is all there is to check. The second call makes sure
    // that having found no name once does not upset later messages.
    if (grix_log("nowhere to go\n") != 0 || grix_log("still nothing\n") != 0)
      exit(1);
  });
}

TEST_F(LogTest, AppendAndReplacePrefixes)
{
  std::string log = path("log.txt");
  std::string append = ">>" + log, replace = ">" + log;
  struct Run {
    const std::string *variable;
    const char *marker;
  };
  // The plain name comes first, while the file does not exist yet; the two appending runs must
  // then keep what is there.
  const Run runs[] = {{&log, "one\n"}, {&append, "two\n"}, {&append, "three\n"}};
  for (const Run &run : runs)
    run_child(run.variable->c_str(), nullptr, [&] { grix_log("%s", run.marker); });
  // The opening message gives the bare path, without the ">" or ">>". It is written again by each
  // child, so three runs leave nine lines.
  std::vector<std::string> opened = {"Logfile \"" + log + "\" opened\n", "GRIX 0.31\n"};
  std::vector<std::string> expected;
  for (const char *marker : {"one\n", "two\n", "three\n"}) {
    expected.insert(expected.end(), opened.begin(), opened.end());
    expected.push_back(marker);
  }
  EXPECT_EQ(texts(test_read_lines(log)), expected);

  // Replacing must drop those nine lines and leave just this run's three.
  run_child(replace.c_str(), nullptr, [] { grix_log("four\n"); });
  expected = opened;
  expected.push_back("four\n");
  EXPECT_EQ(texts(test_read_lines(log)), expected);
}

TEST_F(LogTest, StampIsTheClockSinceTheMachineStarted)
{
  std::string log = path("log.txt");
  run_child(log.c_str(), nullptr, [] {
    int s0, us0, s1, us1;
    // The clock is read on both sides of the message, so its stamp must lie between the two
    // readings.
    grix_time(&s0, &us0);
    grix_log("mark\n");
    grix_time(&s1, &us1);
    grix_log("%d %d %d %d\n", s0, us0, s1, us1);
  });
  std::vector<std::string> lines = test_read_lines(log);
  ASSERT_EQ(lines.size(), 4u);
  std::smatch match;
  ASSERT_TRUE(std::regex_match(lines[2], match, STAMPED_LINE)) << lines[2];
  // Turns the stamp into hundredths of a second: 1:02:03.45 is 3723 seconds and 45 hundredths, so
  // 372345.
  long hundredths = ((std::stol(match[1]) * 60 + std::stol(match[2])) * 60 + std::stol(match[3])) *
                        100 +
                    std::stol(match[4]);
  long s0, us0, s1, us1;
  ASSERT_EQ(sscanf(texts({lines[3]})[0].c_str(), "%ld %ld %ld %ld", &s0, &us0, &s1, &us1), 4);
  // Dividing by 10000 cuts microseconds down to whole hundredths, as the stamp does, so equal
  // values are allowed at both ends.
  EXPECT_GE(hundredths, s0 * 100 + us0 / 10000);
  EXPECT_LE(hundredths, s1 * 100 + us1 / 10000);
}

TEST(LogStamp, Format)
{
  struct Case {
    int seconds, microseconds;
    const char *stamp;
  };
  // Hundredths are cut, not rounded: 999000 microseconds give .99 instead of carrying into the
  // next hour, and 9000 give .00.
  const Case cases[] = {
      {0, 0, "[0:00:00.00] "},
      {3599, 999000, "[0:59:59.99] "},
      {25 * 3600 + 61, 500000, "[25:01:01.50] "},  // hours run on past a day
      {1000 * 3600, 9000, "[1000:00:00.00] "},
  };
  for (const Case &c : cases) {
    char stamp[32];
    grix_log_stamp(stamp, sizeof stamp, c.seconds, c.microseconds);
    EXPECT_STREQ(stamp, c.stamp);
  }
}

TEST_F(LogTest, LinesFromManyThreadsStayWhole)
{
  std::string log = path("log.txt");
  enum { THREADS = 8, LINES = 300 };
  run_child(log.c_str(), nullptr, [] {
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; t++)
      threads.emplace_back([t] {
        // Each thread pads with a letter of its own, so a piece of another thread's line shows up.
        std::string padding(150, static_cast<char>('a' + t));
        for (int i = 0; i < LINES; i++)
          grix_log("thread %d line %d %s\n", t, i, padding.c_str());
      });
    for (std::thread &thread : threads)
      thread.join();
  });
  std::vector<std::string> lines = texts(test_read_lines(log));
  // 8 x 300 messages and the two opening lines make 2402; a lost or split line changes the count.
  ASSERT_EQ(lines.size(), 2u + THREADS * LINES);
  int next[THREADS] = {};
  // The back-reference demands 150 equal letters. The single digit and a-h fit eight threads, so
  // raising THREADS means changing this pattern too.
  const std::regex whole(R"(thread ([0-9]) line ([0-9]+) ([a-h])\3{149}\n)");
  for (size_t i = 2; i < lines.size(); i++) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(lines[i], match, whole)) << lines[i];
    int t = std::stoi(match[1]);
    // Must come before the next line: the letter is a to h, so a match also keeps t within next[].
    ASSERT_EQ(match[3].str()[0], 'a' + t);
    ASSERT_EQ(std::stoi(match[2]), next[t]++);  // each thread's lines in order
  }
}

TEST_F(LogTest, Options)
{
  struct Case {
    const char *options;
    bool is_bool;
    const char *name;
    int default_value;
    int expected;
    // True when the child must also log a complaint about the value, in which case the default is
    // returned.
    bool unrecognized;
  };
  // Names are looked up by their first 60 characters, which end here at "the-ke"; the last case
  // therefore spells the option that way.
  const char *long_name =
      "a-name-of-seventy-characters-that-is-cut-to-sixty-for-the-key-xxxxxxxx";
  // A name must match whole, so "xdsnd" neither sets "dsnd" nor draws a complaint. Numbers may
  // have leading blanks and trailing text, as "  -12ms" gives -12, but one too large for an int is
  // refused.
  const Case cases[] = {
      {"[threaded:yes][sound-rate:44100]", true, "threaded", 0, 1, false},
      {"[threaded:yes][sound-rate:44100]", false, "sound-rate", 22050, 44100, false},
      {"[threaded:on]", true, "threaded", 0, 1, false},
      {"[waveout:no]", true, "waveout", 1, 0, false},
      {"[waveout:off]", true, "waveout", 1, 0, false},
      {"", true, "dsnd", 1, 1, false},
      {"[xdsnd:no]", true, "dsnd", 1, 1, false},
      {"[dsnd:maybe]", true, "dsnd", 1, 1, true},
      {"[dsnd:yess]", true, "dsnd", 1, 1, true},
      {"[dsnd:no", true, "dsnd", 1, 1, true},
      {"[dsnd:off][dsnd:on]", true, "dsnd", 1, 0, false},  // the first one counts
      {"[sound-channels:32]", false, "sound-channels", 16, 32, false},
      {"[frame-wait:  -12ms]", false, "frame-wait", 5, -12, false},
      {"[frame-wait:+7]", false, "frame-wait", 5, 7, false},
      {"[sound-rate:abc]", false, "sound-rate", 22050, 22050, true},
      {"[sound-rate:]", false, "sound-rate", 22050, 22050, true},
      {"[frame-wait:99999999999]", false, "frame-wait", 5, 5, true},
      // Values the sound mixer would divide by or size buffers with.
      {"[sound-rate:0]", false, "sound-rate", 22050, 22050, true},
      {"[sound-rate:-44100]", false, "sound-rate", 22050, 22050, true},
      {"[sound-channels:0]", false, "sound-channels", 16, 16, true},
      {"[sound-channels:-4]", false, "sound-channels", 16, 16, true},
      {"[sound-mixahead:0]", false, "sound-mixahead", 125, 125, true},
      {"[sound-mixahead:-1]", false, "sound-mixahead", 125, 125, true},
      {"[a-name-of-seventy-characters-that-is-cut-to-sixty-for-the-ke:yes]", true, long_name, 0,
       1, false},
  };
  for (const Case &c : cases) {
    // The cases share this path, and the comparison expects one child's lines only, so anything
    // left from the case before would fail it.
    std::string log = path("log.txt");
    run_child(log.c_str(), c.options, [&] {
      int value = c.is_bool ? grix_option_bool(c.name, c.default_value)
                            : grix_option_int(c.name, c.default_value);
      grix_log("value %d\n", value);
    });
    std::vector<std::string> lines = texts(test_read_lines(log));
    // The opening line is taken from the file itself, as other cases check its wording. The test
    // for empty lets a missing log fail the comparison instead of indexing past the end.
    std::vector<std::string> expected = {lines.empty() ? "" : lines[0], "GRIX 0.31\n"};
    if (c.unrecognized)
      expected.push_back(std::string("unrecognized setting for ") + c.name + "\n");
    expected.push_back("value " + std::to_string(c.expected) + "\n");
    EXPECT_EQ(lines, expected) << c.options << " " << c.name;
  }
}

}  // namespace
