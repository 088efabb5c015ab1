#include "tools/trackgen/landform.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "terrain/terrain.h"
#include "tools/databuild/canvas.h"
#include "tools/trackgen/tile_set.h"

// Sun toward +x, +z and up, 35 degrees high: where the sky images paint it.
const float landform_sun[3] = {1.0f, 1.0f, 1.0f};

static const float land_pi = 3.14159265f;

// How far the course reaches into the land around it: the widest half
// width (the start pad) plus the shoulder.
static const float land_reach = 80.0f;
static const float land_shoulder_start = 4.0f, land_shoulder_end = 22.0f;
static const float land_berm_ramp = 25.0f;  // banking eases in and out over this
static const float land_side_start = 1.0f, land_side_end = 6.0f;  // steep jump sides
static const float land_side_slope = 1.5f;  // run per rise of a double's inner sides

// ---------------------------------------------------------------------------
// The land before the course is cut in: broad swells, a hill, small lumps.
// ---------------------------------------------------------------------------

static float land_rolling(float x, float z) {
  float swell = noise_fractal(x / 520.0f, z / 520.0f, 0x7A11u, 3, 0) * 26.0f;
  float ripple = noise_fractal(x / 140.0f + 3.7f, z / 140.0f - 1.3f, 0x7A12u, 3, 0) * 5.0f;
  // The hill the track is named after, a little off the middle.
  float hx = (x - 880.0f) / 330.0f, hz = (z - 1180.0f) / 300.0f;
  float hill = 15.0f * std::exp(-(hx * hx + hz * hz));
  return swell + ripple + hill;
}

static float land_grain(float x, float z) {
  return (noise_fractal(x / 16.0f, z / 16.0f, 0x7A13u, 2, 0) - 0.5f) * 0.7f;
}

static float land_smooth(float e0, float e1, float x) {
  float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
  return t * t * (3.0f - 2.0f * t);
}

// ---------------------------------------------------------------------------
// Profiles along the centre line, one value per centre-line point.
// ---------------------------------------------------------------------------

namespace {
struct LandCourse {
  const Course *course;
  std::vector<float> level;    // graded course level
  std::vector<float> profile;  // jumps and whoops above the level
  std::vector<float> bank;     // berm weight 0..1
  std::vector<int> bank_turn;  // +1 right, -1 left, where bank > 0
  std::vector<float> bank_height;
  std::vector<float> pad;      // 1 on the start pad and its run-out
};
}  // namespace

// A jump's height at x feet into it.
static float land_jump(const CourseFeature &f, float x) {
  float length = f.s1 - f.s0;
  if (x <= 0.0f || x >= length) return 0.0f;
  auto up = [](float x0, float x1, float h0, float h1, float at) {
    return h0 + (h1 - h0) * std::clamp((at - x0) / (x1 - x0), 0.0f, 1.0f);
  };
  switch (f.kind) {
    case COURSE_TABLETOP:
      if (x < f.face) return up(0, f.face, 0, f.lip, x);
      if (x < length - f.landing) return f.height;
      return up(length - f.landing, length, f.height, 0, x);
    case COURSE_DOUBLE: {
      float side = f.height * land_side_slope;
      float first_end = f.face + 4.0f + side;
      float second = length - f.landing - 4.0f - side;
      if (x < f.face) return up(0, f.face, 0, f.lip, x);
      if (x < f.face + 4.0f) return f.lip;
      if (x < first_end) return up(f.face + 4.0f, first_end, f.lip, 0, x);
      if (x < second) return 0.0f;
      if (x < second + side) return up(second, second + side, 0, f.height, x);
      if (x < length - f.landing) return f.height;
      return up(length - f.landing, length, f.height, 0, x);
    }
    case COURSE_STEP_UP: {
      // Lip, a short dip, a wall up onto the plateau (the landing), and a
      // gentle slope down behind it.
      float back = f.height * 4.0f;
      float plateau_end = length - back;
      float plateau = plateau_end - f.landing;
      float dip = f.lip * 0.5f;
      float wall = plateau - (f.height - dip) / 0.7f;
      float lip_end = f.face + 3.0f;
      float dip_start = lip_end + (f.lip - dip) * land_side_slope;
      if (x < f.face) return up(0, f.face, 0, f.lip, x);
      if (x < lip_end) return f.lip;
      if (x < dip_start) return up(lip_end, dip_start, f.lip, dip, x);
      if (x < wall) return dip;
      if (x < plateau) return up(wall, plateau, dip, f.height, x);
      if (x < plateau_end) return f.height;
      return up(plateau_end, length, f.height, 0, x);
    }
    default:
      return 0.0f;
  }
}

static void land_box_filter(std::vector<float> *values, int radius, int passes) {
  int n = static_cast<int>(values->size());
  std::vector<float> next(n);
  for (int p = 0; p < passes; p++) {
    double sum = 0.0;
    for (int d = -radius; d <= radius; d++) sum += (*values)[(d + n) % n];
    for (int k = 0; k < n; k++) {
      next[k] = static_cast<float>(sum / (2 * radius + 1));
      sum += (*values)[(k + radius + 1) % n] - (*values)[(k - radius + n) % n];
    }
    values->swap(next);
  }
}

// Distance along the lap from s to the stretch [s0, s1], either way round.
static float land_lap_distance(float s, float s0, float s1, float length) {
  if (s >= s0 && s <= s1) return 0.0f;
  float before = s < s0 ? s0 - s : s0 + length - s;
  float after = s > s1 ? s - s1 : s + length - s1;
  return std::min(before, after);
}

static LandCourse land_course_build(const Course &course) {
  LandCourse lc;
  lc.course = &course;
  int n = static_cast<int>(course.line.size());
  lc.level.resize(n);
  for (int k = 0; k < n; k++) lc.level[k] = land_rolling(course.line[k].x, course.line[k].z);
  land_box_filter(&lc.level, 45, 3);

  // The pad: one level over it and 20 ft either side, eased over 60 ft.
  float pad_level = 0.0f;
  int pad_points = 0;
  lc.pad.resize(n);
  for (int k = 0; k < n; k++) {
    float s = course.line[k].s;
    if (s >= course.pad_s0 && s <= course.pad_s1) {
      pad_level += lc.level[k];
      pad_points++;
    }
  }
  pad_level /= std::max(pad_points, 1);
  for (int k = 0; k < n; k++) {
    float d = land_lap_distance(course.line[k].s, course.pad_s0 - 20.0f, course.pad_s1 + 20.0f,
                                course.length);
    lc.pad[k] = 1.0f - land_smooth(0.0f, 60.0f, d);
    lc.level[k] += (pad_level - lc.level[k]) * lc.pad[k];
  }

  lc.profile.assign(n, 0.0f);
  std::vector<float> whoops(n, 0.0f);
  lc.bank.assign(n, 0.0f);
  lc.bank_turn.assign(n, 0);
  lc.bank_height.assign(n, 0.0f);
  float step = course.length / n;
  for (const CourseFeature &f : course.features) {
    if (f.kind == COURSE_BERM) {
      for (int k = 0; k < n; k++) {
        float d = land_lap_distance(course.line[k].s, f.s0, f.s1, course.length);
        float w = 1.0f - land_smooth(0.0f, land_berm_ramp, d);
        if (w > lc.bank[k]) {
          lc.bank[k] = w;
          lc.bank_turn[k] = f.turn;
          lc.bank_height[k] = f.height;
        }
      }
      continue;
    }
    int k0 = static_cast<int>(std::floor(f.s0 / step)), k1 = static_cast<int>(std::ceil(f.s1 / step));
    for (int k = k0; k <= k1; k++) {
      int i = (k % n + n) % n;
      float x = k * step - f.s0;
      if (f.kind == COURSE_WHOOPS) {
        float length = f.s1 - f.s0;
        int humps = static_cast<int>(length / 12.0f);
        float start = (length - humps * 12.0f) * 0.5f;
        float t = x - start;
        if (t > 0.0f && t < humps * 12.0f) {
          whoops[i] = f.height * 0.5f * (1.0f - std::cos(2.0f * land_pi * t / 12.0f));
        }
      } else {
        lc.profile[i] = std::max(lc.profile[i], land_jump(f, x));
      }
    }
  }
  // Round the lips and knees of the jumps a little; whoops are round already.
  land_box_filter(&lc.profile, 1, 2);
  for (int k = 0; k < n; k++) lc.profile[k] += whoops[k];
  return lc;
}

static float land_at(const std::vector<float> &v, float s, float step) {
  int n = static_cast<int>(v.size());
  float f = s / step;
  int k = static_cast<int>(std::floor(f));
  float t = f - k;
  return v[(k % n + n) % n] * (1.0f - t) + v[((k + 1) % n + n) % n] * t;
}

float landform_profile(const Course &course, float s) {
  static std::once_flag once;
  static LandCourse lc;
  std::call_once(once, [&] { lc = land_course_build(course_default()); });
  if (&course != &course_default()) return land_at(land_course_build(course).profile, s, course.length / course.line.size());
  return land_at(lc.profile, s, course.length / course.line.size());
}

// ---------------------------------------------------------------------------
// The height field.
// ---------------------------------------------------------------------------

static float land_height(const LandCourse &lc, float x, float z) {
  const Course &course = *lc.course;
  float land = land_rolling(x, z);
  float grain = land_grain(x, z);
  float s, y;
  if (!course_nearest(course, x, z, land_reach, &s, &y)) return land + grain;
  float step = course.length / course.line.size();
  CoursePoint p = course_at(course, s);
  float hw = p.half_width, ay = std::fabs(y);
  float level = land_at(lc.level, s, step);
  float bank = 0.0f;
  int k = static_cast<int>(std::lround(s / step)) % static_cast<int>(course.line.size());
  float bw = lc.bank[k];
  if (bw > 0.0f) {
    float o = -static_cast<float>(lc.bank_turn[k]) * y;  // toward the outside of the turn
    float t = land_smooth(-0.4f * hw, hw + 1.5f, o);
    bank = bw * lc.bank_height[k] * std::pow(t, 1.6f);
  }
  float w = 1.0f - land_smooth(hw + land_shoulder_start, hw + land_shoulder_end, ay);
  float side = 1.0f - land_smooth(hw + land_side_start, hw + land_side_end, ay);
  float profile = land_at(lc.profile, s, step);
  float pad = land_at(lc.pad, s, step);
  // The ridden surface is graded smooth; the pad is left perfectly flat.
  float ridden_grain = grain * 0.12f * (1.0f - pad);
  float h = land + grain + (level + bank + ridden_grain - land - grain) * w + profile * side;
  return h;
}

// ---------------------------------------------------------------------------
// Materials at the tile corners.
// ---------------------------------------------------------------------------

static int land_material(const LandCourse &lc, float x, float z) {
  const Course &course = *lc.course;
  float s, y;
  // Bare, trodden patches in the grass here and there.
  int wild = noise_fractal(x / 45.0f, z / 45.0f, 0x3D17u, 3, 0) > 0.79f ? LAND_DIRT : LAND_GRASS;
  if (!course_nearest(course, x, z, land_reach, &s, &y)) return wild;
  float step = course.length / course.line.size();
  CoursePoint p = course_at(course, s);
  float hw = p.half_width, ay = std::fabs(y);
  float edge = hw + 2.0f + 5.0f * (noise_fractal(x / 9.0f, z / 9.0f, 0x3D18u, 2, 0) - 0.5f);
  int k = static_cast<int>(std::lround(s / step)) % static_cast<int>(course.line.size());
  if (land_at(lc.profile, s, step) > 0.2f) edge = std::max(edge, hw + land_side_end - 1.0f);
  if (lc.bank[k] > 0.1f) edge = std::max(edge, hw + 7.0f);
  if (ay >= edge) return wild;
  for (const CourseFeature &f : course.features) {
    if (f.kind != COURSE_MUD) continue;
    float half = (f.s1 - f.s0) * 0.5f, centre = f.s0 + half;
    float across = (&f - course.features.data()) % 2 ? 0.3f * hw : -0.3f * hw;
    float a = (s - centre) / half, b = (y - across) / (0.7f * hw);
    float wobble = 0.6f * (noise_fractal(x / 7.0f, z / 7.0f, 0x3D19u, 2, 0) - 0.5f);
    if (a * a + b * b + wobble < 1.0f && ay < hw) return LAND_MUD;
  }
  return LAND_DIRT;
}

static uint32_t land_hash(uint32_t x, uint32_t y, uint32_t seed) {
  uint32_t h = seed * 0x9E3779B1u ^ x * 0x85EBCA77u ^ y * 0xC2B2AE3Du;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  h *= 0x297A2D39u;
  h ^= h >> 15;
  return h;
}

// Rows of a grid shared out over a few threads; each row is independent, so
// the result does not depend on the threads.
template <typename Row>
static void land_rows(int rows, Row row) {
  const int threads = 4;
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; t++) {
    pool.emplace_back([&, t] {
      for (int j = t; j < rows; j += threads) row(j);
    });
  }
  for (std::thread &th : pool) th.join();
}

// ---------------------------------------------------------------------------
// Sunlight: march from every sample toward the sun.
// ---------------------------------------------------------------------------

static void land_light(Landform *land) {
  int n = land->samples;
  float cell = land->cell_size;
  float hx = land->sun[0], hz = land->sun[2], hl = std::hypot(hx, hz);
  float rise = land->sun[1] / hl;  // height gained per foot toward the sun
  hx /= hl, hz /= hl;
  land->light.assign(static_cast<size_t>(n) * n, 255);
  const float step = cell * 0.5f;
  land_rows(n, [&](int j) {
    for (int i = 0; i < n; i++) {
      float x = i * cell, z = j * cell;
      float ray = land->heights[static_cast<size_t>(j) * n + i] + 0.05f;
      float worst = 0.0f;
      for (float d = step; ray + d * rise <= land->max_height; d += step) {
        float px = x + hx * d, pz = z + hz * d;
        if (px > (n - 1) * cell || pz > (n - 1) * cell || px < 0.0f || pz < 0.0f) break;
        worst = std::max(worst, landform_height_at(*land, px, pz) - (ray + d * rise));
      }
      // A soft edge: a few inches of cover already darken.
      float shade = land_smooth(0.0f, 0.5f, worst);
      land->light[static_cast<size_t>(j) * n + i] =
          static_cast<unsigned char>(std::lround(255.0f * (1.0f - shade)));
    }
  });
}

static void land_build(Landform &land) {
  const Course &course = course_default();
  LandCourse lc = land_course_build(course);
  land.log2_tiles = COURSE_LOG2_TILES;
  land.tiles = 1 << COURSE_LOG2_TILES;
  land.samples = 2 * land.tiles + 1;
  land.cell_size = COURSE_CELL_SIZE;
  float sl = std::sqrt(landform_sun[0] * landform_sun[0] + landform_sun[1] * landform_sun[1] +
                       landform_sun[2] * landform_sun[2]);
  for (int c = 0; c < 3; c++) land.sun[c] = landform_sun[c] / sl;
  int n = land.samples;

  std::vector<float> raw(static_cast<size_t>(n) * n);
  land_rows(n, [&](int j) {
    for (int i = 0; i < n; i++) {
      raw[static_cast<size_t>(j) * n + i] = land_height(lc, i * land.cell_size, j * land.cell_size);
    }
  });
  // Stored as the files carry them, so every later step sees the loaded
  // ground: the range as "terrain.hf" prints it ("%f"), the samples as
  // round((h - min) / (max - min) x 65535), read back as
  // min + v x ((max - min) x (1 / 65535)).
  auto printed = [](float v) {
    char text[64];
    std::snprintf(text, sizeof text, "%f", v);
    return std::strtof(text, nullptr);
  };
  land.min_height = printed(*std::min_element(raw.begin(), raw.end()));
  land.max_height = printed(*std::max_element(raw.begin(), raw.end()));
  float range = land.max_height - land.min_height;
  float scale = range * (1.0f / 65535.0f);
  land.levels.resize(raw.size());
  land.heights.resize(raw.size());
  for (size_t k = 0; k < raw.size(); k++) {
    long v = std::lround((raw[k] - land.min_height) / range * 65535.0f);
    land.levels[k] = static_cast<uint16_t>(std::clamp(v, 0L, 65535L));
    land.heights[k] = land.min_height + static_cast<float>(land.levels[k]) * scale;
  }

  // The program's own height query answers on these heights: the record
  // only has to point at them.
  static Terrain view;
  view.heights = land.heights.data();
  view.samples = n;
  view.cell_size = land.cell_size;
  view.tile_size = 2.0f * land.cell_size;
  view.log2_tiles = land.log2_tiles;
  view.extent = land.tiles * view.tile_size;
  view.min_height = land.min_height;
  view.max_height = land.max_height;
  land.view = &view;

  int t = land.tiles, c = t + 1;
  land.corners.resize(static_cast<size_t>(c) * c);
  land_rows(c, [&](int b) {
    for (int a = 0; a < c; a++) {
      land.corners[static_cast<size_t>(b) * c + a] =
          static_cast<unsigned char>(land_material(lc, a * 2.0f * land.cell_size, b * 2.0f * land.cell_size));
    }
  });
  // Mud never meets grass (no tiles join them): mud beside grass dries out.
  std::vector<unsigned char> dried = land.corners;
  for (int b = 0; b < c; b++) {
    for (int a = 0; a < c; a++) {
      if (land.corners[static_cast<size_t>(b) * c + a] != LAND_MUD) continue;
      for (int db = -1; db <= 1; db++) {
        for (int da = -1; da <= 1; da++) {
          int aa = std::clamp(a + da, 0, c - 1), bb = std::clamp(b + db, 0, c - 1);
          if (land.corners[static_cast<size_t>(bb) * c + aa] == LAND_GRASS) {
            dried[static_cast<size_t>(b) * c + a] = LAND_DIRT;
          }
        }
      }
    }
  }
  land.corners.swap(dried);

  const std::vector<TileKind> &set = tile_set_default();
  land.tilemap.resize(static_cast<size_t>(t) * t);
  for (int tz = 0; tz < t; tz++) {
    for (int tx = 0; tx < t; tx++) {
      unsigned char k[4] = {land.corners[static_cast<size_t>(tz) * c + tx],
                            land.corners[static_cast<size_t>(tz) * c + tx + 1],
                            land.corners[static_cast<size_t>(tz + 1) * c + tx],
                            land.corners[static_cast<size_t>(tz + 1) * c + tx + 1]};
      int type = tile_set_choose(set, k, land_hash(tx, tz, 0x711Eu));
      land.tilemap[static_cast<size_t>(tz) * t + tx] = static_cast<unsigned char>(type < 0 ? 0 : type);
    }
  }

  land_light(&land);
}

const Landform &landform_default() {
  static std::once_flag once;
  static Landform land;
  std::call_once(once, [] { land_build(land); });
  return land;
}

float landform_height_at(const Landform &land, float x, float z) {
  return terrain_height_at(land.view, x, z);
}
