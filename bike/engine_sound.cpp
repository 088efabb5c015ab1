#include "bike/engine_sound.h"

void engine_sound_init(int, const char *) {}
void engine_sound_free(int) {}
void engine_sound_set_volume(int, float) {}
