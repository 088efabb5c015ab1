// Data names: every file the program reads or writes is named by a logical
// data name. A name beginning with "@" is looked up through the data folders
// (the home folder first, the only one written into) and, for reading,
// through the file index that also covers the members of ".wox" archives.
// Any other name is a plain path.
#pragma once

#include <cstdint>

#include "base/grow_array.h"
#include "base/stream.h"

enum {
  DATA_DIR_MAX = 2,
  // Longest path a data name may become; longer names are refused rather
  // than cut, so a cut name can never open some other file.
  FILE_NAME_PATH_MAX = 511,
  FILE_PATH_LIMIT = 1024,
  FILE_BACKUP_PATH_MAX = 1000,
  FILE_BACKUP_NUMBER_MAX = 9999,
  FILE_DIGEST_PREFIX = 1048576,
};

struct FileIndexEntry {
  char *container_path;  // the file to open: the loose file or its archive
  char *name;            // logical name, without "@"
  int32_t offset;        // where the data begins in the container
  int32_t size;
  int32_t source;  // precedence: folder number, or folder count + archive ordinal
};

// Folder paths, each ending in "/", then a NULL end marker; the count is -1
// until the list is built.
extern char *data_dirs[DATA_DIR_MAX + 1];
extern int data_dir_count;

extern GrowArray file_index;  // of FileIndexEntry, sorted by (name, source)
extern int file_index_built;
extern char **file_names;  // sorted distinct logical names, NULL-terminated

// Reference digest of the base archive "zzzz.wox": 40 hexadecimal digits,
// set by main before file_find_game_data.
extern const char *file_game_data_digest;

// a + b with "\" turned into "/" and runs of "/" collapsed; the caller
// frees the result. NULL when an argument is missing or memory runs out.
char *file_path_join(const char *a, const char *b);
const char *file_data_dir(int i);
int stream_open_name(Stream *stream, const char *name, const char *mode);
int stream_open_path(Stream *stream, const char *path, const char *mode);
int file_index_build(void);
char **file_list(void);
int file_rename(const char *from, const char *to);
void file_open_home(void);
int file_find_game_data(void);

// Forgets the folder list and the index so a test can point the program at
// other folders; the index is otherwise built once per process.
void file_reset_for_tests(void);
