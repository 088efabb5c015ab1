// Every generated track's objects measured on its own course: gates on the
// pad, checkpoints whose half discs reach no other stretch, well-formed lap
// lists with a flat time-trial start, statues and billboards where they
// belong; then each track as the program loads it.
#include "tools/trackgen/track_objects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <set>
#include <unistd.h>

namespace {

int current_track = 0;
const Course &course() { return course_of(current_track); }
const TrackObjects &objects() { return track_objects_of(current_track); }

std::string track_name(const ::testing::TestParamInfo<int> &info) {
  return track_recipes[info.param].folder;
}

class TrackObjectsTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override { current_track = GetParam(); }
};

// Distance from the centre line and the course position of a point.
float lateral_of(float x, float z, float *s = nullptr) {
  float at, lateral;
  EXPECT_TRUE(course_nearest(course(), x, z, 150.0f, &at, &lateral)) << x << " " << z;
  if (s) *s = at;
  return lateral;
}

TEST_P(TrackObjectsTest, StartingGatesStandAcrossThePadFacingTheStraight) {
  const auto &gates = objects().gates;
  ASSERT_EQ(gates.size(), 20u);
  for (size_t k = 0; k < gates.size(); k++) {
    SCOPED_TRACE(k);
    float s;
    float lateral = lateral_of(gates[k].x, gates[k].z, &s);
    EXPECT_LE(std::fabs(lateral) + 2.0f, course().pad_half_width);
    EXPECT_GE(s, course().pad_s0);
    EXPECT_LE(s, course().pad_s1);
    CoursePoint p = course_at(course(), s);
    EXPECT_NEAR(-std::sin(gates[k].angle), p.tx, 1e-3);
    EXPECT_NEAR(-std::cos(gates[k].angle), p.tz, 1e-3);
    if (k > 0) {
      EXPECT_NEAR(std::hypot(gates[k].x - gates[k - 1].x, gates[k].z - gates[k - 1].z), 3.5f,
                  1e-3);
    }
  }
}

TEST_P(TrackObjectsTest, CheckpointsCoverTheTrackAndReachNoOtherStretch) {
  const auto &cps = objects().checkpoints;
  ASSERT_GE(cps.size(), 25u);
  ASSERT_LE(cps.size(), 40u);
  for (size_t i = 0; i < cps.size(); i++) {
    SCOPED_TRACE(i);
    CoursePoint p = course_at(course(), cps[i].s);
    EXPECT_GE(cps[i].half_width - p.half_width, 5.0f - 1e-3);
    EXPECT_LE(cps[i].half_width - p.half_width, 10.0f + 1e-3);
    EXPECT_NEAR(std::hypot(cps[i].dx, cps[i].dz), 1.0f, 1e-4);
    float other = -1;
    EXPECT_TRUE(track_objects_half_disc_clear(course(), cps[i], &other)) << "reaches s " << other;
  }
  // The rule itself: a checkpoint whose half disc reaches the nearest of
  // the stretches a third of a lap or more away must fail it.
  const Course &c = course();
  size_t n = c.line.size(), best_a = 0, best_b = 0;
  float best = 1e30f;
  for (size_t a = 0; a < n; a += 8) {
    for (size_t b = 0; b < n; b += 8) {
      float gap = track_objects_course_gap(c, c.line[a].s, c.line[b].s);
      float d = std::hypot(c.line[a].x - c.line[b].x, c.line[a].z - c.line[b].z);
      if (gap >= c.length / 3 && d < best) best = d, best_a = a, best_b = b;
    }
  }
  const CoursePoint &from = c.line[best_a], &to = c.line[best_b];
  ObjectCheckpoint reach{from.x, from.z, (to.x - from.x) / best, (to.z - from.z) / best, best + 20.0f, from.s};
  EXPECT_FALSE(track_objects_half_disc_clear(c, reach, nullptr)) << best;
}

TEST_P(TrackObjectsTest, LapListsEndAtTheFinishAndTheSpawnIsFlatBeforeIt) {
  const TrackObjects &o = objects();
  int count = (int)o.checkpoints.size();
  auto index = [](int e) { return e % OBJECTS_NO_SECTION; };
  for (const std::vector<int> *list : {&o.first_lap, &o.normal_lap}) {
    ASSERT_GE(list->size(), 2u);
    int sections = 0;
    for (int e : *list) {
      EXPECT_TRUE(e >= 0 && index(e) < count && (e < OBJECTS_NO_SECTION || e < 2 * OBJECTS_NO_SECTION));
      sections += e < OBJECTS_NO_SECTION;
    }
    EXPECT_GE(sections, 1);
    EXPECT_LT(list->back(), OBJECTS_NO_SECTION);  // the finish starts a section
    EXPECT_NEAR(o.checkpoints[index(list->back())].s, course().finish_s, 1.0f);
  }
  // Every checkpoint is passed on a normal lap, each once, in course order.
  std::set<int> seen;
  float last_s = -1;
  for (size_t k = 0; k < o.normal_lap.size(); k++) {
    int i = index(o.normal_lap[k]);
    EXPECT_TRUE(seen.insert(i).second);
    float s = o.checkpoints[i].s;
    if (k > 0) {
      EXPECT_GT(s > last_s ? s : s + course().length, last_s);
    }
    last_s = k == 0 ? s - course().length : s;
  }
  EXPECT_EQ((int)seen.size(), count);

  // The time-trial start: first-lap entry F - 2.
  int spawn = index(o.first_lap[o.first_lap.size() - 2]);
  EXPECT_EQ(spawn, o.spawn_checkpoint);
  const ObjectCheckpoint &c = o.checkpoints[spawn];
  EXPECT_GE(course().finish_s - c.s, 150.0f);
  EXPECT_NEAR(lateral_of(c.x, c.z), 0.0f, 0.05f);
  for (const CourseFeature &f : course().features) {
    if (f.kind == COURSE_FINISH || f.kind == COURSE_START_PAD) continue;
    EXPECT_FALSE(f.s1 >= c.s - 40 && f.s0 <= c.s + 20) << f.name;
  }
}

TEST_P(TrackObjectsTest, StatuesStandOffTheTrackInsideTheMiddleOfTheField) {
  int facing = 0, upright = 0, leaning = 0, bales = 0;
  for (const ObjectStatue &s : objects().statues) {
    SCOPED_TRACE(s.model);
    EXPECT_GE(s.x, COURSE_EXTENT / 8);
    EXPECT_LE(s.x, COURSE_EXTENT * 7 / 8);
    EXPECT_GE(s.z, COURSE_EXTENT / 8);
    EXPECT_LE(s.z, COURSE_EXTENT * 7 / 8);
    float at;
    float lateral = lateral_of(s.x, s.z, &at);
    EXPECT_GT(std::fabs(lateral), course_at(course(), at).half_width + 2.0f);
    if (s.angle >= 3.25f)
      facing++;
    else if (s.angle <= -2 * M_PI)
      upright++;
    else
      leaning++;
    // Only the round sign turns to face the camera; every bale leans with
    // the ground, its angle within one turn.
    if (s.angle >= 3.25f) {
      EXPECT_EQ(s.model, "@sign.km") << s.angle;
    }
    if (s.model == "@bale.km") {
      bales++;
      EXPECT_GT(s.angle, -M_PI);
      EXPECT_LE(s.angle, M_PI);
    }
  }
  EXPECT_GE(facing, 1);
  EXPECT_GE(upright, 1);
  EXPECT_GE(leaning, 1);
  EXPECT_GE(bales, 20);
}

TEST_P(TrackObjectsTest, BillboardsAndFlaggers) {
  int scenery = 0, tinted = 0, crowd = 0;
  for (const ObjectBillboard &b : objects().billboards) {
    bool near_start = std::hypot(b.x - objects().gates[10].x, b.z - objects().gates[10].z) < 300;
    if (b.texture.find("tree") != std::string::npos || b.texture.find("bush") != std::string::npos)
      scenery++;
    else
      EXPECT_TRUE(near_start) << b.texture;
    crowd += b.texture == "@crowd.png";
    tinted += b.texture[0] == '#';
  }
  EXPECT_GE(scenery, 100);
  EXPECT_LE(scenery, 300);
  EXPECT_GE(crowd, 4);
  EXPECT_GE(tinted, 4);

  const auto &yellow = objects().yellow_flaggers;
  EXPECT_GE(yellow.size(), 3u);
  EXPECT_LE(yellow.size(), 6u);
  for (const ObjectYellowFlagger &y : yellow) {
    EXPECT_GE(y.watched[0], 0) << y.jump;
    for (int w : y.watched) EXPECT_LT(w, (int)objects().checkpoints.size());
    EXPECT_EQ(y.alert.substr(y.alert.size() - 4), ".seq");
  }
}

INSTANTIATE_TEST_SUITE_P(Tracks, TrackObjectsTest, ::testing::Range(0, static_cast<int>(TRACK_RECIPE_COUNT)), track_name);

}  // namespace

// The generated track as the program loads it from the base archive.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "base/console.h"
#include "base/file.h"
#include "base/rmd160.h"
#include "gfx/image.h"
#include "gfx/model.h"
#include "gfx/texture.h"
#include "game/command_line.h"
#include "terrain/billboard.h"
#include "terrain/flagger.h"
#include "terrain/lighting.h"
#include "terrain/statue.h"
#include "terrain/terrain.h"
#include "terrain/timing_gates.h"
#include "terrain/track.h"
#include "tests/support/test_files.h"
#include "tools/trackgen/landform.h"

namespace {

class GeneratedTrack : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override { current_track = GetParam(); }
  static void SetUpTestSuite() {
    setenv("ZK_HOME", RUTVALE_GAME_DIR, 1);
    file_reset_for_tests();
  }
  static void TearDownTestSuite() { file_reset_for_tests(); }
  void TearDown() override {
    if (terrain->heights) track_unload();
    track_dir = nullptr;
  }
};

TEST_P(GeneratedTrack, LoadsCompletelyWithoutAWarning) {
  int from = console_next;
  track_dir = track_recipes[current_track].folder;
  ASSERT_EQ(track_load(), 1);
  for (int i = from; i != console_next; i = (i + 1) % CONSOLE_LINES) {
    EXPECT_EQ(strstr(console_lines[i], "Warning"), nullptr) << console_lines[i];
    EXPECT_EQ(strstr(console_lines[i], "Can't"), nullptr) << console_lines[i];
    EXPECT_EQ(strstr(console_lines[i], "Error"), nullptr) << console_lines[i];
  }
  const TrackObjects &o = objects();
  EXPECT_EQ(start_gate_count, 20);
  EXPECT_EQ(checkpoint_count, (int)o.checkpoints.size());
  EXPECT_EQ(first_lap_gate_count, (int)o.first_lap.size());
  EXPECT_EQ(normal_lap_gate_count, (int)o.normal_lap.size());
  EXPECT_EQ(statues.count - first_user_statue, (int)o.statues.size());
  EXPECT_EQ(billboards.count - first_user_billboard, (int)o.billboards.size());
  EXPECT_EQ(flaggers.count, (int)o.yellow_flaggers.size());
  EXPECT_GE(start_flagger.billboard, ROOST_CLOD_COUNT);
  EXPECT_GE(lap_flagger.billboard, ROOST_CLOD_COUNT);
  EXPECT_GE(flares.count, 1);
  EXPECT_GT(fog_density, 0.0f);

  // Everything stands on the generated ground where it was placed; every
  // statue but the camera-facing board has its shape.
  const Landform &land = landform_of(current_track);
  for (int i = first_user_billboard; i < billboards.count; i++) {
    const Billboard *b = (const Billboard *)grow_array_at(&billboards, i);
    ASSERT_NEAR(b->y, landform_height_at(land, b->x, b->z), 0.01f) << i;
  }
  for (int i = 0; i < statues.count; i++) {
    const Statue *s = (const Statue *)grow_array_at(&statues, i);
    ASSERT_NEAR(s->y, landform_height_at(land, s->x, s->z) + s->height_offset, 0.01f) << i;
    EXPECT_NE(s->model, nullptr) << s->model_file;
    if (s->angle < 3.25f) {
      EXPECT_NE(s->shape, nullptr) << s->shape_file;
    }
  }
  for (int i = 0; i < checkpoint_count; i++)
    EXPECT_NEAR(checkpoints[i].y, landform_height_at(land, checkpoints[i].x, checkpoints[i].z), 0.01f);

  // The set pieces: a chrome sub-mesh, the bale's maps found beside its
  // texture, the yellow flag's sequence.
  bool chrome = false;
  for (int i = 0; i < statues.count; i++) {
    const Statue *s = (const Statue *)grow_array_at(&statues, i);
    chrome = chrome || (s->model && model_has_reflective(s->model));
  }
  EXPECT_TRUE(chrome);
  EXPECT_NE(texture_find("@bale_norm.png"), nullptr);
  EXPECT_NE(texture_find("@bale_spec.png"), nullptr);
  EXPECT_NE(texture_find("@flagger-yellow.seq"), nullptr);
}

// Billboard pictures: soft cut-out edges, clear at the top and sides, and a
// foot on the bottom row; the map: the course opaque, the rest clear.
TEST_P(GeneratedTrack, PicturesStandOnTheirBottomRowAndTheMapShowsTheCourse) {
  for (const char *name : {"@tree-pine.png", "@tree-oak.png", "@bush.png", "@crowd.png",
                           "@banner.png", "@flagger-start.png", "@flagger-wave1.png"}) {
    SCOPED_TRACE(name);
    unsigned char *rgba = nullptr;
    int w = 0, h = 0;
    ASSERT_TRUE(image_load_rgba(name, &rgba, &w, &h));
    auto alpha = [&](int x, int y) { return rgba[((size_t)y * w + x) * 4 + 3]; };
    int foot = 0, soft = 0, rim = 0;
    for (int x = 0; x < w; x++) {
      foot += alpha(x, h - 1) == 255;
      rim += alpha(x, 0);
    }
    for (int y = 0; y < h; y++) rim += alpha(0, y) + alpha(w - 1, y);
    for (int i = 0; i < w * h; i++) soft += rgba[i * 4 + 3] > 0 && rgba[i * 4 + 3] < 255;
    EXPECT_GT(foot, 0);
    EXPECT_EQ(rim, 0);
    EXPECT_GT(soft, w / 2);  // cut-outs fade rather than end hard
    EXPECT_EQ(w & (w - 1), 0);
    EXPECT_EQ(h & (h - 1), 0);
    free(rgba);
  }
  unsigned char *map = nullptr;
  int w = 0, h = 0;
  ASSERT_TRUE(image_load_rgba((std::string("@") + track_recipes[current_track].folder + "/map.png").c_str(), &map, &w, &h));
  auto alpha = [&](float x, float z) {
    int i = std::min(w - 1, (int)(x / COURSE_EXTENT * w)), j = std::min(h - 1, (int)(z / COURSE_EXTENT * h));
    return map[((size_t)j * w + i) * 4 + 3];
  };
  for (size_t k = 0; k < course().line.size(); k += 50)
    EXPECT_GT(alpha(course().line[k].x, course().line[k].z), 200) << k;
  EXPECT_EQ(alpha(10, 10), 0);
  EXPECT_EQ(alpha(COURSE_EXTENT - 10, COURSE_EXTENT - 10), 0);
  // Inside the loop, well off the course.
  int inside = 0;
  for (float x = COURSE_EXTENT / 4; x <= COURSE_EXTENT * 3 / 4; x += 64) {
    for (float z = COURSE_EXTENT / 4; z <= COURSE_EXTENT * 3 / 4; z += 64) {
      float s, lateral;
      if (course_nearest(course(), x, z, 100.0f, &s, &lateral)) continue;
      EXPECT_EQ(alpha(x, z), 0) << x << " " << z;
      inside++;
    }
  }
  EXPECT_GT(inside, 0);
  free(map);
}

TEST_P(GeneratedTrack, DigestEqualsOpensslOverTheFilesInOrder) {
  track_dir = track_recipes[current_track].folder;
  ASSERT_EQ(track_load(), 1);
  char hex[41];
  rmd160_hex(track_digest, hex);
  // The files as the builder wrote them, in the digest's order, then each
  // statue's shape once in statue order (starting gates first).
  std::filesystem::path data = std::filesystem::path(RUTVALE_BINARY_DIR) / "datagen";
  std::string joined;
  for (const char *file : {"terrain.hf", "terrain.png", "texturelist", "tilemap", "tileinfo",
                           "timing_gates", "statues"})
    joined += test_read_file(data / track_recipes[current_track].folder / file);
  std::vector<std::string> shapes = {"startgate.shp"};
  for (const ObjectStatue &s : objects().statues) {
    std::string name = s.shape.empty() ? "" : s.shape.substr(1);
    if (!name.empty() && std::find(shapes.begin(), shapes.end(), name) == shapes.end())
      shapes.push_back(name);
  }
  for (const std::string &name : shapes) {
    std::string bytes = test_read_file(data / name);
    EXPECT_FALSE(bytes.empty()) << name;
    joined += bytes;
  }
  std::string path = testing::TempDir() + "rutvale_" + track_recipes[current_track].folder + "_digest_" + std::to_string(getpid());
  test_write_file(path, joined);
  std::string out;
  ASSERT_EQ(test_run("openssl dgst -rmd160 -r " + path, &out), 0);
  std::remove(path.c_str());
  EXPECT_EQ(out.substr(0, 40), hex);
}

}  // namespace

// The starting gate of the data set against a real bike: raised, it holds
// the front wheel however hard the rider opens the throttle; dropped, the
// bike rolls over it.
#include "tests/support/bike_fixture.h"

namespace {

float flat_ground(float, float) { return 10.0f; }

// Front wheel's z after two seconds at full throttle from a standstill at
// the gate, with the gate at `raise` (1 up, 0 down) as the race turns it.
float front_wheel_after_start(float raise, float *hinge_z) {
  fixture_terrain(7, 2.0f, flat_ground);
  Rider *r = fixture_bike(256, 300);
  grow_array_create(&statues, sizeof(Statue));
  statue_grid_create();
  // The riders' position is the bike's; the gate stands 3 ft ahead (-z).
  int gate = statue_add(256.0f, 0.0f, 300.0f - 3.0f, 0.0f, "@startgate.km", "@startgate.ppm",
                        "@startgate.shp");
  Statue *s = (Statue *)grow_array_at(&statues, gate);
  EXPECT_NE(s->shape, nullptr);
  float a = raise * 3.0f * (float)M_PI / 16.0f, o[9], R[9] = {1, 0, 0, 0, std::cos(a), std::sin(a),
                                                               0, -std::sin(a), std::cos(a)};
  terrain_orientation(o, s->x, s->z, s->angle);
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++)
      s->basis[i * 3 + j] = o[i * 3] * R[j] + o[i * 3 + 1] * R[3 + j] + o[i * 3 + 2] * R[6 + j];
  statue_grid_rebuild();
  *hinge_z = s->z;
  rider_set_auto_shift(r, 1);
  for (int tick = 0; tick < 256; tick++) {
    rider_set_throttle(r, 1.0f);
    rider_set_clutch(r, 1.0f);
    fixture_tick(r);
  }
  float z = (float)dBodyGetPosition(r->bodies[BODY_FRONT_WHEEL])[2];
  bike_free(r);
  statues_free();
  fixture_terrain_free();
  return z;
}

TEST(StartingGate, RaisedHoldsTheFrontWheelDroppedLetsItPass) {
  float hinge;
  float held = front_wheel_after_start(1.0f, &hinge);
  EXPECT_GT(held, hinge + 0.8f) << "the wheel got past the raised gate";
  float rolled = front_wheel_after_start(0.0f, &hinge);
  EXPECT_LT(rolled, hinge - 10.0f) << "the dropped gate held the bike";
}

INSTANTIATE_TEST_SUITE_P(Tracks, GeneratedTrack, ::testing::Range(0, static_cast<int>(TRACK_RECIPE_COUNT)), track_name);

}  // namespace
