/*
 * Builds a heap with the largest element in front, then repeatedly swaps the front element to the
 * end of a shrinking range and sinks its replacement, leaving the array in ascending order.
 */
#include "base/sort.h"

static void sort_swap(char *a, char *b, int size)
{
  for (int i = 0; i < size; i++) {
    char t = a[i];
    a[i] = b[i];
    b[i] = t;
  }
}

// Both subtrees below a must already be heaps, which is why the sinking can stop at the first
// parent not smaller than its larger child.
static void sort_sink(char *base, int a, int count, int size,
                      int (*compare)(const void *, const void *))
{
  for (;;) {
    int child = 2 * a + 1;
    if (child >= count)
      return;
    int right = child + 1;
    if (right < count && compare(base + static_cast<size_t>(right) * size,
                                 base + static_cast<size_t>(child) * size) > 0)
      child = right;
    char *pa = base + static_cast<size_t>(a) * size;
    char *pc = base + static_cast<size_t>(child) * size;
    if (compare(pc, pa) <= 0)
      return;
    sort_swap(pa, pc, size);
    a = child;
  }
}

void array_sort(void *base, int count, int element_size,
                int (*compare)(const void *a, const void *b))
{
  char *bytes = static_cast<char *>(base);
  // Elements from count / 2 on have no children; with 5 elements the loop starts at 1.
  for (int a = count / 2 - 1; a >= 0; a--)
    sort_sink(bytes, a, count, element_size, compare);
  for (int n = count - 1; n > 0; n--) {
    sort_swap(bytes, bytes + static_cast<size_t>(n) * element_size, element_size);
    sort_sink(bytes, 0, n, element_size, compare);
  }
}
