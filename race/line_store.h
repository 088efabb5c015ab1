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

struct Rider;
struct Stream;

// The learned lines: files, analysis and learning come with the line work;
// until then no line is written, read, crossed, analysed or learned.
void lines_save(const char *file_name);
// One line record of a lines file into the slot; 0 when it did not scan.
int lines_read_line(Stream *stream, LineSlot *slot);
// 1 when some segment of a crosses some segment of b in the x/z plane.
int lines_segments_cross(const LineSlot *a, const LineSlot *b);
// The slot of the section to empty for a new line, or -1.
int lines_pick_evict_slot(int section);
// Chooses the best line chains of the three skills.
void lines_analyze(void);
// A human rider's line sample of this tick (every 32nd tick).
void lines_record_sample(Rider *rider);
// Drops the line being recorded in the rider's section.
void lines_cancel_recording(Rider *rider);
// A crossing of a gate that begins a section: a computer rider's line is
// scored, a human's recording kept (k = 0) or thrown away.
void lines_learn_crossing(Rider *rider, int entry, int k);
// A computer rider went down: failures against the lines it drove.
void lines_count_failures(Rider *rider);
