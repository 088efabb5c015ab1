#include "bike/contact_geometry.h"

#include <cmath>

#include "bike/bike_vec.h"

// 2^-20: below this a distance counts as touching.
static const float CONTACT_TOUCH = 9.5367431640625e-07f;
// 2^-30: a derivative this flat ends the Newton iteration.
static const float CONTACT_FLAT = 9.3132257461547852e-10f;


static inline void madd3(float out[3], const float a[3], float s, const float b[3]) {
  out[0] = a[0] + s * b[0];
  out[1] = a[1] + s * b[1];
  out[2] = a[2] + s * b[2];
}

static inline void copy3(float out[3], const float a[3]) {
  out[0] = a[0];
  out[1] = a[1];
  out[2] = a[2];
}

static inline void set3(float out[3], float x, float y, float z) {
  out[0] = x;
  out[1] = y;
  out[2] = z;
}

static inline float length3(const float a[3]) { return sqrtf(dot3(a, a)); }

static inline void scale3(float out[3], const float a[3], float s) {
  out[0] = a[0] * s;
  out[1] = a[1] * s;
  out[2] = a[2] * s;
}

// Edge j of the triangle and its outward normal E_j x up.
static inline void edge_of(float e[3], const float triangle[3][3], int j) {
  sub3(e, triangle[(j + 1) % 3], triangle[j]);
}

static int outside_edge(const float x[3], const float triangle[3][3], int j, const float up[3]) {
  float e[3], m[3], d[3];
  edge_of(e, triangle, j);
  cross3(m, e, up);
  sub3(d, x, triangle[j]);
  return dot3(d, m) > 0;
}

static int inside_all(const float x[3], const float triangle[3][3], const float up[3]) {
  for (int j = 0; j < 3; j++)
    if (outside_edge(x, triangle, j, up)) return 0;
  return 1;
}

static void triangle_normal(float n[3], const float triangle[3][3]) {
  float e1[3], e2[3];
  sub3(e1, triangle[1], triangle[0]);
  sub3(e2, triangle[2], triangle[0]);
  cross3(n, e1, e2);
}

static void remove_axis(float d[3], const float axis[3]) {
  float s = dot3(d, axis) / dot3(axis, axis);
  madd3(d, d, -s, axis);
}

void contact_circle_nearest(float out[3], const float centre[3], const float axis[3],
                            float radius, const float p[3]) {
  float d[3];
  sub3(d, p, centre);
  remove_axis(d, axis);
  // On the axis every circle point is nearest; any offset that keeps some
  // length once the axis part is gone will do (one of x, y, z always does).
  for (int counter = 0; dot3(d, d) < radius * 1e-6f && counter < 8; counter++) {
    set3(d, (counter & 1) ? radius : 0, (counter & 2) ? radius : 0, (counter & 4) ? radius : 0);
    remove_axis(d, axis);
  }
  float len = length3(d);
  if (len > 0)
    madd3(out, centre, radius / len, d);
  else
    copy3(out, centre);
}

int contact_line_plane(float out[3], const float p[3], const float d[3], const float q[3],
                       const float n[3]) {
  float den = dot3(d, n);
  if (den == 0) {
    copy3(out, p);
    return 0;
  }
  float qp[3];
  sub3(qp, q, p);
  float t = dot3(qp, n) / den;
  madd3(out, p, t, d);
  return 1;
}

float contact_sphere_triangle(float out_point[3], float out_normal[3], const float centre[3],
                              float radius, const float triangle[3][3]) {
  float n[3];
  triangle_normal(n, triangle);
  if (!inside_all(centre, triangle, n)) {
    // The nearest point of the triangle lies on its boundary: the nearest of
    // the three edges' nearest points (an edge's end stands for a vertex).
    float best[3] = {0, 0, 0};
    float best_d2 = INFINITY;
    for (int k = 0; k < 3; k++) {
      float e[3], sk[3], x[3], sx[3];
      edge_of(e, triangle, k);
      sub3(sk, centre, triangle[k]);
      float u = dot3(sk, e) / dot3(e, e);
      u = u < 0 ? 0 : (u > 1 ? 1 : u);
      madd3(x, triangle[k], u, e);
      sub3(sx, centre, x);
      float d2 = dot3(sx, sx);
      if (d2 < best_d2) {
        best_d2 = d2;
        copy3(best, x);
      }
    }
    float sx[3];
    sub3(sx, centre, best);
    float dist = sqrtf(best_d2);
    if (dist > 0)
      scale3(out_normal, sx, 1.0f / dist);
    else
      scale3(out_normal, n, 1.0f / length3(n));
    madd3(out_point, centre, -radius, out_normal);
    return radius - dist;
  }
  float nhat[3], st[3];
  scale3(nhat, n, 1.0f / length3(n));
  sub3(st, centre, triangle[0]);
  float depth = radius - dot3(st, nhat);
  if (depth <= 2 * radius) {
    copy3(out_normal, nhat);
    madd3(out_point, centre, -radius, nhat);
    return depth;
  }
  // Wholly behind the plane: the ground under a sphere that has sunk
  // through it pushes straight up.
  static const float up[3] = {0, 1, 0};
  copy3(out_normal, up);
  madd3(out_point, centre, -radius, up);
  if (!inside_all(centre, triangle, up)) return 0;
  return depth;
}

// Nearest point of the triangle to p (by the regions of its features).
static void triangle_nearest(float out[3], const float p[3], const float t[3][3]) {
  float ab[3], ac[3], ap[3], bp[3], cp[3];
  sub3(ab, t[1], t[0]);
  sub3(ac, t[2], t[0]);
  sub3(ap, p, t[0]);
  float d1 = dot3(ab, ap), d2 = dot3(ac, ap);
  if (d1 <= 0 && d2 <= 0) return copy3(out, t[0]);
  sub3(bp, p, t[1]);
  float d3 = dot3(ab, bp), d4 = dot3(ac, bp);
  if (d3 >= 0 && d4 <= d3) return copy3(out, t[1]);
  float vc = d1 * d4 - d3 * d2;
  if (vc <= 0 && d1 >= 0 && d3 <= 0) return madd3(out, t[0], d1 / (d1 - d3), ab);
  sub3(cp, p, t[2]);
  float d5 = dot3(ab, cp), d6 = dot3(ac, cp);
  if (d6 >= 0 && d5 <= d6) return copy3(out, t[2]);
  float vb = d5 * d2 - d1 * d6;
  if (vb <= 0 && d2 >= 0 && d6 <= 0) return madd3(out, t[0], d2 / (d2 - d6), ac);
  float va = d3 * d6 - d5 * d4;
  if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0) {
    float bc[3];
    sub3(bc, t[2], t[1]);
    return madd3(out, t[1], (d4 - d3) / ((d4 - d3) + (d5 - d6)), bc);
  }
  float denom = 1 / (va + vb + vc);
  madd3(out, t[0], vb * denom, ab);
  madd3(out, out, vc * denom, ac);
}

// A lower bound of the distance from the centre circle to the triangle
// when that bound already exceeds the tube radius r (the torus cannot touch
// the triangle), else 0. Two cheap tests: the triangle wholly to one side
// of the tyre's slab |(P - W) . a| <= r, or out of the sphere of radius
// R + r round the centre. Point and normal get finite values.
static float torus_out_of_reach(float out_point[3], float out_normal[3], const float centre[3],
                                const float axis[3], float R, float r,
                                const float triangle[3][3], const float nhat[3]) {
  float side[3];
  for (int k = 0; k < 3; k++) {
    float d[3];
    sub3(d, triangle[k], centre);
    side[k] = dot3(d, axis);
  }
  float lo = side[0] < side[1] ? side[0] : side[1];
  lo = lo < side[2] ? lo : side[2];
  float hi = side[0] > side[1] ? side[0] : side[1];
  hi = hi > side[2] ? hi : side[2];
  float bound = lo > r ? lo : (hi < -r ? -hi : 0);
  float x[3], wx[3];
  triangle_nearest(x, centre, triangle);
  sub3(wx, centre, x);
  float reach = length3(wx) - R;
  if (reach > r && reach > bound) bound = reach;
  if (bound > 0) {
    copy3(out_point, x);
    copy3(out_normal, nhat);
  }
  return bound > r ? bound : 0;
}

float contact_torus_triangle(float out_point[3], float out_normal[3], const float centre[3],
                             const float axis[3], float R, float r,
                             const float triangle[3][3]) {
  float n[3], g[3], na[3];
  triangle_normal(n, triangle);
  cross3(na, n, axis);
  cross3(g, na, axis);
  if (dot3(g, g) <= 1e-12f * dot3(n, n)) {
    // The wheel lies flat on the plane: every circle point is equally low,
    // so any direction in the wheel's plane serves.
    set3(g, 1, 0, 0);
    contact_circle_nearest(g, centre, axis, 1.0f, g);
    sub3(g, g, centre);
  }
  if (dot3(g, n) > 0) scale3(g, g, -1);
  float ghat[3], low[3], high[3];
  scale3(ghat, g, 1.0f / length3(g));
  madd3(low, centre, R, ghat);
  madd3(high, centre, -R, ghat);
  float nn = dot3(n, n);
  float nlen = sqrtf(nn);
  float nhat[3];
  scale3(nhat, n, 1.0f / nlen);
  float lt[3], ht[3];
  sub3(lt, low, triangle[0]);
  sub3(ht, high, triangle[0]);
  float low_height = dot3(lt, n);
  float high_height = dot3(ht, n);

  // The edge search is the costly part, and most triangles a wheel is tested
  // against lie out of its reach: those are answered by a bound. Only with
  // the centre over the plane, where no deep case can arise.
  float wt[3];
  sub3(wt, centre, triangle[0]);
  if (dot3(wt, n) > 0) {
    float bound = torus_out_of_reach(out_point, out_normal, centre, axis, R, r, triangle, nhat);
    if (bound > 0) return r - bound;
  }

  if (low_height > 0) {
    if (inside_all(low, triangle, n)) {
      float foot[3], q[3], lf[3];
      madd3(foot, low, -low_height / nn, n);
      copy3(out_normal, nhat);
      contact_circle_nearest(q, centre, axis, R, foot);
      madd3(out_point, q, -r, nhat);
      sub3(lf, low, foot);
      return r - length3(lf);
    }
  } else if (high_height > 0) {
    float x[3];
    contact_line_plane(x, centre, g, triangle[0], n);
    if (inside_all(x, triangle, n)) {
      float q[3];
      copy3(out_normal, nhat);
      contact_circle_nearest(q, centre, axis, R, low);
      madd3(out_point, q, -r, nhat);
      return r + fabsf(low_height) / nlen;
    }
    for (int j = 0; j < 3; j++) {
      if (!outside_edge(x, triangle, j, n)) continue;
      const float *a = triangle[j];
      const float *b = triangle[(j + 1) % 3];
      float aw[3], bw[3];
      sub3(aw, a, centre);
      sub3(bw, b, centre);
      int side_a = dot3(aw, axis) > 0;
      int side_b = dot3(bw, axis) > 0;
      if (side_a == side_b) continue;
      float e[3], y[3], yw[3];
      edge_of(e, triangle, j);
      contact_line_plane(y, a, e, centre, axis);
      sub3(yw, y, centre);
      if (dot3(yw, yw) >= R * R) continue;
      float t[3], normal[3], q[3];
      cross3(t, yw, axis);
      if (dot3(t, n) < 0) scale3(t, t, -1);
      cross3(normal, e, t);
      scale3(out_normal, normal, 1.0f / length3(normal));
      contact_circle_nearest(q, centre, axis, R, y);
      madd3(out_point, q, -r, out_normal);
      return r - CONTACT_TOUCH;
    }
  } else {
    static const float up[3] = {0, 1, 0};
    if (inside_all(centre, triangle, up)) {
      copy3(out_point, low);
      copy3(out_normal, up);
      return 2 * R;
    }
  }
  return r - contact_torus_edge(out_point, out_normal, centre, axis, R, r, triangle, n);
}

// Distance from x to the centre circle, with the circle point.
static float circle_distance(float q[3], const float centre[3], const float axis[3], float R,
                             const float x[3]) {
  float d[3];
  contact_circle_nearest(q, centre, axis, R, x);
  sub3(d, q, x);
  return length3(d);
}

float contact_torus_edge(float out_point[3], float out_normal[3], const float centre[3],
                         const float axis[3], float R, float r, const float triangle[3][3],
                         const float normal[3]) {
  float best_dist = INFINITY;
  int best = -1;  // 0..2 edges, 3..5 vertices
  float best_point[3] = {0, 0, 0};
  float kappa = 1.0f / dot3(axis, axis);
  float R2 = R * R;

  for (int j = 0; j < 3; j++) {
    float e[3], d[3];
    edge_of(e, triangle, j);
    sub3(d, centre, triangle[j]);
    float L = dot3(e, e), p = dot3(e, d), q = dot3(e, axis), s = dot3(d, d),
          w = dot3(d, axis);
    float A = L - kappa * q * q, B = p - kappa * q * w, S = s - kappa * w * w;
    // Stationary points of the distance between the edge line and the
    // circle: roots of R^2 (A t - B)^2 - (L t - p)^2 (A t^2 - 2 B t + S).
    float c4 = -A * L * L;
    float c3 = 2 * A * L * p + 2 * B * L * L;
    float c2 = R2 * A * A - A * p * p - 4 * B * L * p - S * L * L;
    float c1 = -2 * R2 * A * B + 2 * B * p * p + 2 * S * L * p;
    float c0 = R2 * B * B - S * p * p;
    auto f = [&](float t) { return (((c4 * t + c3) * t + c2) * t + c1) * t + c0; };
    auto df = [&](float t) { return ((4 * c4 * t + 3 * c3) * t + 2 * c2) * t + c1; };

    float t0 = p / L;
    float ea[3], v[3];
    cross3(ea, e, axis);
    cross3(v, ea, axis);
    float delta;
    float vv = dot3(v, v);
    if (vv >= R * 1e-6f)
      delta = fabsf(R * dot3(v, e) / sqrtf(vv)) / L;
    else
      delta = 0.001f * R;
    float starts[2] = {t0 - delta, t0 + delta};
    float point[3] = {0, 0, 0};
    float dist = INFINITY;
    for (int k = 0; k < 2; k++) {
      float t = starts[k];
      float ft = f(t);
      int accepted = 0;
      while (accepted < 4) {
        float slope = df(t);
        if (!(fabsf(slope) >= CONTACT_FLAT)) break;
        float next = t - ft / slope;
        float fnext = f(next);
        if (!(fabsf(fnext) <= fabsf(ft))) break;
        t = next;
        ft = fnext;
        accepted++;
      }
      t = t < 0 ? 0 : (t > 1 ? 1 : t);
      float x[3], qc[3];
      madd3(x, triangle[j], t, e);
      float dk = circle_distance(qc, centre, axis, R, x);
      if (k == 0 || dk < dist) {
        dist = dk;
        copy3(point, x);
      }
    }
    if (dist < best_dist) {
      best_dist = dist;
      best = j;
      copy3(best_point, point);
    }
  }

  for (int k = 0; k < 3; k++) {
    float q[3], x[3], d[3];
    sub3(q, triangle[k], centre);
    remove_axis(q, axis);
    float len = length3(q);
    if (len > R) scale3(q, q, R / len);
    madd3(x, centre, 1.0f, q);
    sub3(d, x, triangle[k]);
    float dist = length3(d);
    if (dist < best_dist) {
      best_dist = dist;
      best = 3 + k;
      copy3(best_point, triangle[k]);
    }
  }

  if (best < 3) {
    float q[3];
    circle_distance(q, centre, axis, R, best_point);
    if (best_dist > CONTACT_TOUCH) {
      copy3(out_point, best_point);
      sub3(out_normal, q, best_point);
      return best_dist;
    }
    float e[3], t[3], qw[3], m[3];
    edge_of(e, triangle, best);
    sub3(qw, q, centre);
    cross3(t, qw, axis);
    if (dot3(t, normal) < 0) scale3(t, t, -1);
    cross3(m, e, t);
    if (dot3(m, m) < CONTACT_TOUCH) copy3(m, normal);
    scale3(out_normal, m, 1.0f / length3(m));
    madd3(out_point, q, -r, out_normal);
    return best_dist;
  }
  const float *vertex = triangle[best - 3];
  float vw[3];
  sub3(vw, vertex, centre);
  copy3(out_point, vertex);
  if (dot3(vw, axis) > 0)
    scale3(out_normal, axis, -1);
  else
    copy3(out_normal, axis);
  return best_dist;
}
