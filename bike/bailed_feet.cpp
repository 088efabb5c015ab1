/*
 * Steps a crashed rider's two feet by one tick: move, gravity, ground, drag, then the leg and
 * plane limits. The limits run last, so they have the final say over the ground. The rider's body
 * is only read here; the feet follow it and do not push back.
 */
#include "bike/bailed_feet.h"

#include <cmath>

#include "bike/bike_vec.h"
#include "bike/physics.h"
#include "bike/rider.h"
#include "terrain/terrain.h"

namespace {

// A foot rests this far above the ground.
constexpr float FOOT_GROUND_CLEARANCE = 0.25f;
// Per-tick velocity decay of a free foot.
constexpr float FOOT_DRAG = 0.9375f;

}  // namespace

void rider_update_feet(Rider *r) {
  // Sinks by 4 a second, crashed or not, and stops at zero: from 1 it takes a quarter of a second.
  r->dab_position = std::fmax(0.0f, r->dab_position - 4 * TICK_SECONDS);
  if (r->crash_timer <= 0) return;
  dBodyID body = r->bodies[BODY_RIDER];
  for (int i = 0; i < 2; i++) {
    V3 p = v3_from(r->feet[i].position) + v3_from(r->feet[i].velocity) * TICK_SECONDS;
    v3_store(r->feet[i].position, p);
  }
  V3 hip[2] = {body_point(body, v3_from(r->model.hip_points[0])),
               body_point(body, v3_from(r->model.hip_points[1]))};
  float leg = r->model.leg_lengths[0] + r->model.leg_lengths[1];
  V3 down = body_to_world(body, v3(0, -1, 0));
  // Both feet share one plane, a unit below the first hip and facing the body's down.
  V3 plane = hip[0] + down;
  float plane_point[3], plane_normal[3];
  v3_store(plane_point, plane);
  v3_store(plane_normal, down);
  for (int i = 0; i < 2; i++) {
    float *p = r->feet[i].position;
    float *v = r->feet[i].velocity;
    v[1] -= 32 * TICK_SECONDS;
    if (terrain && terrain->heights) {
      float ground = terrain_height_at(terrain, p[0], p[2]) + FOOT_GROUND_CLEARANCE;
      if (p[1] < ground) {
        p[1] = ground;
        v[0] = v[1] = v[2] = 0;
      }
    }
    for (int k = 0; k < 3; k++) v[k] *= FOOT_DRAG;
    float h[3];
    v3_store(h, hip[i]);
    rider_foot_limit_leg(body, h, leg, p, v);
    rider_foot_limit_plane(body, plane_point, plane_normal, p, v);
  }
}

void rider_foot_limit_leg(dBodyID body, const float hip[3], float leg, float position[3],
                          float velocity[3]) {
  V3 h = v3_from(hip);
  V3 p = v3_from(position);
  V3 d = p - h;
  float l = v3_len(d);
  // Written as negations so that a NaN length also returns; the second test prevents a division by
  // zero.
  if (!(l >= leg) || !(l > 0)) return;
  V3 n = d * (1.0f / l);
  p = h + n * leg;
  V3 w = body_point_vel(body, p);
  V3 v = v3_from(velocity);
  // Swaps only the part along the leg: with 5 outward for the foot and 2 for the body, the foot
  // keeps 2 and its sideways motion.
  v = v - n * v3_dot(v, n) + n * v3_dot(w, n);
  v3_store(position, p);
  v3_store(velocity, v);
}

void rider_foot_limit_plane(dBodyID body, const float point[3], const float normal[3],
                            float position[3], float velocity[3]) {
  V3 n = v3_from(normal);
  V3 p = v3_from(position);
  float s = v3_dot(p - v3_from(point), n);
  if (!(s < 0)) return;
  // s is negative here, so subtracting moves the foot forward along the normal: s = -0.3 shifts it
  // 0.3, onto the plane.
  p = p - n * s;
  V3 w = body_point_vel(body, p);
  V3 v = v3_from(velocity);
  v = v - n * v3_dot(v, n) + n * v3_dot(w, n);
  v3_store(position, p);
  v3_store(velocity, v);
}
