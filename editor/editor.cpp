// The editor's state, its keys and pointer buttons, the left panel, the
// per-step dispatch to the editing tools, the undo ring and the status line.
#include "editor/editor.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/mem.h"
#include "editor/editor_object.h"
#include "editor/editor_save.h"
#include "editor/editor_sculpt.h"
#include "editor/editor_tile.h"
#include "terrain/billboard.h"
#include "terrain/shading.h"
#include "terrain/terrain.h"

EditorScreen editor_screen;

// Borrowed from terrain, so editor_free only clears it. Null means there is nothing to edit, and
// editor_key and editor_tick then return at once.
Terrain *editor_track;
// The heights as the last snapshot or undo left them, samples * samples floats owned by the
// editor.
float *editor_ref_heights;
// While this is 0, editor_snapshot does nothing, so repeated calls do not fill the ring with equal
// levels. Code that changes the heights or the shading has to set it for the change to become an
// undo level.
int editor_heights_changed;
// World position at the middle of the viewport.
float editor_view_x, editor_view_z;
// At 1 the viewport's height spans the whole track extent; at 2 it spans half.
float editor_zoom;
int editor_button_down;
int editor_panning;
// Cursor position in pixels at the last pan step, not a world position.
float editor_pan_anchor[2];
// Steps since the button went down, used to pace the brushes.
int editor_tick_count;
int editor_mode;
int editor_submode;
// In screen pixels; editor_brush_radius turns it into world units.
float editor_radius;
float editor_focus;
float editor_strength;
int editor_selected_gate;
int editor_drag;
float editor_smudge_anchor[2];
float editor_gradient_p0[2], editor_gradient_p1[2];
ProfilePoint editor_profile[PROFILE_MAX_POINTS];
uint8_t editor_profile_kind[PROFILE_MAX_POINTS];
int editor_profile_count;
int editor_profile_selected;
int editor_selected_billboard, editor_last_billboard;
float editor_billboard_spacing;
int editor_selected_statue;
int editor_tile_type;
int editor_selected_decal;
int editor_decal_orient;
float editor_decal_spacing;
UndoSlot editor_undo[EDITOR_UNDO_LEVELS];
// The slot the next snapshot writes, so the newest level is the one before it.
int editor_undo_index;
// Counts the newest level too, so undo needs at least 2: one to drop and one to restore.
int editor_undo_count;
// Holds a string literal or editor_key_message. The pointer is kept after the call that set it, so
// it must not point at a local buffer.
const char *editor_status = "OK";
char editor_key_message[EDITOR_KEY_MESSAGE_SIZE];

// The array is sized by EDITOR_MODE_COUNT, so a mode added without a name here leaves a null
// pointer at the end.
const char *const editor_mode_names[EDITOR_MODE_COUNT] = {
    "Raise",
    "Lower",
    "Smooth",
    "Smudge",
    "Snap",
    "Gradient Linear Paint",
    "Gradient Linear Add",
    "Gradient Radial Paint",
    "Gradient Radial Add",
    "Gradient Placement",
    "Gradient Edit",
    "Timing Gate",
    "Billboards",
    "Statues",
    "Tilemap Edit",
    "Decals",
};
const char *const editor_submode_names[EDITOR_SUBMODE_COUNT] = {"Assign", "Raise Only",
                                                                "Lower Only"};
const char *const decal_orient_names[DECAL_ORIENT_COUNT] = {"Copy", "Random", "Flow", "Flow2",
                                                            "Uphill"};

// The digit keys '1' .. '9' choose these modes.
static const int editor_digit_modes[9] = {
    EDITOR_MODE_SMOOTH,
    EDITOR_MODE_SNAP,
    EDITOR_MODE_GRADIENT_LINEAR_PAINT,
    EDITOR_MODE_GRADIENT_LINEAR_ADD,
    EDITOR_MODE_GRADIENT_RADIAL_PAINT,
    EDITOR_MODE_GRADIENT_RADIAL_ADD,
    EDITOR_MODE_GRADIENT_PLACEMENT,
    EDITOR_MODE_GRADIENT_EDIT,
    EDITOR_MODE_TIMING_GATE,
};

enum {
  EDITOR_CHAR_LAST = 0xff,
  EDITOR_CHAR_BACKSPACE = 8,
  EDITOR_CHAR_DELETE = 127,
  // Panel columns from this one on step a value up, those before it down.
  EDITOR_PANEL_UP_COLUMN = 6,
};

static const float EDITOR_ZOOM_IN = 1.5f;
static const float EDITOR_ZOOM_OUT = 0.6666667f;
static const float EDITOR_PAN_FRACTION = 0.25f;
static const float EDITOR_DECAL_WIPE_RADIUS = 50.0f;

static void editor_set_mode(int mode);
static void editor_button(int down);
static int editor_character(int c);
static int editor_brush_mode(int mode);
static float editor_clampf(float v, float lo, float hi);

// Resets the view and the tools, allocates the undo buffers and records the starting terrain as
// the first undo level. Without heights it leaves editor_track null and allocates nothing. The
// buffer pointers are overwritten unfreed, so editor_free must come between two calls.
void editor_init(void) {
  Terrain *t = terrain;
  editor_track = t;
  if (!t || !t->heights) {
    editor_track = nullptr;
    return;
  }
  float extent = t->extent;
  editor_view_x = editor_view_z = extent / 2;
  editor_zoom = 1;
  editor_button_down = 0;
  editor_panning = 0;
  editor_pan_anchor[0] = editor_pan_anchor[1] = 0;
  editor_tick_count = 0;
  editor_mode = EDITOR_MODE_RAISE;
  editor_submode = EDITOR_SUBMODE_ASSIGN;
  editor_radius = 64;
  editor_focus = 0.125f;
  editor_strength = 8;
  editor_selected_gate = -1;
  editor_drag = 0;
  editor_smudge_anchor[0] = editor_smudge_anchor[1] = 0;
  editor_gradient_p0[0] = extent / 2;
  editor_gradient_p0[1] = extent / 2;
  editor_gradient_p1[0] = 0.6f * extent;
  editor_gradient_p1[1] = extent / 2;
  editor_profile_count = 0;
  editor_profile_selected = -2;
  editor_selected_billboard = 0;
  editor_last_billboard = -1;
  editor_billboard_spacing = 1;
  editor_selected_statue = 0;
  editor_tile_type = 0;
  editor_selected_decal = 0;
  editor_decal_orient = DECAL_ORIENT_FLOW;
  editor_decal_spacing = 0.75f;
  editor_key_message[0] = 0;

  // Widened before multiplying so that a large grid does not overflow int. A level costs 7 bytes a
  // sample: 4 of height and 3 of shading.
  size_t count = (size_t)t->samples * t->samples;
  editor_ref_heights = (float *)mem_alloc(count * sizeof(float));
  for (UndoSlot &slot : editor_undo) {
    slot.shading = (uint8_t *)mem_alloc(count * 3);
    slot.heights = (float *)mem_alloc(count * sizeof(float));
  }
  editor_undo_index = 0;
  editor_undo_count = 0;
  // Set by hand, as editor_snapshot would otherwise skip the unedited terrain and leave the first
  // stroke nothing to go back to.
  editor_heights_changed = 1;
  editor_snapshot();
  editor_status = "OK";
}

// May be called twice or after an init that found no terrain: the pointers are then null, which
// free accepts.
void editor_free(void) {
  free(editor_ref_heights);
  editor_ref_heights = nullptr;
  for (UndoSlot &slot : editor_undo) {
    free(slot.shading);
    free(slot.heights);
    slot.shading = nullptr;
    slot.heights = nullptr;
  }
  editor_track = nullptr;
}

// Returns 1 when the editor used the key. Codes 0 to 255 are typed characters and act on the press
// alone; the pointer buttons and arrows are compared with the codes in editor_screen.keys, where 0
// means not bound.
int editor_key(int code, int down) {
  if (!editor_track) return 0;
  const int *keys = editor_screen.keys;
  if (code <= EDITOR_CHAR_LAST && code >= 0) {
    if (!down) return 0;
    if (isprint(code))
      snprintf(editor_key_message, sizeof editor_key_message, "Pressed 0x%02x ('%c')", code,
               code);
    else
      snprintf(editor_key_message, sizeof editor_key_message, "Pressed 0x%02x", code);
    editor_status = editor_key_message;
    return editor_character(code);
  }
  if (keys[EDITOR_KEY_CURSOR_LEFT] && code == keys[EDITOR_KEY_CURSOR_LEFT]) {
    // Releases are passed on as well, since the release is what ends a stroke and saves it.
    editor_button(down);
    return 1;
  }
  if (keys[EDITOR_KEY_CURSOR_RIGHT] && code == keys[EDITOR_KEY_CURSOR_RIGHT]) {
    // Only starts or stops the pan; editor_tick moves the view.
    editor_panning = down != 0;
    if (down) {
      editor_pan_anchor[0] = (float)editor_screen.cursor_x;
      editor_pan_anchor[1] = (float)editor_screen.cursor_y;
    }
    return 1;
  }
  // A quarter of the visible height: with extent 1000 and zoom 2, 500 units are visible and a
  // press moves 125.
  float step = editor_track->extent / editor_zoom * EDITOR_PAN_FRACTION;
  struct {
    int key;
    float *value;
    float delta;
  } arrows[] = {{EDITOR_KEY_LEFT, &editor_view_x, -step},
                {EDITOR_KEY_RIGHT, &editor_view_x, step},
                {EDITOR_KEY_UP, &editor_view_z, -step},
                {EDITOR_KEY_DOWN, &editor_view_z, step}};
  for (const auto &arrow : arrows) {
    if (!keys[arrow.key] || code != keys[arrow.key]) continue;
    if (!down) return 0;
    *arrow.value += arrow.delta;
    return 1;
  }
  return 0;
}

void editor_tick(void) {
  if (!editor_track) return;
  if (editor_button_down) {
    // True on the press's first step and every EDITOR_BRUSH_STEPS steps after it, which sets how
    // fast a held brush builds up. The dragging tools below run on every step instead, so they
    // keep up with the cursor.
    int first = editor_tick_count % EDITOR_BRUSH_STEPS == 0;
    switch (editor_mode) {
    case EDITOR_MODE_RAISE:
    case EDITOR_MODE_LOWER:
    case EDITOR_MODE_SMOOTH:
    case EDITOR_MODE_SMUDGE:
    case EDITOR_MODE_GRADIENT_LINEAR_PAINT:
    case EDITOR_MODE_GRADIENT_LINEAR_ADD:
    case EDITOR_MODE_GRADIENT_RADIAL_PAINT:
    case EDITOR_MODE_GRADIENT_RADIAL_ADD:
      if (first) editor_brush_apply();
      break;
    case EDITOR_MODE_SNAP:
      if (editor_tick_count % EDITOR_SNAP_STEPS == 0) editor_snap_apply();
      break;
    case EDITOR_MODE_GRADIENT_PLACEMENT:
      editor_gradient_step();
      break;
    case EDITOR_MODE_GRADIENT_EDIT:
      editor_profile_step();
      break;
    case EDITOR_MODE_TIMING_GATE:
      editor_gate_step();
      break;
    case EDITOR_MODE_BILLBOARDS:
      editor_billboard_step();
      break;
    case EDITOR_MODE_STATUES:
      editor_statue_step();
      break;
    case EDITOR_MODE_TILEMAP:
      if (first) {
        float p[2];
        editor_pointer_world(p);
        editor_tile_paint(p[0], p[1], editor_brush_radius());
      }
      break;
    case EDITOR_MODE_DECALS:
      editor_drag_decal();
      break;
    default:
      break;
    }
    editor_tick_count++;
  }
  if (editor_panning) {
    float k = editor_pixel_size();
    float px = (float)editor_screen.cursor_x, py = (float)editor_screen.cursor_y;
    // The view moves against the cursor, which keeps the grabbed ground under it: 10 pixels to the
    // right at 0.5 units a pixel lowers editor_view_x by 5.
    editor_view_x += (editor_pan_anchor[0] - px) * k;
    editor_view_z += (editor_pan_anchor[1] - py) * k;
    // The anchor follows the cursor; left at the press point, the same offset would be added again
    // on each step.
    editor_pan_anchor[0] = px;
    editor_pan_anchor[1] = py;
  }
}

// Turns the cursor into a panel cell and carries out that row's action. Returns 0 only when the
// click misses the panel or the screen sizes are not set, and editor_button then starts a tool. An
// unused row still returns 1, so a click there does not edit the ground behind the panel.
int editor_panel_click(void) {
  const EditorScreen &s = editor_screen;
  if (s.viewport_width <= 0 || s.viewport_height <= 0 || !(s.view_half_height > 0)) return 0;
  float aspect = s.view_half_width / s.view_half_height;
  // The aspect factor measures columns in units of row height, so the panel keeps its proportions
  // in a wide window.
  float column = floorf((float)s.cursor_x / (float)s.viewport_width * aspect * EDITOR_PANEL_ROWS);
  float row = floorf((float)s.cursor_y / (float)s.viewport_height * EDITOR_PANEL_ROWS);
  if (column < 0 || row < 0 || column > EDITOR_PANEL_COLUMNS) return 0;
  int r = (int)row;
  int up = column >= (float)EDITOR_PANEL_UP_COLUMN;
  float extent = editor_track->extent;
  if (r < EDITOR_MODE_COUNT) {
    editor_set_mode(r);
    return 1;
  }
  // These row numbers are literals that follow the 16 mode rows. If EDITOR_MODE_COUNT grows past
  // 16, the test above takes row 16 and the numbers here have to move.
  switch (r) {
  case 16:
    editor_submode = (editor_submode + 1) % EDITOR_SUBMODE_COUNT;
    break;
  case 17:
    editor_save();
    break;
  case 18:
    editor_zoom *= up ? EDITOR_ZOOM_IN : EDITOR_ZOOM_OUT;
    break;
  case 19:
    // Doubles or halves, so 8 becomes 16 or 4, and never exceeds the track's extent.
    editor_strength = editor_clampf(editor_strength * (up ? 2.0f : 0.5f), 0, extent);
    break;
  case 20:
    editor_focus = editor_clampf(editor_focus + (up ? 0.125f : -0.125f), 0, 1);
    break;
  case 21:
    editor_radius = editor_clampf(editor_radius + (up ? 8.0f : -8.0f), 1, 64);
    break;
  case 22:
    // What this row and the next one do depends on the mode; in other modes the click has no
    // effect.
    if (editor_mode == EDITOR_MODE_BILLBOARDS)
      editor_billboard_spacing =
          editor_clampf(editor_billboard_spacing + (up ? 0.25f : -0.25f), 0.25f, 10000);
    else if (editor_mode == EDITOR_MODE_GRADIENT_EDIT)
      editor_profile_toggle_kind();
    else if (editor_mode == EDITOR_MODE_TILEMAP)
      editor_next_plain_tile();
    else if (editor_mode == EDITOR_MODE_DECALS)
      editor_decal_spacing =
          editor_clampf(editor_decal_spacing + (up ? 0.0625f : -0.0625f), 0.25f, 10000);
    break;
  case 23:
    if (editor_mode == EDITOR_MODE_BILLBOARDS)
      editor_billboard_adjust_height(up ? 0.25f : -0.25f);
    else if (editor_mode == EDITOR_MODE_DECALS)
      editor_decal_orient = (editor_decal_orient + 1) % DECAL_ORIENT_COUNT;
    break;
  default:
    break;
  }
  return 1;
}

// Both axes are divided by the viewport's height, so a pixel covers the same distance across and
// down. In an 800 by 600 viewport with extent 1200 and zoom 2, k is 600 and a cursor at x 700 lies
// 300 units right of editor_view_x.
void editor_pointer_world(float out[2]) {
  const EditorScreen &s = editor_screen;
  float vh = s.viewport_height > 0 ? (float)s.viewport_height : 1.0f;
  float k = editor_track ? editor_track->extent / editor_zoom : 0.0f;
  out[0] = (float)(s.cursor_x - s.viewport_width / 2) / vh * k + editor_view_x;
  out[1] = (float)(s.cursor_y - s.viewport_height / 2) / vh * k + editor_view_z;
}

float editor_pixel_size(void) {
  float vh = editor_screen.viewport_height > 0 ? (float)editor_screen.viewport_height : 1.0f;
  return editor_track ? editor_track->extent / (vh * editor_zoom) : 0.0f;
}

// How near counts as a hit: 1% of the visible height, but at least 1 unit, so that things can
// still be picked when zoomed far in.
float editor_pick_size(void) {
  float r = editor_track ? editor_track->extent / editor_zoom * 0.01f : 0.0f;
  return r > 1 ? r : 1;
}

// The brush keeps its size on the screen, so zooming in makes it finer: 64 pixels at 0.5 units
// each reach 32 units.
float editor_brush_radius(void) { return editor_radius * editor_pixel_size(); }

// Saves the current heights and shading as the newest undo level, if something changed since the
// last one, and makes these heights the new reference.
void editor_snapshot(void) {
  Terrain *t = editor_track;
  if (!t || !editor_heights_changed || !editor_ref_heights) return;
  editor_heights_changed = 0;
  size_t count = (size_t)t->samples * t->samples;
  UndoSlot &slot = editor_undo[editor_undo_index];
  memcpy(editor_ref_heights, t->heights, count * sizeof(float));
  memcpy(slot.heights, t->heights, count * sizeof(float));
  memcpy(slot.shading, t->shading, count * 3);
  // Once the ring is full, the next snapshot overwrites the oldest level, and the count stays at
  // EDITOR_UNDO_LEVELS.
  editor_undo_index = (editor_undo_index + 1) % EDITOR_UNDO_LEVELS;
  editor_undo_count =
      editor_undo_count + 1 < EDITOR_UNDO_LEVELS ? editor_undo_count + 1 : EDITOR_UNDO_LEVELS;
}

// The newest level is the state last saved, so undo drops it and restores the one before. After
// editor_init and two saved strokes the count is 3; undo brings it to 2 and copies back the state
// after the first stroke.
void editor_undo_step(void) {
  Terrain *t = editor_track;
  if (editor_undo_count <= 1) {
    editor_status = "No more undo levels!";
    return;
  }
  editor_undo_count--;
  // Adding EDITOR_UNDO_LEVELS - 1 steps back one slot without a negative remainder when the index
  // is 0.
  editor_undo_index = (editor_undo_index + EDITOR_UNDO_LEVELS - 1) % EDITOR_UNDO_LEVELS;
  const UndoSlot &slot =
      editor_undo[(editor_undo_index + EDITOR_UNDO_LEVELS - 1) % EDITOR_UNDO_LEVELS];
  int n = t->samples;
  size_t count = (size_t)n * n;
  memcpy(editor_ref_heights, slot.heights, count * sizeof(float));
  memcpy(t->heights, slot.heights, count * sizeof(float));
  memcpy(t->shading, slot.shading, count * 3);
  // The terrain now equals a stored level, so the next snapshot must not save it a second time.
  editor_heights_changed = 0;
  t->edit_generation++;
  ground_mark_shading(t, 0, 0, n, n);
  editor_objects_reseat(-t->extent, -t->extent, 2 * t->extent, 2 * t->extent);
  editor_status = "Undo!";
}

// A mode chosen from the panel or a digit key; a new mode starts a new undo
// level.
static void editor_set_mode(int mode) {
  if (mode == editor_mode) return;
  editor_mode = mode;
  editor_status = "OK";
  editor_snapshot();
}

static void editor_button(int down) {
  if (!down) {
    // A press that the panel took never set the flag, so its release must not end a stroke or save
    // a level.
    if (!editor_button_down) return;
    editor_button_down = 0;
    // The gradient paint and add modes are not in this test: their strokes gather in one level
    // until a mode change, the u key or a later brush press saves them.
    if (editor_brush_mode(editor_mode) || editor_mode == EDITOR_MODE_SNAP) {
      editor_status = "OK";
      editor_snapshot();
    } else if (editor_mode == EDITOR_MODE_GRADIENT_PLACEMENT) {
      editor_gradient_release();
    }
    return;
  }
  if (editor_panel_click()) return;
  // Starting from 0 makes the brush act on the first step after the press instead of waiting out
  // an interval.
  editor_tick_count = 0;
  editor_button_down = 1;
  switch (editor_mode) {
  case EDITOR_MODE_SMUDGE:
    editor_pointer_world(editor_smudge_anchor);
    [[fallthrough]];
  case EDITOR_MODE_RAISE:
  case EDITOR_MODE_LOWER:
  case EDITOR_MODE_SMOOTH:
  case EDITOR_MODE_SNAP:
    editor_status = "OK";
    // Changes not yet saved get a level of their own before the stroke begins, so undoing the
    // stroke does not take them along.
    editor_snapshot();
    break;
  case EDITOR_MODE_GRADIENT_PLACEMENT:
    editor_gradient_press();
    break;
  case EDITOR_MODE_GRADIENT_EDIT:
    editor_profile_press();
    break;
  case EDITOR_MODE_TIMING_GATE:
    editor_gate_press();
    break;
  case EDITOR_MODE_BILLBOARDS:
    editor_billboard_press();
    break;
  case EDITOR_MODE_STATUES:
    editor_pick_statue();
    break;
  case EDITOR_MODE_DECALS:
    editor_press_decal();
    break;
  default:
    break;
  }
}

// A typed character; 1 when it did something here.
static int editor_character(int c) {
  float extent = editor_track->extent;
  // The digit's offset from '1' indexes the table, so '1' picks Smooth and '9' the timing gate.
  // Raise, Lower and Smudge have no digit and are chosen from the panel.
  if (c >= '1' && c <= '9') {
    editor_set_mode(editor_digit_modes[c - '1']);
    return 1;
  }
  switch (c) {
  case '=':
    editor_zoom *= EDITOR_ZOOM_IN;
    return 1;
  case '-':
    editor_zoom *= EDITOR_ZOOM_OUT;
    return 1;
  case ']':
    editor_strength = editor_clampf(editor_strength * 2, 0, extent);
    return 1;
  case '[':
    editor_strength = editor_clampf(editor_strength * 0.5f, 0, extent);
    return 1;
  case 's':
    editor_save();
    return 1;
  case 'p':
    pov_export();
    editor_status = "Pov!";
    return 1;
  // Closes the current undo level by hand, which is useful between gradient strokes.
  case 'u':
    editor_status = "OK";
    editor_snapshot();
    return 1;
  case EDITOR_CHAR_BACKSPACE:
    editor_undo_step();
    return 1;
  case 'f':
    editor_profile_flatten();
    return 1;
  default:
    break;
  }
  // Keys shared by all modes have returned by now, so a letter used above cannot be given a
  // meaning in a single mode below.
  int erase = c == EDITOR_CHAR_DELETE || c == 'x';
  switch (editor_mode) {
  case EDITOR_MODE_BILLBOARDS:
    if (!erase) return 0;
    editor_delete_billboard();
    return 1;
  case EDITOR_MODE_STATUES:
    if (erase)
      editor_delete_statue();
    else if (c == 'd')
      editor_duplicate_statue();
    else
      return 0;
    return 1;
  case EDITOR_MODE_DECALS:
    if (erase)
      editor_delete_decals(0);
    else if (c == 'X')
      editor_delete_decals(EDITOR_DECAL_WIPE_RADIUS);
    else if (c == 'd')
      editor_add_decal(1);
    else
      return 0;
    return 1;
  default:
    return 0;
  }
}

// The four brushes whose stroke is an undo level of its own.
static int editor_brush_mode(int mode) {
  return mode == EDITOR_MODE_RAISE || mode == EDITOR_MODE_LOWER || mode == EDITOR_MODE_SMOOTH ||
         mode == EDITOR_MODE_SMUDGE;
}

static float editor_clampf(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }
