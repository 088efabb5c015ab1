/*
 * Keeps the rider table and race state, and guards what is written into a rider record. Control
 * and set-up values pass through setters that force them into range before storing. Gate ticks go
 * into a growable lap list, and completed laps, lap times and the finish test are worked out from
 * that list together with the gate counts and the race order. The sprocket, fork, shock and mass
 * setters compute from the rider's own bike model, so the model has to be filled in first, and the
 * mass setter also needs the frame and rider bodies.
 */
#include "bike/rider.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/mem.h"
#include "bike/physics.h"

Rider *rider_table[MAX_RIDERS];
int32_t rider_kinds[MAX_RIDERS];

int race_tick = 0;
int race_start_tick = 0;
int race_finish_lap = RACE_LAP_UNSET;
int race_order_count = 0;
RaceOrderEntry race_order[MAX_RIDERS];

// A lap list longer than this is a damaged index, not a race.
static const int LAP_LIST_MAX = 1 << 20;

// NaN clamps to the low end, so no setting can carry it into the physics.
static float clamp(float v, float lo, float hi) {
  // Negated on purpose: every comparison with NaN is false, so a plain v < lo would let NaN
  // through.
  if (!(v >= lo)) return lo;
  return v > hi ? hi : v;
}

// While this holds, throttle, dab, back-up and lean are stored as 0 and shifts are ignored;
// clutch, brakes and steer still take their values.
static int crashed(const Rider *rider) { return rider->crash_timer > 0; }

static int lap_entry(const Rider *rider, int i) {
  // An index outside the list reads as -1, the same as a gate without a tick, so callers need only
  // one test for both.
  if (i < 0 || i >= rider->lap_ticks.count) return -1;
  return ((const int32_t *)rider->lap_ticks.data)[i];
}

// ---------------------------------------------------------------------------
// Read accessors
// ---------------------------------------------------------------------------

dBodyID rider_get_frame_body(const Rider *rider) { return rider->bodies[BODY_FRAME]; }
dBodyID rider_get_rider_body(const Rider *rider) { return rider->bodies[BODY_RIDER]; }
float rider_get_throttle(const Rider *rider) { return rider->throttle; }
float rider_get_clutch(const Rider *rider) { return rider->clutch; }
int rider_get_gear(const Rider *rider) { return rider->gear; }
const char *rider_get_model_name(const Rider *rider) { return rider->model.name; }
const char *rider_get_number(const Rider *rider) { return rider->number; }
int rider_is_two_stroke(const Rider *rider) {
  return rider->model.engine_kind == ENGINE_TWO_STROKE ? 1 : 0;
}
const char *rider_get_rider_texture_name(const Rider *rider) {
  return rider->rider_texture_name;
}
const char *rider_get_head_texture_name(const Rider *rider) { return rider->head_texture_name; }
const char *rider_get_bike_texture_name(const Rider *rider) { return rider->bike_texture_name; }
const char *rider_get_wheel_texture_name(const Rider *rider) {
  return rider->wheel_texture_name;
}
int rider_get_gates_passed(const Rider *rider) { return rider->gates_passed; }
int rider_get_gate_tick(const Rider *rider, int i) { return lap_entry(rider, i); }
float rider_get_rpm_limit(const Rider *rider) { return rider->model.rpm_limit; }

// The first lap has its own gate count and later laps share another. With 5 and 4, 4 gates give 0
// laps, 5 to 8 give 1, and 9 give (9 - 5) / 4 + 1 = 2.
int rider_get_laps_completed(const Rider *rider) {
  int g = rider->gates_passed;
  int f = first_lap_gate_count, n = normal_lap_gate_count;
  if (checkpoint_count == 0 || g < f) return 0;
  // Without gates in a normal lap only the first lap can be counted, and the division below would
  // be by zero.
  if (n <= 0) return 1;
  return (g - f) / n + 1;
}

// The lap-list entry that closes lap `lap` (1 = the first).
static int lap_close_entry(int lap) {
  // Entry i belongs to gate i + 1, hence the - 1: with gate counts 5 and 4, lap 1 closes at entry
  // 4 and lap 2 at entry 8.
  return first_lap_gate_count - 1 + normal_lap_gate_count * (lap - 1);
}

// A negative n asks for the last completed lap. The result 0 means no time: no gates, a lap not
// completed, or a missing tick at either end.
float rider_get_lap_time(const Rider *rider, int n) {
  if (checkpoint_count == 0) return 0;
  int done = rider_get_laps_completed(rider);
  if (n < 0) n = done;
  if (n <= 0 || n > done) return 0;
  // Lap 1 runs from the race start; each later lap starts at the entry that closed the one before,
  // so a lost tick there spoils both laps.
  int start = n == 1 ? race_start_tick : lap_entry(rider, lap_close_entry(n - 1));
  int end = lap_entry(rider, lap_close_entry(n));
  if (start == -1 || end == -1) return 0;
  return (float)(end - start) * TICK_SECONDS;
}

// Once set, the result sticks until rider_set_gates_passed lowers the gate count. The leader's
// tick at the end of the finish lap decides: a rider is finished when its own latest lap close is
// not earlier than that, so a lapped rider finishes at its next lap close without riding the full
// distance.
int rider_check_finished(Rider *rider) {
  if (rider->finished) return 1;
  int f = first_lap_gate_count, n = normal_lap_gate_count;
  // In 64 bits: an unset finish lap is a million laps away.
  int64_t e = race_finish_lap == 0 ? 0 : f + (int64_t)n * (race_finish_lap - 1) - 1;
  if (race_order_count <= 0) return 0;
  const RaceOrderEntry *leader_entry = &race_order[0];
  // e is an index, so the leader needs e + 1 gates. With gate counts 5 and 4 and finish lap 3, e
  // is 5 + 8 - 1 = 12 and the leader must have passed 13.
  if (leader_entry->gates_passed <= e) return 0;
  if (leader_entry->slot < 0 || leader_entry->slot >= MAX_RIDERS) return 0;
  const Rider *leader = rider_table[leader_entry->slot];
  if (!leader) return 0;
  int leader_tick = lap_entry(leader, (int)e);
  if (leader_tick == -1) return 0;
  int g = rider->gates_passed;
  // The entry of this rider's latest lap close: with counts 5 and 4 and 11 gates passed, 5 + 4 *
  // (6 / 4) - 1 = 8. Before the first lap is closed it falls back to entry 0.
  int mine = g < f || n <= 0 ? 0 : f + n * ((g - f) / n) - 1;
  if (lap_entry(rider, mine) < leader_tick) return 0;
  rider->finished = 1;
  return 1;
}

int rider_is_down(const Rider *rider) {
  return rider->down_state != 0 && rider->finished == 0 ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Controls
// ---------------------------------------------------------------------------

void rider_set_throttle(Rider *rider, float v) {
  rider->throttle = crashed(rider) ? 0 : clamp(v, 0, 1);
}
void rider_set_clutch(Rider *rider, float v) { rider->clutch = clamp(v, 0, 1); }
void rider_set_front_brake(Rider *rider, float v) { rider->front_brake = clamp(v, 0, 1); }
void rider_set_rear_brake(Rider *rider, float v) { rider->rear_brake = clamp(v, 0, 1); }
void rider_set_steer(Rider *rider, float v) { rider->steer = clamp(v, -1, 1); }
void rider_set_dab(Rider *rider, float v) { rider->dab = crashed(rider) ? 0 : clamp(v, 0, 1); }
void rider_set_back_up(Rider *rider, float v) {
  rider->back_up = crashed(rider) ? 0 : clamp(v, 0, 1);
}
void rider_set_lean(Rider *rider, float v) {
  rider->lean = crashed(rider) ? 0 : clamp(v, -1, 1);
}

void rider_shift(Rider *rider, int request) {
  // A held request moves one gear only; the caller has to send 0 before the same request works
  // again. A crash leaves shift_input as it was, so a request first made during the crash and
  // still sent afterwards counts as new.
  if (crashed(rider) || request == rider->shift_input || request < -1 || request > 1) return;
  rider->shift_input = request;
  int g = rider->gear + request;
  // After this clamp the loop steps down past gears whose ratio is not positive, so shifting up
  // from 3 into an empty 4 ends in 3 again. Gear 0 is accepted whatever its ratio.
  g = g < 0 ? 0 : (g > BIKE_GEARS - 1 ? BIKE_GEARS - 1 : g);
  while (g > 0 && rider->model.gear_ratios[g] <= 0) g--;
  rider->gear = g;
}

// ---------------------------------------------------------------------------
// Set-up
// ---------------------------------------------------------------------------

static void set_flag(Rider *rider, int bit, int on) {
  // Only the lowest bit of on counts: 2 clears the flag, 3 sets it.
  if (on & 1)
    rider->flags |= (uint8_t)bit;
  else
    rider->flags &= (uint8_t)~bit;
}

void rider_set_stop_wheelies(Rider *rider, int mode) {
  // The two mode bits land on 0x02 and 0x04: mode 1 sets the rear flag, 2 the front, 3 both, 0
  // neither. The other flags keep their state.
  rider->flags = (uint8_t)((rider->flags & ~0x06) | ((mode & 3) << 1));
}
void rider_set_front_antilock(Rider *rider, int on) {
  set_flag(rider, RIDER_FLAG_FRONT_ANTILOCK, on);
}
void rider_set_rear_antilock(Rider *rider, int on) {
  set_flag(rider, RIDER_FLAG_REAR_ANTILOCK, on);
}
void rider_set_auto_shift(Rider *rider, int on) { set_flag(rider, RIDER_FLAG_AUTO_SHIFT, on); }
void rider_set_auto_dab(Rider *rider, int on) { set_flag(rider, RIDER_FLAG_AUTO_DAB, on); }
void rider_set_arcade(Rider *rider, int on) { set_flag(rider, RIDER_FLAG_ARCADE, on); }

void rider_set_roll_damping(Rider *rider, float v) { rider->roll_damping = clamp(v, 0, 200); }
void rider_set_leveling(Rider *rider, float v) { rider->leveling = clamp(v, 0, 200); }
void rider_set_roll_limit_factor(Rider *rider, float v) {
  rider->roll_limit_factor = clamp(v, 0, 64);
}
void rider_set_roll_limit_angle(Rider *rider, float v) {
  rider->roll_limit_angle = clamp(v, 0, (float)M_PI);
}
void rider_set_steering_damping(Rider *rider, float v) {
  rider->steering_damping = clamp(v, 0, 100);
}
void rider_set_steering_strength(Rider *rider, float v) {
  rider->steering_strength = clamp(v, 0, 200);
}
void rider_set_max_steering_force(Rider *rider, float v) {
  rider->max_steering_force = clamp(v, 0, 1000);
}
void rider_set_direct_steering(Rider *rider, float v) {
  rider->direct_steering = clamp(v, 0, 1);
}
void rider_set_slow_damping_speed(Rider *rider, float v) {
  rider->slow_damping_speed = clamp(v, 0, 100);
}
void rider_set_slow_damping_factor(Rider *rider, float v) {
  rider->slow_damping_factor = clamp(v, 1, 10);
}
void rider_set_land_damping_falloff(Rider *rider, float v) {
  rider->land_damping_falloff = clamp(v, 0, 1);
}
void rider_set_land_damping_factor(Rider *rider, float v) {
  rider->land_damping_factor = clamp(v, 1, 3);
}
void rider_set_auto_clutch_rpms(Rider *rider, float v) {
  rider->auto_clutch_rpms = clamp(v, 0, 5000);
}
void rider_set_brake_torque(Rider *rider, float v) { rider->brake_torque = clamp(v, 0, 500); }
void rider_set_rear_brake_torque(Rider *rider, float v) {
  rider->rear_brake_torque = clamp(v, 0, 500);
}
void rider_set_max_dab_speed(Rider *rider, float v) {
  // The low end stays 1 above DAB_SPEED_BASE, so the limit lies in 16..30 and its distance from
  // the base is never zero.
  rider->max_dab_speed = clamp(v, DAB_SPEED_BASE + 1, DAB_SPEED_BASE + 15);
}

// At least 3 teeth, so the ratio built from two of these is positive and never divides by zero.
static float teeth(float t) { return clamp(t, 3, 1e9f); }

// The adjustments are teeth added to the model's counts: a 50-tooth rear with +2 over a 13-tooth
// front with 0 gives 52 / 13 = 4.
void rider_set_sprocket_adjustment(Rider *rider, float front, float rear) {
  rider->final_drive = teeth(rider->model.rear_sprocket + rear) /
                       teeth(rider->model.front_sprocket + front);
}

// Maps a 0..1 setting linearly onto the model's range: 0.25 on a range of 4 to 8 gives 5.
static float in_range(const float range[2], float s) {
  return range[0] + clamp(s, 0, 1) * (range[1] - range[0]);
}

// Compression and rebound multiply the model's base value, up to double; spring, preload and oil
// level are 0..1 positions within the model's ranges. Each call starts from the model again, so
// repeated calls do not add up.
void rider_set_fork_adjustment(Rider *rider, float compression, float rebound, float spring,
                               float preload, float oil_level) {
  const BikeModel *m = &rider->model;
  rider->fork_compression = m->fork_compression_base * clamp(compression, 0, 2);
  rider->fork_rebound = m->fork_rebound_base * clamp(rebound, 0, 2);
  rider->fork_spring_rate = in_range(m->fork_spring_range, spring);
  rider->fork_preload = in_range(m->fork_preload_range, preload);
  rider->fork_oil_level = in_range(m->fork_oil_level_range, oil_level);
}

void rider_set_shock_adjustment(Rider *rider, float compression, float rebound, float spring,
                                float preload) {
  const BikeModel *m = &rider->model;
  rider->shock_compression = m->shock_compression_base * clamp(compression, 0, 2);
  rider->shock_rebound = m->shock_rebound_base * clamp(rebound, 0, 2);
  rider->shock_spring_rate = in_range(m->shock_spring_range, spring);
  rider->shock_preload = in_range(m->shock_preload_range, preload);
}

void rider_set_rider_spring(Rider *rider, float y, float z) {
  rider->rider_yspring = clamp(y, 0, 1);
  rider->rider_zspring = clamp(z, 0, 1);
}

void rider_set_rider_damping(Rider *rider, float y, float z) {
  rider->rider_ydamping = clamp(y, 0, 1);
  rider->rider_zdamping = clamp(z, 0, 1);
}

// x is the share of the rider's mass carried by the rider body; the frame takes the rest, so the
// sum stays the same. With an 80 kg rider and x = 0.6, 48 go to the rider body and 32 are added to
// the frame.
void rider_set_mass_distribution(Rider *rider, float x) {
  // The rigid-body engine refuses a body without mass, so the rider body
  // keeps at least a sliver of it.
  x = clamp(x, 0.001f, 1);
  const BikeModel *m = &rider->model;
  dMass mass;
  dMassSetBoxTotal(&mass, (1 - x) * m->rider_mass + m->frame_mass, m->frame_box[0],
                   m->frame_box[1], m->frame_box[2]);
  dBodySetMass(rider->bodies[BODY_FRAME], &mass);
  dMassSetSphereTotal(&mass, x * m->rider_mass, 1.0);
  dBodySetMass(rider->bodies[BODY_RIDER], &mass);
}

// ---------------------------------------------------------------------------
// Lap list
// ---------------------------------------------------------------------------

void rider_set_gate_tick(Rider *rider, int i, int tick) {
  // Fills the gap up to entry i with -1 first: writing entry 5 of a list of 3 leaves 3 and 4
  // without a tick. A negative i adds nothing.
  GrowArray *list = &rider->lap_ticks;
  while (list->count <= i && list->count < LAP_LIST_MAX) {
    if (list->count == list->capacity) {
      int capacity = list->capacity > 0 ? list->capacity * 2 : 16;
      void *data = mem_try_realloc(list->data, (size_t)capacity * sizeof(int32_t));
      // The list takes the new pointer and capacity only after success, so a failed growth leaves
      // it with the entries it had.
      if (!data) break;
      list->data = data;
      list->capacity = capacity;
    }
    ((int32_t *)list->data)[list->count++] = -1;
  }
  // Growth may have stopped early, at LAP_LIST_MAX or for lack of memory; the tick is then dropped
  // rather than written past the end.
  if (i >= 0 && i < list->count) ((int32_t *)list->data)[i] = tick;
}

void rider_set_gates_passed(Rider *rider, int n) {
  // Going back to fewer gates reopens the race for this rider, so the finish test runs afresh.
  if (n < rider->gates_passed) rider->finished = 0;
  int keep = n < 0 ? 0 : n;
  // Only ever shortens the list, so ticks of gates taken back cannot be read again. A higher n
  // adds no entries; rider_set_gate_tick does that.
  if (keep < rider->lap_ticks.count) rider->lap_ticks.count = keep;
  rider->gates_passed = n;
  rider->down_state = 0;
}
