#include "game/sound.h"

#include "base/stream.h"
#include "game/command_line.h"

void *game_sound_device = nullptr;

void game_sound_open(MainLoopState *loop) {
  // The recording file is the program's own; the device that fills it comes
  // with the sound drivers. A file that cannot be made records nothing.
  if (loop->record_audio_path) loop->record_audio_file = stream_open(loop->record_audio_path, "wb");
}
void game_sound_update(float) {}
void game_sound_record_block(MainLoopState *) {}

void game_sound_close(MainLoopState *loop) {
  if (loop->record_audio_file) {
    stream_close(loop->record_audio_file);
    loop->record_audio_file = nullptr;
  }
}
