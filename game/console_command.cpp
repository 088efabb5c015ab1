/*
 * Feeds key presses to one text field and runs the finished line as a command or sends it as chat.
 * The field always shows the history entry under the cursor, and entry 0 is the draft; before the
 * cursor moves, the field is stored back into its entry, so edits survive walking up and down.
 * console_execute passes the line to run_command or chat, and only a line they accept enters the
 * history and leaves the field.
 */
#include "game/console_command.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/console.h"
#include "base/stream.h"
#include "bike/engine_sound.h"
#include "bike/rider.h"
#include "game/camera.h"
#include "game/command_line.h"
#include "game/hud.h"
#include "game/main_loop.h"
#include "menu/option.h"
#include "menu/widget.h"
#include "net/net.h"
#include "race/demo.h"
#include "race/race.h"
#include "terrain/timing_gates.h"
#include "terrain/track.h"

char console_history[CONSOLE_HISTORY_LINES][CONSOLE_HISTORY_SIZE];
// Starts at 1 because the draft in entry 0 always counts as a line.
int console_history_count = 1;
int console_history_cursor = 0;
int console_scroll = 0;
// Far enough in the past for a first chat line at clock 0 to pass the interval test.
double chat_last_time = -1e9;

// Chat lines closer together than this are refused.
constexpr double CHAT_INTERVAL = 2.0;
constexpr float DEGREES = 0.017453292519943295f;
// A demo name and its ".zkdemo" must fit the name buffer.
constexpr size_t DEMO_SUFFIX_ROOM = 8;

// A zero in the table means no key is bound there, and it must not match a key code of 0.
static int nav(int key, int which) { return navigation_keys[which] && key == navigation_keys[which]; }

// max_length leaves out the terminating zero, and longer text is cut to fit. The cursor moves to
// the end, since its old place could lie beyond a shorter text.
static void set_field(const char *text) {
  snprintf(console_input.buffer, (size_t)console_input.max_length + 1, "%s", text);
  console_input.cursor = (int)strlen(console_input.buffer);
}

static void store_at_cursor(void) {
  snprintf(console_history[console_history_cursor], CONSOLE_HISTORY_SIZE, "%s",
           console_input.buffer);
}

// The store must come before the cursor changes, or the edited text would overwrite the entry
// being moved to. Editing an older line changes that history entry itself.
static void history_move(int to) {
  store_at_cursor();
  console_history_cursor = to;
  set_field(console_history[console_history_cursor]);
}

void console_handle_key(int code) {
  if (nav(code, NAV_ENTER) || nav(code, NAV_KEYPAD_ENTER)) {
    console_execute();
  } else if (nav(code, NAV_UP)) {
    int to = console_history_cursor + 1;
    // Stops at the oldest line: with 3 entries, moving up from entry 2 asks for 3 and stays at 2.
    history_move(to < console_history_count - 1 ? to : console_history_count - 1);
  } else if (nav(code, NAV_DOWN)) {
    history_move(console_history_cursor > 0 ? console_history_cursor - 1 : 0);
  } else if (nav(code, NAV_PAGE_UP)) {
    console_scroll = console_scroll < CONSOLE_SCROLL_MAX ? console_scroll + 1 : CONSOLE_SCROLL_MAX;
  } else if (nav(code, NAV_PAGE_DOWN)) {
    console_scroll = console_scroll > 0 ? console_scroll - 1 : 0;
  } else {
    widget_text_field_key(&console_input, code);
  }
}

// The executed line goes to the top of the history; the field empties.
static void history_push(const char *line) {
  int keep = console_history_count < CONSOLE_HISTORY_LINES ? console_history_count
                                                           : CONSOLE_HISTORY_LINES - 1;
  // Runs from the old end down so that no entry is overwritten before it has been copied. With all
  // 100 entries in use, 98 moves to 99 and the oldest line drops out; entry 1 is left free for the
  // new line.
  for (int i = keep; i > 1; i--) memcpy(console_history[i], console_history[i - 1], CONSOLE_HISTORY_SIZE);
  snprintf(console_history[1], CONSOLE_HISTORY_SIZE, "%s", line);
  if (console_history_count < CONSOLE_HISTORY_LINES) console_history_count++;
  console_history[0][0] = 0;
  console_history_cursor = 0;
  set_field("");
}

static Rider *viewed_rider(void) {
  return view_slot >= 0 && view_slot < MAX_RIDERS ? rider_table[view_slot] : nullptr;
}

static void save_track_info(void) {
  if (!track_dir) return;
  char name[1100];
  snprintf(name, sizeof name, "@%s.trackinfo", track_dir);
  Stream *stream = stream_open(name, "wb");
  if (!stream) return;
  char hex[41];
  // 20 bytes of two digits and one terminating zero fill the 41 characters. Each call's zero is
  // overwritten by the next one's first digit.
  for (int i = 0; i < 20; i++) snprintf(hex + 2 * i, 3, "%02x", track_digest[i]);
  stream_printf(stream, "dir=%s\n", track_dir);
  stream_printf(stream, "longname=%s\n", track_display_name ? track_display_name : "");
  stream_printf(stream, "firstlap=%d\n", first_lap_gate_count);
  stream_printf(stream, "normallap=%d\n", normal_lap_gate_count);
  stream_printf(stream, "hash=%s\n", hex);
  stream_close(stream);
  console_printf("Track info saved to %s.trackinfo", track_dir);
}

static void name_demo(const char *rest) {
  if (race_time_trial || !demo_record_file) {
    console_print("Not currently recording a demo");
    return;
  }
  while (*rest && isspace((unsigned char)*rest)) rest++;
  size_t n = 0;
  while (rest[n] && !isspace((unsigned char)rest[n])) n++;
  // Checked before the copy: the 7 characters of the suffix and the terminating zero are the 8
  // kept free.
  if (n + DEMO_SUFFIX_ROOM > DEMO_NAME_SIZE) {
    console_print("Name too long");
    return;
  }
  char name[DEMO_NAME_SIZE + 8];
  memcpy(name, rest, n);
  name[n] = 0;
  size_t suffix = strlen(".zkdemo");
  // "ride" becomes "ride.zkdemo", while a name that already ends so is left alone.
  if (n < suffix || strcmp(name + n - suffix, ".zkdemo") != 0) strcat(name, ".zkdemo");
  // The name stays inside the demos folder: no folders, no "..".
  if (!demo_set_name(name)) {
    console_print("Not a demo name");
    return;
  }
  console_print("Demo name updated");
}

// Runs a command (the text after "/"); 0 when the line is to stay in the
// field and out of the history.
static int run_command(const char *c) {
  // This name must match exactly, but commands with parameters match by prefix, so "fov90" works
  // like "fov 90".
  if (strcmp(c, "savetrackinfo") == 0) {
    save_track_info();
  } else if (strcmp(c, "renderstats") == 0) {
    draw_render_stats = 1;
    hud_reset_render_maxima();
  } else if (strcmp(c, "togglespy") == 0) {
    spy = !spy;
    console_print(spy ? "Spy mode ON" : "Spy mode OFF");
  } else if (strncmp(c, "bbopt", 5) == 0) {
    int n;
    // Without a number the value stays, and the line below just reports it.
    if (sscanf(c + 5, "%d", &n) == 1) billboard_optimize_lookahead = n;
    console_printf("Billboard optimization window is now %d", billboard_optimize_lookahead);
  } else if (strncmp(c, "pipe", 4) == 0) {
    Rider *rider = viewed_rider();
    if (!rider) return 0;
    int two = rider_is_two_stroke(rider);
    float length = two ? 1.75f : 5.0f, spread = two ? 0.3f : 0.918f, gain = two ? -0.75f : -0.85f;
    int first = 0, last = 15;
    // Fields that are not given keep the defaults above, which is why the count is not checked:
    // "pipe 2" changes the length alone.
    sscanf(c + 4, "%f %f %f %d %d", &length, &spread, &gain, &first, &last);
    if (pipe_set_harmonics(&engine_voices[view_slot].pipe, length, spread, gain, first, last))
      console_print("Pipe updated");
    else
      console_print("Pipe refused");
  } else if (strncmp(c, "namedemo", 8) == 0) {
    name_demo(c + 8);
  } else if (strncmp(c, "camangle", 8) == 0) {
    if (!viewed_rider()) return 0;
    float yaw, pitch;
    if (sscanf(c + 8, "%f %f", &yaw, &pitch) == 2 && std::isfinite(yaw) && std::isfinite(pitch)) {
      free_camera_yaw = yaw * DEGREES;
      free_camera_pitch = pitch * DEGREES;
      // A turn still in progress would carry the camera away from the angles just set.
      free_camera_yaw_rate = free_camera_pitch_rate = 0;
      console_print("Camera aimed");
    } else {
      console_print("Usage: camangle <yaw> <pitch>");
    }
  } else if (strncmp(c, "fov", 3) == 0) {
    float degrees;
    if (sscanf(c + 3, "%f", &degrees) == 1 && !std::isnan(degrees)) {
      // An "inf" ends at the maximum. A nan would slip through both comparisons, so it is refused
      // above.
      fov.value = degrees < fov.min ? fov.min : degrees > fov.max ? fov.max : degrees;
      console_print("fov set");
    } else {
      console_print("Usage: fov <degrees>");
    }
  } else {
    return 0;
  }
  return 1;
}

// A chat line; 0 when refused for coming too soon.
static int chat(const char *text) {
  // A line exactly 2 seconds after the last is still refused: after one at 10.0, 12.0 is too soon
  // and 12.1 passes.
  if (game_clock <= chat_last_time + CHAT_INTERVAL) {
    console_print("No one likes a spammer");
    return 0;
  }
  chat_last_time = game_clock;
  // Counts as handled, so the line moves to the history although nothing was sent. The interval
  // has started as well.
  if (net_socket < 0) {
    console_print("Not connected to server");
    return 1;
  }
  net_send_chat(text);
  return 1;
}

void console_execute(void) {
  char line[CONSOLE_HISTORY_SIZE];
  snprintf(line, sizeof line, "%s", console_input.buffer);
  int handled = line[0] == '/' || line[0] == '\\' ? run_command(line + 1) : chat(line);
  if (handled) history_push(line);
}
