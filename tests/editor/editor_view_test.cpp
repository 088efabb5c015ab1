// The editor under a real GL context: its view of the default track in the
// modes that draw overlays, written as screenshots for a look, and the
// POV-Ray export of an edited fixture track rendered by povray itself.
#include <GL/gl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/file.h"
#include "editor/editor.h"
#include "game/camera.h"
#include "game/command_line.h"
#include "game/scene.h"
#include "game_data_digest.h"
#include "gfx/font.h"
#include "gfx/gl_ext.h"
#include "gfx/image.h"
#include "gfx/shader.h"
#include "terrain/billboard.h"
#include "terrain/decal.h"
#include "terrain/statue.h"
#include "terrain/terrain.h"
#include "terrain/timing_gates.h"
#include "terrain/track.h"
#include "tests/editor/editor_fixture.h"
#include "tests/support/test_files.h"

namespace {

struct Pixels {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;  // rows bottom first, as GL reads them
  // (x, y) from the top left, as the pointer counts.
  const unsigned char *at(int x, int y) const {
    return &rgb[3 * ((size_t)(height - 1 - y) * width + x)];
  }
};

std::string screenshot_path(const std::string &name) {
  std::string dir = std::string(RUTVALE_BINARY_DIR) + "/screenshots";
  std::filesystem::create_directories(dir);
  return dir + "/" + name;
}

int brightness(const unsigned char *p) { return p[0] + p[1] + p[2]; }

class EditorViewTest : public ::testing::Test {
 protected:
  static GrixWindow *window;
  static bool ready;

  static void SetUpTestSuite() {
    if (!getenv("DISPLAY")) return;
    std::string archive = std::string(RUTVALE_GAME_DIR) + "/zzzz.wox";
    if (!std::filesystem::exists(archive)) return;
    setenv("XDG_DATA_HOME", test_scratch_dir("editor_view_home").c_str(), 1);
    setenv("ZK_HOME", RUTVALE_GAME_DIR, 1);
    file_reset_for_tests();
    file_game_data_digest = GAME_DATA_DIGEST;
    if (!file_find_game_data()) return;
    window = grix_gl_open("editor test", EDITOR_VIEW_WIDTH, EDITOR_VIEW_HEIGHT, 32, 8, 24, 0, 0);
    if (!window) return;
    gl_init_extensions();
    shader_init();
    font_init();
    terrain = &terrain_store;
    ready = true;
  }

  void SetUp() override {
    if (!ready) GTEST_SKIP() << "no display or no data set";
    editor_enabled = 1;
  }
  void TearDown() override {
    if (terrain->heights) race_unload_track();
    editor_enabled = 0;
    track_dir = nullptr;
  }

  // The screen as the main loop hands it over, the statues drawn by the scene.
  static void screen() {
    editor_screen_default();
    camera_set_projection(EDITOR_VIEW_WIDTH, EDITOR_VIEW_HEIGHT);
    editor_screen.view_half_width = view_half_width;
    editor_screen.view_half_height = view_half_height;
    editor_screen.draw_statues = scene_draw_statues;
  }

  static Pixels frame(const std::string &name) {
    Pixels p;
    p.width = EDITOR_VIEW_WIDTH;
    p.height = EDITOR_VIEW_HEIGHT;
    p.rgb.resize((size_t)p.width * p.height * 3);
    // A few frames: the ground textures of a fresh view render over frames.
    for (int i = 0; i < 3; i++) {
      grix_frame_begin(window);
      ground_update(terrain);
      editor_draw();
      glFinish();
      if (i == 2) {
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, p.width, p.height, GL_RGB, GL_UNSIGNED_BYTE, p.rgb.data());
      }
      grix_frame_end(window);
    }
    std::string path = screenshot_path(name);
    EXPECT_EQ(image_write_png_rgb(path.c_str(), p.rgb.data(), p.width, p.height), 1) << path;
    return p;
  }
};

GrixWindow *EditorViewTest::window;
bool EditorViewTest::ready;

TEST_F(EditorViewTest, TheDefaultTrackFromAboveWithEachModesOverlay) {
  track_dir = "rabbithill";
  ASSERT_EQ(race_load_track(), 1);
  screen();
  // A hill in the middle of the field, the brush circles around the pointer.
  editor_point_pixel(500, 320);
  editor_strength = 32;
  editor_stroke(1);
  Pixels raise = frame("editor_raise.png");
  // The brush's rim: a white ring 64 pixels from the pointer.
  int white = 0;
  for (int a = 0; a < 64; a++) {
    float t = a * 6.2831853f / 64;
    bool hit = false;
    for (float r = 62; r <= 66; r += 1)
      hit |= brightness(raise.at(500 + (int)lroundf(r * sinf(t)),
                                 320 + (int)lroundf(r * cosf(t)))) > 600;
    white += hit;
  }
  EXPECT_GT(white, 48);
  // The panel darkens the ground under it; the mode name in full white.
  long panel = 0, open = 0;
  for (int y = 400; y < 600; y++) {
    panel += brightness(raise.at(100, y));
    open += brightness(raise.at(700, y));
  }
  EXPECT_LT(panel, open);

  editor_press('9');
  Pixels gates = frame("editor_timing_gates.png");
  (void)gates;
  editor_panel(13);
  frame("editor_statues.png");
  // A profile along the gradient line, then its graph.
  editor_press('7');
  float p1[2] = {editor_gradient_p1[0], editor_gradient_p1[1]};
  editor_drag_to(p1[0], p1[1], p1[0] + 60, p1[1] + 20);
  ASSERT_GT(editor_profile_count, 1);
  frame("editor_gradient_placement.png");
  editor_press('8');
  editor_zoom = 4;
  editor_view_x = editor_gradient_p0[0] + 40;
  editor_view_z = editor_gradient_p0[1] - 30;
  screen();
  frame("editor_gradient_edit.png");
  editor_panel(14);
  editor_panel(22);
  frame("editor_tilemap.png");

  // Decals: a press on bare ground lays a copy of the selected decal at the
  // pointer, "d" one more a spacing further on, "X" wipes them again.
  editor_panel(15);
  ASSERT_EQ(editor_mode, EDITOR_MODE_DECALS);
  ASSERT_TRUE(terrain->decals.data);
  int decals = terrain->decals.count;
  ASSERT_GT(decals, 0);
  editor_selected_decal = 0;
  editor_point_pixel(600, 520);
  float at[2];
  editor_pointer_world(at);
  editor_key(GRIX_MOUSE_LEFT, 1);
  editor_key(GRIX_MOUSE_LEFT, 0);
  ASSERT_EQ(terrain->decals.count, decals + 1);
  const Decal *laid = (const Decal *)grow_array_at(&terrain->decals, decals);
  EXPECT_FLOAT_EQ(laid->x, at[0]);
  EXPECT_FLOAT_EQ(laid->z, at[1]);
  editor_point_pixel(700, 520);
  editor_press('d');
  ASSERT_EQ(terrain->decals.count, decals + 2);
  const Decal *next = (const Decal *)grow_array_at(&terrain->decals, decals + 1);
  EXPECT_NEAR(hypotf(next->x - laid->x, next->z - laid->z), 0.75f * laid->size, 1e-3);
  frame("editor_decals.png");
  editor_point_pixel(650, 520);
  float wipe[2];
  editor_pointer_world(wipe);
  int kept = 0;
  for (int i = 0; i < terrain->decals.count; i++) {
    const Decal *d = (const Decal *)grow_array_at(&terrain->decals, i);
    kept += hypotf(d->x - wipe[0], d->z - wipe[1]) > 50;
  }
  editor_press('X');
  EXPECT_EQ(terrain->decals.count, kept);
  EXPECT_LE(kept, decals);
}

TEST_F(EditorViewTest, TheSceneExportRendersInPovray) {
  std::string folder = fixture_folder("pov");
  std::string at = "@" + folder + "/";
  std::string grey = "P6\n4 4\n255\n";
  for (int i = 0; i < 16; i++) grey += std::string("\x30\xa0\x30", 3);
  std::string red = "P6\n4 4\n255\n";
  for (int i = 0; i < 16; i++) red += std::string("\xc0\x30\x20", 3);
  fixture_track("pov", {{"billboards", "[ 200 0 300 ] 12 0.5 " + at + "tree.ppm\n"
                                       "[ 220 0 300 ] 12 0.5 " + at + "tree.ppm\n"},
                        {"statues", "[ 300 0 200 ] 0 " + at + "pyramid.km " + at +
                                        "pyramid.ppm null\n"
                                        "[ 330 0 200 ] 0.7 " + at + "pyramid.km " + at +
                                        "pyramid.ppm null\n"},
                        {"pyramid.km", editor_fixture_model(6)},
                        {"tree.ppm", grey},
                        {"pyramid.ppm", red}});
  track_dir = folder.c_str();
  ASSERT_EQ(race_load_track(), 1);
  screen();
  // A hill raised, saved (the export's ground is the saved height image),
  // exported.
  editor_strength = 40;
  editor_point_at(256, 256);
  editor_stroke(1);
  editor_press('s');
  ASSERT_STREQ(editor_status, "Saved!");
  editor_press('p');
  std::string dir = fixture_home() + folder;
  ASSERT_TRUE(std::filesystem::exists(dir + "/track.pov"));

  // The scene around it: the billboards' macros, a camera above, the sun.
  test_write_file(dir + "/scene.pov",
                  "#version 3.7;\n"
                  "#macro _tree() cone { <0,0,0>, 4, <0,12,0>, 0 pigment { rgb <0.1,0.6,0.1> } } #end\n"
                  "#include \"track.pov\"\n"
                  "global_settings { assumed_gamma 1.0 }\n"
                  "camera { location <256, 260, -60> look_at <256, 0, 250> angle 60 }\n"
                  "light_source { <-300, 900, -400> rgb 1 }\n"
                  "background { rgb <0.5, 0.7, 1.0> }\n"
                  "object { ground pigment { rgb <0.6, 0.45, 0.3> } }\n"
                  "object { statues }\n"
                  "object { billboards }\n");
  std::string out = screenshot_path("editor_pov.png");
  std::string log;
  int code = test_run("cd '" + dir + "' && povray +Iscene.pov +O'" + out +
                          "' +W320 +H240 -D -V +L'" + fixture_home() + "' 2>&1",
                      &log);
  ASSERT_EQ(code, 0) << log;
  unsigned char *pixels = nullptr;
  int width = 0, height = 0, channels = 0;
  ASSERT_EQ(image_load_png(out.c_str(), &pixels, &width, &height, &channels), 1);
  ASSERT_EQ(width, 320);
  // Ground, sky and objects: the picture holds more than one colour.
  int sky = 0, brown = 0;
  for (int i = 0; i < width * height; i++) {
    const unsigned char *p = pixels + (size_t)i * channels;
    sky += p[2] > p[0] + 40;
    brown += p[0] > p[2] + 20;
  }
  free(pixels);
  EXPECT_GT(sky, width * height / 20);
  EXPECT_GT(brown, width * height / 5);
}

}  // namespace
