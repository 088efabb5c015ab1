// The plain gate controller of the headless race runner and the benchmarks
// (not the computer riders' driving): steer for the next timing
// gate of the rider's lap list, throttle eased in tight turns, braking for
// the sharp ones (also ahead of time, for the turn the way on from the next
// gate makes), backing out when stuck, with automatic shifting and the
// arcade aid on so that it only has to steer, not balance.
#pragma once

#include <algorithm>
#include <cmath>

#include "bike/physics.h"
#include "bike/rider.h"
#include "race/line_store.h"
#include "race/race.h"
#include "race/timing.h"
#include "terrain/terrain.h"
#include "terrain/timing_gates.h"
#include "tools/humps.h"

inline float race_drive_clamp(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }

// Whoops (a row of humps) throw a fast bike, and a wheel that lands turned
// throws it aside: over them the controller holds the bars near straight
// and the speed down.
constexpr float RACE_DRIVE_WHOOPS_SPEED = 38.0f;  // ft/s
constexpr float RACE_DRIVE_WHOOPS_STEER = 0.15f;

// Humps of the ground along the line from (x, z) in direction (dx, dz),
// `from` to `to` feet ahead: tops a foot or more above the hollows either
// side.
inline int race_drive_humps(float x, float z, float dx, float dz, float from, float to) {
  if (!terrain) return 0;
  HumpCount count;
  for (float d = from; d <= to; d += 2.0f) hump_count_add(&count, terrain_height_at(terrain, x + dx * d, z + dz * d));
  return count.humps;
}

struct RaceDriveState {
  int stuck_ticks[MAX_RIDERS];    // standing still since
  int backing_ticks[MAX_RIDERS];  // left of backing out
};

inline RaceDriveState race_drive_state;

// One rider's controls for this tick.
inline void race_drive_rider(Rider *r, float throttle) {
  if (race_tick <= race_start_tick) {
    rider_set_throttle(r, 0);
    rider_set_front_brake(r, 1);
    rider_set_rear_brake(r, 1);
    rider_set_steer(r, 0);
    rider_set_dab(r, 1);  // a foot down while the gate is up
    return;
  }
  rider_set_dab(r, 0);
  rider_set_front_brake(r, 0);
  rider_set_rear_brake(r, 0);
  rider_set_clutch(r, 1);
  int cp = timing_entry_checkpoint(r->gates_passed);
  if (cp < 0) {
    rider_set_steer(r, 0);
    rider_set_throttle(r, throttle);
    return;
  }
  const Checkpoint *c = &checkpoints[cp];
  const dReal *p = dBodyGetPosition(r->bodies[BODY_FRAME]);
  const dReal *R = dBodyGetRotation(r->bodies[BODY_FRAME]);
  const dReal *v = dBodyGetLinearVel(r->bodies[BODY_FRAME]);
  float speed = (float)std::sqrt(v[0] * v[0] + v[2] * v[2]);
  // Far from the gate aim at its middle; near it, at a point beyond, so
  // the bike crosses the line square.
  // Each slot keeps a lane of its own across the gate, so a full field
  // does not ride nose to tail on one line.
  int slot = r->slot >= 0 && r->slot < MAX_RIDERS ? r->slot : 0;
  float lane = (float)((slot + 2) % 5 - 2) * 0.25f * c->half_width;
  float gx = c->x - c->dz * lane - (float)p[0], gz = c->z + c->dx * lane - (float)p[2];
  float beyond = std::sqrt(gx * gx + gz * gz) < 40 ? 20.0f : 0.0f;
  float dx = gx + beyond * c->dx, dz = gz + beyond * c->dz;
  // Forward is the frame's -z axis, right its +x.
  float fwd = dx * (float)-R[2] + dz * (float)-R[10];
  float right = dx * (float)R[0] + dz * (float)R[8];
  float err = std::atan2(right, fwd);
  float a = std::fabs(err);
  // A bike that has stood still for two seconds backs out, bars turned
  // away from the way it wants to go.
  RaceDriveState &st = race_drive_state;
  if (r->crash_timer > 0 || speed > 3.0f) {
    st.stuck_ticks[slot] = 0;
  } else if (++st.stuck_ticks[slot] > 2 * TICKS_PER_SECOND) {
    st.stuck_ticks[slot] = 0;
    st.backing_ticks[slot] = TICKS_PER_SECOND;
  }
  if (st.backing_ticks[slot] > 0) {
    st.backing_ticks[slot]--;
    rider_set_throttle(r, 0);
    rider_set_back_up(r, 1);
    rider_set_steer(r, err > 0 ? -0.5f : 0.5f);
    return;
  }
  rider_set_back_up(r, 0);
  // Slow bikes tip over on a hard lock: the bars open up with speed.
  float limit = race_drive_clamp(0.35f + speed * 0.02f, 0.35f, 0.9f);
  float hx0 = (float)-R[2], hz0 = (float)-R[10], hl = std::sqrt(hx0 * hx0 + hz0 * hz0);
  int whoops = 0, whoops_ahead = 0;
  if (hl > 0.1f) {
    whoops = race_drive_humps((float)p[0], (float)p[2], hx0 / hl, hz0 / hl, -10.0f, 40.0f) >= 3;
    whoops_ahead = whoops || race_drive_humps((float)p[0], (float)p[2], hx0 / hl, hz0 / hl, 0.0f, 70.0f) >= 3;
  }
  // Bars held over whoops once the bike points at its gate.
  if (whoops && a < 0.3f) limit = RACE_DRIVE_WHOOPS_STEER;
  rider_set_steer(r, race_drive_clamp(err * 1.5f, -limit, limit));
  // The sharper the turn ahead, the slower the bike should take it.
  float wanted = race_drive_clamp(95.0f - 120.0f * a, 22.0f, 95.0f);
  if (whoops_ahead) wanted = std::min(wanted, RACE_DRIVE_WHOOPS_SPEED);
  // The turns at the gates ahead: at each, the angle the way on turns
  // through and the shorter leg beside it give the radius of the turn
  // there, and the bike brakes in time to arrive at a speed it can take
  // that turn at.
  float fx = (float)p[0], fz = (float)p[2], along = 0.0f;
  float hx = c->x, hz = c->z;
  float from_x = fx, from_z = fz;
  for (int k = 1; k <= 4; k++) {
    int at = timing_entry_checkpoint(r->gates_passed + k - 1);
    int after = timing_entry_checkpoint(r->gates_passed + k);
    if (at < 0 || after < 0 || after == at) break;
    hx = checkpoints[at].x, hz = checkpoints[at].z;
    float ix = hx - from_x, iz = hz - from_z, in = std::sqrt(ix * ix + iz * iz);
    float ox = checkpoints[after].x - hx, oz = checkpoints[after].z - hz, out = std::sqrt(ox * ox + oz * oz);
    along += in;
    if (in > 1.0f && out > 1.0f) {
      float turn = std::atan2(std::fabs(ix * oz - iz * ox), ix * ox + iz * oz);
      float chord = k == 1 ? out : std::min(in, out);
      // (The chord runs on past the turn along the straights: the turn is
      // sharper than a circle through the gates.)
      float radius = 0.6f * chord / (2.0f * std::sin(race_drive_clamp(turn, 0.05f, 3.0f) * 0.5f));
      // Tight turns it takes gently: its steering runs a bike wide there.
      float grip = 8.0f + 18.0f * race_drive_clamp((radius - 40.0f) / 200.0f, 0.0f, 1.0f);
      float corner = race_drive_clamp(std::sqrt(grip * radius), 14.0f, 95.0f);
      const float braking = 16.0f;  // ft/s^2 the controller counts on
      float reach = std::max(0.0f, along - 8.0f);
      wanted = std::min(wanted, std::sqrt(corner * corner + 2.0f * braking * reach));
    }
    from_x = hx, from_z = hz;
  }
  if (speed > wanted + 6.0f) {
    rider_set_throttle(r, 0);
    float brake = race_drive_clamp((speed - wanted - 6.0f) * 0.08f, 0.0f, 0.8f);
    rider_set_front_brake(r, brake);
    rider_set_rear_brake(r, brake);
  } else {
    float ease = a < 0.35f || speed < 10 ? 1.0f : race_drive_clamp(1.0f - (a - 0.35f) * 1.2f, 0.3f, 1.0f);
    rider_set_throttle(r, throttle * ease);
  }
}

// 1 when some section of the line store holds a line.
inline bool race_drive_store_has_lines(void) {
  for (int i = 0; line_store.slots && i < line_store.sections * LINE_SLOTS_PER_SECTION; i++)
    if (line_store.slots[i].sample_count > 0) return true;
  return false;
}

// After a reset: the aids on for every rider this controller rides, no one
// stuck. Computer riders drive themselves along the track's lines; on a
// track without any they would stand on the grid, so there this controller
// rides them too, as riders without a personality.
inline void race_drive_setup(void) {
  race_drive_state = RaceDriveState{};
  bool lines = race_drive_store_has_lines();
  for (int s = 0; s < MAX_RIDERS; s++) {
    Rider *r = rider_table[s];
    if (!r || rider_kinds[s] == RIDER_KIND_REMOTE) continue;
    if (rider_kinds[s] == RIDER_KIND_ROBOT) {
      if (lines) continue;
      r->personality = 0;
    }
    rider_set_auto_shift(r, 1);
    rider_set_arcade(r, 1);
  }
}

// The riders this controller rides: the human ones, and computer riders
// only where race_drive_setup took them over.
inline bool race_drive_rides(int slot) {
  const Rider *r = rider_table[slot];
  if (!r) return false;
  int kind = rider_kinds[slot];
  return kind == RIDER_KIND_LOCAL || (kind == RIDER_KIND_ROBOT && r->personality == 0);
}

inline void race_drive_all(float throttle = 0.7f) {
  for (int s = 0; s < MAX_RIDERS; s++)
    if (race_drive_rides(s)) race_drive_rider(rider_table[s], throttle);
}
