/*
 * Holds the one race tick counter, zero from program start.
 */
#include "race/race_step.h"

int race_tick = 0;
