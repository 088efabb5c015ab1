/*
 * Runs the command line parser over argument lists and compares the return code, the text on
 * standard error and the settings left in globals and in MainLoopState. The table test sends each
 * row through one helper that resets the settings, captures standard error and parses, and then
 * hands the loop state to the row's own check. The other tests try the options named in the help
 * text, run a stub file browser from a scratch folder, feed bad values to the numeric options and
 * step the option matcher by hand. The settings are globals shared by the whole process, so the
 * helper resets them before it parses.
 */
#include "game/command_line.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/file.h"
#include "bike/physics.h"
#include "tests/support/test_files.h"

namespace {

// One row of the table. The settings themselves are looked at only in `check`; the other fields
// cover what the parse returns and prints.
struct CommandLineCase {
  const char *label;
  std::vector<std::string> args;  // after the program's path
  int code;                       // COMMAND_LINE_GO_ON or the exit code
  const char *error;              // everything written to standard error
  // Runs after a failed parse too: the row with --chase-center=1,2 expects element 0 still to be
  // 0, so a half-read value must not be stored.
  std::function<void(const MainLoopState &)> check;
};

const int GO_ON = COMMAND_LINE_GO_ON;

// For rows where the code and the error text say enough. The table loop calls `check` without
// testing it, and an empty std::function would throw there.
void no_check(const MainLoopState &) {}

struct ParseResult {
  int code;
  std::string error;
};

// Runs one parse with fresh settings. The arguments stay alive in `storage`
// because the settings point into them.
ParseResult parse(const std::vector<std::string> &args, std::vector<std::string> *storage,
                  MainLoopState *loop) {
  command_line_reset();
  *storage = args;
  // Slot 0 stands for the program's path. The insert has to come before the pointers are
  // collected, because it moves the strings.
  storage->insert(storage->begin(), "rutvale");
  std::vector<char *> argv;
  for (std::string &s : *storage) argv.push_back(s.data());
  // The array ends with a null pointer as main's does, and the count passed on leaves it out:
  // {"--fugly"} gives a count of 2 and three pointers. The pointer array dies with this function;
  // only the strings live on in the caller.
  argv.push_back(nullptr);
  testing::internal::CaptureStderr();
  int code = command_line_parse((int)storage->size(), argv.data(), loop);
  // Ends the capture begun above. GoogleTest allows one capture of standard error at a time, so an
  // early return between the two would break the next parse.
  return {code, testing::internal::GetCapturedStderr()};
}

// The rows do not depend on their order, since each parse starts from a reset. The --rotate-lineup
// rows wrap over 40 gates into 0..39: 45 becomes 5, -1 becomes 39 and -80 becomes 0.
const std::vector<CommandLineCase> &cases() {
  static const std::vector<CommandLineCase> table = {
      {"no arguments keep the start values", {}, GO_ON, "",
       [](const MainLoopState &loop) {
         EXPECT_EQ(fugly, 0);
         EXPECT_EQ(learn_lines, 1);
         EXPECT_EQ(debug_level, 0);
         EXPECT_EQ(loop.window_depth, 16);
         EXPECT_EQ(loop.show_paused, 1);
         EXPECT_EQ(loop.show_hud, 1);
         EXPECT_FLOAT_EQ(loop.chase_center[1], 2.52f);
         // Text settings start as null, which is how the rows further down tell an option that was
         // not given.
         EXPECT_EQ(demo_play_path, nullptr);
         EXPECT_EQ(track_dir, nullptr);
         EXPECT_EQ(xres, 640);
         EXPECT_EQ(yres, 480);
       }},
      {"every flag",
       {"--fugly", "--nosound", "--novertexarrays", "--nolearn", "--debug", "--practice", "--warp",
        "--record-video", "--editor", "--hidden-pause", "--hidden-hud", "--accurate-skip",
        "--glfinish"},
       GO_ON, "",
       [](const MainLoopState &loop) {
         EXPECT_EQ(fugly, 1);
         EXPECT_EQ(loop.nosound, 1);
         EXPECT_EQ(no_vertex_arrays, 1);
         // Starts at 1, so here the flag has to clear the setting; show_paused and show_hud work
         // the same way.
         EXPECT_EQ(learn_lines, 0);
         EXPECT_EQ(debug_level, 1);
         EXPECT_EQ(practice, 1);
         EXPECT_EQ(loop.warp, 1);
         EXPECT_EQ(loop.record_video, 1);
         EXPECT_EQ(editor_enabled, 1);
         EXPECT_EQ(loop.show_paused, 0);
         EXPECT_EQ(loop.show_hud, 0);
         EXPECT_EQ(accurate_skip, 1);
         EXPECT_EQ(loop.glfinish, 1);
       }},
      {"--super-debug after --debug", {"--debug", "--super-debug"}, GO_ON, "",
       [](const MainLoopState &) { EXPECT_EQ(debug_level, 2); }},
      {"value after =", {"--lod-bias=2.5"}, GO_ON, "",
       [](const MainLoopState &) { EXPECT_FLOAT_EQ(lod_bias, 2.5f); }},
      {"value as next argument", {"--lod-bias", "2.5"}, GO_ON, "",
       [](const MainLoopState &) { EXPECT_FLOAT_EQ(lod_bias, 2.5f); }},
      {"a flag refuses a value", {"--fugly=1"}, 1, "bad option '--fugly=1'\n", no_check},
      {"unknown option", {"-x"}, 1, "bad option '-x'\n", no_check},
      {"an option name is matched whole", {"--lod-biasx=1"}, 1, "bad option '--lod-biasx=1'\n",
       no_check},
      {"one file argument", {"race.zkdemo", "--fugly"}, GO_ON, "",
       [](const MainLoopState &) {
         EXPECT_STREQ(demo_play_path, "race.zkdemo");
         // A file name does not end the options: the flag after it still counts.
         EXPECT_EQ(fugly, 1);
       }},
      {"two file arguments", {"a.zkdemo", "b.zkdemo"}, 1, "Too many files!\n", no_check},
      {"after -- a hyphen starts a file name", {"--", "-odd.zkdemo"}, GO_ON, "",
       [](const MainLoopState &) { EXPECT_STREQ(demo_play_path, "-odd.zkdemo"); }},
      {"after -- options are files", {"--", "--fugly"}, GO_ON, "",
       [](const MainLoopState &) {
         EXPECT_STREQ(demo_play_path, "--fugly");
         EXPECT_EQ(fugly, 0);
       }},
      {"after -- a second file is too many", {"--", "-a", "b"}, 1, "Too many files!\n", no_check},
      {"-- as the last argument only ends the options", {"--fugly", "--"}, GO_ON, "",
       [](const MainLoopState &) {
         EXPECT_EQ(fugly, 1);
         // The "--" itself must not be taken for a file name.
         EXPECT_EQ(demo_play_path, nullptr);
       }},
      {"a value option takes the next argument whatever it is", {"--track", "--fugly"}, GO_ON, "",
       [](const MainLoopState &) {
         EXPECT_STREQ(track_dir, "--fugly");
         // The word was used up as the value, so it must not act as a flag as well.
         EXPECT_EQ(fugly, 0);
       }},
      {"--texture-detail clamps both levels", {"--texture-detail", "9"}, GO_ON, "",
       [](const MainLoopState &) {
         // One option sets both levels, and 9 is held to the upper limit of 4.
         EXPECT_EQ(model_texture_level, 4);
         EXPECT_EQ(ground_texture_level, 4);
       }},
      {"--ground-texture-detail leaves the model level", {"--ground-texture-detail=-3"}, GO_ON, "",
       [](const MainLoopState &) {
         EXPECT_EQ(ground_texture_level, 0);
         // The level the reset leaves; the option wrote the ground level alone, with -3 raised to
         // 0.
         EXPECT_EQ(model_texture_level, 1);
       }},
      {"clamped numbers",
       {"--roostfrequency", "2000", "--erode", "5", "--lod-scale", "0", "--fake-loss", "150",
        "--fake-lag", "2500"},
       GO_ON, "",
       [](const MainLoopState &) {
         EXPECT_EQ(roost_frequency, 1000);
         EXPECT_FLOAT_EQ(erode, 1);
         // The lower limit keeps the scale above zero.
         EXPECT_FLOAT_EQ(lod_scale, 0.000001f);
         EXPECT_EQ(net_fake_loss, 100);
         // The argument is in thousandths of the stored value: 2500 would be 2.5 and is held to 1,
         // while 250 in the next row gives 0.25.
         EXPECT_DOUBLE_EQ(net_fake_lag, 1.0);
       }},
      {"numbers in range",
       {"--fake-lag", "250", "--erode", "0.5", "--lod-scale", "2000000", "--detail", "0.3",
        "--lock-fps", "60", "--max-detail-distance", "100"},
       GO_ON, "",
       [](const MainLoopState &loop) {
         EXPECT_NEAR(net_fake_lag, 0.25, 1e-6);
         EXPECT_FLOAT_EQ(erode, 0.5f);
         // Unlike its neighbours this value is clamped: 2000000 comes down to the upper limit of
         // 1000000.
         EXPECT_FLOAT_EQ(lod_scale, 1000000.0f);
         EXPECT_FLOAT_EQ(ground_detail_factor, 0.3f);
         EXPECT_FLOAT_EQ(loop.lock_fps, 60);
       }},
      {"a negative lag is none", {"--fake-lag=-5", "--erode=nan"}, GO_ON, "",
       [](const MainLoopState &) {
         EXPECT_DOUBLE_EQ(net_fake_lag, 0);
         // NaN compares false with every number, so a clamp made of plain comparisons could let it
         // through; it has to end up as 0.
         EXPECT_FLOAT_EQ(erode, 0);
       }},
      {"--rotate-lineup turns 45 gates into 5", {"--rotate-lineup", "45"}, GO_ON, "",
       [](const MainLoopState &) { EXPECT_EQ(rotate_lineup, 5); }},
      {"--rotate-lineup -1 is the last gate", {"--rotate-lineup=-1"}, GO_ON, "",
       [](const MainLoopState &) { EXPECT_EQ(rotate_lineup, 39); }},
      {"--rotate-lineup -80 is no turn", {"--rotate-lineup=-80"}, GO_ON, "",
       [](const MainLoopState &) { EXPECT_EQ(rotate_lineup, 0); }},
      {"window and overlay numbers",
       {"--width", "800", "--height=600", "--depth", "32", "--draw-fps", "1", "--draw-time", "1",
        "--draw-ping", "0", "--draw-render-stats", "1"},
       GO_ON, "",
       [](const MainLoopState &loop) {
         EXPECT_EQ(xres, 800);
         EXPECT_EQ(yres, 600);
         EXPECT_EQ(loop.window_depth, 32);
         EXPECT_EQ(draw_fps, 1);
         EXPECT_EQ(draw_time, 1);
         EXPECT_EQ(draw_ping, 0);
         EXPECT_EQ(draw_render_stats, 1);
       }},
      {"--threads clamps to 0..8", {"--threads", "12"}, GO_ON, "",
       [](const MainLoopState &) { EXPECT_EQ(physics_thread_count, 8); }},
      {"--threads below 0 is the default", {"--threads=-2"}, GO_ON, "",
       [](const MainLoopState &) { EXPECT_EQ(physics_thread_count, 0); }},
      {"--threads 1 steps on the main thread alone", {"--threads", "1"}, GO_ON, "",
       [](const MainLoopState &) { EXPECT_EQ(physics_thread_count, 1); }},
      {"--depth outside 1..255", {"--depth", "256"}, 1, "Bad arg for --depth\n", no_check},
      {"--depth 0", {"--depth=0"}, 1, "Bad arg for --depth\n", no_check},
      {"--bikes warns and goes on", {"--bikes", "3", "--fugly"}, GO_ON,
       "--bikes doesn't do anything anymore\n",
       [](const MainLoopState &) { EXPECT_EQ(fugly, 1); }},
      {"--bikes as the last argument", {"--bikes"}, GO_ON, "--bikes doesn't do anything anymore\n",
       no_check},
      {"text options",
       {"--track", "rabbithill", "--password=secret", "--record-audio", "sound.raw"}, GO_ON, "",
       [](const MainLoopState &loop) {
         EXPECT_STREQ(track_dir, "rabbithill");
         EXPECT_STREQ(net_password, "secret");
         EXPECT_STREQ(loop.record_audio_path, "sound.raw");
       }},
      {"text options as the last argument are not given", {"--track", "x", "--track"}, GO_ON, "",
       [](const MainLoopState &) { EXPECT_STREQ(track_dir, "x"); }},
      {"--password as the last argument", {"--password"}, GO_ON, "",
       [](const MainLoopState &) { EXPECT_EQ(net_password, nullptr); }},
      {"--record-audio as the last argument", {"--record-audio"}, GO_ON, "",
       [](const MainLoopState &loop) { EXPECT_EQ(loop.record_audio_path, nullptr); }},
      {"--connect drops the scheme and cancels --track",
       {"--track", "rabbithill", "--connect", "rutvale:example.org:19801"}, GO_ON, "",
       [](const MainLoopState &) {
         // Only the leading "rutvale:" goes; the colon before the port stays.
         EXPECT_STREQ(net_server_name, "example.org:19801");
         EXPECT_EQ(track_dir, nullptr);
       }},
      {"--connect with a plain host", {"--connect=example.org"}, GO_ON, "",
       [](const MainLoopState &) { EXPECT_STREQ(net_server_name, "example.org"); }},
      {"--chase-center", {"--chase-center", "1,-2.5,3"}, GO_ON, "",
       [](const MainLoopState &loop) {
         EXPECT_FLOAT_EQ(loop.chase_center[0], 1);
         EXPECT_FLOAT_EQ(loop.chase_center[1], -2.5f);
         EXPECT_FLOAT_EQ(loop.chase_center[2], 3);
       }},
      {"--chase-center with two numbers", {"--chase-center=1,2"}, 1,
       "Bad arg for --chase-center\n",
       [](const MainLoopState &loop) { EXPECT_FLOAT_EQ(loop.chase_center[0], 0); }},
      {"--open-home ends at once", {"--open-home", "--no-such-option"}, 0, "", no_check},
  };
  return table;
}

TEST(CommandLine, Table) {
  // "--open-home" must not start a file browser during the tests.
  const char *path = getenv("PATH");
  // Kept as a copy, because setenv may invalidate the pointer that getenv returned.
  std::string saved_path = path ? path : "";
  // No program is found on this path, yet the --open-home row still expects code 0 and no error
  // text. Its second argument is unknown and must go unreported, since the parse ends at the
  // first.
  setenv("PATH", "/nonexistent", 1);
  for (const CommandLineCase &c : cases()) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> storage;
    // A new state for each row: the reset in the helper is not given the loop, so its start values
    // come from the constructor.
    MainLoopState loop;
    ParseResult r = parse(c.args, &storage, &loop);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.error, c.error);
    // The text settings point into `storage`, so the check has to run while that is still in
    // scope.
    c.check(loop);
  }
  setenv("PATH", saved_path.c_str(), 1);
}

// "--help" lists the options one a line and ends with code 0; every option
// it lists is one the parse takes (with a value where the line shows one).
TEST(CommandLine, HelpListsTheOptionsTheParseTakes) {
  std::vector<std::string> storage;
  MainLoopState loop;
  // The helper captures standard error itself; the two streams have separate captures, so one can
  // run inside the other.
  testing::internal::CaptureStdout();
  ParseResult r = parse({"--help"}, &storage, &loop);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.error, "");
  std::vector<std::string> lines;
  // Splits at newlines. A final newline adds no empty line: for "ab\ncd\n" the position reaches 6,
  // the size, after "cd" and the loop ends. Text without a final newline still yields its last
  // line.
  for (size_t at = 0; at < out.size();) {
    size_t end = out.find('\n', at);
    if (end == std::string::npos) end = out.size();
    lines.push_back(out.substr(at, end - at));
    at = end + 1;
  }
  // An assertion and not an expectation, since lines[0] below needs a line to exist.
  ASSERT_GT(lines.size(), 30u) << out;
  EXPECT_EQ(lines[0].rfind("Usage: ", 0), 0u) << lines[0];
  int listed = 0;
  for (size_t i = 1; i < lines.size(); i++) {
    const std::string &line = lines[i];
    SCOPED_TRACE(line);
    ASSERT_EQ(line.rfind("--", 0), 0u);
    std::string name = line.substr(0, line.find(' '));
    // A value is shown in capitals after the name.
    size_t after = line.find_first_not_of(' ', name.size());
    // A capital at column 30 or later does not count as a value. For a line such as "--width N"
    // the name is 7 long, `after` is 8 and the option gets a value. The cast is needed because
    // isupper is undefined for negative char values.
    bool value = after != std::string::npos && after < 30 && isupper((unsigned char)line[after]);
    // Both end the parse with code 0 and would fail the check below; --open-home would also start
    // a real file browser here.
    if (name == "--open-home" || name == "--help") continue;
    std::vector<std::string> args = {name};
    // "1" is accepted by the number options and the text options alike; --chase-center needs three
    // numbers.
    if (value) args.push_back(name == "--chase-center" ? "0,2,0" : "1");
    MainLoopState other;
    ParseResult p = parse(args, &storage, &other);
    EXPECT_EQ(p.code, COMMAND_LINE_GO_ON) << p.error;
    listed++;
  }
  // The newline before and the space after make this match a whole name at the start of a line,
  // not part of a longer one.
  for (const char *name : {"--track", "--nosound", "--width", "--record-video", "--detail"})
    EXPECT_NE(out.find(std::string("\n") + name + " "), std::string::npos) << name;
  // Counts only options that were really tried, without the two skipped above.
  EXPECT_GT(listed, 30);
}

// "--open-home" shows the home folder in the file browser: the stub
// browser on the path records what it was asked to open.
TEST(CommandLine, OpenHomeOpensTheHomeFolder) {
  namespace fs = std::filesystem;
  fs::path root = test_scratch_dir("open-home");
  fs::path bin = root / "bin";
  // The stub writes the argument count and the first argument under a temporary name and then
  // renames the file, so "args" is complete as soon as it exists. The wait below depends on that.
  test_write_file(bin / "xdg-open",
                  "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > \"$(dirname \"$0\")/args.tmp\"\n"
                  "mv \"$(dirname \"$0\")/args.tmp\" \"$(dirname \"$0\")/args\"\n");
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  std::string saved_path = getenv("PATH") ? getenv("PATH") : "";
  const char *saved_data = getenv("XDG_DATA_HOME");
  std::string saved_data_home = saved_data ? saved_data : "";
  // The stub's folder goes first so that it is found before an installed xdg-open. The old path
  // stays behind it because the stub itself needs dirname and mv.
  setenv("PATH", (bin.string() + ":" + saved_path).c_str(), 1);
  setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  // Comes after the change of XDG_DATA_HOME, as the parse has to find the folder under the new
  // value; the call at the end follows the restore in the same way.
  file_reset_for_tests();
  std::vector<std::string> storage;
  MainLoopState loop;
  ParseResult r = parse({"--open-home"}, &storage, &loop);
  setenv("PATH", saved_path.c_str(), 1);
  EXPECT_EQ(r.code, 0);
  // The stub may still be running when the parse returns, so this polls for at most 500 * 10 ms,
  // or 5 seconds.
  for (int i = 0; i < 500 && !fs::exists(bin / "args"); i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The leading 1 shows that the folder arrived as a single argument.
  EXPECT_EQ(test_read_file(bin / "args"), "1|" + (root / "data" / "Rutvale").string());
  // By now `saved_data` only tells whether the variable was set; its text comes from the copy. A
  // variable that was not set is removed, since an empty one is a different state.
  if (saved_data)
    setenv("XDG_DATA_HOME", saved_data_home.c_str(), 1);
  else
    unsetenv("XDG_DATA_HOME");
  file_reset_for_tests();
}

// Every option that reads a number refuses a value that does not scan, and
// a missing value (the option given last) alike.
TEST(CommandLine, NumberOptionsRefuseBadValues) {
  const char *options[] = {
      "--texture-detail", "--ground-texture-detail", "--roostfrequency", "--erode",
      "--detail",         "--max-detail-distance",   "--lod-scale",      "--lod-bias",
      "--lock-fps",       "--fake-lag",              "--fake-loss",      "--rotate-lineup",
      "--width",          "--height",                "--depth",          "--draw-fps",
      "--draw-time",      "--draw-ping",             "--draw-render-stats", "--chase-center",
      "--threads",
  };
  for (const char *option : options) {
    std::string expected = std::string("Bad arg for ") + option + "\n";
    // A word that is no number, nothing after the "=", and the option as the last argument. The
    // message names the bare option in each case, so "--erode=" is reported as "--erode". Text
    // options differ: without a value they are passed over silently.
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{option, "abc"},
          std::vector<std::string>{std::string(option) + "="},
          std::vector<std::string>{"--fugly", option}}) {
      SCOPED_TRACE(args.back());
      std::vector<std::string> storage;
      MainLoopState loop;
      ParseResult r = parse(args, &storage, &loop);
      EXPECT_EQ(r.code, 1);
      EXPECT_EQ(r.error, expected);
    }
  }
}

// A failed match must leave the arguments alone, so that the caller can try the next name on the
// same one; a match removes the option and its value.
TEST(CommandLine, MatcherConsumesWhatItMatches) {
  char a0[] = "--lod-bias", a1[] = "3", a2[] = "--";
  char *argv[] = {a0, a1, a2};
  OptionMatcher m = {3, argv, 0};
  const char *value = nullptr;
  EXPECT_EQ(config_match_option(&m, "--fugly", nullptr), 0);
  EXPECT_EQ(config_match_option(&m, "--lod-bias", &value), 1);
  // Compares pointers: the value is the argument itself and no copy, which is why the arguments
  // have to outlive the settings.
  EXPECT_EQ(value, argv[1]);
  // Two of three were consumed, which also shows that the failed match before took nothing.
  EXPECT_EQ(m.remaining, 1);
  // "--" is taken by a value option, ends the options and is no match.
  EXPECT_EQ(config_match_option(&m, "--lod-bias", &value), 0);
  EXPECT_EQ(m.remaining, 0);
  EXPECT_EQ(m.options_ended, 1);
  // With no arguments left a further call is a plain mismatch.
  EXPECT_EQ(config_match_option(&m, "--fugly", nullptr), 0);
}

}  // namespace
