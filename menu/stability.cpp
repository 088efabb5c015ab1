/*
 * Spreads one value over twelve sliders by linear interpolation in a table of six settings per
 * slider, overwriting whatever those sliders held before.
 */
#include "menu/stability.h"

#include <cmath>

#include "menu/option.h"

enum { STABILITY_KNOTS = 6, STABILITY_SLIDERS = 12 };

struct StabilityRow {
  SliderOption *slider;
  float knots[STABILITY_KNOTS];  // at Stability 0, 20, 40, 60, 80, 100
};

static const StabilityRow stability_table[STABILITY_SLIDERS] = {
    {&leveling, {20, 20, 20, 20, 20, 20}},
    {&roll_damping, {40, 50, 60, 70, 75, 80}},
    {&roll_limit_angle, {90, 45, 45, 40, 35, 35}},
    {&roll_limit_factor, {0, 5, 10, 32, 32, 32}},
    {&steering_damping, {45, 45, 45, 45, 45, 45}},
    {&steering_strength, {75, 75, 75, 75, 75, 75}},
    {&direct_steering, {1, 1, 1, 1, 1, 0}},
    {&max_steering_force, {400, 400, 400, 400, 400, 400}},
    {&slow_damping_speed, {40, 40, 40, 40, 40, 40}},
    {&slow_damping_factor, {1, 1, 1.5f, 2, 2, 2}},
    {&land_damping_falloff, {0, 0.125f, 0.25f, 0.25f, 0.25f, 0.25f}},
    {&land_damping_factor, {1, 1.5f, 2, 2, 2, 2}},
};

void config_apply_stability(int value) {
  // Maps 0..100 to a position 0..5 along the knots: 50 gives 2.5, halfway between knots 2 and 3,
  // so roll damping becomes 65.
  float s = (float)((double)value * 5 * 0.01);
  if (!(s >= 0)) s = 0;
  if (s > 5) s = 5;
  int k = (int)floorf(s);
  // At 100 the segment stays 4 with t = 1, which lands on the last knot and keeps k + 1 inside the
  // row.
  if (k > 4) k = 4;
  float t = s - (float)k;
  for (const StabilityRow &row : stability_table) {
    float low = row.knots[k], high = row.knots[k + 1];
    row.slider->value = low + (high - low) * t;
  }
}
