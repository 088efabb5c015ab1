// Replay (demo) files: the one being played and the one being recorded.
// A replay is a short text header (track, the recorded riders' looks) and
// then one packed state frame per recorded rider per tick.
#pragma once

#include <cstdint>

struct Stream;

enum {
  DEMO_MAX_RIDERS = 40,
  DEMO_NAME_SIZE = 256,
  // The gate drop of a header that does not give one: 14 s.
  DEMO_DEFAULT_START_TICK = 1792,
  DEMO_FAILURE_SIZE = 320,
  // The latest gate drop a header may give: 10 minutes.
  DEMO_MAX_START_TICK = 76800,
  // The most laps a header may give (practice rides 1000).
  DEMO_MAX_LAPS = 1000,
};

// One recorded rider of the playing demo's roster (interned texts; absent
// textures are null).
struct DemoRider {
  const char *bike;
  const char *number;
  const char *rider_texture;
  const char *head_texture;
  const char *bike_texture;
  const char *wheel_texture;
};

// Opens a replay and reads its header: path, or when null the race's own
// (the time trial's "fastlap.zkdemo", else "@demos/default.zkdemo"). 1 when
// it opened, with its track folder in demo_track_dir and the header's gate
// drop, duration and laps in the race clock.
int demo_play_open(const char *path);
// Why the last demo_play_open refused its file, in words for the player
// ("the track 'x' is not installed"); "" after one that opened.
const char *demo_play_failure(void);
void demo_play_close(void);
// 1 while a demo plays.
int demo_play_is_open(void);
// Reads up to `size` bytes of the playing demo's frames; the count read.
int demo_play_read(void *buffer, int size);
// Roster entry i (0 .. demo_play_riders - 1); 0 when there is none. An
// entry whose bike field was empty has a null bike: it still takes its
// slot (with the fallback bike), so later records stay with their riders.
int demo_play_rider(int i, DemoRider *out);
// Whole ticks of records the open demo holds (from its real length).
int demo_play_tick_count(void);
extern Stream *demo_play_file;
extern const char *demo_track_dir;
extern int demo_play_riders;
extern int demo_play_version;
extern int demo_play_header_size;

// Starts recording the race into its demo file (header and roster).
void demo_record_start(void);
// Appends this tick's states to the recording, if one runs.
void demo_record_frame(void);
// Closes the recording; a name given by "namedemo" is applied to it then.
void demo_record_stop(void);
extern Stream *demo_record_file;
// Ticks the last recording wrote (kept after it stops; 0 = nothing made).
extern int demo_recorded_ticks;
// The name "namedemo" gave the next recording ("" = none).
extern char demo_name[DEMO_NAME_SIZE];
// Sets demo_name; 0 (and no name) for a name that could leave "demos/".
int demo_set_name(const char *name);
