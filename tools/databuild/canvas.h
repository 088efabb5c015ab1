// A small painter for the generated art: a float RGBA picture with
// premultiplied colour, shapes filled through signed distances (so every
// edge is anti-aliased by its distance to the pixel centre), grey layers for
// text and effects, and the hash noise the textures are built from.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

struct Colour {
  float r, g, b, a;
};

struct Canvas {
  int width;
  int height;
  std::vector<float> pixels;  // premultiplied r, g, b, a per pixel, rows top first
};

// One channel of coverage or intensity, used for text, glows and masks.
struct Layer {
  int width;
  int height;
  std::vector<float> values;
};

Canvas canvas_create(int width, int height, Colour fill);
Layer layer_create(int width, int height);

// Paints colour over the pixel with the given coverage (0..1).
inline void canvas_blend(Canvas *canvas, int x, int y, Colour colour, float coverage) {
  if (x < 0 || y < 0 || x >= canvas->width || y >= canvas->height || coverage <= 0.0f) return;
  float a = colour.a * (coverage > 1.0f ? 1.0f : coverage);
  float *p = &canvas->pixels[(static_cast<size_t>(y) * canvas->width + x) * 4];
  p[0] = colour.r * a + p[0] * (1.0f - a);
  p[1] = colour.g * a + p[1] * (1.0f - a);
  p[2] = colour.b * a + p[2] * (1.0f - a);
  p[3] = a + p[3] * (1.0f - a);
}

// Coverage of a pixel whose centre lies `distance` pixels outside a shape
// (negative inside): a one-pixel ramp across the edge.
inline float canvas_edge(float distance) {
  float c = 0.5f - distance;
  return c < 0.0f ? 0.0f : (c > 1.0f ? 1.0f : c);
}

// Fills every pixel of the box x0..x1, y0..y1 (pixel units) where shape(x, y)
// gives the signed distance of the pixel centre (x, y) to the shape's edge in
// pixels and paint(x, y) its colour.
template <typename Shape, typename Paint>
void canvas_fill(Canvas *canvas, float x0, float y0, float x1, float y1, Shape shape,
                 Paint paint) {
  int ix0 = static_cast<int>(std::floor(x0)) - 1, iy0 = static_cast<int>(std::floor(y0)) - 1;
  int ix1 = static_cast<int>(std::ceil(x1)) + 1, iy1 = static_cast<int>(std::ceil(y1)) + 1;
  if (ix0 < 0) ix0 = 0;
  if (iy0 < 0) iy0 = 0;
  if (ix1 > canvas->width - 1) ix1 = canvas->width - 1;
  if (iy1 > canvas->height - 1) iy1 = canvas->height - 1;
  for (int y = iy0; y <= iy1; y++) {
    for (int x = ix0; x <= ix1; x++) {
      float px = x + 0.5f, py = y + 0.5f;
      float coverage = canvas_edge(shape(px, py));
      if (coverage > 0.0f) canvas_blend(canvas, x, y, paint(px, py), coverage);
    }
  }
}

// Signed distances (pixel units, negative inside).
float shape_circle(float x, float y, float cx, float cy, float radius);
float shape_ring(float x, float y, float cx, float cy, float inner, float outer);
float shape_round_rect(float x, float y, float x0, float y0, float x1, float y1, float radius);
// A convex polygon with corners in either winding order.
float shape_convex(float x, float y, const float *corners, int count);

// Convenience fills in one colour.
void canvas_fill_circle(Canvas *canvas, float cx, float cy, float radius, Colour colour);
void canvas_fill_ring(Canvas *canvas, float cx, float cy, float inner, float outer,
                      Colour colour);
void canvas_fill_convex(Canvas *canvas, const float *corners, int count, Colour colour);
// A bar of the given thickness from (x0, y0) to (x1, y1) with square ends.
void canvas_fill_bar(Canvas *canvas, float x0, float y0, float x1, float y1, float thickness,
                     Colour colour);

// Paints colour over the canvas through a layer used as coverage, the layer
// placed with its top-left pixel at (dx, dy).
void canvas_paint_layer(Canvas *canvas, const Layer *layer, int dx, int dy, Colour colour);

// Layer filters for outlines, shadows and glows.
Layer layer_dilate(const Layer *layer, float radius);
Layer layer_blur(const Layer *layer, int radius, int passes);
void layer_add(Layer *layer, const Layer *other, int dx, int dy, float scale);

// 8-bit rows top first: RGB (alpha composited over black) or RGBA with the
// colour of transparent pixels bled in from their neighbours, so that
// filtering at cut-out edges shows no dark fringe.
std::vector<unsigned char> canvas_rgb(const Canvas *canvas);
std::vector<unsigned char> canvas_rgba(const Canvas *canvas);

// Deterministic noise: hash of integer lattice points with a seed, smooth
// value noise and its fractal sum, in 0..1. `period` wraps the lattice along
// x (0 = no wrap), for seamless bands around the horizon.
float noise_hash(int x, int y, uint32_t seed);
float noise_value(float x, float y, uint32_t seed, int period);
float noise_fractal(float x, float y, uint32_t seed, int octaves, int period);
// The same wrapped along both axes with one period (> 0), for textures that
// tile in both directions.
float noise_value_tiled(float x, float y, uint32_t seed, int period);
float noise_fractal_tiled(float x, float y, uint32_t seed, int octaves, int period);

inline float clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }
inline float mix(float a, float b, float t) { return a + (b - a) * t; }
inline Colour colour_mix(Colour a, Colour b, float t) {
  return {mix(a.r, b.r, t), mix(a.g, b.g, t), mix(a.b, b.b, t), mix(a.a, b.a, t)};
}
inline float smooth_step(float e0, float e1, float x) {
  float t = clamp01((x - e0) / (e1 - e0));
  return t * t * (3.0f - 2.0f * t);
}
