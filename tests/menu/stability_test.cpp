// The stability preset against the knot table, between knots and beyond the
// ends of the range.
#include "menu/stability.h"

#include <gtest/gtest.h>

#include "menu/option.h"

// The table cannot be met by one straight line: from 40 at 0 to 80 at 100, roll_damping would be
// 60 at 50, where 65 is expected. The rows at 250 and -7 must be held to the ends instead of being
// extrapolated.
TEST(Stability, PresetInterpolatesTheKnots) {
  struct Case {
    int stability;
    double roll_damping, roll_limit_angle, roll_limit_factor, direct_steering,
        slow_damping_factor, land_damping_falloff, land_damping_factor;
  };
  const Case cases[] = {
      {0, 40, 90, 0, 1, 1, 0, 1},
      {50, 65, 42.5, 21, 1, 1.75, 0.25, 2},
      {90, 77.5, 35, 32, 0.5, 2, 0.25, 2},
      {100, 80, 35, 32, 0, 2, 0.25, 2},
      {250, 80, 35, 32, 0, 2, 0.25, 2},  // as 100
      {-7, 40, 90, 0, 1, 1, 0, 1},       // as 0
  };
  for (const Case &c : cases) {
    // These two records are spoilt before each call, so the 20 and 45 checked below must have been
    // written by that call and not left by the previous case.
    leveling.value = steering_damping.value = -1;
    config_apply_stability(c.stability);
    SCOPED_TRACE(c.stability);
    EXPECT_DOUBLE_EQ(roll_damping.value, c.roll_damping);
    EXPECT_DOUBLE_EQ(roll_limit_angle.value, c.roll_limit_angle);
    EXPECT_DOUBLE_EQ(roll_limit_factor.value, c.roll_limit_factor);
    EXPECT_DOUBLE_EQ(direct_steering.value, c.direct_steering);
    EXPECT_DOUBLE_EQ(slow_damping_factor.value, c.slow_damping_factor);
    EXPECT_DOUBLE_EQ(land_damping_falloff.value, c.land_damping_falloff);
    EXPECT_DOUBLE_EQ(land_damping_factor.value, c.land_damping_factor);
    // From here on the expected values are constants: the preset sets them alike at each
    // stability.
    EXPECT_DOUBLE_EQ(leveling.value, 20);
    EXPECT_DOUBLE_EQ(steering_damping.value, 45);
    EXPECT_DOUBLE_EQ(steering_strength.value, 75);
    EXPECT_DOUBLE_EQ(max_steering_force.value, 400);
    EXPECT_DOUBLE_EQ(slow_damping_speed.value, 40);
  }
}
