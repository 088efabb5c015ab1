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

// The smallest window side the program opens or keeps.
enum { VIDEO_WINDOW_MIN = 64 };
// A windowed size held to VIDEO_WINDOW_MIN .. the desktop size on each
// side; 1 when it had to change.
int video_mode_clamp_window(int *width, int *height, int desktop_width, int desktop_height);
// Holds xres and yres to what a window on this desktop can be, logging a
// change; run before the window opens and before the configuration keeps
// them, so a bad size never locks the player out.
void video_mode_fit_window(void);
