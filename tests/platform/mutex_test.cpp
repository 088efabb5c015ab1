// Mutexes keep two threads' updates whole.
#include "platform/grix.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(Mutex, SerialisesTwoThreads)
{
  GrixMutex *mutex = grix_mutex_create();
  ASSERT_NE(mutex, nullptr);
  long counter = 0;
  auto work = [&] {
    for (int i = 0; i < 20000; i++) {
      ASSERT_EQ(grix_mutex_lock(mutex), 1);
      long seen = counter;
      // Yielding between the read and the write invites the other thread in: without exclusion,
      // updates would be lost and the count would fall short of 2 x 20000.
      std::this_thread::yield();
      counter = seen + 1;
      grix_mutex_unlock(mutex);
    }
  };
  std::thread other(work);
  work();
  other.join();
  EXPECT_EQ(counter, 40000);
  grix_mutex_destroy(mutex);
}

} // namespace
