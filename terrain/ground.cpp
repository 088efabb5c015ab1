/*
 * Draws the terrain as a quadtree of triangle fans that get finer towards the camera. Each frame
 * ground_draw first marks the nodes that get a centre vertex of their own, then ground_draw_node
 * walks down from the root, skips what lies behind the camera and draws unmarked children as part
 * of their parent's fan. All marking has to be finished before the first fan, because a fan reads
 * its neighbours' bits to avoid cracks. Each fan takes the finest valid ring texture that covers
 * its node, or else the block texture, and goes out through one shared vertex buffer.
 */
#include "terrain/ground.h"

#include <GL/gl.h>

#include <climits>
#include <cmath>
#include <cstring>

#include "base/settings.h"
#include "gfx/mesh.h"
#include "terrain/ground_lod.h"
#include "terrain/ground_texture.h"
#include "terrain/terrain.h"

// Holds one fan at a time; each fan overwrites the last.
GroundFanVertices ground_fan_vertices;
void (*ground_fan_observer)(const Terrain *, int, int, int, int, int, int);

// The last texture bound and its texture level; forgotten at every draw.
static int bound_texture = -1;
static int bound_level = -1;

// Fan directions around a node centre, in units of h.
static const int fan_dx[8] = {0, -1, -1, -1, 0, 1, 1, 1};
// Odd directions are corners and even ones edge midpoints, which fan_fill relies on.
static const int fan_dz[8] = {-1, -1, 0, 1, 1, 1, 0, -1};
// Children nearest to the camera first, per quadrant, and the direction
// the quadrant's fan table starts from.
static const int child_order[4][4] = {{0, 1, 2, 3}, {1, 3, 0, 2}, {2, 0, 3, 1}, {3, 2, 1, 0}};
// Turns the tables so that direction 1 becomes the corner nearest the camera: for quadrant 1, 1 +
// 6 = 7, the corner at +x, -z.
static const int quadrant_base[4] = {0, 6, 2, 4};

// Does no range check; ground_split_bit is the checked form. Index 13 is bit 5 of byte 1.
static inline int split_at(const Terrain *t, int index)
{
  return t->split_bits[index >> 3] >> (index & 7) & 1;
}
static inline void split_set(Terrain *t, int index)
{
  t->split_bits[index >> 3] |= (uint8_t)(1 << (index & 7));
}

int ground_split_bit(const Terrain *t, int level, int x, int z)
{
  int side = 1 << level;
  if (!t->split_bits || level < 0 || level > t->log2_tiles || x < 0 || z < 0 || x >= side ||
      z >= side)
    return 0;
  return split_at(t, quad_node_index(level, x, z));
}

// Half a node's side in samples: with 1025 samples, 512 at level 0 and 1 at level 9.
static inline int node_half(const Terrain *t, int level)
{
  return (t->samples - 1) >> (level + 1);
}

void ground_draw(Terrain *t)
{
  if (!t->heights || !t->split_bits) return;
  int L = t->log2_tiles;
  bound_texture = -1;
  bound_level = -1;
  if (!no_vertex_arrays) {
    glVertexPointer(3, GL_FLOAT, 0, ground_fan_vertices.position);
    glTexCoordPointer(2, GL_FLOAT, 0, ground_fan_vertices.texcoord);
    glColorPointer(4, GL_UNSIGNED_BYTE, 0, ground_fan_vertices.colour);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  }
  float inverse = 1.0f / t->cell_size;
  // Floored, so half a cell below zero gives -1, and clamped before the conversion to keep it in
  // range.
  t->camera_cell_x = (int)fmaxf(fminf(floorf(t->camera[0] * inverse), 1.0e8f), -1.0e8f);
  t->camera_cell_z = (int)fmaxf(fminf(floorf(t->camera[2] * inverse), 1.0e8f), -1.0e8f);
  t->polygons_drawn = 0;
  // One bit per axis, set when the view points to the positive side; ground_draw_node picks its
  // test corner by it.
  t->view_octant = (t->view_dir[0] >= 0.0f ? 1 : 0) + (t->view_dir[1] >= 0.0f ? 2 : 0) +
                   (t->view_dir[2] >= 0.0f ? 4 : 0);

  // Nodes of 64 tiles and more are always split; a whole byte of bits at a
  // time where the count allows.
  int nodes = terrain_node_count(L);
  memset(t->split_bits, 0, (size_t)(nodes + 7) / 8);
  // With L = 9 these are levels 0 to 3, 85 nodes: ten whole bytes, then bits 80 to 84. No fan is
  // then larger than 64 tiles, the size of one block texture.
  int always = L - 6 >= 0 ? quad_level_offset[L - 5] : 0;
  memset(t->split_bits, 0xff, (size_t)(always >> 3));
  for (int b = always & ~7; b < always; b++) split_set(t, b);

  // A 4 x 4 window of nodes around the camera at every level, each level's
  // window kept strictly inside the next coarser one.
  int prev_x0 = -1, prev_x1 = -1, prev_z0 = -1, prev_z1 = -1;
  // Goes from the finest level to coarser ones, since each window is checked against the one
  // before. The starting -1 matches no doubled edge.
  for (int k = L; k >= 1; k--) {
    int j = L - k;
    int side = 1 << k;
    int high = side - 4 < 0 ? 0 : side - 4;
    // Taking off half a node before the shift keeps the camera in the middle two of the four. At
    // the finest level, camera cell 101 gives 49, so nodes 49 to 52 cover samples 98 to 106.
    int x0 = ((t->camera_cell_x - (1 << j)) >> (j + 1)) - 1;
    int z0 = ((t->camera_cell_z - (1 << j)) >> (j + 1)) - 1;
    x0 = x0 < 0 ? 0 : x0 > high ? high : x0;
    z0 = z0 < 0 ? 0 : z0 > high ? high : z0;
    int x1 = x0 + 4, z1 = z0 + 4;
    // If the finer window starts at 48 and this one at 24, both edges coincide; moving to 23
    // leaves a margin of coarser nodes between them.
    if (2 * x0 == prev_x0 && x0 > 0) x0--;
    if (2 * z0 == prev_z0 && z0 > 0) z0--;
    if (2 * x1 == prev_x1 && x1 < side) x1++;
    if (2 * z1 == prev_z1 && z1 < side) z1++;
    if (x1 > side) x1 = side;
    if (z1 > side) z1 = side;
    for (int z = z0; z < z1; z++)
      for (int x = x0; x < x1; x++) split_set(t, quad_node_index(k, x, z));
    prev_x0 = x0;
    prev_x1 = x1;
    prev_z0 = z0;
    prev_z1 = z1;
  }

  ground_mark_splits(t, 0, 0, 0);
  ground_draw_node(t, 0, 0, 0);

  if (!no_vertex_arrays) {
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
  }
  // Goes back to 1 instead of overflowing.
  t->frame_stamp = t->frame_stamp == INT_MAX ? 1 : t->frame_stamp + 1;
}

// Compares the squared horizontal distance to the node's centre with lod_error, which is therefore
// a squared distance too; camera height plays no part. Children are reached only through a parent
// that passes, so a larger value below a failing node has no effect.
void ground_mark_splits(Terrain *t, int k, int x, int z)
{
  int h = node_half(t, k);
  float cx = (float)((2 * x + 1) * h) * t->cell_size - t->camera[0];
  float cz = (float)((2 * z + 1) * h) * t->cell_size - t->camera[2];
  float d2 = cx * cx + cz * cz;
  int index = quad_node_index(k, x, z);
  if (!(t->lod_error[index] > d2)) return;
  split_set(t, index);
  if (k >= t->log2_tiles) return;
  ground_mark_splits(t, k + 1, 2 * x, 2 * z);
  ground_mark_splits(t, k + 1, 2 * x + 1, 2 * z);
  ground_mark_splits(t, k + 1, 2 * x, 2 * z + 1);
  ground_mark_splits(t, k + 1, 2 * x + 1, 2 * z + 1);
}

static void emit_fan(Terrain *t, int k, int x, int z, int first, int count, int level)
{
  if (no_vertex_arrays)
    ground_fan_immediate(t, k, x, z, first, count, level);
  else
    ground_fan_arrays(t, k, x, z, first, count, level);
}

// Binds the node's texture and draws one fan of it.
static void node_fan(Terrain *t, int k, int x, int z, int first, int count)
{
  int level = ground_node_texture_level(t, k, x, z);
  ground_bind_texture(t, k, x, z, level);
  emit_fan(t, k, x, z, first, count, level);
}

static void draw_child(Terrain *t, int k, int x, int z, int child)
{
  // Bit 0 of the child number is the +x half, bit 1 the +z half.
  ground_draw_node(t, k + 1, 2 * x + (child & 1), 2 * z + (child >> 1));
}

void ground_draw_node(Terrain *t, int k, int x, int z)
{
  int h = node_half(t, k);
  float step = (float)h * t->cell_size;
  int oct = t->view_octant;
  // The corner farthest along the view direction; if even that is behind the camera, so is the
  // whole node. The heights are those of the whole terrain, which can keep a node too many but
  // cannot drop a visible one.
  float corner[3] = {(float)(oct & 1 ? 2 * x + 2 : 2 * x) * step,
                     oct & 2 ? t->max_height : t->min_height,
                     (float)(oct & 4 ? 2 * z + 2 : 2 * z) * step};
  float dot = 0.0f;
  for (int a = 0; a < 3; a++) dot += (corner[a] - t->camera[a]) * t->view_dir[a];
  if (dot < 0.0f) return;

  if (k >= t->log2_tiles) {
    // Nine directions from 1 come back to 1, which closes the fan.
    node_fan(t, k, x, z, 1, 9);
    return;
  }
  int q = ((2 * x + 1) * h <= t->camera_cell_x ? 1 : 0) + ((2 * z + 1) * h <= t->camera_cell_z ? 2 : 0);
  const int *order = child_order[q];
  int mask = 0;
  for (int i = 0; i < 4; i++) {
    int c = order[i];
    // Bits follow the distance order, not the child number: bit 0 is the nearest child, bit 3 the
    // farthest.
    if (ground_split_bit(t, k + 1, 2 * x + (c & 1), 2 * z + (c >> 1))) mask |= 1 << i;
  }
  int b = quadrant_base[q];
  auto F = [&](int s, int c) { node_fan(t, k, x, z, (s + b) & 7, c); };
  auto R = [&](int i) { draw_child(t, k, x, z, order[i]); };
  auto R_split = [&](int i) {
    if (mask >> i & 1) R(i);
  };
  // Fans and children go out from far to near. Mask 2 needs two fans for this: directions 3 to 6
  // behind the marked child, then 0 to 3 in front of it, leaving open just the quadrant from 6 to
  // 0.
  switch (mask) {
    case 0: node_fan(t, k, x, z, 1, 9); return;
    case 15: R(3); R(2); R(1); R(0); return;
    case 2: F(3, 4); R(1); F(0, 4); return;
    case 4: F(4, 4); R(2); F(7, 4); return;
    case 6: F(4, 3); R(1); R(2); F(0, 3); return;
    case 9: R(3); F(6, 3); F(2, 3); R(0); return;
    default: break;
  }
  // Start and length of the single fan over the unmarked quadrants. Mask 3 starts at 2 with 5
  // directions, 2 to 6, which covers the two far quadrants. Masks handled in the switch hold 0.
  static const int fan_s[16] = {0, 2, 0, 2, 0, 4, 0, 4, 6, 0, 0, 2, 6, 6, 0, 0};
  static const int fan_c[16] = {0, 7, 0, 5, 0, 5, 0, 3, 7, 0, 5, 3, 5, 3, 3, 0};
  if (mask < 8) {
    // Masks 1, 3, 5, 7: the nearest child is split, the farthest not.
    F(fan_s[mask], fan_c[mask]);
    R_split(2);
    R_split(1);
    R(0);
  } else {
    // Masks 8, 10 .. 14: the farthest child is split, one of the middle
    // two or the nearest perhaps too.
    R(3);
    R_split(2);
    R_split(1);
    F(fan_s[mask], fan_c[mask]);
    R_split(0);
  }
}

int ground_node_texture_level(const Terrain *t, int k, int x, int z)
{
  int L = t->log2_tiles;
  int tx = x << (L - k), tz = z << (L - k);
  // A level n texture covers 2^n tiles, so a smaller level than the node's own could not hold it.
  // With L = 9 and k = 7 a node is 4 tiles wide and the search starts at level 2 or coarser.
  int first = L - k > ground_texture_level ? L - k : ground_texture_level;
  if (first < 0) first = 0;
  for (int level = first; level < TERRAIN_RING_LEVELS; level++) {
    int wx0, wz0;
    ground_ring_window(t, level, &wx0, &wz0);
    if (tx < (wx0 << level) || tx >= ((wx0 + 4) << level)) continue;
    if (tz < (wz0 << level) || tz >= ((wz0 + 4) << level)) continue;
    // For tx 37 at level 2 and a window from 8, 37 >> 2 is 9, so column 1.
    int slot = (((tx >> level) - wx0) & 3) + 4 * (((tz >> level) - wz0) & 3);
    if (t->ring_valid[level][slot]) return level;
  }
  return TERRAIN_RING_LEVELS;
}

// The level must come from ground_node_texture_level for the same node, as the slot is worked out
// again without a check.
void ground_bind_texture(Terrain *t, int k, int x, int z, int level)
{
  int L = t->log2_tiles;
  int tx = x << (L - k), tz = z << (L - k);
  int texture;
  if (level < TERRAIN_RING_LEVELS) {
    int wx0, wz0;
    ground_ring_window(t, level, &wx0, &wz0);
    int slot = (((tx >> level) - wx0) & 3) + 4 * (((tz >> level) - wz0) & 3);
    texture = t->ring_textures[level][slot];
  } else {
    int blocks = terrain_blocks(t);
    texture = t->block_textures[(tz >> 6) * blocks + (tx >> 6)];
  }
  // Skips the state calls below too, so nothing between two fans may change them.
  if (texture == bound_texture && level == bound_level) return;
  bound_texture = texture;
  bound_level = level;
  glDisable(GL_BLEND);
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, (GLuint)texture);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
}

// Fills the fan arrays; the number of vertices including the centre.
static int fan_fill(Terrain *t, int k, int x, int z, int first, int count, int level)
{
  int n = t->samples;
  int h = node_half(t, k);
  int ci = (2 * x + 1) * h, cj = (2 * z + 1) * h;
  // Rounds the centre, not the vertices, down to the texture's origin. At level 2 a centre at 44
  // gives origin 40, so 44 maps to 0.5 and 48 to 1 instead of wrapping to 0.
  int mask = ~((2 << level) - 1);
  int oi = ci & mask, oj = cj & mask;
  float scale = 1.0f / (float)(2 << level);
  int side = 1 << k;
  int used = 0;
  auto add = [&](int i, int j) {
    float *p = ground_fan_vertices.position[used];
    p[0] = (float)i * t->cell_size;
    p[1] = t->heights[i + j * n];
    p[2] = (float)j * t->cell_size;
    ground_fan_vertices.texcoord[used][0] = (float)(i - oi) * scale;
    ground_fan_vertices.texcoord[used][1] = (float)(j - oj) * scale;
    used++;
  };
  add(ci, cj);
  for (int m = 0; m < count && used < GROUND_FAN_VERTICES_MAX; m++) {
    int d = (first + m) & 7;
    if (!(d & 1)) {
      // An edge midpoint only where the neighbour across the edge is drawn
      // finer (or there is none), so both sides share it.
      int nx = x + fan_dx[d], nz = z + fan_dz[d];
      int outside = nx < 0 || nz < 0 || nx >= side || nz >= side;
      // A clear bit means the neighbour's area belongs to a coarser fan whose edge runs straight
      // past this midpoint; a vertex here would open a crack.
      if (!outside && !split_at(t, quad_node_index(k, nx, nz))) continue;
    }
    add(ci + fan_dx[d] * h, cj + fan_dz[d] * h);
    t->polygons_drawn++;
  }
  if (ground_fan_observer) ground_fan_observer(t, k, x, z, first, count, used);
  return used;
}

void ground_fan_arrays(Terrain *t, int k, int x, int z, int first, int count, int level)
{
  if (count <= 0) return;
  glDisableClientState(GL_COLOR_ARRAY);
  glColor3f(1.0f, 1.0f, 1.0f);
  int used = fan_fill(t, k, x, z, first, count, level);
  glDrawArrays(GL_TRIANGLE_FAN, 0, used);
}

// Sends the vertices fan_fill prepared one by one, for when vertex arrays are switched off.
void ground_fan_immediate(Terrain *t, int k, int x, int z, int first, int count, int level)
{
  if (count <= 0) return;
  int used = fan_fill(t, k, x, z, first, count, level);
  glColor3f(1.0f, 1.0f, 1.0f);
  glBegin(GL_TRIANGLE_FAN);
  for (int v = 0; v < used; v++) {
    glTexCoord2f(ground_fan_vertices.texcoord[v][0], ground_fan_vertices.texcoord[v][1]);
    glVertex3f(ground_fan_vertices.position[v][0], ground_fan_vertices.position[v][1],
               ground_fan_vertices.position[v][2]);
  }
  glEnd();
}
