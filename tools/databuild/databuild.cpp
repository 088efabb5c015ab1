// rutvale_databuild SOURCE_DIR OUT_DIR [--report FILE]
//
// Writes every member of the base archive into OUT_DIR (emptied first): the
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

namespace fs = std::filesystem;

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
};

// The image writers go through the program's streams and data layer, whose
// state is not meant for several threads: one write at a time.
static std::mutex databuild_write_lock;

[[noreturn]] static void databuild_fail(const std::string &what) {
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

// Empties the output folder so a member dropped from the builder never
// lingers in the archive. Refuses folders that hold the sources.
static void databuild_clear(const fs::path &out, const fs::path &source) {
  std::error_code error;
  fs::path o = fs::weakly_canonical(out, error), s = fs::weakly_canonical(source, error);
  std::string os = o.generic_string() + "/", ss = s.generic_string() + "/";
  if (ss.compare(0, os.size(), os) == 0 || os.compare(0, ss.size(), ss) == 0) {
    databuild_fail("the output folder " + out.string() + " overlaps the sources");
  }
  fs::create_directories(out, error);
  if (error) databuild_fail("can't create " + out.string() + ": " + error.message());
  for (const fs::directory_entry &entry : fs::directory_iterator(out, error)) {
    fs::remove_all(entry.path(), error);
    if (error) databuild_fail("can't clear " + entry.path().string() + ": " + error.message());
  }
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

  const size_t job_count = sizeof databuild_jobs / sizeof databuild_jobs[0];
  std::vector<std::string> reports(job_count);
  std::vector<std::thread> threads;
  std::string out_dir = out.string();
  for (size_t i = 0; i < job_count; i++) {
    threads.emplace_back([&, i] { databuild_jobs[i].run(out_dir, &reports[i]); });
  }
  for (std::thread &t : threads) t.join();

  if (report_path) {
    FILE *f = std::fopen(report_path, "w");
    if (!f) databuild_fail(std::string("can't write ") + report_path);
    for (const std::string &r : reports) std::fputs(r.c_str(), f);
    std::fclose(f);
  }
  return 0;
}
