// Texture atlases of the bikes, wheels and riders: each region of an atlas
// is painted by a function that gives, per texel, the colour, a height (for
// the normal map) and a shininess (for the specular map), so the three
// images of a skin always share one layout.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tools/databuild/canvas.h"
#include "tools/databuild/solid.h"

struct SkinTexel {
  Colour colour;
  float height;  // in texels, for the normal map
  float specular;  // 0..1
};

// s, t run 0..1 across the region, t = 0 at its top row.
using SkinPaint = std::function<void(float s, float t, SkinTexel *texel)>;

struct SkinRegion {
  AtlasRect rect;
  SkinPaint paint;
};

// Writes `name`.png (opaque RGBA) and, when asked, `name`_norm.png and
// `name`_spec.png painted from the same regions; texels outside every region
// are mid grey.
void skin_write(const std::string &out_dir, const std::string &name, int size,
                const std::vector<SkinRegion> &regions, bool maps);

inline Colour rgb(float r, float g, float b) { return {r, g, b, 1}; }
inline Colour shade(Colour c, float k) { return {c.r * k, c.g * k, c.b * k, c.a}; }
