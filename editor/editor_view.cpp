// The editor's frame: the track from straight above in an orthographic
// projection, the statues, the overlay of the current mode, the left panel
// and the pointer and status lines. Reads the editor state, changes none.
#include <GL/gl.h>

#include <cmath>
#include <cstdio>

#include "base/grow_array.h"
#include "base/settings.h"
#include "editor/editor.h"
#include "editor/editor_sculpt.h"
#include "gfx/font.h"
#include "gfx/gl_ext.h"
#include "gfx/mesh.h"
#include "gfx/shader.h"
#include "terrain/billboard.h"
#include "terrain/decal.h"
#include "terrain/ground.h"
#include "terrain/ground_texture.h"
#include "terrain/lighting.h"
#include "terrain/statue.h"
#include "terrain/terrain.h"
#include "terrain/timing_gates.h"

// editor_draw_ring steps its angle by pi / 32, so 64 steps make exactly one full turn. The count
// and that divisor have to change together, or the ring is left open or overlaps itself.
constexpr int RING_STEPS = 64;
constexpr int CIRCLE_SEGMENTS = 64;
// Ground texture level of the view: the block textures only.
constexpr int EDITOR_GROUND_LEVEL = 6;
// In decal mode the ring update runs this many times a frame at the current ground texture level.
// The other modes run it once at EDITOR_GROUND_LEVEL.
constexpr int EDITOR_DECAL_RING_UPDATES = 4;
constexpr float PROFILE_GRAPH_HEIGHT = 100;

// World distance from the pointer within which decal markers are drawn. It sizes both the square
// grid query and the circle test that follows it.
static const float EDITOR_DECAL_REACH = 100.0f;
static const float GATE_LABEL_SCALE = 25.0f;
// Distance between the samples of a curved profile segment in the graph. Straight segments need no
// samples between their end points.
static const float PROFILE_CURVE_STEP = 0.25f;

// Set by editor_draw before anything else is drawn and read by the handles, rings and markers.
// Until then it is zero, and a marker drawn with it would collapse to a point.
static float view_pick;  // the pick size of this frame

static void editor_draw_overlay(const float p[2]);
static void editor_draw_gates(void);
void editor_draw_ring(float x, float z, float radius, float width);
void editor_draw_arrow(float ring, float length, float width);
void editor_draw_gradient(void);
static void editor_draw_profile(void);
void editor_draw_billboard(const Billboard *b, float colour, float ring_colour);
void editor_draw_billboards(void);
void editor_draw_statue_markers(void);
void editor_draw_statue_models(void);
void editor_draw_tile_cursor(const float p[2]);
void editor_draw_decals(const float p[2]);
void editor_draw_tile_preview(int texture);
static void editor_draw_panel(const float p[2]);
static void editor_circle(float x, float z, float radius);
static void editor_handle(float x, float z, float grey, float black, float alpha);

// Draws in a fixed order: ground, statues, overlay, panel. The later layers rely on the matrices
// and depth state set by the earlier ones. Without a track or its heights it returns before
// touching any GL state, so the window is not even cleared.
void editor_draw(void) {
  Terrain *t = editor_track;
  const EditorScreen &s = editor_screen;
  if (!t || !t->heights) return;
  float p[2];
  editor_pointer_world(p);
  view_pick = editor_pick_size();

  // The terrain's camera goes to the pointer's ground position, not to the middle of the view,
  // with no view direction. It has to be in place before the ring update below. These fields keep
  // their new values after the frame, unlike ground_texture_level.
  t->camera[0] = p[0];
  t->camera[1] = 0;
  t->camera[2] = p[1];
  t->view_dir[0] = t->view_dir[1] = t->view_dir[2] = 0;
  int decals = editor_mode == EDITOR_MODE_DECALS;
  // The level is a global shared with the rest of the program, so it is put back once ground_draw
  // is done. Both the ring update and the draw have to run under the replaced value.
  int saved_level = ground_texture_level;
  if (!decals) ground_texture_level = EDITOR_GROUND_LEVEL;
  for (int i = 0; i < (decals ? EDITOR_DECAL_RING_UPDATES : 1); i++) ground_update_rings(t);

  float hw = s.view_half_width, hh = s.view_half_height;
  glViewport(0, 0, s.viewport_width, s.viewport_height);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(-hw, hw, -hh, hh, -1000, 1000);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  if (gl_has_fragment_shader) {
    static const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    shader_set_envmat(identity);
  }
  glEnable(GL_DEPTH_TEST);
  // GL_ALWAYS lets the ground through in drawing order and still writes its depth, which the
  // statues are tested against later. Disabling the depth test instead would stop the depth writes
  // too.
  glDepthFunc(GL_ALWAYS);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  // Turns the world so that +x points right, -z points up the screen and height points at the
  // viewer. This is why the overlay code negates whatever should rise on the screen.
  glRotatef(90, 1, 0, 0);
  glTranslatef(0, -1, 0);
  // At zoom 1 the track's extent fills the window height of 2 * hh. The visible height in world
  // units is extent / zoom, so an extent of 1024 at zoom 2 shows 512 units.
  float scale = 2 * editor_zoom * hh / t->extent;
  glScalef(scale, scale, scale);
  glTranslatef(-editor_view_x, 0, -editor_view_z);

  ground_draw(t);
  ground_texture_level = saved_level;

  // Statues, lit by the sun alone so their shapes read from above.
  glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, GL_TRUE);
  // The fourth component of 0 makes this a direction, not a position. GL transforms it by the
  // modelview matrix current at the glLightfv call, so the call has to come after the view
  // transform above.
  GLfloat sun[4] = {lighting.sun_vector[0], lighting.sun_vector[1], lighting.sun_vector[2], 0};
  GLfloat ambient[4] = {1, 1, 1, 1}, none[4] = {0, 0, 0, 1};
  glLightfv(GL_LIGHT0, GL_POSITION, sun);
  glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
  glLightfv(GL_LIGHT0, GL_DIFFUSE, none);
  glLightfv(GL_LIGHT0, GL_SPECULAR, none);
  // From here the statues are tested against the ground's depth and against one another. The alpha
  // test drops fragments below 0.75, so cut-out parts write neither colour nor depth.
  glDepthFunc(GL_LEQUAL);
  glEnable(GL_ALPHA_TEST);
  glAlphaFunc(GL_GEQUAL, 0.75f);
  editor_draw_statue_models();
  if (s.draw_statues) {
    // The eye handed to the callback is above the pointer by the visible world height: for an
    // extent of 1024 at zoom 2 it is 512 units up.
    float eye[3] = {p[0], t->extent / editor_zoom, p[1]};
    s.draw_statues(eye);
  }
  glDisable(GL_ALPHA_TEST);
  glDisable(GL_LIGHTING);
  // The overlay is drawn at height 0 while the ground has real heights. With GL_ALWAYS its lines
  // still show where the terrain rises above them.
  glDepthFunc(GL_ALWAYS);

  editor_draw_overlay(p);
  editor_draw_panel(p);
  glDisable(GL_BLEND);
  glDepthFunc(GL_LEQUAL);
  // The scene draws over the depth the frame before it left, and its sky has
  // no floor: below the horizon the editor's depth would hide the ground.
  glClear(GL_DEPTH_BUFFER_BIT);
}

// Draws what belongs to the current mode. The modes with their own picture return from the switch.
// The rest go on to the brush circles, with the gradient beneath them in the gradient painting
// modes.
static void editor_draw_overlay(const float p[2]) {
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_LIGHTING);
  switch (editor_mode) {
  case EDITOR_MODE_TIMING_GATE:
    editor_draw_gates();
    return;
  case EDITOR_MODE_GRADIENT_PLACEMENT:
    editor_draw_gradient();
    return;
  case EDITOR_MODE_GRADIENT_EDIT:
    // editor_draw_profile reads the first and the last point without a check, so an empty profile
    // has to be stopped here.
    if (editor_profile_count > 0) {
      editor_draw_gradient();
      editor_draw_profile();
    }
    return;
  case EDITOR_MODE_BILLBOARDS:
    editor_draw_billboards();
    return;
  case EDITOR_MODE_STATUES:
    editor_draw_statue_markers();
    return;
  case EDITOR_MODE_DECALS:
    editor_draw_decals(p);
    return;
  case EDITOR_MODE_SNAP:
    editor_draw_tile_cursor(p);
    return;
  default:
    break;
  }
  // Tests a range of enumerators, so the gradient painting modes must stay contiguous and in this
  // order in the enum. A mode inserted between the two ends would get the gradient as well.
  if (editor_mode >= EDITOR_MODE_GRADIENT_LINEAR_PAINT &&
      editor_mode <= EDITOR_MODE_GRADIENT_RADIAL_ADD)
    editor_draw_gradient();
  glDisable(GL_TEXTURE_2D);
  // editor_draw_gradient leaves blending on and the alpha at a quarter. Setting the colour again
  // makes the brush circles opaque.
  glColor4f(1, 1, 1, 1);
  float radius = editor_brush_radius();
  // The inner circle is the focus share of the brush radius: a focus of 0.5 with a radius of 20
  // draws it at 10. At zero focus it would shrink to a point, so it is left out.
  if (editor_focus > 0) editor_circle(p[0], p[1], editor_focus * radius);
  editor_circle(p[0], p[1], radius);
}

// Each gate is a half disc with its flat side through the gate's centre and its bulge in the
// gate's direction, with a handle at the centre, another at the tip of the bulge and its index as
// a label.
static void editor_draw_gates(void) {
  for (int i = 0; i < checkpoint_count; i++) {
    const Checkpoint &c = checkpoints[i];
    int selected = i == editor_selected_gate;
    // The angle is measured from +z towards +x, which is why x takes the sine and z the cosine
    // below. A direction of (1, 0) gives pi / 2, and the arc then runs from +z through +x to -z.
    float a = atan2f(c.dx, c.dz), w = c.half_width;
    float shade = selected ? 1.0f : 0.0f;
    glColor4f(shade, shade, shade, 1);
    glBegin(GL_LINE_LOOP);
    glVertex3f(c.x, 0, c.z);
    // The bound has a small slack because 32 additions of pi / 32 can round to just above the end
    // angle, which would lose the last point and slant the flat side.
    for (float th = a - (float)M_PI / 2; th <= a + (float)M_PI / 2 + 1e-4f;
         th += (float)M_PI / 32)
      glVertex3f(c.x + w * sinf(th), 0, c.z + w * cosf(th));
    glEnd();
    // The direction need not have unit length, so it is normalised here. A zero direction would
    // divide by zero; it puts the second handle on top of the first instead.
    float length = sqrtf(c.dx * c.dx + c.dz * c.dz);
    float ex = c.x + (length > 0 ? c.dx / length : 0) * w;
    float ez = c.z + (length > 0 ? c.dz / length : 0) * w;
    editor_handle(c.x, c.z, selected ? 0.0f : 0.5f, selected ? 1.0f : 0.0f, 1);
    editor_handle(ex, ez, selected ? 0.0f : 0.5f, selected ? 1.0f : 0.0f, 1);
    char label[16];
    snprintf(label, sizeof label, "%d", i);
    glPushMatrix();
    glTranslatef(c.x, 0, c.z);
    // Text is laid out in the xy plane. This turn lays it on the ground with its up direction
    // along -z, which is up on the screen.
    glRotatef(-90, 1, 0, 0);
    glScalef(GATE_LABEL_SCALE, GATE_LABEL_SCALE, GATE_LABEL_SCALE);
    text_draw_white(label);
    glPopMatrix();
    // The next gate's lines and handles need texturing off, whatever state the label left.
    glDisable(GL_TEXTURE_2D);
  }
}

void editor_draw_ring(float x, float z, float radius, float width) {
  float inner = radius - width / 2, outer = radius + width / 2;
  glBegin(GL_QUAD_STRIP);
  // The bound is inclusive because a quad strip does not close itself: step 64 repeats the pair of
  // points from step 0.
  for (int i = 0; i <= RING_STEPS; i++) {
    float a = (float)i * (float)M_PI / 32;
    glVertex3f(x + inner * sinf(a), 0, z + inner * cosf(a));
    glVertex3f(x + outer * sinf(a), 0, z + outer * cosf(a));
  }
  glEnd();
}

// In the object's own frame: the body ring at the origin, the turning ring
// `length` along -z, a stem between them ending in a head.
void editor_draw_arrow(float ring, float length, float width) {
  editor_draw_ring(0, 0, ring, width);
  editor_draw_ring(0, -length, ring, width);
  // The stem starts at the edge of the body ring and the tip touches the near edge of the turning
  // ring. For a ring of 0.5 and a length of 4 the stem runs from -0.5 to -2.5 and the head, one
  // unit long, ends at -3.5. The length has to exceed 2 * ring + 1, or the stem runs backwards.
  float from = -ring, head = -(length - ring) + 1.0f, tip = -(length - ring);
  glBegin(GL_QUADS);
  glVertex3f(-width / 2, 0, from);
  glVertex3f(width / 2, 0, from);
  glVertex3f(width / 2, 0, head);
  glVertex3f(-width / 2, 0, head);
  glEnd();
  glBegin(GL_TRIANGLES);
  glVertex3f(-0.5f, 0, head);
  glVertex3f(0.5f, 0, head);
  glVertex3f(0, 0, tip);
  glEnd();
}

void editor_draw_gradient(void) {
  float r = view_pick;
  // While the gradient is being placed it is opaque. In the other modes it is faded so that the
  // ground or the profile stays readable through it.
  float alpha = editor_mode == EDITOR_MODE_GRADIENT_PLACEMENT ? 1.0f : 0.25f;
  const float *p0 = editor_gradient_p0, *p1 = editor_gradient_p1;
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glDisable(GL_TEXTURE_2D);
  glColor4f(1, 1, 1, alpha);
  glBegin(GL_LINES);
  glVertex3f(p0[0], 0, p0[1]);
  glVertex3f(p1[0], 0, p1[1]);
  // A cross with arms of twice the pick size tells P0 from P1, as both ends get the same rings
  // below.
  glVertex3f(p0[0] - 2 * r, 0, p0[1]);
  glVertex3f(p0[0] + 2 * r, 0, p0[1]);
  glVertex3f(p0[0], 0, p0[1] - 2 * r);
  glVertex3f(p0[0], 0, p0[1] + 2 * r);
  glEnd();
  const float *ends[2] = {p0, p1};
  for (const float *q : ends) {
    glColor4f(0, 0, 0, alpha);
    editor_draw_ring(q[0], q[1], r / 2, r * 0.375f);
    glColor4f(1, 1, 1, alpha);
    editor_draw_ring(q[0], q[1], r / 2, r * 0.25f);
  }
  // The circle round P0 passes through the selected profile point when one is being edited, and
  // through P1 otherwise. The index is checked because the selection may be out of range.
  float radius;
  int sel = editor_profile_selected;
  if (editor_mode == EDITOR_MODE_GRADIENT_EDIT && sel >= 0 && sel < editor_profile_count)
    radius = editor_profile[sel].distance;
  else
    radius = sqrtf((p1[0] - p0[0]) * (p1[0] - p0[0]) + (p1[1] - p0[1]) * (p1[1] - p0[1]));
  glColor4f(1, 1, 1, 0.25f);
  editor_circle(p0[0], p0[1], radius);
}

// The profile as a graph at P0: distance to the right, height upwards.
static void editor_draw_profile(void) {
  // Needs at least one point, which the caller checks. Points are expected in ascending distance:
  // the first and last bound the background and the grid, and the curve sampling runs from one
  // point to the next.
  int count = editor_profile_count;
  float ox = editor_gradient_p0[0], oz = editor_gradient_p0[1];
  float first = editor_profile[0].distance, last = editor_profile[count - 1].distance;
  glPushMatrix();
  glTranslatef(ox, 0, oz);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glColor4f(1, 1, 1, 0.25f);
  glBegin(GL_QUADS);
  glVertex3f(first, 0, 0);
  glVertex3f(last, 0, 0);
  glVertex3f(last, 0, -PROFILE_GRAPH_HEIGHT);
  glVertex3f(first, 0, -PROFILE_GRAPH_HEIGHT);
  glEnd();
  // Two grids share one loop, the coarse one stronger than the fine one. Every fourth fine line
  // falls on a coarse one and comes out darker.
  struct {
    float step, alpha;
  } grids[2] = {{10.0f, 0.25f}, {2.5f, 0.0625f}};
  glBegin(GL_LINES);
  for (const auto &g : grids) {
    glColor4f(0, 0, 0, g.alpha);
    for (float h = 0; h <= PROFILE_GRAPH_HEIGHT + 1e-3f; h += g.step) {
      glVertex3f(first, 0, -h);
      glVertex3f(last, 0, -h);
    }
    // Starts at the first multiple of the step inside the graph, so the lines mark round
    // distances. With a first distance of 3 and a step of 2.5 they start at 5.
    for (float d = ceilf(first / g.step) * g.step; d <= last; d += g.step) {
      glVertex3f(d, 0, 0);
      glVertex3f(d, 0, -PROFILE_GRAPH_HEIGHT);
    }
  }
  glEnd();
  glColor4f(0, 0, 0, 1);
  // The outline starts on the base line at the first distance, follows the profile and comes down
  // at the last distance. The line loop draws the base itself.
  glBegin(GL_LINE_LOOP);
  glVertex3f(first, 0, 0);
  for (int i = 0; i < count; i++) {
    glVertex3f(editor_profile[i].distance, 0, -editor_profile[i].height);
    // The kind of point i describes the segment from i to i + 1, so the last point has none to
    // sample. A curve between 2 and 3 gets extra vertices at 2.25, 2.5 and 2.75.
    if (i + 1 < count && editor_profile_kind[i] == PROFILE_CURVE)
      for (float d = editor_profile[i].distance + PROFILE_CURVE_STEP;
           d < editor_profile[i + 1].distance; d += PROFILE_CURVE_STEP)
        glVertex3f(d, 0, -editor_profile_value(d));
  }
  glVertex3f(last, 0, 0);
  glEnd();
  glPopMatrix();
  // The graph's translation has been popped, so the handles are placed in world coordinates: P0 is
  // added to the distance, and the height is subtracted from z to go up the screen.
  for (int i = 0; i < count; i++) {
    int selected = i == editor_profile_selected;
    editor_handle(ox + editor_profile[i].distance, oz - editor_profile[i].height,
                  selected ? 0.0f : 0.5f, selected ? 1.0f : 0.0f, 1);
  }
}

// The outer circle has a diameter of aspect times height: an aspect of 2 and a height of 5 give a
// radius of 5. The rings at the centre have the pick size instead.
void editor_draw_billboard(const Billboard *b, float colour, float ring_colour) {
  float r = view_pick;
  glColor4f(colour, colour, colour, 1);
  editor_circle(b->x, b->z, b->aspect * b->height / 2);
  glColor4f(ring_colour, ring_colour, ring_colour, 1);
  editor_draw_ring(b->x, b->z, r / 2, r * 0.375f);
  glColor4f(colour, colour, colour, 1);
  editor_draw_ring(b->x, b->z, r / 2, r * 0.25f);
}

void editor_draw_billboards(void) {
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_BLEND);
  // Entries before first_user_billboard get no marker. The selected one is drawn a second time
  // after the loop, so its white circle lies over its neighbours.
  for (int i = first_user_billboard; i < billboards.count; i++)
    editor_draw_billboard((const Billboard *)grow_array_at(&billboards, i), 0, 0.5f);
  int sel = editor_selected_billboard;
  if (sel >= 0 && sel < billboards.count)
    editor_draw_billboard((const Billboard *)grow_array_at(&billboards, sel), 1, 0);
}

// An object's marker: a grey arrow (black when selected) of size r turned
// to the object's angle, with a black (white) inner arrow.
static void editor_draw_marker(float x, float z, float angle, float r, int selected) {
  // The arrow points along -z at angle 0 and along -x at pi / 2. It is built in units of r, so the
  // turning ring's centre ends up 4r from the object.
  glPushMatrix();
  glTranslatef(x, 0, z);
  glRotatef(angle * 180.0f / (float)M_PI, 0, 1, 0);
  glScalef(r, r, r);
  float grey = selected ? 0.0f : 0.5f, top = selected ? 1.0f : 0.0f;
  glColor4f(grey, grey, grey, 1);
  editor_draw_arrow(0.5f, 4, 0.375f);
  glColor4f(top, top, top, 1);
  editor_draw_arrow(0.5f, 4, 0.25f);
  glPopMatrix();
}

void editor_draw_statue_markers(void) {
  float r = view_pick;
  for (int i = 0; i < statues.count; i++) {
    const Statue *s = (const Statue *)grow_array_at(&statues, i);
    editor_draw_marker(s->x, s->z, s->angle, r, i == editor_selected_statue);
  }
}

void editor_draw_statue_models(void) {
  // Wires are drawn in plain black, so lighting and texturing must be off. A statue without a
  // model is skipped here but still gets its marker in statue mode.
  glDisable(GL_LIGHTING);
  glDisable(GL_TEXTURE_2D);
  glColor4f(0, 0, 0, 1);
  for (int i = 0; i < statues.count; i++) {
    const Statue *s = (const Statue *)grow_array_at(&statues, i);
    if (!s->model) continue;
    const float *b = s->basis;
    // The basis is stored row by row while glMultMatrixf reads columns, hence the steps of three
    // through it. The last four values are the statue's position.
    GLfloat m[16] = {b[0], b[3], b[6], 0, b[1], b[4], b[7], 0,
                     b[2], b[5], b[8], 0, s->x, s->y, s->z, 1};
    glPushMatrix();
    glMultMatrixf(m);
    model_draw_wire(s->model);
    glPopMatrix();
  }
}

void editor_draw_tile_cursor(const float p[2]) {
  const Terrain *t = editor_track;
  // Doubles the cell size until it reaches the strength: a cell of 2 with a strength of 10 goes 2,
  // 4, 8, 16. The cell size must be above zero, or the loop would not end.
  float g = t->cell_size;
  while (g < editor_strength) g *= 2;
  // floorf, not a cast, keeps negative positions in their own square: at -3 with a size of 16 the
  // square starts at -16, not at 0.
  float x0 = floorf(p[0] / g) * g, z0 = floorf(p[1] / g) * g;
  glDisable(GL_TEXTURE_2D);
  glColor4f(1, 1, 1, 1);
  glBegin(GL_LINE_LOOP);
  glVertex3f(x0, 0, z0);
  glVertex3f(x0 + g, 0, z0);
  glVertex3f(x0 + g, 0, z0 + g);
  glVertex3f(x0, 0, z0 + g);
  glEnd();
}

void editor_draw_decals(const float p[2]) {
  Terrain *t = editor_track;
  if (!t->decals.data) return;
  float reach = EDITOR_DECAL_REACH, r = view_pick;
  // The query covers a square round the pointer and its result holds indices into the track's
  // decals, not the decals themselves. A null result draws nothing.
  const GrowArray *near =
      decal_grid_query(t, p[0] - reach, p[1] - reach, p[0] + reach, p[1] + reach);
  if (!near) return;
  glDisable(GL_TEXTURE_2D);
  for (int k = 0; k < near->count; k++) {
    int i = ((const int *)near->data)[k];
    const Decal *d = (const Decal *)grow_array_at(&t->decals, i);
    if (!d) continue;
    float dx = d->x - p[0], dz = d->z - p[1];
    // Cuts the corners off the square. A decal 80 units away on both axes is inside the query, but
    // 12800 is above 10000, so it is skipped.
    if (dx * dx + dz * dz > reach * reach) continue;
    editor_draw_marker(d->x, d->z, d->angle, r, i == editor_selected_decal);
  }
}

// Draws a unit square at the current origin, so the caller sets its place. It leaves texturing and
// blending off and the texture environment at GL_MODULATE.
void editor_draw_tile_preview(int texture) {
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, (GLuint)texture);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
  glDisable(GL_LIGHTING);
  glDisable(GL_BLEND);
  glBegin(GL_QUADS);
  // The t coordinate runs downwards, so the first row of the texture image appears at the top of
  // the square.
  glTexCoord2f(0, 1);
  glVertex2f(0, 0);
  glTexCoord2f(1, 1);
  glVertex2f(1, 0);
  glTexCoord2f(1, 0);
  glVertex2f(1, 1);
  glTexCoord2f(0, 0);
  glVertex2f(0, 1);
  glEnd();
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glDisable(GL_TEXTURE_2D);
}

static void editor_draw_panel(const float p[2]) {
  const EditorScreen &s = editor_screen;
  const Terrain *t = editor_track;
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glTranslatef(-s.view_half_width, -s.view_half_height, -1);
  // One panel unit is a sixteenth of the half height, so 32 units span the window from bottom to
  // top. The origin is the lower left corner.
  float unit = s.view_half_height * 0.0625f;
  glScalef(unit, unit, unit);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glDisable(GL_TEXTURE_2D);
  glBegin(GL_QUADS);
  glColor4f(0, 0, 0, 0.5f);
  glVertex2f(0, 0);
  glVertex2f(EDITOR_PANEL_COLUMNS, 0);
  glVertex2f(EDITOR_PANEL_COLUMNS, EDITOR_PANEL_ROWS);
  glVertex2f(0, EDITOR_PANEL_ROWS);
  // A second quad fades the panel's right edge from half black to clear over a quarter of a
  // column. GL blends the alpha set at its corners.
  glVertex2f(EDITOR_PANEL_COLUMNS, 0);
  glColor4f(0, 0, 0, 0);
  glVertex2f(EDITOR_PANEL_COLUMNS + 0.25f, 0);
  glVertex2f(EDITOR_PANEL_COLUMNS + 0.25f, EDITOR_PANEL_ROWS);
  glColor4f(0, 0, 0, 0.5f);
  glVertex2f(EDITOR_PANEL_COLUMNS, EDITOR_PANEL_ROWS);
  glEnd();

  int row = 0;
  // Rows count from the top while y grows upwards, so row 0 is placed at EDITOR_PANEL_ROWS - 1.
  // The matrix stays pushed and the caller has to pop it.
  auto line_at = [&](int r) {
    glPushMatrix();
    glTranslatef(0.25f, (float)(EDITOR_PANEL_ROWS - 1 - r), 0);
  };
  // The row number doubles as the mode number. The rows below are fixed from 16 on, so more than
  // 16 modes would run into them.
  for (; row < EDITOR_MODE_COUNT; row++) {
    line_at(row);
    text_draw_shadow(1, 1, 1, row == editor_mode ? 1.0f : 0.5f, editor_mode_names[row]);
    glPopMatrix();
  }
  char text[160];
  auto row_text = [&](int r, const char *line) {
    line_at(r);
    text_draw_shadow_white(line);
    glPopMatrix();
  };
  snprintf(text, sizeof text, "SubMode - %s", editor_submode_names[editor_submode]);
  row_text(16, text);
  row_text(17, "Save");
  snprintf(text, sizeof text, "Zoom - %.2f", editor_zoom);
  row_text(18, text);
  snprintf(text, sizeof text, "Strength - %.2f", editor_strength);
  row_text(19, text);
  snprintf(text, sizeof text, "Focus - %.2f", editor_focus);
  row_text(20, text);
  snprintf(text, sizeof text, "Radius - %.2f", editor_brush_radius());
  row_text(21, text);
  int next = 22;
  if (editor_mode == EDITOR_MODE_BILLBOARDS) {
    snprintf(text, sizeof text, "Spacing - %5.2f", editor_billboard_spacing);
    row_text(next++, text);
    int sel = editor_selected_billboard;
    if (sel >= 0 && sel < billboards.count) {
      const Billboard *b = (const Billboard *)grow_array_at(&billboards, sel);
      snprintf(text, sizeof text, "Height - %5.2f", b->height_offset);
      row_text(next++, text);
      row_text(next++, b->texture_name ? b->texture_name : "[none]");
    } else {
      row_text(next++, "[none]");
    }
  } else if (editor_mode == EDITOR_MODE_GRADIENT_EDIT) {
    int sel = editor_profile_selected;
    int valid = sel >= 0 && sel < editor_profile_count;
    row_text(next++, valid && editor_profile_kind[sel] == PROFILE_CURVE ? "Segment type: Curve"
                                                                        : "Segment type: Line");
    if (valid) {
      // A straight segment's slope is its own; a curve's the one at the point.
      float slope = editor_profile_slope(sel);
      // The slope is taken to the next point: from distance 10, height 2 to distance 14, height 4
      // it is 0.5. Two points at the same distance give 0 instead of a division by zero. The last
      // point has no next one and keeps the slope computed above.
      if (editor_profile_kind[sel] != PROFILE_CURVE && sel + 1 < editor_profile_count) {
        float d = editor_profile[sel + 1].distance - editor_profile[sel].distance;
        slope = d != 0 ? (editor_profile[sel + 1].height - editor_profile[sel].height) / d : 0;
      }
      snprintf(text, sizeof text, "Slope: %.3f", slope);
      row_text(next++, text);
      snprintf(text, sizeof text, "Height: %.2f", editor_profile[sel].height);
      row_text(next++, text);
    }
  } else if (editor_mode == EDITOR_MODE_TILEMAP) {
    int type = editor_tile_type;
    if (type >= 0 && type < t->tile_count && t->tile_texture[type]) {
      glPushMatrix();
      glTranslatef(0.5f, (float)(EDITOR_PANEL_ROWS - 1 - next) - 0.5f, 0);
      editor_draw_tile_preview(t->tile_texture[type]);
      glPopMatrix();
      // The preview switched blending off, and the text rows after it are drawn with blending on.
      glEnable(GL_BLEND);
    }
    next++;
  } else if (editor_mode == EDITOR_MODE_DECALS) {
    snprintf(text, sizeof text, "Spacing: %3.3f", editor_decal_spacing);
    row_text(next++, text);
    snprintf(text, sizeof text, "Orientation: %s", decal_orient_names[editor_decal_orient]);
    row_text(next++, text);
  }
  // The mode's own rows start at 22 and take up to three, so the pointer line stays at row 25 and
  // the status at 26 as the mode or the selection changes.
  next = next < 25 ? 25 : next;
  snprintf(text, sizeof text, "%.2f %.2f %.2f", p[0], terrain_height_at(t, p[0], p[1]), p[1]);
  row_text(next++, text);
  row_text(next, editor_status ? editor_status : "");
}

// A circle of 64 segments on the ground plane.
static void editor_circle(float x, float z, float radius) {
  // A line loop closes itself, so the last index is left out, unlike in editor_draw_ring. The line
  // keeps its thickness in pixels at any zoom.
  glBegin(GL_LINE_LOOP);
  for (int i = 0; i < CIRCLE_SEGMENTS; i++) {
    float a = (float)i * 2.0f * (float)M_PI / CIRCLE_SEGMENTS;
    glVertex3f(x + radius * sinf(a), 0, z + radius * cosf(a));
  }
  glEnd();
}

// A handle: a wide ring in `grey`, a narrow one in `black` over it.
static void editor_handle(float x, float z, float grey, float black, float alpha) {
  float r = view_pick;
  glColor4f(grey, grey, grey, alpha);
  editor_draw_ring(x, z, r / 2, r * 0.375f);
  glColor4f(black, black, black, alpha);
  editor_draw_ring(x, z, r / 2, r * 0.25f);
}
