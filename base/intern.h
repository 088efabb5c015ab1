// String interning: one stored copy of every distinct text, kept until the
// program ends, so interned names compare by pointer.
#pragma once

#include "base/grow_array.h"

// Every interned copy, in order of first interning.
extern GrowArray string_table;

const char *string_intern(const char *text);
