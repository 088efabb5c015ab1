// The console line: the one text field of the console screen. Enter runs
// the line: "/" or "\" starts a command, anything else is chat for the race
// server. Up and down walk the line history, page up and page down scroll
// the message view.
#pragma once

enum {
  CONSOLE_HISTORY_LINES = 100,
  CONSOLE_HISTORY_SIZE = 120,
  CONSOLE_SCROLL_MAX = 950,
};

// Entry 0 is the line being edited, then the executed lines, newest first.
extern char console_history[CONSOLE_HISTORY_LINES][CONSOLE_HISTORY_SIZE];
extern int console_history_count;
extern int console_history_cursor;
// Lines the console view is scrolled back from the newest.
extern int console_scroll;
// Game-clock seconds of the last chat line accepted.
extern double chat_last_time;

// One key press of the console screen.
void console_handle_key(int code);
// Runs the line now in the field as Enter does.
void console_execute(void);
