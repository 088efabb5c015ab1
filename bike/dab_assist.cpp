/*
 * Puts out the foot of a slow rider and pushes the bike upright, one tick at a time.
 * bike_dab_assist checks contact, speed and lean, advances dab_position, then turns the frame with
 * an angular motor, rights it with forces, or does both. Motor and forces act through the
 * rigid-body engine, so the call has to come before the world step it is meant to affect.
 */
#include "bike/dab_assist.h"

#include <cmath>

#include "bike/bike_vec.h"
#include "bike/contact.h"
#include "bike/physics.h"
#include "bike/rider.h"
#include "bike/steering.h"
#include "terrain/terrain.h"

int (*dab_assist_line_target)(const Rider *rider, int depth, float out[3]) = nullptr;

namespace {

constexpr float PI_F = 3.14159265358979323846f;
// The foot goes out over 16 ticks.
constexpr float DAB_FOOT_RATE = 8.0f;

// Body 0 is the world and axis mode 0 fixes the axis in world space, so the frame turns about the
// vertical however far it leans.
void pivot_motor(Rider *r, float velocity, float fmax) {
  dJointID motor = dJointCreateAMotor(physics_world, contact_group);
  dJointAttach(motor, r->bodies[BODY_FRAME], 0);
  dJointSetAMotorNumAxes(motor, 1);
  dJointSetAMotorAxis(motor, 0, 0, 0, 1, 0);
  dJointSetAMotorParam(motor, dParamVel, velocity);
  dJointSetAMotorParam(motor, dParamFMax, fmax);
}

// Turns a stopped bike toward its line; 1 when the turn is all this tick
// gets, 0 when the righting follows.
int turn_toward_line(Rider *r) {
  float rate = r->recovery > 1000 ? PI_F : PI_F / 2;
  float target[3];
  if (!dab_assist_line_target || !dab_assist_line_target(r, 0, target)) return 0;
  dBodyID frame = r->bodies[BODY_FRAME];
  V3 d = v3_from(target) - body_pos(frame);
  V3 z = body_axis(frame, 2);
  float l2 = z.x * z.x + z.z * z.z;
  // With the frame's z axis this close to vertical (horizontal length up to 1/32) there is no
  // usable heading.
  if (l2 <= 0.0009765625f) return 0;
  float l = std::sqrt(l2);
  float zx = z.x / l, zz = z.z / l;
  float n = d.x * zx + d.z * zz;
  float s = d.x * zz - d.z * zx;
  float velocity = s >= 0 ? -rate : rate;
  float weight = 32 * r->total_mass;
  if (n >= 0 || -0.25f * n <= std::fabs(s)) {
    pivot_motor(r, velocity, 320 * r->total_mass);
    if (r->front_wheel.contact.depth > 0) dBodyAddForce(r->bodies[BODY_FRONT_WHEEL], 0, weight, 0);
    if (r->rear_wheel.contact.depth > 0) dBodyAddForce(r->bodies[BODY_REAR_WHEEL], 0, weight, 0);
    return 1;
  }
  // Nearly lined up, the target being toward the frame's -z: the torque limit fades with the
  // remaining angle. n = -8 and s = 1 give 1 / 2, half strength, and righting follows.
  pivot_motor(r, velocity, std::fabs(s / (0.25f * n)) * 320 * r->total_mass);
  return 0;
}

void righting(Rider *r, float v, float lean) {
  dBodyID frame = r->bodies[BODY_FRAME];
  float wz = body_from_world(frame, body_avel(frame)).z;
  float al = std::fabs(lean);
  float q = lean >= 0 ? -PI_F / 8 : PI_F / 8;
  if (r->recovery > 1000) q *= 4;
  // The wanted roll rate shrinks with the lean near upright: at pi/32 the factor is 0.5.
  if (al < PI_F / 16) q *= al * 5.092958f;
  float p = 0;
  if (q > 0 && wz < q)
    p = -400;
  else if (q < 0 && wz > q)
    p = 400;
  if (al < PI_F / 32) p *= al * 10.185916f;
  float e = bike_reachable_lean(r, v, 32);
  float sigma = q >= 0 ? -r->steer : r->steer;
  float i = clampf(2 * (sigma - 0.5f), 0, 1);
  float j = clampf((al - 1.25f * e) / 0.25f, 0, 1);
  // Either i or j at 1 gives full force; both at 0.5 give 0.75, both at 0 none.
  p *= j + i * (1 - j);
  if (p == 0) return;
  V3 up = body_axis(frame, 1);
  if (up.y >= 0.707f) {
    dBodyAddForceAtRelPos(frame, 0, std::fabs(p) / 8, 0, 0, 4, 0);
    dBodyAddRelForceAtRelPos(frame, p, 0, 0, 0, 4, 0);
  } else {
    // Past about 45 degrees of tilt the push is purely world-up, at a point 4 up the frame's own
    // axis.
    dBodyAddForceAtRelPos(frame, 0, std::fabs(p), 0, 0, 4, 0);
  }
}

}  // namespace

void bike_dab_assist(Rider *r) {
  float step = DAB_FOOT_RATE * TICK_SECONDS;
  if (r->crash_timer > 0) {
    r->dab_position = std::fmin(r->dab_position + step, 1.0f);
    return;
  }
  if (r->dab == 0) return;
  dBodyID frame = r->bodies[BODY_FRAME];
  if (r->front_wheel.contact.depth <= 0) {
    float p[3], n[3], depth;
    float c[3];
    v3_store(c, body_pos(r->bodies[BODY_RIDER]));
    if (!contact_find_sphere(terrain, c, r->model.rider_pos[1] + 1, p, n, &depth)) return;
  }
  float v = v3_len(body_lvel(frame));
  if (v > r->max_dab_speed) return;
  float lean = bike_roll_angle(frame);
  bool both = r->front_wheel.contact.depth > 0 && r->rear_wheel.contact.depth > 0;
  if (!(v <= DAB_SPEED_BASE || (both && std::fabs(lean) >= 0.5890486f))) return;
  // Done before the arcade exit, so those riders still put the foot out but get no forces.
  r->dab_position = std::fmin(r->dab_position + step, 1.0f);
  if (r->flags & RIDER_FLAG_ARCADE) return;
  if (v >= BIKE_SLOW_SPEED) {
    if (r->recovery >= 40) righting(r, v, lean);
    return;
  }
  float al = std::fabs(lean);
  if (al > PI_F / 8 && al < 1.0995574f && checkpoint_count > 0 && r->gates_passed > 0 && !r->finished) {
    if (rider_check_finished(r)) {
      righting(r, v, lean);
      return;
    }
  }
  if ((r->flags & RIDER_FLAG_AUTO_DAB) && r->back_up <= 0.125f) {
    if (turn_toward_line(r)) return;
  }
  righting(r, v, lean);
}
