// The bike skins: "<stem>.png" for every file stem (and "wz250f_se.png"
// for the special edition), each with its normal and specular maps
// ("<stem>_norm.png", "<stem>_spec.png"), and two alternate colour schemes
// "<stem>-alt1.png" and "<stem>-alt2.png" in the same layout, each with its
// maps, which the bike skin list offers and the computer riders wear.
#include <algorithm>
#include <cmath>
#include <string>
#include <thread>

#include "tools/databuild/bike_atlas.h"
#include "tools/databuild/bike_rig.h"
#include "tools/databuild/databuild.h"
#include "tools/databuild/skin.h"

namespace {

using namespace bike_atlas;

// One complete paint job. The region painters copy it whole, and its graphic number picks a case
// in plastic_side, where 0 to 2 have cases of their own and any other value gets the split design.
struct BikeScheme {
  Colour primary, accent, frame, plate, fork, spring;
  int graphic;  // which side graphic the plastics carry
};

// The model's own scheme and its numbered alternates ("-alt1", "-alt2").
const int BIKE_SCHEMES = 3;
// The order of schemes matters: index 0 is written under the plain name, and indices 1 and 2
// become "-alt1" and "-alt2". Moving a row's entries therefore changes which file carries which
// colours.
struct BikeSkin {
  const char *name;
  BikeScheme schemes[BIKE_SCHEMES];
};

// WHITE is also the pinstripe colour in plastic_side, so altering it changes the side graphic of
// every scheme, not just the rows that name it.
const Colour WHITE = {0.93f, 0.93f, 0.92f, 1}, BLACK_PAINT = {0.07f, 0.07f, 0.08f, 1};
const Colour SILVER = {0.7f, 0.71f, 0.73f, 1}, GOLD = {0.85f, 0.64f, 0.2f, 1};

// Each name must equal a model's texture file name without ".png", since bike_skins_build looks
// rows up by exact comparison. A texture without a row stops the build; a row that no model names
// is never painted.
const BikeSkin SKINS[] = {
    {"tr250",
     {{{0.82f, 0.07f, 0.05f, 1}, WHITE, {0.75f, 0.1f, 0.08f, 1}, {0.1f, 0.1f, 0.12f, 1}, GOLD, {0.85f, 0.1f, 0.08f, 1}, 0},
      {WHITE, {0.82f, 0.07f, 0.05f, 1}, SILVER, {0.6f, 0.05f, 0.04f, 1}, GOLD, WHITE, 1},
      {BLACK_PAINT, {0.82f, 0.07f, 0.05f, 1}, BLACK_PAINT, WHITE, {0.2f, 0.2f, 0.22f, 1}, {0.82f, 0.07f, 0.05f, 1}, 3}}},
    {"vx250f",
     {{{0.08f, 0.22f, 0.72f, 1}, WHITE, {0.12f, 0.2f, 0.55f, 1}, {0.06f, 0.1f, 0.3f, 1}, GOLD, {0.1f, 0.3f, 0.85f, 1}, 1},
      {WHITE, {0.08f, 0.22f, 0.72f, 1}, SILVER, {0.06f, 0.1f, 0.3f, 1}, BLACK_PAINT, {0.1f, 0.3f, 0.85f, 1}, 2},
      {{0.05f, 0.06f, 0.2f, 1}, {0.2f, 0.75f, 0.95f, 1}, BLACK_PAINT, {0.2f, 0.75f, 0.95f, 1}, GOLD, WHITE, 0}}},
    {"sz250",
     {{{0.96f, 0.82f, 0.05f, 1}, {0.08f, 0.18f, 0.6f, 1}, SILVER, {0.05f, 0.12f, 0.4f, 1}, GOLD, {0.95f, 0.8f, 0.05f, 1}, 2},
      {{0.08f, 0.18f, 0.6f, 1}, {0.96f, 0.82f, 0.05f, 1}, SILVER, {0.05f, 0.05f, 0.06f, 1}, GOLD, {0.96f, 0.82f, 0.05f, 1}, 0},
      {WHITE, {0.96f, 0.82f, 0.05f, 1}, {0.96f, 0.82f, 0.05f, 1}, BLACK_PAINT, GOLD, BLACK_PAINT, 3}}},
    {"wz250f",
     {{{0.38f, 0.85f, 0.08f, 1}, BLACK_PAINT, {0.3f, 0.65f, 0.08f, 1}, {0.06f, 0.06f, 0.06f, 1}, GOLD, {0.38f, 0.85f, 0.08f, 1}, 3},
      {BLACK_PAINT, {0.38f, 0.85f, 0.08f, 1}, {0.1f, 0.1f, 0.1f, 1}, {0.2f, 0.45f, 0.05f, 1}, BLACK_PAINT, {0.38f, 0.85f, 0.08f, 1}, 1},
      {WHITE, {0.38f, 0.85f, 0.08f, 1}, {0.38f, 0.85f, 0.08f, 1}, BLACK_PAINT, GOLD, BLACK_PAINT, 2}}},
    {"wz250f_se",
     {{BLACK_PAINT, GOLD, GOLD, {0.05f, 0.05f, 0.05f, 1}, GOLD, GOLD, 0},
      {GOLD, BLACK_PAINT, BLACK_PAINT, {0.05f, 0.05f, 0.05f, 1}, GOLD, BLACK_PAINT, 3},
      {{0.5f, 0.06f, 0.1f, 1}, GOLD, BLACK_PAINT, {0.05f, 0.05f, 0.05f, 1}, GOLD, GOLD, 1}}},
    {"t125",
     {{{0.97f, 0.4f, 0.03f, 1}, BLACK_PAINT, {0.9f, 0.38f, 0.05f, 1}, {0.07f, 0.07f, 0.08f, 1}, {0.2f, 0.2f, 0.22f, 1}, {0.97f, 0.4f, 0.03f, 1}, 1},
      {WHITE, {0.97f, 0.4f, 0.03f, 1}, {0.9f, 0.38f, 0.05f, 1}, {0.8f, 0.3f, 0.02f, 1}, {0.2f, 0.2f, 0.22f, 1}, WHITE, 2},
      {BLACK_PAINT, {0.97f, 0.4f, 0.03f, 1}, BLACK_PAINT, {0.97f, 0.4f, 0.03f, 1}, GOLD, {0.97f, 0.4f, 0.03f, 1}, 0}}},
    {"vx125",
     {{WHITE, {0.1f, 0.32f, 0.85f, 1}, {0.1f, 0.18f, 0.45f, 1}, {0.08f, 0.2f, 0.6f, 1}, GOLD, {0.95f, 0.85f, 0.1f, 1}, 2},
      {{0.1f, 0.32f, 0.85f, 1}, {0.95f, 0.85f, 0.1f, 1}, SILVER, {0.05f, 0.1f, 0.35f, 1}, GOLD, {0.95f, 0.85f, 0.1f, 1}, 3},
      {{0.95f, 0.85f, 0.1f, 1}, BLACK_PAINT, BLACK_PAINT, {0.95f, 0.85f, 0.1f, 1}, GOLD, BLACK_PAINT, 1}}},
    {"s125",
     {{{0.02f, 0.6f, 0.66f, 1}, WHITE, SILVER, {0.02f, 0.3f, 0.35f, 1}, {0.15f, 0.15f, 0.18f, 1}, WHITE, 3},
      {WHITE, {0.02f, 0.6f, 0.66f, 1}, {0.02f, 0.45f, 0.5f, 1}, {0.02f, 0.3f, 0.35f, 1}, GOLD, {0.02f, 0.6f, 0.66f, 1}, 0},
      {{0.55f, 0.1f, 0.75f, 1}, WHITE, SILVER, {0.3f, 0.05f, 0.45f, 1}, GOLD, WHITE, 2}}},
    {"wz125",
     {{{0.86f, 0.12f, 0.52f, 1}, BLACK_PAINT, {0.15f, 0.15f, 0.16f, 1}, {0.08f, 0.08f, 0.09f, 1}, GOLD, {0.86f, 0.12f, 0.52f, 1}, 0},
      {BLACK_PAINT, {0.86f, 0.12f, 0.52f, 1}, {0.86f, 0.12f, 0.52f, 1}, {0.35f, 0.05f, 0.2f, 1}, BLACK_PAINT, WHITE, 2},
      {WHITE, {0.86f, 0.12f, 0.52f, 1}, SILVER, {0.86f, 0.12f, 0.52f, 1}, GOLD, {0.86f, 0.12f, 0.52f, 1}, 3}}},
    {"125rx",
     {{{0.06f, 0.36f, 0.16f, 1}, SILVER, SILVER, {0.04f, 0.15f, 0.07f, 1}, {0.15f, 0.15f, 0.18f, 1}, SILVER, 1},
      {SILVER, {0.06f, 0.36f, 0.16f, 1}, {0.06f, 0.36f, 0.16f, 1}, {0.04f, 0.15f, 0.07f, 1}, GOLD, {0.06f, 0.36f, 0.16f, 1}, 3},
      {{0.95f, 0.55f, 0.05f, 1}, {0.06f, 0.36f, 0.16f, 1}, BLACK_PAINT, {0.06f, 0.36f, 0.16f, 1}, GOLD, {0.95f, 0.55f, 0.05f, 1}, 0}}},
};

// Coverage of a stripe whose centre line is at d = 0: 1 inside, 0 outside, and 0.5 exactly at |d|
// = half. The edge ramp is 1/60 wide, so with half = 0.12 the value is 1 up to about 0.112 and 0
// from about 0.128. A half below 1/120 would never reach full strength.
float band(float d, float half) { return clamp01((half - std::fabs(d)) * 60.0f + 0.5f); }

// The side graphic of tank and shrouds over world (z, y) of the reference
// pose: primary paint with accent shapes and a white pinstripe.
void plastic_side(const BikeScheme &c, float s, float t, SkinTexel *x) {
  // The graphic is laid out in world feet rather than texture units, so shapes keep their place on
  // the bike if the atlas region is resized. The height is flipped: t = 0 gives SIDE_Y1 and t = 1
  // gives SIDE_Y0.
  float z = SIDE_Z0 + (SIDE_Z1 - SIDE_Z0) * s, y = SIDE_Y1 - (SIDE_Y1 - SIDE_Y0) * t;
  float accent = 0, pin = 0;
  switch (c.graphic) {
    case 0: {  // a swoosh rising toward the back
      // The centre line is a parabola in z: height 2.02 at z = 1, 2.45 at z = 2 and 2.72 at z = 3.
      // Here d is the vertical distance from it, not the perpendicular one, so the stripe looks
      // thinner where the curve is steep.
      float d = y - (2.45f + 0.35f * (z - 2.0f) - 0.08f * (z - 2.0f) * (z - 2.0f));
      accent = band(d, 0.12f);
      // Offset 0.16 above the centre line, the pinstripe begins just past the accent's soft edge
      // at 0.128, which leaves a thin line of primary paint between the two.
      pin = band(d - 0.16f, 0.018f);
      break;
    }
    case 1: {  // two horizontal bands
      // The wide band covers y 2.52 to 2.72 and the narrow one 3.07 to 3.17. They do not overlap,
      // so max simply joins them; the pinstripe at 2.78 sits just above the wide one.
      accent = std::max(band(y - 2.62f, 0.1f), band(y - 3.12f, 0.05f));
      pin = band(y - 2.78f, 0.018f);
      break;
    }
    case 2: {  // chevron pointing forward
      // e is zero along two arms that leave the tip at z = 2.2, y = 2.75 and open toward the back.
      // At z = 2.9 they are 0.25 above and below the centre, at y = 3.0 and 2.5.
      float d = y - 2.75f, e = std::fabs(d) * 1.4f - (z - 2.2f) * 0.5f;
      // Just ahead of the tip e is still small, for example 0.05 at z = 2.1 on the centre line, so
      // without the z test the accent would spill past the point.
      accent = band(e, 0.1f) * (z > 2.2f ? 1.0f : 0.0f);
      // Adding 0.16 moves the pinstripe inside the V, behind the accent: its own tip falls at z =
      // 2.52 on the centre line.
      pin = band(e + 0.16f, 0.018f) * (z > 2.1f ? 1.0f : 0.0f);
      break;
    }
    default: {  // split: accent below a slanted line
      // The dividing line falls toward the back, from y = 2.7 at z = 2 to 2.45 at z = 3.
      float d = y - (2.7f - 0.25f * (z - 2.0f));
      accent = d < 0 ? 1.0f : 0.0f;
      // The same 1/60 wide ramp as in band, but one-sided: 0.5 on the line, full accent from 1/120
      // below it and none from 1/120 above.
      accent = clamp01(-d * 60.0f + 0.5f);
      pin = band(d - 0.05f, 0.02f);
      break;
    }
  }
  // The noise period equals the 40 cells that s spans, so the grain joins up where s = 1 meets s =
  // 0. Change both numbers together. The seeds differ between regions so that their grain does not
  // match.
  float gloss = 0.92f + 0.08f * noise_fractal(s * 40, t * 20, 0x3301, 2, 40);
  Colour paint = colour_mix(c.primary, c.accent, accent);
  // The pinstripe is mixed in after the accent so that it lies on top, and at 0.9 it lets a tenth
  // of the paint show through.
  paint = colour_mix(paint, WHITE, pin * 0.9f);
  *x = {shade(paint, gloss), (accent + pin) * 0.6f, 0.7f};
}

// Pairs each atlas rectangle with a function that colours a point of it, s and t running from 0 to
// 1 across the rectangle. The painters hold the scheme by value, so the list stays valid after c
// is gone. Those that capture nothing, such as engine and radiator, look the same in every scheme.
std::vector<SkinRegion> bike_regions(const BikeScheme &c) {
  return {
      {PLASTIC_SIDE, [c](float s, float t, SkinTexel *x) { plastic_side(c, s, t, x); }},
      {PLASTIC,
       [c](float s, float t, SkinTexel *x) {
         // Accent stripe from about t = 0.17 to 0.27.
         float stripe = band(t - 0.22f, 0.05f);
         float gloss = 0.93f + 0.07f * noise_fractal(s * 40, t * 20, 0x3302, 2, 40);
         *x = {shade(colour_mix(c.primary, c.accent, stripe), gloss), stripe * 0.5f, 0.7f};
       }},
      {SEAT,
       [c](float s, float t, SkinTexel *x) {
         // Gripper ribs across the seat, the seat's side seam in accent.
         float rib = 0.5f + 0.5f * std::sin(s * 60.0f);
         // The bands at t = 0 and t = 1 are half cut off by the region's border, so only their
         // inner halves show. The sum is clamped where it is used as a mix weight.
         float seam = band(t - 0.5f, 0.02f) + band(t - 0.0f, 0.02f) + band(t - 1.0f, 0.02f);
         float v = 0.07f + 0.03f * rib;
         Colour base = rgb(v, v, v * 1.05f);
         *x = {colour_mix(base, shade(c.accent, 0.7f), clamp01(seam) * 0.8f), rib * 2.0f, 0.12f};
       }},
      {FRAME,
       [c](float s, float t, SkinTexel *x) {
         // One full sine turn over t gives equal shading at t = 0 and t = 1, so a tube wrapped in
         // t shows no step in brightness there. The factor stays between 0.70 and 1.04.
         float k = 0.85f + 0.15f * std::sin(t * 6.2832f) + 0.04f * noise_fractal(s * 32, t * 32, 0x3303, 2, 32);
         *x = {shade(c.frame, k), 0, 0.75f};
       }},
      {ENGINE,
       [](float s, float t, SkinTexel *x) {
         // Cases seen from the side: cast grey with cover bolts and fins.
         float fins = 0.5f + 0.5f * std::sin(t * 70.0f);
         float bolt = 0;
         // Six bolts 60 degrees apart (1.047 is about a third of pi) on an ellipse around (0.5,
         // 0.55); the first is at s = 0.83, t = 0.55. Each is solid to a radius of 0.02 and fades
         // out by 0.025.
         for (int i = 0; i < 6; i++) {
           float a = i * 1.047f;
           float bx = 0.5f + 0.33f * std::cos(a), by = 0.55f + 0.3f * std::sin(a);
           bolt = std::max(bolt, clamp01((0.025f - std::hypot(s - bx, t - by)) * 200.0f));
         }
         // The fins are at full strength only where t is below 0.35; under that the covers keep
         // 0.3 of them.
         float v = 0.3f + 0.06f * fins * (t < 0.35f ? 1.0f : 0.3f) + 0.05f * noise_fractal(s * 64, t * 64, 0x3304, 2, 64);
         *x = {colour_mix(rgb(v, v, v * 1.04f), rgb(0.75f, 0.75f, 0.78f), bolt), fins * (t < 0.35f ? 2.0f : 0.3f) + bolt * 2,
               0.35f + 0.4f * bolt};
       }},
      {EXHAUST,
       [](float s, float t, SkinTexel *x) {
         // Heat colours along the pipe: straw near the port, blue further on.
         float heat = clamp01(s * 1.4f);
         Colour straw = rgb(0.75f, 0.62f, 0.38f), blue = rgb(0.32f, 0.34f, 0.55f), steel = rgb(0.62f, 0.62f, 0.64f);
         // Two mixes that both give pure blue at heat 0.5, so the colour runs on without a jump.
         // Blue comes at s = 0.36 and plain steel from s = 0.71. At s = 0.25, heat is 0.35 and the
         // straw is 70 percent blue.
         Colour c2 = heat < 0.5f ? colour_mix(straw, blue, heat * 2) : colour_mix(blue, steel, heat * 2 - 1);
         float k = 0.85f + 0.2f * std::sin(t * 3.1416f) + 0.05f * noise_fractal(s * 64, t * 8, 0x3305, 2, 64);
         *x = {shade(c2, k), 0, 0.85f};
       }},
      {PLATE,
       [c](float s, float t, SkinTexel *x) {
         // Distance to the nearest side of the region, so the accent rim is 5 percent wide all
         // round.
         float edge = std::min(std::min(s, 1 - s), std::min(t, 1 - t));
         Colour rim = shade(c.accent, 0.9f);
         *x = {edge < 0.05f ? rim : c.plate, edge < 0.05f ? 0.5f : 0.0f, 0.5f};
       }},
      {RADIATOR,
       [](float s, float t, SkinTexel *x) {
         // The product lights only the spots where a fin and a core line are both bright, which
         // gives a grid rather than stripes.
         float fin = 0.5f + 0.5f * std::sin(t * 120.0f), core = 0.5f + 0.5f * std::sin(s * 90.0f);
         float v = 0.12f + 0.1f * fin * core;
         *x = {rgb(v, v, v), fin * 2.0f, 0.3f};
       }},
      {BLACK,
       [](float s, float t, SkinTexel *x) {
         float v = 0.09f + 0.03f * noise_fractal(s * 64, t * 64, 0x3306, 2, 64);
         *x = {rgb(v, v, v), 0, 0.25f};
       }},
      {ALLOY,
       [](float s, float t, SkinTexel *x) {
         // Narrow cells along s and long ones along t turn the noise into brush streaks that run
         // along t.
         float brush = noise_fractal(s * 128, t * 6, 0x3307, 2, 128);
         float k = 0.62f + 0.12f * brush + 0.12f * std::sin(t * 6.2832f);
         *x = {rgb(k, k, k * 1.02f), 0, 0.8f};
       }},
      {FORK_TUBE,
       [c](float, float t, SkinTexel *x) {
         float k = 0.75f + 0.3f * std::sin(t * 6.2832f);
         *x = {shade(c.fork, k), 0, 0.85f};
       }},
      {CHROME,
       [](float, float t, SkinTexel *x) {
         float k = 0.35f + 0.3f * std::sin(t * 6.2832f);
         *x = {rgb(k, k, k * 1.05f), 0, 1.0f};
       }},
      {SILENCER,
       [c](float s, float t, SkinTexel *x) {
         // The label is centred on t = 0.25, where the sine below is at its peak, so it sits on
         // the brightest side of the can.
         float label = s > 0.45f && s < 0.8f && std::fabs(t - 0.25f) < 0.12f ? 1.0f : 0.0f;
         float k = 0.7f + 0.15f * std::sin(t * 6.2832f) + 0.05f * noise_fractal(s * 64, t * 4, 0x3308, 2, 64);
         Colour metal = rgb(k, k, k);
         *x = {colour_mix(metal, shade(c.accent, 0.9f), label), label * 0.5f, 0.8f - 0.5f * label};
       }},
      {SPRING,
       [c](float s, float, SkinTexel *x) {
         float coil = 0.5f + 0.5f * std::sin(s * 48.0f);
         *x = {shade(c.spring, 0.35f + 0.65f * coil), coil * 3.0f, 0.6f};
       }},
  };
}

}  // namespace

// Every bike texture that a model of the table names, with its maps, and
// its alternates in the same layout with maps of their own (the bike skin
// list finds them by the "<name>-" prefix, the roster names them).
void bike_skins_build(const std::string &out_dir, std::string *) {
  // Texture names already handled. Models may share a texture, and without this two threads could
  // write the same files at once.
  std::vector<std::string> done;
  // One thread a skin and its alternates: the job is the builder's longest.
  std::vector<std::thread> painters;
  // The model table ends with a null pointer.
  for (int i = 0; bike_models[i]; i++) {
    std::string name = rig::member_name(bike_models[i]->bike_texture_path, ".png");
    if (std::find(done.begin(), done.end(), name) != done.end()) continue;
    done.push_back(name);
    const BikeSkin *skin = nullptr;
    for (const BikeSkin &s : SKINS) {
      if (name == s.name) skin = &s;
    }
    // No null skin may get past this point, because the threads below dereference it.
    if (!skin) databuild_fail("no colour scheme for the bike skin " + name);
    for (int k = 0; k < BIKE_SCHEMES; k++) {
      // name, skin and k are copied because the loop moves on while the thread runs. out_dir can
      // be a reference since every thread is joined before the function returns, and skin points
      // into the constant SKINS table.
      painters.emplace_back([&out_dir, name, skin, k] {
        // k = 0 keeps the plain name, and k = 1 turns "tr250" into "tr250-alt1".
        skin_write(out_dir, k ? name + "-alt" + std::to_string(k) : name, SIZE,
                   bike_regions(skin->schemes[k]), true);
      });
    }
  }
  // Destroying a std::thread that is still joinable ends the program, so each must be joined
  // before painters goes out of scope.
  for (std::thread &t : painters) t.join();
}
