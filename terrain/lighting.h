// The light and sky of a track: sun and ambient colours, the five sky faces
// and the environment map, lens flares and fog, from its "lighting" file.
#pragma once

#include "base/grow_array.h"

enum {
  FLARE_ELEMENTS_MAX = 8,
  FLARE_POINT = 0,      // the vector is a world point
  FLARE_DIRECTION = 1,  // the vector is a direction
  SKY_FACES = 5,
};

// Shared by the baked ground shading and the lit models; the defaults until
// a track's file is read.
struct Lighting {
  float sun_vector[3];  // toward the sun, unit length once read
  float sun_color[3];
  float ambient[3];
  float global_ambient[3];
};

struct Flare {
  float vector[3];
  float screen_x, screen_y;  // written by the renderer each frame
  float offsets[FLARE_ELEMENTS_MAX][2];
  float colors[FLARE_ELEMENTS_MAX][3];
  float sizes[FLARE_ELEMENTS_MAX];
  int textures[FLARE_ELEMENTS_MAX];
  int count;
  int kind;
  float intensity;  // written by the renderer each frame
};

extern Lighting lighting;
extern const Lighting lighting_defaults;
extern GrowArray flares;  // Flare
extern int sky_textures[SKY_FACES];  // n, e, s, w, up
extern int sky_env_texture;
extern const char *const sky_default_names[SKY_FACES];
extern float fog_color[3];
extern float fog_density;  // 0 = no fog

void lighting_load(const char *name);
void lighting_free(void);
