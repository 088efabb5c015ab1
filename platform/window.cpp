// The window and its OpenGL context: opening and closing, frames that
// bracket all drawing, switches between windowed and full-screen, and the
// window procedure that turns the window system's events into input events.
#include "platform/platform_internal.h"

#include <SDL_syswm.h>
#if defined(SDL_VIDEO_DRIVER_X11) && defined(GRIX_HAVE_X11)
#include <X11/keysym.h>
#endif
#include <cstdlib>
#include <cstring>

static int window_options_read;
static int window_option_threaded;

static GrixWindow *grix_window_open(const char *title, int width, int height, int flags);
static int grix_window_create(GrixWindow *window);
static void grix_window_destroy(GrixWindow *window);
static int grix_window_go_fullscreen(GrixWindow *window, int width, int height);
static void grix_window_go_windowed(GrixWindow *window, int width, int height);
static void window_set_sizing(GrixWindow *window, int sizing);
static void window_cover_mode(GrixWindow *window);
static void window_gl_attributes(int colour_bits, int alpha_bits, int depth_bits,
                                 int stencil_bits, int accum_bits);
static void window_key(GrixWindow *window, const SDL_KeyboardEvent *key);
static void window_text(GrixWindow *window, const SDL_TextInputEvent *text);
static void window_mouse_button(GrixWindow *window, const SDL_MouseButtonEvent *button);
static void window_post_sdl(GrixWindow *window, int code, int down, Uint32 sdl_ticks,
                            int repeat);
static void window_stamp(GrixWindow *window, Uint32 sdl_ticks, int *seconds, int *microseconds);
static void window_system_event(GrixWindow *window, const SDL_SysWMmsg *message);

// ---------------------------------------------------------------------------
// grix_gl_open: the window, then a compatibility context current on the
// calling thread. The pixel format has to be chosen before the window
// exists (the window system picks the visual at creation).
// ---------------------------------------------------------------------------
GrixWindow *grix_gl_open(const char *title, int width, int height, int flags, int alpha_bits,
                         int depth_bits, int stencil_bits, int accum_bits)
{
  if (!grix_video_init()) {
    grix_error("Can't register window class");
    return nullptr;
  }
  int colour_bits = flags & GRIX_OPEN_DEPTH_MASK;
  if (colour_bits == 32)
    colour_bits = 24;
  window_gl_attributes(colour_bits, alpha_bits, depth_bits, stencil_bits, accum_bits);

  GrixWindow *window = grix_window_open(title, width, height, flags);
  if (!window) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return nullptr;
  }

  GrixOpenGl *gl = static_cast<GrixOpenGl *>(calloc(1, sizeof *gl));
  if (!gl) {
    grix_error("Out of memory");
    grix_gl_close(window);
    return nullptr;
  }
  gl->colour_bits = colour_bits;
  gl->alpha_bits = alpha_bits;
  gl->depth_bits = depth_bits;
  gl->stencil_bits = stencil_bits;
  gl->accum_bits = accum_bits;
  grix_log("Creating OpenGL context\n");
  gl->context = SDL_GL_CreateContext(window->sdl_window);
  if (!gl->context || SDL_GL_MakeCurrent(window->sdl_window, gl->context) != 0) {
    grix_log("Couldn't create OpenGL context\n");
    grix_error(SDL_GetError());
    if (gl->context)
      SDL_GL_DeleteContext(gl->context);
    free(gl);
    grix_gl_close(window);
    return nullptr;
  }
  int drawable_width, drawable_height;
  SDL_GL_GetDrawableSize(window->sdl_window, &drawable_width, &drawable_height);
  grix_mutex_lock(window->frame_mutex);
  window->gl = gl;
  window->frame.width = drawable_width;
  window->frame.height = drawable_height;
  grix_mutex_unlock(window->frame_mutex);
  return window;
}

void grix_gl_close(GrixWindow *window)
{
  if (!window)
    return;
  if (window->gl) {
    grix_log("Deleting OpenGL context\n");
    SDL_GL_MakeCurrent(window->sdl_window, nullptr);
    SDL_GL_DeleteContext(window->gl->context);
    free(window->gl);
    window->gl = nullptr;
  }
  window->close_flag = 1;
  grix_window_destroy(window);
  free(window);
  // The reference grix_gl_open took for the pixel-format attributes.
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// Starts SDL's video subsystem (one reference). Connecting to an X server
// now and then fails for a moment, and SDL then settles for a driver that
// shows nothing; unless that driver was asked for, try again, and when
// there is still no display the open fails: a window nobody can see must
// not pass for one.
int grix_video_init(void)
{
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  const char *asked = SDL_getenv("SDL_VIDEODRIVER");
  for (int attempt = 0;; attempt++) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
      grix_error(SDL_GetError());
      return 0;
    }
    const char *driver = SDL_GetCurrentVideoDriver();
    int invisible = driver && (strcmp(driver, "offscreen") == 0 || strcmp(driver, "dummy") == 0);
    if (!invisible || (asked && asked[0]))
      return 1;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    if (attempt == 4) {
      grix_error("No display to open a window on");
      return 0;
    }
    SDL_Delay(20);
  }
}

// ---------------------------------------------------------------------------
// Frames
// ---------------------------------------------------------------------------
GrixFrame *grix_frame_begin(GrixWindow *window)
{
  if (!window->gl)
    return nullptr;
  // Visibility is only as fresh as the last look at the window system.
  grix_message_pump(window);
  Uint32 flags = SDL_GetWindowFlags(window->sdl_window);
  if ((flags & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) || !(flags & SDL_WINDOW_SHOWN))
    return nullptr;
  int width, height;
  SDL_GL_GetDrawableSize(window->sdl_window, &width, &height);
  if (width <= 0 || height <= 0)
    return nullptr;

  grix_mutex_lock(window->frame_mutex);
  if (window->sizing_flag) {
    grix_mutex_unlock(window->frame_mutex);
    return nullptr;
  }
  window->frame.pixels = nullptr;
  window->frame.width = width;
  window->frame.height = height;
  window->frame.pitch = 0;
  return &window->frame;
}

int grix_frame_end(GrixWindow *window)
{
  SDL_GL_SwapWindow(window->sdl_window);
  grix_mutex_unlock(window->frame_mutex);
  return 1;
}

int grix_window_set_mode(GrixWindow *window, int width, int height, int flags)
{
  if (flags & GRIX_OPEN_FULLSCREEN) {
    window_set_sizing(window, 1);
    if (grix_window_go_fullscreen(window, width, height))
      window->flags |= GRIX_WINDOW_FULLSCREEN;
    window_set_sizing(window, 0);
  } else {
    grix_window_go_windowed(window, width, height);
  }
  return 1;
}

void *grix_window_handle(GrixWindow *window)
{
  return window->sdl_window;
}

unsigned long grix_window_system_id(GrixWindow *window)
{
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window->sdl_window, &info))
    return 0;
#if defined(SDL_VIDEO_DRIVER_X11)
  if (info.subsystem == SDL_SYSWM_X11)
    return static_cast<unsigned long>(info.info.x11.window);
#endif
  return 0;
}

// ---------------------------------------------------------------------------
// The window procedure: every SDL event passes here while events are pumped.
// ---------------------------------------------------------------------------
void grix_window_proc(GrixWindow *window, const SDL_Event *event)
{
  if (!window || window->close_flag)
    return;
  // Events left over from a window closed earlier are not this window's.
  Uint32 id = SDL_GetWindowID(window->sdl_window);
  switch (event->type) {
  case SDL_WINDOWEVENT:
    if (event->window.windowID != id)
      break;
    if (event->window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
      if (window->gl) {
        grix_mutex_lock(window->frame_mutex);
        window->frame.width = event->window.data1;
        window->frame.height = event->window.data2;
        grix_mutex_unlock(window->frame_mutex);
      }
      grix_log("WM_SIZE message %dx%d\n", event->window.data1, event->window.data2);
    } else if (event->window.event == SDL_WINDOWEVENT_CLOSE) {
      // Only a request: the program decides whether to close.
      grix_event_post(window, GRIX_CLOSE, 1);
    }
    break;
  case SDL_SYSWMEVENT:
    window_system_event(window, event->syswm.msg);
    break;
  case SDL_KEYDOWN:
  case SDL_KEYUP:
    if (event->key.windowID == id || event->key.windowID == 0)
      window_key(window, &event->key);
    break;
  case SDL_TEXTINPUT:
    if (event->text.windowID == id || event->text.windowID == 0)
      window_text(window, &event->text);
    break;
  case SDL_MOUSEBUTTONDOWN:
  case SDL_MOUSEBUTTONUP:
    if (event->button.windowID != id && event->button.windowID != 0)
      break;
    window_mouse_button(window, &event->button);
    break;
  default:
    grix_devices_handle_sdl_event(window, event);
    break;
  }
}

// ---------------------------------------------------------------------------
// Opening and creating
// ---------------------------------------------------------------------------
static GrixWindow *grix_window_open(const char *title, int width, int height, int flags)
{
  size_t title_length = strlen(title);
  GrixWindow *window = static_cast<GrixWindow *>(calloc(1, sizeof *window + title_length));
  if (!window) {
    grix_error("Out of memory");
    return nullptr;
  }
  memcpy(window->title_text, title, title_length + 1);
  window->title = window->title_text;
  grix_display_modes();

  if (!window_options_read) {
    window_options_read = 1;
    window_option_threaded = grix_option_bool("threaded", 0);
    grix_log("Options:\n");
    grix_log("%10s [%s]\n", "threaded:", window_option_threaded ? "on" : "off");
    if (window_option_threaded)
      grix_log("SDL takes window messages on the thread that opened the window; "
               "they are pumped whenever events are fetched\n");
  }

  window->requested_width = width;
  window->requested_height = height;
  window->requested_bits = flags & GRIX_OPEN_DEPTH_MASK;
  window->opener_thread = SDL_ThreadID();
  window->options = window_option_threaded ? GRIX_WINDOW_THREADED : 0;
  if (!(flags & GRIX_OPEN_FIXED))
    window->flags |= GRIX_WINDOW_SWITCHABLE;
  if (flags & GRIX_OPEN_FULLSCREEN)
    window->flags |= GRIX_WINDOW_FULLSCREEN;
  window->axis_name_vector.element_size = sizeof(const char *);

  if (!grix_window_create(window)) {
    free(window);
    return nullptr;
  }

  grix_dinput_roll_call(window);
  grix_cursor_device_add(window);
  // The list of axis names ends with a null entry.
  if (!grix_vector_append(&window->axis_name_vector, nullptr)) {
    grix_error("Out of memory");
    grix_window_destroy(window);
    free(window);
    return nullptr;
  }
  window->axis_names = static_cast<const char **>(window->axis_name_vector.items);
  grix_alias_add("cursor-left", "Mouse Left");
  grix_alias_add("cursor-middle", "Mouse Middle");
  grix_alias_add("cursor-right", "Mouse Right");
  return window;
}

static int grix_window_create(GrixWindow *window)
{
  // A full-screen window that loses the focus gives the desktop its mode
  // back and gets out of the way.
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "1");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    grix_error(SDL_GetError());
    grix_error("Can't register window class");
    return 0;
  }
  if (window->requested_width == 0 && window->requested_height == 0)
    grix_display_desktop_size(&window->requested_width, &window->requested_height);

  Uint32 style = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN;
  if (window->flags & GRIX_WINDOW_SWITCHABLE)
    style |= SDL_WINDOW_RESIZABLE;
  grix_log("Creating window\n");
  grix_log("Video driver %s\n", SDL_GetCurrentVideoDriver());
  window->sdl_window =
      SDL_CreateWindow(window->title, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                       window->requested_width, window->requested_height, style);
  if (!window->sdl_window) {
    grix_error(SDL_GetError());
    grix_error("Can't create window!");
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return 0;
  }
  window->frame_mutex = grix_mutex_create();
  window->event_mutex = grix_mutex_create();
  if (!window->frame_mutex || !window->event_mutex) {
    grix_mutex_destroy(window->frame_mutex);
    grix_mutex_destroy(window->event_mutex);
    SDL_DestroyWindow(window->sdl_window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return 0;
  }

  SDL_SetWindowData(window->sdl_window, "grix", window);
  // The pointer over the window is a crosshair, not the desktop's arrow.
  window->cursor = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_CROSSHAIR);
  if (window->cursor)
    SDL_SetCursor(window->cursor);
#if defined(SDL_VIDEO_DRIVER_X11) && defined(GRIX_HAVE_X11)
  // The X server's own event times, for stamps that do not depend on when
  // the events were pumped.
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
#endif
  if (window->flags & GRIX_WINDOW_FULLSCREEN) {
    grix_display_mode_change(window, window->requested_width, window->requested_height);
    if (SDL_SetWindowFullscreen(window->sdl_window, SDL_WINDOW_FULLSCREEN) != 0) {
      grix_error(SDL_GetError());
      window->flags &= ~GRIX_WINDOW_FULLSCREEN;
    }
  }
  SDL_ShowWindow(window->sdl_window);
  SDL_RaiseWindow(window->sdl_window);
  if (window->flags & GRIX_WINDOW_FULLSCREEN)
    window_cover_mode(window);
  return 1;
}

static void grix_window_destroy(GrixWindow *window)
{
  grix_mutex_destroy(window->frame_mutex);
  grix_mutex_destroy(window->event_mutex);
  window->frame_mutex = nullptr;
  window->event_mutex = nullptr;
  free(window->axis_name_vector.items);
  window->axis_name_vector = {};
  window->axis_names = nullptr;
  grix_devices_close(window);
  grix_log("Destroying window\n");
  // Destroying a full-screen window gives the desktop its mode back.
  SDL_DestroyWindow(window->sdl_window);
  window->sdl_window = nullptr;
  if (window->cursor)
    SDL_FreeCursor(window->cursor);
  window->cursor = nullptr;
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  grix_log("Window shutdown complete\n");
}

// ---------------------------------------------------------------------------
// Mode switches, both made under the sizing flag so no frame is drawn into
// a window that is changing.
// ---------------------------------------------------------------------------
static int grix_window_go_fullscreen(GrixWindow *window, int width, int height)
{
  if (!(window->flags & GRIX_WINDOW_SWITCHABLE))
    return 0;
  grix_display_mode_change(window, width, height);
  SDL_SetWindowResizable(window->sdl_window, SDL_FALSE);
  if (SDL_SetWindowFullscreen(window->sdl_window, SDL_WINDOW_FULLSCREEN) != 0) {
    grix_error(SDL_GetError());
    SDL_SetWindowResizable(window->sdl_window, SDL_TRUE);
    return 0;
  }
  SDL_ShowWindow(window->sdl_window);
  window_cover_mode(window);
  return 1;
}

// SDL leaves placing a full-screen window to the window manager; without
// one (a bare X session) the window would stay where and as large as it
// was. Cover the mode from the top-left corner ourselves.
static void window_cover_mode(GrixWindow *window)
{
#if defined(SDL_VIDEO_DRIVER_X11) && defined(GRIX_HAVE_X11)
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window->sdl_window, &info) || info.subsystem != SDL_SYSWM_X11)
    return;
  int width = window->fullscreen_width, height = window->fullscreen_height;
  if (width <= 0 || height <= 0)
    grix_display_desktop_size(&width, &height);
  XMoveResizeWindow(info.info.x11.display, info.info.x11.window, 0, 0,
                    static_cast<unsigned>(width), static_cast<unsigned>(height));
  XRaiseWindow(info.info.x11.display, info.info.x11.window);
  XFlush(info.info.x11.display);
#else
  (void)window;
#endif
}

static void grix_window_go_windowed(GrixWindow *window, int width, int height)
{
  window_set_sizing(window, 1);
  window->flags &= ~GRIX_WINDOW_FULLSCREEN;
  if (window->flags & GRIX_WINDOW_SWITCHABLE) {
    SDL_HideWindow(window->sdl_window);
    grix_display_mode_change(window, 0, 0);
    SDL_SetWindowFullscreen(window->sdl_window, 0);
    SDL_SetWindowBordered(window->sdl_window, SDL_TRUE);
    SDL_SetWindowResizable(window->sdl_window, SDL_TRUE);
    if (width == 0 && height == 0)
      grix_display_desktop_size(&width, &height);
    window->requested_width = width;
    window->requested_height = height;
    SDL_SetWindowSize(window->sdl_window, width, height);
    SDL_SetWindowPosition(window->sdl_window, 0, 0);
    SDL_SetWindowAlwaysOnTop(window->sdl_window, SDL_FALSE);
    SDL_ShowWindow(window->sdl_window);
  }
  window_set_sizing(window, 0);
}

static void window_set_sizing(GrixWindow *window, int sizing)
{
  grix_mutex_lock(window->frame_mutex);
  window->sizing_flag = sizing;
  grix_mutex_unlock(window->frame_mutex);
}

static void window_gl_attributes(int colour_bits, int alpha_bits, int depth_bits,
                                 int stencil_bits, int accum_bits)
{
  int red = colour_bits / 3, green = colour_bits / 3, blue = colour_bits / 3;
  if (colour_bits == 16) {
    red = 5, green = 6, blue = 5;
  } else if (colour_bits == 8) {
    red = 3, green = 3, blue = 2;
  }
  SDL_GL_ResetAttributes();
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, red);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, green);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, blue);
  SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, alpha_bits);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, depth_bits);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, stencil_bits);
  int accum = accum_bits / 4;
  SDL_GL_SetAttribute(SDL_GL_ACCUM_RED_SIZE, accum);
  SDL_GL_SetAttribute(SDL_GL_ACCUM_GREEN_SIZE, accum);
  SDL_GL_SetAttribute(SDL_GL_ACCUM_BLUE_SIZE, accum);
  SDL_GL_SetAttribute(SDL_GL_ACCUM_ALPHA_SIZE, accum);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  // The renderer is fixed-function: never a core profile.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
}

// ---------------------------------------------------------------------------
// Keys and typed characters, the way a Windows message loop delivers them:
// the key event first, then its character stamped at the same time.
// ---------------------------------------------------------------------------
static void window_key(GrixWindow *window, const SDL_KeyboardEvent *key)
{
  int down = key->state == SDL_PRESSED;
  int code = grix_key_code_from_sdl(key->keysym.scancode);
  Uint16 mod = key->keysym.mod;
  // SDL counts Right Alt as Alt even where the layout makes it AltGr, the
  // key that types '@', '{' or '\\'; the X server knows which it is.
  int alt;
  if (window->system_alt_valid)
    alt = window->system_alt;
  else
    alt = (mod & KMOD_ALT) || key->keysym.scancode == SDL_SCANCODE_LALT ||
          key->keysym.scancode == SDL_SCANCODE_RALT;
  window->system_alt_valid = 0;
  int ctrl = (mod & KMOD_CTRL) != 0;
  if (!down) {
    window->last_key_down_valid = 0;
    // Released keys always arrive, even with Alt held, or a key pressed
    // before Alt would stay down.
    if (code)
      window_post_sdl(window, code, 0, key->timestamp, 0);
    else
      window->system_stamp_valid = 0;
    return;
  }
  // Alt without Ctrl makes a system key: no key event and no character.
  window->last_key_system = alt && !ctrl;
  if (window->last_key_system) {
    window->last_key_down_valid = 0;
    return;
  }

  int seconds, microseconds;
  window_stamp(window, key->timestamp, &seconds, &microseconds);
  if (code)
    grix_event_queue_post(window, code, 1, seconds, microseconds, key->repeat);
  window->last_key_down_seconds = seconds;
  window->last_key_down_microseconds = microseconds;
  window->last_key_down_repeat = key->repeat;
  window->last_key_down_valid = 1;

  int character = -1;
  SDL_Keycode sym = key->keysym.sym;
  if (sym == SDLK_BACKSPACE)
    character = 8;
  else if (sym == SDLK_TAB)
    character = 9;
  else if (sym == SDLK_RETURN || sym == SDLK_KP_ENTER)
    character = 13;
  else if (sym == SDLK_ESCAPE)
    character = 27;
  else if (sym == SDLK_DELETE)
    character = 127;
  else if (ctrl && !alt && sym >= SDLK_a && sym <= SDLK_z)
    character = sym - SDLK_a + 1;
  if (character >= 0)
    grix_event_queue_post(window, character, 1, seconds, microseconds, key->repeat);
}

// Text comes as UTF-8; characters are bytes, so what lies beyond Latin-1
// has no character event.
static void window_text(GrixWindow *window, const SDL_TextInputEvent *text)
{
  // The text of a key follows its key event at once; the modifier state
  // by now may already be that of later events.
  if (window->last_key_system)
    return;
  int seconds, microseconds, repeat = 0;
  if (window->last_key_down_valid) {
    seconds = window->last_key_down_seconds;
    microseconds = window->last_key_down_microseconds;
    repeat = window->last_key_down_repeat;
  } else {
    grix_event_stamp_from_sdl(text->timestamp, &seconds, &microseconds);
  }
  const unsigned char *p = reinterpret_cast<const unsigned char *>(text->text);
  while (*p) {
    unsigned int point;
    int extra;
    if (*p < 0x80) {
      point = *p, extra = 0;
    } else if ((*p & 0xE0) == 0xC0) {
      point = *p & 0x1F, extra = 1;
    } else if ((*p & 0xF0) == 0xE0) {
      point = *p & 0x0F, extra = 2;
    } else if ((*p & 0xF8) == 0xF0) {
      point = *p & 0x07, extra = 3;
    } else {
      p++;
      continue;
    }
    p++;
    int complete = 1;
    for (int i = 0; i < extra; i++) {
      if ((*p & 0xC0) != 0x80) {
        complete = 0;
        break;
      }
      point = (point << 6) | (*p & 0x3F);
      p++;
    }
    if (complete && point >= 32 && point <= 255 && point != 127)
      grix_event_queue_post(window, static_cast<int>(point), 1, seconds, microseconds, repeat);
  }
}

// The window's own button codes and the mouse device's carry one stamp: the
// X server's time of the click, taken once.
// The window's button codes and the mouse device's carry one stamp, the X
// server's time of the click, which can be taken only once.
static void window_mouse_button(GrixWindow *window, const SDL_MouseButtonEvent *button)
{
  if (button->which == SDL_TOUCH_MOUSEID)
    return;
  int seconds, microseconds;
  window_stamp(window, button->timestamp, &seconds, &microseconds);
  int code = 0;
  switch (button->button) {
  case SDL_BUTTON_LEFT:
    code = GRIX_MOUSE_LEFT;
    break;
  case SDL_BUTTON_MIDDLE:
    code = GRIX_MOUSE_MIDDLE;
    break;
  case SDL_BUTTON_RIGHT:
    code = GRIX_MOUSE_RIGHT;
    break;
  default:
    break;
  }
  if (code)
    grix_event_queue_post(window, code, button->state == SDL_PRESSED, seconds, microseconds, 0);
  grix_devices_mouse_button(window, button, seconds, microseconds);
}

static void window_post_sdl(GrixWindow *window, int code, int down, Uint32 sdl_ticks, int repeat)
{
  int seconds, microseconds;
  window_stamp(window, sdl_ticks, &seconds, &microseconds);
  grix_event_queue_post(window, code, down, seconds, microseconds, repeat);
}

// The stamp of a key or button event: the X server's time of it when that
// came just before, else SDL's.
static void window_stamp(GrixWindow *window, Uint32 sdl_ticks, int *seconds, int *microseconds)
{
  if (window->system_stamp_valid) {
    window->system_stamp_valid = 0;
    *seconds = static_cast<int>(window->system_stamp / 1000);
    *microseconds = static_cast<int>(window->system_stamp % 1000) * 1000;
    return;
  }
  grix_event_stamp_from_sdl(sdl_ticks, seconds, microseconds);
}

// An X server on this machine counts its event times in milliseconds of
// the same monotonic clock, cut to 32 bits; a time that does not fit the
// present (a server elsewhere) is not used.
static void window_system_event(GrixWindow *window, const SDL_SysWMmsg *message)
{
  window->system_stamp_valid = 0;
  window->system_alt_valid = 0;
#if defined(SDL_VIDEO_DRIVER_X11) && defined(GRIX_HAVE_X11)
  if (!message || message->subsystem != SDL_SYSWM_X11)
    return;
  const XEvent *event = &message->msg.x11.event;
  Time time;
  switch (event->type) {
  case KeyPress:
  case KeyRelease: {
    time = event->xkey.time;
    // Alt is the modifier that Alt_L and Alt_R set (Mod1 on every layout);
    // AltGr shifts to the third level instead and is no Alt.
    XKeyEvent key = event->xkey;
    KeySym base = XLookupKeysym(&key, 0);
    window->system_alt = (key.state & Mod1Mask) || base == XK_Alt_L || base == XK_Alt_R ||
                         base == XK_Meta_L || base == XK_Meta_R;
    window->system_alt_valid = 1;
    break;
  }
  case ButtonPress:
  case ButtonRelease:
    time = event->xbutton.time;
    break;
  default:
    return;
  }
  int now_seconds, now_microseconds;
  grix_time(&now_seconds, &now_microseconds);
  int64_t now = static_cast<int64_t>(now_seconds) * 1000 + now_microseconds / 1000;
  int32_t age = static_cast<int32_t>(static_cast<uint32_t>(now) - static_cast<uint32_t>(time));
  if (age < -2 || age > 60000)
    return;
  window->system_stamp = age < 0 ? now : now - age;
  window->system_stamp_valid = 1;
#else
  (void)window;
  (void)message;
#endif
}
