/*
 * Builds the table of bike models at compile time and answers lookups on it. A row of BIKE_ROWS
 * holds what differs from bike to bike; make_model expands it with the shared geometry and the
 * values chosen by engine kind, and fill_closed and fill_open generate its two torque curves. The
 * finished records are constants reached through the pointer list bike_models, so nothing here
 * changes at run time. Old names go through bike_name_alias before bike_model_find, and the
 * setting functions at the end only convert ranges for display.
 */
#include "bike/bike_model.h"

#include <cstring>

// Rows come in left and right pairs with mirrored x, the torso last on the centre plane.
// make_model stores a pointer to this table in each record, so a change here reaches all models.
const float rider_rest_joints[RIDER_REST_JOINTS][3] = {
    {-1.456f, 0.875f, 0.01f}, {1.456f, 0.875f, 0.01f},  {-0.556f, 0.875f, 0.01f},
    {0.556f, 0.875f, 0.01f},  {-0.269f, -2.208f, 0.01f}, {0.269f, -2.208f, 0.01f},
    {-0.269f, -0.88f, 0.01f}, {0.269f, -0.88f, 0.01f},  {0.0f, -0.88f, 0.01f},
};

// The bare names lead to the 2008 rows, not to the newest ones. A target has to match a key in
// BIKE_ROWS letter for letter, or bike_model_find returns null for it.
const BikeNameAlias bike_name_aliases[BIKE_ALIAS_COUNT] = {
    {"tr250", "tr250(2008)"},
    {"vx250f", "vx250f(2008)"},
    {"sz250", "sz250(2008)"},
    {"wz250f", "wz250f(2008)"},
};

namespace {

// The part files of one family of models.
struct BikeAssets {
  const char *frame_model;
  const char *texture;
  const char *fork_upper_model;
  const char *fork_lower_model;
  const char *swingarm_model;
  const char *side_plates_model;
  const char *front_plate_model;
};

// Adjacent string literals are joined, so stem must be a literal: "tr250" gives "@tr250_frame.km".
// The texture is a separate argument because two rows can share parts and differ in texture, as
// wz250f and wz250f_se do. The order of the values must follow the members of BikeAssets.
#define BIKE_ASSETS(stem, texture)                                                     \
  BikeAssets {                                                                         \
    "@" stem "_frame.km", texture, "@" stem "_fork_upper.km", "@" stem "_fork_lower.km", \
        "@" stem "_swingarm.km", "@" stem "_side_plates.km", "@" stem "_front_plate.km" \
  }

// Rows are filled by position, so moving or inserting a member here means changing each row of
// BIKE_ROWS with it.
struct BikeRow {
  const char *key;
  BikeAssets assets;
  int four_stroke;
  float primary;
  float front_sprocket, rear_sprocket;
  float gears[BIKE_GEARS];
  float rpm_limit;
  float peak_torque;
  float peak_rpm;
  int short_tail;  // 0 at index 28, then the tail one step later
};

// The two curves given point by point; the others are shaped after the one
// of their engine kind.
constexpr float FOUR_STROKE_OPEN[BIKE_TORQUE_POINTS] = {
    5,     5,     5,     5,     5,     6.4f,  7.9f,  9.4f,  10.8f, 12.3f,
    13.8f, 15.3f, 16.3f, 17.76f, 19.1f, 19.9f, 20.27f, 20.39f, 20.23f, 19.99f,
    19.21f, 18.69f, 18.23f, 17.21f, 16.61f, 15.92f, 15.21f, 13.97f, 0,    -1,
    -2,    -2,    -3,    -3,    -4,    -4,    -5,    -5,    -6,    -6,
    -7,    -7,    -8,    -8,    -9,    -9,    -10,   -10,   -11,   -11};
// Index 17 is 8500 rpm, where the table holds its largest value, 20.39. fill_open divides by the
// value at this index, so it must move along with the peak if the table is edited.
constexpr int FOUR_STROKE_PEAK_INDEX = 17;

constexpr float TWO_STROKE_OPEN[BIKE_TORQUE_POINTS] = {
    5,         5,         5,         5,        5,         5.7f,     6.4f,      7.2f,
    7.9f,      8.6f,      9.453804f, 10.21775f, 10.32916f, 10.66583f, 11.40459f, 12.46502f,
    13.26159f, 14.14981f, 14.76427f, 15.81162f, 15.96642f, 15.9064f, 15.75634f, 15.11695f,
    12.73637f, 2.100845f, 0,         0,        -1,        -1,       -2,        -2,
    -3,        -3,        -4,        -4,       -5,        -5,       -6,        -6,
    -7,        -7,        -8,        -8,       -9,        -9,       -10,       -10,
    -11,       -11};
// Index 20 is 10000 rpm, with the largest value 15.96642.
constexpr int TWO_STROKE_PEAK_INDEX = 20;

// The shaped part of the full-throttle curve: indices 5..27.
constexpr int CURVE_FIRST = 5;
// From index 28 on, fill_open writes a fixed tail instead of the stretched curve.
constexpr int CURVE_LAST = 27;

// The head stops at -9 for index 21; the common formula in fill_closed carries on with -10 at 22,
// so the two meet without a jump.
constexpr float TWO_STROKE_CLOSED_HEAD[22] = {2,     1,    0,     0,     -1,   -1.2f, -1.4f, -1.6f,
                                              -1.8f, -2,   -2.25f, -2.5f, -2.75f, -3,  -3.33f, -3.67f,
                                              -4,    -5,   -6,    -7,    -8,   -9};

// Torque with the throttle closed: positive at 0 and 500 rpm, zero at 1000 and 1500, then engine
// braking that grows with the revs. It depends on the engine kind alone, not on the model's peak
// or rev limit.
constexpr void fill_closed(float out[BIKE_TORQUE_POINTS], int four_stroke) {
  for (int i = 0; i < BIKE_TORQUE_POINTS; i++) {
    // The integer division makes steps two points wide: indices 2 and 3 give 0, 4 and 5 give -1,
    // and 48 and 49 give -23. Two-strokes join this formula at index 22.
    if (!four_stroke && i < 22)
      out[i] = TWO_STROKE_CLOSED_HEAD[i];
    else if (i < 2)
      out[i] = (float)(2 - i);
    else
      out[i] = (float)(-((i - 2) / 2));
  }
}

// Where the base curves come down to nothing: index 28 (14000 rpm) and 26
// (13000 rpm).
constexpr int FOUR_STROKE_ZERO_INDEX = 28;
constexpr int TWO_STROKE_ZERO_INDEX = 26;

// The base curve of the engine kind, stretched along the rpm axis on each
// side of its peak so the peak lands on the model's index and the curve
// comes down to nothing at the first point at or past the model's rev
// limit, and scaled so it reaches the model's peak torque there.
constexpr void fill_open(float out[BIKE_TORQUE_POINTS], const BikeRow &row) {
  // The base table, its peak index and its zero index must come from the same engine kind, as the
  // stretch below maps one onto the other.
  const float *base = row.four_stroke ? FOUR_STROKE_OPEN : TWO_STROKE_OPEN;
  int base_peak = row.four_stroke ? FOUR_STROKE_PEAK_INDEX : TWO_STROKE_PEAK_INDEX;
  int base_zero = row.four_stroke ? FOUR_STROKE_ZERO_INDEX : TWO_STROKE_ZERO_INDEX;
  // The division truncates, so a peak between two steps falls to the lower one; 9500 gives 19. The
  // peak must lie above CURVE_FIRST and below the zero index, because both differences are used as
  // divisors.
  int peak = (int)(row.peak_rpm / BIKE_TORQUE_RPM_STEP);
  // The first point at or past the limit; a limit past the shaped stretch
  // ends it at the tail, whose first point is below nothing.
  int zero = (int)(row.rpm_limit / BIKE_TORQUE_RPM_STEP);
  // Rounds up to the next point: 13250 gives 26, whose 13000 is below the limit, so zero becomes
  // 27. A limit of 12750 gives 26 and 13750 gives 28.
  if ((float)zero * BIKE_TORQUE_RPM_STEP < row.rpm_limit) zero++;
  if (zero > CURVE_LAST + 1) zero = CURVE_LAST + 1;
  // For tr250(2008) this is 19.1 / 20.39, about 0.937.
  float scale = row.peak_torque / base[base_peak];
  for (int i = 0; i < BIKE_TORQUE_POINTS; i++) {
    // The first five points are the same 5 for all models and are not scaled.
    if (i < CURVE_FIRST) {
      out[i] = 5.0f;
    } else if (i <= CURVE_LAST) {
      // x is the place in the base curve that point i is read from. With peak 19 and zero 27 on
      // the four-stroke base, i = 12 reads x = 5 + 7 * 12 / 14 = 11, and i = 23 reads x = 17 + 4 *
      // 11 / 8 = 22.5, halfway between 18.23 and 17.21.
      float x;
      if (i <= peak)
        x = CURVE_FIRST + (float)(i - CURVE_FIRST) * (float)(base_peak - CURVE_FIRST) /
                              (float)(peak - CURVE_FIRST);
      else
        x = (float)base_peak + (float)(i - peak) * (float)(base_zero - base_peak) /
                                   (float)(zero - peak);
      // Points at or past the zero index get a plain 0. Reading on would pick up the negative tail
      // of the base curve and scale it. It also keeps j + 1 below within the table.
      if (x >= (float)base_zero) {
        out[i] = 0.0f;
        continue;
      }
      int j = (int)x;
      float t = x - (float)j;
      float v = base[j] + t * (base[j + 1] - base[j]);
      // The peak takes the row's figure directly, so rounding in the division and multiplication
      // can't shift it.
      out[i] = i == peak ? row.peak_torque : v * scale;
    } else if (row.short_tail) {
      // The two tails differ only at index 28, which is 0 here and -1 in the other branch. From 29
      // on both run -1, -2, -2, -3 and so on down to -11 at 49.
      out[i] = i == 28 ? 0.0f : i == 29 ? -1.0f : (float)(-((i - 30) / 2 + 2));
    } else {
      out[i] = (float)(-((i - 28) / 2 + 1));
    }
  }
  // The two curves written out point by point are kept exactly.
  bool is_base = row.peak_torque == base[base_peak] && peak == base_peak &&
                 row.short_tail == (row.four_stroke ? 1 : 0);
  // This applies to tr250(2009) and t125. Without the copy, tr250(2009) would drop to 0 at index
  // 27, because its limit of 13250 rpm puts the zero there, while the written curve still has
  // 13.97.
  if (is_base)
    for (int i = 0; i < BIKE_TORQUE_POINTS; i++) out[i] = base[i];
}

// Values follow the order of WheelGeometry. Circle plus tube gives an outer radius of 1.1667 ft
// with the axle 1.09 ft up, so the tyre reaches about 0.08 ft below y = 0 in the reference pose.
constexpr WheelGeometry FRONT_WHEEL = {{0, 1.09f, 1.11f}, 0.8333333f, 0.3333333f, 0.40625f, 0.5f,
                                   0.15625f};
// The rear tyre's outer radius is 1.0833 ft, and the axles stand 6.0 - 1.11 = 4.89 ft apart.
constexpr WheelGeometry REAR_WHEEL = {{0, 1.04f, 6.0f}, 0.75f, 0.3333333f, 0.46875f, 0.5f, 0.3125f};

// Starts from a zeroed record, so a member added to BikeModel and not set here reads as 0 or null.
// Engine kind decides the three masses, the shift points, the curves and engine_kind; the other
// values come from the row or are common to all models.
constexpr BikeModel make_model(const BikeRow &row) {
  BikeModel m{};
  int four = row.four_stroke;
  m.name = row.key;
  m.front_wheel_geometry = FRONT_WHEEL;
  m.rear_wheel_geometry = REAR_WHEEL;
  m.frame_pos[0] = 0, m.frame_pos[1] = 1.98f, m.frame_pos[2] = 3.6f;
  m.frame_mass = four ? 4.24f : 3.65375f;
  m.frame_box[0] = 0.8333333f, m.frame_box[1] = 1.6666667f, m.frame_box[2] = 1.6666667f;
  m.fork_upper_pos[0] = 0, m.fork_upper_pos[1] = 2.9f, m.fork_upper_pos[2] = 2.16f;
  m.swingarm_pos[0] = 0, m.swingarm_pos[1] = 1.34f, m.swingarm_pos[2] = 4.99f;
  m.swingarm_pivot[0] = 0, m.swingarm_pivot[1] = 1.58f, m.swingarm_pivot[2] = 4.17f;
  m.fork_lower_pos[0] = 0, m.fork_lower_pos[1] = 1.77f, m.fork_lower_pos[2] = 1.59f;
  m.fork_leg_spacing = 0.8333333f;
  m.fork_length = 3.0f;
  m.fork_mass = four ? 0.703125f : 0.7396875f;
  m.fork_spring_range[0] = 510.6964f, m.fork_spring_range[1] = 698.8477f;
  m.fork_preload_range[0] = 0, m.fork_preload_range[1] = 0.08333334f;
  // This range runs downward: a higher setting means a smaller length, 127 mm at 0 and 76.2 mm at
  // 1. In fork_step a smaller length leaves less air volume and so a stiffer end of the travel.
  m.fork_oil_level_range[0] = 0.4166667f, m.fork_oil_level_range[1] = 0.25f;
  m.fork_compression_base = 60;
  m.fork_rebound_base = 30;
  m.fork_travel = 1.0f;
  m.swingarm_mass = four ? 0.504375f : 0.541875f;
  m.shock_spring_range[0] = 2217.498f, m.shock_spring_range[1] = 4031.814f;
  m.shock_preload_range[0] = 0, m.shock_preload_range[1] = 0.0275f;
  m.shock_compression_base = 800;
  m.shock_rebound_base = 600;
  m.swingarm_travel = 0.55f;
  // With start and end equal, the shock's leverage stays constant over the swingarm travel;
  // shock_step's term for the change comes out as 0.
  m.shock_ratio = 0.6153846f;
  m.shock_ratio_end = 0.6153846f;
  m.primary_ratio = row.primary;
  m.front_sprocket = row.front_sprocket;
  m.rear_sprocket = row.rear_sprocket;
  for (int i = 0; i < BIKE_GEARS; i++) m.gear_ratios[i] = row.gears[i];
  m.engine_inertia = 0.0048828125f;
  fill_closed(m.torque_closed, four);
  fill_open(m.torque_open, row);
  // The upshift points lie below the lowest rev limit of their engine kind: 12500 against 13250
  // and 12000 against 12750.
  m.downshift_rpm = four ? 8000.0f : 9400.0f;
  m.upshift_rpm = four ? 12500.0f : 12000.0f;
  m.rpm_limit = row.rpm_limit;
  m.engine_kind = four ? ENGINE_FOUR_STROKE : ENGINE_TWO_STROKE;
  m.rider_travel_axis[0] = 0, m.rider_travel_axis[1] = 0.08333334f,
  m.rider_travel_axis[2] = 0.08333334f;
  m.rider_pos[0] = 0, m.rider_pos[1] = 4.5f, m.rider_pos[2] = 4.12f;
  m.rider_travel_range[0] = -0.6666667f, m.rider_travel_range[1] = 0.5f;
  m.rider_mass = 4.6875f;
  m.frame_model_path = row.assets.frame_model;
  m.frame_shape_path = "@generic_frame.shp";
  m.bike_texture_path = row.assets.texture;
  m.fork_upper_model_path = row.assets.fork_upper_model;
  m.fork_upper_shape_path = "@generic_fork_upper.shp";
  m.fork_lower_model_path = row.assets.fork_lower_model;
  m.fork_lower_shape_path = "@generic_fork_lower.shp";
  m.swingarm_model_path = row.assets.swingarm_model;
  m.swingarm_shape_path = "@generic_swingarm.shp";
  m.front_wheel_model_path = "@front_wheel.km";
  m.front_wheel_shape_path = "@front_wheel.shp";
  m.rear_wheel_model_path = "@rear_wheel.km";
  m.rear_wheel_shape_path = "@rear_wheel.shp";
  m.wheel_texture_path = "@wheels.png";
  m.head_model_path = "@rider_head.km";
  m.head_texture_path = "@rider_head.png";
  m.rider_body_model_path = "@rider_body.km";
  m.rider_body_fp_model_path = "@rider_body_fp.km";
  m.rider_shape_path = "@generic_rider.shp";
  m.rider_texture_path = "@rider_body.png";
  m.side_plates_model_path = row.assets.side_plates_model;
  m.front_plate_model_path = row.assets.front_plate_model;
  m.rider_plate_model_path = "@rider_plate.km";
  m.head_point[0] = 0, m.head_point[1] = 0.808383f, m.head_point[2] = -0.9433694f;
  // Side 0 is the left at negative x and side 1 the right. The points belong to different bodies:
  // shoulders and hips to the rider, grips to the upper fork, pegs to the frame.
  for (int side = 0; side < 2; side++) {
    float sign = side == 0 ? -1.0f : 1.0f;
    m.shoulder_points[side][0] = sign * 0.556f;
    m.shoulder_points[side][1] = 0.5803751f;
    m.shoulder_points[side][2] = -0.6545141f;
    m.hip_points[side][0] = sign * 0.269f;
    m.hip_points[side][1] = -0.5708867f;
    m.hip_points[side][2] = 0.6706067f;
    m.grip_points[side][0] = sign * 1.097f;
    m.grip_points[side][1] = 1.145f;
    m.grip_points[side][2] = 0.753f;
    m.peg_points[side][0] = sign * 0.6f;
    m.peg_points[side][1] = -0.557f;
    m.peg_points[side][2] = 0.584f;
  }
  m.arm_lengths[0] = 0.9f, m.arm_lengths[1] = 1.15f;
  m.leg_lengths[0] = 1.328f, m.leg_lengths[1] = 1.701f;
  m.rest_joints = rider_rest_joints;
  return m;
}

// A trailing -1 marks a five-speed box. tr250 and wz250f have the same gear ratios and differ in
// the final drive: first gear comes to 3.1667 * 51 / 13 * 2.1429, about 26.6, against 26.5 for
// wz250f.
#define TR250_GEARS {2.142857f, 1.75f, 1.45f, 1.227273f, 1.041667f, -1}
#define VX250F_GEARS {2.142857f, 1.785714f, 1.444444f, 1.2f, 1.052632f, -1}
#define SZ250_GEARS {2.153846f, 1.764706f, 1.470588f, 1.238095f, 1.090909f, -1}
#define WZ250F_GEARS {2.142857f, 1.75f, 1.45f, 1.227273f, 1.041667f, -1}
#define TR250 BIKE_ASSETS("tr250", "@tr250.png")
#define VX250F BIKE_ASSETS("vx250f", "@vx250f.png")
#define SZ250 BIKE_ASSETS("sz250", "@sz250.png")
#define WZ250F BIKE_ASSETS("wz250f", "@wz250f.png")

// The order here is the order of bike_models. Keys must be unique, since the search stops at the
// first match. BIKE_RECORDS and bike_models list the indices by hand, so a new row means extending
// both and raising BIKE_MODEL_COUNT.
constexpr BikeRow BIKE_ROWS[BIKE_MODEL_COUNT] = {
    {"tr250(2009)", TR250, 1, 3.166667f, 13, 51, TR250_GEARS, 13250, 20.39f, 8500, 1},
    {"vx250f(2009)", VX250F, 1, 3.35f, 13, 48, VX250F_GEARS, 13250, 19.79f, 8000, 1},
    {"sz250(2009)", SZ250, 1, 3.210526f, 13, 48, SZ250_GEARS, 13250, 20.24f, 8500, 1},
    {"wz250f(2009)", WZ250F, 1, 3.352941f, 13, 48, WZ250F_GEARS, 13250, 20.07f, 8500, 1},
    {"tr250(2008)", TR250, 1, 3.166667f, 13, 51, TR250_GEARS, 13250, 19.1f, 9500, 0},
    {"vx250f(2008)", VX250F, 1, 3.35f, 13, 48, VX250F_GEARS, 13250, 19.0f, 8500, 0},
    {"sz250(2008)", SZ250, 1, 3.210526f, 13, 48, SZ250_GEARS, 13250, 19.3f, 8500, 0},
    {"wz250f(2008)", WZ250F, 1, 3.352941f, 13, 48, WZ250F_GEARS, 13250, 19.0f, 8500, 0},
    {"t125", BIKE_ASSETS("t125", "@t125.png"), 0, 3.15f, 13, 52,
     {2.357143f, 1.866667f, 1.578947f, 1.294118f, 1.133333f, -1}, 12750, 15.96642f, 10000, 0},
    {"vx125", BIKE_ASSETS("vx125", "@vx125.png"), 0, 3.2f, 13, 51,
     {2.384615f, 1.857143f, 1.529412f, 1.294118f, 1.125f, 1.0f}, 12750, 16.80676f, 9500, 0},
    {"s125", BIKE_ASSETS("s125", "@s125.png"), 0, 3.368421f, 12, 50,
     {2.071429f, 1.6875f, 1.444444f, 1.2f, 1.052632f, 0.95f}, 13750, 16.50664f, 10500, 0},
    {"wz125", BIKE_ASSETS("wz125", "@wz125.png"), 0, 3.368421f, 13, 48,
     {2.384615f, 1.933333f, 1.588235f, 1.352941f, 1.2f, 1.095238f}, 12750, 15.86138f, 10000, 0},
    {"125rx", BIKE_ASSETS("125rx", "@125rx.png"), 0, 3.043478f, 13, 50,
     {2.461539f, 2.0f, 1.647059f, 1.4f, 1.210526f, 1.090909f}, 12750, 17.407f, 10500, 0},
    {"tr250(2007)", TR250, 1, 3.166667f, 13, 51, TR250_GEARS, 13250, 19.0f, 8000, 0},
    {"vx250f(2007)", VX250F, 1, 3.35f, 13, 48, VX250F_GEARS, 13250, 19.6f, 8000, 0},
    {"sz250(2007)", SZ250, 1, 3.210526f, 13, 48, SZ250_GEARS, 13250, 19.9f, 8000, 0},
    {"wz250f(2007)", WZ250F, 1, 3.352941f, 13, 48, WZ250F_GEARS, 13250, 18.3f, 8000, 0},
    {"wz250f_se(2006)", BIKE_ASSETS("wz250f", "@wz250f_se.png"), 1, 3.352941f, 13, 48,
     WZ250F_GEARS, 13250, 18.3f, 8000, 0},
};

// Being constexpr, the records are complete before any code runs, so they can be used from other
// static initialisers.
constexpr BikeModel BIKE_RECORDS[BIKE_MODEL_COUNT] = {
    make_model(BIKE_ROWS[0]),  make_model(BIKE_ROWS[1]),  make_model(BIKE_ROWS[2]),
    make_model(BIKE_ROWS[3]),  make_model(BIKE_ROWS[4]),  make_model(BIKE_ROWS[5]),
    make_model(BIKE_ROWS[6]),  make_model(BIKE_ROWS[7]),  make_model(BIKE_ROWS[8]),
    make_model(BIKE_ROWS[9]),  make_model(BIKE_ROWS[10]), make_model(BIKE_ROWS[11]),
    make_model(BIKE_ROWS[12]), make_model(BIKE_ROWS[13]), make_model(BIKE_ROWS[14]),
    make_model(BIKE_ROWS[15]), make_model(BIKE_ROWS[16]), make_model(BIKE_ROWS[17]),
};

}  // namespace

// The extra last entry is null and ends the loop in bike_model_find.
const BikeModel *const bike_models[BIKE_MODEL_COUNT + 1] = {
    &BIKE_RECORDS[0],  &BIKE_RECORDS[1],  &BIKE_RECORDS[2],  &BIKE_RECORDS[3],
    &BIKE_RECORDS[4],  &BIKE_RECORDS[5],  &BIKE_RECORDS[6],  &BIKE_RECORDS[7],
    &BIKE_RECORDS[8],  &BIKE_RECORDS[9],  &BIKE_RECORDS[10], &BIKE_RECORDS[11],
    &BIKE_RECORDS[12], &BIKE_RECORDS[13], &BIKE_RECORDS[14], &BIKE_RECORDS[15],
    &BIKE_RECORDS[16], &BIKE_RECORDS[17], nullptr,
};

// The comparison is exact and case-sensitive. "tr250" is not a key, so it gives null until
// bike_name_alias has turned it into "tr250(2008)".
const BikeModel *bike_model_find(const char *name) {
  if (!name) return nullptr;
  for (int i = 0; bike_models[i]; i++)
    if (strcmp(bike_models[i]->name, name) == 0) return bike_models[i];
  return nullptr;
}

// Without a match the caller's own pointer comes back, null included, so the result lives no
// longer than the argument does.
const char *bike_name_alias(const char *name) {
  if (!name) return name;
  for (const BikeNameAlias &alias : bike_name_aliases)
    if (strcmp(alias.old_name, name) == 0) return alias.name;
  return name;
}

// Clamps the setting first, then interpolates; a falling range works as well as a rising one. Fork
// preload at 0.5 is 0.041667 ft * 304.8 = 12.7 mm.
static float setting_value(const float range[2], float s, double factor) {
  s = s < 0 ? 0 : (s > 1 ? 1 : s);
  return (float)((range[0] + s * (range[1] - range[0])) * factor);
}

// The factor turns lbf/ft into kg/mm and halves it, because the range is for both legs: 0.38 to
// 0.52 kg/mm per leg.
float bike_model_fork_spring_rate(const BikeModel *model, float s) {
  return setting_value(model->fork_spring_range, s, 0.0007440819724087572);
}

float bike_model_fork_preload(const BikeModel *model, float s) {
  return setting_value(model->fork_preload_range, s, 304.79999999999995);
}

float bike_model_fork_oil_level(const BikeModel *model, float s) {
  return setting_value(model->fork_oil_level_range, s, 304.79999999999995);
}

// One shock, so the factor is twice that of the fork: about 3.3 to 6.0 kg/mm.
float bike_model_shock_spring_rate(const BikeModel *model, float s) {
  return setting_value(model->shock_spring_range, s, 0.0014881639448175144);
}

float bike_model_shock_preload(const BikeModel *model, float s) {
  return setting_value(model->shock_preload_range, s, 304.79999999999995);
}

float bike_model_front_sprocket(const BikeModel *model) { return model->front_sprocket; }

float bike_model_rear_sprocket(const BikeModel *model) { return model->rear_sprocket; }
