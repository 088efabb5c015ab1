// Roost: the dirt that spinning and sliding wheels throw. Every wheel on the
// ground throws clods of its tile's roost kinds; a clod is a small ballistic
// particle drawn as billboard i of the track (the track load reserves the
// first ROOST_CLOD_COUNT), it digs the ground where it is taken and piles it
// where it lands. The pool is fixed: nothing is allocated while riding.
#pragma once

#include <cstdint>

#include "terrain/billboard.h"

struct Rider;
struct RoostType;
struct WheelContact;

struct RoostClod {
  float position[3];
  float velocity[3];
  int billboard;
  uint8_t amount;  // material carried, 0..255 for 0..0.25 ft
  const RoostType *kind;
  RoostClod *next;
};

extern RoostClod roost_clods[ROOST_CLOD_COUNT];
extern RoostClod *roost_free;    // available, head first
extern RoostClod *roost_active;  // flying

// Clods per wheel per step in hundredths (0..1000) and the share of their
// material actually moved on the ground (0..1); both are program settings.
extern int roost_frequency;
extern float erode;

// Throws this tick's roost of one rider; simulated 0 for a rider whose
// state comes from the network or a replay (its contacts are found here).
void roost_emit_bike(Rider *rider, int simulated);
// One wheel's share: up to n clods of each roost kind of its tile, the
// normal kinds' throw angle limited to spread (radians).
void roost_emit_wheel(WheelContact *wheel, int simulated, int n, float spread);
// Takes a free clod and digs its material out of the ground; 1, or 0 when
// the pool is empty (and then nothing is dug).
int roost_spawn(const float position[3], const float velocity[3], float amount,
                const RoostType *kind);
// Moves the flying clods one tick and lands those that fell below ground.
void roost_step(void);
// No clod flies: every clod back on the free list in index order, their
// billboards untextured.
void roost_reset(void);
