// Height brushes and gradient profiles.
#include "editor/editor_sculpt.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/mem.h"
#include "editor/editor.h"
#include "editor/editor_object.h"
#include "terrain/shading.h"
#include "terrain/terrain.h"

// Reshapes the ground by reading the reference heights and writing the live ones, so repeated
// steps of a held button build on the same starting surface. Brush and snap steps compute a height
// per sample, store it through editor_write_height and finish with editor_heights_done, which
// reshades and re-seats objects. The gradient brushes take their heights from a shared profile, a
// list of points ordered by distance with a line or curve kind per segment. That profile is
// sampled along P0 to P1 on release and then edited point by point; editor_profile_selected also
// records whether it has been edited.
enum {
  SMOOTH_RADIUS_MAX = 1024,
  // The sampled profile is thinned before it would fill the point array.
  PROFILE_SAMPLE_LIMIT = PROFILE_MAX_POINTS - 2,
};

// Largest distance, in the plane of distance and height, that a dropped point may lie from the
// chord replacing it.
static const float PROFILE_TOLERANCE = 0.125f;

struct BrushArea {
  int x0, x1, z0, z1;
};

static BrushArea editor_brush_area(float cx, float cz, float radius);
static float editor_brush_weight(float d, float outer, float inner);
static float editor_smudge_target(int ix, int iz, const float u[2]);
static void editor_write_height(Terrain *t, int ix, int iz, float h);
static void editor_heights_done(Terrain *t, int x0, int z0, int x1, int z1);
static float editor_ref_at(int ix, int iz);
static int editor_is_gradient(int mode);
static float editor_distance2(float ax, float az, float bx, float bz);
static void editor_profile_remove(int i);

// Works out a target per sample from the reference, blends it by the brush weight, then limits the
// result against the current height. Neighbouring samples are read from the reference alone, so
// the order of visiting doesn't affect the result.
void editor_brush_apply(void) {
  Terrain *t = editor_track;
  if (!t || !editor_ref_heights) return;
  float c[2];
  editor_pointer_world(c);
  int mode = editor_mode;
  float u[2] = {0, 0};
  if (mode == EDITOR_MODE_SMUDGE) {
    // The anchor trails one unit behind the pointer, and u points from the pointer back to it.
    // With the pointer at (10, 0) and the anchor at (4, 0), u is (-1, 0) and the anchor moves to
    // (9, 0). Moves shorter than one unit return early, as they give no steady direction.
    float ax = editor_smudge_anchor[0] - c[0], az = editor_smudge_anchor[1] - c[1];
    float length = sqrtf(ax * ax + az * az);
    if (length < 1) return;
    u[0] = ax / length;
    u[1] = az / length;
    editor_smudge_anchor[0] = c[0] + u[0];
    editor_smudge_anchor[1] = c[1] + u[1];
  }
  float outer = editor_brush_radius(), inner = outer * editor_focus, strength = editor_strength;
  int n = t->samples;
  float cell = t->cell_size;
  BrushArea area = editor_brush_area(c[0], c[1], outer);

  // The Smooth disc: a half-width per row offset, and its sample count.
  int k = (int)strength;
  k = k < 1 ? 1 : k > SMOOTH_RADIUS_MAX ? SMOOTH_RADIUS_MAX : k;
  int *half = nullptr;
  int disc_count = 0;
  if (mode == EDITOR_MODE_SMOOTH) {
    half = (int *)mem_alloc(sizeof(int) * (size_t)k);
    for (int j = 0; j < k; j++) {
      // For k = 2 the half-widths are 2 and 1, so the count is 5 for the middle row plus 2 * 3 for
      // the rows beside it, 11 samples.
      half[j] = (int)sqrtf((float)(k * k - j * j));
      disc_count += (j ? 2 : 1) * (2 * half[j] + 1);
    }
    if (disc_count < 1) disc_count = 1;
  }

  for (int iz = area.z0; iz <= area.z1; iz++) {
    // A double, because the running sum is carried across the row and float rounding would build
    // up in it.
    double sum = 0;
    int have_sum = 0;
    for (int ix = area.x0; ix <= area.x1; ix++) {
      float sx = (float)ix * cell, sz = (float)iz * cell;
      float d = sqrtf(editor_distance2(sx, sz, c[0], c[1]));
      if (d >= outer) {
        // The running sum belongs to the column just before, so after a skipped column it must be
        // built afresh.
        have_sum = 0;
        continue;
      }
      float w = editor_brush_weight(d, outer, inner);
      float h0 = editor_ref_heights[(size_t)iz * n + ix];
      float cur = t->heights[(size_t)iz * n + ix];
      float target = h0;
      switch (mode) {
      case EDITOR_MODE_RAISE:
        target = h0 + strength;
        break;
      case EDITOR_MODE_LOWER:
        target = h0 - strength;
        break;
      case EDITOR_MODE_SMOOTH:
        // This case has to run for each sample inside the rim, before any test that skips the
        // sample, or the sliding sum would fall out of step with ix. Off the map editor_ref_at
        // repeats the edge sample, so disc_count holds at the borders too.
        if (!have_sum) {
          sum = 0;
          for (int dz = -(k - 1); dz <= k - 1; dz++) {
            int w2 = half[abs(dz)];
            for (int dx = -w2; dx <= w2; dx++) sum += editor_ref_at(ix + dx, iz + dz);
          }
          have_sum = 1;
        } else {
          // One column leaves each row of the disc and one enters.
          for (int dz = -(k - 1); dz <= k - 1; dz++) {
            int w2 = half[abs(dz)];
            sum += editor_ref_at(ix + w2, iz + dz) - editor_ref_at(ix - w2 - 1, iz + dz);
          }
        }
        target = (float)(sum / disc_count);
        break;
      case EDITOR_MODE_SMUDGE:
        target = editor_smudge_target(ix, iz, u);
        break;
      case EDITOR_MODE_GRADIENT_LINEAR_PAINT:
        target = editor_gradient_linear(sx, sz);
        break;
      case EDITOR_MODE_GRADIENT_LINEAR_ADD:
        target = h0 + editor_gradient_linear(sx, sz);
        break;
      case EDITOR_MODE_GRADIENT_RADIAL_PAINT:
        target = editor_gradient_radial(sx, sz);
        break;
      case EDITOR_MODE_GRADIENT_RADIAL_ADD:
        target = h0 + editor_gradient_radial(sx, sz);
        break;
      default:
        break;
      }
      // A new height is taken only if it lies further from the reference than the current one.
      // Raise by 5 at full weight therefore gives h0 + 5 once, and later steps leave the sample
      // alone.
      float h = h0 + (target - h0) * w;
      // A held button never goes beyond one stroke's worth of change.
      if (!(fabsf(h - h0) > fabsf(cur - h0))) continue;
      // Gradients approach their target in parts. With h0 = 10, h = 20 and strength 0.25, s is 2.5
      // and the height goes 12.5, 15, 17.5, 20; fminf and fmaxf stop it from overshooting.
      if (editor_is_gradient(mode)) {
        float limit = strength < 0 ? 0 : strength > 1 ? 1 : strength;
        float s = limit * (h - h0);
        h = s >= 0 ? fminf(h, cur + s) : fmaxf(h, cur + s);
      }
      // A change in the barred direction is replaced by the reference height, not skipped.
      if (editor_submode == EDITOR_SUBMODE_RAISE_ONLY && h < h0) h = h0;
      if (editor_submode == EDITOR_SUBMODE_LOWER_ONLY && h > h0) h = h0;
      editor_write_height(t, ix, iz, h);
    }
  }
  // Null in modes other than Smooth, which free accepts.
  free(half);
  editor_heights_done(t, area.x0, area.z0, area.x1, area.z1);
}

// Flattens one grid block under the pointer to the surface that its coarse corner samples span.
// The block size is the cell size doubled until it reaches the strength: cell 2 and strength 7
// give step 4, 8 world units.
void editor_snap_apply(void) {
  Terrain *t = editor_track;
  if (!t || !editor_ref_heights) return;
  float c[2];
  editor_pointer_world(c);
  int n = t->samples;
  float cell = t->cell_size;
  int level = 0;
  while (level < 30 && cell * (float)(1 << level) < editor_strength) level++;
  int step = 1 << level;
  auto corner = [&](float w) {
    float g = floorf(w / cell);
    int v = g < 0 ? 0 : g > (float)(n - 1) ? n - 1 : (int)g;
    // Clearing the low bits rounds down to a multiple of the step, which works because the step is
    // a power of two: column 13 with step 4 becomes 12, and the block runs to 16.
    v &= ~(step - 1);
    return v < 0 ? 0 : v > n - 1 ? n - 1 : v;
  };
  int x0 = corner(c[0]), z0 = corner(c[1]);
  int x1 = x0 + step > n - 1 ? n - 1 : x0 + step;
  int z1 = z0 + step > n - 1 ? n - 1 : z0 + step;
  // The block's heights come from the reference, so they are read first.
  for (int iz = z0; iz <= z1; iz++)
    for (int ix = x0; ix <= x1; ix++)
      editor_write_height(t, ix, iz, editor_height_at_level(step, (float)ix, (float)iz));
  editor_heights_done(t, x0 - 1, z0 - 1, x1 + 1, z1 + 1);
}

float editor_height_at_level(int step, float gx, float gz) {
  int d = step < 1 ? 1 : step;
  // The mask rounds down for negative coordinates too, and needs a power of two. With step 4, gx =
  // 13.5 gives e = 12 and bx = 0.375.
  int e = (int)floorf(gx) & ~(d - 1);
  int f = (int)floorf(gz) & ~(d - 1);
  float bx = (gx - (float)e) / (float)d, bz = (gz - (float)f) / (float)d;
  float h00 = editor_ref_at(e, f), h10 = editor_ref_at(e + d, f);
  float h01 = editor_ref_at(e, f + d), h11 = editor_ref_at(e + d, f + d);
  // The diagonal alternates like a chessboard, by whether the block's column and row numbers have
  // the same parity. Each half is a plane through its three corners, so the surface meets without
  // gaps along the diagonal.
  if (((e / d) & 1) == ((f / d) & 1)) {
    // Split from (e, f) to (e + d, f + d).
    if (bx >= bz) return h00 + (h10 - h00) * bx + (h11 - h10) * bz;
    return h00 + (h01 - h00) * bz + (h11 - h01) * bx;
  }
  // Split from (e + d, f) to (e, f + d).
  if (bx + bz <= 1) return h00 + (h10 - h00) * bx + (h01 - h00) * bz;
  return h11 + (h01 - h11) * (1 - bx) + (h10 - h11) * (1 - bz);
}

// Interpolates over the two triangles of the finest cell, not over all four corners at once.
// Points off the map take the nearest edge height. The reference heights must exist when a track
// does.
float editor_height_bilinear(float x, float z) {
  if (!editor_track) return 0;
  return editor_height_at_level(1, x / editor_track->cell_size, z / editor_track->cell_size);
}

// Holds the end heights beyond both ends and gives 0 for an empty profile. The two end tests also
// settle a single point, so the search below has at least two.
float editor_profile_value(float t) {
  int count = editor_profile_count;
  if (count <= 0) return 0;
  const ProfilePoint *p = editor_profile;
  if (t < p[0].distance) return p[0].height;
  if (t >= p[count - 1].distance) return p[count - 1].height;
  int i = 0;
  while (i + 2 < count && t >= p[i + 1].distance) i++;
  float length = p[i + 1].distance - p[i].distance;
  float f = length > 0 ? (t - p[i].distance) / length : 0;
  float h0 = p[i].height, h1 = p[i + 1].height;
  if (editor_profile_kind[i] != PROFILE_CURVE) return h0 + (h1 - h0) * f;
  // Cubic Hermite segment. Slopes are per unit of distance, while f runs from 0 to 1, so they are
  // scaled by the segment's length.
  float m0 = editor_profile_slope(i) * length, m1 = editor_profile_slope(i + 1) * length;
  return h0 + m0 * f + (3 * (h1 - h0) - 2 * m0 - m1) * f * f +
         (2 * (h0 - h1) + m0 + m1) * f * f * f;
}

// Projects the point onto the line, so the height is constant across it: with P0 (0, 0) and P1
// (10, 0), the point (4, 7) reads the profile at 4. Behind P0 the distance is negative and gives
// the first height.
float editor_gradient_linear(float x, float z) {
  float lx = editor_gradient_p1[0] - editor_gradient_p0[0];
  float lz = editor_gradient_p1[1] - editor_gradient_p0[1];
  float length = sqrtf(lx * lx + lz * lz);
  if (!(length > 0)) return editor_profile_value(0);
  float t = ((x - editor_gradient_p0[0]) * lx + (z - editor_gradient_p0[1]) * lz) / length;
  return editor_profile_value(t);
}

float editor_gradient_radial(float x, float z) {
  float vx = x - editor_gradient_p0[0], vz = z - editor_gradient_p0[1];
  float lx = editor_gradient_p1[0] - editor_gradient_p0[0];
  float lz = editor_gradient_p1[1] - editor_gradient_p0[1];
  float length = sqrtf(lx * lx + lz * lz);
  float t;
  // Ahead of P0 the distance is measured from P0, behind it from the line through P0 and P1, which
  // draws the rounded end out into a straight band. With P0 (0, 0) and P1 (10, 0), (3, 4) gives 5
  // and (-20, 4) gives 4. Both measures agree where the halves meet.
  if (vx * lx + vz * lz >= 0 || !(length > 0))
    t = sqrtf(vx * vx + vz * vz);
  else
    t = fabsf(vx * lz - vz * lx) / length;
  return editor_profile_value(t);
}

// Slope with which a curve passes through point i. Between two curves it is the mean of both
// secants, so 1 and 3 give 2; beside a straight segment it is that segment's slope, so the curve
// joins it without a kink.
float editor_profile_slope(int i) {
  int count = editor_profile_count;
  if (count < 2) return 0;
  auto secant = [](int j) {
    float d = editor_profile[j + 1].distance - editor_profile[j].distance;
    return d != 0 ? (editor_profile[j + 1].height - editor_profile[j].height) / d : 0.0f;
  };
  if (i <= 0) return secant(0);
  if (i >= count - 1) return secant(count - 2);
  int before = editor_profile_kind[i - 1], after = editor_profile_kind[i];
  if (before == PROFILE_CURVE && after == PROFILE_CURVE) return (secant(i - 1) + secant(i)) / 2;
  if (before == PROFILE_CURVE) return secant(i);
  return secant(i - 1);
}

float editor_profile_deviation(int first, int count) {
  if (count <= 2) return 0;
  const ProfilePoint &a = editor_profile[first], &b = editor_profile[first + count - 1];
  float dx = b.distance - a.distance, dy = b.height - a.height;
  float length = sqrtf(dx * dx + dy * dy);
  float worst = 0;
  for (int i = first + 1; i < first + count - 1; i++) {
    const ProfilePoint &p = editor_profile[i];
    float px = p.distance - a.distance, py = p.height - a.height;
    // Perpendicular distance from the chord, or distance from the shared point if both ends
    // coincide.
    float d = length > 0 ? fabsf(px * dy - py * dx) / length : sqrtf(px * px + py * py);
    if (d > worst) worst = d;
  }
  return worst;
}

// Greedy: from each kept point the run grows until its chord misses the tolerance, and the inner
// points of the last accepted run go. If five points pass and six fail, k is 6 and three are
// removed. Ten points in a line leave the first and the last two, since k stops at the points
// left.
void editor_profile_simplify(void) {
  for (int j = 0; j < editor_profile_count; j++) {
    int k = 3;
    while (k < editor_profile_count - j && editor_profile_deviation(j, k) <= PROFILE_TOLERANCE)
      k++;
    int removed = k - 3;
    if (removed <= 0) continue;
    int tail = editor_profile_count - (j + 1 + removed);
    memmove(&editor_profile[j + 1], &editor_profile[j + 1 + removed],
            sizeof(ProfilePoint) * (size_t)tail);
    // Kinds are one byte each and must move with their points.
    memmove(&editor_profile_kind[j + 1], &editor_profile_kind[j + 1 + removed], (size_t)tail);
    editor_profile_count -= removed;
  }
}

void editor_profile_sample(void) {
  Terrain *t = editor_track;
  float *p0 = editor_gradient_p0, *p1 = editor_gradient_p1;
  float lx = p1[0] - p0[0], lz = p1[1] - p0[1];
  float length = sqrtf(lx * lx + lz * lz);
  editor_profile_count = 0;
  if (t && length > 0) {
    for (int i = 0;; i++) {
      float s = (float)i * t->cell_size;
      if (!(s < length)) break;
      ProfilePoint &p = editor_profile[editor_profile_count++];
      p.distance = s;
      p.height = editor_height_bilinear(p0[0] + s * lx / length, p0[1] + s * lz / length);
      // Room is always left for the end point.
      if (editor_profile_count > PROFILE_SAMPLE_LIMIT) {
        // If thinning frees nothing, the count is held one below the array size and the newest
        // sample is dropped, so the end point still fits.
        editor_profile_simplify();
        if (editor_profile_count > PROFILE_SAMPLE_LIMIT)
          editor_profile_count = PROFILE_SAMPLE_LIMIT + 1;
      }
    }
  }
  ProfilePoint &end = editor_profile[editor_profile_count++];
  end.distance = length;
  end.height = editor_height_bilinear(p1[0], p1[1]);
  editor_profile_simplify();
  // Done after thinning, which shifts old kinds about. The -2 set next marks the profile as
  // unedited, so moving a handle may sample it again.
  memset(editor_profile_kind, PROFILE_LINE, sizeof editor_profile_kind);
  editor_profile_selected = -2;
}

void editor_gradient_press(void) {
  float p[2];
  editor_pointer_world(p);
  float half = editor_pick_size() / 2;
  auto near = [&](const float *q) { return fabsf(q[0] - p[0]) <= half && fabsf(q[1] - p[1]) <= half; };
  // P0 is tested first and wins where the handles overlap. Grabbing it gives up any edits, as -2
  // lets the release sample anew; grabbing P1 keeps them.
  if (near(editor_gradient_p0)) {
    editor_drag = 1;
    editor_profile_selected = -2;
  } else if (near(editor_gradient_p1)) {
    editor_drag = 2;
  } else {
    editor_drag = 0;
  }
}

void editor_gradient_step(void) {
  float p[2];
  editor_pointer_world(p);
  if (editor_drag == 1) {
    editor_gradient_p0[0] = p[0];
    editor_gradient_p0[1] = p[1];
  } else if (editor_drag == 2) {
    if (editor_profile_selected != -2 && editor_profile_count > 0) {
      // An edited profile keeps its length: only the direction follows.
      float dx = p[0] - editor_gradient_p0[0], dz = p[1] - editor_gradient_p0[1];
      float length = sqrtf(dx * dx + dz * dz);
      // With a last distance of 10, P0 at (0, 0) and the pointer at (30, 40), P1 lands on (6, 8).
      // A pointer exactly on P0 has no direction and leaves P1 where it is.
      float keep = editor_profile[editor_profile_count - 1].distance;
      if (length > 0) {
        editor_gradient_p1[0] = editor_gradient_p0[0] + dx / length * keep;
        editor_gradient_p1[1] = editor_gradient_p0[1] + dz / length * keep;
      }
    } else {
      editor_gradient_p1[0] = p[0];
      editor_gradient_p1[1] = p[1];
    }
  }
}

void editor_gradient_release(void) {
  if (editor_drag && editor_profile_selected == -2) editor_profile_sample();
}

// The profile lies on the map with distance along x from P0 and height toward lower z. A press
// picks the first point in reach, or else inserts one strictly between two neighbours; beyond the
// ends or with a full array it does nothing but clear the drag.
void editor_profile_press(void) {
  float p[2];
  editor_pointer_world(p);
  float half = editor_pick_size() / 2;
  float ox = editor_gradient_p0[0], oz = editor_gradient_p0[1];
  for (int i = 0; i < editor_profile_count; i++) {
    float x = ox + editor_profile[i].distance, z = oz - editor_profile[i].height;
    if (fabsf(x - p[0]) <= half && fabsf(z - p[1]) <= half) {
      editor_profile_selected = i;
      editor_drag = 1;
      return;
    }
  }
  if (editor_profile_count < PROFILE_MAX_POINTS) {
    float distance = p[0] - ox;
    for (int i = 0; i + 1 < editor_profile_count; i++) {
      if (!(editor_profile[i].distance < distance && distance < editor_profile[i + 1].distance))
        continue;
      int at = i + 1;
      int tail = editor_profile_count - at;
      memmove(&editor_profile[at + 1], &editor_profile[at], sizeof(ProfilePoint) * (size_t)tail);
      memmove(&editor_profile_kind[at + 1], &editor_profile_kind[at], (size_t)tail);
      editor_profile[at].distance = distance;
      editor_profile[at].height = oz - p[1];
      // The new point takes over the kind of the segment it splits, so both halves keep their
      // shape type.
      editor_profile_kind[at] = editor_profile_kind[i];
      editor_profile_count++;
      editor_profile_selected = at;
      editor_drag = 1;
      return;
    }
  }
  editor_drag = 0;
}

void editor_profile_step(void) {
  int i = editor_profile_selected;
  if (editor_drag != 1 || i < 0 || i >= editor_profile_count) return;
  float p[2];
  editor_pointer_world(p);
  float distance = p[0] - editor_gradient_p0[0], height = editor_gradient_p0[1] - p[1];
  ProfilePoint &point = editor_profile[i];
  // End points move in height only, which keeps the profile's length and its first distance.
  if (i == 0 || i == editor_profile_count - 1) {
    point.height = height;
    return;
  }
  // Distances must stay in rising order, so a point dragged onto or past a neighbour is removed.
  // Selection -1, unlike -2, still counts as edited.
  if (distance <= editor_profile[i - 1].distance || distance >= editor_profile[i + 1].distance) {
    editor_profile_remove(i);
    editor_drag = 0;
    editor_profile_selected = -1;
    return;
  }
  point.distance = distance;
  point.height = height;
}

void editor_profile_flatten(void) {
  if (editor_profile_count <= 1) return;
  // Both distances are read before the writes, since slot 1 may itself be the last point. The
  // first kind may stay a curve: between equal heights that is flat as well.
  float first = editor_profile[0].distance;
  float last = editor_profile[editor_profile_count - 1].distance;
  editor_profile[0] = {first, 0};
  editor_profile[1] = {last, 0};
  editor_profile_count = 2;
  editor_profile_selected = -2;
}

// A kind governs the segment that starts at its point, so the last point's kind shapes nothing.
void editor_profile_toggle_kind(void) {
  int i = editor_profile_selected;
  if (i < 0 || i >= editor_profile_count) return;
  editor_profile_kind[i] = editor_profile_kind[i] == PROFILE_CURVE ? PROFILE_LINE : PROFILE_CURVE;
}

static BrushArea editor_brush_area(float cx, float cz, float radius) {
  Terrain *t = editor_track;
  int n = t->samples;
  auto clamp = [n](float v) {
    // Compared as float before the cast, so a far-off pointer can't overflow the int.
    return v < 0 ? 0 : v > (float)(n - 1) ? n - 1 : (int)v;
  };
  BrushArea a;
  a.x0 = clamp(floorf((cx - radius) / t->cell_size));
  a.x1 = clamp(ceilf((cx + radius) / t->cell_size));
  a.z0 = clamp(floorf((cz - radius) / t->cell_size));
  a.z1 = clamp(ceilf((cz + radius) / t->cell_size));
  return a;
}

// 1 inside the focus circle, falling smoothly to 0 at the rim.
static float editor_brush_weight(float d, float outer, float inner) {
  if (d < inner) return 1;
  // Reached only with inner <= d < outer, so the divisor is above 0. Halfway out the weight is
  // 0.5.
  float t = (d - inner) / (outer - inner);
  return 2 * t * t * t - 3 * t * t + 1;
}

// Mean of the reference surface along a short line toward the trailing
// anchor.
static float editor_smudge_target(int ix, int iz, const float u[2]) {
  Terrain *t = editor_track;
  float cell = t->cell_size;
  float sx = (float)ix * cell, sz = (float)iz * cell;
  // Readings are half a cell apart, so strength 2 averages four of them; strength 0 takes none and
  // returns the reference height.
  float reach = editor_strength * cell;
  double sum = 0;
  int count = 0;
  for (int i = 0;; i++) {
    float s = (float)i * cell / 2;
    if (!(s < reach)) break;
    sum += editor_height_bilinear(sx + u[0] * s, sz + u[1] * s);
    count++;
  }
  return count ? (float)(sum / count) : editor_ref_heights[(size_t)iz * t->samples + ix];
}

static void editor_write_height(Terrain *t, int ix, int iz, float h) {
  int n = t->samples;
  if (ix < 0 || iz < 0 || ix >= n || iz >= n || t->locked) return;
  t->heights[(size_t)iz * n + ix] = h;
  t->modified = 1;
  // The height range only widens here; lowering the highest sample leaves max_height as it was.
  if (h > t->max_height) t->max_height = h;
  if (h < t->min_height) t->min_height = h;
}

// Closes a batch of editor_write_height calls. The heights must be final by now, as shading and
// objects are brought into line with them here.
static void editor_heights_done(Terrain *t, int x0, int z0, int x1, int z1) {
  editor_heights_changed = 1;
  editor_status = "Update needed!";
  terrain_reshade(t, x0, z0, x1, z1);
  t->edit_generation++;
  // What stands there goes up and down with the ground (a statue's tilt
  // reads one cell beyond its foot).
  float cell = t->cell_size;
  editor_objects_reseat((float)(x0 - 1) * cell, (float)(z0 - 1) * cell, (float)(x1 + 1) * cell,
                        (float)(z1 + 1) * cell);
}

// Clamps to the map edge, so callers may ask for samples outside it. Track and reference heights
// must both be set.
static float editor_ref_at(int ix, int iz) {
  int n = editor_track->samples;
  ix = ix < 0 ? 0 : ix >= n ? n - 1 : ix;
  iz = iz < 0 ? 0 : iz >= n ? n - 1 : iz;
  return editor_ref_heights[(size_t)iz * n + ix];
}

// Depends on the four gradient modes being consecutive in the enum.
static int editor_is_gradient(int mode) {
  return mode >= EDITOR_MODE_GRADIENT_LINEAR_PAINT && mode <= EDITOR_MODE_GRADIENT_RADIAL_ADD;
}

static float editor_distance2(float ax, float az, float bx, float bz) {
  return (ax - bx) * (ax - bx) + (az - bz) * (az - bz);
}

// The segment before the removed point keeps its kind and now runs to the next point. The caller
// checks i.
static void editor_profile_remove(int i) {
  int tail = editor_profile_count - i - 1;
  memmove(&editor_profile[i], &editor_profile[i + 1], sizeof(ProfilePoint) * (size_t)tail);
  memmove(&editor_profile_kind[i], &editor_profile_kind[i + 1], (size_t)tail);
  editor_profile_count--;
}
