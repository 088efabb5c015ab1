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
#include "tools/trackgen/track_objects.h"

static const float land_pi = 3.14159265f;

// How far the course reaches into the land around it: the widest half
// width (the start pad) plus the shoulder.
static const float land_reach = 80.0f;
static const float land_shoulder_start = 4.0f, land_shoulder_end = 22.0f;
static const float land_berm_ramp = 25.0f;  // banking eases in and out over this
// Jumps are the full height a little past the ridden edge, then fall off
// steeply.
static const float land_side_start = 4.0f, land_side_end = 9.0f;
// Jumps stand on graded ground: level from this far before the face to
// this far past the landing, eased in and out.
static const float land_grade_before = 90.0f, land_grade_after = 25.0f, land_grade_ease = 50.0f;

// ---------------------------------------------------------------------------
// The land before the course is cut in: broad swells, a hill (or hollow),
// the valley sides, small lumps.
// ---------------------------------------------------------------------------

float landform_rolling(const LandRecipe &l, float x, float z) {
  float swell = noise_fractal(x / l.swell_size, z / l.swell_size, l.seed, 3, 0) * l.swell_height;
  float ripple = noise_fractal(x / l.ripple_size + 3.7f, z / l.ripple_size - 1.3f, l.seed + 1, 3, 0) *
                 l.ripple_height;
  float hx = (x - l.hill_x) / l.hill_rx, hz = (z - l.hill_z) / l.hill_rz;
  float hill = l.hill_height * std::exp(-(hx * hx + hz * hz));
  // Valley sides: the land climbs toward the field's edges, more steeply
  // the further out.
  float ex = (x - COURSE_EXTENT * 0.5f) / (COURSE_EXTENT * 0.5f);
  float ez = (z - COURSE_EXTENT * 0.5f) / (COURSE_EXTENT * 0.5f);
  float valley = l.valley_height * std::pow(std::min(1.0f, ex * ex + ez * ez), 1.5f);
  return swell + ripple + hill + valley;
}

static float land_grain(const LandRecipe &l, float x, float z) {
  return (noise_fractal(x / 16.0f, z / 16.0f, l.seed + 2, 2, 0) - 0.5f) * 0.7f;
}

static float land_smooth(float e0, float e1, float x) {
  float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
  return t * t * (3.0f - 2.0f * t);
}

float landform_berm_width(float half_width) { return 1.3f * half_width + 1.5f; }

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

std::vector<float> landform_course_level(const Course &course) {
  int n = static_cast<int>(course.line.size());
  std::vector<float> level(n);
  for (int k = 0; k < n; k++) level[k] = landform_rolling(course.recipe->land, course.line[k].x, course.line[k].z);
  land_box_filter(&level, 45, 3);
  return level;
}

// Holds the level over [s0, s1] at its mean there, eased over `ease` feet.
static void land_grade(const Course &course, std::vector<float> *level, float s0, float s1, float ease) {
  int n = static_cast<int>(course.line.size());
  double sum = 0.0;
  int points = 0;
  for (int k = 0; k < n; k++) {
    if (land_lap_distance(course.line[k].s, s0, s1, course.length) == 0.0f) {
      sum += (*level)[k];
      points++;
    }
  }
  float flat = static_cast<float>(sum / std::max(points, 1));
  for (int k = 0; k < n; k++) {
    float d = land_lap_distance(course.line[k].s, s0, s1, course.length);
    float w = 1.0f - land_smooth(0.0f, ease, d);
    (*level)[k] += (flat - (*level)[k]) * w;
  }
}

static LandCourse land_course_build(const Course &course) {
  LandCourse lc;
  lc.course = &course;
  int n = static_cast<int>(course.line.size());
  lc.level = landform_course_level(course);
  // The jumps and whoops on graded ground, then the pad: one level over it
  // and 20 ft either side, eased over 60 ft.
  for (const CourseFeature &f : course.features) {
    if (f.kind == COURSE_TABLETOP || f.kind == COURSE_DOUBLE || f.kind == COURSE_STEP_UP) {
      land_grade(course, &lc.level, f.s0 - land_grade_before, f.s1 + land_grade_after, land_grade_ease);
    } else if (f.kind == COURSE_WHOOPS) {
      land_grade(course, &lc.level, f.s0 - 10.0f, f.s1 + 10.0f, land_grade_ease);
    }
  }
  land_grade(course, &lc.level, course.pad_s0 - 20.0f, course.pad_s1 + 20.0f, 60.0f);
  lc.pad.resize(n);
  for (int k = 0; k < n; k++) {
    float d = land_lap_distance(course.line[k].s, course.pad_s0 - 20.0f, course.pad_s1 + 20.0f,
                                course.length);
    lc.pad[k] = 1.0f - land_smooth(0.0f, 60.0f, d);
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
        lc.profile[i] = std::max(lc.profile[i], course_jump_profile(f, x));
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

static const LandCourse &land_course_of(const Course &course) {
  static std::once_flag once[TRACK_RECIPE_COUNT];
  static LandCourse lc[TRACK_RECIPE_COUNT];
  int t = course.track;
  std::call_once(once[t], [&] { lc[t] = land_course_build(course_of(t)); });
  return lc[t];
}

float landform_profile(const Course &course, float s) {
  return land_at(land_course_of(course).profile, s, course.length / course.line.size());
}

float landform_level(const Course &course, float s) {
  return land_at(land_course_of(course).level, s, course.length / course.line.size());
}

// ---------------------------------------------------------------------------
// The height field.
// ---------------------------------------------------------------------------

static float land_height(const LandCourse &lc, float x, float z) {
  const Course &course = *lc.course;
  const LandRecipe &recipe = course.recipe->land;
  float land = landform_rolling(recipe, x, z);
  float grain = land_grain(recipe, x, z);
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
    // Toward the outside of the turn; the bank rises from a little inside
    // the middle to past the outer edge.
    float o = -static_cast<float>(lc.bank_turn[k]) * y;
    float width = landform_berm_width(hw);
    float t = std::clamp((o - (hw + 1.5f - width)) / width, 0.0f, 1.0f);
    // Beyond the outer edge the berm's top rounds off into its back.
    float back = land_smooth(hw + 1.5f, hw + 9.0f, o);
    bank = bw * lc.bank_height[k] * std::pow(t, LANDFORM_BERM_POWER) * (1.0f - 0.35f * back);
  }
  float w = 1.0f - land_smooth(hw + land_shoulder_start, hw + land_shoulder_end, ay);
  float side = 1.0f - land_smooth(hw + land_side_start, hw + land_side_end, ay);
  float profile = land_at(lc.profile, s, step);
  float pad = land_at(lc.pad, s, step);
  // The ridden surface is graded smooth; the pad is left perfectly flat. A
  // berm keeps its bank out to where the shoulder meets the land.
  float bank_w = 1.0f - land_smooth(hw + 9.0f, hw + land_shoulder_end + 6.0f, ay);
  float ridden_grain = grain * 0.12f * (1.0f - pad);
  float h = land + grain + (level + ridden_grain - land - grain) * w + bank * bank_w + profile * side;
  return h;
}

// ---------------------------------------------------------------------------
// Materials at the tile corners.
// ---------------------------------------------------------------------------

static int land_material(const LandCourse &lc, float x, float z) {
  const Course &course = *lc.course;
  const LandRecipe &recipe = course.recipe->land;
  float s, y;
  // Bare, trodden patches in the grass here and there.
  float bare = noise_fractal(x / 45.0f, z / 45.0f, recipe.seed + 3, 3, 0);
  int wild = bare > 1.0f - recipe.wild_dirt ? LAND_DIRT : LAND_GRASS;
  if (!course_nearest(course, x, z, land_reach, &s, &y)) return wild;
  float step = course.length / course.line.size();
  CoursePoint p = course_at(course, s);
  float hw = p.half_width, ay = std::fabs(y);
  float edge = hw + 2.0f + 5.0f * (noise_fractal(x / 9.0f, z / 9.0f, recipe.seed + 4, 2, 0) - 0.5f);
  int k = static_cast<int>(std::lround(s / step)) % static_cast<int>(course.line.size());
  if (land_at(lc.profile, s, step) > 0.2f) edge = std::max(edge, hw + land_side_end - 1.0f);
  if (lc.bank[k] > 0.1f) edge = std::max(edge, hw + 9.0f);
  if (ay >= edge) return wild;
  for (const CourseFeature &f : course.features) {
    if (f.kind != COURSE_MUD) continue;
    float half = (f.s1 - f.s0) * 0.5f, centre = f.s0 + half;
    float across = (&f - course.features.data()) % 2 ? 0.3f * hw : -0.3f * hw;
    float a = (s - centre) / half, b = (y - across) / (0.7f * hw);
    float wobble = 0.6f * (noise_fractal(x / 7.0f, z / 7.0f, recipe.seed + 5, 2, 0) - 0.5f);
    if (a * a + b * b + wobble < 1.0f && ay < hw) return LAND_MUD;
  }
  // Broad patches of darker, damper loam on the ridden dirt, tens of feet
  // across: the ground's look changes over more than a tile.
  if (ay < hw - 1.0f && noise_fractal(x / 60.0f, z / 60.0f, recipe.seed + 7, 3, 0) > 0.56f) return LAND_LOAM;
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
// Sunlight: march from every sample toward the sun over the land, then the
// shadows of the track's objects, each seen as an upright ellipsoid.
// ---------------------------------------------------------------------------

namespace {
struct LandCaster {
  float x, y, z;     // centre
  float across, up;  // radii
  float darkness;    // 0..1: leaves let some light through
};
}  // namespace

static std::vector<LandCaster> land_casters(const Landform &land, const TrackObjects &o) {
  std::vector<LandCaster> out;
  auto ground = [&](float x, float z) { return landform_height_at(land, x, z); };
  for (const ObjectStatue &s : o.statues) {
    float g = ground(s.x, s.z);
    if (s.model == "@bale.km") out.push_back({s.x, g + 1.5f, s.z, 2.4f, 1.6f, 1.0f});
    if (s.model == "@tower.km") {
      out.push_back({s.x, g + 9.0f, s.z, 4.0f, 10.0f, 0.9f});
      out.push_back({s.x, g + 20.0f, s.z, 6.5f, 3.5f, 1.0f});
    }
    if (s.model == "@podium.km") out.push_back({s.x, g + 2.0f, s.z, 5.0f, 2.5f, 1.0f});
    if (s.model == "@sign.km") out.push_back({s.x, g + 7.0f, s.z, 3.0f, 3.0f, 0.9f});
  }
  for (const ObjectBillboard &b : o.billboards) {
    float g = ground(b.x, b.z), width = b.height * b.aspect;
    bool tree = b.texture.find("@tree-") != std::string::npos;
    bool bush = b.texture.find("@bush") != std::string::npos;
    if (tree) {
      out.push_back({b.x, g + b.height * 0.2f, b.z, 0.8f, b.height * 0.22f, 1.0f});
      out.push_back({b.x, g + b.height * 0.62f, b.z, width * 0.4f, b.height * 0.36f, 0.8f});
    } else if (bush) {
      out.push_back({b.x, g + b.height * 0.4f, b.z, width * 0.4f, b.height * 0.45f, 0.75f});
    } else if (b.texture.find("@crowd") != std::string::npos) {
      out.push_back({b.x, g + b.height * 0.45f, b.z, width * 0.35f, b.height * 0.45f, 0.7f});
    }
  }
  return out;
}

// Whether the ray from p toward the sun passes through the caster.
static bool land_caster_hit(const LandCaster &c, const float p[3], const float sun[3]) {
  // In the caster's own scaled space the ellipsoid is the unit sphere.
  float ox = (p[0] - c.x) / c.across, oy = (p[1] - c.y) / c.up, oz = (p[2] - c.z) / c.across;
  float dx = sun[0] / c.across, dy = sun[1] / c.up, dz = sun[2] / c.across;
  float a = dx * dx + dy * dy + dz * dz, b = ox * dx + oy * dy + oz * dz;
  float cc = ox * ox + oy * oy + oz * oz - 1.0f;
  float disc = b * b - a * cc;
  if (disc < 0.0f) return false;
  float far = (-b + std::sqrt(disc)) / a;
  return far > 0.0f;
}

static void land_light(Landform *land, const TrackObjects &objects) {
  int n = land->samples;
  float cell = land->cell_size;
  float hx = land->sun[0], hz = land->sun[2], hl = std::hypot(hx, hz);
  float rise = land->sun[1] / hl;  // height gained per foot toward the sun
  hx /= hl, hz /= hl;
  std::vector<float> cover(static_cast<size_t>(n) * n, 0.0f);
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
      cover[static_cast<size_t>(j) * n + i] = land_smooth(0.0f, 0.5f, worst);
    }
  });
  // Each caster darkens the samples whose way to the sun it blocks: those
  // within its shadow's reach down-sun of it.
  std::vector<float> object(static_cast<size_t>(n) * n, 0.0f);
  for (const LandCaster &c : land_casters(*land, objects)) {
    float top = c.y + c.up;
    float ground = landform_height_at(*land, c.x, c.z);
    float reach = (top - ground + 2.0f) / rise + c.across + 2.0f;
    float x0 = std::min(c.x, c.x - hx * reach) - c.across - 2.0f, x1 = std::max(c.x, c.x - hx * reach) + c.across + 2.0f;
    float z0 = std::min(c.z, c.z - hz * reach) - c.across - 2.0f, z1 = std::max(c.z, c.z - hz * reach) + c.across + 2.0f;
    int i0 = std::max(0, static_cast<int>(x0 / cell)), i1 = std::min(n - 1, static_cast<int>(x1 / cell) + 1);
    int j0 = std::max(0, static_cast<int>(z0 / cell)), j1 = std::min(n - 1, static_cast<int>(z1 / cell) + 1);
    for (int j = j0; j <= j1; j++) {
      for (int i = i0; i <= i1; i++) {
        size_t k = static_cast<size_t>(j) * n + i;
        float p[3] = {i * cell, land->heights[k] + 0.05f, j * cell};
        if (land_caster_hit(c, p, land->sun)) object[k] = std::max(object[k], c.darkness);
      }
    }
  }
  land->light.resize(cover.size());
  land->object_shadow.resize(cover.size());
  for (size_t k = 0; k < cover.size(); k++) {
    float shade = std::max(cover[k], object[k]);
    land->light[k] = static_cast<unsigned char>(std::lround(255.0f * (1.0f - shade)));
    land->object_shadow[k] = static_cast<unsigned char>(std::lround(255.0f * object[k]));
  }
}

static void land_build(int track, Landform &land, Terrain *view) {
  const Course &course = course_of(track);
  const TrackRecipe &recipe = *course.recipe;
  const LandCourse &lc = land_course_of(course);
  land.track = track;
  land.log2_tiles = COURSE_LOG2_TILES;
  land.tiles = 1 << COURSE_LOG2_TILES;
  land.samples = 2 * land.tiles + 1;
  land.cell_size = COURSE_CELL_SIZE;
  const float *sun = recipe.look.sun;
  float sl = std::sqrt(sun[0] * sun[0] + sun[1] * sun[1] + sun[2] * sun[2]);
  for (int c = 0; c < 3; c++) land.sun[c] = sun[c] / sl;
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
  view->heights = land.heights.data();
  view->samples = n;
  view->cell_size = land.cell_size;
  view->tile_size = 2.0f * land.cell_size;
  view->log2_tiles = land.log2_tiles;
  view->extent = land.tiles * view->tile_size;
  view->min_height = land.min_height;
  view->max_height = land.max_height;
  land.view = view;

  int t = land.tiles, c = t + 1;
  land.corners.resize(static_cast<size_t>(c) * c);
  land_rows(c, [&](int b) {
    for (int a = 0; a < c; a++) {
      land.corners[static_cast<size_t>(b) * c + a] =
          static_cast<unsigned char>(land_material(lc, a * 2.0f * land.cell_size, b * 2.0f * land.cell_size));
    }
  });
  // Mud and loam meet only dirt (no tiles join them to grass or to each
  // other): either beside grass, or loam beside mud, turns to dirt.
  std::vector<unsigned char> dried = land.corners;
  for (int b = 0; b < c; b++) {
    for (int a = 0; a < c; a++) {
      unsigned char own = land.corners[static_cast<size_t>(b) * c + a];
      if (own != LAND_MUD && own != LAND_LOAM) continue;
      for (int db = -1; db <= 1; db++) {
        for (int da = -1; da <= 1; da++) {
          int aa = std::clamp(a + da, 0, c - 1), bb = std::clamp(b + db, 0, c - 1);
          unsigned char next = land.corners[static_cast<size_t>(bb) * c + aa];
          if (next == LAND_GRASS || (own == LAND_LOAM && next == LAND_MUD)) {
            dried[static_cast<size_t>(b) * c + a] = LAND_DIRT;
          }
        }
      }
    }
  }
  land.corners.swap(dried);

  // A plain tile's look follows a tone that drifts over tens of feet, so
  // the ground shows patches larger than a tile, never one tile repeated.
  const std::vector<TileKind> &set = tile_set_default();
  land.tilemap.resize(static_cast<size_t>(t) * t);
  for (int tz = 0; tz < t; tz++) {
    for (int tx = 0; tx < t; tx++) {
      unsigned char k[4] = {land.corners[static_cast<size_t>(tz) * c + tx],
                            land.corners[static_cast<size_t>(tz) * c + tx + 1],
                            land.corners[static_cast<size_t>(tz + 1) * c + tx],
                            land.corners[static_cast<size_t>(tz + 1) * c + tx + 1]};
      float x = (tx + 0.5f) * 2.0f * land.cell_size, z = (tz + 0.5f) * 2.0f * land.cell_size;
      float drift = noise_fractal(x / 40.0f, z / 40.0f, recipe.land.seed + 6, 3, 0);
      float tone = std::clamp((drift - 0.5f) * 2.4f + 0.5f, 0.0f, 1.0f);
      int type = tile_set_choose(set, k, land_hash(tx, tz, 0x711Eu + recipe.land.seed), tone);
      land.tilemap[static_cast<size_t>(tz) * t + tx] = static_cast<unsigned char>(type < 0 ? 0 : type);
    }
  }

  land_light(&land, track_objects_of(track));
}

const Landform &landform_of(int track) {
  static std::once_flag once[TRACK_RECIPE_COUNT];
  static Landform lands[TRACK_RECIPE_COUNT];
  static Terrain views[TRACK_RECIPE_COUNT];
  if (track < 0 || track >= TRACK_RECIPE_COUNT) track = 0;
  std::call_once(once[track], [track] { land_build(track, lands[track], &views[track]); });
  return lands[track];
}

const Landform &landform_default() { return landform_of(0); }

float landform_height_at(const Landform &land, float x, float z) {
  return terrain_height_at(land.view, x, z);
}
