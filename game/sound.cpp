/*
 * Opens one sound device, live or readback, and shares it with the engine voices through a second
 * pointer that is set and cleared along with the first. Each update copies the camera into the
 * listener, refreshes the voices, then ticks the device. When recording, blocks read back from the
 * device go to the file held in the loop state.
 */
#include "game/sound.h"

#include <cstdio>
#include <cstring>

#include "base/stream.h"
#include "bike/engine_sound.h"
#include "game/camera.h"
#include "game/command_line.h"
#include "game/scene.h"
#include "gfx/mesh.h"
#include "menu/option.h"
#include "platform/grix.h"

GrixSound *game_sound_device = nullptr;

void game_sound_open(MainLoopState *loop) {
  GrixSound *device = nullptr;
  // A recording path takes precedence over nosound, which is tested only without one.
  if (loop->record_audio_path) {
    // A file that cannot be made records nothing; the sound still goes
    // through the readback device.
    loop->record_audio_file = stream_open(loop->record_audio_path, "wb");
    if (!loop->record_audio_file)
      fprintf(stderr, "Can't create '%s'; no sound is recorded\n", loop->record_audio_path);
    device = grix_sound_open_readback(nullptr, RECORD_AUDIO_RATE, RECORD_AUDIO_FRAMES);
  } else if (!loop->nosound) {
    device = grix_sound_open(nullptr);
    if (!device) grix_log("No sound device; running silent\n");
  }
  game_sound_device = device;
  engine_sound_device = device;
}

void game_sound_update(float factor) {
  if (!game_sound_device) return;
  memcpy(engine_listener.position, camera_position, sizeof engine_listener.position);
  memcpy(engine_listener.velocity, camera_velocity, sizeof engine_listener.velocity);
  memcpy(engine_listener.rotation, camera_rotation, sizeof engine_listener.rotation);
  // A volume of 5 at factor 1 gives a level of 0.5.
  engine_sound_update_all((float)volume.value * factor * 0.1f);
  grix_sound_tick(game_sound_device);
}

void game_sound_record_block(MainLoopState *loop) {
  if (!game_sound_device || !loop->record_audio_file) return;
  const unsigned char *block = grix_sound_readback(game_sound_device);
  // 690 frames of two channels make 1380 one-byte samples; at 88320 frames a second that is 1/128
  // s.
  if (block) stream_write(loop->record_audio_file, block, RECORD_AUDIO_FRAMES * 2);
}

void game_sound_close(MainLoopState *loop) {
  // The voices go first: the race frees them with the bikes; any left over
  // (a slot emptied without its voice) goes here.
  for (int s = 0; s < MAX_RIDERS; s++) engine_sound_free(s);
  if (game_sound_device) grix_sound_close(game_sound_device);
  game_sound_device = nullptr;
  engine_sound_device = nullptr;
  if (loop->record_audio_file) {
    stream_close(loop->record_audio_file);
    loop->record_audio_file = nullptr;
  }
}

void game_sound_abort(void) {
  // Both pointers are cleared before the close, so a repeated call finds null and cannot close the
  // device twice.
  GrixSound *device = game_sound_device;
  game_sound_device = nullptr;
  engine_sound_device = nullptr;
  if (device) grix_sound_close(device);
}
