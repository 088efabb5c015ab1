// The line store: per section of the track up to 45 recorded lines that the
// computer riders drive. The track load makes it empty; recording, testing
// and the line files fill it.
//
// Sections are numbered over the whole race: a lap-list entry begins a
// section unless it carries LAP_GATE_NO_SECTION, section 0 runs from the
// start to the first such gate, and a race section maps onto the store as
// itself in the first lap and modulo the normal lap's sections after it.
#pragma once

#include <cstdint>

enum {
  LINE_SLOTS_PER_SECTION = 45,
  LINE_SKILLS = 3,
  // Times of a slot that holds no line yet.
  LINE_TIME_NONE = 1000000,
  // What a line file may say about one line: fewer samples make no line,
  // more than this are no recording of ours (a lap of 40 minutes).
  LINE_SAMPLES_MIN = 2,
  LINE_SAMPLES_MAX = 10000,
  // Ticks between two samples of a recording.
  LINE_SAMPLE_TICKS = 32,
  // A failure weighs as much as 5 s of riding, in ticks.
  LINE_FAILURE_TICKS = 640,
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
// The store for the loaded track's timing gates: a row of slots per section
// of its two lap lists, none for a track without lap data.
void line_store_create_for_track(void);
// Frees the slots with their samples and the best chains.
void line_store_free(void);
void line_slot_clear(LineSlot *slot);
// Every slot of every section empty; the tick last picked stays.
void line_store_empty(void);

// The section a rider is in when it has passed `entry` lap-list entries.
int lap_section_index(int entry);
// A race section's store section (0 when the track has no sections).
int lines_store_section(int section);
// The 45 slots of a race section, mapped onto the store; nullptr without a
// store.
LineSlot *lines_section_slots(int section);
// The slot of the store section holding the line with this serial, or
// nullptr (serial 0 is no line).
LineSlot *lines_find_serial(int store_section, int serial);
// The expected two-section time of a slot in ticks: the mean of its tests
// with each failure weighed as LINE_FAILURE_TICKS, or for an untested line
// its recorded time and a quarter more.
int lines_expected_time(const LineSlot *slot);

struct Rider;
struct Stream;

// Writes the store to the track folder's file of that name (in the home
// folder), through a temporary renamed over the old file; nothing with
// learning off. "Can't save lines ..." when it could not.
void lines_save(const char *file_name);
// Writes the store as a "ct03" line file; 1 when every write went through.
int lines_write(Stream *stream);
// One line record of a lines file into the slot (or read and dropped with
// no slot); 0 when it did not scan, and the slot is then as it was.
int lines_read_line(Stream *stream, LineSlot *slot);
// 1 when some segment of a and some segment of b cross in the x/z plane
// (each pair's end points straddle the other's line).
int lines_segments_cross(const LineSlot *a, const LineSlot *b);
// 1 when q1 and q2 lie strictly on different sides of the line through p1
// and p2 in the x/z plane.
int lines_points_straddle(const LineSample *p1, const LineSample *p2, const LineSample *q1,
                          const LineSample *q2);
// The slot of the store section to empty for a new line, or -1.
int lines_pick_evict_slot(int section);
// A human rider's line sample of this tick (every 32nd tick).
void lines_record_sample(Rider *rider);
// The rider went down before crossing `entry`: the recording of that
// entry's section is void.
void lines_cancel_recording(Rider *rider, int entry);
// Both recordings emptied and void: the rider jumped in time (a replay
// seek), so nothing recorded around the jump may become a line.
void lines_drop_recordings(Rider *rider);
// A crossing of lap-list entry `entry`, a gate that begins a section: a
// computer rider's line is scored, a human's recording kept (k = 0: the
// next gate in order) or thrown away.
void lines_learn_crossing(Rider *rider, int entry, int k);
// A computer rider went down: failures against the lines it drove.
void lines_count_failures(Rider *rider);
