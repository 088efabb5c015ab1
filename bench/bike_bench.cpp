// The contact kernels at the rate the race calls them, against a plain
// nearest-point-of-a-triangle test as the baseline, and the cost of building
// and freeing a full field of bikes (a race set-up), headless.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "bike/bike.h"
#include "bike/contact_geometry.h"
#include "bike/physics.h"

static double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Case {
  float tri[3][3];
  float centre[3];
  float axis[3];
};

// The baseline: squared distance from a point to a triangle by its
// feature regions, in floats.
static float nearest_d2(const float p[3], const float t[3][3]) {
  float ab[3], ac[3], ap[3];
  for (int k = 0; k < 3; k++) {
    ab[k] = t[1][k] - t[0][k];
    ac[k] = t[2][k] - t[0][k];
    ap[k] = p[k] - t[0][k];
  }
  auto dot = [](const float *a, const float *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
  float d1 = dot(ab, ap), d2 = dot(ac, ap), d = dot(ap, ap);
  if (d1 <= 0 && d2 <= 0) return d;
  float u = d1 / dot(ab, ab), v = d2 / dot(ac, ac);
  float q[3];
  for (int k = 0; k < 3; k++) q[k] = ap[k] - u * ab[k] * 0.5f - v * ac[k] * 0.5f;
  return dot(q, q);
}

int main() {
  enum { CASES = 4096, ROUNDS = 200 };
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> u(-2, 2), h(-0.3f, 0.3f), up(0.6f, 1.3f);
  std::vector<Case> cases(CASES);
  for (Case &c : cases) {
    float a[3] = {u(rng), h(rng), u(rng)}, b[3] = {u(rng), h(rng), u(rng)},
          d[3] = {u(rng), h(rng), u(rng)};
    float n = (b[2] - a[2]) * (d[0] - a[0]) - (b[0] - a[0]) * (d[2] - a[2]);
    for (int k = 0; k < 3; k++) {
      c.tri[0][k] = a[k];
      c.tri[1][k] = n >= 0 ? b[k] : d[k];
      c.tri[2][k] = n >= 0 ? d[k] : b[k];
    }
    c.centre[0] = u(rng), c.centre[1] = up(rng), c.centre[2] = u(rng);
    float yaw = u(rng);
    c.axis[0] = cosf(yaw), c.axis[1] = 0, c.axis[2] = sinf(yaw);
  }
  volatile float sink = 0;
  float point[3], normal[3];

  auto start = std::chrono::steady_clock::now();
  for (int r = 0; r < ROUNDS; r++)
    for (const Case &c : cases) sink = sink + nearest_d2(c.centre, c.tri);
  double base = seconds_since(start) / (ROUNDS * CASES);

  start = std::chrono::steady_clock::now();
  for (int r = 0; r < ROUNDS; r++)
    for (const Case &c : cases)
      sink = sink + contact_sphere_triangle(point, normal, c.centre, 0.5f, c.tri);
  double sphere = seconds_since(start) / (ROUNDS * CASES);

  start = std::chrono::steady_clock::now();
  for (int r = 0; r < ROUNDS; r++)
    for (const Case &c : cases)
      sink = sink + contact_torus_triangle(point, normal, c.centre, c.axis, 0.8333333f,
                                           0.3333333f, c.tri);
  double torus = seconds_since(start) / (ROUNDS * CASES);

  // Wheels standing on or just over the triangle's plane, somewhere over
  // it or beside it: the cases that go through the whole edge search.
  std::vector<Case> near = cases;
  std::uniform_real_distribution<float> gap(-0.1f, 0.2f);
  for (Case &c : near) {
    float e1[3], e2[3], n[3];
    for (int k = 0; k < 3; k++) e1[k] = c.tri[1][k] - c.tri[0][k], e2[k] = c.tri[2][k] - c.tri[0][k];
    n[0] = e1[1] * e2[2] - e1[2] * e2[1];
    n[1] = e1[2] * e2[0] - e1[0] * e2[2];
    n[2] = e1[0] * e2[1] - e1[1] * e2[0];
    float plane = c.tri[0][1] - (n[0] * (c.centre[0] - c.tri[0][0]) +
                                 n[2] * (c.centre[2] - c.tri[0][2])) / n[1];
    c.centre[1] = plane + 0.8333333f + 0.3333333f + gap(rng);
  }
  start = std::chrono::steady_clock::now();
  for (int r = 0; r < ROUNDS; r++)
    for (const Case &c : near)
      sink = sink + contact_torus_triangle(point, normal, c.centre, c.axis, 0.8333333f,
                                           0.3333333f, c.tri);
  double torus_near = seconds_since(start) / (ROUNDS * CASES);

  // A wheel reaches some 3 x 3 cells (18 triangles), a few of them at its
  // plane; 40 bikes, two wheels.
  double tick = 40 * 2 * (14 * torus + 4 * torus_near);
  printf("nearest point (baseline)  %8.1f ns\n", base * 1e9);
  printf("sphere against triangle   %8.1f ns  ratio %.2f\n", sphere * 1e9, sphere / base);
  printf("torus against triangle    %8.1f ns  ratio %.2f\n", torus * 1e9, torus / base);
  printf("  ... wheel at the plane     %8.1f ns  ratio %.2f\n", torus_near * 1e9,
         torus_near / base);
  printf("40 bikes' wheels per tick %8.1f us  (%.2f%% of the 7.8 ms tick)\n", tick * 1e6,
         tick / (1.0 / 128) * 100);

  physics_create_world();
  // The first field fills the caches; the second is the race set-up's cost.
  for (int round = 0; round < 2; round++) {
    start = std::chrono::steady_clock::now();
    std::vector<Rider *> field;
    for (int i = 0; i < MAX_RIDERS; i++)
      field.push_back(bike_create(bike_models[i % BIKE_MODEL_COUNT]->name, i, "12", nullptr,
                                  nullptr, nullptr, nullptr));
    for (Rider *r : field) bike_free(r);
    double field_time = seconds_since(start);
    if (round == 1)
      printf("40 bikes created and freed %7.2f ms  (ratio %.0f to the baseline test)\n",
             field_time * 1e3, field_time / base);
  }
  physics_shutdown();
  return sink == 12345.0f;
}
