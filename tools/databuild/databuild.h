// The data-set builder: every member of the base archive is made by one of
// these jobs from code (and the few files kept under data/). Jobs are
// independent, run in parallel and each writes only its own members, so the
// output does not depend on their order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A job writes its members into `out_dir` and may add lines to its report
// (a text the tests read back: the font cells as laid out).
struct BuildJob {
  const char *name;
  void (*run)(const std::string &out_dir, std::string *report);
};

// Writes one image member; ends the builder with a message on failure.
void databuild_write_png(const std::string &path, const std::vector<unsigned char> &rgba,
                         int width, int height);
void databuild_write_ppm(const std::string &path, const std::vector<unsigned char> &rgb,
                         int width, int height);
// 8-bit PNG of 1 to 4 channels, rows top first.
void databuild_write_image(const std::string &path, const std::vector<unsigned char> &pixels,
                           int width, int height, int channels);
void databuild_write_gray16(const std::string &path, const std::vector<uint16_t> &samples,
                            int width, int height);
void databuild_write_pgm(const std::string &path, const std::vector<unsigned char> &grey,
                         int width, int height);
// Writes one text member (shapes and the like), or any other bytes.
void databuild_write_text(const std::string &path, const std::string &text);
// Creates a folder of members (jobs may share one).
void databuild_folder(const std::string &path);
// Writes one model member in the ".km" form of the given version.
struct Mesh;
void databuild_write_km(const std::string &path, const Mesh *model, int version);
[[noreturn]] void databuild_fail(const std::string &what);

void font_images_build(const std::string &out_dir, std::string *report);
void numbers_images_build(const std::string &out_dir, std::string *report);
void tach_image_build(const std::string &out_dir, std::string *report);
void shifter_image_build(const std::string &out_dir, std::string *report);
void pitboard_image_build(const std::string &out_dir, std::string *report);
void title_image_build(const std::string &out_dir, std::string *report);
void sky_faces_build(const std::string &out_dir, std::string *report);
void sky_env_build(const std::string &out_dir, std::string *report);
void roost_image_build(const std::string &out_dir, std::string *report);
void flare_images_build(const std::string &out_dir, std::string *report);
void bike_parts_build(const std::string &out_dir, std::string *report);
void bike_skins_build(const std::string &out_dir, std::string *report);
void wheel_parts_build(const std::string &out_dir, std::string *report);
void rider_parts_build(const std::string &out_dir, std::string *report);
void rider_skins_build(const std::string &out_dir, std::string *report);
void collision_shapes_build(const std::string &out_dir, std::string *report);
// The generated tracks, by recipe index: tiles, ground, decals, objects
// and sky of each track folder.
void tile_images_build(int track, const std::string &out_dir, std::string *report);
void track_ground_build(int track, const std::string &out_dir, std::string *report);
void track_decals_build(int track, const std::string &out_dir, std::string *report);
void track_layout_build(int track, const std::string &out_dir, std::string *report);
void track_sky_build(int track, const std::string &out_dir, std::string *report);
void series_file_build(const std::string &out_dir, std::string *report);
void track_props_build(const std::string &out_dir, std::string *report);
void pipe_descriptions_build(const std::string &out_dir, std::string *report);
// After the jobs: every skin the computer riders' roster names was made.
void roster_skins_check(const std::string &out_dir);
