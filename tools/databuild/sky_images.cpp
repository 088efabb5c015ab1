// The skies: five faces of the sky box and the angular environment map,
// all painted from one function of the view direction, so faces meet
// without seams and chrome reflects the same sky. The default sky (for a
// track without a lighting file of its own) has its sun disc where the
// default sun direction (1, 1, 1) leaves the box, near white, as the
// lens-flare test reads it back; each generated track has a sky of its own
// in its folder, in its colours, with the sun where its lighting file puts
// it.
#include <cmath>

#include "gfx/sky_faces.h"
#include "tools/databuild/canvas.h"
#include "tools/databuild/databuild.h"
#include "tools/trackgen/track_recipe.h"

enum {
  SKY_FACE_SIZE = 512,
  SKY_ENV_SIZE = 256,
};

static const float sky_pi = 3.14159265358979f;
static const float sky_sun_radius = 0.040f;  // radians

struct SkyRgb {
  float r, g, b;
};

static SkyRgb sky_mix(SkyRgb a, SkyRgb b, float t) {
  return {mix(a.r, b.r, t), mix(a.g, b.g, t), mix(a.b, b.b, t)};
}

// Height of a ridge line above the horizon (radians) at an azimuth, from
// noise that wraps once around the horizon.
static float sky_ridge(float azimuth, uint32_t seed, float base, float amplitude, int period) {
  float x = (azimuth / (2.0f * sky_pi) + 0.5f) * period;
  return base + amplitude * (noise_fractal(x, 0.5f, seed, 5, period) - 0.3f);
}

// The default sky's colours.
static const SkyLook sky_default_look = {
    {0.16f, 0.36f, 0.76f}, {0.72f, 0.83f, 0.95f}, {0.50f, 0.57f, 0.52f}, {0.30f, 0.32f, 0.22f},
    {1.0f, 0.88f, 0.62f},  {0.58f, 0.66f, 0.74f}, {0.40f, 0.48f, 0.40f}, 0.5f};
static const float sky_default_sun[3] = {0.57735027f, 0.57735027f, 0.57735027f};

static SkyRgb sky_rgb(const float *c) { return {c[0], c[1], c[2]}; }

// `pixel` is the angle one texel spans, for the width of the edges; `sun`
// is a unit vector.
static SkyRgb sky_colour(const float direction[3], float pixel, const SkyLook &look,
                         const float sun[3]) {
  float length = std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] +
                           direction[2] * direction[2]);
  float x = direction[0] / length, y = direction[1] / length, z = direction[2] / length;
  float sun_cos = x * sun[0] + y * sun[1] + z * sun[2];
  float sun_angle = std::acos(std::fmax(-1.0f, std::fmin(1.0f, sun_cos)));
  float elevation = std::asin(std::fmax(-1.0f, std::fmin(1.0f, y)));
  float azimuth = std::atan2(x, -z);

  const SkyRgb zenith = sky_rgb(look.zenith), horizon = sky_rgb(look.horizon);
  const SkyRgb haze = sky_rgb(look.haze), ground = sky_rgb(look.ground);
  SkyRgb c;
  if (y >= 0.0f) {
    c = sky_mix(horizon, zenith, std::pow(smooth_step(0.0f, 1.0f, y), 0.55f));
  } else {
    c = sky_mix(haze, ground, smooth_step(0.0f, 0.25f, -y));
  }

  // Warm light around the sun, wider and fainter toward the horizon.
  float glow = 0.30f * std::exp(-sun_angle * sun_angle / (2.0f * 0.22f * 0.22f)) +
               0.45f * std::exp(-sun_angle / 0.045f);
  c.r += glow * look.glow[0];
  c.g += glow * look.glow[1];
  c.b += glow * look.glow[2];

  // Clouds on a plane above the track, thinning out toward the horizon and
  // kept off the sun so its disc stays clear.
  if (y > 0.0f) {
    float px = x / (y + 0.12f) * 1.6f, pz = z / (y + 0.12f) * 1.6f;
    float n = noise_fractal(px + 11.3f, pz - 4.7f, 0x5C1D, 6, 0);
    float cover = 0.28f * (look.clouds - 0.5f);
    float density = smooth_step(0.50f - cover, 0.78f - cover, n) * smooth_step(0.01f, 0.20f, y);
    density *= smooth_step(sky_sun_radius * 1.5f, sky_sun_radius * 4.0f, sun_angle);
    float shade = noise_fractal(px * 2.0f - 3.1f, pz * 2.0f + 8.2f, 0xC10D, 4, 0);
    SkyRgb lit{1.0f, 0.98f, 0.95f}, dark{0.68f, 0.71f, 0.78f};
    SkyRgb cloud = sky_mix(dark, lit, clamp01(0.35f + shade * 0.9f - density * 0.3f));
    float rim = 0.35f * std::exp(-sun_angle / 0.35f);
    cloud.r += rim;
    cloud.g += rim * 0.9f;
    cloud.b += rim * 0.7f;
    c = sky_mix(c, cloud, density * 0.92f);
  }

  // Two ridges of distant hills, the far one paler in the haze.
  float edge = pixel * 1.2f;
  float far_ridge = sky_ridge(azimuth, 0x41F7, 0.050f, 0.14f, 12);
  float near_ridge = sky_ridge(azimuth + 1.3f, 0x17A3, 0.020f, 0.09f, 20);
  float far_cover = smooth_step(-edge, edge, far_ridge - elevation);
  float near_cover = smooth_step(-edge, edge, near_ridge - elevation);
  float far_depth = clamp01((far_ridge - elevation) / 0.08f);
  SkyRgb far_top = sky_rgb(look.far_hill);
  SkyRgb far_hill = sky_mix(far_top, SkyRgb{far_top.r * 0.8f, far_top.g * 0.83f, far_top.b * 0.81f}, far_depth);
  float near_depth = clamp01((near_ridge - elevation) / 0.06f);
  float grain = noise_fractal(azimuth * 60.0f, elevation * 60.0f, 0x7EE5, 3, 0);
  SkyRgb near_top = sky_rgb(look.near_hill);
  SkyRgb near_hill = sky_mix(near_top, SkyRgb{near_top.r * 0.7f, near_top.g * 0.75f, near_top.b * 0.65f}, near_depth);
  near_hill = sky_mix(near_hill, SkyRgb{near_top.r * 0.55f, near_top.g * 0.62f, near_top.b * 0.5f}, grain * 0.5f);
  // Under the horizon the hills fade into the haze over the plain.
  near_hill = sky_mix(near_hill, sky_mix(haze, ground, smooth_step(0.0f, 0.25f, -y)),
                      smooth_step(0.0f, -0.06f, elevation));
  c = sky_mix(c, far_hill, far_cover);
  c = sky_mix(c, near_hill, near_cover);

  // The disc itself, above everything.
  float disc = smooth_step(sky_sun_radius + pixel, sky_sun_radius - pixel, sun_angle);
  c = sky_mix(c, SkyRgb{1.0f, 1.0f, 0.96f}, disc);
  return c;
}

static void sky_store(std::vector<unsigned char> *rgb, size_t i, SkyRgb c) {
  (*rgb)[i * 3] = static_cast<unsigned char>(std::lround(clamp01(c.r) * 255.0f));
  (*rgb)[i * 3 + 1] = static_cast<unsigned char>(std::lround(clamp01(c.g) * 255.0f));
  (*rgb)[i * 3 + 2] = static_cast<unsigned char>(std::lround(clamp01(c.b) * 255.0f));
}

static void sky_faces_write(const std::string &prefix, const SkyLook &look, const float sun[3]) {
  static const char *const names[SKY_FACE_COUNT] = {"sky-n.ppm", "sky-e.ppm", "sky-s.ppm",
                                                     "sky-w.ppm", "sky-u.ppm"};
  const int n = SKY_FACE_SIZE;
  const float pixel = (sky_pi / 2.0f) / n;
  for (int face = 0; face < SKY_FACE_COUNT; face++) {
    std::vector<unsigned char> rgb(static_cast<size_t>(n) * n * 3);
    for (int j = 0; j < n; j++) {
      float v = sky_face_coordinate((j + 0.5f) / n);
      for (int i = 0; i < n; i++) {
        float u = sky_face_coordinate((i + 0.5f) / n);
        float d[3];
        sky_face_direction(face, u, v, d);
        sky_store(&rgb, static_cast<size_t>(j) * n + i, sky_colour(d, pixel, look, sun));
      }
    }
    databuild_write_ppm(prefix + names[face], rgb, n, n);
  }
}

static void sky_env_write(const std::string &path, const SkyLook &look, const float sun[3]) {
  const int n = SKY_ENV_SIZE;
  const float pixel = 2.0f * sky_pi / n;
  std::vector<unsigned char> rgb(static_cast<size_t>(n) * n * 3);
  for (int j = 0; j < n; j++) {
    for (int i = 0; i < n; i++) {
      // s along world x, t along world z; the distance from the centre is
      // the angle from straight up over 2 pi, the rim straight down.
      float dx = (i + 0.5f) / n - 0.5f, dz = (j + 0.5f) / n - 0.5f;
      float r = std::hypot(dx, dz);
      float theta = std::fmin(r, 0.5f) * 2.0f * sky_pi;
      float d[3] = {std::sin(theta) * dx / r, std::cos(theta), std::sin(theta) * dz / r};
      sky_store(&rgb, static_cast<size_t>(j) * n + i, sky_colour(d, pixel, look, sun));
    }
  }
  databuild_write_ppm(path, rgb, n, n);
}

void sky_faces_build(const std::string &out_dir, std::string *) {
  sky_faces_write(out_dir + "/", sky_default_look, sky_default_sun);
}

void sky_env_build(const std::string &out_dir, std::string *) {
  sky_env_write(out_dir + "/sky-env.ppm", sky_default_look, sky_default_sun);
}

void track_sky_build(int track, const std::string &out_dir, std::string *) {
  const TrackRecipe &recipe = track_recipes[track];
  const float *s = recipe.look.sun;
  float l = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
  float sun[3] = {s[0] / l, s[1] / l, s[2] / l};
  std::string folder = out_dir + "/" + recipe.folder;
  databuild_folder(folder);
  sky_faces_write(folder + "/", recipe.look.sky, sun);
  sky_env_write(folder + "/sky-env.ppm", recipe.look.sky, sun);
}
