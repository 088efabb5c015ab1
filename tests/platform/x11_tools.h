// Helpers for the tests that drive a real window through the X server:
// running the X tools, bounded waits, and the window manager's close
// request (sent the way a window manager sends it).
#pragma once

#include "platform/grix.h"
#include "tests/support/test_files.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace x11_tools {

inline std::string shell(const char *format, ...) __attribute__((format(printf, 1, 2)));
inline std::string shell(const char *format, ...)
{
  char command[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(command, sizeof command, format, args);
  va_end(args);
  std::string output;
  test_run(command, &output);
  return output;
}

// Keyboard focus and the pointer are shared by every program on the
// display, and test programs run in parallel: tests that type or move the
// pointer hold this lock from the moment they take the focus.
struct InputLock {
  int fd = -1;
  void take()
  {
    if (fd >= 0)
      return;
    const char *display = getenv("DISPLAY");
    std::string path = std::string("/tmp/rutvale-x-input") + (display ? display : "") + ".lock";
    fd = open(path.c_str(), O_RDWR | O_CREAT, 0666);
    if (fd >= 0)
      flock(fd, LOCK_EX);
  }
  ~InputLock()
  {
    if (fd >= 0)
      close(fd);
  }
};

inline int milliseconds_now()
{
  int seconds, microseconds;
  grix_time(&seconds, &microseconds);
  return seconds * 1000 + microseconds / 1000;
}

// Polls until the condition holds or the time is up.
inline bool wait_for(const std::function<bool()> &condition, int timeout_ms = 3000)
{
  int end = milliseconds_now() + timeout_ms;
  while (milliseconds_now() < end) {
    if (condition())
      return true;
    grix_sleep(0, 5000);
  }
  return condition();
}

// Every event that arrives until none has come for quiet_ms.
inline std::vector<GrixEvent> drain_events(GrixWindow *window, int quiet_ms = 300)
{
  std::vector<GrixEvent> events;
  int last = milliseconds_now();
  while (milliseconds_now() - last < quiet_ms) {
    GrixEvent event;
    if (grix_event_next(window, &event.code, &event.down)) {
      events.push_back(event);
      last = milliseconds_now();
    } else {
      grix_sleep(0, 5000);
    }
  }
  return events;
}

// The size xwininfo reports for the window.
inline bool x_window_size(unsigned long id, int *width, int *height)
{
  // xwininfo without a window waits for a click.
  if (id == 0)
    return false;
  std::string info = shell("xwininfo -id %lu 2>/dev/null", id);
  size_t w = info.find("Width: "), h = info.find("Height: ");
  if (w == std::string::npos || h == std::string::npos)
    return false;
  *width = atoi(info.c_str() + w + 7);
  *height = atoi(info.c_str() + h + 8);
  return true;
}

// WM_DELETE_WINDOW, as a window manager sends it when the close box is
// clicked. libX11 is loaded at run time so the tests need no link flags.
inline bool x_send_close_request(unsigned long id)
{
  // Xlib's own headers define macros that clash with the test framework;
  // the client-message layout is all that is needed.
  struct ClientMessage {
    int type;
    unsigned long serial;
    int send_event;
    void *display;
    unsigned long window;
    unsigned long message_type;
    int format;
    long data[5];
  };
  union Event {
    ClientMessage client;
    long pad[24];
  };
  const int CLIENT_MESSAGE = 33;
  void *library = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
  if (!library)
    return false;
  auto open_display = reinterpret_cast<void *(*)(const char *)>(dlsym(library, "XOpenDisplay"));
  auto intern_atom = reinterpret_cast<unsigned long (*)(void *, const char *, int)>(
      dlsym(library, "XInternAtom"));
  auto send_event = reinterpret_cast<int (*)(void *, unsigned long, int, long, Event *)>(
      dlsym(library, "XSendEvent"));
  auto flush = reinterpret_cast<int (*)(void *)>(dlsym(library, "XFlush"));
  auto close_display = reinterpret_cast<int (*)(void *)>(dlsym(library, "XCloseDisplay"));
  bool sent = false;
  if (open_display && intern_atom && send_event && flush && close_display) {
    void *display = open_display(nullptr);
    if (display) {
      Event event = {};
      event.client.type = CLIENT_MESSAGE;
      event.client.window = id;
      event.client.message_type = intern_atom(display, "WM_PROTOCOLS", 0);
      event.client.format = 32;
      event.client.data[0] = static_cast<long>(intern_atom(display, "WM_DELETE_WINDOW", 0));
      event.client.data[1] = 0;
      sent = send_event(display, id, 0, 0, &event) != 0;
      flush(display);
      close_display(display);
    }
  }
  dlclose(library);
  return sent;
}

// The pointer's cursor image as the X server shows it (XFixes): size, hot
// spot and ARGB pixels, flattened; empty when it cannot be had. With
// `font_shape` >= 0 the image is that of the core font cursor of that shape,
// shown over a window of the test's own at (x, y) for the purpose.
inline std::vector<unsigned long> x_cursor_image(int font_shape = -1, int x = 0, int y = 0)
{
  struct CursorImage {
    short x, y;
    unsigned short width, height;
    unsigned short xhot, yhot;
    unsigned long cursor_serial;
    unsigned long *pixels;
  };
  std::vector<unsigned long> image;
  void *x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
  void *fixes = dlopen("libXfixes.so.3", RTLD_NOW | RTLD_LOCAL);
  if (!x11 || !fixes) {
    if (x11)
      dlclose(x11);
    if (fixes)
      dlclose(fixes);
    return image;
  }
  auto open_display = reinterpret_cast<void *(*)(const char *)>(dlsym(x11, "XOpenDisplay"));
  auto close_display = reinterpret_cast<int (*)(void *)>(dlsym(x11, "XCloseDisplay"));
  auto sync = reinterpret_cast<int (*)(void *, int)>(dlsym(x11, "XSync"));
  auto free_x = reinterpret_cast<int (*)(void *)>(dlsym(x11, "XFree"));
  auto root_of = reinterpret_cast<unsigned long (*)(void *, int)>(dlsym(x11, "XRootWindow"));
  auto create_window = reinterpret_cast<unsigned long (*)(
      void *, unsigned long, int, int, unsigned, unsigned, unsigned, unsigned long,
      unsigned long)>(dlsym(x11, "XCreateSimpleWindow"));
  auto font_cursor =
      reinterpret_cast<unsigned long (*)(void *, unsigned)>(dlsym(x11, "XCreateFontCursor"));
  auto define_cursor = reinterpret_cast<int (*)(void *, unsigned long, unsigned long)>(
      dlsym(x11, "XDefineCursor"));
  auto map_raised = reinterpret_cast<int (*)(void *, unsigned long)>(dlsym(x11, "XMapRaised"));
  auto warp = reinterpret_cast<int (*)(void *, unsigned long, unsigned long, int, int, unsigned,
                                       unsigned, int, int)>(dlsym(x11, "XWarpPointer"));
  auto destroy_window =
      reinterpret_cast<int (*)(void *, unsigned long)>(dlsym(x11, "XDestroyWindow"));
  auto free_cursor = reinterpret_cast<int (*)(void *, unsigned long)>(dlsym(x11, "XFreeCursor"));
  auto query = reinterpret_cast<int (*)(void *, int *, int *)>(
      dlsym(fixes, "XFixesQueryExtension"));
  auto version = reinterpret_cast<int (*)(void *, int *, int *)>(
      dlsym(fixes, "XFixesQueryVersion"));
  auto get_image = reinterpret_cast<CursorImage *(*)(void *)>(dlsym(fixes, "XFixesGetCursorImage"));
  void *display = open_display ? open_display(nullptr) : nullptr;
  int event_base, error_base, major = 4, minor = 0;
  if (display && close_display && sync && free_x && root_of && create_window && font_cursor &&
      define_cursor && map_raised && warp && destroy_window && free_cursor && query &&
      version && get_image && query(display, &event_base, &error_base) &&
      version(display, &major, &minor)) {
    unsigned long window = 0, cursor = 0;
    if (font_shape >= 0) {
      unsigned long root = root_of(display, 0);
      window = create_window(display, root, x, y, 40, 40, 0, 0, 0);
      cursor = font_cursor(display, static_cast<unsigned>(font_shape));
      define_cursor(display, window, cursor);
      map_raised(display, window);
      sync(display, 0);
      grix_sleep(0, 50000);
      warp(display, 0, window, 0, 0, 0, 0, 20, 20);
      sync(display, 0);
    }
    CursorImage *shown = get_image(display);
    if (shown) {
      image = {shown->width, shown->height, shown->xhot, shown->yhot};
      image.insert(image.end(), shown->pixels,
                   shown->pixels + static_cast<size_t>(shown->width) * shown->height);
      free_x(shown);
    }
    if (window) {
      destroy_window(display, window);
      free_cursor(display, cursor);
      sync(display, 0);
    }
  }
  if (display)
    close_display(display);
  dlclose(fixes);
  dlclose(x11);
  return image;
}

} // namespace x11_tools
