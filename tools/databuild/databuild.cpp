// rutvale_databuild SOURCE_DIR OUT_DIR [--report FILE]
//
// Writes every member of the base archive into OUT_DIR (first emptied of
// what an earlier run wrote there; any other content is refused): the
// files kept under SOURCE_DIR copied as they are, then everything the jobs
// generate.
// The output depends on nothing but the sources: fixed seeds, no clocks, no
// reliance on the order in which the parallel jobs finish. The report, when
// asked for, lists how the fonts were laid out (for the tests).
#include "tools/databuild/databuild.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>

#include "gfx/image.h"
#include "gfx/model_writer.h"
#include "tools/trackgen/track_recipe.h"

namespace fs = std::filesystem;

// A track job as a job of the table, for each track of the recipes.
template <void (*build)(int, const std::string &, std::string *), int track>
static void databuild_track_job(const std::string &out_dir, std::string *report) {
  build(track, out_dir, report);
}
#define DATABUILD_TRACK_JOBS(track)                                                \
  {"tiles", databuild_track_job<tile_images_build, track>},                        \
      {"ground", databuild_track_job<track_ground_build, track>},                  \
      {"decals", databuild_track_job<track_decals_build, track>},                  \
      {"track objects", databuild_track_job<track_layout_build, track>},           \
      {"track sky", databuild_track_job<track_sky_build, track>}

static const BuildJob databuild_jobs[] = {
    {"fonts", font_images_build},
    {"numbers", numbers_images_build},
    {"tachometer", tach_image_build},
    {"shifter", shifter_image_build},
    {"pit board", pitboard_image_build},
    {"title", title_image_build},
    {"sky", sky_faces_build},
    {"sky environment", sky_env_build},
    {"roost", roost_image_build},
    {"lens flares", flare_images_build},
    {"bike parts", bike_parts_build},
    {"bike skins", bike_skins_build},
    {"wheels", wheel_parts_build},
    {"rider", rider_parts_build},
    {"rider skins", rider_skins_build},
    {"collision shapes", collision_shapes_build},
    DATABUILD_TRACK_JOBS(0),
    DATABUILD_TRACK_JOBS(1),
    DATABUILD_TRACK_JOBS(2),
    {"series", series_file_build},
    {"track props", track_props_build},
    {"pipe descriptions", pipe_descriptions_build},
};

// The image writers go through the program's streams and data layer, whose
// state is not meant for several threads: one write at a time.
static std::mutex databuild_write_lock;

[[noreturn]] void databuild_fail(const std::string &what) {
  std::fprintf(stderr, "rutvale_databuild: %s\n", what.c_str());
  std::exit(1);
}

// A generated member must not silently replace a file kept under data/
// (nor another job's member).
static void databuild_claim(const std::string &path) {
  std::error_code error;
  if (fs::exists(path, error)) databuild_fail(path + " is made twice (is it also kept in data/?)");
}

void databuild_write_png(const std::string &path, const std::vector<unsigned char> &rgba,
                         int width, int height) {
  std::lock_guard<std::mutex> hold(databuild_write_lock);
  databuild_claim(path);
  if (rgba.size() != static_cast<size_t>(width) * height * 4 ||
      !image_write_png_rgba(path.c_str(), rgba.data(), width, height)) {
    databuild_fail("can't write " + path);
  }
}

void databuild_write_ppm(const std::string &path, const std::vector<unsigned char> &rgb,
                         int width, int height) {
  std::lock_guard<std::mutex> hold(databuild_write_lock);
  databuild_claim(path);
  if (rgb.size() != static_cast<size_t>(width) * height * 3 ||
      !image_write_ppm(path.c_str(), rgb.data(), width, height)) {
    databuild_fail("can't write " + path);
  }
}

void databuild_write_text(const std::string &path, const std::string &text) {
  std::lock_guard<std::mutex> hold(databuild_write_lock);
  databuild_claim(path);
  FILE *f = std::fopen(path.c_str(), "wb");
  bool ok = f && std::fwrite(text.data(), 1, text.size(), f) == text.size();
  if (f && std::fclose(f) != 0) ok = false;
  if (!ok) databuild_fail("can't write " + path);
}

void databuild_write_image(const std::string &path, const std::vector<unsigned char> &pixels,
                           int width, int height, int channels) {
  std::lock_guard<std::mutex> hold(databuild_write_lock);
  databuild_claim(path);
  if (pixels.size() != static_cast<size_t>(width) * height * channels ||
      !image_write_png(path.c_str(), pixels.data(), width, height, channels)) {
    databuild_fail("can't write " + path);
  }
}

void databuild_write_gray16(const std::string &path, const std::vector<uint16_t> &samples,
                            int width, int height) {
  std::lock_guard<std::mutex> hold(databuild_write_lock);
  databuild_claim(path);
  if (samples.size() != static_cast<size_t>(width) * height ||
      !image_write_png_gray16(path.c_str(), samples.data(), width, height)) {
    databuild_fail("can't write " + path);
  }
}

void databuild_write_pgm(const std::string &path, const std::vector<unsigned char> &grey,
                         int width, int height) {
  std::lock_guard<std::mutex> hold(databuild_write_lock);
  databuild_claim(path);
  if (grey.size() != static_cast<size_t>(width) * height ||
      !image_write_pgm(path.c_str(), grey.data(), width, height)) {
    databuild_fail("can't write " + path);
  }
}

void databuild_folder(const std::string &path) {
  std::lock_guard<std::mutex> hold(databuild_write_lock);
  std::error_code error;
  fs::create_directories(path, error);
  if (error) databuild_fail("can't create " + path + ": " + error.message());
}

void databuild_write_km(const std::string &path, const Mesh *model, int version) {
  std::lock_guard<std::mutex> hold(databuild_write_lock);
  databuild_claim(path);
  if (!model_write_km_file(path.c_str(), model, version, version == MODEL_KM2 ? "rider" : nullptr)) {
    databuild_fail("can't write " + path);
  }
}

// Files kept in the source folder, relative paths in byte order.
static std::vector<fs::path> databuild_sources(const fs::path &source) {
  std::vector<fs::path> files;
  std::error_code error;
  if (!fs::is_directory(source, error)) return files;
  for (fs::recursive_directory_iterator it(source, error), end; !error && it != end;
       it.increment(error)) {
    if (it->is_regular_file()) files.push_back(fs::relative(it->path(), source));
  }
  if (error) databuild_fail("can't list " + source.string() + ": " + error.message());
  std::sort(files.begin(), files.end(),
            [](const fs::path &a, const fs::path &b) { return a.generic_string() < b.generic_string(); });
  return files;
}

// The builder's own record inside the output folder: every file it wrote
// there, one relative path a line. A folder without it is not the
// builder's to empty.
static const char DATABUILD_MARKER[] = ".rutvale-databuild";

// Relative paths that stay inside the folder; anything else in a marker is
// not something the builder wrote.
static bool databuild_inside(const std::string &name) {
  if (name.empty() || name[0] == '/') return false;
  for (const fs::path &part : fs::path(name))
    if (part == ".." || part == ".") return false;
  return true;
}

// Empties the output folder so a member dropped from the builder never
// lingers in the archive: only what the builder wrote there last time, and
// only when that is all the folder holds. Refuses folders that hold the
// sources.
static void databuild_clear(const fs::path &out, const fs::path &source) {
  std::error_code error;
  fs::path o = fs::weakly_canonical(out, error), s = fs::weakly_canonical(source, error);
  std::string os = o.generic_string() + "/", ss = s.generic_string() + "/";
  if (ss.compare(0, os.size(), os) == 0 || os.compare(0, ss.size(), ss) == 0) {
    databuild_fail("the output folder " + out.string() + " overlaps the sources");
  }
  fs::create_directories(out, error);
  if (error) databuild_fail("can't create " + out.string() + ": " + error.message());
  if (fs::is_empty(out, error)) return;

  std::vector<std::string> written;
  FILE *marker = std::fopen((out / DATABUILD_MARKER).c_str(), "r");
  if (!marker) {
    databuild_fail("the output folder " + out.string() +
                   " holds files the builder did not write; give it an empty or new folder");
  }
  char line[4096];
  while (std::fgets(line, sizeof line, marker)) {
    std::string name = line;
    if (!name.empty() && name.back() == '\n') name.pop_back();
    if (!databuild_inside(name)) {
      std::fclose(marker);
      databuild_fail("the record " + (out / DATABUILD_MARKER).string() + " names " + name +
                     ", outside the output folder");
    }
    written.push_back(name);
  }
  std::fclose(marker);
  std::sort(written.begin(), written.end());

  // Everything there must be the builder's before anything goes.
  for (fs::recursive_directory_iterator it(out, error), end; !error && it != end;
       it.increment(error)) {
    if (it->is_directory(error) && !it->is_symlink(error)) continue;
    std::string name = fs::relative(it->path(), out).generic_string();
    if (name == DATABUILD_MARKER) continue;
    if (!std::binary_search(written.begin(), written.end(), name)) {
      databuild_fail("the output folder " + out.string() + " holds " + name +
                     ", which the builder did not write");
    }
  }
  if (error) databuild_fail("can't list " + out.string() + ": " + error.message());

  // The files, then the folders they leave empty, deepest first.
  std::vector<fs::path> folders;
  for (const std::string &name : written) {
    fs::remove(out / name, error);
    if (error) databuild_fail("can't remove " + (out / name).string() + ": " + error.message());
    for (fs::path up = fs::path(name).parent_path(); !up.empty(); up = up.parent_path())
      folders.push_back(out / up);
  }
  std::sort(folders.begin(), folders.end(), [](const fs::path &a, const fs::path &b) {
    return a.generic_string().size() > b.generic_string().size();
  });
  for (const fs::path &folder : folders)
    if (fs::is_directory(folder, error) && fs::is_empty(folder, error)) fs::remove(folder, error);
  fs::remove(out / DATABUILD_MARKER, error);
}

// Records every file now in the output folder, all of them this run's.
static void databuild_record(const fs::path &out) {
  std::vector<std::string> names;
  std::error_code error;
  for (fs::recursive_directory_iterator it(out, error), end; !error && it != end;
       it.increment(error)) {
    if (it->is_directory(error) && !it->is_symlink(error)) continue;
    names.push_back(fs::relative(it->path(), out).generic_string());
  }
  if (error) databuild_fail("can't list " + out.string() + ": " + error.message());
  std::sort(names.begin(), names.end());
  FILE *marker = std::fopen((out / DATABUILD_MARKER).c_str(), "w");
  bool ok = marker != nullptr;
  for (const std::string &name : names)
    if (ok && std::fprintf(marker, "%s\n", name.c_str()) < 0) ok = false;
  if (marker && std::fclose(marker) != 0) ok = false;
  if (!ok) databuild_fail("can't write " + (out / DATABUILD_MARKER).string());
}

int main(int argc, char **argv) {
  const char *report_path = nullptr;
  std::vector<const char *> folders;
  for (int i = 1; i < argc; i++) {
    if (std::strcmp(argv[i], "--report") == 0 && i + 1 < argc) {
      report_path = argv[++i];
    } else {
      folders.push_back(argv[i]);
    }
  }
  if (folders.size() != 2) {
    std::fprintf(stderr, "usage: rutvale_databuild SOURCE_DIR OUT_DIR [--report FILE]\n");
    return 2;
  }
  fs::path source = folders[0], out = folders[1];
  databuild_clear(out, source);

  for (const fs::path &file : databuild_sources(source)) {
    std::error_code error;
    fs::create_directories((out / file).parent_path(), error);
    fs::copy_file(source / file, out / file, fs::copy_options::overwrite_existing, error);
    if (error) databuild_fail("can't copy " + file.string() + ": " + error.message());
  }

  static_assert(TRACK_RECIPE_COUNT == 3, "a row of track jobs for every recipe");
  const size_t job_count = sizeof databuild_jobs / sizeof databuild_jobs[0];
  std::vector<std::string> reports(job_count);
  std::vector<std::thread> threads;
  std::string out_dir = out.string();
  for (size_t i = 0; i < job_count; i++) {
    threads.emplace_back([&, i] { databuild_jobs[i].run(out_dir, &reports[i]); });
  }
  for (std::thread &t : threads) t.join();
  roster_skins_check(out_dir);

  if (report_path) {
    FILE *f = std::fopen(report_path, "w");
    if (!f) databuild_fail(std::string("can't write ") + report_path);
    for (const std::string &r : reports) std::fputs(r.c_str(), f);
    std::fclose(f);
  }
  databuild_record(out);
  return 0;
}
