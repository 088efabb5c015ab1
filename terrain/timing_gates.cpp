// The "timing_gates" file: starting gates, checkpoints and the two lap lists.
#include "terrain/timing_gates.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/console.h"
#include "base/mem.h"
#include "base/settings.h"
#include "base/stream.h"
#include "terrain/statue.h"
#include "terrain/track.h"

// Reads a track's starting gates, checkpoints and lap lists from a text stream into globals and
// writes them back in the same layout. Starting gates are stored as they are parsed, each with a
// statue. Checkpoints and lap entries are built in local buffers and handed to the globals
// together, once the whole set has passed its checks, so after a read both pointers are set or
// both are null. The two lap lists share one array, where the first list's count is also the
// offset of the second.
float start_gate_positions[START_GATE_MAX][3];
float start_gate_angles[START_GATE_MAX];
int start_gate_statues[START_GATE_MAX];
int start_gate_count;

Checkpoint *checkpoints;
int checkpoint_count;
int *lap_gates;
int first_lap_gate_count;
int normal_lap_gate_count;
int first_lap_sections;
int normal_lap_sections;

enum { TIMING_WORD_SIZE = 81 };

static int timing_read_list(Stream *stream, int *entries);
static int timing_clamp_list(int *entries, int count, int checkpoint_total);

// Angles already in range come back unchanged, so saving and reloading does not disturb them.
// Otherwise whole turns are dropped: 1.5 pi gives a = 1.25, the fraction 0.25 remains, and the
// result is -pi/2.
float timing_gates_wrap_angle(float angle) {
  const float pi = (float)M_PI;
  if (angle >= -pi && angle <= pi) return angle;
  float a = (angle + pi) / (2.0f * pi);
  return (a - floorf(a)) * 2.0f * pi - pi;
}

void timing_gates_read(Stream *stream, const char *file) {
  // Old data goes first, so each early return below leaves a consistent state without lap data.
  timing_gates_free();
  start_gate_count = 0;
  if (!stream) return;

  char word[TIMING_WORD_SIZE];
  if (stream_scanf(stream, "%80s", word) != 1) return;
  if (!strcmp(word, "startinggate:")) {
    // The loop ends at the first text that is not a gate, normally the next title, which the word
    // scan below then picks up.
    while (start_gate_count < START_GATE_MAX) {
      float v[4];
      if (stream_scanf(stream, " [ %f %f %f ] %f ", &v[0], &v[1], &v[2], &v[3]) != 4) break;
      // A bad gate is left out; the grid only gets one slot fewer.
      if (!track_numbers_finite(v, 4, file)) continue;
      int i = start_gate_count++;
      float angle = timing_gates_wrap_angle(v[3]);
      memcpy(start_gate_positions[i], v, 3 * sizeof(float));
      // The stored position stays the file's own point; just the statue is shifted, by -3 along
      // (sin, cos). Angle 0 puts it at z - 3 with x unchanged.
      start_gate_angles[i] = angle;
      // The gate stands 3 ft ahead of where the riders wait.
      start_gate_statues[i] = statue_add(v[0] - 3.0f * sinf(angle), v[1],
                                         v[2] - 3.0f * cosf(angle), angle, "@startgate.km",
                                         "@startgate.ppm", "@startgate.shp");
    }
    if (stream_scanf(stream, "%80s", word) != 1) return;
  }
  // A file without starting gates arrives here with its first word still in hand.
  if (strcmp(word, "checkpoints:") != 0) return;

  Checkpoint *read = (Checkpoint *)mem_alloc(CHECKPOINT_MAX * sizeof(Checkpoint));
  int count = 0, refused = 0;
  while (count < CHECKPOINT_MAX) {
    float v[7];
    if (stream_scanf(stream, "%f [ %f %f %f ] [ %f %f %f ] ", &v[0], &v[1], &v[2], &v[3], &v[4],
                     &v[5], &v[6]) != 7)
      break;
    // Leaving out a checkpoint would shift every lap entry after it onto the
    // wrong gate: the track has no lap data instead.
    if (!track_numbers_finite(v, 7, file)) {
      refused = 1;
      break;
    }
    Checkpoint *c = &read[count++];
    c->half_width = v[0];
    c->x = v[1];
    c->y = v[2];
    c->z = v[3];
    c->dx = v[4];
    c->dy = v[5];
    c->dz = v[6];
    c->flagged = 0;
  }

  // Room for two full lists, since the second starts right behind the first.
  int *entries = (int *)mem_alloc(2 * LAP_LIST_MAX * sizeof(int));
  int first = 0, normal = 0;
  if (stream_scanf(stream, "%80s", word) == 1 && !strcmp(word, "firstlap:")) {
    first = timing_read_list(stream, entries);
    // At the end of the file the word is emptied, so no title matches below.
    if (stream_scanf(stream, "%80s", word) != 1) word[0] = 0;
  }
  if (!strcmp(word, "normallap:")) normal = timing_read_list(stream, entries + first);

  int first_sections = timing_clamp_list(entries, first, count);
  int normal_sections = timing_clamp_list(entries + first, normal, count);
  // Lap data is all or nothing: at least one checkpoint, one entry in each list and one section
  // start in each list.
  if (refused || count < 1 || first < 1 || normal < 1 || first_sections < 1 || normal_sections < 1) {
    free(read);
    free(entries);
    return;
  }
  checkpoints = (Checkpoint *)mem_realloc(read, count * sizeof(Checkpoint));
  checkpoint_count = count;
  lap_gates = (int *)mem_realloc(entries, (first + normal) * sizeof(int));
  first_lap_gate_count = first;
  normal_lap_gate_count = normal;
  first_lap_sections = first_sections;
  normal_lap_sections = normal_sections;
  if (debug_level >= 1)
    console_printf("Found %d timing gates, first lap has %d gates, normal lap has %d\n",
                   checkpoint_count, first_lap_gate_count, normal_lap_gate_count);
}

int timing_gates_save(void) {
  TrackSave save;
  if (!track_save_begin(&save, "timing_gates")) return 0;
  Stream *s = save.stream;
  int ok = 1;
  if (start_gate_count > 0) {
    // The first failed write clears ok, which skips all later writes and makes track_save_end
    // discard the temporary file.
    ok = stream_printf(s, "startinggate:\n") >= 0;
    for (int i = 0; i < start_gate_count && ok; i++)
      ok = stream_printf(s, "[%f %f %f]", start_gate_positions[i][0], start_gate_positions[i][1],
                         start_gate_positions[i][2]) >= 0 &&
           stream_printf(s, " %f\n", start_gate_angles[i]) >= 0;
  }
  if (checkpoint_count > 0 && ok) {
    ok = stream_printf(s, "checkpoints:\n") >= 0;
    for (int i = 0; i < checkpoint_count && ok; i++) {
      const Checkpoint *c = &checkpoints[i];
      ok = stream_printf(s, "%f ", c->half_width) >= 0 &&
           stream_printf(s, "[%f %f %f]", c->x, c->y, c->z) >= 0 && stream_printf(s, " ") >= 0 &&
           stream_printf(s, "[%f %f %f]", c->dx, c->dy, c->dz) >= 0 &&
           stream_printf(s, "\n") >= 0;
    }
  }
  // The order matters: the reader looks for "firstlap:" before "normallap:".
  const struct {
    const char *title;
    const int *entries;
    int count;
  } lists[2] = {{"firstlap:\n", lap_gates, first_lap_gate_count},
                {"normallap:\n", lap_gates + first_lap_gate_count, normal_lap_gate_count}};
  for (const auto &list : lists) {
    if (list.count <= 0 || !ok) continue;
    ok = stream_printf(s, "%s", list.title) >= 0;
    // Entries go out with their section flag still added, as the reader expects them.
    for (int i = 0; i < list.count && ok; i++) ok = stream_printf(s, "%d ", list.entries[i]) >= 0;
    if (ok) ok = stream_printf(s, "\n") >= 0;
  }
  return track_save_end(&save, ok);
}

// Can be called repeatedly, as pointers and counts are reset together. Gate statues are not
// removed here.
void timing_gates_free(void) {
  free(checkpoints);
  checkpoints = nullptr;
  free(lap_gates);
  lap_gates = nullptr;
  checkpoint_count = 0;
  first_lap_gate_count = normal_lap_gate_count = 0;
  first_lap_sections = normal_lap_sections = 0;
  start_gate_count = 0;
}

// Stops at the first text that is not a number; entries must have room for LAP_LIST_MAX values.
static int timing_read_list(Stream *stream, int *entries) {
  int count = 0;
  while (count < LAP_LIST_MAX && stream_scanf(stream, "%d", &entries[count]) == 1) count++;
  return count;
}

// Brings every entry into range and returns how many begin a section, as
// counted before the clamp.
static int timing_clamp_list(int *entries, int count, int checkpoint_total) {
  int sections = 0;
  for (int i = 0; i < count; i++) {
    int e = entries[i];
    // Counted on the raw value, so a negative entry also counts as a section start.
    if (e < LAP_GATE_NO_SECTION) sections++;
    if (e < 0) {
      entries[i] = 0;
      continue;
    }
    // The flag survives the clamp: with 5 checkpoints, 100007 splits into 100000 and 7, the index
    // drops to 4, and 100004 is stored.
    int flag = e >= LAP_GATE_NO_SECTION ? LAP_GATE_NO_SECTION : 0;
    int index = e % LAP_GATE_NO_SECTION;
    if (index > checkpoint_total - 1) index = checkpoint_total - 1;
    // Reached with a negative index only when there are no checkpoints, a case the caller then
    // rejects.
    if (index < 0) index = 0;
    entries[i] = flag + index;
  }
  return sections;
}
