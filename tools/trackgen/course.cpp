#include "tools/trackgen/course.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>

// The course is laid out as a closed polygon of corner points; each corner
// is rounded by a circular arc of its own radius, so the centre line is
// straights joined by arcs. The polygon is drawn on a 2048 ft sheet and
// shrunk toward the middle by course_scale, which sets the lap length
// without changing the corner radii.
struct CourseCorner {
  float x, z;
  float radius;
  bool berm;
};

static const float course_scale = 0.76f;
static const float course_middle = COURSE_EXTENT * 0.5f;

static const CourseCorner course_corners[] = {
    {420, 380, 55, false},   // onto the start straight
    {1200, 380, 55, true},   // turn 1
    {1620, 620, 60, true},
    {1620, 1050, 50, true},
    {1250, 1130, 45, false},
    {1000, 820, 50, true},
    {760, 1000, 50, false},
    {1050, 1350, 55, true},
    {1600, 1450, 50, true},
    {1450, 1680, 50, true},
    {620, 1620, 60, true},
    {400, 1150, 55, false},
};
enum { COURSE_CORNER_COUNT = sizeof course_corners / sizeof course_corners[0] };

// A jump, whoops or mud patch placed on straight k (the straight that
// leaves corner k), `offset` feet after the straight begins.
struct CoursePlacement {
  CourseFeatureKind kind;
  int straight;
  float offset;
  float length;
  float height, lip, face, landing;
  const char *name;
};

// Faces rise at 25-30 degrees (tan 27 = 0.51, a 6 ft lip needs a 12 ft
// face); landings fall more gently over a longer slope.
static const CoursePlacement course_placements[] = {
    {COURSE_TABLETOP, 0, 300, 88, 6.0f, 6.0f, 12.0f, 26.0f, "Tabletop 1"},
    {COURSE_STEP_UP, 1, 90, 90, 6.5f, 4.0f, 7.5f, 30.0f, "Step-up"},
    {COURSE_DOUBLE, 2, 70, 96, 5.5f, 5.5f, 11.0f, 24.0f, "Double 1"},
    {COURSE_MUD, 3, 70, 60, 0, 0, 0, 0, "Mud 1"},
    {COURSE_WHOOPS, 6, 60, 132, 3.0f, 0, 0, 0, "Whoops"},
    {COURSE_TABLETOP, 7, 110, 92, 7.0f, 7.0f, 13.0f, 28.0f, "Tabletop 2"},
    {COURSE_MUD, 8, 40, 50, 0, 0, 0, 0, "Mud 2"},
    {COURSE_DOUBLE, 9, 120, 104, 6.0f, 6.0f, 12.0f, 26.0f, "Double 2"},
    {COURSE_TABLETOP, 10, 120, 84, 5.0f, 5.0f, 10.0f, 22.0f, "Tabletop 3"},
};

static const float course_pad_start = 40.0f;  // after the corner before the start straight
static const float course_pad_length = 160.0f;
static const float course_pad_half_width = 46.0f;
static const float course_gate_offset = 24.0f;  // room behind the gates for the bikes
static const float course_taper_in = 30.0f, course_taper_out = 80.0f;
static const float course_straight_half_width = 13.0f, course_corner_half_width = 14.5f;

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

static float course_smooth(float e0, float e1, float x) {
  float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
  return t * t * (3.0f - 2.0f * t);
}

[[noreturn]] static void course_fail(const char *what) {
  std::fprintf(stderr, "course: %s\n", what);
  std::abort();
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

static std::vector<CoursePiece> course_pieces() {
  float px[COURSE_CORNER_COUNT], pz[COURSE_CORNER_COUNT];
  for (int i = 0; i < COURSE_CORNER_COUNT; i++) {
    px[i] = course_middle + (course_corners[i].x - course_middle) * course_scale;
    pz[i] = course_middle + (course_corners[i].z - course_middle) * course_scale;
  }
  // Per corner: where its arc starts (a) and ends (b).
  float ax[COURSE_CORNER_COUNT], az[COURSE_CORNER_COUNT], bx[COURSE_CORNER_COUNT],
      bz[COURSE_CORNER_COUNT];
  CoursePiece arcs[COURSE_CORNER_COUNT];
  for (int i = 0; i < COURSE_CORNER_COUNT; i++) {
    int h = (i + COURSE_CORNER_COUNT - 1) % COURSE_CORNER_COUNT, j = (i + 1) % COURSE_CORNER_COUNT;
    float ix = px[i] - px[h], iz = pz[i] - pz[h], il = std::hypot(ix, iz);
    float ox = px[j] - px[i], oz = pz[j] - pz[i], ol = std::hypot(ox, oz);
    ix /= il, iz /= il, ox /= ol, oz /= ol;
    float cross = ix * oz - iz * ox, dot = ix * ox + iz * oz;
    float angle = std::atan2(cross, dot);  // signed turn
    float r = course_corners[i].radius;
    float t = r * std::tan(std::fabs(angle) * 0.5f);
    if (t > il * 0.45f || t > ol * 0.45f) course_fail("corner arc longer than its straights");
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
  for (int k = 0; k < COURSE_CORNER_COUNT; k++) {
    int j = (k + 1) % COURSE_CORNER_COUNT;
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

static Course course_build() {
  Course c{};
  std::vector<CoursePiece> pieces = course_pieces();
  float total = pieces.back().u0 + pieces.back().length;
  int count = static_cast<int>(std::lround(total / COURSE_STEP));
  float step = total / count;
  c.length = total;
  c.line.resize(count);
  size_t piece = 0;
  // s = u - course_pad_start, wrapped.
  for (int k = 0; k < count; k++) {
    float s = k * step;
    float u = std::fmod(s + course_pad_start, total);
    while (piece + 1 < pieces.size() && u >= pieces[piece + 1].u0) piece++;
    if (u < pieces[piece].u0) piece = 0;
    while (piece + 1 < pieces.size() && u >= pieces[piece + 1].u0) piece++;
    CoursePoint &p = c.line[k];
    course_piece_point(pieces[piece], u, &p);
    p.s = s;
  }

  // Width: straights narrower than corners, eased over 30 ft either way.
  std::vector<float> raw(count);
  for (int k = 0; k < count; k++) {
    raw[k] = c.line[k].curvature != 0.0f ? course_corner_half_width : course_straight_half_width;
  }
  const int ease = 15;
  for (int k = 0; k < count; k++) {
    float sum = 0.0f;
    for (int d = -ease; d <= ease; d++) sum += raw[(k + d + count) % count];
    c.line[k].half_width = sum / (2 * ease + 1);
  }
  c.pad_s0 = 0.0f;
  c.pad_s1 = course_pad_length;
  c.pad_half_width = course_pad_half_width;
  c.gate_s = course_gate_offset;
  for (CoursePoint &p : c.line) {
    float grow_in = course_smooth(total - course_taper_in, total, p.s);
    float grow_out = 1.0f - course_smooth(c.pad_s1, c.pad_s1 + course_taper_out, p.s);
    float pad = std::max(grow_in, p.s <= c.pad_s1 ? 1.0f : grow_out);
    p.half_width = p.half_width + (course_pad_half_width - p.half_width) * pad;
  }

  // Features: corners from the arcs, the rest from the placements.
  int turn_number = 1;
  static const char *const turn_names[] = {"Turn 1", "Turn 2", "Turn 3", "Turn 4",
                                           "Turn 5", "Turn 6", "Turn 7", "Turn 8",
                                           "Turn 9", "Turn 10", "Turn 11", "Turn 12"};
  CourseFeature pad{};
  pad.kind = COURSE_START_PAD;
  pad.s0 = c.pad_s0;
  pad.s1 = c.pad_s1;
  pad.name = "Start";
  c.features.push_back(pad);
  for (const CoursePiece &p : pieces) {
    // Only the start straight begins before s = 0, and nothing is placed
    // on it before the pad.
    float s0 = p.u0 - course_pad_start;
    if (p.turn != 0.0f) {
      CourseFeature f{};
      f.kind = course_corners[p.corner].berm ? COURSE_BERM : COURSE_FLAT_TURN;
      f.s0 = s0;
      f.s1 = std::min(s0 + p.length, total);
      f.height = f.kind == COURSE_BERM ? 4.0f : 0.0f;
      f.turn = static_cast<int>(p.turn);
      f.name = p.corner == 0 ? "Last turn" : turn_names[(turn_number++ - 1) % 12];
      c.features.push_back(f);
      continue;
    }
    for (const CoursePlacement &q : course_placements) {
      if (q.straight != p.corner) continue;
      if (q.offset + q.length > p.length - 10.0f) course_fail("feature longer than its straight");
      CourseFeature f{};
      f.kind = q.kind;
      f.s0 = s0 + q.offset;
      f.s1 = f.s0 + q.length;
      f.height = q.height;
      f.lip = q.lip;
      f.face = q.face;
      f.landing = q.landing;
      f.name = q.name;
      c.features.push_back(f);
    }
  }
  // The finish line: halfway along the straight before the last turn.
  for (const CoursePiece &p : pieces) {
    if (p.turn == 0.0f && p.corner == COURSE_CORNER_COUNT - 1) {
      CourseFeature f{};
      f.kind = COURSE_FINISH;
      f.s0 = p.u0 - course_pad_start + p.length * 0.5f;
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

const Course &course_default() {
  static std::once_flag once;
  static Course course;
  std::call_once(once, [] { course = course_build(); });
  return course;
}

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

// Centre-line points bucketed by 32 ft squares, so nearest-point queries
// look at a few hundred points rather than the whole lap.
namespace {
constexpr int COURSE_BUCKETS = 64;
constexpr float COURSE_BUCKET_SIZE = COURSE_EXTENT / COURSE_BUCKETS;
struct CourseIndex {
  const Course *course = nullptr;
  float reach = 0.0f;
  std::vector<int> start, points;  // bucket b holds points[start[b] .. start[b + 1])
};
}  // namespace

static CourseIndex course_index_build(const Course &course, float reach) {
  CourseIndex index;
  index.course = &course;
  index.reach = reach;
  std::vector<std::vector<int>> buckets(COURSE_BUCKETS * COURSE_BUCKETS);
  for (int k = 0; k < static_cast<int>(course.line.size()); k++) {
    const CoursePoint &p = course.line[k];
    int x0 = std::max(0, static_cast<int>(std::floor((p.x - reach) / COURSE_BUCKET_SIZE)));
    int x1 = std::min(COURSE_BUCKETS - 1, static_cast<int>(std::floor((p.x + reach) / COURSE_BUCKET_SIZE)));
    int z0 = std::max(0, static_cast<int>(std::floor((p.z - reach) / COURSE_BUCKET_SIZE)));
    int z1 = std::min(COURSE_BUCKETS - 1, static_cast<int>(std::floor((p.z + reach) / COURSE_BUCKET_SIZE)));
    for (int bz = z0; bz <= z1; bz++) {
      for (int bx = x0; bx <= x1; bx++) buckets[bz * COURSE_BUCKETS + bx].push_back(k);
    }
  }
  index.start.push_back(0);
  for (const std::vector<int> &b : buckets) {
    index.points.insert(index.points.end(), b.begin(), b.end());
    index.start.push_back(static_cast<int>(index.points.size()));
  }
  return index;
}

// Indexes of the default course for a few reaches: the smallest that
// covers a query keeps its buckets short.
static const float course_index_reach[] = {32.0f, 96.0f, 200.0f};
enum { COURSE_INDEX_TIERS = 3 };

int course_nearest(const Course &course, float x, float z, float max_distance, float *s,
                   float *lateral) {
  static std::once_flag once[COURSE_INDEX_TIERS];
  static CourseIndex index[COURSE_INDEX_TIERS];
  const Course *def = &course_default();
  CourseIndex local;
  const CourseIndex *use = nullptr;
  for (int tier = 0; tier < COURSE_INDEX_TIERS && &course == def; tier++) {
    if (max_distance > course_index_reach[tier]) continue;
    std::call_once(once[tier], [&] { index[tier] = course_index_build(*def, course_index_reach[tier]); });
    use = &index[tier];
    break;
  }
  if (!use) {
    local = course_index_build(course, max_distance);
    use = &local;
  }
  int bx = static_cast<int>(std::floor(x / COURSE_BUCKET_SIZE));
  int bz = static_cast<int>(std::floor(z / COURSE_BUCKET_SIZE));
  if (bx < 0 || bz < 0 || bx >= COURSE_BUCKETS || bz >= COURSE_BUCKETS) return 0;
  int b = bz * COURSE_BUCKETS + bx;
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
