// The option records with their defaults in the initialisers.
#include "menu/option.h"

#include <cstring>

// Gives the user settings their storage and start values, as records built from constants, so they
// hold usable values before any start-up code runs. A choice record keeps only an index into one
// of the text lists, which makes the order of a list part of the setting's meaning. Records whose
// lists are known only at run time begin with a short placeholder list or with no list, and
// choice_text copes with both. The control table at the end points at the key bindings instead of
// copying them, so a changed binding is seen there without rebuilding the table.
int spy = 0;
int billboard_optimize_lookahead = 8;
// Static storage starts zeroed, so each entry reads as an empty string until it is filled. An
// entry is 128 bytes, the size of server_name_buffer, so the longest line that field accepts fits
// with its terminator.
char server_name_hist[SERVER_HISTORY_COUNT][SERVER_HISTORY_SIZE];

static const char *no_yes[] = {"No", "Yes"};
static const char *skill_choices[] = {"Novice", "Amateur", "Expert"};
// The index is used as the lineup code of the gate: New Race copies it unchanged into race_lineup,
// and playback compares it with LINEUP_HUMAN. Reordering these texts would change who stands at a
// gate.
static const char *gate_choices[] = {"Empty", "Human", "Robot", "Robot (2 stroke)",
                                     "Robot (4 stroke)"};
// The explicit size ties this list to bike_skin_prefixes, which is read by the same index. If a
// name were removed without lowering BIKE_CHOICE_COUNT, the last entry would be null and CHOICE
// would still count 17 of them.
static const char *bike_choices[BIKE_CHOICE_COUNT] = {
    "tr250(2009)", "vx250f(2009)", "sz250(2009)", "wz250f(2009)", "tr250(2008)",
    "vx250f(2008)", "sz250(2008)", "wz250f(2008)", "tr250(2007)", "vx250f(2007)",
    "sz250(2007)", "wz250f(2007)", "wz250f_se(2006)", "t125", "vx125", "s125",
    "wz125"};
static const char *brake_choices[] = {"Normal", "Antilock"};
static const char *wheelie_choices[] = {"No", "Yes", "Front Only"};
static const char *dim_choices[] = {"32x32", "64x64", "128x128", "256x256", "512x512",
                                    "1024x1024"};
static const char *playback_choices[] = {"Playback Only", "Race Against"};
// Until start-up lists the machine's modes.
static const char *video_mode_start[] = {"Default Fullscreen", "Windowed"};
// Until start-up builds the skin lists.
static const char *skin_start[] = {"default"};

// Each prefix is the bike name without its year, so entries 0, 4 and 8 share "tr250-". The closing
// dash matters: without it, the prefix of wz250f would also match names that begin with wz250f_se.
const char *const bike_skin_prefixes[BIKE_CHOICE_COUNT] = {
    "tr250-", "vx250f-", "sz250-", "wz250f-", "tr250-", "vx250f-",
    "sz250-", "wz250f-", "tr250-", "vx250f-", "sz250-", "wz250f-",
    "wz250f_se-", "t125-", "vx125-", "s125-", "wz125-"};


// The count comes from sizeof, so list has to be a real array in scope here; a pointer would give
// a wrong count without an error. The trailing braces zero the rectangle.
#define CHOICE(label, list, value) {label, list, (int)(sizeof list / sizeof *list), value, {}}
// The initialiser is positional and follows the field order of SliderOption, so moving a field in
// that struct silently changes what these numbers mean. The bar's pixel positions start at 0.
#define SLIDER(label, value, step, min, max) {label, value, step, min, max, {}, 0, 0}

ChoiceOption record = CHOICE("Record Demo", no_yes, 0);
ChoiceOption skill = CHOICE("Robot Skill", skill_choices, 0);

// The number is turned into text and joined to the label, so GATE(20, 1) is labelled "Gate 20" and
// starts as Human. It has to be written as a plain number.
#define GATE(n, kind) CHOICE("Gate " #n, gate_choices, kind)
// Labels count from 1 and indices from 0: "Gate 20" is gate_options[19]. By default it is the one
// human gate, with robots at 18, 19, 21, 22 and 23 and the rest empty.
ChoiceOption gate_options[GATE_COUNT] = {
    GATE(1, 0),  GATE(2, 0),  GATE(3, 0),  GATE(4, 0),  GATE(5, 0),  GATE(6, 0),
    GATE(7, 0),  GATE(8, 0),  GATE(9, 0),  GATE(10, 0), GATE(11, 0), GATE(12, 0),
    GATE(13, 0), GATE(14, 0), GATE(15, 0), GATE(16, 0), GATE(17, 0), GATE(18, 2),
    GATE(19, 2), GATE(20, 1), GATE(21, 2), GATE(22, 2), GATE(23, 2), GATE(24, 0),
    GATE(25, 0), GATE(26, 0), GATE(27, 0), GATE(28, 0), GATE(29, 0), GATE(30, 0),
    GATE(31, 0), GATE(32, 0), GATE(33, 0), GATE(34, 0), GATE(35, 0), GATE(36, 0),
    GATE(37, 0), GATE(38, 0), GATE(39, 0), GATE(40, 0)};
#undef GATE

SliderOption laps = SLIDER("Laps", 5, 1, 0, 50);
SliderOption minutes = SLIDER("Minutes", 0, 1, 0, 60);
SliderOption ghost_fade_distance = SLIDER("Ghost Fade Distance", 10, 1, 0, 40);
ChoiceOption time_trial_abort = CHOICE("Backing Up Aborts Attempt", no_yes, 1);

ChoiceOption bike = CHOICE("Bike", bike_choices, 0);
// The four skin records share the one-entry list at first, so index 0 is their only valid value
// until their choices and count are replaced together.
ChoiceOption rider_texture = CHOICE("Riding Gear", skin_start, 0);
ChoiceOption head_texture = CHOICE("Helmet", skin_start, 0);
ChoiceOption bike_texture = CHOICE("Bike Graphics", skin_start, 0);
ChoiceOption wheel_texture = CHOICE("Wheel Graphics", skin_start, 0);
ChoiceOption arcade = CHOICE("Arcade Physics", no_yes, 1);
ChoiceOption front_brake = CHOICE("Front Brake", brake_choices, 1);
ChoiceOption rear_brake = CHOICE("Rear Brake", brake_choices, 0);
ChoiceOption stop_wheelies = CHOICE("Stop Wheelies", wheelie_choices, 0);
ChoiceOption auto_shift = CHOICE("Automatic Shifting", no_yes, 1);
ChoiceOption auto_dab = CHOICE("Dab When Stopped", no_yes, 1);
ChoiceOption sticky_dab = CHOICE("Sticky Sit/Dab", no_yes, 0);
ChoiceOption reverse_steering = CHOICE("Reversed Steering", no_yes, 1);
ChoiceOption lean_indicator = CHOICE("Lean Indicator", no_yes, 1);
SliderOption stability = SLIDER("Stability", 100, 1, 0, 100);
SliderOption auto_clutch_rpms = SLIDER("Auto Clutch RPMs", 5000, 100, 0, 5000);
SliderOption brake_torque = SLIDER("Braking Torque (Front)", 250, 10, 0, 500);
SliderOption rear_brake_torque = SLIDER("Braking Torque (Rear)", 250, 10, 0, 500);
SliderOption max_dab_speed = SLIDER("Max Dab Speed (MPH)", 20, 1, 10, 20);

static char name_buffer[64] = "Zur Ididodezu";
static char number_buffer[4] = "999";
static char server_name_buffer[128] = "localhost";
static char console_input_buffer[120];
// The limit is one less than the buffer size, 63 against 64 bytes here, which leaves room for the
// terminator. The same holds for the three fields below; change the two numbers together.
TextOption name = {"Name", 63, name_buffer, 0, 1, {}};
TextOption number = {"Number", 3, number_buffer, 0, 0, {}};
TextOption server_name = {"Server", 127, server_name_buffer, 0, 1, {}};
TextOption console_input = {"> ", 119, console_input_buffer, 0, 1, {}};

SliderOption leveling = SLIDER("Leveling", 20, 1, 0, 100);
SliderOption roll_damping = SLIDER("Roll Damping", 60, 1, 0, 100);
SliderOption roll_limit_angle = SLIDER("Roll Limit Angle", 45, 1, 0, 180);
SliderOption roll_limit_factor = SLIDER("Roll Limit Factor", 10, 1, 0, 64);
SliderOption steering_damping = SLIDER("Steering Damping", 45, 1, 0, 100);
SliderOption steering_strength = SLIDER("Steering Strength", 75, 1, 0, 100);
SliderOption max_steering_force = SLIDER("Max Steering Force", 400, 5, 0, 1000);
// Steps that are powers of two, such as 0.125, add up without rounding error, so eight steps from
// 0 land exactly on 1.
SliderOption direct_steering = SLIDER("Direct Steering", 1, 0.125, 0, 1);
SliderOption slow_damping_speed = SLIDER("Slow Damping Speed", 40, 1, 0, 100);
SliderOption slow_damping_factor = SLIDER("Slow Damping Factor", 2, 0.25, 1, 10);
SliderOption land_damping_falloff = SLIDER("Landing Damping Falloff", 0.25, 0.0625, 0, 0.5);
SliderOption land_damping_factor = SLIDER("Landing Damping Factor", 2, 0.25, 1, 3);

SliderOption front_sprocket_adjustment = SLIDER("Countershaft Sprocket", 0, 1, -2, 2);
SliderOption rear_sprocket_adjustment = SLIDER("Rear Sprocket", 0, 1, -2, 2);
SliderOption fork_compression_adjustment = SLIDER("Fork Compression Damping", 50, 1, 0, 100);
SliderOption fork_rebound_adjustment = SLIDER("Fork Rebound Damping", 50, 1, 0, 100);
SliderOption fork_spring_rate_adjustment = SLIDER("Fork Spring Rate", 50, 1, 0, 100);
SliderOption fork_preload_adjustment = SLIDER("Fork Preload", 50, 1, 0, 100);
SliderOption fork_oil_level_adjustment = SLIDER("Fork Oil Level", 50, 1, 0, 100);
SliderOption shock_compression_adjustment = SLIDER("Shock Compression Damping", 50, 1, 0, 100);
SliderOption shock_rebound_adjustment = SLIDER("Shock Rebound Damping", 50, 1, 0, 100);
SliderOption shock_spring_rate_adjustment = SLIDER("Shock Spring Rate", 50, 1, 0, 100);
SliderOption shock_preload_adjustment = SLIDER("Shock Preload", 50, 1, 0, 100);
SliderOption rider_yspring = SLIDER("Rider Vertical Spring", 50, 1, 0, 100);
SliderOption rider_ydamping = SLIDER("Rider Vertical Damping", 50, 1, 0, 100);
SliderOption rider_zspring = SLIDER("Rider Forward Spring", 50, 1, 0, 100);
SliderOption rider_zdamping = SLIDER("Rider Forward Damping", 50, 1, 0, 100);
// The default is also the minimum, so this can only be raised, by 17 steps of 0.01 up to 0.5.
// Since 0.01 has no exact binary form, compare values reached by stepping with a tolerance.
SliderOption rider_mass_distribution = SLIDER("Rider Mass Distribution", 0.33, 0.01, 0.33, 0.5);

ChoiceOption video_mode = CHOICE("Video Mode", video_mode_start, 0);
// The value is an index and not a size: index 2 is "128x128", which is 32 doubled twice.
ChoiceOption ground_texture_dim = CHOICE("Ground Texture Resolution", dim_choices, 2);
ChoiceOption ground_mipmaps = CHOICE("Enable Ground Mipmaps", no_yes, 0);
ChoiceOption use_fbo = CHOICE("Use Framebuffer Objects", no_yes, 0);
ChoiceOption use_shader = CHOICE("Use Shader Programs", no_yes, 0);
ChoiceOption lens_flare = CHOICE("Enable Lens Flares", no_yes, 1);
ChoiceOption hide_rider = CHOICE("Hide 1st Person Rider", no_yes, 0);
ChoiceOption rigid_camera = CHOICE("Rigid 3rd person camera", no_yes, 0);
SliderOption ground_detail = SLIDER("Ground Geometric Detail", 50, 1, 0, 100);
SliderOption ground_texture_detail = SLIDER("Ground Texture Levels", 9, 1, 0, 10);
SliderOption model_detail = SLIDER("Model Geometric Detail", 50, 1, 0, 100);
SliderOption model_texture_detail = SLIDER("Model Texture Detail", 9, 1, 0, 10);
SliderOption roost_density = SLIDER("Roost Density", 250, 10, 0, 1000);
SliderOption fov = SLIDER("Field Of View", 110, 1, 10, 170);
SliderOption first_person_height = SLIDER("1st Person Height", 0, 0.03125, 0, 1);
SliderOption first_person_angle = SLIDER("1st Person Angle", 0, 1, 0, 40);
SliderOption volume = SLIDER("Volume", 10, 1, 0, 10);

ChoiceOption playback_mode = CHOICE("Playback Mode", playback_choices, 0);

// Written out by hand because CHOICE needs an array to count. With a count of 0 even value 0 is
// out of range, so code that steps through the list must test the count first.
ChoiceOption track_choice = {"Track", nullptr, 0, 0, {}};

#undef CHOICE
#undef SLIDER

// Only the key's name is set. The code stays 0, meaning none, so a name has to be resolved to a
// code before the binding can match a key press; no axis is bound.
#define BINDING(label, key) {label, key, 0, nullptr, nullptr, 0, 0, {}}
ControlBinding throttle_key = BINDING("Throttle", "x");
ControlBinding front_brake_key = BINDING("Front Brake", "c");
ControlBinding rear_brake_key = BINDING("Rear Brake", "v");
ControlBinding left_key = BINDING("Left", "left");
ControlBinding right_key = BINDING("Right", "right");
ControlBinding clutch_key = BINDING("Clutch", "z");
ControlBinding upshift_key = BINDING("Upshift", "up");
ControlBinding downshift_key = BINDING("Downshift", "down");
ControlBinding dab_key = BINDING("Sit/Dab", "right ctrl");
ControlBinding back_up_key = BINDING("Back up", "b");
ControlBinding lean_forward_key = BINDING("Lean Forward", "n");
ControlBinding lean_backward_key = BINDING("Lean Backward", "m");
ControlBinding pause_key = BINDING("Pause", "pause");
ControlBinding step_key = BINDING("Step", ".");
ControlBinding rewind_key = BINDING("Rewind", "\\");
ControlBinding skip_key = BINDING("Skip", "/");
ControlBinding prev_key = BINDING("Previous Bike", "[");
ControlBinding next_key = BINDING("Next Bike", "]");
ControlBinding console_key = BINDING("Chat", "t");
ControlBinding screenshot_key = BINDING("Screenshot", "s");
#undef BINDING

// The null test covers a record without a list, and the range test covers a stale index, such as
// value 5 after the list shrank to 5 entries. The result points into the list and is not the
// caller's to free.
const char *choice_text(const ChoiceOption *option) {
  if (!option->choices || option->value < 0 || option->value >= option->count) return "";
  return option->choices[option->value];
}

// Opposed controls share an action with opposite signs, so left and right held fully together add
// 1 and -1 and cancel out. Twelve rows are followed by the null binding at which a reader stops; a
// new row needs RIDER_CONTROL_COUNT raised as well.
const ControlMapping rider_control_table[RIDER_CONTROL_COUNT + 1] = {
    {&left_key, CONTROL_STEER, 1, 0},
    {&right_key, CONTROL_STEER, -1, 0},
    {&throttle_key, CONTROL_THROTTLE, 1, 0},
    {&front_brake_key, CONTROL_FRONT_BRAKE, 1, 0},
    {&rear_brake_key, CONTROL_REAR_BRAKE, 1, 0},
    {&upshift_key, CONTROL_SHIFT, 1, 0},
    {&downshift_key, CONTROL_SHIFT, -1, 0},
    {&clutch_key, CONTROL_CLUTCH, 1, 0},
    {&dab_key, CONTROL_DAB, 1, 0},
    {&back_up_key, CONTROL_BACK_UP, 1, 0},
    {&lean_forward_key, CONTROL_LEAN, -1, 0},
    {&lean_backward_key, CONTROL_LEAN, 1, 0},
    {nullptr, 0, 0, 0},
};
