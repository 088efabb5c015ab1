#include "race/demo.h"

const char *demo_track_dir = nullptr;

int demo_play_open(const char *) { return 0; }
void demo_play_close(void) {}
void demo_record_stop(void) {}
