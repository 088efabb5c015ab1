// The message line: every user-visible event and warning goes to the log and
// into a ring of recent lines drawn over the game and on the console screen.
#pragma once

enum {
  CONSOLE_LINES = 1000,
  CONSOLE_LINE_SIZE = 128,
  CONSOLE_RECENT_MAX = 5,
};

extern char console_lines[CONSOLE_LINES][CONSOLE_LINE_SIZE];
extern int console_next;
extern int console_recent_count;
extern double console_recent_until;
// Seconds of game time since start, kept by the main loop.
extern double game_clock;

void console_print(const char *message);
// printf-style convenience over console_print.
void console_printf(const char *format, ...) __attribute__((format(printf, 1, 2)));
void console_clear(void);
