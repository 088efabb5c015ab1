#include "game/sound.h"

#include "base/stream.h"
#include "game/command_line.h"

void *game_sound_device = nullptr;

void game_sound_open(MainLoopState *) {}
void game_sound_update(float) {}
void game_sound_record_block(MainLoopState *) {}

void game_sound_close(MainLoopState *loop) {
  if (loop->record_audio_file) {
    stream_close(loop->record_audio_file);
    loop->record_audio_file = nullptr;
  }
}
