/*
 * Turns the rigid-body rig into what is drawn of the rider: nine bone pivots and rotations, a head
 * placement and two foot targets. rider_pose_build runs the arm, leg and torso steps, which write
 * separate bones and share nothing but the rig and the lean state. Arms and legs find their end
 * points first, then rider_ik_joint places the elbow or knee, and the bone axes are derived from
 * those points. Rider-body points, vectors and axes go through rider_point, rider_vector and
 * rider_axis, so a lean set by rider_pose_set_lean changes results until rider_pose_clear_lean is
 * called.
 */
#include "bike/rider_pose.h"

#include <cmath>

#include "bike/bike_vec.h"
#include "bike/rider.h"
#include "bike/steering.h"
#include "terrain/terrain.h"

namespace {

// A direction, or the fallback when the vector has no length (a limb
// folded onto itself, a target at the joint): never a NaN into the pose.
V3 unit_or(V3 v, V3 fallback) {
  float l = v3_len(v);
  // Written as a negated comparison so that a NaN length also takes the fallback; infinity is
  // caught by the second test.
  if (!(l > 1e-12f) || !std::isfinite(l)) return fallback;
  return v * (1.0f / l);
}

// The zero fallback lets rider_ik_joint add no sideways offset when the pole lies in line with the
// limb.
V3 unit(V3 v) { return unit_or(v, v3(0, 0, 0)); }

// The three axes are stored one after another, so each row of the rotation is one bone axis;
// rider_pose_head stores its axes as columns instead.
void store_bone(float pivot[3], float rotation[9], V3 p, V3 x, V3 y, V3 z) {
  v3_store(pivot, p);
  v3_store(rotation, x);
  v3_store(rotation + 3, y);
  v3_store(rotation + 6, z);
}

V3 model_point(const float p[3]) { return v3_from(p); }

// The rider body as drawn: its own pose, or the leaned stand-in that the
// bike draw sets for the length of one draw (the rig itself is never moved).
int leaned;
// Read only while leaned is set; after clearing, the old values stay here unused.
V3 lean_position;
float lean_rotation[9];

V3 rider_point(dBodyID body, V3 p) {
  if (!leaned) return body_point(body, p);
  const float *m = lean_rotation;
  return lean_position + v3(m[0] * p.x + m[1] * p.y + m[2] * p.z,
                            m[3] * p.x + m[4] * p.y + m[5] * p.z,
                            m[6] * p.x + m[7] * p.y + m[8] * p.z);
}

// Under a lean, subtracting the position from the turned point leaves the rotation alone, as a
// direction needs.
V3 rider_vector(dBodyID body, V3 p) {
  if (!leaned) return body_to_world(body, p);
  return rider_point(body, p) - lean_position;
}

// The rows of lean_rotation map body to world, so column i is the world direction of body axis i.
V3 rider_axis(dBodyID body, int i) {
  if (!leaned) return body_axis(body, i);
  return v3(lean_rotation[i], lean_rotation[3 + i], lean_rotation[6 + i]);
}

float ground_at(float x, float z) { return terrain ? terrain_height_at(terrain, x, z) : 0; }

}  // namespace

// Solves the triangle root, joint, target by the law of cosines: x is how far along the target
// line the joint lies, h how far it stands off toward the pole.
void rider_ik_joint(float out[3], const float root[3], float a, const float target[3], float b,
                    const float pole[3]) {
  V3 p = v3_from(root), t = v3_from(target), q = v3_from(pole);
  V3 to_target = t - p;
  float distance = v3_len(to_target);
  // Without a direction to the target, the limb points at its pole, or down.
  V3 n = unit_or(to_target, unit_or(q - p, v3(0, -1, 0)));
  float reach = RIDER_IK_REACH * (a + b);
  float shortest = std::fabs(a - b);
  // Very unequal bones can make the fold limit exceed the reach: a = 1, b = 0.02 gives 0.98
  // against 0.969. Reach wins, so the two clamps below cannot contradict each other.
  if (shortest > reach) shortest = reach;
  float d = distance;
  if (!(d >= shortest)) d = shortest;
  if (d > reach) d = reach;
  V3 joint;
  // Happens with equal bones and the target at the root, where the division by d below would fail;
  // the first bone then simply points along n.
  if (!(d > 0)) {
    joint = p + n * a;
  } else {
    // With a = b = 1 and a target 3 away, d is clamped to 1.9, x is 0.95 and h about 0.31, so the
    // elbow or knee keeps a slight bend.
    float x = (d * d + a * a - b * b) / (2 * d);
    float h2 = a * a - x * x;
    // Rounding can push h2 just below zero on a folded limb, and the square root would then be
    // NaN.
    float h = h2 > 0 ? std::sqrt(h2) : 0;
    V3 qp = q - p;
    // Removing the part of the pole direction along n leaves the bend direction square to the
    // limb, so x and h keep the first bone at length a.
    V3 w = unit(qp - n * v3_dot(qp, n));
    joint = p + n * x + w * h;
  }
  v3_store(out, joint);
}

void rider_pose_arms(const Rider *r, float pivots[][3], float rotations[][9]) {
  const BikeModel &m = r->model;
  dBodyID rider = r->bodies[BODY_RIDER];
  dBodyID fork = r->bodies[BODY_FORK_UPPER];
  // Hip to shoulder in world directions with no sideways part; it sets how the upper arms roll
  // about their length.
  V3 s = rider_vector(rider, v3(0, m.shoulder_points[0][1] - m.hip_points[0][1],
                                 m.shoulder_points[0][2] - m.hip_points[0][2]));
  V3 sl_local = model_point(m.shoulder_points[0]), sr_local = model_point(m.shoulder_points[1]);
  V3 sl = rider_point(rider, sl_local), sr = rider_point(rider, sr_local);
  V3 gl = body_point(fork, model_point(m.grip_points[0]));
  V3 gr = body_point(fork, model_point(m.grip_points[1]));
  V3 ds = sr - sl, dg = gr - gl;

  // The elbow pole sits outward, below and toward +z of the shoulder, and drops further when the
  // opposite shoulder is higher: ds.y = 0.2 lowers it by 1.3 instead of 1. Shifting by the grip
  // span pushes it outward as the bars turn.
  V3 pole_l = rider_point(rider, v3(sl_local.x - 0.5f,
                                   sl_local.y - (1 + 1.5f * std::fmax(0.0f, ds.y)),
                                   sl_local.z + 2)) -
              dg;
  // Mirrors the left pole, except that opening the throttle lowers the right elbow, by 0.125 more
  // at throttle 1.
  V3 pole_r = rider_point(rider, v3(sr_local.x + 0.5f,
                                   sr_local.y - (0.9f + 1.5f * std::fmax(0.0f, -ds.y) +
                                                 0.125f * r->throttle),
                                   sr_local.z + 2)) +
              dg;
  float el_f[3], er_f[3], p[3], t[3], q[3];
  v3_store(p, sl), v3_store(t, gl), v3_store(q, pole_l);
  rider_ik_joint(el_f, p, m.arm_lengths[0], t, m.arm_lengths[1], q);
  v3_store(p, sr), v3_store(t, gr), v3_store(q, pole_r);
  rider_ik_joint(er_f, p, m.arm_lengths[0], t, m.arm_lengths[1], q);
  V3 el = v3_from(el_f), er = v3_from(er_f);

  // The x axes run as one chain from the left grip over both shoulders to the right grip. On the
  // left side they therefore point up the arm and on the right side down it, which is why the
  // operands swap and dg changes sign between the sides.
  V3 x = unit_or(el - gl, v3(1, 0, 0));
  V3 y = unit_or(v3_cross(-dg, x), v3(0, 1, 0));
  store_bone(pivots[POSE_LEFT_FOREARM], rotations[POSE_LEFT_FOREARM], el, x, y, v3_cross(x, y));
  x = unit_or(gr - er, v3(1, 0, 0));
  y = unit_or(v3_cross(dg, x), v3(0, 1, 0));
  store_bone(pivots[POSE_RIGHT_FOREARM], rotations[POSE_RIGHT_FOREARM], er, x, y,
             v3_cross(x, y));
  x = unit_or(sl - el, v3(1, 0, 0));
  V3 z = unit_or(v3_cross(x, s), v3(0, 0, 1));
  store_bone(pivots[POSE_LEFT_UPPER_ARM], rotations[POSE_LEFT_UPPER_ARM], sl, x,
             v3_cross(z, x), z);
  x = unit_or(er - sr, v3(1, 0, 0));
  z = unit_or(v3_cross(x, s), v3(0, 0, 1));
  store_bone(pivots[POSE_RIGHT_UPPER_ARM], rotations[POSE_RIGHT_UPPER_ARM], sr, x,
             v3_cross(z, x), z);
}

void rider_pose_legs(const Rider *r, float pivots[][3], float rotations[][9]) {
  const BikeModel &m = r->model;
  dBodyID rider = r->bodies[BODY_RIDER];
  V3 hl_local = model_point(m.hip_points[0]), hr_local = model_point(m.hip_points[1]);
  V3 hips[2] = {rider_point(rider, hl_local), rider_point(rider, hr_local)};
  V3 dh = hips[1] - hips[0];
  float feet[2][3], weights[2];
  rider_feet_targets(r, feet[0], &weights[0], feet[1], &weights[1]);
  // Knee poles lie toward -z, the opposite way from the elbow poles, so knees and elbows bend in
  // opposite directions.
  V3 poles[2] = {rider_point(rider, v3(hl_local.x - 0.5f, hl_local.y, hl_local.z - 2)),
                 rider_point(rider, v3(hr_local.x + 0.5f, hr_local.y, hr_local.z - 2))};
  for (int side = 0; side < 2; side++) {
    float hip[3], pole[3], knee_f[3];
    v3_store(hip, hips[side]);
    v3_store(pole, poles[side]);
    rider_ik_joint(knee_f, hip, m.leg_lengths[0], feet[side], m.leg_lengths[1], pole);
    V3 knee = v3_from(knee_f), foot = v3_from(feet[side]);
    V3 y = unit_or(hips[side] - knee, v3(0, 1, 0));
    V3 z = unit_or(v3_cross(dh, y), v3(0, 0, 1));
    // Adding side to a left bone index relies on the enum placing each right bone directly after
    // its left one.
    store_bone(pivots[POSE_LEFT_THIGH + side], rotations[POSE_LEFT_THIGH + side], hips[side],
               v3_cross(y, z), y, z);
    y = unit_or(knee - foot, v3(0, 1, 0));
    // Normal of the plane through hip, knee and foot. A nearly straight leg has no dependable
    // plane, so below the threshold the hip line stays the reference; otherwise the dab weight
    // moves the shin's roll from the hip line at 0 to the leg's own plane at 1.
    V3 normal = v3_cross(hips[side] - knee, foot - knee);
    V3 side_ref = dh;
    if (v3_dot(normal, normal) >= 0.001f) side_ref = dh + (normal - dh) * weights[side];
    z = unit_or(v3_cross(side_ref, y), v3(0, 0, 1));
    store_bone(pivots[POSE_LEFT_SHIN + side], rotations[POSE_LEFT_SHIN + side], knee,
               v3_cross(y, z), y, z);
  }
}

// Both points have x = 0, so the spine is square to the body's x axis and the cross product needs
// no normalising.
void rider_pose_torso(const Rider *r, float pivot[3], float rotation[9]) {
  const BikeModel &m = r->model;
  dBodyID rider = r->bodies[BODY_RIDER];
  V3 p = rider_point(rider, v3(0, m.hip_points[0][1], m.hip_points[0][2]));
  V3 u = rider_point(rider, v3(0, m.shoulder_points[0][1], m.shoulder_points[0][2]));
  V3 y = unit_or(u - p, rider_axis(rider, 1));
  V3 x = rider_axis(rider, 0);
  store_bone(pivot, rotation, p, x, y, v3_cross(x, y));
}

void rider_pose_build(const Rider *r, RiderPose *pose) {
  rider_pose_arms(r, pose->pivots, pose->rotations);
  rider_pose_legs(r, pose->pivots, pose->rotations);
  rider_pose_torso(r, pose->pivots[POSE_TORSO], pose->rotations[POSE_TORSO]);
}

void rider_pose_head(const Rider *r, float position[3], float rotation[9]) {
  dBodyID rider = r->bodies[BODY_RIDER];
  v3_store(position, rider_point(rider, model_point(r->model.head_point)));
  V3 yb = rider_axis(rider, 1), zb = rider_axis(rider, 2);
  V3 v = body_lvel(rider);
  float along = v3_dot(v, zb);
  // Motion toward the body's +z is dropped, so a bike rolling backward does not turn the head
  // round.
  if (along >= 0) v = v - zb * along;
  V3 g = zb - v;
  float gl = v3_len(g);
  // At low speed the sideways look fades in: with gl = 16 half of the horizontal offset from zb is
  // kept, and from 32 on the whole of it.
  if (gl < 32) {
    g.x = zb.x + (g.x - zb.x) * gl / 32;
    g.z = zb.z + (g.z - zb.z) * gl / 32;
  }
  float hs = std::sqrt(g.x * g.x + g.z * g.z);
  // Replaces the vertical part with a curve of horizontal speed: hs = 30 gives 5.25 + 7.5 = 12.75,
  // while from 60 on only the quarter remains.
  float lift = std::fmax(0.0f, (60 - hs) * hs * 7 / 1200) + hs / 4;
  V3 d = unit_or(v3(g.x, lift, g.z), zb);
  // 0.5547002 is 1 / sqrt(3.25), the factor that brings 1.5 yb plus or minus zb to length 1.
  V3 a = (1.5f * yb - zb) * 0.5547002f;
  V3 b = (1.5f * yb + zb) * 0.5547002f;
  V3 world_up = v3(0, 1, 0);
  V3 up = world_up;
  V3 to_up = world_up - a;
  float off = v3_len(to_up);
  // The head's up direction moves from a toward world up by at most 0.5, so it levels itself
  // without leaving the body's lean altogether.
  if (off > 0.5f) up = a + to_up * (0.5f / off);
  float k = v3_dot(d, a);
  // Triples the part of d along a before the distance limit of 0.75 about b, and line by line
  // below that part is divided by 3 again. Turning along a is thereby limited three times as
  // tightly as turning across it.
  V3 e = d + 2 * k * a;
  V3 eb = e - b;
  float ebl = v3_len(eb);
  if (ebl > 0.75f) e = b + eb * (0.75f / ebl);
  float k2 = v3_dot(e, a);
  e = e - k2 * a + k2 * a * (1.0f / 3);
  V3 side = v3_cross(up, e);
  V3 x = unit_or(side, rider_axis(rider, 0));
  V3 y = unit_or(v3_cross(e, side), yb);
  V3 z = unit_or(e, zb);
  const V3 columns[3] = {x, y, z};
  for (int c = 0; c < 3; c++) {
    rotation[c] = columns[c].x;
    rotation[3 + c] = columns[c].y;
    rotation[6 + c] = columns[c].z;
  }
}

// Starts from the pegs, moves toward the ground for a dab, then toward the free feet in a crash.
// The order matters, since each stage blends from the result before it.
void rider_feet_targets(const Rider *r, float left[3], float *left_weight, float right[3],
                        float *right_weight) {
  const BikeModel &m = r->model;
  dBodyID frame = r->bodies[BODY_FRAME];
  dBodyID rider = r->bodies[BODY_RIDER];
  int c = r->crash_timer;
  V3 pegs[2] = {model_point(m.peg_points[0]), model_point(m.peg_points[1])};
  if (c > 0) {
    // The pegs' targets spread as the crash goes on: at c = 96, s is 0.75, giving 0.25 outward,
    // 1.75 up and 1 back.
    float s = clampf((float)c, 1, 128) / 128;
    float out = 0.5f * clampf(2 * s - 1, 0, 1);
    float upward = 1.75f * clampf(2 * s, 0, 1);
    float back = clampf(4 * s / 3, 0, 1);
    pegs[0] = pegs[0] + v3(-out, upward, back);
    pegs[1] = pegs[1] + v3(out, upward, back);
  }
  V3 p[2] = {body_point(frame, pegs[0]), body_point(frame, pegs[1])};
  V3 f[2] = {p[0], p[1]};
  float w[2] = {0, 0};

  if (r->dab_position != 0 && c < 128) {
    float keep = 1 - r->dab_position;
    float roll = bike_roll_angle(frame);
    V3 forward = -body_axis(frame, 2);
    float v = clampf(v3_dot(body_lvel(frame), forward) / DAB_SPEED_BASE, 0, 1);
    float l = clampf(std::fabs(roll) * 4 / (float)M_PI, 0, 1);
    // Scaled by lean, the foot lands from 0.625 behind at standstill to 2.5 ahead at
    // DAB_SPEED_BASE, both at a roll of 45 degrees or more.
    V3 ahead = forward * ((1.25f * v - 0.25f) * l * 2.5f);
    V3 hl = rider_point(rider, model_point(m.hip_points[0]));
    V3 hr = rider_point(rider, model_point(m.hip_points[1]));
    V3 dh = hr - hl;
    // The two roll tests overlap between -0.1 and 0.1, so a nearly upright bike puts both feet
    // down.
    if (roll > -0.1f) {
      // Upright, the foot stands half a hip width outside the hip; at 45 degrees of roll it is
      // level with the hip.
      V3 q = hl + dh * (0.5f * l - 0.5f) + ahead;
      q.y = ground_at(q.x, q.z) + 0.125f;
      // In this branch the weight follows dab_position: at 0.25, keep is 0.75 and the foot is a
      // quarter of the way from peg to ground.
      w[0] = 1 - clampf((roll + 0.5f) * 2.5f, 0, 1) * keep;
      f[0] = p[0] + (q - p[0]) * w[0];
    }
    if (roll < 0.1f) {
      V3 q = hr + dh * (0.5f - 0.5f * l) + ahead;
      q.y = ground_at(q.x, q.z) + 0.125f;
      w[1] = 1 - clampf((roll - 0.5f) * -2.5f, 0, 1) * keep;
      f[1] = p[1] + (q - p[1]) * w[1];
    }
  }
  if (c > 0) {
    // The free feet take over late: u stays at 1/128 up to c = 64, is 0.5 at 96 and reaches 1 at
    // 128.
    float u = clampf((float)(2 * c - 128), 1, 128) / 128;
    for (int side = 0; side < 2; side++) {
      f[side] = f[side] + (v3_from(r->feet[side].position) - f[side]) * u;
      w[side] = 1;
    }
  }
  v3_store(left, f[0]);
  v3_store(right, f[1]);
  if (left_weight) *left_weight = w[0];
  if (right_weight) *right_weight = w[1];
}

// Until cleared, the lean also shifts rider_feet_targets, which frame_unpack uses to start a
// crash, so it must not outlast the draw.
void rider_pose_set_lean(const float position[3], const float rotation[9]) {
  leaned = 1;
  lean_position = v3_from(position);
  for (int i = 0; i < 9; i++) lean_rotation[i] = rotation[i];
}

void rider_pose_clear_lean(void) { leaned = 0; }
