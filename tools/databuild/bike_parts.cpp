// The bike parts of every file stem: "<stem>_frame.km" (frame, engine,
// tank, shrouds, seat, side panels, rear fender, exhaust, pegs), with a
// coarser "_lod6" level; "<stem>_fork_upper.km" (outer fork tubes, triple
// clamps, handlebar, front fender, front plate); "<stem>_fork_lower.km"
// (inner tubes, axle lugs, guards); "<stem>_swingarm.km"; and the number
// overlays "<stem>_side_plates.km" and "<stem>_front_plate.km", mapped to
// the 128 x 128 number texture so the digits read the right way round.
//
// Parts are modelled in world coordinates of the rig's reference pose and
// then moved into their body's frame, so that they meet where the joints
// are. Chrome and polished metal come last in a model as reflective
// sub-meshes (the plain pass stops at the first of them).
#include <algorithm>
#include <cmath>

#include "gfx/model.h"
#include "tools/databuild/bike_atlas.h"
#include "tools/databuild/bike_rig.h"
#include "tools/databuild/databuild.h"
#include "tools/databuild/solid.h"

namespace {

using namespace bike_atlas;
using Zy = std::vector<std::pair<float, float>>;

// What sets one stem's bike apart from the others.
struct BikeStyle {
  const char *stem;
  bool two_stroke;
  float tank_rise;      // tank and seat height offset
  float shroud_reach;   // how far the shrouds sweep back
  float shroud_drop;    // how low their front corner reaches
  float fender_kick;    // rear fender tail lift
  float panel_slant;    // side panel's front edge lean
  float radiator_size;  // 1 = standard
};

const BikeStyle STYLES[] = {
    {"tr250", false, 0.00f, 0.00f, 0.00f, 0.00f, 0.00f, 1.00f},
    {"vx250f", false, 0.03f, -0.12f, 0.08f, 0.08f, 0.10f, 1.05f},
    {"sz250", false, -0.02f, 0.10f, -0.05f, -0.05f, -0.08f, 0.95f},
    {"wz250f", false, 0.02f, 0.18f, 0.10f, 0.12f, 0.15f, 1.00f},
    {"t125", true, -0.03f, 0.05f, 0.05f, 0.04f, 0.05f, 0.85f},
    {"vx125", true, 0.01f, -0.08f, 0.12f, 0.10f, -0.05f, 0.85f},
    {"s125", true, -0.01f, 0.14f, -0.04f, -0.06f, 0.12f, 0.80f},
    {"wz125", true, 0.02f, 0.20f, 0.06f, 0.14f, -0.10f, 0.85f},
    {"125rx", true, -0.04f, -0.04f, 0.00f, 0.02f, 0.08f, 0.80f},
};

const float PI = 3.14159265358979f;

SolidPaint wrap(AtlasRect r) { return paint_wrap(r, SIZE); }
SolidPaint side(AtlasRect r) { return paint_side(r, SIZE, SIDE_Z0, SIDE_Z1, SIDE_Y0, SIDE_Y1); }

// A solid mirrored into both sides of the bike.
template <typename Build>
void both_sides(SolidMesh *mesh, Build build) {
  SolidMesh one;
  build(&one, 1.0f);
  solid_append(mesh, one);
  solid_mirror_x(mesh, one);
}

SolidMesh chrome_of(const SolidMesh &plain, float intensity) {
  SolidMesh chrome = plain;
  chrome.shininess = MODEL_REFLECTIVE_SHININESS;
  chrome.intensity = intensity;
  chrome.specular[0] = chrome.specular[1] = chrome.specular[2] = 1.0f;
  return chrome;
}

void body_material(SolidMesh *m) {
  m->shininess = 40;
  m->specular[0] = m->specular[1] = m->specular[2] = 0.45f;
}

V3 axis_point(float t) { return rig::fork_upper_pos + rig::steering_axis() * t; }

// ---------------------------------------------------------------------------
// Frame body.
// ---------------------------------------------------------------------------

void frame_build(const std::string &path, const BikeStyle &s, bool coarse) {
  const int round = coarse ? 4 : 6;
  SolidMesh m, shine;
  body_material(&m);
  const float lift = s.tank_rise;

  // Head tube, spars, cradle and subframe.
  solid_tube(&m, {axis_point(-0.2f), axis_point(0.5f)}, {0.09f, 0.09f}, round, {0, 0, -1}, wrap(FRAME));
  both_sides(&m, [&](SolidMesh *o, float x) {
    std::vector<V3> spar = {{x * 0.06f, 3.14f, 2.32f}, {x * 0.25f, 3.02f, 2.75f}, {x * 0.3f, 2.72f, 3.55f},
                            {x * 0.29f, 2.1f, 4.08f}, {x * 0.27f, 1.42f, 4.15f}};
    std::vector<Outline> spar_shape(spar.size(), outline_circle(6, 0.055f, 0.11f));
    solid_sweep(o, stations_along(spar, spar_shape, {1, 0, 0}), wrap(FRAME));
    solid_tube(o, {{x * 0.28f, 2.8f, 3.6f}, {x * 0.19f, 3.06f + lift, 5.55f}}, {0.04f, 0.035f}, 4, {0, 1, 0},
               wrap(FRAME));
    solid_tube(o, {{x * 0.29f, 2.0f, 4.15f}, {x * 0.2f, 3.0f + lift, 5.5f}}, {0.035f, 0.035f}, 4, {0, 1, 0},
               wrap(FRAME));
    // Foot peg on its bracket; the rider's boot rests on the peg point.
    V3 peg = rig::frame_pos + rig::peg_points[x > 0 ? 1 : 0];
    solid_block(o, {x * 0.3f, peg.y + 0.05f, peg.z - 0.02f}, {0.05f, 0.1f, 0.08f}, 0.03f, 0, wrap(ALLOY));
    solid_tube(o, {{x * 0.3f, peg.y, peg.z}, peg, {x * 0.72f, peg.y, peg.z}}, {0.045f, 0.045f, 0.045f}, 4,
               {0, 1, 0}, wrap(ALLOY));
  });
  // Down tube from the head to the cradle under the engine.
  solid_tube(&m, {axis_point(-0.16f), {0, 2.1f, 2.32f}, {0, 1.25f, 2.7f}, {0, 1.0f, 3.05f}},
             {0.065f, 0.06f, 0.06f, 0.055f}, round, {1, 0, 0}, wrap(FRAME));
  // Swingarm pivot bolt through the frame plates.
  solid_tube(&m, {rig::swingarm_pivot + V3{-0.36f, 0, 0}, rig::swingarm_pivot, rig::swingarm_pivot + V3{0.36f, 0, 0}},
             {0.04f, 0.04f, 0.04f}, 4, {0, 1, 0}, wrap(ALLOY));

  // Engine: cases, covers, barrel and head (finned on the two-strokes).
  solid_block(&m, {0, 1.45f, 3.5f}, {0.22f, 0.36f, 0.46f}, 0.1f, 0, side(ENGINE));
  solid_lathe(&m, {0.2f, 1.42f, 3.58f}, {1, 0, 0}, {{0.25f, 0.0f}, {0.25f, 0.05f}, {0.2f, 0.1f}}, round,
              wrap(ENGINE));
  solid_lathe(&m, {-0.2f, 1.5f, 3.25f}, {-1, 0, 0}, {{0.18f, 0.0f}, {0.18f, 0.05f}, {0.13f, 0.09f}}, round,
              wrap(ENGINE));
  if (s.two_stroke) {
    solid_block(&m, {0, 2.05f, 3.22f}, {0.15f, 0.3f, 0.15f}, 0.05f, -0.15f, wrap(ENGINE));
    for (int fin = 0; fin < 2; fin++) {
      float y = 1.98f + fin * 0.2f;
      solid_block(&m, {0, y, 3.22f - (y - 1.9f) * 0.15f}, {0.21f, 0.022f, 0.2f}, 0.015f, -0.15f, wrap(ENGINE));
    }
  } else {
    solid_block(&m, {0, 2.02f, 3.22f}, {0.18f, 0.3f, 0.21f}, 0.07f, -0.25f, side(ENGINE));
    solid_block(&m, {0, 2.4f, 3.12f}, {0.2f, 0.13f, 0.25f}, 0.08f, -0.25f, wrap(BLACK));
  }
  // Intake and airbox under the seat.
  solid_tube(&m, {{0, 2.05f, 3.5f}, {0, 2.25f, 3.95f}, {0, 2.4f, 4.2f}}, {0.07f, 0.075f, 0.08f}, round, {0, 1, 0},
             wrap(BLACK));
  solid_block(&m, {0, 2.6f, 4.65f}, {0.26f, 0.28f, 0.42f}, 0.1f, 0, wrap(BLACK));
  // Skid plate under the cradle.
  solid_panel(&m, {{0, 1.2f, 2.72f}, {0, 0.98f, 3.0f}, {0, 0.92f, 3.5f}, {0, 0.95f, 3.95f}, {0, 1.08f, 4.15f}},
              {0.2f, 0.26f, 0.27f, 0.26f, 0.22f}, 0.04f, {1, 0, 0}, wrap(BLACK));
  // Shock absorber: body and spring.
  solid_tube(&m, {{0, 2.7f, 4.0f}, {0, 2.2f, 4.18f}}, {0.085f, 0.085f}, round, {0, 0, 1}, wrap(ALLOY));
  solid_tube(&m, {{0, 2.25f, 4.16f}, {0, 1.6f, 4.42f}}, {0.12f, 0.12f}, round, {0, 0, 1}, wrap(SPRING));

  // Radiators behind the shrouds.
  both_sides(&m, [&](SolidMesh *o, float x) {
    float k = s.radiator_size;
    Zy rad = {{2.35f, 2.85f - 0.9f * k}, {2.78f, 2.85f - 0.9f * k}, {2.85f, 2.9f}, {2.42f, 2.98f}};
    solid_slab_x(o, rad, x * 0.16f, x * 0.29f, wrap(RADIATOR));
  });
  // Tank.
  {
    std::vector<Station> tank;
    const float zs[5] = {2.35f, 2.7f, 3.1f, 3.5f, 3.82f};
    const float ys[5] = {3.0f, 3.1f, 3.09f, 3.02f, 2.95f};
    const float hx[5] = {0.18f, 0.31f, 0.34f, 0.3f, 0.2f};
    const float hy[5] = {0.15f, 0.21f, 0.23f, 0.21f, 0.15f};
    for (int i = 0; i < 5; i++) {
      tank.push_back({{0, ys[i] + lift, zs[i]}, {1, 0, 0}, {0, 1, 0},
                      outline_round_rect(hx[i], hy[i], hy[i] * 0.8f, coarse ? 1 : 2)});
    }
    solid_sweep(&m, tank, side(PLASTIC_SIDE));
  }
  // Shrouds: the bike's colour scheme lives here.
  both_sides(&m, [&](SolidMesh *o, float x) {
    float r = s.shroud_reach, d = s.shroud_drop;
    Zy shroud = {{2.12f, 2.1f - d}, {2.2f, 2.75f},          {2.32f, 3.12f + lift}, {2.9f, 3.24f + lift},
                 {3.45f + r, 3.18f + lift}, {3.78f + r, 3.08f + lift}, {3.1f + r * 0.5f, 2.7f}, {2.65f, 2.18f - d}};
    solid_slab_x(o, shroud, x * 0.3f, x * 0.37f, side(PLASTIC_SIDE));
  });
  // Seat, from the tank back over the subframe.
  {
    std::vector<Station> seat;
    const float zs[5] = {3.32f, 3.75f, 4.6f, 5.55f, 5.82f};
    const float ys[5] = {3.22f, 3.28f, 3.32f, 3.34f, 3.3f};
    const float hx[5] = {0.13f, 0.21f, 0.27f, 0.21f, 0.12f};
    const float hy[5] = {0.06f, 0.09f, 0.11f, 0.09f, 0.05f};
    for (int i = 0; i < 5; i++) {
      seat.push_back({{0, ys[i] + lift, zs[i]}, {1, 0, 0}, {0, 1, 0},
                      outline_round_rect(hx[i], hy[i], hy[i] * 0.9f, coarse ? 1 : 2)});
    }
    solid_sweep(&m, seat, wrap(SEAT));
  }
  // Side panels: the number plates' backgrounds.
  both_sides(&m, [&](SolidMesh *o, float x) {
    float k = s.panel_slant;
    Zy panel = {{4.42f + k, 2.45f}, {4.5f - k * 0.5f, 3.18f + lift}, {5.66f, 3.23f + lift}, {5.5f, 2.82f},
                {4.95f, 2.45f}};
    solid_slab_x(o, panel, x * 0.27f, x * 0.33f, wrap(PLATE));
  });
  // Rear fender.
  {
    float kick = s.fender_kick;
    solid_panel(&m,
                {{0, 3.2f + lift, 4.9f}, {0, 3.26f + lift, 5.5f}, {0, 3.21f + lift + kick * 0.3f, 6.2f},
                 {0, 3.08f + kick, 6.85f}, {0, 2.95f + kick * 1.4f, 7.08f}},
                {0.27f, 0.27f, 0.24f, 0.2f, 0.15f}, 0.045f, {1, 0, 0}, wrap(PLASTIC));
  }
  // Exhaust on the right: header and silencer of a four-stroke, or the
  // expansion chamber and silencer of a two-stroke.
  SolidMesh pipe;
  body_material(&pipe);
  std::vector<V3> silencer;
  std::vector<float> silencer_r;
  if (s.two_stroke) {
    solid_tube(&pipe,
               {{0.05f, 2.0f, 2.95f}, {0.08f, 1.8f, 2.62f}, {0.18f, 1.45f, 2.52f}, {0.3f, 1.28f, 2.85f},
                {0.36f, 1.36f, 3.35f}, {0.38f, 1.7f, 3.9f}, {0.42f, 2.1f, 4.3f}},
               {0.06f, 0.09f, 0.15f, 0.19f, 0.19f, 0.12f, 0.06f}, round, {1, 0, 0}, wrap(EXHAUST));
    silencer = {{0.43f, 2.12f, 4.28f}, {0.47f, 2.35f, 4.8f}, {0.48f, 2.55f, 5.4f}, {0.47f, 2.62f, 5.62f}};
    silencer_r = {0.06f, 0.12f, 0.12f, 0.1f};
  } else {
    solid_tube(&pipe,
               {{0.06f, 2.35f, 2.92f}, {0.12f, 2.15f, 2.7f}, {0.3f, 1.72f, 2.82f}, {0.38f, 1.6f, 3.5f},
                {0.4f, 1.95f, 4.15f}, {0.44f, 2.25f, 4.5f}},
               {0.05f, 0.055f, 0.055f, 0.055f, 0.055f, 0.06f}, round, {1, 0, 0}, wrap(EXHAUST));
    silencer = {{0.45f, 2.24f, 4.48f}, {0.48f, 2.45f, 4.95f}, {0.48f, 2.68f, 5.6f}, {0.47f, 2.78f, 5.92f}};
    silencer_r = {0.07f, 0.15f, 0.15f, 0.12f};
  }
  solid_tube(&m, silencer, silencer_r, round + 2, {1, 0, 0}, wrap(SILENCER));
  {
    V3 end = silencer.back(), before = silencer[silencer.size() - 2];
    V3 dir = v3_unit(end - before);
    solid_tube(&m, {end - dir * 0.02f, end + dir * 0.08f}, {0.05f, 0.04f}, round, {0, 1, 0}, wrap(ALLOY));
  }
  solid_append(&m, pipe);
  shine = chrome_of(pipe, s.two_stroke ? 0.2f : 0.3f);

  solid_translate(&m, V3{0, 0, 0} - rig::frame_pos);
  solid_translate(&shine, V3{0, 0, 0} - rig::frame_pos);
  solid_write(path, {&m, &shine});
}

// ---------------------------------------------------------------------------
// Fork upper and lower bodies.
// ---------------------------------------------------------------------------

void fork_upper_build(const std::string &path) {
  SolidMesh m;
  body_material(&m);
  const V3 u = rig::steering_axis();
  const float clamp_pitch = std::atan2(u.z, u.y);
  for (int side = -1; side <= 1; side += 2) {
    solid_tube(&m, {rig::fork_leg_point(side, -0.75f), rig::fork_leg_point(side, 0.62f)}, {0.1f, 0.1f}, 6,
               {0, 0, -1}, wrap(FORK_TUBE));
  }
  // Triple clamps between the legs and round the stem.
  for (float t : {-0.24f, 0.52f}) {
    V3 c = (axis_point(t) + rig::fork_leg_point(1, t) * 0.5f + rig::fork_leg_point(-1, t) * 0.5f) * 0.5f;
    c.x = 0;
    solid_block(&m, c, {0.56f, t < 0 ? 0.07f : 0.055f, 0.15f}, 0.06f, clamp_pitch, wrap(ALLOY));
  }
  // Steering stem through the head tube; the steering anchor lies on it.
  solid_tube(&m, {axis_point(-0.3f), axis_point(0.0f), axis_point(0.6f)}, {0.04f, 0.04f, 0.04f}, 4, {0, 0, -1},
             wrap(ALLOY));

  // Handlebar (fork-upper coordinates from here on, then moved to world):
  // from the clamps it rises back to the grip points.
  SolidMesh bar;
  body_material(&bar);
  {
    const V3 g = rig::grip_points[1];
    std::vector<V3> right = {{0.0f, 0.68f, 0.27f}, {0.4f, 0.74f, 0.33f}, {0.72f, 0.96f, 0.56f},
                             {0.92f, 1.1f, 0.7f},  g,                    {1.22f, 1.16f, 0.77f}};
    std::vector<V3> path;
    for (size_t i = right.size(); i-- > 1;) path.push_back({-right[i].x, right[i].y, right[i].z});
    path.insert(path.end(), right.begin(), right.end());
    solid_tube(&bar, path, std::vector<float>(path.size(), 0.04f), 6, {0, 1, 0}, wrap(ALLOY));
    both_sides(&bar, [&](SolidMesh *o, float) {
      V3 dir = v3_unit(g - right[3]);
      solid_tube(o, {g - dir * 0.24f, g + dir * 0.13f}, {0.056f, 0.056f}, 6, {0, 1, 0}, wrap(BLACK));
      // Lever ahead of the grip and its perch.
      solid_tube(o, {{0.84f, 1.06f, 0.6f}, {1.0f, 1.1f, 0.52f}, {1.12f, 1.12f, 0.55f}}, {0.018f, 0.016f, 0.014f}, 4,
                 {0, 1, 0}, wrap(ALLOY));
      // Bar clamp riser.
      solid_block(o, {0.13f, 0.62f, 0.25f}, {0.05f, 0.08f, 0.06f}, 0.02f, clamp_pitch, wrap(ALLOY));
    });
    solid_tube(&bar, {{-0.44f, 0.79f, 0.37f}, {0.44f, 0.79f, 0.37f}}, {0.028f, 0.028f}, 6, {0, 1, 0}, wrap(ALLOY));
    // Front number plate ahead of the clamps, leaning with the fork.
    V3 nrm = v3_unit(v3_cross(u, {1, 0, 0}));  // forward and a little up
    solid_slab(&bar, {0, 0.42f, -0.14f}, {1, 0, 0}, u, nrm, {{-0.4f, -0.32f}, {0.4f, -0.32f}, {0.44f, 0.2f},
                                                            {0.2f, 0.33f}, {-0.2f, 0.33f}, {-0.44f, 0.2f}},
               -0.02f, 0.02f, wrap(PLATE));
  }
  solid_translate(&bar, rig::fork_upper_pos);
  solid_append(&m, bar);
  // Front fender over the tyre, fixed to the lower clamp.
  solid_panel(&m, {{0, 2.18f, 0.28f}, {0, 2.4f, 0.72f}, {0, 2.5f, 1.2f}, {0, 2.47f, 1.62f}, {0, 2.36f, 1.98f}},
              {0.16f, 0.2f, 0.23f, 0.22f, 0.18f}, 0.04f, {1, 0, 0}, wrap(PLASTIC));
  solid_translate(&m, V3{0, 0, 0} - rig::fork_upper_pos);
  solid_write(path, {&m});
}

void fork_lower_build(const std::string &path) {
  SolidMesh m, tubes;
  body_material(&m);
  body_material(&tubes);
  const V3 u = rig::steering_axis();
  const float pitch = std::atan2(u.z, u.y);
  const float ta = rig::fork_axle_t();
  const V3 forward = v3_unit(v3_cross(u, {1, 0, 0}));  // perpendicular to the legs, ahead
  for (int side = -1; side <= 1; side += 2) {
    solid_tube(&tubes, {rig::fork_leg_point(side, ta + 0.1f), rig::fork_leg_point(side, -0.45f)},
               {0.072f, 0.072f}, 8, {0, 0, -1}, wrap(CHROME));
    V3 lug = rig::fork_leg_point(side, ta + 0.06f);
    solid_block(&m, lug, {0.085f, 0.17f, 0.09f}, 0.06f, pitch, wrap(BLACK));
    // Guard ahead of the inner tube.
    std::vector<V3> guard;
    for (float t = ta + 0.22f; t <= -0.9f + 1e-3f; t += (-0.9f - ta - 0.22f) / 3) {
      guard.push_back(rig::fork_leg_point(side, t) + forward * 0.1f);
    }
    solid_panel(&m, guard, {0.07f, 0.09f, 0.09f, 0.08f}, 0.03f, {1, 0, 0}, wrap(PLASTIC));
  }
  // Brake caliper on the left leg, over the disc.
  solid_block(&m, rig::front_axle + V3{-0.22f, 0.28f, 0.26f}, {0.06f, 0.13f, 0.09f}, 0.03f, -0.7f, wrap(ALLOY));
  solid_block(&m, rig::front_axle + V3{-0.33f, 0.22f, 0.14f}, {0.08f, 0.04f, 0.1f}, 0.02f, -0.7f, wrap(ALLOY));
  solid_tube(&m, {rig::front_axle + V3{-0.5f, 0, 0}, rig::front_axle, rig::front_axle + V3{0.5f, 0, 0}},
             {0.04f, 0.04f, 0.04f}, 4, {0, 1, 0}, wrap(ALLOY));
  solid_append(&m, tubes);
  SolidMesh shine = chrome_of(tubes, 0.55f);
  solid_translate(&m, V3{0, 0, 0} - rig::fork_lower_pos);
  solid_translate(&shine, V3{0, 0, 0} - rig::fork_lower_pos);
  solid_write(path, {&m, &shine});
}

// ---------------------------------------------------------------------------
// Swingarm body.
// ---------------------------------------------------------------------------

void swingarm_build(const std::string &path) {
  SolidMesh m;
  body_material(&m);
  const V3 pivot = rig::swingarm_pivot, axle = rig::rear_axle;
  both_sides(&m, [&](SolidMesh *o, float x) {
    std::vector<V3> arm = {{x * 0.25f, pivot.y, pivot.z + 0.05f}, {x * 0.34f, 1.45f, 4.85f},
                           {x * 0.37f, 1.15f, 5.8f}, {x * 0.37f, axle.y, axle.z + 0.16f}};
    std::vector<Outline> shapes = {outline_round_rect(0.05f, 0.12f, 0.04f, 1), outline_round_rect(0.05f, 0.11f, 0.04f, 1),
                                   outline_round_rect(0.045f, 0.08f, 0.03f, 1), outline_round_rect(0.045f, 0.065f, 0.03f, 1)};
    solid_sweep(o, stations_along(arm, shapes, {0, 1, 0}), wrap(ALLOY));
    solid_block(o, {x * 0.37f, axle.y, axle.z}, {0.055f, 0.085f, 0.13f}, 0.03f, 0, wrap(ALLOY));
  });
  solid_tube(&m, {pivot + V3{-0.3f, 0, 0}, pivot, pivot + V3{0.3f, 0, 0}}, {0.045f, 0.045f, 0.045f}, 4, {0, 1, 0},
             wrap(ALLOY));
  solid_tube(&m, {pivot + V3{-0.27f, 0, 0.05f}, pivot + V3{0.27f, 0, 0.05f}}, {0.08f, 0.08f}, 6, {0, 1, 0},
             wrap(ALLOY));
  solid_block(&m, {0, 1.5f, 4.6f}, {0.32f, 0.07f, 0.12f}, 0.03f, 0, wrap(ALLOY));
  solid_tube(&m, {axle + V3{-0.45f, 0, 0}, axle, axle + V3{0.45f, 0, 0}}, {0.04f, 0.04f, 0.04f}, 6, {0, 1, 0},
             wrap(ALLOY));
  // Chain runs on the left, its slider, and the rear caliper on the right.
  solid_tube(&m, {{-0.2f, 1.72f, 3.95f}, {-0.2f, 1.47f, 6.0f}}, {0.025f, 0.025f}, 4, {0, 1, 0}, wrap(BLACK));
  solid_tube(&m, {{-0.2f, 1.39f, 3.95f}, {-0.2f, 0.62f, 6.0f}}, {0.025f, 0.025f}, 4, {0, 1, 0}, wrap(BLACK));
  solid_block(&m, {-0.33f, 1.63f, 4.6f}, {0.03f, 0.05f, 0.35f}, 0.02f, 0.05f, wrap(BLACK));
  solid_block(&m, {0.25f, axle.y + 0.22f, axle.z + 0.24f}, {0.05f, 0.11f, 0.09f}, 0.03f, 0.6f, wrap(ALLOY));
  solid_translate(&m, V3{0, 0, 0} - rig::swingarm_pos);
  solid_write(path, {&m});
}

// ---------------------------------------------------------------------------
// Number overlays: drawn with the number texture alone, just outside the
// plate backgrounds of the frame and fork-upper models.
// ---------------------------------------------------------------------------

// Maps the plate face so that the texture's left edge is on the viewer's
// left: `right` is the direction of the viewer's right on the face, `up`
// its up; the digits fill the plate's height.
SolidPaint plate_paint(V3 centre, V3 right, V3 up, float half_w, float half_h) {
  SolidPaint paint;
  paint.uv = [=](V3 p, V3, float, float, float *u, float *v) {
    V3 d = p - centre;
    *u = 0.5f + v3_dot(d, right) / (2 * half_w);
    *v = 0.5f + v3_dot(d, up) / (2 * half_h) * 0.72f;
  };
  return paint;
}

void plates_build(const std::string &side_path, const std::string &front_path, const BikeStyle &s) {
  SolidMesh sides, front;
  sides.shininess = front.shininess = 16;
  const float lift = s.tank_rise;
  for (int side = -1; side <= 1; side += 2) {
    // Seen from the right (+x) the viewer's right is the bike's front.
    V3 right = side > 0 ? V3{0, 0, -1} : V3{0, 0, 1};
    V3 centre = {side * 0.341f, 2.84f + lift * 0.5f, 5.06f};
    Zy plate = {{4.62f, 2.56f}, {5.5f, 2.56f}, {5.52f, 3.12f + lift}, {4.64f, 3.12f + lift}};
    solid_slab_x(&sides, plate, side * 0.338f, side * 0.344f, plate_paint(centre, right, {0, 1, 0}, 0.45f, 0.3f));
  }
  const V3 u = rig::steering_axis();
  V3 nrm = v3_unit(v3_cross(u, {1, 0, 0}));
  // The plate's front face, in fork-upper coordinates; seen from ahead the
  // viewer's right is the bike's left (-x).
  V3 centre = V3{0, 0.42f, -0.14f} + u * -0.03f + nrm * 0.032f;
  solid_slab(&front, centre, {1, 0, 0}, u, nrm, {{-0.34f, -0.26f}, {0.34f, -0.26f}, {0.34f, 0.22f}, {-0.34f, 0.22f}},
             -0.003f, 0.003f, plate_paint(centre, {-1, 0, 0}, u, 0.36f, 0.26f));
  solid_translate(&sides, V3{0, 0, 0} - rig::frame_pos);
  solid_write(side_path, {&sides});
  solid_write(front_path, {&front});
}

}  // namespace

// Every file stem that a model of the table names, built once.
void bike_parts_build(const std::string &out_dir, std::string *) {
  std::vector<std::string> done;
  for (int i = 0; bike_models[i]; i++) {
    const BikeModel &model = *bike_models[i];
    std::string stem = rig::member_name(model.frame_model_path, "_frame.km");
    if (std::find(done.begin(), done.end(), stem) != done.end()) continue;
    done.push_back(stem);
    const BikeStyle *style = nullptr;
    for (const BikeStyle &s : STYLES) {
      if (stem == s.stem) style = &s;
    }
    if (!style) databuild_fail("no style for the bike parts of " + stem);
    std::string dir = out_dir + "/";
    frame_build(dir + rig::member_name(model.frame_model_path), *style, false);
    frame_build(dir + rig::member_name(model.frame_model_path, ".km") + "_lod6.km", *style, true);
    fork_upper_build(dir + rig::member_name(model.fork_upper_model_path));
    fork_lower_build(dir + rig::member_name(model.fork_lower_model_path));
    swingarm_build(dir + rig::member_name(model.swingarm_model_path));
    plates_build(dir + rig::member_name(model.side_plates_model_path),
                 dir + rig::member_name(model.front_plate_model_path), *style);
  }
}
