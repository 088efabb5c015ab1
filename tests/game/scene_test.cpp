// The race start drawn under a real GL context: the default track with its
// riders at the gate seen from the chase camera, with the heads-up display.
// Screenshots go to the build folder for a look; the checks are what a
// pixel test can tell: sky above the horizon, ground below, bikes where the
// projection puts them, the gauges in their corners, the title fading out,
// and a lens flare that a statue in front of the sun puts out.
#include "game/scene.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/file.h"
#include "base/grow_array.h"
#include "bike/engine.h"
#include "bike/bike_draw.h"
#include "bike/physics.h"
#include "bike/rider.h"
#include "game/camera.h"
#include "game/command_line.h"
#include "game/hud.h"
#include "game/main_loop.h"
#include "game/track_list.h"
#include "game_data_digest.h"
#include "gfx/font.h"
#include "gfx/gl_ext.h"
#include "gfx/image.h"
#include "gfx/model.h"
#include "gfx/shader.h"
#include "menu/menu.h"
#include "menu/option.h"
#include "platform/grix.h"
#include "race/race.h"
#include "terrain/billboard.h"
#include "terrain/lighting.h"
#include "terrain/statue.h"
#include "terrain/terrain.h"
#include "terrain/track.h"
#include "tests/support/bike_fixture.h"
#include "tests/support/test_files.h"

namespace {

constexpr int WIDTH = 1024;
constexpr int HEIGHT = 768;

struct Pixels {
  std::vector<unsigned char> rgb;  // rows bottom first, as GL reads them
  const unsigned char *at(int x, int y) const { return &rgb[3 * ((size_t)y * WIDTH + x)]; }
};

Pixels read_frame() {
  Pixels p;
  p.rgb.resize((size_t)WIDTH * HEIGHT * 3);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, WIDTH, HEIGHT, GL_RGB, GL_UNSIGNED_BYTE, p.rgb.data());
  return p;
}

std::string screenshot_dir() {
  std::string dir = std::string(RUTVALE_BINARY_DIR) + "/screenshots";
  std::filesystem::create_directories(dir);
  return dir;
}

void write_png(const Pixels &p, const std::string &name) {
  // The writer takes rows bottom first, as GL reads them.
  std::string path = screenshot_dir() + "/" + name;
  EXPECT_EQ(image_write_png_rgb(path.c_str(), p.rgb.data(), WIDTH, HEIGHT), 1) << path;
}

// Share of pixels of a box that differ between two frames.
float changed(const Pixels &a, const Pixels &b, int x0, int y0, int x1, int y1) {
  int n = 0, total = 0;
  for (int y = std::max(0, y0); y < std::min(HEIGHT, y1); y++)
    for (int x = std::max(0, x0); x < std::min(WIDTH, x1); x++) {
      const unsigned char *p = a.at(x, y), *q = b.at(x, y);
      total++;
      n += std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) > 24;
    }
  return total ? (float)n / total : 0;
}

bool sky_like(const unsigned char *p) { return p[2] > p[0] + 10 && p[2] > 120; }

// Where the projection puts a world point: pixel, and whether it is in
// front of the eye.
bool project(const float eye[3], const float rot[9], const float w[3], float *px, float *py) {
  float v[3] = {w[0] - eye[0], w[1] - eye[1], w[2] - eye[2]};
  float x = v[0] * rot[0] + v[1] * rot[3] + v[2] * rot[6];
  float y = v[0] * rot[1] + v[1] * rot[4] + v[2] * rot[7];
  float z = -(v[0] * rot[2] + v[1] * rot[5] + v[2] * rot[8]);
  if (z <= CAMERA_NEAR) return false;
  *px = (x / z / view_half_width + 1) / 2 * WIDTH;
  *py = (y / z / view_half_height + 1) / 2 * HEIGHT;
  return true;
}

// ---------------------------------------------------------------------------
// Headless: the billboard order and the ghosts' opacity
// ---------------------------------------------------------------------------

class BillboardOrderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved = billboards;
    saved_index = billboard_sort_index;
    grow_array_create(&billboards, sizeof(Billboard));
    grow_array_create(&billboard_sort_index, sizeof(int));
  }
  void TearDown() override {
    grow_array_free(&billboards);
    grow_array_free(&billboard_sort_index);
    billboards = saved;
    billboard_sort_index = saved_index;
  }
  void add(float x, float z, int texture, float height = 2, unsigned char alpha = 255) {
    Billboard b = {};
    b.x = x;
    b.z = z;
    b.height = height;
    b.aspect = 1;
    b.texture = texture;
    b.alpha = alpha;
    grow_array_append(&billboards, &b);
  }
  static std::vector<int> list(const int *sorted) {
    std::vector<int> out;
    for (const int *p = sorted; *p >= 0; p++) out.push_back(*p);
    return out;
  }
  GrowArray saved, saved_index;
  // At the origin looking along -z: right x, up y, back z.
  const float eye[3] = {0, 0, 0};
  const float rotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  const float right[3] = {1, 0, 0};
};

TEST_F(BillboardOrderTest, FarthestFirstAndOnlyInFront) {
  add(0, -10, 1);
  add(3, -50, 1);
  add(-3, -30, 2);
  add(0, 0, 1, 0);         // exactly at the eye's depth: not drawn
  add(0, 5, 1);            // behind
  add(0, -20, 1, 2, 0);    // hidden
  add(0, -40, 0);          // no picture
  add(1, -30.0f, 3);       // the same depth as index 2: kept in index order
  EXPECT_EQ(list(scene_sort_billboards(eye, rotation)), (std::vector<int>{1, 2, 7, 0}));
  // Keys along the back axis in 1/1024 ft from 2^24 (roost clods lifted by
  // their size).
  EXPECT_EQ(((Billboard *)grow_array_at(&billboards, 0))->sort_key,
            (float)(16777216 - 8 * 1024));
}

TEST_F(BillboardOrderTest, LookAheadGathersTexturesUnlessTheyOverlap) {
  // Side by side and far apart: the second A joins the first.
  add(-30, -50, 1);
  add(-10, -40, 2);
  add(10, -30, 1);
  add(30, -20, 2);
  std::vector<int> sorted = list(scene_sort_billboards(eye, rotation));
  ASSERT_EQ(sorted, (std::vector<int>{0, 1, 2, 3}));
  for (int lookahead : {0, 1}) {
    std::vector<int> l = sorted;
    l.push_back(-1);
    scene_reorder_billboards(l.data(), eye, right, lookahead);
    EXPECT_EQ(list(l.data()), sorted) << lookahead;
  }
  std::vector<int> l = sorted;
  l.push_back(-1);
  scene_reorder_billboards(l.data(), eye, right, 8);
  EXPECT_EQ(list(l.data()), (std::vector<int>{0, 2, 1, 3}));
  // One behind the other as seen from the eye: the order stays.
  for (int i = 0; i < billboards.count; i++) ((Billboard *)grow_array_at(&billboards, i))->x = 0;
  l = list(scene_sort_billboards(eye, rotation));
  l.push_back(-1);
  scene_reorder_billboards(l.data(), eye, right, 8);
  EXPECT_EQ(list(l.data()), sorted);
}

TEST(GhostOpacityTest, FadesWithDistanceFromTheLocalRider) {
  fixture_terrain(7, 2, [](float, float) { return 0.0f; });
  terrain = &terrain_store;
  Rider *local = fixture_bike(20, 20);
  double saved_fade = ghost_fade_distance.value;
  struct Case {
    float distance, fade, opacity;
  } cases[] = {{30, 100, 0}, {50, 100, 0}, {75, 100, 0.5f}, {100, 100, 1}, {150, 100, 1},
               {10, 0, 1}};  // no fade distance: always whole
  for (const Case &c : cases) {
    SCOPED_TRACE(c.distance);
    Rider *ghost = fixture_bike(20 + c.distance, 20);
    rider_table[0] = local;
    rider_kinds[0] = RIDER_KIND_LOCAL;
    rider_table[1] = ghost;
    rider_kinds[1] = RIDER_KIND_REMOTE;
    ghost_fade_distance.value = c.fade;
    float opacity[MAX_RIDERS];
    scene_rider_opacity(opacity);
    EXPECT_NEAR(opacity[1], c.opacity, 0.01f);
    EXPECT_EQ(opacity[0], 1);
    // A computer rider never fades.
    rider_kinds[1] = RIDER_KIND_ROBOT;
    scene_rider_opacity(opacity);
    EXPECT_EQ(opacity[1], 1);
    rider_table[1] = nullptr;
    bike_free(ghost);
  }
  rider_table[0] = nullptr;
  bike_free(local);
  ghost_fade_distance.value = saved_fade;
  fixture_terrain_free();
}

// ---------------------------------------------------------------------------
// Under a GL context, on the default track
// ---------------------------------------------------------------------------

class SceneTest : public ::testing::Test {
 protected:
  static GrixWindow *window;
  static bool ready;
  static MainLoopState loop;

  static void SetUpTestSuite() {
    if (!getenv("DISPLAY")) return;
    std::string archive = std::string(RUTVALE_GAME_DIR) + "/zzzz.wox";
    if (!std::filesystem::exists(archive)) return;
    setenv("XDG_DATA_HOME", test_scratch_dir("scene_home").c_str(), 1);
    setenv("ZK_HOME", RUTVALE_GAME_DIR, 1);
    file_reset_for_tests();
    file_game_data_digest = GAME_DATA_DIGEST;
    if (!file_find_game_data()) return;
    window = grix_gl_open("scene test", WIDTH, HEIGHT, 32, 8, 24, 0, 0);
    if (!window) return;
    gl_init_extensions();
    shader_init();
    font_init();
    hud_load_textures();
    viewport_width = WIDTH;
    viewport_height = HEIGHT;
    track_list_build();
    int choice = track_list_find("rabbithill");
    if (choice < 0) return;
    track_choice.value = choice;
    physics_create_world();
    terrain = &terrain_store;
    int lineup[RACE_LINEUP_SLOTS] = {};
    lineup[0] = LINEUP_HUMAN;
    for (int i = 1; i < RACE_LINEUP_SLOTS; i++) lineup[i] = LINEUP_ROBOT;
    if (!race_reset(lineup, 0, 0, 0, 3, 0)) return;
    view_slot = 0;
    loop.camera_mode = CAMERA_CHASE;
    ready = true;
  }

  void SetUp() override {
    if (!ready) GTEST_SKIP() << "no display or no data set";
  }

  // One frame from the chase camera; the HUD when asked.
  static Pixels frame(bool hud, bool riders = true) {
    Rider *saved[MAX_RIDERS];
    memcpy(saved, rider_table, sizeof saved);
    grix_frame_begin(window);
    camera_set_projection(WIDTH, HEIGHT);
    // Whatever the scene leaves undrawn is the same in every frame.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (riders) {
      camera_draw_chase(&loop);
    } else {
      float eye[3], rot[9];
      camera_chase_pose(&loop, eye, rot);
      memset(rider_table, 0, sizeof rider_table);
      scene_draw(eye, rot, -1);
      memcpy(rider_table, saved, sizeof saved);
    }
    if (hud) {
      hud_draw(view_slot);
      hud_draw_overlay(view_slot);
    }
    glFinish();
    Pixels p = read_frame();
    grix_frame_end(window);
    return p;
  }
};

GrixWindow *SceneTest::window;
bool SceneTest::ready;
MainLoopState SceneTest::loop;

TEST_F(SceneTest, RaceStartFromTheChaseCamera) {
  race_tick = 0;
  Pixels shot = frame(true);
  write_png(shot, "race_start.png");
  race_tick = race_start_tick > 0 ? race_start_tick : 1;

  // Sky fills the top of the view.
  int sky = 0;
  for (int x = 16; x < WIDTH; x += 64) sky += sky_like(shot.at(x, HEIGHT - 8));
  EXPECT_GE(sky, 12) << "of 16 samples along the top";
  // The ground under the horizon, once the ground renderer draws.
  if (terrain->polygons_drawn > 0) {
    int ground = 0;
    for (int x = 16; x < WIDTH; x += 64) ground += !sky_like(shot.at(x, HEIGHT / 5));
    EXPECT_GE(ground, 12);
  }

  // Every bike in view stands where the projection puts it: drawing the
  // riders changes the pixels there.
  Pixels empty = frame(false, false);
  Pixels full = frame(false, true);
  float eye[3], rot[9];
  camera_chase_pose(&loop, eye, rot);
  int seen = 0, drawn = 0;
  for (int i = 0; i < MAX_RIDERS; i++) {
    Rider *r = rider_table[i];
    if (!r) continue;
    const dReal *p = dBodyGetPosition(r->bodies[BODY_FRAME]);
    float w[3] = {(float)p[0], (float)p[1], (float)p[2]}, px, py;
    if (!project(eye, rot, w, &px, &py)) continue;
    if (px < 40 || px > WIDTH - 40 || py < 40 || py > HEIGHT - 40) continue;
    seen++;
    drawn += changed(empty, full, (int)px - 12, (int)py - 12, (int)px + 12, (int)py + 12) > 0.05f;
  }
  EXPECT_GE(seen, 1);
  EXPECT_GE(drawn, seen - seen / 4) << "of " << seen << " bikes in view";

  // The tachometer at the bottom right and the map at the top right.
  Pixels with_hud = frame(true);
  Pixels without = frame(false);
  int tach = (int)(2 * 0.2334025f * HEIGHT / 2);
  EXPECT_GT(changed(with_hud, without, WIDTH - tach, 0, WIDTH, tach), 0.3f);
  int map = (int)(0.4668050f * HEIGHT / 2);
  // The map is mostly the see-through field around the track's line.
  EXPECT_GT(changed(with_hud, without, WIDTH - map, HEIGHT - map, WIDTH, HEIGHT), 0.04f);
  // Nothing of it in the sky in the middle of the top edge.
  EXPECT_LT(changed(with_hud, without, WIDTH / 2 - 40, HEIGHT - 40, WIDTH / 2 + 40, HEIGHT), 0.05f);
}

// From the rider's own eyes: the first-person body, the bars and the gate
// ahead, and never a pixel of NaN-stretched geometry across the sky.
TEST_F(SceneTest, RiderViewFromTheSaddle) {
  race_tick = race_start_tick > 0 ? race_start_tick : 1;
  grix_frame_begin(window);
  camera_set_projection(WIDTH, HEIGHT);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  scene_draw_from_body(rider_table[view_slot]->bodies[BODY_RIDER], view_slot);
  hud_draw(view_slot);
  glFinish();
  Pixels shot = read_frame();
  grix_frame_end(window);
  write_png(shot, "race_start_rider_view.png");
  int sky = 0;
  for (int x = 16; x < WIDTH; x += 64) sky += sky_like(shot.at(x, HEIGHT - 8));
  EXPECT_GE(sky, 12);
}

TEST_F(SceneTest, TitleFadesOutOverThreeSeconds) {
  Pixels base = frame(false);
  auto title_change = [&](float seconds) {
    race_tick = (int)(seconds * 128);
    Pixels p = frame(true);
    return changed(p, base, WIDTH / 4, HEIGHT / 2 - 80, 3 * WIDTH / 4, HEIGHT / 2 + 60);
  };
  float at0 = title_change(0), at2 = title_change(2), at3 = title_change(3.01f);
  race_tick = 0;
  EXPECT_GT(at0, 0.01f);
  EXPECT_NEAR(at2, at0, 0.01f);  // still whole two seconds in
  EXPECT_LT(at3, 0.002f);
}

TEST_F(SceneTest, FlareGoesOutBehindAStatue) {
  ASSERT_GT(statues.count, 0);
  // A solid one (a hay bale), looked at through the middle of its model.
  Statue *s = nullptr;
  for (int i = 0; i < statues.count; i++) {
    Statue *c = (Statue *)grow_array_at(&statues, i);
    if (c->model && (!s || (c->model_file && strstr(c->model_file, "bale")))) s = c;
  }
  ASSERT_NE(s, nullptr);
  double sum[3] = {0, 0, 0};
  for (int v = 0; v < s->model->vertex_count; v++)
    for (int k = 0; k < 3; k++) sum[k] += s->model->positions[3 * v + k];
  float local[3], centre[3];
  for (int k = 0; k < 3; k++) local[k] = (float)(sum[k] / std::max(1, s->model->vertex_count));
  const float *b = s->basis;
  centre[0] = s->x + b[0] * local[0] + b[1] * local[1] + b[2] * local[2];
  centre[1] = s->y + b[3] * local[0] + b[4] * local[1] + b[5] * local[2];
  centre[2] = s->z + b[6] * local[0] + b[7] * local[1] + b[8] * local[2];
  // Looking along +x at it from 12 ft away, with the flare straight ahead.
  float eye[3] = {centre[0] - 12, centre[1], centre[2]};
  float rot[9] = {0, 0, -1, 0, 1, 0, 1, 0, 0};  // right -z, up y, back -x
  Flare flare = {};
  flare.vector[0] = 1;
  flare.kind = FLARE_DIRECTION;
  flare.count = 1;
  flare.sizes[0] = 0.1f;
  flare.colors[0][0] = flare.colors[0][1] = flare.colors[0][2] = 1;
  GrowArray saved = flares;
  grow_array_create(&flares, sizeof(Flare));
  grow_array_append(&flares, &flare);
  int saved_flare_option = lens_flare.value;
  lens_flare.value = 1;

  float sky[3] = {1, 1, 1};
  auto test_flare = [&](bool statue) {
    grix_frame_begin(window);
    camera_set_projection(WIDTH, HEIGHT);
    // A white, empty sky at the far plane.
    glClearColor(sky[0], sky[1], sky[2], 1);
    glClearDepth(1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    GLfloat view[16] = {rot[0], rot[1], rot[2], 0, rot[3], rot[4], rot[5], 0,
                        rot[6], rot[7], rot[8], 0, 0, 0, 0, 1};
    glLoadMatrixf(view);
    glTranslatef(-eye[0], -eye[1], -eye[2]);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    if (statue) scene_draw_statues(eye);
    scene_draw_flares(eye, rot);
    float intensity = ((Flare *)grow_array_at(&flares, 0))->intensity;
    grix_frame_end(window);
    return intensity;
  };
  float open = test_flare(false);
  float hidden = test_flare(true);
  EXPECT_FLOAT_EQ(open, 1.0f);
  EXPECT_EQ(hidden, 0.0f);
  // Nothing in front, but the pixel is not near white (a channel at 222 of
  // 255): no flare either; at 224 in every channel it shines.
  for (int k = 0; k < 3; k++) {
    SCOPED_TRACE(k);
    sky[0] = sky[1] = sky[2] = 1;
    sky[k] = 222.0f / 255;
    EXPECT_EQ(test_flare(false), 0.0f);
  }
  sky[0] = sky[1] = sky[2] = 224.0f / 255;
  EXPECT_FLOAT_EQ(test_flare(false), 1.0f);

  grow_array_free(&flares);
  flares = saved;
  lens_flare.value = saved_flare_option;
  glClearColor(0, 0, 0, 1);
}

// Every pixel of a frame comes from that frame. Before each case a frame of
// something else is left behind: magenta with the depth at the near plane,
// the way the rider's own view leaves its handlebars. Then two frames are
// drawn the way the main loop draws them, with no clear of their own; none
// of the magenta may survive. Looking steeply down the sky box (it has no
// floor) reaches nothing, so the ground, or past the field's edge the fog
// or sky colour, must.
TEST_F(SceneTest, NoPixelOfAnEarlierFrameSurvives) {
  race_tick = race_start_tick > 0 ? race_start_tick : 1;
  int saved_slot = view_slot;
  MainLoopState high = loop;
  struct Case {
    const char *name;
    int slot;  // 0 the local rider, 1 a computer rider (the loop's chase values)
    float height, distance, yaw;
  } cases[] = {
      {"chase_local.png", 0, 0, 0, 0},
      {"chase_high_above.png", 1, 300, 40, 0.3f},
      {"chase_very_high.png", 1, 1500, 10, 2.0f},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    view_slot = c.slot;
    ASSERT_NE(rider_table[view_slot], nullptr);
    high.chase_height = c.height;
    high.chase_distance = c.distance;
    high.chase_yaw = c.yaw;
    grix_frame_begin(window);
    camera_set_projection(WIDTH, HEIGHT);
    glClearColor(1, 0, 1, 1);
    glClearDepth(0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glClearColor(0, 0, 0, 1);
    glClearDepth(1);
    grix_frame_end(window);
    Pixels shot;
    for (int f = 0; f < 2; f++) {
      grix_frame_begin(window);
      camera_set_projection(WIDTH, HEIGHT);
      camera_draw_chase(&high);
      glFinish();
      shot = read_frame();
      grix_frame_end(window);
    }
    write_png(shot, c.name);
    int stale = 0;
    for (int y = 0; y < HEIGHT; y++)
      for (int x = 0; x < WIDTH; x++) {
        const unsigned char *p = shot.at(x, y);
        stale += p[0] > 245 && p[1] < 10 && p[2] > 245;
      }
    EXPECT_EQ(stale, 0) << "of " << WIDTH * HEIGHT << " pixels";
    // The ground under the camera is drawn, not just cleared over.
    const unsigned char *middle = shot.at(WIDTH / 2, HEIGHT / 4);
    EXPECT_FALSE(sky_like(middle)) << (int)middle[0] << " " << (int)middle[1] << " "
                                   << (int)middle[2];
  }
  view_slot = saved_slot;
}

// The sky box surrounds the eye wherever the eye is. Drawn around a point
// twice as far from the field's corner as the eye, one of its walls stood in
// the field and hid the ground behind it with sky. The ground seen across
// the field must be the same with the sky box as without it.
TEST_F(SceneTest, SkyBoxStaysAroundTheEye) {
  race_tick = race_start_tick > 0 ? race_start_tick : 1;
  float extent = terrain->cell_size * (float)(terrain->samples - 1);
  // High over the field near its +x edge, looking level across it toward -x.
  float eye[3] = {extent - 60, 0, extent / 2};
  eye[1] = camera_ground_height(terrain, eye[0], eye[2], 10) + 120;
  float rot[9];
  camera_free_rotation(-(float)M_PI / 2, 0, rot);
  auto draw = [&](int plain_sky) {
    fugly = plain_sky;
    grix_frame_begin(window);
    camera_set_projection(WIDTH, HEIGHT);
    scene_draw(eye, rot, -1);
    glFinish();
    Pixels shot = read_frame();
    grix_frame_end(window);
    fugly = 0;
    return shot;
  };
  Pixels sky = draw(0), plain = draw(1);
  write_png(sky, "across_the_field.png");
  // Straight ahead, everything more than 0.07 under the horizon is ground
  // inside the field: at most 120 / 0.07 = 1714 ft away, where the far edge
  // is 1988 ft away and the side edges more than 0.5 to the left and right.
  int below = (int)(HEIGHT / 2 - 0.07f / view_half_height * HEIGHT / 2);
  EXPECT_LT(changed(sky, plain, WIDTH * 3 / 8, 0, WIDTH * 5 / 8, below), 0.002f);
}

// The loading screen draws a black backdrop over whatever the frame held,
// with face culling on as the start-up leaves it: every message stands on
// its own, never over the ones before it.
TEST_F(SceneTest, LoadingScreenCoversEarlierFrames) {
  auto loading = [&](const char *message) {
    grix_frame_begin(window);
    camera_set_projection(WIDTH, HEIGHT);
    glClearColor(1, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glClearColor(0, 0, 0, 1);
    glEnable(GL_CULL_FACE);
    game_loading_screen(message);
    glFinish();
    Pixels shot = read_frame();
    grix_frame_end(window);
    return shot;
  };
  Pixels shot = loading("Loading bikes...");
  write_png(shot, "loading_screen.png");
  int stale = 0, black = 0;
  for (int y = 0; y < HEIGHT; y++)
    for (int x = 0; x < WIDTH; x++) {
      const unsigned char *p = shot.at(x, y);
      stale += p[0] > 245 && p[1] < 10 && p[2] > 245;
      black += p[0] < 8 && p[1] < 8 && p[2] < 8;
    }
  EXPECT_EQ(stale, 0);
  // Mostly backdrop; the title card in the middle is not.
  EXPECT_GT(black, WIDTH * HEIGHT / 2);
  const unsigned char *middle = shot.at(WIDTH / 2, HEIGHT / 2);
  EXPECT_GT(middle[0] + middle[1] + middle[2], 3 * 8);
  // The message is white in the top-left corner and only there.
  int text = 0;
  for (int y = HEIGHT - HEIGHT / 12; y < HEIGHT; y++)
    for (int x = 0; x < WIDTH / 2; x++) text += shot.at(x, y)[0] > 200;
  EXPECT_GT(text, 50);
  Pixels other = loading("Remembering lines...");
  EXPECT_GT(changed(shot, other, 0, HEIGHT - HEIGHT / 12, WIDTH / 2, HEIGHT), 0.01f);
}

// An open menu that has no screen (ids 13, 14 and 16 name none) is never
// invisible: it holds the keys until Esc closes it, so one line across the
// middle of the view says "Menu".
TEST_F(SceneTest, AMenuWithoutAScreenShowsOneLine) {
  race_tick = race_start_tick > 0 ? race_start_tick : 1;
  int saved = menu_current;
  auto with_menu = [&](int id) {
    menu_current = id;
    grix_frame_begin(window);
    camera_set_projection(WIDTH, HEIGHT);
    camera_draw_chase(&loop);
    menu_draw();
    glFinish();
    Pixels p = read_frame();
    grix_frame_end(window);
    return p;
  };
  Pixels none = with_menu(MENU_NONE);
  for (int id : {13, 14, 16}) {
    SCOPED_TRACE(id);
    ASSERT_EQ(menu_screen(id), nullptr);
    Pixels open = with_menu(id);
    if (id == 14) write_png(open, "menu_placeholder.png");
    int line = HEIGHT / 30;
    // The middle line changes, and nothing far above or below it.
    EXPECT_GT(changed(none, open, WIDTH / 3, HEIGHT / 2 - line, 2 * WIDTH / 3, HEIGHT / 2 + line),
              0.02f);
    EXPECT_LT(changed(none, open, 0, 0, WIDTH, HEIGHT / 2 - 2 * line), 0.001f);
    EXPECT_LT(changed(none, open, 0, HEIGHT / 2 + 2 * line, WIDTH, HEIGHT), 0.001f);
  }
  menu_current = saved;
}

// The tachometer's needle turns clockwise with the engine speed: at 3000
// rpm it points up and to the left of the dial's centre, at 13000 up and to
// the right.
TEST_F(SceneTest, TachometerNeedleTurnsClockwiseWithTheRevs) {
  race_tick = race_start_tick > 0 ? race_start_tick : 1;
  Rider *r = rider_table[view_slot];
  ASSERT_NE(r, nullptr);
  float saved = r->engine_speed;
  auto dial = [&](float rpm) {
    r->engine_speed = rpm / ENGINE_RPM_PER_RAD_S;
    grix_frame_begin(window);
    camera_set_projection(WIDTH, HEIGHT);
    camera_draw_chase(&loop);
    hud_draw(view_slot);
    glFinish();
    Pixels p = read_frame();
    grix_frame_end(window);
    return p;
  };
  Pixels low = dial(3000), high = dial(13000);
  r->engine_speed = saved;
  // The dial's centre: one scale unit up and left of the bottom-right corner.
  float s = 0.2334025f * view_half_height;
  float cx = ((view_half_width - s) / view_half_width + 1) / 2 * WIDTH;
  float cy = ((-view_half_height + s) / view_half_height + 1) / 2 * HEIGHT;
  int reach = (int)(s / view_half_height * HEIGHT / 2);
  // The needle's own colour (0.75, 0, 0) where the other reading has none.
  auto needle_side = [&](const Pixels &a, const Pixels &b) {
    double sum_x = 0, sum_y = 0;
    int n = 0;
    for (int y = (int)cy - reach; y < (int)cy + reach; y++)
      for (int x = (int)cx - reach; x < (int)cx + reach && x < WIDTH; x++) {
        if (x < 0 || y < 0) continue;
        const unsigned char *p = a.at(x, y), *q = b.at(x, y);
        bool needle = std::abs(p[0] - 191) < 8 && p[1] < 8 && p[2] < 8;
        bool other = std::abs(q[0] - 191) < 8 && q[1] < 8 && q[2] < 8;
        if (needle && !other) sum_x += x - cx, sum_y += y - cy, n++;
      }
    EXPECT_GT(n, 20);
    return std::make_pair(n ? sum_x / n : 0, n ? sum_y / n : 0);
  };
  auto l = needle_side(low, high), h = needle_side(high, low);
  EXPECT_LT(l.first, -reach / 8.0) << "3000 rpm left of the centre";
  EXPECT_GT(h.first, reach / 8.0) << "13000 rpm right of the centre";
  EXPECT_GT(l.second, 0);
  EXPECT_GT(h.second, 0);
}

// In the rider's own view the parts under the rider (lower fork, swingarm,
// wheels) are left out, so they never fill the view; a crashed rider's
// bike is drawn whole.
TEST_F(SceneTest, TheRidersOwnViewLeavesOutThePartsUnderIt) {
  Rider *r = rider_table[view_slot];
  ASSERT_NE(r, nullptr);
  auto triangles = [&](int mode, int crashed) {
    int saved = r->crash_timer;
    r->crash_timer = crashed;
    grix_frame_begin(window);
    camera_set_projection(WIDTH, HEIGHT);
    scene_draw_from_body(r->bodies[BODY_RIDER], view_slot);
    model_triangles_drawn = 0;
    bike_draw(r, mode);
    int n = model_triangles_drawn;
    grix_frame_end(window);
    r->crash_timer = saved;
    return n;
  };
  int own = triangles(BIKE_DRAW_FIRST_PERSON, 0);
  int own_crashed = triangles(BIKE_DRAW_FIRST_PERSON, 1);
  int no_rider = triangles(BIKE_DRAW_NO_RIDER, 0);
  int no_rider_crashed = triangles(BIKE_DRAW_NO_RIDER, 1);
  EXPECT_GT(own, 0);
  EXPECT_LT(own, own_crashed);
  EXPECT_LT(no_rider, no_rider_crashed);
  // The same parts are left out either way.
  EXPECT_EQ(own_crashed - own, no_rider_crashed - no_rider);
}

}  // namespace
