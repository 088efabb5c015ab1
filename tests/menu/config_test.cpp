// The configuration file: every record survives a save and a load, bad lines
// are logged and skipped, and a write that fails keeps the old file.
#include "menu/config.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "../support/test_files.h"
#include "base/file.h"
#include "game/command_line.h"
#include "menu/skin.h"

namespace fs = std::filesystem;

static ChoiceOption *const all_choices[] = {
    &record, &skill, &time_trial_abort, &arcade, &front_brake, &rear_brake, &stop_wheelies,
    &auto_shift, &auto_dab, &sticky_dab, &reverse_steering, &lean_indicator, &video_mode,
    &ground_texture_dim, &ground_mipmaps, &use_fbo, &use_shader, &lens_flare, &hide_rider,
    &rigid_camera, &playback_mode};
static SliderOption *const all_sliders[] = {
    &laps, &minutes, &ghost_fade_distance, &stability, &auto_clutch_rpms, &brake_torque,
    &rear_brake_torque, &max_dab_speed, &leveling, &roll_damping, &roll_limit_angle,
    &roll_limit_factor, &steering_damping, &steering_strength, &max_steering_force,
    &direct_steering, &slow_damping_speed, &slow_damping_factor, &land_damping_falloff,
    &land_damping_factor, &front_sprocket_adjustment, &rear_sprocket_adjustment,
    &fork_compression_adjustment, &fork_rebound_adjustment, &fork_spring_rate_adjustment,
    &fork_preload_adjustment, &fork_oil_level_adjustment, &shock_compression_adjustment,
    &shock_rebound_adjustment, &shock_spring_rate_adjustment, &shock_preload_adjustment,
    &rider_yspring, &rider_ydamping, &rider_zspring, &rider_zdamping, &rider_mass_distribution,
    &ground_detail, &ground_texture_detail, &model_detail, &model_texture_detail,
    &roost_density, &fov, &first_person_height, &first_person_angle, &volume};
static int *const all_ints[] = {&xres, &yres, &draw_fps, &draw_time, &draw_ping, &spy,
                                &billboard_optimize_lookahead};

static fs::path log_file() { return test_scratch_dir("config") / "log.txt"; }

// The files beside "config" other than the configuration itself.
static std::vector<std::string> beside_config(const fs::path &home) {
  std::vector<std::string> names;
  for (const auto &e : fs::directory_iterator(home)) {
    std::string n = e.path().filename().string();
    if (n.rfind("config", 0) == 0 && n != "config") names.push_back(n);
  }
  std::sort(names.begin(), names.end());
  return names;
}

class Config : public testing::Test {
 protected:
  fs::path home;
  void SetUp() override {
    static bool log_named = false;
    if (!log_named) {
      // The log is named once per process, before its first line.
      setenv("GRIX_LOGFILE", log_file().c_str(), 1);
      log_named = true;
    }
    fs::path root = test_case_dir("config");
    setenv("XDG_DATA_HOME", (root / "xdg").c_str(), 1);
    setenv("ZK_HOME", (root / "second").c_str(), 1);
    file_reset_for_tests();
    home = root / "xdg" / "Rutvale";
    fs::create_directories(home);
    skin_lists_build_all();
  }
  // The log lines written since the mark.
  std::string log_since(size_t mark) { return test_read_file(log_file()).substr(mark); }
  size_t log_mark() { return test_read_file(log_file()).size(); }
};

// Every record at a value other than its default, so a record the file
// forgets comes back different.
static void set_every_record(int phase) {
  for (ChoiceOption *c : all_choices) c->value = phase ? c->count - 1 : 0;
  for (int i = 0; i < GATE_COUNT; i++) gate_options[i].value = phase ? (i * 7) % 5 : 0;
  bike.value = phase ? BIKE_CHOICE_COUNT - 1 : 0;
  bike_texture.value = 0;
  for (SliderOption *s : all_sliders) s->value = phase ? s->max - s->step : s->min;
  for (size_t i = 0; i < std::size(all_ints); i++) *all_ints[i] = phase ? 1000 + (int)i : 0;
  strcpy(name.buffer, phase ? "Mia = Fast" : "");
  strcpy(number.buffer, phase ? "42" : "");
  strcpy(server_name.buffer, phase ? "example.org:1234" : "");
  for (int i = 0; i < SERVER_HISTORY_COUNT; i++)
    snprintf(server_name_hist[i], SERVER_HISTORY_SIZE, phase ? "host%d" : "", i);
  for (ControlBinding *b : config_bindings) config_parse_binding(b, phase ? "q" : "w");
  if (phase) {
    config_parse_binding(&throttle_key, "(0.2,0.9)Joystick 1.y");
    config_parse_binding(&left_key, "(-0.0625,-0.9375)Joystick 1.x");
    config_parse_binding(&dab_key, "right ctrl");
  }
}

TEST_F(Config, EveryRecordSurvivesSaveAndLoad) {
  set_every_record(1);
  ASSERT_TRUE(config_save());
  std::string first = test_read_file(home / "config");
  EXPECT_TRUE(beside_config(home).empty());

  set_every_record(0);
  config_load();
  for (ChoiceOption *c : all_choices) EXPECT_EQ(c->value, c->count - 1) << c->label;
  for (int i = 0; i < GATE_COUNT; i++) EXPECT_EQ(gate_options[i].value, (i * 7) % 5);
  EXPECT_EQ(bike.value, BIKE_CHOICE_COUNT - 1);
  for (SliderOption *s : all_sliders) EXPECT_NEAR(s->value, s->max - s->step, 1e-6) << s->label;
  for (size_t i = 0; i < std::size(all_ints); i++) EXPECT_EQ(*all_ints[i], 1000 + (int)i);
  EXPECT_STREQ(name.buffer, "Mia = Fast");
  EXPECT_STREQ(number.buffer, "42");
  EXPECT_STREQ(server_name.buffer, "example.org:1234");
  EXPECT_STREQ(server_name_hist[15], "host15");
  EXPECT_STREQ(throttle_key.axis_name, "Joystick 1.y");
  EXPECT_FLOAT_EQ(throttle_key.axis_max, 0.9f);
  EXPECT_EQ(throttle_key.key_name, nullptr);
  EXPECT_STREQ(left_key.axis_name, "Joystick 1.x");
  EXPECT_STREQ(dab_key.key_name, "right ctrl");
  EXPECT_STREQ(screenshot_key.key_name, "q");

  // The second file is the first byte for byte: nothing drifts.
  ASSERT_TRUE(config_save());
  EXPECT_EQ(test_read_file(home / "config"), first);
  EXPECT_NE(first.find("\nminutes=59.000000\nlaps=49.000000\nslot00="), std::string::npos);
  EXPECT_NE(first.find("\nthrottle_key=(0.200000,0.900000)Joystick 1.y\n"), std::string::npos);
  EXPECT_NE(first.find("\nserver_name_hist00=host0\n"), std::string::npos);
  EXPECT_EQ(first.rfind("xres=1000\n", 0), 0u);
  EXPECT_EQ(first.find('\r'), std::string::npos);
}

TEST_F(Config, BadLinesAreLoggedAndSkipped) {
  set_every_record(0);
  std::string long_name(1500, 'n');
  std::string hist128(128, 'h'), hist127(127, 'g');
  test_write_file(home / "config",
                  "laps=99\n"              // clamped to 50
                  "fov=5\r\n"              // clamped to 10
                  "volume=loud\n"          // not a number: kept
                  "skill=expert\n"         // case matters: kept
                  "leveling=77\n"          // before stability: the preset wins
                  "stability=50\n"
                  "roll_damping=12\n"      // after stability: stored value wins
                  "bike=vx250f\n"          // old name
                  "no_such_key=1\n"
                  "laps =3\n"              // a blank before '=' is another key
                  "xres=wide\n"
                  "slot05=Robot\n"
                  "slot5=Human\n"
                  "server_name_hist03=" + hist128 + "\n"
                  "server_name_hist04=" + hist127 + "\n"
                  "name=" + long_name + "\n"
                  "ground_texture_distance=3\n"
                  "\n"
                  "rear_brake_key=  (k)v\n"
                  "clutch_key=(0.5,x)\n"
                  "minu");                 // cut off
  size_t mark = log_mark();
  config_load();
  EXPECT_DOUBLE_EQ(laps.value, 50);
  EXPECT_DOUBLE_EQ(fov.value, 10);
  EXPECT_DOUBLE_EQ(volume.value, 0);
  EXPECT_EQ(skill.value, 0);
  EXPECT_DOUBLE_EQ(leveling.value, 20);
  EXPECT_DOUBLE_EQ(roll_limit_angle.value, 42.5);
  EXPECT_DOUBLE_EQ(roll_damping.value, 12);
  EXPECT_STREQ(choice_text(&bike), "vx250f(2008)");
  EXPECT_EQ(bike_texture.value, 0);
  EXPECT_EQ(xres, 0);
  EXPECT_STREQ(choice_text(&gate_options[5]), "Robot");
  EXPECT_STREQ(server_name_hist[3], "");
  EXPECT_STREQ(server_name_hist[4], hist127.c_str()) << "as long as the Server field holds";
  // 1023 characters of the line, less the key: the rest is a line of its own.
  EXPECT_EQ(strlen(name.buffer), 63u);
  EXPECT_STREQ(rear_brake_key.key_name, "v");
  EXPECT_STREQ(clutch_key.key_name, "(0.5,x)");
  EXPECT_EQ(clutch_key.axis_name, nullptr);

  std::string log = log_since(mark);
  for (const char *bad : {"line 1 (laps)", "line 2 (fov)", "line 3 (volume)", "line 4 (skill)",
                          "line 9 (no_such_key)", "line 10 (laps )", "line 11 (xres)",
                          "line 13 (slot5)", "line 14 (server_name_hist03)", "line 16 (name)",
                          "line 17 (nnnn", "(minu)"})
    EXPECT_NE(log.find(bad), std::string::npos) << bad << "\n" << log;
  for (const char *good : {"(stability)", "(bike)", "(slot05)", "(server_name_hist04)",
                           "ground_texture_distance", "rear_brake_key", "clutch_key"})
    EXPECT_EQ(log.find(good), std::string::npos) << good << "\n" << log;
}

// A slider value that is not a number, or not finite, never reaches the
// record: "fov=nan" would otherwise turn the projection into NaN.
TEST_F(Config, SlidersNeverTakeANaNOrAnInfinity) {
  for (const char *text : {"nan", "-nan", "NAN(1)", "inf", "-inf", "1e999"}) {
    SCOPED_TRACE(text);
    std::string file;
    for (const char *key : {"fov", "volume", "laps", "ghost_fade_distance"})
      file += std::string(key) + "=" + text + "\n";
    test_write_file(home / "config", file);
    config_load();
    for (SliderOption *s : {&fov, &volume, &laps, &ghost_fade_distance}) {
      EXPECT_TRUE(std::isfinite(s->value)) << s->label;
      EXPECT_GE(s->value, s->min) << s->label;
      EXPECT_LE(s->value, s->max) << s->label;
    }
  }
}

// Whatever a binding line holds, its written line fits what the reader
// takes: a long name and limits that "%f" would print at length come back
// the same after a save and a load, and nothing of them becomes a setting.
TEST_F(Config, LongBindingsComeBackAsTheyWereSaved) {
  set_every_record(0);
  std::string name(1014, 'k');
  std::string sneaky = std::string(1000, 'a') + "xres=4242";
  test_write_file(home / "config", "lean_backward_key=(k)" + name.substr(0, 990) + "\n" +
                                       "right_key=(-1e38,1e38)" + sneaky.substr(0, 990) + "\n");
  config_load();
  config_parse_binding(&left_key, ("(k)" + name).c_str());
  config_parse_binding(&clutch_key, ("(1e38,-1e38)" + sneaky).c_str());
  // Limits that would both be kept at the bound are refused like equal ones.
  EXPECT_EQ(config_parse_binding(&step_key, "(2e38,1e38)Joystick 1.z"), 0);
  const char *kept[4] = {lean_backward_key.key_name, right_key.axis_name, left_key.key_name,
                         clutch_key.axis_name};
  for (const char *k : kept) {
    ASSERT_NE(k, nullptr);
    EXPECT_LE(strlen(k), 960u);
  }
  EXPECT_FLOAT_EQ(right_key.axis_min, -1000);
  EXPECT_FLOAT_EQ(right_key.axis_max, 1000);
  EXPECT_FLOAT_EQ(clutch_key.axis_min, 1000);
  EXPECT_FLOAT_EQ(clutch_key.axis_max, -1000);
  ASSERT_TRUE(config_save());
  for (const std::string &line : test_read_lines(home / "config"))
    EXPECT_LE(line.size(), 1023u) << line.substr(0, 40);
  xres = 0;
  set_every_record(0);
  config_load();
  EXPECT_EQ(xres, 0);
  EXPECT_STREQ(lean_backward_key.key_name, kept[0]);
  EXPECT_STREQ(right_key.axis_name, kept[1]);
  EXPECT_STREQ(left_key.key_name, kept[2]);
  EXPECT_STREQ(clutch_key.axis_name, kept[3]);
  EXPECT_FLOAT_EQ(right_key.axis_max, 1000);
}

TEST_F(Config, UnboundBindingStaysUnbound) {
  config_parse_binding(&step_key, "");
  step_key.key_name = nullptr;
  ASSERT_TRUE(config_save());
  config_parse_binding(&step_key, ".");
  config_load();
  EXPECT_TRUE(!step_key.axis_name && step_key.key_name && !*step_key.key_name);
}

TEST_F(Config, FailedWriteKeepsTheOldFile) {
  // Something in the file's place that a rename cannot replace.
  fs::create_directories(home / "config" / "x");
  EXPECT_FALSE(config_save());
  EXPECT_TRUE(fs::is_directory(home / "config" / "x"));
  EXPECT_TRUE(beside_config(home).empty());
  fs::remove_all(home / "config");
  test_write_file(home / "config", "laps=7\n");

  // A write that fails part-way (the file-size limit stands in for a full
  // disk, which holds for root as well).
  pid_t child = fork();
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {100, 100};
    setrlimit(RLIMIT_FSIZE, &limit);
    _exit(config_save() ? 1 : 0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(test_read_file(home / "config"), "laps=7\n");
  EXPECT_TRUE(beside_config(home).empty());
}

// Two programs ending at once: another one's temporary, half written under
// the name a fixed scheme would use (or under a name of this process's
// own), is neither removed, nor written, nor renamed over the file.
TEST_F(Config, SavesThroughATemporaryOfItsOwn) {
  const std::string half = "laps=3\nmin";
  std::string mine = "config." + std::to_string(getpid()) + ".0.tmp";
  for (const std::string &other : {std::string("config.tmp"), mine}) {
    SCOPED_TRACE(other);
    test_write_file(home / other, half);
    set_every_record(1);
    ASSERT_TRUE(config_save());
    EXPECT_EQ(test_read_file(home / other), half);
    EXPECT_EQ(beside_config(home), std::vector<std::string>{other});
    std::string saved = test_read_file(home / "config");
    EXPECT_EQ(saved.rfind("xres=1000\n", 0), 0u);
    EXPECT_NE(saved.find("\nscreenshot_key=(k)q\n"), std::string::npos);
    fs::remove(home / other);
  }
}