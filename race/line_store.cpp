// The line store: its records, the section numbering, recording the human
// riders' paths, storing, testing and evicting lines, and the line files.
#include "race/line_store.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/console.h"
#include "base/grow_array.h"
#include "base/mem.h"
#include "base/settings.h"
#include "base/stream.h"
#include "bike/physics.h"
#include "bike/rider.h"
#include "bike/steering.h"
#include "race/autopilot.h"
#include "race/race.h"
#include "terrain/timing_gates.h"
#include "terrain/track.h"

// Keeps, for each section of the track, a fixed set of slots holding ridden lines, and feeds them
// from the race. Human riders' samples go into one of two buffers by section parity. A gate
// crossing copies a finished buffer into a free or evicted slot under a fresh serial. Computer
// riders add no lines: their crossings and falls add tests, times and failures to the slot whose
// serial they were riding. Race sections count on through the laps and are mapped onto the store
// before a slot is touched. A store must have been created for the track before lines can be
// stored or scored.
LineStore line_store;
// One block of line_store.sections serials per skill, allocated and freed together with the slots
// so that the two sizes always agree.
int *line_best_chains;
// The last serial given out. It is raised before use, so the first line gets 1 and 0 stays free to
// mean "no line".
int line_serial;

enum {
  // Line statistics read from a file are brought into this range.
  LINE_SUM_MAX = 100000000,
  LINE_COUNT_MAX = 65535,
};

static int entry_begins_section(int entry);
static void recording_clear(Rider *rider, int parity);
static int rider_is_computer(const Rider *rider);
static void store_human_line(Rider *rider, int entry, int section);
static void score_computer_line(Rider *rider, int entry, int section);
static int section_entries(int entry, int out[3]);
static int entry_time(const Rider *rider, int entry);
static int entries_timed(const Rider *rider, int from, int to);

// ---------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------

void line_store_create(int sections) {
  // The old store goes first, so with sections <= 0 the result is an empty store and not the
  // previous track's.
  line_store_free();
  if (sections <= 0) return;
  int slots = sections * LINE_SLOTS_PER_SECTION;
  line_store.slots = (LineSlot *)mem_alloc((size_t)slots * sizeof(LineSlot));
  for (int i = 0; i < slots; i++) {
    // line_slot_clear frees the samples pointer, so it must be null before the first clear of
    // newly allocated memory.
    line_store.slots[i].samples = nullptr;
    line_slot_clear(&line_store.slots[i]);
  }
  line_store.sections = sections;
  line_best_chains = (int *)mem_alloc((size_t)LINE_SKILLS * sections * sizeof(int));
  for (int i = 0; i < LINE_SKILLS * sections; i++) line_best_chains[i] = 0;
  line_serial = 0;
}

void line_store_create_for_track(void) {
  line_store_create(first_lap_sections + normal_lap_sections);
}

// The slot count comes from line_store.sections, so the samples are freed before that is zeroed.
// The pointers are reset as well, which makes a second call harmless.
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

// Frees the slot's own samples and resets every statistic. The slot must hold either null or an
// allocation it owns. Callers that refill a slot save tick_last_picked around this call, since it
// is wiped too.
void line_slot_clear(LineSlot *slot) {
  free(slot->samples);
  *slot = LineSlot{};
  slot->section_time = LINE_TIME_NONE;
  slot->two_section_time = LINE_TIME_NONE;
  slot->best_section_time = LINE_TIME_NONE;
  slot->best_two_section_time = LINE_TIME_NONE;
}

// Drops the lines but keeps the allocation and each slot's tick_last_picked. line_serial is not
// reset, so a serial that a rider still holds cannot match a line stored afterwards.
void line_store_empty(void) {
  int slots = line_store.sections * LINE_SLOTS_PER_SECTION;
  for (int i = 0; line_store.slots && i < slots; i++) {
    LineSlot *slot = &line_store.slots[i];
    int picked = slot->tick_last_picked;
    line_slot_clear(slot);
    slot->tick_last_picked = picked;
  }
}

// ---------------------------------------------------------------------------
// Sections
// ---------------------------------------------------------------------------

int lap_section_index(int entry) {
  int f = first_lap_gate_count, n = normal_lap_gate_count;
  if (entry <= 0 || !lap_gates) return 0;
  int count = 0;
  // Without a normal lap the count stops at the first lap's gates, which keeps the index inside
  // lap_gates.
  if (entry < f || n <= 0) {
    int last = entry < f ? entry : f;
    for (int e = 0; e < last; e++) count += entry_begins_section(e);
    return count;
  }
  int r = entry - f;
  int64_t laps = r / n;
  int64_t index = laps * normal_lap_sections + first_lap_sections;
  for (int p = 0; p < r % n; p++) index += lap_gates[f + p] < LAP_GATE_NO_SECTION;
  return index > INT32_MAX ? INT32_MAX : (int)index;
}

// First-lap sections map to themselves and later ones wrap round the normal lap. With f = 2 and n
// = 5, race section 9 becomes 2 + 7 % 5 = 4. A section that has no place of its own falls back to
// 0.
int lines_store_section(int section) {
  int f = first_lap_sections, n = normal_lap_sections;
  if (section < 0) return 0;
  if (section < f || n <= 0) return section < line_store.sections ? section : 0;
  return f + (section - f) % n;
}

LineSlot *lines_section_slots(int section) {
  if (!line_store.slots || line_store.sections <= 0) return nullptr;
  return &line_store.slots[lines_store_section(section) * LINE_SLOTS_PER_SECTION];
}

// Takes a store section, not a race section. A null result is normal: the line may have been
// evicted since the rider picked it.
LineSlot *lines_find_serial(int store_section, int serial) {
  if (serial == 0 || !line_store.slots || store_section < 0 || store_section >= line_store.sections)
    return nullptr;
  LineSlot *slots = &line_store.slots[store_section * LINE_SLOTS_PER_SECTION];
  for (int i = 0; i < LINE_SLOTS_PER_SECTION; i++)
    if (slots[i].serial == serial) return &slots[i];
  return nullptr;
}

// Estimates the ticks for a line's section and the next one, failures included. With 8 tests, 2
// failures and a sum of 8000 it gives a fifth of LINE_FAILURE_TICKS plus 1000.
int lines_expected_time(const LineSlot *slot) {
  int64_t e;
  if (slot->tests > 0) {
    e = (int64_t)slot->failures * LINE_FAILURE_TICKS / ((int64_t)slot->tests + slot->failures) +
        slot->two_section_time_sum / slot->tests;
  } else {
    // An untested line is rated a quarter slower than it was ridden, so 800 ticks count as 1000.
    // The 64-bit sum leaves room for large times before the clamp at the end.
    e = (int64_t)slot->two_section_time * 5 / 4;
    if (slot->failures) e += LINE_FAILURE_TICKS;
  }
  return e > INT32_MAX ? INT32_MAX : e < INT32_MIN ? INT32_MIN : (int)e;
}

// ---------------------------------------------------------------------------
// Line files
// ---------------------------------------------------------------------------

void lines_save(const char *file_name) {
  if (!learn_lines || !line_store.slots || !file_name) return;
  TrackSave save;
  if (!track_save_begin(&save, file_name)) {
    console_printf("Can't save lines '%.900s'\n", file_name);
    return;
  }
  int ok = lines_write(save.stream);
  // The old file is replaced only by a whole new one.
  if (!track_save_end(&save, ok)) console_printf("Can't save lines '%.900s'\n", file_name);
}

// The used count written ahead of each section must equal the number of lines that follow, so both
// loops test sample_count > 0. The nine numbers stand in the order lines_read_line takes them.
// Serials and pick ticks are not written, and the first failed write ends the work.
int lines_write(Stream *s) {
  int ok = stream_printf(s, "ct03 %d\n", line_store.sections) >= 0;
  for (int section = 0; ok && section < line_store.sections; section++) {
    const LineSlot *slots = &line_store.slots[section * LINE_SLOTS_PER_SECTION];
    int used = 0;
    for (int i = 0; i < LINE_SLOTS_PER_SECTION; i++) used += slots[i].sample_count > 0;
    ok = stream_printf(s, "%d\n", used) >= 0;
    for (int i = 0; ok && i < LINE_SLOTS_PER_SECTION; i++) {
      const LineSlot *l = &slots[i];
      if (l->sample_count <= 0) continue;
      ok = stream_printf(s, "%d %d %d %d %d %d %d %d %d\n", l->sample_count, l->section_time,
                         l->two_section_time, l->tests, l->best_section_time,
                         l->best_two_section_time, l->section_time_sum, l->two_section_time_sum,
                         l->failures) >= 0;
      for (int k = 0; ok && k < l->sample_count; k++) {
        const LineSample *p = &l->samples[k];
        ok = stream_printf(s, "[%f %f %f] %f %f\n", p->x, p->y, p->z, p->speed, p->roll) >= 0;
      }
    }
  }
  return ok;
}

// With a null `out` the sample is parsed and checked but not kept, which lets a reader skip a
// line.
static int sample_scan(Stream *stream, LineSample *out) {
  float v[5];
  if (stream_scanf(stream, " [ %f %f %f ] %f %f ", &v[0], &v[1], &v[2], &v[3], &v[4]) != 5)
    return 0;
  // A value out of float range scans as infinite: no line runs there.
  for (float x : v)
    if (!std::isfinite(x)) return 0;
  if (out) *out = {v[0], v[1], v[2], v[3], v[4]};
  return 1;
}

// Long-run statistics halved until they fit, keeping their means.
static void slot_statistics_in_range(LineSlot *slot) {
  // The round limit ends the loop when halving cannot help: with tests at 0 or 1, h is 0 and a
  // large sum never shrinks, so the clamps below cut it. Otherwise 100000 tests with a sum of
  // 90000000 become 50000 tests with 45000000, still 900 each. Dividing before multiplying rounds
  // the mean down to whole ticks.
  for (int round = 0; round < 17 && (slot->two_section_time_sum > LINE_SUM_MAX ||
                                     slot->tests > LINE_COUNT_MAX || slot->failures > LINE_COUNT_MAX);
       round++) {
    int h = slot->tests / 2;
    if (h > 0) {
      slot->section_time_sum = (int)((int64_t)slot->section_time_sum / slot->tests * h);
      slot->two_section_time_sum = (int)((int64_t)slot->two_section_time_sum / slot->tests * h);
      slot->tests = h;
    }
    // Failures are halved in the same round as the tests, so the failure share stays about the
    // same.
    slot->failures /= 2;
  }
  if (slot->section_time_sum > LINE_SUM_MAX) slot->section_time_sum = LINE_SUM_MAX;
  if (slot->two_section_time_sum > LINE_SUM_MAX) slot->two_section_time_sum = LINE_SUM_MAX;
  if (slot->tests > LINE_COUNT_MAX) slot->tests = LINE_COUNT_MAX;
  if (slot->failures > LINE_COUNT_MAX) slot->failures = LINE_COUNT_MAX;
  // Negative counts are no statistics; they would also divide by zero in
  // the costs (tests + failures).
  if (slot->tests < 0) slot->tests = 0;
  if (slot->failures < 0) slot->failures = 0;
  if (slot->section_time_sum < 0) slot->section_time_sum = 0;
  if (slot->two_section_time_sum < 0) slot->two_section_time_sum = 0;
}

// Returns 1 when a whole line was read. A null slot reads past the line without storing it, which
// keeps the stream in step for the next one.
int lines_read_line(Stream *stream, LineSlot *slot) {
  int v[9];
  if (stream_scanf(stream, " %d %d %d %d %d %d %d %d %d ", &v[0], &v[1], &v[2], &v[3], &v[4],
                   &v[5], &v[6], &v[7], &v[8]) != 9)
    return 0;
  // The count sizes an allocation: a damaged file must not ask for the
  // whole address space.
  int count = v[0];
  if (count < LINE_SAMPLES_MIN || count > LINE_SAMPLES_MAX) return 0;
  if (!slot) {
    for (int k = 0; k < count; k++)
      if (!sample_scan(stream, nullptr)) return 0;
    return 1;
  }
  // The samples are read into their own block first, so a line that breaks off halfway leaves the
  // slot as it was.
  LineSample *samples = (LineSample *)mem_alloc((size_t)count * sizeof(LineSample));
  for (int k = 0; k < count; k++) {
    if (!sample_scan(stream, &samples[k])) {
      free(samples);
      return 0;
    }
  }
  int picked = slot->tick_last_picked;
  line_slot_clear(slot);
  slot->tick_last_picked = picked;
  slot->samples = samples;
  slot->sample_count = count;
  slot->section_time = v[1];
  slot->two_section_time = v[2];
  slot->tests = v[3];
  slot->best_section_time = v[4];
  slot->best_two_section_time = v[5];
  slot->section_time_sum = v[6];
  slot->two_section_time_sum = v[7];
  slot->failures = v[8];
  // Serials are given anew on reading, so they hold only while this store lives and not between
  // runs.
  slot->serial = ++line_serial;
  slot_statistics_in_range(slot);
  return 1;
}

// ---------------------------------------------------------------------------
// Crossings and eviction
// ---------------------------------------------------------------------------

static float cross_xz(const LineSample *p1, const LineSample *p2, const LineSample *q) {
  return (p2->x - p1->x) * (q->z - p1->z) - (p2->z - p1->z) * (q->x - p1->x);
}

// Zero counts with the positive side: products of -3 and 0 straddle, 0 and 2 do not.
int lines_points_straddle(const LineSample *p1, const LineSample *p2, const LineSample *q1,
                          const LineSample *q2) {
  return (cross_xz(p1, p2, q1) < 0) != (cross_xz(p1, p2, q2) < 0);
}

// Tests every pair of segments, ignoring height. Both straddle tests are needed, as one alone only
// shows that a segment meets the endless line through the other. The cost grows with the product
// of the two sample counts.
int lines_segments_cross(const LineSlot *a, const LineSlot *b) {
  if (!a->samples || !b->samples) return 0;
  for (int i = 0; i + 1 < a->sample_count; i++)
    for (int j = 0; j + 1 < b->sample_count; j++)
      if (lines_points_straddle(&a->samples[i], &a->samples[i + 1], &b->samples[j],
                                &b->samples[j + 1]) &&
          lines_points_straddle(&b->samples[j], &b->samples[j + 1], &a->samples[i],
                                &a->samples[i + 1]))
        return 1;
  return 0;
}

// Chooses the occupied slot with the highest expected time, and the earliest one on a tie. Returns
// -1 for a bad section or when no occupied slot may go. `section` is a store section.
int lines_pick_evict_slot(int section) {
  if (!line_store.slots || section < 0 || section >= line_store.sections) return -1;
  const LineSlot *slots = &line_store.slots[section * LINE_SLOTS_PER_SECTION];
  int64_t expected[LINE_SLOTS_PER_SECTION];
  int good = 0;
  for (int a = 0; a < LINE_SLOTS_PER_SECTION; a++) {
    const LineSlot *s = &slots[a];
    expected[a] = lines_expected_time(s);
    // A line is good when it has succeeded more often than it has failed. An untested line is not
    // good.
    good += s->failures < s->tests;
    if (s->sample_count <= 0) continue;
    // A line that starts apart from all the others stays longer.
    int near = 0;
    for (int b = 0; b < LINE_SLOTS_PER_SECTION && !near; b++) {
      const LineSlot *o = &slots[b];
      if (b == a || o->sample_count <= 0) continue;
      float dx = o->samples[0].x - s->samples[0].x, dy = o->samples[0].y - s->samples[0].y,
            dz = o->samples[0].z - s->samples[0].z;
      // Near means less than 2 units between the first samples, height included.
      near = dx * dx + dy * dy + dz * dz < 4.0f;
    }
    // A lower figure makes eviction less likely: 1200 ticks are ranked as 900.
    if (!near) expected[a] = expected[a] * 3 / 4;
  }
  int choice = -1;
  for (int a = 0; a < LINE_SLOTS_PER_SECTION; a++) {
    const LineSlot *s = &slots[a];
    if (s->sample_count <= 0) continue;
    // While fewer than 23 lines are good, none of the good ones may be evicted, however slow it
    // is.
    if (good < 23 && s->failures < s->tests) continue;
    if (choice < 0 || expected[a] > expected[choice]) choice = a;
  }
  return choice;
}

// ---------------------------------------------------------------------------
// Recording and learning
// ---------------------------------------------------------------------------

void lines_record_sample(Rider *rider) {
  if (!rider || rider_is_computer(rider)) return;
  int section = lap_section_index(rider->gates_passed);
  // The parity of the section picks the buffer, so the section being ridden and the one before it
  // are held side by side until the earlier one can be timed and stored.
  GrowArray *rec = &rider->recording[section & 1];
  if (rec->element_size != (int)sizeof(LineSample)) return;
  dBodyID frame = rider->bodies[BODY_FRAME];
  const dReal *p = dBodyGetPosition(frame);
  const dReal *v = dBodyGetLinearVel(frame);
  // The magnitude is the true speed. Code that compares speeds against a stored line takes
  // std::fabs of the sample first.
  float speed = (float)std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  // Airborne samples carry the sign bit (also at rest: -0).
  if (!(rider->front_wheel.contact.depth > 0) && !(rider->rear_wheel.contact.depth > 0))
    speed = -speed;
  LineSample sample = {(float)p[0], (float)p[1], (float)p[2], speed, bike_roll_angle(frame)};
  grow_array_append(rec, &sample);
}

// Only sets a flag. Samples may still be added, but store_human_line refuses the buffer until a
// crossing hands it to a new section and clears the bit.
void lines_cancel_recording(Rider *rider, int entry) {
  if (!rider) return;
  rider->recording_canceled |= 1 << (lap_section_index(entry) & 1);
}

void lines_drop_recordings(Rider *rider) {
  if (!rider) return;
  recording_clear(rider, 0);
  recording_clear(rider, 1);
  // Both bits are set because the rest of the current section will be recorded from its middle.
  // Each bit falls only when its buffer starts on a whole section.
  rider->recording_canceled = 3;
}

// A human's line is stored one section late, because its two-section time is known only then. At
// the gate ending section 4, section 3 is stored from buffer 1, which is then emptied for section
// 5, while buffer 0 keeps section 4.
void lines_learn_crossing(Rider *rider, int entry, int k) {
  if (!rider || entry < 0) return;
  int section = lap_section_index(entry);
  if (rider_is_computer(rider)) {
    if (section > 0 && line_store.slots) score_computer_line(rider, entry, section);
    return;
  }
  if (k != 0) {
    // A skipped gate or a step back: nothing ridden so far is one line.
    recording_clear(rider, 0);
    recording_clear(rider, 1);
    return;
  }
  if (section > 0 && line_store.slots) store_human_line(rider, entry, section - 1);
  recording_clear(rider, (section + 1) & 1);
  rider->recording_canceled &= ~(1 << ((section + 1) & 1));
}

// Takes a race section. A serial of 0 or one no longer in the store is ignored, and the count
// stops at INT32_MAX instead of overflowing.
static void charge_failure(int section, int serial) {
  if (section < 0) return;
  LineSlot *slot = lines_find_serial(lines_store_section(section), serial);
  if (slot && slot->failures < INT32_MAX) slot->failures++;
}

void lines_count_failures(Rider *rider) {
  if (!rider || !rider_is_computer(rider) || !line_store.slots) return;
  int section = lap_section_index(rider->gates_passed);
  // driven_line_ids remembers the serials of the last four sections, indexed by section & 3.
  int *ids = rider->driven_line_ids;
  charge_failure(section, ids[section & 3]);
  ids[section & 3] = 0;
  // Down just after a gate: the line that led into it is to blame too.
  int g = rider->gates_passed;
  int tick = g > 0 ? rider_get_gate_tick(rider, g - 1) : -1;
  // At 128 ticks a second, a fall 100 ticks after the gate blames both lines, and one 128 ticks
  // after it blames only the current one.
  if (section > 0 && tick >= 0 && (race_tick - tick) * TICK_SECONDS < 1.0f)
    charge_failure(section - 1, ids[(section - 1) & 3]);
  // All serials are forgotten, so the lines ridden up to the fall get neither a test nor a second
  // failure later.
  memset(ids, 0, sizeof rider->driven_line_ids);
}

// ---------------------------------------------------------------------------
// Helpers
// ---------------------------------------------------------------------------

static int entry_begins_section(int entry) {
  int f = first_lap_gate_count, n = normal_lap_gate_count;
  if (entry < 0 || !lap_gates) return 0;
  int p = entry < f ? entry : n > 0 ? f + (entry - f) % n : -1;
  return p >= 0 && lap_gates[p] < LAP_GATE_NO_SECTION;
}

// Only the count is reset; the buffer's memory stays for the next section.
static void recording_clear(Rider *rider, int parity) { rider->recording[parity & 1].count = 0; }

static int rider_is_computer(const Rider *rider) { return rider->personality != 0; }

// The last three section-starting entries up to `entry` (which is one):
// e0 < e1 < e2 = entry. Below entry 0 the walk goes on with the entries
// before the start, whose time is the race's tick 0.
static int section_entries(int entry, int out[3]) {
  out[2] = entry;
  for (int i = 1; i >= 0; i--) {
    int e = out[i + 1] - 1;
    while (e >= 0 && !entry_begins_section(e)) e--;
    out[i] = e;
  }
  return 1;
}

// An entry without a tick comes back as -1, which would spoil a difference. Callers check
// entries_timed over the range first.
static int entry_time(const Rider *rider, int entry) {
  return entry < 0 ? 0 : rider_get_gate_tick(rider, entry);
}

// Every entry from `from` (or 0) to `to` has a tick.
static int entries_timed(const Rider *rider, int from, int to) {
  for (int e = from < 0 ? 0 : from; e <= to; e++)
    if (rider_get_gate_tick(rider, e) == -1) return 0;
  return 1;
}

// Both arrays must hold n samples. Positions may differ by 1/16 unit, and speeds are compared with
// their sign, so the same path ridden in the air and on the ground is two different lines.
static int samples_same(const LineSample *a, const LineSample *b, int n) {
  for (int i = 0; i < n; i++) {
    float dx = a[i].x - b[i].x, dy = a[i].y - b[i].y, dz = a[i].z - b[i].z;
    if (std::fabs(a[i].speed - b[i].speed) > 0.0625f) return 0;
    if (dx * dx + dy * dy + dz * dz > 1.0f / 256) return 0;
  }
  return 1;
}

// The human's recording of race section `section` (the one before the
// section this gate ends) into the store.
static void store_human_line(Rider *rider, int entry, int section) {
  int e[3];
  section_entries(entry, e);
  if (!entries_timed(rider, e[0], e[2])) return;
  int t0 = entry_time(rider, e[0]), t1 = entry_time(rider, e[1]), t2 = entry_time(rider, e[2]);
  // The line ran from e[0] to e[1], and e[2] ends the section after it. Ticks 500, 900 and 1400
  // give 400 for the section and 900 for both.
  int section_time = t1 - t0, two_section_time = t2 - t0;

  GrowArray *rec = &rider->recording[section & 1];
  if (rec->count <= 0 || (rider->recording_canceled & (1 << (section & 1)))) {
    if (debug_level > 0) console_printf("auto pilot: %d canceled\n", section);
    return;
  }
  const LineSample *samples = (const LineSample *)rec->data;
  int count = rec->count;
  // The files hold only what they can read back: a line of one sample, or
  // one longer than any lap, would end the reading of every section after.
  if (count < LINE_SAMPLES_MIN || count > LINE_SAMPLES_MAX) return;
  int store_section = lines_store_section(section);
  LineSlot *slots = &line_store.slots[store_section * LINE_SLOTS_PER_SECTION];
  for (int i = 0; i < LINE_SLOTS_PER_SECTION; i++) {
    if (slots[i].sample_count == count && samples_same(slots[i].samples, samples, count)) {
      if (debug_level > 0) console_printf("auto pilot: %d rejected (duplicate)\n", section);
      return;
    }
  }
  // A free slot is used before any line is evicted. When no line may go, the recording is dropped.
  int target = -1;
  for (int i = 0; i < LINE_SLOTS_PER_SECTION && target < 0; i++)
    if (slots[i].sample_count <= 0) target = i;
  if (target < 0) target = lines_pick_evict_slot(store_section);
  if (target < 0) return;
  LineSlot *slot = &slots[target];
  // The new line is rated as lines_expected_time would rate it untested. At 800 ticks it counts as
  // 1000, so a slot expected at 950 stays and one at 1000 is replaced. As the eviction choice is
  // the worst candidate, losing to it settles the matter.
  if (lines_expected_time(slot) < (int64_t)two_section_time * 5 / 4) {
    if (debug_level > 0) console_printf("auto pilot: %d rejected (too slow)\n", section);
    return;
  }
  if (debug_level > 0) {
    float tick = TICK_SECONDS;
    console_printf(
        "auto pilot: evicting %d (times: %.2f %.2f tested (%d %d): %.2f %.2f repl: %f %f)\n",
        section, slot->section_time * tick, slot->two_section_time * tick, slot->tests,
        slot->failures, slot->tests > 0 ? (float)slot->section_time_sum / slot->tests * tick : 0.0f,
        slot->tests > 0 ? (float)slot->two_section_time_sum / slot->tests * tick : 0.0f,
        section_time * tick, two_section_time * tick);
  }
  // The store needs its own copy, since the recording buffer is emptied and refilled for a later
  // section.
  LineSample *copy = (LineSample *)mem_alloc((size_t)count * sizeof(LineSample));
  memcpy(copy, samples, (size_t)count * sizeof(LineSample));
  int picked = slot->tick_last_picked;
  line_slot_clear(slot);
  slot->tick_last_picked = picked;
  slot->samples = copy;
  slot->sample_count = count;
  slot->section_time = section_time;
  slot->two_section_time = two_section_time;
  // The new serial cuts the slot off from riders still on the evicted line: their results no
  // longer find it.
  slot->serial = ++line_serial;
}

// Distance of a point from the straight line through a and b (from a when
// they coincide).
static float distance_to_line(const float p[3], const LineSample *a, const LineSample *b) {
  float d[3] = {b->x - a->x, b->y - a->y, b->z - a->z};
  float w[3] = {p[0] - a->x, p[1] - a->y, p[2] - a->z};
  float dd = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
  float t = dd > 0 ? (w[0] * d[0] + w[1] * d[1] + w[2] * d[2]) / dd : 0;
  float q[3] = {w[0] - t * d[0], w[1] - t * d[1], w[2] - t * d[2]};
  return std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]);
}

// The result always fits an int, so the callers' casts lose nothing.
static int64_t add_saturated(int64_t a, int64_t b) {
  int64_t s = a + b;
  return s > INT32_MAX ? INT32_MAX : s < INT32_MIN ? INT32_MIN : s;
}

// A computer rider at the gate that ends race section `section`: was it on
// its line (else that line failed), and how long did the line before take.
static void score_computer_line(Rider *rider, int entry, int section) {
  int e[3];
  section_entries(entry, e);
  int *ids = rider->driven_line_ids;

  int off = 0;
  const GrowArray *line = &rider->autopilot_line;
  // The progress is cut to a whole sample index. The rider is then judged against the segment from
  // sample p - 1 to sample p.
  int p = (int)autopilot_progress(rider);
  // Only a position between two samples of the buffer is on the line: one
  // before the first sample or past the last is not.
  if (line->element_size != (int)sizeof(LineSample) || !line->data || p < 1 || p >= line->count) {
    off = 1;
  } else {
    const LineSample *s = (const LineSample *)line->data;
    const dReal *at = dBodyGetPosition(rider->bodies[BODY_FRAME]);
    const dReal *v = dBodyGetLinearVel(rider->bodies[BODY_FRAME]);
    float pos[3] = {(float)at[0], (float)at[1], (float)at[2]};
    float speed = (float)std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (distance_to_line(pos, &s[p - 1], &s[p]) > 4.0f) off = 1;
    // Too fast means more than 15/16 of the rider's speed exceeds both samples. Against 28 and 29,
    // a speed of 31 gives 29.06 and is off the line, while 30 gives 28.1 and is not. Being slow is
    // not held against the rider here.
    if (speed * 0.9375f > std::fabs(s[p - 1].speed) && speed * 0.9375f > std::fabs(s[p].speed))
      off = 1;
  }
  // A gate without a tick in the section before also spoils the run, since that section's time
  // would mean nothing.
  for (int x = e[0] + 1; x <= e[1] && !off; x++)
    if (x >= 0 && rider_get_gate_tick(rider, x) == -1) off = 1;

  if (off) {
    charge_failure(section, ids[section & 3]);
    // Forgetting every serial means the line before gets no test out of a run that left its line.
    memset(ids, 0, sizeof rider->driven_line_ids);
  } else if (entries_timed(rider, e[0], e[2])) {
    // The test goes to the line of the section before, whose two-section time is complete only
    // now. At the end of section 6, a failure is charged through ids[2] and a test is credited
    // through ids[1].
    LineSlot *slot = lines_find_serial(lines_store_section(section - 1), ids[(section - 1) & 3]);
    if (slot) {
      int t0 = entry_time(rider, e[0]), t1 = entry_time(rider, e[1]), t2 = entry_time(rider, e[2]);
      // The test count and both sums grow together, because the means and costs divide the sums by
      // tests.
      if (slot->tests < INT32_MAX) slot->tests++;
      if (t1 - t0 < slot->best_section_time) slot->best_section_time = t1 - t0;
      if (t2 - t0 < slot->best_two_section_time) slot->best_two_section_time = t2 - t0;
      slot->section_time_sum = (int)add_saturated(slot->section_time_sum, t1 - t0);
      slot->two_section_time_sum = (int)add_saturated(slot->two_section_time_sum, t2 - t0);
    }
  }
  recording_clear(rider, 0);
  recording_clear(rider, 1);
}
