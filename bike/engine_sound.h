// Engine sound: per rider slot a looping voice whose samples follow the
// engine speed and throttle. The synthesis comes with the sound work; until
// then a slot has no voice and these do nothing.
#pragma once

// Sets up the slot's voice for the bike (its bike texture picks the pipe).
void engine_sound_init(int slot, const char *bike_texture);
// Frees the slot's voice, if it has one.
void engine_sound_free(int slot);
// 1.0 plays the voice, 0.0 silences it (a replayed rider whose record did
// not come whole).
void engine_sound_set_volume(int slot, float factor);
