// The program's sound device and the per-frame refill of the engine voices.
#pragma once

struct MainLoopState;

// The open device, or none (no sound, or "--nosound").
extern void *game_sound_device;

void game_sound_open(MainLoopState *loop);
// Engine voices of every slot at the level volume x factor, then the
// driver's tick.
void game_sound_update(float factor);
// One block of the readback device, 690 stereo frames, into the audio file.
void game_sound_record_block(MainLoopState *loop);
void game_sound_close(MainLoopState *loop);
