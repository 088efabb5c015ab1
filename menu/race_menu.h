// The race menus: New Race, Time Trial, Playback Race, the Points Series
// list and a series' standings, and the paged list chooser that picks a
// track or a skin. Each start closes the menus, leaves the race server and
// then sets up the race from the option records.
#pragma once

#include "menu/menu.h"
#include "menu/option.h"

enum { CHOOSER_PAGE_SIZE = 20 };

extern const MenuScreen menu_screen_new_race;
extern const MenuScreen menu_screen_list_chooser;
extern const MenuScreen menu_screen_playback;
extern const MenuScreen menu_screen_series_list;
extern const MenuScreen menu_screen_series_event;
extern const MenuScreen menu_screen_time_trial;

// The chooser's state: what it picks for, its title, the screen to go back
// to, the page and its twenty slots.
extern ChoiceOption *chooser_list;
extern const char *chooser_title;
extern int chooser_return_menu;
extern int chooser_page;
extern MenuButton chooser_buttons[CHOOSER_PAGE_SIZE];

// Opens the chooser on page 0 for a choice record, to come back to the
// screen open now.
void menu_chooser_open(ChoiceOption *list, const char *title);
// Starts the selected series' next event; 1 when a race started, 0 when the
// series is complete or its track is gone.
int menu_start_series_event(void);
// One standings row: for array_sort, total descending, then tie key.
struct StandingRow {
  int rider;
  int tie_key;
  int total;
};
int menu_compare_standing(const void *a, const void *b);
// The gate each series rider takes for the next event of a series with n
// robots, from the previous event's positions (none for the first event).
void menu_series_lineup(int n, const int *robot_numbers, const int *previous_positions,
                        int lineup[40]);
// The forty gates' kinds moved by `places` (any sign): gate i's kind to gate
// (i + places) mod 40.
void menu_rotate_lineup(int *kinds, int places);
