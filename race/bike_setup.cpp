// The player's set-up applied to a rider: every set-up setter once, in one
// fixed order, with the current value of its option record.
#include "race/bike_setup.h"

#include "bike/rider.h"
#include "menu/option.h"
#include "net/net.h"

// Indexed by the value of the stop_wheelies option, so the order must follow the menu's choices:
// choice 1 gives 3, both low bits, and choice 2 gives 2, the upper one alone.
const int stop_wheelies_bits[3] = {0, 3, 2};

static const double DEGREES_TO_RADIANS = 3.14159265358979323846 / 180.0;
// 5280 feet over 3600 seconds reduces to 22/15, so 60 mph becomes 88 ft/s.
static const double MPH_TO_FEET_PER_SECOND = 22.0 / 15.0;

// A 0..100 slider as a fraction, and as 0.5..1.5 of the model's damping.
static float fraction(const SliderOption &slider) { return (float)(slider.value * 0.01); }
// A slider at 50 gives a factor of 1.0, which leaves the model's damping as it is.
static float damping(const SliderOption &slider) { return (float)(slider.value * 0.01 + 0.5); }

void race_apply_bike_setup(Rider *rider) {
  if (!rider) return;
  rider_set_leveling(rider, (float)leveling.value);
  rider_set_roll_damping(rider, (float)roll_damping.value);
  rider_set_roll_limit_angle(rider, (float)(roll_limit_angle.value * DEGREES_TO_RADIANS));
  rider_set_roll_limit_factor(rider, (float)roll_limit_factor.value);
  rider_set_steering_damping(rider, (float)steering_damping.value);
  rider_set_steering_strength(rider, (float)steering_strength.value);
  rider_set_max_steering_force(rider, (float)max_steering_force.value);
  // The ban replaces only the value passed on. The option record keeps the player's choice, which
  // counts again on the next call after net_no_arcade clears.
  rider_set_arcade(rider, net_no_arcade ? 0 : arcade.value);
  rider_set_front_antilock(rider, front_brake.value);
  rider_set_rear_antilock(rider, rear_brake.value);
  int wheelies = stop_wheelies.value;
  // A value outside 0..2 falls back to 0, the same as No, instead of indexing past the table.
  rider_set_stop_wheelies(rider, wheelies >= 0 && wheelies < 3 ? stop_wheelies_bits[wheelies] : 0);
  rider_set_auto_shift(rider, auto_shift.value);
  rider_set_auto_dab(rider, auto_dab.value);
  rider_set_direct_steering(rider, (float)direct_steering.value);
  rider_set_slow_damping_speed(rider, (float)slow_damping_speed.value);
  rider_set_slow_damping_factor(rider, (float)slow_damping_factor.value);
  rider_set_land_damping_falloff(rider, (float)land_damping_falloff.value);
  rider_set_land_damping_factor(rider, (float)land_damping_factor.value);
  rider_set_auto_clutch_rpms(rider, (float)auto_clutch_rpms.value);
  rider_set_brake_torque(rider, (float)brake_torque.value);
  rider_set_rear_brake_torque(rider, (float)rear_brake_torque.value);
  rider_set_max_dab_speed(rider, (float)(max_dab_speed.value * MPH_TO_FEET_PER_SECOND));
  rider_set_sprocket_adjustment(rider, (float)front_sprocket_adjustment.value,
                                (float)rear_sprocket_adjustment.value);
  // The two damping settings are centred on 1 and the other three run from 0 to 1: a slider at 50
  // passes 1.0 to the former and 0.5 to the latter. Swapping the helpers would shift a setting by
  // half.
  rider_set_fork_adjustment(rider, damping(fork_compression_adjustment),
                            damping(fork_rebound_adjustment), fraction(fork_spring_rate_adjustment),
                            fraction(fork_preload_adjustment), fraction(fork_oil_level_adjustment));
  rider_set_shock_adjustment(rider, damping(shock_compression_adjustment),
                             damping(shock_rebound_adjustment),
                             fraction(shock_spring_rate_adjustment),
                             fraction(shock_preload_adjustment));
  rider_set_rider_spring(rider, fraction(rider_yspring), fraction(rider_zspring));
  // Despite the name, these sliders go through fraction() and not damping(), so 0 passes 0 and not
  // 0.5.
  rider_set_rider_damping(rider, fraction(rider_ydamping), fraction(rider_zdamping));
  rider_set_mass_distribution(rider, (float)rider_mass_distribution.value);
}
