// rutvale_race: a whole race headless, from the grid to the results, one
// JSON summary on standard output. Used by the tests, the benchmark and
// anyone checking a track's timing gates.
//
//   rutvale_race [--track NAME] [--lineup KINDS] [--seed N] [--ticks N]
//                [--laps N] [--drive gates] [--throttle T]
//                [--record FILE] [--play FILE] [--frames FILE] [--bodies FILE]
//                [--time-trial] [--save-lines] [--threads N] [--trace FILE]
//
// KINDS: one letter per slot, "h" human, "c" computer, "2" two-stroke
// computer, "4" four-stroke computer, "-" empty (default "h"). The seed is
// the roster shuffle's. The race runs for the ticks given, or until it is
// over (every rider finished the laps given).
//
// "--drive gates" rides the human riders with the plain gate controller of
// race_drive.h (throttle T); computer riders drive themselves along the
// track's lines (on a track without lines the controller rides them too).
//
// "--save-lines" writes the lines the race learned (and those it read) to
// the track's lines file of the race's skill in the home folder at the
// end, as the program does when it exits.
//
// Each rider's summary names its personality ("" for a human) and its
// longest spell standing still after the drop ("longest_still", ticks) and
// how often it fell after the drop ("falls"), and the ticks at which its
// laps closed ("lap_ticks"), and in how many ticks its bike touched
// another ("touches").
//
// "--record FILE" records the race as a replay (through the home folder's
// "demos/default.zkdemo", copied to FILE at the end). "--play FILE" plays a
// replay instead of racing: its track, its riders as replay riders, until
// its records end. "--frames FILE" writes every rider's packed state of
// every tick, slots in order, from the grid on; "--bodies FILE" the same
// ticks as each rider's seven bodies, body by body, each as its position
// and its rotation quaternion (w, x, y, z) in seven 32-bit floats. "--time-trial" rides the
// track's time trial instead of a race: one rider against the ghost of the
// track's fastest lap, each attempt recorded.
//
// "--trace FILE" writes a CSV line per rider every 32nd tick (a quarter
// second): where its bike is and how fast, whether it is down, its gates,
// where its auto pilot stands on its line buffer (target sample, buffer
// size, recovery countdown, progress, the line's speed and the line's
// point abreast of the bike) and its controls; for looking into where and
// why computer riders lose time.
//
// "--threads N" steps the world on N threads (1 to 8; 0, the default, the
// cores available up to 8). Every count gives the same race.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/file.h"
#include "bike/physics.h"
#include "bike/physics_threads.h"
#include "bike/rider.h"
#include "bike/state_frame.h"
#include "bike/steering.h"
#include "game/command_line.h"
#include "game/track_list.h"
#include "game_data_digest.h"
#include "menu/option.h"
#include "race/autopilot.h"
#include "race/autopilot_drive.h"
#include "race/demo.h"
#include "race/line_store.h"
#include "race/race.h"
#include "race/timing.h"
#include "terrain/terrain.h"
#include "terrain/timing_gates.h"
#include "terrain/track.h"
#include "tools/race_drive.h"
#include "tools/tool_args.h"

namespace {

const char *kind_name(int kind) {
  return kind == RIDER_KIND_LOCAL ? "human" : kind == RIDER_KIND_ROBOT ? "computer" : "remote";
}

void json_string(std::string &out, const char *s) {
  out += '"';
  for (; s && *s; s++) {
    unsigned char ch = (unsigned char)*s;
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += (char)ch;
    } else if (ch == '\n') {
      out += "\\n";
    } else if (ch == '\r') {
      out += "\\r";
    } else if (ch < 0x20) {
      char b[8];
      std::snprintf(b, sizeof b, "\\u%04x", ch);
      out += b;
    } else {
      out += (char)ch;
    }
  }
  out += '"';
}

std::string read_results() {
  std::string text;
  const char *home = file_data_dir(0);
  if (!home) return text;
  std::string path = std::string(home) + "results.txt";
  FILE *f = std::fopen(path.c_str(), "rb");
  if (!f) return text;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  std::fclose(f);
  return text;
}

// This tick's packed state of every rider, slots in order.
void write_frames(FILE *f) {
  if (!f) return;
  unsigned char frame[FRAME_SIZE_V5];
  for (int s = 0; s < MAX_RIDERS; s++) {
    if (!rider_table[s]) continue;
    frame_pack(rider_table[s], frame);
    if (std::fwrite(frame, 1, sizeof frame, f) != sizeof frame) tool_fail("can't write", "frames");
  }
}

void write_bodies(FILE *f) {
  if (!f) return;
  for (int s = 0; s < MAX_RIDERS; s++) {
    if (!rider_table[s]) continue;
    for (int b = 0; b < RIDER_BODIES; b++) {
      dBodyID body = rider_table[s]->bodies[b];
      const dReal *p = dBodyGetPosition(body), *q = dBodyGetQuaternion(body);
      float v[7] = {(float)p[0], (float)p[1], (float)p[2], (float)q[0], (float)q[1], (float)q[2], (float)q[3]};
      if (std::fwrite(v, sizeof v, 1, f) != 1) tool_fail("can't write", "bodies");
    }
  }
}

// The trace's first line: the names of its columns.
const char *const TRACE_HEADER =
    "tick,slot,x,y,z,speed,crashed,gates,sample,count,countdown,progress,line_speed,advance_tick,"
    "contact_tick,finished,lx,lz,throttle,brake,steer,roll,gear\n";

// Every 32nd tick a line per rider: where it is, how fast, and where its
// auto pilot stands on its buffer.
void write_trace(FILE *f) {
  if (!f || race_tick % 32) return;
  for (int s = 0; s < MAX_RIDERS; s++) {
    const Rider *r = rider_table[s];
    if (!r) continue;
    const dReal *p = dBodyGetPosition(r->bodies[BODY_FRAME]), *v = dBodyGetLinearVel(r->bodies[BODY_FRAME]);
    const LineSample *line = (const LineSample *)r->autopilot_line.data;
    int count = r->autopilot_line.count;
    float prog = r->personality > 0 ? autopilot_progress(r) : 0;
    int ahead = (int)prog;
    float line_speed = line && ahead >= 0 && ahead < count ? line[ahead].speed : 0;
    // The progress counts from the sample ahead of the bike: the point
    // abreast of it lies one sample back.
    float back = prog - 1;
    int i = back > 0 ? (int)back : 0;
    float lx = 0, lz = 0;
    if (line && i < count) {
      float t = back > 0 ? back - (float)i : 0;
      int k = i + 1 < count ? i + 1 : i;
      lx = line[i].x + (line[k].x - line[i].x) * t;
      lz = line[i].z + (line[k].z - line[i].z) * t;
    }
    std::fprintf(f, "%d,%d,%.2f,%.2f,%.2f,%.2f,%d,%d,%d,%d,%d,%.2f,%.2f,%d,%d,%d,%.2f,%.2f,%.2f,%.2f,%.2f,%.3f,%d\n",
                 race_tick, s, p[0], p[1], p[2], std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]),
                 r->crash_timer > 0, r->gates_passed, r->autopilot_sample, count, r->autopilot_countdown, prog,
                 line_speed, r->autopilot_advance_tick, r->last_contact_tick, r->finished, lx, lz, r->throttle,
                 r->front_brake, r->steer, bike_roll_angle(r->bodies[BODY_FRAME]), r->gear);
  }
}

// from copied to to, through a temporary renamed over it.
bool copy_file(const std::string &from, const std::string &to) {
  FILE *in = std::fopen(from.c_str(), "rb");
  if (!in) return false;
  std::string temporary = to + ".tmp";
  FILE *out = std::fopen(temporary.c_str(), "wb");
  bool ok = out != nullptr;
  char block[4096];
  size_t n;
  while (ok && (n = std::fread(block, 1, sizeof block, in)) > 0) ok = std::fwrite(block, 1, n, out) == n;
  if (ferror(in)) ok = false;
  std::fclose(in);
  if (out && std::fclose(out) != 0) ok = false;
  if (ok && std::rename(temporary.c_str(), to.c_str()) != 0) ok = false;
  if (!ok) std::remove(temporary.c_str());
  return ok;
}

}  // namespace

int main(int argc, char **argv) {
  tool_name = "rutvale_race";
  const char *track = "rabbithill";
  const char *kinds = "h";
  long seed = 0, ticks = 10L * 60 * TICKS_PER_SECOND, laps = 1;
  bool drive = false;
  float throttle = 0.7f;
  const char *record = nullptr, *play = nullptr, *frames = nullptr, *bodies = nullptr, *trace = nullptr;
  bool time_trial = false, save_lines = false;
  for (int i = 1; i < argc; i++) {
    const char *a = argv[i];
    const char *v = i + 1 < argc ? argv[i + 1] : nullptr;
    if (!std::strcmp(a, "--track")) {
      if (!v) tool_fail("missing value for", a);
      track = v;
    } else if (!std::strcmp(a, "--lineup")) {
      if (!v) tool_fail("missing value for", a);
      if (!*v || std::strlen(v) > RACE_LINEUP_SLOTS || std::strspn(v, "hc24-") != std::strlen(v))
        tool_fail("bad value for", a);
      kinds = v;
    } else if (!std::strcmp(a, "--seed")) {
      seed = tool_parse_count(a, v, 0, 4294967295L);
    } else if (!std::strcmp(a, "--ticks")) {
      ticks = tool_parse_count(a, v, 0, 100000000);
    } else if (!std::strcmp(a, "--laps")) {
      laps = tool_parse_count(a, v, 1, 1000);
    } else if (!std::strcmp(a, "--threads")) {
      physics_thread_count = (int)tool_parse_count(a, v, 0, PHYSICS_MAX_THREADS);
    } else if (!std::strcmp(a, "--drive")) {
      if (!v || std::strcmp(v, "gates")) tool_fail("bad value for", a);
      drive = true;
    } else if (!std::strcmp(a, "--throttle")) {
      if (!v) tool_fail("missing value for", a);
      char *end;
      errno = 0;
      float t = std::strtof(v, &end);
      if (errno || end == v || *end || !(t >= 0 && t <= 1)) tool_fail("bad value for", a);
      throttle = t;
    } else if (!std::strcmp(a, "--time-trial")) {
      time_trial = true;
      continue;
    } else if (!std::strcmp(a, "--save-lines")) {
      save_lines = true;
      continue;
    } else if (!std::strcmp(a, "--record") || !std::strcmp(a, "--play") ||
               !std::strcmp(a, "--frames") || !std::strcmp(a, "--bodies") || !std::strcmp(a, "--trace")) {
      if (!v || !*v) tool_fail("missing value for", a);
      (a[2] == 'r' ? record : a[2] == 'p' ? play : a[2] == 'f' ? frames : a[2] == 'b' ? bodies : trace) = v;
    } else {
      tool_fail("unknown option", a);
    }
    i++;
  }

  if (!std::getenv("ZK_HOME")) setenv("ZK_HOME", RUTVALE_GAME_DIR, 1);
  file_game_data_digest = GAME_DATA_DIGEST;
  if (!file_find_game_data()) tool_fail("can't find game data", nullptr);
  track_list_build();
  int choice = track_list_find(track);
  if (choice < 0) tool_fail("no such track", track);
  track_choice.value = choice;

  int lineup[RACE_LINEUP_SLOTS] = {};
  for (int s = 0; kinds[s]; s++) {
    char k = kinds[s];
    lineup[s] = k == 'h'   ? LINEUP_HUMAN
                : k == 'c' ? LINEUP_ROBOT
                : k == '2' ? LINEUP_ROBOT_TWO_STROKE
                : k == '4' ? LINEUP_ROBOT_FOUR_STROKE
                           : LINEUP_EMPTY;
  }
  physics_create_world();
  race_tick = (int)(unsigned long)seed;
  if (play) {
    // The replay's riders take the slots; its header names the track.
    for (int &k : lineup) k = LINEUP_EMPTY;
    demo_play_path = play;
    int ok = race_reset(lineup, 1, 0, 0, (int)laps, 0);
    demo_play_path = nullptr;
    if (!ok || !demo_play_is_open()) tool_fail("can't play", play);
  } else if (!race_reset(time_trial ? nullptr : lineup, 0, record != nullptr, 0, (int)laps, 0)) {
    tool_fail("can't load track", track);
  }
  if (record && !demo_record_file) tool_fail("can't record", record);
  FILE *frames_file = frames ? std::fopen(frames, "wb") : nullptr;
  if (frames && !frames_file) tool_fail("can't write", frames);
  write_frames(frames_file);
  FILE *bodies_file = bodies ? std::fopen(bodies, "wb") : nullptr;
  if (bodies && !bodies_file) tool_fail("can't write", bodies);
  write_bodies(bodies_file);
  FILE *trace_file = trace ? std::fopen(trace, "w") : nullptr;
  if (trace && !trace_file) tool_fail("can't write", trace);
  if (trace_file) std::fputs(TRACE_HEADER, trace_file);
  // The reset read the replay's first tick and each step reads one more;
  // a step times the crossings of the pose the step before it read, so the
  // last frame's crossing needs one step past the last read.
  long play_ticks = play ? (long)demo_play_tick_count() : 0;
  if (play && ticks > play_ticks) ticks = play_ticks < 0 ? 0 : play_ticks;

  // Where each bike stood once set down on its grid spot.
  float grid[MAX_RIDERS][2] = {};
  for (int s = 0; s < MAX_RIDERS; s++) {
    Rider *r = rider_table[s];
    if (!r) continue;
    const dReal *p = dBodyGetPosition(r->bodies[BODY_FRAME]);
    grid[s][0] = (float)p[0];
    grid[s][1] = (float)p[2];
  }
  if (drive) race_drive_setup();

  // Per rider the longest spell after the drop, before it finished, in
  // which its bike stood still (under 1 ft/s), in ticks.
  long still[MAX_RIDERS] = {}, longest_still[MAX_RIDERS] = {};
  // Per rider the falls after the drop: each time its crash timer starts.
  long falls[MAX_RIDERS] = {};
  bool down[MAX_RIDERS] = {};
  long touches[MAX_RIDERS] = {};
  long run = 0;
  for (; run < ticks && !race_final; run++) {
    if (drive) race_drive_all(throttle);
    race_step();
    write_frames(frames_file);
    write_bodies(bodies_file);
    write_trace(trace_file);
    // The step collided the bikes at the tick before its own count rose.
    for (int s = 0; s < MAX_RIDERS; s++)
      if (rider_table[s] && rider_table[s]->last_contact_tick == race_tick - 1) touches[s]++;
    for (int s = 0; s < MAX_RIDERS && race_tick > race_start_tick; s++) {
      const Rider *r = rider_table[s];
      if (!r || r->finished) continue;
      const dReal *v = dBodyGetLinearVel(r->bodies[BODY_FRAME]);
      still[s] = v[0] * v[0] + v[1] * v[1] + v[2] * v[2] < 1 ? still[s] + 1 : 0;
      if (still[s] > longest_still[s]) longest_still[s] = still[s];
      if (r->crash_timer > 0 && !down[s]) falls[s]++;
      down[s] = r->crash_timer > 0;
    }
  }
  if (frames_file && std::fclose(frames_file) != 0) tool_fail("can't write", frames);
  if (bodies_file && std::fclose(bodies_file) != 0) tool_fail("can't write", bodies);
  if (trace_file && std::fclose(trace_file) != 0) tool_fail("can't write", trace);
  demo_play_close();
  demo_record_stop();
  if (record && !copy_file(std::string(file_data_dir(0)) + "/demos/default.zkdemo", record))
    tool_fail("can't write", record);

  std::string out = "{";
  char buf[256];
  std::snprintf(buf, sizeof buf,
                "\"gate_drop_tick\":%d,\"ticks\":%ld,\"extent\":%.9g,\"floor\":%.9g,"
                "\"time_trial_best\":%d,\"time_trial_last\":%d,\"riders\":[",
                race_start_tick, run, terrain ? terrain->extent : 0.0, terrain ? terrain->min_height : 0.0,
                time_trial_best, time_trial_last);
  out += buf;
  bool first = true;
  for (int s = 0; s < MAX_RIDERS; s++) {
    const Rider *r = rider_table[s];
    if (!r) continue;
    if (!first) out += ",";
    first = false;
    std::snprintf(buf, sizeof buf, "{\"slot\":%d,\"kind\":\"%s\",\"bike\":", s, kind_name(rider_kinds[s]));
    out += buf;
    json_string(out, rider_get_model_name(r));
    out += ",\"number\":";
    json_string(out, rider_get_number(r));
    std::snprintf(buf, sizeof buf, ",\"grid\":[%.3f,%.3f],\"laps\":%d,\"gate_ticks\":[", grid[s][0],
                  grid[s][1], rider_get_laps_completed(r));
    out += buf;
    for (int e = 0; e < r->gates_passed; e++) {
      std::snprintf(buf, sizeof buf, "%s%d", e ? "," : "", rider_get_gate_tick(r, e));
      out += buf;
    }
    // The ticks at which each lap closed.
    out += "],\"lap_ticks\":[";
    for (int e = 0, n = 0; e < r->gates_passed; e++) {
      if (!timing_entry_closes_lap(e)) continue;
      std::snprintf(buf, sizeof buf, "%s%d", n++ ? "," : "", rider_get_gate_tick(r, e));
      out += buf;
    }
    const dReal *at = dBodyGetPosition(r->bodies[BODY_FRAME]);
    std::snprintf(buf, sizeof buf, "],\"final\":[%.4f,%.4f,%.4f],\"finished\":%s,\"personality\":", at[0],
                  at[1], at[2], r->finished ? "true" : "false");
    out += buf;
    int p = r->personality > 0 && r->personality < PERSONALITY_COUNT ? r->personality : 0;
    json_string(out, p ? personality_table[p].name : "");
    std::snprintf(buf, sizeof buf, ",\"longest_still\":%ld,\"falls\":%ld,\"touches\":%ld}", longest_still[s],
                  falls[s], touches[s]);
    out += buf;
  }
  out += "],\"classification\":[";
  const RaceOrderEntry *order = race_final ? race_results : race_order;
  int count = race_final ? race_results_count : race_order_count;
  for (int i = 0; i < count; i++) {
    std::snprintf(buf, sizeof buf, "%s%d", i ? "," : "", order[i].slot);
    out += buf;
  }
  out += "],\"results\":";
  // The race writes the file when it ends with a finished winner.
  bool written = race_final && race_results_count > 0 && rider_table[race_results[0].slot]->finished;
  json_string(out, written ? read_results().c_str() : "");
  out += "}\n";
  std::fputs(out.c_str(), stdout);

  if (save_lines && line_file_index >= 0 && line_file_index < RACE_LINE_FILES)
    lines_save(line_file_names[line_file_index]);
  race_free_riders();
  race_unload_track();
  physics_shutdown();
  return 0;
}
