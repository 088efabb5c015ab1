// The rider: "rider_body.km" (skinned to the nine bones, in the bind pose
// the pose code expects: arms straight out to the sides, legs straight
// down, facing -z), its coarser "_lod6" level, the first-person body
// "rider_body_fp.km" (no collar to look through), the back number
// "rider_plate.km" on the torso bone, and the helmet "rider_head.km" with
// chin bar, peak, goggles and strap, facing -z from the top of the neck.
#include <cmath>

#include "gfx/model.h"
#include "tools/databuild/bike_rig.h"
#include "tools/databuild/databuild.h"
#include "tools/databuild/canvas.h"
#include "tools/databuild/rider_atlas.h"
#include "tools/databuild/solid.h"

namespace {

using namespace rider_atlas;
using namespace rig;

// Weights for a piece that belongs to `bone` and blends toward `other` as
// `blend`(p) rises from 0 to at most 1.
SolidPaint rider_paint(AtlasRect rect, int size, int bone, int other, std::function<float(V3)> blend) {
  SolidPaint paint = paint_wrap(rect, size);
  paint.weights = [=](V3 p, float *w) {
    for (int b = 0; b < SOLID_BONES; b++) w[b] = 0;
    float k = other >= 0 && blend ? clamp01(blend(p)) : 0.0f;
    w[bone] += 1 - k;
    if (other >= 0) w[other] += k;
  };
  return paint;
}

float ramp(float v, float from, float to) { return clamp01((v - from) / (to - from)); }

struct RiderDetail {
  int round;
  bool collar;
};

void rider_body_build(const std::string &path, RiderDetail d) {
  SolidMesh m;
  m.shininess = 10;
  m.specular[0] = m.specular[1] = m.specular[2] = 0.15f;
  // Torso from the seat to the collar; its lowest part follows the thighs.
  {
    struct Section {
      float y, hx, hz, cz;
    };
    std::vector<Section> sections = {{-1.12f, 0.34f, 0.24f, 0.03f}, {-0.85f, 0.42f, 0.27f, 0.02f},
                                     {-0.45f, 0.39f, 0.26f, 0.0f},  {-0.05f, 0.37f, 0.25f, -0.01f},
                                     {0.35f, 0.44f, 0.29f, -0.02f}, {0.72f, 0.52f, 0.26f, 0.0f}};
    if (d.collar) sections.insert(sections.end(), {{0.92f, 0.36f, 0.2f, 0.02f}, {1.06f, 0.15f, 0.15f, 0.0f}});
    std::vector<Station> stations;
    for (const Section &s : sections) {
      stations.push_back({{0, s.y, s.cz}, {1, 0, 0}, {0, 0, -1}, outline_circle(d.round + 2, s.hx, s.hz)});
    }
    SolidPaint paint = paint_wrap(JERSEY, SIZE);
    paint.weights = [](V3 p, float *w) {
      for (int b = 0; b < SOLID_BONES; b++) w[b] = 0;
      float k = 0.5f * ramp(-p.y, 0.8f, 1.1f);
      w[BONE_TORSO] = 1 - k;
      w[p.x < 0 ? BONE_LEFT_THIGH : BONE_RIGHT_THIGH] += k;
    };
    solid_sweep(&m, stations, paint);
  }
  for (int side = -1; side <= 1; side += 2) {
    bool left = side < 0;
    int upper = left ? BONE_LEFT_UPPER_ARM : BONE_RIGHT_UPPER_ARM;
    int fore = left ? BONE_LEFT_FOREARM : BONE_RIGHT_FOREARM;
    int thigh = left ? BONE_LEFT_THIGH : BONE_RIGHT_THIGH;
    int shin = left ? BONE_LEFT_SHIN : BONE_RIGHT_SHIN;
    float sx = (float)side;
    const float az = rest_joint(BONE_TORSO).z;  // the skeleton's plane
    V3 shoulder = rest_joint(upper), elbow = rest_joint(fore);
    // Upper arm: blends into the torso at the shoulder and into the
    // forearm at the elbow.
    solid_tube(&m, {{sx * 0.38f, shoulder.y, az}, shoulder, elbow}, {0.17f, 0.165f, 0.125f}, d.round, {0, 1, 0},
               rider_paint(SLEEVE, SIZE, upper, fore, [=](V3 p) { return 0.5f * ramp(std::fabs(p.x), 1.3f, 1.456f); }));
    // Forearm to the wrist.
    float wrist = elbow.x + sx * 0.98f;
    solid_tube(&m, {{elbow.x - sx * 0.06f, elbow.y, az}, {elbow.x + sx * 0.35f, elbow.y, az}, {wrist, elbow.y, az}},
               {0.125f, 0.13f, 0.1f}, d.round, {0, 1, 0},
               rider_paint(SLEEVE, SIZE, fore, upper,
                           [=](V3 p) { return 0.5f * (1 - ramp(std::fabs(p.x), 1.456f, 1.6f)); }));
    // Glove round the grip, which lies one forearm length from the elbow.
    solid_block(&m, {elbow.x + sx * arm_lengths[1], elbow.y - 0.01f, az}, {0.13f, 0.085f, 0.09f}, 0.05f, 0,
                rider_paint(GLOVE, SIZE, fore, -1, nullptr));
    // Thigh: blends into the torso at the hip, the shin at the knee.
    V3 hip = rest_joint(thigh), knee = rest_joint(shin);
    solid_tube(&m, {{hip.x, -0.75f, hip.z}, hip, {hip.x, knee.y + 0.1f, hip.z}, knee},
               {0.21f, 0.215f, 0.17f, 0.155f}, d.round, {0, 0, -1},
               rider_paint(PANTS, SIZE, thigh, shin, [=](V3 p) { return 0.5f * ramp(-p.y, 2.1f, 2.208f); }));
    solid_tube(&m, {{knee.x, knee.y + 0.06f, knee.z}, {knee.x, knee.y - 0.4f, knee.z}}, {0.15f, 0.14f}, d.round,
               {0, 0, -1},
               rider_paint(PANTS, SIZE, shin, thigh, [=](V3 p) { return 0.5f * (1 - ramp(-p.y, 2.208f, 2.35f)); }));
    // Boot: shaft, then the foot with its sole on the peg.
    float foot = knee.y - leg_lengths[1];
    solid_tube(&m, {{knee.x, knee.y - 0.3f, knee.z}, {knee.x, knee.y - 1.0f, knee.z}, {knee.x, foot + 0.16f, knee.z}},
               {0.18f, 0.165f, 0.155f}, d.round, {0, 0, -1}, rider_paint(BOOT, SIZE, shin, -1, nullptr));
    solid_block(&m, {knee.x, foot + 0.06f, -0.12f}, {0.13f, 0.1f, 0.32f}, 0.06f, 0,
                rider_paint(BOOT_FOOT, SIZE, shin, -1, nullptr));
  }
  solid_write(path, {&m});
}

// The back number: a thin curved plate on the jersey's back, mapped so the
// digits read the right way round from behind (the viewer's right is +x).
void rider_plate_build(const std::string &path) {
  SolidMesh m;
  m.shininess = 10;
  std::vector<V3> arc;
  std::vector<float> widths;
  for (int i = 0; i <= 4; i++) {
    float x = -0.26f + 0.13f * i;
    float e = x / 0.44f;
    arc.push_back({x, 0.4f, -0.02f + 0.29f * std::sqrt(1 - e * e) + 0.012f});
    widths.push_back(0.22f);
  }
  SolidPaint paint;
  paint.uv = [](V3 p, V3, float, float, float *u, float *v) {
    *u = 0.5f + p.x / 0.56f;
    *v = 0.5f + (p.y - 0.4f) / 0.44f * 0.8f;
  };
  paint.weights = [](V3, float *w) {
    for (int b = 0; b < SOLID_BONES; b++) w[b] = 0;
    w[BONE_TORSO] = 1;
  };
  solid_panel(&m, arc, widths, 0.008f, {0, 1, 0}, paint);
  solid_write(path, {&m});
}

void rider_head_build(const std::string &path) {
  SolidMesh m, lens;
  m.shininess = 48;
  m.specular[0] = m.specular[1] = m.specular[2] = 0.6f;
  lens.shininess = 64;
  lens.specular[0] = lens.specular[1] = lens.specular[2] = 0.9f;
  // Shell from the rim up to the crown.
  {
    struct Section {
      float y, rx, rz, cz;
    };
    const Section sections[] = {{0.0f, 0.3f, 0.36f, 0.05f},   {0.1f, 0.34f, 0.41f, 0.03f}, {0.3f, 0.37f, 0.44f, 0.0f},
                                {0.5f, 0.34f, 0.41f, 0.02f},  {0.64f, 0.24f, 0.3f, 0.04f}, {0.71f, 0.11f, 0.14f, 0.05f},
                                {0.735f, 0.0f, 0.0f, 0.05f}};
    std::vector<Station> stations;
    for (const Section &s : sections) {
      stations.push_back({{0, s.y, s.cz}, {1, 0, 0}, {0, 0, -1}, outline_circle(10, s.rx, s.rz)});
    }
    solid_sweep(&m, stations, paint_wrap(SHELL, HEAD_SIZE));
  }
  // Chin bar, pointed forward and down as motocross helmets are.
  {
    std::vector<V3> bar = {{-0.31f, 0.1f, -0.1f}, {-0.25f, 0.06f, -0.38f}, {0, 0.0f, -0.6f}, {0.25f, 0.06f, -0.38f},
                           {0.31f, 0.1f, -0.1f}};
    std::vector<Outline> shapes(bar.size(), outline_circle(6, 0.07f, 0.11f));
    solid_sweep(&m, stations_along(bar, shapes, {0, 1, 0}), paint_wrap(CHIN, HEAD_SIZE));
  }
  // Peak over the eye port.
  solid_panel(&m, {{0, 0.5f, -0.28f}, {0, 0.53f, -0.5f}, {0, 0.5f, -0.7f}}, {0.27f, 0.3f, 0.26f}, 0.025f, {1, 0, 0},
              paint_wrap(VISOR, HEAD_SIZE));
  // Goggles: frame, strap round the shell, tinted lens.
  std::vector<V3> eye_arc;
  for (int i = 0; i <= 4; i++) {
    float a = -1.05f + 2.1f * i / 4;
    eye_arc.push_back({0.385f * std::sin(a), 0.3f, -0.455f * std::cos(a)});
  }
  solid_panel(&m, eye_arc, std::vector<float>(eye_arc.size(), 0.1f), 0.035f, {0, 1, 0},
              paint_wrap(GOGGLE_FRAME, HEAD_SIZE));
  {
    std::vector<Station> ring;
    for (int k = 0; k <= 10; k++) {
      float a = 2 * 3.14159265f * (k % 10) / 10;
      V3 radial = v3_unit({0.375f * std::cos(a), 0, -0.445f * std::sin(a)});
      V3 at = {0.375f * std::cos(a), 0.3f, -0.445f * std::sin(a)};
      ring.push_back({at, radial, {0, 1, 0}, outline_round_rect(0.012f, 0.05f, 0, 1)});
    }
    solid_sweep(&m, ring, paint_wrap(STRAP, HEAD_SIZE), CAPS_NONE);
  }
  std::vector<V3> lens_arc;
  for (int i = 0; i <= 4; i++) {
    float a = -0.95f + 1.9f * i / 4;
    lens_arc.push_back({0.39f * std::sin(a), 0.3f, -0.48f * std::cos(a)});
  }
  solid_panel(&lens, lens_arc, std::vector<float>(lens_arc.size(), 0.075f), 0.02f, {0, 1, 0},
              paint_wrap(LENS, HEAD_SIZE));
  solid_append(&m, lens);
  SolidMesh shine = lens;
  shine.shininess = MODEL_REFLECTIVE_SHININESS;
  shine.intensity = 0.5f;
  shine.specular[0] = shine.specular[1] = shine.specular[2] = 1.0f;
  // The head frame looks well below the horizon; the helmet is turned up a
  // little so the rider looks down the track, not at the front fender.
  const float tilt = 0.26f, c = std::cos(tilt), s = std::sin(tilt);
  for (SolidMesh *mesh : {&m, &shine}) {
    for (SolidVertex &v : mesh->vertices) {
      V3 p = v.p, n = v.n;
      v.p = {p.x, p.y * c - p.z * s, p.y * s + p.z * c};
      v.n = {n.x, n.y * c - n.z * s, n.y * s + n.z * c};
    }
  }
  solid_write(path, {&m, &shine});
}

}  // namespace

void rider_parts_build(const std::string &out_dir, std::string *) {
  const BikeModel &model = rig::model();
  const std::string dir = out_dir + "/";
  rider_body_build(dir + member_name(model.rider_body_model_path), {6, true});
  rider_body_build(dir + member_name(model.rider_body_model_path, ".km") + "_lod6.km", {4, true});
  rider_body_build(dir + member_name(model.rider_body_fp_model_path), {6, false});
  rider_plate_build(dir + member_name(model.rider_plate_model_path));
  rider_head_build(dir + member_name(model.head_model_path));
}
