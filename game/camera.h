// Projection, cameras and views: the perspective and its view extents, the
// 2-D overlay layer of the heads-up display and the menus, the rider, chase
// and free cameras with their per-step controls, the title card, and the
// smoothed ground height that keeps the cameras above the terrain.
#pragma once

#include <ode/ode.h>

#include "race/race.h"

struct MainLoopState;
struct Terrain;

enum CameraMode {
  CAMERA_RIDER,   // from the followed rider's body
  CAMERA_EDITOR,  // the track editor
  CAMERA_CHASE,   // behind the followed rider
  CAMERA_FREE,    // flying free
  CAMERA_TITLE,   // the title screen: no track
};

// The frustum's depth range in feet.
constexpr float CAMERA_NEAR = 0.25f;
constexpr float CAMERA_FAR = 5000.0f;

// Half extents of the view at distance 1, set by the projection; every 2-D
// layer is drawn in these units.
extern float view_half_width;
extern float view_half_height;
extern float camera_velocity[3];
// The free camera.
extern float free_camera_position[3];
extern float free_camera_yaw;    // 0 looks toward +z, positive toward +x
extern float free_camera_pitch;  // positive looks up
extern float free_camera_yaw_rate;
extern float free_camera_pitch_rate;
extern float free_camera_speed;  // ft/s
// The label naming this build (title card and menus).
extern const char *const game_build_label;

void camera_set_projection(float width, float height);
// Pushes the modelview matrix and sets a layer `units` high over the 4:3
// area, translated by (x, y); origin and scale (float[2], may be null) say
// where the layer's origin lies from the view's top-left corner and how
// many pixels one unit is. The caller pops.
void hud_overlay_begin(float units, float x, float y, float origin[2], float scale[2]);
void scene_draw_from_body(dBodyID body, int hidden_slot);
void camera_draw_chase(MainLoopState *loop);
void camera_draw_free(MainLoopState *loop);
// The chase camera's eye and rotation (3 x 3 rows; columns right, up,
// back) for the followed rider, as camera_draw_chase uses them.
void camera_chase_pose(const MainLoopState *loop, float eye[3], float rotation[9]);
// The free camera's rotation from its yaw and pitch.
void camera_free_rotation(float yaw, float pitch, float rotation[9]);
// The chase and free cameras steered by the bound controls.
void camera_move(MainLoopState *loop, const float *controls);
// Puts the free camera at a point (the race set-up's view of the grid).
void camera_place_free(float x, float y, float z);
// The title card with an optional status line.
void game_loading_screen(const char *message);
// The ground height around (x, z) averaged over a disc of the radius,
// fading out over one cell beyond it.
float camera_ground_height(const Terrain *terrain, float x, float z, float radius);
