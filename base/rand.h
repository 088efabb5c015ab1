// Random numbers. The race draws from one MT19937 generator, seeded at each
// race reset; the small 15-bit generator serves the places that only want a
// cheap value in 0..32767 (decal angles, tile variants, fake packet loss).
#pragma once

#include <cstdint>

enum {
  RAND_STATE_SIZE = 624,
  RAND15_MAX = 32767,
};

extern int rand_index;                        // 0..624; 624 = start a new pass
extern uint32_t rand_state[RAND_STATE_SIZE];

void rand_seed(uint32_t seed);
uint32_t rand_next(void);

// x = x * 214013 + 2531011, result (x >> 16) & 0x7FFF; starts from seed 1.
void rand15_seed(uint32_t seed);
int rand15(void);
