// Skin lists built from the data names: prefixes, folders, maps that are not
// skins, and the bike list that follows the bike choice.
#include "menu/skin.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../support/test_files.h"
#include "base/file.h"
#include "menu/config.h"
#include "menu/option.h"

namespace fs = std::filesystem;

// Reads the list as an array of C strings. A null entry becomes "(none)" so that it stays distinct
// from an empty string, which is a legitimate skin name here.
static std::vector<std::string> texts(const GrowArray &list) {
  std::vector<std::string> out;
  for (int i = 0; i < list.count; i++) {
    const char *text = ((const char **)list.data)[i];
    out.push_back(text ? text : "(none)");
  }
  return out;
}

class Skin : public testing::Test {
 protected:
  fs::path home;
  void SetUp() override {
    // The folders are named in the environment and filled before file_reset_for_tests is called.
    // Nothing is written under ZK_HOME, so the expected names come from home alone.
    fs::path root = test_case_dir("skin");
    setenv("XDG_DATA_HOME", (root / "xdg").c_str(), 1);
    setenv("ZK_HOME", (root / "second").c_str(), 1);
    home = root / "xdg" / "Rutvale";
    for (const char *name :
         {"riders/rider_body-red.png", "riders/rider_body-red_norm.png",
          "riders/rider_body-red_spec.png", "rider_body-.png", "other/rider_body-blue.png",
          "riders/rider_body-green.jpg", "riders/xrider_body-grey.png", "wheels-gold.png",
          "bikes/vx250f-works.png", "bikes/tr250-stock.png", "bikes/tr250-stock.PNG"})
      test_write_file(home / name, "x");
    file_reset_for_tests();
  }
};

TEST_F(Skin, ListsFollowTheDataNames) {
  bike.value = 0;
  skin_lists_build_all();
  // A name is what stands between "rider_body-" and ".png", so "rider_body-.png" yields an empty
  // one. Entries follow the order of their paths, not of their names: "other/" comes before
  // "rider_body-", and that before "riders/", which puts "" between blue and red.
  EXPECT_EQ(texts(skin_body_names), (std::vector<std::string>{"default", "blue", "", "red"}));
  EXPECT_EQ(texts(skin_body_paths),
            (std::vector<std::string>{"(none)", "@other/rider_body-blue.png", "@rider_body-.png",
                                      "@riders/rider_body-red.png"}));
  EXPECT_EQ(texts(skin_head_names), (std::vector<std::string>{"default"}));
  EXPECT_EQ(texts(skin_wheel_names), (std::vector<std::string>{"default", "gold"}));
  // Bike 0 takes the files that start with "tr250-", so "works" is left out, and the .PNG twin
  // adds no second "stock".
  EXPECT_EQ(texts(skin_bike_names), (std::vector<std::string>{"default", "stock"}));
  EXPECT_EQ(rider_texture.count, 4);
  EXPECT_STREQ(rider_texture.choices[3], "red");
}

TEST_F(Skin, BikeChoiceRebuildsTheBikeList) {
  skin_lists_build_all();
  // The skin "works" exists only for the newly chosen bike, so bike_texture can take it only if
  // the list is rebuilt before the second line is applied.
  test_write_file(home / "config", "bike=vx250f(2009)\nbike_texture=works\n");
  config_load();
  EXPECT_EQ(texts(skin_bike_names), (std::vector<std::string>{"default", "works"}));
  EXPECT_EQ(bike_texture.count, 2);
  EXPECT_STREQ(choice_text(&bike_texture), "works");
}
