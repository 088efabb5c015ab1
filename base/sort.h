// In-place heap sort with the caller's comparison (not stable). Elements are
// swapped byte by byte, so any element size works without scratch memory.
#pragma once

#include <cstddef>

// compare(a, b) > 0 when a sorts after b.
void array_sort(void *base, int count, int element_size,
                int (*compare)(const void *a, const void *b));
