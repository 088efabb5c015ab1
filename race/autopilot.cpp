// Computer riders. Each keeps a buffer of line samples (0.25 s apart) that
// it fills section by section from the line store and follows with a
// target sample that runs ahead of the bike. The start from the gate, the
// picking of lines and the recovery of a bike that lost its line live
// here; the riding along the buffer is in autopilot_drive.
#include "race/autopilot.h"

#include <cmath>
#include <cstring>

#include "base/console.h"
#include "base/grow_array.h"
#include "base/rand.h"
#include "base/settings.h"
#include "bike/bike_step.h"
#include "bike/bike_vec.h"
#include "bike/physics.h"
#include "bike/rider.h"
#include "bike/steering.h"
#include "race/line_analysis.h"
#include "race/line_store.h"
#include "race/race.h"
#include "race/timing.h"
#include "terrain/terrain.h"
#include "terrain/timing_gates.h"

const Personality personality_table[PERSONALITY_COUNT] = {
    {"empty", 0, 0, 0.0f, 0.0f, 0.0f},
    {"dovel", 0, 0, 1.0f, 0.2f, 0.4f},
    {"korrin", 2, 1, 10.0f, 0.2f, 0.4f},
    {"sarn", 1, 0, 10.0f, 0.0f, 0.1f},
    {"tester", 3, 3, 1.0f, 0.2f, 0.4f},
};

namespace {

constexpr float PI_F = 3.14159265358979323846f;
// Aids a computer rider rides with: no wheelies front or rear, antilock
// front and rear, automatic shifting.
constexpr uint8_t AUTOPILOT_FLAGS = RIDER_FLAG_STOP_WHEELIES_REAR | RIDER_FLAG_STOP_WHEELIES_FRONT |
                                    RIDER_FLAG_FRONT_ANTILOCK | RIDER_FLAG_REAR_ANTILOCK |
                                    RIDER_FLAG_AUTO_SHIFT;
// Sections ahead whose chains a pick weighs.
constexpr int PICK_SECTIONS = 8;
// A pick starts when fewer samples than this remain ahead of the target.
constexpr int PICK_AHEAD = 10;
// Samples the buffer keeps behind the target.
constexpr int KEEP_BEHIND = 30;
// Recovery mode lasts this many advances.
constexpr int RECOVERY_ADVANCES = 3;
// A computer rider that passed no gate this long after the leader finished
// is out of the race.
constexpr float RETIRE_SECONDS = 120.0f;
// A bike standing still this long after the drop (wedged against a bale,
// locked with another bike, which the drag cannot free) is set down on its
// line at its target.
constexpr float SET_DOWN_SECONDS = 18.0f;
constexpr float STILL_SPEED = 1.0f;  // ft/s
// How far from any other bike a bike is set down (ft).
constexpr float SET_DOWN_CLEARANCE = 8.0f;
// A bike that has touched another bike without a break of LOCK_GAP_TICKS
// for this long while under LOCK_SPEED is locked with it (a wheel caught in
// the other's frame; the pair crawl along together or not at all) and is
// set down on its line.
constexpr float LOCKED_SECONDS = 5.0f;
constexpr int LOCK_GAP_TICKS = 64;
constexpr float LOCK_SPEED = 10.0f;  // ft/s

// Ticks each slot's bike has stood still after the start, and has been
// locked with another.
int still_ticks[MAX_RIDERS];
int locked_ticks[MAX_RIDERS];

float uniform() { return (float)((double)(rand_next() & 0x7FFFFFFFu) * (1.0 / 2147483648.0)); }

LineSample *buffer(Rider *r) { return (LineSample *)r->autopilot_line.data; }
const LineSample *buffer(const Rider *r) { return (const LineSample *)r->autopilot_line.data; }

V3 sample_pos(const LineSample &s) { return v3(s.x, s.y, s.z); }
bool airborne(const LineSample &s) { return std::signbit(s.speed); }

float horizontal_distance(V3 a, V3 b) {
  float dx = a.x - b.x, dz = a.z - b.z;
  return std::sqrt(dx * dx + dz * dz);
}

void set_first_gear(Rider *r) { r->gear = 0; }

// Held on the gate: a foot down, brakes on, in first gear, clutch out.
void hold(Rider *r, float throttle) {
  rider_set_dab(r, 1);
  r->flags &= (uint8_t)~RIDER_FLAG_AUTO_SHIFT;
  rider_set_clutch(r, 0);
  rider_set_front_brake(r, 1);
  rider_set_rear_brake(r, 1);
  rider_set_steer(r, 0);
  set_first_gear(r);
  rider_set_throttle(r, throttle);
}

// Moves the target on once the bike is near it, unless it lies behind a
// turn the bike has not yet made.
void advance(Rider *r) {
  int i = r->autopilot_sample;
  GrowArray *a = &r->autopilot_line;
  const LineSample *s = buffer(r);
  if (!s || i < 0 || i >= a->count) return;
  dBodyID frame = r->bodies[BODY_FRAME];
  V3 p = body_pos(frame);
  float radius = r->autopilot_countdown == RECOVERY_ADVANCES ? 30.0f : 60.0f;
  float d = horizontal_distance(p, sample_pos(s[i]));
  if (!(d <= radius)) return;
  if (d > 4 && i > 0) {
    V3 seg = sample_pos(s[i]) - sample_pos(s[i - 1]);
    V3 forward = -body_axis(frame, 2);
    if (seg.x * seg.x + seg.z * seg.z > 1 && v3_dot(seg, forward) < 0) return;
  }
  r->autopilot_sample = i + 1;
  r->autopilot_advance_tick = race_tick;
  if (r->autopilot_sample >= a->count) {
    a->count = 0;
    r->autopilot_sample = 0;
  }
  if (r->autopilot_countdown > 0) r->autopilot_countdown--;
}

int lap_tick(const Rider *r, int entry) { return entry < 0 ? -1 : rider_get_gate_tick(r, entry); }

// The skill of this pick: a leader far enough ahead rides with its skill
// when leading.
int pick_skill(const Rider *r) {
  const Personality *pers = &personality_table[r->personality];
  if (race_order_count < 2 || race_order[0].slot != r->slot) return pers->skill;
  const RaceOrderEntry *second = &race_order[1];
  const Rider *o = second->slot >= 0 && second->slot < MAX_RIDERS ? rider_table[second->slot] : nullptr;
  int gap = 0;
  if (o) {
    int e = second->gates_passed - 1;
    int mine = lap_tick(r, e), theirs = lap_tick(o, e);
    if (mine != -1 && theirs != -1 && theirs > mine) gap = theirs - mine;
  }
  return (float)gap * TICK_SECONDS <= pers->lead_gap ? pers->skill : pers->skill_leading;
}

// How well a line continues the buffer's end (or, with almost nothing in
// the buffer, how near it starts).
float line_match(const Rider *r, const LineSlot *slot) {
  if (slot->sample_count <= 0 || !slot->samples) return 0;
  const LineSample *b = buffer(r);
  int n = r->autopilot_line.count;
  const LineSample *first = &slot->samples[0];
  if (n < 3 || !b) {
    float d = v3_len(body_pos(r->bodies[BODY_FRAME]) - sample_pos(*first));
    float x = clampf((100 - d) / 96, 0, 1);
    return 10 * x * x * x;
  }
  if (slot->sample_count < 2) return 0;
  float centre[3] = {0, 0, 0};
  lines_circle_through(centre, &b[n - 3], &b[n - 2], &b[n - 1]);
  V3 c = v3_from(centre);
  float r_end = horizontal_distance(c, sample_pos(b[n - 1]));
  float v_end = std::fabs(b[n - 1].speed);
  float r0 = horizontal_distance(c, sample_pos(slot->samples[0]));
  float r1 = horizontal_distance(c, sample_pos(slot->samples[1]));
  float s = clampf((15 - (v_end - std::fabs(first->speed))) / 5, 0, 1);
  float k = clampf((5 - std::fabs(r_end - r0)) * 2.0f / 7.0f, 0, 1);
  float cc = clampf((3 - std::fabs(r1 - r0)) / 2, 0, 1);
  float kc = k * cc;
  return s * kc * kc * kc;
}

// The new line spliced onto the buffer from index n on, with the samples
// between a and n replaced by a smooth curve into it.
void splice(Rider *r, const LineSlot *slot) {
  GrowArray *a = &r->autopilot_line;
  if (r->autopilot_sample > KEEP_BEHIND) {
    grow_array_remove_first(a, r->autopilot_sample - KEEP_BEHIND);
    r->autopilot_sample = KEEP_BEHIND;
  }
  if (a->count == 0)
    for (int i = 0; i < 5; i++) grow_array_append(a, &slot->samples[0]);
  int n = a->count;
  int start = n - 5 > r->autopilot_sample ? n - 5 : r->autopilot_sample;
  if (start > n) start = n;
  for (int i = 0; i < slot->sample_count; i++) grow_array_append(a, &slot->samples[i]);

  LineSample *s = buffer(r);
  int count = a->count;
  if (start >= n || airborne(s[start]) || airborne(s[n])) return;
  float span = (float)(n - start);
  V3 p0, t0;
  if (start == 0) {
    dBodyID frame = r->bodies[BODY_FRAME];
    p0 = body_pos(frame);
    t0 = -body_axis(frame, 2) * (7.5f * (float)n);
  } else {
    p0 = sample_pos(s[start]);
    t0 = (sample_pos(s[start]) - sample_pos(s[start - 1])) * span;
  }
  V3 p1 = sample_pos(s[n]);
  V3 t1 = n + 1 < count ? (sample_pos(s[n + 1]) - p1) * span : v3(0, 0, 0);
  V3 c2 = (p1 - p0) * 3 - t0 * 2 - t1;
  V3 c3 = (p0 - p1) * 2 + t0 + t1;
  float s0 = s[start].speed, s1 = s[n].speed, q0 = s[start].roll, q1 = s[n].roll;
  for (int i = start + 1; i < n; i++) {
    float u = (float)(i - start) / span;
    V3 q = p0 + t0 * u + c2 * (u * u) + c3 * (u * u * u);
    s[i].x = q.x;
    s[i].y = q.y;
    s[i].z = q.z;
    s[i].speed = std::fmin(s[i].speed, s0 + (s1 - s0) * u);
    s[i].roll = q0 + (q1 - q0) * u;
  }
}

// Chooses the line of the next section by the chains ahead, the fit to the
// buffer's end and how recently each line was driven, and splices it on.
void pick_line(Rider *r) {
  int sigma = r->autopilot_section;
  int section = lines_store_section(sigma);
  LineSlot *slots = lines_section_slots(sigma);
  if (!slots) return;
  bool any = false;
  for (int i = 0; i < LINE_SLOTS_PER_SECTION && !any; i++) any = slots[i].sample_count > 0;
  if (!any) return;

  int skill = pick_skill(r);
  const LineCostMatrix &costs = *lines_pick_chain_costs(sigma, PICK_SECTIONS, skill);

  float score[LINE_SLOTS_PER_SECTION];
  int32_t best[LINE_SLOTS_PER_SECTION];
  int32_t lowest = LINE_COST_NONE;
  for (int a = 0; a < LINE_SLOTS_PER_SECTION; a++) {
    best[a] = LINE_COST_NONE;
    for (int b = 0; b < LINE_SLOTS_PER_SECTION; b++)
      if (costs[a][b] < best[a]) best[a] = costs[a][b];
    if (best[a] < lowest) lowest = best[a];
  }
  for (int a = 0; a < LINE_SLOTS_PER_SECTION; a++)
    score[a] = best[a] <= 0 ? 1.0f : (float)lowest / (float)best[a];

  if (skill < LINE_SKILL_EXPLORE && line_best_chains) {
    float f = clampf(((float)race_tick * TICK_SECONDS - 40) * 0.05f, 0, 1);
    int chosen = line_best_chains[skill * line_store.sections + section];
    for (int a = 0; a < LINE_SLOTS_PER_SECTION && chosen != 0; a++)
      if (slots[a].serial == chosen) score[a] += (1 - score[a]) * f;
  }
  if (section == 0)
    for (float &x : score) x = x * 0.2f + 0.8f;

  int choice = 0;
  float top = 0, choice_score = 0, choice_match = 0, choice_recency = 0;
  for (int a = 0; a < LINE_SLOTS_PER_SECTION; a++) {
    // A slot without a line never wins: where no chain reaches through
    // the sections ahead every slot scores alike, and an empty one that was
    // never picked would beat the lines other riders just took, every tick.
    if (slots[a].sample_count <= 0 || !slots[a].samples) continue;
    float match = line_match(r, &slots[a]);
    float recency =
        clampf((float)(race_tick - slots[a].tick_last_picked) * TICK_SECONDS / 3, 0, 1);
    float value = score[a] * recency + match;
    if (value > top) {
      top = value;
      choice = a;
      choice_score = score[a];
      choice_match = match;
      choice_recency = recency;
    }
  }
  if (debug_level > 0)
    console_printf("auto pilot: picking %d score = %f match = %f last_picked = %f\n", choice,
                   choice_score, choice_match, choice_recency);

  LineSlot *chosen = &slots[choice];
  chosen->tick_last_picked = race_tick;
  if (chosen->sample_count > 0 && chosen->samples) {
    V3 end = sample_pos(chosen->samples[chosen->sample_count - 1]);
    for (int a = 0; a < LINE_SLOTS_PER_SECTION; a++) {
      const LineSlot *o = &slots[a];
      if (o->sample_count > 0 && o->samples &&
          v3_len2(sample_pos(o->samples[o->sample_count - 1]) - end) <= 9.0f)
        slots[a].tick_last_picked = race_tick;
    }
  }
  if (chosen->sample_count <= 0 || !chosen->samples) return;
  r->driven_line_ids[sigma % RIDER_DRIVEN_LINES] = chosen->serial;
  r->autopilot_section = sigma + 1;
  splice(r, chosen);

  if (sigma == 0) {
    // Off the grid the target starts a little ahead, and the stuck timers
    // give the start 30 s.
    const LineSample *s = buffer(r);
    int count = r->autopilot_line.count, i = 1;
    while (i < count && v3_len(sample_pos(s[i]) - sample_pos(s[0])) <= 10) i++;
    r->autopilot_sample = i;
    r->autopilot_advance_tick = (int)(30.0f / TICK_SECONDS);
  }
}

// The start: revving on the gate before the signal, a reaction to the gate
// drop, the launch. 1 while it has the controls.
int start_sequence(Rider *r) {
  float now = (float)race_tick * TICK_SECONDS;
  float drop = (float)race_start_tick * TICK_SECONDS;
  float signal = (float)race_signal_tick * TICK_SECONDS;
  if (!(now < drop + 5)) return 0;
  if (r->autopilot_start_time == 0) r->autopilot_start_time = (float)(rand_next() & 0x7FFFFFFFu) * (1.0f / 1073741824.0f);
  float &t = r->autopilot_start_time;
  if (now < signal) {
    if (t >= 0) {
      hold(r, 0);
      if (now >= t) t = -(now + 0.25f + 0.5f * uniform());
    } else {
      hold(r, 1);
      if (now > -t) t = std::fmin(now + 2 + 0.5f * uniform(), signal);
    }
    return 1;
  }
  if (t <= signal) t = signal + 0.125f + 0.375f * uniform();
  if (now < drop && t < drop) {
    if (now < t) {
      hold(r, 0);
      return 1;
    }
    const Personality *p = &personality_table[r->personality];
    t = drop + p->reaction_min + (p->reaction_max - p->reaction_min) * uniform();
  }
  if (now < t) {
    hold(r, 1);
    return 1;
  }
  if (now < t + 2) {
    autopilot_launch(r, now - t);
    return 1;
  }
  return 0;
}

// Off its line: ride slowly toward the target, and after 19 s without an
// advance drag the bike there.
void recover(Rider *r) {
  GrowArray *a = &r->autopilot_line;
  dBodyID frame = r->bodies[BODY_FRAME];
  if ((float)(race_tick - r->autopilot_advance_tick) * TICK_SECONDS > 40.0f) {
    r->autopilot_countdown = RECOVERY_ADVANCES;
    r->autopilot_sample = race_tick % a->count;
    r->autopilot_advance_tick = race_tick;
  }
  int p = (int)autopilot_progress(r);
  int j = autopilot_jump_ahead(r, p);
  const LineSample *s = buffer(r);
  V3 target = sample_pos(s[r->autopilot_sample]);
  V3 pos = body_pos(frame);
  if ((float)(race_tick - r->autopilot_advance_tick) * TICK_SECONDS <= 19.0f) {
    float v = v3_len(body_lvel(frame));
    float limit = 0.5f;
    rider_set_dab(r, 0);
    if (v < 10) {
      rider_set_dab(r, 1);
      limit = 1.0f / 6;
    } else if (v < 20) {
      limit = ((v - 10) * 0.1f * 2.0f / 3.0f + 1.0f / 3.0f) * 0.5f;
    }
    V3 local = body_from_world(frame, target - pos);
    float lean;
    if (std::fabs(local.x) <= -local.z)
      lean = clampf(local.x / (2 * local.z), -limit, limit);
    else
      lean = local.x >= 0 ? -limit : limit;
    if (std::fabs(local.x) * 4 > -local.z || (j >= 0 && p <= j && j <= p + 8))
      r->autopilot_countdown = RECOVERY_ADVANCES;
    float roll = bike_roll_angle(frame);
    float roll_rate = body_from_world(frame, body_avel(frame)).z;
    rider_set_steer(r, clampf(2 * (roll_rate - clampf(4 * (lean - roll), -4, 4)), -1, 1));
    autopilot_speed_control(r, v, v < 10 && std::fabs(roll) > 1.0f / 6 ? 5.0f : 15.0f);
    return;
  }
  // Dragged: pulled along the ground toward the target at walking pace.
  V3 d = target - pos;
  float l = std::sqrt(d.x * d.x + d.z * d.z);
  float toward[3] = {0, 0, 0};
  if (l > 0) {
    toward[0] = d.x / l * 5;
    toward[2] = d.z / l * 5;
  }
  bike_body_pull_toward(frame, 1000, toward);
  dJointID steering = r->joints[JOINT_STEERING];
  float angle = (float)dJointGetHingeAngle(steering), rate = (float)dJointGetHingeAngleRate(steering);
  rider_set_steer(r, clampf(-(angle + rate) * 0.25f, -1, 1));
  rider_set_dab(r, 1);
  rider_set_throttle(r, 0);
  rider_set_clutch(r, 0);
  rider_set_front_brake(r, 0);
  rider_set_rear_brake(r, 0);
}

// A computer rider that left the ground's area, or that is stuck after
// the leader finished, is out of the race: it keeps the gates it passed
// and no longer holds the race open.
void check_retired(Rider *r) {
  if (r->finished || checkpoint_count <= 0) return;
  V3 p = body_pos(r->bodies[BODY_FRAME]);
  const Terrain *t = terrain;
  bool outside = t && t->heights && !(p.x >= 0 && p.z >= 0 && p.x <= t->extent && p.z <= t->extent);
  bool stuck = false;
  if (race_order_count > 0) {
    int s = race_order[0].slot;
    const Rider *leader = s >= 0 && s < MAX_RIDERS ? rider_table[s] : nullptr;
    if (leader && leader != r && leader->finished) {
      int last = r->gates_passed > 0 ? lap_tick(r, r->gates_passed - 1) : -1;
      if (last == -1) last = race_start_tick;
      stuck = (float)(race_tick - last) * TICK_SECONDS > RETIRE_SECONDS;
    }
  }
  if (!outside && !stuck) return;
  r->finished = 1;
  r->autopilot_line.count = 0;
  r->autopilot_sample = 0;
  console_printf("auto pilot: rider %s is out of the race\n", r->number);
  // It may have been the last one the race waited for.
  race_classify();
}

// The bike set down at sample i of its buffer, heading along it.
void place_on_sample(Rider *r, const LineSample *s, int count, int i) {
  int j = i + 1 < count ? i + 1 : i, k = j == i && i > 0 ? i - 1 : i;
  V3 d = sample_pos(s[j]) - sample_pos(s[k]);
  float heading = d.x * d.x + d.z * d.z > 0 ? std::atan2(-d.x, -d.z) : 0.0f;
  // The contacts found this tick belong to where the bike was.
  for (int b = 0; b < RIDER_BODIES; b++) {
    dBodyID body = r->bodies[b];
    for (int n = dBodyGetNumJoints(body) - 1; n >= 0; n--) {
      dJointID joint = dBodyGetJoint(body, n);
      if (dJointGetType(joint) == dJointTypeContact) dJointAttach(joint, 0, 0);
    }
  }
  race_set_down(r, s[i].x, s[i].z, heading);
}

// Whether a frame at p stands clear of every other bike.
bool clear_of_others(const Rider *r, V3 p) {
  for (int o = 0; o < MAX_RIDERS; o++) {
    const Rider *other = rider_table[o];
    if (!other || other == r || !other->bodies[BODY_FRAME]) continue;
    if (horizontal_distance(body_pos(other->bodies[BODY_FRAME]), p) <= SET_DOWN_CLEARANCE) return false;
  }
  return true;
}

// The bike set down at its target sample, heading along the buffer, with
// its race and its auto pilot as they were: the set-down starts a bike
// afresh, so what the race knows of it is kept and put back.
void set_down_on_line(Rider *r) {
  GrowArray *a = &r->autopilot_line;
  int i = r->autopilot_sample;
  const LineSample *s = buffer(r);
  const int count = a->count;
  if (!s || i < 0 || i >= count) return;
  Rider keep = *r;
  place_on_sample(r, s, count, i);
  // Not onto another bike: two bikes locked together on one line would be
  // set down on each other again. Then the first sample further on where
  // the frame stands clear of the others (the frame comes to rest a few
  // feet from the sample it is set down on).
  V3 off = body_pos(r->bodies[BODY_FRAME]) - sample_pos(s[i]);
  if (!clear_of_others(r, sample_pos(s[i]) + off)) {
    for (int k = i + 1; k < count; k++) {
      if (!clear_of_others(r, sample_pos(s[k]) + off)) continue;
      i = k;
      place_on_sample(r, s, count, i);
      break;
    }
  }
  r->gates_passed = keep.gates_passed;
  r->lap_ticks.count = keep.lap_ticks.count;
  r->autopilot_line.count = keep.autopilot_line.count;
  r->autopilot_section = keep.autopilot_section;
  r->autopilot_start_time = keep.autopilot_start_time;
  r->autopilot_sample = i;
  r->autopilot_advance_tick = race_tick;
  r->autopilot_countdown = RECOVERY_ADVANCES;
  r->autopilot_limit_tick = keep.autopilot_limit_tick;
  r->personality = keep.personality;
  r->finished = keep.finished;
  r->down_state = keep.down_state;
  r->recording_canceled = keep.recording_canceled;
  r->last_contact_tick = keep.last_contact_tick;
  r->flags = keep.flags;
  console_printf("auto pilot: rider %s set down on its line\n", r->number);
}

// Counts the ticks the bike stands still after the start, and those it is
// locked with another bike; a bike stuck for SET_DOWN_SECONDS or locked for
// LOCKED_SECONDS goes back onto its line.
void check_standstill(Rider *r) {
  if (r->slot < 0 || r->slot >= MAX_RIDERS) return;
  int &ticks = still_ticks[r->slot], &locked = locked_ticks[r->slot];
  float v = v3_len(body_lvel(r->bodies[BODY_FRAME]));
  bool started = (float)(race_tick - race_start_tick) * TICK_SECONDS >= 5.0f;
  bool racing = started && !r->finished;
  bool touching = r->last_contact_tick >= 0 && race_tick - r->last_contact_tick <= LOCK_GAP_TICKS;
  locked = racing && touching && v < LOCK_SPEED ? locked + 1 : 0;
  ticks = racing && v < STILL_SPEED ? ticks + 1 : 0;
  bool stuck = (float)ticks * TICK_SECONDS >= SET_DOWN_SECONDS;
  bool held = (float)locked * TICK_SECONDS >= LOCKED_SECONDS;
  if (!stuck && !held) return;
  ticks = 0;
  locked = 0;
  set_down_on_line(r);
}

// A human's best line of a race section: the lowest recorded time.
const LineSlot *best_line(int sigma) {
  const LineSlot *slots = lines_section_slots(sigma);
  if (!slots) return nullptr;
  const LineSlot *best = nullptr;
  for (int i = 0; i < LINE_SLOTS_PER_SECTION; i++) {
    if (slots[i].sample_count <= 0) continue;
    if (!best || slots[i].section_time < best->section_time) best = &slots[i];
  }
  return best;
}

int next_checkpoint(const Rider *r, float out[3]) {
  int cp = timing_entry_checkpoint(r->gates_passed);
  if (cp < 0) return 0;
  out[0] = checkpoints[cp].x;
  out[1] = checkpoints[cp].y;
  out[2] = checkpoints[cp].z;
  return 1;
}

void store_point(float out[3], const LineSample &s) {
  out[0] = s.x;
  out[1] = s.y;
  out[2] = s.z;
}

}  // namespace

void autopilot_set_personality(Rider *r, const char *key) {
  int row = 0;
  for (int i = 1; i < PERSONALITY_COUNT && row == 0; i++)
    if (key && std::strcmp(personality_table[i].name, key) == 0) row = i;
  if (row == 0) {
    console_printf("auto pilot personality '%s' not found\n", key ? key : "");
    row = 1;
  }
  r->personality = row;
  r->autopilot_line.count = 0;
  r->autopilot_sample = 0;
  r->autopilot_section = 0;
  r->autopilot_countdown = 0;
  r->autopilot_start_time = 0;
  r->autopilot_limit_tick = -1000000;
  if (r->slot >= 0 && r->slot < MAX_RIDERS) still_ticks[r->slot] = locked_ticks[r->slot] = 0;
}

void autopilot_launch(Rider *r, float t) {
  float x = std::fmax(4 * t, 0.0f);
  if (x < 0.75f) {
    r->flags &= (uint8_t)~RIDER_FLAG_AUTO_SHIFT;
    set_first_gear(r);
  } else {
    r->flags |= RIDER_FLAG_AUTO_SHIFT;
  }
  rider_set_throttle(r, 1);
  rider_set_dab(r, clampf(1 - x, 0, 1));
  rider_set_clutch(r, clampf(x, 0, 1));
  rider_set_front_brake(r, 0);
  rider_set_rear_brake(r, 0);
  rider_set_steer(r, 0);
}

void autopilot_step(Rider *r) {
  if (!r || r->personality <= 0 || r->personality >= PERSONALITY_COUNT) return;
  r->flags |= AUTOPILOT_FLAGS;
  check_retired(r);
  check_standstill(r);
  advance(r);
  GrowArray *a = &r->autopilot_line;
  if (r->autopilot_sample >= a->count - PICK_AHEAD && line_store.sections > 0 && !r->finished)
    pick_line(r);

  if (r->autopilot_sample < 0 || r->autopilot_sample >= a->count) {
    // Nothing to follow: stop and wait with a foot down.
    rider_set_throttle(r, 0);
    rider_set_clutch(r, 0);
    rider_set_front_brake(r, 1);
    rider_set_rear_brake(r, 1);
    rider_set_steer(r, 0);
    rider_set_dab(r, 1);
    return;
  }
  if (start_sequence(r)) return;
  if (r->autopilot_countdown == 0)
    autopilot_drive(r);
  else
    recover(r);
}

int lines_target_point(const Rider *r, int depth, float out[3]) {
  if (!r) return 0;
  if (r->personality > 0) {
    const LineSample *s = buffer(r);
    int i = r->autopilot_sample;
    if (s && i >= 0 && i < r->autopilot_line.count) {
      store_point(out, s[i]);
      return 1;
    }
    return next_checkpoint(r, out);
  }
  if (depth > 1) return next_checkpoint(r, out);
  int sigma = lap_section_index(r->gates_passed) + depth;
  const LineSlot *line = best_line(sigma);
  if (!line || line->sample_count < 2 || !line->samples) return next_checkpoint(r, out);
  V3 p = body_pos(r->bodies[BODY_FRAME]);
  int nearest = 0;
  float best = 0;
  for (int i = 0; i < line->sample_count; i++) {
    float d2 = v3_len2(sample_pos(line->samples[i]) - p);
    if (i == 0 || d2 < best) {
      best = d2;
      nearest = i;
    }
  }
  int last = line->sample_count - 1;
  if (nearest == last) return lines_target_point(r, depth + 1, out);
  int k = nearest + 4;
  if (k <= last) {
    store_point(out, line->samples[k]);
    return 1;
  }
  const LineSlot *next = best_line(sigma + 1);
  if (!next || next->sample_count <= 0 || !next->samples) {
    store_point(out, line->samples[nearest]);
    return 1;
  }
  k -= line->sample_count;
  if (k > next->sample_count - 1) k = next->sample_count - 1;
  store_point(out, next->samples[k]);
  return 1;
}
