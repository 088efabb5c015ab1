// The message line. The ring is fixed-size static storage so that reporting
// an event never allocates, even when memory is the problem.
#include "base/console.h"

#include "base/mem.h"
#include "platform/grix.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

char console_lines[CONSOLE_LINES][CONSOLE_LINE_SIZE];
int console_next;
int console_recent_count;
double console_recent_until;
double game_clock;

// How long the newest line stays over the game before the main loop starts
// hiding lines.
static const double CONSOLE_SHOW_SECONDS = 2.0;

void console_print(const char *message)
{
  size_t length = strlen(message);
  // One log call per message, so a line from another thread cannot land
  // between the text and its line feed.
  if (length && message[length - 1] == '\n')
    grix_log("%s", message);
  else
    grix_log("%s\n", message);

  char *slot = console_lines[console_next];
  size_t copied = length < CONSOLE_LINE_SIZE - 1 ? length : CONSOLE_LINE_SIZE - 1;
  memcpy(slot, message, copied);
  slot[copied] = 0;
  console_next = (console_next + 1) % CONSOLE_LINES;

  if (console_recent_count < CONSOLE_RECENT_MAX)
    console_recent_count++;
  console_recent_until = game_clock + CONSOLE_SHOW_SECONDS;
}

void console_printf(const char *format, ...)
{
  char text[1024];
  va_list args;
  va_start(args, format);
  int length = vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (length < static_cast<int>(sizeof text)) {
    console_print(text);
    return;
  }
  // Rare: a message longer than the stack buffer still reaches the log whole.
  char *long_text = static_cast<char *>(mem_alloc(static_cast<size_t>(length) + 1));
  va_start(args, format);
  vsnprintf(long_text, static_cast<size_t>(length) + 1, format, args);
  va_end(args);
  console_print(long_text);
  free(long_text);
}

void console_clear(void)
{
  memset(console_lines, 0, sizeof console_lines);
  console_next = 0;
  console_recent_count = 0;
  console_recent_until = 0;
}
