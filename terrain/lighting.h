// The light of a track: the sun and the ambient term that the baked ground
// shading and the lit models share. The track's "lighting" file fills it;
// until then it holds the defaults.
#pragma once

struct Lighting {
  float sun_vector[3];  // toward the sun, unit length once read
  float sun_color[3];
  float ambient[3];
  float global_ambient[3];
};

extern Lighting lighting;
extern const Lighting lighting_defaults;
