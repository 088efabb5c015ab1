// The program as a whole: started from its game folder it finds the archive
// this build made, writes its log into the home folder and ends.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_files.h"

namespace fs = std::filesystem;

namespace {

struct RunResult {
  int code;  // exit code, or -1 when the program did not exit normally
  std::string error;
};

// Runs the program with the given arguments; `zk_home` null leaves ZK_HOME
// unset so the program's own folder is the second data folder.
RunResult run_program(const std::string &program, const std::vector<std::string> &args,
                      const std::string &home, const char *zk_home) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return {-1, "pipe failed"};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(pipe_fds[1], 2);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, 1);
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    setenv("GRIX_OPTIONS", "[message-box:off]", 1);
    unsetenv("GRIX_LOGFILE");
    if (zk_home)
      setenv("ZK_HOME", zk_home, 1);
    else
      unsetenv("ZK_HOME");
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  close(pipe_fds[1]);
  std::string error;
  char buffer[4096];
  ssize_t got;
  while ((got = read(pipe_fds[0], buffer, sizeof buffer)) > 0) error.append(buffer, got);
  close(pipe_fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, error};
}

class Program : public testing::Test {
 protected:
  void SetUp() override {
    root = test_case_dir("main");
    home = root / "home";
    fs::create_directories(home);
  }
  void TearDown() override { fs::remove_all(root); }
  fs::path root, home;
};

TEST_F(Program, StartsFromItsGameFolderAndWritesTheLog) {
  RunResult r = run_program(RUTVALE_PROGRAM, {}, home, nullptr);
  EXPECT_EQ(r.code, 0) << r.error;
  EXPECT_EQ(r.error, "");
  fs::path log = home / "Rutvale" / "lastlog.txt";
  ASSERT_TRUE(fs::exists(log));
  EXPECT_NE(test_read_file(log).find("lastlog.txt"), std::string::npos);
}

TEST_F(Program, CommandLineErrorsEndWithCodeOne) {
  RunResult r = run_program(RUTVALE_PROGRAM, {"--no-such-option"}, home, nullptr);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.error, "bad option '--no-such-option'\n");
  r = run_program(RUTVALE_PROGRAM, {"--lod-bias"}, home, nullptr);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.error, "Bad arg for --lod-bias\n");
}

TEST_F(Program, RefusesMissingOrForeignGameData) {
  // No archive in any data folder.
  fs::path empty = root / "empty";
  fs::create_directories(empty);
  RunResult r = run_program(RUTVALE_PROGRAM, {}, home, empty.c_str());
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.error.find("Can't find game data"), std::string::npos) << r.error;

  // An archive of the right name whose first megabyte differs by one byte.
  fs::path game = root / "game";
  fs::create_directories(game);
  fs::copy_file(RUTVALE_PROGRAM, game / "rutvale");
  std::string archive = test_read_file(fs::path(RUTVALE_GAME_DIR) / "zzzz.wox");
  ASSERT_FALSE(archive.empty());
  archive[std::min<size_t>(archive.size(), 1048576) - 1] ^= 1;
  test_write_file(game / "zzzz.wox", archive);
  r = run_program((game / "rutvale").string(), {}, home, nullptr);
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.error.find("Can't find game data"), std::string::npos) << r.error;
}

}  // namespace
