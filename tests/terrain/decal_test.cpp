// The decal grid against a brute-force search, its edge cases, and decals
// read from a track's "decals" file without a window.
#include "terrain/decal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <vector>

#include "base/grow_array.h"
#include "gfx/image.h"
#include "terrain/terrain.h"
#include "tests/terrain/terrain_fixture.h"

namespace {

std::vector<int> as_vector(const GrowArray *list) {
  std::vector<int> v;
  if (!list) return v;
  for (int k = 0; k < list->count; k++) v.push_back(((const int *)list->data)[k]);
  return v;
}

class DecalTest : public testing::Test {
 protected:
  Terrain *t = &terrain_store;
  TrackFixture f;
  void SetUp() override {
    f.dir = test_case_dir("decal") / "trk";
    std::filesystem::create_directories(f.dir);
    f.flat_samples(0);
    f.write_minimal();
    // A real image, so its texture is cached (id 0 without a window).
    std::vector<uint8_t> pixels(8 * 8 * 4, 200);
    picture = fixture_picture("decal", "mark.png");
    image_write_png_rgba(picture.path.c_str(), pixels.data(), 8, 8);
  }
  FixturePicture picture;
  void TearDown() override { terrain_free(t); }
  void load_decals(const std::string &text) {
    test_write_file(f.dir / "decals", text);
    ASSERT_EQ(terrain_load(t, f.dir.c_str()), 1);
  }
  std::string mark() const { return picture.name; }
  Decal *decal(int k) { return (Decal *)grow_array_at(&t->decals, k); }

  // Which cells the decal's box reaches, worked out from the extent alone.
  static bool reaches(const Terrain *t, const Decal &d, int cx, int cz) {
    float ex = std::fabs(d.cos) * d.size * d.aspect / 2 + std::fabs(d.sin) * d.size / 2;
    float ez = std::fabs(d.sin) * d.size * d.aspect / 2 + std::fabs(d.cos) * d.size / 2;
    float cell = t->extent / 8;
    auto span = [&](float lo, float hi, int c) {
      int a = std::clamp((int)std::floor(lo / cell), 0, 7);
      int b = std::clamp((int)std::floor(hi / cell), 0, 7);
      return a <= c && c <= b;
    };
    return span(d.x - ex, d.x + ex, cx) && span(d.z - ez, d.z + ez, cz);
  }
};

TEST_F(DecalTest, QueriesMatchBruteForceOverRandomDecals) {
  std::mt19937 rng(17);
  std::uniform_real_distribution<float> pos(-60.0f, 572.0f), size(0.5f, 90.0f),
      angle(-4.0f, 4.0f), aspect(0.1f, 3.0f);
  std::string text;
  for (int k = 0; k < 300; k++) {
    char line[256];
    snprintf(line, sizeof line, "[%f %f] %f %f %f %s\n", pos(rng), pos(rng), angle(rng), size(rng),
             aspect(rng), mark().c_str());
    text += line;
  }
  load_decals(text);
  ASSERT_EQ(t->decals.count, 300);
  // Every cell lists exactly the decals whose box reaches it, sorted.
  for (int cz = 0; cz < 8; cz++)
    for (int cx = 0; cx < 8; cx++) {
      std::vector<int> expected;
      for (int k = 0; k < 300; k++)
        if (reaches(t, *decal(k), cx, cz)) expected.push_back(k);
      ASSERT_EQ(as_vector(&t->decal_grid[cz][cx]), expected) << cx << "," << cz;
    }
  std::uniform_real_distribution<float> q(-100.0f, 612.0f);
  float cell = t->extent / 8;
  for (int k = 0; k < 400; k++) {
    float x0 = q(rng), z0 = q(rng);
    float x1 = x0 + std::fabs(q(rng)) * 0.5f, z1 = z0 + std::fabs(q(rng)) * 0.5f;
    std::set<int> expected;
    int cx0 = std::clamp((int)std::floor(x0 / cell), 0, 7), cx1 = std::clamp((int)std::floor(x1 / cell), 0, 7);
    int cz0 = std::clamp((int)std::floor(z0 / cell), 0, 7), cz1 = std::clamp((int)std::floor(z1 / cell), 0, 7);
    for (int d = 0; d < 300; d++)
      for (int cz = cz0; cz <= cz1; cz++)
        for (int cx = cx0; cx <= cx1; cx++)
          if (reaches(t, *decal(d), cx, cz)) expected.insert(d);
    std::vector<int> got = as_vector(decal_grid_query(t, x0, z0, x1, z1));
    ASSERT_EQ(got, std::vector<int>(expected.begin(), expected.end())) << x0 << "," << z0;
  }
  // One cell: its own list.
  EXPECT_EQ(decal_grid_query(t, 70, 70, 75, 75), &t->decal_grid[1][1]);
}

TEST_F(DecalTest, EdgesHugeDecalsRotationAndRebuild) {
  char text[2048];
  snprintf(text, sizeof text,
           "[ 1 1 ] 0 4 1 %s\n"          // 0: corner, reaches past the edge
           "[ 256 256 ] 0 5000 1 %s\n"   // 1: larger than the terrain
           "[ 100 300 ] 1.5707964 40 0.25 %s\n"  // 2: turned by 90 degrees
           "[ 10 10 ] 0 1 1 @missing.png\n"  // dropped: its texture does not load
           "[ 200 200 ] 0 2 1 %s\n"
           "[ 300 200 ] 0 2 1 %s\n",
           mark().c_str(), mark().c_str(), mark().c_str(), mark().c_str(), mark().c_str());
  load_decals(text);
  ASSERT_EQ(t->decals.count, 5);
  EXPECT_EQ(as_vector(&t->decal_grid[0][0]), (std::vector<int>{0, 1}));
  for (int c = 0; c < 64; c++) {
    std::vector<int> cell = as_vector(&t->decal_grid[c / 8][c % 8]);
    EXPECT_TRUE(std::find(cell.begin(), cell.end(), 1) != cell.end()) << c;
  }
  float ex, ez;
  decal_extents(decal(2), &ex, &ez);
  EXPECT_NEAR(ex, 20.0f, 1e-4);
  EXPECT_NEAR(ez, 5.0f, 1e-4);
  EXPECT_EQ(as_vector(decal_grid_query(t, -1e9f, -1e9f, 1e9f, 1e9f)),
            (std::vector<int>{0, 1, 2, 3, 4}));

  // Removing decal 2 and rebuilding shifts the later ones down in every cell.
  decal_grid_remove(t, 2);
  grow_array_remove(&t->decals, 2);
  decal_grid_rebuild(t);
  EXPECT_EQ(as_vector(&t->decal_grid[200 * 8 / 512][200 * 8 / 512]), (std::vector<int>{1, 2}));
  EXPECT_EQ(as_vector(&t->decal_grid[200 * 8 / 512][300 * 8 / 512]), (std::vector<int>{1, 3}));

  // Adding marks the ground under it for re-rendering.
  memset(t->block_dirty, 0, 1);
  decal_grid_add(t, 2);  // the one at (200, 200): samples 99..101, block 0
  EXPECT_EQ(t->block_dirty[0] & 15, 1);
}

// Decal textures are data names like every name a track file gives; a
// path of its own, a climb out of the data or a number that is not finite
// drops the decal with a warning naming the file.
TEST_F(DecalTest, NamesOutsideTheDataAndBadNumbersAreRefused) {
  std::string file = (f.dir / "decals").string();
  console_clear();
  load_decals("[ 10 10 ] 0 4 1 " + picture.path + "\n" +
              "[ 20 20 ] 0 4 1 @" + fixture_folder("decal") + "/../decal/mark.png\n" +
              "[ 40 40 ] 0 1e999 1 " + mark() + "\n" +
              "[ 50 50 ] 0 4 1 " + mark() + "\n");
  ASSERT_EQ(t->decals.count, 1);
  EXPECT_FLOAT_EQ(decal(0)->x, 50.0f);
  int from = 0;
  // The message line keeps the start of a long line.
  auto said = [&](const std::string &text) { return fixture_said(from, text.substr(0, 100).c_str()); };
  EXPECT_TRUE(said("Warning: refused name '" + picture.path));
  EXPECT_TRUE(said("Warning: refused name '@" + fixture_folder("decal") + "/../decal/mark.png"));
  EXPECT_TRUE(said("Warning: bad number in '" + file));
}

TEST_F(DecalTest, NoDecalsFileNoList) {
  ASSERT_EQ(terrain_load(t, f.dir.c_str()), 1);
  EXPECT_EQ(t->decals.data, nullptr);
  EXPECT_EQ(decal_grid_query(t, 0, 0, 600, 600), nullptr);
}

}  // namespace
