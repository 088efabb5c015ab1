/*
 * Turns the list of data file names into what the race menus show: the track folders with their
 * display names, and the replays a page at a time. Both builders size their arrays by the whole
 * file list, filter it by path, intern the texts they keep and close each array with a null. A
 * rebuild frees the old arrays but not the interned texts. The replay builder ends by filling the
 * button slots for page 0, and a later page change only refills those slots.
 */
#include "game/track_list.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/file.h"
#include "base/intern.h"
#include "base/mem.h"
#include "base/sort.h"
#include "base/stream.h"
#include "game/command_line.h"
#include "platform/grix.h"

const char **demo_list_paths;
const char **demo_list_names;
int demo_list_count;
int demo_list_page;
MenuButton demo_list_buttons[DEMO_LIST_PAGE_SIZE];

enum { DESC_LINE_SIZE = 1024 };

struct TrackEntry {
  const char *dir;
  const char *name;
};

static int ends_with(const char *text, const char *suffix);
static const char *track_desc_name(const char *dir);
static int track_entry_compare(const void *a, const void *b);

int track_list_build(void) {
  char **names = file_list();
  int capacity = 0;
  for (char **cursor = names; cursor && *cursor; cursor++) capacity++;
  // Room for every file name means the filter loop needs no bounds check, and the extra element
  // keeps the request above zero bytes when there are no files.
  TrackEntry *entries = (TrackEntry *)mem_alloc(sizeof(TrackEntry) * (capacity + 1));
  int count = 0;
  for (char **cursor = names; cursor && *cursor; cursor++) {
    const char *name = *cursor;
    if (!ends_with(name, "/terrain.hf") && !ends_with(name, "/terrain.hf.gz")) continue;
    // The suffix test above guarantees a slash, so strrchr finds one. "tracks/a/terrain.hf" gives
    // the folder "tracks/a".
    size_t length = strrchr(name, '/') - name;
    char *dir = (char *)mem_alloc(length + 1);
    memcpy(dir, name, length);
    dir[length] = 0;
    const char *interned = string_intern(dir);
    free(dir);
    // A folder holding both the plain and the packed height field is one
    // track, not two entries of the same name.
    int seen = 0;
    // Comparing pointers relies on string_intern giving equal texts one address.
    for (int i = 0; i < count && !seen; i++) seen = entries[i].dir == interned;
    if (seen) continue;
    entries[count].dir = interned;
    entries[count].name = track_desc_name(interned);
    count++;
  }
  array_sort(entries, count, sizeof(TrackEntry), track_entry_compare);

  free(track_dirs);
  free(track_names);
  track_dirs = (const char **)mem_alloc(sizeof(char *) * (count + 1));
  track_names = (const char **)mem_alloc(sizeof(char *) * (count + 1));
  for (int i = 0; i < count; i++) {
    track_dirs[i] = entries[i].dir;
    track_names[i] = entries[i].name;
    if (debug_level) grix_log("%s -> %s\n", entries[i].dir, entries[i].name);
  }
  track_dirs[count] = track_names[count] = nullptr;
  free(entries);
  track_count = count;
  track_choice.choices = track_names;
  track_choice.count = count;
  // A choice past the end of a shorter list falls back to the first entry. One still in range
  // keeps its index, even if another track now sorts there.
  if (track_choice.value >= count) track_choice.value = 0;
  return count;
}

void demo_list_build(void) {
  char **names = file_list();
  int capacity = 0;
  for (char **cursor = names; cursor && *cursor; cursor++) capacity++;
  free(demo_list_paths);
  free(demo_list_names);
  demo_list_paths = (const char **)mem_alloc(sizeof(char *) * (capacity + 1));
  demo_list_names = (const char **)mem_alloc(sizeof(char *) * (capacity + 1));
  int count = 0;
  for (char **cursor = names; cursor && *cursor; cursor++) {
    const char *path = *cursor;
    if (strncmp(path, "demos/", 6) != 0 || !ends_with(path, ".zkdemo")) continue;
    const char *start = strrchr(path, '/') + 1;
    const char *end = strrchr(path, '.');
    // "demos/x/lap.zkdemo" gives "lap", and a bare "demos/.zkdemo" gives length 0 and so an empty
    // name.
    size_t length = end > start ? (size_t)(end - start) : 0;
    char *name = (char *)mem_alloc(length + 1);
    memcpy(name, start, length);
    name[length] = 0;
    demo_list_paths[count] = string_intern(path);
    demo_list_names[count] = string_intern(name);
    free(name);
    if (debug_level) grix_log("%s -> %s\n", demo_list_paths[count], demo_list_names[count]);
    count++;
  }
  demo_list_paths[count] = demo_list_names[count] = nullptr;
  demo_list_count = count;
  demo_list_set_page(0);
}

void demo_list_set_page(int page) {
  demo_list_page = page;
  for (int i = 0; i < DEMO_LIST_PAGE_SIZE; i++) {
    // With 20 slots a page, page 2 starts at entry 40, so a list of 45 replays fills five slots
    // and blanks the other fifteen.
    int entry = page * DEMO_LIST_PAGE_SIZE + i;
    demo_list_buttons[i].label = entry >= 0 && entry < demo_list_count ? demo_list_names[entry]
                                                                       : nullptr;
  }
}

static int ends_with(const char *text, const char *suffix) {
  size_t length = strlen(text), suffix_length = strlen(suffix);
  return length >= suffix_length && strcmp(text + length - suffix_length, suffix) == 0;
}

static const char *track_desc_name(const char *dir) {
  size_t length = strlen(dir);
  char *name = (char *)mem_alloc(length + 7);
  // The seven extra bytes are the "@", the five of "/desc" and the final zero.
  snprintf(name, length + 7, "@%s/desc", dir);
  Stream *stream = stream_open(name, "rb");
  free(name);
  if (!stream) return dir;
  char line[DESC_LINE_SIZE];
  int used = 0;
  for (;;) {
    int byte = stream_getc(stream);
    if (byte < 0 || byte == '\r' || byte == '\n' || byte == 0) break;
    // A longer line keeps its first 1023 bytes, which leaves room for the final zero.
    if (used < DESC_LINE_SIZE - 1) line[used++] = (char)byte;
  }
  line[used] = 0;
  stream_close(stream);
  return string_intern(line);
}

// Character by character in lower case; a name that is a prefix of another
// sorts first.
static int track_entry_compare(const void *a, const void *b) {
  // Unsigned, because tolower does not accept the negative values that bytes above 127 have where
  // char is signed.
  const unsigned char *x = (const unsigned char *)((const TrackEntry *)a)->name;
  const unsigned char *y = (const unsigned char *)((const TrackEntry *)b)->name;
  for (;; x++, y++) {
    int cx = tolower(*x), cy = tolower(*y);
    if (cx != cy || !cx) return cx - cy;
  }
}
