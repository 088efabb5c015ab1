// The command line. Options are tried in a fixed order against the current
// argument; the first that matches handles it, anything else is the file
// argument. Errors go to standard error and end the program with code 1.
#include "game/command_line.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/file.h"
#include "bike/physics.h"
#include "bike/physics_threads.h"
#include "menu/config.h"

// The prefix that --connect strips, so that a link such as "rutvale:host:99" and a plain "host:99"
// name the same server.
static const char CONNECT_SCHEME[] = "rutvale:";
// The environment variable that can carry the server password.
static const char PASSWORD_VARIABLE[] = "RUTVALE_PASSWORD";

// Accepted colour depths; larger values would spill into the window flags.
enum { WINDOW_DEPTH_MIN = 1, WINDOW_DEPTH_MAX = 255 };

// "--help": every option on a line of its own, in matching order.
static const char *const help_lines[] = {
    "--fugly                      flat shading and a plain sky",
    "--nosound                    open no sound device",
    "--novertexarrays             draw the ground without vertex arrays",
    "--nolearn                    do not write the learned lines",
    "--debug                      more lines in the log",
    "--super-debug                even more lines in the log, the lines drawn",
    "--practice                   computer riders test lines",
    "--warp                       100 ticks a frame; races restart when they end",
    "--texture-detail N           model and ground texture level, 0 (best) .. 4",
    "--ground-texture-detail N    ground texture level, 0 (best) .. 4",
    "--roostfrequency N           roost clods, 0 .. 1000",
    "--erode X                    ground erosion, 0 .. 1",
    "--detail X                   ground detail factor (larger: coarser)",
    "--max-detail-distance X      accepted, no effect",
    "--lod-scale X                model level-of-detail scale",
    "--lod-bias X                 model level-of-detail bias",
    "--lock-fps X                 draw exactly X frames a second of game time",
    "--fake-lag MS                delay network packets, 0 .. 1000 ms",
    "--fake-loss PERCENT          drop network packets, 0 .. 100",
    "--record-audio FILE          write the sound to FILE (raw 8-bit stereo)",
    "--record-video               write every frame to standard output (PPM)",
    "--rotate-lineup N            turn the New Race lineup by N gates",
    "--editor                     Tab reaches the track editor",
    "--hidden-pause               no \"Paused\" banner",
    "--hidden-hud                 no heads-up display",
    "--bikes X                    accepted, no effect",
    "--width N                    window width (kept in the configuration)",
    "--height N                   window height (kept in the configuration)",
    "--depth N                    colour bits of the window, 1 .. 255",
    "--draw-fps N                 show the frame rate (this run only)",
    "--draw-time N                show the race time (this run only)",
    "--draw-ping N                show the ping online (this run only)",
    "--draw-render-stats N        show the render statistics",
    "--accurate-skip              replay skips simulate forward",
    "--track FOLDER               race on that track at once",
    "--connect HOST[:PORT]        join an online race",
    "--password TEXT              the race server's password",
    "--chase-center X,Y,Z         the chase camera's point on the bike",
    "--open-home                  open the home folder and end",
    "--glfinish                   glFinish after every frame",
    "--threads N                  threads stepping the world, 1 .. 8 (0: the cores)",
    "--help                       this list",
};

static int bad_arg(const char *name);
static int scan_int(const char *value, int *out);
static int scan_float(const char *value, float *out);
static int clamp_int(int value, int low, int high);
static float clamp_float(float value, float low, float high);

// Looks only at the current argument. A match moves the cursor and the count together; a mismatch
// leaves both alone, so the caller can try the next name on the same argument. The one exception
// is "--", which is consumed although the answer is 0.
int config_match_option(OptionMatcher *state, const char *name, const char **value_out) {
  // After "--" no name matches any more, so whatever is left falls through to the file branch of
  // command_line_parse. The count test keeps the cursor from being read past the last argument.
  if (state->remaining < 1 || state->options_ended) return 0;
  const char *argument = *state->cursor;
  if (!value_out) {
    // A flag must match as a whole. "--fugly=1" is no match for any name here and ends as a bad
    // option.
    if (strcmp(argument, name) != 0) return 0;
    state->cursor++;
    state->remaining--;
    return 1;
  }
  // The answer is 0 because "--" is not the option asked for. Only value options look for it, so
  // in the parse chain the first of them, "--texture-detail", takes it; the later names then fail
  // on options_ended, and the file branch sees the following argument in the same pass.
  if (strcmp(argument, "--") == 0) {
    state->options_ended = 1;
    state->cursor++;
    state->remaining--;
    return 0;
  }
  if (strcmp(argument, name) == 0) {
    state->cursor++;
    state->remaining--;
    // The next argument is the value whatever it looks like: "--track --editor" takes "--editor"
    // as the folder.
    if (state->remaining > 0) {
      *value_out = *state->cursor;
      state->cursor++;
      state->remaining--;
    } else {
      *value_out = nullptr;
    }
    return 1;
  }
  // The "--width=800" form. Checking for "=" right behind the name keeps a longer option that
  // merely starts with this name from matching, and the prefix comparison comes first so that
  // argument[length] still lies within the string.
  size_t length = strlen(name);
  if (strncmp(argument, name, length) == 0 && argument[length] == '=') {
    *value_out = argument + length + 1;
    state->cursor++;
    state->remaining--;
    return 1;
  }
  return 0;
}

// Options are applied as they are met. A repeated option therefore overrides its earlier use, and
// an error return leaves the settings before it already changed. String values stay pointers into
// argv, as in loop->record_audio_path, so argv must live as long as they are used.
int command_line_parse(int argc, char **argv, MainLoopState *loop) {
  // Skips the program's path. With an argc of 0 the count is -1 and the loop does not run.
  OptionMatcher m = {argc - 1, argv + 1, 0};
  int files = 0;
  // Each pass either returns or consumes at least one argument, which is what ends the loop. A new
  // branch must keep to that.
  while (m.remaining > 0) {
    const char *v = nullptr;
    int n;
    float f;
    if (config_match_option(&m, "--fugly", nullptr)) {
      fugly = 1;
    } else if (config_match_option(&m, "--nosound", nullptr)) {
      loop->nosound = 1;
    } else if (config_match_option(&m, "--novertexarrays", nullptr)) {
      no_vertex_arrays = 1;
    } else if (config_match_option(&m, "--nolearn", nullptr)) {
      learn_lines = 0;
    } else if (config_match_option(&m, "--debug", nullptr)) {
      debug_level = 1;
    } else if (config_match_option(&m, "--super-debug", nullptr)) {
      debug_level = 2;
    } else if (config_match_option(&m, "--practice", nullptr)) {
      practice = 1;
    } else if (config_match_option(&m, "--warp", nullptr)) {
      loop->warp = 1;
    } else if (config_match_option(&m, "--texture-detail", &v)) {
      if (!scan_int(v, &n)) return bad_arg("--texture-detail");
      // Sets both levels, so order matters: "--ground-texture-detail 3 --texture-detail 1" leaves
      // the ground at 1, while the reverse order leaves it at 3.
      model_texture_level = ground_texture_level = clamp_int(n, 0, 4);
    } else if (config_match_option(&m, "--ground-texture-detail", &v)) {
      if (!scan_int(v, &n)) return bad_arg("--ground-texture-detail");
      ground_texture_level = clamp_int(n, 0, 4);
    } else if (config_match_option(&m, "--roostfrequency", &v)) {
      if (!scan_int(v, &n)) return bad_arg("--roostfrequency");
      roost_frequency = clamp_int(n, 0, 1000);
    } else if (config_match_option(&m, "--erode", &v)) {
      if (!scan_float(v, &f)) return bad_arg("--erode");
      erode = clamp_float(f, 0, 1);
    } else if (config_match_option(&m, "--detail", &v)) {
      if (!scan_float(v, &f)) return bad_arg("--detail");
      ground_detail_factor = f;
    } else if (config_match_option(&m, "--max-detail-distance", &v)) {
      // Kept so old command lines still start; the distance is no longer used.
      if (!scan_float(v, &f)) return bad_arg("--max-detail-distance");
    } else if (config_match_option(&m, "--lod-scale", &v)) {
      if (!scan_float(v, &f)) return bad_arg("--lod-scale");
      // The low bound is above zero, so a zero or negative scale becomes 0.000001.
      lod_scale = clamp_float(f, 0.000001f, 1000000.0f);
    } else if (config_match_option(&m, "--lod-bias", &v)) {
      if (!scan_float(v, &f)) return bad_arg("--lod-bias");
      lod_bias = f;
    } else if (config_match_option(&m, "--lock-fps", &v)) {
      if (!scan_float(v, &f)) return bad_arg("--lock-fps");
      loop->lock_fps = f;
    } else if (config_match_option(&m, "--fake-lag", &v)) {
      if (!scan_float(v, &f)) return bad_arg("--fake-lag");
      double lag = f * 0.001;
      // Milliseconds have become seconds: 250 gives 0.25, and anything over 1000 gives 1. The
      // first test is negated so that a "nan" ends as 0 instead of passing every comparison.
      net_fake_lag = !(lag >= 0) ? 0 : lag > 1 ? 1 : lag;
    } else if (config_match_option(&m, "--fake-loss", &v)) {
      if (!scan_int(v, &n)) return bad_arg("--fake-loss");
      net_fake_loss = clamp_int(n, 0, 100);
    } else if (config_match_option(&m, "--record-audio", &v)) {
      if (v) loop->record_audio_path = v;
    } else if (config_match_option(&m, "--record-video", nullptr)) {
      loop->record_video = 1;
    } else if (config_match_option(&m, "--rotate-lineup", &v)) {
      // The New Race start indexes the gate table with it, so any count of
      // turns is reduced to one turn of the 40 gates.
      if (!scan_int(v, &n)) return bad_arg("--rotate-lineup");
      // The remainder of a negative number is negative, hence the second step: -3 stays -3,
      // becomes 37 after adding 40, and remains 37. 45 gives 5.
      rotate_lineup = (n % LINEUP_SLOTS + LINEUP_SLOTS) % LINEUP_SLOTS;
    } else if (config_match_option(&m, "--editor", nullptr)) {
      editor_enabled = 1;
    } else if (config_match_option(&m, "--hidden-pause", nullptr)) {
      loop->show_paused = 0;
    } else if (config_match_option(&m, "--hidden-hud", nullptr)) {
      loop->show_hud = 0;
    } else if (config_match_option(&m, "--bikes", &v)) {
      fputs("--bikes doesn't do anything anymore\n", stderr);
    } else if (config_match_option(&m, "--width", &v)) {
      if (!scan_int(v, &n)) return bad_arg("--width");
      xres = n;
    } else if (config_match_option(&m, "--height", &v)) {
      if (!scan_int(v, &n)) return bad_arg("--height");
      yres = n;
    } else if (config_match_option(&m, "--depth", &v)) {
      // Out-of-range depths are refused here, not clamped as most other numbers are.
      if (!scan_int(v, &n) || n < WINDOW_DEPTH_MIN || n > WINDOW_DEPTH_MAX)
        return bad_arg("--depth");
      loop->window_depth = n;
    } else if (config_match_option(&m, "--draw-fps", &v)) {
      if (!scan_int(v, &n)) return bad_arg("--draw-fps");
      // Goes through the override call and not a plain assignment as for the width, because this
      // value must not be kept in the configuration. command_line_reset clears the overrides
      // again.
      config_override_int(&draw_fps, n);
    } else if (config_match_option(&m, "--draw-time", &v)) {
      if (!scan_int(v, &n)) return bad_arg("--draw-time");
      config_override_int(&draw_time, n);
    } else if (config_match_option(&m, "--draw-ping", &v)) {
      if (!scan_int(v, &n)) return bad_arg("--draw-ping");
      config_override_int(&draw_ping, n);
    } else if (config_match_option(&m, "--draw-render-stats", &v)) {
      if (!scan_int(v, &n)) return bad_arg("--draw-render-stats");
      draw_render_stats = n;
    } else if (config_match_option(&m, "--accurate-skip", nullptr)) {
      accurate_skip = 1;
    } else if (config_match_option(&m, "--track", &v)) {
      if (v) track_dir = v;
    } else if (config_match_option(&m, "--connect", &v)) {
      if (v) {
        // sizeof counts the terminating zero, so one is taken off to get the 8 characters to
        // compare and skip.
        size_t scheme = sizeof CONNECT_SCHEME - 1;
        net_server_name = strncmp(v, CONNECT_SCHEME, scheme) == 0 ? v + scheme : v;
      }
    } else if (config_match_option(&m, "--password", &v)) {
      if (v) net_password = v;
    } else if (config_match_option(&m, "--chase-center", &v)) {
      float c[3];
      // Scans into a local array, so a value with fewer than three numbers leaves the chase centre
      // untouched.
      if (!v || sscanf(v, "%f,%f,%f", &c[0], &c[1], &c[2]) != 3)
        return bad_arg("--chase-center");
      memcpy(loop->chase_center, c, sizeof c);
    } else if (config_match_option(&m, "--open-home", nullptr)) {
      // Ends the parse at once with exit code 0, as "--help" does; arguments after it are not
      // looked at, not even for errors.
      file_open_home();
      return 0;
    } else if (config_match_option(&m, "--glfinish", nullptr)) {
      loop->glfinish = 1;
    } else if (config_match_option(&m, "--threads", &v)) {
      // Any count steps the same race; only the speed differs.
      if (!scan_int(v, &n)) return bad_arg("--threads");
      // 0 is a valid result and stands for the number of cores, so the low end is 0 and not 1.
      physics_thread_count = clamp_int(n, 0, PHYSICS_MAX_THREADS);
    } else if (config_match_option(&m, "--help", nullptr)) {
      fputs("Usage: rutvale [options] [replay.zkdemo]\n", stdout);
      for (const char *line : help_lines) printf("%s\n", line);
      return 0;
    } else if (m.remaining > 0) {
      // Not an option: the one file argument (unless "--" was the last
      // argument and has just been taken).
      const char *argument = *m.cursor;
      // Once "--" has been taken, a file name may begin with a hyphen. Before that, even a lone
      // "-" is a bad option.
      if (argument[0] == '-' && !m.options_ended) {
        fprintf(stderr, "bad option '%s'\n", argument);
        return 1;
      }
      if (++files > 1) {
        fputs("Too many files!\n", stderr);
        return 1;
      }
      demo_play_path = argument;
      m.cursor++;
      m.remaining--;
    }
  }
  // An online start loads the server's track.
  if (net_server_name) track_dir = nullptr;
  // The server password may stay off the command line, where every other
  // user of the machine can read it.
  if (!net_password) {
    // Consulted only when "--password" gave nothing, so the option wins. A variable that is set
    // but empty counts as no password.
    const char *from_environment = getenv(PASSWORD_VARIABLE);
    if (from_environment && from_environment[0]) net_password = from_environment;
  }
  return COMMAND_LINE_GO_ON;
}

// Undoes the run-wide values but cannot reach a MainLoopState. Each further parse needs a fresh
// one, because flags such as nosound are only switched on by the parse and never off.
void command_line_reset(void) {
  config_overrides_clear();
  settings_reset();
  physics_thread_count = 0;
  net_fake_lag = 0;
  net_fake_loss = 0;
  net_server_name = nullptr;
  net_password = nullptr;
}

// Returns the exit code, so a branch can report the error and leave the parse in one statement.
static int bad_arg(const char *name) {
  fprintf(stderr, "Bad arg for %s\n", name);
  return 1;
}

// A value that is missing (the option was the last argument) or yields no
// field does not scan.
static int scan_int(const char *value, int *out) {
  // The null test must come first, as sscanf may not be given a null string. Only the leading
  // number counts: "12abc" scans as 12 and "1.5" as 1.
  return value && sscanf(value, "%d", out) == 1;
}

static int scan_float(const char *value, float *out) {
  // "%f" also accepts "inf" and "nan"; callers that need a bounded value pass the result through
  // clamp_float.
  return value && sscanf(value, "%f", out) == 1;
}

static int clamp_int(int value, int low, int high) {
  return value < low ? low : value > high ? high : value;
}

// A "nan" scans as a number; it is taken as the low end so that no setting
// is left without a value.
static float clamp_float(float value, float low, float high) {
  // Every comparison with a nan is false, so the negated test catches it where "value < low" would
  // let it through. An "inf" ends at the high end.
  return !(value >= low) ? low : value > high ? high : value;
}
