// Loading a track's whole terrain (heights, shading, shadows, tiles, tile
// map, decals and the renderer's arrays, headless) against decoding its
// 16-bit height image alone: how much the load adds over the one step it
// cannot avoid.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "base/console.h"
#include "gfx/image.h"
#include "terrain/lighting.h"
#include "terrain/shading.h"
#include "terrain/terrain.h"

// Reads the steady clock, so a change of the system time during a round cannot bend the figure.
static double seconds_since(std::chrono::steady_clock::time_point start)
{
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

static bool exists(const std::string &path)
{
  struct stat st;
  // Asks only whether the path can be examined: a folder passes as well as a file, and a failing
  // stat counts as absent.
  return stat(path.c_str(), &st) == 0;
}

static void write_text(const std::string &path, const std::string &text)
{
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) {
    perror(path.c_str());
    exit(1);
  }
  fwrite(text.data(), 1, text.size(), f);
  fclose(f);
}

// A stand-in of the default track's size (L = 9, 1025 samples a side) when
// the data set has not been built: rolling ground, baked like the real one.
static std::string make_stand_in()
{
  // mkdtemp writes the folder's real name over the six X's, so the pattern has to be a writable
  // array, not a pointer to a literal.
  char pattern[] = "/tmp/rutvale_terrain_bench_XXXXXX";
  if (!mkdtemp(pattern)) {
    perror("mkdtemp");
    exit(1);
  }
  std::string dir = pattern;
  // Two samples per tile and one to close the far edge: T = 512 tiles a side gives n = 2 * 512 + 1
  // = 1025.
  const int L = 9, T = 1 << L, n = 2 * T + 1;
  std::vector<uint16_t> samples((size_t)n * n);
  std::vector<float> heights((size_t)n * n);
  for (int j = 0; j < n; j++)
    for (int i = 0; i < n; i++) {
      // The waves add at most 0.25 + 0.2, so h stays within 0.05 to 0.95 and the 16-bit sample
      // below 65535 * 0.95, about 62258, with no wrap.
      double h = 0.5 + 0.25 * sin(i * 0.013) * cos(j * 0.017) + 0.2 * sin((i + 2 * j) * 0.05);
      samples[(size_t)j * n + i] = (uint16_t)(h * 65535.0);
      heights[(size_t)j * n + i] = (float)(h * 60.0);
    }
  image_write_png_gray16((dir + "/terrain.png").c_str(), samples.data(), n, n);
  write_text(dir + "/terrain.hf", "9 2.000000 0.000000 60.000000\n");
  std::vector<uint8_t> shading((size_t)n * n * 3);
  terrain_shade_field(heights.data(), nullptr, n, 2.0f, &lighting, shading.data());
  image_write_ppm((dir + "/shadingx2.ppm").c_str(), shading.data(), n, n);
  write_text(dir + "/tileinfo", "texture dirt.png\naddtile\ntexture grass.png\naddtile\n");
  // One byte for each tile, all of value 1: 512 * 512 = 262144 bytes.
  write_text(dir + "/tilemap", std::string((size_t)T * T, '\1'));
  return dir;
}

int main(int argc, char **argv)
{
  std::string dir = argc > 1 ? argv[1] : std::string(RUTVALE_DATAGEN_DIR) + "/rabbithill";
  const char *what = "the default track";
  std::string stand_in;
  if (!exists(dir + "/terrain.hf") || !exists(dir + "/terrain.png")) {
    dir = stand_in = make_stand_in();
    what = "a stand-in of the default track's size (data set not built)";
  }
  std::string png = dir + "/terrain.png";
  enum { ROUNDS = 5 };
  // Starts far above a real time, so the first round always replaces it.
  double decode_best = 1e9, load_best = 1e9;
  for (int round = 0; round < ROUNDS; round++) {
    auto start = std::chrono::steady_clock::now();
    uint16_t *samples = nullptr;
    int w = 0, h = 0;
    if (!image_load_png_gray16(png.c_str(), &samples, &w, &h)) {
      fprintf(stderr, "cannot decode %s\n", png.c_str());
      return 1;
    }
    // The clock is read before the samples are freed, so releasing them is not counted.
    decode_best = std::fmin(decode_best, seconds_since(start));
    free(samples);

    start = std::chrono::steady_clock::now();
    if (!terrain_load(&terrain_store, dir.c_str())) {
      fprintf(stderr, "cannot load the terrain of %s\n", dir.c_str());
      return 1;
    }
    load_best = std::fmin(load_best, seconds_since(start));
    // Freed outside the timed part, and before the next round loads into the same store.
    terrain_free(&terrain_store);
  }
  printf("terrain of %s (%s), best of %d\n", dir.c_str(), what, ROUNDS);
  printf("  decode terrain.png alone: %8.2f ms\n", decode_best * 1e3);
  printf("  terrain_load (headless):  %8.2f ms\n", load_best * 1e3);
  printf("  ratio load / decode:      %8.2f\n", load_best / decode_best);
  if (!stand_in.empty()) std::filesystem::remove_all(stand_in);
  return 0;
}
