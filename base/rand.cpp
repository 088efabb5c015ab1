// MT19937, regenerating one state word per draw so that every call costs the
// same; the outputs are those of the reference generator.
#include "base/rand.h"

static const uint32_t RAND_DEFAULT_SEED = 5489u;
static const int RAND_SHIFT_SIZE = 397;
static const uint32_t RAND_MATRIX = 0x9908B0DFu;
static const uint32_t RAND_UPPER_MASK = 0x80000000u;
static const uint32_t RAND_LOWER_MASK = 0x7FFFFFFFu;

int rand_index = RAND_STATE_SIZE;
uint32_t rand_state[RAND_STATE_SIZE];

// A draw before any seed would otherwise twist an all-zero state and give 0
// forever; it starts as the reference generator does, from seed 5489.
static bool rand_seeded;

static uint32_t rand15_x = 1;

void rand_seed(uint32_t seed)
{
  rand_state[0] = seed;
  for (uint32_t i = 1; i < RAND_STATE_SIZE; i++)
    rand_state[i] = 1812433253u * (rand_state[i - 1] ^ (rand_state[i - 1] >> 30)) + i;
  rand_index = RAND_STATE_SIZE;
  rand_seeded = true;
}

uint32_t rand_next(void)
{
  if (!rand_seeded)
    rand_seed(RAND_DEFAULT_SEED);
  if (rand_index >= RAND_STATE_SIZE)
    rand_index = 0;

  int i = rand_index;
  uint32_t y = (rand_state[i] & RAND_UPPER_MASK) |
               (rand_state[(i + 1) % RAND_STATE_SIZE] & RAND_LOWER_MASK);
  uint32_t word = rand_state[(i + RAND_SHIFT_SIZE) % RAND_STATE_SIZE] ^ (y >> 1) ^
                  ((y & 1) ? RAND_MATRIX : 0);
  rand_state[i] = word;
  rand_index++;

  word ^= word >> 11;
  word ^= (word << 7) & 0x9D2C5680u;
  word ^= (word << 15) & 0xEFC60000u;
  word ^= word >> 18;
  return word;
}

void rand15_seed(uint32_t seed)
{
  rand15_x = seed;
}

int rand15(void)
{
  rand15_x = rand15_x * 214013u + 2531011u;
  return static_cast<int>((rand15_x >> 16) & RAND15_MAX);
}
