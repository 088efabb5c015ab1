#include "race/series.h"

void series_load_all(void) {}
void series_record_result(void) {}
const char *series_event_name(void) { return nullptr; }
