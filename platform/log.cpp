// The log and the library options. The log is opened by the first call and
// flushed after every line so that it survives a crash; a lock keeps lines
// from the message and audio threads whole.
#include "platform/grix.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

static const char LOG_NAMING_PREFIX[] = "GRIX_LOGFILE=";
static const char LOG_VERSION_LINE[] = "GRIX 0.31\n";

static std::mutex log_lock;
static FILE *log_file;
static bool log_initialised;

// Integer options whose value feeds a division or a buffer size: anything
// outside the range is as unusable as no number at all.
struct OptionRange {
  const char *name;
  int minimum;
  int maximum;
};

static const OptionRange OPTION_RANGES[] = {
    {"sound-channels", 1, 1024},
    {"sound-rate", 1, 1000000},
    {"sound-mixahead", 1, 10000},
};

static void log_open(const char *format, va_list args, bool *was_naming);
static int log_write_line(const char *format, va_list args);
static int log_write_linef(const char *format, ...) __attribute__((format(printf, 1, 2)));
static const char *option_text(void);
static const char *option_find(const char *name);

int grix_log(const char *format, ...)
{
  va_list args;
  va_start(args, format);
  int result = grix_log_v(format, args);
  va_end(args);
  return result;
}

int grix_log_v(const char *format, va_list args)
{
  std::lock_guard<std::mutex> guard(log_lock);
  if (!log_initialised) {
    bool was_naming = false;
    log_open(format, args, &was_naming);
    if (was_naming)
      return 0;
  }
  return log_write_line(format, args);
}

void grix_error(const char *message)
{
  grix_log("Error: %s\n", message);
}

int grix_option_bool(const char *name, int default_value)
{
  const char *value = option_find(name);
  if (!value)
    return default_value;
  if (!strncmp(value, "yes]", 4) || !strncmp(value, "on]", 3))
    return 1;
  if (!strncmp(value, "no]", 3) || !strncmp(value, "off]", 4))
    return 0;
  grix_log("unrecognized setting for %s\n", name);
  return default_value;
}

int grix_option_int(const char *name, int default_value)
{
  const char *value = option_find(name);
  if (!value)
    return default_value;

  char *end;
  errno = 0;
  long number = strtol(value, &end, 10);
  bool usable = end != value && errno != ERANGE && number >= INT_MIN && number <= INT_MAX;
  for (const OptionRange &range : OPTION_RANGES)
    if (usable && !strcmp(range.name, name))
      usable = number >= range.minimum && number <= range.maximum;
  if (!usable) {
    grix_log("unrecognized setting for %s\n", name);
    return default_value;
  }
  return static_cast<int>(number);
}

// First call: find the path (the variable wins over a naming message), open
// the file and write the opening lines. Called with the lock held.
static void log_open(const char *format, va_list args, bool *was_naming)
{
  log_initialised = true;
  *was_naming = !strncmp(format, LOG_NAMING_PREFIX, strlen(LOG_NAMING_PREFIX));

  // The naming message is formatted like any other, so a caller passes the
  // path as an argument ("GRIX_LOGFILE=%s") and a '%' in it stays a '%'.
  char named[1024];
  const char *path = getenv("GRIX_LOGFILE");
  if (!path && *was_naming) {
    va_list copy;
    va_copy(copy, args);
    vsnprintf(named, sizeof named, format, copy);
    va_end(copy);
    path = named + strlen(LOG_NAMING_PREFIX);
  }
  if (!path)
    return;

  const char *mode = "w";
  if (!strncmp(path, ">>", 2)) {
    path += 2;
    mode = "a";
  } else if (path[0] == '>') {
    path += 1;
  }
  log_file = fopen(path, mode);

  log_write_linef("Logfile \"%s\" opened\n", path);
  log_write_linef("%s", LOG_VERSION_LINE);
}

static int log_write_line(const char *format, va_list args)
{
  if (!log_file)
    return 0;
  int seconds, microseconds;
  grix_time(&seconds, &microseconds);
  char stamp[32];
  grix_log_stamp(stamp, sizeof stamp, seconds, microseconds);
  fputs(stamp, log_file);
  vfprintf(log_file, format, args);
  return fflush(log_file);
}

void grix_log_stamp(char *out, int size, int seconds, int microseconds)
{
  // Hours run on past 24: the clock counts from the machine's start.
  snprintf(out, size, "[%d:%02d:%02d.%02d] ", seconds / 3600, seconds / 60 % 60, seconds % 60,
           microseconds / 10000);
}

static int log_write_linef(const char *format, ...)
{
  va_list args;
  va_start(args, format);
  int result = log_write_line(format, args);
  va_end(args);
  return result;
}

static const char *option_text(void)
{
  // Read once; a function-local static is initialised exactly once even
  // when the first queries come from two threads.
  static const char *text = [] {
    const char *value = getenv("GRIX_OPTIONS");
    char *copy = strdup(value ? value : "");
    return copy ? static_cast<const char *>(copy) : "";
  }();
  return text;
}

// The text right after "[name:", or nullptr when the option is not given.
static const char *option_find(const char *name)
{
  char key[64];
  snprintf(key, sizeof key, "[%.60s:", name);
  const char *found = strstr(option_text(), key);
  return found ? found + strlen(key) : nullptr;
}
