// Flaggers: the three kinds from one "flaggers" file, the watched-index
// clamp, and the reading that ends at the first incomplete flagger.
#include "terrain/flagger.h"

#include <gtest/gtest.h>

#include <string>

#include "terrain/billboard.h"
#include "terrain/timing_gates.h"
#include "terrain/track.h"
#include "tests/terrain/track_fixture.h"

namespace {

// Each test gets a freshly loaded track and empty billboard arrays; load() then writes the test's
// text as the "flaggers" file and reads it in. The flaggers refer to their pictures by index into
// the shared billboards array, which is why the tests check indices as well as fields.
class FlaggerTest : public ::testing::Test {
 protected:
  std::string folder;
  void SetUp() override {
    folder = fixture_track("flagger");
    std::string name = "@" + folder;
    ASSERT_EQ(terrain_load(terrain, name.c_str()), 1);
    grow_array_create(&billboards, sizeof(Billboard));
    grow_array_create(&billboard_sort_index, sizeof(int));
  }
  void TearDown() override {
    flaggers_free();
    billboards_free();
    terrain_free(terrain);
    // A global that outlives the test: left at 10, it would change how the next test's watched
    // indices are clamped.
    checkpoint_count = 0;
  }
  void load(const std::string &text) {
    fixture_write(folder, "flaggers", text);
    flaggers_load(("@" + folder + "/flaggers").c_str());
  }
  const Billboard &board(int i) { return *(const Billboard *)grow_array_at(&billboards, i); }
  const Flagger &flagger(int i) { return *(const Flagger *)grow_array_at(&flaggers, i); }
};

TEST_F(FlaggerTest, ReadsStartLapAndYellowFlaggers) {
  checkpoint_count = 10;
  load("[ 100 0.5 50 ] [ 120 0 50 ] 6 0.5 2.5\n"
       "@s0.png @s1.png @s2.png @s3.png @s4.png\n"
       "[ 200 1 60 ] 6 0.5 @l0.png @l1.png @l2.png @l3.png\n"
       "[ 300 0 70 ] 6 0.5 5 -3 300 -1 @y.png @y-alert.seq\n"
       "[ 310 0 70 ] 6 0.5 0 1 2 3 @y.png @y-alert.seq\n"
       "[ 320 0 70 ] 6 0.5 0 1 2 3 @y.png\n");
  EXPECT_EQ(start_flagger.billboard, 0);
  EXPECT_FLOAT_EQ(start_flagger.walk_end[0], 120.0f);
  EXPECT_FLOAT_EQ(start_flagger.walk_duration, 2.5f);
  // Height is relative to the terrain: the ground at x = 100 plus 0.5.
  EXPECT_FLOAT_EQ(board(0).y, fixture_height(100) + 0.5f);
  EXPECT_FLOAT_EQ(board(0).height, 6.0f);
  EXPECT_STREQ(board(0).texture_name, "@s0.png");
  EXPECT_EQ(lap_flagger.billboard, 1);
  EXPECT_STREQ(board(1).texture_name, "@l0.png");
  // The last yellow flagger has no alert picture: reading ends before it.
  ASSERT_EQ(flaggers.count, 2);
  // One board each for start, lap and the two complete yellow flaggers; the rejected third leaves
  // none behind.
  EXPECT_EQ(billboards.count, 4);
  // With 10 checkpoints the valid indices are 0 to 9: 5 stays, -3 becomes -1 (none), 300 is held
  // to 9, and -1 stays.
  const int want[4] = {5, -1, 9, -1};
  for (int i = 0; i < 4; i++) EXPECT_EQ(flagger(0).watched[i], want[i]) << i;
  EXPECT_EQ(flagger(1).billboard, 3);
}

TEST_F(FlaggerTest, WithoutCheckpointsEveryWatchedIndexIsNone) {
  load("[ 1 0 1 ] [ 2 0 2 ] 6 0.5 1 @a @b @c @d @e\n"
       "[ 1 0 1 ] 6 0.5 @a @b @c @d\n"
       "[ 3 0 3 ] 6 0.5 4 0 -1 7 @y @z\n");
  ASSERT_EQ(flaggers.count, 1);
  // With no checkpoints the last index is 0 - 1 = -1, so even 0, 4 and 7 end up as none.
  for (int i = 0; i < 4; i++) EXPECT_EQ(flagger(0).watched[i], -1);
}

TEST_F(FlaggerTest, AShortStartFlaggerEndsTheFileAndLoadsResetFirst) {
  load("[ 1 0 1 ] [ 2 0 2 ] 6 0.5 1 @a @b @c @d @e\n");
  EXPECT_EQ(start_flagger.billboard, 0);
  // Only two of the five start pictures are given. The -1 below must replace the 0 left by the
  // first load.
  load("[ 1 0 1 ] [ 2 0 2 ] 6 0.5 1 @a @b\n");
  EXPECT_EQ(start_flagger.billboard, -1);
  // The numbers ahead of the missing pictures are still stored, so only the billboard index tells
  // whether the flagger exists.
  EXPECT_FLOAT_EQ(start_flagger.walk_duration, 1.0f);
  EXPECT_EQ(lap_flagger.billboard, -1);
  // A missing file is no error: nothing is added.
  int before = billboards.count;
  flaggers_load(("@" + folder + "/no-such-file").c_str());
  EXPECT_EQ(billboards.count, before);
  EXPECT_EQ(flaggers.count, 0);
}

}  // namespace
