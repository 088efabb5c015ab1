#include "game/video_mode.h"

// Until the machine's modes are listed, the two fixed choices only.
static VideoModeSize fixed_sizes[2];
VideoModeSize *video_mode_sizes = fixed_sizes;
int video_mode_current = 0;

void game_build_video_modes(void) {}
