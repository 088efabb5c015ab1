/*
 * Builds the video mode menu and holds window sizes within the desktop. Each rebuild fills two
 * parallel tables, texts and sizes, so one choice index serves both, and points the menu at the
 * new block before freeing the old one. The window part works on xres and yres alone and writes
 * them only when a side is out of range.
 */
#include "game/video_mode.h"

#include <cstdio>
#include <cstdlib>

#include "base/mem.h"
#include "game/command_line.h"
#include "menu/option.h"
#include "platform/grix.h"

// Until the machine's modes are listed, the two fixed choices only.
static VideoModeSize fixed_sizes[2];
VideoModeSize *video_mode_sizes = fixed_sizes;
int video_mode_current = 0;

// The texts, their pointers and the sizes share one block.
static void *video_mode_block;

// The longest text, "-2147483648x-2147483648", is 23 characters plus the final zero.
enum { VIDEO_MODE_TEXT_SIZE = 24 };  // "%dx%d" of two int32

void game_build_video_modes(void) { video_modes_build_from(grix_display_modes()); }

void video_modes_build_from(const GrixDisplayMode *modes) {
  int listed = 0;
  if (modes)
    for (const GrixDisplayMode *m = modes; m->width; m++)
      if (m->bits == modes[0].bits) listed++;
  int count = 2 + listed;
  // Pointers come first, then 32-bit sizes, then characters, so each part is aligned without
  // padding.
  size_t pointers = sizeof(const char *) * count;
  size_t sizes = sizeof(VideoModeSize) * count;
  // Out of memory ends the program through the fatal path here.
  char *block = (char *)mem_alloc(pointers + sizes + (size_t)VIDEO_MODE_TEXT_SIZE * listed);
  const char **choices = (const char **)block;
  VideoModeSize *size_list = (VideoModeSize *)(block + pointers);
  char *texts = block + pointers + sizes;

  choices[0] = "Default Fullscreen";
  choices[1] = "Windowed";
  size_list[0] = size_list[1] = {0, 0};
  int n = 2;
  if (modes)
    for (const GrixDisplayMode *m = modes; m->width; m++) {
      if (m->bits != modes[0].bits) continue;
      char *text = texts + (size_t)VIDEO_MODE_TEXT_SIZE * (n - 2);
      snprintf(text, VIDEO_MODE_TEXT_SIZE, "%dx%d", (int)m->width, (int)m->height);
      choices[n] = text;
      size_list[n] = {m->width, m->height};
      n++;
    }

  video_mode.choices = choices;
  video_mode.count = count;
  // Entry 0 is "Default Fullscreen", which is in the list on every machine.
  if (video_mode.value >= count) video_mode.value = 0;
  video_mode_sizes = size_list;
  // Null on the first build, so the static fixed_sizes never reaches free.
  free(video_mode_block);
  video_mode_block = block;
}

int video_mode_clamp_window(int *width, int *height, int desktop_width, int desktop_height) {
  int changed = 0;
  auto clamp = [&](int *v, int high) {
    // A desktop side below 64 must not put the ceiling under the floor. On a 1920x1080 desktop,
    // 30x2000 becomes 64x1080 and the result is 1.
    if (high < VIDEO_WINDOW_MIN) high = VIDEO_WINDOW_MIN;
    int was = *v;
    if (*v < VIDEO_WINDOW_MIN) *v = VIDEO_WINDOW_MIN;
    if (*v > high) *v = high;
    changed |= *v != was;
  };
  clamp(width, desktop_width);
  clamp(height, desktop_height);
  return changed;
}

void video_mode_fit_window(void) {
  int desktop_width, desktop_height;
  grix_display_desktop_size(&desktop_width, &desktop_height);
  int width = xres, height = yres;
  if (!video_mode_clamp_window(&width, &height, desktop_width, desktop_height)) return;
  grix_log("Window size %dx%d is outside %dx%d .. %dx%d; using %dx%d\n", xres, yres,
           (int)VIDEO_WINDOW_MIN, (int)VIDEO_WINDOW_MIN, desktop_width, desktop_height, width,
           height);
  xres = width;
  yres = height;
}
