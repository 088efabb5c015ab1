// Data folders, data names and the file index over loose files and ".wox"
// archive members. The folder list and the index are built once and kept
// until the program ends; files made later are found by the folder search
// only.
#include "base/file.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <spawn.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "base/rmd160.h"
#include "base/sort.h"
#include "platform/grix.h"

extern char **environ;

char *data_dirs[DATA_DIR_MAX + 1];
int data_dir_count = -1;
GrowArray file_index;
int file_index_built;
char **file_names;
const char *file_game_data_digest;

// Folder 0 is the home folder only when the home folder could be formed;
// opening it in the file browser needs to know which.
static int home_dir_present;

static const char HOME_SUFFIX[] = "/Rutvale/";
static const char BASE_ARCHIVE[] = "zzzz.wox";
static const char LOG_NAME[] = "lastlog.txt";
enum {
  BACKUP_BLOCK = 65536,
  ARCHIVE_LINE_MAX = 1023,
  DIGEST_PIECE = 256,
};

static int mode_is_read_only(const char *mode);
static FILE *file_open_not_dir(const char *path, const char *mode);
static int file_stream_start(Stream *stream, FILE *file, int32_t offset, int32_t length,
                             int gzip);
static void file_make_dirs(const char *path);
static int file_exists(const char *path);
static int file_name_is_safe(const char *name);
static char *file_home_path(const char *name);
static void file_dirs_build(void);
static void file_index_scan(const char *folder, int source);
static void file_index_read_archive(int entry_index, int source);

char *file_path_join(const char *a, const char *b)
{
  if (!a || !b)
    return nullptr;
  size_t la = strlen(a), lb = strlen(b);
  char *joined = (char *)malloc(la + lb + 1);
  if (!joined)
    return nullptr;
  size_t out = 0;
  for (size_t i = 0; i < la + lb; i++) {
    char c = i < la ? a[i] : b[i - la];
    if (c == '\\')
      c = '/';
    if (c == '/' && out > 0 && joined[out - 1] == '/')
      continue;
    joined[out++] = c;
  }
  joined[out] = 0;
  return joined;
}

const char *file_data_dir(int i)
{
  if (data_dir_count < 0)
    file_dirs_build();
  if (i < 0 || i >= data_dir_count)
    return nullptr;
  return data_dirs[i];
}

int stream_open_name(Stream *stream, const char *name, const char *mode)
{
  if (!name || !mode)
    return 0;
  if (!file_index_built)
    file_index_build();
  if (name[0] != '@')
    return stream_open_path(stream, name, mode);

  const char *wanted = name + 1;
  if (!file_name_is_safe(wanted))
    return 0;
  for (int i = 0; file_data_dir(i); i++) {
    char *path = file_path_join(file_data_dir(i), wanted);
    if (!path)
      continue;
    // A path too long is never cut: cut, it would name some other file. A
    // read goes on to the folders and archives after it (a long home folder
    // must not hide the game's data); a write is refused.
    if (strlen(path) > FILE_NAME_PATH_MAX) {
      free(path);
      if (!mode_is_read_only(mode))
        return 0;
      continue;
    }
    int opened = stream_open_path(stream, path, mode);
    free(path);
    if (opened)
      return 1;
  }
  if (!mode_is_read_only(mode))
    return 0;

  size_t wanted_length = strlen(wanted);
  for (int i = 0; i < file_index.count; i++) {
    FileIndexEntry *entry = (FileIndexEntry *)grow_array_at(&file_index, i);
    int gzip;
    if (!strcasecmp(entry->name, wanted))
      gzip = 0;
    else if (strlen(entry->name) == wanted_length + 3 &&
             !strncasecmp(entry->name, wanted, wanted_length) &&
             !strcasecmp(entry->name + wanted_length, ".gz"))
      gzip = 1;
    else
      continue;
    FILE *file = fopen(entry->container_path, "rb");
    if (!file)
      return 0;
    if (fseeko(file, entry->offset, SEEK_SET) != 0) {
      fclose(file);
      return 0;
    }
    return file_stream_start(stream, file, entry->offset, entry->size, gzip);
  }
  return 0;
}

int stream_open_path(Stream *stream, const char *path, const char *mode)
{
  if (!path || !mode)
    return 0;
  int read_only = mode_is_read_only(mode);
  if (!read_only && strlen(path) < FILE_PATH_LIMIT)
    file_make_dirs(path);

  FILE *file = nullptr;
  if (mode[0] == '~') {
    if (strlen(path) > FILE_BACKUP_PATH_MAX)
      return 0;
    mode++;
    if (file_exists(path)) {
      char backup[FILE_PATH_LIMIT + 16];
      int n = 1;
      for (; n <= FILE_BACKUP_NUMBER_MAX; n++) {
        snprintf(backup, sizeof backup, "%s.~%d~", path, n);
        if (!file_exists(backup))
          break;
      }
      if (n > FILE_BACKUP_NUMBER_MAX)
        return 0;
      FILE *from = fopen(path, "rb");
      if (!from)
        return 0;
      // "x": the number was free a moment ago; never write over a file
      // that appeared since.
      FILE *to = fopen(backup, "wbx");
      if (!to) {
        fclose(from);
        return 0;
      }
      static unsigned char block[BACKUP_BLOCK];
      int ok = 1;
      for (;;) {
        size_t got = fread(block, 1, sizeof block, from);
        if (got && fwrite(block, 1, got, to) != got) {
          ok = 0;
          break;
        }
        if (got < sizeof block) {
          ok = !ferror(from);
          break;
        }
      }
      fclose(from);
      if (fclose(to) != 0)
        ok = 0;
      if (!ok) {
        remove(backup);
        return 0;
      }
    }
  }
  file = file_open_not_dir(path, mode);
  int gzip = 0;
  if (!file && read_only && strlen(path) + 3 < FILE_PATH_LIMIT) {
    char gz_path[FILE_PATH_LIMIT];
    snprintf(gz_path, sizeof gz_path, "%s.gz", path);
    file = file_open_not_dir(gz_path, mode);
    gzip = 1;
  }
  if (!file)
    return 0;
  return file_stream_start(stream, file, 0, INT_MAX, gzip);
}

static int file_index_compare(const void *a, const void *b)
{
  const FileIndexEntry *x = (const FileIndexEntry *)a;
  const FileIndexEntry *y = (const FileIndexEntry *)b;
  int order = strcmp(x->name, y->name);
  if (order)
    return order;
  return (x->source > y->source) - (x->source < y->source);
}

int file_index_build(void)
{
  if (file_index_built)
    return 1;
  file_index_built = 1;
  grow_array_create(&file_index, sizeof(FileIndexEntry));
  for (int i = 0; file_data_dir(i); i++)
    file_index_scan(file_data_dir(i), i);
  array_sort(file_index.data, file_index.count, sizeof(FileIndexEntry),
             file_index_compare);

  int loose = file_index.count;
  int ordinal = 0;
  for (int i = 0; i < loose; i++) {
    const char *name = ((FileIndexEntry *)grow_array_at(&file_index, i))->name;
    size_t length = strlen(name);
    if (length > 4 && !strcmp(name + length - 4, ".wox"))
      file_index_read_archive(i, data_dir_count + ordinal++);
  }
  array_sort(file_index.data, file_index.count, sizeof(FileIndexEntry),
             file_index_compare);

  file_names = (char **)malloc(sizeof(char *) * (size_t)(file_index.count + 1));
  if (!file_names)
    return 0;
  int names = 0;
  for (int i = 0; i < file_index.count; i++) {
    char *name = ((FileIndexEntry *)grow_array_at(&file_index, i))->name;
    if (names && !strcmp(file_names[names - 1], name))
      continue;
    file_names[names++] = name;
  }
  file_names[names] = nullptr;
  return 1;
}

char **file_list(void)
{
  if (!file_index_built)
    file_index_build();
  return file_names;
}

int file_rename(const char *from, const char *to)
{
  char *from_path = file_home_path(from);
  char *to_path = file_home_path(to);
  int ok = 0;
  if (from_path && to_path) {
    // A rename never replaces its target: callers rely on that to keep an
    // existing file.
    if (renameat2(AT_FDCWD, from_path, AT_FDCWD, to_path, RENAME_NOREPLACE) == 0) {
      ok = 1;
    } else if (errno == EINVAL || errno == ENOSYS) {
      struct stat status;
      if (lstat(to_path, &status) != 0 && errno == ENOENT)
        ok = rename(from_path, to_path) == 0;
    }
  }
  free(from_path);
  free(to_path);
  return ok;
}

void file_open_home(void)
{
  const char *home = file_data_dir(0);
  if (!home_dir_present || !home)
    return;
  if (strlen(home) < FILE_PATH_LIMIT)
    file_make_dirs(home);
  char *path = strdup(home);
  if (!path)
    return;
  size_t length = strlen(path);
  while (length > 1 && path[length - 1] == '/')
    path[--length] = 0;
  // The path travels as one argument, never through a shell.
  char program[] = "xdg-open";
  char *argv[] = {program, path, nullptr};
  pid_t child;
  if (posix_spawnp(&child, program, nullptr, nullptr, argv, environ) != 0)
    grix_log("Error: can't start xdg-open\n");
  free(path);
}

int file_find_game_data(void)
{
  const char *home = file_data_dir(0);
  if (home) {
    file_make_dirs(home);
    char text[1024];
    snprintf(text, sizeof text, "GRIX_LOGFILE=%s%s", home, LOG_NAME);
    grix_log("GRIX_LOGFILE=%s", text + strlen("GRIX_LOGFILE="));
  }
  for (int i = 0; file_data_dir(i); i++) {
    char *path = file_path_join(file_data_dir(i), BASE_ARCHIVE);
    if (!path)
      continue;
    FILE *file = fopen(path, "rb");
    free(path);
    if (!file)
      continue;
    Rmd160Context context;
    rmd160_init(&context);
    unsigned char piece[DIGEST_PIECE];
    size_t total = 0, got;
    while (total < FILE_DIGEST_PREFIX && (got = fread(piece, 1, sizeof piece, file)) > 0) {
      rmd160_update(&context, piece, got);
      total += got;
    }
    fclose(file);
    rmd160_final(&context);
    if (file_game_data_digest && rmd160_match_hex(file_game_data_digest, context.digest))
      return 1;
  }
  return 0;
}

void file_reset_for_tests(void)
{
  for (int i = 0; i < DATA_DIR_MAX + 1; i++) {
    free(data_dirs[i]);
    data_dirs[i] = nullptr;
  }
  data_dir_count = -1;
  home_dir_present = 0;
  if (file_index_built) {
    for (int i = 0; i < file_index.count; i++) {
      FileIndexEntry *entry = (FileIndexEntry *)grow_array_at(&file_index, i);
      free(entry->container_path);
      free(entry->name);
    }
    grow_array_free(&file_index);
  }
  free(file_names);
  file_names = nullptr;
  file_index_built = 0;
}

// ---------------------------------------------------------------------------
// Helpers
// ---------------------------------------------------------------------------

static int mode_is_read_only(const char *mode)
{
  return strchr(mode, 'r') && !strchr(mode, '+');
}

// Directories open for reading on this system; they are no file.
static FILE *file_open_not_dir(const char *path, const char *mode)
{
  FILE *file = fopen(path, mode);
  struct stat status;
  if (file && fstat(fileno(file), &status) == 0 && S_ISDIR(status.st_mode)) {
    fclose(file);
    file = nullptr;
  }
  return file;
}

// The fields every open fills; a gzip open then reads its header, and a bad
// one closes the file and fails the open.
static int file_stream_start(Stream *stream, FILE *file, int32_t offset, int32_t length,
                             int gzip)
{
  stream->file = file;
  stream->base_offset = offset;
  stream->length = length;
  stream->delivered = 0;
  stream->pushback = -1;
  stream->gzip = 0;
  if (gzip && !stream_gz_begin(stream)) {
    fclose(file);
    stream->file = nullptr;
    return 0;
  }
  return 1;
}

// Every folder on the path, level by level; failures are left to the open
// that follows.
static void file_make_dirs(const char *path)
{
  char partial[FILE_PATH_LIMIT];
  size_t length = strlen(path);
  if (length >= sizeof partial)
    return;
  for (size_t i = 1; i < length; i++) {
    if (path[i] != '/')
      continue;
    memcpy(partial, path, i);
    partial[i] = 0;
    mkdir(partial, 0777);
  }
}

static int file_exists(const char *path)
{
  struct stat status;
  return lstat(path, &status) == 0;
}

// A ".." segment would climb out of the data folder.
static int file_name_is_safe(const char *name)
{
  if (!name[0])
    return 0;
  const char *segment = name;
  for (const char *p = name;; p++) {
    if (*p == '/' || *p == '\\' || *p == 0) {
      if (p - segment == 2 && segment[0] == '.' && segment[1] == '.')
        return 0;
      if (*p == 0)
        return 1;
      segment = p + 1;
    }
  }
}

// A plain path as given, an "@" name below the home folder only.
static char *file_home_path(const char *name)
{
  if (!name)
    return nullptr;
  char *path;
  if (name[0] == '@') {
    if (data_dir_count < 0)
      file_dirs_build();
    if (!home_dir_present || !file_name_is_safe(name + 1))
      return nullptr;
    path = file_path_join(data_dirs[0], name + 1);
  } else {
    path = strdup(name);
  }
  if (path && strlen(path) > FILE_NAME_PATH_MAX) {
    free(path);
    return nullptr;
  }
  return path;
}

static void file_dirs_add(char *folder)
{
  if (folder && data_dir_count < DATA_DIR_MAX)
    data_dirs[data_dir_count++] = folder;
  else
    free(folder);
}

static void file_dirs_build(void)
{
  data_dir_count = 0;
  home_dir_present = 0;

  const char *data_home = getenv("XDG_DATA_HOME");
  const char *home = getenv("HOME");
  char *folder = nullptr;
  if (data_home && data_home[0])
    folder = file_path_join(data_home, HOME_SUFFIX);
  else if (home && home[0]) {
    char *share = file_path_join(home, "/.local/share");
    folder = file_path_join(share, HOME_SUFFIX);
    free(share);
  }
  if (folder) {
    file_dirs_add(folder);
    home_dir_present = 1;
  }

  // An empty value would make the whole file system a data folder.
  const char *second = getenv("ZK_HOME");
  if (second) {
    if (second[0])
      file_dirs_add(file_path_join(second, "/"));
  } else {
    char exe[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", exe, sizeof exe);
    if (length > 0 && length < (ssize_t)sizeof exe) {
      exe[length] = 0;
      char *slash = strrchr(exe, '/');
      if (slash) {
        *slash = 0;
        file_dirs_add(file_path_join(exe, "/"));
      }
    }
  }
  data_dirs[data_dir_count] = nullptr;
}

static void file_index_add(char *container_path, char *name, int32_t offset,
                           int32_t size, int32_t source)
{
  FileIndexEntry entry = {container_path, name, offset, size, source};
  grow_array_append(&file_index, &entry);
}

// Each directory is entered once, so a symbolic link that leads back up
// the tree ends there instead of recursing without end.
using FileDirSet = std::set<std::pair<dev_t, ino_t>>;

static void file_index_scan_dir(const char *dir, size_t prefix, int source,
                                FileDirSet *visited)
{
  DIR *handle = opendir(dir);
  if (!handle)
    return;
  size_t dir_length = strlen(dir);
  while (dir_length > 0 && dir[dir_length - 1] == '/')
    dir_length--;
  struct dirent *item;
  while ((item = readdir(handle))) {
    if (!strcmp(item->d_name, ".") || !strcmp(item->d_name, ".."))
      continue;
    size_t length = dir_length + 1 + strlen(item->d_name);
    char *path = (char *)malloc(length + 1);
    if (!path)
      break;
    memcpy(path, dir, dir_length);
    path[dir_length] = '/';
    strcpy(path + dir_length + 1, item->d_name);
    struct stat status;
    if (stat(path, &status) != 0) {
      free(path);
      continue;
    }
    if (S_ISDIR(status.st_mode)) {
      if (visited->insert({status.st_dev, status.st_ino}).second)
        file_index_scan_dir(path, prefix, source, visited);
      free(path);
      continue;
    }
    char *name = strdup(path + prefix);
    if (!name) {
      free(path);
      break;
    }
    int32_t size = status.st_size > INT32_MAX ? INT32_MAX : (int32_t)status.st_size;
    file_index_add(path, name, 0, size, source);
  }
  closedir(handle);
}

static void file_index_scan(const char *folder, int source)
{
  FileDirSet visited;
  struct stat status;
  if (stat(folder, &status) != 0 || !S_ISDIR(status.st_mode))
    return;
  visited.insert({status.st_dev, status.st_ino});
  file_index_scan_dir(folder, strlen(folder), source, &visited);
}

// One directory line, line feed included, of at most ARCHIVE_LINE_MAX bytes.
// The length (the line may hold zero bytes); -1 when the line has no line
// feed within the limit.
static int archive_read_line(FILE *file, char *line)
{
  int length = 0;
  while (length < ARCHIVE_LINE_MAX) {
    int byte = getc(file);
    if (byte == EOF)
      return -1;
    line[length++] = (char)byte;
    if (byte == '\n') {
      line[length] = 0;
      return length;
    }
  }
  return -1;
}

static void archive_drop_from(int first)
{
  for (int i = file_index.count - 1; i >= first; i--) {
    FileIndexEntry *entry = (FileIndexEntry *)grow_array_at(&file_index, i);
    free(entry->container_path);
    free(entry->name);
  }
  file_index.count = first;
}

static void file_index_read_archive(int entry_index, int source)
{
  const char *archive =
      ((FileIndexEntry *)grow_array_at(&file_index, entry_index))->container_path;
  FILE *file = fopen(archive, "rb");
  if (!file)
    return;
  struct stat status;
  if (fstat(fileno(file), &status) != 0) {
    fclose(file);
    return;
  }
  int first = file_index.count;
  int64_t directory_length = 0;
  char line[ARCHIVE_LINE_MAX + 1];
  int good = 0;
  for (;;) {
    int length = archive_read_line(file, line);
    if (length < 0)
      break;
    directory_length += length;
    // A number as strtol reads it: blanks, a sign, decimal digits.
    const char *p = line;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
      p++;
    int negative = *p == '-';
    if (*p == '-' || *p == '+')
      p++;
    if (*p < '0' || *p > '9') {
      good = length == 2 && line[0] == '-';
      break;
    }
    int64_t size = 0;
    while (*p >= '0' && *p <= '9') {
      if (size <= INT32_MAX)
        size = size * 10 + (*p - '0');
      p++;
    }
    // Sizes are 32-bit and never negative; a member line with no separator
    // leaves the name unknown. Either means a damaged directory.
    if ((negative && size) || size > INT32_MAX || p - line >= length - 1)
      break;
    p++;
    size_t name_length = (size_t)(line + length - 1 - p);
    char *name = (char *)malloc(name_length + 1);
    char *container = strdup(archive);
    if (!name || !container) {
      free(name);
      free(container);
      break;
    }
    size_t out = 0;
    for (size_t i = 0; i < name_length; i++) {
      if (p[i] == '/' && out > 0 && name[out - 1] == '/')
        continue;
      name[out++] = p[i];
    }
    name[out] = 0;
    file_index_add(container, name, 0, (int32_t)size, source);
    // The archive path may have moved with the array.
    archive = ((FileIndexEntry *)grow_array_at(&file_index, entry_index))->container_path;
  }
  fclose(file);

  // Offsets in 64 bits: a member that would start past what an offset can
  // hold, or end past the end of the file, spoils the whole directory.
  int64_t offset = directory_length;
  for (int i = first; good && i < file_index.count; i++) {
    FileIndexEntry *entry = (FileIndexEntry *)grow_array_at(&file_index, i);
    if (offset > INT32_MAX || offset + entry->size > (int64_t)status.st_size)
      good = 0;
    else
      entry->offset = (int32_t)offset;
    offset += entry->size;
  }
  if (!good)
    archive_drop_from(first);
}
