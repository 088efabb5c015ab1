// Races: set-up and reset, and the 128 Hz race step. The race itself comes
// with the race module; until then no race starts and a step does nothing.
#pragma once

enum {
  LINEUP_EMPTY = 0,
  LINEUP_HUMAN = 1,
  LINEUP_ROBOT = 2,
  LINEUP_ROBOT_TWO_STROKE = 3,
  LINEUP_ROBOT_FOUR_STROKE = 4,
  LINEUP_NETWORK = 5,
  LINEUP_ROSTER_BASE = 6,
  RACE_LINEUP_SLOTS = 40,
};

// The offline lineup: one lineup kind per gate.
extern int race_lineup[RACE_LINEUP_SLOTS];
// The race clock in ticks.
extern int race_tick;
// Nonzero while a time trial runs.
extern int race_time_trial;

// Starts a race: lineup (none for practice and time trial), use the demo's
// track, record a demo, duration in ticks (0 = over laps only), laps, line
// skill 0..2.
void race_reset(const int *lineup, int use_demo_track, int record_demo, int duration,
                int laps, int line_skill);
void race_step(void);
void race_restart_time_trial(void);
