// Mutexes: unnamed, not owned at creation, waited on without a time-out.
#include "platform/platform_internal.h"

GrixMutex *grix_mutex_create(void)
{
  SDL_mutex *mutex = SDL_CreateMutex();
  if (!mutex)
    grix_error(SDL_GetError());
  return reinterpret_cast<GrixMutex *>(mutex);
}

void grix_mutex_destroy(GrixMutex *mutex)
{
  if (mutex)
    SDL_DestroyMutex(reinterpret_cast<SDL_mutex *>(mutex));
}

int grix_mutex_lock(GrixMutex *mutex)
{
  return SDL_LockMutex(reinterpret_cast<SDL_mutex *>(mutex)) == 0;
}

void grix_mutex_unlock(GrixMutex *mutex)
{
  SDL_UnlockMutex(reinterpret_cast<SDL_mutex *>(mutex));
}
