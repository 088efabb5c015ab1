// Points series: the ".series" files and their standings.
#pragma once

void series_load_all(void);
// Records the running event's result in the standings.
void series_record_result(void);
// The running points-series event's name, or none outside an event.
const char *series_event_name(void);
