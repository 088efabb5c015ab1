// Baked ground light, re-shading after edits, and the rut kernel.
#include "terrain/shading.h"

#include <GL/gl.h>

#include <cmath>
#include <cstring>

#include "base/settings.h"
#include "gfx/image.h"
#include "gfx/texture.h"
#include "platform/grix.h"
#include "terrain/lighting.h"
#include "terrain/terrain.h"

// The simulation keeps the clock (bike/rider.cpp); a program without it,
// the data-set builder, dithers on tick 0.
__attribute__((weak)) int race_tick;

// An offset from the computed shade, not a colour of its own: ground computed at (100, 100, 100)
// is pulled toward (68, 36, 36), so green and blue fall twice as far as red.
const int rut_color_delta[3] = {-32, -64, -64};

static int clamp_index(int i, int n) { return i < 0 ? 0 : i >= n ? n - 1 : i; }

// Clamped in float first, so out-of-range and NaN values never reach the
// integer conversion.
static int clamp_float_to_int(float v, float low, float high)
{
  // fmaxf returns its other operand when one is NaN, so a NaN leaves here as low. The cast at the
  // end truncates: 95.6 becomes 95.
  v = fmaxf(v, low);
  v = fminf(v, high);
  return (int)v;
}

static void normalise(float v[3])
{
  float length = sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  // A zero vector stays zero; dividing by its length would spread NaN into the sum and the stored
  // colours.
  if (length > 0.0f) {
    float inverse = 1.0f / length;
    v[0] *= inverse;
    v[1] *= inverse;
    v[2] *= inverse;
  }
}

// The neighbours of a sample, once around.
static const int ring_di[8] = {-1, 0, 1, 1, 1, 0, -1, -1};
static const int ring_dj[8] = {-1, -1, -1, 0, 1, 1, 1, 0};

// Fans eight triangles around the sample, one for each pair of consecutive ring neighbours, and
// lights the average of their normals. Edited heights therefore change the shade of the samples
// next to them too.
void terrain_shade_sample(const float *heights, const uint8_t *shadows, int n,
                          float cell_size, const Lighting *light, int i, int j,
                          uint8_t out[3])
{
  i = clamp_index(i, n);
  j = clamp_index(j, n);
  float p[3] = {(float)i * cell_size, heights[i + j * n], (float)j * cell_size};
  float q[8][3];
  for (int k = 0; k < 8; k++) {
    int qi = i + ring_di[k], qj = j + ring_dj[k];
    // Positions run on past the border; heights come from the edge.
    q[k][0] = (float)qi * cell_size - p[0];
    q[k][1] = heights[clamp_index(qi, n) + clamp_index(qj, n) * n] - p[1];
    q[k][2] = (float)qj * cell_size - p[2];
  }
  float sum[3] = {0.0f, 0.0f, 0.0f};
  for (int k = 0; k < 8; k++) {
    // The next neighbour comes first in the cross product, which makes the normal point up. On
    // flat ground with unit spacing, k = 0 has a = (0, 0, -1) and b = (-1, 0, -1), giving (0, 1,
    // 0). Swapping them would light the ground from below.
    const float *a = q[(k + 1) & 7];
    const float *b = q[k];
    float c[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
                  a[0] * b[1] - a[1] * b[0]};
    // Unit length before summing gives every triangle the same weight; otherwise long, steep
    // triangles would dominate the average.
    normalise(c);
    sum[0] += c[0];
    sum[1] += c[1];
    sum[2] += c[2];
  }
  normalise(sum);
  float d = sum[0] * light->sun_vector[0] + sum[1] * light->sun_vector[1] +
            sum[2] * light->sun_vector[2];
  // A slope turned away from the sun gets 0 rather than negative light, so it keeps its full
  // ambient term.
  d = fminf(fmaxf(d, 0.0f), 1.0f);
  // The shadow takes away sunlight only: a byte of 255 leaves just the ambient term, and 51 keeps
  // four fifths of the sun.
  if (shadows) d *= 1.0f - (float)shadows[i + j * n] / 255.0f;
  for (int c = 0; c < 3; c++) {
    float value = light->sun_color[c] * d + light->ambient[c];
    // The half scale leaves headroom, so light up to 2.0 fits in a byte. Sun 1.0 at d = 0.5 plus
    // ambient 0.25 is 0.75, stored as 95.
    out[c] = (uint8_t)clamp_float_to_int(value * 0.5f * 255.0f, 0.0f, 255.0f);
  }
}

void terrain_shade_field(const float *heights, const uint8_t *shadows, int n, float cell_size,
                         const Lighting *light, uint8_t *out)
{
  for (int j = 0; j < n; j++)
    for (int i = 0; i < n; i++)
      terrain_shade_sample(heights, shadows, n, cell_size, light, i, j,
                           out + ((size_t)j * n + i) * 3);
}

void terrain_shade_vertex(const Terrain *terrain, int i, int j, uint8_t out[3])
{
  if (!terrain->heights) {
    out[0] = out[1] = out[2] = 0;
    return;
  }
  terrain_shade_sample(terrain->heights, terrain->shadows, terrain->samples,
                       terrain->cell_size, &lighting, i, j, out);
}

// Division truncates toward zero and the clamp folds samples outside the field into the edge
// blocks, so the result is a valid index as long as there is at least one block.
static int shading_block_of(const Terrain *terrain, int sample)
{
  int b = sample / SHADING_BLOCK;
  return b < 0 ? 0 : b >= terrain->shading_blocks ? terrain->shading_blocks - 1 : b;
}

void ground_mark_shading(Terrain *terrain, int i0, int j0, int i1, int j1)
{
  if (!terrain->shading_dirty || terrain->shading_blocks <= 0) return;
  int B = terrain->shading_blocks;
  int bx0 = shading_block_of(terrain, i0), bx1 = shading_block_of(terrain, i1);
  int bz0 = shading_block_of(terrain, j0), bz1 = shading_block_of(terrain, j1);
  for (int bz = bz0; bz <= bz1; bz++)
    for (int bx = bx0; bx <= bx1; bx++) {
      int c = bz * B + bx;
      // One bit per block, row by row: block 10 is bit 2 of byte 1. Only ground_upload_shading
      // clears it, so marking a block twice costs nothing.
      terrain->shading_dirty[c >> 3] |= (uint8_t)(1 << (c & 7));
    }
}

// Overwrites the stored colours with freshly computed ones, so any rut tint in the rectangle is
// lost. Both ends are inclusive, and after height edits the rectangle must reach one sample past
// them, because their neighbours' normals change as well.
void terrain_reshade(Terrain *terrain, int i0, int j0, int i1, int j1)
{
  if (!terrain->heights) return;
  int n = terrain->samples;
  i0 = clamp_index(i0, n);
  i1 = clamp_index(i1, n);
  j0 = clamp_index(j0, n);
  j1 = clamp_index(j1, n);
  for (int j = j0; j <= j1; j++)
    for (int i = i0; i <= i1; i++)
      terrain_shade_vertex(terrain, i, j, terrain->shading + ((size_t)j * n + i) * 3);
  ground_mark_shading(terrain, i0, j0, i1, j1);
}

// Side of shading texture number b along one axis: the smallest power of two
// that holds what is left of the field from its block on, plus the borders.
static int shading_texture_side(const Terrain *terrain, int b)
{
  // A need of 70 samples gives a side of 128, unless SHADING_TEXTURE_MAX stops the doubling
  // sooner.
  int need = 2 * terrain_tiles(terrain) - SHADING_BLOCK * b + 2 * SHADING_BORDER;
  int side = 1;
  while (side < need && side < SHADING_TEXTURE_MAX) side <<= 1;
  return side;
}

// Copies stored colours and computes none. The result sits in the one staging buffer, so it has to
// be uploaded before the next call overwrites it.
void terrain_shading_image(Terrain *terrain, int bx, int bz, int *width, int *height)
{
  int w = shading_texture_side(terrain, bx);
  int h = shading_texture_side(terrain, bz);
  int last = 2 * terrain_tiles(terrain);
  int n = terrain->samples;
  // Starts inside the border, so for block 0 the first indices are negative and the clamp below
  // repeats the field's first sample.
  int i0 = SHADING_BLOCK * bx - SHADING_BORDER;
  int j0 = SHADING_BLOCK * bz - SHADING_BORDER;
  uint8_t *out = terrain->staging;
  for (int r = 0; r < h; r++) {
    int j = j0 + r;
    j = j < 0 ? 0 : j > last ? last : j;
    for (int c = 0; c < w; c++) {
      int i = i0 + c;
      i = i < 0 ? 0 : i > last ? last : i;
      memcpy(out, terrain->shading + ((size_t)j * n + i) * 3, 3);
      out += 3;
    }
  }
  image_mip_chain_rgb(terrain->staging, w, h);
  *width = w;
  *height = h;
}

// Ground textures showing samples [s0, s1] of ring level t along one axis.
static int ring_span_meets(int w0, int slot, int t, int s0, int s1)
{
  // Each slot covers 2^(t+1) samples with both ends included. With t = 2 and w0 = 5, slot 1 covers
  // 48 to 56 and slot 2 covers 56 to 64, so a change at sample 56 meets both.
  int a = (w0 + slot) << (t + 1);
  int b = (w0 + slot + 1) << (t + 1);
  return a <= s1 && s0 <= b;
}

void ground_mark_samples(Terrain *terrain, int i0, int j0, int i1, int j1)
{
  int blocks = terrain_blocks(terrain);
  if (terrain->block_dirty && blocks > 0) {
    // A block is 128 samples wide: sample 300 falls in block 2. Ranges outside the field are
    // clamped to the edge blocks.
    int x0 = i0 >> 7, x1 = i1 >> 7, z0 = j0 >> 7, z1 = j1 >> 7;
    x0 = x0 < 0 ? 0 : x0 >= blocks ? blocks - 1 : x0;
    x1 = x1 < 0 ? 0 : x1 >= blocks ? blocks - 1 : x1;
    z0 = z0 < 0 ? 0 : z0 >= blocks ? blocks - 1 : z0;
    z1 = z1 < 0 ? 0 : z1 >= blocks ? blocks - 1 : z1;
    for (int z = z0; z <= z1; z++)
      for (int x = x0; x <= x1; x++) {
        int b = z * blocks + x;
        terrain->block_dirty[b >> 3] |= (uint8_t)(1 << (b & 7));
      }
  }
  // Levels finer than ground_texture_level are skipped; a negative setting counts as 0.
  for (int t = ground_texture_level < 0 ? 0 : ground_texture_level;
       t < TERRAIN_RING_LEVELS; t++) {
    int wx0, wz0;
    ground_ring_window(terrain, t, &wx0, &wz0);
    for (int sz = 0; sz < 4; sz++)
      for (int sx = 0; sx < 4; sx++) {
        if (!ring_span_meets(wx0, sx, t, i0, i1) || !ring_span_meets(wz0, sz, t, j0, j1))
          continue;
        int &stale = terrain->ring_stale[t][sx + 4 * sz];
        // An existing stamp is kept, so the value tells when the texture first went stale, not
        // when it was last touched.
        if (stale == 0) stale = terrain->frame_stamp;
      }
  }
}

// Walks the blocks round robin from a cursor that survives between calls. With a small count per
// call, each dirty block still gets its turn even when the low-numbered ones are dirtied again and
// again. One call makes at most one lap.
int ground_upload_shading(Terrain *terrain, int count)
{
  if (!terrain->shading_dirty || terrain->shading_blocks <= 0) return 0;
  int B = terrain->shading_blocks;
  int candidates = B * B;
  int live = grix_gl_current();
  int uploaded = 0;
  for (int looked = 0; looked < candidates; looked++) {
    int c = terrain->shading_cursor;
    terrain->shading_cursor = c + 1 >= candidates ? 0 : c + 1;
    if (!(terrain->shading_dirty[c >> 3] & (1 << (c & 7)))) continue;
    terrain->shading_dirty[c >> 3] &= (uint8_t)~(1 << (c & 7));
    int bz = c / B, bx = c % B;

    int s0x = SHADING_BLOCK * bx, s1x = SHADING_BLOCK * bx + SHADING_BLOCK;
    int s0z = SHADING_BLOCK * bz, s1z = SHADING_BLOCK * bz + SHADING_BLOCK;
    // Runs without a GL context too, since the ground textures showing this block are tracked
    // separately from the shading texture itself.
    ground_mark_samples(terrain, s0x, s0z, s1x, s1z);

    if (live && terrain->shading_textures[c]) {
      int w, h;
      terrain_shading_image(terrain, bx, bz, &w, &h);
      glBindTexture(GL_TEXTURE_2D, (GLuint)terrain->shading_textures[c]);
      texture_upload_chain(terrain->staging, w, h, 3, 1);
    }
    uploaded++;
    if (count > 0 && uploaded >= count) break;
  }
  if (live && uploaded) glBindTexture(GL_TEXTURE_2D, 0);
  return uploaded;
}

// Moves the sample's tint, the difference between stored and computed colour, toward the target by
// the given factor. It sets no dirty bit; the textures follow only once the area is passed to
// ground_mark_shading.
void terrain_tint_vertex(Terrain *terrain, int i, int j, float factor, const int target[3])
{
  if (!terrain->heights) return;
  int n = terrain->samples;
  i = clamp_index(i, n);
  j = clamp_index(j, n);
  uint8_t computed[3];
  terrain_shade_vertex(terrain, i, j, computed);
  uint8_t *stored = terrain->shading + ((size_t)j * n + i) * 3;
  // Unsigned, so the hash wraps instead of overflowing.
  uint32_t hash = ((uint32_t)race_tick + (uint32_t)i + (uint32_t)j) * 1103515245u + 12345u;
  // Twelve bits of the hash give a threshold from 0 to 1, shared by the three channels.
  float u = (float)(hash >> 16 & 4095) / 4095.0f;
  for (int c = 0; c < 3; c++) {
    int offset = stored[c] - computed[c];
    float delta = (float)(target[c] - offset) * factor;
    float f = floorf(delta);
    // Dithered rounding, without which small steps would be lost or always round the same way. A
    // target of -32 from offset 0 at factor 1/64 is -0.5: floor gives -1, and a threshold below
    // 0.5 raises it to 0. Whole steps have no fraction and stay exact.
    if (u < delta - f) f += 1.0f;
    int step = clamp_float_to_int(f, -512.0f, 512.0f);
    int value = stored[c] + step;
    stored[c] = (uint8_t)(value < 0 ? 0 : value > 255 ? 255 : value);
  }
}

// Spreads the amount over the 4 x 4 samples around the point; negative digs, positive piles.
// Neither the shading nor the ground blocks are marked here, so that is left to the caller.
void terrain_deform(Terrain *terrain, float x, float z, float amount)
{
  if (!terrain->heights || amount == 0.0f) return;
  int n = terrain->samples;
  float inverse = 1.0f / terrain->cell_size;
  float u = x * inverse, v = z * inverse;
  // Far outside the field nothing can be touched; this also keeps the
  // conversion below in range.
  if (!(u > -4.0f && u < (float)n + 4.0f && v > -4.0f && v < (float)n + 4.0f)) return;
  // With u = 5.3 the columns are 4 to 7, which takes in every sample within two spacings.
  int i0 = (int)floorf(u) - 1, j0 = (int)floorf(v) - 1;

  float weight[4][4];
  float total = 0.0f;
  for (int b = 0; b < 4; b++)
    for (int a = 0; a < 4; a++) {
      float du = u - (float)(i0 + a), dv = v - (float)(j0 + b);
      float d = sqrtf(du * du + dv * dv);
      float w = 0.0f;
      if (d <= 2.0f) {
        float t = d * 0.5f;
        // Smooth falloff: 1 at the point, 0.5 one spacing away, 0 at two.
        w = 1.0f - 3.0f * t * t + 2.0f * t * t * t;
      }
      weight[b][a] = w;
      total += w;
    }
  if (!(total > 0.0f)) return;

  for (int b = 0; b < 4; b++)
    for (int a = 0; a < 4; a++) {
      int i = i0 + a, j = j0 + b;
      // Dividing by the total makes the shares add up to the whole amount wherever the point lies
      // between samples.
      float f = weight[b][a] / total;
      int offsets[3][3][3];
      // The tints of the 3 x 3 neighbourhood must be taken before the height is written, because
      // the new height changes the computed shades they are measured against.
      for (int dj = -1; dj <= 1; dj++)
        for (int di = -1; di <= 1; di++) {
          int si = clamp_index(i + di, n), sj = clamp_index(j + dj, n);
          uint8_t computed[3];
          terrain_shade_vertex(terrain, si, sj, computed);
          const uint8_t *stored = terrain->shading + ((size_t)sj * n + si) * 3;
          for (int c = 0; c < 3; c++) offsets[dj + 1][di + 1][c] = stored[c] - computed[c];
        }
      float h = terrain->heights[clamp_index(i, n) + clamp_index(j, n) * n] + amount * f;
      // Locked ground keeps its heights but still takes the rut colour below.
      if (i >= 0 && i < n && j >= 0 && j < n && !terrain->locked) {
        terrain->modified = 1;
        // The bounds only widen: digging away the highest peak does not lower max_height.
        if (h > terrain->max_height) terrain->max_height = h;
        if (h < terrain->min_height) terrain->min_height = h;
        terrain->heights[i + j * n] = h;
      }
      // Factor 1 puts the old tint back on the new shade: computed 90 and stored 80 is -10, so a
      // new shade of 100 is stored as 90.
      for (int dj = -1; dj <= 1; dj++)
        for (int di = -1; di <= 1; di++)
          terrain_tint_vertex(terrain, i + di, j + dj, 1.0f, offsets[dj + 1][di + 1]);
      // A sample's share sets how strongly it darkens, at most a sixteenth of the way per call, so
      // ruts build up over many passes.
      terrain_tint_vertex(terrain, i, j, f * 0.0625f, rut_color_delta);
    }
}

void terrain_normal_at(const Terrain *terrain, float x, float z, float out[3])
{
  if (!terrain->heights) {
    out[0] = 0.0f;
    out[1] = 1.0f;
    out[2] = 0.0f;
    return;
  }
  TerrainTriangle tri;
  terrain_triangle(terrain, x, z, &tri);
  float cs = terrain->cell_size;
  // Both edges start at corner c of the triangle; their cross product is left unnormalised, so
  // callers needing a unit vector must scale it.
  float hc = terrain_sample_height(terrain, tri.ci, tri.cj);
  float a[3] = {(float)(tri.xi - tri.ci) * cs,
                terrain_sample_height(terrain, tri.xi, tri.xj) - hc,
                (float)(tri.xj - tri.cj) * cs};
  float b[3] = {(float)(tri.zi - tri.ci) * cs,
                terrain_sample_height(terrain, tri.zi, tri.zj) - hc,
                (float)(tri.zj - tri.cj) * cs};
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
  // The corner order can turn either way round from triangle to triangle, so a downward result is
  // flipped.
  if (out[1] < 0.0f) {
    out[0] = -out[0];
    out[1] = -out[1];
    out[2] = -out[2];
  }
}
