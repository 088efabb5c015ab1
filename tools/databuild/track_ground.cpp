// A generated track's folder: its ground, written from its course and the
// ground generated from it (tools/trackgen), its lighting, its name and its
// decals. The tile textures come from tile_images.cpp, the sky from
// sky_images.cpp; the track objects are written by their own job from the
// same course.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "terrain/lighting.h"
#include "terrain/shading.h"
#include "tools/databuild/canvas.h"
#include "tools/databuild/databuild.h"
#include "tools/trackgen/course.h"
#include "tools/trackgen/landform.h"
#include "tools/trackgen/tile_set.h"
#include "tools/trackgen/track_recipe.h"

namespace {

std::string format(const char *pattern, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char *pattern, ...) {
  char buffer[2048];
  va_list args;
  va_start(args, pattern);
  std::vsnprintf(buffer, sizeof buffer, pattern, args);
  va_end(args);
  return buffer;
}

// How each material grips, rolls and is thrown up. Dirt grips best and
// loses a little with speed; grass grips clearly less; mud least, and it
// drags the wheels.
struct MaterialFeel {
  float friction[3][2];  // {mu, speed ft/s}
  float roll[3][3];      // {a, b, speed ft/s}
  const char *roost[2];  // roost lines, null for none
};

const MaterialFeel material_feel[LAND_MATERIAL_COUNT] = {
    // dirt
    {{{1.20f, 1.0f}, {1.12f, 50.0f}, {1.02f, 120.0f}},
     {{3.0f, 10.0f, 1.0f}, {3.5f, 11.0f, 60.0f}, {4.0f, 12.0f, 120.0f}},
     {"count=10 dig=1 r=150 g=112 b=78", nullptr}},
    // grass
    {{{0.82f, 1.0f}, {0.74f, 50.0f}, {0.66f, 120.0f}},
     {{5.0f, 15.0f, 1.0f}, {5.5f, 16.0f, 60.0f}, {6.0f, 17.0f, 120.0f}},
     {"count=4 dig=0.4 size=0.2 r=96 g=118 b=58", nullptr}},
    // mud
    {{{0.58f, 1.0f}, {0.52f, 50.0f}, {0.46f, 120.0f}},
     {{14.0f, 36.0f, 1.0f}, {16.0f, 40.0f, 60.0f}, {18.0f, 44.0f, 120.0f}},
     {"splash=1 count=14 dig=1.5 size=0.3 vscale=0.6 r=82 g=62 b=44",
      "count=6 dig=1.2 drag=0.8 r=96 g=74 b=52"}},
    // loam: rides as dirt, a shade darker clods
    {{{1.20f, 1.0f}, {1.12f, 50.0f}, {1.02f, 120.0f}},
     {{3.0f, 10.0f, 1.0f}, {3.5f, 11.0f, 60.0f}, {4.0f, 12.0f, 120.0f}},
     {"count=10 dig=1 r=122 g=90 b=62", nullptr}},
};

// A transition tile rides like the material on most of its corners; with
// two each, like the first but for mud, which wins.
int tile_feel(const TileKind &k) {
  if (k.a == k.b) return k.a;
  int b_corners = 0;
  for (int bit = 1; bit <= 8; bit <<= 1) b_corners += (k.mask & bit) != 0;
  if (b_corners > 2) return k.b;
  if (b_corners == 2 && k.b == LAND_MUD) return k.b;
  return k.a;
}

std::string tileinfo_text(const char *folder) {
  std::string out;
  for (const TileKind &k : tile_set_default()) {
    const MaterialFeel &f = material_feel[tile_feel(k)];
    out += format("texture @%s/%s\n", folder, k.name.c_str());
    for (const auto &p : f.friction) out += format("friction %f %f\n", p[0], p[1]);
    for (const auto &p : f.roll) out += format("roll_resist %f %f %f\n", p[0], p[1], p[2]);
    for (const char *r : f.roost) {
      if (r) out += format("roost %s\n", r);
    }
    out += "addtile\n";
  }
  return out;
}

// The light of the track: written to its lighting file and baked into its
// shading, so the two agree.
Lighting track_lighting(const TrackLook &look) {
  Lighting l{};
  float length = std::sqrt(look.sun[0] * look.sun[0] + look.sun[1] * look.sun[1] + look.sun[2] * look.sun[2]);
  for (int c = 0; c < 3; c++) {
    l.sun_vector[c] = look.sun[c] / length;
    l.sun_color[c] = look.sun_color[c];
    l.ambient[c] = look.ambient[c];
    l.global_ambient[c] = look.global_ambient[c];
  }
  return l;
}

// The track's own sky images paint the sun where its sun vector points;
// the flare sits there too.
std::string lighting_text(const TrackRecipe &recipe) {
  const TrackLook &look = recipe.look;
  std::string out;
  auto vector = [&](const char *key, const float *v) {
    out += format("%s [ %f %f %f ]\n", key, v[0], v[1], v[2]);
  };
  vector("sun_vector", look.sun);
  vector("sun_color", look.sun_color);
  vector("ambient", look.ambient);
  vector("global_ambient", look.global_ambient);
  for (const char *face : {"n", "e", "s", "w", "u"}) out += format("sky_%s @%s/sky-%s.ppm\n", face, recipe.folder, face);
  out += format("sky_env @%s/sky-env.ppm\n", recipe.folder);
  // Elements along the line from the sun through the middle of the view:
  // the glow and star on the sun, rings and discs mirrored across.
  out += "flare_element [ 0.000000 1.000000 ] [ 1.000000 0.950000 0.820000 ] 0.450000 @flare-glow.png\n";
  out += "flare_element [ 0.000000 1.000000 ] [ 1.000000 0.980000 0.900000 ] 0.300000 @flare-star.png\n";
  out += "flare_element [ 0.000000 0.450000 ] [ 0.550000 0.700000 1.000000 ] 0.060000 @flare-disc.png\n";
  out += "flare_element [ 0.000000 -0.200000 ] [ 0.700000 1.000000 0.700000 ] 0.040000 @flare-disc.png\n";
  out += "flare_element [ 0.000000 -0.550000 ] [ 1.000000 0.800000 0.500000 ] 0.120000 @flare-ring.png\n";
  out += "flare_element [ 0.000000 -0.900000 ] [ 0.600000 0.750000 1.000000 ] 0.080000 @flare-disc.png\n";
  vector("flare_vector", look.sun);
  // A haze toward the horizon's colour.
  out += format("fog [ %f %f %f ] %f\n", look.fog[0], look.fog[1], look.fog[2], look.fog_density);
  return out;
}

std::string path(const std::string &out_dir, const TrackRecipe &recipe, const char *file) {
  return out_dir + "/" + recipe.folder + "/" + file;
}

}  // namespace

void track_ground_build(int track, const std::string &out_dir, std::string *) {
  const TrackRecipe &recipe = track_recipes[track];
  databuild_folder(out_dir + "/" + recipe.folder);
  const Landform &land = landform_of(track);
  int n = land.samples;
  databuild_write_text(path(out_dir, recipe, "terrain.hf"),
                       format("%d %f %f %f\n", land.log2_tiles, land.cell_size, land.min_height,
                              land.max_height));
  databuild_write_gray16(path(out_dir, recipe, "terrain.png"), land.levels, n, n);
  databuild_write_pgm(path(out_dir, recipe, "shadows.pgm"), land.light, n, n);
  // Shading baked by the program's own shading of a sample, with the shadow
  // as the loaded record holds it (the file holds light).
  std::vector<uint8_t> shadow(land.light.size()), shading(land.light.size() * 3);
  for (size_t k = 0; k < shadow.size(); k++) shadow[k] = static_cast<uint8_t>(255 - land.light[k]);
  Lighting light = track_lighting(recipe.look);
  terrain_shade_field(land.heights.data(), shadow.data(), n, land.cell_size, &light, shading.data());
  databuild_write_ppm(path(out_dir, recipe, "shadingx2.ppm"), shading, n, n);
  databuild_write_text(path(out_dir, recipe, "tilemap"),
                       std::string(land.tilemap.begin(), land.tilemap.end()));
  databuild_write_text(path(out_dir, recipe, "tileinfo"), tileinfo_text(recipe.folder));
  databuild_write_text(path(out_dir, recipe, "lighting"), lighting_text(recipe));
  databuild_write_text(path(out_dir, recipe, "desc"), std::string(recipe.display_name) + "\n");
}

// ---------------------------------------------------------------------------
// Decals: the start line, the finish line, arrows into the first turn and
// the track's emblem in the infield.
// ---------------------------------------------------------------------------

namespace {

Colour paint_white{0.97f, 0.97f, 0.94f, 1.0f};

// Chalk: white with a ragged, thinning edge.
std::vector<unsigned char> decal_line_image(int w, int h) {
  Canvas c = canvas_create(w, h, {1, 1, 1, 0});
  canvas_fill(
      &c, 0, 0, static_cast<float>(w), static_cast<float>(h),
      [&](float x, float y) {
        float ragged = 2.0f * (noise_fractal(x / 3.0f, y / 6.0f, 0x51u, 3, 0) - 0.5f);
        return std::fabs(x - w * 0.5f) - (w * 0.36f + ragged * w * 0.1f);
      },
      [&](float x, float y) {
        Colour k = paint_white;
        k.a = 0.75f + 0.25f * noise_fractal(x / 2.0f, y / 2.0f, 0x52u, 2, 0);
        return k;
      });
  return canvas_rgba(&c);
}

std::vector<unsigned char> decal_checker_image(int w, int h) {
  Canvas c = canvas_create(w, h, {1, 1, 1, 0});
  const int check = w / 2;
  canvas_fill(
      &c, 0, 0, static_cast<float>(w), static_cast<float>(h), [](float, float) { return -1.0f; },
      [&](float x, float y) {
        int ix = static_cast<int>(x) / check, iy = static_cast<int>(y) / check;
        float wear = 0.8f + 0.2f * noise_fractal(x / 4.0f, y / 4.0f, 0x53u, 2, 0);
        Colour k = (ix + iy) % 2 ? Colour{0.05f, 0.05f, 0.05f, wear} : Colour{0.97f, 0.97f, 0.95f, wear};
        return k;
      });
  return canvas_rgba(&c);
}

// An arrow pointing toward the texture's higher rows (the decal's own +z).
std::vector<unsigned char> decal_arrow_image(int w, int h) {
  Canvas c = canvas_create(w, h, {1, 1, 1, 0});
  float shaft[8] = {w * 0.38f, h * 0.06f, w * 0.62f, h * 0.06f,
                    w * 0.62f, h * 0.62f, w * 0.38f, h * 0.62f};
  float head[6] = {w * 0.08f, h * 0.58f, w * 0.92f, h * 0.58f, w * 0.5f, h * 0.96f};
  Colour k = paint_white;
  k.a = 0.9f;
  canvas_fill_convex(&c, shaft, 4, k);
  canvas_fill_convex(&c, head, 3, k);
  return canvas_rgba(&c);
}

// A rabbit's head in a ring.
std::vector<unsigned char> decal_emblem_image(int n) {
  Canvas c = canvas_create(n, n, {1, 1, 1, 0});
  Colour k = paint_white;
  k.a = 0.88f;
  float m = n * 0.5f;
  canvas_fill_ring(&c, m, m, n * 0.42f, n * 0.48f, k);
  // Head with two eyes left bare, and two long ears above it.
  float hx = m, hy = m + n * 0.10f, hr = n * 0.16f;
  float ex = n * 0.062f, ey = m + n * 0.07f, er = n * 0.024f;
  // One shape, so the paint is even where ears and head meet.
  canvas_fill(
      &c, 0, 0, static_cast<float>(n), static_cast<float>(n),
      [&](float x, float y) {
        float eyes = std::fmin(shape_circle(x, y, hx - ex, ey, er), shape_circle(x, y, hx + ex, ey, er));
        float best = std::fmax(shape_circle(x, y, hx, hy, hr), -eyes);
        for (float side : {-1.0f, 1.0f}) {
          // Ears: ellipses leaning outward a little.
          float cx = m + side * n * 0.085f, cy = m - n * 0.16f;
          float dx = x - cx, dy = y - cy;
          float a = -side * 0.22f;
          float rx = dx * std::cos(a) - dy * std::sin(a), ry = dx * std::sin(a) + dy * std::cos(a);
          float d = (std::hypot(rx / (n * 0.055f), ry / (n * 0.20f)) - 1.0f) * n * 0.055f;
          best = std::fmin(best, d);
        }
        return best;
      },
      [&](float, float) { return k; });
  return canvas_rgba(&c);
}

// A ridge of three peaks over a bar, in a ring.
std::vector<unsigned char> decal_peaks_image(int n) {
  Canvas c = canvas_create(n, n, {1, 1, 1, 0});
  Colour k = paint_white;
  k.a = 0.88f;
  float m = n * 0.5f;
  canvas_fill_ring(&c, m, m, n * 0.42f, n * 0.48f, k);
  const float peaks[3][3] = {{0.30f, 0.40f, 0.17f}, {0.50f, 0.26f, 0.22f}, {0.70f, 0.36f, 0.17f}};
  for (const auto &p : peaks) {
    float tri[6] = {n * (p[0] - p[2]), n * 0.64f, n * (p[0] + p[2]), n * 0.64f, n * p[0], n * p[1]};
    canvas_fill_convex(&c, tri, 3, k);
  }
  canvas_fill_bar(&c, n * 0.2f, n * 0.7f, n * 0.8f, n * 0.7f, n * 0.04f, k);
  return canvas_rgba(&c);
}

// A mill wheel: rim, hub and eight paddles, in a ring.
std::vector<unsigned char> decal_wheel_image(int n) {
  Canvas c = canvas_create(n, n, {1, 1, 1, 0});
  Colour k = paint_white;
  k.a = 0.88f;
  float m = n * 0.5f;
  canvas_fill_ring(&c, m, m, n * 0.42f, n * 0.48f, k);
  canvas_fill_ring(&c, m, m, n * 0.26f, n * 0.31f, k);
  canvas_fill_circle(&c, m, m, n * 0.06f, k);
  for (int i = 0; i < 8; i++) {
    float a = i * 0.785398f, ca = std::cos(a), sa = std::sin(a);
    canvas_fill_bar(&c, m + ca * n * 0.05f, m + sa * n * 0.05f, m + ca * n * 0.37f, m + sa * n * 0.37f,
                    n * 0.035f, k);
  }
  return canvas_rgba(&c);
}

// Angle whose own z axis (sin a, cos a) points along (dx, dz).
float decal_angle(float dx, float dz) { return std::atan2(dx, dz); }

}  // namespace

void track_decals_build(int track, const std::string &out_dir, std::string *) {
  const TrackRecipe &recipe = track_recipes[track];
  const char *folder = recipe.folder;
  databuild_folder(out_dir + "/" + folder);
  databuild_write_png(path(out_dir, recipe, "decal-line.png"), decal_line_image(32, 512), 32, 512);
  databuild_write_png(path(out_dir, recipe, "decal-checker.png"), decal_checker_image(64, 512), 64, 512);
  databuild_write_png(path(out_dir, recipe, "decal-arrow.png"), decal_arrow_image(128, 256), 128, 256);
  std::vector<unsigned char> emblem = recipe.look.emblem == 1   ? decal_peaks_image(256)
                                      : recipe.look.emblem == 2 ? decal_wheel_image(256)
                                                                : decal_emblem_image(256);
  databuild_write_png(path(out_dir, recipe, "decal-emblem.png"), emblem, 256, 256);

  const Course &course = course_of(track);
  std::string text;
  auto add = [&](float x, float z, float angle, float size, float aspect, const char *texture) {
    text += format("[%f %f] %f %f %f @%s/%s\n", x, z, angle, size, aspect, folder, texture);
  };
  // Lines run across the course: their own z axis is the rider's right.
  CoursePoint gate = course_at(course, course.gate_s + 3.0f);
  float line = 2.0f * course.pad_half_width - 4.0f;
  add(gate.x, gate.z, decal_angle(-gate.tz, gate.tx), line, 1.0f / line, "decal-line.png");
  CoursePoint finish = course_at(course, course.finish_s);
  float across = 2.0f * finish.half_width + 2.0f;
  add(finish.x, finish.z, decal_angle(-finish.tz, finish.tx), across, 5.0f / across,
      "decal-checker.png");
  // Arrows on the start straight's run-out, pointing the way.
  for (float s : {course.pad_s1 + 20.0f, course.pad_s1 + 40.0f}) {
    CoursePoint p = course_at(course, s);
    float off = p.half_width + 6.0f;
    for (float side : {-1.0f, 1.0f}) {
      add(p.x - p.tz * off * side, p.z + p.tx * off * side, decal_angle(p.tx, p.tz), 8.0f, 0.5f,
          "decal-arrow.png");
    }
  }
  // The emblem straddles lines of the decal grid (every 256 ft): the first
  // grid crossing in the infield well clear of the course.
  const float cell = COURSE_EXTENT / 8.0f;
  bool placed = false;
  for (int r = 0; r <= 3 && !placed; r++) {
    for (int b = 4 - r; b <= 4 + r && !placed; b++) {
      for (int a = 4 - r; a <= 4 + r && !placed; a++) {
        float x = a * cell, z = b * cell, s, lateral;
        if (course_nearest(course, x, z, 70.0f, &s, &lateral)) continue;
        add(x, z, 0.0f, 36.0f, 1.0f, "decal-emblem.png");
        placed = true;
      }
    }
  }
  if (!placed) {
    std::fprintf(stderr, "rutvale_databuild: no room for the emblem\n");
    std::exit(1);
  }
  databuild_write_text(path(out_dir, recipe, "decals"), text);
}
