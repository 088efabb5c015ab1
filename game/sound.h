// The program's sound device and the per-frame refill of the engine voices.
#pragma once

struct MainLoopState;
struct GrixSound;

enum {
  RECORD_AUDIO_RATE = 88320,  // frames per second of game time
  RECORD_AUDIO_FRAMES = 690,  // one block per simulation step
};

// The open device, or none (no sound, no audio device, or "--nosound").
extern GrixSound *game_sound_device;

// With "--record-audio" the readback device (and the file), with
// "--nosound" none, else the ordinary device; without one the game runs
// silent.
void game_sound_open(MainLoopState *loop);
// Engine voices of every slot at the level volume x factor, heard from the
// camera, then the driver's tick.
void game_sound_update(float factor);
// One block of the readback device, 690 stereo frames, into the audio file.
void game_sound_record_block(MainLoopState *loop);
void game_sound_close(MainLoopState *loop);
// Closes the device on the fatal path (no voice is freed).
void game_sound_abort(void);
