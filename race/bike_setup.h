// Bike set-up: the player's chosen gearing, suspension, stability and aids
// applied to the local rider's bike. Comes with the set-up work; until then
// the bike keeps its model's defaults.
#pragma once

struct Rider;

// The rider's stop-wheelie bits for each "Stop Wheelies" choice: No, Yes,
// Front Only.
extern const int stop_wheelies_bits[3];

void race_apply_bike_setup(Rider *rider);
