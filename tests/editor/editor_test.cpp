// The track editor driven through its key handler and steps on a small
// fixture track: keys and panel, strokes and undo, the brushes and the
// profile, tiles by the corner rule, objects, and the save read back by the
// track's own readers, all or nothing.
#include "editor/editor.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/file.h"
#include "editor/editor_save.h"
#include "editor/editor_sculpt.h"
#include "game/command_line.h"
#include "race/race.h"
#include "terrain/billboard.h"
#include "terrain/statue.h"
#include "terrain/timing_gates.h"
#include "tests/editor/editor_fixture.h"

namespace {

const std::string LOG_PATH = "/tmp/rutvale_editor_test_" + std::to_string(getpid()) + ".log";
const int log_named = (setenv("GRIX_LOGFILE", LOG_PATH.c_str(), 1), 0);

const std::string PIXELS = "P6\n4 4\n255\n" + std::string(48, 'x');

// The track's own files: a starting gate, two checkpoints, a tree and a
// pyramid statue on the sloped field.
std::map<std::string, std::string> edit_track_files(const std::string &folder) {
  std::string at = "@" + folder + "/";
  return {
      {"texturelist", editor_fixture_tiles()},
      {"timing_gates",
       "startinggate:\n[ 300 0 50 ] 0\n"
       "checkpoints:\n15 [ 100 0 100 ] [ 0 0 -1 ]\n15 [ 200 0 100 ] [ 1 0 0 ]\n"
       "firstlap:\n0 1\nnormallap:\n0 1\n"},
      {"billboards", "[ 150 0 150 ] 12 0.5 " + at + "tree.ppm\n"},
      {"statues", "[ 300 0 300 ] 0 " + at + "pyramid.km " + at + "pyramid.ppm null\n"},
      {"pyramid.km", editor_fixture_model()},
      {"tree.ppm", PIXELS},
      {"pyramid.ppm", PIXELS},
  };
}

class EditorTest : public ::testing::Test {
 protected:
  std::string folder;
  void SetUp() override {
    editor_screen_default();
    editor_enabled = 1;
  }
  void TearDown() override {
    if (terrain->heights) race_unload_track();
    editor_enabled = 0;
    track_dir = nullptr;
  }
  void open(const std::string &tag) {
    folder = fixture_folder(tag);
    fixture_track(tag, edit_track_files(folder));
    track_dir = folder.c_str();
    ASSERT_EQ(race_load_track(), 1);
    ASSERT_NE(editor_track, nullptr);
  }
  std::string path(const char *file) { return fixture_home() + folder + "/" + file; }
};

// ---------------------------------------------------------------------------
// Keys, panel and the pointer
// ---------------------------------------------------------------------------

TEST_F(EditorTest, KeysAndPanelRowsChangeTheSettingsWithinTheirBounds) {
  open("keys");
  editor_press('=');
  editor_press('=');
  EXPECT_FLOAT_EQ(editor_zoom, 2.25f);
  float x = editor_view_x, z = editor_view_z;
  EXPECT_EQ(editor_key(KEY_RIGHT_ARROW, 1), 1);
  EXPECT_EQ(editor_key(KEY_RIGHT_ARROW, 0), 0);
  EXPECT_EQ(editor_key(KEY_UP_ARROW, 1), 1);
  EXPECT_NEAR(editor_view_x - x, 512.0f / 9, 1e-3);
  EXPECT_NEAR(editor_view_z - z, -512.0f / 9, 1e-3);

  editor_press(']');
  EXPECT_FLOAT_EQ(editor_strength, 16);
  for (int i = 0; i < 10; i++) editor_press(']');
  EXPECT_FLOAT_EQ(editor_strength, 512);  // the field's extent

  editor_radius = 4;
  editor_panel(21);
  EXPECT_FLOAT_EQ(editor_radius, 1);
  editor_radius = 60;
  editor_panel(21, true);
  EXPECT_FLOAT_EQ(editor_radius, 64);
  editor_panel(20, true);
  EXPECT_FLOAT_EQ(editor_focus, 0.25f);
  editor_panel(16);
  EXPECT_EQ(editor_submode, EDITOR_SUBMODE_RAISE_ONLY);

  // Column 12.95 is still the panel, 13.0 the view (a column is 20 pixels).
  editor_point_pixel(259, 4 * 20 + 10);
  EXPECT_EQ(editor_panel_click(), 1);
  EXPECT_EQ(editor_mode, EDITOR_MODE_SNAP);
  editor_point_pixel(260, 10);
  EXPECT_EQ(editor_panel_click(), 0);
  EXPECT_EQ(editor_mode, EDITOR_MODE_SNAP);

  // A mode key for the mode already chosen leaves the key's status.
  editor_press('4');
  EXPECT_EQ(editor_mode, EDITOR_MODE_GRADIENT_LINEAR_ADD);
  EXPECT_STREQ(editor_status, "OK");
  editor_press('4');
  EXPECT_STREQ(editor_status, "Pressed 0x34 ('4')");
  EXPECT_EQ(editor_key('q', 1), 0);
  EXPECT_EQ(editor_key('d', 1), 0);  // a Statues key, not here
  EXPECT_EQ(editor_key(1, 1), 0);
  EXPECT_STREQ(editor_status, "Pressed 0x01");
}

TEST_F(EditorTest, RightButtonPansSoTheGroundFollowsThePointer) {
  open("pan");
  editor_point_pixel(400, 300);
  float before[2];
  editor_pointer_world(before);
  editor_key(GRIX_MOUSE_RIGHT, 1);
  editor_point_pixel(450, 280);
  editor_tick();
  editor_key(GRIX_MOUSE_RIGHT, 0);
  float after[2];
  editor_pointer_world(after);
  EXPECT_NEAR(after[0], before[0], 1e-3);
  EXPECT_NEAR(after[1], before[1], 1e-3);
}

// ---------------------------------------------------------------------------
// Strokes, brushes and undo
// ---------------------------------------------------------------------------

TEST_F(EditorTest, RaiseStrokesStackAndUndoTakesThemBack) {
  open("raise");
  std::vector<float> original(terrain->heights,
                              terrain->heights + (size_t)terrain->samples * terrain->samples);
  editor_point_at(256, 256);  // sample (128, 128)
  float h = editor_sample(128, 128);
  editor_stroke(100);  // four applications, one stroke's worth
  EXPECT_FLOAT_EQ(editor_sample(128, 128), h + 8);
  EXPECT_STREQ(editor_status, "OK");
  EXPECT_EQ(terrain->modified, 1);
  // The rim (radius 64 px = 51.2 ft) is not reached.
  EXPECT_FLOAT_EQ(editor_sample(128 + 26, 128), original[128 * 257 + 154]);
  editor_stroke(1);
  EXPECT_FLOAT_EQ(editor_sample(128, 128), h + 16);

  editor_press(8);
  EXPECT_STREQ(editor_status, "Undo!");
  EXPECT_FLOAT_EQ(editor_sample(128, 128), h + 8);
  editor_press(8);
  EXPECT_EQ(0, memcmp(original.data(), terrain->heights, original.size() * sizeof(float)));
  editor_press(8);
  EXPECT_STREQ(editor_status, "No more undo levels!");

  // A statue on the raised ground rises with it; undone, it goes back down.
  const Statue *pyramid = (const Statue *)grow_array_at(&statues, statues.count - 1);
  float foot = pyramid->y;
  editor_point_at(300, 300);
  editor_stroke(1);
  EXPECT_NEAR(pyramid->y, foot + 8, 0.01);
  editor_press(8);
  EXPECT_NEAR(pyramid->y, foot, 1e-4);
}

TEST_F(EditorTest, BrushesByModeAndSubmode) {
  open("brushes");
  struct Case {
    int mode, submode;
    float strength;
    float change;  // at the pointer, after one application
  } cases[] = {
      {EDITOR_MODE_LOWER, EDITOR_SUBMODE_ASSIGN, 8, -8},
      {EDITOR_MODE_LOWER, EDITOR_SUBMODE_RAISE_ONLY, 8, 0},
      {EDITOR_MODE_RAISE, EDITOR_SUBMODE_LOWER_ONLY, 8, 0},
      // The field is a plane: smoothing it changes nothing.
      {EDITOR_MODE_SMOOTH, EDITOR_SUBMODE_ASSIGN, 8, 0},
      // No profile yet: the Add gradients add nothing, Paint pulls toward 0
      // by the strength's fraction (32 ft high here, a quarter of it).
      {EDITOR_MODE_GRADIENT_LINEAR_ADD, EDITOR_SUBMODE_ASSIGN, 1, 0},
      {EDITOR_MODE_GRADIENT_RADIAL_PAINT, EDITOR_SUBMODE_ASSIGN, 0.25f, -8},
  };
  std::vector<float> original(terrain->heights,
                              terrain->heights + (size_t)terrain->samples * terrain->samples);
  editor_point_at(256, 256);
  for (const Case &c : cases) {
    // Each case starts from the field as loaded.
    memcpy(terrain->heights, original.data(), original.size() * sizeof(float));
    editor_heights_changed = 1;
    editor_snapshot();
    editor_mode = c.mode;
    editor_submode = c.submode;
    editor_strength = c.strength;
    float h = editor_sample(128, 128);
    editor_stroke(1);
    EXPECT_NEAR(editor_sample(128, 128) - h, c.change, 1e-4) << editor_mode_names[c.mode];
  }
}

TEST_F(EditorTest, SnapFlattensOneBlockOntoItsCorners) {
  open("snap");
  editor_press('2');
  editor_strength = 8;  // 4 cells of 2 ft
  // A bump inside the block at samples 128..132 is flattened away; the plane
  // through the corners is the sloped field itself.
  terrain->heights[130 * 257 + 130] += 5;
  editor_heights_changed = 1;
  editor_snapshot();
  editor_point_at(261.6f, 261.6f);
  editor_stroke(1);
  EXPECT_FLOAT_EQ(editor_sample(130, 130), 0.125f * 260);
  EXPECT_STREQ(editor_status, "OK");
}

TEST_F(EditorTest, ProfileIsSampledSimplifiedEditedAndStamped) {
  open("profile");
  // The gradient line along the slope, 100 ft: 51 samples, 3 left.
  editor_press('7');
  editor_drag_to(0.6f * 512, 256, 356, 256);
  ASSERT_EQ(editor_profile_count, 3);
  EXPECT_FLOAT_EQ(editor_profile[0].distance, 0);
  EXPECT_FLOAT_EQ(editor_profile[2].distance, 100);
  EXPECT_NEAR(editor_profile[2].height - editor_profile[0].height, 12.5f, 1e-3);
  EXPECT_NEAR(editor_profile_value(40), editor_profile[0].height + 5, 1e-3);

  // Flattened, then a point dragged up in the middle of the graph.
  editor_press('f');
  ASSERT_EQ(editor_profile_count, 2);
  editor_press('8');
  editor_point_at(256 + 50, 256 - 10);
  editor_key(GRIX_MOUSE_LEFT, 1);
  ASSERT_EQ(editor_profile_count, 3);
  EXPECT_EQ(editor_profile_selected, 1);
  editor_point_at(256 + 40, 256 - 20);
  editor_tick();
  editor_key(GRIX_MOUSE_LEFT, 0);
  EXPECT_NEAR(editor_profile[1].distance, 40, 0.5);
  EXPECT_NEAR(editor_profile[1].height, 20, 0.5);
  // Curved on both sides the peak is smooth: its slope is the mean.
  editor_panel(22);
  editor_profile_selected = 0;
  editor_panel(22);
  editor_profile_selected = 1;
  float s0 = editor_profile[1].height / editor_profile[1].distance;
  float s1 = -editor_profile[1].height / (100 - editor_profile[1].distance);
  EXPECT_NEAR(editor_profile_slope(1), (s0 + s1) / 2, 1e-4);

  // Dragged past its right neighbour, the point is gone.
  editor_point_at(256 + editor_profile[1].distance, 256 - editor_profile[1].height);
  editor_key(GRIX_MOUSE_LEFT, 1);
  editor_point_at(256 + 120, 256 - 10);
  editor_tick();
  editor_key(GRIX_MOUSE_LEFT, 0);
  EXPECT_EQ(editor_profile_count, 2);
  EXPECT_EQ(editor_profile_selected, -1);
}

// ---------------------------------------------------------------------------
// Tiles
// ---------------------------------------------------------------------------

TEST_F(EditorTest, PaintingGrassTurnsTheNeighboursIntoTransitions) {
  open("tiles");
  editor_panel(14);
  ASSERT_EQ(editor_mode, EDITOR_MODE_TILEMAP);
  editor_panel(22);  // the next plain type after dirt
  ASSERT_EQ(editor_tile_type, TILE_GRASS);
  for (int i = 0; i < 8; i++) editor_panel(21);
  ASSERT_FLOAT_EQ(editor_radius, 1);  // 0.8 ft: one tile centre at most
  auto tile = [](int tx, int tz) { return (int)terrain->tilemap[tx + tz * 128]; };
  editor_point_at(402, 82);  // the centre of tile (100, 20); the panel covers x < 144
  editor_stroke(1);
  EXPECT_TRUE(tile(100, 20) == TILE_GRASS || tile(100, 20) == TILE_GRASS_ALT) << tile(100, 20);
  struct {
    int tx, tz, mask;
  } around[] = {{99, 19, 1},  {100, 19, 3}, {101, 19, 2},  {99, 20, 5},
                {101, 20, 10}, {99, 21, 4},  {100, 21, 12}, {101, 21, 8}};
  for (const auto &n : around)
    EXPECT_EQ(tile(n.tx, n.tz), tile_transition(n.mask)) << n.tx << "," << n.tz;
  EXPECT_EQ(tile(98, 20), TILE_DIRT);

  // The tile beside it joins the grass: the shared neighbours become the
  // transitions of a two-tile patch.
  editor_point_at(406, 82);
  editor_stroke(1);
  EXPECT_EQ(tile(100, 19), tile_transition(3));
  EXPECT_EQ(tile(101, 19), tile_transition(3));
  EXPECT_EQ(tile(102, 19), tile_transition(2));

  // Many strokes mix the two grass pictures.
  bool seen[TILE_MAX] = {};
  for (int tx = 40; tx < 80; tx += 3) {
    editor_point_at((float)(4 * tx + 2), 202);
    editor_stroke(1);
    seen[tile(tx, 50)] = true;
  }
  EXPECT_TRUE(seen[TILE_GRASS] && seen[TILE_GRASS_ALT]);
}

// ---------------------------------------------------------------------------
// Save and load back
// ---------------------------------------------------------------------------

TEST_F(EditorTest, EditedTrackSavesAndLoadsBackThroughTheReaders) {
  open("roundtrip");
  int user_billboards = billboards.count - first_user_billboard;
  // A hill.
  editor_point_at(256, 256);
  float h = editor_sample(128, 128);
  editor_stroke(1);
  // A grass tile.
  editor_mode = EDITOR_MODE_TILEMAP;
  editor_tile_type = TILE_GRASS;
  editor_radius = 1;
  editor_point_at(402, 82);
  editor_stroke(1);
  editor_radius = 64;
  // The statue moved, the starting gate carried along with its statue.
  editor_panel(13);
  editor_drag_to(300, 300, 380, 300);
  editor_drag_to(300, 47, 340, 60);
  EXPECT_FLOAT_EQ(start_gate_positions[0][0], 340);
  EXPECT_FLOAT_EQ(start_gate_positions[0][2], 63);
  // A copy of the tree.
  editor_panel(12);
  editor_drag_to(150, 150, 150, 150);
  editor_drag_to(200, 200, 200, 200);
  EXPECT_EQ(billboards.count - first_user_billboard, user_billboards + 1);
  // The second checkpoint moved.
  editor_press('9');
  editor_drag_to(200, 100, 208, 104);

  editor_press('s');
  EXPECT_STREQ(editor_status, "Saved!");
  for (const auto &entry : std::filesystem::directory_iterator(fixture_home() + folder))
    EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();

  race_unload_track();
  ASSERT_EQ(race_load_track(), 1);
  EXPECT_NEAR(editor_sample(128, 128), h + 8, 0.01);
  EXPECT_NEAR(editor_sample(10, 10), 0.125f * 20, 0.01);
  int grass = terrain->tilemap[100 + 20 * 128];
  EXPECT_TRUE(grass == TILE_GRASS || grass == TILE_GRASS_ALT);
  EXPECT_EQ(terrain->tilemap[99 + 19 * 128], tile_transition(1));
  ASSERT_EQ(statues.count, 2);
  const Statue *gate = (const Statue *)grow_array_at(&statues, 0);
  const Statue *pyramid = (const Statue *)grow_array_at(&statues, 1);
  EXPECT_NEAR(gate->x, 340, 1e-3);
  EXPECT_NEAR(gate->z, 60, 0.5);
  EXPECT_NEAR(pyramid->x, 380, 0.5);
  EXPECT_NEAR(pyramid->y, terrain_height_at(terrain, pyramid->x, pyramid->z), 1e-3);
  EXPECT_NE(pyramid->model, nullptr);
  EXPECT_EQ(billboards.count - first_user_billboard, user_billboards + 1);
  const Billboard *copy = (const Billboard *)grow_array_at(&billboards, billboards.count - 1);
  EXPECT_NEAR(copy->x, 200, 0.5);
  EXPECT_STREQ(copy->texture_name, ("@" + folder + "/tree.ppm").c_str());
  ASSERT_EQ(checkpoint_count, 2);
  EXPECT_NEAR(checkpoints[1].x, 208, 0.5);
  EXPECT_NEAR(checkpoints[1].half_width, 15, 1e-3);
  EXPECT_EQ(first_lap_gate_count, 2);
}

TEST_F(EditorTest, AFailedSaveKeepsEveryOldFileAndNamesTheFile) {
  const char *files[] = {"billboards", "timing_gates", "terrain.hf", "terrain.png",
                         "shading.ppm", "shadingx2.ppm", "tilemap", "statues"};
  struct Case {
    const char *blocked;  // made a folder
    const char *named;
  } cases[] = {{"statues", "statues"},
               {"timing_gates.tmp", "timing_gates"},
               {"tilemap", "tilemap"},
               {"terrain.png.tmp", "terrain.png"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.blocked);
    open("fail");
    editor_press('s');  // every file exists once
    ASSERT_STREQ(editor_status, "Saved!");
    std::vector<std::string> before;
    for (const char *f : files) before.push_back(test_read_file(path(f)));

    editor_point_at(256, 256);
    editor_stroke(1);
    editor_panel(12);
    editor_drag_to(400, 400, 400, 400);
    std::filesystem::remove(path(c.blocked));
    std::filesystem::create_directory(path(c.blocked));
    int from = console_next;
    editor_press('s');
    EXPECT_NE(std::string(editor_status).find(c.named), std::string::npos) << editor_status;
    EXPECT_TRUE(fixture_said(from, c.named));
    for (size_t k = 0; k < before.size(); k++) {
      if (strcmp(files[k], c.blocked) != 0) {
        EXPECT_TRUE(test_read_file(path(files[k])) == before[k]) << files[k];
      }
    }
    for (const auto &entry : std::filesystem::directory_iterator(fixture_home() + folder)) {
      if (entry.path().filename() != c.blocked) {
        EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
      }
    }
    std::filesystem::remove_all(path(c.blocked));
    race_unload_track();
  }
}

TEST_F(EditorTest, ATrackFromAnotherDataFolderIsSavedAsTheHomeFoldersCopy) {
  // The second data folder stands for the read-only data the game ships.
  std::string tag = "shipped_" + std::to_string(getpid());
  std::filesystem::path second = test_scratch_dir("editor_second");
  std::string saved_zk = getenv("ZK_HOME") ? getenv("ZK_HOME") : "";
  setenv("ZK_HOME", second.c_str(), 1);
  file_reset_for_tests();
  std::string source = fixture_track("source", edit_track_files(tag));
  std::filesystem::create_directories(second / tag);
  for (const auto &entry : std::filesystem::directory_iterator(fixture_home() + source))
    std::filesystem::copy_file(entry.path(), second / tag / entry.path().filename(),
                               std::filesystem::copy_options::overwrite_existing);
  std::string shipped = test_read_file(second / tag / "terrain.hf");
  ASSERT_FALSE(shipped.empty());
  folder = tag;
  track_dir = folder.c_str();
  ASSERT_EQ(race_load_track(), 1);
  editor_point_at(256, 256);
  float h = editor_sample(128, 128);
  editor_stroke(1);
  editor_press('s');
  EXPECT_STREQ(editor_status, "Saved!");
  EXPECT_TRUE(test_read_file(second / tag / "terrain.hf") == shipped);
  EXPECT_FALSE(std::filesystem::exists(second / tag / "terrain.png"));
  EXPECT_TRUE(std::filesystem::exists(path("terrain.png")));
  // The home folder's copy comes first from now on; the rest still comes
  // from the shipped folder.
  race_unload_track();
  ASSERT_EQ(race_load_track(), 1);
  EXPECT_NEAR(editor_sample(128, 128), h + 8, 0.01);
  EXPECT_EQ(terrain->tile_count, 17);
  race_unload_track();
  std::filesystem::remove_all(fixture_home() + tag);
  if (saved_zk.empty())
    unsetenv("ZK_HOME");
  else
    setenv("ZK_HOME", saved_zk.c_str(), 1);
  file_reset_for_tests();
}

TEST_F(EditorTest, AFolderNameOutsideTheDataTreeIsNeverWritten) {
  open("outside");
  const char *names[] = {"../escaped", "/tmp/escaped", "a/../../escaped"};
  for (const char *name : names) {
    track_dir = name;
    editor_press('s');
    EXPECT_EQ(std::string(editor_status).rfind("Not saved", 0), 0u) << name;
    editor_press('p');
  }
  track_dir = folder.c_str();
  EXPECT_FALSE(std::filesystem::exists(fixture_home() + "../escaped"));
  EXPECT_FALSE(std::filesystem::exists("/tmp/escaped"));
}

// ---------------------------------------------------------------------------
// The scene export's text
// ---------------------------------------------------------------------------

TEST_F(EditorTest, PovIdentifiersAndTheExportOfAStatueTrack) {
  struct {
    const char *name, *ident;
  } idents[] = {{"@statues/tree1.km", "_tree1"}, {"7up.km", "_7up"},
                {"@a.b/c-d.e.km", "_c_d_e"},     {"plain", "plain"}};
  std::string dir = test_case_dir("pov").string();
  for (const auto &c : idents) {
    std::string file = dir + "/ident";
    Stream *s = stream_open(file.c_str(), "wb");
    ASSERT_NE(s, nullptr);
    pov_write_ident(s, c.name);
    stream_close(s);
    EXPECT_EQ(test_read_file(file), c.ident) << c.name;
  }

  open("pov");
  // Two statues of one model: one declaration, two objects.
  editor_panel(13);
  editor_point_at(300, 300);
  editor_key(GRIX_MOUSE_LEFT, 1);
  editor_key(GRIX_MOUSE_LEFT, 0);
  editor_point_at(320, 320);
  editor_press('d');
  editor_press('s');
  editor_press('p');
  EXPECT_STREQ(editor_status, "Pov!");
  std::string pov = test_read_file(path("track.pov"));
  auto count = [&](const std::string &text) {
    size_t n = 0;
    for (size_t at = pov.find(text); at != std::string::npos; at = pov.find(text, at + 1)) n++;
    return n;
  };
  EXPECT_EQ(count("#declare _pyramid = mesh2 {"), 1u);
  EXPECT_EQ(count("\t\t_pyramid\n"), 2u);
  EXPECT_NE(pov.find("#declare statues = union {\n"), std::string::npos);
  EXPECT_NE(pov.find("#declare billboards = union {\n"), std::string::npos);
  char ground[200];
  snprintf(ground, sizeof ground, "\tscale <%f,%f,%f>\n\ttranslate <0,%f,0>\n}\n", 512.0,
           terrain->max_height - terrain->min_height, 512.0, terrain->min_height);
  EXPECT_NE(pov.find(ground), std::string::npos);
}

}  // namespace
