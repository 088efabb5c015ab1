// What the platform library's own files share: the window record and the
// hooks between the window, the event queue and the input devices. Only
// platform/ includes this header (it brings in SDL).
#pragma once

#include "platform/grix.h"

#include <SDL.h>

// Ring of time-ordered events; a release is stored with bit 31 set. The
// repeat marks let a full queue make room by dropping auto-repeat downs.
struct GrixEventQueue {
  int head;
  int count;
  int codes[GRIX_EVENT_QUEUE_SIZE];
  int seconds[GRIX_EVENT_QUEUE_SIZE];
  int microseconds[GRIX_EVENT_QUEUE_SIZE];
  unsigned char repeats[GRIX_EVENT_QUEUE_SIZE];
};

enum {
  GRIX_WINDOW_SWITCHABLE = 2,
  GRIX_WINDOW_THREADED = 4,
  GRIX_WINDOW_FULLSCREEN = 8,
};

struct GrixOpenGl {
  SDL_GLContext context;
  int colour_bits;
  int alpha_bits;
  int depth_bits;
  int stencil_bits;
  int accum_bits;
};

struct GrixWindow {
  SDL_Window *sdl_window;
  GrixFrame frame;
  int requested_width;
  int requested_height;
  int requested_bits;
  int fullscreen_width;
  int fullscreen_height;
  const char *title;
  SDL_threadID opener_thread;
  GrixMutex *frame_mutex;
  GrixInputDevice *devices;
  GrixVector axis_name_vector;
  const char **axis_names;
  GrixMutex *event_mutex;
  GrixEventQueue events;
  int options;
  int close_flag;
  int sizing_flag;
  unsigned char flags;
  GrixOpenGl *gl;
  SDL_Cursor *cursor;  // the crosshair shown over the window
  // The key-down whose typed character is still to come from SDL's text
  // event, so the character is stamped with the key and queued after it.
  int last_key_down_seconds;
  int last_key_down_microseconds;
  int last_key_down_repeat;
  int last_key_down_valid;
  int last_key_system;
  // The X server's time of the key or button event SDL reports next.
  int64_t system_stamp;
  int system_stamp_valid;
  // Whether Alt (not AltGr) was held for the key event SDL reports next, or
  // the key is Alt itself, as the X server's modifier state tells.
  int system_alt;
  int system_alt_valid;
  char title_text[1];
};

// The window's share of SDL's events: size and visibility changes, the
// close request, keys, typed characters and mouse buttons (window.cpp).
void grix_window_proc(GrixWindow *window, const SDL_Event *event);

// Event queue internals (event.cpp).
void grix_event_queue_post(GrixWindow *window, int code, int down, int seconds,
                           int microseconds, int repeat);
// An SDL event stamp in milliseconds on grix_time's clock, as it is (it may
// lie a little ahead), with the present time.
int64_t grix_event_sdl_milliseconds(Uint32 sdl_ticks, int64_t *now_milliseconds);
// An SDL event stamp carried onto grix_time's clock, never in the future.
void grix_event_stamp_from_sdl(Uint32 sdl_ticks, int *seconds, int *microseconds);

// Set-1 code (0x1000 + scan code, +0x100 extended) of an SDL scancode, or 0
// for keys without one (key_name.cpp).
int grix_key_code_from_sdl(SDL_Scancode scancode);

// The input devices' share of SDL's events (input_device.cpp): joystick
// buttons and the mouse's movement and buttons.
void grix_devices_handle_sdl_event(GrixWindow *window, const SDL_Event *event);
// A mouse button for the mouse device, stamped as the window stamped it.
void grix_devices_mouse_button(GrixWindow *window, const SDL_MouseButtonEvent *button,
                               int seconds, int microseconds);

// One reference on SDL's video subsystem, on a driver that shows windows
// whenever one is there (window.cpp).
int grix_video_init(void);

// Display-mode switching (display_mode.cpp). The desktop (registry) size.
void grix_display_desktop_size(int *width, int *height);
int grix_display_mode_change(GrixWindow *window, int width, int height);

// An open sound device (sound.cpp, sound_sdl.cpp): every driver on this
// platform mixes with the library's mixer, into buffers of one allocation.
struct GrixSound {
  const GrixSoundDriver *driver;
  GrixMixer mixer;
  void *memory;
};

// 1 when SDL's audio has an output device to open (sound_sdl.cpp).
int grix_sound_output_present(void);

// The voice operations of the mixer, as driver slots with no lock around
// them (readback) (sound.cpp).
GrixVoice *grix_sound_mixer_voice_new(GrixSound *device, int length, const unsigned char *bytes,
                                      int rate);
