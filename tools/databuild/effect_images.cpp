// Billboard art: the roost clod thrown by the rear wheel and the elements
// of the lens flares ("flare-glow.png", "flare-ring.png", "flare-disc.png",
// "flare-star.png", named by the tracks' lighting files). Flare elements
// are drawn additively, so their strength is in alpha and their colour is
// mostly white for the lighting file to tint.
#include <cmath>

#include "tools/databuild/canvas.h"
#include "tools/databuild/databuild.h"

static const float effect_pi = 3.14159265358979f;

void roost_image_build(const std::string &out_dir, std::string *) {
  const int n = 128;
  Canvas canvas = canvas_create(n, n, {0, 0, 0, 0});
  // One main lump and a few crumbs, each a circle with a ragged rim.
  struct Lump {
    float x, y, r;
    uint32_t seed;
  };
  const Lump lumps[] = {{64, 66, 40, 0x20051}, {28, 34, 9, 0x20052}, {101, 30, 7, 0x20053},
                        {104, 100, 10, 0x20054}, {24, 98, 6, 0x20055}, {60, 16, 5, 0x20056}};
  for (const Lump &l : lumps) {
    canvas_fill(
        &canvas, l.x - l.r * 1.4f, l.y - l.r * 1.4f, l.x + l.r * 1.4f, l.y + l.r * 1.4f,
        [&](float x, float y) {
          float a = std::atan2(y - l.y, x - l.x);
          float t = (a / (2 * effect_pi) + 0.5f) * 8.0f;
          float rim = l.r * (0.78f + 0.45f * noise_fractal(t, 0.5f, l.seed, 3, 8));
          return std::hypot(x - l.x, y - l.y) - rim;
        },
        [&](float x, float y) {
          // Lit from the upper left, with grit and small stones.
          float lx = (x - l.x) / l.r, ly = (y - l.y) / l.r;
          float light = clamp01(0.55f - 0.35f * lx - 0.45f * ly);
          float grit = noise_fractal(x / 3.0f, y / 3.0f, l.seed ^ 0x9911, 3, 0);
          float stone = 0.7f * smooth_step(0.80f, 0.86f, noise_fractal(x / 4.0f, y / 4.0f, l.seed ^ 0x3301, 2, 0));
          float v = 0.45f + 0.75f * light + 0.35f * (grit - 0.5f);
          Colour dirt{0.36f * v, 0.25f * v, 0.15f * v, 1};
          Colour pebble{0.44f * v, 0.41f * v, 0.37f * v, 1};
          return colour_mix(dirt, pebble, stone);
        });
  }
  databuild_write_png(out_dir + "/roost.png", canvas_rgba(&canvas), n, n);
}

// Writes one element painted by a function of the centred coordinates
// (x, y in -1..1) giving colour and strength.
template <typename Paint>
static void flare_write(const std::string &path, Paint paint) {
  const int n = 128;
  std::vector<unsigned char> rgba(static_cast<size_t>(n) * n * 4);
  for (int j = 0; j < n; j++) {
    for (int i = 0; i < n; i++) {
      // Averaged over 4 x 4 points: thin rings and rays stay smooth.
      float sum[4] = {0, 0, 0, 0};
      for (int sy = 0; sy < 4; sy++) {
        for (int sx = 0; sx < 4; sx++) {
          float x = ((i + (sx + 0.5f) / 4.0f) / n) * 2.0f - 1.0f;
          float y = ((j + (sy + 0.5f) / 4.0f) / n) * 2.0f - 1.0f;
          Colour c = paint(x, y, std::hypot(x, y));
          float a = clamp01(c.a);
          sum[0] += c.r * a;
          sum[1] += c.g * a;
          sum[2] += c.b * a;
          sum[3] += a;
        }
      }
      unsigned char *p = &rgba[(static_cast<size_t>(j) * n + i) * 4];
      float a = sum[3] / 16.0f;
      for (int c = 0; c < 3; c++) {
        float v = sum[3] > 0.0f ? sum[c] / sum[3] : 1.0f;
        p[c] = static_cast<unsigned char>(std::lround(clamp01(v) * 255.0f));
      }
      p[3] = static_cast<unsigned char>(std::lround(a * 255.0f));
    }
  }
  databuild_write_png(path, rgba, n, n);
}

void flare_images_build(const std::string &out_dir, std::string *) {
  // A soft glow with a hot core.
  flare_write(out_dir + "/flare-glow.png", [](float, float, float r) {
    float a = 0.85f * std::exp(-r * r * 9.0f) + 0.15f * clamp01(1.0f - r) * clamp01(1.0f - r);
    return Colour{1.0f, 0.96f, 0.86f, a * smooth_step(1.0f, 0.9f, r)};
  });
  // A thin halo with a faint rainbow edge.
  flare_write(out_dir + "/flare-ring.png", [](float, float, float r) {
    float d = (r - 0.78f) / 0.09f;
    float a = 0.9f * std::exp(-d * d);
    float t = clamp01((r - 0.66f) / 0.24f);
    Colour c{mix(0.55f, 1.0f, t), mix(0.75f, 0.92f, 1.0f - std::fabs(t - 0.5f) * 2.0f), mix(1.0f, 0.55f, t), a};
    return c;
  });
  // The aperture: a hexagon with a brighter rim.
  flare_write(out_dir + "/flare-disc.png", [](float x, float y, float) {
    float h = 0.0f;
    for (int k = 0; k < 3; k++) {
      float a = k * effect_pi / 3.0f;
      h = std::fmax(h, std::fabs(x * std::cos(a) + y * std::sin(a)));
    }
    float inside = smooth_step(0.80f, 0.76f, h);
    float rim = std::exp(-((h - 0.74f) / 0.05f) * ((h - 0.74f) / 0.05f));
    return Colour{0.92f, 0.97f, 1.0f, inside * (0.30f + 0.25f * h) + 0.35f * rim * inside};
  });
  // A star of six rays round a core.
  flare_write(out_dir + "/flare-star.png", [](float x, float y, float r) {
    float a = 0.0f;
    for (int k = 0; k < 3; k++) {
      float angle = k * effect_pi / 3.0f + effect_pi / 12.0f;
      float across = std::fabs(-x * std::sin(angle) + y * std::cos(angle));
      a = std::fmax(a, std::exp(-across / 0.018f) * clamp01(1.0f - r));
    }
    a = std::fmax(a, std::exp(-r * r * 40.0f));
    return Colour{1.0f, 0.98f, 0.92f, a};
  });
}
