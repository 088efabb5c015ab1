// The computer riders' roster: 80 rows of number, personality, bike and
// skins, shuffled at every race reset.
#pragma once

enum {
  ROSTER_SIZE = 80,
};

struct RobotRider {
  char number[4];
  const char *personality;
  const char *bike;
  // "@..." skin names; nullptr = the model's own.
  const char *rider_texture;
  const char *head_texture;
  const char *bike_texture;
  const char *wheel_texture;
};

extern RobotRider robot_roster[ROSTER_SIZE];

// Fills the rows' skin names (interned); safe to call again.
void roster_build(void);
// order[i] = i, then the race's shuffle from the generator seeded with seed.
void roster_shuffle(int order[ROSTER_SIZE], unsigned seed);
