// Work side by side in child processes, for the headless tools: one child
// per item, each running the job and exiting, the parent waiting for all.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

// Runs job(i) for i = 0 .. count - 1, each in a child process of its own
// (a child's failure ends the child, not the others). True when every
// child was started and exited with status 0.
template <typename Job> bool tool_run_each(int count, Job job) {
  std::vector<pid_t> children;
  bool ok = true;
  for (int i = 0; i < count; i++) {
    std::fflush(nullptr);
    pid_t child = fork();
    if (child < 0) {
      ok = false;
      break;
    }
    if (child == 0) {
      job(i);
      std::fflush(nullptr);
      _exit(0);
    }
    children.push_back(child);
  }
  for (pid_t child : children) {
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
      ok = false;
  }
  return ok;
}
