#include "race/autopilot.h"

// Filled by the computer riders; until they exist no rider has a line to
// head for.
int lines_target_point(const Rider *, int, float[3]) { return 0; }
