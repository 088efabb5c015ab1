// Timing gates: the starting gates, the checkpoints a lap passes and the
// first-lap and normal-lap lists of checkpoint indices, from "timing_gates".
#pragma once

struct Stream;

enum {
  START_GATE_MAX = 40,
  CHECKPOINT_MAX = 256,
  LAP_LIST_MAX = 256,
  // Added to a lap entry whose gate does not begin a new line-store section.
  LAP_GATE_NO_SECTION = 100000,
};

struct Checkpoint {
  float x, y, z;
  float dx, dy, dz;  // direction of travel through the gate
  float half_width;
  int flagged;  // a rider is down before this gate (set by the renderer)
};

extern float start_gate_positions[START_GATE_MAX][3];
extern float start_gate_angles[START_GATE_MAX];
extern int start_gate_statues[START_GATE_MAX];
extern int start_gate_count;

extern Checkpoint *checkpoints;  // nullptr when the track has no lap data
extern int checkpoint_count;
extern int *lap_gates;  // first-lap entries, then normal-lap entries
extern int first_lap_gate_count;
extern int normal_lap_gate_count;
extern int first_lap_sections;
extern int normal_lap_sections;

// Reads the file (gate statues added, lap data taken only when complete);
// `file` names it in messages.
void timing_gates_read(Stream *stream, const char *file);
int timing_gates_save(void);
// Frees the checkpoints and lap lists; every count 0.
void timing_gates_free(void);
// An angle brought into [-pi, pi] as the reader stores it.
float timing_gates_wrap_angle(float angle);
