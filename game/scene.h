// The scene renderer: the 3-D world for one eye. Flaggers and animated
// textures follow the race clock; then the sky box, fog, the ground, the
// sun, the riders, the statues, the depth-sorted billboards, the faded-out
// ghosts, the line-store debug view and the lens flares with their
// read-back occlusion test. It also resets and feeds the render statistics.
#pragma once

struct Statue;

enum {
  STATUE_PASS_PLAIN = 0,
  STATUE_PASS_REFLECTIVE = 1,
};

// The sky box's half size: its corners stay inside the far plane.
constexpr float SCENE_SKY_HALF_SIZE = 2886.0f;

extern float camera_rotation[9];
// Billboards drawn by the last scene.
extern int billboards_drawn;

// The eye (world), the rotation (3 x 3 rows whose columns are the camera's
// right, up and back axes; it looks along -back) and the rider slot seen
// from inside, or -1.
void scene_draw(const float eye[3], const float rotation[9], int hidden_slot);
void scene_draw_statues(const float eye[3]);
void scene_draw_statue(Statue *statue, const float eye[3], int pass);
// The billboards back to front, batched between texture changes.
void scene_draw_billboards(const float eye[3], const float rotation[9]);
// Leaves the modelview matrix as identity.
void scene_draw_flares(const float eye[3], const float rotation[9]);

// The billboards in front of the eye, farthest first, ending with -1 (a
// view into billboard_sort_index); the keys are stored in the billboards.
const int *scene_sort_billboards(const float eye[3], const float rotation[9]);
// The texture-change reduction over a sorted list ending with -1; `right`
// is the horizontal right vector of the view.
void scene_reorder_billboards(int *list, const float eye[3], const float right[3],
                              int lookahead);
// The opacity of each rider slot for this frame (1 drawn with the scene, 0
// invisible, between: a fading ghost).
void scene_rider_opacity(float opacity[40]);
// How the start and lap flaggers and the yellow flags stand at race_tick.
void scene_update_flaggers(void);
