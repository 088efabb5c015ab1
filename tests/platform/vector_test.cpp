// The library's growable array.
#include "platform/grix.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Appends 40 ints to an empty vector, alternating null and real sources, and checks the contents
// and the capacity as it grows.
TEST(Vector, AppendsCopiesAndZerosAndGrowsByDoubling)
{
  GrixVector vector = {nullptr, 0, 0, sizeof(int)};
  int capacities[3] = {};
  for (int i = 0; i < 40; i++) {
    int *slot = static_cast<int *>(grix_vector_append(&vector, i % 2 ? &i : nullptr));
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(*slot, i % 2 ? i : 0);
    if (i == 0)
      capacities[0] = vector.capacity;
    // With a first capacity of 16, the 17th append doubles it to 32 and the 33rd to 64.
    if (i == 16)
      capacities[1] = vector.capacity;
    if (i == 39)
      capacities[2] = vector.capacity;
  }
  EXPECT_EQ(vector.count, 40);
  EXPECT_EQ(capacities[1], capacities[0] * 2);
  EXPECT_EQ(capacities[2], capacities[0] * 4);
  const int *items = static_cast<const int *>(vector.items);
  // Rereading after the last growth shows whether earlier items survived it.
  for (int i = 0; i < 40; i++)
    EXPECT_EQ(items[i], i % 2 ? i : 0);
  free(vector.items);
}

} // namespace
