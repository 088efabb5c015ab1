#include "race/race.h"

int race_lineup[RACE_LINEUP_SLOTS];
int race_tick = 0;
int race_time_trial = 0;

void race_reset(const int *, int, int, int, int, int) {}
void race_step(void) {}
void race_restart_time_trial(void) {}
