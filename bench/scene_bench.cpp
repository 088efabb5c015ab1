// Frame time of the race start on the default track from the chase camera,
// with 40 riders at the gate and with 1, at 1024 x 768 (run it under Xvfb
// with Mesa), split into ground, riders, statues, billboards and the
// heads-up display; each figure also as a ratio against an empty frame
// (clearing colour and depth) measured in the same run.
#include <GL/gl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/file.h"
#include "bike/bike_draw.h"
#include "bike/physics.h"
#include "bike/rider.h"
#include "game/camera.h"
#include "game/command_line.h"
#include "game/hud.h"
#include "game/main_loop.h"
#include "game/scene.h"
#include "game/track_list.h"
#include "game_data_digest.h"
#include "gfx/font.h"
#include "gfx/gl_ext.h"
#include "gfx/mesh.h"
#include "gfx/shader.h"
#include "menu/option.h"
#include "platform/grix.h"
#include "race/race.h"
#include "terrain/ground.h"
#include "terrain/ground_texture.h"
#include "terrain/terrain.h"

namespace {

// Measures the pieces of a frame one at a time through a single timing helper, from a camera that
// stays fixed for the scene. After the set-up, the cleared frame is timed first because the later
// figures are divided by it; then a race is reset and reported for each of the two grid sizes. The
// pose lives at namespace scope, where the drawing lambdas reach it without captures. The race is
// not stepped, so the riders stay at the gate.
constexpr int WIDTH = 1024;
constexpr int HEIGHT = 768;
constexpr int FRAMES = 40;

GrixWindow *window;
MainLoopState loop;
float eye[3], rot[9];

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Milliseconds per frame of one piece, drawn into a prepared view.
template <typename F>
double time_piece(F draw) {
  double total = 0;
  // Two extra frames run first and stay out of the total, so 42 are drawn and the sum is divided
  // by the 40 that were timed.
  for (int i = 0; i < FRAMES + 2; i++) {
    grix_frame_begin(window);
    camera_set_projection(WIDTH, HEIGHT);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // The nine rotation values fill the upper three rows of GL's columns in their stored order.
    // The translation that follows applies to world points before this rotation, which puts the
    // eye at the origin.
    GLfloat view[16] = {rot[0], rot[1], rot[2], 0, rot[3], rot[4], rot[5], 0,
                        rot[6], rot[7], rot[8], 0, 0, 0, 0, 1};
    glLoadMatrixf(view);
    glTranslatef(-eye[0], -eye[1], -eye[2]);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    // Waits for the set-up and its clear, so that the clock covers only the piece itself.
    glFinish();
    double start = now();
    draw();
    glFinish();
    if (i >= 2) total += now() - start;  // the first frames build caches
    grix_frame_end(window);
  }
  return total / FRAMES * 1000;
}

void report(const char *scene, double empty) {
  camera_chase_pose(&loop, eye, rot);
  // The global copy has to match the pose, for drawing code that takes the eye from there instead
  // of from an argument.
  memcpy(camera_position, eye, sizeof eye);
  double ground = time_piece([] {
    terrain->camera[0] = eye[0], terrain->camera[1] = eye[1], terrain->camera[2] = eye[2];
    // The ring update is inside the timed piece, so the ground figure covers texture upkeep as
    // well as drawing.
    ground_update_rings(terrain);
    ground_draw(terrain);
  });
  double riders = time_piece([] {
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    for (Rider *r : rider_table)
      if (r) bike_draw(r, BIKE_DRAW_OUTSIDE);
    glDisable(GL_LIGHTING);
  });
  double statues = time_piece([] { scene_draw_statues(eye); });
  double billboards = time_piece([] { scene_draw_billboards(eye, rot); });
  double hud = time_piece([] {
    hud_draw(view_slot);
    hud_draw_overlay(view_slot);
  });
  // Timed as a frame of its own, not added up from the pieces, so it need not equal their sum.
  double whole = time_piece([] {
    scene_draw(eye, rot, -1);
    hud_draw(view_slot);
    hud_draw_overlay(view_slot);
  });
  int count = 0;
  for (Rider *r : rider_table) count += r != nullptr;
  printf("%s (%d riders): whole frame %.2f ms (%.1fx empty)\n", scene, count, whole,
         whole / empty);
  printf("  ground %.2f ms (%.1fx)  riders %.2f ms (%.1fx)  statues %.2f ms (%.1fx)\n", ground,
         ground / empty, riders, riders / empty, statues, statues / empty);
  printf("  billboards %.2f ms (%.1fx, %d drawn)  hud %.2f ms (%.1fx)\n", billboards,
         billboards / empty, billboards_drawn, hud, hud / empty);
}

// Slot 0 is the human and the slots past the count stay zero. Returns 0 if the reset fails; riders
// must not exceed RACE_LINEUP_SLOTS.
int start_race(int riders) {
  int lineup[RACE_LINEUP_SLOTS] = {};
  lineup[0] = LINEUP_HUMAN;
  for (int i = 1; i < riders; i++) lineup[i] = LINEUP_ROBOT;
  if (!race_reset(lineup, 0, 0, 0, 3, 0)) return 0;
  view_slot = 0;
  race_tick = 0;
  return 1;
}

}  // namespace

int main() {
  if (!getenv("DISPLAY")) {
    fprintf(stderr, "scene_bench: needs a display (run under Xvfb)\n");
    return 1;
  }
  if (!getenv("ZK_HOME")) setenv("ZK_HOME", RUTVALE_GAME_DIR, 1);
  file_game_data_digest = GAME_DATA_DIGEST;
  if (!file_find_game_data()) {
    fprintf(stderr, "scene_bench: can't find game data\n");
    return 1;
  }
  window = grix_gl_open("scene bench", WIDTH, HEIGHT, 32, 8, 24, 0, 0);
  if (!window) return 1;
  gl_init_extensions();
  shader_init();
  font_init();
  hud_load_textures();
  viewport_width = WIDTH;
  viewport_height = HEIGHT;
  track_list_build();
  int choice = track_list_find("rabbithill");
  if (choice < 0) return 1;
  // The reset is given no track of its own, so the choice must be set before the first race
  // starts.
  track_choice.value = choice;
  physics_create_world();
  terrain = &terrain_store;
  loop.camera_mode = CAMERA_CHASE;
  printf("renderer: %s\n", gl_renderer ? gl_renderer : "?");

  // The helper's own clear falls before the clock starts; this second one is what gets timed.
  double empty = time_piece([] { glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT); });
  // A floor of 0.001 ms keeps the ratios finite if the clock saw no time pass.
  if (empty <= 0) empty = 1e-3;
  printf("empty frame (clear) %.3f ms: the baseline\n", empty);
  if (!start_race(40)) return 1;
  report("start scene", empty);
  if (!start_race(1)) return 1;
  report("one rider", empty);
  return 0;
}
