// Command-line handling shared by the headless tools: a fatal message under
// the tool's name (exit status 2) and whole-number option values in a range.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstdlib>

// The program name the messages start with; main sets it first.
inline const char *tool_name = "rutvale";

[[noreturn]] inline void tool_fail(const char *what, const char *detail) {
  std::fprintf(stderr, "%s: %s%s%s\n", tool_name, what, detail ? ": " : "", detail ? detail : "");
  std::exit(2);
}

inline long tool_parse_count(const char *option, const char *text, long lo, long hi) {
  if (!text) tool_fail("missing value for", option);
  char *end;
  errno = 0;
  long v = std::strtol(text, &end, 10);
  if (errno || end == text || *end || v < lo || v > hi) tool_fail("bad value for", option);
  return v;
}
