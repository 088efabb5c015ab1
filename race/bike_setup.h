// Bike set-up: the player's chosen gearing, suspension, stability and aids,
// copied from their option records into one rider through its setters. The
// race reset applies it to the viewed rider when that rider is the local
// player, the set-up menus after a change; computer riders keep their bikes'
// defaults.
#pragma once

struct Rider;

// The rider's Stop Wheelies mode for each "Stop Wheelies" choice: No, Yes,
// Front Only.
extern const int stop_wheelies_bits[3];

// Every set-up setter of the rider, in a fixed order, with the current
// option values (degrees, mph and 0..100 sliders converted as the setters
// take them). Arcade physics stays off while the race server forbids it.
void race_apply_bike_setup(Rider *rider);
