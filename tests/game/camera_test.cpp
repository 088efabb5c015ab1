// Projection and cameras: the frustum against hand-worked matrices for 4:3,
// wide and tall windows, the overlay layer's origin and scale, the chase
// camera kept above the ground (and defined when the bike points straight
// up), the smoothed ground height, and the free camera's speed rules.
#include "game/camera.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>

#include "bike/bike_vec.h"
#include "game/command_line.h"
#include "game/main_loop.h"
#include "menu/option.h"
#include "platform/grix.h"
#include "tests/support/bike_fixture.h"

namespace {

TEST(CameraGroundTest, HeightAveragedOverTheDisc) {
  // Flat at 3 ft: any disc gives 3.
  fixture_terrain(5, 2, [](float, float) { return 3.0f; });
  EXPECT_NEAR(camera_ground_height(&terrain_store, 20, 30, 10), 3, 1e-5);
  // A ramp along x averages to its height at the centre (symmetric disc).
  fixture_terrain(5, 2, [](float x, float) { return 0.5f * x; });
  EXPECT_NEAR(camera_ground_height(&terrain_store, 40, 40, 10), 20, 1e-3);
  // Off the field the border heights carry on; a zero radius still has the
  // one-cell fade, so nothing divides by zero.
  EXPECT_TRUE(std::isfinite(camera_ground_height(&terrain_store, -500, 9000, 10)));
  EXPECT_NEAR(camera_ground_height(&terrain_store, 40, 40, 0), 20, 1e-3);
  fixture_terrain_free();
}

class ChaseTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (r) bike_free(r);
    rider_table[0] = nullptr;
    fixture_terrain_free();
  }
  Rider *r = nullptr;
  MainLoopState loop;
};

TEST_F(ChaseTest, NeverBelowTheGroundAndAlwaysDefined) {
  struct Case {
    const char *name;
    float (*height)(float, float);
    float angle;
    int local;
  } cases[] = {
      {"flat, local", [](float, float) { return 0.0f; }, 0, 1},
      // A wall of a hill right behind the bike.
      {"hill behind", [](float, float z) { return z > 68 ? 4.0f * (z - 68) : 0.0f; }, 0, 1},
      {"hill behind, turned", [](float x, float) { return x > 68 ? 4.0f * (x - 68) : 0.0f; },
       (float)M_PI / 2, 1},
      {"other rider, low chase", [](float, float z) { return z > 68 ? 3.0f * (z - 68) : 0.0f; }, 0,
       0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    fixture_terrain(6, 2, c.height);
    terrain = &terrain_store;
    r = fixture_bike(64, 64, c.angle);
    rider_table[0] = r;
    rider_kinds[0] = c.local ? RIDER_KIND_LOCAL : RIDER_KIND_ROBOT;
    view_slot = 0;
    loop.chase_height = -20;  // asked to dig in; the ground rule wins
    float eye[3], R[9];
    camera_chase_pose(&loop, eye, R);
    float floor = camera_ground_height(terrain, eye[0], eye[2], 10) + 5;
    EXPECT_GE(eye[1], floor - 1e-3);
    for (float v : R) EXPECT_TRUE(std::isfinite(v));
    // It looks at the target: -back points from the eye toward it.
    V3 target = body_point(r->bodies[BODY_FRAME], v3_from(loop.chase_center));
    V3 to = target - v3_from(eye);
    EXPECT_GT(v3_dot(to, v3(-R[2], -R[5], -R[8])), 0.99f * v3_len(to));
    bike_free(r);
    r = nullptr;
    rider_table[0] = nullptr;
  }

  // A bike standing on its tail (forward straight up) and at rest: no
  // horizontal direction at all, still a camera and no NaN.
  fixture_terrain(6, 2, [](float, float) { return 0.0f; });
  r = fixture_bike(64, 64);
  rider_table[0] = r;
  rider_kinds[0] = RIDER_KIND_LOCAL;
  bike_rotate(r, 1, 0, 0, (float)M_PI / 2);
  for (int i = 0; i < RIDER_BODIES; i++) dBodySetLinearVel(r->bodies[i], 0, 0, 0);
  float eye[3], R[9];
  camera_chase_pose(&loop, eye, R);
  for (float v : eye) EXPECT_TRUE(std::isfinite(v));
  for (float v : R) EXPECT_TRUE(std::isfinite(v));
}

// Behind a local rider the chase camera keeps to the bike's heading when
// slow, blends in the direction of travel between 10 and 30 ft/s, and
// follows the travel alone from 30 ft/s on ("Rigid 3rd person camera" off).
TEST_F(ChaseTest, TheHeadingGivesWayToTheTravelWithSpeed) {
  fixture_terrain(6, 2, [](float, float) { return 0.0f; });
  terrain = &terrain_store;
  int saved_rigid = rigid_camera.value;
  rigid_camera.value = 0;
  struct Case {
    float speed;   // ft/s toward +x, the bike facing -z
    float dx, dz;  // where the camera stands from the target, unit
  } cases[] = {
      {5, 0, 1},
      {10, 0, 1},
      // d = (0, 0, -1) + 0.5 ((20, 0, 0) - (0, 0, -1)) = (10, 0, -0.5)
      {20, -10 / std::sqrt(100.25f), 0.5f / std::sqrt(100.25f)},
      {30, -1, 0},
      {60, -1, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.speed);
    r = fixture_bike(64, 64);
    rider_table[0] = r;
    rider_kinds[0] = RIDER_KIND_LOCAL;
    view_slot = 0;
    dBodySetLinearVel(r->bodies[BODY_FRAME], c.speed, 0, 0);
    float eye[3], R[9];
    camera_chase_pose(&loop, eye, R);
    V3 target = body_point(r->bodies[BODY_FRAME], v3_from(loop.chase_center));
    float ox = eye[0] - target.x, oz = eye[2] - target.z;
    EXPECT_NEAR(std::hypot(ox, oz), 10, 1e-3);
    EXPECT_NEAR(ox / 10, c.dx, 1e-3);
    EXPECT_NEAR(oz / 10, c.dz, 1e-3);
    bike_free(r);
    r = nullptr;
    rider_table[0] = nullptr;
  }
  rigid_camera.value = saved_rigid;
}

TEST(FreeCameraTest, SpeedBuildsAndStops) {
  MainLoopState loop;
  loop.camera_mode = CAMERA_FREE;
  terrain = nullptr;
  float controls[CONTROL_COUNT] = {};
  free_camera_speed = 0;
  free_camera_position[0] = free_camera_position[1] = free_camera_position[2] = 0;
  controls[CONTROL_THROTTLE] = 1;
  for (int i = 0; i < 128; i++) camera_move(&loop, controls);
  EXPECT_NEAR(free_camera_speed, 20, 0.05f);  // 80 - 60 ft/s^2 for a second
  for (int i = 0; i < 128 * 10; i++) camera_move(&loop, controls);
  EXPECT_FLOAT_EQ(free_camera_speed, 100 - 60 * (float)TICK_SECONDS);
  controls[CONTROL_THROTTLE] = 0;
  int ticks = 0;
  while (free_camera_speed > 0 && ticks < 1000) camera_move(&loop, controls), ticks++;
  EXPECT_NEAR(ticks * TICK_SECONDS, 100.0 / 60, 0.02);
  // Yaw and pitch stay in range however long the stick is held.
  controls[CONTROL_STEER] = 1;
  controls[CONTROL_SHIFT] = 1;
  for (int i = 0; i < 128 * 20; i++) camera_move(&loop, controls);
  EXPECT_LE(std::fabs(free_camera_yaw), (float)M_PI);
  EXPECT_LE(free_camera_pitch, (float)M_PI / 2);
}

// ---------------------------------------------------------------------------
// Under a GL context
// ---------------------------------------------------------------------------

class ProjectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "no display";
    static GrixWindow *window = grix_gl_open("camera test", 64, 64, 32, 8, 16, 0, 0);
    ASSERT_NE(window, nullptr);
  }
};

TEST_F(ProjectionTest, FrustumAndExtentsForEveryShape) {
  double saved = fov.value;
  struct Case {
    float fov, w, h;
    float half_w, half_h;
  } cases[] = {
      {90, 1024, 768, 1, 0.75f},
      {90, 1920, 1080, 1.3333333f, 0.75f},
      {90, 1280, 1024, 1, 0.8f},
      {110, 800, 600, 1.4281480f, 1.0711110f},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.w);
    fov.value = c.fov;
    camera_set_projection(c.w, c.h);
    EXPECT_NEAR(view_half_width, c.half_w, 1e-5);
    EXPECT_NEAR(view_half_height, c.half_h, 1e-5);
    GLfloat p[16];
    glGetFloatv(GL_PROJECTION_MATRIX, p);
    // glFrustum(-hw n, hw n, -hh n, hh n, n, f) by hand, n = 0.25, f = 5000.
    float n = 0.25f, f = 5000;
    EXPECT_NEAR(p[0], 2 * n / (2 * c.half_w * n), 1e-4);
    EXPECT_NEAR(p[5], 2 * n / (2 * c.half_h * n), 1e-4);
    EXPECT_NEAR(p[10], -(f + n) / (f - n), 1e-6);
    EXPECT_NEAR(p[14], -2 * f * n / (f - n), 1e-5);
    EXPECT_EQ(p[11], -1);
    EXPECT_EQ(p[8], 0);
    EXPECT_EQ(p[9], 0);
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], (int)c.w);
    EXPECT_EQ(viewport[3], (int)c.h);
  }
  fov.value = saved;
}

TEST_F(ProjectionTest, OverlayLayerOriginAndScale) {
  double saved = fov.value;
  fov.value = 90;
  struct Case {
    int w, h;
    float origin_x, origin_y, scale_x;
  } cases[] = {
      // 4:3: the layer is the view.
      {1024, 768, 2, 3, 1024.0f / (4.0f / 3 * 30)},
      // Wide: the 4:3 area is centred, so the origin moves right by the
      // side band (1.3333 - 1) x 30 / 1.5 = 6.6667 units.
      {1920, 1080, 2 + 6.6666667f, 3, 1080.0f / 30},
      // Tall: the band moves above, (0.8 - 0.75) x 40 / 2 = 1 unit.
      {1280, 1024, 2, 3 - 1.0f, 1280.0f / 40},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.w);
    viewport_width = c.w;
    viewport_height = c.h;
    camera_set_projection((float)c.w, (float)c.h);
    float origin[2], scale[2];
    hud_overlay_begin(30, 2, 3, origin, scale);
    glPopMatrix();
    EXPECT_NEAR(origin[0], c.origin_x, 1e-4);
    EXPECT_NEAR(origin[1], c.origin_y, 1e-4);
    EXPECT_NEAR(scale[0], c.scale_x, 1e-4);
    EXPECT_NEAR(scale[1], -c.scale_x, 1e-4);
  }
  fov.value = saved;
}

}  // namespace
