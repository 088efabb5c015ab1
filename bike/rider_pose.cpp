#include "bike/rider_pose.h"

// Filled with the rider pose; until then the feet keep the places they had.
void rider_feet_targets(const Rider *, float[3], float *, float[3], float *) {}
