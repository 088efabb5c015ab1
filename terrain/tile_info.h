// Tile types: what each ground material of a track looks like, how it grips
// and rolls, what a spinning wheel throws up from it, and which transition
// between two materials its texture shows (the tile code). The properties
// live in the Terrain record as parallel arrays indexed by tile type; this
// module reads them from "tileinfo" (or the older "texturelist").
#pragma once

#include <cstdint>

struct Stream;
struct Terrain;

enum {
  TILE_MAX = 256,
  TILE_POINTS_MAX = 8,
  TILE_ROOST_MAX = 4,
  TILEINFO_LINE_MAX = 1023,
};

enum {
  ROOST_TYPE_NONE = 0,
  ROOST_TYPE_NORMAL = 1,
  ROOST_TYPE_SPLASH = 2,
};

// Tile code = A << 16 | B << 8 | mask. A set mask bit means that corner of
// the tile shows type B, a clear bit type A.
enum {
  TILE_CORNER_LOW_X_LOW_Z = 8,
  TILE_CORNER_HIGH_X_LOW_Z = 4,
  TILE_CORNER_LOW_X_HIGH_Z = 2,
  TILE_CORNER_HIGH_X_HIGH_Z = 1,
  TILE_MASK_ALL = 15,
  // The transition tiles of a pair: every mask but 0 (all A) and 15 (all B).
  TILE_TRANSITIONS_PER_PAIR = 14,
};

inline int tile_code_make(int a, int b, int mask) { return a << 16 | b << 8 | mask; }
inline int tile_code_a(int code) { return code >> 16 & 255; }
inline int tile_code_b(int code) { return code >> 8 & 255; }
inline int tile_code_mask(int code) { return code & 15; }

// One kind of clod a tile type throws; slot type 0 = empty.
struct RoostType {
  int32_t type;
  int32_t texture;
  float count;
  float dig;
  float slip_threshold;
  float slow_angle;
  float fast_angle;
  float slow_speed;
  float fast_speed;
  float size;
  float grow;
  float drag;
  float vscale;
  float randomize;
  uint8_t r, g, b, a;
  int8_t fade_r, fade_g, fade_b, fade_a;
};

// The defaults of a slot (type 0, texture "@roost.png" once loaded).
RoostType roost_type_default(void);

// Fills tile_texture, the curves, roost_types, tile_code and tile_count from
// an open "tileinfo"; problems are warnings, so it always returns 1. `file`
// names the file in the warnings about refused names and numbers.
int tileinfo_read(Terrain *terrain, Stream *stream, const char *file = "tileinfo");
// The older one-line-per-tile form.
int texturelist_read(Terrain *terrain, Stream *stream, const char *file = "texturelist");
// The code parsed from a tile name ("dirt-grass-0110.png"), or -1 for none.
int tile_code_from_name(const char *name, char *const *names, int count);

// A checkered texture_size x texture_size stand-in for a ground texture not
// rendered yet; 0 when it cannot be created (always without a GL context).
int ground_placeholder_texture(Terrain *terrain, int cell, int brightness);

// Opens folder + "/" + file; when that fails and `complain` is set, says
// "Can't open '<joined name>'" on the message line.
Stream *track_open_file(const char *folder, const char *file, const char *mode, int complain);
