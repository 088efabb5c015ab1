// The tracks and the replays the data names hold, listed once at start-up
// for the race menus.
#pragma once

#include "menu/option.h"
#include "terrain/track.h"

enum { DEMO_LIST_PAGE_SIZE = 20 };

// The track folders and their display names (track_dirs, track_names,
// track_count) are the track load's, in terrain/track.h; this builds them.

// Replays under "demos/": data names without "@", and display names.
extern const char **demo_list_paths;
extern const char **demo_list_names;
extern int demo_list_count;
extern int demo_list_page;
extern MenuButton demo_list_buttons[DEMO_LIST_PAGE_SIZE];

// Every folder with a "terrain.hf" or "terrain.hf.gz"; the display name is
// the first line of its "desc", else the folder name. The count.
int track_list_build(void);
void demo_list_build(void);
// Fills the button slots with the names of one page (none past the end).
void demo_list_set_page(int page);
