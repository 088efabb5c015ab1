#include "base/mem.h"

#include "base/intern.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>

#if defined(__SANITIZE_ADDRESS__)
#define MEM_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MEM_TEST_ASAN 1
#endif
#endif

#ifdef MEM_TEST_ASAN
// Under AddressSanitizer a request the allocator cannot meet must come back
// empty, as it does from the plain runtime, instead of ending the program in
// the sanitizer's own report.
extern "C" const char *__asan_default_options()
{
  return "allocator_may_return_null=1";
}
#endif

namespace {

void hook_sound() { fprintf(stderr, "closing sound\n"); }
void hook_window() { fprintf(stderr, "closing window\n"); }

#ifndef MEM_TEST_ASAN
// What "ulimit -v" sets: the process may map 64 MiB beyond what it already
// has; then it allocates until that runs out.
void allocate_under_address_space_limit()
{
  long pages = 0;
  FILE *statm = fopen("/proc/self/statm", "r");
  if (!statm || fscanf(statm, "%ld", &pages) != 1)
    exit(3);
  fclose(statm);
  rlim_t limit = static_cast<rlim_t>(pages) * 4096 + (64 << 20);
  rlimit rl = {limit, limit};
  if (setrlimit(RLIMIT_AS, &rl) != 0)
    exit(4);
  for (int i = 0; i < 100000; i++)
    memset(mem_alloc(1 << 20), 1, 1 << 20);
  exit(2);  // never ran out: the limit did not hold
}
#endif

class MemDeathTest : public testing::Test {
protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST(Mem, AllocationsAreUsable)
{
  char *block = static_cast<char *>(mem_alloc(100));
  memset(block, 1, 100);
  block = static_cast<char *>(mem_realloc(block, 1000));
  EXPECT_EQ(block[99], 1);
  free(block);
  char *copy = mem_strdup("text");
  EXPECT_STREQ(copy, "text");
  free(copy);
  free(mem_alloc(0));  // an empty request still gives a block
}

TEST_F(MemDeathTest, HooksRunInOrderThenTheMessageThenExitCode1)
{
  EXPECT_EXIT(
      {
        mem_add_abort_hook(hook_sound);
        mem_add_abort_hook(hook_window);
        mem_fail_after_for_test(0);
        mem_alloc(16);
      },
      testing::ExitedWithCode(1), "closing sound\nclosing window\nError: Out of virtual memory");
}

TEST_F(MemDeathTest, RequestTheAllocatorRefusesEndsTheProgram)
{
  // Far more than any machine has: the runtime allocator itself says no.
  volatile size_t huge = static_cast<size_t>(1) << 52;
  EXPECT_EXIT(mem_alloc(huge), testing::ExitedWithCode(1), "Error: Out of virtual memory");
  EXPECT_EXIT(free(mem_realloc(mem_alloc(8), huge)), testing::ExitedWithCode(1),
              "Error: Out of virtual memory");
}

TEST_F(MemDeathTest, InterningWithoutMemoryEndsTheProgram)
{
  EXPECT_EXIT(
      {
        string_intern("first");
        mem_fail_after_for_test(0);
        string_intern("second");
      },
      testing::ExitedWithCode(1), "Out of virtual memory");
}

TEST_F(MemDeathTest, RunningOutUnderAnAddressSpaceLimit)
{
#ifdef MEM_TEST_ASAN
  // The sanitizer reserves terabytes of shadow address space at start, so an
  // address-space limit cannot be set for it; the tests above still take the
  // same path through a real refusal of the allocator.
  GTEST_SKIP() << "address-space limits do not apply under AddressSanitizer";
#else
  EXPECT_EXIT(allocate_under_address_space_limit(), testing::ExitedWithCode(1),
              "Error: Out of virtual memory");
#endif
}

}  // namespace
