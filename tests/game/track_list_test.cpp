// The track and replay lists from the data names.
#include "game/track_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../support/test_files.h"
#include "base/file.h"

namespace fs = std::filesystem;

// Tracks are spread over the XDG and ZK_HOME trees, so the expected lists also prove that both are
// merged.
TEST(TrackList, TracksSortedByDisplayNameAndReplaysListed) {
  fs::path root = test_case_dir("track_list");
  setenv("XDG_DATA_HOME", (root / "xdg").c_str(), 1);
  setenv("ZK_HOME", (root / "second").c_str(), 1);
  fs::path home = root / "xdg" / "Rutvale";
  fs::path second = root / "second";
  test_write_file(home / "b/terrain.hf", "x");
  test_write_file(home / "b/desc", "mud Pit\rignored");
  test_write_file(home / "a/terrain.hf.gz", "x");
  // The explicit length 8 keeps the NUL and "tail" in the file; the name must stop at the NUL,
  // giving "Mud".
  test_write_file(home / "a/desc", std::string("Mud\0tail", 8));
  test_write_file(second / "zebra/terrain.hf", "x");  // no desc: the folder
  test_write_file(second / "c/terrain.hf", "x");      // both forms: one track
  test_write_file(second / "c/terrain.hf.gz", "x");
  test_write_file(second / "c/desc", "Alpine\n");
  // The .orig suffix must keep folder d from counting as a track.
  test_write_file(second / "d/terrain.hf.orig", "x");
  test_write_file(second / "demos/old/race.one.zkdemo", "x");
  test_write_file(second / "demos/fast.zkdemo", "x");
  test_write_file(second / "demos/notes.txt", "x");
  test_write_file(second / "other/x.zkdemo", "x");
  // Runs after the writes and setenv calls so that the file index includes these files.
  file_reset_for_tests();

  // Folders a, b, c and zebra count, c once despite its two terrain files.
  ASSERT_EQ(track_list_build(), 4);
  std::vector<std::string> names(track_names, track_names + track_count);
  std::vector<std::string> dirs(track_dirs, track_dirs + track_count);
  EXPECT_EQ(names, (std::vector<std::string>{"Alpine", "Mud", "mud Pit", "zebra"}));
  EXPECT_EQ(dirs, (std::vector<std::string>{"c", "a", "b", "zebra"}));
  EXPECT_EQ(track_choice.count, 4);
  // The lookup takes the folder, not the display name, and returns the sorted position: b is "mud
  // Pit", index 2.
  EXPECT_EQ(track_list_find("b"), 2);
  EXPECT_EQ(track_list_find("nowhere"), -1);

  demo_list_build();
  // notes.txt has the wrong extension and other/x.zkdemo lies outside demos.
  ASSERT_EQ(demo_list_count, 2);
  EXPECT_STREQ(demo_list_names[0], "fast");
  EXPECT_STREQ(demo_list_paths[0], "demos/fast.zkdemo");
  // Only the last extension and the folders are dropped, so the inner dot stays.
  EXPECT_STREQ(demo_list_names[1], "race.one");
  EXPECT_STREQ(demo_list_buttons[1].label, "race.one");
  // A null label ends the button array after the two replays.
  EXPECT_EQ(demo_list_buttons[2].label, nullptr);
}
