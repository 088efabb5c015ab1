// Computer rider driving. Samples of the buffer are 0.25 s apart; gravity
// is 32 ft/s^2. Lean is the frame's roll (positive to its left), steer and
// turn radii are positive to the right.
#include "race/autopilot_drive.h"

#include <cmath>
#include <cstring>

#include "bike/bike_vec.h"
#include "bike/contact.h"
#include "bike/physics.h"
#include "bike/rider.h"
#include "bike/steering.h"
#include "race/line_store.h"
#include "race/race.h"
#include "terrain/shading.h"
#include "terrain/terrain.h"

namespace {

constexpr float PI_F = 3.14159265358979323846f;
constexpr float GRAVITY = 32.0f;
constexpr float SAMPLE_SECONDS = 0.25f;
// The greatest friction angle a lean may take from the ground's normal.
constexpr float FRICTION_ANGLE_MAX = 1.1780972f;  // 3 pi / 8
// |tan(roll)| below this counts as this, keeping its sign: an upright bike
// rides a very large circle rather than dividing by zero.
constexpr float TAN_ROLL_MIN = 1e-6f;
// No jump ahead.
constexpr float NO_JUMP = 1000000.0f;
// Samples looked at ahead for jumps and for the straight run.
constexpr int JUMP_LOOKAHEAD = 20;
constexpr int STRAIGHT_LOOKAHEAD = 7;
// Through a row of humps a rider rolls at this speed (ft/s): our lines skim
// them with the arcade aid; without it a bike at their speed is pitched
// over the bars by the humps' faces.
constexpr float WHOOPS_SPEED = 12.0f;
// A row of humps: at least this many separate airborne stretches of the
// line among the samples from WHOOPS_BEHIND behind to WHOOPS_AHEAD ahead of
// the bike; the bike rolls while an airborne sample of the row lies within
// WHOOPS_NEAR samples ahead (the line may fly the last humps in one).
constexpr int WHOOPS_RUNS = 2;
constexpr int WHOOPS_BEHIND = 8, WHOOPS_AHEAD = 10, WHOOPS_NEAR = 6;

const LineSample *buffer(const Rider *r) {
  const GrowArray *a = &r->autopilot_line;
  return a->data ? (const LineSample *)a->data : nullptr;
}

bool airborne(const LineSample &s) { return std::signbit(s.speed); }

V3 sample_pos(const LineSample &s) { return v3(s.x, s.y, s.z); }

// Position at fractional index f, inside the buffer.
V3 sample_at(const Rider *r, float f) {
  const LineSample *s = buffer(r);
  int n = r->autopilot_line.count;
  if (!s || n <= 0) return body_pos(r->bodies[BODY_FRAME]);
  if (!(f > 0)) return sample_pos(s[0]);
  int i = (int)f;
  if (i >= n - 1) return sample_pos(s[n - 1]);
  float t = f - (float)i;
  return sample_pos(s[i]) + (sample_pos(s[i + 1]) - sample_pos(s[i])) * t;
}

// Absolute speed at fractional index f, between samples floor(f) and the
// next.
float speed_at(const Rider *r, float f) {
  const LineSample *s = buffer(r);
  int n = r->autopilot_line.count;
  if (!s || n <= 0) return 0;
  int i = f > 0 ? (int)f : 0;
  if (i >= n - 1) return std::fabs(s[n - 1].speed);
  float t = clampf(f - (float)i, 0, 1);
  return std::fabs(s[i].speed) + (std::fabs(s[i + 1].speed) - std::fabs(s[i].speed)) * t;
}

V3 hf_back(const HeadingFrame *f) { return v3_from(f->back); }
V3 hf_lateral(const HeadingFrame *f) { return v3_from(f->lateral); }

// How fast the tyre's contact point slides over the ground (the part of
// its velocity along the ground; a wheel bouncing on its tyre is not
// sliding); 0 off the ground.
float contact_slip(const WheelContact *w) {
  if (!(w->contact.depth > 0)) return 0;
  V3 u = v3_from(w->contact.velocity), n = v3_from(w->contact.normal);
  return v3_len(u - n * v3_dot(u, n));
}

// Vertical contact forces of both wheels over the bike's weight.
float normal_load(const Rider *r) {
  float f = 0;
  if (r->front_wheel.contact.depth > 0) f += (float)r->front_wheel.contact.feedback.f1[1];
  if (r->rear_wheel.contact.depth > 0) f += (float)r->rear_wheel.contact.feedback.f1[1];
  float weight = GRAVITY * r->total_mass;
  return weight > 0 ? f / weight : 1.0f;
}

// The rectangles overlap unless an edge of one has all of the other on
// its outer side.
bool boxes_overlap(const float a[4][3], const float b[4][3]) {
  for (int pass = 0; pass < 2; pass++) {
    const float(*p)[3] = pass ? b : a;
    const float(*q)[3] = pass ? a : b;
    // Which side the box itself lies on, from its centre.
    float cx = (p[0][0] + p[2][0]) * 0.5f, cz = (p[0][2] + p[2][2]) * 0.5f;
    for (int e = 0; e < 4; e++) {
      const float *u = p[e], *w = p[(e + 1) % 4];
      float ex = w[0] - u[0], ez = w[2] - u[2];
      float inside = ex * (cz - u[2]) - ez * (cx - u[0]);
      bool separated = true;
      for (int k = 0; k < 4 && separated; k++) {
        float side = ex * (q[k][2] - u[2]) - ez * (q[k][0] - u[0]);
        if (side * inside >= 0) separated = false;
      }
      if (separated) return false;
    }
  }
  return true;
}

// The footprint of a bike: 4 ft behind to 4 + v ft ahead of its frame, 2 ft
// to each side.
void footprint(const Rider *r, float corners[4][3], HeadingFrame *frame) {
  autopilot_heading_frame(r, frame);
  float v = v3_len(body_lvel(r->bodies[BODY_FRAME]));
  float centre[3];
  v3_store(centre, body_pos(r->bodies[BODY_FRAME]));
  autopilot_box_corners(corners, centre, frame, -2, 4, 2, -(4 + v));
}

// The rider ahead whose footprint overlaps this one's, nearest first.
const Rider *rider_to_follow(const Rider *r, const float mine[4][3], const HeadingFrame *frame) {
  V3 p = body_pos(r->bodies[BODY_FRAME]);
  V3 back = hf_back(frame);
  const Rider *best = nullptr;
  float best_d2 = 0;
  for (int s = 0; s < MAX_RIDERS; s++) {
    const Rider *o = rider_table[s];
    if (!o || o == r) continue;
    V3 d = body_pos(o->bodies[BODY_FRAME]) - p;
    // Ahead along the two bikes' headings together: of two bikes closing
    // side by side each is ahead along its own heading, and each following
    // the other brought both to a stop.
    HeadingFrame of;
    autopilot_heading_frame(o, &of);
    V3 along = back + hf_back(&of);
    if (!(v3_dot(d, along) < 0)) continue;
    float d2 = v3_len2(d);
    if (best && d2 >= best_d2) continue;
    float theirs[4][3];
    HeadingFrame f;
    footprint(o, theirs, &f);
    if (!boxes_overlap(mine, theirs)) continue;
    best = o;
    best_d2 = d2;
  }
  return best;
}

// Separate airborne stretches of the buffer among samples [from, to).
int airborne_runs(const Rider *r, int from, int to) {
  const LineSample *s = buffer(r);
  int n = r->autopilot_line.count, runs = 0;
  for (int i = from > 0 ? from : 0; s && i < to && i < n; i++)
    if (airborne(s[i]) && (i == 0 || !airborne(s[i - 1]))) runs++;
  return runs;
}

// The ground under a point, seen from the bike: the lean is held within
// the friction angle of the tile around the ground's tilt.
void clamp_lean_to_ground(const Rider *r, V3 at, float roll, float *lean) {
  const Terrain *t = terrain;
  if (!t || !t->heights) return;
  float n[3];
  terrain_normal_at(t, at.x, at.z, n);
  V3 local = body_from_world(r->bodies[BODY_FRAME], v3_from(n));
  float camber = std::atan2(local.x, local.y);
  int type = contact_tile_type(t, at.x, at.z);
  float mu = type >= 0 && type < TILE_MAX ? t->friction_mu[type][0] : 1.0f;
  float f = std::fmin(std::atan(std::fmax(mu, 0.0f)), FRICTION_ANGLE_MAX);
  *lean = clampf(*lean, roll - camber - f, roll - camber + f);
}

}  // namespace

int autopilot_jump_ahead(const Rider *r, int from) {
  const LineSample *s = buffer(r);
  int n = r->autopilot_line.count;
  for (int j = from < 0 ? 0 : from; s && j < from + JUMP_LOOKAHEAD && j + 1 < n; j++)
    if (airborne(s[j]) && airborne(s[j + 1])) return j;
  return -1;
}

void autopilot_heading_frame(const Rider *r, HeadingFrame *frame) {
  V3 v = body_lvel(r->bodies[BODY_FRAME]);
  float l = v3_len(v);
  V3 back = l > 0 ? v * (-1.0f / l) : v3(0, 0, 1);
  v3_store(frame->back, back);
  v3_store(frame->up, v3(0, 1, 0));
  v3_store(frame->lateral, v3(back.z, 0, -back.x));
}

void autopilot_box_corners(float corners[4][3], const float centre[3], const HeadingFrame *frame,
                           float a, float b, float c, float d) {
  V3 o = v3_from(centre), lat = hf_lateral(frame), back = hf_back(frame);
  const float e1[4] = {a, a, c, c}, e2[4] = {b, d, d, b};
  for (int i = 0; i < 4; i++) v3_store(corners[i], o + lat * e1[i] + back * e2[i]);
}

float autopilot_progress(const Rider *r) {
  const LineSample *s = buffer(r);
  int n = r->autopilot_line.count;
  int idx = r->autopilot_sample;
  if (!s || idx <= 0) return 0;
  if (idx > n) idx = n;
  dBodyID frame = r->bodies[BODY_FRAME];
  V3 p = body_pos(frame);
  V3 forward = -body_axis(frame, 2);
  auto q = [&](int k) { return v3_dot(sample_pos(s[k]) - p, forward); };
  int k = idx - 1;
  if (q(k) < 0) return (float)idx;
  while (k >= 0 && q(k) >= 0) k--;
  if (k < 0) return 0;
  float qk = q(k), qn = q(k + 1);
  float t = qn != qk ? clampf(-qk / (qn - qk), 0, 1) : 0.0f;
  return (float)(k + 1) + t;
}

float autopilot_turn_radius(const Rider *r, float radius, const HeadingFrame *frame,
                            const float point[3]) {
  V3 d = v3_from(point) - body_pos(r->bodies[BODY_FRAME]);
  // In doubles: the circle of a bike nearly upright is very large.
  double x = v3_dot(d, hf_lateral(frame));
  double z = -v3_dot(d, hf_back(frame));
  if (z <= 0) return x >= 0 ? 10.0f : -10.0f;
  double cx = radius, cz = 0;
  double ux = x - cx, uz = z - cz;
  double l = std::sqrt(ux * ux + uz * uz);
  double qx = x, qz = z;
  if (l > 0) {
    qx = cx + ux / l * std::fabs((double)radius);
    qz = cz + uz / l * std::fabs((double)radius);
  }
  double px = x + 2 * (x - qx), pz = z + 2 * (z - qz);
  if (std::fabs(px) < 1e-6) px = std::signbit(px) ? -1e-6 : 1e-6;
  return (float)((px * px + pz * pz) / (2 * px));
}

void autopilot_speed_control(Rider *r, float v, float s) {
  dBodyID frame = r->bodies[BODY_FRAME];
  if (r->rear_wheel.contact.depth <= 0) {
    rider_set_front_brake(r, 0);
    rider_set_rear_brake(r, 0);
    rider_set_clutch(r, 1);
    float pitch_rate = body_from_world(frame, body_avel(frame)).x;
    float rise = (float)(dBodyGetPosition(r->bodies[BODY_FRONT_WHEEL])[1] -
                         dBodyGetPosition(r->bodies[BODY_REAR_WHEEL])[1]);
    if ((rise <= 0 || pitch_rate >= 0) && pitch_rate >= -PI_F / 4) {
      rider_set_throttle(r, 0);
      if (rise > 1 && pitch_rate >= -PI_F / 8) {
        // Nose high: the rear brake brings it down.
        rider_set_clutch(r, 0);
        rider_set_rear_brake(r, 1);
      } else {
        rider_set_clutch(r, 0.125f);
      }
    } else {
      // The nose is falling fast: the spinning wheel lifts it.
      rider_set_throttle(r, 1);
      rider_set_clutch(r, 0.125f);
    }
    return;
  }
  if (v < s - 1) {
    rider_set_throttle(r, 1);
    rider_set_front_brake(r, 0);
    rider_set_rear_brake(r, 0);
  } else {
    float d = v - (s - 1);
    if (d >= 1) {
      rider_set_throttle(r, 0);
      rider_set_front_brake(r, clampf(d - 1, 0, 1));
      rider_set_rear_brake(r, clampf(d - 1, 0, 1));
    } else {
      rider_set_throttle(r, 1 - d);
      rider_set_front_brake(r, 0);
      rider_set_rear_brake(r, 0);
    }
  }
  int g = r->gear;
  bool in_gear = g >= 0 && g < BIKE_GEARS && r->model.gear_ratios[g] > 0;
  if (in_gear) {
    rider_set_clutch(r, 1);
  } else {
    float rpm = r->engine_speed * 60.0f / (2 * PI_F);
    rider_set_clutch(r, clampf((rpm - (r->model.downshift_rpm - 1000)) / 1000, 0, 1));
  }
}

float autopilot_target_speed(Rider *r, float radius, const HeadingFrame *frame, float v, float s,
                             const Rider *other) {
  float t = std::fmin((float)(race_tick - race_start_tick) * TICK_SECONDS, 100.0f);
  float f = clampf((t - 3) / 2, 0, 1) * clampf((120 - t) / 100, 0, 1);
  V3 p = body_pos(r->bodies[BODY_FRAME]), o = body_pos(other->bodies[BODY_FRAME]);
  float d = v3_len(o - p);
  V3 centre = p + hf_lateral(frame) * radius;
  V3 radial = o - centre;
  V3 ov = body_lvel(other->bodies[BODY_FRAME]);
  float rl2 = v3_len2(radial);
  V3 along = rl2 > 0 ? ov - radial * (v3_dot(ov, radial) / rl2) : ov;
  float w = v3_dot(along, hf_back(frame)) < 0 ? v3_len(along) : 0.0f;
  float gap = 8 * f + 12;
  if (d >= gap) {
    if (w < s) {
      float x = (v - w) / 5;
      float y = (-2.5f * x * x + v * x) - (x * w + d);
      if (y > -gap) {
        s += (w - s) * clampf((y + gap) / 3, 0, 1);
        // A fall in traffic is not the lines' fault.
        std::memset(r->driven_line_ids, 0, sizeof r->driven_line_ids);
      }
    }
    return s;
  }
  return std::fmin(s, (1 - 0.25f * f) * w);
}

void autopilot_drive(Rider *r) {
  if ((float)(race_tick - r->autopilot_advance_tick) * TICK_SECONDS > 3.0f) {
    r->autopilot_countdown = 3;
    return;
  }
  const LineSample *line = buffer(r);
  int count = r->autopilot_line.count;
  if (!line || count <= 0) return;
  dBodyID frame_body = r->bodies[BODY_FRAME];
  rider_set_dab(r, 0);
  float p = autopilot_progress(r);
  int ip = (int)p;
  V3 pos = body_pos(frame_body);
  V3 vel = body_lvel(frame_body);
  float v = v3_len(vel);
  float s = speed_at(r, p);

  // 3. Jump ahead.
  int j = autopilot_jump_ahead(r, ip);
  float tj = NO_JUMP;
  if (j >= 0) {
    int k = ip < count ? ip : count - 1;
    float to = v3_len(sample_pos(line[k]) - pos);
    tj = (float)(j - ip) * SAMPLE_SECONDS + (v > 0 ? to / v : NO_JUMP);
  }

  // 4. Heading frame, load and the current lean's circle.
  HeadingFrame frame;
  float mine[4][3];
  footprint(r, mine, &frame);
  float g = std::fmax(1.0f, normal_load(r) - 1);
  float rate_limit = PI_F / g;
  float roll = bike_roll_angle(frame_body);
  float tr = std::tan(roll);
  if (std::fabs(tr) < TAN_ROLL_MIN) tr = std::signbit(tr) ? -TAN_ROLL_MIN : TAN_ROLL_MIN;
  float r_lean = -v * v / (GRAVITY * g * tr);

  // 5. Traffic.
  const Rider *ahead = rider_to_follow(r, mine, &frame);
  if (ahead) s = autopilot_target_speed(r, r_lean, &frame, v, s, ahead);

  // 6. Aim point.
  float gain = 4;
  V3 aim;
  if (r->gates_passed < 1) {
    aim = sample_at(r, p + 4);
  } else {
    int k = 0;
    for (int i = ip + 1; i <= ip + STRAIGHT_LOOKAHEAD && i < count; i++) {
      V3 d = sample_pos(line[i]) - pos;
      float forward = -v3_dot(d, hf_back(&frame));
      float side = v3_dot(d, hf_lateral(&frame));
      if (forward > 0 && std::fabs(side) <= forward / 8) k++;
    }
    float q = clampf((20.0f - (float)k) / 17.0f, 0, 1);
    gain = 4 * q;
    rate_limit *= q;
    if (tj >= 2) {
      aim = sample_at(r, p + (k > 4 && std::fabs(roll) < PI_F / 8 ? 3.0f : 2.0f));
    } else {
      V3 a = sample_at(r, (float)(ip + 3));
      V3 over = sample_at(r, (float)(j + 3)) - sample_pos(line[j]);
      float w = clampf(2 * (2 - tj), 0, 1);
      aim = a + (pos + over - a) * w;
    }
  }

  // 7. Lean, held within what the ground's friction allows.
  float aim_point[3];
  v3_store(aim_point, aim);
  float radius = autopilot_turn_radius(r, r_lean, &frame, aim_point);
  // The lean that holds the circle: atan(-v^2 / (32 g R)), on the side of
  // the turn (taken as a two-argument arc tangent of -v^2 and 32 g R it
  // would lean a left turn past the horizontal).
  float wanted = std::atan(-v * v / (GRAVITY * g * radius));
  float lean = wanted;
  for (int i = ip + 4; i >= ip + 1; i--)
    if (i < count) clamp_lean_to_ground(r, sample_pos(line[i]), roll, &lean);
  V3 front = body_pos(r->bodies[BODY_FRONT_WHEEL]) + body_lvel(r->bodies[BODY_FRONT_WHEEL]) * 0.25f;
  clamp_lean_to_ground(r, front, roll, &lean);
  if (lean != wanted) {
    s = std::fmin(s, std::sqrt(std::tan(std::fabs(lean)) * g * std::fabs(radius) * GRAVITY));
    r->autopilot_limit_tick = race_tick;
  }

  // 8. Throttle factor: a sliding front tyre wants less drive.
  float factor = 1;
  float front_slip = contact_slip(&r->front_wheel);
  if (r->front_wheel.contact.depth > 0) factor = clampf((16 - front_slip) / 16, 0, 1);
  if (v < 7.5f) {
    lean = 0;
    factor = 1;
  } else if (v < 10) {
    float k = clampf((v - 7.5f) * 0.4f, 0, 1);
    lean *= k;
    factor = 1 - (1 - factor) * k;
  }

  // 9. Before a jump: keep the speed, stand the bike up.
  if (tj < 3) {
    float b = clampf((3 - tj) / 2, 0, 1);
    factor += (1 - factor) * b;
    s += (std::fmax(v, speed_at(r, p) + 2) - s) * b;
    // No faster than the line left the ground: our lines are ridden with
    // the arcade aid, which holds the bike's pitch in the air, and without
    // it a bike leaving a face faster than that is kicked over the bars.
    s = std::fmin(s, std::fabs(line[j].speed));
    float most = PI_F / 2 - 7 * PI_F / 16 * b;
    lean = clampf(lean, -most, most);
    rate_limit += (PI_F / 8 - rate_limit) * clampf((3 - tj) / 3, 0, 1);
  }

  // Through a row of humps, roll.
  if (airborne_runs(r, ip - 1, ip + WHOOPS_NEAR) > 0 &&
      airborne_runs(r, ip - WHOOPS_BEHIND, ip + WHOOPS_AHEAD) >= WHOOPS_RUNS)
    s = std::fmin(s, WHOOPS_SPEED);

  // 10. Steer toward the lean.
  float roll_rate = body_from_world(frame_body, body_avel(frame_body)).z;
  float e = (lean - roll) * gain;
  bool upright_ward = (e < 0 && roll >= 0) || (e >= 0 && roll < 0);
  float limit = upright_ward ? 2 * rate_limit : rate_limit;
  e = clampf(e, -limit, limit);
  float change = clampf(e - roll_rate, -0.125f, 0.125f);
  float lean_steer = 4 * (roll_rate - (e - change));
  float heading_steer = bike_steer_controller(r, bike_front_wheel_heading(r));
  // With both wheels off the ground there is nothing to lean against: a
  // turn of the bars toward a lean would only roll the bike over before it
  // lands, so they follow the front wheel's travel instead.
  bool flying = !(r->front_wheel.contact.depth > 0) && !(r->rear_wheel.contact.depth > 0);
  float grip = flying ? 0.0f : clampf((4 - front_slip) / 4, 0, 1);
  rider_set_steer(r, clampf(heading_steer + (lean_steer - heading_steer) * grip, -1, 1));

  // 11.-12. Speed, then the throttle smoothed.
  autopilot_speed_control(r, v, s);
  float x = r->throttle * factor;
  float previous = r->autopilot_throttle;
  float next;
  if ((float)(race_tick - r->autopilot_limit_tick) * TICK_SECONDS > 0.125f)
    next = clampf(x, previous - 1.0f / 32, 1);
  else
    next = clampf(x, 0, previous + 1.0f / 32);
  r->autopilot_throttle = r->crash_timer > 0 ? 0.0f : next;
  rider_set_throttle(r, clampf(r->autopilot_throttle, 0, 1));
}
