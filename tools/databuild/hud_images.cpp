// Heads-up display art: the tachometer dial, the gear symbols, the pit
// board, and the title card.
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <vector>

#include "tools/databuild/canvas.h"
#include "tools/databuild/databuild.h"
#include "tools/databuild/glyphs.h"

static const float hud_pi = 3.14159265358979f;

// Dial angle of an engine speed, radians clockwise from straight up: 0 rpm
// at -135 degrees, 16000 rpm at +135 degrees, as the needle turns.
static float tach_angle(float rpm) { return (rpm * 0.000046875f - 0.375f) * 2.0f * hud_pi; }

// Paints from back to front, so each fill covers the ones before it: bezel, face, zones, ticks,
// numbers, glass. Shapes are signed distances, negative inside, which lets fmax intersect two of
// them.
void tach_image_build(const std::string &out_dir, std::string *) {
  const int n = 512;
  const float c = n * 0.5f, R = n * 0.5f;
  Canvas canvas = canvas_create(n, n, {0, 0, 0, 0});

  // Bezel: brushed metal lit from the top left.
  canvas_fill(
      &canvas, 0, 0, n, n,
      [&](float x, float y) { return shape_circle(x, y, c, c, R * 0.995f); },
      [&](float x, float y) {
        // Falls along the diagonal: the top left of the rim clamps to 1 and the bottom right to 0,
        // giving greys of 0.88 and 0.30.
        float t = clamp01(0.5f - ((x - c) + (y - c)) / (2.0f * R));
        float v = mix(0.30f, 0.88f, t);
        return Colour{v, v, v * 1.03f, 1.0f};
      });
  canvas_fill_ring(&canvas, c, c, R * 0.925f, R * 0.945f, {0.05f, 0.05f, 0.06f, 1.0f});
  // Face: near black, a little lighter toward the middle.
  canvas_fill(
      &canvas, 0, 0, n, n, [&](float x, float y) { return shape_circle(x, y, c, c, R * 0.93f); },
      [&](float x, float y) {
        float t = clamp01(std::hypot(x - c, y - c) / (R * 0.93f));
        return Colour{mix(0.17f, 0.05f, t), mix(0.18f, 0.055f, t), mix(0.21f, 0.07f, t), 1.0f};
      });

  // Warning and red zones along the rim.
  auto zone = [&](float rpm0, float rpm1, float inner, float outer, Colour colour) {
    // An annular sector: the ring intersected with the wedge between two engine speeds. For
    // example, 13000 to 16000 rpm runs from about 84 to 135 degrees.
    float a0 = tach_angle(rpm0), a1 = tach_angle(rpm1);
    canvas_fill(
        &canvas, 0, 0, n, n,
        [&](float x, float y) {
          float ring = shape_ring(x, y, c, c, R * inner, R * outer);
          // With the arguments in this order the angle is clockwise from straight up, like
          // tach_angle. Its jump from +pi to -pi lies straight down, outside the dial's sweep, so
          // no zone crosses it.
          float a = std::atan2(x - c, c - y);
          float r = std::hypot(x - c, y - c);
          // Multiplying the angle by the radius turns it into pixels of arc, the same unit as the
          // ring distance it is compared with.
          float side = std::fmax(a0 - a, a - a1) * r;
          return std::fmax(ring, side);
        },
        [&](float, float) { return colour; });
  };
  zone(11500, 13000, 0.80f, 0.90f, {1.0f, 0.62f, 0.10f, 0.9f});
  zone(13000, 16000, 0.80f, 0.90f, {0.90f, 0.10f, 0.07f, 1.0f});

  for (int rpm = 0; rpm <= 16000; rpm += 250) {
    float a = tach_angle(static_cast<float>(rpm));
    // Canvas y grows downward, so the cosine is negated: 8000 rpm has angle 0 and points to (0,
    // -1), straight up.
    float sx = std::sin(a), sy = -std::cos(a);
    // A multiple of 1000 is also one of 500, so major has to be tested first below. 1000 gets a
    // long tick, 1500 a middle one and 1250 a short one.
    bool major = rpm % 1000 == 0, half = rpm % 500 == 0;
    float inner = major ? 0.74f : (half ? 0.81f : 0.85f);
    float thick = major ? 0.030f : (half ? 0.016f : 0.010f);
    Colour colour = rpm >= 13000 ? Colour{1.0f, 0.85f, 0.80f, 1.0f} : Colour{0.95f, 0.95f, 0.92f, 1.0f};
    // Ticks of all lengths end at 0.905 R, just past the coloured zones, and differ only in how
    // far they reach inward.
    canvas_fill_bar(&canvas, c + sx * R * inner, c + sy * R * inner, c + sx * R * 0.905f,
                    c + sy * R * 0.905f, R * thick, colour);
  }

  GlyphFace numbers = glyph_face_open("DejaVuSansCondensed-Bold.ttf", 38, 1.0f);
  for (int k = 0; k <= 16; k++) {
    float a = tach_angle(k * 1000.0f);
    char label[8];
    std::snprintf(label, sizeof label, "%d", k);
    Colour colour = k >= 13 ? Colour{1.0f, 0.30f, 0.22f, 1.0f} : Colour{0.97f, 0.97f, 0.95f, 1.0f};
    // The number centres lie at 0.60 R, inside the major ticks, which start at 0.74 R. Both use
    // the same angle, so a label stays lined up with its tick.
    glyph_paint_centred(&canvas, &numbers, label, c + std::sin(a) * R * 0.60f,
                        c - std::cos(a) * R * 0.60f, colour);
  }
  glyph_face_close(&numbers);
  GlyphFace small = glyph_face_open("DejaVuSans-Bold.ttf", 20, 1.0f);
  // The caption sits in the quarter of the dial below the centre that the sweep of -135 to +135
  // degrees leaves free.
  glyph_paint_centred(&canvas, &small, "x1000 rpm", c, c + R * 0.70f, {0.62f, 0.66f, 0.72f, 1.0f});
  glyph_face_close(&small);

  // Glass: a faint sheen over the upper half.
  canvas_fill(
      &canvas, 0, 0, n, n,
      [&](float x, float y) {
        // Keeps the part of the face outside a larger circle set low and to the right, which
        // leaves a crescent. Its alpha is 0.10 at the top and reaches zero at 0.3 R below the
        // centre.
        return std::fmax(shape_circle(x, y, c, c, R * 0.92f),
                         -shape_circle(x, y, c + R * 0.25f, c + R * 0.55f, R * 1.05f));
      },
      [&](float, float y) { return Colour{1, 1, 1, 0.10f * clamp01((c - y) / R + 0.3f)}; });

  databuild_write_png(out_dir + "/tach.png", canvas_rgba(&canvas), n, n);
}

void shifter_image_build(const std::string &out_dir, std::string *) {
  const int n = 512;
  const float cell = n / 3.0f;
  // Cell (g mod 3, g div 3) shows gear index g; index 0 is first gear.
  static const char *const symbols[9] = {"1", "2", "3", "4", "5", "6", "7", "8", "9"};
  Canvas canvas = canvas_create(n, n, {0, 0, 0, 0});
  GlyphFace face = glyph_face_open("DejaVuSans-Bold.ttf", 104, 1.0f);
  for (int g = 0; g < 9; g++) {
    // Index 5, for instance, is column 2, row 1, centred on (426.7, 256). The radius of 0.42 cell
    // leaves about 13 pixels to each cell edge, so neighbouring discs stay apart.
    float cx = (g % 3 + 0.5f) * cell, cy = (g / 3 + 0.5f) * cell;
    float radius = cell * 0.42f;
    canvas_fill(
        &canvas, cx - radius, cy - radius, cx + radius, cy + radius,
        [&](float x, float y) { return shape_circle(x, y, cx, cy, radius); },
        [&](float x, float y) {
          // Runs from 0 at the top of the disc to 1 at the bottom, so the disc darkens downward.
          float t = clamp01((y - cy) / radius * 0.5f + 0.5f);
          (void)x;
          return Colour{mix(0.16f, 0.04f, t), mix(0.17f, 0.04f, t), mix(0.20f, 0.05f, t), 0.92f};
        });
    canvas_fill_ring(&canvas, cx, cy, radius * 0.88f, radius * 0.97f, {1.0f, 0.58f, 0.08f, 1.0f});
    glyph_paint_centred(&canvas, &face, symbols[g], cx, cy, {1.0f, 0.80f, 0.25f, 1.0f});
  }
  glyph_face_close(&face);
  databuild_write_png(out_dir + "/shifter.png", canvas_rgba(&canvas), n, n);
}

void pitboard_image_build(const std::string &out_dir, std::string *) {
  const int n = 512;
  // The display shows texture rows 0.1875 to 0.875 and writes black text
  // from (0.37, 0.68) of its rectangle downward: the board spans that band
  // with a handle below, and stays light where the text goes.
  const float x0 = n * 0.10f, x1 = n * 0.96f, y0 = n * 0.195f, y1 = n * 0.80f;
  Canvas canvas = canvas_create(n, n, {0, 0, 0, 0});

  // Handle: a round aluminium pole under the board.
  const float px = (x0 + x1) * 0.5f, pw = n * 0.035f;
  // The pole starts 10 pixels above the board's lower edge and is painted first, so the frame
  // hides the join. It ends near row 444, before the last displayed row at 448.
  canvas_fill(
      &canvas, px - pw, y1 - 10, px + pw, n * 0.87f,
      [&](float x, float y) { return shape_round_rect(x, y, px - pw, y1 - 10, px + pw, n * 0.868f, pw * 0.5f); },
      [&](float x, float) {
        float t = (x - (px - pw)) / (2 * pw);
        // The sine makes the middle of the pole brightest, about 0.83, and the linear term leaves
        // the right edge at 0.30 against 0.45 on the left.
        float v = 0.45f + 0.45f * std::sin(t * hud_pi) - 0.15f * t;
        return Colour{v, v, v * 1.05f, 1.0f};
      });
  // Frame, then the white panel with a little wear.
  canvas_fill(
      &canvas, x0, y0, x1, y1, [&](float x, float y) { return shape_round_rect(x, y, x0, y0, x1, y1, 14); },
      [&](float x, float y) {
        float t = clamp01(((x - x0) / (x1 - x0) + (y - y0) / (y1 - y0)) * 0.5f);
        float v = mix(0.82f, 0.42f, t);
        return Colour{v, v, v * 1.04f, 1.0f};
      });
  const float inset = 9;
  // The inset leaves 9 pixels of the frame showing all round.
  canvas_fill(
      &canvas, x0 + inset, y0 + inset, x1 - inset, y1 - inset,
      [&](float x, float y) {
        return shape_round_rect(x, y, x0 + inset, y0 + inset, x1 - inset, y1 - inset, 7);
      },
      [&](float x, float y) {
        float wear = noise_fractal(x / 24.0f, y / 24.0f, 0xB0A2, 4, 0);
        // Whole-pixel coordinates give one hash value for the entire pixel, so a speck is a full
        // dark pixel rather than a partly covered one.
        float speck = noise_hash(static_cast<int>(x), static_cast<int>(y), 0x5EC4) > 0.996f ? 0.25f : 0.0f;
        float v = 0.97f - 0.06f * wear - speck;
        return Colour{v, v * 0.995f, v * 0.97f, 1.0f};
      });
  // A team stripe along the top, clear of the first text line.
  const float sy0 = y0 + inset + 3, sy1 = y0 + inset + 17;
  canvas_fill(
      &canvas, x0 + inset + 3, sy0, x1 - inset - 3, sy1,
      [&](float x, float y) { return shape_round_rect(x, y, x0 + inset + 3, sy0, x1 - inset - 3, sy1, 4); },
      [&](float x, float) {
        float t = (x - x0) / (x1 - x0);
        return Colour{mix(1.0f, 0.85f, t), mix(0.50f, 0.25f, t), 0.06f, 1.0f};
      });
  // Bolts in the corners.
  const float bolts[4][2] = {{x0 + 22, y0 + 36}, {x1 - 22, y0 + 36}, {x0 + 22, y1 - 22}, {x1 - 22, y1 - 22}};
  for (const auto &b : bolts) {
    canvas_fill_circle(&canvas, b[0], b[1], 5.5f, {0.35f, 0.35f, 0.37f, 1.0f});
    // The highlight is shifted up and left to agree with the frame's shading. Its farthest edge is
    // about 4.7 pixels from the bolt's centre, within the 5.5 radius.
    canvas_fill_circle(&canvas, b[0] - 1.2f, b[1] - 1.2f, 3.0f, {0.75f, 0.75f, 0.78f, 1.0f});
  }
  databuild_write_png(out_dir + "/pitboard.png", canvas_rgba(&canvas), n, n);
}

// The scene is built from far to near, then the lettering, then the fade over everything. The
// canvas starts opaque because the PPM written at the end holds no alpha.
void title_image_build(const std::string &out_dir, std::string *) {
  const int n = 512;
  Canvas canvas = canvas_create(n, n, {0, 0, 0, 1});
  const float horizon = n * 0.64f;
  // Evening sky over the hills.
  canvas_fill(
      &canvas, 0, 0, n, n, [](float, float) { return -10.0f; },
      [&](float x, float y) {
        float t = clamp01(y / horizon);
        Colour top{0.05f, 0.07f, 0.20f, 1}, mid{0.42f, 0.20f, 0.35f, 1}, low{1.0f, 0.55f, 0.18f, 1};
        // Both blends meet at mid when t is 0.6, near row 197, so there is no visible seam. Below
        // the horizon t stays at 1 and the colour at low.
        Colour sky = t < 0.6f ? colour_mix(top, mid, t / 0.6f) : colour_mix(mid, low, (t - 0.6f) / 0.4f);
        // The glow drops to about 37 percent for every 51 pixels away from the sun.
        float sun = std::exp(-std::hypot(x - n * 0.66f, y - horizon) / (n * 0.10f));
        sky.r = clamp01(sky.r + sun * 0.6f);
        sky.g = clamp01(sky.g + sun * 0.45f);
        sky.b = clamp01(sky.b + sun * 0.15f);
        return sky;
      });
  canvas_fill_circle(&canvas, n * 0.66f, horizon, n * 0.075f, {1.0f, 0.86f, 0.50f, 1});
  // The first stars, fading toward the glow of the sunset.
  for (int k = 0; k < 70; k++) {
    // The second argument picks separate values for x, y and brightness of star k. Brightness
    // falls to zero at 0.42 n, the lowest row a star can take, and drives both size and alpha.
    float x = noise_hash(k, 1, 0x57A2) * n, y = noise_hash(k, 2, 0x57A2) * n * 0.42f;
    float bright = noise_hash(k, 3, 0x57A2) * (1.0f - y / (n * 0.42f));
    canvas_fill_circle(&canvas, x, y, 0.6f + bright * 0.9f, {1.0f, 0.95f, 0.85f, 0.3f + 0.7f * bright});
  }
  // Back hills, then the dirt of the track with a jump.
  auto hills = [&](uint32_t seed, float base, float amplitude, Colour colour) {
    canvas_fill(
        &canvas, 0, 0, n, n,
        [&](float x, float y) {
          // The second noise coordinate is fixed, so the height depends on x alone and forms a
          // ridge line. The seed gives each range its own outline.
          float h = base - amplitude * noise_fractal(x / 90.0f, 0.5f, seed, 4, 0);
          return h - y;
        },
        [&](float, float y) {
          Colour c = colour;
          // Darkening starts at the base height and reaches half brightness 0.35 n below it.
          float t = clamp01((y - base) / (n * 0.35f));
          c.r *= 1.0f - 0.5f * t;
          c.g *= 1.0f - 0.5f * t;
          c.b *= 1.0f - 0.5f * t;
          return c;
        });
  };
  hills(0x71E1, horizon + 8, n * 0.16f, {0.22f, 0.16f, 0.22f, 1});
  hills(0x71E2, horizon + 40, n * 0.10f, {0.30f, 0.19f, 0.13f, 1});
  // Row of the track surface at x: level ground with a bell-shaped jump 62 pixels high, centred at
  // 0.30 n. One width away, 41 pixels, about 23 pixels of it remain. The dirt, its shading and the
  // crest light all use this, so they move together.
  auto track = [&](float x) {
    float ramp = (x - n * 0.30f) / (n * 0.08f);
    return horizon + 95 - 62.0f * std::exp(-ramp * ramp);
  };
  canvas_fill(
      &canvas, 0, 0, n, n, [&](float x, float y) { return track(x) - y; },
      [&](float x, float y) {
        float grain = noise_fractal(x / 8.0f, y / 8.0f, 0xD127, 3, 0);
        float depth = clamp01((y - track(x)) / (n * 0.25f));
        float v = (0.9f + 0.2f * grain) * (1.0f - 0.35f * depth);
        return Colour{0.42f * v, 0.27f * v, 0.15f * v, 1};
      });
  // Sunset light along the crest of the track, and ruts worn into it.
  canvas_fill(
      &canvas, 0, horizon, n, n, [&](float x, float y) { return std::fabs(y - track(x) - 1.5f) - 1.5f; },
      [&](float, float) { return Colour{1.0f, 0.62f, 0.30f, 0.55f}; });
  for (int k = 0; k < 5; k++) {
    // The gaps widen toward the viewer: the first offsets are 112, 129 and 152. The ruts thicken
    // as well, which gives the ground depth.
    float y0 = horizon + 112 + k * 14.0f + k * k * 3.0f;
    canvas_fill(
        &canvas, 0, y0 - 12, n, y0 + 12,
        [&](float x, float y) {
          float curve = y0 + 5.0f * std::sin(x / (40.0f + k * 9.0f) + k * 1.7f);
          return std::fabs(y - curve) - (1.0f + k * 0.5f);
        },
        [&](float, float) { return Colour{0.16f, 0.09f, 0.05f, 0.55f}; });
  }

  // A rider standing on the pegs over the jump, lit from behind by the sun.
  const float bx = n * 0.56f, by = n * 0.585f;
  // Part coordinates are pixels relative to (bx, by), with negative y upward; ox and oy shift the
  // whole figure. The front wheel is 8 pixels higher than the rear, so the bike climbs to the
  // right.
  auto bike = [&](float ox, float oy, Colour colour) {
    auto bar = [&](float x0, float y0, float x1, float y1, float thick) {
      canvas_fill_bar(&canvas, bx + x0 + ox, by + y0 + oy, bx + x1 + ox, by + y1 + oy, thick, colour);
    };
    auto poly = [&](std::initializer_list<float> points) {
      // The list's elements are const, so they are copied before being moved. Values are x, y
      // pairs, and an odd count would make p[i + 1] run past the end.
      std::vector<float> p(points);
      for (size_t i = 0; i < p.size(); i += 2) {
        p[i] += bx + ox;
        p[i + 1] += by + oy;
      }
      canvas_fill_convex(&canvas, p.data(), static_cast<int>(p.size() / 2), colour);
    };
    canvas_fill_ring(&canvas, bx - 38 + ox, by + 8 + oy, 11, 18, colour);
    canvas_fill_ring(&canvas, bx + 40 + ox, by + oy, 11, 18, colour);
    canvas_fill_circle(&canvas, bx - 38 + ox, by + 8 + oy, 4, colour);
    canvas_fill_circle(&canvas, bx + 40 + ox, by + oy, 4, colour);
    bar(-38, 8, -6, -4, 6);                                // swingarm
    bar(40, 0, 27, -34, 6);                                // fork
    poly({-10, -4, 14, -6, 18, -16, -6, -20});             // engine
    poly({-34, -22, -28, -26, 22, -36, 24, -28, -2, -16}); // seat and tank
    poly({-30, -24, -56, -32, -28, -18});                  // rear fender
    poly({30, -24, 58, -22, 34, -17});                     // front fender
    poly({22, -36, 31, -41, 35, -29, 26, -26});            // number plate
    bar(22, -40, 17, -47, 4);                              // bars
    // Shin, thigh and torso share end points at the knee, (7, -30), and the hip, (-12, -46);
    // moving one joint means changing both bars.
    bar(-6, -8, 7, -30, 8);                                // shin
    bar(7, -30, -12, -46, 10);                             // thigh
    bar(-12, -46, 5, -66, 13);                             // torso
    bar(5, -64, 15, -52, 6);                               // upper arm
    bar(15, -52, 19, -45, 6);                              // forearm
    canvas_fill_circle(&canvas, bx + 12 + ox, by - 78 + oy, 9.5f, colour);
    poly({12, -87, 29, -85, 19, -79});                     // helmet peak
  };
  // A warm copy shifted right and down, toward the sun, goes first. The dark figure then covers
  // all but a thin lit edge.
  bike(1.6f, 1.4f, {1.0f, 0.55f, 0.22f, 1});
  bike(0, 0, {0.06f, 0.05f, 0.07f, 1});

  // The name, with a dark rim and a soft shadow.
  GlyphFace face = glyph_face_open("DejaVuSans-Bold.ttf", 92, 0.92f);
  std::string name = "RUTVALE";
  int width = glyph_text_width(&face, name);
  Layer text = layer_create(n, n);
  const int baseline = static_cast<int>(n * 0.30f);
  glyph_draw_text(&text, &face, name, (n - width) / 2, baseline);
  glyph_face_close(&face);
  // The rim is the lettering grown by 4 pixels, and the shadow is blurred from the rim so that it
  // shows beyond it. They are painted in the order shadow, rim, letters.
  Layer rim = layer_dilate(&text, 4.0f);
  Layer shadow = layer_blur(&rim, 4, 3);
  canvas_paint_layer(&canvas, &shadow, 5, 7, {0, 0, 0, 0.75f});
  canvas_paint_layer(&canvas, &rim, 0, 0, {0.10f, 0.04f, 0.02f, 1});
  // Letters shaded from gold at the top to orange at the bottom.
  for (int y = 0; y < n; y++) {
    // Covers the 70 rows above the baseline: row 83 gives 0, row 118 gives 0.5 and a green of
    // 0.66, row 153 gives 1.
    float t = clamp01((y - (baseline - 70.0f)) / 70.0f);
    Colour colour{1.0f, mix(0.90f, 0.42f, t), mix(0.35f, 0.05f, t), 1};
    for (int x = 0; x < n; x++) {
      float v = text.values[static_cast<size_t>(y) * n + x];
      // Blended pixel by pixel because the colour changes with each row, with the glyph coverage
      // as the opacity.
      if (v > 0.0f) canvas_blend(&canvas, x, y, colour, v);
    }
  }
  GlyphFace sub = glyph_face_open("DejaVuSans-Bold.ttf", 30, 1.0f);
  std::string subtitle = "M O T O C R O S S";
  int sub_width = glyph_text_width(&sub, subtitle);
  Layer sub_text = layer_create(n, n);
  // Uses the title's baseline, so the subtitle follows if the name is moved.
  glyph_draw_text(&sub_text, &sub, subtitle, (n - sub_width) / 2, baseline + 50);
  glyph_face_close(&sub);
  Layer sub_shadow = layer_blur(&sub_text, 2, 2);
  canvas_paint_layer(&canvas, &sub_shadow, 2, 3, {0, 0, 0, 0.9f});
  canvas_paint_layer(&canvas, &sub_text, 0, 0, {0.95f, 0.95f, 1.0f, 1});

  // Fade to black at the rim: the card sits on a black screen.
  canvas_fill(
      &canvas, 0, 0, n, n, [](float, float) { return -10.0f; },
      [&](float x, float y) {
        // The larger of the two axis distances makes the fade a square frame. It begins at 0.8,
        // about 205 pixels from the centre, and is fully black at the edge.
        float d = std::fmax(std::fabs(x - n * 0.5f), std::fabs(y - n * 0.5f)) / (n * 0.5f);
        return Colour{0, 0, 0, smooth_step(0.80f, 1.0f, d)};
      });
  databuild_write_ppm(out_dir + "/title.ppm", canvas_rgb(&canvas), n, n);
}
