// Billboards: tint prefixes, the "billboards" reader with its refusals, and
// the writer giving back what was read.
#include "terrain/billboard.h"

#include <gtest/gtest.h>

#include <string>

#include "base/stream.h"
#include "terrain/track.h"
#include "tests/terrain/track_fixture.h"

namespace {

// Runs tint parsing, reading and saving of billboards against a real loaded track in a scratch
// folder. SetUp loads the terrain first, because a billboard's y is worked out from the ground
// below it, then creates the global billboard and sort arrays that the tests fill. Text passed to
// read goes through a file and a stream, as a track's own list would, and at looks into the
// resulting array. The arrays, the terrain and track_dir are globals, so TearDown releases or
// clears them for the next test.
class BillboardTest : public ::testing::Test {
 protected:
  std::string folder;
  void SetUp() override {
    folder = fixture_track("billboard");
    std::string name = "@" + folder;
    ASSERT_EQ(terrain_load(terrain, name.c_str()), 1);
    // Only the pointer is kept here, so the string is a member that must stay unchanged until
    // TearDown clears track_dir.
    track_dir = folder.c_str();
    grow_array_create(&billboards, sizeof(Billboard));
    grow_array_create(&billboard_sort_index, sizeof(int));
  }
  void TearDown() override {
    billboards_free();
    terrain_free(terrain);
    track_dir = nullptr;
  }
  const Billboard &at(int i) { return *(const Billboard *)grow_array_at(&billboards, i); }
  void read(const std::string &text) {
    fixture_write(folder, "billboards", text);
    std::string name = "@" + folder + "/billboards";
    Stream *stream = stream_open(name.c_str(), "rb");
    // A failed ASSERT leaves only this helper; the calling test goes on with whatever the array
    // holds.
    ASSERT_NE(stream, nullptr);
    billboards_read(stream, name.c_str());
    stream_close(stream);
  }
};

TEST_F(BillboardTest, TintPrefixGivesColourAndTheRestOfTheName) {
  // Each pair of hex digits is one channel: ff, 80, 00 give 255, 128, 0. A prefix that fails to
  // parse tints nothing, so the colour stays white and the whole string stays the name.
  struct Case {
    const char *name;
    int red, green, blue;
    const char *texture;
  } cases[] = {
      {"#ff8000#@tree.png", 255, 128, 0, "@tree.png"},
      {"#FF8000#@tree.png", 255, 128, 0, "@tree.png"},
      {"#ff80zz#@tree.png", 255, 255, 255, "#ff80zz#@tree.png"},  // not hexadecimal
      {"#ff8000x@tree.png", 255, 255, 255, "#ff8000x@tree.png"},  // no closing "#"
      {"#ff8000#", 255, 128, 0, ""},  // eight characters: a prefix and no name
      {"#102030#x", 16, 32, 48, "x"},
      {"@bush.png", 255, 255, 255, "@bush.png"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    int i = billboard_add(10.0f, 2.0f, 20.0f, 5.0f, 0.5f, c.name);
    EXPECT_EQ(at(i).red, c.red);
    EXPECT_EQ(at(i).green, c.green);
    EXPECT_EQ(at(i).blue, c.blue);
    EXPECT_EQ(at(i).alpha, 255);
    EXPECT_STREQ(at(i).texture_name, c.texture);
  }
  // Two sort entries per billboard; y stands on the ground.
  EXPECT_EQ(billboard_sort_index.count, 2 * billboards.count);
  EXPECT_FLOAT_EQ(at(0).y, fixture_height(10.0f) + 2.0f);
}

TEST_F(BillboardTest, ReaderStopsAtAnIncompleteRecordAndRefusesBadValues) {
  // Marks the current end of the console, so the checks below look for messages of this read.
  int from = console_next;
  read("[ 10 1 20 ] 6 0.5 @tree.png\n"
       "[ 30 0 40 ] 1e999 0.5 @tree.png\n"  // not finite: refused
       "[ 50 0 60 ] 4 1 /etc/passwd\n"      // not a data name: kept, not loaded
       "[ 70 0 80 ] 3 2 #00ff00#@bush.png\n"
       "[ 90 0 100 ] 3\n"
       "[ 1 0 1 ] 1 1 @after.png\n");
  // Six records go in: the second is refused, the fifth lacks its last number and name and ends
  // the reading, so "@after.png" is not reached. Records one, three and four become indices 0, 1
  // and 2.
  ASSERT_EQ(billboards.count, 3);
  EXPECT_FLOAT_EQ(at(0).x, 10.0f);
  EXPECT_FLOAT_EQ(at(0).height_offset, 1.0f);
  EXPECT_FLOAT_EQ(at(0).y, fixture_height(10.0f) + 1.0f);
  EXPECT_FLOAT_EQ(at(0).height, 6.0f);
  EXPECT_STREQ(at(1).texture_name, "/etc/passwd");
  EXPECT_EQ(at(1).texture, 0);
  EXPECT_EQ(at(2).green, 255);
  EXPECT_EQ(at(2).red, 0);
  EXPECT_STREQ(at(2).texture_name, "@bush.png");
  std::string file = "'@" + folder + "/billboards'";
  EXPECT_TRUE(fixture_said(from, ("bad number in " + file).c_str()));
  EXPECT_TRUE(fixture_said(from, "refused name '/etc/passwd'"));
}

TEST_F(BillboardTest, SaveWritesUserBillboardsAsReadBack) {
  billboard_add(0, 0, 0, 1, 1, nullptr);  // a roost clod: never saved
  // The clod takes index 0, so this becomes 1 and saving starts after it.
  first_user_billboard = billboards.count;
  // The textures do not exist: the names must survive anyway.
  billboard_add(10.5f, 1.25f, 20.0f, 6.0f, 0.75f, "#ff8000#@missing-tree.png");
  billboard_add(30.0f, 0.0f, 40.0f, 3.0f, 2.0f, "@missing-bush.png");
  // It lies in the user range but has no texture name, so it gives no line in the saved file.
  billboard_add(50.0f, 0.0f, 60.0f, 3.0f, 2.0f, nullptr);
  // White, with a name that is itself a colour prefix and a name.
  billboard_add(70.0f, 0.0f, 80.0f, 3.0f, 2.0f, "#ffffff##123456#@bush.png");
  ASSERT_EQ(billboards_save(), 1);
  // White is normally written without a prefix, as for the bush. The last name keeps "#ffffff#",
  // since without it "#123456#" would be read back as the tint.
  EXPECT_EQ(test_read_file(fixture_home() + folder + "/billboards"),
            "[10.500000 1.250000 20.000000] 6.000000 0.750000 #ff8000#@missing-tree.png\n"
            "[30.000000 0.000000 40.000000] 3.000000 2.000000 @missing-bush.png\n"
            "[70.000000 0.000000 80.000000] 3.000000 2.000000 #ffffff##123456#@bush.png\n");
  // No temporary is left beside it.
  EXPECT_FALSE(std::filesystem::exists(fixture_home() + folder + "/billboards.tmp"));

  std::string saved = test_read_file(fixture_home() + folder + "/billboards");
  billboards_free();
  // Fresh arrays make the saved records start at index 0 again.
  grow_array_create(&billboards, sizeof(Billboard));
  grow_array_create(&billboard_sort_index, sizeof(int));
  read(saved);
  ASSERT_EQ(billboards.count, 3);
  EXPECT_EQ(at(0).green, 128);
  EXPECT_STREQ(at(1).texture_name, "@missing-bush.png");
  EXPECT_EQ(at(2).red + at(2).green + at(2).blue, 3 * 255);
  EXPECT_STREQ(at(2).texture_name, "#123456#@bush.png");
  EXPECT_FLOAT_EQ(at(0).height_offset, 1.25f);
}

TEST_F(BillboardTest, SaveThatCannotOpenSaysSoAndKeepsNothingHalfWritten) {
  // A plain file where the folder must be.
  std::string blocked = fixture_folder("blocked");
  test_write_file(fixture_home() + blocked, std::string("not a folder"));
  // With a plain file as the track folder, no file can be opened below it, so the save must return
  // 0.
  track_dir = blocked.c_str();
  int from = console_next;
  EXPECT_EQ(billboards_save(), 0);
  EXPECT_TRUE(fixture_said(from, "Can't open 'billboards'"));
}

}  // namespace
