// Display modes: the list the machine offers, built once, and the switch to
// the nearest mode that fits a full-screen request.
#include "platform/platform_internal.h"

#include <cstdlib>

enum { DISPLAY_MODE_LIMIT = 256 };

static GrixDisplayMode display_mode_list[DISPLAY_MODE_LIMIT + 1];
static int display_modes_built;
static int display_desktop_width = 640;
static int display_desktop_height = 480;

static int display_mode_bits(Uint32 format);
static int display_bits_usable(int bits);
static int display_mode_listed(int count, const SDL_DisplayMode *mode, int bits);

// ---------------------------------------------------------------------------
// grix_display_modes: the desktop mode first (when its depth is usable), then
// every mode the driver enumerates, without repeats.
// ---------------------------------------------------------------------------
const GrixDisplayMode *grix_display_modes(void)
{
  if (display_modes_built)
    return display_mode_list;
  display_modes_built = 1;

  if (!grix_video_init())
    return display_mode_list;

  int count = 0;
  SDL_DisplayMode mode;
  if (SDL_GetDesktopDisplayMode(0, &mode) == 0) {
    int bits = display_mode_bits(mode.format);
    display_desktop_width = mode.w;
    display_desktop_height = mode.h;
    if (display_bits_usable(bits)) {
      grix_log("Registry mode is %dx%dx%d@%dhz\n", mode.w, mode.h, bits, mode.refresh_rate);
      display_mode_list[count++] = {mode.w, mode.h, bits};
    } else {
      grix_log("Registry mode is %dx%dx%d@%dhz (ignored)\n", mode.w, mode.h, bits,
               mode.refresh_rate);
    }
  }

  int available = SDL_GetNumDisplayModes(0);
  for (int i = 0; i < available && count < DISPLAY_MODE_LIMIT; i++) {
    if (SDL_GetDisplayMode(0, i, &mode) != 0)
      continue;
    int bits = display_mode_bits(mode.format);
    if (!display_bits_usable(bits)) {
      grix_log("Found mode %dx%dx%d@%dhz (ignored)\n", mode.w, mode.h, bits, mode.refresh_rate);
      continue;
    }
    if (display_mode_listed(count, &mode, bits))
      continue;
    display_mode_list[count++] = {mode.w, mode.h, bits};
    grix_log("Found mode %dx%dx%d@%dhz\n", mode.w, mode.h, bits, mode.refresh_rate);
  }
  display_mode_list[count] = {0, 0, 0};
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  return display_mode_list;
}

void grix_display_mode_choose(const GrixDisplayMode *modes, int width, int height,
                              int desktop_width, int desktop_height,
                              int *chosen_width, int *chosen_height)
{
  *chosen_width = desktop_width;
  *chosen_height = desktop_height;
  if (width == 0 && height == 0)
    return;
  long best = -1;
  for (const GrixDisplayMode *m = modes; m->width || m->height || m->bits; m++) {
    if (m->width < width || m->height < height)
      continue;
    long size = static_cast<long>(m->width) + m->height;
    if (best < 0 || size < best) {
      best = size;
      *chosen_width = m->width;
      *chosen_height = m->height;
    }
  }
}

void grix_display_desktop_size(int *width, int *height)
{
  grix_display_modes();
  *width = display_desktop_width;
  *height = display_desktop_height;
}

// ---------------------------------------------------------------------------
// grix_display_mode_change: records the full-screen size and sets the mode the
// window takes when it goes full-screen. 0 x 0 gives the desktop back.
// ---------------------------------------------------------------------------
int grix_display_mode_change(GrixWindow *window, int width, int height)
{
  int desktop_width, desktop_height;
  grix_display_desktop_size(&desktop_width, &desktop_height);
  // SDL keeps the mode a window takes whenever it is full-screen, and
  // without one it goes by the window's size: the desktop has to be asked
  // for by name too.
  SDL_DisplayMode mode = {};
  int desktop_known = SDL_GetDesktopDisplayMode(0, &mode) == 0;
  if (!desktop_known)
    mode.format = 0;
  if (width == 0 && height == 0) {
    window->fullscreen_width = desktop_width;
    window->fullscreen_height = desktop_height;
    if (!desktop_known) {
      mode.w = desktop_width;
      mode.h = desktop_height;
    }
    SDL_SetWindowDisplayMode(window->sdl_window, &mode);
    if (SDL_GetWindowFlags(window->sdl_window) & SDL_WINDOW_FULLSCREEN)
      return SDL_SetWindowFullscreen(window->sdl_window, 0) == 0;
    return 1;
  }
  int chosen_width, chosen_height;
  grix_display_mode_choose(grix_display_modes(), width, height, desktop_width, desktop_height,
                           &chosen_width, &chosen_height);
  window->fullscreen_width = chosen_width;
  window->fullscreen_height = chosen_height;
  // Only the size changes; the colour depth stays the desktop's.
  mode.w = chosen_width;
  mode.h = chosen_height;
  mode.refresh_rate = 0;
  return SDL_SetWindowDisplayMode(window->sdl_window, &mode) == 0;
}

// A 32-bit desktop shows as 24 bits of colour in 4 bytes; count the bytes
// the way the mode list has always counted them.
static int display_mode_bits(Uint32 format)
{
  if (SDL_BYTESPERPIXEL(format) == 4)
    return 32;
  return SDL_BITSPERPIXEL(format);
}

static int display_bits_usable(int bits)
{
  return bits == 8 || bits == 15 || bits == 16 || bits == 24 || bits == 32;
}

static int display_mode_listed(int count, const SDL_DisplayMode *mode, int bits)
{
  for (int i = 0; i < count; i++)
    if (display_mode_list[i].width == mode->w && display_mode_list[i].height == mode->h &&
        display_mode_list[i].bits == bits)
      return 1;
  return 0;
}
