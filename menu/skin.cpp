/*
 * Turns the list of data names into four pairs of parallel lists, skin names and image names, and
 * hands each names list to a menu choice record. A build refills its pair from scratch, then the
 * record is pointed at the fresh array and put back to choice 0. The bike pair depends on the
 * current bike choice, so it can also be rebuilt without the others.
 */
#include "menu/skin.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/file.h"
#include "base/intern.h"
#include "base/mem.h"
#include "menu/option.h"

GrowArray skin_body_names, skin_body_paths;
GrowArray skin_head_names, skin_head_paths;
GrowArray skin_bike_names, skin_bike_paths;
GrowArray skin_wheel_names, skin_wheel_paths;

static int ends_with(const char *text, size_t length, const char *suffix);
static void skin_assign(ChoiceOption *option, GrowArray *names);

void skin_list_build(GrowArray *paths, GrowArray *names, const char *prefix) {
  GrowArray *lists[2] = {paths, names};
  for (GrowArray *list : lists) {
    if (!list->data)
      grow_array_create(list, sizeof(const char *));
    else
      grow_array_clear(list);
  }
  // Both lists get entry 0 before the search, so they stay the same length and still offer one
  // choice when there are no data names.
  const char *none = nullptr;
  const char *fallback = string_intern("default");
  grow_array_append(paths, &none);
  grow_array_append(names, &fallback);

  char **data_names = file_list();
  if (!data_names) return;
  size_t prefix_length = strlen(prefix);
  for (char **cursor = data_names; *cursor; cursor++) {
    const char *data_name = *cursor;
    size_t length = strlen(data_name);
    if (!ends_with(data_name, length, ".png") || ends_with(data_name, length, "_norm.png") ||
        ends_with(data_name, length, "_spec.png"))
      continue;
    const char *slash = strrchr(data_name, '/');
    const char *base = slash ? slash + 1 : data_name;
    if (strncmp(base, prefix, prefix_length) != 0) continue;
    // Formatted into a buffer sized from the name: data names have no
    // length limit of their own.
    size_t base_length = strlen(base);
    // The buffer serves twice: the two extra bytes hold the '@' and the terminator, and the skin
    // name written later is shorter.
    char *text = (char *)mem_alloc(length + 2);
    snprintf(text, length + 2, "@%s", data_name);
    const char *path = string_intern(text);
    // Drops the four characters of ".png": "rider_body-red.png" gives 18 - 11 - 4 = 3, so "red".
    // The test keeps the unsigned subtraction from wrapping.
    size_t skin_length = base_length - prefix_length >= 4 ? base_length - prefix_length - 4 : 0;
    memcpy(text, base + prefix_length, skin_length);
    text[skin_length] = 0;
    const char *skin = string_intern(text);
    free(text);
    grow_array_append(paths, &path);
    grow_array_append(names, &skin);
  }
}

void skin_bike_rebuild(void) {
  // A bike choice out of range uses the first prefix.
  int choice = bike.value >= 0 && bike.value < BIKE_CHOICE_COUNT ? bike.value : 0;
  skin_list_build(&skin_bike_paths, &skin_bike_names, bike_skin_prefixes[choice]);
  skin_assign(&bike_texture, &skin_bike_names);
}

void skin_lists_build_all(void) {
  skin_list_build(&skin_body_paths, &skin_body_names, "rider_body-");
  skin_assign(&rider_texture, &skin_body_names);
  skin_list_build(&skin_head_paths, &skin_head_names, "rider_head-");
  skin_assign(&head_texture, &skin_head_names);
  skin_bike_rebuild();
  skin_list_build(&skin_wheel_paths, &skin_wheel_names, "wheels-");
  skin_assign(&wheel_texture, &skin_wheel_names);
}

static int ends_with(const char *text, size_t length, const char *suffix) {
  size_t suffix_length = strlen(suffix);
  return length >= suffix_length && strcmp(text + length - suffix_length, suffix) == 0;
}

static void skin_assign(ChoiceOption *option, GrowArray *names) {
  // The record shares the list's storage, so it must be assigned again after each rebuild.
  option->choices = (const char **)names->data;
  option->count = names->count;
  option->value = 0;
}
