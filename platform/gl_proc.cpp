// OpenGL entry-point lookup for the extension layer, which must not see SDL.
#include <SDL.h>

#include "platform/grix.h"

void *grix_gl_proc_address(const char *name) {
  if (!name) return nullptr;
  return SDL_GL_GetProcAddress(name);
}

int grix_gl_current(void) {
  return SDL_GL_GetCurrentContext() != nullptr;
}
