// The option records: every user setting lives in one statically initialised
// record that the menus draw and edit and the rest of the program reads. The
// records are the settings; there is no copy of the values anywhere else.
#pragma once

#include "base/grow_array.h"
#include "platform/grix.h"

// One of a list of texts. Run-time lists (tracks, video modes, skins) point
// choices at the storage of the GrowArray their builder fills.
struct ChoiceOption {
  const char *label;
  const char **choices;
  int count;
  int value;  // 0 <= value < count
  int rect[4];
};

// A number with a range; the widget steps it by step.
struct SliderOption {
  const char *label;
  double value;
  double step;
  double min;
  double max;
  int rect[4];
  int track_x0, track_x1;  // the bar's pixels, for clicks on it
};

// An editable line; buffer holds max_length + 1 bytes.
struct TextOption {
  const char *label;
  int max_length;
  char *buffer;
  int cursor;
  int insert_mode;  // fixed per field
  int rect[4];
};

// A key or an analog axis bound to an action; at most one of the two names
// is set. Names are interned and never freed.
struct ControlBinding {
  const char *label;
  const char *key_name;
  int key_code;  // 0 = none
  const char *axis_name;
  GrixAxis *axis;  // none until resolved
  float axis_min;  // axis position (raw / 32768) that reads 0
  float axis_max;  // position that reads 1; negative: the negative direction
  int rect[4];
};

struct MenuButton {
  const char *label;
  int rect[4];
};

enum {
  GATE_COUNT = 40,
  SERVER_HISTORY_COUNT = 16,
  SERVER_HISTORY_SIZE = 128,
  BIKE_CHOICE_COUNT = 17,
  BINDING_COUNT = 20,
};

// Plain settings the configuration file also keeps (xres, yres, draw_fps,
// draw_time and draw_ping belong to the command line).
extern int spy;
extern int billboard_optimize_lookahead;
extern char server_name_hist[SERVER_HISTORY_COUNT][SERVER_HISTORY_SIZE];

// New Race
extern ChoiceOption record;
extern ChoiceOption skill;
extern ChoiceOption gate_options[GATE_COUNT];
extern SliderOption laps;
extern SliderOption minutes;
// Time Trial
extern SliderOption ghost_fade_distance;
extern ChoiceOption time_trial_abort;
// Bike Setup
extern ChoiceOption bike;
extern ChoiceOption rider_texture;
extern ChoiceOption head_texture;
extern ChoiceOption bike_texture;
extern ChoiceOption wheel_texture;
extern ChoiceOption arcade;
extern ChoiceOption front_brake;
extern ChoiceOption rear_brake;
extern ChoiceOption stop_wheelies;
extern ChoiceOption auto_shift;
extern ChoiceOption auto_dab;
extern ChoiceOption sticky_dab;
extern ChoiceOption reverse_steering;
extern ChoiceOption lean_indicator;
extern SliderOption stability;
extern SliderOption auto_clutch_rpms;
extern SliderOption brake_torque;
extern SliderOption rear_brake_torque;
extern SliderOption max_dab_speed;
extern TextOption name;
extern TextOption number;
// Advanced Stability Setup
extern SliderOption leveling;
extern SliderOption roll_damping;
extern SliderOption roll_limit_angle;
extern SliderOption roll_limit_factor;
extern SliderOption steering_damping;
extern SliderOption steering_strength;
extern SliderOption max_steering_force;
extern SliderOption direct_steering;
extern SliderOption slow_damping_speed;
extern SliderOption slow_damping_factor;
extern SliderOption land_damping_falloff;
extern SliderOption land_damping_factor;
// Suspension and Gearing
extern SliderOption front_sprocket_adjustment;
extern SliderOption rear_sprocket_adjustment;
extern SliderOption fork_compression_adjustment;
extern SliderOption fork_rebound_adjustment;
extern SliderOption fork_spring_rate_adjustment;
extern SliderOption fork_preload_adjustment;
extern SliderOption fork_oil_level_adjustment;
extern SliderOption shock_compression_adjustment;
extern SliderOption shock_rebound_adjustment;
extern SliderOption shock_spring_rate_adjustment;
extern SliderOption shock_preload_adjustment;
extern SliderOption rider_yspring;
extern SliderOption rider_ydamping;
extern SliderOption rider_zspring;
extern SliderOption rider_zdamping;
extern SliderOption rider_mass_distribution;
// Graphics/Sound Setup
extern ChoiceOption video_mode;
extern ChoiceOption ground_texture_dim;
extern ChoiceOption ground_mipmaps;
extern ChoiceOption use_fbo;
extern ChoiceOption use_shader;
extern ChoiceOption lens_flare;
extern ChoiceOption hide_rider;
extern ChoiceOption rigid_camera;
extern SliderOption ground_detail;
extern SliderOption ground_texture_detail;
extern SliderOption model_detail;
extern SliderOption model_texture_detail;
extern SliderOption roost_density;
extern SliderOption fov;
extern SliderOption first_person_height;
extern SliderOption first_person_angle;
extern SliderOption volume;
// Playback Race
extern ChoiceOption playback_mode;
// Multiplayer
extern TextOption server_name;
// No configuration key: filled at start-up, and the console's line.
extern ChoiceOption track_choice;
extern TextOption console_input;

// Customize Controls, in screen order.
extern ControlBinding throttle_key;
extern ControlBinding front_brake_key;
extern ControlBinding rear_brake_key;
extern ControlBinding left_key;
extern ControlBinding right_key;
extern ControlBinding clutch_key;
extern ControlBinding upshift_key;
extern ControlBinding downshift_key;
extern ControlBinding dab_key;
extern ControlBinding back_up_key;
extern ControlBinding lean_forward_key;
extern ControlBinding lean_backward_key;
extern ControlBinding pause_key;
extern ControlBinding step_key;
extern ControlBinding rewind_key;
extern ControlBinding skip_key;
extern ControlBinding prev_key;
extern ControlBinding next_key;
extern ControlBinding console_key;
extern ControlBinding screenshot_key;

// The bike choices are bike model names; the skin prefix of each, same order.
extern const char *const bike_skin_prefixes[BIKE_CHOICE_COUNT];

// The choice text shown for a record's current value ("" when out of range).
const char *choice_text(const ChoiceOption *option);

// The rider controls: each binding adds scale x value (0..1) to one action's
// sum per step.
enum ControlAction {
  CONTROL_STEER,
  CONTROL_THROTTLE,
  CONTROL_FRONT_BRAKE,
  CONTROL_REAR_BRAKE,
  CONTROL_SHIFT,
  CONTROL_CLUTCH,
  CONTROL_DAB,
  CONTROL_BACK_UP,
  CONTROL_LEAN,
  CONTROL_COUNT,
};

struct ControlMapping {
  ControlBinding *binding;  // none ends the table
  int action;
  float scale;
  float value;
};

enum { RIDER_CONTROL_COUNT = 12 };
extern const ControlMapping rider_control_table[RIDER_CONTROL_COUNT + 1];
