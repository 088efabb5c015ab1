#include "terrain/lighting.h"

const Lighting lighting_defaults = {
    {1.0f, 1.0f, 1.0f},
    {1.0f, 1.0f, 1.0f},
    {0.5f, 0.5f, 0.5f},
    {0.2f, 0.2f, 0.2f},
};

Lighting lighting = lighting_defaults;
