// rutvale_ride: one bike on a starting gate of a track, headless, driven by
// a control script, one CSV line per tick. Used by the tests, the
// benchmarks and anyone tuning the bike.
//
//   rutvale_ride [--track NAME] [--bike KEY] [--gate N] [--ticks N]
//                [--setup] [--arcade] [--manual-shift] [--script FILE]
//                [--threads N]
//
// Without --setup the bike keeps its model's set-up, with automatic
// shifting; --setup gives it the player's set-up as a race start does (the
// option records' defaults, then the home folder's "config"). --arcade and
// --manual-shift override either.
//
// Script lines "TICK name=value ..." (ticks ascending, "#" starts a
// comment) set controls from that tick on: throttle, front, rear, clutch
// (0..1, 1 = engaged, the default), steer, lean (-1..1), dab (0 or 1), shift (+1 or -1, that tick
// only). Columns: gear counts from 1; fork is the slider's compression (ft), shock the swingarm
// hinge's (rad), crashed the ticks left of a crash (0 = riding).
//
// "--threads N" steps the world on N threads (1 to 8; 0, the default, the
// cores available up to 8); every count gives the same lines.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/file.h"
#include "bike/bike.h"
#include "bike/bike_pose.h"
#include "bike/bike_step.h"
#include "bike/contact.h"
#include "bike/engine.h"
#include "bike/physics.h"
#include "bike/physics_threads.h"
#include "bike/rider.h"
#include "bike/steering.h"
#include "game/command_line.h"
#include "game_data_digest.h"
#include "menu/config.h"
#include "menu/option.h"
#include "menu/stability.h"
#include "race/bike_setup.h"
#include "race/race.h"
#include "terrain/terrain.h"
#include "terrain/timing_gates.h"
#include "terrain/track.h"
#include "tools/tool_args.h"

namespace {

struct Controls {
  // At rest the clutch lever is out (fully engaged), as a rider who touches
  // nothing has it: a script that only opens the throttle rides away.
  float throttle = 0, front = 0, rear = 0, clutch = 1, steer = 0, lean = 0, dab = 0;
  int shift = 0;
};

struct ScriptLine {
  long tick;
  std::vector<std::pair<std::string, float>> sets;
};

bool control_known(const std::string &name) {
  static const char *names[] = {"throttle", "front", "rear", "clutch", "steer", "lean", "dab", "shift"};
  for (const char *n : names)
    if (name == n) return true;
  return false;
}

bool control_value_ok(const std::string &name, float v) {
  if (!std::isfinite(v)) return false;
  if (name == "steer" || name == "lean") return v >= -1 && v <= 1;
  if (name == "dab") return v == 0 || v == 1;
  if (name == "shift") return v == 1 || v == -1;
  return v >= 0 && v <= 1;
}

std::vector<ScriptLine> read_script(const char *path) {
  std::vector<ScriptLine> lines;
  FILE *f = std::fopen(path, "r");
  if (!f) tool_fail("can't open script", path);
  char buf[4096];
  long last = -1;
  int number = 0;
  while (std::fgets(buf, sizeof buf, f)) {
    number++;
    char *hash = std::strchr(buf, '#');
    if (hash) *hash = 0;
    char *save = nullptr;
    char *word = strtok_r(buf, " \t\r\n", &save);
    if (!word) continue;
    char where[64];
    std::snprintf(where, sizeof where, "%s line %d", path, number);
    char *end;
    errno = 0;
    long tick = std::strtol(word, &end, 10);
    if (errno || *end || tick < 0) tool_fail("bad tick in script", where);
    if (tick < last) tool_fail("ticks out of order in script", where);
    last = tick;
    ScriptLine line{tick, {}};
    while ((word = strtok_r(nullptr, " \t\r\n", &save))) {
      char *eq = std::strchr(word, '=');
      if (!eq) tool_fail("bad setting in script", where);
      std::string name(word, eq - word);
      errno = 0;
      float v = std::strtof(eq + 1, &end);
      if (!control_known(name)) tool_fail("unknown control in script", where);
      if (errno || end == eq + 1 || *end || !control_value_ok(name, v)) tool_fail("bad value in script", where);
      line.sets.emplace_back(name, v);
    }
    lines.push_back(line);
  }
  std::fclose(f);
  return lines;
}

void apply(Controls &c, const ScriptLine &line) {
  for (auto &[name, v] : line.sets) {
    if (name == "throttle") c.throttle = v;
    else if (name == "front") c.front = v;
    else if (name == "rear") c.rear = v;
    else if (name == "clutch") c.clutch = v;
    else if (name == "steer") c.steer = v;
    else if (name == "lean") c.lean = v;
    else if (name == "dab") c.dab = v;
    else if (name == "shift") c.shift = (int)v;
  }
}

// The grid spot of gate g, row 0, and the set-down of the race start: the
// first height, in quarter-foot steps, where nothing of the bike touches.
void place_on_gate(Rider *r, int gate) {
  float a = 0, x, z;
  const Terrain *t = terrain;
  if (start_gate_count > 0) {
    a = start_gate_angles[gate];
    x = start_gate_positions[gate][0] + 10 * 0.0625f * std::sin(a);
    z = start_gate_positions[gate][2] + 10 * 0.0625f * std::cos(a);
  } else {
    x = t->extent / 2;
    z = t->extent / 2;
  }
  int n = t->samples;
  int i = (int)(x / t->cell_size), k = (int)(z / t->cell_size);
  i = i < 0 ? 0 : i >= n ? n - 1 : i;
  k = k < 0 ? 0 : k >= n ? n - 1 : k;
  float y = t->heights[i + k * n];
  bike_set_down(r, x, y, z, a, 4000);
  // The placement tests made contacts of poses the bike no longer has.
  dJointGroupEmpty(contact_group);
  r->down_state = 0;
  r->front_wheel.contact.depth = 0;
  r->rear_wheel.contact.depth = 0;
}

// No race: every starting gate lies down, as after the drop.
}  // namespace

int main(int argc, char **argv) {
  tool_name = "rutvale_ride";
  const char *track = "rabbithill";
  const char *bike = nullptr;
  long gate = 0, ticks = 1280;
  bool arcade = false, manual = false, setup = false;
  const char *script = nullptr;
  for (int i = 1; i < argc; i++) {
    const char *a = argv[i];
    const char *v = i + 1 < argc ? argv[i + 1] : nullptr;
    if (!std::strcmp(a, "--track")) {
      if (!v) tool_fail("missing value for", a);
      track = v;
      i++;
    } else if (!std::strcmp(a, "--bike")) {
      if (!v) tool_fail("missing value for", a);
      bike = v;
      i++;
    } else if (!std::strcmp(a, "--gate")) {
      gate = tool_parse_count(a, v, 0, START_GATE_MAX - 1);
      i++;
    } else if (!std::strcmp(a, "--ticks")) {
      ticks = tool_parse_count(a, v, 0, 100000000);
      i++;
    } else if (!std::strcmp(a, "--threads")) {
      physics_thread_count = (int)tool_parse_count(a, v, 0, PHYSICS_MAX_THREADS);
      i++;
    } else if (!std::strcmp(a, "--script")) {
      if (!v) tool_fail("missing value for", a);
      script = v;
      i++;
    } else if (!std::strcmp(a, "--setup")) {
      setup = true;
    } else if (!std::strcmp(a, "--arcade")) {
      arcade = true;
    } else if (!std::strcmp(a, "--manual-shift")) {
      manual = true;
    } else {
      tool_fail("unknown option", a);
    }
  }
  if (bike && !bike_model_find(bike)) tool_fail("unknown bike", bike);
  if (!bike) bike = bike_models[0]->name;
  std::vector<ScriptLine> lines;
  if (script) lines = read_script(script);

  // Built with the project, not installed: the game folder of this build is
  // its data folder unless one is named.
  if (!std::getenv("ZK_HOME")) setenv("ZK_HOME", RUTVALE_GAME_DIR, 1);
  file_game_data_digest = GAME_DATA_DIGEST;
  if (!file_find_game_data()) tool_fail("can't find game data", nullptr);
  if (!track_dir_listed(track)) tool_fail("no such track", track);

  physics_create_world();
  track_dir = track;
  if (!track_load()) tool_fail("can't load track", track);
  if (start_gate_count > 0 && gate >= start_gate_count) {
    char n[32];
    std::snprintf(n, sizeof n, "%ld", gate);
    tool_fail("no such gate on the track", n);
  }
  race_lay_start_gates_down();

  Rider *r = bike_create(bike, 0, "1", nullptr, nullptr, nullptr, nullptr);
  rider_table[0] = r;
  rider_kinds[0] = RIDER_KIND_LOCAL;
  if (setup) {
    // As the start-up reads them: the stability preset of the default
    // records, then the configuration over it.
    config_apply_stability((int)stability.value);
    config_load();
    race_apply_bike_setup(r);
  }
  if (!setup || arcade) rider_set_arcade(r, arcade ? 1 : 0);
  if (!setup || manual) rider_set_auto_shift(r, manual ? 0 : 1);
  place_on_gate(r, (int)gate);

  std::printf(
      "tick,x,y,z,vx,vy,vz,speed,roll,pitch,yaw,rpm,gear,clutch,fork,shock,front_depth,rear_depth,"
      "down,crashed\n");
  Controls c;
  size_t next = 0;
  race_tick = 0;
  for (long tick = 0; tick < ticks; tick++) {
    c.shift = 0;
    while (next < lines.size() && lines[next].tick <= tick) apply(c, lines[next++]);
    rider_set_throttle(r, c.throttle);
    rider_set_clutch(r, c.clutch);
    rider_set_front_brake(r, c.front);
    rider_set_rear_brake(r, c.rear);
    rider_set_steer(r, c.steer);
    rider_set_lean(r, c.lean);
    rider_set_dab(r, c.dab);
    rider_shift(r, c.shift);

    bike_collide_world(r);
    dWorldStep(physics_world, TICK_SECONDS);
    dJointGroupEmpty(contact_group);
    bike_step(r, 1);
    race_tick++;

    dBodyID frame = r->bodies[BODY_FRAME];
    const dReal *p = dBodyGetPosition(frame);
    const dReal *v = dBodyGetLinearVel(frame);
    const dReal *R = dBodyGetRotation(frame);
    // Forward is the frame's -z axis.
    double fx = -R[2], fy = -R[6], fz = -R[10];
    double speed = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    double pitch = std::atan2(fy, std::sqrt(fx * fx + fz * fz));
    double yaw = std::atan2(fx, -fz);
    std::printf("%ld,%.6f,%.6f,%.6f,%.6f,%.6f,%.6f,%.6f,%.6f,%.6f,%.6f,%.3f,%d,%.4f,%.6f,%.6f,%.6f,%.6f,%d,%d\n",
                tick, p[0], p[1], p[2], v[0], v[1], v[2], speed, bike_roll_angle(frame), pitch, yaw,
                bike_rpm(r), r->gear + 1, bike_clutch_engagement(r),
                -dJointGetSliderPosition(r->joints[JOINT_FORK_SLIDER]),
                -dJointGetHingeAngle(r->joints[JOINT_SWINGARM]), r->front_wheel.contact.depth,
                r->rear_wheel.contact.depth, r->down_state, r->crash_timer);
  }
  rider_table[0] = nullptr;
  bike_free(r);
  track_unload();
  physics_shutdown();
  return 0;
}
