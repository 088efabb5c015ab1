// The configuration is a setting: it may read the bikes below it, never the
// menu screens above it.
#include "bike/bike_model.h"
#include "menu/menu.h"
#include "menu/option.h"
