// The rider record: one bike and its rider in a race slot, with its own copy
// of the bike model, the rig of bodies and joints, the wheel contacts, the
// control inputs, drivetrain state, set-up values, the lap list, line and
// computer-rider state, resources and rider aids. The display, menus and
// network reach it through the accessors below; the bike, race, timing and
// computer-rider code use its fields directly.
#pragma once

#include <ode/ode.h>

#include <cstdint>

#include "base/grow_array.h"
#include "bike/bike_model.h"
#include "gfx/shape.h"

struct Mesh;

enum {
  MAX_RIDERS = 40,
  RIDER_BODIES = 7,
  RIDER_JOINTS = 6,
  RIDER_NUMBER_SIZE = 8,  // seven characters and the terminator
  RIDER_VEL_HISTORY = 4,
  RIDER_DRIVEN_LINES = 4,
  // Bytes of one recorded line sample (the line store's record).
  LINE_SAMPLE_SIZE = 20,
  // A lap marker that the clock has not fixed yet.
  RACE_LAP_UNSET = 1000000,
};

// Rig bodies, in their fixed order.
enum {
  BODY_FRAME = 0,
  BODY_FRONT_WHEEL = 1,
  BODY_REAR_WHEEL = 2,
  BODY_FORK_UPPER = 3,
  BODY_FORK_LOWER = 4,
  BODY_SWINGARM = 5,
  BODY_RIDER = 6,
};

// Rig joints, in their fixed order.
enum {
  JOINT_FRONT_AXLE = 0,
  JOINT_REAR_AXLE = 1,
  JOINT_STEERING = 2,
  JOINT_FORK_SLIDER = 3,
  JOINT_SWINGARM = 4,
  JOINT_RIDER = 5,
};

enum {
  RIDER_KIND_LOCAL = 0,   // this machine's controls
  RIDER_KIND_REMOTE = 1,  // state from the network or a replay; not simulated
  RIDER_KIND_ROBOT = 2,   // computer rider
};

enum {
  RIDER_FLAG_FREE_STEER = 0x01,
  RIDER_FLAG_STOP_WHEELIES_REAR = 0x02,
  RIDER_FLAG_STOP_WHEELIES_FRONT = 0x04,
  RIDER_FLAG_FRONT_ANTILOCK = 0x08,
  RIDER_FLAG_REAR_ANTILOCK = 0x10,
  RIDER_FLAG_AUTO_SHIFT = 0x20,
  RIDER_FLAG_AUTO_DAB = 0x40,
  RIDER_FLAG_ARCADE = 0x80,
  RIDER_FLAGS_DEFAULT = 0x0D,
};

constexpr float DAB_SPEED_BASE = 15.0f;

// A contact of a body with the ground or another solid, and the force the
// contact joint put on it in the last world step.
struct ContactPoint {
  float point[3];
  float velocity[3];  // of the point on the first body
  float normal[3];
  float depth;  // > 0 touching
  dJointFeedback feedback;
};

// A wheel's torus and its current ground contact.
struct WheelContact {
  dBodyID body;
  float axis[3];  // axle in body coordinates, (1, 0, 0)
  float torus_radius;
  float tyre_radius;
  ContactPoint contact;
};

struct RiderFoot {
  float position[3];
  float velocity[3];
};

struct Rider {
  BikeModel model;
  dBodyID bodies[RIDER_BODIES];
  dJointID joints[RIDER_JOINTS];
  dJointFeedback joint_feedback[RIDER_JOINTS];
  WheelContact front_wheel;
  WheelContact rear_wheel;

  // Controls.
  float throttle;     // 0..1
  float clutch;       // 0..1, 1 = fully engaged
  float front_brake;  // 0..1
  float rear_brake;   // 0..1
  float steer;        // -1..1
  float dab;          // 0..1
  float dab_position; // 0..1, how far the foot is out
  float back_up;      // 0..1
  float lean;         // -1 forward .. 1 backward

  // Drivetrain.
  int32_t gear;         // 0..5, 0 = first
  int32_t shift_input;  // last request -1, 0, +1
  float drive_windup;
  float engine_speed;  // rad/s
  float engine_inertia;

  // Set-up.
  float final_drive;
  float fork_compression;
  float fork_rebound;
  float fork_spring_rate;
  float fork_preload;
  float fork_oil_level;
  float shock_compression;
  float shock_rebound;
  float shock_spring_rate;
  float shock_preload;
  float rider_yspring;
  float rider_ydamping;
  float rider_zspring;
  float rider_zdamping;

  // Timing and lines.
  int32_t gates_passed;
  GrowArray lap_ticks;     // int32 tick per gate passed, -1 = none
  GrowArray recording[2];  // line samples, one per section parity
  int32_t recording_canceled;
  GrowArray autopilot_line;
  int32_t autopilot_section;
  int32_t autopilot_sample;
  int32_t autopilot_advance_tick;
  int32_t autopilot_countdown;
  int32_t personality;  // 1..4, 0 = none
  float autopilot_start_time;
  float autopilot_throttle;
  int32_t autopilot_limit_tick;
  int32_t driven_line_ids[RIDER_DRIVEN_LINES];
  float total_mass;

  // Stability set-up.
  float roll_damping;
  float leveling;
  float roll_limit_factor;
  float roll_limit_angle;
  float steering_damping;
  float steering_strength;
  float max_steering_force;
  float direct_steering;
  float slow_damping_speed;
  float slow_damping_factor;
  float land_damping_falloff;
  float land_damping_factor;
  float auto_clutch_rpms;
  float brake_torque;
  float rear_brake_torque;
  float max_dab_speed;

  // Resources: models and shape instances by pointer, textures by GL id
  // (0 = none; every texture id is 0 when headless).
  Mesh *frame_model;
  ShapeInstance *frame_shape;
  int32_t bike_texture;
  int32_t bike_normal_map;
  int32_t bike_specular_map;
  Mesh *fork_upper_model;
  ShapeInstance *fork_upper_shape;
  Mesh *fork_lower_model;
  ShapeInstance *fork_lower_shape;
  Mesh *swingarm_model;
  ShapeInstance *swingarm_shape;
  Mesh *front_wheel_model;
  ShapeInstance *front_wheel_shape;
  Mesh *rear_wheel_model;
  ShapeInstance *rear_wheel_shape;
  int32_t wheel_texture;
  int32_t wheel_normal_map;
  int32_t wheel_specular_map;
  Mesh *head_model;
  Mesh *rider_body_model;
  Mesh *rider_body_fp_model;
  ShapeInstance *rider_shape;
  int32_t head_texture;
  int32_t head_normal_map;
  int32_t head_specular_map;
  int32_t rider_texture;
  int32_t rider_normal_map;
  int32_t rider_specular_map;
  Mesh *side_plates_model;
  Mesh *front_plate_model;
  Mesh *rider_plate_model;
  int32_t number_texture;

  char number[RIDER_NUMBER_SIZE];
  int32_t slot;
  int32_t last_contact_tick;
  int32_t down_state;  // 0 up, 1 went down since its last gate, 2 counted
  float landing_damping;
  int32_t crash_timer;  // ticks left; > 0 = crashed
  RiderFoot feet[2];    // left, right
  float rider_vel_history[RIDER_VEL_HISTORY][3];
  int32_t finished;
  float recovery;  // 1000 = normal
  float prev_pos[RIDER_BODIES][3];
  float saved_lvel[RIDER_BODIES][3];
  float saved_avel[RIDER_BODIES][3];
  uint8_t flags;

  // The data names of the four textures in use (interned), so they can be
  // told and passed on even when no GL name was made for them.
  const char *bike_texture_name;
  const char *wheel_texture_name;
  const char *rider_texture_name;
  const char *head_texture_name;
  // What the number plate added to texture_memory_used.
  int32_t number_texture_bytes;
  // Where each body's mass centre lies from its part's reference point, in
  // body coordinates; the bodies stand there (0 for the table's models up to
  // rounding).
  double mass_offset[RIDER_BODIES][3];
};

extern Rider *rider_table[MAX_RIDERS];
extern int32_t rider_kinds[MAX_RIDERS];

// The live classification entry that the finished test reads.
struct RaceOrderEntry {
  int32_t slot;
  int32_t gates_passed;
  int32_t last_gate_tick;
};

// The race clock in ticks: the simulation reads it, the race step advances it.
extern int race_tick;

// Read by the lap rules. The track load sets the gate counts and the race
// set-up and classification the rest; each has a neutral value until then.
extern int checkpoint_count;       // 0 = the track has no timing gates
extern int first_lap_gate_count;   // F
extern int normal_lap_gate_count;  // N
extern int race_start_tick;
extern int race_finish_lap;
extern int race_order_count;
extern RaceOrderEntry race_order[MAX_RIDERS];

// Read accessors.
dBodyID rider_get_frame_body(const Rider *rider);
dBodyID rider_get_rider_body(const Rider *rider);
float rider_get_throttle(const Rider *rider);
float rider_get_clutch(const Rider *rider);
int rider_get_gear(const Rider *rider);
const char *rider_get_model_name(const Rider *rider);
const char *rider_get_number(const Rider *rider);
int rider_is_two_stroke(const Rider *rider);
const char *rider_get_rider_texture_name(const Rider *rider);
const char *rider_get_head_texture_name(const Rider *rider);
const char *rider_get_bike_texture_name(const Rider *rider);
const char *rider_get_wheel_texture_name(const Rider *rider);
int rider_get_gates_passed(const Rider *rider);
int rider_get_gate_tick(const Rider *rider, int i);
int rider_get_laps_completed(const Rider *rider);
float rider_get_lap_time(const Rider *rider, int n);
int rider_check_finished(Rider *rider);
int rider_is_down(const Rider *rider);
float rider_get_rpm_limit(const Rider *rider);

// Control setters.
void rider_set_throttle(Rider *rider, float v);
void rider_set_clutch(Rider *rider, float v);
void rider_set_front_brake(Rider *rider, float v);
void rider_set_rear_brake(Rider *rider, float v);
void rider_set_steer(Rider *rider, float v);
void rider_set_dab(Rider *rider, float v);
void rider_set_back_up(Rider *rider, float v);
void rider_set_lean(Rider *rider, float v);
// request -1 down, 0 none, +1 up; acts on a change of request only.
void rider_shift(Rider *rider, int request);

// Set-up setters.
void rider_set_stop_wheelies(Rider *rider, int mode);
void rider_set_front_antilock(Rider *rider, int on);
void rider_set_rear_antilock(Rider *rider, int on);
void rider_set_auto_shift(Rider *rider, int on);
void rider_set_auto_dab(Rider *rider, int on);
void rider_set_arcade(Rider *rider, int on);
void rider_set_roll_damping(Rider *rider, float v);
void rider_set_leveling(Rider *rider, float v);
void rider_set_roll_limit_factor(Rider *rider, float v);
void rider_set_roll_limit_angle(Rider *rider, float v);
void rider_set_steering_damping(Rider *rider, float v);
void rider_set_steering_strength(Rider *rider, float v);
void rider_set_max_steering_force(Rider *rider, float v);
void rider_set_direct_steering(Rider *rider, float v);
void rider_set_slow_damping_speed(Rider *rider, float v);
void rider_set_slow_damping_factor(Rider *rider, float v);
void rider_set_land_damping_falloff(Rider *rider, float v);
void rider_set_land_damping_factor(Rider *rider, float v);
void rider_set_auto_clutch_rpms(Rider *rider, float v);
void rider_set_brake_torque(Rider *rider, float v);
void rider_set_rear_brake_torque(Rider *rider, float v);
void rider_set_max_dab_speed(Rider *rider, float v);
void rider_set_sprocket_adjustment(Rider *rider, float front, float rear);
void rider_set_fork_adjustment(Rider *rider, float compression, float rebound, float spring,
                               float preload, float oil_level);
void rider_set_shock_adjustment(Rider *rider, float compression, float rebound, float spring,
                                float preload);
void rider_set_rider_spring(Rider *rider, float y, float z);
void rider_set_rider_damping(Rider *rider, float y, float z);
void rider_set_mass_distribution(Rider *rider, float x);

// Lap-list writers.
void rider_set_gate_tick(Rider *rider, int i, int tick);
void rider_set_gates_passed(Rider *rider, int n);
