// The "lighting" file: every keyword, flares closed by their point or vector
// line, the stop at an unknown keyword, and the defaults without a file.
#include "terrain/lighting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "gfx/texture.h"
#include "terrain/track.h"
#include "tests/terrain/track_fixture.h"

namespace {

// The header promises 4 x 4 pixels of 3 bytes each, which is the 48 bytes of filler after it.
const std::string PIXELS = "P6\n4 4\n255\n" + std::string(48, 'x');

// Loading writes to globals (lighting, flares, the fog values), so each test frees them in
// TearDown, which gtest runs even after a failed ASSERT. The "@" put before the folder goes into
// the path handed to the loader, not into the name of the file written.
class LightingTest : public ::testing::Test {
 protected:
  std::string folder;
  void SetUp() override { folder = fixture_folder("lighting"); }
  void TearDown() override { lighting_free(); }
  void load(const std::string &text) {
    fixture_write(folder, "lighting", text);
    lighting_load(("@" + folder + "/lighting").c_str());
  }
  // The array hands out untyped storage, hence the cast. The index must be below flares.count, so
  // the tests check the count first.
  const Flare &flare(int i) { return *(const Flare *)grow_array_at(&flares, i); }
};

TEST_F(LightingTest, ReadsEveryKeywordAndBuildsFlares) {
  fixture_write(folder, "north.ppm", PIXELS);
  std::string north = "@" + folder + "/north.ppm";
  load("sun_vector [ 0 3 4 ]\n"
       "\t sun_color [ 1 0.9 0.8 ]\n"
       "\n"
       "ambient [ 0.4 0.4 0.5 ]\n"
       "global_ambient [ 0.1 0.1 0.1 ]\n"
       "sky_n " + north + "  \n"
       "flare_element [ 0.5 0.25 ] [ 1 0.5 0 ] 2 @flare1.png\n"
       "flare_element [ 1 1 ] [ 1 1 1 ] 0.5 @flare2.png\n"
       "flare_vector [ 0 3 4 ]\n"
       "flare_element [ 0 0 ] [ 1 1 1 ]\n"  // short: not an element
       "flare_point [ 10 20 30 ]\n"
       "flare_element [ 0 0 ] [ 1 1 1 ] 1 @dropped.png\n"  // no closing line
       "fog [ 0.7 0.8 0.9 ] 0.002\n");
  // The vector (0, 3, 4) has length 5, so it is stored normalized as (0, 0.6, 0.8).
  EXPECT_FLOAT_EQ(lighting.sun_vector[0], 0.0f);
  EXPECT_FLOAT_EQ(lighting.sun_vector[1], 0.6f);
  EXPECT_FLOAT_EQ(lighting.sun_vector[2], 0.8f);
  EXPECT_FLOAT_EQ(lighting.sun_color[2], 0.8f);
  EXPECT_FLOAT_EQ(lighting.ambient[2], 0.5f);
  EXPECT_FLOAT_EQ(lighting.global_ambient[0], 0.1f);
  // Two closing lines make two flares; the last element is never closed and adds none.
  ASSERT_EQ(flares.count, 2);
  EXPECT_EQ(flare(0).kind, FLARE_DIRECTION);
  EXPECT_EQ(flare(0).count, 2);
  EXPECT_FLOAT_EQ(flare(0).offsets[0][1], 0.25f);
  EXPECT_FLOAT_EQ(flare(0).colors[0][1], 0.5f);
  EXPECT_FLOAT_EQ(flare(0).sizes[0], 2.0f);
  EXPECT_FLOAT_EQ(flare(0).sizes[2], 1.0f);  // unused elements keep the defaults
  EXPECT_FLOAT_EQ(flare(0).colors[5][0], 1.0f);
  EXPECT_EQ(flare(1).kind, FLARE_POINT);
  // The short line was not counted, and the two elements before flare_vector stayed with flare 0,
  // so this flare closes empty.
  EXPECT_EQ(flare(1).count, 0);
  EXPECT_FLOAT_EQ(flare(1).vector[2], 30.0f);
  EXPECT_FLOAT_EQ(flare(1).intensity, 0.0f);
  EXPECT_FLOAT_EQ(fog_color[1], 0.8f);
  EXPECT_FLOAT_EQ(fog_density, 0.002f);
  // The named face came from the file (trailing blanks cut), the others
  // from the defaults.
  EXPECT_NE(texture_find(north.c_str()), nullptr);
}

TEST_F(LightingTest, AFlareTakesAtMostEightElements) {
  std::string text;
  for (int i = 0; i < 10; i++)
    text += "flare_element [ " + std::to_string(i) + " 0 ] [ 1 1 1 ] 1 @f.png\n";
  load(text + "flare_point [ 0 0 0 ]\n");
  ASSERT_EQ(flares.count, 1);
  EXPECT_EQ(flare(0).count, FLARE_ELEMENTS_MAX);
  // The x offsets run from 0 to 9. Finding 7 in the last place shows that the first eight are kept
  // and later ones do not overwrite them.
  EXPECT_FLOAT_EQ(flare(0).offsets[7][0], 7.0f);
}

TEST_F(LightingTest, UnknownKeywordKeepsWhatCameBeforeAndStops) {
  // Taken before the load, so the search can start at the messages this load prints.
  int from = console_next;
  load("ambient [ 0.3 0.3 0.3 ]\n"
       "moon [ 1 1 1 ]\n"
       "global_ambient [ 0.9 0.9 0.9 ]\n");
  EXPECT_FLOAT_EQ(lighting.ambient[0], 0.3f);
  // 0.2 is the default: the 0.9 comes after the unknown keyword and is not read.
  EXPECT_FLOAT_EQ(lighting.global_ambient[0], 0.2f);
  EXPECT_TRUE(fixture_said(from, "Error reading lighting: Unknown identifier 'moon'"));
}

TEST_F(LightingTest, BadNumbersAreRefusedAndAMissingFileGivesAUnitDefaultSun) {
  int from = console_next;
  // 1e999 is too large even for a double.
  load("sun_vector [ 1e999 1 1 ]\nfog [ 1 1 1 1e999 ]\n");
  EXPECT_TRUE(fixture_said(from, "bad number in"));
  EXPECT_FLOAT_EQ(fog_density, 0.0f);
  // The default sun is (1, 1, 1) scaled to unit length, about 0.577 per axis.
  float inv = 1.0f / sqrtf(3.0f);
  EXPECT_NEAR(lighting.sun_vector[0], inv, 1e-6);

  // A nonzero value here proves that the load itself resets the density, as it was already 0 after
  // the first one.
  fog_density = 5;
  lighting_load(("@" + folder + "/no-such-lighting").c_str());
  for (int i = 0; i < 3; i++) EXPECT_NEAR(lighting.sun_vector[i], inv, 1e-6);
  EXPECT_FLOAT_EQ(lighting.ambient[0], 0.5f);
  EXPECT_FLOAT_EQ(fog_density, 0.0f);
  EXPECT_EQ(flares.count, 0);
}

}  // namespace
