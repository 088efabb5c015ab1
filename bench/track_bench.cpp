// The whole load of the default track (terrain, gates, objects with their
// pictures, models and shapes, light, map, grid and digest; headless) against
// reading the bytes of the same files alone: what the load costs over the
// reading it cannot avoid. Each round starts from empty caches, as a race
// set-up does after purging.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "base/file.h"
#include "game/command_line.h"
#include "gfx/model.h"
#include "gfx/texture.h"
#include "terrain/track.h"

static double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

static std::string read_all(const std::string &path) {
  std::string bytes;
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) return bytes;
  char buffer[65536];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, got);
  fclose(f);
  return bytes;
}

// Every file the load opens: the track folder's own, and the members its
// object files and lighting name ("@name", tint prefixes left off), with the
// starting gate's three and the pictures of the yellow flag's sequence.
static std::vector<std::string> track_files(const std::string &data) {
  static const char *const own[] = {"terrain.hf", "terrain.png", "tileinfo", "tilemap",
                                    "shadingx2.ppm", "shadows.pgm", "decals", "timing_gates",
                                    "flaggers", "billboards", "statues", "lighting", "map.png"};
  std::vector<std::string> files;
  std::set<std::string> named = {"startgate.km", "startgate.ppm", "startgate.shp"};
  for (const char *file : own) {
    std::string path = data + "/rabbithill/" + file;
    files.push_back(path);
    std::string text = read_all(path);
    if (std::string(file) == "terrain.png" || std::string(file).find('.') != std::string::npos)
      continue;
    for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + 1)) {
      size_t end = text.find_first_of(" \t\r\n", at);
      named.insert(text.substr(at + 1, end - at - 1));
    }
  }
  for (const std::string &name : std::set<std::string>(named)) {
    if (name.size() > 4 && name.substr(name.size() - 4) == ".seq") {
      std::string seq = read_all(data + "/" + name);
      for (size_t at = seq.find('@'); at != std::string::npos; at = seq.find('@', at + 1))
        named.insert(seq.substr(at + 1, seq.find_first_of(" \r\n", at) - at - 1));
    }
  }
  for (const std::string &name : named) files.push_back(data + "/" + name);
  return files;
}

int main() {
  const std::string data = RUTVALE_DATAGEN_DIR;
  setenv("ZK_HOME", data.c_str(), 1);
  file_reset_for_tests();
  std::vector<std::string> files = track_files(data);
  const int ROUNDS = 5;

  double read_best = 1e9;
  size_t bytes = 0;
  for (int round = 0; round < ROUNDS; round++) {
    auto start = std::chrono::steady_clock::now();
    bytes = 0;
    for (const std::string &path : files) bytes += read_all(path).size();
    read_best = std::min(read_best, seconds_since(start));
  }

  double load_best = 1e9;
  for (int round = 0; round < ROUNDS; round++) {
    texture_generation++;
    model_generation++;
    auto start = std::chrono::steady_clock::now();
    track_dir = "rabbithill";
    if (!track_load()) {
      fprintf(stderr, "cannot load rabbithill from %s\n", data.c_str());
      return 1;
    }
    load_best = std::min(load_best, seconds_since(start));
    track_unload();
    texture_generation++;
    model_generation++;
    texture_purge();
    model_purge();
  }
  printf("rabbithill (%zu files, %.1f MB), best of %d\n", files.size(), bytes / 1e6, ROUNDS);
  printf("  read the files' bytes alone: %8.2f ms\n", read_best * 1e3);
  printf("  track_load (headless):       %8.2f ms\n", load_best * 1e3);
  printf("  ratio load / read:           %8.2f\n", load_best / read_best);
  return 0;
}
