#include "bike/roost.h"

void roost_emit_bike(Rider *, int) {}
void roost_step(void) {}
void roost_reset(void) {}
