// The default track's course and the ground generated from it: the course
// is measured on its own description, the ground on the files the data-set
// builder wrote for this build.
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

TEST(Course, ClosedLapOfRidingLengthInsideTheMiddle) {
  const Course &c = course_default();
  ASSERT_GT(c.line.size(), 100u);
  EXPECT_GE(c.length, 3000.0f);
  EXPECT_LE(c.length, 5000.0f);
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
  // Separate parts of the course keep well apart (their shoulders never
  // meet), the start pad's width included.
  EXPECT_GT(course_clearance(c, 300.0f), 2.0f * (c.pad_half_width + 20.0f));
}

TEST(Course, WidthsAndStartPad) {
  const Course &c = course_default();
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
  // Away from the pad and its tapers the course is 20-30 ft wide.
  int narrow = 0;
  for (const CoursePoint &p : c.line) {
    if (p.s < c.pad_s1 + 100.0f || p.s > c.length - 40.0f) continue;
    ASSERT_GE(2.0f * p.half_width, 20.0f) << p.s;
    ASSERT_LE(2.0f * p.half_width, 30.0f) << p.s;
    narrow++;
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

TEST(Course, HasTheFeaturesRidersKnow) {
  const Course &c = course_default();
  int count[COURSE_FINISH + 1] = {};
  for (size_t i = 0; i < c.features.size(); i++) {
    const CourseFeature &f = c.features[i];
    count[f.kind]++;
    EXPECT_LT(f.s0, f.s1) << f.name;
    EXPECT_LE(f.s1, c.length) << f.name;
    if (i > 0) {
      EXPECT_LE(c.features[i - 1].s0, f.s0);
    }
    if (f.kind == COURSE_TABLETOP || f.kind == COURSE_DOUBLE || f.kind == COURSE_STEP_UP) {
      // Faces 20-35 degrees, landings longer than faces.
      float face = std::atan(f.lip / f.face) * 180.0f / PI;
      EXPECT_GE(face, 20.0f) << f.name;
      EXPECT_LE(face, 35.0f) << f.name;
      EXPECT_GT(f.landing, f.face) << f.name;
      // On a straight: no curvature under a jump.
      for (float s = f.s0; s <= f.s1; s += 4.0f) {
        ASSERT_EQ(course_at(c, s).curvature, 0.0f) << f.name << " " << s;
      }
    }
  }
  EXPECT_EQ(count[COURSE_START_PAD], 1);
  EXPECT_GE(count[COURSE_TABLETOP], 2);
  EXPECT_GE(count[COURSE_DOUBLE], 1);
  EXPECT_GE(count[COURSE_STEP_UP], 1);
  EXPECT_GE(count[COURSE_WHOOPS], 1);
  EXPECT_GE(count[COURSE_BERM], 3);
  EXPECT_GE(count[COURSE_FLAT_TURN], 2);
  EXPECT_GE(count[COURSE_MUD], 1);
  EXPECT_EQ(count[COURSE_FINISH], 1);
  std::printf("lap %.1f ft, clearance %.1f ft\n", c.length, course_clearance(c, 300.0f));
}

// Nearest points agree with a brute-force search over the line.
TEST(Course, NearestPointMatchesBruteForce) {
  const Course &c = course_default();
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

// ---------------------------------------------------------------------------
// The generated ground, loaded by the program from the build's base archive.
// ---------------------------------------------------------------------------

const fs::path GENERATED = fs::path(RUTVALE_BINARY_DIR) / "datagen" / "rabbithill";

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

class Ground : public ::testing::Test {
 protected:
  static int loaded;
  static std::vector<std::string> lines;  // message lines of the load

  static void SetUpTestSuite() {
    setenv("ZK_HOME", RUTVALE_GAME_DIR, 1);
    file_reset_for_tests();
    console_clear();
    loaded = terrain_load(&terrain_store, "@rabbithill");
    for (int i = 0; i < console_next; i++) lines.push_back(console_lines[i]);
  }
  static void TearDownTestSuite() {
    terrain_free(&terrain_store);
    file_reset_for_tests();
  }
  static float height(float x, float z) { return terrain_height_at(&terrain_store, x, z); }
};
int Ground::loaded;
std::vector<std::string> Ground::lines;

TEST_F(Ground, LoadsFromTheBaseArchiveWithoutAWarning) {
  ASSERT_EQ(loaded, 1);
  for (const std::string &l : lines) ADD_FAILURE() << "message: " << l;
  const Terrain &t = terrain_store;
  EXPECT_EQ(t.log2_tiles, COURSE_LOG2_TILES);
  EXPECT_EQ(t.samples, 1025);
  EXPECT_EQ(t.cell_size, COURSE_CELL_SIZE);
  EXPECT_EQ(t.extent, COURSE_EXTENT);
  // Rolling land: some relief, nothing wild.
  EXPECT_GT(t.max_height - t.min_height, 8.0f);
  EXPECT_LT(t.max_height - t.min_height, 60.0f);
  // The program's query answers what the generator built, sample for sample.
  const Landform &land = landform_default();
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
TEST_F(Ground, ShadingAgreesWithTheLightingFile) {
  ASSERT_EQ(loaded, 1);
  Lighting light = lighting_defaults;
  std::istringstream file(test_read_file(GENERATED / "lighting"));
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
  // Flat open ground is lit to about full brightness (stored at half).
  uint8_t flat[3];
  const float up_heights[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
  terrain_shade_sample(up_heights, nullptr, 3, 2.0f, &light, 1, 1, flat);
  for (int c = 0; c < 3; c++) {
    EXPECT_GT(flat[c], 110) << c;
    EXPECT_LT(flat[c], 150) << c;
  }
}

// Shadow only where higher ground stands toward the sun, and some of it.
TEST_F(Ground, ShadowsFallBehindHigherGround) {
  ASSERT_EQ(loaded, 1);
  const Terrain &t = terrain_store;
  int n = t.samples;
  const float *sun = landform_default().sun;
  float hx = sun[0], hz = sun[2], hl = std::hypot(hx, hz), rise = sun[1] / hl;
  hx /= hl, hz /= hl;
  int shadowed = 0, unexplained = 0;
  for (int j = 0; j < n; j++) {
    for (int i = 0; i < n; i++) {
      if (t.shadows[j * n + i] < 128) continue;
      shadowed++;
      float x = i * t.cell_size, z = j * t.cell_size, h = t.heights[j * n + i];
      bool cover = false;
      for (float d = 0.25f; d < 60.0f && !cover; d += 0.25f) {
        cover = height(x + hx * d, z + hz * d) > h + d * rise;
      }
      unexplained += !cover;
    }
  }
  EXPECT_GT(shadowed, 20);
  EXPECT_LT(shadowed, n * n / 20);
  EXPECT_EQ(unexplained, 0);
}

// Heights of the ground along the centre line, one per foot.
float centre_height(const Course &c, float s) {
  CoursePoint p = course_at(c, s);
  return terrain_height_at(&terrain_store, p.x, p.z);
}

TEST_F(Ground, StartPadIsFlat) {
  ASSERT_EQ(loaded, 1);
  const Course &c = course_default();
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
TEST_F(Ground, JumpsAreShapedToBeCleared) {
  ASSERT_EQ(loaded, 1);
  const Course &c = course_default();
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
    // Tops well above the course on either side.
    float top = 0.0f;
    for (float s = f.s0; s <= f.s1; s += 1.0f) top = std::max(top, centre_height(c, s));
    EXPECT_GT(top - centre_height(c, f.s0 - 5.0f), f.height * 0.8f);
  }
  EXPECT_GE(jumps, 4);
}

TEST_F(Ground, WhoopsAndBerms) {
  ASSERT_EQ(loaded, 1);
  const Course &c = course_default();
  int whoops = course_find(c, COURSE_WHOOPS, 0);
  ASSERT_GE(whoops, 0);
  const CourseFeature &w = c.features[whoops];
  std::vector<float> tops;
  for (float s = w.s0 + 1.0f; s < w.s1 - 1.0f; s += 0.5f) {
    float h = centre_height(c, s);
    if (h > centre_height(c, s - 0.5f) && h >= centre_height(c, s + 0.5f)) tops.push_back(s);
  }
  ASSERT_GE(tops.size(), 8u);
  for (size_t i = 1; i < tops.size(); i++) EXPECT_NEAR(tops[i] - tops[i - 1], 12.0f, 1.5f);
  float mid = tops[tops.size() / 2];
  float hump = centre_height(c, mid) - centre_height(c, mid + 6.0f);
  EXPECT_NEAR(hump, 3.0f, 0.6f);
  // Berms bank up on the outside of their turn: at the middle of each, the
  // outer edge stands well above the inner one.
  int berms = 0;
  for (const CourseFeature &f : c.features) {
    if (f.kind != COURSE_BERM && f.kind != COURSE_FLAT_TURN) continue;
    SCOPED_TRACE(f.name);
    CoursePoint p = course_at(c, (f.s0 + f.s1) * 0.5f);
    float out = -f.turn * p.half_width, in = -out;  // outside is away from the turn
    float rise = height(p.x - p.tz * out, p.z + p.tx * out) - height(p.x - p.tz * in, p.z + p.tx * in);
    if (f.kind == COURSE_BERM) {
      EXPECT_GT(rise, 2.5f);
      berms++;
    } else {
      EXPECT_LT(std::fabs(rise), 1.0f);
    }
  }
  EXPECT_GE(berms, 3);
}

// Dirt on the course, grass around it, mud in patches; the tiles follow the
// corner materials: neighbours agree on every corner they share.
TEST_F(Ground, MaterialsAndTransitions) {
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
  const Course &c = course_default();
  int dirt = 0, grass = 0, mud = 0, points = 0;
  for (size_t k = 0; k < c.line.size(); k += 7) {
    const CoursePoint &p = c.line[k];
    int type = t.tilemap[static_cast<int>(p.z / 4) * T + static_cast<int>(p.x / 4)];
    points++;
    dirt += set[type].a == LAND_DIRT && set[type].b == LAND_DIRT;
    mud += set[type].a == LAND_MUD || set[type].b == LAND_MUD;
    // Well outside the course.
    float off = p.half_width + 30.0f;
    int ox = static_cast<int>((p.x - p.tz * off) / 4), oz = static_cast<int>((p.z + p.tx * off) / 4);
    grass += set[t.tilemap[oz * T + ox]].a == LAND_GRASS;
  }
  EXPECT_GT(dirt, points * 8 / 10);
  EXPECT_GT(mud, 2);
  EXPECT_LT(mud, points / 10);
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
TEST_F(Ground, MaterialsRideDifferently) {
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
TEST(GroundTiles, TileSeamlessly) {
  const std::vector<TileKind> &set = tile_set_default();
  std::vector<Picture> pictures(set.size());
  for (size_t k = 0; k < set.size(); k++) {
    SCOPED_TRACE(set[k].name);
    ASSERT_TRUE(load_png(GENERATED / set[k].name, &pictures[k]));
    ASSERT_EQ(pictures[k].width, 256);
    ASSERT_EQ(pictures[k].height, 256);
    ASSERT_EQ(pictures[k].channels, 3);
    // Detail to read speed by: the grain varies texel to texel.
    double contrast = 0;
    for (int y = 16; y < 240; y++) {
      for (int x = 16; x < 240; x++) contrast += std::abs(pictures[k].at(x, y)[1] - pictures[k].at(x + 1, y)[1]);
    }
    EXPECT_GT(contrast / (224.0 * 224.0), 4.0);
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

TEST(GroundDecals, FileNamesItsTexturesAndStraddlesTheGrid) {
  std::istringstream file(test_read_file(GENERATED / "decals"));
  std::string line;
  int decals = 0, straddling = 0;
  const float cell = COURSE_EXTENT / 8;
  while (std::getline(file, line)) {
    float x, z, angle, size, aspect;
    char texture[256];
    ASSERT_EQ(std::sscanf(line.c_str(), "[ %f %f ] %f %f %f %255s", &x, &z, &angle, &size, &aspect, texture), 6) << line;
    decals++;
    std::string name = texture;
    ASSERT_EQ(name.rfind("@rabbithill/", 0), 0u) << name;
    Picture p;
    ASSERT_TRUE(load_png(GENERATED / name.substr(12), &p)) << name;
    EXPECT_EQ(p.channels, 4) << name;
    float ex = std::fabs(std::cos(angle)) * size * aspect / 2 + std::fabs(std::sin(angle)) * size / 2;
    float ez = std::fabs(std::sin(angle)) * size * aspect / 2 + std::fabs(std::cos(angle)) * size / 2;
    straddling += std::floor((x - ex) / cell) != std::floor((x + ex) / cell) ||
                  std::floor((z - ez) / cell) != std::floor((z + ez) / cell);
  }
  EXPECT_GE(decals, 3);
  EXPECT_GE(straddling, 1);
  EXPECT_EQ(test_read_file(GENERATED / "desc"), "Rabbit Hill\n");
}

// The lighting file names images the data set holds, and a sun that meets
// the sky images' sun (where the flare test reads the sky).
TEST(GroundLighting, NamesImagesOfTheDataSet) {
  std::istringstream file(test_read_file(GENERATED / "lighting"));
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
      EXPECT_TRUE(fs::exists(GENERATED.parent_path() / word.substr(1))) << line;
    }
    if (key == "sun_vector") {
      float v[3];
      ASSERT_EQ(std::sscanf(line.c_str(), "sun_vector [ %f %f %f ]", &v[0], &v[1], &v[2]), 3);
      EXPECT_TRUE(v[0] == v[1] && v[1] == v[2] && v[0] > 0) << line;
    }
  }
  EXPECT_GE(names, 6 + 4);  // the sky box, its environment map and flare elements
  EXPECT_EQ(flares, 1);
  EXPECT_EQ(fog, 1);
}

// Flat pictures for a look by eye, kept in the build folder: the baked
// shading alone ("test-rabbithill-shading.png"), the tile map's textures lit
// by it over the whole field ("test-rabbithill-ground.png", 2 ft a pixel),
// the start area close up with its decals ("test-rabbithill-start.png",
// an eighth of a foot a pixel) and the middle of the field
// ("test-rabbithill-middle.png").
TEST_F(Ground, PicturesOfTheGround) {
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
      EXPECT_TRUE(load_png(GENERATED / set[k].name, &p));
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
  auto write = [&](const char *name, int size, float x0, float z0, float step, int cells,
                   bool decals) {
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
      std::istringstream file(test_read_file(GENERATED / "decals"));
      std::string line;
      while (std::getline(file, line)) {
        float dx, dz, angle, dsize, aspect;
        char texture[256];
        if (std::sscanf(line.c_str(), "[ %f %f ] %f %f %f %255s", &dx, &dz, &angle, &dsize, &aspect, texture) != 6) continue;
        Picture p;
        if (!load_png(GENERATED / (texture + 12), &p)) continue;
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
    // Rows bottom first for the writer, which turns them upright: z grows
    // down the picture.
    std::vector<unsigned char> bytes(rgb.size());
    for (int py = 0; py < size; py++) {
      for (int px = 0; px < size; px++) {
        float x = x0 + (px + 0.5f) * step, z = z0 + (py + 0.5f) * step;
        for (int k = 0; k < 3; k++) {
          float v = rgb[(static_cast<size_t>(py) * size + px) * 3 + k] * light(x, z, k);
          bytes[(static_cast<size_t>(size - 1 - py) * size + px) * 3 + k] =
              static_cast<unsigned char>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
        }
      }
    }
    EXPECT_TRUE(image_write_png_rgb((std::string(RUTVALE_BINARY_DIR "/") + name).c_str(), bytes.data(), size, size));
  };
  write("test-rabbithill-ground.png", 1024, 0.0f, 0.0f, 2.0f, 2, false);
  const Course &c = course_default();
  CoursePoint pad = course_at(c, (c.pad_s0 + c.pad_s1) * 0.5f);
  write("test-rabbithill-start.png", 1024, pad.x - 64.0f, pad.z - 64.0f, 0.125f, 32, true);
  // The middle of the field: the emblem, the whoops and a few turns.
  write("test-rabbithill-middle.png", 1024, 1024.0f - 224.0f, 1024.0f - 224.0f, 0.4375f, 8, true);
  std::vector<unsigned char> shade(static_cast<size_t>(n - 1) * (n - 1) * 3);
  for (int j = 0; j < n - 1; j++) {
    for (int i = 0; i < n - 1; i++) {
      for (int k = 0; k < 3; k++) {
        int v = t.shading[(static_cast<size_t>(j) * n + i) * 3 + k] * 2;
        shade[(static_cast<size_t>(n - 2 - j) * (n - 1) + i) * 3 + k] = static_cast<unsigned char>(std::min(v, 255));
      }
    }
  }
  EXPECT_TRUE(image_write_png_rgb(RUTVALE_BINARY_DIR "/test-rabbithill-shading.png", shade.data(), n - 1, n - 1));
}

}  // namespace
