// Fixtures of the sound tests: unsigned 8-bit sample bytes that look like
// noise but are the same for the same seed, so a mix can be checked against
// one worked out by hand.
#pragma once

#include <cstdint>
#include <vector>

inline std::vector<unsigned char> sound_fixture_noise(int n, int seed) {
  std::vector<unsigned char> b(n);
  uint32_t x = (uint32_t)seed * 2654435761u + 1;
  for (int i = 0; i < n; i++) {
    x = x * 1103515245u + 12345u;
    b[i] = (unsigned char)(x >> 24);
  }
  return b;
}
