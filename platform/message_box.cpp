// Message boxes. The text always goes to stderr as well, so a fatal error is
// never lost when nobody watches the screen; the library option
// "message-box" turns the box off for automated runs, which must never wait
// for a click.
#include "platform/grix.h"

#include <SDL.h>
#include <cstdio>

void grix_message_box(const char *title, const char *format, ...)
{
  char text[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);

  fprintf(stderr, "%s: %s\n", title, text);
  fflush(stderr);
  if (!grix_option_bool("message-box", 1))
    return;
  SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title, text, nullptr);
}
