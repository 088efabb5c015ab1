// The line store: per section of the track up to 45 recorded lines that the
// computer riders drive. The track load makes it empty; recording, testing
// and the line files fill it.
#pragma once

#include <cstdint>

enum {
  LINE_SLOTS_PER_SECTION = 45,
  LINE_SKILLS = 3,
  // Times of a slot that holds no line yet.
  LINE_TIME_NONE = 1000000,
};

struct LineSample {
  float x, y, z;
  float speed;  // ft/s; sign bit set when neither wheel touched the ground
  float roll;
};

struct LineSlot {
  LineSample *samples;  // owned by the slot
  int32_t sample_count;  // 0 = empty
  int32_t section_time;
  int32_t two_section_time;
  int32_t tests;
  int32_t best_section_time;
  int32_t best_two_section_time;
  int32_t section_time_sum;
  int32_t two_section_time_sum;
  int32_t failures;
  int32_t tick_last_picked;
  int32_t serial;
};

struct LineStore {
  LineSlot *slots;  // sections x LINE_SLOTS_PER_SECTION, section-major
  int sections;
};

extern LineStore line_store;
extern int *line_best_chains;  // LINE_SKILLS runs of `sections` entries
extern int line_serial;

// Every slot empty, serial 0; any store before is freed first.
void line_store_create(int sections);
// Frees the slots with their samples and the best chains.
void line_store_free(void);
void line_slot_clear(LineSlot *slot);
