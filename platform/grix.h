// The platform library: the one interface the rest of the program has to
// windows, OpenGL contexts, the clock, input, sound, the log and the library
// options. Implemented on SDL2 inside platform/; nothing else includes SDL.
//
// Functions return 0 or nothing on failure and log the reason as
// "Error: %s\n". Names handed out are interned and never freed.
#pragma once

#include <cstdarg>
#include <cstdint>

// ---------------------------------------------------------------------------
// Log and library options (log.cpp)
// ---------------------------------------------------------------------------

// printf-style; the text is written unchanged after the time stamp, so a line
// that should end carries its own line feed. The first call names the log
// file when its format begins with "GRIX_LOGFILE="; the path is taken from the
// formatted text, so name it as grix_log("GRIX_LOGFILE=%s", path). The
// GRIX_LOGFILE variable, when set, wins. Lines from several threads stay whole.
int grix_log(const char *format, ...) __attribute__((format(printf, 1, 2)));
int grix_log_v(const char *format, va_list args);
void grix_error(const char *message);
int grix_option_bool(const char *name, int default_value);
int grix_option_int(const char *name, int default_value);

// ---------------------------------------------------------------------------
// Clock (clock.cpp): milliseconds since the machine started.
// ---------------------------------------------------------------------------

int grix_time(int *seconds, int *microseconds);
void grix_sleep(int seconds, int microseconds);

// ---------------------------------------------------------------------------
// Window, OpenGL context and frames (window.cpp)
// ---------------------------------------------------------------------------

struct GrixWindow;

GrixWindow *grix_gl_open(const char *title, int width, int height, int flags,
                         int alpha_bits, int depth_bits, int stencil_bits,
                         int accum_bits);
void grix_gl_close(GrixWindow *window);

// Shows a printf-formatted text (cut to 1023 characters) in a box with an OK
// button and waits for it. The text also goes to stderr; the library option
// "message-box" (default on) turns the box itself off for automated runs.
void grix_message_box(const char *title, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
void grix_virtual_joystick_detach(int handle);

// ---------------------------------------------------------------------------
// OpenGL entry points (gl_proc.cpp)
// ---------------------------------------------------------------------------

// The address of a GL function by name, or nullptr. A non-null address does
// not mean the driver supports the function: ask its extension string.
void *grix_gl_proc_address(const char *name);
// 1 when an OpenGL context is current on the calling thread. Resource
// loaders run without one (headless) and then hand out no GL names.
int grix_gl_current(void);
