// The track: a folder of the data tree whose files make the terrain, the
// timing gates, the objects and the light of one course. Loading builds all
// of it in a fixed order and digests the files that decide how it rides.
#pragma once

#include "base/rmd160.h"

struct Stream;

enum { TRACK_DIGEST_SIZE = 20 };

// The installed track folders and their display names, sorted by display
// name; the start-up's track list fills them (game/track_list.h), the load
// accepts only these folders.
extern const char **track_dirs;
extern const char **track_names;
extern int track_count;
// The entry of track_dirs equal to dir, or -1.
int track_list_find(const char *dir);

// The display name from the track list, else the folder itself; nullptr
// while no track is loaded.
extern const char *track_display_name;
extern int track_map_texture;
extern unsigned char track_digest[TRACK_DIGEST_SIZE];

// Loads the folder named by track_dir; 1, or 0 when the terrain fails (then
// track_dir and track_display_name are cleared and nothing stays loaded).
// The loading screen, the line store and the editor are the caller's (the
// race set-up's race_load_track).
int track_load(void);
void track_unload(void);
// Adds the bytes of each distinct statue shape file, in statue order.
void track_digest_shapes(Rmd160Context *context);

// 1 when a folder name that came from outside (a replay, a server, the
// command line) may be loaded: a plain relative name without ".." segments
// that is in the track list (any such name while no list is built).
int track_dir_listed(const char *dir);
// 1 when the loaded track's folder may be written: the same test on track_dir.
int track_dir_savable(void);

// Shared by the object readers: 1 when a resource name read from `file` may
// be used (an "@" data name, optionally behind "!", without ".."); else a
// warning naming the file and 0.
int track_name_allowed(const char *name, const char *file);
// 1 when all n values are finite; else a warning naming the file and 0.
int track_numbers_finite(const float *values, int n, const char *file);

// Writers go through a temporary beside the target, renamed over it only
// when everything was written.
struct TrackSave {
  Stream *stream;
  char *path;
  char *temporary;
};
// 1 with the stream open, or 0 after "Can't open '<file>'\n".
int track_save_begin(TrackSave *save, const char *file);
// Closes and renames; 1 when everything (and `ok`) held. Inside a batch the
// rename waits for the batch's end.
int track_save_end(TrackSave *save, int ok);

// A save of several files as one: between begin and end every file written
// stays beside its target, and the end renames them all over their targets
// only when every one was written (else it removes them all), so a failure
// leaves every old file of the track as it was.
void track_save_batch_begin(void);
// 1 while a batch is open.
int track_save_batch_open(void);
// Hands a written temporary (real paths) to the open batch.
void track_save_batch_add(const char *temporary, const char *target, const char *file);
// Marks the batch failed at `file` (its temporary already removed).
void track_save_batch_fail(const char *file);
// Ends the batch: 1 when every file is in place; else 0 with the name of the
// first file that failed (or could not replace its target) in *failed.
int track_save_batch_end(const char **failed);
