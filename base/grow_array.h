// The program-wide growable array: created with room for 16 elements,
// doubled when full, the tail shifted down on removal.
#pragma once

struct GrowArray {
  void *data;
  int capacity;      // elements
  int count;         // elements in use
  int element_size;  // bytes
};

void grow_array_create(GrowArray *array, int element_size);
// Copies the element in; a growth that cannot be had ends the program
// through mem_abort rather than dropping the element.
void grow_array_append(GrowArray *array, const void *element);
// Address of element i, or nullptr outside 0..count-1.
void *grow_array_at(GrowArray *array, int i);
// Indices outside 0..count-1 are ignored.
void grow_array_remove(GrowArray *array, int i);
// Count 0 when n >= count; n <= 0 does nothing.
void grow_array_remove_first(GrowArray *array, int n);
void grow_array_clear(GrowArray *array);
void grow_array_free(GrowArray *array);
