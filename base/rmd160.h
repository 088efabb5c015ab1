// RIPEMD-160 digests: the identity of the base data archive and the track
// digest a race server compares. 20 bytes, shown as 40 lower-case hex digits.
#pragma once

#include <cstddef>
#include <cstdint>

struct Rmd160Context {
  uint32_t chain[5];
  unsigned char digest[20];  // valid after rmd160_final
  uint32_t count_low;        // total bytes hashed, 64 bits
  uint32_t count_high;
  unsigned char block[64];
  uint32_t pending;          // bytes waiting in block (0..63)
};

void rmd160_init(Rmd160Context *context);
void rmd160_update(Rmd160Context *context, const void *bytes, size_t count);
void rmd160_final(Rmd160Context *context);
// One 64-byte block, already read as sixteen little-endian words.
void rmd160_compress(Rmd160Context *context, const uint32_t words[16]);
// 1 when the 40 hex digits (either case) spell the digest; anything shorter
// or not a hex digit gives 0.
int rmd160_match_hex(const char *hex, const unsigned char digest[20]);
void rmd160_hex(const unsigned char digest[20], char out[41]);
