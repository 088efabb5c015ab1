/*
 * Packs elements of one fixed byte size into a single heap block and moves them by raw byte copy,
 * so whatever an element points to stays the caller's to free. Appending may move the block, which
 * makes addresses from grow_array_at stale; removals shift later elements down in place.
 */
#include "base/grow_array.h"

#include "base/mem.h"

#include <climits>
#include <cstdlib>
#include <cstring>

enum { GROW_ARRAY_INITIAL = 16 };

static char *grow_array_element(GrowArray *array, int i)
{
  return static_cast<char *>(array->data) + static_cast<size_t>(i) * array->element_size;
}

void grow_array_create(GrowArray *array, int element_size)
{
  array->capacity = GROW_ARRAY_INITIAL;
  array->count = 0;
  array->element_size = element_size;
  array->data = mem_alloc(static_cast<size_t>(GROW_ARRAY_INITIAL) * element_size);
}

void grow_array_append(GrowArray *array, const void *element)
{
  if (array->count == array->capacity) {
    // An array that cannot double any more is as out of memory as a failed
    // reallocation.
    if (array->capacity > INT_MAX / 2)
      mem_abort();
    // Capacity is 0 after grow_array_free, which keeps element_size, so a freed array can be
    // appended to again.
    int capacity = array->capacity ? array->capacity * 2 : GROW_ARRAY_INITIAL;
    array->data = mem_realloc(array->data, static_cast<size_t>(capacity) * array->element_size);
    array->capacity = capacity;
  }
  memcpy(grow_array_element(array, array->count), element, array->element_size);
  array->count++;
}

void *grow_array_at(GrowArray *array, int i)
{
  if (i < 0 || i >= array->count)
    return nullptr;
  return grow_array_element(array, i);
}

void grow_array_remove(GrowArray *array, int i)
{
  if (i < 0 || i >= array->count)
    return;
  // With count 5 and i 1, elements 2 to 4 move down: 5 - 1 - 1 = 3.
  memmove(grow_array_element(array, i), grow_array_element(array, i + 1),
          static_cast<size_t>(array->count - i - 1) * array->element_size);
  array->count--;
}

void grow_array_remove_first(GrowArray *array, int n)
{
  if (n <= 0)
    return;
  if (n >= array->count) {
    array->count = 0;
    return;
  }
  memmove(array->data, grow_array_element(array, n),
          static_cast<size_t>(array->count - n) * array->element_size);
  array->count -= n;
}

void grow_array_clear(GrowArray *array)
{
  // The block and capacity stay, so refilling up to that capacity allocates nothing.
  array->count = 0;
}

void grow_array_free(GrowArray *array)
{
  free(array->data);
  array->data = nullptr;
  array->capacity = 0;
  array->count = 0;
}
