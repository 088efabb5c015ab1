// The configuration file. Keys are matched exactly; the writer's fixed order
// matters to the reader: "stability" comes before the advanced values it
// overwrites and "bike" before the bike skin that is looked up in the bike's
// own list.
#include "menu/config.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "base/file.h"
#include "base/intern.h"
#include "base/mem.h"
#include "base/settings.h"
#include "base/stream.h"
#include "bike/bike_model.h"
#include "menu/skin.h"
#include "menu/stability.h"
#include "platform/grix.h"

enum ConfigKind {
  CONFIG_INT,
  CONFIG_CHOICE,
  CONFIG_SLIDER,
  CONFIG_TEXT,
  CONFIG_GATES,    // "slot00" .. "slot39"
  CONFIG_HISTORY,  // "server_name_hist00" .. "server_name_hist15"
  CONFIG_BINDINGS, // the twenty bindings, last
};

struct ConfigKey {
  const char *key;
  ConfigKind kind;
  void *record;
};

// A history line holds what the Server field can: 127 characters.
enum {
  CONFIG_LINE_SIZE = 1024,
  HISTORY_VALUE_MAX = SERVER_HISTORY_SIZE - 1,
  CONFIG_TEMPORARY_TRIES = 16,
  // Key and axis names are kept to this length, so that a binding's line
  // with the longest key, "(k)" or both limits fits what the reader takes.
  BINDING_NAME_MAX = 960,
};
// Axis limits are kept within this (axis units are a full deflection), so
// "%f" prints each in at most 12 characters.
constexpr float BINDING_LIMIT_MAX = 1000.0f;

ControlBinding *const config_bindings[BINDING_COUNT] = {
    &throttle_key,     &front_brake_key,   &rear_brake_key, &left_key,    &right_key,
    &clutch_key,       &upshift_key,       &downshift_key,  &dab_key,     &back_up_key,
    &lean_forward_key, &lean_backward_key, &pause_key,      &step_key,    &rewind_key,
    &skip_key,         &prev_key,          &next_key,       &console_key, &screenshot_key};

static const char *const binding_keys[BINDING_COUNT] = {
    "throttle_key",     "front_brake_key",   "rear_brake_key", "left_key",    "right_key",
    "clutch_key",       "upshift_key",       "downshift_key",  "dab_key",     "back_up_key",
    "lean_forward_key", "lean_backward_key", "pause_key",      "step_key",    "rewind_key",
    "skip_key",         "prev_key",          "next_key",       "console_key", "screenshot_key"};

#define INT(k) {#k, CONFIG_INT, &k}
#define CHOICE(k) {#k, CONFIG_CHOICE, &k}
#define SLIDER(k) {#k, CONFIG_SLIDER, &k}
#define TEXT(k) {#k, CONFIG_TEXT, &k}

// In the order the file is written.
static const ConfigKey config_keys[] = {
    INT(xres), INT(yres), INT(draw_fps), INT(draw_time), INT(draw_ping), INT(spy),
    CHOICE(record), CHOICE(skill),
    SLIDER(minutes), SLIDER(laps),
    {"slot", CONFIG_GATES, gate_options},
    SLIDER(ghost_fade_distance),
    CHOICE(time_trial_abort),
    CHOICE(bike),
    TEXT(name),
    TEXT(number),
    CHOICE(rider_texture), CHOICE(head_texture), CHOICE(bike_texture), CHOICE(wheel_texture),
    SLIDER(stability),
    SLIDER(leveling), SLIDER(roll_damping), SLIDER(roll_limit_angle), SLIDER(roll_limit_factor),
    SLIDER(steering_damping), SLIDER(steering_strength), SLIDER(max_steering_force),
    SLIDER(direct_steering), SLIDER(slow_damping_speed), SLIDER(slow_damping_factor),
    SLIDER(land_damping_falloff), SLIDER(land_damping_factor),
    CHOICE(arcade), CHOICE(front_brake), CHOICE(rear_brake), CHOICE(stop_wheelies),
    CHOICE(auto_shift), CHOICE(auto_dab), CHOICE(sticky_dab), CHOICE(reverse_steering),
    CHOICE(lean_indicator),
    SLIDER(auto_clutch_rpms), SLIDER(brake_torque), SLIDER(rear_brake_torque),
    SLIDER(max_dab_speed), SLIDER(front_sprocket_adjustment), SLIDER(rear_sprocket_adjustment),
    SLIDER(fork_compression_adjustment), SLIDER(fork_rebound_adjustment),
    SLIDER(fork_spring_rate_adjustment), SLIDER(fork_preload_adjustment),
    SLIDER(fork_oil_level_adjustment), SLIDER(shock_compression_adjustment),
    SLIDER(shock_rebound_adjustment), SLIDER(shock_spring_rate_adjustment),
    SLIDER(shock_preload_adjustment), SLIDER(rider_yspring), SLIDER(rider_ydamping),
    SLIDER(rider_zspring), SLIDER(rider_zdamping), SLIDER(rider_mass_distribution),
    CHOICE(video_mode),
    TEXT(server_name),
    {"server_name_hist", CONFIG_HISTORY, server_name_hist},
    SLIDER(ground_detail), SLIDER(ground_texture_detail),
    CHOICE(ground_texture_dim), CHOICE(ground_mipmaps), CHOICE(use_fbo), CHOICE(use_shader),
    SLIDER(roost_density),
    CHOICE(lens_flare), CHOICE(hide_rider), CHOICE(rigid_camera),
    SLIDER(model_detail), SLIDER(model_texture_detail), SLIDER(fov),
    SLIDER(first_person_height), SLIDER(first_person_angle), SLIDER(volume),
    CHOICE(playback_mode),
    INT(billboard_optimize_lookahead),
    {"", CONFIG_BINDINGS, nullptr},
};

#undef INT
#undef CHOICE
#undef SLIDER
#undef TEXT

static const char CONFIG_NAME[] = "config";

// Settings the command line set for this run: what the file held, and what
// the run was given.
struct ConfigOverride {
  int *record;
  int file_value, run_value;
};
enum { CONFIG_OVERRIDES_MAX = 8 };
static ConfigOverride config_overrides[CONFIG_OVERRIDES_MAX];
static int config_override_count;



static int config_apply(const char *key, const char *value, int line);
static int numbered_key(const char *key, const char *stem, int count);
static int choice_find(ChoiceOption *option, const char *value);
static void config_skip(int line, const char *why, const char *key);
static int config_write(Stream *stream);
static const char *binding_name(const char *text);

void config_load(void) {
  Stream *stream = stream_open("@config", "r");
  if (!stream) return;
  char buffer[CONFIG_LINE_SIZE];
  int line = 0;
  while (stream_gets(stream, buffer, sizeof buffer)) {
    line++;
    char *equals = strchr(buffer, '=');
    if (!equals) {
      // Blank lines are no fault of the file.
      if (buffer[strspn(buffer, "\r\n")]) config_skip(line, "no '=', skipped", buffer);
      continue;
    }
    *equals = 0;
    char *value = equals + 1;
    size_t length = strlen(value);
    while (length > 0 && (value[length - 1] == '\r' || value[length - 1] == '\n'))
      value[--length] = 0;
    config_apply(buffer, value, line);
  }
  stream_close(stream);
}

int config_parse_binding(ControlBinding *binding, const char *text) {
  while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r' || *text == '\v' ||
         *text == '\f')
    text++;
  // Limits are kept within +-BINDING_LIMIT_MAX; equal ones (also once
  // kept so) would divide by zero when the axis is read: such a line leaves
  // the binding as it was.
  float low, high;
  const char *close = text[0] == '(' ? strchr(text, ')') : nullptr;
  int axis = close && sscanf(text, "(%f,%f)", &low, &high) == 2;
  if (axis) {
    if (!(std::isfinite(low) && std::isfinite(high))) return 0;
    low = low < -BINDING_LIMIT_MAX ? -BINDING_LIMIT_MAX : low > BINDING_LIMIT_MAX ? BINDING_LIMIT_MAX : low;
    high = high < -BINDING_LIMIT_MAX ? -BINDING_LIMIT_MAX : high > BINDING_LIMIT_MAX ? BINDING_LIMIT_MAX : high;
    if (low == high) return 0;
  }
  binding->key_name = nullptr;
  binding->key_code = 0;
  binding->axis_name = nullptr;
  binding->axis = nullptr;
  binding->axis_min = 0.0f;
  binding->axis_max = 1.0f;
  if (axis) {
    binding->axis_min = low;
    binding->axis_max = high;
    binding->axis_name = binding_name(close + 1);
  }
  if (!binding->axis_name) {
    if (strncmp(text, "(k)", 3) == 0) text += 3;
    binding->key_name = binding_name(text);
  }
  return 1;
}

void config_override_int(int *record, int value) {
  ConfigOverride *o = nullptr;
  for (int i = 0; i < config_override_count; i++)
    if (config_overrides[i].record == record) o = &config_overrides[i];
  if (!o) {
    if (config_override_count == CONFIG_OVERRIDES_MAX) return;
    o = &config_overrides[config_override_count++];
    *o = {record, *record, value};
  }
  o->run_value = value;
  *record = value;
}

void config_overrides_clear(void) { config_override_count = 0; }

// What the file gets for an integer setting: the file's own value while the
// run's override still stands.
static int config_file_int(const int *record) {
  for (int i = 0; i < config_override_count; i++) {
    const ConfigOverride &o = config_overrides[i];
    if (o.record == record && *record == o.run_value) return o.file_value;
  }
  return *record;
}

// The interned name, cut to BINDING_NAME_MAX characters.
static const char *binding_name(const char *text) {
  char name[BINDING_NAME_MAX + 1];
  snprintf(name, sizeof name, "%s", text);
  return string_intern(name);
}

int config_save(void) {
  const char *home = file_data_dir(0);
  if (!home) return 0;
  char *path = file_path_join(home, CONFIG_NAME);
  if (!path) return 0;
  // A temporary of this program's own beside the file: two programs ending
  // at once each write and rename their own, never the other's half-written
  // one. "x" never opens a file that is already there (nor a link).
  size_t size = strlen(path) + 48;
  char *temporary = (char *)mem_alloc(size);
  int ok = 0;
  Stream *stream = nullptr;
  for (int n = 0; n < CONFIG_TEMPORARY_TRIES && !stream; n++) {
    snprintf(temporary, size, "%s.%ld.%d.tmp", path, (long)getpid(), n);
    stream = stream_open(temporary, "wbx");
  }
  if (!stream) {
    grix_log("Warning: can't write %s (%s); the old file is kept\n", path, strerror(errno));
  } else {
    ok = config_write(stream);
    if (stream_flush(stream) != 0) ok = 0;
    if (ok && fsync(fileno(stream->file)) != 0) ok = 0;
    stream_close(stream);
    if (ok) ok = rename(temporary, path) == 0;
    if (!ok) {
      grix_log("Warning: can't write %s (%s); the old file is kept\n", path, strerror(errno));
      unlink(temporary);
    }
  }
  free(temporary);
  free(path);
  return ok;
}

static int config_write(Stream *stream) {
  int ok = 1;
  auto put = [&](int written) {
    if (written < 0) ok = 0;
  };
  for (const ConfigKey &entry : config_keys) {
    switch (entry.kind) {
    case CONFIG_INT:
      put(stream_printf(stream, "%s=%d\n", entry.key, config_file_int((int *)entry.record)));
      break;
    case CONFIG_CHOICE:
      put(stream_printf(stream, "%s=%s\n", entry.key,
                        choice_text((ChoiceOption *)entry.record)));
      break;
    case CONFIG_SLIDER:
      put(stream_printf(stream, "%s=%f\n", entry.key, ((SliderOption *)entry.record)->value));
      break;
    case CONFIG_TEXT:
      put(stream_printf(stream, "%s=%s\n", entry.key, ((TextOption *)entry.record)->buffer));
      break;
    case CONFIG_GATES:
      for (int i = 0; i < GATE_COUNT; i++)
        put(stream_printf(stream, "slot%02d=%s\n", i, choice_text(&gate_options[i])));
      break;
    case CONFIG_HISTORY:
      for (int i = 0; i < SERVER_HISTORY_COUNT; i++)
        put(stream_printf(stream, "server_name_hist%02d=%s\n", i, server_name_hist[i]));
      break;
    case CONFIG_BINDINGS:
      for (int i = 0; i < BINDING_COUNT; i++) {
        const ControlBinding *binding = config_bindings[i];
        if (binding->key_name)
          put(stream_printf(stream, "%s=(k)%s\n", binding_keys[i], binding->key_name));
        else if (binding->axis_name)
          put(stream_printf(stream, "%s=(%f,%f)%s\n", binding_keys[i], binding->axis_min,
                            binding->axis_max, binding->axis_name));
        else
          // An empty key name binds nothing; with no line at all the next
          // start would bring the default key back.
          put(stream_printf(stream, "%s=(k)\n", binding_keys[i]));
      }
      break;
    }
  }
  return ok;
}

// Applies one line; 0 when it was skipped.
static int config_apply(const char *key, const char *value, int line) {
  if (strcmp(key, "ground_texture_distance") == 0) return 1;  // no longer used
  int n = numbered_key(key, "slot", GATE_COUNT);
  if (n >= 0) {
    int found = choice_find(&gate_options[n], value);
    if (found < 0) config_skip(line, "not a choice, skipped", key);
    return found >= 0;
  }
  n = numbered_key(key, "server_name_hist", SERVER_HISTORY_COUNT);
  if (n >= 0) {
    if (strlen(value) > HISTORY_VALUE_MAX) {
      config_skip(line, "too long, skipped", key);
      return 0;
    }
    strcpy(server_name_hist[n], value);
    return 1;
  }
  for (int i = 0; i < BINDING_COUNT; i++)
    if (strcmp(key, binding_keys[i]) == 0) {
      if (config_parse_binding(config_bindings[i], value)) return 1;
      config_skip(line, "axis limits must differ, skipped", key);
      return 0;
    }

  for (const ConfigKey &entry : config_keys) {
    if (entry.kind >= CONFIG_GATES || strcmp(key, entry.key) != 0) continue;
    switch (entry.kind) {
    case CONFIG_INT: {
      int number;
      if (sscanf(value, "%d", &number) != 1) {
        config_skip(line, "not a number, skipped", key);
        return 0;
      }
      *(int *)entry.record = number;
      return 1;
    }
    case CONFIG_SLIDER: {
      SliderOption *slider = (SliderOption *)entry.record;
      float number;
      int scanned = sscanf(value, "%f", &number) == 1;
      int ok = scanned;
      if (scanned) {
        float low = (float)slider->min, high = (float)slider->max;
        if (number > high) {
          number = high;
          ok = 0;
        } else if (!(number >= low)) {
          number = low;
          ok = 0;
        }
        slider->value = number;
        if (!ok) config_skip(line, "out of range, clamped", key);
      } else {
        config_skip(line, "not a number, skipped", key);
      }
      if (slider == &stability) config_apply_stability((int)stability.value);
      return ok;
    }
    case CONFIG_CHOICE: {
      ChoiceOption *choice = (ChoiceOption *)entry.record;
      if (choice == &bike) value = bike_name_alias(value);
      int found = choice_find(choice, value);
      if (found < 0) config_skip(line, "not a choice, skipped", key);
      // The bike's skins are its own; the old skin choice means nothing now.
      if (choice == &bike) skin_bike_rebuild();
      return found >= 0;
    }
    case CONFIG_TEXT: {
      TextOption *text = (TextOption *)entry.record;
      size_t length = strlen(value);
      if (length > (size_t)text->max_length) {
        length = text->max_length;
        config_skip(line, "too long, cut", key);
      }
      memcpy(text->buffer, value, length);
      text->buffer[length] = 0;
      // The caret must stay inside the text.
      if (text->cursor > (int)length) text->cursor = (int)length;
      return 1;
    }
    default:
      return 0;
    }
  }
  config_skip(line, "unknown key, skipped", key);
  return 0;
}

// NN for stem + two digits naming 0..count-1, else -1.
static int numbered_key(const char *key, const char *stem, int count) {
  size_t length = strlen(stem);
  if (strncmp(key, stem, length) != 0) return -1;
  const char *digits = key + length;
  if (digits[0] < '0' || digits[0] > '9' || digits[1] < '0' || digits[1] > '9' || digits[2])
    return -1;
  int n = (digits[0] - '0') * 10 + (digits[1] - '0');
  return n < count ? n : -1;
}

// Sets the first equal choice; -1 (value unchanged) when none is equal.
static int choice_find(ChoiceOption *option, const char *value) {
  for (int i = 0; i < option->count; i++) {
    if (strcmp(option->choices[i], value) == 0) {
      option->value = i;
      return i;
    }
  }
  return -1;
}

static void config_skip(int line, const char *why, const char *text) {
  grix_log("Warning: config line %d (%.80s): %s\n", line, text, why);
}
