// The bike model table: every model's own values, the torque curves, the
// lookup and the workshop conversions.
#include "bike/bike_model.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Pins the contents of the bike model table so that an accidental change to a model's data fails a
// test. The table is an array of pointers closed by a null, and the counter here walks it to that
// null so its length can be compared with the declared count. One test then compares rows by
// position, another checks the shape of the torque curves by key, and the last covers name lookup,
// aliases and unit conversions. Nothing here modifies the table, so the tests can run in any
// order.
int count_models() {
  int n = 0;
  while (bike_models[n]) n++;
  return n;
}

}  // namespace

TEST(BikeModel, TableRowsAndKinds) {
  // ASSERT rather than EXPECT, because the loop below indexes the table up to BIKE_MODEL_COUNT and
  // a short table would make it dereference the closing null.
  ASSERT_EQ(count_models(), BIKE_MODEL_COUNT);
  // Expected values that differ between models, one entry per model in table order, so adding a
  // model means adding a row at the same position. A gear6 of -1 means there is no sixth gear.
  struct Row {
    const char *key;
    int kind;
    float primary, front, rear, gear1, gear6, limit;
    const char *frame, *texture;
  } rows[] = {
      {"tr250(2009)", 0, 3.166667f, 13, 51, 2.142857f, -1, 13250, "@tr250_frame.km", "@tr250.png"},
      {"vx250f(2009)", 0, 3.35f, 13, 48, 2.142857f, -1, 13250, "@vx250f_frame.km", "@vx250f.png"},
      {"sz250(2009)", 0, 3.210526f, 13, 48, 2.153846f, -1, 13250, "@sz250_frame.km", "@sz250.png"},
      {"wz250f(2009)", 0, 3.352941f, 13, 48, 2.142857f, -1, 13250, "@wz250f_frame.km", "@wz250f.png"},
      {"tr250(2008)", 0, 3.166667f, 13, 51, 2.142857f, -1, 13250, "@tr250_frame.km", "@tr250.png"},
      {"vx250f(2008)", 0, 3.35f, 13, 48, 2.142857f, -1, 13250, "@vx250f_frame.km", "@vx250f.png"},
      {"sz250(2008)", 0, 3.210526f, 13, 48, 2.153846f, -1, 13250, "@sz250_frame.km", "@sz250.png"},
      {"wz250f(2008)", 0, 3.352941f, 13, 48, 2.142857f, -1, 13250, "@wz250f_frame.km", "@wz250f.png"},
      {"t125", 1, 3.15f, 13, 52, 2.357143f, -1, 12750, "@t125_frame.km", "@t125.png"},
      {"vx125", 1, 3.2f, 13, 51, 2.384615f, 1.0f, 12750, "@vx125_frame.km", "@vx125.png"},
      {"s125", 1, 3.368421f, 12, 50, 2.071429f, 0.95f, 13750, "@s125_frame.km", "@s125.png"},
      {"wz125", 1, 3.368421f, 13, 48, 2.384615f, 1.095238f, 12750, "@wz125_frame.km", "@wz125.png"},
      {"125rx", 1, 3.043478f, 13, 50, 2.461539f, 1.090909f, 12750, "@125rx_frame.km", "@125rx.png"},
      {"tr250(2007)", 0, 3.166667f, 13, 51, 2.142857f, -1, 13250, "@tr250_frame.km", "@tr250.png"},
      {"vx250f(2007)", 0, 3.35f, 13, 48, 2.142857f, -1, 13250, "@vx250f_frame.km", "@vx250f.png"},
      {"sz250(2007)", 0, 3.210526f, 13, 48, 2.153846f, -1, 13250, "@sz250_frame.km", "@sz250.png"},
      {"wz250f(2007)", 0, 3.352941f, 13, 48, 2.142857f, -1, 13250, "@wz250f_frame.km", "@wz250f.png"},
      {"wz250f_se(2006)", 0, 3.352941f, 13, 48, 2.142857f, -1, 13250, "@wz250f_frame.km",
       "@wz250f_se.png"},
  };
  for (int i = 0; i < BIKE_MODEL_COUNT; i++) {
    const BikeModel *m = bike_models[i];
    const Row &row = rows[i];
    SCOPED_TRACE(row.key);
    EXPECT_STREQ(m->name, row.key);
    EXPECT_EQ(m->engine_kind, row.kind);
    EXPECT_FLOAT_EQ(m->primary_ratio, row.primary);
    EXPECT_FLOAT_EQ(m->front_sprocket, row.front);
    EXPECT_FLOAT_EQ(m->rear_sprocket, row.rear);
    EXPECT_FLOAT_EQ(m->gear_ratios[0], row.gear1);
    EXPECT_FLOAT_EQ(m->gear_ratios[5], row.gear6);
    EXPECT_FLOAT_EQ(m->rpm_limit, row.limit);
    EXPECT_STREQ(m->frame_model_path, row.frame);
    EXPECT_STREQ(m->bike_texture_path, row.texture);
    // Kind 0 selects one set of masses and shift points and kind 1 the other, so these values are
    // checked per engine kind rather than repeated in each row.
    bool four = row.kind == 0;
    EXPECT_FLOAT_EQ(m->frame_mass, four ? 4.24f : 3.65375f);
    EXPECT_FLOAT_EQ(m->fork_mass, four ? 0.703125f : 0.7396875f);
    EXPECT_FLOAT_EQ(m->swingarm_mass, four ? 0.504375f : 0.541875f);
    EXPECT_FLOAT_EQ(m->downshift_rpm, four ? 8000 : 9400);
    EXPECT_FLOAT_EQ(m->upshift_rpm, four ? 12500 : 12000);
    // Shared by every model.
    EXPECT_FLOAT_EQ(m->front_wheel_geometry.pos[2], 1.11f);
    EXPECT_FLOAT_EQ(m->rear_wheel_geometry.torus_radius, 0.75f);
    EXPECT_FLOAT_EQ(m->rider_mass, 4.6875f);
    EXPECT_FLOAT_EQ(m->engine_inertia, 1 / 204.8f);
    EXPECT_FLOAT_EQ(m->grip_points[0][0], -1.097f);
    EXPECT_FLOAT_EQ(m->grip_points[1][0], 1.097f);
    EXPECT_STREQ(m->frame_shape_path, "@generic_frame.shp");
    EXPECT_STREQ(m->rear_wheel_shape_path, "@rear_wheel.shp");
    // Compares addresses, not contents: each model must point at the one shared array, and an
    // identical copy would fail.
    EXPECT_EQ(m->rest_joints, rider_rest_joints);
    // The gears present come first, and fall.
    for (int g = 1; g < BIKE_GEARS; g++) {
      // Absent gears are skipped, yet a gap is still caught: ratios of 2, -1, 1 would fail because
      // 1 is not below -1.
      if (m->gear_ratios[g] > 0) {
        EXPECT_LT(m->gear_ratios[g], m->gear_ratios[g - 1]);
      }
    }
  }
}

TEST(BikeModel, TorqueCurves) {
  struct Peak {
    const char *key;
    float torque, rpm;
  } peaks[] = {
      {"tr250(2009)", 20.39f, 8500},  {"vx250f(2009)", 19.79f, 8000},
      {"sz250(2009)", 20.24f, 8500},  {"wz250f(2009)", 20.07f, 8500},
      {"tr250(2008)", 19.1f, 9500},   {"vx250f(2008)", 19.0f, 8500},
      {"sz250(2008)", 19.3f, 8500},   {"wz250f(2008)", 19.0f, 8500},
      {"t125", 15.96642f, 10000},     {"vx125", 16.80676f, 9500},
      {"s125", 16.50664f, 10500},     {"wz125", 15.86138f, 10000},
      {"125rx", 17.407f, 10500},      {"tr250(2007)", 19.0f, 8000},
      {"vx250f(2007)", 19.6f, 8000},  {"sz250(2007)", 19.9f, 8000},
      {"wz250f(2007)", 18.3f, 8000},  {"wz250f_se(2006)", 18.3f, 8000},
  };
  for (const Peak &p : peaks) {
    SCOPED_TRACE(p.key);
    const BikeModel *m = bike_model_find(p.key);
    ASSERT_NE(m, nullptr);
    int at = 0;
    // The strict comparison keeps the earliest of equal maxima. Points lie 500 rpm apart, so a
    // peak at index 17 stands for 8500 rpm.
    for (int i = 1; i < BIKE_TORQUE_POINTS; i++)
      if (m->torque_open[i] > m->torque_open[at]) at = i;
    EXPECT_EQ(at * 500, (int)p.rpm);
    EXPECT_FLOAT_EQ(m->torque_open[at], p.torque);
    // Rising to the peak, falling after it, over the shaped stretch.
    for (int i = 5; i < at; i++) EXPECT_LT(m->torque_open[i], m->torque_open[i + 1]) << i;
    // Equal neighbours are allowed after the peak, unlike on the way up. The check ends with point
    // 27, 13500 rpm.
    for (int i = at; i < 27; i++) EXPECT_GE(m->torque_open[i], m->torque_open[i + 1]) << i;
    for (int i = 0; i < 5; i++) EXPECT_FLOAT_EQ(m->torque_open[i], 5);
    // The 2009 models still read 0 at 14000 rpm where the others are already at -1; from point 29
    // on, the sampled values are the same for all.
    bool new_four = strstr(p.key, "(2009)") != nullptr;
    EXPECT_FLOAT_EQ(m->torque_open[28], new_four ? 0 : -1);
    EXPECT_FLOAT_EQ(m->torque_open[29], -1);
    EXPECT_FLOAT_EQ(m->torque_open[30], -2);
    EXPECT_FLOAT_EQ(m->torque_open[49], -11);
    // With the throttle closed the torque is still positive at 0 and 500 rpm and negative at the
    // higher points sampled here.
    EXPECT_FLOAT_EQ(m->torque_closed[0], 2);
    EXPECT_FLOAT_EQ(m->torque_closed[1], 1);
    EXPECT_FLOAT_EQ(m->torque_closed[22], -10);
    EXPECT_FLOAT_EQ(m->torque_closed[49], -23);
    EXPECT_FLOAT_EQ(m->torque_closed[5], m->engine_kind == ENGINE_TWO_STROKE ? -1.2f : -1);
    EXPECT_FLOAT_EQ(m->torque_closed[15], m->engine_kind == ENGINE_TWO_STROKE ? -3.67f : -6);
  }
  // The curves not given point by point come down to nothing by the first
  // point at or past the model's rev limit, and no later than a quarter of
  // a step past it; none pulls on far beyond it.
  for (int k = 0; bike_models[k]; k++) {
    const BikeModel *m = bike_models[k];
    // These two are compared with exact values below. The tr250(2009) would not pass here: it
    // falls from 13.97 at point 27 to 0 at point 28, a crossing at 14000 rpm, beyond its 13250
    // limit plus 250.
    if (!strcmp(m->name, "tr250(2009)") || !strcmp(m->name, "t125")) continue;
    SCOPED_TRACE(m->name);
    // Stays -1 if the curve never drops to zero, which then fails the lower bound below. Finding a
    // crossing also ends the loop, so only the first one counts.
    float crossing = -1;
    for (int i = 5; i < BIKE_TORQUE_POINTS - 1 && crossing < 0; i++)
      if (m->torque_open[i] > 0 && m->torque_open[i + 1] <= 0)
        crossing = 500 * (i + m->torque_open[i] / (m->torque_open[i] - m->torque_open[i + 1]));
    EXPECT_GE(crossing, m->rpm_limit);
    EXPECT_LE(crossing, m->rpm_limit + 250);
    // The engine must still pull at the point before the last one at or below the limit: 13250 /
    // 500 truncates to 26, so point 25, 12500 rpm, is tested.
    EXPECT_GT(m->torque_open[(int)(m->rpm_limit / 500) - 1], 0);
  }

  // The two rows given point by point, exactly.
  const float tr[10] = {6.4f, 7.9f, 9.4f, 10.8f, 12.3f, 13.8f, 15.3f, 16.3f, 17.76f, 19.1f};
  const float t125[6] = {15.81162f, 15.96642f, 15.9064f, 15.75634f, 15.11695f, 12.73637f};
  for (int i = 0; i < 10; i++) EXPECT_EQ(bike_models[0]->torque_open[5 + i], tr[i]);
  EXPECT_EQ(bike_models[0]->torque_open[27], 13.97f);
  // The list starts at point 19, 9500 rpm, so its second value is the 10000 rpm peak expected
  // above.
  for (int i = 0; i < 6; i++) EXPECT_EQ(bike_model_find("t125")->torque_open[19 + i], t125[i]);
  EXPECT_EQ(bike_model_find("t125")->torque_open[25], 2.100845f);
  EXPECT_EQ(bike_model_find("t125")->torque_open[26], 0);
}

TEST(BikeModel, LookupAliasesAndConversions) {
  // Lookup needs the whole name: a trailing space or a missing year finds nothing, and null gives
  // null. A bare 250 name such as vx250f therefore has to go through the alias first, while a name
  // like t125 comes back unchanged.
  EXPECT_EQ(bike_model_find("t125"), bike_models[8]);
  EXPECT_EQ(bike_model_find("t125 "), nullptr);
  EXPECT_EQ(bike_model_find("vx250f"), nullptr);
  EXPECT_EQ(bike_model_find(nullptr), nullptr);
  EXPECT_STREQ(bike_name_alias("vx250f"), "vx250f(2008)");
  EXPECT_STREQ(bike_name_alias("wz250f"), "wz250f(2008)");
  EXPECT_STREQ(bike_name_alias("t125"), "t125");

  const BikeModel *m = bike_models[0];
  // One conversion with its setting and expected result. Settings outside 0 to 1 are included on
  // purpose. At 0.5 the shock spring rate lies midway between its two ends, 3124.656 before
  // scaling and about 4.65 after.
  struct Case {
    float (*fn)(const BikeModel *, float);
    float s, expect;
  } cases[] = {
      {bike_model_fork_spring_rate, -1, (float)(510.6964f * 0.0007440819724087572)},
      {bike_model_fork_spring_rate, 2, (float)(698.8477f * 0.0007440819724087572)},
      {bike_model_fork_preload, 1, (float)(0.08333334f * 304.79999999999995)},
      {bike_model_fork_oil_level, 0, (float)(0.4166667f * 304.79999999999995)},
      {bike_model_shock_spring_rate, 0.5f,
       (float)((2217.498f + 0.5f * (4031.814f - 2217.498f)) * 0.0014881639448175144)},
      {bike_model_shock_preload, 5, (float)(0.0275f * 304.79999999999995)},
  };
  // The tolerance is relative, one part in ten thousand, so an expected value of zero would leave
  // no room for rounding.
  for (const Case &c : cases) EXPECT_NEAR(c.fn(m, c.s), c.expect, 1e-4 * c.expect) << c.s;
  EXPECT_FLOAT_EQ(bike_model_front_sprocket(m), 13);
  EXPECT_FLOAT_EQ(bike_model_rear_sprocket(m), 51);
}
