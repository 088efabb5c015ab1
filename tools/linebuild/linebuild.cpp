// rutvale_linebuild DATA_DIR [--track NAME] [--out DIR] [--threads N] [--debug]
//
// The lines every track of the data set ships: the computer riders follow
// only lines from the store, so each track's "lines_novice", "lines_amateur"
// and "lines_expert" are learned from rides of our own simulation. Every
// folder of DATA_DIR that holds a terrain is raced headless by riders that
// follow a smooth path through the track's timing gates (path_rider.h);
// they have no personality, so the store learns their lines as it learns a
// human's, under its own rules (a fall, a skipped gate, a jump in time void
// the section). A rider that runs wide of its path voids its section too,
// so every line stays on the course. The store is then saved per skill with
// the program's own line writer into the track's folder.
//
// The rides: four races of ten riders, each starting from a different
// quarter of the 40 grid spots, so section 0 gets a line from every spot (a
// rider leaves its race once its first section is stored; a spot whose
// rider fell rides again); in each race two riders in lanes either side of
// the centre ride on for two laps, at one pace per race, giving each later
// section up to eight lines (fewer where they fell or ran wide). Then
// computer riders of the "tester" personality, which tries the lines tried
// least, race over them: the store credits each line they ride with its
// times and charges it with their falls, so the shipped lines carry real
// tests and failures and the novice, amateur and expert costs rank them
// apart.
// Everything is seeded and the simulation is deterministic: the same bytes
// come out of every build. Tracks are ridden side by side in child
// processes. "--track" rides one track only, "--out" writes the files into
// the track folders under DIR instead, "--threads N" steps each track's
// world on N threads (1, the default: the races are a few bikes each, too
// little work per tick to share out, and the tracks already ride side by
// side; 0 the cores, at most 8; any count rides the same bits), "--debug"
// keeps the scratch home folder with its log of what the store did.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "base/file.h"
#include "bike/bike.h"
#include "bike/contact.h"
#include "bike/engine_sound.h"
#include "bike/physics.h"
#include "bike/physics_threads.h"
#include "bike/rider.h"
#include "game/command_line.h"
#include "game/track_list.h"
#include "menu/option.h"
#include "race/autopilot.h"
#include "race/line_store.h"
#include "race/race.h"
#include "race/timing.h"
#include "terrain/timing_gates.h"
#include "terrain/track.h"
#include "tools/linebuild/path_rider.h"
#include "tools/tool_args.h"
#include "tools/tool_jobs.h"

namespace fs = std::filesystem;

namespace {

constexpr int RACES = 4;
constexpr int GRID_SPOTS = 40;
// Pace of the riders that ride on, one level per race; the others ride
// their first two sections at a middle one.
constexpr float LAP_PACE[RACES] = {0.1f, 0.3f, 0.5f, 0.7f};
constexpr float GRID_PACE = 0.7f;
// Grid spots whose line is missing ride again, a little slower each time.
constexpr int MAKE_UP_ROUNDS = 2;
constexpr float MAKE_UP_PACE[MAKE_UP_ROUNDS] = {0.5f, 0.3f};
// While a section after the first has fewer lines than this, two more lap
// riders go round.
constexpr int TOP_UP_ROUNDS = 2;
constexpr int TOP_UP_BELOW = 1;
constexpr float TOP_UP_PACE[TOP_UP_ROUNDS] = {0.2f, 0.0f};
// Riders keep to lanes this far apart across the course (ft).
constexpr float LANE_WIDTH = 1.5f;
// A line starts from a spot when its first sample is this close (ft).
constexpr float SPOT_RADIUS = 1.5f;
// How long a rider may take before it leaves the race anyway: a grid
// rider's two sections, a lap rider's two laps and a section.
constexpr int GRID_TICKS = 60 * TICKS_PER_SECOND;
constexpr int LAP_TICKS = 8 * 60 * TICKS_PER_SECOND;
// The test races: computer riders of the exploring personality ride the
// lines the rides stored, each race from its own clock, so every line gets
// a record of times and failures for the per-skill costs to rank.
constexpr int TEST_RACES = 3;
constexpr int TEST_RIDERS = 8;
constexpr int TEST_LAPS = 3;
constexpr int TEST_TICKS = 12 * 60 * TICKS_PER_SECOND;
// A rider this long past its last gate has lost its way.
constexpr int LOST_TICKS = 25 * TICKS_PER_SECOND;
constexpr float REJOIN_BEFORE = 30.0f;  // ft before the gate missed
// How far from its path a rider may stray and still ride the course (ft).
constexpr float OFF_PATH = 12.0f;

[[noreturn]] void fail(const std::string &what) {
  std::fprintf(stderr, "rutvale_linebuild: %s\n", what.c_str());
  std::exit(1);
}

struct Entrant {
  int slot;
  float pace;
  bool laps;     // rides on for two laps, else leaves after section 1
  bool keep_start;  // its section 0 may become a line (one per grid spot)
  int deadline;  // race tick
  int rejoined;  // race tick of the last rejoin
  PathRider rider;
};

// The grid spots of race j: a quarter of the front row and the quarter of
// the second row two places along, so no one starts right behind another.
std::vector<Entrant> race_entrants(int race) {
  std::vector<Entrant> list;
  int lane_left = -1, lane_right = -1;
  for (int s = 0; s < GRID_SPOTS; s++) {
    int row = s / (GRID_SPOTS / 2);
    if (s % 4 != (row == 0 ? race : (race + 2) % 4)) continue;
    list.push_back({s, GRID_PACE, false, true, GRID_TICKS, 0, {}});
    // Lanes follow the slot (see lane_of): the lap riders ride either side.
    if (row == 0 && s % 5 == 1 && lane_left < 0) lane_left = (int)list.size() - 1;
    if (row == 0 && s % 5 == 3 && lane_right < 0) lane_right = (int)list.size() - 1;
  }
  for (int i : {lane_left, lane_right}) {
    if (i < 0) continue;
    list[i].pace = LAP_PACE[race];
    list[i].laps = true;
    list[i].deadline = LAP_TICKS;
  }
  return list;
}

// Five lanes, two either side of the gates' centre line.
float lane_of(int slot) { return (float)(slot % 5 - 2) * LANE_WIDTH; }

// Where each grid spot's bike stood when its race began.
float spot_start[GRID_SPOTS][2];

// Whether section 0 holds a line starting from grid spot s.
bool spot_has_line(int s) {
  float x = spot_start[s][0], z = spot_start[s][1];
  const LineSlot *slots = line_store.slots;
  for (int i = 0; slots && i < LINE_SLOTS_PER_SECTION; i++) {
    if (slots[i].sample_count <= 0) continue;
    float dx = slots[i].samples[0].x - x, dz = slots[i].samples[0].z - z;
    if (dx * dx + dz * dz < SPOT_RADIUS * SPOT_RADIUS) return true;
  }
  return false;
}

// The fewest lines of any section after the first.
int fewest_lines() {
  int fewest = LINE_SLOTS_PER_SECTION;
  for (int section = 1; section < line_store.sections; section++) {
    int n = 0;
    for (int i = 0; i < LINE_SLOTS_PER_SECTION; i++)
      n += line_store.slots[section * LINE_SLOTS_PER_SECTION + i].sample_count > 0;
    if (n < fewest) fewest = n;
  }
  return fewest;
}

// A rider done with its ride leaves the course, so it neither costs
// simulation nor stands in the way.
void retire(int slot) {
  engine_sound_free(slot);
  bike_free(rider_table[slot]);
  rider_table[slot] = nullptr;
  rider_kinds[slot] = RIDER_KIND_REMOTE;
}

// A lap rider that lost its way is set down again before the gate it
// missed; nothing it recorded around the jump may become a line.
void rejoin(Rider *r, int entry, float lane) {
  int cp = timing_entry_checkpoint(entry);
  if (cp < 0) return;
  const Checkpoint *c = &checkpoints[cp];
  // Setting a bike down starts its record afresh: the lap list and the
  // aids are the rider's own and go back.
  std::vector<int> ticks;
  for (int e = 0; e < r->gates_passed; e++) ticks.push_back(rider_get_gate_tick(r, e));
  int gates = r->gates_passed;
  race_set_down(r, c->x - REJOIN_BEFORE * c->dx - c->dz * lane, c->z - REJOIN_BEFORE * c->dz + c->dx * lane,
                std::atan2(-c->dx, -c->dz));
  dJointGroupEmpty(contact_group);
  for (int e = 0; e < (int)ticks.size(); e++) rider_set_gate_tick(r, e, ticks[e]);
  r->gates_passed = gates;
  rider_set_auto_shift(r, 1);
  rider_set_arcade(r, 1);
  lines_drop_recordings(r);
}

void ride_race(int race, std::vector<Entrant> entrants) {
  int lineup[RACE_LINEUP_SLOTS] = {};
  for (const Entrant &e : entrants) lineup[e.slot] = LINEUP_ROBOT;
  // The roster shuffle and the gate drop follow the clock the reset leaves.
  race_tick = 1000 * race;
  if (!race_reset(lineup, 0, 0, 0, 3, 0)) fail(std::string("can't load the track ") + track_dir);
  // Riders of ours, not computer riders: they drive by the gate controller
  // and the store learns their lines as a human's.
  for (Entrant &e : entrants) {
    Rider *r = rider_table[e.slot];
    if (!r) continue;
    rider_kinds[e.slot] = RIDER_KIND_LOCAL;
    r->personality = 0;
    const dReal *p = dBodyGetPosition(r->bodies[BODY_FRAME]);
    spot_start[e.slot][0] = (float)p[0];
    spot_start[e.slot][1] = (float)p[2];
    rider_set_auto_shift(r, 1);
    rider_set_arcade(r, 1);
    int entries = e.laps ? first_lap_gate_count + 3 * normal_lap_gate_count : first_lap_gate_count;
    path_rider_start(&e.rider, r, entries, lane_of(e.slot), e.pace);
    if (!e.keep_start) lines_cancel_recording(r, 0);
  }
  // A grid rider's section 0 is stored at the gate that ends section 1; a
  // lap rider's last normal-lap section at the gate after it.
  const int grid_sections = 2, lap_sections = first_lap_sections + normal_lap_sections + 1;
  for (;;) {
    int riding = 0;
    for (Entrant &e : entrants) {
      Rider *r = rider_table[e.slot];
      if (!r) continue;
      int g = r->gates_passed;
      int last = g > 0 ? rider_get_gate_tick(r, g - 1) : race_start_tick;
      int since = race_tick - (last > e.rejoined ? last : e.rejoined);
      if (lap_section_index(g) >= (e.laps ? lap_sections : grid_sections) || race_tick >= e.deadline ||
          (!e.laps && since > LOST_TICKS)) {
        retire(e.slot);
        continue;
      }
      if (since > LOST_TICKS) {
        rejoin(r, g, e.rider.lane);
        path_rider_rejoin(&e.rider, r, g);
        e.rejoined = race_tick;
      }
      path_rider_drive(&e.rider, r);
      // Run wide of its path, the rider rides no line of the course.
      if (e.rider.off > OFF_PATH) lines_cancel_recording(r, g);
      riding++;
    }
    if (!riding) break;
    race_step();
  }
}

// Lines far slower than their section's usual pace come from a rider that
// wandered (riding on the wrong side of a gate, circling for it): no
// example for anyone. Sections with fewer lines keep them all.
void drop_wanderers(void) {
  for (int section = 0; section < line_store.sections; section++) {
    LineSlot *slots = &line_store.slots[section * LINE_SLOTS_PER_SECTION];
    std::vector<int> times;
    for (int i = 0; i < LINE_SLOTS_PER_SECTION; i++)
      if (slots[i].sample_count > 0) times.push_back(slots[i].section_time);
    if (times.size() < 3) continue;
    std::sort(times.begin(), times.end());
    int64_t median = times[times.size() / 2];
    for (int i = 0; i < LINE_SLOTS_PER_SECTION; i++)
      if (slots[i].sample_count > 0 && slots[i].section_time * (int64_t)5 > median * 8)
        line_slot_clear(&slots[i]);
  }
}

// One test race: its riders pick their lines by what each was tried least,
// and the store credits or charges every line they ride.
void test_race(int race) {
  int lineup[RACE_LINEUP_SLOTS] = {};
  for (int s = 0; s < TEST_RIDERS; s++) lineup[s] = LINEUP_ROBOT;
  race_tick = 1000 * (RACES + MAKE_UP_ROUNDS + TOP_UP_ROUNDS + race);
  if (!race_reset(lineup, 0, 0, 0, TEST_LAPS, 0)) fail(std::string("can't load the track ") + track_dir);
  for (int s = 0; s < TEST_RIDERS; s++)
    if (rider_table[s]) autopilot_set_personality(rider_table[s], "tester");
  for (int t = 0; t < TEST_TICKS && !race_final; t++) race_step();
}

void ride_track(const char *folder, const fs::path &home, const fs::path &out) {
  int choice = track_list_find(folder);
  if (choice < 0) fail(std::string("no track ") + folder);
  track_choice.value = choice;
  physics_create_world();
  learn_lines = 1;
  // The rides start from an empty store: a lines file in the home folder
  // (which the data folder's give way to) that fits no track.
  std::error_code error;
  fs::create_directories(home / "Rutvale" / folder, error);
  FILE *empty = std::fopen((home / "Rutvale" / folder / line_file_names[0]).c_str(), "wb");
  if (!empty || std::fputs("ct03 0\n", empty) < 0 || std::fclose(empty) != 0)
    fail(std::string("can't start the lines of ") + folder);
  for (int race = 0; race < RACES; race++) ride_race(race, race_entrants(race));
  // A grid rider that fell before its first line was stored rides again.
  for (int round = 0; round < MAKE_UP_ROUNDS; round++) {
    std::vector<Entrant> again;
    for (int s = 0; s < GRID_SPOTS; s++)
      if (!spot_has_line(s)) again.push_back({s, MAKE_UP_PACE[round], false, true, GRID_TICKS, 0, {}});
    if (again.empty()) break;
    ride_race(RACES + round, again);
  }
  // Sections the lap riders left short of lines get two more careful ones.
  for (int round = 0; round < TOP_UP_ROUNDS && fewest_lines() < TOP_UP_BELOW; round++) {
    std::vector<Entrant> more;
    for (int s : {1, 3})
      more.push_back({s, TOP_UP_PACE[round], true, false, LAP_TICKS, 0, {}});
    ride_race(RACES + MAKE_UP_ROUNDS + round, more);
  }
  if (!line_store.slots) fail(std::string("the track has no sections: ") + folder);
  drop_wanderers();
  for (int race = 0; race < TEST_RACES; race++) test_race(race);
  race_free_riders();
  for (int k = 0; k < RACE_LINE_FILES; k++) lines_save(line_file_names[k]);
  for (int k = 0; k < RACE_LINE_FILES; k++) {
    fs::create_directories(out / folder, error);
    fs::copy_file(home / "Rutvale" / folder / line_file_names[k], out / folder / line_file_names[k],
                  fs::copy_options::overwrite_existing, error);
    if (error) fail(std::string("can't write the lines of ") + folder + ": " + error.message());
  }
  track_unload();
  physics_shutdown();
}

}  // namespace

int main(int argc, char **argv) {
  const char *only = nullptr, *out_arg = nullptr, *data_arg = nullptr;
  bool debug = false;
  int threads = 1;
  tool_name = "rutvale_linebuild";
  for (int i = 1; i < argc; i++) {
    if (!std::strcmp(argv[i], "--debug")) {
      debug = true;
    } else if (!std::strcmp(argv[i], "--track") && i + 1 < argc) {
      only = argv[++i];
    } else if (!std::strcmp(argv[i], "--out") && i + 1 < argc) {
      out_arg = argv[++i];
    } else if (!std::strcmp(argv[i], "--threads") && i + 1 < argc) {
      threads = (int)tool_parse_count(argv[i], argv[i + 1], 0, PHYSICS_MAX_THREADS);
      i++;
    } else if (!data_arg && argv[i][0] != '-') {
      data_arg = argv[i];
    } else {
      std::fprintf(stderr, "usage: rutvale_linebuild DATA_DIR [--track NAME] [--out DIR] [--threads N] [--debug]\n");
      return 2;
    }
  }
  if (!data_arg) {
    std::fprintf(stderr, "usage: rutvale_linebuild DATA_DIR [--track NAME] [--out DIR] [--threads N] [--debug]\n");
    return 2;
  }
  std::error_code error;
  fs::path data = fs::absolute(data_arg, error);
  if (error || !fs::is_directory(data)) fail(std::string("no folder ") + data_arg);
  fs::path out = out_arg ? fs::absolute(out_arg, error) : data;
  // A home folder of its own: nothing a player learned may get in, and the
  // saved lines go nowhere else.
  std::string scratch = (fs::temp_directory_path(error) / "rutvale-linebuild-XXXXXX").string();
  if (error || !mkdtemp(scratch.data())) fail("can't make a scratch folder");
  fs::path home = scratch;
  setenv("XDG_DATA_HOME", scratch.c_str(), 1);
  setenv("ZK_HOME", data.c_str(), 1);
  setenv("GRIX_LOGFILE", (home / "lastlog.txt").c_str(), 1);
  file_reset_for_tests();
  track_list_build();
  if (debug) debug_level = 1;
  physics_thread_count = threads;

  std::vector<std::string> folders;
  for (int i = 0; i < track_count; i++)
    if (!only || !std::strcmp(track_dirs[i], only)) folders.push_back(track_dirs[i]);
  if (only && folders.empty()) fail(std::string("no track ") + only);
  bool rode = tool_run_each((int)folders.size(),
                            [&](int i) { ride_track(folders[i].c_str(), home, out); });
  if (debug) std::fprintf(stderr, "rutvale_linebuild: the log is kept in %s\n", scratch.c_str());
  else fs::remove_all(home, error);
  if (!rode) fail("a track's ride failed");
  // The data-set builder's record of what it wrote there: the lines are
  // the build's too, so its next run may clear them.
  fs::path marker = out / ".rutvale-databuild";
  if (!out_arg && fs::exists(marker, error)) {
    FILE *f = std::fopen(marker.c_str(), "a");
    bool ok = f != nullptr;
    for (const std::string &folder : folders)
      for (const char *name : line_file_names)
        if (ok && std::fprintf(f, "%s/%s\n", folder.c_str(), name) < 0) ok = false;
    if (f && std::fclose(f) != 0) ok = false;
    if (!ok) fail("can't write " + marker.string());
  }
  return 0;
}
