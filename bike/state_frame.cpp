/*
 * Packs a bike's rigid-body state into a small byte frame, rebuilds the bodies from such a frame,
 * and keeps a ring of recent frames for each rider slot. frame_pack reads body poses and joint
 * positions; frame_unpack places the bodies from the frame outward and derives velocities from the
 * change since the last unpack. snapshot_append fills a ring and snapshot_frame_at answers for a
 * tick with a stored frame, a blend from frame_interpolate or a fresh pack. snapshot_reset must
 * run before a ring is used, because zeroed ticks would read as frames of tick 0. bike_extrapolate
 * moves a bike onward from prev_pos when there is no frame to place it.
 */
#include "bike/state_frame.h"

#include <cmath>
#include <cstring>

#include "bike/bailed_feet.h"
#include "bike/bike_pose.h"
#include "bike/bike_vec.h"
#include "bike/physics.h"
#include "bike/rider.h"
#include "bike/rider_pose.h"
#include "terrain/terrain.h"

// Shares its slot and ring indices with snapshot_ticks, which says which tick an entry holds, or
// -1 for an empty one.
unsigned char snapshot_frames[MAX_RIDERS][SNAPSHOT_RING_SIZE][FRAME_SIZE_V5];
int32_t snapshot_ticks[MAX_RIDERS][SNAPSHOT_RING_SIZE];
// A ring index, not a tick.
int32_t snapshot_newest[MAX_RIDERS];

namespace {

constexpr double PI = 3.14159265358979323846;

// Values are put on the nearest step of their range: a value read back
// from a frame lies exactly on a step, and the rigid-body engine returns it
// a few ulps off (the engine speed passes through a float), so truncating
// would drop it a step whenever it came back a hair low. Rounded, a frame
// that is packed, unpacked and packed again keeps its bytes.
constexpr double QUANT_SLACK = 0.5;

// The 64-bit one keeps the shift defined even for 32 bits.
uint32_t max_of(int bits) { return (uint32_t)((1ull << bits) - 1); }

uint32_t quantise(double fraction, int bits) {
  if (!(fraction > 0)) fraction = 0;  // NaN too
  if (fraction > 1) fraction = 1;
  // Half a step is added before the floor: with 8 bits a fraction of 0.5 is 127.5 and becomes 128.
  double q = std::floor(fraction * max_of(bits) + QUANT_SLACK);
  return q > max_of(bits) ? max_of(bits) : (uint32_t)q;
}

// An empty or reversed range gives 0 rather than a division by zero. Values outside the range give
// fractions outside 0..1, which quantise clamps.
double range_fraction(double v, double lo, double hi) {
  if (!(hi > lo)) return 0;
  return (v - lo) / (hi - lo);
}

// Both ends of the range come back exactly, but the middle does not: zero steering packs as 128
// and reads back as about 0.003 rad.
double dequantise(uint32_t q, int bits, double lo, double hi) {
  return lo + (double)q / max_of(bits) * (hi - lo);
}

// Lowest byte first whatever the machine's own byte order, matching get.
void put(unsigned char *p, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; i++) p[i] = (unsigned char)(v >> (8 * i));
}

uint32_t get(const unsigned char *p, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; i++) v |= (uint32_t)p[i] << (8 * i);
  return v;
}

// The world's extent and floor that frame positions are measured over.
void world_range(double *extent, double *floor) {
  *extent = terrain && terrain->extent > 0 ? terrain->extent : 1.0;
  *floor = terrain ? terrain->min_height : 0.0;
}

// A quaternion of length zero becomes the identity, w being the first component.
void normalise4(double q[4]) {
  double l = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
  if (l > 0) {
    l = 1.0 / std::sqrt(l);
    for (int i = 0; i < 4; i++) q[i] *= l;
  } else {
    q[0] = 1;
    q[1] = q[2] = q[3] = 0;
  }
}

void quat_decode(const unsigned char *p, double q[4]) {
  for (int i = 0; i < 4; i++) q[i] = dequantise(get(p + 2 * i, 2), 16, -1, 1);
}

// The quantised components of a unit quaternion. The grid points do not
// lie on the unit sphere, and the engine normalises what it is given, so
// the components are settled on the grid point that normalises back to
// itself: a frame read into a rig packs again to the same bytes.
void quat_encode(unsigned char *p, const double q[4]) {
  uint32_t b[4];
  for (int i = 0; i < 4; i++) b[i] = quantise((q[i] + 1) * 0.5, 16);
  // Each round decodes, normalises and quantises again until no component moves. The limit ends
  // the loop if the grid points keep changing, and the last ones are then stored.
  for (int round = 0; round < 16; round++) {
    double d[4];
    for (int i = 0; i < 4; i++) d[i] = dequantise(b[i], 16, -1, 1);
    normalise4(d);
    uint32_t n[4];
    int same = 1;
    for (int i = 0; i < 4; i++) {
      n[i] = quantise((d[i] + 1) * 0.5, 16);
      same &= n[i] == b[i];
    }
    if (same) break;
    memcpy(b, n, sizeof b);
  }
  for (int i = 0; i < 4; i++) put(p + 2 * i, b[i], 2);
}

void body_quat(dBodyID b, double q[4]) {
  const dReal *r = dBodyGetQuaternion(b);
  for (int i = 0; i < 4; i++) q[i] = r[i];
}

// Places body x at body b's world point of the body-relative vector d.
void place_relative(dBodyID x, dBodyID b, const double d[3]) {
  // ODE uses b's current position and rotation here, so b must already be in its final pose. That
  // fixes the order of the steps in frame_unpack.
  dVector3 w;
  dBodyGetRelPointPos(b, d[0], d[1], d[2], w);
  dBodySetPosition(x, w[0], w[1], w[2]);
}

// Reference position of body i minus that of body j.
void reference_offset(const Rider *r, int i, int j, double out[3]) {
  // Taken from the model's reference pose and not from the moving bodies, so errors do not build
  // up from one unpack to the next.
  double a[3], b[3];
  bike_reference_position(r, i, a);
  bike_reference_position(r, j, b);
  for (int k = 0; k < 3; k++) out[k] = a[k] - b[k];
}

// The turn is multiplied on the right, which makes the axis one of the body's own coordinates
// rather than the world's.
void quat_times_axis_angle(dQuaternion out, const dReal *q, double x, double y, double z,
                           double angle) {
  dQuaternion r;
  dQFromAxisAndAngle(r, x, y, z, angle);
  dQMultiply0(out, q, r);
}

// (crash_timer x 15 - 15) / 127 reads back through (n x 127 + 14) / 15 + 1:
// the rounding up keeps every nibble through a pack, unpack and pack.
int crash_nibble(int crash_timer) {
  if (crash_timer > 1000) crash_timer = 1000;  // far past the top nibble
  // A timer of 64 gives 945 / 127 = 7, which reads back as 61 and packs to 7 again; 128 and above
  // give 15.
  int n = (crash_timer * 15 - 15) / 127;
  return n < 0 ? 0 : n > 15 ? 15 : n;
}
// Nibble 0 gives 1, so a rider unpacked as crashed has a timer above zero, which is what marks the
// crash elsewhere.
int crash_timer_of(int nibble) { return (nibble * 127 + 14) / 15 + 1; }

// A wheel angle over [-pi, pi]: the top step is the same angle as the
// bottom one, and the engine gives it back as -pi, so it is written as 0.
unsigned char wheel_byte(double angle) {
  uint32_t q = quantise(range_fraction(angle, -PI, PI), 8);
  return (unsigned char)(q == 255 ? 0 : q);
}

}  // namespace

// 0 tells the caller that the version has no known layout; frame_unpack itself makes no such check
// and reads anything but 4 as version 5.
int frame_size(int version) {
  if (version == 4) return FRAME_SIZE_V4;
  if (version == 5) return FRAME_SIZE_V5;
  return 0;
}

// Writes the version 5 layout: frame position at byte 0, rotation at 9, steering, swingarm and
// fork at 17 to 19, rider offset at 20, rider rotation at 26, wheels at 34 and 35, state at 36,
// engine speed at 37. frame_unpack and frame_interpolate repeat these offsets and must change
// together with it.
void frame_pack(const Rider *r, unsigned char out[FRAME_SIZE_V5]) {
  const BikeModel *m = &r->model;
  double extent, floor;
  world_range(&extent, &floor);
  const dReal *fp = dBodyGetPosition(r->bodies[BODY_FRAME]);
  const dReal *rp = dBodyGetPosition(r->bodies[BODY_RIDER]);
  put(out + 0, quantise(range_fraction(fp[0], 0, extent), 24), 3);
  // Height counts from the terrain's floor over the same extent as x and z; a position outside is
  // stored at the nearest edge.
  put(out + 3, quantise(range_fraction(fp[1], floor, floor + extent), 24), 3);
  put(out + 6, quantise(range_fraction(fp[2], 0, extent), 24), 3);
  double q[4];
  body_quat(r->bodies[BODY_FRAME], q);
  quat_encode(out + 9, q);

  double steer = dJointGetHingeAngle(r->joints[JOINT_STEERING]);
  out[17] = (unsigned char)quantise(range_fraction(steer, -PI / 4, PI / 4), 8);
  double swing = dJointGetHingeAngle(r->joints[JOINT_SWINGARM]);
  // Swingarm and fork run from minus their travel to 0, so byte 255 is the zero position and byte
  // 0 full travel.
  out[18] = (unsigned char)quantise(range_fraction(swing, -m->swingarm_travel, 0), 8);
  double fork = dJointGetSliderPosition(r->joints[JOINT_FORK_SLIDER]);
  out[19] = (unsigned char)quantise(range_fraction(fork, -m->fork_travel, 0), 8);

  // The rider is stored as an offset from the frame along world axes, at most 16 either way, so 16
  // bits give steps of about 0.0005.
  for (int k = 0; k < 3; k++)
    put(out + 20 + 2 * k, quantise(range_fraction(rp[k] - fp[k], -16, 16), 16), 2);
  body_quat(r->bodies[BODY_RIDER], q);
  quat_encode(out + 26, q);

  out[34] = wheel_byte(dJointGetHingeAngle(r->joints[JOINT_FRONT_AXLE]));
  out[35] = wheel_byte(dJointGetHingeAngle(r->joints[JOINT_REAR_AXLE]));

  int state;
  if (r->crash_timer > 0) {
    // A low part of 7 marks a crash, and the high nibble then carries the crash time in place of
    // the throttle.
    state = 7 | crash_nibble(r->crash_timer) << 4;
  } else {
    // Clamped to 6 at most so that a gear can never look like the crash mark 7.
    int gear = r->gear < 0 ? 0 : r->gear > 6 ? 6 : r->gear;
    // Truncated; the hair of slack keeps an unpacked n / 15 at n.
    double th = r->throttle * 15.0 + 1e-3;
    int throttle = th > 0 ? (th < 15 ? (int)th : 15) : 0;  // NaN too
    // Gear 3 with a dab and full throttle gives 3 | 8 | 240 = 251.
    state = gear | (r->dab_position > 0 ? 8 : 0) | throttle << 4;
  }
  out[36] = (unsigned char)state;

  // Radians per second become revolutions per minute; over 0..32768 one step is about half a
  // revolution per minute.
  double rpm = r->engine_speed * 60.0 / (2 * PI);
  put(out + 37, quantise(range_fraction(rpm, 0, 32768), 16), 2);
}

// Sets the bodies directly, parent before child, then the rider state and at last the velocities.
// steps is the number of ticks since prev_pos was stored; with 0 or less, the velocities are left
// as they were.
void frame_unpack(Rider *r, const unsigned char *f, int version, int steps) {
  const BikeModel *m = &r->model;
  dBodyID *b = r->bodies;
  int started = race_tick > 0;
  float before[RIDER_BODIES][4];
  if (started)
    for (int i = 0; i < RIDER_BODIES; i++) {
      // The rotations must be saved before they are overwritten, as they are the starting point of
      // the angular velocities below. Positions need no copy, since prev_pos holds them.
      const dReal *q = dBodyGetQuaternion(b[i]);
      for (int k = 0; k < 4; k++) before[i][k] = (float)q[k];
    }

  // Frame.
  double extent, floor;
  world_range(&extent, &floor);
  double fp[3] = {dequantise(get(f + 0, 3), 24, 0, extent),
                  dequantise(get(f + 3, 3), 24, floor, floor + extent),
                  dequantise(get(f + 6, 3), 24, 0, extent)};
  double q[4];
  quat_decode(f + 9, q);
  dBodySetPosition(b[BODY_FRAME], fp[0], fp[1], fp[2]);
  dBodySetQuaternion(b[BODY_FRAME], q);
  // Points into the frame body, so it gives the rotation as ODE normalised it; it is used as the
  // parent rotation further down.
  const dReal *frame_q = dBodyGetQuaternion(b[BODY_FRAME]);

  // Fork upper, turned by the steering about the steering axis.
  double d[3];
  reference_offset(r, BODY_FORK_UPPER, BODY_FRAME, d);
  place_relative(b[BODY_FORK_UPPER], b[BODY_FRAME], d);
  double steer = dequantise(f[17], 8, -PI / 4, PI / 4);
  dQuaternion qq;
  // The steering axis runs from fork lower to fork upper in the model; ODE scales it to unit
  // length.
  quat_times_axis_angle(qq, frame_q, (double)m->fork_upper_pos[0] - m->fork_lower_pos[0],
                        (double)m->fork_upper_pos[1] - m->fork_lower_pos[1],
                        (double)m->fork_upper_pos[2] - m->fork_lower_pos[2], steer);
  dBodySetQuaternion(b[BODY_FORK_UPPER], qq);

  // Swingarm, turned about its pivot.
  double a = dequantise(f[18], 8, -m->swingarm_travel, 0);
  double sp[3], fr[3];
  bike_reference_position(r, BODY_SWINGARM, sp);
  bike_reference_position(r, BODY_FRAME, fr);
  const float *c = m->swingarm_pivot;
  // A turn about x through the pivot. With a = -0.1, a centre one unit toward +z of the pivot
  // rises by about 0.1 and moves in by 0.005. The rotation set below uses the same angle, so
  // position and direction agree.
  double ca = std::cos(a), sa = std::sin(a);
  double turned[3] = {sp[0], c[1] + ca * (sp[1] - c[1]) - sa * (sp[2] - c[2]),
                      c[2] + sa * (sp[1] - c[1]) + ca * (sp[2] - c[2])};
  for (int k = 0; k < 3; k++) d[k] = turned[k] - fr[k];
  place_relative(b[BODY_SWINGARM], b[BODY_FRAME], d);
  quat_times_axis_angle(qq, frame_q, 1, 0, 0, a);
  dBodySetQuaternion(b[BODY_SWINGARM], qq);

  // Fork lower, slid along the fork toward the upper.
  double t = dequantise(f[19], 8, -m->fork_travel, 0);
  // u points from upper to lower and t is zero or negative, so adding u times t shortens the fork.
  // Coinciding points have no direction and leave the offset unchanged.
  double u[3] = {(double)m->fork_lower_pos[0] - m->fork_upper_pos[0],
                 (double)m->fork_lower_pos[1] - m->fork_upper_pos[1],
                 (double)m->fork_lower_pos[2] - m->fork_upper_pos[2]};
  double ul = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
  reference_offset(r, BODY_FORK_LOWER, BODY_FORK_UPPER, d);
  for (int k = 0; k < 3; k++) d[k] += ul > 0 ? u[k] / ul * t : 0;
  place_relative(b[BODY_FORK_LOWER], b[BODY_FORK_UPPER], d);
  dBodySetQuaternion(b[BODY_FORK_LOWER], dBodyGetQuaternion(b[BODY_FORK_UPPER]));

  // Rider body.
  const unsigned char *tail;
  // Version 4 knows the rider only as a travel along one axis, turned with the frame; version 5
  // gives a free position and rotation. The fields after it are the same but start at 21 or 34,
  // which tail hides from the code below.
  if (version == 4) {
    double travel = dequantise(f[20], 8, m->rider_travel_range[0], m->rider_travel_range[1]);
    const float *ax = m->rider_travel_axis;
    double al = std::sqrt((double)ax[0] * ax[0] + (double)ax[1] * ax[1] + (double)ax[2] * ax[2]);
    reference_offset(r, BODY_RIDER, BODY_FRAME, d);
    for (int k = 0; k < 3; k++) d[k] += al > 0 ? ax[k] / al * travel : 0;
    place_relative(b[BODY_RIDER], b[BODY_FRAME], d);
    dBodySetQuaternion(b[BODY_RIDER], frame_q);
    tail = f + 21;
  } else {
    double rp[3];
    for (int k = 0; k < 3; k++) rp[k] = fp[k] + dequantise(get(f + 20 + 2 * k, 2), 16, -16, 16);
    dBodySetPosition(b[BODY_RIDER], rp[0], rp[1], rp[2]);
    quat_decode(f + 26, q);
    dBodySetQuaternion(b[BODY_RIDER], q);
    tail = f + 34;
  }

  // Wheels, turned on their axles.
  reference_offset(r, BODY_FRONT_WHEEL, BODY_FORK_LOWER, d);
  place_relative(b[BODY_FRONT_WHEEL], b[BODY_FORK_LOWER], d);
  quat_times_axis_angle(qq, dBodyGetQuaternion(b[BODY_FORK_LOWER]), -1, 0, 0,
                        dequantise(tail[0], 8, -PI, PI));
  dBodySetQuaternion(b[BODY_FRONT_WHEEL], qq);
  reference_offset(r, BODY_REAR_WHEEL, BODY_SWINGARM, d);
  place_relative(b[BODY_REAR_WHEEL], b[BODY_SWINGARM], d);
  quat_times_axis_angle(qq, dBodyGetQuaternion(b[BODY_SWINGARM]), -1, 0, 0,
                        dequantise(tail[1], 8, -PI, PI));
  dBodySetQuaternion(b[BODY_REAR_WHEEL], qq);

  // State byte.
  int state = tail[2];
  int dab = state & 8;
  if ((state & 7) == 7) {
    // Only the first crash frame does this. crash_timer must still be 0 here, or
    // rider_feet_targets would blend toward the free feet that are about to be set.
    if (r->crash_timer == 0) {
      // The feet let go where the drawn rider had them.
      const dReal *hips = dBodyGetPosition(b[BODY_RIDER]);
      float feet[2][3];
      for (int i = 0; i < 2; i++)
        for (int k = 0; k < 3; k++) feet[i][k] = (float)hips[k];
      rider_feet_targets(r, feet[0], nullptr, feet[1], nullptr);
      for (int i = 0; i < 2; i++) {
        dVector3 v;
        // Gives each foot the rider body's speed at that point. The body still has its earlier
        // velocities, since new ones are set near the end.
        dBodyGetPointVel(b[BODY_RIDER], feet[i][0], feet[i][1], feet[i][2], v);
        for (int k = 0; k < 3; k++) {
          r->feet[i].position[k] = feet[i][k];
          r->feet[i].velocity[k] = (float)v[k];
        }
      }
    }
    // Attaching to no bodies takes the seat joint out of action, so the rider is no longer held to
    // the frame.
    dJointAttach(r->joints[JOINT_RIDER], nullptr, nullptr);
    r->throttle = 0;
    dab = 1;
    r->crash_timer = crash_timer_of(state >> 4);
  } else {
    if (r->crash_timer > 0) {
      // The seat joint is made again at the reference pose, so the rider
      // goes back where the frame says.
      dVector3 got_p;
      dQuaternion got_q;
      // The ODE pointers lead into the body itself and would show the reference pose after the
      // next calls, so the values are copied out first.
      memcpy(got_p, dBodyGetPosition(b[BODY_RIDER]), sizeof(dReal) * 3);
      memcpy(got_q, dBodyGetQuaternion(b[BODY_RIDER]), sizeof got_q);
      reference_offset(r, BODY_RIDER, BODY_FRAME, d);
      place_relative(b[BODY_RIDER], b[BODY_FRAME], d);
      dBodySetQuaternion(b[BODY_RIDER], frame_q);
      dJointAttach(r->joints[JOINT_RIDER], b[BODY_RIDER], b[BODY_FRAME]);
      dBodySetPosition(b[BODY_RIDER], got_p[0], got_p[1], got_p[2]);
      dBodySetQuaternion(b[BODY_RIDER], got_q);
    }
    r->crash_timer = 0;
    int gear = state & 7;
    // A gear without a positive ratio falls back to the next lower one: with ratios for 1 to 4,
    // gear 5 becomes 4. The search ends at 0.
    if (gear > 5) gear = 5;
    while (gear > 0 && r->model.gear_ratios[gear] <= 0) gear--;
    r->gear = gear;
    float th = (float)(state >> 4) / 15.0f;
    r->throttle = th < 0 ? 0 : th > 1 ? 1 : th;
  }

  rider_update_feet(r);
  // A frame only says whether a foot is down, so the movement is built up here over successive
  // unpacks, up to 1.
  if (dab) r->dab_position = std::fmin(1.0f, r->dab_position + 8 * TICK_SECONDS);

  r->engine_speed = (float)(dequantise(get(tail + 3, 2), 16, 0, 32768) * 2 * PI / 60.0);

  // Before the race has started there is no earlier pose to measure from, so no velocities are
  // derived.
  if (steps > 0 && started) {
    for (int i = 0; i < RIDER_BODIES; i++) {
      const dReal *p = dBodyGetPosition(b[i]);
      float scale = 1.0f / (steps * TICK_SECONDS);
      dBodySetLinearVel(b[i], (p[0] - r->prev_pos[i][0]) * scale,
                        (p[1] - r->prev_pos[i][1]) * scale, (p[2] - r->prev_pos[i][2]) * scale);
      const dReal *nq = dBodyGetQuaternion(b[i]);
      float to[4] = {(float)nq[0], (float)nq[1], (float)nq[2], (float)nq[3]};
      float w[3];
      // The result is already per second for a single tick, so it is divided by steps alone, while
      // the linear part divides by steps times the tick.
      bike_rotation_between(w, before[i], to);
      dBodySetAngularVel(b[i], w[0] / steps, w[1] / steps, w[2] / steps);
    }
  }
  // Comes after the velocity loop, which needs the old positions. It runs even when no velocity
  // was set, so the next unpack and bike_extrapolate have a base.
  for (int i = 0; i < RIDER_BODIES; i++) {
    const dReal *p = dBodyGetPosition(b[i]);
    for (int k = 0; k < 3; k++) r->prev_pos[i][k] = (float)p[k];
  }
}

// ---------------------------------------------------------------------------
// Rotations
// ---------------------------------------------------------------------------

void bike_quat_to_matrix(float m[9], float w, float x, float y, float z) {
  // Row by row, mapping body to world; the formula holds only for a unit quaternion.
  m[0] = 1 - 2 * (y * y + z * z);
  m[1] = 2 * (x * y - w * z);
  m[2] = 2 * (x * z + w * y);
  m[3] = 2 * (x * y + w * z);
  m[4] = 1 - 2 * (x * x + z * z);
  m[5] = 2 * (y * z - w * x);
  m[6] = 2 * (x * z - w * y);
  m[7] = 2 * (y * z + w * x);
  m[8] = 1 - 2 * (x * x + y * y);
}

// Finds the rotation vector that takes v to v + d about the given axis. For v = (1, 0, 0), axis
// (0, 0, 2) and d = (-1, 1, 0) the result is (0, 0, 1.57), a quarter turn.
void bike_axis_angle(float out[3], const float axis[3], const float vin[3], const float d[3]) {
  float n[3] = {axis[0], axis[1], axis[2]};
  float nn = dot3(n, n);
  float v[3] = {vin[0], vin[1], vin[2]};
  if (nn > 0) {
    float s = dot3(v, n) / nn;
    // The part of v along the axis does not turn and would make the measured angle too small.
    for (int k = 0; k < 3; k++) v[k] -= n[k] * s;
  }
  float len = std::sqrt(nn);
  if (len > 0)
    for (int k = 0; k < 3; k++) n[k] /= len;
  float nv[3];
  cross3(nv, n, v);
  // The axis may come with either sign; it is turned so that a positive angle moves v the way d
  // points.
  if (dot3(nv, d) < 0)
    for (int k = 0; k < 3; k++) n[k] = -n[k];
  float e[3] = {v[0] + d[0], v[1] + d[1], v[2] + d[2]};
  float lv = std::sqrt(dot3(v, v)), le = std::sqrt(dot3(e, e));
  // A vector without length gives cosine 1 and so no rotation. The clamp on the next step keeps
  // rounding from sending acos a value beyond 1, which would be NaN.
  float cosine = lv > 0 && le > 0 ? dot3(v, e) / (lv * le) : 1.0f;
  cosine = cosine < -1 ? -1 : cosine > 1 ? 1 : cosine;
  float angle = std::acos(cosine);
  for (int k = 0; k < 3; k++) out[k] = n[k] * angle;
}

// As a body turns, the tips of its axes move square to the rotation axis, so the cross product of
// two such movements lies along it. The angle then comes from one of the two axes.
void bike_rotation_between(float out[3], const float qa[4], const float qb[4]) {
  float A[9], B[9];
  bike_quat_to_matrix(A, qa[0], qa[1], qa[2], qa[3]);
  bike_quat_to_matrix(B, qb[0], qb[1], qb[2], qb[3]);
  float a[3][3], dd[3][3];
  for (int i = 0; i < 3; i++)
    for (int k = 0; k < 3; k++) {
      // Column i of a matrix is the world direction of body axis i; dd is how far that direction
      // moved.
      a[i][k] = A[3 * k + i];
      dd[i][k] = B[3 * k + i] - A[3 * k + i];
    }
  float c01[3], c12[3], c20[3];
  cross3(c01, dd[0], dd[1]);
  cross3(c12, dd[1], dd[2]);
  cross3(c20, dd[2], dd[0]);
  float l01 = dot3(c01, c01), l12 = dot3(c12, c12), l20 = dot3(c20, c20);
  // No movement means no rotation, and there is no axis to be found.
  if (l01 == 0 && l12 == 0 && l20 == 0) {
    out[0] = out[1] = out[2] = 0;
    return;
  }
  // The longest of the three products is the least disturbed by rounding, for instance when one
  // body axis lies along the rotation axis and hardly moves.
  if (l01 >= l12 && l01 >= l20) bike_axis_angle(out, c01, a[0], dd[0]);
  else if (l01 > l12 || l12 < l20) bike_axis_angle(out, c20, a[2], dd[2]);
  else bike_axis_angle(out, c12, a[1], dd[1]);
  // Turns the angle into radians per second, as if the whole turn took one tick.
  for (int k = 0; k < 3; k++) out[k] /= TICK_SECONDS;
}

// ---------------------------------------------------------------------------
// Snapshot rings
// ---------------------------------------------------------------------------

void snapshot_reset(void) {
  for (int s = 0; s < MAX_RIDERS; s++) {
    // -1 lies below any race tick, so the backward walk in snapshot_frame_at stops at an empty
    // entry.
    for (int i = 0; i < SNAPSHOT_RING_SIZE; i++) snapshot_ticks[s][i] = -1;
    snapshot_newest[s] = 0;
  }
}

// Ticks must arrive in rising order, because snapshot_frame_at takes each older entry to hold a
// lower tick.
void snapshot_append(int slot, int tick, const unsigned char frame[FRAME_SIZE_V5]) {
  if (slot < 0 || slot >= MAX_RIDERS) return;
  int n = snapshot_newest[slot];
  // A second frame for the newest tick is dropped and the first one kept.
  if (snapshot_ticks[slot][n] == tick) return;
  n = (n + 1) % SNAPSHOT_RING_SIZE;
  snapshot_newest[slot] = n;
  snapshot_ticks[slot][n] = tick;
  memcpy(snapshot_frames[slot][n], frame, FRAME_SIZE_V5);
}

void snapshot_frame_at(int slot, unsigned char out[FRAME_SIZE_V5], int tick) {
  if (slot < 0 || slot >= MAX_RIDERS) {
    memset(out, 0, FRAME_SIZE_V5);
    return;
  }
  const int32_t *ticks = snapshot_ticks[slot];
  int newest = snapshot_newest[slot];
  // Past the newest frame the newest is the best there is.
  if (ticks[newest] >= 0 && tick > ticks[newest]) {
    memcpy(out, snapshot_frames[slot][newest], FRAME_SIZE_V5);
    return;
  }
  // Walks back to the first entry older than tick; bi is then the frame before it and ci the one
  // after. With ticks 10, 14 and 18, asking for 16 stops at 14, and the blend is (16 - 14) / (18 -
  // 14) = 0.5. k stops the walk after one full round.
  int bi = newest, k = 0;
  while (k < SNAPSHOT_RING_SIZE && ticks[bi] >= tick) {
    bi = (bi + SNAPSHOT_RING_SIZE - 1) % SNAPSHOT_RING_SIZE;
    k++;
  }
  int ci = (bi + 1) % SNAPSHOT_RING_SIZE;
  int d = ticks[bi], e = ticks[ci];
  // A full ring walked to its end: its oldest frame is still an exact hit.
  if (k == SNAPSHOT_RING_SIZE && ticks[ci] == tick) {
    memcpy(out, snapshot_frames[slot][ci], FRAME_SIZE_V5);
    return;
  }
  // The ring is empty, or everything in it is later than tick, so the rig as it stands now is
  // packed; a slot without a rider gives zeros.
  if (k == SNAPSHOT_RING_SIZE || (d == -1 && e == -1)) {
    if (rider_table[slot]) frame_pack(rider_table[slot], out);
    else memset(out, 0, FRAME_SIZE_V5);
  } else if (d == -1 || tick >= e) {
    // Either nothing older is stored or the later frame is an exact hit, so it is copied without
    // blending.
    memcpy(out, snapshot_frames[slot][ci], FRAME_SIZE_V5);
  } else if (e <= d || tick <= d) {
    // Also takes ticks that are out of order, which keeps the divisor below above zero.
    memcpy(out, snapshot_frames[slot][bi], FRAME_SIZE_V5);
  } else {
    frame_interpolate(out, snapshot_frames[slot][bi], snapshot_frames[slot][ci],
                      (float)(tick - d) / (float)(e - d));
  }
}

namespace {

// Both frames use the same ranges, so blending these raw shares equals blending the decoded
// values, and the ranges need not be known here.
double fraction_at(const unsigned char *p, int bytes) {
  return (double)get(p, bytes) / max_of(8 * bytes);
}

void lerp_field(unsigned char *out, const unsigned char *a, const unsigned char *b, int bytes,
                double t) {
  double fa = fraction_at(a, bytes), fb = fraction_at(b, bytes);
  double v = fa + (fb - fa) * t;
  v = v < 0 ? 0 : v > 1 ? 1 : v;
  put(out, (uint32_t)std::floor(v * max_of(8 * bytes)), bytes);
}

void lerp_quat(unsigned char *out, const unsigned char *a, const unsigned char *b, double t) {
  double qa[4], qb[4];
  for (int i = 0; i < 4; i++) {
    qa[i] = 2 * fraction_at(a + 2 * i, 2) - 1;
    qb[i] = 2 * fraction_at(b + 2 * i, 2) - 1;
  }
  // q and -q are the same rotation; flipping one makes the blend take the shorter way round.
  if (qa[0] * qb[0] + qa[1] * qb[1] + qa[2] * qb[2] + qa[3] * qb[3] < 0)
    for (int i = 0; i < 4; i++) qa[i] = -qa[i];
  double q[4];
  for (int i = 0; i < 4; i++) q[i] = qa[i] + (qb[i] - qa[i]) * t;
  // A straight mix of two unit quaternions is shorter than 1 and has to be brought back to unit
  // length.
  normalise4(q);
  for (int i = 0; i < 4; i++) {
    double c = q[i] < -1 ? -1 : q[i] > 1 ? 1 : q[i];
    put(out + 2 * i, (uint32_t)std::floor((c + 1) * 0.5 * 65535), 2);
  }
}

// Decides which way the wheel went past the wrap: a rise of up to 7/8 of a turn counts as forward,
// a fall of up to 1/8 as backward. From 240 to 10 the fall is larger, so 240 is taken as -15, and
// halfway gives -2.5, stored as 252.
void lerp_wheel(unsigned char *out, unsigned char a, unsigned char b, double t) {
  double fa = a / 255.0, fb = b / 255.0;
  double d = fb - fa;
  if (d > 0.875) fb -= 1;
  if (d < -0.125) fa -= 1;
  double f = fa + (fb - fa) * t;
  if (f < 0) f += 1;
  f = f < 0 ? 0 : f > 1 ? 1 : f;
  *out = (unsigned char)std::floor(f * 255);
}

}  // namespace

void frame_interpolate(unsigned char out[FRAME_SIZE_V5], const unsigned char a[FRAME_SIZE_V5],
                       const unsigned char b[FRAME_SIZE_V5], float tf) {
  // Blends the packed bytes field by field in the version 5 layout, without needing a rig.
  double t = tf;
  for (int k = 0; k < 3; k++) lerp_field(out + 3 * k, a + 3 * k, b + 3 * k, 3, t);
  lerp_quat(out + 9, a + 9, b + 9, t);
  for (int k = 17; k < 20; k++) lerp_field(out + k, a + k, b + k, 1, t);
  for (int k = 0; k < 3; k++) lerp_field(out + 20 + 2 * k, a + 20 + 2 * k, b + 20 + 2 * k, 2, t);
  lerp_quat(out + 26, a + 26, b + 26, t);
  lerp_wheel(out + 34, a[34], b[34], t);
  lerp_wheel(out + 35, a[35], b[35], t);
  int la = a[36] & 15, lb = b[36] & 15;
  int low = (int)(la + (lb - la) * t);
  // The high nibble, throttle or crash time, is taken from the earlier frame unmixed.
  out[36] = (unsigned char)((a[36] & 0xF0) | (low & 15));
  lerp_field(out + 37, a + 37, b + 37, 2, t);
}

// Starts from prev_pos and leaves it unchanged, so calls with growing steps do not add up. The
// bodies keep their rotations and move together.
void bike_extrapolate(Rider *r, int steps) {
  const dReal *v = dBodyGetLinearVel(r->bodies[BODY_FRAME]);
  float s = steps * TICK_SECONDS;
  float D[3] = {(float)v[0] * s, (float)v[1] * s, (float)v[2] * s};
  float p[3];
  for (int k = 0; k < 3; k++) p[k] = r->prev_pos[BODY_REAR_WHEEL][k] + D[k];
  dVector3 down;
  // The lowest point of the rear wheel is taken along the frame's own down direction, so it leans
  // with the bike.
  dBodyVectorToWorld(r->bodies[BODY_FRAME], 0, -r->rear_wheel.torus_radius, 0, down);
  float qx = p[0] + (float)down[0], qy = p[1] + (float)down[1], qz = p[2] + (float)down[2];
  float shift = D[1];
  if (terrain) {
    float h = terrain_height_at(terrain, qx, qz);
    // If that point would be underground, the whole bike is raised by the difference: a fall of
    // 0.3 with the ground 0.2 above the point leaves a shift of -0.1. One shift for all bodies
    // keeps their distances.
    if (h > qy) shift += h - qy;
  }
  for (int i = 0; i < RIDER_BODIES; i++)
    dBodySetPosition(r->bodies[i], r->prev_pos[i][0] + D[0], r->prev_pos[i][1] + shift,
                     r->prev_pos[i][2] + D[2]);
}
