// The static table of bike models: geometry, masses, suspension ranges,
// gearing, torque curves and part file names of every motorcycle the game
// offers. A running bike works from its own copy of its record.
//
// Units: feet, slugs, seconds, radians, pounds-force; y up, forward -z,
// right +x. Positions are in the bike's reference pose: x = 0 its centre
// plane, y = 0 about ground level, z growing toward the rear.
#pragma once

#include <cstdint>

struct WheelGeometry {
  float pos[3];        // axle position in the reference pose
  float torus_radius;  // circle through the tyre tube's centre
  float tyre_radius;   // tyre tube
  float tyre_mass;
  float hub_radius;
  float hub_mass;
};

enum {
  BIKE_MODEL_COUNT = 18,
  BIKE_GEARS = 6,
  BIKE_TORQUE_POINTS = 50,  // torque at 0, 500, ..., 24500 rpm
  BIKE_ALIAS_COUNT = 4,
  RIDER_REST_JOINTS = 9,
};

enum {
  ENGINE_FOUR_STROKE = 0,
  ENGINE_TWO_STROKE = 1,
};

constexpr float BIKE_TORQUE_RPM_STEP = 500.0f;

struct BikeModel {
  const char *name;  // model key
  WheelGeometry front_wheel_geometry;
  WheelGeometry rear_wheel_geometry;
  float frame_pos[3];
  float frame_mass;    // without the rider, slug
  float frame_box[3];  // sides of the frame's mass box
  float fork_upper_pos[3];  // also the steering anchor
  float swingarm_pos[3];
  float swingarm_pivot[3];
  float fork_lower_pos[3];
  float fork_leg_spacing;
  float fork_length;  // the mass cylinders are 2/3 of it
  float fork_mass;    // one fork body's pair of legs
  float fork_spring_range[2];     // lbf/ft at setting 0 and 1
  float fork_preload_range[2];    // ft
  float fork_oil_level_range[2];  // ft
  float fork_compression_base;
  float fork_rebound_base;
  float fork_travel;    // ft
  float swingarm_mass;  // each of its two mass boxes
  float shock_spring_range[2];
  float shock_preload_range[2];
  float shock_compression_base;
  float shock_rebound_base;
  float swingarm_travel;  // rad
  float shock_ratio;      // leverage at full extension
  float shock_ratio_end;  // leverage over the swingarm travel
  float primary_ratio;
  float front_sprocket;  // teeth
  float rear_sprocket;
  float gear_ratios[BIKE_GEARS];  // <= 0: no such gear
  float engine_inertia;           // slug ft^2
  float torque_closed[BIKE_TORQUE_POINTS];  // ft lbf
  float torque_open[BIKE_TORQUE_POINTS];
  float downshift_rpm;
  float upshift_rpm;
  float rpm_limit;
  int32_t engine_kind;  // ENGINE_FOUR_STROKE or ENGINE_TWO_STROKE
  float rider_travel_axis[3];  // version-4 state frames only
  float rider_pos[3];
  float rider_travel_range[2];
  float rider_mass;
  const char *frame_model_path;
  const char *frame_shape_path;
  const char *bike_texture_path;
  const char *fork_upper_model_path;
  const char *fork_upper_shape_path;
  const char *fork_lower_model_path;
  const char *fork_lower_shape_path;
  const char *swingarm_model_path;
  const char *swingarm_shape_path;
  const char *front_wheel_model_path;
  const char *front_wheel_shape_path;
  const char *rear_wheel_model_path;
  const char *rear_wheel_shape_path;
  const char *wheel_texture_path;
  const char *head_model_path;
  const char *head_texture_path;
  const char *rider_body_model_path;
  const char *rider_body_fp_model_path;  // first-person body
  const char *rider_shape_path;
  const char *rider_texture_path;
  const char *side_plates_model_path;
  const char *front_plate_model_path;
  const char *rider_plate_model_path;
  float head_point[3];
  float shoulder_points[2][3];  // left, right
  float hip_points[2][3];
  float grip_points[2][3];  // in the fork-upper body's frame
  float peg_points[2][3];
  float arm_lengths[2];  // upper arm, forearm
  float leg_lengths[2];  // thigh, shin
  const float (*rest_joints)[3];  // rider_rest_joints
};

struct BikeNameAlias {
  const char *old_name;
  const char *name;
};

// Newest first, null-terminated.
extern const BikeModel *const bike_models[BIKE_MODEL_COUNT + 1];
extern const BikeNameAlias bike_name_aliases[BIKE_ALIAS_COUNT];
// Bind-pose pivots of the rider body mesh's nine bones, in rider-mesh
// coordinates: forearms, upper arms, shins, thighs (left, right each), torso.
extern const float rider_rest_joints[RIDER_REST_JOINTS][3];

// The model whose key is exactly `name`, or NULL.
const BikeModel *bike_model_find(const char *name);
// The current key of an old model name, or the name itself.
const char *bike_name_alias(const char *name);

// Workshop units for the set-up menus: the setting clamped to 0..1 and
// interpolated over the model's range.
float bike_model_fork_spring_rate(const BikeModel *model, float s);   // kg/mm per leg
float bike_model_fork_preload(const BikeModel *model, float s);       // mm
float bike_model_fork_oil_level(const BikeModel *model, float s);     // mm
float bike_model_shock_spring_rate(const BikeModel *model, float s);  // kg/mm
float bike_model_shock_preload(const BikeModel *model, float s);      // mm
float bike_model_front_sprocket(const BikeModel *model);
float bike_model_rear_sprocket(const BikeModel *model);
