/*
 * Draws 2D images in floating point and turns them into 8-bit pixels. A canvas holds RGBA with the
 * colour already multiplied by alpha, while a layer holds one coverage value per pixel. Shapes are
 * signed distances, negative inside, that the fill functions pass to canvas_fill with a bounding
 * box and a colour. Layers can be widened, blurred and added together before canvas_paint_layer
 * blends them into a canvas in one colour. canvas_rgb or canvas_rgba comes last. The noise
 * functions keep no state, so the same arguments give the same value.
 */
#include "tools/databuild/canvas.h"

#include <algorithm>

// The fill is given as straight colour and stored premultiplied: red 0.8 at alpha 0.5 is kept as
// 0.4. canvas_rgba relies on this when it divides by alpha.
Canvas canvas_create(int width, int height, Colour fill) {
  Canvas canvas{width, height, {}};
  // The cast comes before the multiplication so that the size is worked out in size_t and not in
  // int.
  canvas.pixels.resize(static_cast<size_t>(width) * height * 4);
  for (size_t i = 0; i < canvas.pixels.size(); i += 4) {
    canvas.pixels[i] = fill.r * fill.a;
    canvas.pixels[i + 1] = fill.g * fill.a;
    canvas.pixels[i + 2] = fill.b * fill.a;
    canvas.pixels[i + 3] = fill.a;
  }
  return canvas;
}

Layer layer_create(int width, int height) {
  Layer layer{width, height, {}};
  layer.values.assign(static_cast<size_t>(width) * height, 0.0f);
  return layer;
}

float shape_circle(float x, float y, float cx, float cy, float radius) {
  return std::hypot(x - cx, y - cy) - radius;
}

// The larger of the two edge distances. With inner 10 and outer 14, a point at 12 gives -2, one at
// 8 in the hole gives 2, and one at 15 gives 1.
float shape_ring(float x, float y, float cx, float cy, float inner, float outer) {
  float d = std::hypot(x - cx, y - cy);
  return std::max(inner - d, d - outer);
}

// Measures the distance to a rectangle shrunk by the radius, then subtracts the radius, which
// rounds the corners. For a 20 by 10 box at the origin with radius 2, the point (22, 5) is 4 from
// the inner box and so 2 outside. The radius must not exceed half the shorter side.
float shape_round_rect(float x, float y, float x0, float y0, float x1, float y1, float radius) {
  float cx = (x0 + x1) * 0.5f, cy = (y0 + y1) * 0.5f;
  float hx = (x1 - x0) * 0.5f - radius, hy = (y1 - y0) * 0.5f - radius;
  float qx = std::fabs(x - cx) - hx, qy = std::fabs(y - cy) - hy;
  float outside = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f));
  // The first term is zero inside the inner rectangle and the second is zero outside it, so only
  // one of them counts at a time.
  return outside + std::min(std::max(qx, qy), 0.0f) - radius;
}

// Takes the largest distance to any edge's line, which is right only for convex outlines. Past a
// corner it gives less than the true distance: 3 and 4 beyond the two sides of a square corner
// gives 4, not 5.
float shape_convex(float x, float y, const float *corners, int count) {
  // Signed area tells the winding, so the edge normals can point outward.
  float area = 0.0f;
  // The shoelace sum, twice the area; only its sign is used.
  for (int i = 0; i < count; i++) {
    int j = (i + 1) % count;
    area += corners[2 * i] * corners[2 * j + 1] - corners[2 * j] * corners[2 * i + 1];
  }
  // Reversing the corner order flips both this sign and the edge directions, so either winding
  // gives the same normals and the same result.
  float sign = area > 0.0f ? 1.0f : -1.0f;
  float distance = -1e30f;
  for (int i = 0; i < count; i++) {
    int j = (i + 1) % count;
    float ex = corners[2 * j] - corners[2 * i], ey = corners[2 * j + 1] - corners[2 * i + 1];
    float length = std::hypot(ex, ey);
    // A repeated corner makes an edge of no length, which has no direction and would divide by
    // zero.
    if (length <= 0.0f) continue;
    // Outward normal of a counter-clockwise edge (in y-down pixels) is (ey, -ex).
    float nx = ey / length * sign, ny = -ex / length * sign;
    float d = (x - corners[2 * i]) * nx + (y - corners[2 * i + 1]) * ny;
    distance = std::max(distance, d);
  }
  return distance;
}

void canvas_fill_circle(Canvas *canvas, float cx, float cy, float radius, Colour colour) {
  canvas_fill(
      canvas, cx - radius, cy - radius, cx + radius, cy + radius,
      [&](float x, float y) { return shape_circle(x, y, cx, cy, radius); },
      [&](float, float) { return colour; });
}

void canvas_fill_ring(Canvas *canvas, float cx, float cy, float inner, float outer,
                      Colour colour) {
  canvas_fill(
      canvas, cx - outer, cy - outer, cx + outer, cy + outer,
      [&](float x, float y) { return shape_ring(x, y, cx, cy, inner, outer); },
      [&](float, float) { return colour; });
}

// Needs at least one corner, because the bounding box starts from the first. The corners may run
// either way round but must form a convex outline.
void canvas_fill_convex(Canvas *canvas, const float *corners, int count, Colour colour) {
  float x0 = corners[0], x1 = corners[0], y0 = corners[1], y1 = corners[1];
  for (int i = 1; i < count; i++) {
    x0 = std::min(x0, corners[2 * i]);
    x1 = std::max(x1, corners[2 * i]);
    y0 = std::min(y0, corners[2 * i + 1]);
    y1 = std::max(y1, corners[2 * i + 1]);
  }
  canvas_fill(
      canvas, x0, y0, x1, y1, [&](float x, float y) { return shape_convex(x, y, corners, count); },
      [&](float, float) { return colour; });
}

// A straight line with square ends that stop exactly at the two points. When the points coincide
// there is no direction to widen across, and nothing is drawn.
void canvas_fill_bar(Canvas *canvas, float x0, float y0, float x1, float y1, float thickness,
                     Colour colour) {
  float dx = x1 - x0, dy = y1 - y0, length = std::hypot(dx, dy);
  if (length <= 0.0f) return;
  // Half the thickness at right angles to the line. From (0, 0) to (10, 0) with thickness 4 this
  // is (0, 2), so the corners lie at y = 2 and y = -2.
  float nx = -dy / length * thickness * 0.5f, ny = dx / length * thickness * 0.5f;
  float corners[8] = {x0 + nx, y0 + ny, x1 + nx, y1 + ny, x1 - nx, y1 - ny, x0 - nx, y0 - ny};
  canvas_fill_convex(canvas, corners, 4, colour);
}

// The layer's values act as coverage for the one colour. dx and dy say where the layer's top left
// cell lands, and empty cells are skipped.
void canvas_paint_layer(Canvas *canvas, const Layer *layer, int dx, int dy, Colour colour) {
  for (int y = 0; y < layer->height; y++) {
    for (int x = 0; x < layer->width; x++) {
      float v = layer->values[static_cast<size_t>(y) * layer->width + x];
      if (v > 0.0f) canvas_blend(canvas, x + dx, y + dy, colour, v);
    }
  }
}

// The result has the same size as the input, so growth past the border is cut off and shapes need
// a margin of about the radius. The work grows with the square of the radius.
Layer layer_dilate(const Layer *layer, float radius) {
  Layer out = layer_create(layer->width, layer->height);
  // Rounding up takes in all offsets with some weight. For radius 2.3 the window reaches 3, where
  // the weight is 0, while distance 2 still counts 0.8. A radius under 0.5 weakens even the centre
  // cell.
  int r = static_cast<int>(std::ceil(radius));
  for (int y = 0; y < layer->height; y++) {
    for (int x = 0; x < layer->width; x++) {
      float best = 0.0f;
      for (int j = -r; j <= r; j++) {
        int yy = y + j;
        if (yy < 0 || yy >= layer->height) continue;
        for (int i = -r; i <= r; i++) {
          int xx = x + i;
          if (xx < 0 || xx >= layer->width) continue;
          // A soft disc, so the outline's own edge stays anti-aliased.
          float weight = clamp01(radius + 0.5f - std::hypot(static_cast<float>(i), static_cast<float>(j)));
          // The strongest neighbour wins; a sum would swell soft edges and overlapping parts
          // beyond their coverage.
          best = std::max(best, layer->values[static_cast<size_t>(yy) * layer->width + xx] * weight);
        }
      }
      out.values[static_cast<size_t>(y) * layer->width + x] = best;
    }
  }
  return out;
}

// Each pass is a box average along rows and then along columns, far cheaper than a square window,
// and repeated passes come close to a Gaussian. Radius 2 averages 5 cells each way. With zero
// passes the result is a plain copy.
Layer layer_blur(const Layer *layer, int radius, int passes) {
  Layer a = *layer;
  Layer b = layer_create(layer->width, layer->height);
  int w = layer->width, h = layer->height;
  float scale = 1.0f / (2 * radius + 1);
  for (int pass = 0; pass < passes; pass++) {
    for (int y = 0; y < h; y++) {
      for (int x = 0; x < w; x++) {
        float sum = 0.0f;
        for (int i = -radius; i <= radius; i++) {
          // Past the border the edge cell is repeated, so the divisor stays right and an evenly
          // filled layer keeps its value up to the rim.
          int xx = std::clamp(x + i, 0, w - 1);
          sum += a.values[static_cast<size_t>(y) * w + xx];
        }
        b.values[static_cast<size_t>(y) * w + x] = sum * scale;
      }
    }
    // The column step reads b and writes back to a, so a holds the finished pass. Working in one
    // buffer would mix averaged cells into later sums.
    for (int y = 0; y < h; y++) {
      for (int x = 0; x < w; x++) {
        float sum = 0.0f;
        for (int j = -radius; j <= radius; j++) {
          int yy = std::clamp(y + j, 0, h - 1);
          sum += b.values[static_cast<size_t>(yy) * w + x];
        }
        a.values[static_cast<size_t>(y) * w + x] = sum * scale;
      }
    }
  }
  return a;
}

// The layers may differ in size; parts of other that fall outside are dropped. Each cell is
// clamped to 0 to 1 after the addition, and a negative scale subtracts.
void layer_add(Layer *layer, const Layer *other, int dx, int dy, float scale) {
  for (int y = 0; y < other->height; y++) {
    int ty = y + dy;
    if (ty < 0 || ty >= layer->height) continue;
    for (int x = 0; x < other->width; x++) {
      int tx = x + dx;
      if (tx < 0 || tx >= layer->width) continue;
      float &v = layer->values[static_cast<size_t>(ty) * layer->width + tx];
      v = clamp01(v + other->values[static_cast<size_t>(y) * other->width + x] * scale);
    }
  }
}

// Clamping first keeps values beyond 0 to 1 from wrapping round in the byte; 0.5 rounds up to 128.
static unsigned char canvas_byte(float v) {
  return static_cast<unsigned char>(std::lround(clamp01(v) * 255.0f));
}

// Alpha is dropped and the premultiplied colour is written as it stands, so a half transparent
// pixel comes out as if laid over black.
std::vector<unsigned char> canvas_rgb(const Canvas *canvas) {
  size_t n = static_cast<size_t>(canvas->width) * canvas->height;
  std::vector<unsigned char> out(n * 3);
  for (size_t i = 0; i < n; i++) {
    for (int c = 0; c < 3; c++) out[i * 3 + c] = canvas_byte(canvas->pixels[i * 4 + c]);
  }
  return out;
}

// Writes straight colour, divided by alpha. Transparent pixels get a colour too, since texture
// filtering blends neighbours and would otherwise draw a dark fringe around shapes.
std::vector<unsigned char> canvas_rgba(const Canvas *canvas) {
  int w = canvas->width, h = canvas->height;
  size_t n = static_cast<size_t>(w) * h;
  // Spread the premultiplied colour outward; dividing by the spread alpha
  // gives each transparent pixel the colour of the shapes around it.
  std::vector<float> spread(canvas->pixels), next(n * 4);
  // Each pass reaches one pixel further, so colour spreads up to six pixels out. Alpha is averaged
  // in the same way, which keeps the ratio of colour to alpha meaningful.
  for (int pass = 0; pass < 6; pass++) {
    for (int y = 0; y < h; y++) {
      for (int x = 0; x < w; x++) {
        float sum[4] = {0, 0, 0, 0};
        for (int j = -1; j <= 1; j++) {
          int yy = std::clamp(y + j, 0, h - 1);
          for (int i = -1; i <= 1; i++) {
            int xx = std::clamp(x + i, 0, w - 1);
            const float *p = &spread[(static_cast<size_t>(yy) * w + xx) * 4];
            for (int c = 0; c < 4; c++) sum[c] += p[c];
          }
        }
        for (int c = 0; c < 4; c++) next[(static_cast<size_t>(y) * w + x) * 4 + c] = sum[c] / 9.0f;
      }
    }
    spread.swap(next);
  }
  // The alpha-weighted mean colour of the whole image, for pixels that the spread does not reach.
  double total[4] = {0, 0, 0, 0};
  for (size_t i = 0; i < n; i++) {
    for (int c = 0; c < 4; c++) total[c] += canvas->pixels[i * 4 + c];
  }
  std::vector<unsigned char> out(n * 4);
  for (size_t i = 0; i < n; i++) {
    const float *p = &canvas->pixels[i * 4];
    unsigned char alpha = canvas_byte(p[3]);
    float colour[3];
    // Tests the rounded byte, so a trace of alpha that rounds to 0 is treated as transparent, and
    // the division below never meets a zero.
    if (alpha > 0) {
      for (int c = 0; c < 3; c++) colour[c] = p[c] / p[3];
    } else if (spread[i * 4 + 3] > 1e-6f) {
      for (int c = 0; c < 3; c++) colour[c] = spread[i * 4 + c] / spread[i * 4 + 3];
    } else if (total[3] > 0.0) {
      for (int c = 0; c < 3; c++) colour[c] = static_cast<float>(total[c] / total[3]);
    } else {
      colour[0] = colour[1] = colour[2] = 1.0f;
    }
    for (int c = 0; c < 3; c++) out[i * 4 + c] = canvas_byte(colour[c]);
    out[i * 4 + 3] = alpha;
  }
  return out;
}

// Mixes the cell and seed with unsigned arithmetic, which wraps by definition, so negative
// coordinates work too. The low 24 bits, which a float holds exactly, become a value from 0 to 1
// with both ends possible.
float noise_hash(int x, int y, uint32_t seed) {
  uint32_t h = seed * 0x9E3779B1u ^ static_cast<uint32_t>(x) * 0x85EBCA77u ^
               static_cast<uint32_t>(y) * 0xC2B2AE3Du;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  h *= 0x297A2D39u;
  h ^= h >> 15;
  return static_cast<float>(h & 0xFFFFFF) / static_cast<float>(0xFFFFFF);
}

// Blends the hashes of the four surrounding grid points. A positive period wraps x only and y
// never repeats; a period of 0 turns wrapping off.
float noise_value(float x, float y, uint32_t seed, int period) {
  float fx = std::floor(x), fy = std::floor(y);
  int ix = static_cast<int>(fx), iy = static_cast<int>(fy);
  float tx = x - fx, ty = y - fy;
  // Smoothing the fraction makes the slope zero at grid points, which hides the creases of plain
  // linear blending.
  tx = tx * tx * (3.0f - 2.0f * tx);
  ty = ty * ty * (3.0f - 2.0f * ty);
  int ix1 = ix + 1;
  if (period > 0) {
    // In C++ the remainder of a negative number is negative, so the period is added and the
    // remainder taken again: with period 40, -1 becomes 39. The right neighbour wraps separately,
    // so cell 39 blends into cell 0.
    ix = ((ix % period) + period) % period;
    ix1 = ((ix1 % period) + period) % period;
  }
  float a = noise_hash(ix, iy, seed), b = noise_hash(ix1, iy, seed);
  float c = noise_hash(ix, iy + 1, seed), d = noise_hash(ix1, iy + 1, seed);
  return mix(mix(a, b, tx), mix(c, d, tx), ty);
}

// Each octave has twice the detail and half the weight. Dividing by the total weight, 0.75 for two
// octaves, keeps the result within 0 to 1. It needs at least one octave.
float noise_fractal(float x, float y, uint32_t seed, int octaves, int period) {
  float sum = 0.0f, amplitude = 0.5f, total = 0.0f;
  for (int i = 0; i < octaves; i++) {
    sum += noise_value(x, y, seed + static_cast<uint32_t>(i) * 101u, period) * amplitude;
    total += amplitude;
    amplitude *= 0.5f;
    x *= 2.0f;
    y *= 2.0f;
    // The period doubles along with x: 40 cells become 80 in the next octave, so the finer detail
    // still joins at the same place.
    if (period > 0) period *= 2;
  }
  return sum / total;
}

// Like noise_value but wrapping in both directions, so the period must be positive: it is used as
// a divisor without a check.
float noise_value_tiled(float x, float y, uint32_t seed, int period) {
  float fx = std::floor(x), fy = std::floor(y);
  int ix = static_cast<int>(fx), iy = static_cast<int>(fy);
  float tx = x - fx, ty = y - fy;
  tx = tx * tx * (3.0f - 2.0f * tx);
  ty = ty * ty * (3.0f - 2.0f * ty);
  auto wrap = [period](int v) { return ((v % period) + period) % period; };
  int x0 = wrap(ix), x1 = wrap(ix + 1), y0 = wrap(iy), y1 = wrap(iy + 1);
  float a = noise_hash(x0, y0, seed), b = noise_hash(x1, y0, seed);
  float c = noise_hash(x0, y1, seed), d = noise_hash(x1, y1, seed);
  return mix(mix(a, b, tx), mix(c, d, tx), ty);
}

// x and y share the period, so an image repeats without a seam only if both span a whole number of
// periods across it.
float noise_fractal_tiled(float x, float y, uint32_t seed, int octaves, int period) {
  float sum = 0.0f, amplitude = 0.5f, total = 0.0f;
  for (int i = 0; i < octaves; i++) {
    sum += noise_value_tiled(x, y, seed + static_cast<uint32_t>(i) * 101u, period) * amplitude;
    total += amplitude;
    amplitude *= 0.5f;
    x *= 2.0f;
    y *= 2.0f;
    period *= 2;
  }
  return sum / total;
}
