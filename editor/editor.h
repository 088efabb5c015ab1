// The track editor: a top-down view of the loaded track in which the ground
// is reshaped with brushes and gradient profiles, tiles are painted and the
// timing gates, billboards, statues and decals are placed. This header holds
// the editor's state, its sixteen modes, the key and panel handling, the undo
// ring and the status line; the editing itself lives in editor_sculpt,
// editor_object, editor_tile and editor_save, the drawing in editor_view.
#pragma once

#include <cstdint>

struct Terrain;

enum {
  EDITOR_MODE_RAISE = 0,
  EDITOR_MODE_LOWER = 1,
  EDITOR_MODE_SMOOTH = 2,
  EDITOR_MODE_SMUDGE = 3,
  EDITOR_MODE_SNAP = 4,
  EDITOR_MODE_GRADIENT_LINEAR_PAINT = 5,
  EDITOR_MODE_GRADIENT_LINEAR_ADD = 6,
  EDITOR_MODE_GRADIENT_RADIAL_PAINT = 7,
  EDITOR_MODE_GRADIENT_RADIAL_ADD = 8,
  EDITOR_MODE_GRADIENT_PLACEMENT = 9,
  EDITOR_MODE_GRADIENT_EDIT = 10,
  EDITOR_MODE_TIMING_GATE = 11,
  EDITOR_MODE_BILLBOARDS = 12,
  EDITOR_MODE_STATUES = 13,
  EDITOR_MODE_TILEMAP = 14,
  EDITOR_MODE_DECALS = 15,
  EDITOR_MODE_COUNT = 16,
};

enum {
  EDITOR_SUBMODE_ASSIGN = 0,
  EDITOR_SUBMODE_RAISE_ONLY = 1,
  EDITOR_SUBMODE_LOWER_ONLY = 2,
  EDITOR_SUBMODE_COUNT = 3,
};

enum {
  DECAL_ORIENT_COPY = 0,
  DECAL_ORIENT_RANDOM = 1,
  DECAL_ORIENT_FLOW = 2,
  DECAL_ORIENT_FLOW2 = 3,
  DECAL_ORIENT_UPHILL = 4,
  DECAL_ORIENT_COUNT = 5,
};

enum {
  EDITOR_UNDO_LEVELS = 8,
  PROFILE_MAX_POINTS = 4096,
  PROFILE_LINE = 0,
  PROFILE_CURVE = 1,
  EDITOR_KEY_MESSAGE_SIZE = 112,
  // Brushes apply every this many steps while the button is held.
  EDITOR_BRUSH_STEPS = 32,
  EDITOR_SNAP_STEPS = 16,
};

// Panel rows: 1/32 of the view height each, the panel 12 rows wide.
constexpr int EDITOR_PANEL_ROWS = 32;
constexpr int EDITOR_PANEL_COLUMNS = 12;

// The navigation keys the editor reads, in the order of `EditorScreen.keys`.
enum {
  EDITOR_KEY_CURSOR_LEFT,
  EDITOR_KEY_CURSOR_RIGHT,
  EDITOR_KEY_UP,
  EDITOR_KEY_DOWN,
  EDITOR_KEY_LEFT,
  EDITOR_KEY_RIGHT,
  EDITOR_KEY_COUNT,
};

// What the editor knows of the window and the pointer. The main loop keeps
// it current (viewport and view extents each frame, the pointer each step,
// the key codes once they are resolved) before it calls the editor.
struct EditorScreen {
  int viewport_width;
  int viewport_height;
  float view_half_width;
  float view_half_height;
  int cursor_x;  // pixels from the left
  int cursor_y;  // pixels from the top
  int keys[EDITOR_KEY_COUNT];
  // The scene's statue drawing for the frame, or none.
  void (*draw_statues)(const float eye[3]);
};
extern EditorScreen editor_screen;

struct UndoSlot {
  uint8_t *shading;  // n x n x 3
  float *heights;    // n x n
};

struct ProfilePoint {
  float distance;
  float height;
};

extern Terrain *editor_track;
extern float *editor_ref_heights;
extern int editor_heights_changed;
extern float editor_view_x, editor_view_z;
extern float editor_zoom;
extern int editor_button_down;
extern int editor_panning;
extern float editor_pan_anchor[2];
extern int editor_tick_count;
extern int editor_mode;
extern int editor_submode;
extern float editor_radius;
extern float editor_focus;
extern float editor_strength;
extern int editor_selected_gate;
extern int editor_drag;  // 0 nothing, 1 the body, 2 the handle
extern float editor_smudge_anchor[2];
extern float editor_gradient_p0[2], editor_gradient_p1[2];
extern ProfilePoint editor_profile[PROFILE_MAX_POINTS];
extern uint8_t editor_profile_kind[PROFILE_MAX_POINTS];
extern int editor_profile_count;
extern int editor_profile_selected;  // -2 none, -1 none after a deletion
extern int editor_selected_billboard, editor_last_billboard;
extern float editor_billboard_spacing;
extern int editor_selected_statue;
extern int editor_tile_type;
extern int editor_selected_decal;
extern int editor_decal_orient;
extern float editor_decal_spacing;
extern UndoSlot editor_undo[EDITOR_UNDO_LEVELS];
extern int editor_undo_index;
extern int editor_undo_count;
extern const char *editor_status;
extern char editor_key_message[EDITOR_KEY_MESSAGE_SIZE];

extern const char *const editor_mode_names[EDITOR_MODE_COUNT];
extern const char *const editor_submode_names[EDITOR_SUBMODE_COUNT];
extern const char *const decal_orient_names[DECAL_ORIENT_COUNT];

// Made after a track loads with "--editor", freed before it unloads; the
// editor edits the loaded terrain.
void editor_init(void);
void editor_free(void);
// Draws the editor's view of the track.
void editor_draw(void);
// One simulation step of the editing tools.
void editor_tick(void);
// An input event for the editor; nonzero when the editor used it.
int editor_key(int code, int down);
// A left-button press on the panel; 0 when the pointer is not over it.
int editor_panel_click(void);

// The pointer's world position on the ground plane.
void editor_pointer_world(float out[2]);
// World units one pixel of the view covers.
float editor_pixel_size(void);
// Objects and handles are picked within half of this many world units.
float editor_pick_size(void);
// The brush radius in world units.
float editor_brush_radius(void);
// An undo level: the heights become the reference the brushes work from.
void editor_snapshot(void);
void editor_undo_step(void);
