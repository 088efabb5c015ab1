/*
 * Draws one view of the track with fixed-function OpenGL and works out which flagger pictures,
 * billboards, ghosts and lens flares it shows. scene_draw is the entry for a frame: it updates the
 * flaggers and animations, publishes the camera to globals and the terrain, then draws sky,
 * ground, solid riders, statues, billboards, faded riders and flares in that order. The order
 * matters because blended things do not hide each other by depth and the flares read back finished
 * pixels. The steps share OpenGL state, draw_alpha and the per-frame counters, so a step that
 * changes state generally puts back what the next one relies on.
 */
#include "game/scene.h"

#include <GL/gl.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/grow_array.h"
#include "bike/bike_draw.h"
#include "bike/bike_vec.h"
#include "bike/physics.h"
#include "bike/rider.h"
#include "game/camera.h"
#include "game/command_line.h"
#include "game/main_loop.h"
#include "gfx/anim.h"
#include "gfx/gl_ext.h"
#include "gfx/mesh.h"
#include "gfx/model.h"
#include "gfx/shader.h"
#include "menu/option.h"
#include "net/net.h"
#include "race/line_store.h"
#include "race/race.h"
#include "terrain/billboard.h"
#include "terrain/flagger.h"
#include "terrain/lighting.h"
#include "terrain/statue.h"
#include "terrain/ground.h"
#include "terrain/ground_texture.h"
#include "terrain/terrain.h"
#include "terrain/timing_gates.h"

// Row-major, with the camera's right, up and back axes in its columns; scene_draw refreshes it for
// each view.
float camera_rotation[9];
int billboards_drawn;

namespace {

// Depth keys count 1/1024 units and are shifted by 2^24, so positions down to -16384 along the
// axis still give non-negative keys that sort as unsigned numbers.
constexpr uint32_t KEY_OFFSET = 1u << 24;
constexpr float KEY_SCALE = 1024;
// Inset of the sky faces' texture coordinates, so no edge texel of the
// neighbouring face shows at the seams.
constexpr float SKY_INSET = 1.0f / 128;
// What a view shows where nothing is drawn (past the field's edge, straight
// down where the sky box has no floor) when the track has no fog.
constexpr float SKY_CLEAR_COLOUR[3] = {0.196078f, 0.6f, 0.8f};

Billboard *billboard_at(int i) { return (Billboard *)grow_array_at(&billboards, i); }

// Turns a position along the camera's back axis into a sortable integer; a smaller key is farther
// ahead. For example -1.5 gives -1536 + 16777216 = 16775680. The sum is done in double because a
// float could not hold the fraction at this size.
uint32_t depth_key(float along) {
  return (uint32_t)(int64_t)std::floor((double)along * KEY_SCALE + (double)KEY_OFFSET);
}

void active_unit(int unit) {
  if (gl_has_multitexture && gl_procs.glActiveTextureARB)
    gl_procs.glActiveTextureARB(GL_TEXTURE0_ARB + unit);
}

// `last` is the caller's record of what is bound on the current texture unit. It starts at -1,
// which no texture uses, so the first call does bind.
void bind_counted(int texture, int *last) {
  if (texture == *last) return;
  glBindTexture(GL_TEXTURE_2D, (GLuint)texture);
  *last = texture;
  texture_changes++;
}

// Changes a flagger's picture, restarting its animation from the first
// image.
void flagger_show(int billboard, int texture) {
  if (billboard < 0 || billboard >= billboards.count) return;
  Billboard *b = billboard_at(billboard);
  // Returning here when the picture is unchanged lets a running animation go on; without it the
  // per-frame calls would restart it each time.
  if (b->texture == texture) return;
  if (b->texture) anim_stop(b->texture);
  b->texture = texture;
  if (texture) anim_start(texture, race_tick);
}

// Every pixel of the frame comes from this frame. The sky box has no floor,
// so a view that looks steeply down (or past the edge of the field) would
// keep the colour and the depth of an earlier frame there, and that depth
// then hides the ground under the camera.
void clear_frame(void) {
  const float *c = fog_density > 0 ? fog_color : SKY_CLEAR_COLOUR;
  glClearColor(c[0], c[1], c[2], 1);
  glClearDepth(1);
  // glClear obeys the depth mask, so writing must be on or the old depth would survive.
  glDepthMask(GL_TRUE);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

// The sky box is drawn before the view moves to the eye, so it stays
// centred on the eye whatever the eye's place on the field.
void draw_sky(void) {
  // With the sky off, the colour set by clear_frame is what remains behind the field.
  if (fugly) return;
  glDisable(GL_BLEND);
  glEnable(GL_TEXTURE_2D);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
  glColor4f(1, 1, 1, 1);
  // Corners of each face seen from inside, counter-clockwise from the
  // bottom-left of its picture.
  static const float faces[SKY_FACES][4][3] = {
      {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1}},  // north
      {{1, -1, -1}, {1, -1, 1}, {1, 1, 1}, {1, 1, -1}},      // east
      {{1, -1, 1}, {-1, -1, 1}, {-1, 1, 1}, {1, 1, 1}},      // south
      {{-1, -1, 1}, {-1, -1, -1}, {-1, 1, -1}, {-1, 1, 1}},  // west
      {{-1, 1, -1}, {1, 1, -1}, {1, 1, 1}, {-1, 1, 1}},      // up
  };
  // The first corner is the picture's bottom-left and has v near 1, so v runs downward from the
  // top of the picture.
  static const float uvs[4][2] = {{SKY_INSET, 1 - SKY_INSET},
                                  {1 - SKY_INSET, 1 - SKY_INSET},
                                  {1 - SKY_INSET, SKY_INSET},
                                  {SKY_INSET, SKY_INSET}};
  float s = SCENE_SKY_HALF_SIZE;
  for (int f = 0; f < SKY_FACES; f++) {
    glBindTexture(GL_TEXTURE_2D, (GLuint)sky_textures[f]);
    glBegin(GL_QUADS);
    for (int k = 0; k < 4; k++) {
      glTexCoord2f(uvs[k][0], uvs[k][1]);
      glVertex3f(s * faces[f][k][0], s * faces[f][k][1], s * faces[f][k][2]);
    }
    glEnd();
  }
  // Modulate is restored so that later textures are again multiplied by colour and lighting.
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
}

// Must run after the view matrix is loaded, because OpenGL transforms the light position by the
// current matrix when it is set.
void set_sun(void) {
  glEnable(GL_LIGHTING);
  glEnable(GL_LIGHT0);
  glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, GL_TRUE);
  const Lighting &l = lighting;
  GLfloat global[4] = {l.global_ambient[0], l.global_ambient[1], l.global_ambient[2], 1};
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, global);
  // A last component of 0 makes this a direction, so the translation to the eye does not affect
  // it.
  GLfloat position[4] = {l.sun_vector[0], l.sun_vector[1], l.sun_vector[2], 0};
  glLightfv(GL_LIGHT0, GL_POSITION, position);
  GLfloat ambient[4] = {l.ambient[0], l.ambient[1], l.ambient[2], 1};
  glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
  GLfloat sun[4] = {l.sun_color[0], l.sun_color[1], l.sun_color[2], 1};
  glLightfv(GL_LIGHT0, GL_DIFFUSE, sun);
  glLightfv(GL_LIGHT0, GL_SPECULAR, sun);
}

}  // namespace

// Draws upright quads that all face the same way, turned about the vertical axis to match the
// view. They go farthest first, and neighbours with the same texture share one glBegin.
void scene_draw_billboards(const float eye[3], const float rotation[9]) {
  const int *sorted = scene_sort_billboards(eye, rotation);
  float bx = rotation[2], bz = rotation[8];
  billboards_drawn = 0;
  // A view straight up or down has no horizontal heading to turn the quads to, and dividing by its
  // length would be a division by zero; nothing is drawn.
  if (bx == 0 && bz == 0) return;
  float l = std::sqrt(bx * bx + bz * bz);
  float right[3] = {bz / l, 0, -bx / l};
  // The list lives in billboard_sort_index and is reordered in place; the next sort overwrites it.
  int *list = (int *)sorted;
  if (billboard_optimize_lookahead > 1)
    scene_reorder_billboards(list, eye, right, billboard_optimize_lookahead);

  glDisable(GL_CULL_FACE);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_TEXTURE_2D);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  // Depth is tested but not written, so the clear parts of a near quad cannot cut holes in what is
  // drawn later.
  glDepthMask(GL_FALSE);
  int last = -1;
  int open = 0;
  for (const int *p = list; *p >= 0; p++) {
    const Billboard *b = billboard_at(*p);
    if (b->texture != last) {
      // A texture cannot be bound between glBegin and glEnd, so the open batch is closed first.
      if (open) glEnd();
      bind_counted(b->texture, &last);
      glBegin(GL_QUADS);
      open = 1;
    }
    // Half the width: aspect 0.5 and height 4 give w = 1, a quad two units wide standing on y.
    float w = b->aspect * b->height / 2;
    float wx = right[0] * w, wz = right[2] * w;
    glColor4ub(b->red, b->green, b->blue, b->alpha);
    glTexCoord2f(0, 1), glVertex3f(b->x - wx, b->y, b->z - wz);
    glTexCoord2f(1, 1), glVertex3f(b->x + wx, b->y, b->z + wz);
    glTexCoord2f(1, 0), glVertex3f(b->x + wx, b->y + b->height, b->z + wz);
    glTexCoord2f(0, 0), glVertex3f(b->x - wx, b->y + b->height, b->z - wz);
    billboards_drawn++;
  }
  if (open) glEnd();
  glDepthMask(GL_TRUE);
  glEnable(GL_CULL_FACE);
}

namespace {

// Draws the recorded lines of the sections as white strips; scene_draw calls it at debug level 2
// only.
void draw_line_store(const float eye[3]) {
  if (!line_store.slots) return;
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glDisable(GL_TEXTURE_2D);
  glDepthMask(GL_FALSE);
  int sections = first_lap_sections < line_store.sections ? first_lap_sections
                                                           : line_store.sections;
  for (int s = 0; s < sections; s++)
    for (int k = 0; k < LINE_SLOTS_PER_SECTION; k++) {
      const LineSlot &slot = line_store.slots[s * LINE_SLOTS_PER_SECTION + k];
      if (slot.sample_count <= 0 || !slot.samples) continue;
      glBegin(GL_LINE_STRIP);
      for (int i = 0; i < slot.sample_count; i++) {
        const LineSample &p = slot.samples[i];
        float dx = p.x - eye[0], dy = p.y - eye[1], dz = p.z - eye[2];
        // Fades with the squared distance: 0.9 at 10 units, 0.1 at 30, and never below 1/16, so
        // distant lines stay faintly visible.
        float a = clampf(1 - 0.001f * (dx * dx + dy * dy + dz * dz), 1.0f / 16, 1);
        glColor4f(1, 1, 1, a);
        glVertex3f(p.x, p.y, p.z);
      }
      glEnd();
    }
  glDepthMask(GL_TRUE);
  glEnable(GL_TEXTURE_2D);
}

// The two bottom corners of a billboard relative to the eye in (x, z).
struct Footprint {
  float left_x, left_z, right_x, right_z;
};

// `right` must be the unit vector the quads are drawn with, or the overlap test would judge other
// shapes than those on screen.
Footprint footprint(const Billboard *b, const float eye[3], const float right[3]) {
  float w = b->height * b->aspect / 2;
  return {b->x - right[0] * w - eye[0], b->z - right[2] * w - eye[2],
          b->x + right[0] * w - eye[0], b->z + right[2] * w - eye[2]};
}

// Negative when v lies to the left of u as seen from the eye.
float cross_xz(float ux, float uz, float vx, float vz) { return ux * vz - uz * vx; }

// Two footprints overlap when each one's right corner lies to the right of the other's left
// corner, seen from the eye. With the view along -z, x -1..1 at z -10 and x 0..2 at z -20 give -20
// and -40, so they overlap. Edges that just touch do not count, and height is ignored.
int overlap(const Footprint &a, const Footprint &b) {
  return cross_xz(a.right_x, a.right_z, b.left_x, b.left_z) < 0 &&
         cross_xz(b.right_x, b.right_z, a.left_x, a.left_z) < 0;
}

}  // namespace

// Returns the indices of the visible billboards ahead of the eye, farthest first and ended by -1.
// The result points into billboard_sort_index and holds until the next call.
const int *scene_sort_billboards(const float eye[3], const float rotation[9]) {
  float back[3] = {rotation[2], rotation[5], rotation[8]};
  uint32_t eye_key = depth_key(back[0] * eye[0] + back[1] * eye[1] + back[2] * eye[2]);
  int count = billboards.count;
  // Two halves of count + 1 entries: the list with its end mark, and the
  // radix sort's other buffer.
  int zero = 0;
  while (billboard_sort_index.count < 2 * count + 2) grow_array_append(&billboard_sort_index, &zero);
  // Taken only after the growing is done, since appending may move the array.
  int *index = (int *)billboard_sort_index.data;
  int *other = index + count + 1;
  // The exact keys by billboard (the billboard's own copy is a float).
  static std::vector<uint32_t> keys;
  if ((int)keys.size() < count) keys.resize((size_t)count);
  int n = 0;
  int clods = count < ROOST_CLOD_COUNT ? count : ROOST_CLOD_COUNT;
  for (int i = 0; i < count; i++) {
    Billboard *b = billboard_at(i);
    if (!b->texture || !b->alpha) continue;
    float along = back[0] * b->x + back[1] * b->y + back[2] * b->z;
    // The first ROOST_CLOD_COUNT billboards are keyed nearer by their own width, so they draw
    // after others at about the same depth.
    if (i < clods) along += b->aspect * b->height;
    uint32_t key = depth_key(along);
    b->sort_key = (float)key;
    keys[(size_t)i] = key;
    // The back axis points behind the camera, so a key below the eye's is in front. Billboards
    // level with the eye or behind it are left out.
    if (key < eye_key) index[n++] = i;
  }
  // Least significant byte first, four stable counting passes.
  for (int shift = 0; shift < 32; shift += 8) {
    // Counts are stored one place up so that the running sum turns them into start positions.
    // Bytes 0, 2, 2 give starts 0 for byte 0 and 1 for byte 2. Each pass must keep equal bytes in
    // order, or it would undo the passes before it.
    int counts[257] = {};
    for (int k = 0; k < n; k++) counts[((keys[index[k]] >> shift) & 255) + 1]++;
    for (int d = 0; d < 256; d++) counts[d + 1] += counts[d];
    for (int k = 0; k < n; k++) other[counts[(keys[index[k]] >> shift) & 255]++] = index[k];
    int *t = index;
    index = other;
    other = t;
  }
  // Four passes end where they began.
  index[n] = -1;
  // At most count entries were kept, so the end mark fits in the half of count + 1.
  return index;
}

// Saves texture changes by pulling a later billboard with the same texture up behind the current
// one, when that cannot change the picture. It edits the list in place and keeps the end mark.
void scene_reorder_billboards(int *list, const float eye[3], const float right[3],
                              int lookahead) {
  if (lookahead <= 1) return;
  for (int l = 0; list[l] >= 0; l++) {
    int texture = billboard_at(list[l])->texture;
    int found = -1;
    // The search stops at the end mark and looks at most lookahead - 1 entries ahead; just the
    // first match is tried.
    for (int m = 1; m < lookahead && list[l + m - 1] >= 0 && list[l + m] >= 0; m++)
      if (billboard_at(list[l + m])->texture == texture) {
        found = m;
        break;
      }
    // No match, or the match already follows directly.
    if (found < 2) continue;
    Footprint moving = footprint(billboard_at(list[l + found]), eye, right);
    int blocked = 0;
    // The moved quad will now be drawn before the ones it skips. If it overlapped one of them on
    // screen, the blending order between the two would be reversed.
    for (int k = 1; k < found && !blocked; k++)
      blocked = overlap(moving, footprint(billboard_at(list[l + k]), eye, right));
    if (blocked) continue;
    int entry = list[l + found];
    // With A B C A, found is 3: B and C shift one place down and the second A lands behind the
    // first, giving A A B C.
    memmove(list + l + 2, list + l + 1, sizeof(int) * (size_t)(found - 1));
    list[l + 1] = entry;
  }
}

// Fills in how solid each rider is drawn: 1 whole, 0 not at all. Empty slots get 1, and callers
// check rider_table themselves.
void scene_rider_opacity(float opacity[MAX_RIDERS]) {
  int local = -1;
  for (int i = 0; i < MAX_RIDERS && local < 0; i++)
    if (rider_table[i] && rider_kinds[i] == RIDER_KIND_LOCAL) local = i;
  float fade = (float)ghost_fade_distance.value;
  for (int i = 0; i < MAX_RIDERS; i++) {
    opacity[i] = 1;
    Rider *r = rider_table[i];
    if (!r) continue;
    if (net_socket >= 0) {
      // Online, a remote rider whose last state is a second or more old is hidden instead of
      // standing frozen on the track. There is no distance fade online.
      if (rider_kinds[i] == RIDER_KIND_REMOTE && i != net_client_slot &&
          (race_tick - net_state_tick[i]) * TICK_SECONDS >= 1.0)
        opacity[i] = 0;
      continue;
    }
    if (local < 0 || rider_kinds[i] != RIDER_KIND_REMOTE) continue;
    V3 d = body_pos(r->bodies[BODY_FRAME]) - body_pos(rider_table[local]->bodies[BODY_FRAME]);
    // A ghost is invisible within half the fade distance and whole from the full distance on. With
    // 20 set, 10 units away gives 0, 15 gives 0.5 and 20 gives 1.
    float half = fade / 2;
    // No fade distance: a ghost is always drawn whole.
    opacity[i] = half > 0 ? clampf((v3_len(d) - half) / half, 0, 1) : 1;
  }
}

// Chooses the flagger pictures from the race state; it runs before anim_update and the billboard
// sort so that both see the new pictures and places.
void scene_update_flaggers(void) {
  if (first_lap_gate_count + normal_lap_gate_count == 0) return;
  if (start_flagger.billboard >= 0 && start_flagger.billboard < billboards.count) {
    double t = race_tick * TICK_SECONDS;
    // The signal time is cut to its whole second, and all the timings below count from there.
    double s = std::floor(race_signal_tick * TICK_SECONDS);
    const StartFlagger &f = start_flagger;
    double duration = f.walk_duration;
    // Share of the walk done, starting one second after s. A zero duration jumps from 0 to 1
    // instead of dividing by zero.
    float e = duration > 0 ? clampf((float)((t - (s + 1)) / duration), 0, 1) : (t >= s + 1);
    Billboard *b = billboard_at(f.billboard);
    b->x = f.walk_start[0] + e * (f.walk_end[0] - f.walk_start[0]);
    b->z = f.walk_start[2] + e * (f.walk_end[2] - f.walk_start[2]);
    // The y values of the walk are heights above the ground, so the flagger follows the terrain.
    b->y = (terrain ? terrain_height_at(terrain, b->x, b->z) : 0) + f.walk_start[1] +
           e * (f.walk_end[1] - f.walk_start[1]);
    // With s = 5 and a walk of 4 seconds: 5.05 shows picture 0, 5.2 picture 1, 5.7 picture 2, 7
    // picture 3 a quarter of the way along, and 10 picture 4.
    int which = t < s + 0.1 ? 0 : t < s + 0.4 ? 1 : t < s + 1 ? 2 : t >= s + 1 + duration ? 4 : 3;
    flagger_show(f.billboard, f.textures[which]);
  }
  if (lap_flagger.billboard >= 0 && lap_flagger.billboard < billboards.count &&
      race_order_count > 0) {
    // One gate is added, so the picture changes while the leader is still heading for the last
    // gate of a lap. With 10 first-lap and 8 normal-lap gates, 8 passed gives lap 0, 9 gives 1 and
    // 17 gives 2.
    int g = race_order[0].gates_passed + 1;
    int laps = g < first_lap_gate_count || normal_lap_gate_count <= 0
                   ? 0
                   : (g - first_lap_gate_count) / normal_lap_gate_count + 1;
    // The tests run from the finish backward, so in a short race the last-lap picture wins over
    // the half-way one.
    int which = laps >= race_finish_lap       ? 3
                : laps + 1 == race_finish_lap ? 2
                : laps == race_half_lap       ? 1
                                              : 0;
    flagger_show(lap_flagger.billboard, lap_flagger.textures[which]);
  }
  // Flags are rebuilt from nothing on each call, so one goes out as soon as no rider is down
  // there.
  for (int i = 0; i < checkpoint_count && checkpoints; i++) checkpoints[i].flagged = 0;
  int lap_entries = first_lap_gate_count + normal_lap_gate_count;
  for (int k = 0; k < race_order_count && checkpoints; k++) {
    int slot = race_order[k].slot;
    Rider *r = slot >= 0 && slot < MAX_RIDERS ? rider_table[slot] : nullptr;
    if (!r || !rider_is_down(r)) continue;
    // The number of gates passed is also the index of the gate the rider is heading for.
    int index = r->gates_passed;
    if (index >= first_lap_gate_count) {
      if (normal_lap_gate_count <= 0) continue;
      // lap_gates holds the first lap and then one normal lap, which repeats. With 10 and 8 gates,
      // 20 passed gives 10 + 10 % 8 = 12.
      index = first_lap_gate_count + (index - first_lap_gate_count) % normal_lap_gate_count;
    }
    if (index < 0 || index >= lap_entries) continue;
    int gate = lap_gates[index];
    // Entries may carry this offset on top of the gate number; it is removed to get the checkpoint
    // index.
    if (gate >= LAP_GATE_NO_SECTION) gate -= LAP_GATE_NO_SECTION;
    if (gate >= 0 && gate < checkpoint_count) checkpoints[gate].flagged = 1;
  }
  for (int i = 0; i < flaggers.count; i++) {
    const Flagger *f = (const Flagger *)grow_array_at(&flaggers, i);
    int alert = 0;
    for (int w : f->watched)
      if (w >= 0 && w < checkpoint_count && checkpoints && checkpoints[w].flagged) alert = 1;
    if (f->billboard >= 0 && f->billboard < billboards.count)
      billboard_at(f->billboard)->texture = alert ? f->alert_texture : f->normal_texture;
  }
}

// Draws the whole view from `eye`. hidden_slot is the rider whose own view this is: that bike is
// drawn in first person, or without its rider when hide_rider is set.
void scene_draw(const float eye[3], const float rotation[9], int hidden_slot) {
  shader_changes = 0;
  texture_changes = 0;
  model_vertices_drawn = 0;
  model_triangles_drawn = 0;
  billboards_drawn = 0;

  scene_update_flaggers();
  anim_update(race_tick);

  // Published before anything is drawn, because the terrain's rings and other drawing code work
  // from these copies.
  memcpy(camera_position, eye, sizeof(float) * 3);
  memcpy(camera_rotation, rotation, sizeof(float) * 9);
  if (terrain) {
    memcpy(terrain->camera, eye, sizeof(float) * 3);
    terrain->view_dir[0] = -rotation[2];
    terrain->view_dir[1] = -rotation[5];
    terrain->view_dir[2] = -rotation[8];
    if (terrain->heights) ground_update_rings(terrain);
  }

  camera_set_projection((float)viewport_width, (float)viewport_height);
  // The rows of the rotation are the camera axes: its transpose is the view.
  GLfloat view[16] = {rotation[0], rotation[1], rotation[2], 0, rotation[3], rotation[4],
                      rotation[5], 0, rotation[6], rotation[7], rotation[8], 0,
                      0, 0, 0, 1};
  // The row-major rotation is copied straight into OpenGL's column-major layout, which transposes
  // it. There is no translation yet, as the sky needs.
  glLoadMatrixf(view);
  if (gl_has_fragment_shader) shader_set_envmat(rotation);

  glEnable(GL_DEPTH_TEST);
  // The sky is drawn without regard to depth; the test stays enabled because OpenGL writes no
  // depth with it disabled.
  glDepthFunc(GL_ALWAYS);
  glDisable(GL_LIGHTING);
  glDisable(GL_ALPHA_TEST);
  glEnable(GL_CULL_FACE);
  glCullFace(GL_BACK);
  glFrontFace(GL_CCW);
  clear_frame();
  draw_sky();

  // Turned on after the sky, which therefore keeps its own colours.
  if (fog_density > 0) {
    glEnable(GL_FOG);
    glFogi(GL_FOG_MODE, GL_EXP2);
    glFogf(GL_FOG_DENSITY, fog_density);
    GLfloat colour[4] = {fog_color[0], fog_color[1], fog_color[2], 1};
    glFogfv(GL_FOG_COLOR, colour);
  }

  glTranslatef(-eye[0], -eye[1], -eye[2]);
  glDepthFunc(GL_LEQUAL);
  if (terrain && terrain->heights) ground_draw(terrain);

  set_sun();
  glDepthFunc(GL_LEQUAL);
  glEnable(GL_ALPHA_TEST);
  // Cut-out texels of 0.75 alpha or less are dropped, so they leave no depth behind on riders and
  // statues.
  glAlphaFunc(GL_GREATER, 0.75f);

  float opacity[MAX_RIDERS];
  scene_rider_opacity(opacity);
  auto mode_of = [&](int slot) {
    if (slot != hidden_slot) return (int)BIKE_DRAW_OUTSIDE;
    return hide_rider.value ? (int)BIKE_DRAW_NO_RIDER : (int)BIKE_DRAW_FIRST_PERSON;
  };
  draw_alpha = 1;
  for (int i = 0; i < MAX_RIDERS; i++)
    if (rider_table[i] && opacity[i] >= 1) bike_draw(rider_table[i], mode_of(i));

  scene_draw_statues(eye);
  // Must be off before the faded riders: at an opacity of 0.5 the test would reject them
  // completely.
  glDisable(GL_ALPHA_TEST);
  glDisable(GL_LIGHTING);

  scene_draw_billboards(eye, rotation);

  glEnable(GL_LIGHTING);
  // Faded riders come after everything solid and after the billboards, so those show through them.
  for (int i = 0; i < MAX_RIDERS; i++)
    if (rider_table[i] && opacity[i] < 1 && opacity[i] > 0) {
      draw_alpha = opacity[i];
      bike_draw(rider_table[i], mode_of(i));
    }
  // Put back to 1, since statues and solid riders take their alpha from it.
  draw_alpha = 1;
  glDisable(GL_LIGHTING);
  shader_use(SHADER_FIXED);

  if (debug_level == 2) draw_line_store(eye);

  glDisable(GL_FOG);
  // Flares are placed in eye space on the plane one unit ahead, so the view matrix must not apply.
  glLoadIdentity();
  glDepthFunc(GL_ALWAYS);
  scene_draw_flares(eye, rotation);
  glDepthFunc(GL_LEQUAL);
  glDisable(GL_BLEND);
}

// Draws the statues twice: first textured and lit, with normal and specular maps where shaders
// exist, then the chrome parts again with the sky's reflection added.
void scene_draw_statues(const float eye[3]) {
  int use_shaders = gl_has_fragment_shader;
  if (use_shaders) shader_use(SHADER_LIT);
  glEnable(GL_LIGHTING);
  glEnable(GL_LIGHT0);
  GLfloat material[4] = {1, 1, 1, draw_alpha};
  glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, material);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_TEXTURE_2D);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  int last_texture = -1, last_normal = -1, last_specular = -1;
  // Bit 1 marks unit 1 and bit 2 unit 2 as touched, so that just those are cleared afterwards.
  int used_units = 0;
  for (int i = 0; i < statues.count; i++) {
    Statue *s = (Statue *)grow_array_at(&statues, i);
    if (!s->model) continue;
    bind_counted(s->texture, &last_texture);
    if (use_shaders) {
      if (s->normal_map != last_normal) {
        active_unit(1);
        glBindTexture(GL_TEXTURE_2D, (GLuint)s->normal_map);
        if (s->normal_map) glEnable(GL_TEXTURE_2D); else glDisable(GL_TEXTURE_2D);
        // Unit 0 is made current again after each map, because bind_counted assumes the base
        // texture's unit.
        active_unit(0);
        last_normal = s->normal_map;
        used_units |= 1;
      }
      if (s->specular_map != last_specular) {
        active_unit(2);
        glBindTexture(GL_TEXTURE_2D, (GLuint)s->specular_map);
        if (s->specular_map) glEnable(GL_TEXTURE_2D); else glDisable(GL_TEXTURE_2D);
        active_unit(0);
        last_specular = s->specular_map;
        used_units |= 2;
      }
      shader_use(s->specular_map && s->normal_map ? SHADER_NORM_SPEC_LIT
                 : s->normal_map                  ? SHADER_NORM_LIT
                                                  : SHADER_LIT);
    }
    scene_draw_statue(s, eye, STATUE_PASS_PLAIN);
  }
  if (used_units & 2) {
    active_unit(2);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
  }
  if (used_units & 1) {
    active_unit(1);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
  }
  active_unit(0);

  // The sky's reflection added on the chrome.
  if (use_shaders) shader_use(SHADER_ENV);
  glDisable(GL_LIGHTING);
  // Adding light on top works because scene_draw's depth test lets equal depth pass, so the same
  // surface can be drawn a second time.
  glBlendFunc(GL_ONE, GL_ONE);
  glBindTexture(GL_TEXTURE_2D, (GLuint)sky_env_texture);
  texture_changes++;
  // Unit 1 was cleared above, so 0 describes it correctly here.
  last_normal = 0;
  for (int i = 0; i < statues.count; i++) {
    Statue *s = (Statue *)grow_array_at(&statues, i);
    if (!s->model || !model_has_reflective(s->model)) continue;
    if (use_shaders && s->normal_map != last_normal) {
      active_unit(1);
      glBindTexture(GL_TEXTURE_2D, (GLuint)s->normal_map);
      if (s->normal_map) glEnable(GL_TEXTURE_2D); else glDisable(GL_TEXTURE_2D);
      active_unit(0);
      shader_use(s->normal_map ? SHADER_NORM_ENV : SHADER_ENV);
      last_normal = s->normal_map;
    }
    scene_draw_statue(s, eye, STATUE_PASS_REFLECTIVE);
  }
  if (use_shaders && last_normal) {
    active_unit(1);
    glDisable(GL_TEXTURE_2D);
    active_unit(0);
  }
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glDisable(GL_BLEND);
  if (use_shaders) shader_use(SHADER_FIXED);
}

// Draws one statue for one pass. Both passes must get the same eye, or a turning statue would take
// another basis and its reflection would miss the surface.
void scene_draw_statue(Statue *s, const float eye[3], int pass) {
  float d[3] = {eye[0] - s->x, eye[1] - s->y, eye[2] - s->z};
  float d2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
  float detail = (float)model_detail.value;
  if (detail <= 10) {
    // The drawing distance grows with the square of the detail: 5 gives 500 units, 10 gives 2000.
    // Above 10 there is no limit.
    float reach = 20 * detail * detail;
    if (d2 > reach * reach) return;
  }
  float f = s->face_distance;
  // Beyond its face distance, adjusted by the level-of-detail bias and scale, a statue turns about
  // the vertical to face the eye. Squares avoid a root. The basis is stored, so on coming closer
  // the statue keeps the last direction; 0 means it never turns.
  if (f != 0 && (f - lod_bias) * (f - lod_bias) < lod_scale * lod_scale * d2) {
    float h = std::sqrt(d[0] * d[0] + d[2] * d[2]);
    // Straight above or below there is no direction to turn to, and the old basis stays.
    if (h > 0) {
      float rx = d[2] / h, rz = -d[0] / h, bx = d[0] / h, bz = d[2] / h;
      // Rows of the basis; its columns are right, up and back.
      float basis[9] = {rx, 0, bx, 0, 1, 0, rz, 0, bz};
      memcpy(s->basis, basis, sizeof basis);
    }
  }
  float position[3] = {s->x, s->y, s->z};
  const float *b = s->basis;
  GLfloat m[16] = {b[0], b[3], b[6], 0, b[1], b[4], b[7], 0, b[2], b[5], b[8], 0,
                   s->x, s->y, s->z, 1};
  glPushMatrix();
  glMultMatrixf(m);
  glColor4f(1, 1, 1, draw_alpha);
  if (pass == STATUE_PASS_REFLECTIVE)
    model_draw_reflective(s->model, eye, position, s->basis);
  else
    model_draw(s->model, eye, position, s->basis);
  glPopMatrix();
}

// Tests each flare against the finished picture, then draws the visible ones. All tests come
// before any drawing, since a drawn flare would brighten the pixels that later tests read.
void scene_draw_flares(const float eye[3], const float rotation[9]) {
  glLoadIdentity();
  if (flares.count <= 0 || !lens_flare.value) return;
  float hw = view_half_width, hh = view_half_height;
  V3 right = v3(rotation[0], rotation[3], rotation[6]);
  V3 up = v3(rotation[1], rotation[4], rotation[7]);
  V3 back = v3(rotation[2], rotation[5], rotation[8]);
  for (int i = 0; i < flares.count; i++) {
    Flare *f = (Flare *)grow_array_at(&flares, i);
    f->intensity = 0;
    V3 v = f->kind == FLARE_DIRECTION ? v3_from(f->vector) : v3_from(f->vector) - v3_from(eye);
    float x = v3_dot(v, right), y = v3_dot(v, up), z = -v3_dot(v, back);
    // Written as a negation so that a NaN is rejected along with points behind the eye. The half
    // sizes are those of the view one unit ahead.
    if (!(z > 0) || std::fabs(x) > z * hw || std::fabs(y) > z * hh) continue;
    float sx = x / z, sy = y / z;
    f->screen_x = sx;
    f->screen_y = sy;
    int px = (int)(clampf((sx + hw) / (2 * hw), 0, 1) * viewport_width);
    int py = (int)(clampf((sy + hh) / (2 * hh), 0, 1) * viewport_height);
    // A flare exactly on the right or top edge maps to the viewport size itself, one pixel too
    // far.
    if (px < 0 || py < 0 || px >= viewport_width || py >= viewport_height) continue;
    unsigned char rgb[3] = {0, 0, 0};
    glReadPixels(px, py, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, rgb);
    // The light counts as visible only where the picture is nearly white, each channel above 223.
    if (rgb[0] <= 223 || rgb[1] <= 223 || rgb[2] <= 223) continue;
    float depth = 0;
    glReadPixels(px, py, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
    // Turns the depth value back into a distance, scaled to 0 at the near plane of 0.25 and 1 at
    // the far plane of 5000. Depth 1 gives 1250 / 0.25 = 5000 and so 1.
    float linear = (1250 / (5000 - 4999.75f * depth) - 0.25f) / 4999.75f;
    // A flare in a direction needs nothing nearer than 0.4 of the range, about 2000 units; one at
    // a place needs nothing nearer than itself.
    float needed = f->kind == FLARE_DIRECTION ? 0.4f : clampf((z - 0.25f) / 4999.75f, 0, 1);
    if (linear < needed) continue;
    // Flares fade out over a border of 1/32 of the smaller half size, so they do not vanish at
    // once at the screen edge. With half sizes 1 and 0.75 the border is about 0.023, and 0.01 from
    // the edge gives 0.43.
    float m = (hw < hh ? hw : hh) / 32;
    auto edge = [m](float s, float half) {
      if (s < m - half) return clampf((s + half) / m, 0, 1);
      if (s > half - m) return clampf((half - s) / m, 0, 1);
      return 1.0f;
    };
    float fx = edge(sx, hw), fy = edge(sy, hh);
    f->intensity = fx < fy ? fx : fy;
  }
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE);
  glEnable(GL_TEXTURE_2D);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glDisable(GL_CULL_FACE);
  glDepthMask(GL_FALSE);
  for (int i = 0; i < flares.count; i++) {
    const Flare *f = (const Flare *)grow_array_at(&flares, i);
    if (f->intensity == 0) continue;
    int count = f->count < FLARE_ELEMENTS_MAX ? f->count : FLARE_ELEMENTS_MAX;
    for (int j = 0; j < count; j++) {
      float across = f->offsets[j][0], along = f->offsets[j][1];
      // Elements lie on the line through the flare and the screen centre: along 1 is the flare
      // itself, 0 the centre, and negative values the far side. With the flare at (0.4, 0.2),
      // along -0.5 gives (-0.2, -0.1). `across` shifts at right angles to that line.
      float cx = along * f->screen_x + across * f->screen_y;
      float cy = along * f->screen_y - across * f->screen_x;
      float s = f->sizes[j];
      glBindTexture(GL_TEXTURE_2D, (GLuint)f->textures[j]);
      glColor3f(f->intensity * f->colors[j][0], f->intensity * f->colors[j][1],
                f->intensity * f->colors[j][2]);
      glBegin(GL_QUADS);
      glTexCoord2f(0, 1), glVertex3f(cx - s, cy + s, -1);
      glTexCoord2f(0, 0), glVertex3f(cx - s, cy - s, -1);
      glTexCoord2f(1, 0), glVertex3f(cx + s, cy - s, -1);
      glTexCoord2f(1, 1), glVertex3f(cx + s, cy + s, -1);
      glEnd();
    }
  }
  glDepthMask(GL_TRUE);
  glEnable(GL_CULL_FACE);
  glDisable(GL_BLEND);
}
