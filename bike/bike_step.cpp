/*
 * Applies one tick of forces to a rig, ahead of the physics world's own step. bike_step is the
 * driver: it updates the recovery count, checks for a bail, runs the crash sequence, adds
 * low-speed help, then the rider's springs, suspension, steering and drivetrain. The helpers act
 * through body forces, short-lived joints and motor limits rather than by moving bodies, except
 * when a crash ends and the rider is put back on the seat. crash_timer and recovery in Rider tie
 * the stages together.
 */
#include "bike/bike_step.h"

#include <cmath>
#include <cstring>

#include "bike/bailed_feet.h"
#include "bike/bike_vec.h"
#include "bike/contact.h"
#include "bike/dab_assist.h"
#include "bike/engine.h"
#include "bike/physics.h"
#include "bike/rider.h"
#include "bike/steering.h"
#include "gfx/shape.h"

namespace {

constexpr float PI_F = 3.14159265358979323846f;
constexpr float TETHER_K = 5000.0f;
constexpr float TETHER_C = 500.0f;
// The rider comes off above this speed relative to the frame (31 ft/s) or
// this felt acceleration (1376 ft/s^2), both squared.
constexpr float BAIL_RELATIVE_SPEED2 = 961.0f;
constexpr float BAIL_ACCELERATION2 = 1893376.0f;
// Air spring of the fork's oil level, lbf at full extension.
constexpr float FORK_AIR_SPRING = 82.46169f;
// Motor target speed of the suspension actuators: the force limit is the
// force, the speed is never reached.
constexpr float ACTUATOR_SPEED = 1000.0f;

V3 frame_point(const Rider *r, V3 p) { return body_point(r->bodies[BODY_FRAME], p); }

// In frame coordinates, (0, 2.52, 0.52) with the values in the model table.
V3 seat_offset(const Rider *r) { return v3_from(r->model.rider_pos) - v3_from(r->model.frame_pos); }

void tether(dBodyID a, V3 pa, dBodyID b, V3 pb, float slack) {
  float fa[3], fb[3];
  v3_store(fa, pa);
  v3_store(fb, pb);
  bike_tether(a, fa, b, fb, slack);
}

// Moves the count to 1000 from either side without overshooting. From 0 it takes 160 ticks to
// reach 40 and another 240 to reach 1000.
void update_recovery(Rider *r) {
  if (r->recovery > 1000) {
    r->recovery = std::fmax(1000.0f, r->recovery - 1);
  } else if (r->recovery < 1000) {
    r->recovery = std::fmin(1000.0f, r->recovery + (r->recovery < 40 ? 0.25f : 4.0f));
  }
}

// The timer counts down only while the rider moves slower than 2 ft/s, so a tumble holds the
// sequence in its first stage. As it falls, the rider is drawn back to the seat, a foot is brought
// in, and at 0 he is attached again.
void crash_step(Rider *r) {
  dBodyID rider = r->bodies[BODY_RIDER], frame = r->bodies[BODY_FRAME];
  dBodyID bars = r->bodies[BODY_FORK_UPPER];
  const BikeModel &m = r->model;
  if (v3_len2(body_lvel(rider)) >= 4.0f) {
    // Seven eighths of the arm's length, about 1.79 ft: the hands hold on to the bars before the
    // arms are straight.
    float slack = 0.875f * (m.arm_lengths[0] + m.arm_lengths[1]);
    for (int i = 0; i < 2; i++)
      bike_tether(rider, m.shoulder_points[i], bars, m.grip_points[i], slack);
    // Holds only until the first countdown tick. It ties the hips to a point 10 ft behind the
    // grips, with 8 ft of slack.
    if (r->crash_timer == BIKE_CRASH_TICKS)
      tether(rider, v3(0, m.hip_points[1][1], m.hip_points[1][2]), bars,
             v3(0, m.grip_points[1][1], m.grip_points[1][2] + 10), 8);
    // The rider collides with his own bike only in this fast stage; once he is slow, the seat
    // tethers can draw him in without the bike in the way.
    if (r->rider_shape) {
      float rp[3], rb[9];
      v3_store(rp, body_pos(rider));
      body_basis(rider, rb);
      struct {
        ShapeInstance *shape;
        dBodyID body;
      } own[2] = {{r->frame_shape, frame}, {r->fork_upper_shape, bars}};
      for (auto &o : own) {
        if (!o.shape) continue;
        float p[3], b[9];
        v3_store(p, body_pos(o.body));
        body_basis(o.body, b);
        shape_collide_shape(r->rider_shape, rider, rp, rb, o.shape, o.body, p, b, 0);
      }
    }
  } else {
    r->crash_timer--;
  }
  V3 d = seat_offset(r);
  if (r->crash_timer <= BIKE_CRASH_TICKS - 1) {
    // The slack shrinks with the timer: 5 ft at 512, 2.5 ft at 320 and none from 128 down. The
    // three tethers don't lie on one line, so they turn the rider to match the frame as well as
    // pulling him to the seat.
    float phi = clampf((r->crash_timer - 128) / 384.0f, 0, 1);
    float slack = 5 * phi;
    tether(frame, d, rider, v3(0, 0, 0), slack);
    tether(frame, d + v3(-5, 10, 0), rider, v3(-5, 10, 0), slack);
    tether(frame, d + v3(5, 10, 0), rider, v3(5, 10, 0), slack);
  }
  if (r->crash_timer <= 319) {
    // Picks the foot by the sign of the frame's roll and aims it 3 ft above and 1 ft behind the
    // peg.
    int side = bike_roll_angle(frame) < 0 ? 0 : 1;
    V3 target = frame_point(r, v3_from(m.peg_points[side]) + v3(0, 3, 1));
    V3 g = target - v3_from(r->feet[side].position);
    if (g.x != 0 || g.y != 0 || g.z != 0) {
      // Speed is 128 times the gap, limited to 4 ft/s, so the foot slows down within the last 1/32
      // ft.
      V3 pull = g * 32;
      float l = v3_len(pull);
      if (l > 1) pull = pull * (1.0f / l);
      v3_store(r->feet[side].velocity, pull * 4);
    }
  }
  // Reached once per crash, since bike_step calls this only while the timer is above 0. The rider
  // takes the frame's rotation before the joint is attached.
  if (r->crash_timer == 0) {
    V3 seat = frame_point(r, d);
    dBodySetPosition(rider, seat.x, seat.y, seat.z);
    dBodySetRotation(rider, dBodyGetRotation(frame));
    dJointAttach(r->joints[JOINT_RIDER], rider, frame);
  }
}

void back_up_step(Rider *r) {
  dBodyID frame = r->bodies[BODY_FRAME];
  r->dab = r->crash_timer > 0 ? 0.0f : 1.0f;
  int t = race_tick % 128;
  // The remainder is negative for negative ticks, so it is moved back into 0..127.
  if (t < 0) t += 128;
  V3 z = body_axis(frame, 2);
  float target[3];
  // A rocking push toward the rear, between 0 and 4 ft/s. Dividing by 127 makes the last tick of
  // the cycle meet the first.
  v3_store(target, z * (2 * (std::sin((float)t * (2 * PI_F / 127)) + 1)));
  bike_body_pull_toward(frame, 2000, target);
  // Turns the frame about the world's vertical at up to 45 degrees per second. It is made in the
  // contact group, so it goes away when that group is emptied.
  dJointID motor = dJointCreateAMotor(physics_world, contact_group);
  dJointAttach(motor, frame, 0);
  dJointSetAMotorNumAxes(motor, 1);
  dJointSetAMotorAxis(motor, 0, 0, 0, 1, 0);
  dJointSetAMotorParam(motor, dParamVel, -r->steer * (PI_F / 4));
  dJointSetAMotorParam(motor, dParamFMax, 2000);
}

void auto_dab_step(Rider *r, float v) {
  // No help is given under power at speed with the bike within 11.25 degrees of upright.
  dBodyID frame = r->bodies[BODY_FRAME];
  if (r->throttle != 0 && r->clutch != 0 && v >= BIKE_SLOW_SPEED &&
      std::fabs(bike_roll_angle(frame)) <= PI_F / 16)
    return;
  // Full dab at a standstill, fading to none at max_dab_speed: at a quarter of that speed it is
  // 0.75. The player's own dab wins if it is larger.
  float c = r->max_dab_speed > 0 ? clampf(1 - v / r->max_dab_speed, 0, 1) : 0.0f;
  r->dab = r->crash_timer > 0 ? 0.0f : clampf(std::fmax(r->dab, c), 0, 1);
  // With both wheels down and no drive, the bike is held still. bike_step puts the brake inputs
  // back afterwards.
  if (v < BIKE_SLOW_SPEED && (r->throttle == 0 || r->clutch == 0) && r->front_wheel.contact.depth > 0 &&
      r->rear_wheel.contact.depth > 0) {
    r->front_brake = 1;
    r->rear_brake = 1;
    float zero[3] = {0, 0, 0};
    bike_body_pull_toward(frame, 1000, zero);
  }
}

// Soft springs, built as one-sided contacts whose side follows the error,
// hold the rider body over the seat.
void rider_springs(Rider *r) {
  dBodyID frame = r->bodies[BODY_FRAME], rider = r->bodies[BODY_RIDER];
  V3 s = frame_point(r, seat_offset(r));
  V3 p = body_pos(rider);
  V3 e = s - p;
  V3 y = body_axis(frame, 1), z = body_axis(frame, 2);
  // h is how far the rider is below the seat and f how far he is ahead of it, both along the
  // frame's axes.
  float h = v3_dot(e, y), f = v3_dot(e, z);
  float pt[3], n[3];
  v3_store(pt, p);

  // The wanted fore-and-aft offset. With h = 0.2, no dab and lean 0.5 it is 0.1 - 0.5 = -0.4, so
  // the rider settles 0.4 ft behind the seat.
  float g = clampf(h * (0.5f + 0.5f * r->dab) - r->lean, -0.75f, 0.75f);
  float err = f - g;
  float k, c;
  // Past 0.75 ft a stiff, damped stop takes over from the soft spring.
  if (f < -0.75f || f > 0.75f) {
    k = 2500;
    c = 2500;
  } else {
    k = 600 * r->rider_zspring + 100 * std::fabs(err);
    c = 0;
  }
  if (k > 0) {
    v3_store(n, err < 0 ? -z : z);
    contact_joint_add(rider, frame, pt, n, std::fabs(err), CONTACT_MODE_SOFT, 0, k, c, nullptr);
  }

  // The rider rests 0.125 ft above the seat, or 0.375 ft below it at full dab.
  float q = h + 0.125f - 0.5f * r->dab;
  if (h > 0.5f || h < -0.75f) {
    k = 2500;
    c = 2500;
  } else {
    k = 400 * r->rider_yspring;
    c = 100 * r->rider_ydamping;
  }
  if (k + c > 0) {
    v3_store(n, q < 0 ? -y : y);
    contact_joint_add(rider, frame, pt, n, std::fabs(q), CONTACT_MODE_SOFT, 0, k, c, nullptr);
  }
  dJointSetHinge2Param(r->joints[JOINT_RIDER], dParamSuspensionERP, 0);
  // In ODE, zero ERP with a CFM of 1 / c gives a pure damper of strength c. The added 5 keeps the
  // division finite when rider_zdamping is 0.
  dJointSetHinge2Param(r->joints[JOINT_RIDER], dParamSuspensionCFM, 1.0f / (30 * r->rider_zdamping + 5));
}

// The force limit must not be negative, so the sign goes into the motor speed instead. A force
// that isn't finite becomes 0 and stays out of the solver.
float actuator_force(float force) { return std::isfinite(force) ? std::fabs(force) : 0.0f; }

void fork_step(Rider *r) {
  dJointID slider = r->joints[JOINT_FORK_SLIDER];
  float p = (float)dJointGetSliderPosition(slider);
  float rate = (float)dJointGetSliderPositionRate(slider);
  float travel = r->model.fork_travel;
  float b = rate * (rate >= 0 ? r->fork_rebound : r->fork_compression);
  float in = clampf(-p, 0, travel);
  // Brings the force in over the first 1/32 of the travel, so preload doesn't jolt the fork at
  // full extension.
  float ramp = travel > 0 ? clampf(-p * 32 / travel, 0, 1) : 0.0f;
  float volume = travel + r->fork_oil_level;
  float left = volume - in;
  // The air spring's volume never closes completely.
  float air = left > 1e-3f ? (volume / left) * FORK_AIR_SPRING - FORK_AIR_SPRING : 0.0f;
  float force = ((r->fork_preload - p) * r->fork_spring_rate - b + air) * ramp;
  dJointSetSliderParam(slider, dParamVel, force >= 0 ? ACTUATOR_SPEED : -ACTUATOR_SPEED);
  dJointSetSliderParam(slider, dParamFMax, actuator_force(force));
}

void shock_step(Rider *r) {
  dJointID hinge = r->joints[JOINT_SWINGARM];
  float a = (float)dJointGetHingeAngle(hinge);
  float rate = (float)dJointGetHingeAngleRate(hinge);
  float travel = r->model.swingarm_travel;
  float ratio = r->model.shock_ratio;
  // A compressed shock has a negative hinge angle, so x grows to 1 at full travel.
  float x = travel > 0 ? -a / travel : 0.0f;
  float lambda = travel > 0 ? (r->model.shock_ratio_end - ratio) * x / travel : 0.0f;
  float lever = ratio + lambda;
  float stroke = ratio * x + 0.5f * x * lambda;
  float b = -rate * (rate >= 0 ? r->shock_rebound : r->shock_compression);
  float ramp = travel > 0 ? clampf(-a * 32 / travel, 0, 1) : 0.0f;
  // The lever counts twice in the damping: once from hinge rate to shock speed, once from force to
  // torque. At full travel with no preload and a rate of 2217.5, the spring part is 0.6154 *
  // 0.6154 * 2217.5, about 840.
  float torque = (lever * (stroke + r->shock_preload) * r->shock_spring_rate + lever * lever * b) * ramp;
  dJointSetHingeParam(hinge, dParamVel, torque >= 0 ? ACTUATOR_SPEED : -ACTUATOR_SPEED);
  dJointSetHingeParam(hinge, dParamFMax, actuator_force(torque));
}

}  // namespace

// Acts like a rope: nothing until the points are farther apart than slack, then a soft pull on the
// excess. With 1.79 ft of slack, points 2 ft apart give a depth of 0.21.
void bike_tether(dBodyID a, const float point_a[3], dBodyID b, const float point_b[3], float slack) {
  V3 pa = body_point(a, v3_from(point_a));
  V3 pb = body_point(b, v3_from(point_b));
  V3 d = pb - pa;
  float l = v3_len(d);
  if (!(l > slack)) return;
  float p[3], n[3];
  v3_store(p, pa);
  v3_store(n, d);
  contact_joint_add(a, b, p, n, l - slack, CONTACT_MODE_SOFT, 0, TETHER_K, TETHER_C, nullptr);
}

void bike_body_pull_toward(dBodyID body, float strength, const float target[3]) {
  V3 e = body_lvel(body) - v3_from(target);
  float l2 = v3_len2(e);
  if (!(l2 >= 0.0625f)) return;
  float l = std::sqrt(l2);
  // Differences under 0.25 ft/s are ignored, and full strength is reached at 1.5 ft/s; at 0.75 it
  // is 0.4 of it. Vertical speed counts toward the length, but the force is horizontal.
  float b = clampf((l - 0.25f) * 0.8f, 0, 1);
  float s = b * strength / l;
  dBodyAddForce(body, -e.x * s, 0, -e.z * s);
}

void bike_check_bail(Rider *r) {
  if (r->crash_timer != 0) return;
  // A recovery above 1000 is a grace period, counted down by update_recovery.
  if (!(r->crash_timer < 1 && r->recovery <= 1000)) return;
  dBodyID rider = r->bodies[BODY_RIDER];
  V3 v = body_lvel(rider);
  V3 rel = v - body_point_vel(r->bodies[BODY_FRAME], body_pos(rider));
  // The slot still holds the velocity from four ticks ago, because bike_step overwrites it only at
  // the end. The quarter averages the acceleration over those ticks, and the 32 adds the support
  // felt at rest.
  int slot = race_tick & 3;
  V3 felt = (v - v3_from(r->rider_vel_history[slot])) * (0.25f / TICK_SECONDS) + v3(0, 32, 0);
  if (v3_len2(rel) > BAIL_RELATIVE_SPEED2 || v3_len2(felt) > BAIL_ACCELERATION2) bike_bail(r);
}

// Forces between joined bodies should cancel over the whole rig. What the last step left over,
// taken about the frame's position, is applied to the frame in reverse.
void bike_apply_joint_feedback(Rider *r) {
  if (race_tick <= 1 || r->crash_timer >= 1) return;
  V3 p = body_pos(r->bodies[BODY_FRAME]);
  V3 force = v3(0, 0, 0), torque = v3(0, 0, 0);
  for (int i = 0; i < RIDER_JOINTS; i++) {
    dBodyID b1 = dJointGetBody(r->joints[i], 0), b2 = dJointGetBody(r->joints[i], 1);
    // A joint missing a body, such as the seat after a bail, means no correction at all in this
    // tick.
    if (!b1 || !b2) return;
    const dJointFeedback &fb = r->joint_feedback[i];
    V3 f1 = v3_from(fb.f1), f2 = v3_from(fb.f2);
    force = force + f1 + f2;
    torque = torque + v3_from(fb.t1) + v3_cross(body_pos(b1) - p, f1) + v3_from(fb.t2) +
             v3_cross(body_pos(b2) - p, f2);
  }
  if (!v3_finite(force) || !v3_finite(torque)) return;
  body_add_force(r->bodies[BODY_FRAME], -force);
  body_add_torque(r->bodies[BODY_FRAME], -torque);
}

void bike_step(Rider *r, int simulated) {
  if (!simulated) {
    // Forces already collected are dropped, so they don't act in a later step.
    for (int i = 0; i < RIDER_BODIES; i++) {
      dBodySetForce(r->bodies[i], 0, 0, 0);
      dBodySetTorque(r->bodies[i], 0, 0, 0);
    }
    return;
  }
  update_recovery(r);
  bike_check_bail(r);
  if (r->crash_timer > 0) crash_step(r);

  // The low-speed helpers overwrite these inputs for the steps below; the copies go back at the
  // end so that the help doesn't build up from tick to tick.
  float dab = r->dab, front_brake = r->front_brake, rear_brake = r->rear_brake;
  float v = v3_len(body_lvel(r->bodies[BODY_FRAME]));
  if (r->back_up > 0 && v < BIKE_SLOW_SPEED)
    back_up_step(r);
  else if ((r->flags & RIDER_FLAG_AUTO_DAB) && v <= r->max_dab_speed)
    auto_dab_step(r, v);

  rider_springs(r);
  fork_step(r);
  shock_step(r);
  bike_steer_step(r);
  bike_drivetrain_step(r);
  bike_steering_damping(r);
  bike_apply_joint_feedback(r);
  bike_dab_assist(r);

  r->dab = dab;
  r->front_brake = front_brake;
  r->rear_brake = rear_brake;
  rider_update_feet(r);
  // Must come after bike_check_bail, which needs the older value in this slot.
  v3_store(r->rider_vel_history[race_tick & 3], body_lvel(r->bodies[BODY_RIDER]));
}
