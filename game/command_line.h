// The command line: options of two hyphens and a name, a value as the next
// argument or after "=", "--" to end the options, and one optional file
// argument (a demo to play). The options override the configuration file for
// this run only, except "--width" and "--height".
#pragma once

#include <cstdint>

#include "base/settings.h"
#include "base/stream.h"
#include "menu/option.h"
#include "net/net.h"

enum {
  LINEUP_SLOTS = 40,
  // What the parse returns when the program should go on starting.
  COMMAND_LINE_GO_ON = -1,
};

// The start-up values main keeps for its own loop.
struct MainLoopState {
  int window_depth = 16;  // colour bits
  int nosound = 0;
  int warp = 0;
  int record_video = 0;
  int glfinish = 0;
  int show_paused = 1;
  int show_hud = 1;
  float lock_fps = 0;  // frames per second; 0 = not locked
  const char *record_audio_path = nullptr;
  Stream *record_audio_file = nullptr;
  float chase_center[3] = {0, 2.52f, 0.52f};
  float chase_distance = 10;
  float chase_height = 5;
  float chase_yaw = 0;  // radians
  GrixAxis *cursor_x_axis = nullptr;
  GrixAxis *cursor_y_axis = nullptr;

  // The main loop's own state.
  int camera_mode = 0;  // CAMERA_RIDER
  int paused = 0;
  int cursor_left_held = 0;
  int cursor_last_x = 0, cursor_last_y = 0;
  int viewed_local = 0;
  double game_time = 0;        // game time the frames have accounted for
  double sim_time = 0;         // time up to which steps have run
  double last_frame_time = 0;  // wall clock
  int step_menu = 0;           // the menu open when the step began
  float controls[CONTROL_COUNT] = {};
  ControlMapping rider_controls[RIDER_CONTROL_COUNT + 1] = {};
};

// One parse's view of the argument vector.
struct OptionMatcher {
  int32_t remaining;  // arguments not yet consumed
  char **cursor;      // the next argument
  int32_t options_ended;
};

// 1 when the current argument is the option name (and consumes it), else 0.
// With value_out NULL the option is a flag; otherwise the value (a pointer
// into the argument vector, or NULL when the option was the last argument)
// is stored through it.
int config_match_option(OptionMatcher *state, const char *name, const char **value_out);

// Reads the whole command line (argument 0 is the program's path). Returns
// COMMAND_LINE_GO_ON, or the exit code when the program must end now; the
// messages have then gone to standard error.
int command_line_parse(int argc, char **argv, MainLoopState *loop);

// Puts every run-wide setting back to its start value, so one process can
// run many parses.
void command_line_reset(void);
