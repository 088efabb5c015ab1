// The pictures, models and shapes of the track objects, at the archive root
// where every track can name them: trees, bushes, crowd and banners for the
// billboards; the flaggers and the yellow flag's waving sequence; the
// starting gate, hay bale (with its normal and specular maps), announcer's
// tower, sponsor board and winners' podium with their collision shapes.
//
// Billboard pictures stand on their bottom row (the picture's foot is the
// ground) and fade out over two pixels at their edges, so they sit softly in
// the scene when scaled.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/databuild/canvas.h"
#include "tools/databuild/databuild.h"
#include "tools/databuild/solid.h"

namespace {

const float props_pi = 3.14159265358979f;

// Fills where shape(x, y) < 0 with a two-pixel fade at the rim.
template <typename Shape, typename Paint>
void soft_fill(Canvas *canvas, Shape shape, Paint paint) {
  for (int y = 0; y < canvas->height; y++) {
    for (int x = 0; x < canvas->width; x++) {
      float px = x + 0.5f, py = y + 0.5f;
      float coverage = clamp01(0.5f - shape(px, py) * 0.5f);
      if (coverage > 0.0f) canvas_blend(canvas, x, y, paint(px, py), coverage);
    }
  }
}

Colour shade(Colour c, float v) { return {c.r * v, c.g * v, c.b * v, c.a}; }

// A trunk from the bottom row up to `top`, tapering.
void paint_trunk(Canvas *c, float cx, float top, float base_half, float top_half, uint32_t seed) {
  float h = (float)c->height;
  soft_fill(
      c,
      [&](float x, float y) {
        float t = clamp01((h - y) / (h - top));
        float half = mix(base_half, top_half, t);
        return y < top ? 1e9f : std::fabs(x - cx) - half;
      },
      [&](float x, float y) {
        float bark = noise_fractal(x / 2.0f, y / 9.0f, seed, 3, 0);
        float side = clamp01(0.5f + (cx - x) / (base_half * 2.0f));
        return shade(Colour{0.33f, 0.23f, 0.15f, 1}, 0.55f + 0.5f * side + 0.3f * (bark - 0.5f));
      });
}

void tree_pine(const std::string &out_dir) {
  const int w = 128, h = 256;
  Canvas c = canvas_create(w, h, {0, 0, 0, 0});
  paint_trunk(&c, 64, 150, 7, 3, 0x71001);
  // Tiers of needles from wide at the bottom to the tip, each with a ragged
  // hem, lit from the upper left.
  const int tiers = 6;
  for (int k = 0; k < tiers; k++) {
    float t = (float)k / (tiers - 1);
    float bottom = mix(218, 70, t), top = mix(120, 6, t), half = mix(60, 18, t);
    uint32_t seed = 0x71100 + k;
    soft_fill(
        &c,
        [&](float x, float y) {
          if (y < top || y > bottom + 8) return 1e9f;
          float u = (y - top) / (bottom - top);
          float hem = 6.0f * noise_fractal(x / 5.0f, (float)k, seed, 2, 0);
          float reach = half * clamp01(u) + 2.0f;
          return std::max(std::fabs(x - 64) - reach, y - bottom - hem);
        },
        [&](float x, float y) {
          float needles = noise_fractal(x / 3.0f, y / 2.0f, seed ^ 0x55, 3, 0);
          float light = clamp01(0.6f + (64 - x) / 90.0f - (y - top) / 260.0f);
          return shade(Colour{0.12f, 0.30f, 0.14f, 1}, 0.55f + 0.6f * light + 0.4f * (needles - 0.5f));
        });
  }
  databuild_write_png(out_dir + "/tree-pine.png", canvas_rgba(&c), w, h);
}

void tree_oak(const std::string &out_dir) {
  const int n = 256;
  Canvas c = canvas_create(n, n, {0, 0, 0, 0});
  paint_trunk(&c, 128, 120, 12, 6, 0x72001);
  // Two boughs into the crown.
  canvas_fill_bar(&c, 128, 150, 92, 110, 7, {0.30f, 0.21f, 0.14f, 1});
  canvas_fill_bar(&c, 128, 140, 170, 104, 6, {0.30f, 0.21f, 0.14f, 1});
  // The crown: clumps of leaves, each a lumpy disc, darker underneath.
  const struct {
    float x, y, r;
  } clumps[] = {{128, 80, 60}, {78, 106, 44}, {180, 104, 46}, {110, 50, 38}, {156, 54, 38},
                {98, 136, 34}, {160, 138, 34}, {128, 114, 48}};
  uint32_t seed = 0x72100;
  for (const auto &k : clumps) {
    seed++;
    soft_fill(
        &c,
        [&](float x, float y) {
          float a = std::atan2(y - k.y, x - k.x);
          float rim = k.r * (0.82f + 0.3f * noise_fractal((a / (2 * props_pi) + 0.5f) * 10.0f, 0.5f, seed, 3, 10));
          return std::hypot(x - k.x, y - k.y) - rim;
        },
        [&](float x, float y) {
          float leaves = noise_fractal(x / 4.0f, y / 4.0f, seed ^ 0x77, 3, 0);
          float light = clamp01(0.65f - (x - k.x) / (2.5f * k.r) - (y - k.y) / (2.0f * k.r) -
                                (y - 40) / 300.0f);
          return shade(Colour{0.20f, 0.36f, 0.13f, 1}, 0.45f + 0.7f * light + 0.45f * (leaves - 0.5f));
        });
  }
  databuild_write_png(out_dir + "/tree-oak.png", canvas_rgba(&c), n, n);
}

void bush(const std::string &out_dir) {
  const int w = 128, h = 64;
  Canvas c = canvas_create(w, h, {0, 0, 0, 0});
  const struct {
    float x, y, r;
  } clumps[] = {{34, 46, 24}, {92, 46, 26}, {62, 38, 28}, {64, 54, 20}, {18, 56, 10}, {110, 56, 10}};
  uint32_t seed = 0x73100;
  for (const auto &k : clumps) {
    seed++;
    soft_fill(
        &c,
        [&](float x, float y) {
          float a = std::atan2(y - k.y, x - k.x);
          float rim = k.r * (0.85f + 0.25f * noise_fractal((a / (2 * props_pi) + 0.5f) * 9.0f, 0.5f, seed, 2, 9));
          // Cut flat just below the ground, so the bottom row is solid.
          return std::max(std::hypot(x - k.x, y - k.y) - rim, y - (float)h - 2.0f);
        },
        [&](float x, float y) {
          float leaves = noise_fractal(x / 3.0f, y / 3.0f, seed ^ 0x1234, 3, 0);
          float light = clamp01(0.7f - (y - k.y) / (1.6f * k.r) - (x - k.x) / (3.0f * k.r));
          return shade(Colour{0.22f, 0.38f, 0.14f, 1}, 0.4f + 0.75f * light + 0.4f * (leaves - 0.5f));
        });
  }
  databuild_write_png(out_dir + "/bush.png", canvas_rgba(&c), w, h);
}

// One standing person, feet on the bottom row, `height` pixels tall.
void paint_person(Canvas *c, float cx, float foot, float height, Colour shirt, Colour trousers,
                  Colour skin, float arm_up) {
  float u = height / 10.0f;
  float hip = foot - 4.6f * u, shoulder = foot - 7.7f * u;
  canvas_fill_bar(c, cx - 0.5f * u, foot, cx - 0.6f * u, hip, 1.0f * u, trousers);
  canvas_fill_bar(c, cx + 0.5f * u, foot, cx + 0.6f * u, hip, 1.0f * u, trousers);
  canvas_fill(c, cx - 2 * u, shoulder - u, cx + 2 * u, hip + u,
              [&](float x, float y) {
                return shape_round_rect(x, y, cx - 1.25f * u, shoulder, cx + 1.25f * u, hip + 0.3f * u, 0.5f * u);
              },
              [&](float x, float) { return shade(shirt, 0.8f + 0.3f * (cx - x) / (2 * u)); });
  float hand_y = arm_up > 0 ? shoulder - 2.8f * u * arm_up : hip;
  canvas_fill_bar(c, cx - 1.2f * u, shoulder + 0.3f * u, cx - 1.8f * u, hip + 0.4f * u, 0.7f * u, shirt);
  canvas_fill_bar(c, cx + 1.2f * u, shoulder + 0.3f * u, cx + 1.9f * u, hand_y, 0.7f * u, shirt);
  canvas_fill_circle(c, cx, shoulder - 1.2f * u, 1.05f * u, skin);
}

void crowd(const std::string &out_dir) {
  const int w = 256, h = 128;
  Canvas c = canvas_create(w, h, {0, 0, 0, 0});
  const Colour shirts[] = {{0.85f, 0.15f, 0.12f, 1}, {0.12f, 0.3f, 0.75f, 1}, {0.95f, 0.85f, 0.2f, 1},
                           {0.15f, 0.55f, 0.25f, 1}, {0.9f, 0.9f, 0.88f, 1},  {0.2f, 0.2f, 0.22f, 1},
                           {0.95f, 0.5f, 0.1f, 1}};
  const Colour skins[] = {{0.93f, 0.76f, 0.62f, 1}, {0.72f, 0.52f, 0.38f, 1}, {0.45f, 0.31f, 0.22f, 1}};
  const Colour trousers[] = {{0.15f, 0.18f, 0.3f, 1}, {0.25f, 0.22f, 0.2f, 1}, {0.35f, 0.33f, 0.3f, 1}};
  // Back row on a bank, front row on the ground.
  uint32_t seed = 0x74000;
  for (int row = 0; row < 2; row++) {
    float foot = row == 0 ? 96.0f : 128.0f;
    float height = row == 0 ? 70.0f : 84.0f;
    for (float x = row == 0 ? 22.0f : 16.0f; x < w - 16; x += row == 0 ? 22.0f : 26.0f) {
      seed++;
      float jitter = (noise_hash((int)x, row, seed) - 0.5f) * 8.0f;
      int k = (int)(noise_hash((int)x, row, 0x7401) * 7) % 7;
      int s = (int)(noise_hash((int)x, row, 0x7402) * 3) % 3;
      int t = (int)(noise_hash((int)x, row, 0x7403) * 3) % 3;
      float arm = noise_hash((int)x, row, 0x7404) > 0.7f ? 1.0f : 0.0f;
      paint_person(&c, x + jitter, foot, height * (0.9f + 0.15f * noise_hash((int)x, row, 0x7405)),
                   shade(shirts[k], row == 0 ? 0.8f : 1.0f), trousers[t], skins[s], arm);
    }
    if (row == 0) {
      // The bank the back row stands on.
      canvas_fill(&c, 0, 92, (float)w, (float)h,
                  [&](float x, float y) {
                    return std::max(96.0f - y, std::fabs(x - w * 0.5f) - (w * 0.5f - 6.0f));
                  },
                  [&](float x, float y) {
                    return shade(Colour{0.36f, 0.42f, 0.22f, 1}, 0.7f + 0.3f * noise_fractal(x / 4, y / 4, 0x7410, 2, 0));
                  });
    }
  }
  databuild_write_png(out_dir + "/crowd.png", canvas_rgba(&c), w, h);
}

// Light grey on white so that a tint prefix gives it its colour.
void banner(const std::string &out_dir) {
  const int w = 256, h = 64;
  Canvas c = canvas_create(w, h, {0, 0, 0, 0});
  Colour post{0.35f, 0.33f, 0.3f, 1};
  canvas_fill_bar(&c, 6, 64, 6, 4, 5, post);
  canvas_fill_bar(&c, 250, 64, 250, 4, 5, post);
  canvas_fill(&c, 8, 6, 248, 44,
              [&](float x, float y) { return shape_round_rect(x, y, 9, 7, 247, 43, 2); },
              [&](float x, float y) {
                // Chevrons pointing along the course.
                float chevron = std::fmod(x + std::fabs(y - 25) * 1.2f, 40.0f) < 14.0f ? 0.72f : 1.0f;
                float edge = (y < 11 || y > 39) ? 0.6f : 1.0f;
                float cloth = 0.92f + 0.08f * noise_fractal(x / 6, y / 6, 0x7501, 2, 0);
                return shade(Colour{1, 1, 1, 1}, chevron * edge * cloth);
              });
  databuild_write_png(out_dir + "/banner.png", canvas_rgba(&c), w, h);
}

// The flaggers: one marshal in several poses, each 64 x 128.
enum FlagKind { FLAG_NONE, FLAG_BOARD, FLAG_BOARD_SIDE, FLAG_WHITE, FLAG_CHECKER, FLAG_YELLOW, FLAG_GREEN };

Canvas flagger_picture(float arm_up, FlagKind flag, float flag_angle, float stride) {
  const int w = 64, h = 128;
  Canvas c = canvas_create(w, h, {0, 0, 0, 0});
  Colour vest{0.95f, 0.45f, 0.08f, 1}, trousers{0.12f, 0.14f, 0.2f, 1}, skin{0.9f, 0.72f, 0.58f, 1};
  float cx = 22, foot = 128, u = 8.0f;
  float hip = foot - 4.6f * u, shoulder = foot - 7.7f * u;
  canvas_fill_bar(&c, cx - 0.5f * u - stride, foot, cx - 0.5f * u, hip, 1.0f * u, trousers);
  canvas_fill_bar(&c, cx + 0.5f * u + stride, foot, cx + 0.5f * u, hip, 1.0f * u, trousers);
  canvas_fill(&c, cx - 2 * u, shoulder - u, cx + 2 * u, hip + u,
              [&](float x, float y) {
                return shape_round_rect(x, y, cx - 1.3f * u, shoulder, cx + 1.3f * u, hip + 0.3f * u, 0.5f * u);
              },
              [&](float x, float y) {
                float stripe = std::fabs(y - (shoulder + hip) * 0.5f) < 2.0f ? 1.6f : 1.0f;
                return shade(vest, (0.8f + 0.3f * (cx - x) / (2 * u)) * std::min(stripe, 1.15f));
              });
  canvas_fill_bar(&c, cx - 1.2f * u, shoulder + 0.3f * u, cx - 1.8f * u, hip + 0.4f * u, 0.7f * u, vest);
  float hx = cx + 1.9f * u + 0.8f * u * (1 - arm_up), hy = shoulder + 0.3f * u - 2.9f * u * arm_up + 2.6f * u * (1 - arm_up);
  canvas_fill_bar(&c, cx + 1.2f * u, shoulder + 0.3f * u, hx, hy, 0.7f * u, vest);
  canvas_fill_circle(&c, cx, shoulder - 1.2f * u, 1.05f * u, skin);
  canvas_fill(&c, cx - 1.2f * u, shoulder - 3 * u, cx + 1.2f * u, shoulder - 1.4f * u,
              [&](float x, float y) { return std::max(shape_circle(x, y, cx, shoulder - 1.4f * u, 1.15f * u), y - (shoulder - 1.6f * u)); },
              [&](float, float) { return Colour{0.95f, 0.95f, 0.92f, 1}; });  // cap
  if (flag == FLAG_NONE) return c;
  // The stick, then the cloth or the board at its end.
  float sx = std::sin(flag_angle), sy = -std::cos(flag_angle);
  float tx = hx + sx * 2.6f * u, ty = hy + sy * 2.6f * u;
  canvas_fill_bar(&c, hx, hy, tx, ty, 2.0f, {0.5f, 0.4f, 0.3f, 1});
  if (flag == FLAG_BOARD || flag == FLAG_BOARD_SIDE) {
    float half = flag == FLAG_BOARD ? 1.6f * u : 0.3f * u;
    canvas_fill(&c, tx - half - 1, ty - 2.4f * u, tx + half + 1, ty + 1,
                [&](float x, float y) { return shape_round_rect(x, y, tx - half, ty - 2.2f * u, tx + half, ty, 1); },
                [&](float x, float y) {
                  // A dark "start" board with a white bar across.
                  bool bar = std::fabs(y - (ty - 1.1f * u)) < 2.5f && flag == FLAG_BOARD;
                  (void)x;
                  return bar ? Colour{1, 1, 1, 1} : Colour{0.12f, 0.12f, 0.14f, 1};
                });
    return c;
  }
  float fx = sx, fy = sy;  // along the stick
  float nx = -fy, ny = fx;  // across, toward the cloth
  if (nx < 0) nx = -nx, ny = -ny;
  float corners[8] = {tx, ty, tx - fx * 2.0f * u, ty - fy * 2.0f * u,
                      tx - fx * 2.0f * u + nx * 2.4f * u, ty - fy * 2.0f * u + ny * 2.4f * u,
                      tx + nx * 2.4f * u, ty + ny * 2.4f * u};
  canvas_fill(&c, 0, 0, (float)w, (float)h,
              [&](float x, float y) { return shape_convex(x, y, corners, 4); },
              [&](float x, float y) {
                float a = (x - tx) * nx + (y - ty) * ny, b = (x - tx) * fx + (y - ty) * fy;
                float ripple = 0.85f + 0.15f * std::sin(a * 0.5f + b * 0.2f);
                if (flag == FLAG_CHECKER)
                  return ((int)std::floor(a / 5.0f) + (int)std::floor(b / 5.0f)) & 1
                             ? Colour{0.05f, 0.05f, 0.05f, 1}
                             : shade(Colour{1, 1, 1, 1}, ripple);
                if (flag == FLAG_YELLOW) return shade(Colour{1.0f, 0.86f, 0.05f, 1}, ripple);
                if (flag == FLAG_GREEN) return shade(Colour{0.1f, 0.7f, 0.2f, 1}, ripple);
                return shade(Colour{0.97f, 0.97f, 0.95f, 1}, ripple);
              });
  return c;
}

void flaggers(const std::string &out_dir) {
  struct Pose {
    const char *file;
    float arm;
    FlagKind flag;
    float angle, stride;
  } poses[] = {
      {"flagger-start.png", 1.0f, FLAG_BOARD, 0.0f, 0},
      {"flagger-ready.png", 1.0f, FLAG_BOARD_SIDE, 0.0f, 0},
      {"flagger-set.png", 0.3f, FLAG_BOARD_SIDE, 2.4f, 0},
      {"flagger-walk.png", 0.0f, FLAG_NONE, 0.0f, 5},
      {"flagger-aside.png", 0.0f, FLAG_NONE, 0.0f, 0},
      {"flagger-lap.png", 0.0f, FLAG_GREEN, 2.6f, 0},
      {"flagger-half.png", 0.8f, FLAG_GREEN, 0.3f, 0},
      {"flagger-last.png", 1.0f, FLAG_WHITE, 0.2f, 0},
      {"flagger-finish.png", 1.0f, FLAG_CHECKER, 0.3f, 0},
      {"flagger-yellow.png", 0.0f, FLAG_YELLOW, 2.6f, 0},
  };
  for (const Pose &p : poses) {
    Canvas c = flagger_picture(p.arm, p.flag, p.angle, p.stride);
    databuild_write_png(out_dir + "/" + p.file, canvas_rgba(&c), c.width, c.height);
  }
  // Waving: the flag swung from side to side over the marshal's head.
  const float angles[4] = {-0.7f, -0.2f, 0.25f, -0.2f};
  std::string seq = "ANIM1\n4 4 10 1\n0 1 2 3\n";
  for (int k = 0; k < 4; k++) {
    Canvas c = flagger_picture(1.0f, FLAG_YELLOW, angles[k], 0);
    char name[64];
    std::snprintf(name, sizeof name, "flagger-wave%d.png", k);
    databuild_write_png(out_dir + "/" + name, canvas_rgba(&c), c.width, c.height);
    seq += std::string("PNG @") + name + "\n";
  }
  databuild_write_text(out_dir + "/flagger-yellow.seq", seq);
}

// The bale's straw: long strands along u, lumps, two twine bands.
float straw_height(float x, float y) {
  return 0.6f * noise_fractal(x / 14.0f, y / 1.6f, 0x76001, 3, 0) +
         0.4f * noise_fractal(x / 4.0f, y / 3.0f, 0x76002, 2, 0);
}

bool twine(float x) { return std::fabs(std::fmod(x + 32.0f, 64.0f) - 32.0f) < 2.5f; }

void bale_maps(const std::string &out_dir) {
  const int n = 128;
  std::vector<unsigned char> rgb(n * n * 3), norm(n * n * 4), specular(n * n * 4);
  for (int y = 0; y < n; y++) {
    for (int x = 0; x < n; x++) {
      float hgt = straw_height((float)x, (float)y);
      float v = 0.7f + 0.5f * hgt;
      Colour straw{0.86f * v, 0.72f * v, 0.38f * v, 1};
      if (twine((float)x)) straw = {0.42f, 0.3f, 0.18f, 1};
      size_t i = (size_t)(y * n + x);
      rgb[i * 3 + 0] = (unsigned char)std::lround(clamp01(straw.r) * 255);
      rgb[i * 3 + 1] = (unsigned char)std::lround(clamp01(straw.g) * 255);
      rgb[i * 3 + 2] = (unsigned char)std::lround(clamp01(straw.b) * 255);
      // Tangent-space normal from the straw's height.
      float dx = straw_height(x + 1.0f, (float)y) - straw_height(x - 1.0f, (float)y);
      float dy = straw_height((float)x, y + 1.0f) - straw_height((float)x, y - 1.0f);
      if (twine((float)x)) dx = dy = 0;
      V3 nrm = v3_unit({-dx * 3.0f, -dy * 3.0f, 1.0f});
      norm[i * 4 + 0] = (unsigned char)std::lround((nrm.x * 0.5f + 0.5f) * 255);
      norm[i * 4 + 1] = (unsigned char)std::lround((nrm.y * 0.5f + 0.5f) * 255);
      norm[i * 4 + 2] = (unsigned char)std::lround((nrm.z * 0.5f + 0.5f) * 255);
      norm[i * 4 + 3] = 255;
      // Dry straw glints a little on its strands, the twine not at all.
      unsigned char s = twine((float)x) ? 10 : (unsigned char)std::lround(40 + 90 * clamp01(hgt - 0.3f));
      specular[i * 4 + 0] = specular[i * 4 + 1] = specular[i * 4 + 2] = s;
      specular[i * 4 + 3] = 255;
    }
  }
  databuild_write_ppm(out_dir + "/bale.ppm", rgb, n, n);
  databuild_write_png(out_dir + "/bale_norm.png", norm, n, n);
  databuild_write_png(out_dir + "/bale_spec.png", specular, n, n);
}

// A 128 x 128 RGB texture from a colour function.
template <typename Paint>
void write_rgb(const std::string &path, Paint paint) {
  const int n = 128;
  std::vector<unsigned char> rgb(n * n * 3);
  for (int y = 0; y < n; y++)
    for (int x = 0; x < n; x++) {
      Colour c = paint(x + 0.5f, y + 0.5f);
      unsigned char *p = &rgb[(size_t)(y * n + x) * 3];
      p[0] = (unsigned char)std::lround(clamp01(c.r) * 255);
      p[1] = (unsigned char)std::lround(clamp01(c.g) * 255);
      p[2] = (unsigned char)std::lround(clamp01(c.b) * 255);
    }
  databuild_write_ppm(path, rgb, n, n);
}

void prop_textures(const std::string &out_dir) {
  // Starting gate: galvanised plate with a yellow and black top band.
  write_rgb(out_dir + "/startgate.ppm", [](float x, float y) {
    float grain = 0.9f + 0.1f * noise_fractal(x / 3, y / 12, 0x77001, 2, 0);
    if (y > 100) {
      bool black = std::fmod(x + y, 32.0f) < 16.0f;
      return black ? Colour{0.08f, 0.08f, 0.08f, 1} : Colour{0.95f, 0.78f, 0.1f, 1};
    }
    float rivet = (std::fmod(x, 32.0f) - 16) * (std::fmod(x, 32.0f) - 16) + (y - 90) * (y - 90) < 6 ? 0.6f : 1.0f;
    return shade(Colour{0.62f, 0.64f, 0.66f, 1}, grain * rivet);
  });
  // Tower: weathered planks on top, red roof below.
  write_rgb(out_dir + "/tower.ppm", [](float x, float y) {
    if (y >= 96) return shade(Colour{0.62f, 0.14f, 0.1f, 1}, 0.85f + 0.15f * noise_fractal(x / 5, y / 2, 0x77101, 2, 0));
    float plank = std::fmod(y, 12.0f) < 1.0f ? 0.55f : 1.0f;
    float grain = 0.8f + 0.2f * noise_fractal(x / 16, y / 1.5f, 0x77102, 3, 0);
    return shade(Colour{0.55f, 0.42f, 0.28f, 1}, plank * grain);
  });
  // Podium: white blocks with a blue band; gold for the cup.
  write_rgb(out_dir + "/podium.ppm", [](float x, float y) {
    if (x >= 96) return Colour{0.9f, 0.72f, 0.25f, 1};
    if (y < 20) return Colour{0.12f, 0.25f, 0.65f, 1};
    return shade(Colour{0.93f, 0.93f, 0.9f, 1}, 0.92f + 0.08f * noise_fractal(x / 6, y / 6, 0x77201, 2, 0));
  });
  // The sponsor board: a rabbit's head on a round green board.
  const int n = 128;
  Canvas c = canvas_create(n, n, {0.2f, 0.2f, 0.2f, 1});
  canvas_fill_circle(&c, 64, 64, 62, {0.95f, 0.95f, 0.92f, 1});
  canvas_fill_circle(&c, 64, 64, 56, {0.16f, 0.5f, 0.25f, 1});
  Colour fur{0.96f, 0.94f, 0.88f, 1};
  canvas_fill(&c, 30, 10, 98, 80,
              [](float x, float y) {
                float ear1 = std::hypot((x - 52) / 8.0f, (y - 40) / 22.0f) - 1.0f;
                float ear2 = std::hypot((x - 76) / 8.0f, (y - 40) / 22.0f) - 1.0f;
                return std::min(ear1, ear2) * 8.0f;
              },
              [&](float, float) { return fur; });
  canvas_fill_circle(&c, 64, 76, 24, fur);
  canvas_fill_circle(&c, 56, 72, 3.5f, {0.1f, 0.1f, 0.1f, 1});
  canvas_fill_circle(&c, 72, 72, 3.5f, {0.1f, 0.1f, 0.1f, 1});
  canvas_fill_circle(&c, 64, 84, 3, {0.85f, 0.45f, 0.5f, 1});
  databuild_write_png(out_dir + "/sign.png", canvas_rgba(&c), n, n);
}

// Texture coordinates from the model's own x (u) and y (v) over a box, for
// the few flat faces that carry a picture.
SolidPaint paint_front(float x0, float x1, float y0, float y1) {
  SolidPaint paint;
  paint.uv = [=](V3 p, V3, float, float, float *u, float *v) {
    *u = clamp01((p.x - x0) / (x1 - x0));
    *v = clamp01((p.y - y0) / (y1 - y0));
  };
  return paint;
}

// The rect of a 128 texture as a paint.
SolidPaint rect(float x0, float y0, float x1, float y1) { return paint_wrap({x0, y0, x1, y1}, 128); }

struct Sphere {
  float x, y, z, r;
};

void shape_write(const std::string &path, const std::vector<Sphere> &spheres, float mu, float k,
                 float c) {
  std::string text = std::to_string(spheres.size()) + "\n";
  for (const Sphere &s : spheres) {
    char line[160];
    std::snprintf(line, sizeof line, "%f %f %f %f %f %f %f\n", s.x, s.y, s.z, s.r, mu, k, c);
    text += line;
  }
  databuild_write_text(path, text);
}

void prop_models(const std::string &out_dir) {
  // Starting gate. Its origin is the hinge, 3 ft ahead of the rider; the
  // flap reaches back toward the rider (+z) and lies flat when dropped, a
  // round bar along its far edge. The race raises it by turning it about the
  // hinge (x), which lifts the bar in front of the front wheel, above the
  // tyre's reach for climbing; dropped, the bar is a low bump to roll over.
  SolidMesh gate;
  solid_tube(&gate, {{-1.65f, 0.06f, 0}, {1.65f, 0.06f, 0}}, {0.07f, 0.07f}, 8, {0, 1, 0}, rect(0, 0, 128, 16));
  solid_block(&gate, {0, 0.04f, 0.75f}, {1.6f, 0.04f, 0.75f}, 0.03f, 0,
              paint_side({0, 0, 128, 100}, 128, 0.0f, 1.5f, 0.0f, 0.08f));
  solid_tube(&gate, {{-1.7f, 0.25f, 1.5f}, {1.7f, 0.25f, 1.5f}}, {0.25f, 0.25f}, 12, {0, 1, 0},
             rect(0, 100, 128, 128));
  solid_write(out_dir + "/startgate.km", {&gate});
  std::vector<Sphere> flap;
  for (float x : {-1.4f, -0.7f, 0.0f, 0.7f, 1.4f}) {
    flap.push_back({x, 0.25f, 1.5f, 0.25f});
    flap.push_back({x, 0.0f, 0.7f, 0.1f});
  }
  shape_write(out_dir + "/startgate.shp", flap, 0.6f, 40000, 1500);

  // Hay bale: 4 ft long (x), 1.6 ft high, 2 ft deep, standing on y = 0.
  SolidMesh bale;
  solid_block(&bale, {0, 0.8f, 0}, {2.0f, 0.8f, 1.0f}, 0.25f, 0, rect(0, 0, 128, 128));
  solid_write(out_dir + "/bale.km", {&bale});
  shape_write(out_dir + "/bale.shp",
              {{-1.25f, 0.8f, 0, 0.8f}, {-0.42f, 0.8f, 0, 0.8f}, {0.42f, 0.8f, 0, 0.8f}, {1.25f, 0.8f, 0, 0.8f}},
              0.9f, 5000, 400);

  // Announcer's tower: four legs, a platform and a hut with a red roof.
  SolidMesh tower;
  for (float x : {-3.0f, 3.0f})
    for (float z : {-3.0f, 3.0f})
      solid_tube(&tower, {{x, 0, z}, {x * 0.85f, 11.0f, z * 0.85f}}, {0.35f, 0.3f}, 8, {1, 0, 0}, rect(0, 0, 16, 90));
  solid_block(&tower, {0, 11.2f, 0}, {3.6f, 0.3f, 3.6f}, 0.1f, 0, rect(0, 0, 128, 90));
  solid_block(&tower, {0, 13.5f, 0}, {3.0f, 2.0f, 3.0f}, 0.1f, 0, rect(0, 0, 128, 90));
  solid_block(&tower, {0, 15.8f, 0}, {3.8f, 0.35f, 3.8f}, 0.2f, 0, rect(0, 100, 128, 128));
  solid_write(out_dir + "/tower.km", {&tower});
  std::vector<Sphere> legs;
  for (float x : {-3.0f, 3.0f})
    for (float z : {-3.0f, 3.0f})
      for (float y : {0.6f, 2.0f, 3.4f}) legs.push_back({x, y, z, 0.6f});
  shape_write(out_dir + "/tower.shp", legs, 0.5f, 30000, 1500);

  // Sponsor board on a post; its face (+z) is turned to the camera.
  SolidMesh sign;
  solid_tube(&sign, {{0, 0, -0.1f}, {0, 4.0f, -0.1f}}, {0.18f, 0.16f}, 8, {1, 0, 0}, rect(0, 0, 4, 4));
  solid_lathe(&sign, {0, 6.5f, -0.05f}, {0, 0, 1}, {{0.0f, -0.1f}, {3.0f, -0.1f}, {3.0f, 0.1f}, {0.0f, 0.1f}}, 32,
              paint_front(-3.0f, 3.0f, 3.5f, 9.5f));
  solid_write(out_dir + "/sign.km", {&sign});

  // Winners' podium: three blocks and a chrome cup on the top step.
  SolidMesh steps;
  solid_block(&steps, {0, 1.25f, 0}, {1.5f, 1.25f, 1.5f}, 0.08f, 0, rect(0, 0, 96, 128));
  solid_block(&steps, {-3.0f, 0.8f, 0}, {1.5f, 0.8f, 1.5f}, 0.08f, 0, rect(0, 0, 96, 128));
  solid_block(&steps, {3.0f, 0.55f, 0}, {1.5f, 0.55f, 1.5f}, 0.08f, 0, rect(0, 0, 96, 128));
  SolidMesh cup;
  cup.shininess = -1.0f;  // environment-mapped
  cup.intensity = 0.8f;
  solid_lathe(&cup, {0, 2.5f, 0}, {0, 1, 0},
              {{0.35f, 0.0f}, {0.12f, 0.2f}, {0.08f, 0.6f}, {0.3f, 0.8f}, {0.45f, 1.3f}, {0.5f, 1.6f}}, 20,
              rect(96, 0, 128, 128));
  solid_write(out_dir + "/podium.km", {&steps, &cup});
  shape_write(out_dir + "/podium.shp",
              {{0, 1.2f, 0, 1.5f}, {-3.0f, 0.8f, 0, 1.2f}, {3.0f, 0.55f, 0, 1.0f}}, 0.5f, 30000, 1500);
}

}  // namespace

void track_props_build(const std::string &out_dir, std::string *) {
  tree_pine(out_dir);
  tree_oak(out_dir);
  bush(out_dir);
  crowd(out_dir);
  banner(out_dir);
  flaggers(out_dir);
  bale_maps(out_dir);
  prop_textures(out_dir);
  prop_models(out_dir);
}
