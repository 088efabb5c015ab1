// Points series: championships of several events (motos) on given tracks
// against a fixed set of numbered computer riders. Each series is a
// ".series" file among the data names; the player's results are kept in a
// "_standings" file of the same name in the home folder.
#pragma once

#include <cstdint>

#include "menu/option.h"

enum {
  SERIES_MAX_RIDERS = 40,
  SERIES_PAGE_SIZE = 20,
  SERIES_TEXT_MAX = 1023,
};

struct SeriesEvent {
  const char *name;  // interned
  int32_t track;     // index into the track list
  int32_t minutes;
  int32_t laps;
  int32_t moto_points[SERIES_MAX_RIDERS];   // by finishing position
  int32_t round_points[SERIES_MAX_RIDERS];  // by round place; [0] != 0 ends a round
  int32_t position[SERIES_MAX_RIDERS];      // per series rider, 0-based; N = the player
  int32_t round_rank[SERIES_MAX_RIDERS];    // per series rider after a round's last moto
};

struct Series {
  const char *name;            // interned
  char *standings_path;        // "@" + file name + "_standings"
  int32_t event_count;         // E
  SeriesEvent *events;         // E of them
  int32_t completed;           // events with a result
  int32_t skill;               // line skill 0..2
  int32_t robot_count;         // N, 0..39
  int32_t robot_numbers[SERIES_MAX_RIDERS];
};

extern Series *series_list;
extern int series_count;
// The series the standings screen shows; the series and event whose result
// the next record keeps (-1 = none).
extern int series_selected;
extern int series_active;
extern int series_event_active;
extern int series_list_page;
extern MenuButton series_list_buttons[SERIES_PAGE_SIZE];

// Reads every ".series" file with its standings against the track folders
// given (the track list's order gives each event's track index). A damaged
// file drops that series. Returns 1.
int series_load_all(const char *const *track_dirs, int track_count);
// Reads one series file; 0 when it is refused.
int series_read(Series *series, const char *name, const char *const *track_dirs,
                int track_count);
// Records the running event's result in the standings: the final results
// when the race is final, else the live order with the player last unless
// finished clean.
void series_record_result(void);
// The running points-series event's name, or none outside an event.
const char *series_event_name(void);
// Recomputes every completed event's round ranks from its positions.
void series_compute_round_ranks(Series *series);
// Rewrites the standings file through a temporary; 0 when it failed.
int series_write_standings(const Series *series);
// Forgets the series' results ("Reset Points") and rewrites its file.
void series_reset_points(Series *series);
// Fills the page's button labels (none past the end); the page is clamped.
void series_list_set_page(int page);
// The last page of a list of count entries shown twenty to a page.
int series_last_page(int count);
