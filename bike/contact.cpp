#include "bike/contact.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "base/grow_array.h"
#include "bike/bike_vec.h"
#include "bike/contact_geometry.h"
#include "bike/physics.h"
#include "bike/rider.h"
#include "bike/rider_pose.h"
#include "bike/steering.h"
#include "gfx/shape.h"
#include "terrain/statue.h"
#include "terrain/terrain.h"

namespace {

constexpr float PI_F = 3.14159265358979323846f;
// Shape spheres on the ground use one spring and damper whatever their own.
constexpr float GROUND_SPHERE_K = 2500.0f;
constexpr float GROUND_SPHERE_C = 250.0f;
// The proxy sphere that stands for a wheel's tyre against shape spheres.
constexpr float WHEEL_PROXY_K = 25000.0f;
constexpr float WHEEL_PROXY_C = 2500.0f;
// Penalty forces per sphere pair are limited to this (lbf).
constexpr float PENALTY_FORCE_MAX = 1000.0f;
// Below this squared length a friction direction along the sliding
// velocity is not trusted.
constexpr float FDIR_MIN_LEN2 = 0.0009765625f;
// Cell indices beyond this are far outside any field; clamping keeps the
// float-to-int conversions defined for a bike flung far away.
constexpr float CELL_INDEX_LIMIT = 1048576.0f;
// The deepest penetration one sphere contact corrects in a tick (ft): a
// solid found deep inside another (a bike set down in a statue, a sphere
// as wide as a data file may make it) is eased out, never flung. The
// wheels' own contacts keep their depth.
constexpr float SPHERE_DEPTH_MAX = 1.0f;
// Half the side of the square around a frame searched for statues (ft).
constexpr float STATUE_REACH = 6.0f;

// Scratch lists of the statue-grid merge, one pair per thread colliding
// bikes; they keep their storage.
struct StatueMerge {
  GrowArray a = {}, b = {};
  ~StatueMerge() {
    if (a.element_size) grow_array_free(&a);
    if (b.element_size) grow_array_free(&b);
  }
};
thread_local StatueMerge statue_merge;

// What one bike's world pass leaves to be done on the stepping thread when
// the passes of many bikes run side by side: the contact joints, made
// there in the order the pass asked for them, and the statues it hit.
struct PendingContact {
  dBodyID body1, body2;
  dContact contact;
  dJointFeedback *feedback;
};
struct WorldPass {
  std::vector<PendingContact> contacts;
  std::vector<int> statues_hit;
};
// The pass this thread is running for the side-by-side collision, if any.
thread_local WorldPass *deferred_pass = nullptr;
std::vector<WorldPass> world_passes;

// Where collide_statue tests a statue's shape.
void statue_pose(const Statue *st, float pos[3], const float **basis) {
  static const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  pos[0] = st->x;
  pos[1] = st->y;
  pos[2] = st->z;
  *basis = st->face_distance != 0 ? identity : st->basis;
}

int cell_index(float v) {
  if (!(v > -CELL_INDEX_LIMIT)) v = -CELL_INDEX_LIMIT;
  if (v > CELL_INDEX_LIMIT) v = CELL_INDEX_LIMIT;
  return (int)v;
}

// Calls test(triangle) for the two triangles of every cell under the
// square (x +- e, z +- e), rows outer, columns inner, with the checkerboard
// diagonal that terrain_height_at uses; keeps the deepest.
template <typename Test>
int terrain_search(const Terrain *t, V3 c, float e, Test test, float point[3], float normal[3],
                   float *depth, float reach_x = INFINITY, float reach_z = INFINITY) {
  if (!t || !t->heights || !v3_finite(c) || !(e >= 0) || !(t->cell_size > 0)) return 0;
  float s = t->cell_size;
  int n = t->samples;
  int i0 = cell_index(std::floor((c.x - e) / s)), i1 = cell_index(std::ceil((c.x + e) / s));
  int k0 = cell_index(std::floor((c.z - e) / s)), k1 = cell_index(std::ceil((c.z + e) / s));
  // Outside the field every cell has the border's height, so the ground
  // there is the border drawn out straight: of all those cells only the
  // row or column under the centre can hold the deepest point. The search
  // keeps to the field, one ring of cells beyond it and that row or column,
  // so its cost never follows a radius or a position.
  int ic = cell_index(std::floor(c.x / s)), kc = cell_index(std::floor(c.z / s));
  i0 = std::max(i0, std::min(ic, -1));
  i1 = std::min(i1, std::max(ic + 1, n));
  k0 = std::max(k0, std::min(kc, -1));
  k1 = std::min(k1, std::max(kc + 1, n));
  auto height = [&](int i, int k) {
    int ci = i < 0 ? 0 : i >= n ? n - 1 : i;
    int ck = k < 0 ? 0 : k >= n ? n - 1 : k;
    return t->heights[ci + ck * n];
  };
  auto vertex = [&](float v[3], int i, int k) {
    v[0] = (float)i * s;
    v[1] = height(i, k);
    v[2] = (float)k * s;
  };
  // Nothing under the solid reaches up to its lowest point: no triangle can
  // touch it. Most part spheres ride far above the ground.
  float top = -INFINITY;
  for (int k = k0; k <= k1; k++)
    for (int i = i0; i <= i1; i++) {
      // Not fmax: a library call per vertex, and top only feeds a compare.
      float h = height(i, k);
      if (h > top) top = h;
    }
  if (c.y - e > top) return 0;
  // A solid narrower than e along x or z (a wheel seen from above) reaches
  // only the cells under its own box; the triangles of the others could
  // give it no positive depth and are not tested.
  if (reach_x < e) {
    i0 = std::max(i0, cell_index(std::floor((c.x - reach_x) / s)));
    i1 = std::min(i1, cell_index(std::ceil((c.x + reach_x) / s)));
  }
  if (reach_z < e) {
    k0 = std::max(k0, cell_index(std::floor((c.z - reach_z) / s)));
    k1 = std::min(k1, cell_index(std::ceil((c.z + reach_z) / s)));
  }
  float best = 0;
  int found = 0;
  float p[3], nn[3];
  for (int k = k0; k < k1; k++) {
    for (int i = i0; i < i1; i++) {
      int f = ((i + k) & 1) == 0 ? 1 : 0;
      float tri[3][3];
      vertex(tri[0], i, k);
      vertex(tri[1], i, k + 1);
      vertex(tri[2], i + 1, k + f);
      float d = test(p, nn, tri);
      if (d > best) {
        best = d;
        found = 1;
        std::memcpy(point, p, sizeof p);
        std::memcpy(normal, nn, sizeof nn);
      }
      vertex(tri[0], i + 1, k + 1);
      vertex(tri[1], i + 1, k);
      vertex(tri[2], i, k + 1 - f);
      d = test(p, nn, tri);
      if (d > best) {
        best = d;
        found = 1;
        std::memcpy(point, p, sizeof p);
        std::memcpy(normal, nn, sizeof nn);
      }
    }
  }
  if (!found) return 0;
  V3 m = v3_from(normal);
  float l = v3_len(m);
  // A kernel that could give no direction: the ground pushes up.
  m = (l > 0 && std::isfinite(l)) ? m * (1.0f / l) : v3(0, 1, 0);
  v3_store(normal, m);
  *depth = best;
  return 1;
}

V3 wheel_axis_world(const WheelContact *w, V3 centre) {
  V3 a = body_point(w->body, v3_from(w->axis)) - centre;
  float l = v3_len(a);
  // The kernels want a unit axis; the body axis is one up to rounding.
  return l > 0 ? a * (1.0f / l) : v3(1, 0, 0);
}

void clear_feedback(dJointFeedback *f) { std::memset(f, 0, sizeof *f); }

// World transform of a body in the collision code's float form.
struct Pose {
  float pos[3];
  float basis[9];
};

Pose body_pose(dBodyID b) {
  Pose p;
  v3_store(p.pos, body_pos(b));
  body_basis(b, p.basis);
  return p;
}

float frame_speed2(const Rider *r) { return v3_len2(body_lvel(r->bodies[BODY_FRAME])); }

bool may_bail(const Rider *r) { return r->crash_timer < 1 && r->recovery <= 1000; }

// The shapes of a bike's parts in the order the bike-level tests visit
// them after the wheels, with their bodies and bits.
struct BikePart {
  ShapeInstance *shape;
  int body;
  int bit;
};

void bike_parts(const Rider *r, BikePart parts[5]) {
  parts[0] = {r->frame_shape, BODY_FRAME, PART_FRAME};
  parts[1] = {r->fork_upper_shape, BODY_FORK_UPPER, PART_FORK_UPPER};
  parts[2] = {r->fork_lower_shape, BODY_FORK_LOWER, PART_FORK_LOWER};
  parts[3] = {r->swingarm_shape, BODY_SWINGARM, PART_SWINGARM};
  parts[4] = {r->rider_shape, BODY_RIDER, PART_RIDER};
}

int statue_cell(float c, float extent) {
  float v = std::floor(8.0f * ((c / extent) - 0.125f) * 4.0f / 3.0f);
  if (!(v >= 0)) return 0;
  if (v > 7) return 7;
  return (int)v;
}

float bike_bound(const Rider *r);

void collide_statue(Rider *r, int index) {
  if (index < 0 || index >= statues.count) return;
  Statue *st = (Statue *)grow_array_at(&statues, index);
  if (!st->shape) return;
  float pos[3];
  const float *basis;
  statue_pose(st, pos, &basis);
  // Out of reach of every part of the bike, none of the part tests can hit
  // (the margin covers the rounding of their own reach tests).
  float reach = bike_bound(r) + st->shape->bounding_radius + 0.0625f;
  if (!(v3_len2(v3_from(pos) - body_pos(r->bodies[BODY_FRAME])) < reach * reach)) return;
  if (!bike_collide_object(r, st->shape, 0, pos, basis)) return;
  if (deferred_pass) deferred_pass->statues_hit.push_back(index);
  else st->last_hit_tick = race_tick;
}


void merge_into(GrowArray *out, const GrowArray *a, const GrowArray *b) {
  out->count = 0;
  int i = 0, j = 0;
  int last = -1;
  while (i < a->count || j < b->count) {
    int va = i < a->count ? ((const int *)a->data)[i] : 0x7fffffff;
    int vb = j < b->count ? ((const int *)b->data)[j] : 0x7fffffff;
    int v = va <= vb ? va : vb;
    if (va == v) i++;
    if (vb == v) j++;
    if (v != last) {
      grow_array_append(out, &v);
      last = v;
    }
  }
}

// Radius around the frame that holds every part of the bike that can touch
// another bike: a pair farther apart than their two radii cannot touch in
// any of the part tests, which then need not run. Worked out once per tick
// and bike; the bodies' positions are kept to tell when they have moved.
struct BikeBound {
  const Rider *rider;
  int tick;
  float pos[RIDER_BODIES][3];
  float radius;
};
BikeBound bike_bounds[64];

float bike_bound(const Rider *r) {
  BikeBound &b = bike_bounds[r->slot & 63];
  float pos[RIDER_BODIES][3];
  for (int i = 0; i < RIDER_BODIES; i++) {
    const dReal *q = dBodyGetPosition(r->bodies[i]);
    pos[i][0] = (float)q[0];
    pos[i][1] = (float)q[1];
    pos[i][2] = (float)q[2];
  }
  if (b.rider == r && b.tick == race_tick && !std::memcmp(b.pos, pos, sizeof pos)) return b.radius;
  V3 f = v3_from(pos[BODY_FRAME]);
  auto reach = [&](int body, const ShapeInstance *shape, float extra) {
    float s = shape ? shape->bounding_radius : 0.0f;
    return v3_len(v3_from(pos[body]) - f) + std::fmax(s, extra);
  };
  float wheel_f = r->front_wheel.torus_radius + r->front_wheel.tyre_radius;
  float wheel_r = r->rear_wheel.torus_radius + r->rear_wheel.tyre_radius;
  float radius = std::fmax(reach(BODY_FRONT_WHEEL, r->front_wheel_shape, wheel_f),
                           reach(BODY_REAR_WHEEL, r->rear_wheel_shape, wheel_r));
  radius = std::fmax(radius, reach(BODY_FRAME, r->frame_shape, 0));
  radius = std::fmax(radius, reach(BODY_FORK_UPPER, r->fork_upper_shape, 0));
  radius = std::fmax(radius, reach(BODY_FORK_LOWER, r->fork_lower_shape, 0));
  radius = std::fmax(radius, reach(BODY_SWINGARM, r->swingarm_shape, 0));
  radius = std::fmax(radius, reach(BODY_RIDER, r->rider_shape, 0));
  b.rider = r;
  b.tick = race_tick;
  std::memcpy(b.pos, pos, sizeof pos);
  b.radius = radius;
  return radius;
}

}  // namespace

int contact_soft_params(float k, float c, float *erp, float *cfm) {
  float hk = TICK_SECONDS * k;
  float den = hk + c;
  if (!(den > 0) || !std::isfinite(den)) return 0;
  *cfm = 1.0f / den;
  *erp = hk * *cfm;
  return 1;
}

// contact_joint_add with the joint's feedback record; inside a
// side-by-side world pass the joint is only noted (and 0 returned), to be
// made in order afterwards.
static dJointID joint_add(dBodyID body1, dBodyID body2, const float point[3], const float normal[3],
                          float depth, int mode, float mu, float k, float c, const float *fdir1,
                          dJointFeedback *feedback) {
  float erp, cfm;
  if (!contact_soft_params(k, c, &erp, &cfm)) return 0;
  if (!std::isfinite(depth) || !v3_finite(v3_from(point)) || !v3_finite(v3_from(normal))) return 0;
  dContact ct;
  std::memset(&ct, 0, sizeof ct);
  ct.surface.mode = mode;
  ct.surface.mu = std::isfinite(mu) && mu > 0 ? mu : 0;
  ct.surface.soft_erp = erp;
  ct.surface.soft_cfm = cfm;
  for (int i = 0; i < 3; i++) {
    ct.geom.pos[i] = point[i];
    ct.geom.normal[i] = normal[i];
    if (fdir1) ct.fdir1[i] = fdir1[i];
  }
  ct.geom.depth = depth;
  if (deferred_pass) {
    deferred_pass->contacts.push_back({body1, body2, ct, feedback});
    return 0;
  }
  dJointID j = dJointCreateContact(physics_world, contact_group, &ct);
  dJointAttach(j, body1, body2);
  if (feedback) dJointSetFeedback(j, feedback);
  return j;
}

dJointID contact_joint_add(dBodyID body1, dBodyID body2, const float point[3],
                           const float normal[3], float depth, int mode, float mu, float k,
                           float c, const float *fdir1) {
  return joint_add(body1, body2, point, normal, depth, mode, mu, k, c, fdir1, nullptr);
}

int contact_find_wheel(const Terrain *t, const WheelContact *w, float point[3], float normal[3],
                       float *depth) {
  V3 c = body_pos(w->body);
  float R = w->torus_radius, r = w->tyre_radius;
  float centre[3], axis[3];
  v3_store(centre, c);
  v3_store(axis, wheel_axis_world(w, c));
  auto test = [&](float p[3], float n[3], const float tri[3][3]) {
    return contact_torus_triangle(p, n, centre, axis, R, r, tri);
  };
  // Every depth the kernel can find above 0 has a point of the triangle
  // within r of the wheel's disc, whose extent along a world axis u is
  // R sqrt(1 - (a.u)^2); the margin covers the kernels' rounding.
  constexpr float MARGIN = 0.0625f;
  auto reach = [&](float a) {
    return R * std::fmin(1.0f, std::sqrt(std::fmax(0.0f, 1.0f - a * a)) + 0.001f) + r + MARGIN;
  };
  return terrain_search(t, c, R + r, test, point, normal, depth, reach(axis[0]), reach(axis[2]));
}

int contact_find_sphere(const Terrain *t, const float centre[3], float radius, float point[3],
                        float normal[3], float *depth) {
  auto test = [&](float p[3], float n[3], const float tri[3][3]) {
    // The kernel writes nothing for a sphere wholly below a triangle.
    p[0] = centre[0];
    p[1] = centre[1] - radius;
    p[2] = centre[2];
    n[0] = 0;
    n[1] = 1;
    n[2] = 0;
    return contact_sphere_triangle(p, n, centre, radius, tri);
  };
  return terrain_search(t, v3_from(centre), radius, test, point, normal, depth);
}

int contact_tile_type(const Terrain *t, float x, float z) {
  int tiles = 1 << t->log2_tiles;
  float s = t->cell_size;
  float fx = clampf(x * 0.5f / s, 0, (float)(tiles - 1));
  float fz = clampf(z * 0.5f / s, 0, (float)(tiles - 1));
  if (!t->tilemap) return 0;
  return t->tilemap[(int)fz * tiles + (int)fx];
}

float contact_tile_friction(const Terrain *t, int type, float v2) {
  const float *sp = t->friction_speed[type];
  const float *mu = t->friction_mu[type];
  int j = 0;
  while (j < TILE_POINTS_MAX && !(sp[j] == 0 || sp[j] * sp[j] > v2)) j++;
  if (j == 0) return mu[0];
  if (j == TILE_POINTS_MAX || sp[j] == 0) return mu[j - 1];
  float a = sp[j - 1] * sp[j - 1], b = sp[j] * sp[j];
  float u = b > a ? clampf((v2 - a) / (b - a), 0, 1) : 1.0f;
  return mu[j - 1] + u * (mu[j] - mu[j - 1]);
}

void contact_tile_roll(const Terrain *t, int type, float q, float pair[2]) {
  const float *sp = t->roll_speed[type];
  const float(*rr)[2] = t->roll_resist[type];
  int j = 0;
  while (j < TILE_POINTS_MAX && !(sp[j] == 0 || sp[j] > q)) j++;
  if (j == 0 || j == TILE_POINTS_MAX || sp[j] == 0) {
    int k = j == 0 ? 0 : j - 1;
    pair[0] = rr[k][0];
    pair[1] = rr[k][1];
    return;
  }
  float u = sp[j] > sp[j - 1] ? clampf((q - sp[j - 1]) / (sp[j] - sp[j - 1]), 0, 1) : 1.0f;
  pair[0] = rr[j - 1][0] + u * (rr[j][0] - rr[j - 1][0]);
  pair[1] = rr[j - 1][1] + u * (rr[j][1] - rr[j - 1][1]);
}

int contact_add_wheel(const Terrain *t, WheelContact *w, float friction_scale) {
  ContactPoint *cp = &w->contact;
  float depth;
  if (!contact_find_wheel(t, w, cp->point, cp->normal, &depth)) {
    cp->depth = 0;
    return 0;
  }
  cp->depth = depth;
  V3 p = v3_from(cp->point), n = v3_from(cp->normal);
  V3 u = body_point_vel(w->body, p);
  v3_store(cp->velocity, u);

  int type = contact_tile_type(t, p.x, p.z);
  float mu = contact_tile_friction(t, type, v3_len2(u)) * friction_scale;

  float d = w->tyre_radius > 0 ? std::fmin(depth / w->tyre_radius, 1.0f) : 1.0f;
  float d3 = d * d * d;
  float k = 24000.0f * d3 + 1000.0f, c = 2300.0f * d3 + 200.0f;

  V3 fdir = v3_cross(n, u);
  if (v3_len2(fdir) < FDIR_MIN_LEN2) fdir = v3_cross(n, body_to_world(w->body, v3_from(w->axis)));
  int mode = CONTACT_MODE_SOLID;
  float f[3];
  const float *fp = nullptr;
  float fl2 = v3_len2(fdir);
  if (fl2 > 0) {
    v3_store(f, fdir * (1.0f / std::sqrt(fl2)));
    fp = f;
    mode |= CONTACT_MODE_FDIR1;
  }
  joint_add(w->body, 0, cp->point, cp->normal, depth, mode, mu, k, c, fp, &cp->feedback);

  V3 g = body_lvel(w->body);
  g = g - n * v3_dot(g, n);
  float q = v3_len(g);
  float pair[2];
  contact_tile_roll(t, type, q, pair);
  float resist = pair[0] + (pair[1] - pair[0]) * d;
  // Below 1 ft/s the force fades with the speed, so a stopped wheel is not
  // pushed about.
  if (q > 1) g = g * (1.0f / q);
  if (v3_finite(g) && std::isfinite(resist)) body_add_force(w->body, g * -resist);
  return 1;
}

int contact_sphere_sphere(const ShapeSphere *a, dBodyID body_a, const ShapeSphere *b,
                          dBodyID body_b, int penalty, ContactPoint *out) {
  V3 ca = v3(a->x, a->y, a->z), cb = v3(b->x, b->y, b->z);
  V3 delta = cb - ca;
  float reach = a->radius + b->radius;
  float d2 = v3_len2(delta);
  if (!(reach * reach > d2)) return 0;
  if (!body_a && !body_b) return 1;
  float dist = std::sqrt(d2);
  float depth = reach - dist;
  // Two centres in one place: push straight up rather than divide by 0.
  V3 n = dist > 0 ? delta * (1.0f / dist) : v3(0, 1, 0);
  V3 point = ca + n * (a->radius - depth / 2);
  V3 va = body_a ? body_point_vel(body_a, point) : v3(0, 0, 0);
  if (out) {
    v3_store(out->point, point);
    v3_store(out->normal, n);
    out->depth = depth;
    v3_store(out->velocity, va);
    clear_feedback(&out->feedback);
  }
  float mu = std::fmin(a->mu, b->mu), k = std::fmin(a->k, b->k), c = std::fmin(a->c, b->c);
  if (!penalty) {
    float p[3], nn[3];
    v3_store(p, point);
    v3_store(nn, n);
    contact_joint_add(body_b, body_a, p, nn, std::fmin(depth, SPHERE_DEPTH_MAX), CONTACT_MODE_SOLID,
                      mu, k, c, nullptr);
    return 1;
  }
  V3 vb = body_b ? body_point_vel(body_b, point) : v3(0, 0, 0);
  float f = clampf(v3_dot(va - vb, n) * c + depth * k, -PENALTY_FORCE_MAX, PENALTY_FORCE_MAX);
  if (body_b && dBodyIsEnabled(body_b))
    dBodyAddForceAtPos(body_b, f * n.x, f * n.y, f * n.z, point.x, point.y, point.z);
  if (body_a && dBodyIsEnabled(body_a))
    dBodyAddForceAtPos(body_a, -f * n.x, -f * n.y, -f * n.z, point.x, point.y, point.z);
  return 1;
}

int shape_collide_shape(ShapeInstance *a, dBodyID body_a, const float pos_a[3],
                        const float basis_a[9], ShapeInstance *b, dBodyID body_b,
                        const float pos_b[3], const float basis_b[9], int penalty) {
  if (!a || !b) return 0;
  float reach = a->bounding_radius + b->bounding_radius;
  if (!(v3_len2(v3_from(pos_b) - v3_from(pos_a)) < reach * reach)) return 0;
  shape_place(a, pos_a, basis_a);
  // Only the spheres of A that reach into B's bounding sphere can touch it;
  // B is posed once the first of them is found.
  V3 cb = v3_from(pos_b);
  int hit = 0, posed = 0;
  for (int i = 0; i < a->count; i++) {
    const ShapeSphere *s = &a->spheres[i];
    float near = s->radius + b->bounding_radius;
    if (!(v3_len2(v3(s->x, s->y, s->z) - cb) < near * near)) continue;
    if (!posed) {
      shape_place(b, pos_b, basis_b);
      posed = 1;
    }
    for (int j = 0; j < b->count; j++)
      hit |= contact_sphere_sphere(s, body_a, &b->spheres[j], body_b, penalty, nullptr);
  }
  return hit;
}

int shape_collide_wheel(ShapeInstance *shape, dBodyID body, const float pos[3],
                        const float basis[9], WheelContact *w, int penalty) {
  if (!shape) return 0;
  V3 c = body_pos(w->body);
  float R = w->torus_radius, r = w->tyre_radius;
  float reach = R + r + shape->bounding_radius;
  if (!(v3_len2(c - v3_from(pos)) < reach * reach)) return 0;
  float centre[3], axis[3];
  v3_store(centre, c);
  v3_store(axis, wheel_axis_world(w, c));
  shape_place(shape, pos, basis);
  int hit = 0;
  ContactPoint best;
  best.depth = 0;
  for (int i = 0; i < shape->count; i++) {
    ShapeSphere *s = &shape->spheres[i];
    // The proxy sits on the centre circle, so a sphere farther than R from
    // it plus both radii cannot touch it (the margin covers rounding).
    float far = R + r + s->radius + 0.0625f;
    if (v3_len2(v3(s->x, s->y, s->z) - c) > far * far) continue;
    float sc[3] = {s->x, s->y, s->z}, q[3];
    contact_circle_nearest(q, centre, axis, R, sc);
    ShapeSphere proxy = {q[0], q[1], q[2], r, 1.0f, WHEEL_PROXY_K, WHEEL_PROXY_C};
    ContactPoint cp;
    cp.depth = 0;
    if (contact_sphere_sphere(&proxy, w->body, s, body, penalty, &cp)) {
      hit = 1;
      if (cp.depth > best.depth) best = cp;
    }
  }
  if (best.depth > 0 && w->contact.depth == 0) {
    // The wheel's feedback record stays attached to its ground joint.
    dJointFeedback keep = w->contact.feedback;
    w->contact = best;
    w->contact.feedback = keep;
  }
  return hit;
}

int shape_collide_terrain(ShapeInstance *shape, dBodyID body, const float pos[3],
                          const float basis[9], const Terrain *t) {
  if (!shape) return 0;
  shape_place(shape, pos, basis);
  int hit = 0;
  for (int i = 0; i < shape->count; i++) {
    ShapeSphere *s = &shape->spheres[i];
    float c[3] = {s->x, s->y, s->z}, p[3], n[3], depth;
    if (!contact_find_sphere(t, c, s->radius, p, n, &depth)) continue;
    hit = 1;
    if (body)
      contact_joint_add(body, 0, p, n, std::fmin(depth, SPHERE_DEPTH_MAX), CONTACT_MODE_SOLID, s->mu, GROUND_SPHERE_K,
                        GROUND_SPHERE_C, nullptr);
  }
  return hit;
}

void bike_bail(Rider *r) {
  dJointAttach(r->joints[JOINT_RIDER], 0, 0);
  rider_feet_targets(r, r->feet[0].position, nullptr, r->feet[1].position, nullptr);
  dBodyID body = r->bodies[BODY_RIDER];
  for (int i = 0; i < 2; i++)
    v3_store(r->feet[i].velocity, body_point_vel(body, v3_from(r->feet[i].position)));
  r->crash_timer = BIKE_CRASH_TICKS;
}

int bike_collide_ground(Rider *r) {
  const Terrain *t = terrain;
  float scale = 1.0f;
  if (r->flags & RIDER_FLAG_ARCADE) {
    float lean = bike_roll_angle(r->bodies[BODY_FRAME]) / PI_F;
    scale = 1.0f - 0.375f * clampf(4.0f * std::fabs(lean), 0, 1);
  }
  int hit = contact_add_wheel(t, &r->front_wheel, scale);
  hit |= contact_add_wheel(t, &r->rear_wheel, scale);
  BikePart parts[5];
  bike_parts(r, parts);
  int part_hit = 0;
  for (int i = 0; i < 5; i++) {
    dBodyID body = r->bodies[parts[i].body];
    Pose p = body_pose(body);
    int h = shape_collide_terrain(parts[i].shape, body, p.pos, p.basis, t);
    if (i == 0) {
      hit |= h;
      continue;
    }
    part_hit |= h;
    if (parts[i].bit == PART_RIDER && h) {
      const dReal *R = dBodyGetRotation(body);
      if (R[5] < 0 && v3_len2(body_lvel(body)) > 25.0f && may_bail(r)) bike_bail(r);
    }
  }
  if (part_hit && r->down_state == 0) r->down_state = 1;
  return hit | part_hit;
}

int bike_collide_shape(Rider *r, ShapeInstance *shape, dBodyID body, const float pos[3],
                       const float basis[9], int penalty) {
  int bits = 0;
  if (shape_collide_wheel(shape, body, pos, basis, &r->front_wheel, penalty)) bits |= PART_FRONT_WHEEL;
  if (shape_collide_wheel(shape, body, pos, basis, &r->rear_wheel, penalty)) bits |= PART_REAR_WHEEL;
  BikePart parts[5];
  bike_parts(r, parts);
  for (int i = 0; i < 5; i++) {
    if (!parts[i].shape) continue;
    dBodyID pb = r->bodies[parts[i].body];
    // The same bounding test the shape pair starts with, made before the
    // part's rotation is fetched.
    float reach = parts[i].shape->bounding_radius + (shape ? shape->bounding_radius : 0);
    if (!(v3_len2(body_pos(pb) - v3_from(pos)) < reach * reach)) continue;
    Pose p = body_pose(pb);
    if (shape_collide_shape(parts[i].shape, pb, p.pos, p.basis, shape, body, pos, basis, penalty))
      bits |= parts[i].bit;
  }
  return bits;
}

int bike_collide_object(Rider *r, ShapeInstance *shape, dBodyID body, const float pos[3],
                        const float basis[9]) {
  int bits = bike_collide_shape(r, shape, body, pos, basis, 0);
  if (!(bits & PART_RIDER)) return 0;
  if (r->crash_timer == 0) {
    V3 v = body_lvel(r->bodies[BODY_RIDER]);
    if (body) v = v - body_lvel(body);
    if (v3_len2(v) > 400.0f && may_bail(r)) bike_bail(r);
  }
  return 1;
}

void bike_collide_world(Rider *r) {
  bike_collide_ground(r);
  const Terrain *t = terrain;
  if (!t || !(t->extent > 0)) return;
  V3 p = body_pos(r->bodies[BODY_FRAME]);
  int x0 = statue_cell(p.x - STATUE_REACH, t->extent), x1 = statue_cell(p.x + STATUE_REACH, t->extent);
  int z0 = statue_cell(p.z - STATUE_REACH, t->extent), z1 = statue_cell(p.z + STATUE_REACH, t->extent);
  if (x0 == x1 && z0 == z1) {
    const GrowArray *cell = &statue_grid[z0 * STATUE_GRID_SIZE + x0];
    for (int i = 0; i < cell->count; i++) collide_statue(r, ((const int *)cell->data)[i]);
    return;
  }
  if (!statue_merge.a.element_size) {
    grow_array_create(&statue_merge.a, sizeof(int));
    grow_array_create(&statue_merge.b, sizeof(int));
  }
  GrowArray *have = &statue_merge.a, *next = &statue_merge.b;
  have->count = 0;
  for (int z = z0; z <= z1; z++) {
    for (int x = x0; x <= x1; x++) {
      merge_into(next, have, &statue_grid[z * STATUE_GRID_SIZE + x]);
      GrowArray *swap = have;
      have = next;
      next = swap;
    }
  }
  for (int i = 0; i < have->count; i++) collide_statue(r, ((const int *)have->data)[i]);
}

static void world_pass_run(void *context, int index) {
  Rider **riders = (Rider **)context;
  WorldPass *pass = &world_passes[(size_t)index];
  pass->contacts.clear();
  pass->statues_hit.clear();
  deferred_pass = pass;
  bike_collide_world(riders[index]);
  deferred_pass = nullptr;
}

void bike_collide_world_all(Rider *const *riders, int count) {
  if (count <= 0) return;
  if (physics_threads_in_use() <= 1 || count == 1) {
    for (int i = 0; i < count; i++) bike_collide_world(riders[i]);
    return;
  }
  // Each pass places its own bike's shapes; the statues' shapes are shared,
  // so they are placed here, and the passes then find them where they
  // belong and only read them.
  for (int i = 0; i < statues.count; i++) {
    Statue *st = (Statue *)grow_array_at(&statues, i);
    if (!st->shape) continue;
    float pos[3];
    const float *basis;
    statue_pose(st, pos, &basis);
    shape_place(st->shape, pos, basis);
  }
  if (world_passes.size() < (size_t)count) world_passes.resize((size_t)count);
  physics_run_each(count, world_pass_run, (void *)riders);
  for (int i = 0; i < count; i++) {
    const WorldPass &pass = world_passes[(size_t)i];
    for (const PendingContact &c : pass.contacts) {
      dJointID j = dJointCreateContact(physics_world, contact_group, &c.contact);
      dJointAttach(j, c.body1, c.body2);
      if (c.feedback) dJointSetFeedback(j, c.feedback);
    }
    for (int index : pass.statues_hit) ((Statue *)grow_array_at(&statues, index))->last_hit_tick = race_tick;
  }
}

int bike_collide_replayed(Rider *) { return 0; }

int bike_collide_bike(Rider *a, Rider *b) {
  float b_reach = bike_bound(b);
  float reach = bike_bound(a) + b_reach;
  if (!(v3_len2(body_pos(a->bodies[BODY_FRAME]) - body_pos(b->bodies[BODY_FRAME])) < reach * reach)) return 0;
  int penalty = race_tick == a->last_contact_tick || race_tick == b->last_contact_tick;
  struct {
    ShapeInstance *shape;
    int body;
    int bit;
  } parts[7] = {{a->front_wheel_shape, BODY_FRONT_WHEEL, PART_FRONT_WHEEL},
                {a->rear_wheel_shape, BODY_REAR_WHEEL, PART_REAR_WHEEL},
                {a->frame_shape, BODY_FRAME, PART_FRAME},
                {a->fork_upper_shape, BODY_FORK_UPPER, PART_FORK_UPPER},
                {a->fork_lower_shape, BODY_FORK_LOWER, PART_FORK_LOWER},
                {a->swingarm_shape, BODY_SWINGARM, PART_SWINGARM},
                {a->rider_shape, BODY_RIDER, PART_RIDER}};
  int b_bits = 0, a_bits = 0;
  V3 b_frame = body_pos(b->bodies[BODY_FRAME]);
  for (int i = 0; i < 7; i++) {
    if (!parts[i].shape) continue;
    dBodyID body = a->bodies[parts[i].body];
    // A part out of reach of all of bike B touches none of its parts.
    float part_reach = parts[i].shape->bounding_radius + b_reach;
    if (!(v3_len2(body_pos(body) - b_frame) < part_reach * part_reach)) continue;
    Pose p = body_pose(body);
    int bits = bike_collide_shape(b, parts[i].shape, body, p.pos, p.basis, penalty);
    if (bits) a_bits |= parts[i].bit;
    b_bits |= bits;
  }
  if (!b_bits) return 0;
  float slow2 = BIKE_SLOW_SPEED * BIKE_SLOW_SPEED;
  bool a_moving = frame_speed2(a) >= slow2, b_moving = frame_speed2(b) >= slow2;
  // A rider whose bars were hit cannot steer hard for a while; one who hit
  // with the front of the bike loses its steering, and the one hit becomes
  // immune to bailing for a while.
  if ((a_bits & PART_FORK_UPPER) && a_moving) a->recovery = std::fmin(a->recovery, 200.0f);
  if ((b_bits & PART_FORK_UPPER) && b_moving) b->recovery = std::fmin(b->recovery, 200.0f);
  if (a_bits & (PART_FRONT_WHEEL | PART_FORK_LOWER)) {
    if (a_moving) a->recovery = std::fmin(a->recovery, 0.0f);
    if (b->recovery >= 1000) b->recovery = 2000;
  }
  if (b_bits & (PART_FRONT_WHEEL | PART_FORK_LOWER)) {
    if (b_moving) b->recovery = std::fmin(b->recovery, 0.0f);
    if (a->recovery >= 1000) a->recovery = 2000;
  }
  a->last_contact_tick = race_tick;
  b->last_contact_tick = race_tick;
  std::memset(a->driven_line_ids, 0, sizeof a->driven_line_ids);
  std::memset(b->driven_line_ids, 0, sizeof b->driven_line_ids);
  return b_bits;
}

int bike_speed_compare(const void *pa, const void *pb) {
  const Rider *a = *(const Rider *const *)pa;
  const Rider *b = *(const Rider *const *)pb;
  float va = frame_speed2(a), vb = frame_speed2(b);
  if (va > vb) return -1;
  if (va < vb) return 1;
  return 0;
}
