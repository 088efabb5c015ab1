/*
 * Each tick bike_steer_step picks arcade or normal steering, and both end in
 * bike_apply_steer_torque, which turns the front wheel and pushes back on the frame. Lean is
 * positive to the left, and a positive torque steers left, so steering into a lean brings the bike
 * upright. Normal mode keeps its landing damping in the rider from one tick to the next; arcade
 * mode instead adds a motor joint to the frame on every call.
 */
#include "bike/steering.h"

#include <cmath>

#include "bike/bike_vec.h"
#include "bike/physics.h"
#include "bike/rider.h"

namespace {

constexpr float PI_F = 3.14159265358979323846f;

// Steering axis in the frame's coordinates: from the fork lower toward
// the bars.
V3 steering_axis(const Rider *r) {
  V3 s = v3_from(r->model.fork_upper_pos) - v3_from(r->model.fork_lower_pos);
  float l = v3_len(s);
  // Coinciding fork points have no direction, so the axis falls back to straight up instead of
  // dividing by zero.
  if (!(l > 0)) return v3(0, 1, 0);
  return s * (1.0f / l);
}

// Moves v toward 0 by step, stopping at 0.
float toward_zero(float v, float step) {
  if (v > step) return v - step;
  if (v < -step) return v + step;
  return 0.0f;
}

V3 frame_roll_rate(const Rider *r) {
  dBodyID frame = r->bodies[BODY_FRAME];
  return body_from_world(frame, body_avel(frame));
}

void arcade_steer(Rider *r) {
  dBodyID frame = r->bodies[BODY_FRAME];
  float lean = bike_roll_angle(frame);
  float n = clampf((r->roll_damping - 40.0f) * 0.025f, 0, 1);
  float target = -r->steer * (PI_F / 4);
  float err = lean - target;
  // The roll speed grows with the error up to 1/16 rad and then holds: 1.5 rad/s at roll_damping
  // 40 or less, 1 rad/s at 80 or more. At 60, n is 0.5 and the top speed is 1.25.
  float q = (1.5f - 0.5f * n) * std::fmin(std::fabs(err), 0.0625f) * 16.0f;
  if (err > 0) q = -q;
  V3 z = body_axis(frame, 2);
  // The joint belongs to contact_group and lives until that group is emptied, which is why nothing
  // here destroys it.
  dJointID motor = dJointCreateAMotor(physics_world, contact_group);
  dJointAttach(motor, frame, 0);
  dJointSetAMotorNumAxes(motor, 1);
  dJointSetAMotorAxis(motor, 0, 0, z.x, z.y, z.z);
  dJointSetAMotorParam(motor, dParamVel, q);
  dJointSetAMotorParam(motor, dParamFMax, 1000);

  float heading = bike_front_wheel_heading(r);
  float u = bike_steer_controller(r, heading - 0.5f * r->steer);
  bike_apply_steer_torque(r, u * r->steering_strength);

  // A drag on a point far behind the frame keeps the tail from swinging out.
  V3 tail = v3(0, 0, 20);
  V3 w = body_point_vel(frame, body_point(frame, tail));
  dBodyAddForceAtRelPos(frame, -0.25f * w.x, -0.25f * w.y, -0.25f * w.z, tail.x, tail.y, tail.z);
}

void normal_steer(Rider *r) {
  dBodyID frame = r->bodies[BODY_FRAME];
  float d = r->steering_strength * r->steer * r->direct_steering;
  float z_term;
  float front_rate = (float)dJointGetHingeAngleRate(r->joints[JOINT_FRONT_AXLE]);
  if (r->front_wheel.contact.depth > 0 && front_rate > PI_F / 4) {
    float wz = frame_roll_rate(r).z;
    float lean = bike_roll_angle(frame);
    float v = v3_len(body_lvel(frame));
    float damping = wz * r->roll_damping * r->landing_damping;
    // Damping above has already used the current multiplier, so the first grounded tick gets it in
    // full. It then falls evenly to 1 over land_damping_falloff seconds; with factor 3 and falloff
    // 0.5 it loses 4 per second.
    if (r->landing_damping > 1) {
      if (r->land_damping_falloff == 0)
        r->landing_damping = 1;
      else
        r->landing_damping = std::fmax(
            1.0f, r->landing_damping - (r->land_damping_factor - 1) * TICK_SECONDS / r->land_damping_falloff);
    }
    float level = lean * r->leveling;
    // At rest the aids keep only slow_damping_factor of their strength, rising to all of it at
    // slow_damping_speed. With factor 0.2 and half that speed, s is 0.6.
    if (r->slow_damping_speed > v) {
      float s = r->slow_damping_factor +
                clampf(v / r->slow_damping_speed, 0, 1) * (1 - r->slow_damping_factor);
      damping *= s;
      level *= s;
    }
    // Only a roll that is still carrying the bike further over is damped harder; 0.25 rad past the
    // limit with a factor of 4 doubles the damping.
    if (((wz > 0 && lean > 0) || (wz < 0 && lean < 0)) && std::fabs(lean) > r->roll_limit_angle)
      damping *= (std::fabs(lean) - r->roll_limit_angle) * r->roll_limit_factor + 1;
    z_term = level + damping;
    if (r->direct_steering < 1) {
      float reach = bike_reachable_lean(r, v, 4);
      float want = (-r->steer * reach - lean) * 2.5f;
      // Rolling back toward upright may go 2.5 times as fast as leaning further over.
      bool back_up = lean >= 0 ? want < 0 : want >= 0;
      float lim = back_up ? 9.817477f : 3.926991f;
      want = clampf(want, -lim, lim);
      float g = clampf(want - wz, -0.125f, 0.125f);
      // Within 0.125 rad/s of the wanted rate k is 0, and it reaches full strength 0.375 away.
      // With wz 1 and want 0.75, g is -0.125 and k is 0.5.
      float k = clampf((wz - (want - g)) * 4, -1, 1);
      float ks = k * r->steering_strength;
      d = ks + (d - ks) * r->direct_steering;
    }
  } else {
    // In the air the next landing gets the stronger damping, and the bars
    // centre themselves.
    r->landing_damping = r->land_damping_factor;
    // A spring toward straight bars. This branch also runs on the ground while the front wheel
    // turns slower than pi/4 rad/s.
    z_term = -50.0f * (float)dJointGetHingeAngle(r->joints[JOINT_STEERING]);
    if (!(r->flags & RIDER_FLAG_FREE_STEER)) d = 0;
  }
  float limit = std::fmin(r->recovery, r->max_steering_force);
  // A negative recovery would turn the clamp's bounds around, so it counts as no torque.
  if (limit < 0) limit = 0;
  bike_apply_steer_torque(r, clampf((z_term + d) * 1.5f, -limit, limit));
}

}  // namespace

float bike_roll_angle(dBodyID body) {
  V3 p = body_pos(body);
  V3 u = body_point(body, v3(0, 1, 0)) - p;
  V3 f = body_point(body, v3(0, 0, -1)) - p;
  float h = std::sqrt(f.x * f.x + f.z * f.z);
  // Nose straight up or down: no heading to lean across.
  if (!(h > 0)) return 0.0f;
  float fx = f.x / h, fz = f.z / h;
  float o = u.z * fx - u.x * fz;
  // o is the up vector's share toward the right, so up tilted left with o = -0.5 gives 2pi/3 -
  // pi/2 = pi/6. An upside-down body also reads 0. The clamp keeps rounding from giving acos a
  // value outside its domain.
  return std::acos(clampf(o, -1, 1)) - PI_F / 2;
}

void bike_apply_steer_torque(Rider *r, float torque) {
  V3 axis = body_to_world(r->bodies[BODY_FRAME], steering_axis(r));
  body_add_torque(r->bodies[BODY_FRONT_WHEEL], axis * torque);
  body_add_torque(r->bodies[BODY_FRAME], axis * -torque);
}

float bike_front_wheel_heading(const Rider *r) {
  V3 s = steering_axis(r);
  V3 v = body_from_world(r->bodies[BODY_FORK_UPPER], body_lvel(r->bodies[BODY_FRONT_WHEEL]));
  float c = v3_dot(v, v3(0, -s.z, s.y));
  if (v.x * v.x + c * c > 1) return -std::atan2(v.x, -c);
  return 0.0f;
}

float bike_steer_controller(const Rider *r, float target) {
  dJointID hinge = r->joints[JOINT_STEERING];
  float a = (float)dJointGetHingeAngle(hinge);
  float w = (float)dJointGetHingeAngleRate(hinge);
  // The error is capped before the dead band is taken off, so e stays within 0.21875. Bars at rest
  // 0.125 short of the target give e = 0.09375 and a command of about 0.375.
  float e = toward_zero(clampf(target - a, -0.25f, 0.25f), 0.03125f);
  float u = toward_zero(8 * e - w, 0.00041666668f);
  return clampf(0.5f * u, -0.6666667f, 0.6666667f);
}

float bike_reachable_lean(const Rider *r, float v, int power) {
  float m = r->max_dab_speed, b = DAB_SPEED_BASE;
  if (!(v > 0)) return 0.0f;
  if (v >= m) return 2 * PI_F;
  float v2 = v * v, m2 = m * m;
  if (v <= b) {
    float k = 1 - clampf(m2 > 0 ? v2 / m2 : 1.0f, 0, 1);
    // A higher power nears the roll limit at lower speeds. At half of max_dab_speed, k is 0.75,
    // and power 4 gives about 0.68 of the limit.
    float p = 1;
    for (int i = 0; i < power; i++) p *= k;
    return r->roll_limit_angle * (1 - p);
  }
  float span = m2 - b * b;
  float t = span > 0 ? clampf((v2 - b * b) / span, 0, 1) : 1.0f;
  return r->roll_limit_angle + t * (2 * PI_F - r->roll_limit_angle);
}

void bike_steer_step(Rider *r) {
  if (r->flags & RIDER_FLAG_ARCADE)
    arcade_steer(r);
  else if (r->crash_timer < 1)
    normal_steer(r);
}

void bike_steering_damping(Rider *r) {
  dBodyID wheel = r->bodies[BODY_FRONT_WHEEL];
  V3 w = body_avel(wheel);
  V3 a = body_axis(wheel, 0);
  V3 t = (a * v3_dot(w, a) - w) * r->steering_damping;
  body_add_torque(wheel, t);
  body_add_torque(r->bodies[BODY_FRAME], -t);
}
