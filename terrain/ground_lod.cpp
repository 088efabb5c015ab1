#include "terrain/ground_lod.h"

#include <cmath>

#include "terrain/terrain.h"

const int quad_level_offset[QUAD_LEVELS_MAX] = {
    0, 1, 5, 21, 85, 341, 1365, 5461, 21845, 87381, 349525, 1398101, 5592405, 22369621,
    89478485, 357913941};
float quad_level_scale[QUAD_LEVELS_MAX];

// Work units: the set-up of one triangle, and per finished row the samples
// the rows after it still hold.
enum { LOD_TRIANGLE_COST = 10 };

static float node_error_next(const Terrain *t, int level, int x, int z)
{
  int side = 1 << level;
  if (x < 0 || z < 0 || x >= side || z >= side) return 0.0f;
  return t->lod_error_next[quad_node_index(level, x, z)];
}

// The error of a finished node from its largest deviation, raised so that
// it splits whenever a child or a finer neighbour of its children would.
static void lod_store_node(Terrain *t, int k, int x, int z)
{
  float e = t->lod_running_max / t->detail_factor + quad_level_scale[k] * 0.70710677f;
  float E = e * e;
  if (k < t->log2_tiles) {
    static const int ring[8][2] = {{0, -1}, {1, -1}, {2, 0}, {2, 1}, {1, 2}, {0, 2}, {-1, 1}, {-1, 0}};
    int cx = 2 * x, cz = 2 * z;
    float m = 0.0f;
    for (const auto &o : ring) m = fmaxf(m, node_error_next(t, k + 1, cx + o[0], cz + o[1]));
    float reach = sqrtf(m) + quad_level_scale[k + 1] * 3.1622776985168457f * 0.50048828125f;
    float N = reach * reach;
    float K = fmaxf(fmaxf(node_error_next(t, k + 1, cx, cz), node_error_next(t, k + 1, cx + 1, cz)),
                    fmaxf(node_error_next(t, k + 1, cx, cz + 1), node_error_next(t, k + 1, cx + 1, cz + 1)));
    E = fmaxf(E, fmaxf(N, K));
  }
  t->lod_error_next[quad_node_index(k, x, z)] = E;
}

// One row of one of the node's two triangles into the running maximum.
// The triangle is given by its right-angle corner and the unit steps of its
// two legs; row r runs parallel to the first leg at r samples along the
// second and holds D - r + 1 samples.
static void lod_scan_row(Terrain *t, int ci, int cj, int ai, int aj, int bi, int bj, int D, int r)
{
  int n = t->samples;
  const float *h = t->heights;
  float hc = h[ci + cj * n];
  float ha = h[(ci + ai * D) + (cj + aj * D) * n] - hc;
  float hb = h[(ci + bi * D) + (cj + bj * D) * n] - hc;
  float inverse = 1.0f / (float)D;
  float along_b = hb * ((float)r * inverse);
  float best = t->lod_running_max;
  int si = ci + bi * r, sj = cj + bj * r;
  for (int s = 0; s <= D - r; s++) {
    float plane = hc + ha * ((float)s * inverse) + along_b;
    float d = fabsf(h[(si + ai * s) + (sj + aj * s) * n] - plane);
    if (d > best) best = d;
  }
  t->lod_running_max = best;
}

int ground_lod_errors(Terrain *t, int budget)
{
  if (!t->heights || !t->lod_error || !t->lod_error_next) return 0;
  if (t->lod_pass_generation >= 0) {
    if (t->lod_pass_generation == t->edit_generation) return 1;
    t->lod_pass_generation = -t->edit_generation;
  }
  int L = t->log2_tiles;
  for (int k = 0; k < QUAD_LEVELS_MAX; k++) quad_level_scale[k] = ldexpf(t->extent, -k);
  t->lod_budget_left = budget;
  int n1 = t->samples - 1;
  // One row per round, so the position can be kept after any of them.
  while (t->lod_level >= 0) {
    int k = t->lod_level;
    int side = 1 << k;
    int D = 2 * (n1 >> (k + 1));
    int x = t->lod_node_x, z = t->lod_node_z;
    int x0 = x * D, x1 = x0 + D, z0 = z * D, z1 = z0 + D;
    // Same parity: the diagonal joins (x1, z0) and (x0, z1), so the right
    // angles sit at (x0, z0) and (x1, z1); otherwise at (x1, z0), (x0, z1).
    int ci, cj;
    if (((x ^ z) & 1) == 0) {
      ci = t->lod_half ? x1 : x0;
      cj = t->lod_half ? z1 : z0;
    } else {
      ci = t->lod_half ? x0 : x1;
      cj = t->lod_half ? z1 : z0;
    }
    int ai = ci == x0 ? 1 : -1, bj = cj == z0 ? 1 : -1;
    if (t->lod_row == 0) t->lod_budget_left -= LOD_TRIANGLE_COST;
    int r = t->lod_row;
    lod_scan_row(t, ci, cj, ai, 0, 0, bj, D, r);
    t->lod_budget_left -= D - r - 1;
    if (++t->lod_row == D) {
      t->lod_row = 0;
      if (++t->lod_half == 2) {
        lod_store_node(t, k, x, z);
        t->lod_running_max = 0.0f;
        t->lod_half = 0;
        if (++t->lod_node_x == side) {
          t->lod_node_x = 0;
          if (++t->lod_node_z == side) {
            t->lod_node_z = 0;
            t->lod_level = k - 1;
          }
        }
      }
    }
    if (t->lod_budget_left < 0) return 0;
  }
  float *done = t->lod_error_next;
  t->lod_error_next = t->lod_error;
  t->lod_error = done;
  t->lod_node_x = 0;
  t->lod_node_z = 0;
  t->lod_half = 0;
  t->lod_row = 0;
  t->lod_level = L;
  t->lod_pass_generation = -t->lod_pass_generation;
  return 1;
}
