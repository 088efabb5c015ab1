// Every generated track's course and the ground generated from it: the
// course is measured on its own description, the ground on the files the
// data-set builder wrote for this build.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/file.h"
#include "gfx/image.h"
#include "terrain/lighting.h"
#include "terrain/shading.h"
#include "terrain/terrain.h"
#include "tests/support/test_files.h"
#include "tools/trackgen/course.h"
#include "tools/trackgen/landform.h"
#include "tools/trackgen/tile_set.h"

namespace fs = std::filesystem;

namespace {

const float PI = 3.14159265f;

std::string track_name(const ::testing::TestParamInfo<int> &info) { return track_recipes[info.param].folder; }

class Course_ : public ::testing::TestWithParam<int> {
 protected:
  const Course &course() const { return course_of(GetParam()); }
};
using CourseTest = Course_;

TEST_P(CourseTest, ClosedLapOfRidingLengthInsideTheMiddle) {
  const Course &c = course();
  ASSERT_GT(c.line.size(), 100u);
  EXPECT_GE(c.length, 3000.0f);
  EXPECT_LE(c.length, 6500.0f);
  // Closed and evenly spaced: every step, the last back to the first, is
  // one step long, and the direction never jumps.
  float step = c.length / c.line.size();
  EXPECT_NEAR(step, COURSE_STEP, 0.01f);
  for (size_t k = 0; k < c.line.size(); k++) {
    const CoursePoint &a = c.line[k], &b = c.line[(k + 1) % c.line.size()];
    ASSERT_NEAR(std::hypot(b.x - a.x, b.z - a.z), step, 0.02f) << k;
    ASSERT_GT(a.tx * b.tx + a.tz * b.tz, std::cos(5.0f * PI / 180.0f)) << k;
    // The whole ridden width inside the middle 1536 ft.
    for (float side : {-1.0f, 1.0f}) {
      float x = a.x - a.tz * a.half_width * side, z = a.z + a.tx * a.half_width * side;
      ASSERT_TRUE(x > 256 && x < 1792 && z > 256 && z < 1792) << k << " " << x << "," << z;
    }
  }
  // Separate parts of the course keep well apart: their shoulders never
  // meet, and the start pad with its run-out stands clear of every other
  // stretch.
  EXPECT_GT(course_clearance(c, 300.0f), 2.0f * (c.recipe->corner_half_width + 22.0f));
  for (const CoursePoint &p : c.line) {
    if (p.s > c.pad_s1 + 80.0f) continue;
    for (const CoursePoint &q : c.line) {
      float along = std::fabs(p.s - q.s);
      if (std::min(along, c.length - along) < 300.0f) continue;
      ASSERT_GT(std::hypot(p.x - q.x, p.z - q.z), p.half_width + q.half_width + 40.0f) << p.s << " " << q.s;
    }
  }
}

TEST_P(CourseTest, WidthsAndStartPad) {
  const Course &c = course();
  EXPECT_GE(c.pad_s1 - c.pad_s0, 150.0f);
  EXPECT_GE(2.0f * c.pad_half_width, 80.0f);
  EXPECT_GT(c.gate_s, c.pad_s0 + 10.0f);
  EXPECT_LT(c.gate_s, c.pad_s1);
  for (const CoursePoint &p : c.line) {
    if (p.s >= c.pad_s0 && p.s <= c.pad_s1) {
      ASSERT_FLOAT_EQ(p.half_width, c.pad_half_width) << p.s;
      ASSERT_EQ(p.curvature, 0.0f) << p.s;
    }
  }
  // Away from the pad and its tapers the course is 20-30 ft wide, and up
  // to 40 ft through the hairpins and their run-outs.
  int narrow = 0;
  for (const CoursePoint &p : c.line) {
    if (p.s < c.pad_s1 + 100.0f || p.s > c.length - 40.0f) continue;
    ASSERT_GE(2.0f * p.half_width, 20.0f) << p.s;
    ASSERT_LE(2.0f * p.half_width, 40.1f) << p.s;
    narrow += 2.0f * p.half_width <= 30.5f;
  }
  EXPECT_GT(narrow, static_cast<int>(c.line.size()) / 2);
  // Twenty gates across the pad, in order from left to right, apart.
  float last_lateral = -1e9f;
  for (int k = 0; k < COURSE_GATE_COUNT; k++) {
    float x, z, tx, tz, s, lateral;
    course_gate(c, k, &x, &z, &tx, &tz);
    ASSERT_TRUE(course_nearest(c, x, z, 100.0f, &s, &lateral));
    EXPECT_NEAR(s, c.gate_s, 0.5f);
    EXPECT_LT(std::fabs(lateral), c.pad_half_width - 2.0f);
    EXPECT_GT(lateral, last_lateral + 3.5f);
    last_lateral = lateral;
  }
}

TEST_P(CourseTest, HasTheFeaturesRidersKnow) {
  const Course &c = course();
  int count[COURSE_FINISH + 1] = {};
  int tight = 0, steep = 0;
  for (size_t i = 0; i < c.features.size(); i++) {
    const CourseFeature &f = c.features[i];
    count[f.kind]++;
    EXPECT_LT(f.s0, f.s1) << f.name;
    EXPECT_LE(f.s1, c.length) << f.name;
    if (i > 0) {
      EXPECT_LE(c.features[i - 1].s0, f.s0);
    }
    if (f.kind == COURSE_TABLETOP || f.kind == COURSE_DOUBLE || f.kind == COURSE_STEP_UP) {
      // Faces 20-35 degrees, landings longer than faces and no steeper.
      float face = std::atan(f.lip / f.face) * 180.0f / PI;
      EXPECT_GE(face, 20.0f) << f.name;
      EXPECT_LE(face, 35.0f) << f.name;
      EXPECT_GT(f.landing, f.face) << f.name;
      // On a straight: no curvature under a jump.
      for (float s = f.s0; s <= f.s1; s += 4.0f) {
        ASSERT_EQ(course_at(c, s).curvature, 0.0f) << f.name << " " << s;
      }
    }
    if (f.kind == COURSE_BERM || f.kind == COURSE_FLAT_TURN) {
      tight += f.radius >= 20.0f && f.radius <= 30.0f;
      if (f.kind == COURSE_BERM) {
        EXPECT_GE(f.bank_degrees, 30.0f) << f.name;
        EXPECT_LE(f.bank_degrees, 45.0f) << f.name;
        steep++;
      }
    }
  }
  EXPECT_EQ(count[COURSE_START_PAD], 1);
  EXPECT_GE(count[COURSE_TABLETOP] + count[COURSE_DOUBLE] + count[COURSE_STEP_UP], 3);
  EXPECT_GE(count[COURSE_TABLETOP], 1);
  EXPECT_GE(count[COURSE_DOUBLE], 1);
  EXPECT_GE(count[COURSE_STEP_UP], 1);
  EXPECT_GE(count[COURSE_WHOOPS], 1);
  EXPECT_GE(steep, 3);
  EXPECT_GE(count[COURSE_FLAT_TURN], 2);
  EXPECT_GE(tight, 2);
  EXPECT_GE(count[COURSE_MUD], 1);
  EXPECT_EQ(count[COURSE_FINISH], 1);
  std::printf("%s: lap %.1f ft, clearance %.1f ft\n", c.recipe->folder, c.length, course_clearance(c, 300.0f));
}

// The speed profile: never past the top speed, held
// to what a rider gets round at the tight turns, and every jump sized from
// it: a rider at the profile's speed clears the table onto the landing's
// down slope and a slower one (80%) still lands on the table.
TEST_P(CourseTest, JumpsAreSizedForTheirApproachSpeed) {
  const Course &c = course();
  float top = 0.0f;
  for (float v : c.speed) top = std::max(top, v);
  EXPECT_LE(top, 101.0f);
  EXPECT_GT(top, 80.0f);
  for (const CourseFeature &f : c.features) {
    if (f.kind == COURSE_FLAT_TURN && f.radius <= 30.0f) {
      EXPECT_LT(course_speed_at(c, (f.s0 + f.s1) * 0.5f), 35.0f) << f.name;
    }
    if (f.kind != COURSE_TABLETOP && f.kind != COURSE_DOUBLE && f.kind != COURSE_STEP_UP) continue;
    SCOPED_TRACE(f.name);
    EXPECT_NEAR(f.approach_speed, course_speed_at(c, f.s0), 0.5f);
    auto surface = [](const void *jump, float x) {
      return course_jump_profile(*static_cast<const CourseFeature *>(jump), x);
    };
    float fast = course_flight(f, f.approach_speed, surface, &f, 400.0f);
    float faster = course_flight(f, f.approach_speed * 1.1f, surface, &f, 400.0f);
    float slow = course_flight(f, f.approach_speed * 0.8f, surface, &f, 400.0f);
    std::printf("%s: approach %.1f ft/s, comes down %.1f ft past the lip (table %.1f, landing %.1f)\n",
                f.name, f.approach_speed, fast, f.table, f.landing);
    // Down on the landing (the step-up's plateau), and still on it 10% faster.
    EXPECT_GT(fast, f.table) << fast;
    EXPECT_LT(faster, f.table + f.landing) << faster;
    // A slow rider clears a double's gap and a step-up's wall.
    if (f.kind == COURSE_DOUBLE) {
      EXPECT_GT(slow, f.gap1 - 2.0f);
    }
    if (f.kind == COURSE_STEP_UP) {
      EXPECT_GT(slow, f.table - 1.0f);
    }
  }
}

// Nearest points agree with a brute-force search over the line.
TEST_P(CourseTest, NearestPointMatchesBruteForce) {
  const Course &c = course();
  uint32_t h = 12345;
  for (int n = 0; n < 400; n++) {
    h = h * 1664525u + 1013904223u;
    const CoursePoint &p = c.line[h % c.line.size()];
    h = h * 1664525u + 1013904223u;
    float off = (static_cast<float>(h >> 8) / 16777216.0f - 0.5f) * 80.0f;
    float x = p.x - p.tz * off, z = p.z + p.tx * off;
    float s, lateral;
    ASSERT_TRUE(course_nearest(c, x, z, 150.0f, &s, &lateral));
    float best = 1e30f;
    for (const CoursePoint &q : c.line) best = std::min(best, std::hypot(q.x - x, q.z - z));
    EXPECT_NEAR(std::fabs(lateral), best, 0.6f);
    CoursePoint at = course_at(c, s);
    EXPECT_NEAR(std::hypot(at.x - x, at.z - z), std::fabs(lateral), 0.1f);
  }
  float s, lateral;
  EXPECT_FALSE(course_nearest(c, 20.0f, 20.0f, 100.0f, &s, &lateral));
}

INSTANTIATE_TEST_SUITE_P(Tracks, CourseTest, ::testing::Range(0, static_cast<int>(TRACK_RECIPE_COUNT)), track_name);

// ---------------------------------------------------------------------------
// The generated ground, loaded by the program from the build's base archive.
// ---------------------------------------------------------------------------

int ground_track = -1;  // the track loaded into terrain_store
fs::path generated(int track) { return fs::path(RUTVALE_BINARY_DIR) / "datagen" / track_recipes[track].folder; }

struct Picture {
  int width = 0, height = 0, channels = 0;
  std::vector<unsigned char> pixels;
  const unsigned char *at(int x, int y) const {
    return &pixels[(static_cast<size_t>(y) * width + x) * channels];
  }
};

bool load_png(const fs::path &path, Picture *out) {
  unsigned char *pixels = nullptr;
  if (!image_load_png(path.c_str(), &pixels, &out->width, &out->height, &out->channels)) return false;
  out->pixels.assign(pixels, pixels + static_cast<size_t>(out->width) * out->height * out->channels);
  free(pixels);
  return true;
}

// One track loaded by the program at a time; each test names its track.
class Ground : public ::testing::TestWithParam<int> {
 protected:
  static int loaded;
  static std::vector<std::string> lines;  // message lines of the load

  void SetUp() override {
    if (ground_track == GetParam()) return;
    if (ground_track >= 0) terrain_free(&terrain_store);
    setenv("ZK_HOME", RUTVALE_GAME_DIR, 1);
    file_reset_for_tests();
    console_clear();
    lines.clear();
    ground_track = GetParam();
    loaded = terrain_load(&terrain_store, (std::string("@") + track_recipes[ground_track].folder).c_str());
    for (int i = 0; i < console_next; i++) lines.push_back(console_lines[i]);
  }
  static void TearDownTestSuite() {
    if (ground_track >= 0) terrain_free(&terrain_store);
    ground_track = -1;
    file_reset_for_tests();
  }
  static float height(float x, float z) { return terrain_height_at(&terrain_store, x, z); }
  const Course &course() const { return course_of(GetParam()); }
  const Landform &land() const { return landform_of(GetParam()); }
  fs::path folder() const { return generated(GetParam()); }
};
int Ground::loaded;
std::vector<std::string> Ground::lines;

TEST_P(Ground, LoadsFromTheBaseArchiveWithoutAWarning) {
  ASSERT_EQ(loaded, 1);
  for (const std::string &l : lines) ADD_FAILURE() << "message: " << l;
  const Terrain &t = terrain_store;
  EXPECT_EQ(t.log2_tiles, COURSE_LOG2_TILES);
  EXPECT_EQ(t.samples, 1025);
  EXPECT_EQ(t.cell_size, COURSE_CELL_SIZE);
  EXPECT_EQ(t.extent, COURSE_EXTENT);
  // Rolling land or downs: some relief, nothing wild.
  EXPECT_GT(t.max_height - t.min_height, 8.0f);
  EXPECT_LT(t.max_height - t.min_height, 130.0f);
  // The program's query answers what the generator built, sample for sample.
  const Landform &land = this->land();
  for (int j = 0; j < t.samples; j += 37) {
    for (int i = 0; i < t.samples; i += 41) {
      ASSERT_EQ(t.heights[j * t.samples + i], land.heights[j * land.samples + i]) << i << "," << j;
      ASSERT_EQ(height(i * t.cell_size, j * t.cell_size), land.heights[j * land.samples + i]);
    }
  }
  // Every tile type known, every tile's type among them.
  EXPECT_EQ(t.tile_count, static_cast<int>(tile_set_default().size()));
  for (int k = 0; k < (1 << (2 * t.log2_tiles)); k++) ASSERT_LT(t.tilemap[k], t.tile_count) << k;
}

// The baked shading is what the program's shading gives with the track's
// own lighting file and shadows.
TEST_P(Ground, ShadingAgreesWithTheLightingFile) {
  ASSERT_EQ(loaded, 1);
  Lighting light = lighting_defaults;
  std::istringstream file(test_read_file(folder() / "lighting"));
  std::string line;
  int found = 0;
  while (std::getline(file, line)) {
    float v[3];
    char key[32];
    if (std::sscanf(line.c_str(), "%31s [ %f %f %f ]", key, &v[0], &v[1], &v[2]) != 4) continue;
    float *to = std::string(key) == "sun_vector" ? light.sun_vector
                : std::string(key) == "sun_color" ? light.sun_color
                : std::string(key) == "ambient"   ? light.ambient
                                                  : nullptr;
    if (!to) continue;
    std::copy(v, v + 3, to);
    found++;
  }
  ASSERT_EQ(found, 3);
  float length = std::sqrt(light.sun_vector[0] * light.sun_vector[0] +
                           light.sun_vector[1] * light.sun_vector[1] +
                           light.sun_vector[2] * light.sun_vector[2]);
  for (float &c : light.sun_vector) c /= length;
  const Terrain &t = terrain_store;
  int n = t.samples, differ = 0;
  for (int j = 0; j < n; j += 3) {
    for (int i = 0; i < n; i += 3) {
      uint8_t mine[3];
      terrain_shade_sample(t.heights, t.shadows, n, t.cell_size, &light, i, j, mine);
      for (int c = 0; c < 3; c++) differ += mine[c] != t.shading[(static_cast<size_t>(j) * n + i) * 3 + c];
    }
  }
  EXPECT_EQ(differ, 0);
  // Flat open ground is lit to about full brightness (stored at half), a
  // little less in the evening light.
  uint8_t flat[3];
  const float up_heights[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
  terrain_shade_sample(up_heights, nullptr, 3, 2.0f, &light, 1, 1, flat);
  for (int c = 0; c < 3; c++) {
    EXPECT_GT(flat[c], 70) << c;
    EXPECT_LT(flat[c], 150) << c;
  }
}

// Shadow only where higher ground stands toward the sun, and some of it.
TEST_P(Ground, ShadowsFallBehindHigherGround) {
  ASSERT_EQ(loaded, 1);
  const Terrain &t = terrain_store;
  int n = t.samples;
  const float *sun = land().sun;
  float hx = sun[0], hz = sun[2], hl = std::hypot(hx, hz), rise = sun[1] / hl;
  hx /= hl, hz /= hl;
  // Samples in the shadow of an object are the objects' (their own count);
  // every other shadowed sample has higher ground toward the sun.
  int shadowed = 0, unexplained = 0, under_objects = 0;
  const Landform &l = land();
  for (int j = 0; j < n; j++) {
    for (int i = 0; i < n; i++) {
      if (t.shadows[j * n + i] < 128) continue;
      shadowed++;
      if (l.object_shadow[j * n + i] > 0) {
        under_objects++;
        continue;
      }
      float x = i * t.cell_size, z = j * t.cell_size, h = t.heights[j * n + i];
      bool cover = false;
      for (float d = 0.25f; d < 60.0f && !cover; d += 0.25f) {
        cover = height(x + hx * d, z + hz * d) > h + d * rise;
      }
      unexplained += !cover;
    }
  }
  // Shadows a rider sees: behind the jumps and berms, the trees and bales.
  std::printf("%s: %.2f %% of the ground in shadow, %.2f %% under objects\n", course().recipe->folder,
              100.0 * shadowed / (n * n), 100.0 * under_objects / (n * n));
  EXPECT_GT(shadowed, n * n / 300);
  EXPECT_LT(shadowed, n * n / 8);
  EXPECT_GT(under_objects, n * n / 1000);
  EXPECT_EQ(unexplained, 0);
}

// Heights of the ground along the centre line, one per foot.
float centre_height(const Course &c, float s) {
  CoursePoint p = course_at(c, s);
  return terrain_height_at(&terrain_store, p.x, p.z);
}

TEST_P(Ground, StartPadIsFlat) {
  ASSERT_EQ(loaded, 1);
  const Course &c = course();
  float lo = 1e9f, hi = -1e9f;
  for (float s = c.pad_s0; s <= c.pad_s1; s += 2.0f) {
    CoursePoint p = course_at(c, s);
    for (float y = -c.pad_half_width; y <= c.pad_half_width; y += 2.0f) {
      float h = height(p.x - p.tz * y, p.z + p.tx * y);
      lo = std::min(lo, h), hi = std::max(hi, h);
    }
  }
  EXPECT_LT(hi - lo, 0.02f);
}

// Jumps as riders need them, measured on the ground: faces of 20-35
// degrees, landings longer than faces.
TEST_P(Ground, JumpsAreShapedToBeCleared) {
  ASSERT_EQ(loaded, 1);
  const Course &c = course();
  int jumps = 0;
  for (const CourseFeature &f : c.features) {
    if (f.kind != COURSE_TABLETOP && f.kind != COURSE_DOUBLE && f.kind != COURSE_STEP_UP) continue;
    SCOPED_TRACE(f.name);
    jumps++;
    // Slope in degrees at every foot.
    std::vector<float> slope;
    for (float s = f.s0 - 5.0f; s <= f.s1 + 5.0f; s += 1.0f) {
      slope.push_back(std::atan((centre_height(c, s + 0.5f) - centre_height(c, s - 0.5f))) * 180 / PI);
    }
    // The face: the first climb.
    size_t k = 0;
    while (k < slope.size() && slope[k] < 5.0f) k++;
    float steepest = 0.0f, face = 0.0f;
    for (; k < slope.size() && slope[k] >= 5.0f; k++) steepest = std::max(steepest, slope[k]), face++;
    EXPECT_GE(steepest, 20.0f);
    EXPECT_LE(steepest, 35.0f);
    // The landing: the last descent.
    size_t e = slope.size() - 1;
    while (e > 0 && slope[e] > -3.0f) e--;
    float landing = 0.0f, landing_steepest = 0.0f;
    for (; e > 0 && slope[e] <= -3.0f; e--) landing++, landing_steepest = std::min(landing_steepest, slope[e]);
    EXPECT_GT(landing, face);
    EXPECT_GT(landing_steepest, -35.0f);
    // The flight at the approach speed over the ground as built comes down
    // past the table and before the landing's end.
    struct Along {
      const Course *c;
      float s0, base;
    } along{&c, f.s0, centre_height(c, f.s0 - 2.0f)};
    auto ground = [](const void *a, float x) {
      const Along *g = static_cast<const Along *>(a);
      return centre_height(*g->c, g->s0 + x) - g->base;
    };
    float down = course_flight(f, f.approach_speed, ground, &along, 400.0f);
    EXPECT_GT(down, f.table - 3.0f);
    EXPECT_LT(down, f.table + f.landing);
    // Tops well above the course on either side.
    float top = 0.0f;
    for (float s = f.s0; s <= f.s1; s += 1.0f) top = std::max(top, centre_height(c, s));
    EXPECT_GT(top - centre_height(c, f.s0 - 5.0f), f.height * 0.8f);
  }
  EXPECT_GE(jumps, 3);
}

TEST_P(Ground, WhoopsAndBerms) {
  ASSERT_EQ(loaded, 1);
  const Course &c = course();
  int whoops = course_find(c, COURSE_WHOOPS, 0);
  ASSERT_GE(whoops, 0);
  const CourseFeature &w = c.features[whoops];
  std::vector<float> tops;
  for (float s = w.s0 + 1.0f; s < w.s1 - 1.0f; s += 0.5f) {
    // A top: the highest point within 4 ft either way (the ground's grain
    // makes small bumps in the troughs).
    float h = centre_height(c, s);
    bool top = true;
    for (float d = -4.0f; d <= 4.0f && top; d += 0.5f) top = d == 0.0f || h > centre_height(c, s + d) || (d > 0 && h >= centre_height(c, s + d));
    if (top) tops.push_back(s);
  }
  ASSERT_GE(tops.size(), 8u);
  for (size_t i = 1; i < tops.size(); i++) EXPECT_NEAR(tops[i] - tops[i - 1], 12.0f, 1.5f);
  float mid = tops[tops.size() / 2];
  float hump = centre_height(c, mid) - centre_height(c, mid + 6.0f);
  EXPECT_NEAR(hump, w.height, 0.6f);
  // Berms bank up on the outside of their turn: at the middle of each, the
  // outer edge stands well above the inner one, and the outer part is as
  // steep as the berm was drawn.
  int berms = 0;
  for (const CourseFeature &f : c.features) {
    if (f.kind != COURSE_BERM && f.kind != COURSE_FLAT_TURN) continue;
    SCOPED_TRACE(f.name);
    CoursePoint p = course_at(c, (f.s0 + f.s1) * 0.5f);
    float out = -f.turn * p.half_width, in = -out;  // outside is away from the turn
    float rise = height(p.x - p.tz * out, p.z + p.tx * out) - height(p.x - p.tz * in, p.z + p.tx * in);
    if (f.kind == COURSE_BERM) {
      EXPECT_GT(rise, 2.5f);
      float edge = -f.turn * (p.half_width - 2.5f);
      float steep = std::atan((height(p.x - p.tz * out, p.z + p.tx * out) - height(p.x - p.tz * edge, p.z + p.tx * edge)) / 2.5f) * 180 / PI;
      EXPECT_GT(steep, f.bank_degrees - 12.0f);
      EXPECT_LT(steep, f.bank_degrees + 5.0f);
      berms++;
    } else {
      EXPECT_LT(std::fabs(rise), 1.0f);
    }
  }
  EXPECT_GE(berms, 3);
}

// Dirt on the course, grass around it, mud in patches; the tiles follow the
// corner materials: neighbours agree on every corner they share.
TEST_P(Ground, MaterialsAndTransitions) {
  ASSERT_EQ(loaded, 1);
  const Terrain &t = terrain_store;
  int T = 1 << t.log2_tiles;
  // Corner materials of a tile by the codes the loader parsed.
  auto corner = [&](int tx, int tz, int bit) {
    int code = t.tile_code[t.tilemap[tz * T + tx]];
    return (code & bit) ? tile_code_b(code) : tile_code_a(code);
  };
  for (int tz = 0; tz < T; tz++) {
    for (int tx = 0; tx + 1 < T; tx++) {
      ASSERT_EQ(corner(tx, tz, 4), corner(tx + 1, tz, 8)) << tx << "," << tz;
      ASSERT_EQ(corner(tx, tz, 1), corner(tx + 1, tz, 2)) << tx << "," << tz;
    }
  }
  for (int tz = 0; tz + 1 < T; tz++) {
    for (int tx = 0; tx < T; tx++) {
      ASSERT_EQ(corner(tx, tz, 2), corner(tx, tz + 1, 8)) << tx << "," << tz;
      ASSERT_EQ(corner(tx, tz, 1), corner(tx, tz + 1, 4)) << tx << "," << tz;
    }
  }
  // What lies where: tile types by name.
  const std::vector<TileKind> &set = tile_set_default();
  const Course &c = course();
  int dirt = 0, grass = 0, mud = 0, points = 0;
  for (size_t k = 0; k < c.line.size(); k += 7) {
    const CoursePoint &p = c.line[k];
    int type = t.tilemap[static_cast<int>(p.z / 4) * T + static_cast<int>(p.x / 4)];
    points++;
    dirt += (set[type].a == LAND_DIRT || set[type].a == LAND_LOAM) &&
            (set[type].b == LAND_DIRT || set[type].b == LAND_LOAM);
    mud += set[type].a == LAND_MUD || set[type].b == LAND_MUD;
    // Well outside the course.
    float off = p.half_width + 30.0f;
    int ox = static_cast<int>((p.x - p.tz * off) / 4), oz = static_cast<int>((p.z + p.tx * off) / 4);
    grass += set[t.tilemap[oz * T + ox]].a == LAND_GRASS;
  }
  EXPECT_GT(dirt, points * 8 / 10);
  EXPECT_GT(mud, 2);
  EXPECT_LT(mud, points / 6);
  EXPECT_GT(grass, points * 7 / 10);
  // Every look of a plain material is used, and so are the transitions.
  std::vector<int> used(t.tile_count, 0);
  for (int k = 0; k < T * T; k++) used[t.tilemap[k]]++;
  for (int k = 0; k < t.tile_count; k++) {
    if (set[k].a == set[k].b) {
      EXPECT_GT(used[k], 0) << set[k].name;
    }
  }
}

// Grip and rolling as riders feel them: dirt best and a little less with
// speed, grass clearly less, mud least and draggy.
TEST_P(Ground, MaterialsRideDifferently) {
  ASSERT_EQ(loaded, 1);
  const Terrain &t = terrain_store;
  auto mu = [&](int type, float speed) {
    // Linear in the squared speed between points, as the contacts read it.
    int j = 0;
    while (j < TILE_POINTS_MAX && t.friction_speed[type][j] != 0.0f &&
           t.friction_speed[type][j] * t.friction_speed[type][j] <= speed * speed) j++;
    if (j == 0) return t.friction_mu[type][0];
    if (j == TILE_POINTS_MAX || t.friction_speed[type][j] == 0.0f) return t.friction_mu[type][j - 1];
    float a = t.friction_speed[type][j - 1], b = t.friction_speed[type][j];
    float f = (speed * speed - a * a) / (b * b - a * a);
    return t.friction_mu[type][j - 1] + f * (t.friction_mu[type][j] - t.friction_mu[type][j - 1]);
  };
  for (float speed : {5.0f, 40.0f, 100.0f}) {
    SCOPED_TRACE(speed);
    EXPECT_GT(mu(LAND_DIRT, speed), mu(LAND_GRASS, speed) + 0.2f);
    EXPECT_GT(mu(LAND_GRASS, speed), mu(LAND_MUD, speed) + 0.1f);
  }
  EXPECT_LT(mu(LAND_DIRT, 100.0f), mu(LAND_DIRT, 5.0f));
  EXPECT_GT(mu(LAND_DIRT, 100.0f), mu(LAND_DIRT, 5.0f) * 0.8f);
  EXPECT_GT(t.roll_resist[LAND_MUD][0][0], 2.0f * t.roll_resist[LAND_DIRT][0][0]);
  EXPECT_GT(t.roll_resist[LAND_MUD][0][1], 2.0f * t.roll_resist[LAND_DIRT][0][1]);
  EXPECT_EQ(t.roost_types[LAND_MUD][0].type, ROOST_TYPE_SPLASH);
  EXPECT_EQ(t.roost_types[LAND_DIRT][0].type, ROOST_TYPE_NORMAL);
}

// Tile textures: 256 x 256, opaque, showing detail, and seamless where the
// renderer joins them (the shown middle of texels 16..240).
class TrackFiles : public ::testing::TestWithParam<int> {
 protected:
  fs::path folder() const { return generated(GetParam()); }
};

TEST_P(TrackFiles, TilesMeetSeamlessly) {
  const std::vector<TileKind> &set = tile_set_default();
  std::vector<Picture> pictures(set.size());
  for (size_t k = 0; k < set.size(); k++) {
    SCOPED_TRACE(set[k].name);
    ASSERT_TRUE(load_png(folder() / set[k].name, &pictures[k]));
    ASSERT_EQ(pictures[k].width, 256);
    ASSERT_EQ(pictures[k].height, 256);
    ASSERT_EQ(pictures[k].channels, 3);
    // Detail to read speed by: the grain varies texel to texel.
    double contrast = 0;
    for (int y = 16; y < 240; y++) {
      for (int x = 16; x < 240; x++) contrast += std::abs(pictures[k].at(x, y)[1] - pictures[k].at(x + 1, y)[1]);
    }
    EXPECT_GT(contrast / (224.0 * 224.0), 3.5);
  }
  // Corner material of a tile kind at corner bit.
  auto corner = [&](const TileKind &k, int bit) { return (k.mask & bit) ? k.b : k.a; };
  int pairs = 0;
  for (size_t a = 0; a < set.size(); a++) {
    for (size_t b = 0; b < set.size(); b++) {
      // b to the right of a (higher x), then b below a (higher z).
      for (int dir = 0; dir < 2; dir++) {
        bool fit = dir == 0 ? corner(set[a], 4) == corner(set[b], 8) && corner(set[a], 1) == corner(set[b], 2)
                            : corner(set[a], 2) == corner(set[b], 8) && corner(set[a], 1) == corner(set[b], 4);
        if (!fit) continue;
        pairs++;
        double sum = 0;
        int worst = 0;
        for (int i = 16; i < 240; i++) {
          const unsigned char *p = dir == 0 ? pictures[a].at(240, i) : pictures[a].at(i, 240);
          const unsigned char *q = dir == 0 ? pictures[b].at(16, i) : pictures[b].at(i, 16);
          for (int ch = 0; ch < 3; ch++) {
            int d = std::abs(p[ch] - q[ch]);
            sum += d;
            worst = std::max(worst, d);
          }
        }
        ASSERT_LT(sum / (224 * 3), 2.0) << set[a].name << (dir ? " above " : " left of ") << set[b].name;
        ASSERT_LT(worst, 40) << set[a].name << (dir ? " above " : " left of ") << set[b].name;
      }
    }
  }
  EXPECT_GT(pairs, 100);
}

TEST_P(TrackFiles, DecalsNameTheirTexturesAndStraddleTheGrid) {
  std::istringstream file(test_read_file(folder() / "decals"));
  std::string line;
  int decals = 0, straddling = 0;
  const float cell = COURSE_EXTENT / 8;
  while (std::getline(file, line)) {
    float x, z, angle, size, aspect;
    char texture[256];
    ASSERT_EQ(std::sscanf(line.c_str(), "[ %f %f ] %f %f %f %255s", &x, &z, &angle, &size, &aspect, texture), 6) << line;
    decals++;
    std::string name = texture;
    std::string prefix = std::string("@") + track_recipes[GetParam()].folder + "/";
    ASSERT_EQ(name.rfind(prefix, 0), 0u) << name;
    Picture p;
    ASSERT_TRUE(load_png(folder() / name.substr(prefix.size()), &p)) << name;
    EXPECT_EQ(p.channels, 4) << name;
    float ex = std::fabs(std::cos(angle)) * size * aspect / 2 + std::fabs(std::sin(angle)) * size / 2;
    float ez = std::fabs(std::sin(angle)) * size * aspect / 2 + std::fabs(std::cos(angle)) * size / 2;
    straddling += std::floor((x - ex) / cell) != std::floor((x + ex) / cell) ||
                  std::floor((z - ez) / cell) != std::floor((z + ez) / cell);
  }
  EXPECT_GE(decals, 3);
  EXPECT_GE(straddling, 1);
  EXPECT_EQ(test_read_file(folder() / "desc"), std::string(track_recipes[GetParam()].display_name) + "\n");
}

// The lighting file names images the data set holds, and a sun that meets
// the sky images' sun (where the flare test reads the sky).
TEST_P(TrackFiles, LightingNamesImagesOfTheDataSetAndItsSunIsTheSkys) {
  std::istringstream file(test_read_file(folder() / "lighting"));
  std::string line;
  int names = 0, flares = 0, fog = 0;
  while (std::getline(file, line)) {
    std::istringstream words(line);
    std::string key;
    words >> key;
    if (key == "fog") fog++;
    if (key == "flare_vector" || key == "flare_point") flares++;
    for (std::string word; words >> word;) {
      if (word[0] != '@') continue;
      names++;
      EXPECT_TRUE(fs::exists(folder().parent_path() / word.substr(1))) << line;
    }
    if (key == "sun_vector") {
      float v[3];
      ASSERT_EQ(std::sscanf(line.c_str(), "sun_vector [ %f %f %f ]", &v[0], &v[1], &v[2]), 3);
      float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
      for (float &c : v) c /= l;
      // An afternoon or evening sun, low enough to throw long shadows.
      float elevation = std::asin(v[1]) * 180 / PI;
      EXPECT_GT(elevation, 10.0f);
      EXPECT_LT(elevation, 50.0f);
      // The track's own sky shows its disc there: the environment map's
      // texel toward the sun is near white, and the sky round it is not.
      std::string env = test_read_file(folder() / "sky-env.ppm");
      int w = 0, h = 0, max = 0, used = 0;
      ASSERT_EQ(std::sscanf(env.c_str(), "P6 %d %d %d%n", &w, &h, &max, &used), 3);
      const unsigned char *px = reinterpret_cast<const unsigned char *>(env.data()) + used + 1;
      auto at = [&](const float *d) {
        float theta = std::acos(d[1]), r = theta / (2 * PI), a = std::hypot(d[0], d[2]);
        int i = std::clamp(static_cast<int>((r * d[0] / a + 0.5f) * w), 0, w - 1);
        int j = std::clamp(static_cast<int>((r * d[2] / a + 0.5f) * h), 0, h - 1);
        const unsigned char *q = px + (static_cast<size_t>(j) * w + i) * 3;
        return (q[0] + q[1] + q[2]) / 3;
      };
      EXPECT_GT(at(v), 225) << line;
      float away[3] = {-v[0], v[1], -v[2]};
      EXPECT_LT(at(away), 225) << line;
    }
  }
  EXPECT_GE(names, 6 + 4);  // the sky box, its environment map and flare elements
  EXPECT_EQ(flares, 1);
  EXPECT_EQ(fog, 1);
}

INSTANTIATE_TEST_SUITE_P(Tracks, TrackFiles, ::testing::Range(0, static_cast<int>(TRACK_RECIPE_COUNT)), track_name);

// Flat pictures of each track for a look by eye, kept in the build folder:
// the baked shading alone ("test-<track>-shading.png"), the tile map's
// textures lit by it over the whole field ("test-<track>-ground.png", 2 ft a
// pixel), the track sheet with the course drawn over it
// ("test-<track>-sheet.png"), the start area close up with its decals
// ("test-<track>-start.png", an eighth of a foot a pixel) and the middle of
// the field ("test-<track>-middle.png").
TEST_P(Ground, PicturesOfTheGround) {
  ASSERT_EQ(loaded, 1);
  const Terrain &t = terrain_store;
  const std::vector<TileKind> &set = tile_set_default();
  int n = t.samples, T = 1 << t.log2_tiles;
  // Each tile texture's shown square averaged down to cells x cells.
  auto shrink = [&](int cells) {
    std::vector<std::vector<float>> out(set.size());
    int box = 224 / cells;
    for (size_t k = 0; k < set.size(); k++) {
      Picture p;
      EXPECT_TRUE(load_png(folder() / set[k].name, &p));
      out[k].assign(static_cast<size_t>(cells) * cells * 3, 0.0f);
      for (int y = 0; y < 224; y++) {
        for (int x = 0; x < 224; x++) {
          const unsigned char *q = p.at(16 + x, 16 + y);
          float *o = &out[k][(static_cast<size_t>(y / box) * cells + x / box) * 3];
          for (int c = 0; c < 3; c++) o[c] += q[c] / (255.0f * box * box);
        }
      }
    }
    return out;
  };
  auto light = [&](float x, float z, int c) {
    // Bilinear over the samples, displayed at twice the stored value.
    float u = std::clamp(x / t.cell_size, 0.0f, n - 1.001f), v = std::clamp(z / t.cell_size, 0.0f, n - 1.001f);
    int i = static_cast<int>(u), j = static_cast<int>(v);
    float fu = u - i, fv = v - j;
    auto s = [&](int a, int b) { return t.shading[(static_cast<size_t>(b) * n + a) * 3 + c] * 2.0f / 255.0f; };
    return (s(i, j) * (1 - fu) + s(i + 1, j) * fu) * (1 - fv) + (s(i, j + 1) * (1 - fu) + s(i + 1, j + 1) * fu) * fv;
  };
  auto write = [&](const std::string &name, int size, float x0, float z0, float step, int cells,
                   bool decals, bool course_line = false) {
    std::vector<std::vector<float>> tiles = shrink(cells);
    std::vector<float> rgb(static_cast<size_t>(size) * size * 3);
    for (int py = 0; py < size; py++) {
      for (int px = 0; px < size; px++) {
        float x = x0 + (px + 0.5f) * step, z = z0 + (py + 0.5f) * step;
        int tx = std::clamp(static_cast<int>(x / t.tile_size), 0, T - 1);
        int tz = std::clamp(static_cast<int>(z / t.tile_size), 0, T - 1);
        int cx = std::clamp(static_cast<int>((x / t.tile_size - tx) * cells), 0, cells - 1);
        int cz = std::clamp(static_cast<int>((z / t.tile_size - tz) * cells), 0, cells - 1);
        const float *c = &tiles[t.tilemap[tz * T + tx]][(static_cast<size_t>(cz) * cells + cx) * 3];
        for (int k = 0; k < 3; k++) rgb[(static_cast<size_t>(py) * size + px) * 3 + k] = c[k];
      }
    }
    if (decals) {
      std::istringstream file(test_read_file(folder() / "decals"));
      std::string line;
      while (std::getline(file, line)) {
        float dx, dz, angle, dsize, aspect;
        char texture[256];
        if (std::sscanf(line.c_str(), "[ %f %f ] %f %f %f %255s", &dx, &dz, &angle, &dsize, &aspect, texture) != 6) continue;
        Picture p;
        std::string member = texture;
        if (!load_png(folder() / member.substr(member.find('/') + 1), &p)) continue;
        float sn = std::sin(angle), cs = std::cos(angle);
        for (int py = 0; py < size; py++) {
          for (int px = 0; px < size; px++) {
            float x = x0 + (px + 0.5f) * step - dx, z = z0 + (py + 0.5f) * step - dz;
            // Own x axis (cos, -sin), own z axis (sin, cos).
            float u = (x * cs - z * sn) / (dsize * aspect) + 0.5f, v = (x * sn + z * cs) / dsize + 0.5f;
            if (u < 0 || u >= 1 || v < 0 || v >= 1) continue;
            const unsigned char *q = p.at(static_cast<int>(u * p.width), static_cast<int>(v * p.height));
            float a = q[3] / 255.0f;
            float *o = &rgb[(static_cast<size_t>(py) * size + px) * 3];
            for (int k = 0; k < 3; k++) o[k] = o[k] * (1 - a) + q[k] / 255.0f * a;
          }
        }
      }
    }
    std::vector<float> lit(rgb.size());
    for (int py = 0; py < size; py++) {
      for (int px = 0; px < size; px++) {
        float x = x0 + (px + 0.5f) * step, z = z0 + (py + 0.5f) * step;
        for (int k = 0; k < 3; k++) {
          size_t i = (static_cast<size_t>(py) * size + px) * 3 + k;
          lit[i] = rgb[i] * light(x, z, k);
        }
      }
    }
    // The sheet: the centre line drawn over the ground, red, the jumps'
    // stretches yellow.
    if (course_line) {
      const Course &c = course();
      for (float s = 0; s < c.length; s += step * 0.5f) {
        CoursePoint p = course_at(c, s);
        bool jump = false;
        for (const CourseFeature &f : c.features)
          jump = jump || ((f.kind == COURSE_TABLETOP || f.kind == COURSE_DOUBLE || f.kind == COURSE_STEP_UP) && s >= f.s0 && s <= f.s1);
        int px = static_cast<int>((p.x - x0) / step), py = static_cast<int>((p.z - z0) / step);
        for (int dy = -1; dy <= 1; dy++) {
          for (int dx = -1; dx <= 1; dx++) {
            int qx = px + dx, qy = py + dy;
            if (qx < 0 || qy < 0 || qx >= size || qy >= size) continue;
            float *o = &lit[(static_cast<size_t>(qy) * size + qx) * 3];
            o[0] = 1.0f, o[1] = jump ? 0.9f : 0.1f, o[2] = 0.1f;
          }
        }
      }
    }
    // Rows bottom first for the writer, which turns them upright: z grows
    // down the picture.
    std::vector<unsigned char> bytes(rgb.size());
    for (int py = 0; py < size; py++) {
      for (int px = 0; px < size; px++) {
        for (int k = 0; k < 3; k++) {
          float v = lit[(static_cast<size_t>(py) * size + px) * 3 + k];
          bytes[(static_cast<size_t>(size - 1 - py) * size + px) * 3 + k] =
              static_cast<unsigned char>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
        }
      }
    }
    EXPECT_TRUE(image_write_png_rgb((std::string(RUTVALE_BINARY_DIR "/") + name).c_str(), bytes.data(), size, size));
  };
  std::string prefix = std::string("test-") + track_recipes[GetParam()].folder;
  write(prefix + "-ground.png", 1024, 0.0f, 0.0f, 2.0f, 2, false);
  write(prefix + "-sheet.png", 768, 0.0f, 0.0f, COURSE_EXTENT / 768, 1, false, true);
  const Course &c = course();
  CoursePoint pad = course_at(c, (c.pad_s0 + c.pad_s1) * 0.5f);
  write(prefix + "-start.png", 1024, pad.x - 64.0f, pad.z - 64.0f, 0.125f, 32, true);
  // The middle of the field: the emblem, the whoops and a few turns.
  write(prefix + "-middle.png", 1024, 1024.0f - 224.0f, 1024.0f - 224.0f, 0.4375f, 8, true);
  std::vector<unsigned char> shade(static_cast<size_t>(n - 1) * (n - 1) * 3);
  for (int j = 0; j < n - 1; j++) {
    for (int i = 0; i < n - 1; i++) {
      for (int k = 0; k < 3; k++) {
        int v = t.shading[(static_cast<size_t>(j) * n + i) * 3 + k] * 2;
        shade[(static_cast<size_t>(n - 2 - j) * (n - 1) + i) * 3 + k] = static_cast<unsigned char>(std::min(v, 255));
      }
    }
  }
  EXPECT_TRUE(image_write_png_rgb((std::string(RUTVALE_BINARY_DIR "/") + prefix + "-shading.png").c_str(), shade.data(), n - 1, n - 1));
}

INSTANTIATE_TEST_SUITE_P(Tracks, Ground, ::testing::Range(0, static_cast<int>(TRACK_RECIPE_COUNT)), track_name);

}  // namespace
