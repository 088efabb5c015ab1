// The two wheels shared by every bike ("front_wheel.km", "rear_wheel.km",
// with coarser "_lod" levels) and their skins ("wheels.png",
// "wheels-alt1.png" and "wheels-alt2.png", each with its maps). A wheel is built round its axle (the model's origin,
// axis x): knobby tyre whose knobs reach the physics torus' outer radius,
// rim, spokes, hub, brake disc and, at the rear, the sprocket.
#include <cmath>

#include "gfx/model.h"
#include "tools/databuild/bike_rig.h"
#include "tools/databuild/databuild.h"
#include "tools/databuild/skin.h"
#include "tools/databuild/solid.h"

namespace {

const float PI = 3.14159265358979f;
const int ATLAS = 256;
const AtlasRect WHEEL_CARCASS = {0, 0, 128, 128};
const AtlasRect WHEEL_KNOB = {128, 0, 256, 64};
const AtlasRect WHEEL_RIM = {128, 64, 256, 128};
const AtlasRect WHEEL_HUB = {0, 128, 64, 192};
const AtlasRect WHEEL_SPOKE = {64, 128, 128, 192};
const AtlasRect WHEEL_DISC = {128, 128, 192, 192};
const AtlasRect WHEEL_SPROCKET = {192, 128, 256, 192};
const AtlasRect WHEEL_AXLE = {0, 192, 64, 256};

struct WheelDetail {
  int stations, outline, knob_rows, spokes;
};
const WheelDetail WHEEL_DETAILS[] = {{18, 6, 16, 8}, {12, 6, 0, 0}, {8, 4, 0, 0}};

// A ring of stations round the axle, each holding an outline in the
// (x, radial) plane; the first station is repeated to close the ring.
void wheel_ring(SolidMesh *mesh, int stations, const std::function<Outline(int)> &outline,
                float centre_x, const SolidPaint &paint) {
  std::vector<Station> ring;
  for (int k = 0; k <= stations; k++) {
    float a = 2 * PI * (k % stations) / stations;
    V3 radial = {0, std::cos(a), std::sin(a)};
    ring.push_back({{centre_x, 0, 0}, {1, 0, 0}, radial, outline(k % stations)});
  }
  solid_sweep(mesh, ring, paint, CAPS_NONE);
}

void wheel_build(const std::string &path, bool rear, const WheelDetail &d) {
  const float R = rear ? rig::rear_torus_radius : rig::front_torus_radius;
  const float r = rig::tyre_radius;
  const float knob = d.knob_rows ? 0.05f : 0.0f;
  const float width = rear ? 0.25f : 0.20f;  // half width of the tyre
  const float carcass = r - knob;            // radial half height
  SolidMesh plain, chrome;
  plain.shininess = 12;
  plain.specular[0] = plain.specular[1] = plain.specular[2] = 0.25f;

  // Tyre carcass: an ellipse round the torus' centre circle.
  wheel_ring(&plain, d.stations,
             [&](int) {
               Outline o = outline_circle(d.outline, width, carcass);
               for (auto &q : o) q.second += R;
               return o;
             },
             0, paint_wrap(WHEEL_CARCASS, ATLAS));
  // Knobs: rows of one centre block and two shoulder blocks in turn, each
  // rising from inside the carcass to the outer radius.
  for (int i = 0; i < d.knob_rows; i++) {
    float a = 2 * PI * (i + 0.5f) / d.knob_rows;
    V3 radial = {0, std::cos(a), std::sin(a)}, tangent = {0, -std::sin(a), std::cos(a)};
    float pitch = 2 * PI * R / d.knob_rows;
    std::vector<float> xs = i % 2 ? std::vector<float>{-width * 0.62f, width * 0.62f} : std::vector<float>{0.0f};
    for (float x : xs) {
      float e = x / width;
      float surface = R + carcass * std::sqrt(1 - e * e);
      float top = x == 0 ? R + r : R + r - 0.03f;
      float hx = x == 0 ? 0.075f : 0.055f, ht = pitch * 0.24f;
      Station bottom = {radial * (surface - 0.02f) + V3{x, 0, 0}, {1, 0, 0}, tangent,
                        outline_round_rect(hx, ht, 0, 1)};
      Station upper = {radial * top + V3{x * 1.04f, 0, 0}, {1, 0, 0}, tangent,
                       outline_round_rect(hx * 0.85f, ht * 0.85f, 0, 1)};
      solid_sweep(&plain, {bottom, upper}, paint_wrap(WHEEL_KNOB, ATLAS));
    }
  }
  // Rim: a channel just inside the tyre's bead.
  const float rim = R - carcass + 0.015f;
  wheel_ring(&plain, d.stations * 2 / 3,
             [&](int) {
               Outline o = outline_round_rect(width * 0.72f, 0.045f, 0.02f, 1);
               for (auto &q : o) q.second += rim;
               return o;
             },
             0, paint_wrap(WHEEL_RIM, ATLAS));
  // Hub with its flanges, and the axle through it.
  const int hub_sides = d.spokes ? 6 : 5;
  solid_lathe(&plain, {0, 0, 0}, {1, 0, 0},
              {{0.07f, -0.26f}, {0.17f, -0.17f}, {0.17f, -0.12f}, {0.09f, 0.0f}, {0.17f, 0.12f},
               {0.17f, 0.17f}, {0.07f, 0.26f}},
              hub_sides, paint_wrap(WHEEL_HUB, ATLAS));
  solid_tube(&plain, {{-0.32f, 0, 0}, {0, 0, 0}, {0.32f, 0, 0}}, {0.035f, 0.035f, 0.035f}, 4, {0, 1, 0},
             paint_wrap(WHEEL_AXLE, ATLAS));
  // Spokes cross from each flange to the rim, half of them per side.
  SolidMesh spokes;
  for (int i = 0; i < d.spokes; i++) {
    float side = i % 2 ? 1.0f : -1.0f;
    float a = 2 * PI * i / d.spokes;
    float b = a + (i % 4 < 2 ? 0.45f : -0.45f);
    V3 hub = {side * 0.145f, 0.16f * std::cos(a), 0.16f * std::sin(a)};
    V3 out = {side * 0.06f, (rim - 0.03f) * std::cos(b), (rim - 0.03f) * std::sin(b)};
    solid_tube(&spokes, {hub, out}, {0.014f, 0.014f}, 3, {1, 0, 0}, paint_wrap(WHEEL_SPOKE, ATLAS));
  }
  plain.vertices.insert(plain.vertices.end(), spokes.vertices.begin(), spokes.vertices.end());
  {
    int base = (int)plain.vertices.size() - (int)spokes.vertices.size();
    for (int t : spokes.triangles) plain.triangles.push_back(base + t);
  }
  // Brake disc (front left, rear right) and the rear sprocket (left).
  const float disc_x = rear ? 0.23f : -0.22f, disc_out = rear ? 0.38f : 0.44f;
  wheel_ring(&plain, d.stations / 2,
             [&](int) {
               Outline o = outline_round_rect(0.012f, (disc_out - 0.2f) * 0.5f, 0.0f, 1);
               for (auto &q : o) q.second += (disc_out + 0.2f) * 0.5f;
               return o;
             },
             disc_x, paint_wrap(WHEEL_DISC, ATLAS));
  if (rear) {
    int teeth = 8;
    wheel_ring(&plain, teeth,
               [&](int k) {
                 float outer = k % 2 ? 0.43f : 0.405f;
                 Outline o = outline_round_rect(0.014f, (outer - 0.19f) * 0.5f, 0.0f, 1);
                 for (auto &q : o) q.second += (outer + 0.19f) * 0.5f;
                 return o;
               },
               -0.2f, paint_wrap(WHEEL_SPROCKET, ATLAS));
  }
  // The spokes and the disc shine with the sky in the reflective pass.
  chrome = spokes;
  chrome.shininess = MODEL_REFLECTIVE_SHININESS;
  chrome.intensity = 0.35f;
  chrome.specular[0] = chrome.specular[1] = chrome.specular[2] = 1.0f;
  if (chrome.vertices.empty()) {
    solid_write(path, {&plain});
  } else {
    solid_write(path, {&plain, &chrome});
  }
}

// Rubber with faint moulded rings, knobs a shade lighter, and the metal.
void wheel_skin(const std::string &out_dir, const std::string &name, Colour rim_colour,
                Colour hub_colour, bool maps) {
  std::vector<SkinRegion> regions = {
      {WHEEL_CARCASS,
       [](float s, float t, SkinTexel *x) {
         float grain = noise_fractal(s * 64, t * 64, 0x7712, 2, 64);
         // t runs round the tyre's section: the sidewalls near t = 0 and
         // 0.5 carry a moulded lettering band.
         float band = std::fabs(std::fmod(t * 2.0f + 1.0f, 1.0f) - 0.5f);
         float letters = band < 0.07f && noise_hash((int)(s * 96), (int)(t * 40), 0x51) > 0.45f ? 1.0f : 0.0f;
         float v = 0.10f + 0.03f * grain + 0.09f * letters;
         *x = {rgb(v, v, v * 1.02f), letters * 1.5f + grain, 0.12f};
       }},
      {WHEEL_KNOB,
       [](float s, float t, SkinTexel *x) {
         float grain = noise_fractal(s * 32, t * 16, 0x7713, 2, 32);
         float edge = std::min(std::min(s, 1 - s), std::min(t, 1 - t));
         float v = 0.14f + 0.04f * grain + (edge < 0.08f ? 0.03f : 0.0f);
         *x = {rgb(v * 1.02f, v, v * 0.96f), edge < 0.08f ? 0.0f : 2.0f, 0.1f};
       }},
      {WHEEL_RIM,
       [rim_colour](float s, float t, SkinTexel *x) {
         float brush = noise_fractal(s * 128, t * 4, 0x7714, 2, 128);
         float k = 0.85f + 0.2f * brush + 0.15f * std::sin(t * PI);
         *x = {shade(rim_colour, k), 0, 0.8f};
       }},
      {WHEEL_HUB,
       [hub_colour](float s, float t, SkinTexel *x) {
         float k = 0.8f + 0.25f * std::sin(t * PI) + 0.05f * noise_fractal(s * 32, t * 32, 0x7715, 2, 32);
         *x = {shade(hub_colour, k), 0, 0.7f};
       }},
      {WHEEL_SPOKE, [](float, float t, SkinTexel *x) {
         float k = 0.55f + 0.35f * std::sin(t * PI);
         *x = {rgb(k, k, k * 1.03f), 0, 0.9f};
       }},
      {WHEEL_DISC,
       [](float s, float t, SkinTexel *x) {
         // Drilled holes in rows across the braking band.
         float holes = std::fabs(std::sin(s * 40 * PI)) * std::fabs(std::sin(t * 3 * PI)) > 0.85f ? 1.0f : 0.0f;
         float k = 0.62f + 0.08f * noise_fractal(s * 64, t * 8, 0x7716, 2, 64) - 0.45f * holes;
         *x = {rgb(k, k, k), -holes * 2, 0.8f};
       }},
      {WHEEL_SPROCKET,
       [](float s, float t, SkinTexel *x) {
         float k = 0.75f + 0.15f * std::sin(t * PI) + 0.05f * noise_fractal(s * 16, t * 16, 0x7717, 2, 16);
         *x = {rgb(k * 0.95f, k * 0.82f, k * 0.45f), 0, 0.7f};
       }},
      {WHEEL_AXLE, [](float, float t, SkinTexel *x) {
         float k = 0.45f + 0.3f * std::sin(t * PI);
         *x = {rgb(k, k, k), 0, 0.9f};
       }},
  };
  skin_write(out_dir, name, ATLAS, regions, maps);
}

}  // namespace

void wheel_parts_build(const std::string &out_dir, std::string *) {
  const BikeModel &model = rig::model();
  const std::string front = rig::member_name(model.front_wheel_model_path, ".km");
  const std::string rear = rig::member_name(model.rear_wheel_model_path, ".km");
  const char *const levels[] = {"", "_lod5", "_lod7"};
  for (int level = 0; level < 3; level++) {
    wheel_build(out_dir + "/" + front + levels[level] + ".km", false, WHEEL_DETAILS[level]);
    wheel_build(out_dir + "/" + rear + levels[level] + ".km", true, WHEEL_DETAILS[level]);
  }
  const std::string skin = rig::member_name(model.wheel_texture_path, ".png");
  wheel_skin(out_dir, skin, rgb(0.14f, 0.14f, 0.15f), rgb(0.72f, 0.72f, 0.74f), true);
  wheel_skin(out_dir, skin + "-alt1", rgb(0.85f, 0.66f, 0.22f), rgb(0.2f, 0.32f, 0.7f), true);
  wheel_skin(out_dir, skin + "-alt2", rgb(0.75f, 0.08f, 0.08f), rgb(0.1f, 0.1f, 0.11f), true);
}
