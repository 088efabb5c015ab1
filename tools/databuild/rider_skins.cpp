// Riding gear and helmet skins: "rider_body.png" and "rider_head.png" with
// their normal and specular maps, and the alternates "rider_body-alt1.png"
// .. "-alt3.png" and "rider_head-alt1.png" .. "-alt3.png" in the same
// layouts with maps of their own, which the skin lists offer and the
// computer riders wear.
#include <cmath>

#include "tools/databuild/bike_rig.h"
#include "tools/databuild/databuild.h"
#include "tools/databuild/rider_atlas.h"
#include "tools/databuild/skin.h"

namespace {

using namespace rider_atlas;

struct Gear {
  Colour jersey, trim, pants, boots, gloves;
};
struct Helmet {
  Colour shell, stripe, chin, peak, goggles;
};

float band(float d, float half) { return clamp01((half - std::fabs(d)) * 80.0f + 0.5f); }

float fabric(float s, float t, uint32_t seed) { return noise_fractal(s * 96, t * 96, seed, 2, 96); }

std::vector<SkinRegion> gear_regions(const Gear &g) {
  return {
      // Torso: u runs from the seat (0) to the collar (1); v round it from
      // the right side (0) over the chest (0.25), the left (0.5) and the
      // back (0.75). Below the belt it is the pants.
      {JERSEY,
       [g](float s, float t, SkinTexel *x) {
         float weave = fabric(s, t, 0x4401);
         if (s < 0.3f) {
           float belt = band(s - 0.28f, 0.025f);
           *x = {colour_mix(shade(g.pants, 0.9f + 0.1f * weave), g.trim, belt), weave + belt, 0.15f};
           return;
         }
         // Side panels in the trim colour, a chest band and a collar rim.
         float side_panel = std::max(band(t - 0.0f, 0.06f), std::max(band(t - 0.5f, 0.06f), band(t - 1.0f, 0.06f)));
         float chest = band(t - 0.25f, 0.12f) * band(s - 0.68f, 0.06f);
         float collar = s > 0.94f ? 1.0f : 0.0f;
         Colour c = colour_mix(g.jersey, g.trim, clamp01(side_panel + chest + collar));
         *x = {shade(c, 0.88f + 0.12f * weave), weave, 0.15f};
       }},
      {SLEEVE,
       [g](float s, float t, SkinTexel *x) {
         float weave = fabric(s, t, 0x4402);
         float stripe = band(s - 0.35f, 0.04f) + band(t - 0.25f, 0.05f);
         float cuff = s > 0.9f ? 1.0f : 0.0f;
         Colour c = colour_mix(g.jersey, g.trim, clamp01(stripe + cuff));
         *x = {shade(c, 0.88f + 0.12f * weave), weave, 0.15f};
       }},
      {GLOVE,
       [g](float s, float t, SkinTexel *x) {
         float knuckle = band(s - 0.6f, 0.08f) * band(t - 0.25f, 0.2f);
         *x = {colour_mix(g.gloves, g.trim, knuckle), knuckle * 2, 0.2f};
       }},
      {COLLAR, [g](float, float, SkinTexel *x) { *x = {g.trim, 0, 0.2f}; }},
      {PANTS,
       [g](float s, float t, SkinTexel *x) {
         // u from the hip (0) to the knee and on down the shin.
         float weave = fabric(s, t, 0x4403);
         float stripe = band(t - 0.5f, 0.07f);
         float knee = s > 0.78f && s < 0.98f ? band(t - 0.25f, 0.15f) : 0.0f;
         Colour c = colour_mix(g.pants, g.trim, clamp01(stripe));
         c = colour_mix(c, rgb(0.12f, 0.12f, 0.13f), knee);
         *x = {shade(c, 0.88f + 0.12f * weave), weave + knee * 2, 0.15f};
       }},
      {BOOT,
       [g](float s, float t, SkinTexel *x) {
         // Shaft: buckles across it and a heat shield inside.
         float buckle = (band(s - 0.25f, 0.03f) + band(s - 0.5f, 0.03f) + band(s - 0.75f, 0.03f)) * band(t - 0.25f, 0.12f);
         float shield = band(t - 0.5f, 0.1f);
         Colour c = colour_mix(g.boots, rgb(0.15f, 0.15f, 0.16f), shield * 0.7f);
         c = colour_mix(c, rgb(0.75f, 0.75f, 0.78f), clamp01(buckle));
         *x = {c, buckle * 3, 0.3f + 0.5f * buckle};
       }},
      {BOOT_FOOT,
       [g](float s, float t, SkinTexel *x) {
         float sole = t > 0.7f ? 1.0f : 0.0f;
         float toe = s > 0.8f ? 0.5f : 0.0f;
         Colour c = colour_mix(g.boots, rgb(0.08f, 0.08f, 0.08f), clamp01(sole + toe));
         *x = {c, sole, 0.2f};
       }},
  };
}

std::vector<SkinRegion> helmet_regions(const Helmet &h) {
  return {
      // Shell: u from the rim (0) to the crown (1), v round it from the
      // right (0) over the face (0.25).
      {SHELL,
       [h](float s, float t, SkinTexel *x) {
         float stripe = band(t - 0.75f, 0.05f) * (s > 0.2f ? 1.0f : 0.0f);
         float flank = band(t - 0.0f, 0.08f) + band(t - 0.5f, 0.08f) + band(t - 1.0f, 0.08f);
         float sweep = flank * band(s - 0.45f, 0.12f);
         float rim = s < 0.06f ? 1.0f : 0.0f;
         Colour c = colour_mix(h.shell, h.stripe, clamp01(stripe + sweep));
         c = colour_mix(c, rgb(0.08f, 0.08f, 0.09f), rim);
         *x = {shade(c, 0.95f + 0.05f * noise_fractal(s * 30, t * 30, 0x4501, 2, 30)), (stripe + sweep) * 0.5f, 0.85f};
       }},
      {CHIN,
       [h](float s, float t, SkinTexel *x) {
         float vent = std::fabs(s - 0.5f) < 0.12f && std::sin(t * 40.0f) > 0.3f ? 1.0f : 0.0f;
         *x = {colour_mix(h.chin, rgb(0.1f, 0.1f, 0.1f), vent), vent * 2, 0.8f};
       }},
      {VISOR,
       [h](float s, float t, SkinTexel *x) {
         float edge = band(t - 0.1f, 0.05f);
         (void)s;
         *x = {colour_mix(h.peak, h.stripe, edge), edge * 0.5f, 0.8f};
       }},
      {GOGGLE_FRAME, [h](float, float, SkinTexel *x) { *x = {h.goggles, 0, 0.4f}; }},
      {LENS,
       [](float, float t, SkinTexel *x) {
         float k = 0.1f + 0.15f * t;
         *x = {rgb(k * 0.9f, k * 0.7f, k * 1.3f), 0, 1.0f};
       }},
      {STRAP,
       [h](float s, float, SkinTexel *x) {
         float mark = std::sin(s * 90.0f) > 0.6f ? 1.0f : 0.0f;
         *x = {colour_mix(rgb(0.08f, 0.08f, 0.09f), h.goggles, mark), 0, 0.2f};
       }},
  };
}

// The default gear and helmet, then the alternates "-alt1" .. "-alt3".
const Gear GEARS[] = {
    {rgb(0.1f, 0.32f, 0.78f), rgb(0.95f, 0.95f, 0.95f), rgb(0.12f, 0.14f, 0.2f), rgb(0.92f, 0.92f, 0.9f),
     rgb(0.15f, 0.15f, 0.17f)},
    {rgb(0.95f, 0.45f, 0.05f), rgb(0.08f, 0.08f, 0.09f), rgb(0.9f, 0.9f, 0.9f), rgb(0.1f, 0.1f, 0.11f),
     rgb(0.95f, 0.45f, 0.05f)},
    // Red and black with white boots.
    {rgb(0.8f, 0.06f, 0.06f), rgb(0.06f, 0.06f, 0.07f), rgb(0.1f, 0.1f, 0.11f), rgb(0.94f, 0.94f, 0.92f),
     rgb(0.8f, 0.06f, 0.06f)},
    // Lime and purple.
    {rgb(0.55f, 0.85f, 0.1f), rgb(0.35f, 0.1f, 0.55f), rgb(0.3f, 0.08f, 0.45f), rgb(0.12f, 0.12f, 0.13f),
     rgb(0.55f, 0.85f, 0.1f)},
};
const Helmet HELMETS[] = {
    {rgb(0.95f, 0.95f, 0.95f), rgb(0.1f, 0.32f, 0.78f), rgb(0.1f, 0.32f, 0.78f), rgb(0.95f, 0.95f, 0.95f),
     rgb(0.85f, 0.2f, 0.1f)},
    {rgb(0.1f, 0.1f, 0.11f), rgb(0.95f, 0.45f, 0.05f), rgb(0.95f, 0.45f, 0.05f), rgb(0.1f, 0.1f, 0.11f),
     rgb(0.95f, 0.8f, 0.1f)},
    // Chrome yellow with a black stripe.
    {rgb(0.97f, 0.82f, 0.08f), rgb(0.06f, 0.06f, 0.07f), rgb(0.06f, 0.06f, 0.07f), rgb(0.97f, 0.82f, 0.08f),
     rgb(0.1f, 0.55f, 0.9f)},
    // Teal with magenta.
    {rgb(0.05f, 0.55f, 0.55f), rgb(0.85f, 0.1f, 0.5f), rgb(0.95f, 0.95f, 0.95f), rgb(0.05f, 0.4f, 0.42f),
     rgb(0.9f, 0.9f, 0.9f)},
};

}  // namespace

void rider_skins_build(const std::string &out_dir, std::string *) {
  const std::string body = rig::member_name(rig::model().rider_texture_path, ".png");
  const std::string head = rig::member_name(rig::model().head_texture_path, ".png");
  for (int k = 0; k < 4; k++) {
    std::string alt = k ? "-alt" + std::to_string(k) : "";
    skin_write(out_dir, body + alt, SIZE, gear_regions(GEARS[k]), true);
    skin_write(out_dir, head + alt, HEAD_SIZE, helmet_regions(HELMETS[k]), true);
  }
}
