#include "game/screenshot.h"

void screenshot_save(void) {}
void video_frame_write(void) {}
void game_replay_seek(double) {}
