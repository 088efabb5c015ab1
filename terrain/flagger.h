// Flaggers: billboards that change picture with the race: the start flagger
// who walks off the line, the lap flagger and the yellow flaggers before blind
// jumps who wave while a rider is down before one of their checkpoints.
#pragma once

#include "base/grow_array.h"

enum {
  FLAGGER_WATCHED = 4,
  START_FLAGGER_TEXTURES = 5,
  LAP_FLAGGER_TEXTURES = 4,
};

struct Flagger {
  int billboard;
  int normal_texture;
  int alert_texture;
  int watched[FLAGGER_WATCHED];  // checkpoint indices, -1 = none
};

struct StartFlagger {
  int billboard;  // -1 = none
  int textures[START_FLAGGER_TEXTURES];  // start, 0.1 s, 0.4 s, walking, arrived
  float walk_start[3];
  float walk_end[3];
  float walk_duration;
};

struct LapFlagger {
  int billboard;  // -1 = none
  int textures[LAP_FLAGGER_TEXTURES];  // normal, halfway, last lap, finished
};

extern StartFlagger start_flagger;
extern LapFlagger lap_flagger;
extern GrowArray flaggers;  // Flagger

// Reads the "flaggers" file of that data name; a missing file adds none.
void flaggers_load(const char *name);
void flaggers_free(void);
