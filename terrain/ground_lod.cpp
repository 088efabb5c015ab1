#include "terrain/ground_lod.h"

#include "terrain/terrain.h"

// The pass itself comes with the ground renderer; until then the error
// arrays keep what the load put there and nothing is reported up to date.
int ground_lod_errors(Terrain *terrain, int budget)
{
  (void)terrain;
  (void)budget;
  return 0;
}
