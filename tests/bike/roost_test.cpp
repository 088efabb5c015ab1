// Roost clods: a thrown clod's flight tick for tick against the integration
// worked out here, where it lands and the material it moves (dug at the
// wheel, piled where it lands, none lost); the pool and its exhaustion; and
// what a wheel throws: a spinning tyre backward and up, a rolling tyre
// nothing, a splash kind to both sides, a frequency of 0 nothing at all;
// and the default track's start at full throttle, drawn by the scene.
#include "bike/roost.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "base/file.h"
#include "base/rand.h"
#include "bike/bike_vec.h"
#include "game/camera.h"
#include "game/command_line.h"
#include "game/main_loop.h"
#include "game/scene.h"
#include "game/track_list.h"
#include "game_data_digest.h"
#include "gfx/font.h"
#include "gfx/gl_ext.h"
#include "gfx/image.h"
#include "gfx/shader.h"
#include "menu/option.h"
#include "platform/grix.h"
#include "terrain/billboard.h"
#include "terrain/shading.h"
#include "terrain/track.h"
#include "tests/support/bike_fixture.h"
#include "tests/support/test_files.h"
#include "tools/race_drive.h"

namespace {

const int FAKE_TEXTURE = 77;

struct Thrown {
  float position[3];
  float velocity[3];
  int amount;
};

class Roost : public ::testing::Test {
 protected:
  RoostType kind{};
  int saved_frequency = 0;
  float saved_erode = 0;

  void SetUp() override {
    saved_frequency = roost_frequency;
    saved_erode = erode;
    ground([](float x, float z) { return 10 + 0.05f * x - 0.03f * z; });
    clod_billboards(ROOST_CLOD_COUNT);
    kind = roost_type_default();
    kind.type = ROOST_TYPE_NORMAL;
    kind.texture = FAKE_TEXTURE;
    terrain->roost_types[0][0] = kind;
    roost_reset();
    rand_seed(1234);
    erode = 1;
  }
  void TearDown() override {
    roost_reset();
    billboards_free();
    free(terrain->shading);
    terrain->shading = nullptr;
    fixture_terrain_free();
    roost_frequency = saved_frequency;
    erode = saved_erode;
  }
  void ground(float (*h)(float, float)) {
    fixture_terrain(5, 2.0f, h);
    size_t bytes = (size_t)terrain->samples * terrain->samples * 3;
    terrain->shading = (uint8_t *)mem_alloc(bytes);
    std::memset(terrain->shading, 128, bytes);
  }
  // As the track load reserves them.
  static void clod_billboards(int count) {
    billboards_free();
    grow_array_create(&billboard_sort_index, sizeof(int));
    grow_array_create(&billboards, sizeof(Billboard));
    for (int i = 0; i < count; i++) billboard_add(0, 0, 0, 1, 1, nullptr);
  }
  void set_kind(const RoostType &k, int slot = 0) { terrain->roost_types[0][slot] = k; }

  static double height_sum() {
    double s = 0;
    int n = terrain->samples;
    for (int i = 0; i < n * n; i++) s += terrain->heights[i];
    return s;
  }
  static std::vector<Thrown> flying() {
    std::vector<Thrown> out;
    for (RoostClod *c = roost_active; c; c = c->next) {
      Thrown t;
      std::memcpy(t.position, c->position, sizeof t.position);
      std::memcpy(t.velocity, c->velocity, sizeof t.velocity);
      t.amount = c->amount;
      out.push_back(t);
    }
    return out;
  }
  static int free_count() {
    int n = 0;
    for (RoostClod *c = roost_free; c; c = c->next) n++;
    return n;
  }
};

// A wheel body of the bike's size standing on the ground at (x, z), moving
// forward (-z) at speed and turning about its axle at spin rad/s.
struct Wheel {
  WheelContact w;
  Wheel(float x, float z, float speed, float spin) {
    physics_create_world();
    std::memset(&w, 0, sizeof w);
    w.body = dBodyCreate(physics_world);
    dMass m;
    dMassSetSphereTotal(&m, 0.5, 0.8);
    dBodySetMass(w.body, &m);
    w.axis[0] = 1;
    w.torus_radius = 0.8333333f;
    w.tyre_radius = 0.3333333f;
    float h = terrain_height_at(terrain, x, z);
    dBodySetPosition(w.body, x, h + 1.1667f - 0.1f, z);
    dBodySetLinearVel(w.body, 0, 0, -speed);
    dBodySetAngularVel(w.body, spin, 0, 0);
  }
  // The spin that makes the tyre roll without slipping on its contact.
  void roll() {
    float p[3], n[3], d;
    ASSERT_TRUE(contact_find_wheel(terrain, &w, p, n, &d));
    const dReal *c = dBodyGetPosition(w.body);
    const dReal *v = dBodyGetLinearVel(w.body);
    dBodySetAngularVel(w.body, v[2] / (c[1] - p[1]), 0, 0);
  }
  ~Wheel() { dBodyDestroy(w.body); }
};

// The flight as the clod's own rules give it, in the same float arithmetic:
// step, drag, gravity; the clod lands on the first falling tick below ground.
TEST_F(Roost, FlightFollowsDragAndGravityAndMaterialIsConserved) {
  kind.drag = 0.7f;
  kind.grow = 3.0f;
  kind.fade_r = -1;
  kind.fade_a = -3;
  set_kind(kind);
  const RoostType *k = &terrain->roost_types[0][0];
  float p[3] = {30.0f, 0, 40.0f};
  p[1] = terrain_height_at(terrain, p[0], p[2]);
  float v[3] = {6.0f, 25.0f, -9.0f};
  double before = height_sum();
  float dug_at = terrain_height_at(terrain, p[0], p[2]);

  ASSERT_EQ(roost_spawn(p, v, 0.2f, k), 1);
  ASSERT_EQ(roost_active, &roost_clods[0]);
  EXPECT_EQ(roost_clods[0].amount, 204);
  const double carried = 204.0 / 1020.0;
  EXPECT_NEAR(height_sum() - before, -carried, 1e-4);
  EXPECT_LT(terrain_height_at(terrain, p[0], p[2]), dug_at - 0.01f);
  Billboard *b = (Billboard *)billboards.data;
  EXPECT_EQ(b->texture, FAKE_TEXTURE);
  EXPECT_FLOAT_EQ(b->height, k->size);

  float rp[3] = {p[0], p[1], p[2]}, rv[3] = {v[0], v[1], v[2]};
  const float h = 1.0f / 128.0f;
  int landed_tick = -1;
  for (int tick = 0; tick < 2000 && landed_tick < 0; tick++) {
    for (int i = 0; i < 3; i++) rp[i] += rv[i] * h;
    for (int i = 0; i < 3; i++) rv[i] -= rv[i] * h * 0.7f;
    rv[1] -= 32 * h;
    bool lands = rv[1] < 0 && rp[1] < terrain_height_at(terrain, rp[0], rp[2]);
    roost_step();
    if (lands) {
      landed_tick = tick;
      break;
    }
    ASSERT_EQ(roost_active, &roost_clods[0]) << "landed early at tick " << tick;
    for (int i = 0; i < 3; i++) {
      ASSERT_EQ(roost_clods[0].position[i], rp[i]) << "tick " << tick;
      ASSERT_EQ(roost_clods[0].velocity[i], rv[i]) << "tick " << tick;
    }
    EXPECT_EQ(b->x, rp[0]);
    EXPECT_EQ(b->y, rp[1]);
  }
  // About 1.4 s of flight for a 25 ft/s throw under drag.
  ASSERT_GT(landed_tick, 100);
  EXPECT_EQ(roost_active, nullptr);
  EXPECT_EQ(free_count(), ROOST_CLOD_COUNT);
  EXPECT_EQ(b->texture, 0);
  EXPECT_NEAR(b->height, k->size + 3.0f * h * (landed_tick + 1), 1e-3);
  EXPECT_EQ(b->red, 255 - std::min(255, landed_tick + 1));
  EXPECT_EQ(b->alpha, 0);
  // Piled where it came down, and nothing gained or lost over the throw.
  EXPECT_NEAR(height_sum(), before, 1e-3);
  EXPECT_GT(rp[0] - p[0], 5.0f);
}

TEST_F(Roost, RisingClodIsNeverDepositedEvenBelowGround) {
  const RoostType *k = &terrain->roost_types[0][0];
  float p[3] = {20, 0, 20};
  p[1] = terrain_height_at(terrain, p[0], p[2]) - 2.0f;
  float v[3] = {0, 20, 0};
  double before = height_sum();
  ASSERT_EQ(roost_spawn(p, v, 0.1f, k), 1);
  for (int t = 0; t < 10; t++) roost_step();  // still rising, still below
  ASSERT_LT(roost_clods[0].position[1], terrain_height_at(terrain, 20, 20));
  EXPECT_EQ(roost_active, &roost_clods[0]);
  EXPECT_NEAR(height_sum() - before, -102.0 / 1020.0, 1e-4);
}

// A clod thrown with a velocity that is no number (a kind read from a bad
// file, a bike flung apart) cannot land by the height test; it goes back to
// the pool on its first step, hidden, moving no ground.
TEST_F(Roost, ClodThatIsNotFiniteGoesBackToThePool) {
  const RoostType *k = &terrain->roost_types[0][0];
  const float nan = std::nanf(""), inf = INFINITY;
  const float velocities[][3] = {{nan, 5, 0}, {0, nan, 0}, {0, 5, inf}};
  for (const float *v : velocities) {
    roost_reset();
    float p[3] = {30, 20, 30};
    ASSERT_EQ(roost_spawn(p, v, 0.0f, k), 1);
    double before = height_sum();
    roost_step();
    EXPECT_EQ(roost_active, nullptr);
    EXPECT_EQ(free_count(), ROOST_CLOD_COUNT);
    EXPECT_EQ(((Billboard *)billboards.data)[0].texture, 0);
    EXPECT_EQ(height_sum(), before);
  }
}

TEST_F(Roost, AmountByteAndErodeScaleTheDig) {
  const RoostType *k = &terrain->roost_types[0][0];
  struct {
    float amount, erode;
    int byte;
  } cases[] = {{0.1f, 1, 102}, {0.1f, 0.5f, 102}, {0.3f, 1, 255}, {-1, 1, 0}, {0.2f, 0, 204}};
  for (auto c : cases) {
    roost_reset();
    erode = c.erode;
    float p[3] = {40, 12, 40}, v[3] = {0, 1, 0};
    double before = height_sum();
    ASSERT_EQ(roost_spawn(p, v, c.amount, k), 1);
    EXPECT_EQ(roost_active->amount, c.byte) << c.amount;
    EXPECT_NEAR(height_sum() - before, -c.byte / 1020.0 * c.erode, 1e-4) << c.amount;
  }
}

TEST_F(Roost, ResetAndExhaustedPool) {
  const RoostType *k = &terrain->roost_types[0][0];
  // The reset threads the pool in index order, the last ending it.
  RoostClod *c = roost_free;
  for (int i = 0; i < ROOST_CLOD_COUNT; i++, c = c->next) {
    ASSERT_EQ(c, &roost_clods[i]);
    EXPECT_EQ(c->billboard, i);
  }
  EXPECT_EQ(c, nullptr);

  float p[3] = {30, 20, 30}, v[3] = {0, 5, 0};
  for (int i = 0; i < ROOST_CLOD_COUNT; i++) ASSERT_EQ(roost_spawn(p, v, 0.05f, k), 1);
  double before = height_sum();
  EXPECT_EQ(roost_spawn(p, v, 0.05f, k), 0);
  EXPECT_EQ(height_sum(), before);  // no clod, no dig

  // A reset in mid-flight takes every clod back and hides them.
  roost_reset();
  EXPECT_EQ(roost_active, nullptr);
  EXPECT_EQ(free_count(), ROOST_CLOD_COUNT);
  for (int i = 0; i < ROOST_CLOD_COUNT; i++) ASSERT_EQ(((Billboard *)billboards.data)[i].texture, 0);
}

// With fewer billboards than clods (a track whose reservation was cut
// short) the clods still fly; only their pictures are skipped.
TEST_F(Roost, ClodsWithoutBillboardsStillFly) {
  clod_billboards(3);
  const RoostType *k = &terrain->roost_types[0][0];
  float p[3] = {30, 30, 30}, v[3] = {0, 0, 0};
  for (int i = 0; i < 10; i++) ASSERT_EQ(roost_spawn(p, v, 0.05f, k), 1);
  for (int t = 0; t < 300; t++) roost_step();
  EXPECT_EQ(roost_active, nullptr);
}

TEST_F(Roost, SpinningRearWheelThrowsBackwardAndUp) {
  kind.randomize = 0;
  set_kind(kind);
  roost_frequency = 300;
  Wheel wheel(40, 40, 5, -60);  // forward spin: negative about the axle
  double before = height_sum();
  roost_emit_wheel(&wheel.w, 0, 3, 2 * 3.14159265f);
  ASSERT_GT(wheel.w.contact.depth, 0);
  std::vector<Thrown> clods = flying();
  ASSERT_EQ(clods.size(), 3u);
  float d = std::fmin(wheel.w.contact.depth, 0.1f);
  for (const Thrown &t : clods) {
    EXPECT_GT(t.velocity[2], 30.0f);  // backward: forward is -z
    EXPECT_GE(t.velocity[1], 0.0f);
    EXPECT_LT(t.position[2] - 40.0f, 2.0f);
    EXPECT_GT(t.position[2], wheel.w.contact.point[2] - 1e-3f);  // never ahead of the contact
    EXPECT_EQ(t.amount, (int)(d * 1020));
  }
  EXPECT_LT(height_sum(), before - 2.5 * d);

  // Flown on, they land behind the wheel and pile the material there.
  for (int t = 0; t < 1000 && roost_active; t++) roost_step();
  EXPECT_EQ(roost_active, nullptr);
  EXPECT_NEAR(height_sum(), before, 1e-3);
}

// What one emission throws: a table of tile kinds and wheel motions.
TEST_F(Roost, WhatAWheelThrows) {
  struct Case {
    const char *name;
    int type;          // of slot 0
    float slip_threshold;
    float count;
    int n;
    bool rolling;      // no slip at the contact
    float spin;        // when not rolling
    size_t expected;
  } cases[] = {
      {"rolling dirt", ROOST_TYPE_NORMAL, 4, 10, 3, true, 0, 0},
      {"spinning dirt", ROOST_TYPE_NORMAL, 4, 10, 3, false, -60, 3},
      {"count below n", ROOST_TYPE_NORMAL, 4, 2, 5, false, -60, 2},
      {"slip under threshold", ROOST_TYPE_NORMAL, 200, 10, 3, false, -60, 0},
      {"empty first slot", ROOST_TYPE_NONE, 4, 10, 3, false, -60, 0},
      {"splash while rolling", ROOST_TYPE_SPLASH, 4, 10, 4, true, 0, 4},
  };
  for (const Case &c : cases) {
    roost_reset();
    RoostType k = kind;
    k.type = c.type;
    k.slip_threshold = c.slip_threshold;
    k.count = c.count;
    k.randomize = 0;
    set_kind(k);
    // Behind an empty slot a kind is never reached; else the slot ends the list.
    RoostType second = kind;
    second.type = c.type == ROOST_TYPE_NONE ? ROOST_TYPE_NORMAL : ROOST_TYPE_NONE;
    set_kind(second, 1);
    Wheel wheel(40, 40, 20, c.spin);
    if (c.rolling) wheel.roll();
    roost_emit_wheel(&wheel.w, 0, c.n, 2 * 3.14159265f);
    std::vector<Thrown> clods = flying();
    EXPECT_EQ(clods.size(), c.expected) << c.name;
    if (c.type == ROOST_TYPE_SPLASH) {
      // Both sides at 45 degrees up off the ground, none along the path.
      const float *nn = wheel.w.contact.normal;
      const dReal *bv = dBodyGetLinearVel(wheel.w.body);
      float vn = (float)(bv[0] * nn[0] + bv[1] * nn[1] + bv[2] * nn[2]);
      float path[3], len = 0;
      for (int i = 0; i < 3; i++) {
        path[i] = (float)bv[i] - nn[i] * vn;
        len += path[i] * path[i];
      }
      for (float &x : path) x /= std::sqrt(len);
      float side[3] = {nn[1] * path[2] - nn[2] * path[1], nn[2] * path[0] - nn[0] * path[2],
                       nn[0] * path[1] - nn[1] * path[0]};
      int left = 0, right = 0;
      for (const Thrown &t : clods) {
        float along = 0, up = 0, across = 0;
        for (int i = 0; i < 3; i++) {
          along += t.velocity[i] * path[i];
          up += t.velocity[i] * nn[i];
          across += t.velocity[i] * side[i];
        }
        EXPECT_NEAR(along, 0, 1e-3f) << c.name;
        EXPECT_NEAR(std::fabs(across), up, 1e-3f) << c.name;
        EXPECT_GT(up, 0) << c.name;
        (across < 0 ? left : right)++;
      }
      EXPECT_EQ(left, 2) << c.name;
      EXPECT_EQ(right, 2) << c.name;
    }
  }
}

// The frequency's whole hundreds are thrown every step, its rest by
// chance; at 0 nothing leaves the ground and the ground is untouched.
TEST_F(Roost, FrequencySetsClodsPerWheel) {
  static Rider rider;
  std::memset((void *)&rider, 0, sizeof rider);
  kind.count = 10;
  set_kind(kind);
  Wheel wheel(40, 40, 5, -60);
  rider.rear_wheel = wheel.w;

  roost_frequency = 0;
  double before = height_sum();
  for (int i = 0; i < 50; i++) roost_emit_bike(&rider, 0);
  EXPECT_EQ(roost_active, nullptr);
  EXPECT_EQ(height_sum(), before);

  roost_frequency = 250;
  int counts[4] = {};
  for (int i = 0; i < 400; i++) {
    roost_reset();
    roost_emit_bike(&rider, 0);
    int n = (int)flying().size();
    ASSERT_GE(n, 2);
    ASSERT_LE(n, 3);
    counts[n]++;
  }
  EXPECT_GT(counts[3], 150);
  EXPECT_GT(counts[2], 150);
}

// Same seed, same clods: the roost draws only from the race's generator.
TEST_F(Roost, SameSeedSameClods) {
  erode = 0;  // a dig would move the second wheel's contact
  std::vector<Thrown> runs[2];
  for (auto &run : runs) {
    roost_reset();
    rand_seed(99);
    Wheel wheel(40, 40, 5, -60);
    roost_emit_wheel(&wheel.w, 0, 3, 2 * 3.14159265f);
    run = flying();
  }
  ASSERT_EQ(runs[0].size(), runs[1].size());
  for (size_t i = 0; i < runs[0].size(); i++)
    EXPECT_EQ(std::memcmp(&runs[0][i], &runs[1][i], sizeof(Thrown)), 0);
}

// The default track at the gate drop, the throttle wide open: the rear
// wheel's rooster tail flies behind the bike, the ground it came from is
// lower along the wheel's path, and every bit of ground missing is in the
// air (erosion on). Under a display the moment is drawn by the scene
// renderer from beside the bike into the build folder's screenshots.
// The scene from eye toward target into the build folder's screenshots;
// the billboards it drew.
int shoot(GrixWindow *window, V3 eye, V3 target, const char *name) {
  const int W = 1024, H = 640;
  V3 up = v3(0, 1, 0);
  V3 cb = eye - target;
  cb = cb * (1.0f / v3_len(cb));
  V3 cr = v3_cross(up, cb);
  cr = cr * (1.0f / v3_len(cr));
  V3 cu = v3_cross(cb, cr);
  float rot[9] = {cr.x, cu.x, cb.x, cr.y, cu.y, cb.y, cr.z, cu.z, cb.z};
  float e[3];
  v3_store(e, eye);
  // Every dirty shading texture up at once, as many frames would.
  ground_update_all(terrain);
  ground_upload_shading(terrain, 0);
  grix_frame_begin(window);
  camera_set_projection(W, H);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  scene_draw(e, rot, -1);
  glFinish();
  std::vector<unsigned char> rgb((size_t)W * H * 3);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
  grix_frame_end(window);
  std::string dir = std::string(RUTVALE_BINARY_DIR) + "/screenshots";
  std::filesystem::create_directories(dir);
  std::string file = dir + "/" + name;
  EXPECT_EQ(image_write_png_rgb(file.c_str(), rgb.data(), W, H), 1) << file;
  return billboards_drawn;
}

class RoostOnTrack : public ::testing::Test {
 protected:
  int saved_frequency = 0;
  float saved_erode = 0;
  void SetUp() override {
    std::string archive = std::string(RUTVALE_GAME_DIR) + "/zzzz.wox";
    if (!std::filesystem::exists(archive)) GTEST_SKIP() << "no data set";
    saved_frequency = roost_frequency;
    saved_erode = erode;
  }
  void TearDown() override {
    race_free_riders();
    if (track_dir) track_unload();
    track_dir = nullptr;
    roost_frequency = saved_frequency;
    erode = saved_erode;
  }
};

TEST_F(RoostOnTrack, FullThrottleOffTheGateThrowsARoosterTailAndDigsRuts) {
  const int W = 1024, H = 640;
  setenv("XDG_DATA_HOME", test_scratch_dir("roost_home").c_str(), 1);
  setenv("ZK_HOME", RUTVALE_GAME_DIR, 1);
  file_reset_for_tests();
  file_game_data_digest = GAME_DATA_DIGEST;
  ASSERT_TRUE(file_find_game_data());
  static GrixWindow *window = nullptr;
  if (getenv("DISPLAY") && !window) {
    window = grix_gl_open("roost test", W, H, 32, 8, 24, 0, 0);
    if (window) {
      gl_init_extensions();
      shader_init();
      font_init();
      viewport_width = W;
      viewport_height = H;
    }
  }
  track_list_build();
  int choice = track_list_find("rabbithill");
  ASSERT_GE(choice, 0);
  track_choice.value = choice;
  physics_create_world();
  terrain = &terrain_store;
  int lineup[RACE_LINEUP_SLOTS] = {};
  lineup[0] = LINEUP_HUMAN;
  race_tick = 0;
  ASSERT_TRUE(race_reset(lineup, 0, 0, 0, 3, 0));
  roost_frequency = 250;
  erode = 1;
  race_drive_setup();
  while (race_tick <= race_start_tick) {
    race_drive_all(1.0f);
    race_step();
  }
  int n = terrain->samples;
  std::vector<float> before(terrain->heights, terrain->heights + (size_t)n * n);
  Rider *r = rider_table[0];
  ASSERT_NE(r, nullptr);
  std::vector<std::pair<float, float>> path;
  for (int t = 0; t < 110; t++) {
    race_drive_all(1.0f);
    race_step();
    const WheelContact &w = r->rear_wheel;
    if (w.contact.depth > 0) path.emplace_back(w.contact.point[0], w.contact.point[2]);
  }

  // Behind the bike and above the ground, most of them.
  const dReal *R = dBodyGetRotation(r->bodies[BODY_FRAME]);
  V3 back = v3((float)R[2], (float)R[6], (float)R[10]);
  V3 rear = body_pos(r->rear_wheel.body);
  int flying = 0, behind = 0, above = 0;
  double carried = 0;
  for (const RoostClod *c = roost_active; c; c = c->next) {
    flying++;
    behind += v3_dot(v3_from(c->position) - rear, back) > 0;
    above += c->position[1] > terrain_height_at(terrain, c->position[0], c->position[2]);
    carried += c->amount / 1020.0;
  }
  EXPECT_GT(flying, 100);
  EXPECT_GT(behind, flying * 9 / 10);
  EXPECT_GT(above, flying * 9 / 10);

  // Ruts: lower under the wheel's path than before the drop.
  ASSERT_GT(path.size(), 50u);
  int lowered = 0;
  for (auto [x, z] : path) {
    int i = (int)std::lround(x / terrain->cell_size), j = (int)std::lround(z / terrain->cell_size);
    lowered += terrain->heights[i + j * n] < before[i + j * n] - 0.005f;
  }
  EXPECT_GT(lowered, (int)path.size() / 2);
  // What is gone from the ground is what flies (nothing of this start
  // reaches the field's border, where the kernel is cut).
  double removed = 0;
  for (size_t i = 0; i < before.size(); i++) removed += (double)before[i] - terrain->heights[i];
  EXPECT_NEAR(removed, carried, 0.02 * carried + 0.01);

  if (!window) return;
  // From beside the bike, a little behind and above, looking at the tail.
  V3 up = v3(0, 1, 0);
  V3 side = v3_cross(up, back);
  side = side * (1.0f / v3_len(side));
  V3 start = rear;
  int drawn = shoot(window, rear + side * 13.0f + back * 7.0f + up * 4.0f,
                    rear + back * 4.0f + up * 1.0f, "roost_rooster_tail.png");
  EXPECT_GT(drawn, 50);

  // A second later, from high behind the gate: the ruts of the start.
  for (int t = 0; t < 140; t++) {
    race_drive_all(1.0f);
    race_step();
  }
  V3 now = body_pos(r->rear_wheel.body);
  shoot(window, start + back * 14.0f + side * 5.0f + up * 12.0f, (start + now) * 0.5f, "roost_ruts.png");
}

}  // namespace
