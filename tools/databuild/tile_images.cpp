// Ground tile textures of a generated track, in its own colours: dirt,
// grass and mud, their alternate looks and the transitions between them
// (the names and order of tools/trackgen/tile_set.h).
//
// The ground renderer shows only the middle 14/16 of a tile texture (the
// outer sixteenth of every side is cut off), so everything is painted in
// the shown square's own coordinates (s, t) in 0..1, periodic with period 1:
// texel p lies at s = (p + 0.5 - 16) / 224, texels 224 apart are equal, and
// where two tiles meet the shown edges continue each other.
//
// Each material has one base picture shared by all its looks and
// transitions: its colour and grain everywhere, and the stones and crumbs
// whose centres lie near the edges. Everything else is a look's own: the
// stones and crumbs of the middle, placed afresh for every look, blotches
// of its own (on dirt also its own dark and light patches, grain and
// ridges), and marks such as drier or damper ground, all faded out before
// the edges. A transition mixes two base pictures by a mask that depends on the corner materials alone
// along each edge, with the middle stones of both. So any two tiles whose
// shared corners show the same materials meet without a seam, and no two
// looks share the pattern of their middles: the ground repeats nowhere
// over a stretch of tiles.
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "tools/databuild/canvas.h"
#include "tools/databuild/databuild.h"
#include "tools/trackgen/tile_set.h"
#include "tools/trackgen/track_recipe.h"

namespace {

constexpr int TILE_SIZE = 256;
constexpr int TILE_BORDER = 16;   // texels cut off on every side
constexpr int TILE_PERIOD = 224;  // shown texels

struct TilePicture {
  std::vector<float> rgb = std::vector<float>(TILE_SIZE * TILE_SIZE * 3);

  float *at(int x, int y) { return &rgb[(static_cast<size_t>(y) * TILE_SIZE + x) * 3]; }
};

struct TileRgb {
  float r, g, b;
};

TileRgb tile_mix(TileRgb a, TileRgb b, float t) {
  return {mix(a.r, b.r, t), mix(a.g, b.g, t), mix(a.b, b.b, t)};
}

// Shown-square coordinate of a texel centre.
float tile_coord(int p) { return (p + 0.5f - TILE_BORDER) / TILE_PERIOD; }

// Per-texel speckle that repeats with the shown square.
float tile_speckle(int x, int y, uint32_t seed) {
  int px = ((x - TILE_BORDER) % TILE_PERIOD + TILE_PERIOD) % TILE_PERIOD;
  int py = ((y - TILE_BORDER) % TILE_PERIOD + TILE_PERIOD) % TILE_PERIOD;
  return noise_hash(px, py, seed);
}

// 1 inside the shown square, fading to 0 toward its edges: where an
// alternate look may differ from the base.
float tile_window(float s, float t) {
  float d = std::fmin(std::fmin(s, 1.0f - s), std::fmin(t, 1.0f - t));
  return smooth_step(0.05f, 0.16f, d);
}

struct TileRandom {
  uint32_t state;
  float next() {
    state = state * 1664525u + 1013904223u;
    return static_cast<float>(state >> 8) / 16777216.0f;
  }
};

// Paints a round sprite (stone, clod, flower) at shown position (cs, ct)
// with radius r (shown units), repeated across the period. `paint` gets the
// offset from the centre in units of r and returns colour and coverage.
template <typename Paint>
void tile_sprite(TilePicture *p, float cs, float ct, float r, float (*window)(float, float),
                 Paint paint) {
  for (int oy = -1; oy <= 1; oy++) {
    for (int ox = -1; ox <= 1; ox++) {
      float cx = (cs + ox) * TILE_PERIOD + TILE_BORDER, cy = (ct + oy) * TILE_PERIOD + TILE_BORDER;
      float rr = r * TILE_PERIOD;
      int x0 = std::max(0, static_cast<int>(std::floor(cx - rr * 1.6f)));
      int x1 = std::min(TILE_SIZE - 1, static_cast<int>(std::ceil(cx + rr * 1.6f)));
      int y0 = std::max(0, static_cast<int>(std::floor(cy - rr * 1.6f)));
      int y1 = std::min(TILE_SIZE - 1, static_cast<int>(std::ceil(cy + rr * 1.6f)));
      for (int y = y0; y <= y1; y++) {
        for (int x = x0; x <= x1; x++) {
          float dx = (x + 0.5f - cx) / rr, dy = (y + 0.5f - cy) / rr;
          float a;
          TileRgb c = paint(dx, dy, rr, &a);
          if (window) a *= window(tile_coord(x), tile_coord(y));
          if (a <= 0.0f) continue;
          float *q = p->at(x, y);
          q[0] = mix(q[0], c.r, a);
          q[1] = mix(q[1], c.g, a);
          q[2] = mix(q[2], c.b, a);
        }
      }
    }
  }
}

// Which stones and crumbs a picture takes, by where their centres lie:
// those near the edges belong to the base picture (shared by every look),
// those in the middle to each look.
enum TileZone { TILE_ZONE_EDGE, TILE_ZONE_MIDDLE };

bool tile_in_zone(TileZone zone, float cs, float ct, float r) {
  float d = std::fmin(std::fmin(cs, 1.0f - cs), std::fmin(ct, 1.0f - ct));
  return zone == TILE_ZONE_EDGE ? d < 0.1f : d >= 0.1f + 1.8f * r;
}

// Loam: the dirt's picture in darker, damper colours.
TilePalette tile_loam_palette(const TilePalette &pal) {
  TilePalette loam = pal;
  for (int c = 0; c < 3; c++) {
    loam.dirt_dark[c] = pal.dirt_dark[c] * 0.8f;
    loam.dirt_light[c] = pal.dirt_light[c] * 0.84f;
  }
  return loam;
}

// A stone lit from the sun's side (+x, +z in the texture) with its shadow
// toward the other side.
void tile_stones(TilePicture *p, int count, float rmin, float rmax, uint32_t seed, TileZone zone) {
  TileRandom rnd{seed};
  for (int i = 0; i < count; i++) {
    float cs = rnd.next(), ct = rnd.next();
    float r = mix(rmin, rmax, rnd.next() * rnd.next());
    float tone = rnd.next();
    float squash = 0.7f + 0.3f * rnd.next();
    // A look's stones lie nearer the edges than its crumbs, ending (with
    // the shadow, 1.6 r out) before the window does: else a bare band would
    // frame every tile.
    float d = std::fmin(std::fmin(cs, 1.0f - cs), std::fmin(ct, 1.0f - ct));
    if (zone == TILE_ZONE_MIDDLE ? d < 0.05f + 1.8f * r : !tile_in_zone(zone, cs, ct, r * 1.3f)) continue;
    TileRgb rock = tile_mix(TileRgb{0.60f, 0.56f, 0.50f}, TileRgb{0.80f, 0.75f, 0.66f}, tone);
    // Shadow first, a little down-sun.
    tile_sprite(p, cs - r * 0.35f, ct - r * 0.35f, r * 1.1f, nullptr,
                [&](float dx, float dy, float rr, float *a) {
                  float d = std::hypot(dx, dy / squash);
                  *a = 0.32f * canvas_edge((d - 1.0f) * rr);
                  return TileRgb{0.12f, 0.09f, 0.06f};
                });
    tile_sprite(p, cs, ct, r, nullptr, [&](float dx, float dy, float rr, float *a) {
      float d = std::hypot(dx, dy / squash);
      *a = canvas_edge((d - 1.0f) * rr);
      float light = clamp01(0.8f + 0.35f * (dx + dy) * 0.7f - 0.2f * d * d);
      return TileRgb{rock.r * light, rock.g * light, rock.b * light};
    });
  }
}

// Crumbs of dirt, a shade off the ground's own colour.
void tile_crumbs(TilePicture *p, const TilePalette &pal, int count, uint32_t seed, TileZone zone) {
  TileRandom rnd{seed};
  for (int i = 0; i < count; i++) {
    float cs = rnd.next(), ct = rnd.next(), r = 0.005f + 0.007f * rnd.next();
    float tone = 0.85f + 0.4f * rnd.next();
    if (!tile_in_zone(zone, cs, ct, r)) continue;
    const float *c = pal.dirt_light;
    tile_sprite(p, cs, ct, r, nullptr, [&](float dx, float dy, float rr, float *a) {
      float d = std::hypot(dx, dy);
      *a = 0.8f * canvas_edge((d - 1.0f) * rr);
      float light = clamp01(0.9f + 0.3f * (dx + dy));
      return TileRgb{c[0] * 0.98f * tone * light, c[1] * tone * light, c[2] * tone * light};
    });
  }
}

// Blades of grass: short strokes leaning every way, in three greens and
// some straw.
void tile_blades(TilePicture *p, const TilePalette &pal, int count, uint32_t seed, TileZone zone) {
  TileRandom rnd{seed};
  const float *g = pal.grass_light;
  const TileRgb tones[] = {{g[0] * 0.8f, g[1] * 1.05f, g[2] * 0.8f},
                           {g[0] * 1.25f, g[1] * 1.45f, g[2] * 1.35f},
                           {g[0] * 1.7f, g[1] * 1.75f, g[2] * 1.8f},
                           {0.55f, 0.53f, 0.28f}};
  for (int i = 0; i < count; i++) {
    float cs = rnd.next(), ct = rnd.next();
    float angle = rnd.next() * 6.2831853f;
    float length = 0.022f + 0.03f * rnd.next();
    float pick = rnd.next();
    float shade = 0.8f + 0.4f * rnd.next();
    if (!tile_in_zone(zone, cs, ct, length * 0.5f)) continue;
    TileRgb c = tones[pick < 0.3f ? 0 : pick < 0.72f ? 1 : pick < 0.96f ? 2 : 3];
    float ex = std::cos(angle), ey = std::sin(angle);
    tile_sprite(p, cs, ct, length * 0.5f, nullptr, [&](float dx, float dy, float rr, float *a) {
      // Along the blade in -1..1, across in texels; tapering to the tip.
      float along = dx * ex + dy * ey, across = (-dx * ey + dy * ex) * rr;
      float width = 0.9f * (1.0f - 0.6f * clamp01((along + 1.0f) * 0.5f));
      *a = along < -1.0f || along > 1.0f ? 0.0f : canvas_edge(std::fabs(across) - width);
      float tip = 0.85f + 0.3f * clamp01((along + 1.0f) * 0.5f);
      return TileRgb{c.r * shade * tip, c.g * shade * tip, c.b * shade * tip};
    });
  }
}

// Lumps thrown up by the wheels.
void tile_lumps(TilePicture *p, const TilePalette &pal, int count, uint32_t seed, TileZone zone) {
  TileRandom rnd{seed};
  const float *c = pal.mud_light;
  for (int i = 0; i < count; i++) {
    float cs = rnd.next(), ct = rnd.next(), r = 0.006f + 0.014f * rnd.next();
    if (!tile_in_zone(zone, cs, ct, r)) continue;
    tile_sprite(p, cs, ct, r, nullptr, [&](float dx, float dy, float rr, float *a) {
      float d = std::hypot(dx, dy * 1.3f);
      *a = 0.9f * canvas_edge((d - 1.0f) * rr);
      float light = 0.85f + 0.4f * clamp01(0.5f + 0.5f * (dx + dy) * 0.7f);
      return TileRgb{c[0] * light, c[1] * light, c[2] * light};
    });
  }
}

// ---------------------------------------------------------------------------
// Base pictures: the colour and grain, and what lies near the edges.
// ---------------------------------------------------------------------------

TileRgb tile_rgb(const float *c) { return {c[0], c[1], c[2]}; }

// The dirt's ground. A look (look_seed not 0) takes dark and light
// patches, grain and ridges of its own over its middle, faded into the
// base's toward the edges: shared patches would stand at the same place in
// every tile and read as a grid over a stretch of dirt.
void tile_dirt_base(TilePicture *p, const TilePalette &pal, uint32_t look_seed = 0) {
  for (int y = 0; y < TILE_SIZE; y++) {
    for (int x = 0; x < TILE_SIZE; x++) {
      float s = tile_coord(x), t = tile_coord(y);
      // Near the edges, which every dirt tile shares, the patches are
      // faint: a strong one there would stand out along every tile's side.
      float frame = tile_window(s, t);
      float low = 0.5f + (noise_fractal_tiled(s * 2.0f, t * 2.0f, 0xD1u, 4, 2) - 0.5f) * (0.4f + 0.6f * frame);
      // Packed ridges left by tyres and the grader.
      float ridge = noise_fractal_tiled(s * 10.0f, t * 10.0f, 0xD4u, 2, 10);
      float w = look_seed ? frame : 0.0f;
      float mid = noise_fractal_tiled(s * 24.0f, t * 24.0f, 0xD2u, 3, 24);
      if (w > 0.0f) {
        low = mix(low, noise_fractal_tiled(s * 2.0f, t * 2.0f, look_seed + 0xD1u, 4, 2), w);
        ridge = mix(ridge, noise_fractal_tiled(s * 10.0f, t * 10.0f, look_seed + 0xD4u, 2, 10), w);
        mid = mix(mid, noise_fractal_tiled(s * 24.0f, t * 24.0f, look_seed + 0xD2u, 3, 24), w);
      }
      float fine = tile_speckle(x, y, 0xD3u);
      TileRgb c = tile_mix(tile_rgb(pal.dirt_dark), tile_rgb(pal.dirt_light), clamp01(low * 1.4f - 0.2f));
      float v = 1.0f + 0.22f * (mid - 0.5f) + 0.18f * (fine - 0.5f);
      v *= 1.0f - 0.07f * smooth_step(0.55f, 0.7f, ridge) + 0.04f * smooth_step(0.3f, 0.2f, ridge);
      float *q = p->at(x, y);
      q[0] = c.r * v, q[1] = c.g * v, q[2] = c.b * v;
    }
  }
  // Only crumbs near the edges: a stone there would stand in the same
  // place on every tile.
  tile_crumbs(p, pal, 260, 0xD5u, TILE_ZONE_EDGE);
}

void tile_grass_base(TilePicture *p, const TilePalette &pal) {
  for (int y = 0; y < TILE_SIZE; y++) {
    for (int x = 0; x < TILE_SIZE; x++) {
      float s = tile_coord(x), t = tile_coord(y);
      float low = noise_fractal_tiled(s * 3.0f, t * 3.0f, 0x61u, 4, 3);
      float fine = tile_speckle(x, y, 0x62u);
      TileRgb c = tile_mix(tile_rgb(pal.grass_dark), tile_rgb(pal.grass_light), low);
      float v = 1.0f + 0.15f * (fine - 0.5f);
      float *q = p->at(x, y);
      q[0] = c.r * v, q[1] = c.g * v, q[2] = c.b * v;
    }
  }
  tile_blades(p, pal, 2600, 0x63u, TILE_ZONE_EDGE);
}

void tile_mud_base(TilePicture *p, const TilePalette &pal) {
  for (int y = 0; y < TILE_SIZE; y++) {
    for (int x = 0; x < TILE_SIZE; x++) {
      float s = tile_coord(x), t = tile_coord(y);
      float low = noise_fractal_tiled(s * 3.0f, t * 3.0f, 0x41u, 4, 3);
      float churn = noise_fractal_tiled(s * 14.0f, t * 14.0f, 0x42u, 3, 14);
      float fine = tile_speckle(x, y, 0x43u);
      TileRgb c = tile_mix(tile_rgb(pal.mud_dark), tile_rgb(pal.mud_light), churn);
      // Standing water shows the sky, with a darker rim; the wetter the
      // ground, the more of it.
      float level = 0.66f - 0.1f * pal.wetness;
      float wet = smooth_step(level - 0.03f, level + 0.03f, low);
      float rim = smooth_step(level - 0.09f, level - 0.03f, low) * (1.0f - wet);
      TileRgb water = tile_mix(TileRgb{0.16f, 0.13f, 0.09f}, TileRgb{0.30f, 0.27f, 0.22f},
                               noise_fractal_tiled(s * 6.0f, t * 6.0f, 0x44u, 2, 6));
      c = tile_mix(c, TileRgb{pal.mud_dark[0] * 0.7f, pal.mud_dark[1] * 0.7f, pal.mud_dark[2] * 0.7f}, rim * 0.6f);
      c = tile_mix(c, water, wet * 0.85f);
      // Churned grit over the wet ground, finer where it is under water.
      float grit = noise_fractal_tiled(s * 56.0f, t * 56.0f, 0x46u, 2, 56);
      float v = 1.0f + (0.32f - 0.16f * wet) * (fine - 0.5f) + 0.26f * (grit - 0.5f);
      float *q = p->at(x, y);
      q[0] = c.r * v, q[1] = c.g * v, q[2] = c.b * v;
    }
  }
  tile_lumps(p, pal, 160, 0x45u, TILE_ZONE_EDGE);
}

// ---------------------------------------------------------------------------
// Looks: the middle of each tile, its own for every look.
// ---------------------------------------------------------------------------

float tile_window_fn(float s, float t) { return tile_window(s, t); }

// The look's own blotches over its middle: lighter and darker by turns
// around the base, never a tile lighter or darker as a whole (that would
// show the grid of tiles).
void tile_tone(TilePicture *p, uint32_t seed) {
  for (int y = 0; y < TILE_SIZE; y++) {
    for (int x = 0; x < TILE_SIZE; x++) {
      float s = tile_coord(x), t = tile_coord(y);
      float blotch = noise_fractal_tiled(s * 3.0f, t * 3.0f, seed, 3, 3) - 0.5f;
      float v = 1.0f + 0.12f * blotch * tile_window(s, t);
      float *q = p->at(x, y);
      q[0] *= v, q[1] *= v, q[2] *= v;
    }
  }
}

// Extra marks of a look beyond its stones: dry or damp ground, clover.
void tile_marks(TilePicture *p, int material, int look, uint32_t seed) {
  TileRandom rnd{seed};
  if (material == LAND_DIRT) {
    // (No tyre tracks painted into a look: one groove in every tile of
    // that look reads as a grid of short arcs; the ruts come from the
    // bikes.)
    if (look == 1) {
      // Drier and damper patches by turns, the tile as a whole no paler
      // than the base.
      for (int y = 0; y < TILE_SIZE; y++) {
        for (int x = 0; x < TILE_SIZE; x++) {
          float s = tile_coord(x), t = tile_coord(y);
          float dry = noise_fractal_tiled(s * 4.0f, t * 4.0f + 0.5f, seed + 0xA1u, 3, 4) - 0.5f;
          float v = 1.0f + 0.16f * dry * tile_window(s, t);
          float *q = p->at(x, y);
          q[0] *= v, q[1] *= v, q[2] *= v;
        }
      }
    }
    if (look == 3) {
      // Darker, damp spots, a few to the tile, the ground between them a
      // shade lighter so the tile as a whole is no darker than the base
      // (one damp middle per tile read as a dark dot on every such tile).
      auto damp_at = [&](float s, float t) {
        return smooth_step(0.45f, 0.7f, noise_fractal_tiled(s * 4.0f + 0.5f, t * 4.0f, seed + 0xA3u, 3, 4));
      };
      double sum = 0.0, weight = 0.0;
      for (int y = TILE_BORDER; y < TILE_BORDER + TILE_PERIOD; y++) {
        for (int x = TILE_BORDER; x < TILE_BORDER + TILE_PERIOD; x++) {
          float s = tile_coord(x), t = tile_coord(y), w = tile_window(s, t);
          sum += damp_at(s, t) * w;
          weight += w;
        }
      }
      float mean = weight > 0.0 ? static_cast<float>(sum / weight) : 0.0f;
      for (int y = 0; y < TILE_SIZE; y++) {
        for (int x = 0; x < TILE_SIZE; x++) {
          float s = tile_coord(x), t = tile_coord(y);
          float damp = damp_at(s, t) - mean;
          float v = 1.0f - 0.1f * damp * tile_window(s, t);
          float *q = p->at(x, y);
          q[0] *= v, q[1] *= v, q[2] *= v * 1.02f;
        }
      }
    }
  } else if (material == LAND_GRASS) {
    if (look == 1) {
      // Clover leaves and a few white flowers.
      for (int i = 0; i < 40; i++) {
        float cs = rnd.next(), ct = rnd.next(), r = 0.012f + 0.01f * rnd.next();
        tile_sprite(p, cs, ct, r, tile_window_fn, [&](float dx, float dy, float rr, float *a) {
          float petal = 0.75f + 0.35f * std::cos(3.0f * std::atan2(dy, dx));
          *a = canvas_edge((std::hypot(dx, dy) - petal) * rr);
          return TileRgb{0.20f, 0.40f, 0.13f};
        });
      }
      for (int i = 0; i < 9; i++) {
        float cs = rnd.next(), ct = rnd.next(), r = 0.007f + 0.004f * rnd.next();
        tile_sprite(p, cs, ct, r, tile_window_fn, [&](float dx, float dy, float rr, float *a) {
          *a = canvas_edge((std::hypot(dx, dy) - 1.0f) * rr);
          return TileRgb{0.86f, 0.86f, 0.80f};
        });
      }
    } else if (look == 2) {
      for (int i = 0; i < 6; i++) {
        float cs = rnd.next(), ct = rnd.next(), r = 0.009f;
        tile_sprite(p, cs, ct, r, tile_window_fn, [&](float dx, float dy, float rr, float *a) {
          *a = canvas_edge((std::hypot(dx, dy) - 1.0f) * rr);
          return TileRgb{0.90f, 0.76f, 0.12f};
        });
      }
    }
  } else if (material == LAND_MUD && look == 1) {
    // Wetter and drier mud by turns.
    for (int y = 0; y < TILE_SIZE; y++) {
      for (int x = 0; x < TILE_SIZE; x++) {
        float s = tile_coord(x), t = tile_coord(y);
        float wet = noise_fractal_tiled(s * 4.0f + 0.5f, t * 4.0f + 0.5f, seed + 0xC1u, 3, 4) - 0.5f;
        float v = 1.0f - 0.16f * wet * tile_window(s, t);
        float *q = p->at(x, y);
        q[0] *= v, q[1] *= v, q[2] *= v;
      }
    }
  }
}

// The middle of a material's look: its stones, crumbs, blades or lumps.
void tile_middle(TilePicture *p, const TilePalette &pal, int material, uint32_t seed) {
  if (material == LAND_LOAM) {
    TilePalette loam = tile_loam_palette(pal);
    tile_crumbs(p, loam, 200, seed + 1, TILE_ZONE_MIDDLE);
    tile_stones(p, 10, 0.010f, 0.026f, seed + 2, TILE_ZONE_MIDDLE);
  } else if (material == LAND_DIRT) {
    tile_crumbs(p, pal, 260, seed + 1, TILE_ZONE_MIDDLE);
    // Stonier and barer looks by turns: 8 to 23 stones.
    tile_stones(p, 8 + static_cast<int>((seed * 2654435761u) >> 28), 0.010f, 0.03f, seed + 2, TILE_ZONE_MIDDLE);
  } else if (material == LAND_GRASS) {
    tile_blades(p, pal, 2600, seed + 1, TILE_ZONE_MIDDLE);
  } else {
    tile_lumps(p, pal, 160, seed + 1, TILE_ZONE_MIDDLE);
  }
}

// ---------------------------------------------------------------------------

void tile_base(int material, const TilePalette &pal, TilePicture *p, uint32_t look_seed = 0) {
  if (material == LAND_DIRT) tile_dirt_base(p, pal, look_seed);
  if (material == LAND_LOAM) tile_dirt_base(p, tile_loam_palette(pal), look_seed);
  if (material == LAND_GRASS) tile_grass_base(p, pal);
  if (material == LAND_MUD) tile_mud_base(p, pal);
}

// Share of material b at (s, t) of a transition: the corners blended, with
// a ragged boundary from noise that repeats with the tile, so a shared
// edge depends only on its two corners.
float tile_transition(int mask, float s, float t) {
  float c00 = (mask & 8) ? 1.0f : 0.0f, c10 = (mask & 4) ? 1.0f : 0.0f;
  float c01 = (mask & 2) ? 1.0f : 0.0f, c11 = (mask & 1) ? 1.0f : 0.0f;
  // Plain bilinear blending keeps boundaries that cross several tiles
  // straight or gently curved rather than stepped.
  float u = clamp01(s), v = clamp01(t);
  float m = mix(mix(c00, c10, u), mix(c01, c11, u), v);
  float ragged = noise_fractal_tiled(s * 4.0f, t * 4.0f, 0x7E1u, 4, 4) - 0.5f;
  return smooth_step(0.45f, 0.55f, m + 0.32f * ragged);
}

std::vector<unsigned char> tile_bytes(const TilePicture &p) {
  std::vector<unsigned char> out(p.rgb.size());
  for (size_t i = 0; i < out.size(); i++) {
    out[i] = static_cast<unsigned char>(std::lround(clamp01(p.rgb[i]) * 255.0f));
  }
  return out;
}

}  // namespace

void tile_images_build(int track, const std::string &out_dir, std::string *) {
  const TrackRecipe &recipe = track_recipes[track];
  const TilePalette &pal = recipe.look.tiles;
  std::string folder = out_dir + "/" + recipe.folder;
  databuild_folder(folder);
  TilePicture base[LAND_MATERIAL_COUNT];
  for (int m = 0; m < LAND_MATERIAL_COUNT; m++) tile_base(m, pal, &base[m]);
  for (const TileKind &k : tile_set_default()) {
    TilePicture p;
    if (k.a == k.b) {
      uint32_t seed = 0x5100u + static_cast<uint32_t>(k.a * 16 + k.variant) * 0x101u;
      if (k.a == LAND_DIRT || k.a == LAND_LOAM) tile_base(k.a, pal, &p, seed);
      else p = base[k.a];
      tile_middle(&p, pal, k.a, seed);
      tile_marks(&p, k.a, k.variant, seed);
      tile_tone(&p, seed + 7);
    } else {
      // Each side's middle laid over its own base before the two are mixed.
      TilePicture a = base[k.a], b = base[k.b];
      uint32_t seed = 0x6200u + static_cast<uint32_t>(k.mask) * 0x37u;
      tile_middle(&a, pal, k.a, seed);
      tile_middle(&b, pal, k.b, seed + 0x1000u);
      for (int y = 0; y < TILE_SIZE; y++) {
        for (int x = 0; x < TILE_SIZE; x++) {
          float m = tile_transition(k.mask, tile_coord(x), tile_coord(y));
          float *q = p.at(x, y);
          const float *qa = a.at(x, y), *qb = b.at(x, y);
          for (int c = 0; c < 3; c++) q[c] = mix(qa[c], qb[c], m);
        }
      }
    }
    databuild_write_image(folder + "/" + k.name, tile_bytes(p), TILE_SIZE, TILE_SIZE, 3);
  }
}
