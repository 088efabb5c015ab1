// Includes that point down and sideways: the floor check lets them pass.
#include "game/camera.h"
#include "menu/menu.h"
#include "race/race.h"
