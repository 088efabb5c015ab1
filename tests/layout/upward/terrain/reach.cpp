// A terrain file that reaches up to the game: the floor check must refuse it.
#include "terrain/reach.h"

#include "base/file.h"
#include "game/camera.h"
