// Races: set-up and reset of a race from a lineup, and the 128 Hz race
// step that advances all 40 rider slots, the starting gates and the clock.
#pragma once

#include "bike/rider.h"

enum {
  LINEUP_EMPTY = 0,
  LINEUP_HUMAN = 1,
  LINEUP_ROBOT = 2,
  LINEUP_ROBOT_TWO_STROKE = 3,
  LINEUP_ROBOT_FOUR_STROKE = 4,
  LINEUP_NETWORK = 5,
  LINEUP_ROSTER_BASE = 1000,
  RACE_LINEUP_SLOTS = 40,
  RACE_LINE_FILES = 3,
};

// The slot that the cameras, the heads-up display and per-rider commands
// follow; the race set-up picks it.
extern int view_slot;

// What the set-up asks of the program's view, put in by the program at
// start-up and left NULL headless: a loading-screen frame with a message,
// and the free camera placed at a point (above the viewed rider).
extern void (*race_loading_screen)(const char *message);
extern void (*race_place_free_camera)(float x, float y, float z);

// The offline lineup: one lineup kind per gate.
extern int race_lineup[RACE_LINEUP_SLOTS];
// The start signal (the race clock and the gate drop are the simulation's,
// in bike/rider.h).
extern int race_signal_tick;
// Race length in ticks (0 = over laps only), laps, and the lap markers the
// classification fixes (RACE_LAP_UNSET until then).
extern int race_duration;
extern int race_laps;
extern int race_half_lap;
// Nonzero once the final classification is made.
extern int race_final;
extern RaceOrderEntry race_results[MAX_RIDERS];
extern int race_results_count;
// Time trial: on while one runs; best and last lap in ticks (0 = none).
extern int race_time_trial;
extern int time_trial_best;
extern int time_trial_last;
// Skill of the loaded lines file, -1 = none.
extern int line_file_index;
extern const char *const line_file_names[RACE_LINE_FILES];
// The starting gates: how far each is raised (1 up, 0 down).
extern float start_gate_raise[MAX_RIDERS];
// The local rider's false-start hold online (ticks left) and where its
// frame stood at the reset.
extern int false_start_penalty;
extern float false_start_origin[3];

// Starts a race: lineup (none for practice and time trial), use the demo's
// track, record a demo, duration in ticks (0 = over laps only), laps, line
// skill 0..2. Returns 1, or 0 when the track did not load (then no rider
// is left and the race clock stands at 0).
int race_reset(const int *lineup, int use_demo_track, int record_demo, int duration, int laps,
               int line_skill);
// The store written back to the loaded skill's lines file (when one was
// loaded), then emptied: before a new race and at exit.
void race_save_lines(void);
// track_load and track_unload of track_dir with what the race keeps beside
// the track: the loading screen, the line store fitted to the timing gates
// and the editor. The load returns what track_load returns.
int race_load_track(void);
void race_unload_track(void);
// One tick of the whole race.
void race_step(void);
// The time-trial rider back two gates before the lap line.
void race_restart_time_trial(void);
// The grid spot of lineup index i: heading and ground position.
void race_grid_place(int i, float *angle, float *x, float *z);
// The rider set down at (x, z) heading `angle`: the first height, in
// quarter-foot steps from the stored ground height, where it does not
// touch the ground.
void race_set_down(Rider *rider, float x, float z, float angle);
// Every starting-gate statue stood at its raise.
void race_pose_start_gates(void);
// Every starting-gate statue lying flat on the ground, as after the drop,
// whatever the raise says (headless runs that start past the drop).
void race_lay_start_gates_down(void);
// Frees every rider slot (voices and bikes); slots empty, kind remote.
void race_free_riders(void);
