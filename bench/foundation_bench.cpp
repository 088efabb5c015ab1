// Interning and sorting against the plain forms they replace: interning by
// a walk over the table, sorting by the runtime's qsort.
#include "base/intern.h"
#include "base/rmd160.h"
#include "base/sort.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

static double seconds_since(std::chrono::steady_clock::time_point start)
{
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The table walk interning would be without its hash.
static const char *intern_by_walk(std::vector<char *> *table, const char *text)
{
  // A hit stops at the matching copy, while a miss compares against the whole table before adding.
  for (char *copy : *table)
    if (!strcmp(copy, text))
      return copy;
  // The table needs its own copy, as the caller's string may not live as long.
  table->push_back(strdup(text));
  return table->back();
}

static int compare_int(const void *a, const void *b)
{
  int x = *static_cast<const int *>(a), y = *static_cast<const int *>(b);
  // Subtracting x - y could overflow, for example with INT_MIN and 1; the two comparisons give -1,
  // 0 or 1 for any pair.
  return (x > y) - (x < y);
}

int main()
{
  enum { NAMES = 20000, LOOKUPS = 200000 };
  std::vector<std::string> names;
  // 100003 is prime and larger than NAMES, so all the names differ, yet neighbours are scattered:
  // i = 12 gives 95028 and i = 13 gives 2944. The largest product, about 158 million, still fits
  // an int.
  for (int i = 0; i < NAMES; i++)
    names.push_back("models/part_" + std::to_string(i * 7919 % 100003) + ".km");
  std::mt19937 random(1);
  // The lookup order is drawn before any clock starts, from a fixed seed, so runs repeat and both
  // methods follow the same sequence.
  std::vector<int> order(LOOKUPS);
  for (int &i : order)
    i = static_cast<int>(random() % NAMES);

  auto start = std::chrono::steady_clock::now();
  std::vector<char *> walked;
  // Every name is new here, so insert number i compares against all i earlier copies, about 10,000
  // on average. The later lookups also walk about half the table, so the short sample stays
  // comparable.
  for (const std::string &name : names)
    intern_by_walk(&walked, name.c_str());
  for (int i = 0; i < LOOKUPS / 100; i++)  // the walk is slow: a sample
    intern_by_walk(&walked, names[order[i]].c_str());
  // Averaged over inserts and lookups together: 20,000 + 2,000 calls here, 20,000 + 200,000 for
  // the hashed form.
  double walk_per_lookup = seconds_since(start) / (NAMES + LOOKUPS / 100);

  start = std::chrono::steady_clock::now();
  for (const std::string &name : names)
    string_intern(name.c_str());
  for (int i = 0; i < LOOKUPS; i++)
    string_intern(names[order[i]].c_str());
  double hashed_per_lookup = seconds_since(start) / (NAMES + LOOKUPS);
  printf("string_intern, %d names: %.1f ns per call, table walk %.1f ns (%.0fx faster)\n", NAMES,
         hashed_per_lookup * 1e9, walk_per_lookup * 1e9, walk_per_lookup / hashed_per_lookup);

  std::vector<int> keys(1 << 20);
  // The cast lets keys be negative, so the comparison is tried over the full int range.
  for (int &k : keys)
    k = static_cast<int>(random());
  // Each sort gets its own unsorted copy; running the second on the first one's output would time
  // sorted input instead.
  std::vector<int> for_qsort(keys), for_heap(keys);
  start = std::chrono::steady_clock::now();
  qsort(for_qsort.data(), for_qsort.size(), sizeof(int), compare_int);
  double qsort_time = seconds_since(start);
  start = std::chrono::steady_clock::now();
  array_sort(for_heap.data(), static_cast<int>(for_heap.size()), sizeof(int), compare_int);
  double heap_time = seconds_since(start);
  printf("array_sort, %zu ints: %.1f ms, qsort %.1f ms (ratio %.2f)\n", keys.size(),
         heap_time * 1e3, qsort_time * 1e3, heap_time / qsort_time);

  std::vector<unsigned char> data(64 << 20);
  // Filling the 64 MiB also touches its memory before the clock starts, so first-use page costs
  // stay out of the digest time.
  for (size_t i = 0; i < data.size(); i++)
    data[i] = static_cast<unsigned char>(i * 31);
  start = std::chrono::steady_clock::now();
  Rmd160Context context;
  rmd160_init(&context);
  rmd160_update(&context, data.data(), data.size());
  rmd160_final(&context);
  double digest_time = seconds_since(start);
  start = std::chrono::steady_clock::now();
  // Each step depends on the one before, and unsigned overflow wraps by definition. Printing the
  // sum's low bit below keeps the loop from being optimised away.
  unsigned sum = 0;
  for (unsigned char byte : data)
    sum = sum * 33 + byte;
  double read_time = seconds_since(start);
  printf("rmd160, %zu MiB: %.0f MiB/s, %.1fx the time of one pass summing the bytes (%u)\n",
         data.size() >> 20, (data.size() >> 20) / digest_time, digest_time / read_time,
         sum & 1);
  return 0;
}
