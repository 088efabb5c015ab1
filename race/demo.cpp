#include "race/demo.h"

const char *demo_track_dir = nullptr;
int demo_play_riders = 0;
int demo_play_version = 5;

int demo_play_open(const char *) { return 0; }
void demo_play_close(void) {}
int demo_play_is_open(void) { return 0; }
int demo_play_read(void *, int) { return 0; }
int demo_play_rider(int, DemoRider *) { return 0; }
void demo_record_start(void) {}
void demo_record_frame(void) {}
void demo_record_stop(void) {}
