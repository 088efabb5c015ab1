// Timing and classification. Lap-list entry e is the e-th gate a rider must
// pass since the start: the first-lap list gives entries 0 .. F - 1, then
// the normal-lap list repeats. Ticks in the lists are race ticks, -1 none.
#include "race/timing.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "base/console.h"
#include "base/file.h"
#include "base/mem.h"
#include "base/settings.h"
#include "base/sort.h"
#include "base/stream.h"
#include "bike/physics.h"
#include "bike/rider.h"
#include "net/net.h"
#include "race/autopilot.h"
#include "race/demo.h"
#include "race/line_store.h"
#include "race/race.h"
#include "race/series.h"
#include "terrain/timing_gates.h"

static int entry_tick(const Rider *rider, int e) { return rider_get_gate_tick(rider, e); }

// Turns a count of passed gates into completed laps. With 5 first-lap and 8 normal-lap gates, 4
// gates give 0, 5 to 12 give 1 and 13 give 2.
static int laps_of_gates(int gates) {
  int f = first_lap_gate_count, n = normal_lap_gate_count;
  if (checkpoint_count <= 0 || gates < f) return 0;
  if (n <= 0) return 1;
  return (gates - f) / n + 1;
}

// The lap_gates position of an entry; -1 when the lists cannot say.
static int entry_position(int entry) {
  int f = first_lap_gate_count, n = normal_lap_gate_count;
  if (entry < 0 || !lap_gates) return -1;
  if (entry < f) return entry;
  if (n <= 0) return -1;
  // Past the first lap the normal list wraps: with f = 5 and n = 8, entry 14 maps to 5 + 9 % 8 =
  // 6.
  return f + (entry - f) % n;
}

int timing_entry_checkpoint(int entry) {
  int p = entry_position(entry);
  if (p < 0 || p >= first_lap_gate_count + normal_lap_gate_count) return -1;
  int c = lap_gates[p];
  // The list stores a gate that begins no section as its checkpoint index plus
  // LAP_GATE_NO_SECTION, so the offset comes off before the range check.
  if (c >= LAP_GATE_NO_SECTION) c -= LAP_GATE_NO_SECTION;
  if (c < 0 || c >= checkpoint_count || !checkpoints) return -1;
  return c;
}

static int entry_begins_section(int entry) {
  int p = entry_position(entry);
  if (p < 0 || p >= first_lap_gate_count + normal_lap_gate_count) return 0;
  return lap_gates[p] < LAP_GATE_NO_SECTION;
}

// With f = 5 and n = 8, entries 4, 12 and 20 close laps 1, 2 and 3. Without a normal-lap list only
// the last first-lap entry does.
int timing_entry_closes_lap(int entry) {
  int d = entry + 1 - first_lap_gate_count;
  if (d < 0) return 0;
  int n = normal_lap_gate_count;
  return n > 0 ? d % n == 0 : d == 0;
}

static int gates_close_lap(int gates) { return timing_entry_closes_lap(gates - 1); }

// The wheel must be within half_width of the gate's centre, measured level, and not behind the
// gate along its direction (dx, dz). Height plays no part.
static int wheel_in_gate(const Rider *rider, int cp) {
  const Checkpoint *c = &checkpoints[cp];
  const dReal *p = dBodyGetPosition(rider->bodies[BODY_FRONT_WHEEL]);
  float dx = (float)p[0] - c->x, dz = (float)p[2] - c->z;
  return dx * dx + dz * dz <= c->half_width * c->half_width && dx * c->dx + dz * c->dz >= 0;
}

static int rider_slot_kind(const Rider *rider) {
  int s = rider->slot;
  return s >= 0 && s < MAX_RIDERS ? rider_kinds[s] : RIDER_KIND_REMOTE;
}

// A finished computer rider eases off along the rest of its line.
static void slow_down_line(Rider *rider) {
  GrowArray *line = &rider->autopilot_line;
  if (line->element_size != (int)sizeof(LineSample) || !line->data) return;
  int n = line->count;
  int p = (int)autopilot_progress(rider);
  if (p < 0) p = 0;
  if (p >= n) return;
  LineSample *s = (LineSample *)line->data;
  // The factor falls from 1 at the rider's position towards 0.25 at the end of the line: with p =
  // 60 and n = 100, sample 80 gets 0.25 + 0.75 * 20 / 40 = 0.625. The earlier return for p >= n
  // keeps the divisor above zero.
  for (int j = p; j < n; j++) s[j].speed *= 0.25f + 0.75f * (float)(n - j) / (float)(n - p);
}

// Takes at most one gate per call. A rider who takes none returns before the classification, so
// the order is rebuilt from here only on a crossing.
void race_rider_progress(Rider *rider) {
  if (!rider || checkpoint_count <= 0 || !checkpoints || rider->finished) return;
  int kind = rider_slot_kind(rider);
  // Every rider without a personality records: the player, and the riders
  // of a replay or a ghost, whose lines the store learns as well.
  if (rider->personality == 0 && race_tick % LINE_SAMPLE_TICKS == 0) lines_record_sample(rider);

  if (rider->down_state == 0 && race_tick * TICK_SECONDS > race_start_tick * TICK_SECONDS + 2.0f) {
    const dReal *v = dBodyGetLinearVel(rider->bodies[BODY_FRAME]);
    float speed = (float)std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (speed < 5.0f) rider->down_state = 1;
  }
  // Moving on to 2 at once counts a fall a single time; the state returns to 0 only at the next
  // accepted gate.
  if (rider->down_state == 1) {
    rider->down_state = 2;
    if (kind == RIDER_KIND_ROBOT) lines_count_failures(rider);
  }

  // Behind the rider only a gate whose tick went missing may be re-timed;
  // ahead, no gate beyond an untimed lap line is ever taken.
  static const int offsets[5] = {-3, -2, 0, 1, 2};
  int g = rider->gates_passed;
  int missing = 0;
  int accepted = -1, accepted_k = 0;
  // With 10 gates passed this tries entries 7, 8, 10, 11 and 12, in that order; entry 9, the one
  // just taken, is left out. A hole at entry 7 also lets entry 8 be taken again, because missing
  // stays set.
  for (int k : offsets) {
    int e = g + k;
    if (e < 0) continue;
    int tick = entry_tick(rider, e);
    if (tick == -1) missing = 1;
    int cp = timing_entry_checkpoint(e);
    int passed = cp >= 0 && wheel_in_gate(rider, cp);
    if (!passed) {
      if (timing_entry_closes_lap(e) && tick == -1) break;
      continue;
    }
    if (k < 0 && !missing) continue;
    accepted = e;
    accepted_k = k;
    break;
  }
  if (accepted < 0) return;

  int e = accepted;
  if (rider->down_state != 0) lines_cancel_recording(rider, e);
  // The count stands at e while the tick is stored and the crossing learned, and moves to e + 1
  // only then. It can drop: taking entry 8 with 10 passed leaves 9, and the gates after it must be
  // passed again.
  rider->gates_passed = e;
  rider_set_gate_tick(rider, e, race_tick);
  if (entry_begins_section(e)) lines_learn_crossing(rider, e, accepted_k);
  rider->gates_passed = e + 1;
  if (gates_close_lap(rider->gates_passed) && !rider->finished) {
    // The entry that closes the finish lap: with f = 5, n = 8 and finish lap 3 it is 4 + 8 * 2 =
    // 20. Once the leader has passed more than 20 gates, each rider finishes at the next lap line,
    // however many laps down.
    int64_t finish_entry =
        race_finish_lap == 0
            ? 0
            : first_lap_gate_count - 1 + (int64_t)normal_lap_gate_count * (race_finish_lap - 1);
    int done = 0;
    // race_order still dates from the last classification and may lack this crossing, so the
    // rider's own lap count is tested as well.
    if (race_order_count > 0 && race_order[0].gates_passed > finish_entry) done = 1;
    if (rider_get_laps_completed(rider) >= race_finish_lap) done = 1;
    if (done) {
      rider->finished = 1;
      if (kind == RIDER_KIND_ROBOT) slow_down_line(rider);
    }
  }
  // Must follow the finished flag, since race_over reads it to decide whether the results can be
  // made.
  race_classify();
  rider->down_state = 0;
}

// More gates come first, then the earlier last gate, then the lower slot. As slots differ, no two
// entries compare equal and the order does not hang on the sort's treatment of ties.
int results_compare(const void *a, const void *b) {
  const RaceOrderEntry *x = (const RaceOrderEntry *)a, *y = (const RaceOrderEntry *)b;
  if (x->gates_passed != y->gates_passed) return y->gates_passed > x->gates_passed ? 1 : -1;
  if (x->last_gate_tick != y->last_gate_tick) return x->last_gate_tick < y->last_gate_tick ? -1 : 1;
  return x->slot < y->slot ? -1 : x->slot > y->slot ? 1 : 0;
}

static int build_order(RaceOrderEntry *out) {
  int n = 0;
  for (int s = 0; s < MAX_RIDERS; s++) {
    const Rider *r = rider_table[s];
    if (!r) continue;
    int g = r->gates_passed;
    out[n].slot = s;
    out[n].gates_passed = g;
    out[n].last_gate_tick = g > 0 ? entry_tick(r, g - 1) : 0;
    n++;
  }
  return n;
}

// Every entry strictly between a and b has a tick.
static int ticks_known_between(const Rider *r, int a, int b) {
  for (int j = a + 1; j < b; j++)
    if (j >= 0 && entry_tick(r, j) == -1) return 0;
  return 1;
}

// Averages, in ticks, how long the riders took from entry start to entry end, skipping passages
// with an untimed gate. A start of -1 means tick 0. Past the first lap each rider's laps are
// averaged first, so every counted rider weighs the same.
int race_section_time(int start, int end) {
  int f = first_lap_gate_count, n = normal_lap_gate_count;
  int64_t sum = 0;
  int count = 0;
  for (int i = 0; i < race_order_count; i++) {
    int slot = race_order[i].slot;
    if (slot < 0 || slot >= MAX_RIDERS || !rider_table[slot]) continue;
    const Rider *r = rider_table[slot];
    if (start < f) {
      int ts = start < 0 ? 0 : entry_tick(r, start);
      int te = entry_tick(r, end);
      if (ts == -1 || te == -1 || !ticks_known_between(r, start, end)) continue;
      if (te - ts >= 0) {
        sum += te - ts;
        count++;
      }
    } else if (n > 0) {
      // Moves the section back to the first normal lap and then steps lap by lap: with f = 5 and n
      // = 8, entries 22 to 24 become 6 to 8, then 14 to 16.
      int s2 = f + (start - f) % n, e2 = end + s2 - start;
      int64_t rider_sum = 0;
      int k = 0;
      for (; e2 < r->gates_passed; s2 += n, e2 += n) {
        int ts = entry_tick(r, s2), te = entry_tick(r, e2);
        if (ts == -1 || te == -1 || !ticks_known_between(r, s2, e2)) continue;
        rider_sum += te - ts;
        k++;
      }
      if (k > 0 && rider_sum / k >= 0) {
        sum += rider_sum / k;
        count++;
      }
    }
  }
  // With no usable passage the section counts as 60 seconds.
  if (count == 0) return (int)(60.0f / TICK_SECONDS);
  return (int)(sum / count);
}

// The best lap of laps 2 .. completed (lap 1 starts at the gate drop and
// never counts); 0 without two completed laps.
static int best_lap(const Rider *r) {
  int done = rider_get_laps_completed(r);
  if (done < 2) return 0;
  int b = 2;
  for (int l = 3; l <= done; l++) {
    // A time of 0 means unknown and gives way to the next lap; on equal times the earlier lap
    // stays.
    float tb = rider_get_lap_time(r, b), tl = rider_get_lap_time(r, l);
    if (tb == 0 || (tl != 0 && tl < tb)) b = l;
  }
  return b;
}

int timing_cut_track_penalty(const Rider *r) {
  int last = 0, missing = 0, penalty = 0;
  for (int i = 0; i < r->gates_passed; i++) {
    int t = entry_tick(r, i);
    if (t == -1) {
      missing++;
      continue;
    }
    if (missing > 0) {
      // Skipping gates should cost at least the average time plus one second. With entry 4 at tick
      // 1000, 5 and 6 missing, 7 at 1300 and an average of 500, expected is 628 and the penalty
      // grows by 328. Unbroken gate lists get 0.
      int expected = race_section_time(i - missing - 1, i) + TICKS_PER_SECOND;
      if (t - last < expected) penalty += expected - (t - last);
      missing = 0;
    }
    last = t;
  }
  return penalty;
}

static int race_over(void) {
  for (int i = 0; i < race_order_count; i++) {
    int s = race_order[i].slot;
    const Rider *r = s >= 0 && s < MAX_RIDERS ? rider_table[s] : nullptr;
    if (!r || r->finished) continue;
    // Online, a remote rider silent for a second or more no longer holds up the end, except in
    // slot net_client_slot.
    if (net_socket >= 0 && rider_kinds[s] == RIDER_KIND_REMOTE && s != net_client_slot &&
        (race_tick - net_state_tick[s]) * TICK_SECONDS >= 1.0f)
      continue;
    return 0;
  }
  return 1;
}

static void finalise(void) {
  int f = first_lap_gate_count, n = normal_lap_gate_count;
  race_results_count = build_order(race_results);
  for (int i = 0; i < race_results_count; i++) {
    RaceOrderEntry *entry = &race_results[i];
    const Rider *r = rider_table[entry->slot];
    int remaining = timing_cut_track_penalty(r);
    int b = best_lap(r);
    if (b > 1 && n > 0) {
      // The ticks between the entries closing laps b - 1 and b, that is the best lap's length: for
      // b = 3, f = 5 and n = 8, entry 20 minus entry 12.
      int length = entry_tick(r, f - 1 + n * (b - 1)) - entry_tick(r, f - 1 + n * (b - 2));
      // Whole laps go instead of time, never below the first lap's gates.
      while (length > 0 && length < remaining && entry->gates_passed > f) {
        remaining -= length;
        entry->gates_passed -= n;
      }
    }
    entry->last_gate_tick += remaining;
  }
  array_sort(race_results, race_results_count, sizeof(RaceOrderEntry), results_compare);
  // A played replay shows its results but never writes them over the
  // player's own last race.
  int played = demo_play_is_open() && !race_time_trial;
  if (race_results_count > 0 && rider_table[race_results[0].slot]->finished && !played)
    results_write();
  // Must be set before the series call, which reads race_results only when the race is final. It
  // also makes race_classify return early, so this runs once per race.
  race_final = 1;
  series_record_result();
}

void race_classify(void) {
  if (race_final) return;
  int count = build_order(race_order);
  array_sort(race_order, count, sizeof(RaceOrderEntry), results_compare);
  race_order_count = count;
  int leader_laps = count > 0 ? laps_of_gates(race_order[0].gates_passed) : 0;

  if (race_half_lap == RACE_LAP_UNSET && race_tick >= race_duration / 2)
    race_half_lap = leader_laps + 1;
  if (race_tick >= race_duration) {
    if (race_finish_lap == RACE_LAP_UNSET) {
      // The leader finishes the current lap and then rides race_laps more: 6 laps done and
      // race_laps = 2 give finish lap 9.
      race_finish_lap = leader_laps + race_laps + 1;
    } else {
      // Entry e closes the lap the leader was taken to be on when time ran out. A rider timed
      // there before race_duration shows that lap was already over, so the finish moves one lap
      // on, at most once per call.
      int64_t e = race_finish_lap == race_laps
                      ? 0
                      : first_lap_gate_count - 1 +
                            (int64_t)normal_lap_gate_count * (race_finish_lap - race_laps - 1);
      for (int i = 0; i < count && e >= 0 && e < INT32_MAX; i++) {
        int t = entry_tick(rider_table[race_order[i].slot], (int)e);
        if (t > 0 && t < race_duration) {
          race_finish_lap++;
          break;
        }
      }
    }
  }
  if (race_over()) finalise();
}

static void print_time(Stream *s, int64_t ms) {
  stream_printf(s, "%3d:%02d.%03d", (int)(ms / 1000 / 60), (int)(ms / 1000 % 60), (int)(ms % 1000));
}

static int results_print(Stream *s) {
  int f = first_lap_gate_count, n = normal_lap_gate_count;
  int ok = stream_printf(s, "Time=%.2f|Laps=%d|Track=%s|Date=%ld\r\n",
                         (double)race_duration * TICK_SECONDS, race_laps, track_dir ? track_dir : "",
                         (long)time(nullptr)) > 0;
  ok &= stream_printf(s, "%4s | %12s | %4s | %10s | %4s | %10s\r\n", "No.", "Bike", "Laps",
                      "Total Time", "BLap", "Best Time") > 0;
  for (int i = 0; i < race_results_count; i++) {
    const RaceOrderEntry *entry = &race_results[i];
    const Rider *r = rider_table[entry->slot];
    if (!r->finished) continue;
    // Counted from the start signal, not from race tick 0, and with the penalty already in
    // last_gate_tick.
    int64_t total =
        (int64_t)((double)((int64_t)entry->last_gate_tick - race_start_tick) * TICK_SECONDS * 1000.0);
    stream_printf(s, "%4s | %12s | %4d | ", r->number, rider_get_model_name(r),
                  laps_of_gates(entry->gates_passed));
    print_time(s, total);
    int b = best_lap(r);
    int64_t best = b > 0 ? (int64_t)((double)rider_get_lap_time(r, b) * 1000.0) : 0;
    stream_printf(s, " | %4d | ", b);
    print_time(s, best);
    ok &= stream_printf(s, "\r\n") > 0;
  }
  for (int i = 0; i < race_results_count; i++) {
    const Rider *r = rider_table[race_results[i].slot];
    if (!r->finished) continue;
    // The gate lists show the rider's real count and ticks, unlike the table above, whose laps and
    // total time carry the penalties.
    stream_printf(s, "\r\n%d\r\n", r->gates_passed);
    for (int e = 0; e < r->gates_passed; e++) {
      int t = entry_tick(r, e);
      if (t == -1)
        stream_printf(s, "%8d", -1);
      else
        stream_printf(s, "%8.3f", (double)((int64_t)t - race_start_tick) * TICK_SECONDS);
      // Breaks the row after each lap's closing gate; the last gate ends its row even in mid-lap.
      int closes = n > 0 ? e + 1 - f >= 0 && (e + 1 - f) % n == 0 : e + 1 == f;
      ok &= stream_printf(s, closes || e == r->gates_passed - 1 ? "\r\n" : " ") > 0;
    }
  }
  return ok;
}

int results_write(void) {
  const char *home = file_data_dir(0);
  char *path = home ? file_path_join(home, "results.txt") : nullptr;
  if (!path) {
    console_printf("Can't open '%s'\n", "@results.txt");
    return 0;
  }
  size_t length = strlen(path);
  char *temporary = (char *)mem_alloc(length + 5);
  memcpy(temporary, path, length);
  memcpy(temporary + length, ".tmp", 5);
  Stream *s = stream_open(temporary, "wb");
  int ok = 0;
  if (s) {
    ok = results_print(s);
    if (stream_flush(s) != 0) ok = 0;
    stream_close(s);
    // Only a fully printed and flushed file replaces results.txt; otherwise the temporary is
    // removed and the previous results stay.
    if (ok) ok = rename(temporary, path) == 0;
    if (!ok) remove(temporary);
  }
  if (!ok) console_printf("Can't open '%s'\n", "@results.txt");
  free(temporary);
  free(path);
  return ok;
}
