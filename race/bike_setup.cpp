#include "race/bike_setup.h"

const int stop_wheelies_bits[3] = {0, 3, 2};

void race_apply_bike_setup(Rider *) {}
