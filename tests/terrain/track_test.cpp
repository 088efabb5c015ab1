// The track load in its order (through the race set-up's load, which fits
// the line store to the gates beside it), unload and reload, a failed load, the digest
// against openssl over the digested files in their order, and outside folder names.
#include "terrain/track.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/file.h"
#include "game/track_list.h"
#include "race/line_store.h"
#include "race/race.h"
#include "terrain/billboard.h"
#include "terrain/flagger.h"
#include "terrain/lighting.h"
#include "terrain/statue.h"
#include "terrain/timing_gates.h"
#include "tests/terrain/track_fixture.h"

namespace {

// The log goes to a file of this program's own, named before anything logs.
const std::string LOG_PATH = "/tmp/rutvale_track_test_" + std::to_string(getpid()) + ".log";
// Objects at namespace scope in one file are initialised from top to bottom, so this must stay
// below LOG_PATH. The comma expression runs setenv during that start-up and leaves 0 in a variable
// that exists only to trigger it.
const int log_named = (setenv("GRIX_LOGFILE", LOG_PATH.c_str(), 1), 0);

// The 48 bytes are the body the header announces: 4 x 4 pixels of 3 bytes each.
const std::string PIXELS = "P6\n4 4\n255\n" + std::string(48, 'x');

// Every file kind the load reads, with two statues sharing one shape.
std::map<std::string, std::string> full_track_files(const std::string &folder) {
  // The object lines spell out the folder in each image and shape name, so a test needs
  // fixture_folder's result before fixture_track can write the files. Both calls must use the same
  // tag.
  std::string at = "@" + folder + "/";
  return {
      {"timing_gates",
       "startinggate:\n[ 100 0 50 ] 0\n[ 103.5 0 50 ] 0\n"
       "checkpoints:\n15 [ 100 0 100 ] [ 0 0 -1 ]\n15 [ 200 0 100 ] [ 1 0 0 ]\n"
       "15 [ 300 0 100 ] [ 1 0 0 ]\n"
       "firstlap:\n0 100001 2\nnormallap:\n0 2\n"},
      {"billboards", "[ 150 0 150 ] 12 0.5 " + at + "tree.ppm\n[ 160 0 150 ] 4 2 #ff0000#" + at +
                         "banner.ppm\n"},
      {"statues", "[ 180 0 180 ] 0 NULL " + at + "bale.ppm " + at + "bale.shp\n"
                  "[ 185 0 180 ] -7 NULL " + at + "bale.ppm " + at + "bale.shp\n"
                  "[ 190 0 180 ] 4 NULL " + at + "bale.ppm " + at + "post.shp\n"},
      {"flaggers", "[ 90 0 40 ] [ 80 0 40 ] 6 0.5 1 " + at + "f.ppm " + at + "f.ppm " + at +
                       "f.ppm " + at + "f.ppm " + at + "f.ppm\n"
                       "[ 95 0 60 ] 6 0.5 " + at + "f.ppm " + at + "f.ppm " + at + "f.ppm " + at +
                       "f.ppm\n"
                       "[ 250 0 110 ] 6 0.5 1 -1 -1 -1 " + at + "f.ppm " + at + "f.ppm\n"},
      {"lighting", "sun_vector [ 1 2 2 ]\nfog [ 0.8 0.8 0.9 ] 0.001\n"},
      {"bale.shp", "2\n0 0.5 0 1 1 1000 10\n0 1.5 0 1 1 1000 10\n"},
      {"post.shp", "1\n0 1 0 0.5 1 1000 10\n"},
      {"bale.ppm", PIXELS},
      {"tree.ppm", PIXELS},
      {"banner.ppm", PIXELS},
      {"f.ppm", PIXELS},
      {"map.png", PIXELS},
      {"desc", "Fixture Hill\r\nsecond line\n"},
  };
}

// What a load leaves behind, to compare one load with another.
struct Snapshot {
  // Compared with plain equality, not a tolerance: two loads of the same files must give
  // bit-for-bit equal results, so no field may depend on what an earlier load left.
  std::vector<float> numbers;
  std::vector<int> counts;
  std::string digest;
};

// Reads the live globals, so a track must be loaded. Everything is copied out, which lets the
// result outlive the unload and be compared with a later load.
Snapshot snapshot() {
  Snapshot s;
  s.counts = {start_gate_count, checkpoint_count, first_lap_gate_count, normal_lap_gate_count,
              first_lap_sections, normal_lap_sections, billboards.count, billboard_sort_index.count,
              statues.count, flaggers.count, flares.count, first_user_billboard, first_user_statue,
              line_store.sections, start_flagger.billboard, lap_flagger.billboard};
  // Both laps share one array, so its length is the sum of the two counts: 3 + 2 = 5 entries for
  // the full track.
  for (int i = 0; i < first_lap_gate_count + normal_lap_gate_count; i++)
    s.counts.push_back(lap_gates[i]);
  // Counts per cell reveal a statue entered twice, or in another cell, even when the total number
  // of statues is right.
  for (int cell = 0; cell < STATUE_GRID_SIZE * STATUE_GRID_SIZE; cell++)
    s.counts.push_back(statue_grid[cell].count);
  for (int i = 0; i < statues.count; i++) {
    const Statue *t = (const Statue *)grow_array_at(&statues, i);
    s.numbers.insert(s.numbers.end(), {t->x, t->y, t->z, t->angle, t->face_distance});
    s.numbers.insert(s.numbers.end(), t->basis, t->basis + 9);
  }
  for (int i = 0; i < billboards.count; i++) {
    const Billboard *b = (const Billboard *)grow_array_at(&billboards, i);
    s.numbers.insert(s.numbers.end(), {b->x, b->y, b->z, b->height, b->aspect, (float)b->red});
  }
  s.numbers.insert(s.numbers.end(), lighting.sun_vector, lighting.sun_vector + 3);
  char hex[41];
  // A 160-bit digest is 40 hex digits; the 41st char is the terminator.
  rmd160_hex(track_digest, hex);
  s.digest = hex;
  return s;
}

// Checks the pointers as well as the counts, since a count of 0 alone would not show that the
// storage was let go. It holds after an unload and equally after a failed load.
void expect_empty() {
  EXPECT_EQ(start_gate_count, 0);
  EXPECT_EQ(checkpoint_count, 0);
  EXPECT_EQ(checkpoints, nullptr);
  EXPECT_EQ(lap_gates, nullptr);
  EXPECT_EQ(first_lap_gate_count + normal_lap_gate_count, 0);
  EXPECT_EQ(first_lap_sections + normal_lap_sections, 0);
  EXPECT_EQ(line_store.slots, nullptr);
  EXPECT_EQ(line_best_chains, nullptr);
  EXPECT_EQ(billboards.count, 0);
  EXPECT_EQ(billboards.data, nullptr);
  EXPECT_EQ(billboard_sort_index.count, 0);
  EXPECT_EQ(statues.count, 0);
  EXPECT_EQ(statues.data, nullptr);
  EXPECT_EQ(flaggers.count, 0);
  EXPECT_EQ(flares.count, 0);
  EXPECT_EQ(terrain->heights, nullptr);
  for (int cell = 0; cell < STATUE_GRID_SIZE * STATUE_GRID_SIZE; cell++)
    EXPECT_EQ(statue_grid[cell].count, 0);
}

class TrackTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // Runs even when an ASSERT left the test early, so a loaded track cannot reach the next test.
    // Null heights mean that nothing is loaded, the state expect_empty also demands.
    if (terrain->heights) race_unload_track();
    // The tests point this at the characters of a local string, which is gone once the test body
    // has returned.
    track_dir = nullptr;
    debug_level = 0;
  }
};

TEST_F(TrackTest, LoadUnloadAndLoadAgainGiveTheSameTrack) {
  std::string folder = fixture_folder("full");
  fixture_track("full", full_track_files(folder));
  track_dir = folder.c_str();
  debug_level = 1;
  ASSERT_EQ(race_load_track(), 1);
  Snapshot first = snapshot();

  // The load's order: gate statues, the clods, flaggers, then the file's own.
  EXPECT_EQ(start_gate_count, 2);
  EXPECT_EQ(checkpoint_count, 3);
  // With N clods in slots 0 to N - 1, the three flagger lines take N, N + 1 and N + 2. The two
  // lines of the billboards file therefore start at N + 3 and bring the count to N + 5.
  EXPECT_EQ(start_flagger.billboard, ROOST_CLOD_COUNT);
  EXPECT_EQ(lap_flagger.billboard, ROOST_CLOD_COUNT + 1);
  EXPECT_EQ(first_user_billboard, ROOST_CLOD_COUNT + 3);
  EXPECT_EQ(billboards.count, ROOST_CLOD_COUNT + 5);
  // The two starting gates put a statue each in slots 0 and 1; the three lines of the statues file
  // make 5.
  EXPECT_EQ(first_user_statue, 2);
  EXPECT_EQ(statues.count, 5);
  EXPECT_EQ(line_store.sections, 2 + 2);
  EXPECT_STREQ(track_display_name, folder.c_str());  // no track list here
  // The file gives [ 1 2 2 ], whose length is 3, so the load must have scaled it to a unit vector.
  EXPECT_FLOAT_EQ(lighting.sun_vector[0], 1.0f / 3.0f);
  // Objects stand on the ground.
  const Billboard *tree = (const Billboard *)grow_array_at(&billboards, first_user_billboard);
  // The file gives y as 0, while the field at x = 150 is 0.125 * 150 = 18.75 ft high, so a height
  // taken straight from the file would fail here.
  EXPECT_FLOAT_EQ(tree->y, terrain_height_at(terrain, 150, 150));
  // The row comes from z = 180 and the column from x = 185, the middle one of the statues at x =
  // 180, 185 and 190. That one cell must list all three.
  EXPECT_EQ(statue_grid[statue_grid_cell(180) * STATUE_GRID_SIZE + statue_grid_cell(185)].count, 3);

  // A second load over the first replaces it.
  ASSERT_EQ(race_load_track(), 1);
  // There was no unload in between, so a load that merely appended would show here, for instance
  // as 10 statues instead of 5.
  EXPECT_EQ(snapshot().counts, first.counts);
  race_unload_track();
  expect_empty();
  ASSERT_EQ(race_load_track(), 1);
  Snapshot again = snapshot();
  EXPECT_EQ(first.counts, again.counts);
  EXPECT_EQ(first.numbers, again.numbers);
  EXPECT_EQ(first.digest, again.digest);
  race_unload_track();

  std::string log = test_read_file(LOG_PATH);
  // The numbers follow from the lap lines of timing_gates: "0 100001 2" has three entries and "0
  // 2" has two.
  EXPECT_NE(log.find("Found 3 timing gates, first lap has 3 gates, normal lap has 2\n"),
            std::string::npos);
  EXPECT_NE(log.find("Loading '@" + folder + "'\n"), std::string::npos);
  EXPECT_NE(log.find("Deallocating track\n"), std::string::npos);
  EXPECT_NE(log.find("Finished deallocating track\n"), std::string::npos);
}

TEST_F(TrackTest, AFailedLoadLeavesNothingBehind) {
  std::string good = fixture_folder("good");
  fixture_track("good", full_track_files(good));
  track_dir = good.c_str();
  ASSERT_EQ(race_load_track(), 1);
  // Loading and unloading a good track first means the failing load starts from globals that have
  // already been used.
  race_unload_track();

  // Objects are there but the terrain cannot load: no tilemap.
  std::string bad = fixture_folder("bad");
  fixture_track("bad", full_track_files(bad));
  std::filesystem::remove(fixture_home() + bad + "/tilemap");
  track_dir = bad.c_str();
  // Taken just before the load, so that messages from earlier loads cannot satisfy the search
  // below.
  int from = console_next;
  EXPECT_EQ(race_load_track(), 0);
  EXPECT_EQ(track_dir, nullptr);
  EXPECT_EQ(track_display_name, nullptr);
  EXPECT_TRUE(fixture_said(from, "Can't open '@"));
  // No unload was called: the failing load itself has to release whatever it had built.
  expect_empty();
}

TEST_F(TrackTest, DigestIsRipemd160OfTheRidingFilesInOrder) {
  std::string folder = fixture_folder("digest");
  auto files = full_track_files(folder);
  // The common file set has no tileinfo, so one is added to have its bytes covered by the digest
  // too.
  files["tileinfo"] = "texture fixture-dirt.png\naddtile\n";
  fixture_track("digest", files);
  track_dir = folder.c_str();
  ASSERT_EQ(race_load_track(), 1);
  char hex[41];
  rmd160_hex(track_digest, hex);
  race_unload_track();

  // The shared shape once, in statue order; the gates' shape is missing.
  std::string dir = fixture_home() + folder + "/";
  // Billboards, flaggers, lighting, desc and the images are not joined in, so the expected digest
  // does not depend on them.
  std::string joined;
  for (const char *file : {"terrain.hf", "terrain.png", "texturelist", "tilemap", "tileinfo",
                           "timing_gates", "statues", "bale.shp", "post.shp"})
    joined += test_read_file(dir + file);
  std::string concatenation = (std::filesystem::path(testing::TempDir()) /
                               ("rutvale_digest_" + std::to_string(getpid()))).string();
  test_write_file(concatenation, joined);
  std::string out;
  ASSERT_EQ(test_run("openssl dgst -rmd160 -r " + concatenation, &out), 0);
  std::remove(concatenation.c_str());
  // With -r openssl prints the digest first and the file name after it, so the first 40 characters
  // are the hex digits.
  EXPECT_EQ(out.substr(0, 40), hex);

  // Stored compressed, the same bytes give the same digest.
  ASSERT_EQ(test_run("gzip -n " + dir + "terrain.hf"), 0);
  // gzip has replaced terrain.hf with terrain.hf.gz, so the load has to find and unpack the
  // compressed file.
  ASSERT_EQ(race_load_track(), 1);
  char gz_hex[41];
  rmd160_hex(track_digest, gz_hex);
  EXPECT_STREQ(gz_hex, hex);
}

TEST_F(TrackTest, OutsideFolderNamesMustBeInTheTrackList) {
  std::string folder = fixture_track("listed", {{"desc", "Fixture Hill\r\nsecond line\n"}});
  // Without a list only the form of the name is checked.
  EXPECT_EQ(track_dir_listed("no/such/track"), 1);
  file_reset_for_tests();
  // The cases below need a list with entries, because without one a well-formed name passes
  // unchecked.
  ASSERT_GT(track_list_build(), 0);
  std::string other = fixture_track("unlisted");  // made after the list
  // The second case leads to the listed folder on disk and is still refused, so names count as
  // written, not as resolved. The last one is well formed and exists, and fails only because the
  // list does not hold it.
  struct Case {
    std::string dir;
    int listed;
  } cases[] = {
      {folder, 1},   {folder + "/../listed", 0}, {"../" + folder, 0}, {"/etc", 0},
      {"@" + folder, 0}, {"", 0},                {other, 0},
  };
  for (const Case &c : cases) EXPECT_EQ(track_dir_listed(c.dir.c_str()), c.listed) << c.dir;

  track_dir = other.c_str();
  int from = console_next;
  EXPECT_EQ(race_load_track(), 0);
  EXPECT_EQ(track_dir, nullptr);
  EXPECT_TRUE(fixture_said(from, "Can't load track"));
  // The refused load cleared track_dir, so it has to be set again before the next attempt.
  track_dir = folder.c_str();
  ASSERT_EQ(race_load_track(), 1);
  // The name is the first line of desc without its carriage return; with no list built, the folder
  // name stands in for it.
  EXPECT_STREQ(track_display_name, "Fixture Hill");
  race_unload_track();
  track_count = 0;  // the other tests load folders made later
}

}  // namespace
