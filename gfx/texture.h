// Textures: whole mip chains uploaded to OpenGL, a cache by data name that
// is purged by generation after each track change, and number-plate text
// textures. Animated ".seq" textures live in gfx/anim.h.
//
// Without a current GL context (headless runs) everything still decodes,
// caches and reports, but no GL name is made: the id handed out is 0.
#pragma once

#include <cstdint>

#include "base/grow_array.h"

enum {
  // Flag bit in the width or height argument of texture_create_image and
  // texture_create_scaled: repeat along s (in the width) or t (in the height).
  TEXTURE_REPEAT = 0x10000,
  // Level skips never take the shorter side below this.
  TEXTURE_SKIP_FLOOR = 128,
};

// One cached texture: header and name in one allocation.
struct TextureEntry {
  int id;          // GL texture name (0 when loaded headless)
  int generation;  // texture_generation when loaded or last handed out; 0 = permanent
  int64_t bytes;   // what it added to texture_memory_used when created
  char name[];     // the data name without a leading '!'; the cache key
};

extern GrowArray texture_cache;  // TextureEntry *, in load order
extern int texture_lists_ready;
extern int64_t texture_memory_used;  // bytes of every level uploaded (many textures pass 2 GiB)
extern int texture_generation;   // raised before each track load
extern float texture_border_default[4];

// The cached way to get a texture by data name; 0 on failure (and always
// when headless). A leading '!' asks for full resolution.
int texture_load(const char *name);
// The cached name of a GL id, or nullptr.
const char *texture_name(int id);
// The cache entry of a name (exact or ignoring case), with no side effects;
// lets headless callers tell a loaded texture from a missing one.
TextureEntry *texture_find(const char *name);

// Uploads a complete mip chain (level 0 first, each halved level packed
// behind it, every side at least 1). Returns the GL name.
int texture_create(const unsigned char *pixels, int width, int height, int channels,
                   int repeat_s, int repeat_t);
int texture_create_image(const unsigned char *pixels, int width, int height, int channels);
// Resamples a non-power-of-two image (level 0 only) to the next powers of
// two, drops up to `skip` top levels while the shorter side stays above
// 128, then uploads.
int texture_create_scaled(const unsigned char *pixels, int width, int height, int channels,
                          int skip);
// A mip-mapped RGBA texture showing a short text (a number plate); width and
// height are powers of two; clamps on both axes.
int texture_create_text(const char *text, int width, int height);
// Deletes what the current generation did not ask for (and its animations).
void texture_purge(void);

// The border colour of a 3-channel texture: the commonest colour of the
// image's edge pixels in an 8 x 8 x 8 histogram.
void texture_border_colour(const unsigned char *pixels, int width, int height, float out[4]);
// Uploads every level of a chain into the bound texture (glTexImage2D, or
// glTexSubImage2D when `replace`); the bytes of all levels. Each level is
// max(1, w >> k) x max(1, h >> k), as the chain is laid out in memory.
int texture_upload_chain(const unsigned char *pixels, int width, int height, int channels,
                         int replace);
// Bytes that texture_create adds to texture_memory_used for a chain.
int texture_chain_bytes(int width, int height, int channels);
