#include "bike/engine.h"

#include <cmath>

#include "bike/bike_vec.h"
#include "bike/physics.h"
#include "bike/rider.h"

namespace {

constexpr float PI_F = 3.14159265358979323846f;
constexpr float TWO_PI_F = 2.0f * PI_F;
// Torque points are 500 rpm apart.
constexpr int TORQUE_POINTS = 50;
// Spring and damper of the drivetrain between crankshaft and rear wheel.
constexpr float DRIVE_DAMPING = 0.75f;
constexpr float DRIVE_STIFFNESS = 7500.0f;
// Wind-up the fully engaged clutch holds before it slips: a quarter turn
// of the wheel relative to the crank's idea of it.
constexpr float CLUTCH_SLIP_ANGLE = 0.7853982f;
// The automatic clutch engages over this many rpm above its threshold.
constexpr float CLUTCH_BAND_RPM = 2000.0f;
// Slower than this at the contact point (squared) a wheel grips.
constexpr float GRIP_SPEED2 = 4.0f;

float wrap_once(float a) {
  if (a > PI_F) return a - TWO_PI_F;
  if (a < -PI_F) return a + TWO_PI_F;
  return a;
}

float wrap_all(float a) {
  if (!std::isfinite(a)) return 0.0f;
  while (a > PI_F) a -= TWO_PI_F;
  while (a < -PI_F) a += TWO_PI_F;
  return a;
}

float contact_speed2(const WheelContact &w) {
  const float *v = w.contact.velocity;
  return v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
}

// The automatic clutch limit on the lever's engagement at this rpm.
float clutch_band(const Rider *r, float rpm) {
  float a = r->auto_clutch_rpms;
  if (rpm <= a + CLUTCH_BAND_RPM) return std::fmin(r->clutch, clampf((rpm - a) / CLUTCH_BAND_RPM, 0, 1));
  return r->clutch;
}

void auto_shift(Rider *r, float ratio) {
  if (!(r->flags & RIDER_FLAG_AUTO_SHIFT)) return;
  if (dJointGetHingeAngle(r->joints[JOINT_SWINGARM]) >= -0.01) return;
  if (race_tick % 32 != 0) return;
  if (r->rear_wheel.contact.depth > 0 && contact_speed2(r->rear_wheel) > GRIP_SPEED2) return;
  float w = ratio * (float)dJointGetHingeAngleRate(r->joints[JOINT_REAR_AXLE]) * ENGINE_RPM_PER_RAD_S;
  int g = r->gear;
  if (w < r->model.downshift_rpm)
    g--;
  else if (w > r->model.upshift_rpm)
    g++;
  else
    return;
  if (g < 0) g = 0;
  if (g > 5) g = 5;
  while (g > 0 && r->model.gear_ratios[g] <= 0) g--;
  r->gear = g;
}

void set_brake(dJointID hinge, float torque) {
  dJointSetHingeParam(hinge, dParamVel, 0);
  dJointSetHingeParam(hinge, dParamFMax, torque);
}

}  // namespace

float bike_rpm(const Rider *rider) { return rider->engine_speed * ENGINE_RPM_PER_RAD_S; }

float bike_engine_torque(const Rider *r) {
  float x = bike_rpm(r) * 0.002f + 0.5f;
  int i = 0;
  if (x >= TORQUE_POINTS - 1)
    i = TORQUE_POINTS - 1;
  else if (x > 0)
    i = (int)x;
  float closed = r->model.torque_closed[i];
  float t = closed + (r->model.torque_open[i] - closed) * r->throttle;
  if ((r->flags & RIDER_FLAG_STOP_WHEELIES_REAR) && r->front_wheel.contact.depth <= 0 &&
      r->rear_wheel.contact.depth > 0 && t > 0) {
    V3 w = body_from_world(r->bodies[BODY_FRAME], body_avel(r->bodies[BODY_FRAME]));
    if (w.x > -1.0f / 32.0f) t = 0;
  }
  return t;
}

float bike_overall_ratio(const Rider *r) {
  int g = r->gear < 0 ? 0 : r->gear > 5 ? 5 : r->gear;
  return r->model.gear_ratios[g] * r->model.primary_ratio * r->final_drive;
}

float bike_clutch_engagement(const Rider *r) { return clutch_band(r, bike_rpm(r)); }

void bike_drivetrain_step(Rider *r) {
  float torque = bike_engine_torque(r);
  float rpm = bike_rpm(r);
  float ratio = bike_overall_ratio(r);
  auto_shift(r, ratio);
  ratio = bike_overall_ratio(r);

  dJointID axle = r->joints[JOINT_REAR_AXLE];
  float a = (float)dJointGetHingeAngle(axle);
  float wheel_rate = (float)dJointGetHingeAngleRate(axle);
  // A model without a usable ratio (no gear at all) has nothing to couple:
  // the engine then only runs on its own torque.
  if (!(ratio > 1e-6f) || !std::isfinite(ratio)) {
    float s = r->engine_speed + TICK_SECONDS * torque / r->engine_inertia;
    r->engine_speed = std::isfinite(s) ? s : 0.0f;
  } else {
    float delta = wrap_once(r->drive_windup - a);
    float c = clutch_band(r, rpm);
    float tau = (r->engine_speed - ratio * wheel_rate) * DRIVE_DAMPING + delta * DRIVE_STIFFNESS;
    // Engine braking goes through the lever alone: the automatic band only
    // keeps a slow engine from driving the wheel.
    if (tau < 0) c = r->clutch;
    float slip = c * CLUTCH_SLIP_ANGLE;
    if (delta > slip)
      r->drive_windup = a + slip;
    else if (delta < -slip)
      r->drive_windup = a - slip;
    float coupled = c * c * tau;
    dBodyAddRelTorque(r->bodies[BODY_REAR_WHEEL], -coupled, 0, 0);
    dBodyAddRelTorque(r->bodies[BODY_FRAME], coupled, 0, 0);
    float s = r->engine_speed + TICK_SECONDS * (torque - coupled / ratio) / r->engine_inertia;
    r->engine_speed = std::isfinite(s) ? s : 0.0f;
    r->drive_windup = wrap_all(r->drive_windup + TICK_SECONDS * r->engine_speed / ratio);
  }

  float front = r->brake_torque * r->front_brake;
  if (r->front_wheel.contact.depth > 0) {
    if ((r->flags & RIDER_FLAG_FRONT_ANTILOCK) && contact_speed2(r->front_wheel) > GRIP_SPEED2) front = 0;
    if ((r->flags & RIDER_FLAG_STOP_WHEELIES_FRONT) && r->rear_wheel.contact.depth <= 0) front = 0;
  }
  set_brake(r->joints[JOINT_FRONT_AXLE], front);
  float rear = r->rear_brake_torque * r->rear_brake;
  if ((r->flags & RIDER_FLAG_REAR_ANTILOCK) && r->rear_wheel.contact.depth > 0 &&
      contact_speed2(r->rear_wheel) > GRIP_SPEED2)
    rear = 0;
  set_brake(r->joints[JOINT_REAR_AXLE], rear);
}
