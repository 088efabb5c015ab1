#include "platform/grix.h"

#include <gtest/gtest.h>

#include <ctime>

namespace {

long long monotonic_ms()
{
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

long long grix_ms()
{
  int seconds, microseconds;
  EXPECT_EQ(grix_time(&seconds, &microseconds), 1);
  EXPECT_EQ(microseconds % 1000, 0);  // whole milliseconds
  EXPECT_GE(microseconds, 0);
  EXPECT_LT(microseconds, 1000000);
  return static_cast<long long>(seconds) * 1000 + microseconds / 1000;
}

TEST(Clock, CountsMillisecondsSinceTheMachineStarted)
{
  long long before = monotonic_ms();
  long long ours = grix_ms();
  long long after = monotonic_ms();
  EXPECT_GE(ours, before);
  EXPECT_LE(ours, after);

  long long last = ours;
  for (int i = 0; i < 10000; i++) {
    long long now = grix_ms();
    ASSERT_GE(now, last);
    last = now;
  }
}

TEST(Clock, SleepLastsAtLeastTheTimeAsked)
{
  struct Case {
    int seconds, microseconds;
    long long at_least_ms;
  };
  // The wait ends once the millisecond counter has reached the start plus
  // the time asked, so part of a millisecond waits for the next one.
  const Case cases[] = {{0, 0, 0},     {0, 1000, 1},  {0, 2500, 3}, {0, 30000, 30},
                        {0, -5, 0},    {0, 500, 1},   {0, 1, 1},    {0, 1999, 2},
                        {1, -999000, 1}};
  for (const Case &c : cases) {
    long long start = grix_ms();
    grix_sleep(c.seconds, c.microseconds);
    EXPECT_GE(grix_ms() - start, c.at_least_ms) << c.microseconds << " us";
  }
}

}  // namespace
