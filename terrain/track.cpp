// Loading, unloading and digesting a track folder.
#include "terrain/track.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "base/console.h"
#include "base/file.h"
#include "base/intern.h"
#include "base/mem.h"
#include "base/settings.h"
#include "base/stream.h"
#include "gfx/shape.h"
#include "gfx/texture.h"
#include "platform/grix.h"
#include "terrain/billboard.h"
#include "terrain/flagger.h"
#include "terrain/lighting.h"
#include "terrain/statue.h"
#include "terrain/terrain.h"
#include "terrain/tile_info.h"
#include "terrain/timing_gates.h"

// Loads the folder named by track_dir into the shared terrain, statue, billboard, flagger and gate
// state, and hashes the files that affect riding into track_digest along the way. Loading runs in
// a fixed order, because the arrays must exist before the readers add to them and the digest
// depends on the sequence of bytes fed to it. Saving goes through a temporary file:
// track_save_begin opens it, the caller writes, and track_save_end either renames it over the
// target or, while a batch is open, queues it. track_save_batch_end then checks the queued files
// as a group before moving them.
const char **track_dirs;
const char **track_names;
int track_count;

const char *track_display_name;
int track_map_texture;
// Written only at the end of a successful load; a failed load leaves the previous value.
unsigned char track_digest[TRACK_DIGEST_SIZE];

enum { TRACK_DIGEST_BLOCK = 1024 };

// The files that decide how a track rides, before its gates and statues.
static const char *const track_terrain_files[] = {"terrain.hf", "terrain.png", "texturelist",
                                                  "tilemap", "tileinfo"};

// The caller frees the result, and track_dir must not be null.
static char *track_file_name(const char *file);
static void track_digest_stream(Rmd160Context *context, Stream *stream);
static void track_digest_file(Rmd160Context *context, const char *file);
static const char *track_list_display_name(void);
static void track_free_objects(void);
static int track_name_safe(const char *name);
static int track_save_folder_stat(const char *path, struct stat *out);

// Returns 1 on success. On failure it returns 0 with track_dir and track_display_name cleared, so
// no track is named as current.
int track_load(void) {
  // Folder names come from outside (command line, replays, the server): once
  // the track list is built, only its folders load.
  if (!track_dir_listed(track_dir)) {
    if (track_dir) console_printf("Can't load track '%.900s'", track_dir);
    track_dir = nullptr;
    track_display_name = nullptr;
    return 0;
  }
  // A load over a loaded track replaces it rather than leaking it.
  track_free_objects();
  track_display_name = track_list_display_name();
  Rmd160Context digest;
  rmd160_init(&digest);

  // These arrays must exist before the gate, flagger, billboard and statue readers run.
  grow_array_create(&billboard_sort_index, sizeof(int));
  grow_array_create(&billboards, sizeof(Billboard));
  grow_array_create(&statues, sizeof(Statue));
  grow_array_create(&flaggers, sizeof(Flagger));
  statue_grid_create();

  // A missing file adds no bytes and is not an error here; changing the order of the list would
  // change the digest of an unchanged track.
  for (const char *file : track_terrain_files) track_digest_file(&digest, file);

  char *folder = track_file_name(nullptr);
  if (debug_level >= 1) grix_log("Loading '%s'\n", folder);
  int loaded = terrain_load(terrain, folder);
  free(folder);
  if (!loaded) {
    track_free_objects();
    track_dir = nullptr;
    track_display_name = nullptr;
    return 0;
  }
  if (debug_level >= 1)
    grix_log("%lu bytes texture memory used after hf creation\n",
             (unsigned long)texture_memory_used);

  // Hashed through its own stream, then opened again for parsing.
  track_digest_file(&digest, "timing_gates");
  char *name = track_file_name("timing_gates");
  Stream *stream = stream_open(name, "rb");
  timing_gates_read(stream, name);
  if (stream) stream_close(stream);
  free(name);

  // The clod billboards are added before those of the flaggers and the track file, so they come
  // first in the array.
  for (int i = 0; i < ROOST_CLOD_COUNT; i++) billboard_add(0.0f, 0.0f, 0.0f, 1.0f, 1.0f, nullptr);

  name = track_file_name("flaggers");
  flaggers_load(name);
  free(name);
  if (debug_level >= 1)
    grix_log("%lu bytes texture memory used after flagger creation\n",
             (unsigned long)texture_memory_used);

  // Marks where the track's own objects begin. Clods, gate statues and flaggers must be added
  // before this point, and the "billboards" and "statues" files read after it.
  first_user_billboard = billboards.count;
  first_user_statue = statues.count;

  name = track_file_name("billboards");
  stream = stream_open(name, "rb");
  billboards_read(stream, name);
  if (stream) stream_close(stream);
  free(name);
  if (debug_level >= 1)
    grix_log("%lu bytes texture memory used after billboard creation\n",
             (unsigned long)texture_memory_used);

  // Statues are part of the digest, while flaggers, billboards, lighting and the map picture are
  // not.
  track_digest_file(&digest, "statues");
  name = track_file_name("statues");
  stream = stream_open(name, "rb");
  statues_read(stream, name);
  if (stream) stream_close(stream);
  free(name);
  if (debug_level >= 1)
    grix_log("%lu bytes texture memory used after statue creation\n",
             (unsigned long)texture_memory_used);

  name = track_file_name("lighting");
  lighting_load(name);
  free(name);

  name = track_file_name("map.png");
  track_map_texture = texture_load(name);
  free(name);

  // Has to wait until the gates, flaggers and "statues" file have been handled.
  statue_grid_rebuild();

  // Walks the loaded statues, so it cannot run before statues_read.
  track_digest_shapes(&digest);
  rmd160_final(&digest);
  memcpy(track_digest, digest.digest, sizeof track_digest);
  return 1;
}

// Leaves track_dir, the display name and the digest as they were.
void track_unload(void) {
  grix_log("Deallocating track\n");
  track_free_objects();
  terrain_free(terrain);
  track_map_texture = 0;
  grix_log("Finished deallocating track\n");
}

void track_digest_shapes(Rmd160Context *context) {
  // Each distinct shape file once, in statue order; names compare exactly.
  for (int i = 0; i < statues.count; i++) {
    const Statue *s = (const Statue *)grow_array_at(&statues, i);
    if (!s->shape_file) continue;
    int seen = 0;
    // Looks back through the earlier statues: for shapes A, B, A the third finds the first and is
    // skipped, so A is hashed once.
    for (int j = 0; j < i && !seen; j++) {
      const Statue *t = (const Statue *)grow_array_at(&statues, j);
      seen = t->shape_file && strcmp(t->shape_file, s->shape_file) == 0;
    }
    // Shapes are opened only by the data names the statues could use.
    if (seen || s->shape_file[0] != '@' || !track_name_safe(s->shape_file + 1)) continue;
    Stream *stream = stream_open(s->shape_file, "rb");
    if (!stream) continue;
    track_digest_stream(context, stream);
    stream_close(stream);
  }
}

int track_list_find(const char *dir) {
  if (!dir) return -1;
  for (int i = 0; i < track_count; i++)
    if (strcmp(track_dirs[i], dir) == 0) return i;
  return -1;
}

// While the track list is still empty, a name only has to be well formed; afterwards it must also
// match an entry exactly.
int track_dir_listed(const char *dir) {
  if (!dir || !track_name_safe(dir)) return 0;
  return track_count == 0 || track_list_find(dir) >= 0;
}

int track_dir_savable(void) { return track_dir_listed(track_dir); }

int track_name_allowed(const char *name, const char *file) {
  // One leading '!' is skipped before the check, so "@a.png" and "!@a.png" pass, while "a.png" and
  // "@../a.png" are refused with a warning.
  const char *bare = name[0] == '!' ? name + 1 : name;
  if (bare[0] == '@' && track_name_safe(bare + 1)) return 1;
  console_printf("Warning: refused name '%.400s' in '%.400s'", name, file);
  return 0;
}

// Stops at the first NaN or infinity, so a call prints at most one warning however many values are
// bad.
int track_numbers_finite(const float *values, int n, const char *file) {
  for (int i = 0; i < n; i++) {
    if (!std::isfinite(values[i])) {
      console_printf("Warning: bad number in '%.900s'", file);
      return 0;
    }
  }
  return 1;
}

// After a return of 1 the caller must finish with track_save_end, which closes the stream and
// frees the paths. After 0 all fields are null and nothing is left to release.
int track_save_begin(TrackSave *save, const char *file) {
  save->stream = nullptr;
  save->path = nullptr;
  save->temporary = nullptr;
  char *name = track_dir ? track_file_name(file) : nullptr;
  const char *home = file_data_dir(0);
  // name + 1 drops the '@' that track_file_name puts in front, leaving folder and file to be
  // joined to the home directory.
  if (home && name && track_name_safe(track_dir)) save->path = file_path_join(home, name + 1);
  free(name);
  if (save->path) {
    size_t length = strlen(save->path);
    // Five extra bytes hold ".tmp" and its terminator.
    save->temporary = (char *)mem_alloc(length + 5);
    memcpy(save->temporary, save->path, length);
    memcpy(save->temporary + length, ".tmp", 5);
    // The track may come from the archive: its home folder is made here.
    for (char *p = save->temporary + 1; *p; p++) {
      // Cuts the path at each '/' in turn: "/a/b/f.tmp" makes "/a", then "/a/b". Results of mkdir
      // are ignored, since the folders often exist already and a real failure shows when the
      // stream is opened.
      if (*p != '/') continue;
      *p = 0;
      mkdir(save->temporary, 0777);
      *p = '/';
    }
    save->stream = stream_open(save->temporary, "wb");
  }
  if (!save->stream) {
    console_printf("Can't open '%s'\n", file);
    free(save->path);
    free(save->temporary);
    save->path = save->temporary = nullptr;
    return 0;
  }
  return 1;
}

int track_save_end(TrackSave *save, int ok) {
  // Buffered data may fail to reach the disk only now, so the flush result has to count before
  // anything is renamed.
  if (stream_flush(save->stream) != 0) ok = 0;
  stream_close(save->stream);
  // Within a batch a return of 1 means the file was written, not that it has replaced its target.
  if (track_save_batch_open()) {
    const char *slash = strrchr(save->path, '/');
    const char *file = slash ? slash + 1 : save->path;
    if (ok)
      track_save_batch_add(save->temporary, save->path, file);
    else {
      remove(save->temporary);
      track_save_batch_fail(file);
    }
  } else {
    // The old target stays in place until the rename succeeds; on failure the temporary is
    // removed.
    if (ok) ok = rename(save->temporary, save->path) == 0;
    if (!ok) remove(save->temporary);
  }
  free(save->path);
  free(save->temporary);
  save->stream = nullptr;
  save->path = save->temporary = nullptr;
  return ok;
}

// temporary and target are owned copies, freed by track_save_batch_end; file is interned and must
// not be freed.
struct TrackSaveBatchFile {
  char *temporary;
  char *target;
  const char *file;
};

// State of the single batch that can be open at a time; track_batch_failed is null as long as
// nothing has failed.
static int track_batch_open;
static GrowArray track_batch_files;  // TrackSaveBatchFile
static const char *track_batch_failed;

void track_save_batch_begin(void) {
  if (!track_batch_files.data) grow_array_create(&track_batch_files, sizeof(TrackSaveBatchFile));
  grow_array_clear(&track_batch_files);
  track_batch_failed = nullptr;
  track_batch_open = 1;
}

int track_save_batch_open(void) { return track_batch_open; }

// Takes copies because track_save_end frees its own paths right after this call.
void track_save_batch_add(const char *temporary, const char *target, const char *file) {
  auto copy = [](const char *text) {
    size_t length = strlen(text) + 1;
    return (char *)memcpy(mem_alloc(length), text, length);
  };
  TrackSaveBatchFile entry = {copy(temporary), copy(target), string_intern(file)};
  grow_array_append(&track_batch_files, &entry);
}

// Keeps the first failure, which is the one reported at the end.
void track_save_batch_fail(const char *file) {
  if (!track_batch_failed) track_batch_failed = string_intern(file);
}

// Returns 1 when every file was moved. Otherwise it returns 0 and, if failed is not null, stores
// the name of the file that caused it there.
int track_save_batch_end(const char **failed) {
  track_batch_open = 0;
  const char *bad = track_batch_failed;
  int count = track_batch_files.count;
  // Before anything moves: every target must be replaceable and in one
  // folder (a track split over two folders would be no save).
  struct stat folder_first = {};
  for (int k = 0; k < count && !bad; k++) {
    const TrackSaveBatchFile *f = (const TrackSaveBatchFile *)grow_array_at(&track_batch_files, k);
    struct stat st, folder;
    // A target that does not exist yet is fine, but one that is a directory cannot be replaced by
    // a file. Folders are compared by device and inode, so different spellings of one folder still
    // match.
    if ((stat(f->target, &st) == 0 && S_ISDIR(st.st_mode)) ||
        !track_save_folder_stat(f->target, &folder))
      bad = f->file;
    else if (k == 0)
      folder_first = folder;
    else if (folder.st_dev != folder_first.st_dev || folder.st_ino != folder_first.st_ino)
      bad = f->file;
  }
  // With a failure known beforehand, all temporaries are removed and no target changes. If a
  // rename fails partway, the files after it are removed, while those already moved stay.
  for (int k = 0; k < count; k++) {
    TrackSaveBatchFile *f = (TrackSaveBatchFile *)grow_array_at(&track_batch_files, k);
    if (bad)
      remove(f->temporary);
    else if (rename(f->temporary, f->target) != 0)
      bad = f->file;
    free(f->temporary);
    free(f->target);
  }
  grow_array_clear(&track_batch_files);
  track_batch_failed = nullptr;
  if (failed) *failed = bad;
  return bad == nullptr;
}

// The folder that holds a path (by its name up to the last '/').
static int track_save_folder_stat(const char *path, struct stat *out) {
  const char *slash = strrchr(path, '/');
  // A path without '/' lies in the current directory.
  if (!slash) return stat(".", out) == 0;
  size_t length = (size_t)(slash - path);
  // Two spare bytes, so that "/b", whose folder part has length 0, can still become "/" plus the
  // terminator.
  char *folder = (char *)mem_alloc(length + 2);
  memcpy(folder, path, length);
  folder[length ? length : 1] = 0;
  if (!length) folder[0] = '/';
  int ok = stat(folder, out) == 0;
  free(folder);
  return ok;
}

// "@" + track folder + "/" + file (the folder itself without a file).
static char *track_file_name(const char *file) {
  // The 3 covers '@', '/' and the terminator.
  size_t length = strlen(track_dir) + (file ? strlen(file) : 0) + 3;
  char *name = (char *)mem_alloc(length);
  if (file)
    snprintf(name, length, "@%s/%s", track_dir, file);
  else
    snprintf(name, length, "@%s", track_dir);
  return name;
}

static void track_digest_stream(Rmd160Context *context, Stream *stream) {
  // A read error ends the loop just like the end of the stream.
  unsigned char block[TRACK_DIGEST_BLOCK];
  int got;
  while ((got = stream_read(stream, block, sizeof block)) > 0) rmd160_update(context, block, got);
}

static void track_digest_file(Rmd160Context *context, const char *file) {
  char *folder = track_file_name(nullptr);
  // Opened with complain off, since a track need not have each of these files.
  Stream *stream = track_open_file(folder, file, "rb", 0);
  free(folder);
  if (!stream) return;
  track_digest_stream(context, stream);
  stream_close(stream);
}

// The track list's name for the folder, else the folder itself.
static const char *track_list_display_name(void) {
  int entry = track_list_find(track_dir);
  return string_intern(entry >= 0 ? track_names[entry] : track_dir);
}

// Everything but the terrain; every count goes to 0 with its array.
static void track_free_objects(void) {
  timing_gates_free();
  statues_free();
  lighting_free();
  billboards_free();
  flaggers_free();
}

// A relative name without ".." segments (the stream layer refuses those too;
// here it is refused before any file is touched).
static int track_name_safe(const char *name) {
  // A leading '@' is refused because callers pass the part behind their own '@'.
  if (!name[0] || name[0] == '/' || name[0] == '\\' || name[0] == '@') return 0;
  const char *segment = name;
  for (const char *p = name;; p++) {
    // The terminator counts as a separator too, so a final ".." as in "a/.." is caught. "..a/b"
    // passes, as its first segment has three characters.
    if (*p == '/' || *p == '\\' || *p == 0) {
      if (p - segment == 2 && segment[0] == '.' && segment[1] == '.') return 0;
      if (!*p) return 1;
      segment = p + 1;
    }
  }
}
