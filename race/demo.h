// Replay (demo) files: the one being played and the one being recorded.
// The file format comes with the replay work; until then no demo opens, so
// nothing is played or recorded.
#pragma once

// One recorded rider of the playing demo's roster.
struct DemoRider {
  const char *bike;
  const char *number;
  const char *rider_texture;
  const char *head_texture;
  const char *bike_texture;
  const char *wheel_texture;
};

// Opens a replay; 1 when it opened, with its track folder in demo_track_dir.
int demo_play_open(const char *path);
void demo_play_close(void);
// 1 while a demo plays.
int demo_play_is_open(void);
// Reads up to `size` bytes of the playing demo's frames; the count read.
int demo_play_read(void *buffer, int size);
// Roster entry i (0 .. demo_play_riders - 1); 0 when there is none.
int demo_play_rider(int i, DemoRider *out);
extern const char *demo_track_dir;
extern int demo_play_riders;
extern int demo_play_version;

// Starts recording the race into its demo file (header and roster).
void demo_record_start(void);
// Appends this tick's states to the recording, if one runs.
void demo_record_frame(void);
void demo_record_stop(void);
