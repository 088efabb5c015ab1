#include "race/bike_setup.h"

void race_apply_bike_setup(Rider *) {}
