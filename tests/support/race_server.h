// The scripted race server of the network tests (tests/net/race_server.py)
// as a child process: started with a scenario, it prints its port first and
// a JSON report of what the client sent last, once the client has left or
// its time is up.
#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char **environ;

struct RaceServer {
  FILE *out = nullptr;
  pid_t pid = -1;
  int port = 0;
};

inline RaceServer race_server_start(const std::string &scenario, const std::string &track,
                                    const std::string &digest_hex, const std::string &bike,
                                    const char *password, double seconds) {
  RaceServer run;
  std::vector<std::string> args = {"python3", RUTVALE_SOURCE_DIR "/tests/net/race_server.py",
                                   "--scenario", scenario, "--track", track, "--digest",
                                   digest_hex, "--bike", bike, "--seconds",
                                   std::to_string(seconds)};
  if (password) {
    args.push_back("--password");
    args.push_back(password);
  }
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int fds[2];
  if (pipe(fds) != 0) return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  if (posix_spawnp(&run.pid, "python3", &actions, nullptr, argv.data(), environ) != 0)
    run.pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  run.out = fdopen(fds[0], "r");
  char line[64] = {};
  if (run.pid > 0 && run.out && fgets(line, sizeof line, run.out)) run.port = atoi(line);
  return run;
}

// The server's report, once it has ended.
inline std::string race_server_finish(RaceServer &run) {
  std::string all;
  char buffer[4096];
  while (run.out && fgets(buffer, sizeof buffer, run.out)) all += buffer;
  if (run.out) fclose(run.out);
  run.out = nullptr;
  int status = 0;
  if (run.pid > 0) waitpid(run.pid, &status, 0);
  run.pid = -1;
  size_t last = all.rfind("{\"ok\"");
  return last == std::string::npos ? all : all.substr(last);
}
