// The clock: milliseconds since the machine started. CLOCK_MONOTONIC counts
// from boot on Linux and never jumps with the wall clock.
#include "platform/grix.h"

#include <cerrno>
#include <ctime>
#include <sched.h>

static int64_t clock_milliseconds(void)
{
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

int grix_time(int *seconds, int *microseconds)
{
  int64_t t = clock_milliseconds();
  *seconds = static_cast<int>(t / 1000);
  *microseconds = static_cast<int>(t % 1000) * 1000;
  return 1;
}

void grix_sleep(int seconds, int microseconds)
{
  int64_t start = clock_milliseconds();
  // The end is start + (seconds, microseconds) to the microsecond: a request
  // of 0.5 ms still waits for the counter to move on, 1.5 ms for two ticks.
  int64_t end_us = start * 1000 + static_cast<int64_t>(seconds) * 1000000 + microseconds;
  if (end_us <= start * 1000)
    return;
  // Sleep one millisecond short and yield the rest, so the wake-up lands on
  // the millisecond rather than a scheduler tick late.
  int64_t wanted_ms = static_cast<int64_t>(seconds) * 1000 + microseconds / 1000;
  int64_t sleep_ms = wanted_ms > 1 ? wanted_ms - 1 : wanted_ms;
  if (sleep_ms > 0) {
    timespec pause = {static_cast<time_t>(sleep_ms / 1000),
                      static_cast<long>(sleep_ms % 1000) * 1000000};
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
  }
  while (clock_milliseconds() * 1000 < end_us)
    sched_yield();
}
