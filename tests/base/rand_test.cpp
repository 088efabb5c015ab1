/*
 * Compares rand_next with std::mt19937 and rand15 with a linear congruence worked out beside it.
 * Both generators keep their state between calls, so a check of unseeded output has to run before
 * anything seeds that generator.
 */
#include "base/rand.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// Kept first in the file: the generator must not have been seeded yet.
TEST(Rand, DrawsBeforeAnySeedFollowSeed5489)
{
  std::mt19937 reference(5489u);
  for (int i = 0; i < 1000; i++)
    ASSERT_EQ(rand_next(), reference()) << "draw " << i;
}

TEST(Rand, MatchesReferenceMersenneTwister)
{
  for (uint32_t seed : {5489u, 0u, 0xFFFFFFFFu, 1u, 20061218u}) {
    rand_seed(seed);
    std::mt19937 reference(seed);
    for (int i = 0; i < 10000; i++)
      ASSERT_EQ(rand_next(), reference()) << "seed " << seed << " draw " << i;
  }
}

TEST(Rand, ReseedingStartsOver)
{
  rand_seed(42);
  uint32_t first = rand_next();
  // 700 draws run past the twister's 624-word state, so reseeding must rebuild the state, not just
  // rewind it.
  for (int i = 0; i < 700; i++)
    rand_next();
  rand_seed(42);
  EXPECT_EQ(rand_next(), first);
  EXPECT_EQ(rand_index, 1);
}

TEST(Rand15, FollowsTheLinearCongruence)
{
  // Unseeded the generator starts from 1: the well-known first outputs.
  const int unseeded[] = {41, 18467, 6334, 26500, 19169};
  for (int expected : unseeded)
    EXPECT_EQ(rand15(), expected);

  rand15_seed(12345);
  uint32_t x = 12345;
  for (int i = 0; i < 10000; i++) {
    // From 1 this gives 2745024, and bits 16 to 30 of that are 41.
    x = x * 214013u + 2531011u;
    int value = rand15();
    ASSERT_EQ(value, static_cast<int>((x >> 16) & 0x7FFF));
    ASSERT_GE(value, 0);
    ASSERT_LE(value, RAND15_MAX);
  }
}

}  // namespace
