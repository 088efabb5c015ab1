#include "game/camera.h"

int view_slot = 0;
float view_half_width = 0;
float view_half_height = 0;
float camera_velocity[3];

void camera_set_projection(float, float) {}
void scene_draw_from_body(dBodyID, int) {}
void camera_draw_chase(MainLoopState *) {}
void camera_draw_free(MainLoopState *) {}
void camera_place_free(float, float, float) {}
void camera_move(MainLoopState *, const float *) {}
void game_loading_screen(const char *) {}
