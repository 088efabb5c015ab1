// Points series: reading the series files and their standings, recording an
// event's finishing order and ranking the rounds.
#include "race/series.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "base/console.h"
#include "base/file.h"
#include "base/intern.h"
#include "base/mem.h"
#include "base/settings.h"
#include "base/stream.h"
#include "bike/rider.h"
#include "platform/grix.h"
#include "race/race.h"
#include "race/timing.h"

Series *series_list;
int series_count;
int series_selected;
int series_active = -1;
int series_event_active = -1;
int series_list_page;
MenuButton series_list_buttons[SERIES_PAGE_SIZE];

static const char *const skill_names[3] = {"Novice", "Amateur", "Expert"};
// A standings line holds at most 40 numbers of a few digits each.
enum { STANDINGS_LINE_MAX = 4096 };

static int ends_with(const char *text, const char *suffix);
static int read_text(Stream *s, char *out);
static int read_standings_line(Stream *s, int *values, int count, int high);
static void series_free(Series *series);

// ---------------------------------------------------------------------------
// Loading
// ---------------------------------------------------------------------------

int series_load_all(const char *const *track_dirs, int track_count) {
  // The event arrays and standings paths belong to the series and go before the list that points
  // at them; the names are interned and are not freed here.
  for (int i = 0; i < series_count; i++) series_free(&series_list[i]);
  free(series_list);
  series_list = nullptr;
  series_count = 0;

  char **names = file_list();
  int capacity = 0;
  for (char **cursor = names; cursor && *cursor; cursor++)
    if (ends_with(*cursor, ".series")) capacity++;
  // The capacity counts candidate files, so refused ones only leave unused room at the end. The
  // extra entry keeps the size above zero when no file matches.
  series_list = (Series *)mem_alloc(sizeof(Series) * (capacity + 1));
  for (char **cursor = names; cursor && *cursor; cursor++) {
    if (!ends_with(*cursor, ".series")) continue;
    Series *s = &series_list[series_count];
    // A refused file does not advance the count, so the next file reuses the same slot;
    // series_read clears it first.
    if (series_read(s, *cursor, track_dirs, track_count)) series_count++;
  }
  series_selected = 0;
  series_active = -1;
  series_event_active = -1;
  series_list_page = 0;
  series_list_set_page(0);
  return 1;
}

// Reads the fields strictly in file order, with ok carrying the first failure past the later steps
// to a single clean-up. The standings are optional: without them the series loads with no
// completed events.
int series_read(Series *series, const char *name, const char *const *track_dirs,
                int track_count) {
  memset(series, 0, sizeof *series);
  size_t length = strlen(name);
  char *path = (char *)mem_alloc(length + 2);
  snprintf(path, length + 2, "@%s", name);
  Stream *s = stream_open(path, "rb");
  free(path);
  if (!s) return 0;

  char text[SERIES_TEXT_MAX + 1], skill_word[SERIES_TEXT_MAX + 1];
  int ok = read_text(s, text);
  if (ok) {
    series->name = string_intern(text);
    if (debug_level) grix_log("series %s (%s)\n", name, series->name);
  }
  int n = 0, events = 0;
  // A rider count below 0 or above 39 robots, or no event at all, is a
  // damaged file.
  ok = ok && stream_scanf(s, "%d %1023s", &n, skill_word) == 2 && n >= 0 &&
       n + 1 <= SERIES_MAX_RIDERS;
  if (ok) {
    series->robot_count = n;
    // A skill word that matches none of the three names leaves 2, the Expert index.
    series->skill = 2;
    for (int i = 0; i < 3; i++)
      if (strcmp(skill_word, skill_names[i]) == 0) series->skill = i;
    for (int i = 0; i < n && ok; i++) ok = stream_scanf(s, "%d", &series->robot_numbers[i]) == 1;
  }
  ok = ok && stream_scanf(s, "%d", &events) == 1 && events >= 1;
  if (ok) {
    series->event_count = events;
    series->events = (SeriesEvent *)mem_alloc(sizeof(SeriesEvent) * events);
    memset(series->events, 0, sizeof(SeriesEvent) * events);
  }
  for (int e = 0; ok && e < events; e++) {
    SeriesEvent *event = &series->events[e];
    ok = read_text(s, text);
    if (!ok) break;
    event->name = string_intern(text);
    ok = read_text(s, text);
    if (!ok) break;
    if (debug_level) grix_log("  event %s (%s)\n", text, event->name);
    event->track = -1;
    // The search runs on after a match, so of two equal folder names the later index is kept.
    for (int t = 0; t < track_count; t++)
      if (strcmp(track_dirs[t], text) == 0) event->track = t;
    if (event->track < 0) {
      console_printf("Points series '%.200s' skipped: its track '%.200s' is not installed\n",
                     series->name, text);
      ok = 0;
      break;
    }
    ok = stream_scanf(s, "%d %d", &event->minutes, &event->laps) == 2;
    // Both points tables must hold 40 numbers, however few riders the series has; a shorter table
    // refuses the file.
    for (int i = 0; ok && i < SERIES_MAX_RIDERS; i++)
      ok = stream_scanf(s, "%d", &event->moto_points[i]) == 1;
    for (int i = 0; ok && i < SERIES_MAX_RIDERS; i++)
      ok = stream_scanf(s, "%d", &event->round_points[i]) == 1;
  }
  stream_close(s);
  if (!ok) {
    series_free(series);
    return 0;
  }

  length = strlen(name) + strlen("@_standings") + 1;
  series->standings_path = (char *)mem_alloc(length);
  snprintf(series->standings_path, length, "@%s_standings", name);
  Stream *standings = stream_open(series->standings_path, "rb");
  if (standings) {
    int values[SERIES_MAX_RIDERS];
    // Reading stops at the first bad line, so completed counts only the good lines before it. The
    // file counts places from 1 and memory from 0: with three robots, "2 1 4 3" becomes 1, 0, 3,
    // 2, and the player, at index 3, was third.
    while (series->completed < series->event_count &&
           read_standings_line(standings, values, n + 1, n + 1)) {
      SeriesEvent *event = &series->events[series->completed++];
      for (int k = 0; k <= n; k++) event->position[k] = values[k] - 1;
    }
    stream_close(standings);
  }
  series_compute_round_ranks(series);
  return 1;
}

// ---------------------------------------------------------------------------
// Results
// ---------------------------------------------------------------------------

void series_record_result(void) {
  if (series_active < 0 || series_active >= series_count) {
    series_active = series_event_active = -1;
    return;
  }
  Series *series = &series_list[series_active];
  if (series_event_active != series->completed || series->completed >= series->event_count) {
    series_active = series_event_active = -1;
    return;
  }
  SeriesEvent *event = &series->events[series->completed];
  const RaceOrderEntry *order = race_final ? race_results : race_order;
  int count = race_final ? race_results_count : race_order_count;
  int n = series->robot_count;
  // Everyone starts at n, the last place of n + 1 riders, and keeps it unless found in the order
  // below.
  for (int &p : event->position) p = n;

  int pos = 0;
  // pos advances only when a place is given, so riders outside the series take none. With three
  // robots and the order robot, unfinished player, robot, robot, the robots get 0, 1 and 2 and the
  // player keeps 3.
  for (int i = 0; i < count && pos < SERIES_MAX_RIDERS; i++) {
    int slot = order[i].slot;
    const Rider *r = slot >= 0 && slot < MAX_RIDERS ? rider_table[slot] : nullptr;
    if (!r) continue;
    if (rider_kinds[slot] == RIDER_KIND_LOCAL) {
      // Before the finish only a clean finish counts; otherwise the player
      // stays last.
      if (race_final || (r->finished && timing_cut_track_penalty(r) == 0))
        event->position[n] = pos++;
      continue;
    }
    char number[16];
    // Riders carry their number as text, so the series number is printed and compared as a string.
    for (int k = 0; k < n; k++) {
      snprintf(number, sizeof number, "%d", series->robot_numbers[k]);
      if (strcmp(number, r->number) == 0) {
        event->position[k] = pos++;
        break;
      }
    }
  }
  // The count must go up before the ranks are computed, because the ranking reads only events
  // below completed.
  series->completed++;
  series_compute_round_ranks(series);
  series_active = series_event_active = -1;
  series_write_standings(series);
}

const char *series_event_name(void) {
  if (series_active < 0 || series_active >= series_count) return nullptr;
  const Series *series = &series_list[series_active];
  if (series_event_active < 0 || series_event_active >= series->event_count) return nullptr;
  return series->events[series_event_active].name;
}

// The totals run on from event to event and are not cleared when a round ends, so each round is
// ranked on the points of the series so far. Events that do not end a round add points but get no
// ranks.
void series_compute_round_ranks(Series *series) {
  int riders = series->robot_count + 1;
  int totals[SERIES_MAX_RIDERS] = {};
  for (int e = 0; e < series->completed && e < series->event_count; e++) {
    SeriesEvent *event = &series->events[e];
    for (int k = 0; k < riders; k++) {
      int p = event->position[k];
      if (p >= 0 && p < SERIES_MAX_RIDERS) totals[k] += event->moto_points[p];
    }
    if (event->round_points[0] == 0) continue;
    // Rank on the running totals; equal totals go to the better placed in
    // this moto, and then to the first rider found.
    int ranked[SERIES_MAX_RIDERS] = {};
    // Each pass hands out one place, and a pass always finds someone because r riders are ranked
    // before it. Totals of 25 + 22 and 22 + 25 tie at 47; the second rider ranks higher if better
    // placed in this latest moto.
    for (int r = 0; r < riders; r++) {
      int best = -1;
      for (int k = 0; k < riders; k++) {
        if (ranked[k]) continue;
        if (best < 0 || totals[k] > totals[best] ||
            (totals[k] == totals[best] && event->position[k] < event->position[best]))
          best = k;
      }
      ranked[best] = 1;
      event->round_rank[best] = r;
    }
  }
}

// The new standings replace the old file only by the rename, after every print and the flush
// succeeded, so a failed write leaves the earlier results in place.
int series_write_standings(const Series *series) {
  const char *home = file_data_dir(0);
  if (!home || !series->standings_path) return 0;
  const char *name = series->standings_path + 1;
  char *path = file_path_join(home, name);
  if (!path) return 0;
  size_t length = strlen(series->standings_path) + 5;
  char *temporary_name = (char *)mem_alloc(length);
  // The stream is opened by its "@" name while unlink and rename take the joined path, so both
  // forms must lead to the same file in the home folder.
  snprintf(temporary_name, length, "%s.tmp", series->standings_path);
  char *temporary = file_path_join(home, temporary_name + 1);
  int ok = 0;
  if (temporary) {
    // A temporary left by a run that died is stale.
    unlink(temporary);
    Stream *s = stream_open(temporary_name, "wb");
    if (s) {
      ok = 1;
      for (int e = 0; e < series->completed; e++) {
        // The player comes last, at index robot_count, and places are written from 1, as
        // read_standings_line expects them.
        for (int k = 0; k <= series->robot_count; k++)
          if (stream_printf(s, "%d ", series->events[e].position[k] + 1) < 0) ok = 0;
        if (stream_printf(s, "\n") < 0) ok = 0;
      }
      if (stream_flush(s) != 0) ok = 0;
      stream_close(s);
      if (ok) ok = rename(temporary, path) == 0;
      if (!ok) unlink(temporary);
    }
  }
  if (!ok) console_printf("Can't write '%.900s'\n", series->standings_path);
  free(temporary);
  free(temporary_name);
  free(path);
  return ok;
}

// The old positions stay in memory but are ignored while completed is 0; the rewritten file has no
// lines.
void series_reset_points(Series *series) {
  series->completed = 0;
  series_write_standings(series);
}

// Call again whenever series_list changes, since the labels are copied name pointers and the clamp
// uses the current count.
void series_list_set_page(int page) {
  int last = series_last_page(series_count);
  series_list_page = page < 0 ? 0 : page > last ? last : page;
  for (int i = 0; i < SERIES_PAGE_SIZE; i++) {
    int entry = series_list_page * SERIES_PAGE_SIZE + i;
    series_list_buttons[i].label = entry < series_count ? series_list[entry].name : nullptr;
  }
}

// Rounds up to whole pages, counted from 0: 40 entries give 59 / 20 - 1 = 1 and 41 give 60 / 20 -
// 1 = 2. An empty list would give -1 and is raised to 0.
int series_last_page(int count) {
  int last = (count + SERIES_PAGE_SIZE - 1) / SERIES_PAGE_SIZE - 1;
  return last > 0 ? last : 0;
}

// ---------------------------------------------------------------------------
// Helpers
// ---------------------------------------------------------------------------

static int ends_with(const char *text, const char *suffix) {
  size_t length = strlen(text), suffix_length = strlen(suffix);
  return length >= suffix_length && strcmp(text + length - suffix_length, suffix) == 0;
}

// A name between double quotes, or one word when no quote opens it.
static int read_text(Stream *s, char *out) {
  // Skips white space, including the line end left by the field before, so that the quote test
  // sees the first real character.
  stream_scanf(s, " ");
  int c = stream_getc(s);
  if (c < 0) return 0;
  if (c != '"') {
    stream_ungetc(s, c);
    return stream_scanf(s, "%1023s", out) == 1;
  }
  int used = 0;
  for (;;) {
    c = stream_getc(s);
    if (c < 0) return 0;
    if (c == '"') break;
    // Leaves room for the terminator in the caller's SERIES_TEXT_MAX + 1 bytes. A longer quoted
    // text is refused, not cut.
    if (used >= SERIES_TEXT_MAX) return 0;
    out[used++] = (char)c;
  }
  out[used] = 0;
  return 1;
}

// One standings line of exactly count values in 1..high; 0 for a short,
// damaged or missing line.
static int read_standings_line(Stream *s, int *values, int count, int high) {
  char line[STANDINGS_LINE_MAX];
  int used = 0, c;
  // An overlong line is still consumed to its end, so the next call starts on a fresh line. A last
  // line without a newline is parsed like the others.
  while ((c = stream_getc(s)) >= 0 && c != '\n')
    if (used < STANDINGS_LINE_MAX - 1) line[used++] = (char)c;
  if (used == 0 && c < 0) return 0;
  line[used] = 0;
  char *p = line;
  for (int k = 0; k < count; k++) {
    char *end;
    long v = strtol(p, &end, 10);
    if (end == p || v < 1 || v > high) return 0;
    values[k] = (int)v;
    p = end;
  }
  return 1;
}

// The pointers are cleared so that freeing the same entry again does nothing. The entry itself
// belongs to the list and stays.
static void series_free(Series *series) {
  free(series->events);
  free(series->standings_path);
  series->events = nullptr;
  series->standings_path = nullptr;
}
