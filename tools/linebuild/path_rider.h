// The line builder's rider: it follows a smooth path through the track's
// timing gates (a Hermite curve from gate to gate along each gate's riding
// direction, so it bends with the course where a straight run from gate to
// gate would cut across the infield), held a fixed distance to one side,
// and takes each stretch at a speed its bends allow. It only steers and
// sets throttle and brakes: the automatic shifting and the arcade aid keep
// the bike upright.
#pragma once

#include <cmath>
#include <vector>

#include "bike/physics.h"
#include "bike/rider.h"
#include "race/race.h"
#include "race/timing.h"
#include "terrain/terrain.h"
#include "terrain/timing_gates.h"
#include "tools/humps.h"

struct PathPoint {
  float x, z;
  float tx, tz;  // unit direction of travel
};

struct PathRider {
  std::vector<PathPoint> path;
  std::vector<int> entry_point;  // path index of each lap-list entry's gate
  int at;         // nearest path point so far
  float lane;     // ft to the right of the path
  float pace;     // 0..1: share of the speed the bends allow
  float off;      // ft the bike stands from its path
  int stuck;      // ticks standing still
  int backing;    // ticks left of backing out
};

constexpr float PATH_STEP = 2.0f;  // ft between path points
constexpr float PATH_FAR_GAP = 250.0f;       // ft between gates
constexpr float PATH_CORNER_RADIUS = 55.0f;  // ft
constexpr float PATH_SPEED_LOOK = 200.0f;  // ft of path ahead that set the speed
constexpr float PATH_GRIP = 12.0f;         // ft/s^2 sideways at full pace
constexpr float PATH_BRAKING = 10.0f;      // ft/s^2
constexpr float PATH_TOP_SPEED = 80.0f;    // ft/s at full pace
constexpr float PATH_LEAST_SPEED = 12.0f;  // ft/s: the tightest hairpins
constexpr float WHOOPS_SPEED = 38.0f;  // ft/s
constexpr float WHOOPS_STEER = 0.15f;
constexpr float WHOOPS_ON_PATH = 4.0f;  // ft from the path within which the bars are held

inline float path_clamp(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }

// Appends the Hermite curve from (x0, z0) heading (tx0, tz0) to (x1, z1)
// heading (tx1, tz1), the first point left out.
inline void path_append_curve(std::vector<PathPoint> *path, float x0, float z0, float tx0, float tz0,
                              float x1, float z1, float tx1, float tz1) {
  float d = std::sqrt((x1 - x0) * (x1 - x0) + (z1 - z0) * (z1 - z0));
  int n = (int)std::ceil(d / PATH_STEP);
  if (n < 1) n = 1;
  for (int k = 1; k <= n; k++) {
    float u = (float)k / n, u2 = u * u, u3 = u2 * u;
    float h00 = 2 * u3 - 3 * u2 + 1, h10 = u3 - 2 * u2 + u, h01 = -2 * u3 + 3 * u2, h11 = u3 - u2;
    float g00 = 6 * u2 - 6 * u, g10 = 3 * u2 - 4 * u + 1, g01 = -6 * u2 + 6 * u, g11 = 3 * u2 - 2 * u;
    PathPoint p;
    p.x = h00 * x0 + h10 * d * tx0 + h01 * x1 + h11 * d * tx1;
    p.z = h00 * z0 + h10 * d * tz0 + h01 * z1 + h11 * d * tz1;
    float dx = g00 * x0 + g10 * d * tx0 + g01 * x1 + g11 * d * tx1;
    float dz = g00 * z0 + g10 * d * tz0 + g01 * z1 + g11 * d * tz1;
    float len = std::sqrt(dx * dx + dz * dz);
    p.tx = len > 0 ? dx / len : tx1;
    p.tz = len > 0 ? dz / len : tz1;
    path->push_back(p);
  }
}

// Appends a run from (x0, z0) heading t0 to (x1, z1) heading t1 as two
// straights along the headings, meeting where they cross, joined by an arc
// of `radius`; 0 (nothing appended) when the headings do not meet ahead of
// the first point and behind the second.
inline int path_append_corner(std::vector<PathPoint> *path, float x0, float z0, float tx0, float tz0,
                              float x1, float z1, float tx1, float tz1, float radius) {
  float cross = tx0 * tz1 - tz0 * tx1;
  if (std::fabs(cross) < 0.5f) return 0;  // headings closer than 30 degrees
  // (x0, z0) + a t0 = (x1, z1) - b t1
  float ex = x1 - x0, ez = z1 - z0;
  float a = (ex * tz1 - ez * tx1) / cross, b = (tx0 * ez - tz0 * ex) / cross;
  if (a <= 0 || b <= 0) return 0;
  float turn = std::atan2(cross, tx0 * tx1 + tz0 * tz1);
  float cut = radius * std::tan(std::fabs(turn) / 2);
  if (cut > 0.5f * a || cut > 0.5f * b) {
    radius *= std::fmin(0.5f * a, 0.5f * b) / cut;
    cut = radius * std::tan(std::fabs(turn) / 2);
  }
  auto straight = [path](float fx, float fz, float tx, float tz, float length) {
    int n = (int)std::ceil(length / PATH_STEP);
    for (int k = 1; k <= n; k++) path->push_back({fx + tx * length * k / n, fz + tz * length * k / n, tx, tz});
  };
  float sx = x0 + tx0 * (a - cut), sz = z0 + tz0 * (a - cut);
  straight(x0, z0, tx0, tz0, a - cut);
  // The arc's centre is to the side the run turns to.
  float side = turn > 0 ? 1.0f : -1.0f;
  float cx = sx - tz0 * radius * side, cz = sz + tx0 * radius * side;
  int n = (int)std::ceil(radius * std::fabs(turn) / PATH_STEP);
  float a0 = std::atan2(sz - cz, sx - cx);
  for (int k = 1; k <= n; k++) {
    float ang = a0 + turn * k / n;
    path->push_back({cx + radius * std::cos(ang), cz + radius * std::sin(ang), -std::sin(ang) * side,
                     std::cos(ang) * side});
  }
  float ox = x1 - tx1 * (b - cut), oz = z1 - tz1 * (b - cut);
  straight(ox, oz, tx1, tz1, b - cut);
  return 1;
}

// The path of a rider from where its bike stands through the checkpoints
// of the lap-list entries 0 .. entries - 1.
inline void path_rider_start(PathRider *pr, const Rider *r, int entries, float lane, float pace) {
  *pr = PathRider{};
  pr->lane = lane;
  pr->pace = pace;
  const dReal *p = dBodyGetPosition(r->bodies[BODY_FRAME]);
  const dReal *R = dBodyGetRotation(r->bodies[BODY_FRAME]);
  float fx = (float)-R[2], fz = (float)-R[10];  // forward is the frame's -z
  float fl = std::sqrt(fx * fx + fz * fz);
  PathPoint last = {(float)p[0], (float)p[2], fl > 0 ? fx / fl : 0, fl > 0 ? fz / fl : -1};
  pr->path.push_back(last);
  for (int e = 0; e < entries; e++) {
    int cp = timing_entry_checkpoint(e);
    if (cp < 0) break;
    const Checkpoint *c = &checkpoints[cp];
    float l = std::sqrt(c->dx * c->dx + c->dz * c->dz);
    if (!(l > 0)) continue;
    float tx = c->dx / l, tz = c->dz / l;
    // The gate point itself, moved to the rider's side of the path.
    float x = c->x - tz * lane, z = c->z + tx * lane;
    // Gates close together pin the course down and a Hermite curve bends
    // with it; far apart, the stretch between is a straight into a corner
    // and out, where the two gates' directions meet.
    float gap = std::sqrt((x - last.x) * (x - last.x) + (z - last.z) * (z - last.z));
    if (gap <= PATH_FAR_GAP ||
        !path_append_corner(&pr->path, last.x, last.z, last.tx, last.tz, x, z, tx, tz, PATH_CORNER_RADIUS))
      path_append_curve(&pr->path, last.x, last.z, last.tx, last.tz, x, z, tx, tz);
    pr->entry_point.push_back((int)pr->path.size() - 1);
    last = {x, z, tx, tz};
  }
}

// The speed the path allows now: each bend ahead (its turn over 10 ft) is
// taken at the speed a sideways pull of `grip` ft/s^2 holds, and reached by
// braking at `braking` ft/s^2 from here.
inline float path_speed_ahead(const PathRider *pr, int from, float grip, float braking, float top) {
  int n = (int)pr->path.size();
  int span = (int)(10.0f / PATH_STEP);
  float allowed = top;
  for (int i = from; i + span < n && (i - from) * PATH_STEP < PATH_SPEED_LOOK; i++) {
    const PathPoint &a = pr->path[i], &b = pr->path[i + span];
    float turn = std::fabs(std::atan2(a.tx * b.tz - a.tz * b.tx, a.tx * b.tx + a.tz * b.tz));
    float bend = turn / (span * PATH_STEP);
    if (bend < 1e-4f) continue;
    float v = std::sqrt(grip / bend), d = (i - from) * PATH_STEP;
    allowed = std::fmin(allowed, std::sqrt(v * v + 2 * braking * d));
  }
  return allowed;
}

// Humps of the ground along the path ahead: tops standing a foot or more
// above the hollows either side. A row of them (whoops) throws a fast bike.
inline int path_humps_ahead(const PathRider *pr, int from, float distance) {
  if (!terrain) return 0;
  int n = (int)pr->path.size();
  HumpCount count;
  for (int i = from; i < n && (i - from) * PATH_STEP < distance; i++)
    hump_count_add(&count, terrain_height_at(terrain, pr->path[i].x, pr->path[i].z));
  return count.humps;
}

// One tick of controls for the rider; the gates hold everyone until they
// drop.
inline void path_rider_drive(PathRider *pr, Rider *r) {
  if (race_tick <= race_start_tick) {
    rider_set_throttle(r, 0);
    rider_set_front_brake(r, 1);
    rider_set_rear_brake(r, 1);
    rider_set_steer(r, 0);
    rider_set_dab(r, 1);
    return;
  }
  rider_set_dab(r, 0);
  rider_set_clutch(r, 1);
  const dReal *p = dBodyGetPosition(r->bodies[BODY_FRAME]);
  const dReal *R = dBodyGetRotation(r->bodies[BODY_FRAME]);
  const dReal *v = dBodyGetLinearVel(r->bodies[BODY_FRAME]);
  float x = (float)p[0], z = (float)p[2];
  float speed = (float)std::sqrt(v[0] * v[0] + v[2] * v[2]);
  int n = (int)pr->path.size();
  if (n == 0) return;
  // Progress: the nearest point a little way on from the last.
  int best = pr->at;
  float best_d = 1e30f;
  for (int i = pr->at; i < n && i < pr->at + 80; i++) {
    float dx = pr->path[i].x - x, dz = pr->path[i].z - z;
    float d = dx * dx + dz * dz;
    if (d < best_d) best_d = d, best = i;
  }
  pr->at = best;
  pr->off = std::sqrt(best_d);
  float look = path_clamp(speed * 0.45f, 10.0f, 28.0f);
  int target = best + (int)(look / PATH_STEP);
  if (target >= n) target = n - 1;
  const PathPoint &t = pr->path[target];
  float dx = t.x - x, dz = t.z - z;
  float fwd = dx * (float)-R[2] + dz * (float)-R[10];
  float right = dx * (float)R[0] + dz * (float)R[8];
  float err = std::atan2(right, fwd);

  if (r->crash_timer > 0 || speed > 3.0f) {
    pr->stuck = 0;
  } else if (++pr->stuck > 2 * TICKS_PER_SECOND) {
    pr->stuck = 0;
    pr->backing = TICKS_PER_SECOND;
  }
  if (pr->backing > 0) {
    pr->backing--;
    rider_set_throttle(r, 0);
    rider_set_front_brake(r, 0);
    rider_set_rear_brake(r, 0);
    rider_set_back_up(r, 1);
    rider_set_steer(r, err > 0 ? -0.5f : 0.5f);
    return;
  }
  rider_set_back_up(r, 0);
  // Over whoops the bars are held near straight: a wheel that lands
  // turned throws the bike aside. A bike still wide of its path (out of
  // the turn before them) steers back onto it first.
  bool whoops = path_humps_ahead(pr, best > 10 ? best - 10 : 0, 50.0f) >= 3;
  float limit = whoops && pr->off < WHOOPS_ON_PATH ? WHOOPS_STEER : path_clamp(0.45f + speed * 0.01f, 0.45f, 0.75f);
  rider_set_steer(r, path_clamp(err * 1.5f, -limit, limit));

  // The bends ahead set the speed, the pace how hard they are taken.
  float grip = PATH_GRIP * (0.6f + 0.4f * pr->pace);
  float wanted = path_speed_ahead(pr, best, grip, PATH_BRAKING, PATH_TOP_SPEED * (0.6f + 0.4f * pr->pace));
  wanted = std::fmax(wanted, PATH_LEAST_SPEED);
  // Whoops are rolled through, on the throttle, once the bends before
  // them are behind.
  if ((whoops || path_humps_ahead(pr, best, 60.0f) >= 3) && speed <= wanted + 5.0f) {
    wanted = std::fmin(wanted, WHOOPS_SPEED);
    rider_set_front_brake(r, 0);
    rider_set_rear_brake(r, 0);
    rider_set_throttle(r, speed < wanted ? 1.0f : 0.5f);
    return;
  }
  if (speed > wanted + 5.0f) {
    float brake = path_clamp((speed - wanted - 5.0f) * 0.08f, 0.0f, 0.8f);
    rider_set_throttle(r, 0);
    rider_set_front_brake(r, brake);
    rider_set_rear_brake(r, brake);
  } else {
    rider_set_front_brake(r, 0);
    rider_set_rear_brake(r, 0);
    float a = std::fabs(err);
    float ease = a < 0.35f || speed < 10 ? 1.0f : path_clamp(1.0f - (a - 0.35f) * 1.2f, 0.3f, 1.0f);
    rider_set_throttle(r, (speed < wanted ? 1.0f : 0.4f) * ease);
  }
}

// After a rider is set down again before the gate of `entry`: progress
// from the nearest point of the stretch leading to that gate.
inline void path_rider_rejoin(PathRider *pr, const Rider *r, int entry) {
  if (entry < 0 || entry >= (int)pr->entry_point.size()) return;
  const dReal *p = dBodyGetPosition(r->bodies[BODY_FRAME]);
  int end = pr->entry_point[entry], begin = end - 60 > 0 ? end - 60 : 0;
  float best_d = 1e30f;
  for (int i = begin; i <= end; i++) {
    float dx = pr->path[i].x - (float)p[0], dz = pr->path[i].z - (float)p[2];
    if (dx * dx + dz * dz < best_d) best_d = dx * dx + dz * dz, pr->at = i;
  }
  pr->stuck = pr->backing = 0;
}
