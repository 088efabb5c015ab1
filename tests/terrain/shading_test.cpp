// Baked shading against values worked out by hand from the shading rule,
// the rut kernel's depth and kept colour offsets, and which shading and
// ground textures an edit marks.
#include "terrain/shading.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "game/command_line.h"
#include "terrain/lighting.h"
#include "terrain/terrain.h"
#include "tests/terrain/terrain_fixture.h"

namespace {

Lighting light_of(float sx, float sy, float sz, float sun, float ambient) {
  float length = std::sqrt(sx * sx + sy * sy + sz * sz);
  Lighting l = lighting_defaults;
  for (int c = 0; c < 3; c++) {
    l.sun_color[c] = sun;
    l.ambient[c] = ambient;
  }
  l.sun_vector[0] = sx / length;
  l.sun_vector[1] = sy / length;
  l.sun_vector[2] = sz / length;
  return l;
}

// The byte the rule stores for a normal N under the light.
int by_hand(const float normal[3], const Lighting &l, float shadow, int channel) {
  float d = normal[0] * l.sun_vector[0] + normal[1] * l.sun_vector[1] +
            normal[2] * l.sun_vector[2];
  d = std::fmin(std::fmax(d, 0.0f), 1.0f) * (1.0f - shadow / 255.0f);
  int v = (int)((l.sun_color[channel] * d + l.ambient[channel]) * 0.5f * 255.0f);
  return v < 0 ? 0 : v > 255 ? 255 : v;
}

TEST(TerrainShading, BareFieldMatchesTheRuleByHand) {
  const int n = 9;
  const float cell = 2.0f;
  std::vector<float> heights(n * n);
  // A plane rising 0.5 ft per ft along x: every neighbour triangle has the
  // normal (-0.5, 1, 0) / |...|, so the sum does too (away from the border).
  for (int j = 0; j < n; j++)
    for (int i = 0; i < n; i++) heights[i + j * n] = 0.5f * i * cell;
  float slope_normal[3] = {-0.5f / std::sqrt(1.25f), 1.0f / std::sqrt(1.25f), 0.0f};
  std::vector<uint8_t> shadows(n * n, 0);
  shadows[5 + 4 * n] = 255;
  shadows[6 + 4 * n] = 100;
  struct Case {
    Lighting light;
    int i, j;
    float shadow;
  } cases[] = {
      {light_of(0, 1, 0, 1, 0.25f), 4, 4, 0},
      {light_of(-1, 2, 0, 0.8f, 0.1f), 3, 3, 0},  // toward the slope
      {light_of(1, 1, 0, 1, 0.5f), 4, 4, 0},      // away from it
      {light_of(-1, 1, 0, 1, 0.3f), 5, 4, 255},   // full shadow: ambient only
      {light_of(-1, 1, 0, 1, 0.3f), 6, 4, 100},
      {light_of(0, -1, 0, 1, 0.2f), 4, 4, 0},     // sun below: ambient only
  };
  for (const Case &c : cases) {
    uint8_t out[3];
    terrain_shade_sample(heights.data(), shadows.data(), n, cell, &c.light, c.i, c.j, out);
    for (int ch = 0; ch < 3; ch++)
      EXPECT_EQ(out[ch], by_hand(slope_normal, c.light, c.shadow, ch))
          << &c - cases << " channel " << ch;
  }
  // Full shadow is ambient x 127.5 exactly, truncated.
  Lighting l = light_of(-1, 1, 0, 1, 0.3f);
  uint8_t out[3];
  terrain_shade_sample(heights.data(), shadows.data(), n, cell, &l, 5, 4, out);
  EXPECT_EQ(out[0], (int)(0.3f * 127.5f));

  // Flat ground under an overhead sun of colour 1 with ambient 1 stores 255,
  // and a peak's symmetric neighbours cancel to straight up.
  std::vector<float> flat(n * n, 3.0f);
  flat[4 + 4 * n] = 5.0f;
  Lighting overhead = light_of(0, 1, 0, 1, 1);
  terrain_shade_sample(flat.data(), nullptr, n, cell, &overhead, 1, 1, out);
  EXPECT_EQ(out[0], 255);
  Lighting low = light_of(0, 1, 0, 0.5f, 0.0f);
  terrain_shade_sample(flat.data(), nullptr, n, cell, &low, 4, 4, out);
  EXPECT_EQ(out[1], (int)(0.5f * 127.5f));

  // The whole-field call is the per-sample call everywhere.
  std::vector<uint8_t> field(n * n * 3);
  terrain_shade_field(heights.data(), shadows.data(), n, cell, &l, field.data());
  for (int j = 0; j < n; j++)
    for (int i = 0; i < n; i++) {
      terrain_shade_sample(heights.data(), shadows.data(), n, cell, &l, i, j, out);
      ASSERT_EQ(0, memcmp(out, &field[(i + j * n) * 3], 3)) << i << "," << j;
    }
}

class TerrainEditTest : public testing::Test {
 protected:
  Terrain *t = &terrain_store;
  TrackFixture f;
  void load(int log2_tiles) {
    f.dir = test_case_dir("shading") / "trk";
    std::filesystem::create_directories(f.dir);
    f.log2_tiles = log2_tiles;
    f.flat_samples(30000);
    f.write_minimal();
    ASSERT_EQ(terrain_load(t, f.dir.c_str()), 1);
  }
  void TearDown() override {
    terrain_free(t);
    lighting = lighting_defaults;
  }
  const uint8_t *stored(int i, int j) { return t->shading + (i + j * t->samples) * 3; }
};

TEST_F(TerrainEditTest, DeformationCutsTheKernelAndKeepsColourOffsets) {
  load(7);
  lighting = light_of(0.3f, 1, 0.2f, 0.9f, 0.4f);
  int n = t->samples;
  // Hand-painted offsets: stored = computed + a pattern of its own.
  for (int j = 0; j < n; j++)
    for (int i = 0; i < n; i++) {
      uint8_t c[3];
      terrain_shade_vertex(t, i, j, c);
      uint8_t *s = t->shading + (i + j * n) * 3;
      for (int ch = 0; ch < 3; ch++) s[ch] = (uint8_t)(c[ch] + ((i * 7 + j * 3 + ch) % 11) - 5);
    }
  std::vector<float> before(t->heights, t->heights + n * n);
  const int ci = 40, cj = 50;
  const float amount = -100.0f;  // deep enough to widen the range
  terrain_deform(t, ci * f.cell, cj * f.cell, amount);
  // On a sample: weights 1, 0.5 on edges, 0.2071 on diagonals, normalised.
  float diagonal = 1.0f - 3.0f * 0.5f + 2.0f * std::pow(0.5f, 1.5f);
  float total = 1.0f + 4 * 0.5f + 4 * diagonal;
  struct Expect {
    int di, dj;
    float weight;
  } expect[] = {{0, 0, 1}, {1, 0, 0.5f}, {0, -1, 0.5f}, {1, 1, diagonal},
                {-1, -1, diagonal}, {2, 0, 0}, {2, 2, 0}, {-1, 2, 0}};
  for (const Expect &e : expect) {
    int k = (ci + e.di) + (cj + e.dj) * n;
    EXPECT_NEAR(t->heights[k] - before[k], amount * e.weight / total, 1e-4)
        << e.di << "," << e.dj;
  }
  EXPECT_EQ(t->modified, 1);
  EXPECT_NEAR(t->min_height, before[ci + cj * n] + amount / total, 1e-4);
  EXPECT_EQ(t->max_height, f.max_height);
  // One ring out of the 4 x 4 window the offsets are exactly as painted,
  // against the shading of the new heights.
  for (int j = cj - 2; j <= cj + 3; j++)
    for (int i = ci - 2; i <= ci + 3; i++) {
      bool inside = i >= ci - 1 && i <= ci + 2 && j >= cj - 1 && j <= cj + 2;
      if (inside) continue;
      uint8_t c[3];
      terrain_shade_vertex(t, i, j, c);
      for (int ch = 0; ch < 3; ch++)
        EXPECT_EQ(stored(i, j)[ch] - c[ch], ((i * 7 + j * 3 + ch) % 11) - 5) << i << "," << j;
    }
  // The dug sample is tinted toward the rut colour: darker than its paint.
  uint8_t c[3];
  terrain_shade_vertex(t, ci, cj, c);
  EXPECT_LE(stored(ci, cj)[1] - c[1], ((ci * 7 + cj * 3 + 1) % 11) - 5);

  // Locked ground keeps its heights however often it is dug.
  std::vector<float> now(t->heights, t->heights + n * n);
  float low = t->min_height, high = t->max_height;
  t->locked = 1;
  t->modified = 0;
  for (int k = 0; k < 20; k++) terrain_deform(t, 10.3f, 77.7f, -1.0f);
  EXPECT_EQ(0, memcmp(now.data(), t->heights, sizeof(float) * n * n));
  EXPECT_EQ(t->min_height, low);
  EXPECT_EQ(t->max_height, high);
  EXPECT_EQ(t->modified, 0);
}

TEST_F(TerrainEditTest, TintWithFactorOneReachesComputedPlusTarget) {
  load(7);
  int target[3] = {-32, 10, 300};
  terrain_tint_vertex(t, 12, 13, 1.0f, target);
  uint8_t c[3];
  terrain_shade_vertex(t, 12, 13, c);
  EXPECT_EQ(stored(12, 13)[0], c[0] - 32);
  EXPECT_EQ(stored(12, 13)[1], c[1] + 10);
  EXPECT_EQ(stored(12, 13)[2], 255);
  // Same tick, same place, same colour: the dither is a hash, not a state.
  race_tick = 12345;
  std::vector<uint8_t> copy(t->shading, t->shading + 3 * t->samples * t->samples);
  terrain_tint_vertex(t, 30, 30, 0.3f, rut_color_delta);
  uint8_t once[3] = {stored(30, 30)[0], stored(30, 30)[1], stored(30, 30)[2]};
  memcpy(t->shading, copy.data(), copy.size());
  terrain_tint_vertex(t, 30, 30, 0.3f, rut_color_delta);
  EXPECT_EQ(0, memcmp(once, stored(30, 30), 3));
  race_tick = 2147483647;  // the hash wraps, it never overflows
  terrain_tint_vertex(t, 5000, 5000, 0.5f, rut_color_delta);
  race_tick = 0;
}

TEST_F(TerrainEditTest, DeformAtTheBorderChangesOnlySamplesInside) {
  load(7);
  int n = t->samples;
  std::vector<float> before(t->heights, t->heights + n * n);
  terrain_deform(t, 0.0f, 0.0f, 1.0f);
  for (int j = 0; j < n; j++)
    for (int i = 0; i < n; i++)
      if (i > 2 || j > 2) {
        ASSERT_EQ(t->heights[i + j * n], before[i + j * n]) << i << "," << j;
      }
  EXPECT_GT(t->heights[0], before[0]);
  terrain_deform(t, -1e30f, NAN, 1.0f);  // far outside: nothing, no trap
}

TEST_F(TerrainEditTest, ReshadedRectangleMarksOnlyItsTextures) {
  load(9);  // 1025 samples: 3 x 3 shading textures, 8 x 8 blocks
  ASSERT_EQ(t->shading_blocks, 3);
  lighting = light_of(1, 1, 0, 1, 0.2f);
  t->heights[500 + 500 * t->samples] += 20.0f;
  memset(t->block_dirty, 0, 8);
  for (auto &level : t->ring_stale)
    for (int &s : level) s = 0;
  t->frame_stamp = 77;
  t->camera_cell_x = 460;
  t->camera_cell_z = 20;
  terrain_reshade(t, 499, 20, 501, 501);  // textures (1, 0) and (1, 1)
  EXPECT_NE(stored(500, 500)[0], 60);
  EXPECT_EQ(stored(600, 600)[0], 60);  // outside the rectangle: untouched
  std::vector<int> dirty;
  for (int c = 0; c < 9; c++)
    if (t->shading_dirty[c >> 3] & (1 << (c & 7))) dirty.push_back(c);
  EXPECT_EQ(dirty, (std::vector<int>{1, 4}));

  // One texture per frame, and each upload schedules the ground above it.
  EXPECT_EQ(ground_upload_shading(t, 1), 1);
  EXPECT_EQ(ground_upload_shading(t, 1), 1);
  EXPECT_EQ(ground_upload_shading(t, 1), 0);
  std::vector<int> blocks;
  for (int b = 0; b < 64; b++)
    if (t->block_dirty[b >> 3] & (1 << (b & 7))) blocks.push_back(b);
  // Texture x 1 covers samples 448..896: block columns 3..7; rows 0..7.
  std::vector<int> expected_blocks;
  for (int z = 0; z <= 7; z++)
    for (int x = 3; x <= 7; x++) expected_blocks.push_back(z * 8 + x);
  EXPECT_EQ(blocks, expected_blocks);
  // Ring textures of the camera's window that show those samples are stale
  // from this frame on; none of the finest level's window lies there.
  int stale = 0;
  for (int level = ground_texture_level; level < 6; level++)
    for (int s = 0; s < 16; s++)
      if (t->ring_stale[level][s]) {
        EXPECT_EQ(t->ring_stale[level][s], 77);
        stale++;
      }
  EXPECT_GT(stale, 0);
  for (int s = 0; s < 16; s++) EXPECT_EQ(t->ring_stale[0][s], 0);
}

}  // namespace
