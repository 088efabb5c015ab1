// The table keeps the copies in order of first interning; a hash of slots
// into it finds an equal text without walking the table, so interning stays
// cheap however many names the program collects.
#include "base/intern.h"

#include "base/mem.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

GrowArray string_table;

// The platform interns key and device names, which it may do on its message
// thread while the main thread interns names of its own.
static std::mutex intern_lock;

static int *intern_slots;  // index into string_table + 1; 0 = empty
static uint32_t intern_slot_count;

static uint32_t intern_hash(const char *text);
static void intern_rehash(uint32_t slot_count);

const char *string_intern(const char *text)
{
  std::lock_guard<std::mutex> guard(intern_lock);
  if (!string_table.data) {
    grow_array_create(&string_table, sizeof(char *));
    intern_rehash(64);
  }

  uint32_t mask = intern_slot_count - 1;
  uint32_t slot = intern_hash(text) & mask;
  char **copies = static_cast<char **>(string_table.data);
  while (intern_slots[slot]) {
    char *copy = copies[intern_slots[slot] - 1];
    if (!strcmp(copy, text))
      return copy;
    slot = (slot + 1) & mask;
  }

  char *copy = mem_strdup(text);
  grow_array_append(&string_table, &copy);
  intern_slots[slot] = string_table.count;
  // Kept at most half full so probes stay short.
  if (static_cast<uint32_t>(string_table.count) * 2 > intern_slot_count)
    intern_rehash(intern_slot_count * 2);
  return copy;
}

static uint32_t intern_hash(const char *text)
{
  // FNV-1a.
  uint32_t hash = 2166136261u;
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; p++)
    hash = (hash ^ *p) * 16777619u;
  return hash;
}

static void intern_rehash(uint32_t slot_count)
{
  free(intern_slots);
  intern_slots = static_cast<int *>(mem_alloc(slot_count * sizeof(int)));
  memset(intern_slots, 0, slot_count * sizeof(int));
  intern_slot_count = slot_count;
  char **copies = static_cast<char **>(string_table.data);
  for (int i = 0; i < string_table.count; i++) {
    uint32_t slot = intern_hash(copies[i]) & (slot_count - 1);
    while (intern_slots[slot])
      slot = (slot + 1) & (slot_count - 1);
    intern_slots[slot] = i + 1;
  }
}
