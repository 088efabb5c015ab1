// Ground decals and the grid of sorted index lists that finds them.
#include "terrain/decal.h"

#include <cmath>
#include <cstring>

#include "base/grow_array.h"
#include "base/mem.h"
#include "terrain/shading.h"
#include "terrain/terrain.h"

// Projects the rotated half width and half length onto the world axes. With size 4 and aspect 2,
// an unrotated decal gives 4 and 2, a quarter turn 2 and 4. It reads the stored sin and cos, not
// angle, so these must be current.
void decal_extents(const Decal *d, float *ex, float *ez)
{
  float ac = fabsf(d->cos), as = fabsf(d->sin);
  *ex = ac * d->size * d->aspect * 0.5f + as * d->size * 0.5f;
  *ez = as * d->size * d->aspect * 0.5f + ac * d->size * 0.5f;
}

int decal_grid_cell(const Terrain *t, float c)
{
  // With an extent of 800, a coordinate of 250 gives 2.5 and so cell 2; 900 gives 9 and is clamped
  // to 7.
  float cell = floorf(c / t->extent * (float)DECAL_GRID_SIZE);
  // Clamped as a float: anything outside (or not a number) lands in a
  // border cell without an out-of-range conversion.
  cell = fmaxf(cell, 0.0f);
  cell = fminf(cell, (float)(DECAL_GRID_SIZE - 1));
  return (int)cell;
}

// Both ends are inclusive, so a decal inside one cell has x0 == x1 and z0 == z1.
struct CellRect {
  int x0, x1, z0, z1;
};

// Takes the cells of the axis-aligned box, which for a rotated decal can include cells the
// rectangle itself does not touch.
static CellRect decal_cells(const Terrain *t, const Decal *d)
{
  float ex, ez;
  decal_extents(d, &ex, &ez);
  return {decal_grid_cell(t, d->x - ex), decal_grid_cell(t, d->x + ex),
          decal_grid_cell(t, d->z - ez), decal_grid_cell(t, d->z + ez)};
}

// Inserts after any equal entries; a cell that cannot grow is skipped.
static void cell_insert(GrowArray *cell, int index)
{
  if (cell->count == cell->capacity) {
    int capacity = cell->capacity > 0 ? cell->capacity * 2 : 16;
    void *grown = mem_try_realloc(cell->data, (size_t)capacity * sizeof(int));
    // The old block is still valid here, so the list keeps its entries and just lacks this decal.
    if (!grown) return;
    cell->data = grown;
    cell->capacity = capacity;
  }
  int *entries = (int *)cell->data;
  // Searching from the end makes adding the highest index cheap, with nothing to move. Inserting 5
  // into 2, 5, 9 stops at position 2 and gives 2, 5, 5, 9.
  int at = cell->count;
  while (at > 0 && entries[at - 1] > index) at--;
  memmove(entries + at + 1, entries + at, sizeof(int) * (size_t)(cell->count - at));
  entries[at] = index;
  cell->count++;
}

// Takes out the first match only, the counterpart of one cell_insert; an index that is not listed
// changes nothing.
static void cell_remove(GrowArray *cell, int index)
{
  int *entries = (int *)cell->data;
  for (int k = 0; k < cell->count; k++)
    if (entries[k] == index) {
      grow_array_remove(cell, k);
      return;
    }
}

// The decal must already be in the terrain's list, as its box is read from there.
void decal_grid_add(Terrain *t, int index)
{
  const Decal *d = (const Decal *)grow_array_at(&t->decals, index);
  if (!d) return;
  decal_mark_dirty(t, index);
  CellRect r = decal_cells(t, d);
  for (int z = r.z0; z <= r.z1; z++)
    for (int x = r.x0; x <= r.x1; x++) cell_insert(&t->decal_grid[z][x], index);
}

// The cells are worked out from the decal's present values, so call this before moving, resizing
// or deleting it; otherwise entries stay behind in the old cells.
void decal_grid_remove(Terrain *t, int index)
{
  const Decal *d = (const Decal *)grow_array_at(&t->decals, index);
  if (!d) return;
  decal_mark_dirty(t, index);
  CellRect r = decal_cells(t, d);
  for (int z = r.z0; z <= r.z1; z++)
    for (int x = r.x0; x <= r.x1; x++) cell_remove(&t->decal_grid[z][x], index);
}

void decal_grid_rebuild(Terrain *t)
{
  if (!t->decals.data) return;
  for (int z = 0; z < DECAL_GRID_SIZE; z++)
    for (int x = 0; x < DECAL_GRID_SIZE; x++) grow_array_clear(&t->decal_grid[z][x]);
  // Ascending order puts each insertion at the end of its list. Each decal's ground is marked
  // dirty again as well.
  for (int k = 0; k < t->decals.count; k++) decal_grid_add(t, k);
}

// out = a merged with b, ascending, repeats once.
static void merge_lists(GrowArray *out, const GrowArray *a, const GrowArray *b)
{
  // Clearing first means out must be neither a nor b. Lists 1, 4 and 1, 3 give 1, 3, 4: equal
  // heads advance both sides, which drops the repeat.
  grow_array_clear(out);
  const int *pa = (const int *)a->data, *pb = (const int *)b->data;
  int ia = 0, ib = 0;
  while (ia < a->count || ib < b->count) {
    int v;
    if (ib >= b->count || (ia < a->count && pa[ia] < pb[ib])) {
      v = pa[ia++];
    } else if (ia >= a->count || pb[ib] < pa[ia]) {
      v = pb[ib++];
    } else {
      v = pa[ia];
      ia++;
      ib++;
    }
    grow_array_append(out, &v);
  }
}

const GrowArray *decal_grid_query(Terrain *t, float x0, float z0, float x1, float z1)
{
  if (!t->decals.data) return nullptr;
  int cx0 = decal_grid_cell(t, x0), cx1 = decal_grid_cell(t, x1);
  int cz0 = decal_grid_cell(t, z0), cz1 = decal_grid_cell(t, z1);
  // A single cell needs no merge, so the caller gets the grid's own list and must not change it.
  if (cx0 == cx1 && cz0 == cz1) return &t->decal_grid[cz0][cx0];
  grow_array_clear(&t->decal_merge_a);
  grow_array_clear(&t->decal_merge_b);
  // The two buffers take turns, since a merge cannot write into its own input. After each swap,
  // result is the list just written; a rectangle with its ends reversed across cells leaves it
  // empty.
  GrowArray *result = &t->decal_merge_a, *other = &t->decal_merge_b;
  for (int z = cz0; z <= cz1; z++)
    for (int x = cx0; x <= cx1; x++) {
      merge_lists(other, result, &t->decal_grid[z][x]);
      GrowArray *swap = result;
      result = other;
      other = swap;
    }
  return result;
}

// Sample index of a world coordinate, truncated toward zero; clamped as a
// float so that a decal far outside cannot overflow the conversion.
static int sample_of(float c, float inverse_cell)
{
  float s = c * inverse_cell;
  s = fmaxf(s, -1.0e8f);
  s = fminf(s, 1.0e8f);
  return (int)s;
}

void decal_mark_dirty(Terrain *t, int index)
{
  const Decal *d = (const Decal *)grow_array_at(&t->decals, index);
  if (!d || !t->heights) return;
  float ex, ez;
  decal_extents(d, &ex, &ez);
  float inverse = 1.0f / t->cell_size;
  // The sample range is not cut to the terrain here, so it can start below zero or end past the
  // last sample.
  int i0 = sample_of(d->x - ex, inverse), i1 = sample_of(d->x + ex, inverse);
  int j0 = sample_of(d->z - ez, inverse), j1 = sample_of(d->z + ez, inverse);
  ground_mark_samples(t, i0, j0, i1, j1);
}
