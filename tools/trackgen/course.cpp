#include "tools/trackgen/course.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "tools/trackgen/landform.h"

// The course is laid out as a closed polygon of corner points; each corner
// is rounded by a circular arc of its own radius, so the centre line is
// straights joined by arcs. The polygon is drawn on the 2048 ft sheet and
// shrunk toward the middle by the recipe's scale, which sets the lap length
// without changing the corner radii.

static const float course_middle = COURSE_EXTENT * 0.5f;
static const float course_taper_in = 30.0f, course_taper_out = 80.0f;
// Turns of this radius or less are hairpins, this wide: room to swing out.
static const float course_hairpin = 45.0f, course_hairpin_half_width = 20.0f;
static const float course_hairpin_run_out = 70.0f;
static const float course_pi = 3.14159265f;

// ---------------------------------------------------------------------------
// What a bike can do, for the speed profile: a full-throttle bike in
// automatic (as the ride tool measures it on the start pad: 65 ft/s after
// 100 ft, 95 ft/s after 230 ft), the grip it has in a corner, how hard it
// brakes, and the top speed the gate controller lets it reach.
// ---------------------------------------------------------------------------

static const float course_top_speed = 100.0f;
static const float course_corner_grip = 1.15f;
static const float course_braking = 24.0f;

static float course_acceleration(float v) {
  if (v < 15.0f) return 14.0f;  // the clutch still slipping
  if (v < 60.0f) return 22.0f;
  return std::max(0.0f, 22.0f - 0.25f * (v - 60.0f));
}

// The fastest way round a corner of radius r banked at `bank` radians.
static float course_corner_speed(float r, float bank) {
  float t = std::tan(bank), mu = course_corner_grip;
  if (mu * t >= 0.95f) return course_top_speed;
  float v2 = COURSE_GRAVITY * r * (t + mu) / (1.0f - mu * t);
  return std::min(course_top_speed, std::sqrt(v2));
}

// ---------------------------------------------------------------------------
// Jumps: their surface and the flight over it.
// ---------------------------------------------------------------------------

static const float course_side_slope = 3.0f;  // run per rise of a double's landing face: a cased landing rolls through
static const float course_back_slope = 1.5f;  // run per rise behind a double's take-off mound, which no one lands on
static const float course_step_back = 4.0f;   // run per rise behind a step-up's plateau
static const float course_step_wall = 0.45f;  // rise per run of a step-up's wall: slow riders roll up it

static float course_ramp(float x0, float x1, float h0, float h1, float at) {
  return h0 + (h1 - h0) * std::clamp((at - x0) / (x1 - x0), 0.0f, 1.0f);
}

float course_jump_profile(const CourseFeature &f, float x) {
  float length = f.s1 - f.s0;
  if (x <= 0.0f || x >= length) return 0.0f;
  if (x < f.face) return course_ramp(0, f.face, 0, f.lip, x);
  float l = x - f.face;  // past the lip
  switch (f.kind) {
    case COURSE_TABLETOP:
      if (l < f.table) return f.height;
      return course_ramp(f.table, f.table + f.landing, f.height, 0, l);
    case COURSE_DOUBLE: {
      float back = f.lip * course_back_slope, side = f.height * course_side_slope;
      if (l < f.gap0 - back) return f.lip;
      if (l < f.gap0) return course_ramp(f.gap0 - back, f.gap0, f.lip, 0, l);
      if (l < f.gap1 - side) return 0.0f;
      if (l < f.gap1) return course_ramp(f.gap1 - side, f.gap1, 0, f.height, l);
      if (l < f.table) return f.height;
      return course_ramp(f.table, f.table + f.landing, f.height, 0, l);
    }
    case COURSE_STEP_UP: {
      // Lip, a short dip, a wall up onto the plateau (the landing), and a
      // gentle slope down behind it.
      float dip = f.lip * 0.5f;
      float wall = f.table - (f.height - dip) / course_step_wall;
      float dip_start = 3.0f + (f.lip - dip) * course_side_slope;
      if (l < 3.0f) return f.lip;
      if (l < dip_start) return course_ramp(3.0f, dip_start, f.lip, dip, l);
      if (l < wall) return dip;
      if (l < f.table) return course_ramp(wall, f.table, dip, f.height, l);
      if (l < f.table + f.landing) return f.height;
      return course_ramp(f.table + f.landing, f.table + f.landing + f.height * course_step_back,
                         f.height, 0, l);
    }
    default:
      return 0.0f;
  }
}

// The bike leaves the lip along the face, having lost some of its speed
// climbing it (the engine still pulls on the face, so not all of it).
float course_flight(const CourseFeature &f, float speed, float (*surface)(const void *, float),
                    const void *context, float reach) {
  float angle = std::atan2(f.lip, f.face);
  float v2 = std::max(speed * speed - COURSE_GRAVITY * f.lip, 16.0f);
  float vx = std::sqrt(v2) * std::cos(angle), vy = std::sqrt(v2) * std::sin(angle);
  float y0 = surface(context, f.face);
  for (float x = 0.25f; x <= reach; x += 0.25f) {
    float t = x / vx;
    float y = y0 + vy * t - 0.5f * COURSE_GRAVITY * t * t;
    if (y <= surface(context, f.face + x)) return x;
  }
  return -1.0f;
}

static float course_own_surface(const void *jump, float x) {
  return course_jump_profile(*static_cast<const CourseFeature *>(jump), x);
}

// Distance past the lip at which a flight at `speed` comes down to height y
// above the course, on the way down; -1 when it never climbs that high.
static float course_reach(const CourseFeature &f, float speed, float y) {
  float angle = std::atan2(f.lip, f.face);
  float v2 = std::max(speed * speed - COURSE_GRAVITY * f.lip, 16.0f);
  float k = COURSE_GRAVITY / (2.0f * v2 * std::cos(angle) * std::cos(angle));
  float tan = std::tan(angle);
  float disc = tan * tan + 4.0f * k * (f.lip - y);
  if (disc < 0.0f) return -1.0f;
  return (tan + std::sqrt(disc)) / (2.0f * k);
}

[[noreturn]] static void course_fail(const TrackRecipe &recipe, const char *what, const char *name) {
  std::fprintf(stderr, "course %s: %s (%s)\n", recipe.folder, what, name ? name : "");
  std::exit(1);
}

// Riders reach the speed profile's approach at 75-100%: the gate controller
// and the computer riders take the tight turns gentler than the profile
// counts, a player slower still. So a table ends where a rider at 75% of
// the approach comes down, and its landing runs on until a rider 10%
// faster than the profile is down, never steeper than 14 degrees: every
// rider in that range clears the table onto the down slope, a slower one
// lands on the table. A double's gap is cleared from 80%.
static const float course_low_share = 0.75f;
static const float course_slow_share = 0.8f;  // a slow approach: 80% of the profile
// A step-up's wall stands near enough to the lip that a rider at 70% of
// the approach still comes down on its top: the computer riders check up
// before the face, and with the wall placed for 80% the slower ones came
// down short, against it.
static const float course_step_share = 0.7f;
static const float course_fast_share = 1.1f;

static void course_size_jump(const TrackRecipe &recipe, CourseFeature *f) {
  float v = f->approach_speed;
  switch (f->kind) {
    case COURSE_TABLETOP:
    case COURSE_DOUBLE: {
      float h = f->height;
      float low = course_reach(*f, v * course_low_share, h);
      float high = course_reach(*f, v * course_fast_share, 0.0f);
      if (low < 0.0f) course_fail(recipe, "a jump its approach cannot clear", f->name);
      f->table = std::max(8.0f, low);
      if (f->kind == COURSE_DOUBLE) {
        // The gap a slow rider still clears, onto the second top.
        float side = h * course_side_slope;
        float slow = course_reach(*f, v * course_slow_share, h);
        f->gap0 = 4.0f + f->lip * course_back_slope;
        f->gap1 = std::max(f->gap0 + side + 8.0f, slow - 4.0f);
        f->table = std::max(f->table, f->gap1 + 8.0f);
      }
      // The fast flight comes down to the course's level at `high`; the
      // landing's foot lies a little beyond, so it meets the down slope.
      f->landing = std::max(h / std::tan(14.0f * course_pi / 180.0f), high + 4.0f - f->table);
      break;
    }
    case COURSE_STEP_UP: {
      float slow = course_reach(*f, v * course_step_share, f->height);
      float fast = course_reach(*f, v, f->height);
      if (slow < 0.0f || fast < 0.0f) course_fail(recipe, "a step-up its approach cannot climb", f->name);
      float dip = f->lip * 0.5f;
      float least = 3.0f + (f->lip - dip) * course_side_slope + (f->height - dip) / course_step_wall + 2.0f;
      f->table = std::max(least, slow - 3.0f);
      f->landing = std::max(30.0f, (fast - f->table) / 0.55f);
      break;
    }
    default:
      return;
  }
  float back = f->kind == COURSE_STEP_UP ? f->height * course_step_back : 0.0f;
  f->s1 = f->s0 + f->face + f->table + f->landing + back;
  f->touchdown = course_flight(*f, v, course_own_surface, f, f->s1 - f->s0);
  if (f->touchdown < 0.0f) course_fail(recipe, "a jump whose flight passes its landing", f->name);
}

// ---------------------------------------------------------------------------
// The centre line.
// ---------------------------------------------------------------------------

namespace {
// One straight or arc of the centre line, in raw distance u from the start
// of the start straight.
struct CoursePiece {
  float u0, length;
  float x0, z0;        // start point
  float tx, tz;        // straights: direction
  float cx, cz;        // arcs: centre
  float a0;            // arcs: angle of the start point about the centre
  float turn;          // arcs: +1 / -1, 0 for a straight
  float radius;
  int corner;          // arcs: corner index; straights: the corner they leave
};
}  // namespace

struct CourseIndex {
  float reach = 0.0f;
  std::vector<int> start, points;  // bucket b holds points[start[b] .. start[b + 1])
};

static float course_smooth(float e0, float e1, float x) {
  float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
  return t * t * (3.0f - 2.0f * t);
}

static void course_piece_point(const CoursePiece &p, float u, CoursePoint *out) {
  float d = u - p.u0;
  if (p.turn == 0.0f) {
    out->x = p.x0 + p.tx * d;
    out->z = p.z0 + p.tz * d;
    out->tx = p.tx;
    out->tz = p.tz;
    out->curvature = 0.0f;
    return;
  }
  float a = p.a0 + p.turn * d / p.radius;
  out->x = p.cx + p.radius * std::cos(a);
  out->z = p.cz + p.radius * std::sin(a);
  // d/da of (cos, sin) is (-sin, cos); the riding direction follows a.
  out->tx = -std::sin(a) * p.turn;
  out->tz = std::cos(a) * p.turn;
  out->curvature = p.turn / p.radius;
}

static std::vector<CoursePiece> course_pieces(const TrackRecipe &recipe) {
  const int n = recipe.corner_count;
  std::vector<float> px(n), pz(n), ax(n), az(n), bx(n), bz(n);
  for (int i = 0; i < n; i++) {
    px[i] = course_middle + (recipe.corners[i].x - course_middle) * recipe.scale;
    pz[i] = course_middle + (recipe.corners[i].z - course_middle) * recipe.scale;
  }
  // Per corner: where its arc starts (a) and ends (b).
  std::vector<CoursePiece> arcs(n);
  for (int i = 0; i < n; i++) {
    int h = (i + n - 1) % n, j = (i + 1) % n;
    float ix = px[i] - px[h], iz = pz[i] - pz[h], il = std::hypot(ix, iz);
    float ox = px[j] - px[i], oz = pz[j] - pz[i], ol = std::hypot(ox, oz);
    ix /= il, iz /= il, ox /= ol, oz /= ol;
    float cross = ix * oz - iz * ox, dot = ix * ox + iz * oz;
    float angle = std::atan2(cross, dot);  // signed turn
    float r = recipe.corners[i].radius;
    float t = r * std::tan(std::fabs(angle) * 0.5f);
    if (t > il * 0.45f || t > ol * 0.45f) course_fail(recipe, "corner arc longer than its straights", nullptr);
    ax[i] = px[i] - ix * t, az[i] = pz[i] - iz * t;
    bx[i] = px[i] + ox * t, bz[i] = pz[i] + oz * t;
    float turn = angle > 0 ? 1.0f : -1.0f;
    CoursePiece &a = arcs[i];
    a = CoursePiece{};
    a.turn = turn;
    a.radius = r;
    a.corner = i;
    // The centre lies on the turning side of the incoming direction.
    float nx = -iz * turn, nz = ix * turn;
    a.cx = ax[i] + nx * r, a.cz = az[i] + nz * r;
    a.a0 = std::atan2(az[i] - a.cz, ax[i] - a.cx);
    a.length = std::fabs(angle) * r;
    a.x0 = ax[i], a.z0 = az[i];
  }
  std::vector<CoursePiece> pieces;
  float u = 0.0f;
  for (int k = 0; k < n; k++) {
    int j = (k + 1) % n;
    CoursePiece s{};
    s.u0 = u;
    s.x0 = bx[k], s.z0 = bz[k];
    float dx = ax[j] - bx[k], dz = az[j] - bz[k];
    s.length = std::hypot(dx, dz);
    s.tx = dx / s.length, s.tz = dz / s.length;
    s.corner = k;
    pieces.push_back(s);
    u += s.length;
    CoursePiece a = arcs[j];
    a.u0 = u;
    pieces.push_back(a);
    u += a.length;
  }
  return pieces;
}

// Buckets of 32 ft squares, each holding the points within `reach` of it.
static const int course_buckets = 64;
static const float course_bucket_size = COURSE_EXTENT / course_buckets;
static const float course_index_reach[] = {32.0f, 96.0f, 200.0f};

static CourseIndex course_index_build(const Course &course, float reach) {
  CourseIndex index;
  index.reach = reach;
  std::vector<std::vector<int>> buckets(course_buckets * course_buckets);
  for (int k = 0; k < static_cast<int>(course.line.size()); k++) {
    const CoursePoint &p = course.line[k];
    int x0 = std::max(0, static_cast<int>(std::floor((p.x - reach) / course_bucket_size)));
    int x1 = std::min(course_buckets - 1, static_cast<int>(std::floor((p.x + reach) / course_bucket_size)));
    int z0 = std::max(0, static_cast<int>(std::floor((p.z - reach) / course_bucket_size)));
    int z1 = std::min(course_buckets - 1, static_cast<int>(std::floor((p.z + reach) / course_bucket_size)));
    for (int bz = z0; bz <= z1; bz++) {
      for (int bx = x0; bx <= x1; bx++) buckets[bz * course_buckets + bx].push_back(k);
    }
  }
  index.start.push_back(0);
  for (const std::vector<int> &b : buckets) {
    index.points.insert(index.points.end(), b.begin(), b.end());
    index.start.push_back(static_cast<int>(index.points.size()));
  }
  return index;
}

// The speed profile: forward from the gate at rest and round two flying
// laps, the bike pulling as hard as it can up to the corner limits, less
// what it loses climbing; then backward, braking for what lies ahead.
static std::vector<float> course_speed_profile(const Course &c, const std::vector<float> &limit,
                                               const std::vector<float> &level) {
  const int n = static_cast<int>(c.line.size());
  const float step = c.length / n;
  const int gate = static_cast<int>(std::lround(c.gate_s / step)) % n;
  auto forward = [&](std::vector<float> *v, float start_speed, int laps) {
    float speed = start_speed;
    for (int i = 0; i < laps * n; i++) {
      int k = (gate + i) % n, next = (k + 1) % n;
      float slope = (level[next] - level[k]) / step;
      float a = course_acceleration(speed) - COURSE_GRAVITY * slope;
      speed = std::sqrt(std::max(0.0f, speed * speed + 2.0f * a * step));
      speed = std::min(speed, limit[next]);
      (*v)[next] = speed;
    }
    return speed;
  };
  auto backward = [&](std::vector<float> *v) {
    // Twice round, so the braking for the lap's first corner reaches back
    // over the lap's end.
    for (int pass = 0; pass < 2; pass++) {
      for (int i = n - 1; i >= 0; i--) {
        int k = (gate + i) % n, next = (k + 1) % n;
        float most = std::sqrt((*v)[next] * (*v)[next] + 2.0f * course_braking * step);
        (*v)[k] = std::min((*v)[k], most);
      }
    }
  };
  std::vector<float> start(n, 0.0f), flying(n, 0.0f);
  start[gate] = 0.0f;
  forward(&start, 0.0f, 1);
  // The first lap ends at the gate line with the speed the flying laps
  // carry on from.
  float carried = forward(&flying, 0.0f, 1);
  forward(&flying, carried, 1);
  std::vector<float> out(n);
  // The start: only what lies before the first lap's gate is its own
  // business; braking never lifts a speed.
  std::vector<float> start_braked = start;
  backward(&start_braked);
  backward(&flying);
  for (int k = 0; k < n; k++) out[k] = std::max(start_braked[k], flying[k]);
  return out;
}

static Course course_build(int track) {
  const TrackRecipe &recipe = track_recipes[track];
  Course c{};
  c.recipe = &recipe;
  c.track = track;
  std::vector<CoursePiece> pieces = course_pieces(recipe);
  float total = pieces.back().u0 + pieces.back().length;
  int count = static_cast<int>(std::lround(total / COURSE_STEP));
  float step = total / count;
  c.length = total;
  c.line.resize(count);
  size_t piece = 0;
  // s = u - pad_start, wrapped.
  for (int k = 0; k < count; k++) {
    float s = k * step;
    float u = std::fmod(s + recipe.pad_start, total);
    while (piece + 1 < pieces.size() && u >= pieces[piece + 1].u0) piece++;
    if (u < pieces[piece].u0) piece = 0;
    while (piece + 1 < pieces.size() && u >= pieces[piece + 1].u0) piece++;
    CoursePoint &p = c.line[k];
    course_piece_point(pieces[piece], u, &p);
    p.s = s;
  }

  // Width: straights narrower than corners, and the hairpins widest, with
  // room to swing out of them along the straight after; eased over 30 ft
  // either way.
  std::vector<float> raw(count);
  for (int k = 0; k < count; k++) {
    raw[k] = c.line[k].curvature != 0.0f ? recipe.corner_half_width : recipe.straight_half_width;
  }
  for (int k = 0; k < count; k++) {
    float bend = std::fabs(c.line[k].curvature);
    if (bend < 1.0f / course_hairpin) continue;
    int run_out = static_cast<int>(course_hairpin_run_out / step);
    for (int d = 0; d <= run_out; d++) raw[(k + d) % count] = course_hairpin_half_width;
  }
  const int ease = 15;
  for (int k = 0; k < count; k++) {
    float sum = 0.0f;
    for (int d = -ease; d <= ease; d++) sum += raw[(k + d + count) % count];
    c.line[k].half_width = sum / (2 * ease + 1);
  }
  c.pad_s0 = 0.0f;
  c.pad_s1 = recipe.pad_length;
  c.pad_half_width = recipe.pad_half_width;
  c.gate_s = recipe.gate_offset;
  for (CoursePoint &p : c.line) {
    float grow_in = course_smooth(total - course_taper_in, total, p.s);
    float grow_out = 1.0f - course_smooth(c.pad_s1, c.pad_s1 + course_taper_out, p.s);
    float pad = std::max(grow_in, p.s <= c.pad_s1 ? 1.0f : grow_out);
    p.half_width = p.half_width + (c.pad_half_width - p.half_width) * pad;
  }

  auto index = std::make_shared<std::vector<CourseIndex>>();
  for (float reach : course_index_reach) index->push_back(course_index_build(c, reach));
  c.index = index;

  // Corners first: their limits set the speed profile the jumps are sized
  // from.
  static const char *const turn_names[] = {"Turn 1",  "Turn 2",  "Turn 3",  "Turn 4",  "Turn 5",
                                           "Turn 6",  "Turn 7",  "Turn 8",  "Turn 9",  "Turn 10",
                                           "Turn 11", "Turn 12", "Turn 13", "Turn 14", "Turn 15"};
  int turn_number = 1;
  CourseFeature pad{};
  pad.kind = COURSE_START_PAD;
  pad.s0 = c.pad_s0;
  pad.s1 = c.pad_s1;
  pad.name = "Start";
  c.features.push_back(pad);
  std::vector<float> limit(count, course_top_speed);
  for (const CoursePiece &p : pieces) {
    if (p.turn == 0.0f) continue;
    // Only the start straight begins before s = 0, and nothing is placed
    // on it before the pad.
    float s0 = p.u0 - recipe.pad_start;
    const RecipeCorner &corner = recipe.corners[p.corner];
    CourseFeature f{};
    f.kind = corner.bank_degrees > 0.0f ? COURSE_BERM : COURSE_FLAT_TURN;
    f.s0 = s0;
    f.s1 = std::min(s0 + p.length, total);
    f.radius = p.radius;
    f.bank_degrees = corner.bank_degrees;
    if (f.kind == COURSE_BERM) {
      // The outer part banks up along a curve whose slope at the outer
      // edge is the berm's angle (landform.cpp shapes it).
      f.height = std::tan(corner.bank_degrees * course_pi / 180.0f) * landform_berm_width(recipe.corner_half_width) /
                 LANDFORM_BERM_POWER;
    }
    f.turn = static_cast<int>(p.turn);
    f.name = p.corner == 0 ? "Last turn" : turn_names[(turn_number++ - 1) % 15];
    c.features.push_back(f);
    float v = course_corner_speed(p.radius, corner.bank_degrees * course_pi / 180.0f);
    for (int k = static_cast<int>(std::floor(s0 / step)); k <= static_cast<int>(std::ceil(f.s1 / step)); k++) {
      float &l = limit[(k % count + count) % count];
      l = std::min(l, v);
    }
  }
  c.speed = course_speed_profile(c, limit, landform_course_level(c));

  for (const CoursePiece &p : pieces) {
    if (p.turn != 0.0f) continue;
    float s0 = p.u0 - recipe.pad_start;
    for (int i = 0; i < recipe.placement_count; i++) {
      const RecipePlacement &q = recipe.placements[i];
      if (q.straight != p.corner) continue;
      CourseFeature f{};
      f.kind = q.kind;
      f.s0 = s0 + q.offset;
      f.s1 = f.s0 + q.length;
      f.height = q.height;
      f.lip = q.lip;
      f.face = q.face;
      f.name = q.name;
      if (f.kind == COURSE_TABLETOP || f.kind == COURSE_DOUBLE || f.kind == COURSE_STEP_UP) {
        f.approach_speed = course_speed_at(c, f.s0);
        course_size_jump(recipe, &f);
      }
      if (f.s1 - s0 > p.length - 10.0f) course_fail(recipe, "feature longer than its straight", q.name);
      c.features.push_back(f);
    }
  }
  // The finish line: halfway along the straight before the last turn.
  for (const CoursePiece &p : pieces) {
    if (p.turn == 0.0f && p.corner == recipe.corner_count - 1) {
      CourseFeature f{};
      f.kind = COURSE_FINISH;
      f.s0 = p.u0 - recipe.pad_start + p.length * 0.5f;
      f.s1 = f.s0 + 1.0f;
      f.name = "Finish";
      c.features.push_back(f);
      c.finish_s = f.s0;
    }
  }
  std::stable_sort(c.features.begin(), c.features.end(),
                   [](const CourseFeature &a, const CourseFeature &b) { return a.s0 < b.s0; });
  return c;
}

const Course &course_of(int track) {
  static std::once_flag once[TRACK_RECIPE_COUNT];
  static Course courses[TRACK_RECIPE_COUNT];
  if (track < 0 || track >= TRACK_RECIPE_COUNT) track = 0;
  std::call_once(once[track], [track] { courses[track] = course_build(track); });
  return courses[track];
}

const Course &course_default() { return course_of(0); }

CoursePoint course_at(const Course &course, float s) {
  int count = static_cast<int>(course.line.size());
  float step = course.length / count;
  s = std::fmod(s, course.length);
  if (s < 0.0f) s += course.length;
  float f = s / step;
  int k = std::min(static_cast<int>(f), count - 1);
  float t = f - k;
  const CoursePoint &a = course.line[k];
  const CoursePoint &b = course.line[(k + 1) % count];
  CoursePoint p = a;
  p.x = a.x + (b.x - a.x) * t;
  p.z = a.z + (b.z - a.z) * t;
  float tx = a.tx + (b.tx - a.tx) * t, tz = a.tz + (b.tz - a.tz) * t, tl = std::hypot(tx, tz);
  p.tx = tx / tl;
  p.tz = tz / tl;
  p.curvature = a.curvature + (b.curvature - a.curvature) * t;
  p.half_width = a.half_width + (b.half_width - a.half_width) * t;
  p.s = s;
  return p;
}

float course_speed_at(const Course &course, float s) {
  int count = static_cast<int>(course.speed.size());
  float step = course.length / count;
  s = std::fmod(s, course.length);
  if (s < 0.0f) s += course.length;
  int k = std::min(static_cast<int>(s / step), count - 1);
  float t = s / step - k;
  return course.speed[k] + (course.speed[(k + 1) % count] - course.speed[k]) * t;
}

int course_nearest(const Course &course, float x, float z, float max_distance, float *s,
                   float *lateral) {
  // The smallest index that covers the query keeps its buckets short.
  CourseIndex local;
  const CourseIndex *use = nullptr;
  for (const CourseIndex &i : *course.index) {
    if (max_distance <= i.reach) {
      use = &i;
      break;
    }
  }
  if (!use) {
    local = course_index_build(course, max_distance);
    use = &local;
  }
  int bx = static_cast<int>(std::floor(x / course_bucket_size));
  int bz = static_cast<int>(std::floor(z / course_bucket_size));
  if (bx < 0 || bz < 0 || bx >= course_buckets || bz >= course_buckets) return 0;
  int b = bz * course_buckets + bx;
  int count = static_cast<int>(course.line.size());
  float best = max_distance * max_distance;
  int found = 0;
  for (int i = use->start[b]; i < use->start[b + 1]; i++) {
    // The segment from this point to the next.
    int k = use->points[i];
    const CoursePoint &a = course.line[k];
    const CoursePoint &n = course.line[(k + 1) % count];
    float ex = n.x - a.x, ez = n.z - a.z;
    float len2 = ex * ex + ez * ez;
    float t = len2 > 0.0f ? ((x - a.x) * ex + (z - a.z) * ez) / len2 : 0.0f;
    t = std::clamp(t, 0.0f, 1.0f);
    float qx = a.x + ex * t - x, qz = a.z + ez * t - z;
    float d2 = qx * qx + qz * qz;
    if (d2 < best) {
      best = d2;
      found = 1;
      float step = course.length / count;
      float ss = a.s + t * step;
      if (ss >= course.length) ss -= course.length;
      *s = ss;
      // The rider's right of the riding direction is (-tz, tx).
      float tl = std::sqrt(len2);
      float nx = -ez / tl, nz = ex / tl;
      *lateral = (x - a.x) * nx + (z - a.z) * nz;
    }
  }
  return found;
}

void course_gate(const Course &course, int k, float *x, float *z, float *tx, float *tz) {
  CoursePoint p = course_at(course, course.gate_s);
  // Gates share the pad width, with half a gate of margin at either edge.
  const float gates = static_cast<float>(COURSE_GATE_COUNT);
  float spacing = (2.0f * course.pad_half_width - 8.0f) / gates;
  // Gate 0 is the leftmost: the most negative offset to the right.
  float lateral = (k - (gates * 0.5f - 0.5f)) * spacing;
  *x = p.x - p.tz * lateral;
  *z = p.z + p.tx * lateral;
  *tx = p.tx;
  *tz = p.tz;
}

int course_find(const Course &course, CourseFeatureKind kind, int from) {
  for (int i = std::max(0, from); i < static_cast<int>(course.features.size()); i++) {
    if (course.features[i].kind == kind) return i;
  }
  return -1;
}

float course_clearance(const Course &course, float apart) {
  int count = static_cast<int>(course.line.size());
  float best = 1e30f;
  int stride = 2;
  for (int i = 0; i < count; i += stride) {
    for (int j = i + stride; j < count; j += stride) {
      float along = std::fabs(course.line[j].s - course.line[i].s);
      along = std::min(along, course.length - along);
      if (along <= apart) continue;
      float d = std::hypot(course.line[j].x - course.line[i].x, course.line[j].z - course.line[i].z);
      best = std::min(best, d);
    }
  }
  return best;
}
