// The line store's records and their lifetime.
#include "race/line_store.h"

#include <cstdlib>

#include "base/mem.h"

LineStore line_store;
int *line_best_chains;
int line_serial;

void line_store_create(int sections) {
  line_store_free();
  if (sections <= 0) return;
  int slots = sections * LINE_SLOTS_PER_SECTION;
  line_store.slots = (LineSlot *)mem_alloc((size_t)slots * sizeof(LineSlot));
  for (int i = 0; i < slots; i++) {
    line_store.slots[i].samples = nullptr;
    line_slot_clear(&line_store.slots[i]);
  }
  line_store.sections = sections;
  line_best_chains = (int *)mem_alloc((size_t)LINE_SKILLS * sections * sizeof(int));
  for (int i = 0; i < LINE_SKILLS * sections; i++) line_best_chains[i] = 0;
  line_serial = 0;
}

void line_store_free(void) {
  if (line_store.slots) {
    for (int i = 0; i < line_store.sections * LINE_SLOTS_PER_SECTION; i++)
      free(line_store.slots[i].samples);
    free(line_store.slots);
  }
  line_store.slots = nullptr;
  line_store.sections = 0;
  free(line_best_chains);
  line_best_chains = nullptr;
}

void line_slot_clear(LineSlot *slot) {
  free(slot->samples);
  *slot = LineSlot{};
  slot->section_time = LINE_TIME_NONE;
  slot->two_section_time = LINE_TIME_NONE;
  slot->best_section_time = LINE_TIME_NONE;
  slot->best_two_section_time = LINE_TIME_NONE;
}

void lines_save(const char *) {}
int lines_read_line(Stream *, LineSlot *) { return 0; }
int lines_segments_cross(const LineSlot *, const LineSlot *) { return 0; }
int lines_pick_evict_slot(int) { return -1; }
void lines_analyze(void) {}
void lines_record_sample(Rider *) {}
void lines_cancel_recording(Rider *) {}
void lines_learn_crossing(Rider *, int, int) {}
void lines_count_failures(Rider *) {}
