// The race: set-up of a race from a lineup (track, riders on the grid, the
// clock and the random gate drop) and the step that advances all of it by
// one tick. The step is the one place the rigid-body world is stepped.
#include "race/race.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/console.h"
#include "base/file.h"
#include "base/mem.h"
#include "base/rand.h"
#include "base/settings.h"
#include "base/sort.h"
#include "base/stream.h"
#include "bike/bike.h"
#include "bike/bike_model.h"
#include "bike/bike_pose.h"
#include "bike/bike_step.h"
#include "bike/contact.h"
#include "bike/dab_assist.h"
#include "bike/engine_sound.h"
#include "bike/physics.h"
#include "bike/roost.h"
#include "bike/state_frame.h"
#include "editor/editor.h"
#include "gfx/model.h"
#include "gfx/texture.h"
#include "menu/option.h"
#include "menu/skin.h"
#include "net/net.h"
#include "net/rider_info.h"
#include "platform/grix.h"
#include "race/autopilot.h"
#include "race/bike_setup.h"
#include "race/demo.h"
#include "race/line_analysis.h"
#include "race/line_store.h"
#include "race/roster.h"
#include "race/series.h"
#include "race/timing.h"
#include "terrain/statue.h"
#include "terrain/terrain.h"
#include "terrain/timing_gates.h"
#include "terrain/track.h"

// Sets up a race in race_reset and carries it forward one tick per race_step. The two share tables
// indexed by rider slot: a null in rider_table means an empty slot, and rider_kinds tells who
// drives the bike. race_reset saves the old race's lines while the old track is still known, then
// frees the bikes, loads the track, fills the line store and puts the riders on the grid.
// race_step collides, steps the world, runs controls and gate progress, and only then advances
// race_tick. A time trial keeps the human in slot 0 and its ghosts from slot 1 on, and swaps them
// at each finished lap.
int view_slot = 0;
// This hook and the next are optional: both are tested for null before they are called.
void (*race_loading_screen)(const char *message) = nullptr;
void (*race_place_free_camera)(float x, float y, float z) = nullptr;

int race_lineup[RACE_LINEUP_SLOTS];
int race_signal_tick = 0;
// Nonzero makes it a race by time: race_reset then leaves the half and finish laps at
// RACE_LAP_UNSET instead of taking them from race_laps.
int race_duration = 0;
int race_laps = 0;
int race_half_lap = RACE_LAP_UNSET;
int race_final = 0;
RaceOrderEntry race_results[MAX_RIDERS];
int race_results_count = 0;
int race_time_trial = 0;
// In ticks; 0 means no time yet, so comparisons must test for 0 before asking which time is
// shorter.
int time_trial_best = 0;
int time_trial_last = 0;
// The skill whose lines are in the store now. Outside 0 to RACE_LINE_FILES - 1 nothing is loaded
// or saved.
int line_file_index = -1;
const char *const line_file_names[RACE_LINE_FILES] = {"lines_novice", "lines_amateur",
                                                      "lines_expert"};
// 1 is standing, 0 is flat. Only the first MAX_RIDERS gates have an entry, so loops that read it
// stop at that bound too.
float start_gate_raise[MAX_RIDERS];
// Ticks the local rider is still held; counts down to 0 in false_start_rule.
int false_start_penalty = 0;
float false_start_origin[3];

// Farthest the set-down climbs looking for a free height (ft).
static const int SET_DOWN_STEPS = 4000;

// A loading-screen frame, when the program draws one.
static void show(const char *message) {
  if (race_loading_screen) race_loading_screen(message);
}

// "@" + folder + "/" + file; the caller frees it.
static char *track_file(const char *folder, const char *file) {
  // The 3 covers '@', '/' and the terminator: folder "a" and file "b" give "@a/b", 4 characters in
  // 5 bytes.
  size_t length = strlen(folder) + strlen(file) + 3;
  char *name = (char *)mem_alloc(length);
  snprintf(name, length, "@%s/%s", folder, file);
  return name;
}

static const char *skin_path(GrowArray *paths, int value) {
  const char **p = (const char **)grow_array_at(paths, value);
  return p ? *p : nullptr;
}

// Calls bike_free for every slot, with null for the empty ones. Afterwards every kind is
// RIDER_KIND_REMOTE, so code must look at rider_table before it trusts a kind.
void race_free_riders(void) {
  for (int s = 0; s < MAX_RIDERS; s++) {
    engine_sound_free(s);
    bike_free(rider_table[s]);
    rider_table[s] = nullptr;
    rider_kinds[s] = RIDER_KIND_REMOTE;
  }
}

// With first = 1 this clears a time trial's ghosts and leaves the human in slot 0 alone.
static void free_slots_from(int first) {
  for (int s = first; s < MAX_RIDERS; s++) {
    engine_sound_free(s);
    bike_free(rider_table[s]);
    rider_table[s] = nullptr;
    rider_kinds[s] = RIDER_KIND_REMOTE;
  }
}

// Takes the height of the sample at or below the point, without interpolation: with cells of 4, x
// = 10 gives 2.5 and so column 2. On 0 *y is untouched.
static int stored_height_under(float x, float z, float *y) {
  const Terrain *t = terrain;
  if (!t || !t->heights || t->samples <= 0 || !(t->cell_size > 0)) return 0;
  int n = t->samples;
  float fi = x / t->cell_size, fk = z / t->cell_size;
  // Clamped before the cast, so a point far outside the terrain takes the edge sample and never
  // overflows the int. A NaN fails both comparisons and lands on 0.
  int i = fi >= n ? n - 1 : fi > 0 ? (int)fi : 0;
  int k = fk >= n ? n - 1 : fk > 0 ? (int)fk : 0;
  *y = t->heights[i + k * n];
  return 1;
}

// The stored height is only where bike_set_down begins its search; without terrain that is height
// 0.
void race_set_down(Rider *rider, float x, float z, float angle) {
  float y = 0;
  stored_height_under(x, z, &y);
  bike_set_down(rider, x, y, z, angle, SET_DOWN_STEPS);
}

// Fills the gates in order and then starts another row 10 ft further along (sin a, cos a). With 20
// gates, i = 23 is gate 3 in row 1, 10.625 ft from the gate; row 0 sits 0.625 ft from it.
void race_grid_place(int i, float *angle, float *x, float *z) {
  if (start_gate_count > 0) {
    int g = i % start_gate_count, row = i / start_gate_count;
    float a = start_gate_angles[g];
    *angle = a;
    *x = start_gate_positions[g][0] + 10 * (row + 0.0625f) * sinf(a);
    *z = start_gate_positions[g][2] + 10 * (row + 0.0625f) * cosf(a);
  } else {
    // Without gates the riders stand 5 ft apart in a line along x from the middle of the terrain,
    // or from the origin when there is no terrain.
    float e = terrain ? terrain->extent : 0;
    *angle = 0;
    *x = e / 2 + 5 * i;
    *z = e / 2;
  }
}

// Tilts the statue about its own first axis on top of its orientation on the terrain. A raise of 1
// is 0.589 rad, or 33.75 degrees; a raise of 0 makes r the identity, the same pose
// race_lay_start_gates_down gives.
static void pose_gate(Statue *st, float raise) {
  float o[9];
  terrain_orientation(o, st->x, st->z, st->angle);
  float a = raise * 0.5890486f, c = cosf(a), s = sinf(a);
  const float r[9] = {1, 0, 0, 0, c, s, 0, -s, c};
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++)
      st->basis[i * 3 + j] = o[i * 3] * r[j] + o[i * 3 + 1] * r[3 + j] + o[i * 3 + 2] * r[6 + j];
}

// A gate may have no valid statue, so callers must take null and skip it.
static Statue *gate_statue(int g) {
  int s = start_gate_statues[g];
  if (s < 0 || s >= statues.count) return nullptr;
  return (Statue *)grow_array_at(&statues, s);
}

void race_pose_start_gates(void) {
  for (int g = 0; g < start_gate_count && g < MAX_RIDERS; g++) {
    Statue *st = gate_statue(g);
    if (st) pose_gate(st, start_gate_raise[g]);
  }
}

// Changes only the pose, not start_gate_raise, so a later race_pose_start_gates puts the gates
// back where the race had them. As it reads no raise, it needs no MAX_RIDERS bound.
void race_lay_start_gates_down(void) {
  for (int g = 0; g < start_gate_count; g++) {
    Statue *st = gate_statue(g);
    if (st) terrain_orientation(st->basis, st->x, st->z, st->angle);
  }
}

// The records of this tick of a playing demo, one per replay slot in slot
// order; what the file holds beyond the replay slots is skipped.
static void demo_play_frames(void) {
  if (!demo_play_is_open()) return;
  int n = demo_play_riders;
  int size = frame_size(demo_play_version);
  unsigned char record[64];
  // The record must fit the local buffer; a version with an unknown or larger frame size plays
  // nothing.
  if (size <= 0 || size > (int)sizeof record) return;
  for (int s = 0; s < MAX_RIDERS && n > 0; s++) {
    Rider *r = rider_table[s];
    if (!r || rider_kinds[s] != RIDER_KIND_REMOTE) continue;
    if (demo_play_read(record, size) == size) {
      frame_unpack(r, record, demo_play_version, 1);
      engine_sound_set_volume(s, 1.0f);
    } else {
      // A short read mutes the bike and leaves it where it was, but still counts as its record, so
      // later slots keep their own place in the tick.
      engine_sound_set_volume(s, 0.0f);
    }
    n--;
  }
  // Reads off the records that found no slot. Otherwise the next tick would begin in the middle of
  // this one and every bike would get another's frame.
  for (; n > 0; n--) demo_play_read(record, size);
}

// ---------------------------------------------------------------------------
// Reset
// ---------------------------------------------------------------------------

static const char *chosen_track(int network, int demo_opened) {
  // An opened demo decides before the network and the network before the menu. Null means there is
  // no track to load, which race_reset reports as a failure.
  if (demo_opened && demo_track_dir) return demo_track_dir;
  if (network) return net_track_name;
  if (!track_dirs || track_choice.value < 0 || track_choice.value >= track_count) return nullptr;
  return track_dirs[track_choice.value];
}

// The lines file of the skill into the store, when its section count is
// the track's; a record that does not scan ends the reading.
static void lines_load(int skill) {
  if (!track_dir || skill < 0 || skill >= RACE_LINE_FILES) return;
  char *name = track_file(track_dir, line_file_names[skill]);
  Stream *s = stream_open(name, "rb");
  free(name);
  if (!s) return;
  int sections = first_lap_sections + normal_lap_sections;
  int count = 0;
  // The file and the store must both match the track's count: a file written for 12 sections is
  // ignored on a track with 13, since its lines would land in the wrong sections.
  if (stream_scanf(s, "ct03 %d ", &count) == 1 && count == sections &&
      sections == line_store.sections) {
    for (int section = 0; section < sections; section++) {
      int k = 0;
      if (stream_scanf(s, " %d ", &k) != 1 || k < 0) break;
      if (debug_level > 0) console_printf("%d: %d\n", section, k);
      int ok = 1;
      // Records past the 45th are read and dropped.
      for (int j = 0; j < k && ok; j++)
        ok = lines_read_line(s, j < LINE_SLOTS_PER_SECTION
                                    ? &line_store.slots[section * LINE_SLOTS_PER_SECTION + j]
                                    : nullptr);
      // Records follow each other without an index, so after a bad one the place in the file is
      // lost. Lines read before it stay in the store.
      if (!ok) break;
    }
  }
  stream_close(s);
}

// Returns samples, not lines: above 0 means the slot is in use, and at least 2 are needed for a
// segment that can cross another.
static int slot_lines(const LineSlot *slot) { return slot->sample_count; }

// Too many lines in a first-lap section: the most crossed lines go first.
static void lines_prune_crowds(void) {
  for (int section = 0; section < first_lap_sections && section < line_store.sections; section++) {
    LineSlot *slots = &line_store.slots[section * LINE_SLOTS_PER_SECTION];
    int n = 0;
    for (int i = 0; i < LINE_SLOTS_PER_SECTION; i++) n += slot_lines(&slots[i]) > 0;
    // A section holds at most 45 lines, so one pass is enough: 45 becomes 43 and 44 becomes 42. n
    // falls by 2 even if nothing could be cleared, so the loop ends in every case.
    while (n > 43) {
      int crossings[LINE_SLOTS_PER_SECTION] = {};
      // Counts for each line how many others it crosses. A pair is visited from both sides, so one
      // crossing raises the count of both lines.
      for (int a = 0; a < LINE_SLOTS_PER_SECTION; a++) {
        if (slot_lines(&slots[a]) < 2) continue;
        for (int b = 0; b < LINE_SLOTS_PER_SECTION; b++)
          if (b != a && slot_lines(&slots[b]) >= 2 && lines_segments_cross(&slots[a], &slots[b]) &&
              lines_segments_cross(&slots[b], &slots[a]))
            crossings[a]++;
      }
      int choice = -1;
      for (int i = 0; i < LINE_SLOTS_PER_SECTION; i++) {
        // An uncrossed line is never chosen here; if no line is crossed, choice stays -1 and only
        // the eviction below clears a slot.
        if (crossings[i] == 0) continue;
        if (choice < 0 || crossings[i] > crossings[choice]) {
          choice = i;
          continue;
        }
        if (crossings[i] < crossings[choice]) continue;
        const LineSlot *x = &slots[i], *c = &slots[choice];
        if (x->tests > 0 && c->tests == 0) choice = i;
        else if (x->tests > 0 && c->tests > 0 &&
                 x->two_section_time_sum / x->tests < c->two_section_time_sum / c->tests)
          choice = i;
        else if (x->tests == 0 && c->tests == 0 && x->two_section_time < c->two_section_time)
          choice = i;
      }
      if (choice >= 0) {
        // Saved and written back around the clear, so that emptying the line keeps the slot's
        // tick, as line_store_empty does.
        int picked = slots[choice].tick_last_picked;
        line_slot_clear(&slots[choice]);
        slots[choice].tick_last_picked = picked;
      }
      // Asked after the first clear, so the second slot is picked with that line already gone.
      int evict = lines_pick_evict_slot(section);
      if (evict >= 0 && evict < LINE_SLOTS_PER_SECTION) {
        int picked = slots[evict].tick_last_picked;
        line_slot_clear(&slots[evict]);
        slots[evict].tick_last_picked = picked;
      }
      n -= 2;
    }
  }
}

// Borrows its strings; nothing here frees them. a->number may point into the caller's number_text,
// so an Appearance must not outlive that buffer.
struct Appearance {
  const char *bike;
  const char *number;
  const char *textures[4];  // riding gear, helmet, bike, wheels
  const char *personality;
  int kind;
};

// Swaps the first row from order[79] down to order[c + 1] that `fits` to
// position c.
template <typename Fits>
static void roster_pick(int order[ROSTER_SIZE], int c, Fits fits) {
  // Rows before c are already given out and are never touched. When no later row fits, the order
  // is unchanged and the row at c rides anyway, so a wish for a bike or number is a preference and
  // not a guarantee.
  for (int p = ROSTER_SIZE - 1; p > c; p--) {
    if (!fits(robot_roster[order[p]])) continue;
    int t = order[c];
    order[c] = order[p];
    order[p] = t;
    return;
  }
}

static void appearance_of_row(Appearance *a, const RobotRider *row) {
  a->bike = row->bike;
  a->number = row->number;
  a->textures[0] = row->rider_texture;
  a->textures[1] = row->head_texture;
  a->textures[2] = row->bike_texture;
  a->textures[3] = row->wheel_texture;
  a->personality = row->personality;
  a->kind = RIDER_KIND_ROBOT;
}

// What rides in slot s: 1 with its appearance, 0 when the slot stays empty.
static int lineup_appearance(int kind, int s, int network, int order[ROSTER_SIZE], int c,
                             int *demo_rider, Appearance *a, char *number_text, size_t size) {
  *a = Appearance{};
  if (kind == LINEUP_HUMAN) {
    a->kind = RIDER_KIND_LOCAL;
    if (network) {
      // In a network race even the own rider's looks come from the net roster, not from the menu
      // options.
      if (!net_roster_get(s, &a->bike, &a->number, a->textures)) return 0;
      return 1;
    }
    a->bike = bike.choices && bike.value >= 0 && bike.value < bike.count ? bike.choices[bike.value]
                                                                       : nullptr;
    a->number = number.buffer;
    a->textures[0] = skin_path(&skin_body_paths, rider_texture.value);
    a->textures[1] = skin_path(&skin_head_paths, head_texture.value);
    a->textures[2] = skin_path(&skin_bike_paths, bike_texture.value);
    a->textures[3] = skin_path(&skin_wheel_paths, wheel_texture.value);
    // Without a valid bike choice the slot stays empty, while missing textures are passed on as
    // null.
    return a->bike != nullptr;
  }
  if (kind == LINEUP_NETWORK) {
    a->kind = RIDER_KIND_REMOTE;
    return net_roster_get(s, &a->bike, &a->number, a->textures);
  }
  if (kind == LINEUP_EMPTY) {
    // Slots the lineup leaves empty are filled from the demo in order. demo_play_riders must be 0
    // when no demo plays, or old demo riders would turn up here.
    if (*demo_rider >= demo_play_riders) return 0;
    DemoRider d = {};
    // The index moves on even if the rider can't be read: that slot stays empty and the next one
    // tries the next rider.
    int got = demo_play_rider((*demo_rider)++, &d);
    if (!got) return 0;
    a->kind = RIDER_KIND_REMOTE;
    a->bike = d.bike;
    a->number = d.number;
    a->textures[0] = d.rider_texture;
    a->textures[1] = d.head_texture;
    a->textures[2] = d.bike_texture;
    a->textures[3] = d.wheel_texture;
    return 1;
  }
  // Computer riders come from the shuffled roster; the cursor must be on it.
  if (c < 0 || c >= ROSTER_SIZE) return 0;
  if (kind == LINEUP_ROBOT_TWO_STROKE || kind == LINEUP_ROBOT_FOUR_STROKE) {
    const char *want = kind == LINEUP_ROBOT_TWO_STROKE ? "125" : "250";
    roster_pick(order, c, [want](const RobotRider &r) { return strstr(r.bike, want) != nullptr; });
  } else if (kind >= LINEUP_ROSTER_BASE) {
    // A kind of LINEUP_ROSTER_BASE + 17 asks for the roster row with number "17".
    snprintf(number_text, size, "%d", kind - LINEUP_ROSTER_BASE);
    roster_pick(order, c,
                [number_text](const RobotRider &r) { return strcmp(r.number, number_text) == 0; });
  } else if (kind != LINEUP_ROBOT) {
    return 0;  // kinds 6 .. 999 are made by no caller
  }
  appearance_of_row(a, &robot_roster[order[c]]);
  // Forces the number asked for even when no row carries it; the rider then has the looks of the
  // row at c with this number.
  if (kind >= LINEUP_ROSTER_BASE) a->number = number_text;
  return 1;
}

// Must run before line_file_index is given the next race's skill and while track_dir still names
// the old track. The store is emptied even when nothing is saved, so no line passes into the next
// race.
void race_save_lines(void) {
  if (line_file_index >= 0 && line_file_index < RACE_LINE_FILES)
    lines_save(line_file_names[line_file_index]);
  line_store_empty();
}

// Returns 1 with the race ready for race_step, or 0 when the track did not load; the old riders
// are gone by then. A null lineup means a time trial.
int race_reset(const int *lineup, int use_demo_track, int record_demo, int duration, int laps,
               int line_skill) {
  // Goes by the pointer, not the contents: a copy of net_lineup would be run as a local race.
  int network = lineup != nullptr && lineup == net_lineup;
  dab_assist_line_target = lines_target_point;

  // 1.-3.
  series_record_result();
  show("Resetting...");
  roster_build();
  int order[ROSTER_SIZE];
  // Seeded with the old race's last tick, so it has to come before race_tick is set to 0.
  roster_shuffle(order, (unsigned)race_tick);
  int cursor = 0;

  // 4.
  show("Remembering lines...");
  if (track_dir) race_save_lines();
  demo_play_close();
  demo_record_stop();
  // Cleared here so that empty slots stay empty unless the demo opened below sets it again.
  demo_play_riders = 0;

  // 5.
  show("Cleaning up...");
  grix_log("Deallocating bikes\n");
  race_free_riders();
  race_order_count = 0;
  race_results_count = 0;
  grix_log("Finished deallocating bikes\n");

  // 6.
  race_tick = 0;
  // Stored before demo_play_open, which may replace both values from the replay's header.
  race_duration = duration;
  race_laps = laps;
  race_signal_tick = (int)(5.0f / TICK_SECONDS);
  // 31 random bits over 2^31 give u from 0 up to but not including 1, so the gate drops 13 to 15 s
  // into the race. At 128 ticks a second that is tick 1664 to 1919; u = 0.5 gives 1792.
  double u = (double)(rand_next() & 0x7FFFFFFFu) * (1.0 / 2147483648.0);
  race_start_tick = (int)((13.0 + 2.0 * u) / (double)TICK_SECONDS);
  // All machines of a network race need the same drop, so the agreed tick replaces the random one.
  if (network) race_start_tick = net_race_start;
  race_time_trial = lineup == nullptr;
  race_final = 0;

  // 7.-8.
  int demo_opened = use_demo_track && demo_play_open(demo_play_path);
  const char *folder = chosen_track(network, demo_opened);
  // The same folder keeps its loaded track. A network race also reloads when the terrain was
  // modified, since an edited surface would differ from the other riders' track.
  if (!folder || !track_dir || strcmp(track_dir, folder) != 0 ||
      (network && terrain && terrain->modified)) {
    if (track_dir) race_unload_track();
    track_dir = nullptr;
    texture_generation++;
    model_generation++;
    texture_memory_used = 0;
    track_dir = folder;
    if (!folder || !race_load_track()) {
      console_printf("Race not started: the track '%s' did not load\n", folder ? folder : "(none)");
      demo_play_close();
      demo_play_riders = 0;
      race_order_count = 0;
      return 0;
    }
  }
  if (network && terrain) terrain->locked = 1;

  // 9.
  int kinds[RACE_LINEUP_SLOTS];
  if (race_time_trial) {
    for (int s = 0; s < RACE_LINEUP_SLOTS; s++) kinds[s] = LINEUP_EMPTY;
    kinds[0] = LINEUP_HUMAN;
    time_trial_best = time_trial_last = 0;
    // 300 s is tick 38400, far beyond the latest drop at 1919 and the 10 s in which
    // lower_start_gates still works.
    race_tick = (int)(300.0f / TICK_SECONDS);
  } else {
    // Works on a copy because slots are changed below; the caller must pass RACE_LINEUP_SLOTS
    // entries.
    memcpy(kinds, lineup, sizeof kinds);
  }

  // 10.
  int first = RACE_LINEUP_SLOTS;
  for (int s = 0; s < RACE_LINEUP_SLOTS && first == RACE_LINEUP_SLOTS; s++)
    if (kinds[s] != LINEUP_EMPTY) first = s;
  if (!demo_play_is_open()) {
    // A lineup with nobody in it gets one computer rider, unless a demo supplies the riders.
    if (first == RACE_LINEUP_SLOTS) kinds[0] = LINEUP_ROBOT;
    else view_slot = first;
  } else {
    view_slot = first == RACE_LINEUP_SLOTS ? 0 : first;
  }
  int human = -1;
  // Only the first human stays, as there is one local rider. Any further human slot becomes empty
  // and may then take a demo rider.
  for (int s = 0; s < RACE_LINEUP_SLOTS; s++) {
    if (kinds[s] != LINEUP_HUMAN) continue;
    if (human < 0) human = s;
    else kinds[s] = LINEUP_EMPTY;
  }
  if (human >= 0) view_slot = human;

  // 11.-13.
  line_file_index = line_skill;
  lines_load(line_skill);
  show("Analyzing lines...");
  // Pruned before the analysis, so that the analysis sees only lines that stay in the store.
  lines_prune_crowds();
  lines_analyze();

  // 14.
  show("Loading bikes...");
  int demo_rider = 0;
  for (int s = 0; s < MAX_RIDERS; s++) {
    float a, x, z;
    // The own rider of a network race takes the grid place of its net slot instead of its table
    // slot. The others are parked 25 ft apart, slot 3 at x = 100, until network states move them.
    if (!network || kinds[s] == LINEUP_HUMAN) {
      int i = s;
      if (network) i = net_rider_slot == MAX_RIDERS ? net_client_slot : net_rider_slot;
      if (i < 0 || i >= MAX_RIDERS) i = s;
      race_grid_place(i, &a, &x, &z);
    } else {
      a = 0;
      x = 25.0f * (s + 1);
      z = 25.0f;
    }
    Appearance look;
    char number_text[16];
    if (!lineup_appearance(kinds[s], s, network, order, cursor, &demo_rider, &look, number_text,
                           sizeof number_text))
      continue;
    Rider *r = bike_create(bike_name_alias(look.bike), s, look.number ? look.number : "",
                           look.textures[0], look.textures[1], look.textures[2],
                           look.textures[3]);
    if (!r) continue;
    rider_table[s] = r;
    rider_kinds[s] = look.kind;
    engine_sound_init(s, look.textures[2]);
    race_set_down(r, x, z, a);
    if (look.kind == RIDER_KIND_LOCAL) {
      false_start_penalty = 0;
      // Read after the set-down, which may have shifted the bike; otherwise the shift itself could
      // count towards a false start.
      const dReal *p = dBodyGetPosition(r->bodies[BODY_FRAME]);
      for (int k = 0; k < 3; k++) false_start_origin[k] = (float)p[k];
    }
    if (look.kind == RIDER_KIND_REMOTE) bike_disable(r);
    else bike_enable(r);
    if (look.kind == RIDER_KIND_ROBOT) {
      autopilot_set_personality(r, practice ? "tester" : look.personality);
      // Moves on only once the bike exists, so when creation fails the next computer rider gets
      // the same roster row.
      cursor++;
    }
  }

  // 15.-18.
  if (record_demo) demo_record_start();
  roost_reset();
  // The clock has restarted, so ticks from the last race would lie in the future. This value makes
  // every line look unused for a very long time.
  for (int i = 0; line_store.slots && i < line_store.sections * LINE_SLOTS_PER_SECTION; i++)
    line_store.slots[i].tick_last_picked = -1000000;
  console_printf("%d MB texture memory used\n", (int)(texture_memory_used >> 20));
  texture_purge();
  model_purge();

  // 19.-20. From the race clock, not the arguments: a replay's header has
  // put its own length and laps there, and a played replay ends when its
  // recorded laps are done.
  if (race_duration) {
    race_half_lap = race_finish_lap = RACE_LAP_UNSET;
  } else {
    race_finish_lap = race_laps;
    // Rounds up: 5 laps give a half lap of 3, and 4 laps give 2.
    race_half_lap = (race_laps + 1) / 2;
  }
  // The gates stand up for the first tick's collisions too. A time trial's
  // clock starts long past the drop, when the step no longer lowers them:
  // its gates lie flat from the start.
  for (int g = 0; g < MAX_RIDERS; g++) start_gate_raise[g] = race_time_trial ? 0.0f : 1.0f;
  race_pose_start_gates();

  // 21.-25.
  if (race_time_trial) race_restart_time_trial();
  // The grid itself is a frame: it is recorded and played before the first step, just as race_step
  // does after each later tick.
  demo_record_frame();
  demo_play_frames();
  race_final = 0;
  race_classify();
  // Needs the order from race_classify: when the chosen slot holds no bike, the view falls back to
  // the first rider in it.
  if (view_slot < 0 || view_slot >= MAX_RIDERS || !rider_table[view_slot])
    if (race_order_count > 0) view_slot = race_order[0].slot;

  // 26.-28.
  dJointGroupEmpty(contact_group);
  Rider *viewed = view_slot >= 0 && view_slot < MAX_RIDERS ? rider_table[view_slot] : nullptr;
  if (viewed && rider_kinds[view_slot] == RIDER_KIND_LOCAL) race_apply_bike_setup(viewed);
  if (viewed) {
    const dReal *p = dBodyGetPosition(viewed->bodies[BODY_FRAME]);
    if (race_place_free_camera) race_place_free_camera((float)p[0], (float)p[1] + 5.0f, (float)p[2]);
  }
  return 1;
}

// The store is sized from the track's gates, so it can only be made after track_load. On failure
// it is freed, so that no store of an earlier track stays behind.
int race_load_track(void) {
  // A folder the load refuses shows no loading screen.
  if (track_dir_listed(track_dir)) show("Loading track...");
  if (!track_load()) {
    line_store_free();
    return 0;
  }
  line_store_create_for_track();
  if (editor_enabled) editor_init();
  return 1;
}

void race_unload_track(void) {
  if (editor_enabled) editor_free();
  track_unload();
  line_store_free();
}

// Starts the rider shortly before the end of the first lap, so that the timed lap begins after a
// brief run-up. No ghost rides along until that first lap is done.
void race_restart_time_trial(void) {
  demo_play_close();
  demo_record_stop();
  // The run-up to the first timed lap is no attempt: nothing of it may
  // become the ghost.
  demo_recorded_ticks = 0;
  demo_play_riders = 0;
  free_slots_from(1);
  Rider *r = rider_table[0];
  if (r && checkpoint_count > 0) {
    // With 10 entries in the first lap e is 8, while lap_span starts timing at entry 9. Shorter
    // lists are clamped to 0.
    int e = first_lap_gate_count - 2 > 0 ? first_lap_gate_count - 2 : 0;
    // Lap lists that name no checkpoint leave the bike where it is.
    int cp = timing_entry_checkpoint(e);
    if (cp >= 0) {
      const Checkpoint *c = &checkpoints[cp];
      // The angle is taken from the negated direction: a checkpoint with (dx, dz) = (0, -1) gives
      // angle 0.
      race_set_down(r, c->x, c->z, atan2f(-c->dx, -c->dz));
      // Contacts still in the group belong to the place before the move and would push the bike in
      // the next world step.
      dJointGroupEmpty(contact_group);
    }
    rider_set_gates_passed(r, e);
  }
  time_trial_last = 0;
  race_classify();
}

// ---------------------------------------------------------------------------
// Step
// ---------------------------------------------------------------------------

static void false_start_rule(Rider *r) {
  // Tested before the distance rule, so a running penalty is not given a second time. The controls
  // are overridden on every tick, because the rider's input may set them again.
  if (false_start_penalty >= 1) {
    false_start_penalty--;
    rider_set_front_brake(r, 1);
    rider_set_rear_brake(r, 1);
    rider_set_back_up(r, 0);
    rider_set_clutch(r, 0);
    rider_set_throttle(r, 0);
    rider_set_dab(r, 1);
    return;
  }
  if (race_tick > race_start_tick) return;
  const dReal *p = dBodyGetPosition(r->bodies[BODY_FRAME]);
  float dx = (float)p[0] - false_start_origin[0], dy = (float)p[1] - false_start_origin[1],
        dz = (float)p[2] - false_start_origin[2];
  // Compares squares: 9 is 3 ft from the place where the bike was set down.
  if (dx * dx + dy * dy + dz * dz >= 9.0f) {
    // The ticks left until the drop are added, so the hold ends 15 s after it: with the drop at
    // 1792 and the offence at 1500 it is 1920 + 292 = 2212 ticks.
    false_start_penalty = (int)lroundf(15.0f / TICK_SECONDS) + race_start_tick - race_tick;
    console_printf("15 second false start penalty");
  }
}

static void collide_riders(int online) {
  Rider *list[MAX_RIDERS];
  int k = 0;
  if (!online) {
    for (int s = 0; s < MAX_RIDERS; s++) {
      Rider *r = rider_table[s];
      if (!r) continue;
      // Offline, remote riders are replays or ghosts. They are left out of the list, so no ridden
      // bike can collide with them.
      if (rider_kinds[s] == RIDER_KIND_REMOTE) {
        bike_collide_replayed(r);
        continue;
      }
      list[k++] = r;
    }
    // Each bike against the ground and the statues, side by side.
    bike_collide_world_all(list, k);
    array_sort(list, k, sizeof(Rider *), bike_speed_compare);
    // j starts behind i, so each pair is tested once: three bikes make three tests.
    for (int i = 0; i < k; i++)
      for (int j = i + 1; j < k; j++) bike_collide_bike(list[i], list[j]);
    return;
  }
  for (int s = 0; s < MAX_RIDERS; s++) {
    Rider *r = rider_table[s];
    if (!r || rider_kinds[s] != RIDER_KIND_REMOTE) continue;
    // A rider whose last state is 1 s old or more is left out: at 128 ticks a second, 127 ticks
    // still count and 128 do not.
    if ((race_tick - net_state_tick[s]) * TICK_SECONDS < 1.0f || s == net_client_slot) {
      bike_collide_replayed(r);
      list[k++] = r;
    }
  }
  int local = net_client_slot;
  // Online only the own bike is tested against the ground and against others; pairs of remote
  // bikes are never tested with each other here.
  if (local < 0 || local >= MAX_RIDERS || !rider_table[local]) return;
  Rider *me = rider_table[local];
  bike_collide_world(me);
  if (net_rider_slot == MAX_RIDERS) return;
  array_sort(list, k, sizeof(Rider *), bike_speed_compare);
  for (int i = 0; i < k; i++)
    if (list[i] != me) bike_collide_bike(me, list[i]);
}

static void lower_start_gates(void) {
  if (!(race_tick * TICK_SECONDS <= race_start_tick * TICK_SECONDS + 10.0f)) return;
  for (int g = 0; g < start_gate_count && g < MAX_RIDERS; g++) {
    Statue *st = gate_statue(g);
    // A gate at 0 is skipped, but the tick that brings it to 0 still poses it below, so it ends up
    // flat.
    if (!st || !(start_gate_raise[g] > 0)) continue;
    if (race_start_tick < race_tick) {
      // A rider leaning on the gate holds it where it is for this tick.
      if (st->last_hit_tick == race_tick) continue;
      // 8 per second is 1/16 per tick at 128 ticks a second, so an unhindered gate is down after
      // 16 ticks.
      float raise = start_gate_raise[g] - 8 * TICK_SECONDS;
      start_gate_raise[g] = raise > 0 ? raise : 0;
    }
    pose_gate(st, start_gate_raise[g]);
  }
}

// Lap-list ticks from entry a to entry b, 0 when any tick of the range is
// missing.
static int lap_span(const Rider *r, int a, int b) {
  // One missed gate voids the whole lap, and callers count only times above 0. Ticks 38500 and
  // 42340 at the two ends give 3840, which is 30 s.
  for (int e = a; e <= b; e++)
    if (rider_get_gate_tick(r, e) == -1) return 0;
  return rider_get_gate_tick(r, b) - rider_get_gate_tick(r, a);
}

// Copies the track's last lap to its fastest-lap replay, through a
// temporary beside it.
static void keep_last_lap(void) {
  // Only an attempt that was really recorded may become the ghost: a lap
  // file left from an earlier run is not this lap.
  if (demo_recorded_ticks <= 0) return;
  char *from = track_file(track_dir, "lastlap.zkdemo");
  // demo_record_stop must have run before this, so that the recording is finished when it is
  // copied.
  Stream *in = stream_open(from, "rb");
  free(from);
  const char *home = file_data_dir(0);
  size_t length = strlen(track_dir) + 32;
  char *relative = (char *)mem_alloc(length);
  snprintf(relative, length, "%s/fastlap.zkdemo", track_dir);
  char *target = home ? file_path_join(home, relative) : nullptr;
  free(relative);
  char *temporary = nullptr;
  Stream *out = nullptr;
  if (in && target) {
    length = strlen(target) + 5;
    temporary = (char *)mem_alloc(length);
    snprintf(temporary, length, "%s.tmp", target);
    out = stream_open(temporary, "wb");
  }
  if (in && out) {
    char block[1024];
    int n, ok = 1;
    while ((n = stream_read(in, block, sizeof block)) > 0) ok &= stream_write(out, block, n) == n;
    if (stream_flush(out) != 0) ok = 0;
    stream_close(out);
    // A short write, a failed flush or a failed rename removes the temporary; the fastest lap kept
    // before is not written to directly at any point.
    if (!ok || rename(temporary, target) != 0) remove(temporary);
  }
  if (in) stream_close(in);
  free(temporary);
  free(target);
}

static void time_trial_lap(int laps_before[2]) {
  int f = first_lap_gate_count, n = normal_lap_gate_count;
  Rider *ghost = rider_table[1];
  if (ghost && rider_get_laps_completed(ghost) != laps_before[1]) {
    // Times from the last entry of the first lap to the last of the next: with f = 10 and n = 12
    // that is entry 9 to entry 21. The ghost's own time counts as the best to beat.
    int t = lap_span(ghost, f - 1, f + n - 1);
    if (t > 0 && (time_trial_best == 0 || t < time_trial_best)) time_trial_best = t;
  }
  Rider *me = rider_table[0];
  // Everything below runs only on the tick in which the rider's lap count changed during this
  // step.
  if (!me || rider_get_laps_completed(me) == laps_before[0]) return;
  // Read now, because free_slots_from(1) below destroys the ghost. Without a ghost g1 is -1, so
  // any fully timed lap is ahead of it.
  int g0 = me->gates_passed, g1 = ghost ? ghost->gates_passed : -1;
  demo_play_close();
  demo_record_stop();
  demo_play_riders = 0;
  free_slots_from(1);
  if (checkpoint_count <= 0 || !track_dir) return;

  char *fast_name = track_file(track_dir, "fastlap.zkdemo");
  Stream *fast_file = stream_open(fast_name, "rb");
  int fast = fast_file != nullptr;
  if (fast_file) stream_close(fast_file);
  int t = lap_span(me, f - 1, f + n - 1);
  if (t > 0 && (time_trial_best == 0 || t < time_trial_best)) time_trial_best = t;
  time_trial_last = t;
  // The lap becomes the ghost when there is none yet, or when it is complete and the rider had
  // passed more gates than the ghost at the finish. It has to be copied before the file is opened
  // for play and a new recording starts.
  if (!fast || (g0 >= 0 && g0 > g1 && t > 0)) keep_last_lap();
  demo_play_open(fast_name);
  free(fast_name);
  demo_record_start();

  // Rider and ghosts are put back to the end of the first lap after every lap, so each timed lap
  // uses the same entries and lap_span's range stays valid.
  int gates = f - 1 > 0 ? f - 1 : 0;
  for (int i = 0; i < demo_play_riders && i < MAX_RIDERS - 1; i++) {
    DemoRider d = {};
    if (!demo_play_rider(i, &d)) continue;
    Rider *r = bike_create(bike_name_alias(d.bike), i + 1, d.number ? d.number : "",
                           d.rider_texture, d.head_texture, d.bike_texture, d.wheel_texture);
    if (!r) continue;
    rider_table[i + 1] = r;
    rider_kinds[i + 1] = RIDER_KIND_REMOTE;
    engine_sound_init(i + 1, d.bike_texture);
    bike_disable(r);
    rider_set_gates_passed(r, gates);
  }
  if (rider_table[0]) {
    rider_set_gates_passed(rider_table[0], gates);
    race_rider_progress(rider_table[0]);
  }
  race_classify();
}

// The order matters: collisions make the contacts, the world step uses them up, and controls and
// progress work on the new positions.
void race_step(void) {
  int online = net_socket >= 0;
  int laps_before[2] = {0, 0};
  if (race_time_trial)
    for (int s = 0; s < 2; s++)
      laps_before[s] = rider_table[s] ? rider_get_laps_completed(rider_table[s]) : 0;

  if (online) {
    for (int s = 0; s < MAX_RIDERS; s++) {
      Rider *r = rider_table[s];
      if (!r || rider_kinds[s] != RIDER_KIND_REMOTE) continue;
      if (net_rider_slot == MAX_RIDERS) {
        unsigned char frame[FRAME_SIZE_V5];
        // Shows the others 127 ticks in the past, just under a second.
        snapshot_frame_at(s, frame, race_tick - 127);
        frame_unpack(r, frame, FRAME_VERSION, 1);
      } else if (race_tick - net_state_tick[s] > 0) {
        int behind = race_tick - net_state_tick[s];
        // Carries a late state forward by half a second at most: a bike 100 ticks behind is moved
        // on by 64.
        bike_extrapolate(r, behind > 64 ? 64 : behind);
      }
    }
  }

  collide_riders(online);

  int occupied[MAX_RIDERS], k = 0;
  for (int s = 0; s < MAX_RIDERS; s++)
    if (rider_table[s]) occupied[k++] = s;
  for (int i = 0; i < k; i++) {
    // The first bike to throw roost changes each tick, so none is favoured by its slot: with 3
    // bikes at tick 7 the order is 1, 2, 0. With no bikes the loop doesn't run, so there is no
    // division by zero.
    int s = occupied[(int)(((unsigned)race_tick + (unsigned)i) % (unsigned)k)];
    roost_emit_bike(rider_table[s], rider_kinds[s] != RIDER_KIND_REMOTE);
  }

  if (online)
    for (int s = 0; s < MAX_RIDERS; s++)
      if (rider_table[s] && rider_kinds[s] == RIDER_KIND_REMOTE) bike_save_velocities(rider_table[s]);
  dWorldStep(physics_world, TICK_SECONDS);
  // Contacts hold for one step only; left in the group they would act again in the next tick.
  dJointGroupEmpty(contact_group);
  if (online)
    for (int s = 0; s < MAX_RIDERS; s++)
      if (rider_table[s] && rider_kinds[s] == RIDER_KIND_REMOTE)
        bike_restore_velocities(rider_table[s]);

  for (int s = 0; s < MAX_RIDERS; s++) {
    if (!rider_table[s]) continue;
    if (rider_kinds[s] == RIDER_KIND_ROBOT) autopilot_step(rider_table[s]);
    Rider *r = rider_table[s];
    if (!r) continue;
    // ODE can wake a disabled body that is joined to an active one during the step, so remote
    // bikes are disabled again.
    if (online && rider_kinds[s] == RIDER_KIND_REMOTE) bike_disable(r);
    if (online && rider_kinds[s] == RIDER_KIND_LOCAL) false_start_rule(r);
    // The table is read again after each call that might take the rider away, so don't keep r
    // across them.
    r = rider_table[s];
    if (!r) continue;
    bike_step(r, rider_kinds[s] != RIDER_KIND_REMOTE);
    r = rider_table[s];
    if (r && (!online || rider_kinds[s] == RIDER_KIND_LOCAL)) race_rider_progress(r);
  }

  roost_step();
  // Must come before race_tick++, because it compares last_hit_tick with the tick in which the
  // collisions ran.
  lower_start_gates();
  race_tick++;
  demo_record_frame();
  demo_play_frames();
  // Comes last, since it may free and recreate the ghosts and restart the demos that the calls
  // above still use.
  if (race_time_trial) time_trial_lap(laps_before);
}
