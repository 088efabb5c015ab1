/*
 * Checks array_sort, which takes its arguments in the manner of qsort, on ints, on structures and
 * on arrays too short to need sorting. Both comparison functions end up in compare_int, which
 * counts its calls in compare_calls, so the last test can show that no comparison took place.
 */
#include "base/sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace {

int compare_calls;

int compare_int(const void *a, const void *b)
{
  compare_calls++;
  int x = *static_cast<const int *>(a), y = *static_cast<const int *>(b);
  // This gives -1, 0 or 1 without the overflow that x - y risks for ints of opposite sign.
  return (x > y) - (x < y);
}

// An odd-sized record, to show that the byte-wise swap moves whole records.
struct Record {
  int key;
  char name[9];
};

int compare_record(const void *a, const void *b)
{
  return compare_int(&static_cast<const Record *>(a)->key, &static_cast<const Record *>(b)->key);
}

TEST(ArraySort, AgreesWithStdSortOnRandomKeys)
{
  std::mt19937 random(1234);
  for (int count : {2, 3, 7, 16, 100, 1001, 5000}) {
    // A range of 3 yields only -1, 0 and 1, hence many duplicates; 1 << 30 yields hardly any.
    for (int range : {3, 1000, 1 << 30}) {
      std::vector<int> keys(count);
      for (int &k : keys)
        k = static_cast<int>(random() % range) - range / 2;
      std::vector<int> expected = keys;
      std::sort(expected.begin(), expected.end());
      array_sort(keys.data(), count, sizeof(int), compare_int);
      ASSERT_EQ(keys, expected) << count << " keys in range " << range;
    }
  }
}

TEST(ArraySort, MovesWholeRecordsOfAnySize)
{
  std::mt19937 random(99);
  std::vector<Record> records(300);
  for (size_t i = 0; i < records.size(); i++) {
    records[i].key = static_cast<int>(random() % 50);
    // The name is derived from the key, so a partly moved record can be recognised after sorting.
    snprintf(records[i].name, sizeof records[i].name, "n%d", records[i].key);
  }
  array_sort(records.data(), static_cast<int>(records.size()), sizeof(Record), compare_record);
  for (size_t i = 0; i < records.size(); i++) {
    if (i > 0) {
      ASSERT_LE(records[i - 1].key, records[i].key);
    }
    char name[9];
    snprintf(name, sizeof name, "n%d", records[i].key);
    ASSERT_STREQ(records[i].name, name);  // key and name stayed together
  }
}

TEST(ArraySort, ZeroOrOneElementNeverCompares)
{
  int one = 5;
  // Earlier tests in the same process leave their counts behind.
  compare_calls = 0;
  array_sort(nullptr, 0, sizeof(int), compare_int);
  array_sort(&one, 1, sizeof(int), compare_int);
  EXPECT_EQ(compare_calls, 0);
  EXPECT_EQ(one, 5);
}

}  // namespace
