// A small track opened in the editor, and a pointer and keys to drive it
// through the editor's own key handler and steps.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "editor/editor.h"
#include "platform/grix.h"
#include "terrain/terrain.h"
#include "terrain/track.h"
#include "tests/terrain/track_fixture.h"

// The editor sees an 800 x 640 view: at zoom 1 a pixel is 0.8 ft of the
// 512 ft field, and a panel row or column is 20 pixels.
constexpr int EDITOR_VIEW_WIDTH = 800;
constexpr int EDITOR_VIEW_HEIGHT = 640;
constexpr int KEY_LEFT_ARROW = GRIX_KEY_BASE + 0x14b;
constexpr int KEY_RIGHT_ARROW = GRIX_KEY_BASE + 0x14d;
constexpr int KEY_UP_ARROW = GRIX_KEY_BASE + 0x148;
constexpr int KEY_DOWN_ARROW = GRIX_KEY_BASE + 0x150;

// Dirt, grass, the fourteen dirt-to-grass transitions (mask m is type m + 1)
// and a second grass picture of the same code.
inline std::string editor_fixture_tiles() {
  std::string list = "dirt.png\ngrass.png\n";
  for (int mask = 1; mask <= 14; mask++) {
    std::string bits;
    for (int b = 3; b >= 0; b--) bits += (mask >> b & 1) ? '1' : '0';
    list += "dirt-grass-" + bits + ".png\n";
  }
  return list + "grass-alt1.png\n";
}
constexpr int TILE_DIRT = 0, TILE_GRASS = 1, TILE_GRASS_ALT = 16;
inline int tile_transition(int mask) { return mask + 1; }

// A pyramid 2 x `size` high on a square base 2 x `size` wide, as a
// one-part model.
inline std::string editor_fixture_model(float size = 1) {
  auto f = [size](float v) { return std::to_string(v * size); };
  std::string m = "5 4\n";
  const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
  const char *uvs[4] = {"0 0", "1 0", "1 1", "0 1"};
  for (int i = 0; i < 4; i++)
    m += f(corners[i][0]) + " 0 " + f(corners[i][1]) + " 0 1 0 " + uvs[i] + "\n";
  m += "0 " + f(2) + " 0 0 1 0 0.5 0.5\n";
  return m + "0 1 4\n1 2 4\n2 3 4\n3 0 4\n";
}

inline void editor_screen_default() {
  EditorScreen &s = editor_screen;
  s = EditorScreen{};
  s.viewport_width = EDITOR_VIEW_WIDTH;
  s.viewport_height = EDITOR_VIEW_HEIGHT;
  s.view_half_height = 0.5f;
  s.view_half_width = 0.5f * EDITOR_VIEW_WIDTH / EDITOR_VIEW_HEIGHT;
  s.keys[EDITOR_KEY_CURSOR_LEFT] = GRIX_MOUSE_LEFT;
  s.keys[EDITOR_KEY_CURSOR_RIGHT] = GRIX_MOUSE_RIGHT;
  s.keys[EDITOR_KEY_LEFT] = KEY_LEFT_ARROW;
  s.keys[EDITOR_KEY_RIGHT] = KEY_RIGHT_ARROW;
  s.keys[EDITOR_KEY_UP] = KEY_UP_ARROW;
  s.keys[EDITOR_KEY_DOWN] = KEY_DOWN_ARROW;
}

// Puts the pointer on the pixel nearest world (x, z).
inline void editor_point_at(float x, float z) {
  float k = terrain->extent / editor_zoom / EDITOR_VIEW_HEIGHT;
  editor_screen.cursor_x = (int)lroundf((x - editor_view_x) / k) + EDITOR_VIEW_WIDTH / 2;
  editor_screen.cursor_y = (int)lroundf((z - editor_view_z) / k) + EDITOR_VIEW_HEIGHT / 2;
}

inline void editor_point_pixel(int x, int y) {
  editor_screen.cursor_x = x;
  editor_screen.cursor_y = y;
}

inline void editor_press(char c) { editor_key((unsigned char)c, 1); }

inline void editor_ticks(int n) {
  for (int i = 0; i < n; i++) editor_tick();
}

// A left-button stroke: press where the pointer is, hold for `ticks` steps.
inline void editor_stroke(int ticks) {
  editor_key(GRIX_MOUSE_LEFT, 1);
  editor_ticks(ticks);
  editor_key(GRIX_MOUSE_LEFT, 0);
}

// Press at one world point, drag to another over a few steps, release.
inline void editor_drag_to(float x0, float z0, float x1, float z1) {
  editor_point_at(x0, z0);
  editor_key(GRIX_MOUSE_LEFT, 1);
  editor_tick();
  editor_point_at(x1, z1);
  editor_ticks(3);
  editor_key(GRIX_MOUSE_LEFT, 0);
}

// A click on panel row `row`, on its left (down) or right (up) half.
inline void editor_panel(int row, bool up = false) {
  editor_point_pixel(up ? 150 : 10, row * 20 + 10);
  editor_key(GRIX_MOUSE_LEFT, 1);
  editor_key(GRIX_MOUSE_LEFT, 0);
}

inline float editor_sample(int i, int j) { return terrain->heights[(size_t)j * terrain->samples + i]; }
