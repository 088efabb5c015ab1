// The "Video Mode" choices: "Default Fullscreen", "Windowed", then the
// machine's modes, each with its size.
#pragma once

#include <cstdint>

struct GrixDisplayMode;

struct VideoModeSize {
  int32_t width;
  int32_t height;  // 0 x 0: the desktop size
};

extern VideoModeSize *video_mode_sizes;  // one per choice
extern int video_mode_current;

// From the platform's display modes.
void game_build_video_modes(void);
// From a list ending with width 0: the modes of the first mode's colour
// depth, in list order.
void video_modes_build_from(const GrixDisplayMode *modes);
