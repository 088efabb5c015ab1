// RIPEMD-160 after its authors' reference description: two lines of five
// rounds of sixteen steps each, combined into the chain at the end.
#include "base/rmd160.h"

#include <cstring>

// Keeps a running hash in a context owned by the caller. The update step cuts the input into
// 64-byte blocks, each block is read as sixteen words and folded into the five-word chain, and the
// final step pads the message and writes the chain out as the digest. A context needs rmd160_init
// before its first update and again before reuse, since finishing leaves the old chain and byte
// count in place. The hex functions at the end work on a finished digest alone.
static const uint32_t RMD160_INITIAL[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu,
                                           0x10325476u, 0xC3D2E1F0u};

// Message word order and rotation amounts of the left and right lines.
static const unsigned char RMD160_WORD_LEFT[80] = {
    0, 1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
    7, 4,  13, 1,  10, 6,  15, 3,  12, 0,  9,  5,  2,  14, 11, 8,
    3, 10, 14, 4,  9,  15, 8,  1,  2,  7,  0,  6,  13, 11, 5,  12,
    1, 9,  11, 10, 0,  8,  12, 4,  13, 3,  7,  15, 14, 5,  6,  2,
    4, 0,  5,  9,  7,  12, 2,  10, 14, 1,  3,  8,  11, 6,  15, 13};
// Each row serves one round and holds every index 0..15 once, so both lines use each message word
// exactly once per round, in different orders.
static const unsigned char RMD160_WORD_RIGHT[80] = {
    5,  14, 7,  0, 9, 2,  11, 4,  13, 6,  15, 8,  1,  10, 3,  12,
    6,  11, 3,  7, 0, 13, 5,  10, 14, 15, 8,  12, 4,  9,  1,  2,
    15, 5,  1,  3, 7, 14, 6,  9,  11, 8,  12, 2,  10, 0,  4,  13,
    8,  6,  4,  1, 3, 11, 15, 0,  5,  12, 2,  13, 9,  7,  10, 14,
    12, 15, 10, 4, 1, 5,  8,  7,  6,  2,  13, 14, 0,  3,  9,  11};
static const unsigned char RMD160_SHIFT_LEFT[80] = {
    11, 14, 15, 12, 5,  8,  7,  9,  11, 13, 14, 15, 6,  7,  9,  8,
    7,  6,  8,  13, 11, 9,  7,  15, 7,  12, 15, 9,  11, 7,  13, 12,
    11, 13, 6,  7,  14, 9,  13, 15, 14, 8,  13, 6,  5,  12, 7,  5,
    11, 12, 14, 15, 14, 15, 9,  8,  9,  14, 5,  6,  8,  6,  5,  12,
    9,  15, 5,  11, 6,  8,  13, 12, 5,  12, 13, 14, 11, 8,  5,  6};
static const unsigned char RMD160_SHIFT_RIGHT[80] = {
    8,  9,  9,  11, 13, 15, 15, 5,  7,  7,  8,  11, 14, 14, 12, 6,
    9,  13, 15, 7,  12, 8,  9,  11, 7,  7,  12, 7,  6,  15, 13, 11,
    9,  7,  15, 11, 8,  6,  6,  14, 12, 13, 5,  14, 13, 13, 7,  5,
    15, 5,  8,  11, 14, 14, 6,  14, 6,  9,  12, 9,  12, 5,  15, 8,
    8,  5,  12, 9,  12, 5,  14, 6,  8,  13, 6,  5,  15, 13, 11, 11};
static const uint32_t RMD160_CONSTANT_LEFT[5] = {0x00000000u, 0x5A827999u, 0x6ED9EBA1u,
                                                 0x8F1BBCDCu, 0xA953FD4Eu};
static const uint32_t RMD160_CONSTANT_RIGHT[5] = {0x50A28BE6u, 0x5C4DD124u, 0x6D703EF3u,
                                                  0x7A6D76E9u, 0x00000000u};

// n must stay within 1..31, because a shift by 32 is undefined; the callers pass 5..15 from the
// tables or the fixed 10. Rotating 0x80000001 by 10 gives 0x600.
static uint32_t rmd160_rotate(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// The round is a template argument, so the choice is made at compile time. Round 1 takes bits of y
// where x is set and of z elsewhere; round 3 takes x where z is set and y elsewhere.
template <int ROUND> static inline uint32_t rmd160_function(uint32_t x, uint32_t y, uint32_t z)
{
  if constexpr (ROUND == 0)
    return x ^ y ^ z;
  else if constexpr (ROUND == 1)
    return (x & y) | (~x & z);
  else if constexpr (ROUND == 2)
    return (x | ~y) ^ z;
  else if constexpr (ROUND == 3)
    return (x & z) | (y & ~z);
  else
    return x ^ (y | ~z);
}

// Sixteen steps of both lines; the right line takes the functions in the
// opposite order.
template <int ROUND>
static inline void rmd160_round(const uint32_t *x, uint32_t &al, uint32_t &bl, uint32_t &cl,
                                uint32_t &dl, uint32_t &el, uint32_t &ar, uint32_t &br,
                                uint32_t &cr, uint32_t &dr, uint32_t &er)
{
  for (int j = ROUND * 16; j < ROUND * 16 + 16; j++) {
    uint32_t t = rmd160_rotate(al + rmd160_function<ROUND>(bl, cl, dl) + x[RMD160_WORD_LEFT[j]] +
                                   RMD160_CONSTANT_LEFT[ROUND],
                               RMD160_SHIFT_LEFT[j]) +
                 el;
    // The registers move along by one place, each read before it is overwritten, so this order
    // matters; t waits until bl has been passed on to cl.
    al = el;
    el = dl;
    dl = rmd160_rotate(cl, 10);
    cl = bl;
    bl = t;

    // Only the function index is mirrored: in round 0 the right line uses function 4. Its
    // constants and tables are already stored in the order it runs, so they take ROUND and j
    // directly.
    t = rmd160_rotate(ar + rmd160_function<4 - ROUND>(br, cr, dr) + x[RMD160_WORD_RIGHT[j]] +
                          RMD160_CONSTANT_RIGHT[ROUND],
                      RMD160_SHIFT_RIGHT[j]) +
        er;
    ar = er;
    er = dr;
    dr = rmd160_rotate(cr, 10);
    cr = br;
    br = t;
  }
}
static void rmd160_compress_block(Rmd160Context *context, const unsigned char *block);
static void rmd160_store_le(unsigned char *out, uint32_t value);

void rmd160_init(Rmd160Context *context)
{
  memcpy(context->chain, RMD160_INITIAL, sizeof context->chain);
  memset(context->digest, 0, sizeof context->digest);
  context->count_low = 0;
  context->count_high = 0;
  context->pending = 0;
}

void rmd160_update(Rmd160Context *context, const void *bytes, size_t count)
{
  if (count == 0)
    return;  // bytes may then be a null pointer
  const unsigned char *in = static_cast<const unsigned char *>(bytes);

  // The 64-bit byte count, carried into the high word.
  uint32_t low = context->count_low;
  context->count_low = low + static_cast<uint32_t>(count);
  // Widening to 64 bits first keeps the shift by 32 defined where size_t has only 32 bits.
  context->count_high += static_cast<uint32_t>(static_cast<uint64_t>(count) >> 32);
  // A sum smaller than the old value means the low word wrapped: 0xFFFFFFF0 plus 0x20 leaves 0x10,
  // so one is carried.
  if (context->count_low < low)
    context->count_high++;

  // Fill a partly filled block first, then whole blocks straight from the
  // input; the result is the same as feeding the bytes one at a time.
  if (context->pending) {
    size_t take = 64 - context->pending;
    if (take > count)
      take = count;
    memcpy(context->block + context->pending, in, take);
    context->pending += static_cast<uint32_t>(take);
    in += take;
    count -= take;
    // A block that is still short is kept for the next call; compressing it now would make the
    // digest depend on how the input was split.
    if (context->pending < 64)
      return;
    rmd160_compress_block(context, context->block);
    context->pending = 0;
  }
  while (count >= 64) {
    rmd160_compress_block(context, in);
    in += 64;
    count -= 64;
  }
  // At most 63 bytes remain and the buffer is empty at this point, so the tail goes to its start.
  memcpy(context->block, in, count);
  context->pending = static_cast<uint32_t>(count);
}

void rmd160_final(Rmd160Context *context)
{
  // The length is appended in bits, so the byte count is multiplied by 8 and the top three bits of
  // the low word move into the high one: 0x20000000 bytes give low 0 and high 1.
  uint32_t bits_low = context->count_low << 3;
  uint32_t bits_high = (context->count_high << 3) | (context->count_low >> 29);

  unsigned char *block = context->block;
  // Between calls pending is at most 63, so the marker byte has room.
  block[context->pending++] = 0x80;
  // The length needs the last 8 bytes. With 55 bytes waiting the marker makes 56 and it still
  // fits; with 56 it makes 57, so this block is zero-filled and the length goes into another.
  if (context->pending > 56) {
    memset(block + context->pending, 0, 64 - context->pending);
    rmd160_compress_block(context, block);
    context->pending = 0;
  }
  memset(block + context->pending, 0, 56 - context->pending);
  rmd160_store_le(block + 56, bits_low);
  rmd160_store_le(block + 60, bits_high);
  rmd160_compress_block(context, block);
  context->pending = 0;

  for (int i = 0; i < 5; i++)
    rmd160_store_le(context->digest + 4 * i, context->chain[i]);
}

// Changes the chain only. The byte count and pending are left alone, so blocks passed here
// directly do not enter the length that rmd160_final appends.
void rmd160_compress(Rmd160Context *context, const uint32_t words[16])
{
  const uint32_t *x = words;
  uint32_t al = context->chain[0], bl = context->chain[1], cl = context->chain[2],
           dl = context->chain[3], el = context->chain[4];
  uint32_t ar = al, br = bl, cr = cl, dr = dl, er = el;

  // One loop per round so that each uses its own boolean function without a
  // branch per step.
  rmd160_round<0>(x, al, bl, cl, dl, el, ar, br, cr, dr, er);
  rmd160_round<1>(x, al, bl, cl, dl, el, ar, br, cr, dr, er);
  rmd160_round<2>(x, al, bl, cl, dl, el, ar, br, cr, dr, er);
  rmd160_round<3>(x, al, bl, cl, dl, el, ar, br, cr, dr, er);
  rmd160_round<4>(x, al, bl, cl, dl, el, ar, br, cr, dr, er);

  // Each new chain word mixes a neighbouring old word with one register from each line. The new
  // word 0 needs the old word 1, and word 4 needs the old word 0, so t holds the result until the
  // end.
  uint32_t t = context->chain[1] + cl + dr;
  context->chain[1] = context->chain[2] + dl + er;
  context->chain[2] = context->chain[3] + el + ar;
  context->chain[3] = context->chain[4] + al + br;
  context->chain[4] = context->chain[0] + bl + cr;
  context->chain[0] = t;
}

int rmd160_match_hex(const char *hex, const unsigned char digest[20])
{
  for (int i = 0; i < 40; i++) {
    int c = static_cast<unsigned char>(hex[i]);
    int value;
    if (c >= '0' && c <= '9')
      value = c - '0';
    else if (c >= 'a' && c <= 'f')
      value = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      value = c - 'A' + 10;
    else
      return 0;  // also stops at the terminating zero of a short text
    // Even positions compare the high half of a byte, odd ones the low half: 0x9C matches "9c".
    // Text after the fortieth digit is not looked at.
    int nibble = (i & 1) ? (digest[i / 2] & 15) : (digest[i / 2] >> 4);
    if (value != nibble)
      return 0;
  }
  return 1;
}

void rmd160_hex(const unsigned char digest[20], char out[41])
{
  static const char DIGITS[] = "0123456789abcdef";
  for (int i = 0; i < 20; i++) {
    out[2 * i] = DIGITS[digest[i] >> 4];
    out[2 * i + 1] = DIGITS[digest[i] & 15];
  }
  out[40] = 0;
}

static void rmd160_compress_block(Rmd160Context *context, const unsigned char *block)
{
  uint32_t words[16];
  // Assembling the words from bytes gives the same result on any host byte order and needs no
  // alignment of the input. The casts come before the shifts so that a byte of 0x80 or more does
  // not overflow a signed int.
  for (int i = 0; i < 16; i++)
    words[i] = static_cast<uint32_t>(block[4 * i]) | static_cast<uint32_t>(block[4 * i + 1]) << 8 |
               static_cast<uint32_t>(block[4 * i + 2]) << 16 |
               static_cast<uint32_t>(block[4 * i + 3]) << 24;
  rmd160_compress(context, words);
}

static void rmd160_store_le(unsigned char *out, uint32_t value)
{
  out[0] = static_cast<unsigned char>(value);
  out[1] = static_cast<unsigned char>(value >> 8);
  out[2] = static_cast<unsigned char>(value >> 16);
  out[3] = static_cast<unsigned char>(value >> 24);
}
