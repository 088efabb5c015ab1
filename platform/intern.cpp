// Interned names: one stored copy of every distinct name the library hands
// out, kept until the program ends, so equal names are the same pointer.
#include "platform/grix.h"

#include <cstdlib>
#include <cstring>

static char **intern_names;
static int intern_count;
static int intern_capacity;

const char *grix_intern(const char *text)
{
  // Sorted, so the place of a new name is where the search stops.
  int low = 0, high = intern_count;
  while (low < high) {
    int middle = (low + high) / 2;
    if (strcmp(intern_names[middle], text) < 0)
      low = middle + 1;
    else
      high = middle;
  }
  if (low < intern_count && strcmp(intern_names[low], text) == 0)
    return intern_names[low];

  if (intern_count == intern_capacity) {
    int capacity = intern_capacity ? intern_capacity * 2 : 256;
    char **names = static_cast<char **>(realloc(intern_names, capacity * sizeof *names));
    if (!names)
      return nullptr;
    intern_names = names;
    intern_capacity = capacity;
  }
  char *copy = strdup(text);
  if (!copy)
    return nullptr;
  memmove(intern_names + low + 1, intern_names + low, (intern_count - low) * sizeof *intern_names);
  intern_names[low] = copy;
  intern_count++;
  return copy;
}
