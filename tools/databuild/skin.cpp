// Skin atlases and their normal and specular maps.
#include "tools/databuild/skin.h"

#include <cmath>

#include "tools/databuild/databuild.h"

// Clamping comes before scaling, so a paint value above 1 saturates at 255 instead of wrapping
// round. Rounding to nearest turns 0.5 into 128.
static unsigned char skin_byte(float v) {
  v = clamp01(v);
  return (unsigned char)std::lround(v * 255.0f);
}

void skin_write(const std::string &out_dir, const std::string &name, int size,
                const std::vector<SkinRegion> &regions, bool maps) {
  size_t n = (size_t)size * size;
  // Height starts at 0, so unpainted texels are flat in the normal map.
  std::vector<SkinTexel> texels(n, SkinTexel{{0.5f, 0.5f, 0.5f, 1}, 0, 0.2f});
  for (const SkinRegion &region : regions) {
    // The far edges are exclusive, so adjoining regions share no texel; where rects overlap, the
    // later region paints over the earlier. The rect must lie inside the image, since the index
    // below is unchecked.
    int x0 = (int)region.rect.x0, x1 = (int)region.rect.x1;
    int y0 = (int)region.rect.y0, y1 = (int)region.rect.y1;
    for (int y = y0; y < y1; y++) {
      for (int x = x0; x < x1; x++) {
        // Sampled at texel centres: across 256 texels s runs from about 0.002 to 0.998, never
        // exactly 0 or 1.
        float s = (x + 0.5f - x0) / (float)(x1 - x0), t = (y + 0.5f - y0) / (float)(y1 - y0);
        region.paint(s, t, &texels[(size_t)y * size + x]);
      }
    }
  }
  std::vector<unsigned char> rgba(n * 4);
  for (size_t i = 0; i < n; i++) {
    const Colour &c = texels[i].colour;
    rgba[i * 4] = skin_byte(c.r);
    rgba[i * 4 + 1] = skin_byte(c.g);
    rgba[i * 4 + 2] = skin_byte(c.b);
    rgba[i * 4 + 3] = 255;
  }
  databuild_write_png(out_dir + "/" + name + ".png", rgba, size, size);
  if (!maps) return;
  // Normals from the height slopes: u grows to the right, v upwards (rows
  // go down), so a rise toward the top of the image tilts the normal up.
  std::vector<unsigned char> normal(n * 4), specular(n * 4);
  // Clamping repeats the border texel, so slopes at the image's rim need no special case.
  // Neighbours are read across region borders, where a height step also shows as an edge.
  auto height = [&](int x, int y) {
    x = x < 0 ? 0 : (x >= size ? size - 1 : x);
    y = y < 0 ? 0 : (y >= size ? size - 1 : y);
    return texels[(size_t)y * size + x].height;
  };
  for (int y = 0; y < size; y++) {
    for (int x = 0; x < size; x++) {
      // Halved because the neighbours lie two texels apart: heights 0 and 1 give du 0.5, a normal
      // near (-0.45, 0, 0.89) and bytes 70, 128, 242.
      float du = (height(x + 1, y) - height(x - 1, y)) * 0.5f;
      float dv = (height(x, y - 1) - height(x, y + 1)) * 0.5f;
      V3 nrm = v3_unit({-du, -dv, 1.0f});
      size_t i = (size_t)y * size + x;
      normal[i * 4] = skin_byte(nrm.x * 0.5f + 0.5f);
      normal[i * 4 + 1] = skin_byte(nrm.y * 0.5f + 0.5f);
      normal[i * 4 + 2] = skin_byte(nrm.z * 0.5f + 0.5f);
      normal[i * 4 + 3] = 255;
      unsigned char g = skin_byte(texels[i].specular);
      specular[i * 4] = specular[i * 4 + 1] = specular[i * 4 + 2] = g;
      specular[i * 4 + 3] = 255;
    }
  }
  databuild_write_png(out_dir + "/" + name + "_norm.png", normal, size, size);
  databuild_write_png(out_dir + "/" + name + "_spec.png", specular, size, size);
}
