#include "race/autopilot.h"

// Filled by the computer riders; until they exist no rider has a line to
// head for, and a computer rider leaves its controls where they are.
int lines_target_point(const Rider *, int, float[3]) { return 0; }
void autopilot_step(Rider *) {}
void autopilot_set_personality(Rider *, const char *) {}
float autopilot_progress(const Rider *) { return 0; }
