// Replay (demo) files: the one being played and the one being recorded.
#pragma once

// Opens a replay named on the command line; 1 when it opened, with its
// track folder in demo_track_dir.
int demo_play_open(const char *path);
void demo_play_close(void);
void demo_record_stop(void);
extern const char *demo_track_dir;
