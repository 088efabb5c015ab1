/*
 * Exercises the growing array with int elements: growth by doubling, access by index, removal,
 * clearing and the exit when memory runs out. An array starts with grow_array_create and ends with
 * grow_array_free. Most tests begin from filled(n), which holds 0 to n - 1, so the values left
 * over tell which elements were removed.
 */
#include "base/grow_array.h"

#include "base/mem.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<int> contents(GrowArray *array)
{
  std::vector<int> values;
  for (int i = 0; i < array->count; i++)
    values.push_back(*static_cast<int *>(grow_array_at(array, i)));
  return values;
}

GrowArray filled(int count)
{
  // Returned by value, the struct still points at the same data, so the caller is the one who
  // frees it.
  GrowArray array;
  grow_array_create(&array, sizeof(int));
  for (int i = 0; i < count; i++)
    grow_array_append(&array, &i);
  return array;
}

TEST(GrowArray, StartsWithRoomFor16AndDoubles)
{
  GrowArray array;
  grow_array_create(&array, sizeof(int));
  EXPECT_EQ(array.capacity, 16);
  EXPECT_EQ(array.count, 0);
  EXPECT_EQ(array.element_size, static_cast<int>(sizeof(int)));
  // The 16th element still fits; the 17th takes the capacity to 32 and the 33rd to 64.
  const int expected_capacity[] = {16, 16, 32, 64};
  const int appended[] = {1, 16, 17, 33};
  for (int step = 0, total = 0; step < 4; step++) {
    // total is both the count and the value appended, so finding 32 at index 32 shows the order
    // survived both growths.
    while (total < appended[step]) {
      grow_array_append(&array, &total);
      total++;
    }
    EXPECT_EQ(array.capacity, expected_capacity[step]) << "after " << total;
  }
  EXPECT_EQ(contents(&array).size(), 33u);
  EXPECT_EQ(contents(&array)[32], 32);
  grow_array_free(&array);
}

TEST(GrowArray, ElementAddressOnlyInsideTheCount)
{
  GrowArray array = filled(3);
  EXPECT_NE(grow_array_at(&array, 0), nullptr);
  EXPECT_NE(grow_array_at(&array, 2), nullptr);
  // Index 3 lies inside the capacity of 16 but outside the count, and the count decides.
  EXPECT_EQ(grow_array_at(&array, 3), nullptr);
  EXPECT_EQ(grow_array_at(&array, -1), nullptr);
  grow_array_free(&array);
}

TEST(GrowArray, Removal)
{
  struct Case {
    const char *what;
    void (*remove)(GrowArray *);
    std::vector<int> expected;
  };
  // An index outside the array removes nothing, while remove_first with more than the count
  // empties it.
  const Case cases[] = {
      {"first", [](GrowArray *a) { grow_array_remove(a, 0); }, {1, 2, 3, 4}},
      {"middle", [](GrowArray *a) { grow_array_remove(a, 2); }, {0, 1, 3, 4}},
      {"last", [](GrowArray *a) { grow_array_remove(a, 4); }, {0, 1, 2, 3}},
      {"past the end", [](GrowArray *a) { grow_array_remove(a, 5); }, {0, 1, 2, 3, 4}},
      {"negative", [](GrowArray *a) { grow_array_remove(a, -1); }, {0, 1, 2, 3, 4}},
      {"first two", [](GrowArray *a) { grow_array_remove_first(a, 2); }, {2, 3, 4}},
      {"first all", [](GrowArray *a) { grow_array_remove_first(a, 5); }, {}},
      {"first more than all", [](GrowArray *a) { grow_array_remove_first(a, 9); }, {}},
      {"first none", [](GrowArray *a) { grow_array_remove_first(a, 0); }, {0, 1, 2, 3, 4}},
  };
  for (const Case &c : cases) {
    GrowArray array = filled(5);
    c.remove(&array);
    EXPECT_EQ(contents(&array), c.expected) << c.what;
    grow_array_free(&array);
  }
}

TEST(GrowArray, ClearKeepsTheData)
{
  GrowArray array = filled(20);
  void *data = array.data;
  grow_array_clear(&array);
  EXPECT_EQ(array.count, 0);
  // Twenty elements had grown the array to 32; clearing resets only the count, so refilling needs
  // no new memory.
  EXPECT_EQ(array.capacity, 32);
  EXPECT_EQ(array.data, data);
  grow_array_free(&array);
  EXPECT_EQ(array.data, nullptr);
}

TEST(GrowArrayDeathTest, FailedGrowthEndsThroughOutOfMemory)
{
  // This style runs the test again in a new process for the exit check, so the forced failure
  // stays there and the array here can still be freed.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  GrowArray array = filled(16);  // full: the next append must grow
  EXPECT_EXIT(
      {
        mem_fail_after_for_test(0);
        int value = 16;
        grow_array_append(&array, &value);
      },
      testing::ExitedWithCode(1), "Out of virtual memory");
  grow_array_free(&array);
}

}  // namespace
