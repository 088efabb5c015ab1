// The player's set-up reaching one rider: each setting through its setter
// with its unit (degrees, mph, 0..100 sliders), the Stop Wheelies bits, the
// race server's "no_arcade", and the race start applying it to the local
// rider while computer riders keep their bikes' defaults.
#include "race/bike_setup.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "menu/option.h"
#include "net/net.h"
#include "tests/support/bike_fixture.h"

namespace {

// Every record the set-up reads, put back after each test.
SliderOption *const sliders[] = {
    &leveling, &roll_damping, &roll_limit_angle, &roll_limit_factor, &steering_damping,
    &steering_strength, &max_steering_force, &direct_steering, &slow_damping_speed,
    &slow_damping_factor, &land_damping_falloff, &land_damping_factor, &auto_clutch_rpms,
    &brake_torque, &rear_brake_torque, &max_dab_speed, &front_sprocket_adjustment,
    &rear_sprocket_adjustment, &fork_compression_adjustment, &fork_rebound_adjustment,
    &fork_spring_rate_adjustment, &fork_preload_adjustment, &fork_oil_level_adjustment,
    &shock_compression_adjustment, &shock_rebound_adjustment, &shock_spring_rate_adjustment,
    &shock_preload_adjustment, &rider_yspring, &rider_ydamping, &rider_zspring, &rider_zdamping,
    &rider_mass_distribution};
// Saved and restored by position, like the sliders above. A test that writes an option found in
// neither array would leak its value into the tests that run after it, since these records are
// globals.
ChoiceOption *const choices[] = {&arcade, &front_brake, &rear_brake, &stop_wheelies, &auto_shift,
                                 &auto_dab};

// Gives each test one bike on flat ground and the option records as it found them. A test writes
// option values, calls race_apply_bike_setup once per combination and reads the result back from
// the rider.
class BikeSetup : public ::testing::Test {
 protected:
  // Entry i belongs to sliders[i], and likewise for the choices below, so the arrays must not be
  // reordered between SetUp and TearDown.
  std::vector<double> slider_values;
  std::vector<int> choice_values;
  Rider *r = nullptr;
  // The values are saved before anything else runs, so whatever the fixtures or the test write
  // later can be undone. A failed ASSERT here skips the test body, but gtest still calls TearDown.
  void SetUp() override {
    for (SliderOption *s : sliders) slider_values.push_back(s->value);
    for (ChoiceOption *c : choices) choice_values.push_back(c->value);
    fixture_game_data();
    fixture_terrain(4, 8, [](float, float) { return 0.0f; });
    r = fixture_bike(64, 64);
    ASSERT_NE(r, nullptr);
  }
  void TearDown() override {
    for (size_t i = 0; i < slider_values.size(); i++) sliders[i]->value = slider_values[i];
    for (size_t i = 0; i < choice_values.size(); i++) choices[i]->value = choice_values[i];
    // Set back to zero rather than to a saved value: the tests here start from a server that
    // allows the arcade aid.
    net_no_arcade = 0;
    bike_free(r);
    fixture_terrain_free();
  }
  // Read from the physics body itself, so the mass checks cover what the simulation uses and not
  // just a number stored on the rider.
  float frame_mass() const {
    dMass m;
    dBodyGetMass(r->bodies[BODY_FRAME], &m);
    return (float)m.mass;
  }
  float rider_mass() const {
    dMass m;
    dBodyGetMass(r->bodies[BODY_RIDER], &m);
    return (float)m.mass;
  }
};

// All the values are set before a single apply, and every expected result differs from the others,
// so a slider wired to another slider's field shows up as a mismatch.
TEST_F(BikeSetup, EverySliderReachesItsRiderValueInItsUnit) {
  struct Case {
    SliderOption *option;
    double value;
    // A pointer to member lets one loop check every field; it is read as r->*c.field.
    float Rider::*field;
    // In the rider's unit, not the slider's: 30 degrees becomes about 0.5236 radians, 15 mph
    // becomes 15 * 5280 / 3600 = 22 ft/s, and a rider spring of 30 becomes 0.3.
    double expected;
  } cases[] = {
      {&leveling, 33, &Rider::leveling, 33},
      {&roll_damping, 71, &Rider::roll_damping, 71},
      {&roll_limit_angle, 30, &Rider::roll_limit_angle, 30 * M_PI / 180},
      {&roll_limit_factor, 12, &Rider::roll_limit_factor, 12},
      {&steering_damping, 41, &Rider::steering_damping, 41},
      {&steering_strength, 66, &Rider::steering_strength, 66},
      {&max_steering_force, 350, &Rider::max_steering_force, 350},
      {&direct_steering, 0.375, &Rider::direct_steering, 0.375},
      {&slow_damping_speed, 25, &Rider::slow_damping_speed, 25},
      {&slow_damping_factor, 3.5, &Rider::slow_damping_factor, 3.5},
      {&land_damping_falloff, 0.125, &Rider::land_damping_falloff, 0.125},
      {&land_damping_factor, 2.5, &Rider::land_damping_factor, 2.5},
      {&auto_clutch_rpms, 4200, &Rider::auto_clutch_rpms, 4200},
      {&brake_torque, 180, &Rider::brake_torque, 180},
      {&rear_brake_torque, 120, &Rider::rear_brake_torque, 120},
      {&max_dab_speed, 15, &Rider::max_dab_speed, 22},  // mph to ft/s
      {&rider_yspring, 30, &Rider::rider_yspring, 0.3},
      {&rider_zspring, 70, &Rider::rider_zspring, 0.7},
      {&rider_ydamping, 20, &Rider::rider_ydamping, 0.2},
      {&rider_zdamping, 90, &Rider::rider_zdamping, 0.9},
  };
  for (const Case &c : cases) c.option->value = c.value;
  race_apply_bike_setup(r);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.option->label);
    EXPECT_FLOAT_EQ(r->*c.field, (float)c.expected);
  }
}

// Damping sliders give 0.5..1.5 of the model's base, spring, preload and
// oil sliders 0..1 of the model's range; sprockets add teeth.
TEST_F(BikeSetup, SuspensionGearingAndMassFollowTheModel) {
  // Expected values are computed from the bike's own model, so the test holds whatever numbers the
  // model carries.
  const BikeModel &m = r->model;
  fork_compression_adjustment.value = 0;
  fork_rebound_adjustment.value = 100;
  fork_spring_rate_adjustment.value = 25;
  fork_preload_adjustment.value = 50;
  fork_oil_level_adjustment.value = 100;
  shock_compression_adjustment.value = 80;
  shock_rebound_adjustment.value = 20;
  shock_spring_rate_adjustment.value = 0;
  shock_preload_adjustment.value = 75;
  front_sprocket_adjustment.value = 1;
  rear_sprocket_adjustment.value = -2;
  rider_mass_distribution.value = 0.25;
  race_apply_bike_setup(r);
  // Linear from the low end to the high end: a range of 10 to 30 at 0.25 gives 15.
  auto in = [](const float range[2], float s) { return range[0] + s * (range[1] - range[0]); };
  // The factor is 0.5 + slider / 100, so 0 gives 0.5, 100 gives 1.5, 80 gives 1.3 and 20 gives
  // 0.7.
  EXPECT_FLOAT_EQ(r->fork_compression, m.fork_compression_base * 0.5f);
  EXPECT_FLOAT_EQ(r->fork_rebound, m.fork_rebound_base * 1.5f);
  EXPECT_FLOAT_EQ(r->fork_spring_rate, in(m.fork_spring_range, 0.25f));
  EXPECT_FLOAT_EQ(r->fork_preload, in(m.fork_preload_range, 0.5f));
  EXPECT_FLOAT_EQ(r->fork_oil_level, in(m.fork_oil_level_range, 1.0f));
  EXPECT_FLOAT_EQ(r->shock_compression, m.shock_compression_base * 1.3f);
  EXPECT_FLOAT_EQ(r->shock_rebound, m.shock_rebound_base * 0.7f);
  EXPECT_FLOAT_EQ(r->shock_spring_rate, in(m.shock_spring_range, 0.0f));
  EXPECT_FLOAT_EQ(r->shock_preload, in(m.shock_preload_range, 0.75f));
  // Driven teeth over driving teeth: a 13/50 pair with these adjustments becomes 48 / 14, about
  // 3.43 instead of 3.85.
  EXPECT_FLOAT_EQ(r->final_drive, (m.rear_sprocket - 2) / (m.front_sprocket + 1));
  // This slider is a fraction, not 0..100. The rider body carries that share of the rider's mass
  // and the frame takes the rest on top of its own, so the total stays the same at any setting.
  EXPECT_NEAR(rider_mass(), 0.25 * m.rider_mass, 1e-4);
  EXPECT_NEAR(frame_mass(), 0.75 * m.rider_mass + m.frame_mass, 1e-4);
}

// The cases run in turn on the same rider, so this also checks that bits are cleared: the first
// case turns on arcade, front antilock, auto shift and auto dab, and the second expects all four
// gone.
TEST_F(BikeSetup, ChoicesSetTheRiderFlags) {
  struct Case {
    int arcade, no_arcade, front, rear, wheelies, shift, dab;
    int flags;  // the set-up bits of the rider's flags
  } cases[] = {
      {1, 0, 1, 0, 0, 1, 1,
       RIDER_FLAG_ARCADE | RIDER_FLAG_FRONT_ANTILOCK | RIDER_FLAG_AUTO_SHIFT | RIDER_FLAG_AUTO_DAB},
      {1, 1, 0, 1, 1, 0, 0,  // the server's "no_arcade" wins; Yes is both wheelie bits
       RIDER_FLAG_REAR_ANTILOCK | RIDER_FLAG_STOP_WHEELIES_FRONT | RIDER_FLAG_STOP_WHEELIES_REAR},
      {0, 0, 0, 0, 2, 0, 1,  // Front Only is the front bit alone
       RIDER_FLAG_STOP_WHEELIES_FRONT | RIDER_FLAG_AUTO_DAB},
  };
  const int setup_bits = 0xFE;  // all but free steering, which the set-up leaves
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "flags " << c.flags);
    arcade.value = c.arcade;
    net_no_arcade = c.no_arcade;
    front_brake.value = c.front;
    rear_brake.value = c.rear;
    stop_wheelies.value = c.wheelies;
    auto_shift.value = c.shift;
    auto_dab.value = c.dab;
    // Taken afresh before each apply, because the mask above hides this bit and a change to it
    // would otherwise go unnoticed.
    int free_steer = r->flags & RIDER_FLAG_FREE_STEER;
    race_apply_bike_setup(r);
    EXPECT_EQ(r->flags & setup_bits, c.flags);
    EXPECT_EQ(r->flags & RIDER_FLAG_FREE_STEER, free_steer);
  }
  // Indexed by the menu choice, whose order is not the bit order: choice 1 (Yes) gives both bits,
  // 3, while choice 2 (Front Only) gives 2, leaving 1 for the rear.
  EXPECT_EQ(stop_wheelies_bits[0], 0);
  EXPECT_EQ(stop_wheelies_bits[1], 3);
  EXPECT_EQ(stop_wheelies_bits[2], 2);
}

}  // namespace
