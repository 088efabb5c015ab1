// Computer riders: the auto pilot that drives a bike along the learned
// lines through the same controls a human uses, its personalities and its
// start from the gate, and the target point the dab assist of any rider
// turns toward.
#pragma once

#include "race/autopilot_drive.h"

struct Rider;

// One row of the personality table: row 0 is no personality (a human).
struct Personality {
  const char *name;
  int skill;          // line analysis skill: novice, amateur, expert, explore
  int skill_leading;  // the skill while it leads by more than lead_gap
  float lead_gap;     // seconds
  float reaction_min; // seconds after the gate drop
  float reaction_max;
};

enum { PERSONALITY_COUNT = 5 };

extern const Personality personality_table[PERSONALITY_COUNT];

// The point the rider should head for (depth 0 from outside): 1 with the
// point, 0 when there is none to give.
int lines_target_point(const Rider *rider, int depth, float out[3]);
// One tick of control of a computer rider, before its bike step; nothing
// for a rider without personality.
void autopilot_step(Rider *rider);
// The personality of a roster row ("korrin", "dovel", "sarn", "tester");
// an unknown name is reported and gets row 1. The line buffer is emptied.
void autopilot_set_personality(Rider *rider, const char *key);
// The clutch let out over the first 0.25 s of the launch, t seconds in.
void autopilot_launch(Rider *rider, float t);
