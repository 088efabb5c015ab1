// The library's growable array. It lives below base/, so it cannot use
// GrowArray, and it reports running out of memory instead of ending the
// program: the platform library's callers decide what a failure means.
#include "platform/grix.h"

#include <climits>
#include <cstdlib>
#include <cstring>

void *grix_vector_append(GrixVector *vector, const void *element)
{
  if (vector->count >= vector->capacity) {
    if (vector->capacity > INT_MAX / 2)
      return nullptr;
    int capacity = vector->capacity ? vector->capacity * 2 : 16;
    void *items = realloc(vector->items, static_cast<size_t>(capacity) * vector->element_size);
    if (!items)
      return nullptr;
    vector->items = items;
    vector->capacity = capacity;
  }
  char *slot = static_cast<char *>(vector->items) +
               static_cast<size_t>(vector->count) * vector->element_size;
  if (element)
    memcpy(slot, element, vector->element_size);
  else
    memset(slot, 0, vector->element_size);
  vector->count++;
  return slot;
}
