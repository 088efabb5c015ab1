// The start-up's early steps, run in this process: the settings derived
// from the configuration, the command line over them, and the end when no
// track exists. (The program's own tests run the whole start-up.)
#include "game/startup.h"
#include "game/main_loop.h"

#include <gtest/gtest.h>

#include <string>

#include "../support/test_files.h"
#include "base/file.h"
#include "base/rmd160.h"
#include "menu/option.h"

namespace fs = std::filesystem;

class Startup : public testing::Test {
 protected:
  fs::path home;
  std::string digest;
  void SetUp() override {
    fs::path root = test_case_dir("startup");
    setenv("XDG_DATA_HOME", (root / "xdg").c_str(), 1);
    setenv("ZK_HOME", (root / "second").c_str(), 1);
    home = root / "xdg" / "Rutvale";
    // A base archive of the test's own, made the game data by its digest.
    std::string archive = "no members";
    test_write_file(root / "second" / "zzzz.wox", archive);
    Rmd160Context context;
    rmd160_init(&context);
    rmd160_update(&context, archive.data(), archive.size());
    rmd160_final(&context);
    char hex[41];
    rmd160_hex(context.digest, hex);
    digest = hex;
    file_game_data_digest = digest.c_str();
    file_reset_for_tests();
    command_line_reset();
  }
  int run(std::vector<std::string> args, std::string *error) {
    args.insert(args.begin(), "rutvale");
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    MainLoopState loop;
    testing::internal::CaptureStderr();
    int code = startup_run((int)args.size(), argv.data(), &loop);
    *error = testing::internal::GetCapturedStderr();
    return code;
  }
};

TEST_F(Startup, NoTrackEndsWithCodeOneBeforeAnyWindow) {
  std::string error;
  EXPECT_EQ(run({}, &error), 1);
  EXPECT_EQ(error, "No tracks found\n");
  EXPECT_EQ(game_window, nullptr);
}

TEST_F(Startup, GraphicsSettingsComeFromTheFileAndTheCommandLineWins) {
  test_write_file(home / "config",
                  "ground_detail=25\nground_texture_detail=7\nground_texture_dim=512x512\n"
                  "model_detail=5\nmodel_texture_detail=2\nroost_density=330\n");
  std::string error;
  // The bad option ends the start-up right after the parse.
  EXPECT_EQ(run({"--roostfrequency", "40", "--bogus"}, &error), 1);
  EXPECT_EQ(error, "bad option '--bogus'\n");
  EXPECT_FLOAT_EQ(ground_detail_factor, 0.005f);
  EXPECT_EQ(ground_texture_level, 3);
  EXPECT_EQ(ground_texture_size, 512);
  EXPECT_FLOAT_EQ(lod_scale, 1.9f * 1.9f * 1.9f);
  EXPECT_FLOAT_EQ(lod_bias, 50);
  EXPECT_EQ(model_texture_level, 8);
  EXPECT_EQ(roost_frequency, 40);
}

TEST_F(Startup, ShutdownBeforeAnythingWasMadeReleasesNothingAndSavesTheConfiguration) {
  MainLoopState loop;
  EXPECT_EQ(main_loop_shutdown(&loop), 0);
  EXPECT_NE(test_read_file(home / "config").find("\nthrottle_key=(k)x\n"), std::string::npos);
  // And twice: every release is guarded by what is still there.
  EXPECT_EQ(main_loop_shutdown(&loop), 0);
}
