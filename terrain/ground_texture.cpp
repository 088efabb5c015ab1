#include "terrain/ground_texture.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cmath>
#include <cstring>

#include "base/console.h"
#include "base/grow_array.h"
#include "base/settings.h"
#include "gfx/gl_ext.h"
#include "platform/grix.h"
#include "terrain/decal.h"
#include "terrain/terrain.h"

int ground_ati_workaround = -1;

// The inner seven eighths of a tile texture: its outer sixteenth on every
// side is overlap with the neighbours and is not shown.
static const float TILE_INNER_LOW = 0.0625f;
static const float TILE_INNER_HIGH = 0.9375f;
enum { DECAL_PIECE_MAX_SIZE = 256, SHADING_CHUNK = 64, TILE_CHUNK = 64 };

static inline int bit_at(const uint8_t *bits, int i) { return bits[i >> 3] >> (i & 7) & 1; }

static void render_slot(Terrain *t, int level, int sx, int sz)
{
  int wx0, wz0;
  ground_ring_window(t, level, &wx0, &wz0);
  int slot = sx + 4 * sz;
  t->ring_valid[level][slot] = 1;
  t->ring_stale[level][slot] = 0;
  ground_render_texture(t, t->ring_textures[level][slot], (wx0 + sx) << level,
                        (wz0 + sz) << level, 1 << level);
}

void ground_update_rings(Terrain *t)
{
  if (!t->heights) return;
  if (ground_ati_workaround < 0) {
    ground_ati_workaround = gl_renderer && strstr(gl_renderer, "ATI Radeon X1270") ? 1 : 0;
    if (ground_ati_workaround) grix_log("Working around ATI Radeon X1270 bug\n");
  }
  int old_x[TERRAIN_RING_LEVELS], old_z[TERRAIN_RING_LEVELS];
  for (int level = 0; level < TERRAIN_RING_LEVELS; level++) {
    if (t->camera_cell_x <= TERRAIN_CAMERA_CELL_NONE) {
      old_x[level] = old_z[level] = TERRAIN_CAMERA_CELL_NONE;
    } else {
      ground_ring_window(t, level, &old_x[level], &old_z[level]);
    }
  }

  int blocks = terrain_blocks(t);
  int rendered = 0;
  if (t->block_dirty)
    for (int bz = 0; bz < blocks; bz++)
      for (int bx = 0; bx < blocks; bx++) {
        int b = bz * blocks + bx;
        if (!bit_at(t->block_dirty, b)) continue;
        ground_render_texture(t, t->block_textures[b], GROUND_BLOCK_TILES * bx,
                              GROUND_BLOCK_TILES * bz, GROUND_BLOCK_TILES);
        t->block_dirty[b >> 3] &= (uint8_t)~(1 << (b & 7));
        rendered++;
      }
  // After a load every block is rendered in one frame: how long that takes
  // shows in the log's stamps.
  if (rendered > 0 && debug_level >= 1) grix_log("%d ground block textures rendered\n", rendered);

  t->decals_drawn = 0;
  float inverse = 1.0f / t->cell_size;
  t->camera_cell_x = (int)fmaxf(fminf(floorf(t->camera[0] * inverse), 1.0e8f), -1.0e8f);
  t->camera_cell_z = (int)fmaxf(fminf(floorf(t->camera[2] * inverse), 1.0e8f), -1.0e8f);

  // Textures whose area stays in the window keep their content; the slots
  // rotate so that a slot's texture is always the one for its tiles.
  for (int level = TERRAIN_RING_LEVELS - 1; level >= 0; level--) {
    int wx0, wz0;
    ground_ring_window(t, level, &wx0, &wz0);
    int dx = wx0 - old_x[level], dz = wz0 - old_z[level];
    if (dx == 0 && dz == 0) continue;
    int textures[TERRAIN_RING_SLOTS], valid[TERRAIN_RING_SLOTS], stale[TERRAIN_RING_SLOTS];
    for (int sz = 0; sz < 4; sz++)
      for (int sx = 0; sx < 4; sx++) {
        int s = sx + 4 * sz;
        textures[s] = t->ring_textures[level][((sx + dx) & 3) + 4 * ((sz + dz) & 3)];
        int ox = sx + dx, oz = sz + dz;
        int inside = ox >= 0 && ox < 4 && oz >= 0 && oz < 4;
        valid[s] = inside ? t->ring_valid[level][ox + 4 * oz] : 0;
        stale[s] = inside ? t->ring_stale[level][ox + 4 * oz] : 0;
      }
    memcpy(t->ring_textures[level], textures, sizeof textures);
    memcpy(t->ring_valid[level], valid, sizeof valid);
    memcpy(t->ring_stale[level], stale, sizeof stale);
  }

  if (ground_texture_level > 5) return;
  int finest = ground_texture_level < 0 ? 0 : ground_texture_level;
  // Coarsest first: a whole window of coarse textures is ready long before
  // the fine ones, and the renderer falls back on it meanwhile.
  for (int level = TERRAIN_RING_LEVELS - 1; level >= finest; level--)
    for (int s = 0; s < TERRAIN_RING_SLOTS; s++)
      if (!t->ring_valid[level][s]) {
        render_slot(t, level, s & 3, s >> 2);
        return;
      }
  int best_level = -1, best_slot = -1, best_stamp = 0;
  for (int level = finest; level < TERRAIN_RING_LEVELS; level++)
    for (int s = 0; s < TERRAIN_RING_SLOTS; s++) {
      int stamp = t->ring_stale[level][s];
      if (stamp > 0 && (best_level < 0 || stamp < best_stamp)) {
        best_level = level;
        best_slot = s;
        best_stamp = stamp;
      }
    }
  if (best_level >= 0) render_slot(t, best_level, best_slot & 3, best_slot >> 2);
}

// One decal quad, or with the workaround the same cut into pieces of at
// most DECAL_PIECE_MAX_SIZE; between glBegin(GL_QUADS) and glEnd.
static void decal_quad(const Decal *d, float cx, float cy, float s)
{
  float ux = s * d->size * d->aspect * d->cos, uy = s * d->size * d->aspect * -d->sin;
  float vx = s * d->size * d->sin, vy = s * d->size * d->cos;
  int pieces = 1;
  if (ground_ati_workaround == 1 && d->size > (float)DECAL_PIECE_MAX_SIZE) {
    pieces = 2;
    while (d->size / (float)pieces > (float)DECAL_PIECE_MAX_SIZE) pieces *= 2;
  }
  float inverse = 1.0f / (float)pieces;
  for (int b = 0; b < pieces; b++)
    for (int a = 0; a < pieces; a++) {
      float s0 = (float)a * inverse, s1 = (float)(a + 1) * inverse;
      float t0 = (float)b * inverse, t1 = (float)(b + 1) * inverse;
      const float corners[4][2] = {{s0, t0}, {s1, t0}, {s1, t1}, {s0, t1}};
      for (const auto &c : corners) {
        // Texture (0, 0) at centre - u - v, (1, 1) at centre + u + v.
        float fu = 2.0f * c[0] - 1.0f, fv = 2.0f * c[1] - 1.0f;
        glTexCoord2f(c[0], c[1]);
        glVertex3f(cx + fu * ux + fv * vx, cy + fu * uy + fv * vy, -1.0f);
      }
    }
}

// The tiles of one chunk of the square (at most TILE_CHUNK a side), drawn
// type by type. Neighbouring quads share their edge exactly, so every pixel
// belongs to one tile whatever the order: gathered by type they show the
// same pixels as row by row, with one bind and one batch per type instead
// of one each time the texture changes along a row (thousands in a block).
static void draw_tile_chunk(const Terrain *t, int tx, int tz, int c, int i0, int r0)
{
  static uint16_t first[TILE_MAX], next[TILE_CHUNK * TILE_CHUNK];
  enum { NONE = 0xffff };
  int T = terrain_tiles(t);
  int w = c - i0 < TILE_CHUNK ? c - i0 : TILE_CHUNK;
  int h = c - r0 < TILE_CHUNK ? c - r0 : TILE_CHUNK;
  for (uint16_t &f : first) f = NONE;
  // Lists per type, each in row order: built from the last tile back.
  for (int k = w * h - 1; k >= 0; k--) {
    int row = tz + r0 + k / w, column = tx + i0 + k % w;
    int type = row < T && column < T ? t->tilemap[row * T + column] : 0;
    next[k] = first[type];
    first[type] = (uint16_t)k;
  }
  float unit = 2.0f / (float)c;
  int bound = -1;
  int open = 0;
  for (int type = 0; type < TILE_MAX; type++) {
    if (first[type] == NONE) continue;
    int id = t->tile_texture[type];
    if (id != bound) {
      if (open) glEnd();
      glBindTexture(GL_TEXTURE_2D, (GLuint)id);
      bound = id;
      glBegin(GL_QUADS);
      open = 1;
    }
    for (int k = first[type]; k != NONE; k = next[k]) {
      int i = i0 + k % w, r = r0 + k / w;
      float x0 = (float)i * unit - 1.0f, x1 = (float)(i + 1) * unit - 1.0f;
      float y0 = (float)r * unit - 1.0f, y1 = (float)(r + 1) * unit - 1.0f;
      glTexCoord2f(TILE_INNER_LOW, TILE_INNER_LOW);
      glVertex3f(x0, y0, -1.0f);
      glTexCoord2f(TILE_INNER_HIGH, TILE_INNER_LOW);
      glVertex3f(x1, y0, -1.0f);
      glTexCoord2f(TILE_INNER_HIGH, TILE_INNER_HIGH);
      glVertex3f(x1, y1, -1.0f);
      glTexCoord2f(TILE_INNER_LOW, TILE_INNER_HIGH);
      glVertex3f(x0, y1, -1.0f);
    }
  }
  if (open) glEnd();
}

void ground_render_texture(Terrain *t, int texture, int tx, int tz, int c)
{
  if (!t->heights || c <= 0 || !grix_gl_current()) return;
  int size = t->texture_size;
  glDepthMask(GL_FALSE);
  glDisable(GL_DEPTH_TEST);
  glViewport(0, 0, size, size);
  int fbo = t->fbo && gl_procs.glBindFramebufferEXT;
  if (fbo) {
    gl_procs.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, t->fbo);
    gl_procs.glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D,
                                       (GLuint)texture, 0);
    GLenum status = gl_procs.glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT);
    if (status != GL_FRAMEBUFFER_COMPLETE_EXT) {
      console_printf("Framebuffer error %x", (unsigned)status);
      gl_procs.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
      glDepthMask(GL_TRUE);
      return;
    }
  }
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glFrustum(-0.5, 0.5, -0.5, 0.5, 0.5, 2.0);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  float unit = 2.0f / (float)c;

  // Tiles.
  glDisable(GL_BLEND);
  glEnable(GL_TEXTURE_2D);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  glColor3f(1.0f, 1.0f, 1.0f);
  for (int r0 = 0; r0 < c; r0 += TILE_CHUNK)
    for (int i0 = 0; i0 < c; i0 += TILE_CHUNK)
      draw_tile_chunk(t, tx, tz, c, i0, r0);
  t->decals_drawn += c * c;

  // Decals, in the order of the list, batched while the texture repeats.
  if (t->decals.data) {
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glColor3f(1.0f, 1.0f, 1.0f);
    float x0 = (float)(2 * tx) * t->cell_size, x1 = (float)(2 * tx + 2 * c) * t->cell_size;
    float z0 = (float)(2 * tz) * t->cell_size, z1 = (float)(2 * tz + 2 * c) * t->cell_size;
    const GrowArray *list = decal_grid_query(t, x0, z0, x1, z1);
    if (list) {
      t->decals_drawn += list->count;
      float s = 1.0f / (x1 - x0);
      int bound = -1;
      int open = 0;
      for (int k = 0; k < list->count; k++) {
        int index = *(const int *)grow_array_at((GrowArray *)list, k);
        const Decal *d = (const Decal *)grow_array_at(&t->decals, index);
        if (!d) continue;
        if (d->texture != bound) {
          if (open) glEnd();
          glBindTexture(GL_TEXTURE_2D, (GLuint)d->texture);
          bound = d->texture;
          glBegin(GL_QUADS);
          open = 1;
        }
        decal_quad(d, 2.0f * s * (d->x - x0) - 1.0f, 2.0f * s * (d->z - z0) - 1.0f, s);
      }
      if (open) glEnd();
    }
  }

  // Shading, doubled back from its half-intensity storage: result =
  // 2 x texture x frame buffer.
  if (t->shading_textures) {
    glEnable(GL_BLEND);
    glBlendFunc(GL_DST_COLOR, GL_SRC_COLOR);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    int B = t->shading_blocks;
    int s0x = 2 * tx, s1x = 2 * tx + 2 * c, s0z = 2 * tz, s1z = 2 * tz + 2 * c;
    for (int u = s0z; u < s1z; u = (u / SHADING_CHUNK + 1) * SHADING_CHUNK) {
      int v = (u / SHADING_CHUNK + 1) * SHADING_CHUNK;
      if (v > s1z) v = s1z;
      int bz = u / SHADING_BLOCK;
      float zscale = bz == B - 1 ? t->shading_texel_scale : 1.0f / 512.0f;
      float tz0 = ((float)(u - SHADING_BLOCK * bz + SHADING_BORDER) + 0.5f) * zscale;
      float tz1 = ((float)(v - SHADING_BLOCK * bz + SHADING_BORDER) + 0.5f) * zscale;
      float y0 = ((float)u * 0.5f - (float)tz) * unit - 1.0f;
      float y1 = ((float)v * 0.5f - (float)tz) * unit - 1.0f;
      for (int e = s0x; e < s1x; e = (e / SHADING_CHUNK + 1) * SHADING_CHUNK) {
        int f = (e / SHADING_CHUNK + 1) * SHADING_CHUNK;
        if (f > s1x) f = s1x;
        int bx = e / SHADING_BLOCK;
        if (bx >= B || bz >= B) continue;
        float xscale = bx == B - 1 ? t->shading_texel_scale : 1.0f / 512.0f;
        float tx0 = ((float)(e - SHADING_BLOCK * bx + SHADING_BORDER) + 0.5f) * xscale;
        float tx1 = ((float)(f - SHADING_BLOCK * bx + SHADING_BORDER) + 0.5f) * xscale;
        float x0 = ((float)e * 0.5f - (float)tx) * unit - 1.0f;
        float x1 = ((float)f * 0.5f - (float)tx) * unit - 1.0f;
        glBindTexture(GL_TEXTURE_2D, (GLuint)t->shading_textures[bz * B + bx]);
        glBegin(GL_QUADS);
        glTexCoord2f(tx0, tz0);
        glVertex3f(x0, y0, -1.0f);
        glTexCoord2f(tx1, tz0);
        glVertex3f(x1, y0, -1.0f);
        glTexCoord2f(tx1, tz1);
        glVertex3f(x1, y1, -1.0f);
        glTexCoord2f(tx0, tz1);
        glVertex3f(x0, y1, -1.0f);
        glEnd();
      }
    }
  }
  glDisable(GL_BLEND);

  if (fbo) {
    gl_procs.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    glBindTexture(GL_TEXTURE_2D, (GLuint)texture);
    if (gl_procs.glGenerateMipmapEXT) gl_procs.glGenerateMipmapEXT(GL_TEXTURE_2D);
  } else {
    glBindTexture(GL_TEXTURE_2D, (GLuint)texture);
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, size, size);
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  glDepthMask(GL_TRUE);
}
