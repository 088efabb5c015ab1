// A generated track's object files: "timing_gates", "statues",
// "billboards" and "flaggers" as the placement on its course gives them, and
// "map.png", the course seen from above for the heads-up map.
#include <algorithm>
#include <cmath>
#include <string>

#include "tools/databuild/canvas.h"
#include "tools/databuild/databuild.h"
#include "tools/trackgen/landform.h"
#include "tools/trackgen/track_objects.h"

namespace {

// World x to the right, z down; the field fills the picture.
void course_map(const Course &course, const std::string &path) {
  const int n = 256;
  const float scale = n / COURSE_EXTENT;
  Canvas c = canvas_create(n, n, {0, 0, 0, 0});
  // A dark rim under a light line, so the line reads over any ground.
  for (int pass = 0; pass < 2; pass++) {
    for (size_t k = 0; k < course.line.size(); k += 2) {
      const CoursePoint &p = course.line[k];
      float r = std::max(1.6f, p.half_width * scale) + (pass == 0 ? 1.4f : 0.0f);
      Colour colour = pass == 0 ? Colour{0.05f, 0.05f, 0.05f, 0.85f} : Colour{0.96f, 0.92f, 0.82f, 1};
      canvas_fill_circle(&c, p.x * scale, p.z * scale, r, colour);
    }
  }
  // The finish line across the course.
  CoursePoint f = course_at(course, course.finish_s);
  float hw = f.half_width * scale + 2.0f;
  canvas_fill_bar(&c, (f.x + f.tz * hw / scale) * scale, (f.z - f.tx * hw / scale) * scale,
                  (f.x - f.tz * hw / scale) * scale, (f.z + f.tx * hw / scale) * scale, 1.5f,
                  {0.85f, 0.1f, 0.1f, 1});
  databuild_write_png(path, canvas_rgba(&c), n, n);
}

}  // namespace

void track_layout_build(int track, const std::string &out_dir, std::string *) {
  const TrackObjects &objects = track_objects_of(track);
  std::string dir = out_dir + "/" + track_recipes[track].folder + "/";
  databuild_folder(dir);
  const Landform &land = landform_of(track);
  auto ground = [&land](float x, float z) { return landform_height_at(land, x, z); };
  databuild_write_text(dir + "timing_gates", track_objects_timing_gates(objects, ground));
  databuild_write_text(dir + "statues", track_objects_statues(objects));
  databuild_write_text(dir + "billboards", track_objects_billboards(objects));
  databuild_write_text(dir + "flaggers", track_objects_flaggers(objects));
  course_map(course_of(track), dir + "map.png");
}
