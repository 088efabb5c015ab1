// Fixture tracks for the terrain tests: a small sloped field (the smallest
// the terrain loader takes) in a folder of the home folder that belongs to
// this test program alone, plus whatever object files a test names.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "base/console.h"
#include "game/command_line.h"
#include "terrain/terrain.h"
#include "tests/support/test_files.h"

// The field: 2^7 tiles of 2 cells of 2 ft (512 ft a side), rising 1 ft every
// 8 ft toward +x and flat along z, so heights and slopes are known exactly.
constexpr int FIXTURE_LOG2_TILES = 7;
constexpr float FIXTURE_SLOPE = 0.125f;
constexpr float FIXTURE_EXTENT = 512.0f;

inline std::string fixture_home() {
  const char *data_home = getenv("XDG_DATA_HOME");
  if (!data_home) {
    setenv("XDG_DATA_HOME", RUTVALE_BINARY_DIR "/test-home", 1);
    data_home = getenv("XDG_DATA_HOME");
  }
  return std::string(data_home) + "/Rutvale/";
}

// Folder names of this program's own: programs run side by side.
inline std::string fixture_folder(const std::string &tag) {
  struct Cleanup {
    std::string root;
    ~Cleanup() {
      std::error_code ignored;
      if (!root.empty()) std::filesystem::remove_all(root, ignored);
    }
  };
  static Cleanup cleanup;
  std::string root = "fixture_" + std::to_string(getpid());
  cleanup.root = fixture_home() + root;
  return root + "/" + tag;
}

inline void fixture_write(const std::string &folder, const std::string &file,
                          const std::string &bytes) {
  test_write_file(fixture_home() + folder + "/" + file, bytes);
}

// The terrain files of the sloped field.
inline void fixture_terrain(const std::string &folder) {
  int n = (1 << (FIXTURE_LOG2_TILES + 1)) + 1;
  // Sample i sits at x = 2i, so height 0.25 i; with max = 65.535 a sample
  // value of 250 i gives exactly that (up to float rounding).
  std::string hf = std::to_string(FIXTURE_LOG2_TILES) + " 2.000000 0.000000 65.535000\n:";
  for (int j = 0; j < n; j++)
    for (int i = 0; i < n; i++) {
      int v = 250 * i;
      hf += (char)(v & 255);
      hf += (char)(v >> 8);
    }
  fixture_write(folder, "terrain.hf", hf);
  std::string shading = "P6\n" + std::to_string(n) + " " + std::to_string(n) + "\n255\n";
  shading.append((size_t)n * n * 3, (char)128);
  fixture_write(folder, "shading.ppm", shading);
  fixture_write(folder, "texturelist", "fixture-dirt.png\n");
  int t = 1 << FIXTURE_LOG2_TILES;
  fixture_write(folder, "tilemap", std::string((size_t)t * t, '\0'));
}

// A track folder with the field and the given files; its folder name.
inline std::string fixture_track(const std::string &tag,
                                 const std::map<std::string, std::string> &files = {}) {
  std::string folder = fixture_folder(tag);
  std::error_code ignored;
  std::filesystem::remove_all(fixture_home() + folder, ignored);
  fixture_terrain(folder);
  for (const auto &f : files) fixture_write(folder, f.first, f.second);
  return folder;
}

// Whether any message line since `from` (a console_next value) holds `text`.
inline bool fixture_said(int from, const char *text) {
  for (int i = from; i != console_next; i = (i + 1) % CONSOLE_LINES)
    if (strstr(console_lines[i], text)) return true;
  return false;
}

inline float fixture_height(float x) { return FIXTURE_SLOPE * x; }
