// The contact kernels against brute-force oracles: the exact nearest point
// of a triangle to a point, and the wheel's centre circle sampled densely.
#include "bike/contact_geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

struct V {
  double x, y, z;
};
V operator+(V a, V b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V operator-(V a, V b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V operator*(V a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double dot(V a, V b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V cross(V a, V b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double len(V a) { return sqrt(dot(a, a)); }
V unit(V a) { return a * (1 / len(a)); }

// Nearest point of the triangle by Voronoi regions of its features.
V nearest_on_triangle(V p, V a, V b, V c) {
  V ab = b - a, ac = c - a, ap = p - a;
  double d1 = dot(ab, ap), d2 = dot(ac, ap);
  if (d1 <= 0 && d2 <= 0) return a;
  V bp = p - b;
  double d3 = dot(ab, bp), d4 = dot(ac, bp);
  if (d3 >= 0 && d4 <= d3) return b;
  double vc = d1 * d4 - d3 * d2;
  if (vc <= 0 && d1 >= 0 && d3 <= 0) return a + ab * (d1 / (d1 - d3));
  V cp = p - c;
  double d5 = dot(ab, cp), d6 = dot(ac, cp);
  if (d6 >= 0 && d5 <= d6) return c;
  double vb = d5 * d2 - d1 * d6;
  if (vb <= 0 && d2 >= 0 && d6 <= 0) return a + ac * (d2 / (d2 - d6));
  double va = d3 * d6 - d5 * d4;
  if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0)
    return b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
  double denom = 1 / (va + vb + vc);
  return a + ab * (vb * denom) + ac * (vc * denom);
}

struct Tri {
  float t[3][3];
  V v[3];
};

Tri make_tri(V a, V b, V c) {
  Tri tri;
  tri.v[0] = a, tri.v[1] = b, tri.v[2] = c;
  for (int i = 0; i < 3; i++) {
    tri.t[i][0] = (float)tri.v[i].x;
    tri.t[i][1] = (float)tri.v[i].y;
    tri.t[i][2] = (float)tri.v[i].z;
  }
  // Back to what the kernel sees, so the oracle judges the same triangle.
  for (int i = 0; i < 3; i++) tri.v[i] = {tri.t[i][0], tri.t[i][1], tri.t[i][2]};
  return tri;
}

V normal_of(const Tri &tri) { return cross(tri.v[1] - tri.v[0], tri.v[2] - tri.v[0]); }

void to_float(const V &v, float out[3]) {
  out[0] = (float)v.x, out[1] = (float)v.y, out[2] = (float)v.z;
}
V from_float(const float f[3]) { return {f[0], f[1], f[2]}; }

// The wheel's centre circle, sampled: the nearest sample to the triangle.
struct CircleOracle {
  double distance;
  V circle_point;
  V triangle_point;
};

CircleOracle circle_oracle(V w, V axis, double R, const Tri &tri, int samples = 20000) {
  V u = fabs(axis.x) < 0.9 ? V{1, 0, 0} : V{0, 1, 0};
  u = unit(u - axis * dot(u, axis));
  V v = cross(axis, u);
  CircleOracle best{1e30, {}, {}};
  for (int k = 0; k < samples; k++) {
    double a = 2 * M_PI * k / samples;
    V c = w + u * (R * cos(a)) + v * (R * sin(a));
    V q = nearest_on_triangle(c, tri.v[0], tri.v[1], tri.v[2]);
    double d = len(c - q);
    if (d < best.distance) best = {d, c, q};
  }
  return best;
}

// Distance of a point to the filled disc of the wheel.
double disc_distance(V p, V w, V axis, double R) {
  V q = p - w;
  q = q - axis * dot(q, axis);
  double l = len(q);
  if (l > R) q = q * (R / l);
  return len(w + q - p);
}


// A ground-like triangle: roughly horizontal, wound to face up, with sides
// of one to four feet.
Tri random_ground_triangle(std::mt19937 &rng) {
  std::uniform_real_distribution<double> u(-2, 2), h(-0.4, 0.4);
  for (;;) {
    V a{u(rng), h(rng), u(rng)}, b{u(rng), h(rng), u(rng)}, c{u(rng), h(rng), u(rng)};
    V n = cross(b - a, c - a);
    if (len(n) < 0.8) continue;
    if (n.y < 0) std::swap(b, c);
    double shortest = std::min({len(b - a), len(c - b), len(a - c)});
    if (shortest < 0.5) continue;
    return make_tri(a, b, c);
  }
}

}  // namespace

TEST(ContactCircle, NearestPointAndPointsOnTheAxis) {
  float centre[3] = {1, 2, 3}, axis[3] = {0, 0, 2}, out[3];
  struct Case {
    float p[3];
    float expect[3];
  } cases[] = {
      {{4, 2, 10}, {1.5f, 2, 3}},   // along +x, axis part dropped
      {{1, -5, 3}, {1, 1.5f, 3}},   // along -y
      {{1.3f, 2.4f, -7}, {1.3f, 2.4f, 3}},
  };
  for (const Case &c : cases) {
    contact_circle_nearest(out, centre, axis, 0.5f, c.p);
    for (int k = 0; k < 3; k++) EXPECT_NEAR(out[k], c.expect[k], 1e-6) << k;
  }
  // The centre itself and points on the axis get some point of the circle,
  // in its plane and at distance R.
  float on_axis[][3] = {{1, 2, 3}, {1, 2, 50}, {1.0000001f, 2, 3}};
  float tilted[3] = {1, 1, 1};
  for (const float *axis_case : {axis, tilted}) {
    for (auto &p : on_axis) {
      float q[3] = {p[0], p[1], p[2]};
      if (axis_case == tilted) q[0] = centre[0], q[1] = centre[1], q[2] = centre[2];
      contact_circle_nearest(out, centre, axis_case, 0.5f, q);
      V d = from_float(out) - from_float(centre);
      EXPECT_NEAR(len(d), 0.5, 1e-5);
      EXPECT_NEAR(dot(d, from_float(axis_case)), 0, 1e-5);
    }
  }
}

TEST(ContactLinePlane, IntersectionAndParallelLines) {
  float p[3] = {0, 5, 0}, q[3] = {0, 1, 0}, n[3] = {0, 2, 0}, out[3];
  float down[3] = {1, -1, 0};
  EXPECT_EQ(contact_line_plane(out, p, down, q, n), 1);
  EXPECT_FLOAT_EQ(out[0], 4);
  EXPECT_FLOAT_EQ(out[1], 1);
  float flat[3] = {1, 0, 3};
  EXPECT_EQ(contact_line_plane(out, p, flat, q, n), 0);
  EXPECT_FLOAT_EQ(out[0], 0);
  EXPECT_FLOAT_EQ(out[1], 5);
}

TEST(ContactSphereTriangle, NamedCases) {
  Tri flat = make_tri({-1, 0, 1}, {1, 0, 1}, {0, 0, -1});  // normal up
  float point[3], normal[3];
  struct Case {
    const char *what;
    V centre;
    float radius;
    float depth;
    V normal;
  } cases[] = {
      {"face, half a radius in", {0, 0.5, 0.3}, 1, 0.5f, {0, 1, 0}},
      {"face, touching", {0, 1, 0.3}, 1, 0, {0, 1, 0}},
      {"face, clear", {0, 1.5, 0.3}, 1, -0.5f, {0, 1, 0}},
      {"past a vertex", {0, 0, -1.6}, 0.5f, -0.1f, {0, 0, -1}},
      {"beside an edge", {0, 0.3, 1.4}, 0.6f, 0.1f, {0, 0.6, 0.8}},
      {"centre a little behind", {0, -0.5, 0.3}, 1, 1.5f, {0, 1, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    float s[3];
    to_float(c.centre, s);
    float depth = contact_sphere_triangle(point, normal, s, c.radius, flat.t);
    EXPECT_NEAR(depth, c.depth, 1e-5);
    EXPECT_NEAR(len(from_float(normal) - c.normal), 0, 1e-5);
    V expect_point = c.centre - c.normal * c.radius;
    EXPECT_NEAR(len(from_float(point) - expect_point), 0, 1e-5);
  }
}

TEST(ContactSphereTriangle, WhollyBehindGivesAnUpwardNormal) {
  Tri flat = make_tri({-1, 0, 1}, {1, 0, 1}, {0, 0, -1});
  float point[3] = {NAN, NAN, NAN}, normal[3] = {NAN, NAN, NAN};
  float under[3] = {0, -3, 0.3f};
  float depth = contact_sphere_triangle(point, normal, under, 1, flat.t);
  EXPECT_FLOAT_EQ(depth, 4);
  EXPECT_FLOAT_EQ(normal[1], 1);
  EXPECT_FLOAT_EQ(point[1], -4);
  // A steep triangle: straight behind it along its normal, but outside it
  // seen from above: no depth, and still no NaN handed on.
  Tri steep = make_tri({-1, 0, 0}, {1, 0, 0}, {0, 1.7, -1});
  float behind[3] = {0, -0.95f, -2.92f};
  normal[0] = normal[1] = normal[2] = NAN;
  EXPECT_FLOAT_EQ(contact_sphere_triangle(point, normal, behind, 0.5f, steep.t), 0);
  for (int k = 0; k < 3; k++) {
    EXPECT_TRUE(std::isfinite(normal[k]));
    EXPECT_TRUE(std::isfinite(point[k]));
  }
}

TEST(ContactSphereTriangle, AgreesWithTheNearestPointOracle) {
  std::mt19937 rng(12);
  std::uniform_real_distribution<double> u(-3, 3), up(0.01, 1.2), rad(0.2, 1.0);
  int worst_case = -1;
  double worst = 0;
  for (int i = 0; i < 2000; i++) {
    Tri tri = random_ground_triangle(rng);
    V n = unit(normal_of(tri));
    // Anywhere in front of the plane, inside the prism or out of it.
    V s{u(rng), 0, u(rng)};
    s.y = tri.v[0].y - (n.x * (s.x - tri.v[0].x) + n.z * (s.z - tri.v[0].z)) / n.y;
    s = s + n * up(rng);
    double radius = rad(rng);
    float sf[3], point[3], normal[3];
    to_float(s, sf);
    s = from_float(sf);
    float depth = contact_sphere_triangle(point, normal, sf, (float)radius, tri.t);
    V q = nearest_on_triangle(s, tri.v[0], tri.v[1], tri.v[2]);
    double dist = len(s - q);
    double error = fabs(depth - (radius - dist));
    V expect_normal = unit(s - q);
    error = std::max(error, len(from_float(normal) - expect_normal) * 0.1);
    if (error > worst) worst = error, worst_case = i;
  }
  EXPECT_LT(worst, 2e-5) << "case " << worst_case;
}

TEST(ContactTorusTriangle, NamedCases) {
  const float R = 0.8333333f, r = 0.3333333f;
  Tri flat = make_tri({-3, 0, 3}, {3, 0, 3}, {0, 0, -3});
  float axle[3] = {1, 0, 0};
  float point[3], normal[3];
  // Standing upright with the axle 0.1 lower than R + r.
  float standing[3] = {0, R + r - 0.1f, 0};
  EXPECT_NEAR(contact_torus_triangle(point, normal, standing, axle, R, r, flat.t), 0.1f, 1e-5);
  EXPECT_NEAR(normal[1], 1, 1e-6);
  EXPECT_NEAR(point[1], -0.1f, 1e-5);  // the tyre's bottom
  // Sunk so deep that the whole centre circle is under the plane.
  float sunk[3] = {0, -R - 0.5f, 0};
  EXPECT_FLOAT_EQ(contact_torus_triangle(point, normal, sunk, axle, R, r, flat.t), 2 * R);
  EXPECT_FLOAT_EQ(normal[1], 1);
  EXPECT_NEAR(point[1], -2 * R - 0.5f, 1e-5);
  // The circle crossing the plane: the tube radius plus how far the lowest
  // point is under it.
  float crossing[3] = {0, 0.5f, 0};
  EXPECT_NEAR(contact_torus_triangle(point, normal, crossing, axle, R, r, flat.t),
              r + (R - 0.5f), 1e-5);
  // Crossing the plane just beyond the edge z = 3, which runs through the
  // wheel's disc: touching that edge, pushed up and back off it.
  float beyond[3] = {0, 0.5f, 3.3f};
  EXPECT_NEAR(contact_torus_triangle(point, normal, beyond, axle, R, r, flat.t), r, 1e-5);
  V expect = unit({0, 3, 1.8});
  EXPECT_NEAR(len(from_float(normal) - expect), 0, 1e-5);
  V w{0, 0.5, 3.3}, q = w + unit(V{0, 0, 3} - w) * R;  // the circle nearest the edge
  EXPECT_NEAR(len(from_float(point) - (q - expect * r)), 0, 1e-5);
}

TEST(ContactTorusTriangle, AxleAlongTheNormalStaysFinite) {
  const float R = 0.8333333f, r = 0.3333333f;
  Tri flat = make_tri({-3, 0, 3}, {3, 0, 3}, {0, 0, -3});
  float up[3] = {0, 1, 0};
  float point[3], normal[3];
  // Lying flat, the whole tube 0.2 into the ground.
  float lying[3] = {0, r - 0.2f, 0};
  float depth = contact_torus_triangle(point, normal, lying, up, R, r, flat.t);
  EXPECT_NEAR(depth, 0.2f, 1e-5);
  for (int k = 0; k < 3; k++) {
    EXPECT_TRUE(std::isfinite(point[k]));
    EXPECT_TRUE(std::isfinite(normal[k]));
  }
  EXPECT_NEAR(normal[1], 1, 1e-6);
  // Lying on a plane exactly: the circle neither above nor below it.
  float level[3] = {0, 0, 0};
  depth = contact_torus_triangle(point, normal, level, up, R, r, flat.t);
  EXPECT_TRUE(std::isfinite(depth));
  for (int k = 0; k < 3; k++) EXPECT_TRUE(std::isfinite(normal[k]));
}

// Wheels clear of the plane (centre circle wholly above it) over random
// ground triangles: face, edge and vertex contacts and misses, against the
// sampled circle.
TEST(ContactTorusTriangle, AgreesWithTheSampledCircle) {
  const double R = 0.8333333, r = 0.3333333;
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(-3.5, 3.5), gap(0.0, 0.6), tilt(-0.6, 0.6);
  int checked = 0, faces = 0, edges = 0;
  // Four Newton steps from the two starts leave an edge distance a little
  // long now and then; it matters only where the tyre touches. A miss may
  // come back as any bound at or below zero, above the true depth.
  double worst = 0, worst_miss = 0;
  int worst_case = -1;
  for (int i = 0; i < 400; i++) {
    Tri tri = random_ground_triangle(rng);
    V n = unit(normal_of(tri));
    // A mostly horizontal axle, turned about y and leaning a little.
    double yaw = u(rng), lean = tilt(rng);
    V axis = unit({cos(yaw) * cos(lean), sin(lean), sin(yaw) * cos(lean)});
    V g = cross(cross(n, axis), axis);
    if (dot(g, n) > 0) g = g * -1;
    g = unit(g);
    V w{u(rng), 0, u(rng)};
    w.y = tri.v[0].y - (n.x * (w.x - tri.v[0].x) + n.z * (w.z - tri.v[0].z)) / n.y;
    // Put the lowest circle point a small gap above the plane.
    double low_height = dot((w + g * R) - tri.v[0], n);
    w = w + n * (gap(rng) + 1e-3 - low_height);
    float wf[3], af[3], point[3], normal[3];
    to_float(w, wf);
    to_float(axis, af);
    w = from_float(wf);
    axis = from_float(af);
    float depth = contact_torus_triangle(point, normal, wf, af, (float)R, (float)r, tri.t);
    CircleOracle oracle = circle_oracle(w, axis, R, tri);
    double nearest = oracle.distance;
    for (int k = 0; k < 3; k++) nearest = std::min(nearest, disc_distance(tri.v[k], w, axis, R));
    double error = fabs(depth - (r - nearest));
    if (len(oracle.triangle_point - oracle.circle_point) > 0.05 && nearest == oracle.distance) {
      V expect = unit(oracle.circle_point - oracle.triangle_point);
      error = std::max(error, len(unit(from_float(normal)) - expect) * 0.01);
    }
    V lowest = w + g * R;
    V foot = nearest_on_triangle(lowest, tri.v[0], tri.v[1], tri.v[2]);
    if (fabs(dot(lowest - foot, n) - len(lowest - foot)) < 1e-9)
      faces++;
    else
      edges++;
    checked++;
    if (r - nearest < 0) {
      // A miss: never a contact; out of reach it is only bounded.
      EXPECT_LE(depth, 0) << "case " << i;
      worst_miss = std::max(worst_miss, (r - nearest) - depth);
    } else if (error > worst)
      worst = error, worst_case = i;
  }
  EXPECT_GT(faces, 10);
  EXPECT_GT(edges, 100);
  EXPECT_LT(worst, 5e-4) << "case " << worst_case << " of " << checked;
  EXPECT_LT(worst_miss, 2.5e-3);
}

TEST(ContactTorusEdge, EdgeAndVertexDistances) {
  const float R = 0.8333333f, r = 0.3333333f;
  float axle[3] = {1, 0, 0};
  float point[3], normal[3];
  Tri tri = make_tri({-3, 0, 3}, {3, 0, 3}, {0, 0, -3});
  float n[3] = {0, 36, 0};
  // Standing over the edge z = 3 that runs along x under it: the edge is
  // nearest, straight below the circle.
  float over[3] = {0, R + 0.25f, 3};
  float d = contact_torus_edge(point, normal, over, axle, R, r, tri.t, n);
  EXPECT_NEAR(d, 0.25f, 1e-5);
  EXPECT_NEAR(point[2], 3, 1e-5);
  EXPECT_NEAR(normal[1], 0.25f, 1e-5);  // from the edge to the circle, its length
  // The wheel's plane beside a vertex whose edges lead away from it, the
  // hub just above: the vertex lies nearest the disc, not the circle.
  Tri apex = make_tri({0, 0, 0}, {3, 0, 1}, {3, 0, -1});
  float beside[3] = {-0.4f, 0.3f, 0};
  d = contact_torus_edge(point, normal, beside, axle, R, r, apex.t, n);
  EXPECT_NEAR(d, 0.4f, 1e-5);
  EXPECT_FLOAT_EQ(point[0], 0);
  EXPECT_FLOAT_EQ(normal[0], -1);  // the axis, turned away from the vertex's side
  // An edge through the circle itself: touching (the distance's square has
  // a double root there, so four Newton steps end a little short of it).
  float through[3] = {0, 0.5f, 3 + sqrtf(R * R - 0.25f)};
  d = contact_torus_edge(point, normal, through, axle, R, r, tri.t, n);
  EXPECT_NEAR(d, 0, 2e-5);
  EXPECT_NEAR(point[2], 3, 1e-5);
}
