// The "Video Mode" choices: "Default Fullscreen", "Windowed", then the
// machine's modes, each with its size.
#pragma once

#include <cstdint>

struct VideoModeSize {
  int32_t width;
  int32_t height;  // 0 x 0: the desktop size
};

extern VideoModeSize *video_mode_sizes;  // one per choice
extern int video_mode_current;

void game_build_video_modes(void);
