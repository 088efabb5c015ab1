// The race menus: New Race, Time Trial, Playback Race, the Points Series
// list and a series' standings, and the paged list chooser that picks a
// track or a skin. Each start closes the menus, leaves the race server and
// then sets up the race from the option records.
#pragma once

#include "menu/menu.h"

extern const MenuScreen menu_screen_new_race;
extern const MenuScreen menu_screen_list_chooser;
extern const MenuScreen menu_screen_playback;
extern const MenuScreen menu_screen_series_list;
extern const MenuScreen menu_screen_series_event;
extern const MenuScreen menu_screen_time_trial;
