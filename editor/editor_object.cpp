// Timing gates, billboards, statues and decals under the pointer.
#include "editor/editor_object.h"

#include <cmath>
#include <cstdlib>

#include "base/grow_array.h"
#include "base/rand.h"
#include "gfx/shape.h"
#include "editor/editor.h"
#include "gfx/model.h"
#include "gfx/texture.h"
#include "terrain/billboard.h"
#include "terrain/decal.h"
#include "terrain/shading.h"
#include "terrain/statue.h"
#include "terrain/terrain.h"
#include "terrain/timing_gates.h"

// Turning handles stand this many pick sizes from their object.
static const float EDITOR_HANDLE_REACH = 4.0f;
// Riders wait this far behind their starting gate.
static const float START_GATE_SETBACK = 3.0f;
// Below this squared length the ground's slope gives no direction.
static const float UPHILL_MIN_SLOPE2 = 0.0009765625f;

static int editor_under(float x, float z, const float p[2]);
static float editor_angle_toward(float x, float z, const float p[2]);
static int editor_billboard_at(const float p[2], float within);
static void editor_billboard_copy(const float p[2]);
static void editor_start_gate_follow(int statue);
static Decal *editor_decal(int i);
static float editor_random_angle(void);

// Bounds are inclusive on all four sides. Only the height is worked out again from the ground; x,
// z and height_offset stay, so an object keeps its clearance over reshaped ground.
void editor_objects_reseat(float x0, float z0, float x1, float z1) {
  auto inside = [&](float x, float z) { return x >= x0 && x <= x1 && z >= z0 && z <= z1; };
  for (int i = 0; i < statues.count; i++) {
    Statue *s = (Statue *)grow_array_at(&statues, i);
    if (inside(s->x, s->z)) statue_reseat(s);
  }
  for (int i = 0; i < billboards.count; i++) {
    Billboard *b = (Billboard *)grow_array_at(&billboards, i);
    if (inside(b->x, b->z)) b->y = terrain_height_at(editor_track, b->x, b->z) + b->height_offset;
  }
}

void editor_gate_press(void) {
  float p[2];
  editor_pointer_world(p);
  for (int i = 0; i < checkpoint_count; i++) {
    const Checkpoint &c = checkpoints[i];
    // The selection is written before each test, so either return leaves it on the gate that was
    // hit. When the loop runs out it has to be reset to -1 below.
    editor_selected_gate = i;
    if (editor_under(c.x, c.z, p)) {
      editor_drag = 1;
      return;
    }
    // The turning handle stands at the end of the gate's half width, so the direction is brought
    // to unit length first. A gate without direction has no handle, and the test also avoids
    // dividing by zero.
    float length = sqrtf(c.dx * c.dx + c.dz * c.dz);
    if (length > 0 &&
        editor_under(c.x + c.dx / length * c.half_width, c.z + c.dz / length * c.half_width, p)) {
      editor_drag = 2;
      return;
    }
  }
  editor_drag = 0;
  editor_selected_gate = -1;
}

void editor_gate_step(void) {
  Terrain *t = editor_track;
  int i = editor_selected_gate;
  if (t->locked || i < 0 || i >= checkpoint_count || !editor_drag) return;
  float p[2];
  editor_pointer_world(p);
  Checkpoint &c = checkpoints[i];
  if (editor_drag == 1) {
    c.x = p[0];
    c.y = 0;
    c.z = p[1];
  } else {
    // The direction is stored unnormalised, with half_width as its length. A centre at (10, 20)
    // and a pointer at (13, 24) give (3, 4) and 5, which puts the handle back under the pointer in
    // editor_gate_press.
    c.dx = p[0] - c.x;
    c.dy = 0;
    c.dz = p[1] - c.z;
    c.half_width = sqrtf(c.dx * c.dx + c.dz * c.dz);
  }
  t->modified = 1;
}

void editor_billboard_press(void) {
  float p[2];
  editor_pointer_world(p);
  // The search starts after the current selection, so repeated presses on overlapping billboards
  // go through them in turn.
  int hit = editor_billboard_at(p, -1);
  if (hit >= 0) {
    editor_selected_billboard = hit;
    // Without a last placed billboard editor_billboard_step does nothing, so holding the button
    // after a selection lays no row. A press on empty ground sets it through the copy, and the row
    // can begin.
    editor_last_billboard = -1;
    return;
  }
  editor_billboard_copy(p);
}

void editor_billboard_step(void) {
  int selected = editor_selected_billboard, last = editor_last_billboard;
  if (selected < 0 || selected >= billboards.count || last < 0 || last >= billboards.count)
    return;
  float p[2];
  editor_pointer_world(p);
  const Billboard *b = (const Billboard *)grow_array_at(&billboards, last);
  // Spacing is a multiple of aspect times height: aspect 2, height 3 and a factor of 1.5 ask for 9
  // units. The pointer has to be that far from the last copy, and no other billboard may be closer
  // to it.
  float spacing = b->aspect * b->height * editor_billboard_spacing;
  float dx = p[0] - b->x, dz = p[1] - b->z;
  if (dx * dx + dz * dz < spacing * spacing) return;
  if (editor_billboard_at(p, spacing) >= 0) return;
  editor_billboard_copy(p);
}

void editor_delete_billboard(void) {
  float p[2];
  editor_pointer_world(p);
  int hit = editor_billboard_at(p, -1);
  // Clods and flaggers stay: they belong to the race, not to the file.
  if (hit < first_user_billboard) return;
  grow_array_remove(&billboards, hit);
  // One billboard accounts for two entries of the sort index, so two come off its end. The count
  // is read afresh for the second call.
  grow_array_remove(&billboard_sort_index, billboard_sort_index.count - 1);
  grow_array_remove(&billboard_sort_index, billboard_sort_index.count - 1);
}

void editor_billboard_adjust_height(float delta) {
  int i = editor_selected_billboard;
  if (i < 0 || i >= billboards.count) return;
  Billboard *b = (Billboard *)grow_array_at(&billboards, i);
  // The offset is what lasts; y is derived from it and the ground, by the same sum as in
  // editor_objects_reseat.
  b->height_offset += delta;
  b->y = terrain_height_at(editor_track, b->x, b->z) + b->height_offset;
}

void editor_pick_statue(void) {
  float p[2];
  editor_pointer_world(p);
  float reach = EDITOR_HANDLE_REACH * editor_pick_size();
  // Bodies are tried for all statues before any handle, so a handle lying over another statue's
  // body loses to it. The pass number doubles as the editor_drag value: 1 moves, 2 turns.
  for (int pass = 1; pass <= 2; pass++) {
    for (int i = 0; i < statues.count; i++) {
      const Statue *s = (const Statue *)grow_array_at(&statues, i);
      float x = s->x, z = s->z;
      if (pass == 2) {
        // The handle lies along the arrow (-sin, -cos). At angle 0 and a pick size of 2 it stands
        // 8 units towards negative z.
        x -= sinf(s->angle) * reach;
        z -= cosf(s->angle) * reach;
      }
      if (editor_under(x, z, p)) {
        editor_selected_statue = i;
        editor_drag = pass;
        return;
      }
    }
  }
  editor_drag = 0;
  editor_selected_statue = -1;
}

void editor_statue_step(void) {
  Terrain *t = editor_track;
  int i = editor_selected_statue;
  if (t->locked || i < 0 || i >= statues.count || !editor_drag) return;
  float p[2];
  editor_pointer_world(p);
  Statue *s = (Statue *)grow_array_at(&statues, i);
  if (editor_drag == 1) {
    s->x = p[0];
    s->y = 0;
    s->z = p[1];
    statue_reseat(s);
    // The grid is rebuilt here because the statue has changed place; turning leaves x and z alone
    // and skips this.
    statue_grid_rebuild();
  } else {
    // Angles from the facing mark on carry the facing distance.
    if (s->angle >= STATUE_FACING_ANGLE) return;
    // The new angle lies between -pi and pi, so taking off 4 pi below gives -5 pi to -3 pi. That
    // keeps the direction and stays under the -2 pi mark, and the next step still recognises the
    // statue as upright.
    float a = editor_angle_toward(s->x, s->z, p);
    // Upright statues keep their mark below -2 pi.
    if (s->angle <= -2.0f * (float)M_PI) a -= 4.0f * (float)M_PI;
    s->angle = a;
    statue_reseat(s);
  }
  editor_start_gate_follow(i);
  t->modified = 1;
}

void editor_delete_statue(void) {
  Terrain *t = editor_track;
  if (t->locked) return;
  float p[2];
  editor_pointer_world(p);
  // Statues before first_user_statue are never considered, and one call removes at most one
  // statue, the first found under the pointer.
  for (int i = first_user_statue; i < statues.count; i++) {
    Statue *s = (Statue *)grow_array_at(&statues, i);
    if (!editor_under(s->x, s->z, p)) continue;
    // The shape is released while the record still holds its pointer; after the removal s no
    // longer refers to this statue.
    free(s->shape);
    s->shape = nullptr;
    grow_array_remove(&statues, i);
    statue_grid_rebuild();
    t->modified = 1;
    return;
  }
}

void editor_duplicate_statue(void) {
  Terrain *t = editor_track;
  int i = editor_selected_statue;
  if (t->locked || i < 0 || i >= statues.count) return;
  float p[2];
  editor_pointer_world(p);
  const Statue *s = (const Statue *)grow_array_at(&statues, i);
  // The height offset is passed on rather than y, so the copy keeps its clearance at the new
  // place. The selection stays on the original.
  float offset = s->height_offset, angle = s->angle;
  const char *model = s->model_file, *texture = s->texture_file, *shape = s->shape_file;
  statue_add(p[0], offset, p[1], angle, model, texture, shape);
  statue_grid_rebuild();
  t->modified = 1;
}

void editor_press_decal(void) {
  Terrain *t = editor_track;
  if (!t->decals.data) return;
  float p[2];
  editor_pointer_world(p);
  float reach = EDITOR_HANDLE_REACH * editor_pick_size();
  // As with statues, bodies go before handles and the pass number becomes the drag kind.
  for (int pass = 1; pass <= 2; pass++) {
    for (int i = 0; i < t->decals.count; i++) {
      const Decal *d = editor_decal(i);
      float x = d->x, z = d->z;
      if (pass == 2) {
        x -= d->sin * reach;
        z -= d->cos * reach;
      }
      if (editor_under(x, z, p)) {
        editor_selected_decal = i;
        editor_drag = pass;
        return;
      }
    }
  }
  // A miss keeps the selection, since the selected decal is the template for the copy placed here.
  // Drag 0 then lets editor_drag_decal continue the row while the button is held.
  editor_drag = 0;
  editor_add_decal(0);
}

void editor_add_decal(int spaced) {
  Terrain *t = editor_track;
  const Decal *from = editor_decal(editor_selected_decal);
  if (!from) return;
  float p[2];
  editor_pointer_world(p);
  Decal d = *from;
  float reach = editor_decal_spacing * from->size;
  if (spaced) {
    float dx = p[0] - from->x, dz = p[1] - from->z;
    float length = sqrtf(dx * dx + dz * dz);
    // The copy goes one reach from the template towards the pointer, however far that is. With
    // reach 3, a template at (0, 0) and a pointer at (6, 8) it lands at (1.8, 2.4); with the
    // pointer on the template it lands on the template.
    d.x = from->x + (length > 0 ? dx / length : 0) * reach;
    d.z = from->z + (length > 0 ? dz / length : 0) * reach;
  } else {
    d.x = p[0];
    d.z = p[1];
  }
  switch (editor_decal_orient) {
  case DECAL_ORIENT_RANDOM:
    d.angle = editor_random_angle();
    break;
  case DECAL_ORIENT_FLOW:
    d.angle = editor_angle_toward(from->x, from->z, p);
    break;
  case DECAL_ORIENT_FLOW2: {
    // Chained: the new decal's back end meets the template's front end.
    float qx = from->x - from->sin * reach / 2, qz = from->z - from->cos * reach / 2;
    d.angle = editor_angle_toward(qx, qz, p);
    // Half a reach along the new arrow. With the front end q at (0, -2), the pointer at (6, -2)
    // and reach 4 this is (2, 0): spaced, the centre is (2, -2) and the back end sits on q;
    // otherwise it is (4, -2) and the front end sits on the pointer.
    float fx = -sinf(d.angle) * reach / 2, fz = -cosf(d.angle) * reach / 2;
    if (spaced) {
      d.x = qx + fx;
      d.z = qz + fz;
    } else {
      d.x = p[0] - fx;
      d.z = p[1] - fz;
    }
    break;
  }
  case DECAL_ORIENT_UPHILL: {
    float n[3];
    // This needs the final d.x and d.z, set above. The normal leans downhill, so an angle whose
    // sine and cosine follow it makes the arrow (-sin, -cos) point uphill. Nearly level ground
    // gets a random angle instead.
    terrain_normal_at(t, d.x, d.z, n);
    if (n[0] * n[0] + n[2] * n[2] >= UPHILL_MIN_SLOPE2)
      d.angle = atan2f(n[0], n[2]);
    else
      d.angle = editor_random_angle();
    break;
  }
  default:
    break;
  }
  // The sine and cosine are stored beside the angle and read by the picking and chaining code, so
  // they must change together with it.
  d.sin = sinf(d.angle);
  d.cos = cosf(d.angle);
  grow_array_append(&t->decals, &d);
  // The new decal becomes the template, so the next one in a row is measured and oriented from it.
  // It must be in the array before its index goes to the grid.
  editor_selected_decal = t->decals.count - 1;
  decal_grid_add(t, editor_selected_decal);
}

void editor_drag_decal(void) {
  Terrain *t = editor_track;
  int i = editor_selected_decal;
  Decal *d = editor_decal(i);
  if (!d) return;
  float p[2];
  editor_pointer_world(p);
  if (editor_drag == 1) {
    // A pointer that has hardly moved causes no grid work.
    if (fabsf(p[0] - d->x) < 0.001f && fabsf(p[1] - d->z) < 0.001f) return;
    // The decal leaves the grid before its place changes and is entered again afterwards; turning
    // below keeps the same order.
    decal_grid_remove(t, i);
    d->x = p[0];
    d->z = p[1];
    decal_grid_add(t, i);
  } else if (editor_drag == 2) {
    float a = editor_angle_toward(d->x, d->z, p);
    if (fabsf(a - d->angle) < 0.001f) return;
    decal_grid_remove(t, i);
    d->angle = a;
    d->sin = sinf(a);
    d->cos = cosf(a);
    decal_grid_add(t, i);
  } else {
    float dx = p[0] - d->x, dz = p[1] - d->z;
    float distance = sqrtf(dx * dx + dz * dz);
    float step = d->size * editor_decal_spacing;
    if (editor_decal_orient == DECAL_ORIENT_FLOW2) {
      float qx = d->x - d->sin * step / 2, qz = d->z - d->cos * step / 2;
      float front = sqrtf((p[0] - qx) * (p[0] - qx) + (p[1] - qz) * (p[1] - qz));
      // The nearer of centre and front end counts. With step 3 and the pointer straight ahead, the
      // front end is 1.5 out, so the next decal waits until the pointer passes 4.5; its centre
      // then falls near 3 and its back end meets the front end.
      if (front < distance) distance = front;
    }
    if (distance > step) editor_add_decal(0);
  }
}

void editor_delete_decals(float radius) {
  Terrain *t = editor_track;
  if (!t->decals.data) return;
  if (radius <= 0) radius = editor_pick_size() / 2;
  float p[2];
  editor_pointer_world(p);
  // The index advances only when a decal is kept, because after a removal another one stands at i.
  // Later decals have then changed index, so the grid is rebuilt once at the end.
  for (int i = 0; i < t->decals.count;) {
    const Decal *d = editor_decal(i);
    float dx = d->x - p[0], dz = d->z - p[1];
    if (dx * dx + dz * dz <= radius * radius) {
      decal_grid_remove(t, i);
      grow_array_remove(&t->decals, i);
    } else {
      i++;
    }
  }
  decal_grid_rebuild(t);
}

// Within half the pick size of the pointer in x and in z.
static int editor_under(float x, float z, const float p[2]) {
  float half = editor_pick_size() / 2;
  return fabsf(x - p[0]) <= half && fabsf(z - p[1]) <= half;
}

// The angle whose arrow (-sin, -cos) points from (x, z) to the pointer.
static float editor_angle_toward(float x, float z, const float p[2]) {
  // A pointer straight towards positive x gives -pi/2, whose arrow is (1, 0).
  return atan2f(-(p[0] - x), -(p[1] - z));
}

// Once around the billboards from the one after the selection: with
// `within` < 0 the first under the pointer, else the first closer than that.
static int editor_billboard_at(const float p[2], float within) {
  int count = billboards.count;
  if (count <= 0) return -1;
  int start = editor_selected_billboard;
  // A missing selection counts as 0 and one past the end as the last. With five billboards and 3
  // selected the order is 4, 0, 1, 2, 3, so the selected one is tried last.
  start = start < 0 ? 0 : start >= count ? count - 1 : start;
  for (int k = 1; k <= count; k++) {
    int i = (start + k) % count;
    const Billboard *b = (const Billboard *)grow_array_at(&billboards, i);
    if (within < 0 ? editor_under(b->x, b->z, p)
                   : (b->x - p[0]) * (b->x - p[0]) + (b->z - p[1]) * (b->z - p[1]) <
                         within * within)
      return i;
  }
  return -1;
}

// A copy of the selected billboard at the pointer becomes the last placed.
static void editor_billboard_copy(const float p[2]) {
  int i = editor_selected_billboard;
  if (i < 0 || i >= billboards.count) return;
  // Taken as a whole copy, because adding to the array may move its records. The new one is
  // fetched by index for the same reason, to receive the colours billboard_add is not given.
  Billboard from = *(const Billboard *)grow_array_at(&billboards, i);
  int added = billboard_add(p[0], from.height_offset, p[1], from.height, from.aspect,
                            from.texture_name);
  Billboard *b = (Billboard *)grow_array_at(&billboards, added);
  b->red = from.red;
  b->green = from.green;
  b->blue = from.blue;
  editor_last_billboard = added;
}

// A starting gate's statue carries the gate with it: the riders line up
// behind where the gate now stands, and the saved gate is the one shown.
static void editor_start_gate_follow(int statue) {
  for (int g = 0; g < start_gate_count; g++) {
    if (start_gate_statues[g] != statue) continue;
    const Statue *s = (const Statue *)grow_array_at(&statues, statue);
    float angle = timing_gates_wrap_angle(s->angle);
    // Behind is the opposite of the facing arrow, hence the plus signs: a statue at (10, 20) with
    // angle 0 puts the riders at (10, 23). The middle value is the offset from the ground, not a
    // world height.
    start_gate_positions[g][0] = s->x + START_GATE_SETBACK * sinf(angle);
    start_gate_positions[g][1] = s->height_offset;
    start_gate_positions[g][2] = s->z + START_GATE_SETBACK * cosf(angle);
    start_gate_angles[g] = angle;
  }
}

static Decal *editor_decal(int i) {
  GrowArray *decals = &editor_track->decals;
  // A stale or unset selection gives null here, which editor_add_decal and editor_drag_decal take
  // as nothing to do.
  if (!decals->data || i < 0 || i >= decals->count) return nullptr;
  return (Decal *)grow_array_at(decals, i);
}

static float editor_random_angle(void) {
  // The fraction from 0 to 1 is stretched to a full turn and shifted to run from -pi to pi; one
  // half gives 0.
  return (float)rand15() / (float)RAND15_MAX * 2.0f * (float)M_PI - (float)M_PI;
}
