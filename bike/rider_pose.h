// The drawn rider's pose: limbs reaching the grips and pegs, the feet
// dabbing or following a bailed rider's free feet.
#pragma once

struct Rider;

// Where the feet of the drawn rider go (world coordinates), with their dab
// weights (either weight pointer may be null).
void rider_feet_targets(const Rider *rider, float left[3], float *left_weight, float right[3],
                        float *right_weight);
