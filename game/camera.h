// Projection, cameras and views. The views themselves come with the scene
// renderer; until then a frame shows the clear colour.
#pragma once

#include <ode/ode.h>

struct MainLoopState;

enum CameraMode {
  CAMERA_RIDER,   // from the followed rider's body
  CAMERA_EDITOR,  // the track editor
  CAMERA_CHASE,   // behind the followed rider
  CAMERA_FREE,    // flying free
  CAMERA_TITLE,   // the title screen: no track
};

// The slot that the cameras, the heads-up display and per-rider commands
// follow.
extern int view_slot;
// Half extents of the view at distance 1, set by the projection; every 2-D
// layer is drawn in these units.
extern float view_half_width;
extern float view_half_height;
extern float camera_velocity[3];

void camera_set_projection(float width, float height);
void scene_draw_from_body(dBodyID body, int hidden_slot);
void camera_draw_chase(MainLoopState *loop);
void camera_draw_free(MainLoopState *loop);
// Puts the free camera at a point (the race set-up's view of the grid).
void camera_place_free(float x, float y, float z);
// The chase and free cameras steered by the bound controls.
void camera_move(MainLoopState *loop, const float *controls);
// The title card with an optional status line.
void game_loading_screen(const char *message);
