// Tile types from "tileinfo" and "texturelist", and tile codes from names.
#include "terrain/tile_info.h"

#include <gtest/gtest.h>

#include <cmath>

#include <cstring>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/stream.h"
#include "terrain/terrain.h"
#include "tests/support/test_files.h"

namespace {

Terrain *read_tiles(const std::string &text, bool legacy = false) {
  std::filesystem::path path = test_case_dir("tile_info") / "tiles";
  test_write_file(path, text);
  Terrain *t = &terrain_store;
  terrain_clear(t);
  Stream *s = stream_open(path.c_str(), "rb");
  EXPECT_NE(s, nullptr);
  if (!s) return t;
  EXPECT_EQ(legacy ? texturelist_read(t, s) : tileinfo_read(t, s), 1);
  stream_close(s);
  return t;
}

bool console_has(const std::string &text) {
  for (int i = 0; i < console_next; i++)
    if (text == console_lines[i]) return true;
  return false;
}

TEST(TileCode, FromNames) {
  std::vector<std::string> stored = {"dirt.png", "grass.png", "mud.ppm", "dirt-grass-1001.png"};
  std::vector<char *> names;
  for (std::string &s : stored) names.push_back(s.data());
  struct Case {
    const char *name;
    int code;
  } cases[] = {
      {"dirt-alt2.png", tile_code_make(0, 0, 0)},
      {"dirt-grass-0110.png", tile_code_make(0, 1, 6)},
      {"dirt-grass-01.png", tile_code_make(0, 1, 0)},
      {"dirt-grass-1001.png", tile_code_make(0, 1, 9)},
      {"grass-mud-1111.png", tile_code_make(1, 2, 15)},
      {"mud-dirt-10x0.png", tile_code_make(2, 0, 0)},
      {"grass-altx.png", -1},     // "alt" without a digit is a B that names nothing
      {"rock-grass-1000.png", -1},  // A names no tile type
      {"dirt-rock-1000.png", -1},   // B names no tile type
      {"dirt.png", -1},
      {"dirt-grass.png", -1},
  };
  for (const Case &c : cases)
    EXPECT_EQ(tile_code_from_name(c.name, names.data(), (int)names.size()), c.code) << c.name;
}

TEST(TileInfo, CurvesRoostAndCodes) {
  console_clear();
  Terrain *t = read_tiles(
      "texture @tiles/dirt.png\n"
      "friction 0.9 40\n"
      "friction 1.2 10\n"
      "friction 1.0 0\n"
      "roll_resist 3 8 20\n"
      "roll_resist -1 9 0\n"
      "roost splash=0 count=3\n"
      "roost splash=1 count=4 r=300 fade_a=-256 \"texture=@a b.png\" bogus=1\n"
      "roost\n"
      "roost\n"
      "roost\n"
      "addtile\n"
      "  \t\n"
      "texture grass.png\n"
      "addtile\n"
      "texture dirt-grass-1001.png\n"
      "frobnicate 1\n"
      "friction 1\n"
      "roll_resist 1 2\n"
      "roost count=\n"
      "addtile\n"
      "texture dropped.png\n");
  ASSERT_EQ(t->tile_count, 3);
  // Sorted by speed; a given speed 0 is raised so it does not end the curve.
  EXPECT_FLOAT_EQ(t->friction_speed[0][0], 9.536743e-7f);
  EXPECT_FLOAT_EQ(t->friction_mu[0][0], 1.0f);
  EXPECT_FLOAT_EQ(t->friction_speed[0][1], 10.0f);
  EXPECT_FLOAT_EQ(t->friction_mu[0][1], 1.2f);
  EXPECT_FLOAT_EQ(t->friction_speed[0][2], 40.0f);
  EXPECT_FLOAT_EQ(t->friction_speed[0][3], 0.0f);  // ends the curve
  EXPECT_FLOAT_EQ(t->roll_resist[0][0][0], 0.0f);  // a below 0 becomes 0
  EXPECT_FLOAT_EQ(t->roll_resist[0][0][1], 9.0f);
  EXPECT_FLOAT_EQ(t->roll_resist[0][1][0], 3.0f);
  EXPECT_FLOAT_EQ(t->roll_speed[0][1], 20.0f);
  // A tile type without lines has the single point {1, 1} and {5, 15, 1}.
  EXPECT_FLOAT_EQ(t->friction_mu[1][0], 1.0f);
  EXPECT_FLOAT_EQ(t->friction_speed[1][0], 1.0f);
  EXPECT_FLOAT_EQ(t->friction_speed[1][1], 0.0f);
  EXPECT_FLOAT_EQ(t->roll_resist[1][0][1], 15.0f);

  const RoostType *r = t->roost_types[0];
  EXPECT_EQ(r[0].type, ROOST_TYPE_NORMAL);
  EXPECT_FLOAT_EQ(r[0].count, 3.0f);
  EXPECT_EQ(r[1].type, ROOST_TYPE_SPLASH);
  EXPECT_FLOAT_EQ(r[1].count, 4.0f);
  EXPECT_EQ(r[1].r, 44);
  EXPECT_EQ(r[1].fade_a, -2);
  EXPECT_EQ(r[1].g, 255);
  EXPECT_FLOAT_EQ(r[1].fast_speed, 64.0f);
  EXPECT_EQ(r[3].type, ROOST_TYPE_NORMAL);
  EXPECT_EQ(t->roost_types[1][0].type, ROOST_TYPE_NONE);
  EXPECT_FLOAT_EQ(t->roost_types[2][0].count, 0.0f);  // "count=" with no number

  EXPECT_EQ(t->tile_code[0], tile_code_make(0, 0, 0));
  EXPECT_EQ(t->tile_code[1], tile_code_make(1, 1, 0));
  EXPECT_EQ(t->tile_code[2], tile_code_make(0, 1, 9));

  for (const char *line :
       {"tileinfo warning: too many roost types\n", "tileinfo warning: unknown roost parameter 'bogus=1'\n",
        "tileinfo warning: Unknown identifier 'frobnicate'\n",
        "tileinfo warning: bad friction parameters\n", "tileinfo warning: bad roll_resist parameters\n",
        "tileinfo warning: bad count\n"})
    EXPECT_TRUE(console_has(line)) << line;
}

// What a hostile or damaged file can give: numbers that are not finite, a
// negative count or drag, texture names outside the data. Each is left out
// with a warning naming the file; what was good on the line stays.
TEST(TileInfo, NumbersAndNamesThatCannotBeUsedAreRefused) {
  console_clear();
  Terrain *t = read_tiles(
      "texture /etc/hostname\n"
      "friction nan 1\n"
      "friction 1 inf\n"
      "friction 0.8 20\n"
      "roll_resist inf 1 1\n"
      "roost drag=nan count=-3 size=inf slow_angle=-0.5 dig=2\n"
      "roost drag=-500 texture=@../secret.png\n"
      "addtile\n"
      "texture @tiles/../../x.png\n"
      "addtile\n");
  ASSERT_EQ(t->tile_count, 2);
  EXPECT_FLOAT_EQ(t->friction_mu[0][0], 0.8f);
  EXPECT_FLOAT_EQ(t->friction_speed[0][0], 20.0f);
  EXPECT_FLOAT_EQ(t->friction_speed[0][1], 0.0f);  // the only point
  EXPECT_FLOAT_EQ(t->roll_resist[0][0][0], 5.0f);  // the default curve
  EXPECT_FLOAT_EQ(t->roll_speed[0][0], 1.0f);
  const RoostType &r = t->roost_types[0][0], defaults = roost_type_default();
  EXPECT_FLOAT_EQ(r.drag, defaults.drag);
  EXPECT_FLOAT_EQ(r.count, defaults.count);
  EXPECT_FLOAT_EQ(r.size, defaults.size);
  EXPECT_FLOAT_EQ(r.slow_angle, -0.5f);
  EXPECT_FLOAT_EQ(r.dig, 2.0f);
  EXPECT_FLOAT_EQ(t->roost_types[0][1].drag, defaults.drag);
  for (const char *line : {"Warning: refused name '/etc/hostname' in 'tileinfo'",
                           "Warning: refused name '@../secret.png' in 'tileinfo'",
                           "Warning: refused name '@tiles/../../x.png' in 'tileinfo'",
                           "tileinfo warning: number that is not finite in 'tileinfo'\n",
                           "tileinfo warning: bad count -3 in 'tileinfo'\n",
                           "tileinfo warning: bad size inf in 'tileinfo'\n",
                           "tileinfo warning: bad drag -500 in 'tileinfo'\n"})
    EXPECT_TRUE(console_has(line)) << line;
  int drag_warnings = 0;
  for (int i = 0; i < console_next; i++)
    drag_warnings += std::string(console_lines[i]).rfind("tileinfo warning: bad drag", 0) == 0;
  EXPECT_EQ(drag_warnings, 2);

  // The older form's names are data names made from the line.
  console_clear();
  read_tiles("1 5 15 ../../x.png\n", true);
  EXPECT_TRUE(console_has("Warning: refused name '@../../x.png' in 'texturelist'"));
}

TEST(TileInfo, TooManyPointsAndTilesStop) {
  std::string text = "texture a.png\n";
  for (int k = 0; k < 9; k++) text += "friction 1 " + std::to_string(k + 1) + "\n";
  for (int k = 0; k < 9; k++) text += "roll_resist 1 1 " + std::to_string(k + 1) + "\n";
  for (int k = 0; k < 300; k++) text += "addtile\n";
  console_clear();
  Terrain *t = read_tiles(text);
  EXPECT_EQ(t->tile_count, TILE_MAX);
  EXPECT_FLOAT_EQ(t->friction_speed[0][7], 8.0f);
  EXPECT_TRUE(console_has("tileinfo warning: too many friction points\n"));
  EXPECT_TRUE(console_has("tileinfo warning: too many roll_resist points\n"));
  EXPECT_EQ(t->tile_code[255], tile_code_make(255, 255, 0));
}

TEST(TileInfo, LegacyTextureList) {
  Terrain *t = read_tiles("0.7 4 12 ground/dirt.png\n\n   grass.png\r\ndirt-grass-0011.png\n",
                          true);
  ASSERT_EQ(t->tile_count, 3);
  EXPECT_FLOAT_EQ(t->friction_mu[0][0], 0.7f);
  EXPECT_FLOAT_EQ(t->friction_mu[0][5], 0.7f);
  EXPECT_FLOAT_EQ(t->friction_speed[0][0], 1.0f);
  EXPECT_FLOAT_EQ(t->friction_speed[0][1], 0.0f);
  EXPECT_FLOAT_EQ(t->roll_resist[0][0][0], 4.0f);
  EXPECT_FLOAT_EQ(t->roll_resist[0][0][1], 12.0f);
  EXPECT_FLOAT_EQ(t->friction_mu[1][0], 1.0f);  // only a name: the defaults
  EXPECT_FLOAT_EQ(t->roll_resist[1][0][0], 5.0f);
  EXPECT_FLOAT_EQ(t->roll_resist[1][0][1], 15.0f);
  EXPECT_EQ(t->roost_types[0][0].type, ROOST_TYPE_NORMAL);
  EXPECT_EQ(t->roost_types[0][1].type, ROOST_TYPE_NONE);
  // The folder part does not count for codes.
  EXPECT_EQ(t->tile_code[2], tile_code_make(0, 1, 3));
}

// A negative friction never reaches the ground's grip: held at 0 (or left
// out), the curve has no point below it, in either file form.
TEST(TileInfo, NegativeFrictionGivesNoNegativeGrip) {
  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy);
    Terrain *t = legacy ? read_tiles("-0.7 4 12 ground/dirt.png\n", true)
                        : read_tiles("texture dirt.png\nfriction -0.5 10\nfriction 0.9 40\naddtile\n");
    ASSERT_EQ(t->tile_count, 1);
    for (int k = 0; k < TILE_POINTS_MAX; k++) {
      EXPECT_GE(t->friction_mu[0][k], 0.0f) << k;
      EXPECT_FALSE(std::isnan(t->friction_mu[0][k])) << k;
    }
  }
}

}  // namespace
