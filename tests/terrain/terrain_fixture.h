// Track folders for the terrain tests, built from a few lines of data.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "gfx/image.h"
#include "tests/support/test_files.h"
#include "tests/terrain/track_fixture.h"

struct TrackFixture {
  std::filesystem::path dir;
  int log2_tiles = 7;
  float cell = 2.0f;
  float min_height = -10.0f;
  float max_height = 30.0f;
  std::vector<uint16_t> samples;  // n x n, j outer

  int tiles() const { return 1 << log2_tiles; }
  int n() const { return 2 * tiles() + 1; }
  float height(int i, int j) const {
    return min_height + (float)samples[(size_t)j * n() + i] * (max_height - min_height) *
                            (1.0f / 65535.0f);
  }

  void random_samples(unsigned seed) {
    std::mt19937 rng(seed);
    samples.resize((size_t)n() * n());
    for (uint16_t &s : samples) s = (uint16_t)(rng() & 0xffff);
  }
  void flat_samples(uint16_t value) { samples.assign((size_t)n() * n(), value); }

  std::string header() const {
    char text[128];
    snprintf(text, sizeof text, "%d %f %f %f\n", log2_tiles, cell, min_height, max_height);
    return text;
  }
  void write_hf_png() const {
    test_write_file(dir / "terrain.hf", header());
    image_write_png_gray16((dir / "terrain.png").c_str(), samples.data(), n(), n());
  }
  void write_hf_inline() const {
    std::string text = header() + ":";
    for (uint16_t s : samples) {
      text += (char)(s & 255);
      text += (char)(s >> 8);
    }
    test_write_file(dir / "terrain.hf", text);
  }
  // Every sample's shading the same bytes, in the file that stores them as
  // they are (x2) or doubled.
  void write_shading(const char *file, int width, int height, uint8_t r, uint8_t g,
                     uint8_t b) const {
    std::string text = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    for (int k = 0; k < width * height; k++) {
      text += (char)r;
      text += (char)g;
      text += (char)b;
    }
    test_write_file(dir / file, text);
  }
  void write_shading_x2(uint8_t r, uint8_t g, uint8_t b) const {
    write_shading("shadingx2.ppm", n(), n(), r, g, b);
  }
  void write_tileinfo(const std::string &text) const { test_write_file(dir / "tileinfo", text); }
  void write_tilemap(const std::vector<uint8_t> &bytes) const {
    test_write_file(dir / "tilemap", bytes.data(), bytes.size());
  }
  // The usual complete folder: inline heights, shading, two tile types and a
  // tilemap alternating between them.
  void write_minimal() {
    if (samples.empty()) random_samples(1);
    write_hf_inline();
    write_shading_x2(60, 70, 80);
    write_tileinfo("texture @a.png\naddtile\ntexture @b.png\naddtile\n");
    std::vector<uint8_t> map((size_t)tiles() * tiles());
    for (size_t k = 0; k < map.size(); k++) map[k] = (uint8_t)(k & 1);
    write_tilemap(map);
  }
};

// A picture of the test's own that a track file can name: track files take
// only data names, so it is written under the home folder, where "@" names
// are looked up. `path` is where to write it, `name` what a file says.
struct FixturePicture {
  std::string path, name;
};
inline FixturePicture fixture_picture(const std::string &tag, const std::string &file) {
  std::string folder = fixture_folder(tag);
  std::error_code ignored;
  std::filesystem::create_directories(fixture_home() + folder, ignored);
  return {fixture_home() + folder + "/" + file, "@" + folder + "/" + file};
}
