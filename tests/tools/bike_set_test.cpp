// The generated bikes, wheels and riders as the program meets them in the
// base archive: every part reads back through the program's own readers and
// bike assembly builds every model of the table from them without a
// fallback; the parts meet where the rig joins them; the meshes are closed
// and wound outward; the shapes follow the drawn parts; the skins are found
// by the skin lists; and a turntable sheet of every bike with its rider is
// drawn for a look by eye.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "base/console.h"
#include "base/file.h"
#include "base/stream.h"
#include "bike/bike.h"
#include "bike/bike_model.h"
#include "bike/physics.h"
#include "gfx/font.h"
#include "gfx/image.h"
#include "gfx/mesh.h"
#include "gfx/model.h"
#include "gfx/shape.h"
#include "gfx/texture.h"
#include "menu/option.h"
#include "menu/skin.h"
#include "platform/grix.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;

namespace {

struct Vec {
  float x, y, z;
};
Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec operator*(Vec a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec cross(Vec a, Vec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float length(Vec a) { return std::sqrt(dot(a, a)); }
Vec unit(Vec a) { return a * (1.0f / length(a)); }
Vec vec(const float *p) { return {p[0], p[1], p[2]}; }

// The rig's reference pose, read from the model table (world = body
// position + body point); every model shares it.
const BikeModel &M = *bike_models[0];
const Vec FRONT_AXLE = vec(M.front_wheel_geometry.pos), REAR_AXLE = vec(M.rear_wheel_geometry.pos);
const Vec FRAME_POS = vec(M.frame_pos), FORK_UPPER_POS = vec(M.fork_upper_pos);
const Vec FORK_LOWER_POS = vec(M.fork_lower_pos), SWINGARM_POS = vec(M.swingarm_pos);
const Vec SWINGARM_PIVOT = vec(M.swingarm_pivot), RIDER_POS = vec(M.rider_pos);
const Vec HEAD_POINT = vec(M.head_point);
const Vec SHOULDERS[2] = {vec(M.shoulder_points[0]), vec(M.shoulder_points[1])};
const Vec HIPS[2] = {vec(M.hip_points[0]), vec(M.hip_points[1])};
const Vec GRIPS[2] = {vec(M.grip_points[0]), vec(M.grip_points[1])};
const Vec PEGS[2] = {vec(M.peg_points[0]), vec(M.peg_points[1])};
const float *const ARM = M.arm_lengths, *const LEG = M.leg_lengths;
const float (*const REST_JOINTS)[3] = rider_rest_joints;

const char *const STEMS[] = {"tr250", "vx250f", "sz250", "wz250f", "wz250f_se",
                             "t125",  "vx125",  "s125",  "wz125",  "125rx"};
// The special edition shares the wz250f parts and has its own skin.
std::string part_stem(const std::string &stem) { return stem == "wz250f_se" ? "wz250f" : stem; }

// Data names resolved through the base archive of this build.
class BikeSet : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("ZK_HOME", RUTVALE_GAME_DIR, 1);
    file_reset_for_tests();
  }
  static void TearDownTestSuite() {
    unsetenv("ZK_HOME");
    file_reset_for_tests();
  }
};

// ---------------------------------------------------------------------------
// The rider's pose in the reference pose, as the bike drawing builds it.
// ---------------------------------------------------------------------------

Vec ik_joint(Vec p, float a, Vec t, float b, Vec q) {
  Vec n = unit(t - p);
  float d = std::min(length(t - p), 0.95f * (a + b));
  float x = (d * d + a * a - b * b) / (2 * d);
  float h = std::sqrt(std::max(0.0f, a * a - x * x));
  Vec w = unit((q - p) - n * dot(q - p, n));
  return p + n * x + w * h;
}

struct Pose {
  float pivots[9][3];
  float rotations[9][9];
  void set(int bone, Vec pivot, Vec x, Vec y, Vec z) {
    const Vec axes[3] = {x, y, z};
    pivots[bone][0] = pivot.x, pivots[bone][1] = pivot.y, pivots[bone][2] = pivot.z;
    for (int k = 0; k < 3; k++) {
      rotations[bone][3 * k] = axes[k].x, rotations[bone][3 * k + 1] = axes[k].y;
      rotations[bone][3 * k + 2] = axes[k].z;
    }
  }
};

Pose rider_reference_pose() {
  Pose pose{};
  Vec S[2], G[2], E[2], H[2], F[2], K[2];
  for (int i = 0; i < 2; i++) {
    S[i] = RIDER_POS + SHOULDERS[i];
    G[i] = FORK_UPPER_POS + GRIPS[i];
    H[i] = RIDER_POS + HIPS[i];
    F[i] = FRAME_POS + PEGS[i];
  }
  Vec s = {0, SHOULDERS[0].y - HIPS[0].y, SHOULDERS[0].z - HIPS[0].z};
  Vec dS = S[1] - S[0], dG = G[1] - G[0], dH = H[1] - H[0];
  Vec pole_l = RIDER_POS + Vec{SHOULDERS[0].x - 0.5f, SHOULDERS[0].y - (1 + 1.5f * std::max(0.0f, dS.y)),
                                SHOULDERS[0].z + 2} - dG;
  Vec pole_r = RIDER_POS + Vec{SHOULDERS[1].x + 0.5f, SHOULDERS[1].y - (0.9f + 1.5f * std::max(0.0f, -dS.y)),
                                SHOULDERS[1].z + 2} + dG;
  E[0] = ik_joint(S[0], ARM[0], G[0], ARM[1], pole_l);
  E[1] = ik_joint(S[1], ARM[0], G[1], ARM[1], pole_r);
  {
    Vec x = unit(E[0] - G[0]), y = unit(cross(dG * -1, x));
    pose.set(0, E[0], x, y, cross(x, y));
    x = unit(G[1] - E[1]), y = unit(cross(dG, x));
    pose.set(1, E[1], x, y, cross(x, y));
    x = unit(S[0] - E[0]);
    Vec z = unit(cross(x, s));
    pose.set(2, S[0], x, cross(z, x), z);
    x = unit(E[1] - S[1]);
    z = unit(cross(x, s));
    pose.set(3, S[1], x, cross(z, x), z);
  }
  for (int i = 0; i < 2; i++) {
    Vec pole = RIDER_POS + Vec{HIPS[i].x + (i ? 0.5f : -0.5f), HIPS[i].y, HIPS[i].z - 2};
    K[i] = ik_joint(H[i], LEG[0], F[i], LEG[1], pole);
    Vec y = unit(H[i] - K[i]), z = unit(cross(dH, y));
    pose.set(6 + i, H[i], cross(y, z), y, z);
    y = unit(K[i] - F[i]);
    z = unit(cross(dH, y));
    pose.set(4 + i, K[i], cross(y, z), y, z);
  }
  Vec P = RIDER_POS + Vec{0, HIPS[0].y, HIPS[0].z}, U = RIDER_POS + Vec{0, SHOULDERS[0].y, SHOULDERS[0].z};
  Vec y = unit(U - P), x = {1, 0, 0};
  pose.set(8, P, x, y, cross(x, y));
  return pose;
}

// Head rotation (columns X, Y, Z) of a rider at rest in the reference pose.
void rider_head_rotation(Vec out[3]) {
  Vec Yb = {0, 1, 0}, Zb = {0, 0, 1};
  Vec g = Zb;
  float hs = std::hypot(g.x, g.z);
  float lift = std::max(0.0f, (60 - hs) * hs * 7 / 1200) + hs / 4;
  Vec d = unit({g.x, lift, g.z});
  Vec a = unit(Yb * 1.5f - Zb), b = unit(Yb * 1.5f + Zb);
  Vec world_up = {0, 1, 0}, up = world_up;
  if (length(world_up - a) > 0.5f) up = a + unit(world_up - a) * 0.5f;
  float k = dot(d, a);
  Vec e = d + a * (2 * k);
  if (length(e - b) > 0.75f) e = b + (e - b) * (0.75f / length(e - b));
  float k2 = dot(e, a);
  e = e - a * k2 + a * (k2 / 3);
  out[0] = unit(cross(up, e));
  out[1] = unit(cross(e, cross(up, e)));
  out[2] = unit(e);
}

// ---------------------------------------------------------------------------
// Geometry of the parts as read back.
// ---------------------------------------------------------------------------

Mesh *part(const char *data_name) {
  Mesh *model = model_load(data_name);
  EXPECT_NE(model, nullptr) << data_name;
  return model;
}

// Rest positions of every sub-mesh (the bind pose of a skinned one).
std::vector<Vec> rest_positions(const Mesh *model, bool with_reflective = true) {
  std::vector<Vec> points;
  for (const Mesh *m = model; m; m = m->next) {
    if (!with_reflective && m->shininess == MODEL_REFLECTIVE_SHININESS) continue;
    const float *p = m->positions + (m->bone_count > 0 ? 3 * m->vertex_count : 0);
    for (int i = 0; i < m->vertex_count; i++) points.push_back(vec(p + 3 * i));
  }
  return points;
}

float nearest_vertex(const Mesh *model, Vec point) {
  float best = 1e9f;
  for (Vec p : rest_positions(model)) best = std::min(best, length(p - point));
  return best;
}

struct Box {
  Vec lo{1e9f, 1e9f, 1e9f}, hi{-1e9f, -1e9f, -1e9f};
  void add(Vec p) {
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
  }
  bool holds(Vec p, float margin) const {
    return p.x >= lo.x - margin && p.y >= lo.y - margin && p.z >= lo.z - margin && p.x <= hi.x + margin &&
           p.y <= hi.y + margin && p.z <= hi.z + margin;
  }
};

Box box_of(const Mesh *model) {
  Box box;
  for (Vec p : rest_positions(model)) box.add(p);
  return box;
}

int plain_triangles(const Mesh *model) {
  int n = 0;
  for (const Mesh *m = model; m; m = m->next) n += m->shininess == MODEL_REFLECTIVE_SHININESS ? 0 : m->triangle_count;
  return n;
}

// A file stem's parts, as the first model of the table with that stem names
// them; `texture` is its skin.
struct StemParts {
  std::string stem, texture;
  const BikeModel *model;
};

std::vector<StemParts> stems() {
  std::vector<StemParts> list;
  std::set<std::string> seen;
  for (int i = 0; bike_models[i]; i++) {
    std::string texture = bike_models[i]->bike_texture_path;
    if (!seen.insert(texture).second) continue;
    std::string frame = bike_models[i]->frame_model_path;
    list.push_back({frame.substr(1, frame.size() - strlen("@_frame.km")), texture, bike_models[i]});
  }
  return list;
}

const int BONES = 9;

// Welded by position, every edge of a sub-mesh is used once in each
// direction (closed, consistently wound), each connected piece encloses a
// positive volume (wound outward), and every vertex normal agrees with
// the faces around it.
void expect_closed_and_outward(const Mesh *mesh, const std::string &what) {
  const float *p = mesh->positions + (mesh->bone_count > 0 ? 3 * mesh->vertex_count : 0);
  const float *n = mesh->normals + (mesh->bone_count > 0 ? 3 * mesh->vertex_count : 0);
  std::map<std::tuple<long, long, long>, int> ids;
  std::vector<int> id(mesh->vertex_count);
  for (int i = 0; i < mesh->vertex_count; i++) {
    auto key = std::make_tuple(std::lround(p[3 * i] * 2000), std::lround(p[3 * i + 1] * 2000),
                               std::lround(p[3 * i + 2] * 2000));
    auto found = ids.emplace(key, static_cast<int>(ids.size()));
    id[i] = found.first->second;
  }
  std::map<std::pair<int, int>, int> edges;
  std::vector<int> parent(ids.size());
  for (size_t i = 0; i < parent.size(); i++) parent[i] = static_cast<int>(i);
  auto find = [&](int a) {
    while (parent[a] != a) a = parent[a] = parent[parent[a]];
    return a;
  };
  int degenerate = 0, bad_normals = 0;
  for (int t = 0; t < mesh->triangle_count; t++) {
    const int *v = mesh->triangles + 3 * t;
    int a = id[v[0]], b = id[v[1]], c = id[v[2]];
    if (a == b || b == c || a == c) {
      degenerate++;
      continue;
    }
    edges[{a, b}]++, edges[{b, c}]++, edges[{c, a}]++;
    parent[find(a)] = find(b);
    parent[find(b)] = find(c);
    Vec face = cross(vec(p + 3 * v[1]) - vec(p + 3 * v[0]), vec(p + 3 * v[2]) - vec(p + 3 * v[0]));
    if (length(face) < 1e-7f) continue;
    for (int k = 0; k < 3; k++) bad_normals += dot(vec(n + 3 * v[k]), unit(face)) < -0.05f;
  }
  int open = 0;
  for (const auto &e : edges) {
    auto back = edges.find({e.first.second, e.first.first});
    if (e.second != 1 || back == edges.end() || back->second != 1) open++;
  }
  std::map<int, double> volume;
  for (int t = 0; t < mesh->triangle_count; t++) {
    const int *v = mesh->triangles + 3 * t;
    Vec a = vec(p + 3 * v[0]), b = vec(p + 3 * v[1]), c = vec(p + 3 * v[2]);
    volume[find(id[v[0]])] += dot(a, cross(b, c));
  }
  int inward = 0;
  for (const auto &piece : volume) inward += piece.second <= 0;
  EXPECT_EQ(degenerate, 0) << what;
  EXPECT_EQ(open, 0) << what;
  EXPECT_EQ(inward, 0) << what;
  EXPECT_EQ(bad_normals, 0) << what;
  for (int i = 0; i < mesh->vertex_count; i++) {
    ASSERT_NEAR(length(vec(n + 3 * i)), 1.0f, 1e-3f) << what << " vertex " << i;
  }
}

// The bike set's model files: every part a model of the table names, and
// their coarser levels.
bool bike_set_model(const std::string &data_name) {
  if (!data_name.ends_with(".km")) return false;
  for (int i = 0; bike_models[i]; i++) {
    const BikeModel &m = *bike_models[i];
    for (const char *path : {m.frame_model_path, m.fork_upper_model_path, m.fork_lower_model_path,
                             m.swingarm_model_path, m.front_wheel_model_path, m.rear_wheel_model_path,
                             m.head_model_path, m.rider_body_model_path, m.rider_body_fp_model_path,
                             m.side_plates_model_path, m.front_plate_model_path, m.rider_plate_model_path}) {
      std::string base = std::string(path + 1, strlen(path) - 4);
      if (data_name == base + ".km" || data_name.starts_with(base + "_lod")) return true;
    }
  }
  return false;
}

TEST_F(BikeSet, EveryModelFileIsClosedAndWoundOutward) {
  int models = 0;
  for (char **name = file_list(); name && *name; name++) {
    std::string data = *name;
    if (!bike_set_model(data)) continue;
    Mesh *model = model_read(("@" + data).c_str());
    ASSERT_NE(model, nullptr) << data;
    int sub = 0;
    for (const Mesh *m = model; m; m = m->next, sub++) {
      expect_closed_and_outward(m, data + " sub-mesh " + std::to_string(sub));
    }
    model_free_meshes(model);
    models++;
  }
  EXPECT_GT(models, 50);
}

// Everything a bike and its rider draw: low polygon, but not crude; the
// coarser levels are coarser.
TEST_F(BikeSet, TriangleBudgetOfABikeAndItsRider) {
  for (const StemParts &s : stems()) {
    SCOPED_TRACE(s.stem);
    const BikeModel &m = *s.model;
    int total = 0;
    for (const char *name : {m.frame_model_path, m.fork_upper_model_path, m.fork_lower_model_path,
                             m.swingarm_model_path, m.front_wheel_model_path, m.rear_wheel_model_path,
                             m.side_plates_model_path, m.front_plate_model_path, m.rider_body_model_path,
                             m.head_model_path, m.rider_plate_model_path}) {
      Mesh *model = part(name);
      ASSERT_NE(model, nullptr);
      total += plain_triangles(model);
      for (const Mesh *level = model->next_lod; level; level = level->next_lod) {
        EXPECT_LT(plain_triangles(level), plain_triangles(model)) << name;
      }
    }
    EXPECT_GE(total, 1000);
    EXPECT_LE(total, 5000);
  }
  // The levels the model cache finds for the heaviest parts.
  for (const char *name : {M.front_wheel_model_path, M.rear_wheel_model_path, M.rider_body_model_path}) {
    EXPECT_NE(part(name)->next_lod, nullptr) << name;
  }
}

// The joins of every model of the table lie on its parts' vertices: the
// axles, the swingarm pivot, the steering anchor, the grips and the pegs.
TEST_F(BikeSet, PartsMeetAtTheRigsJoins) {
  for (int i = 0; bike_models[i]; i++) {
    const BikeModel &m = *bike_models[i];
    SCOPED_TRACE(m.name);
    Vec front = vec(m.front_wheel_geometry.pos), rear = vec(m.rear_wheel_geometry.pos);
    Vec pivot = vec(m.swingarm_pivot);
    struct Join {
      const char *model;
      Vec point;  // in the part's body frame
      const char *what;
    } joins[] = {
        {m.front_wheel_model_path, {0, 0, 0}, "front axle on the wheel"},
        {m.fork_lower_model_path, front - vec(m.fork_lower_pos), "front axle on the fork"},
        {m.rear_wheel_model_path, {0, 0, 0}, "rear axle on the wheel"},
        {m.swingarm_model_path, rear - vec(m.swingarm_pos), "rear axle on the swingarm"},
        {m.swingarm_model_path, pivot - vec(m.swingarm_pos), "pivot on the swingarm"},
        {m.frame_model_path, pivot - vec(m.frame_pos), "pivot on the frame"},
        {m.fork_upper_model_path, {0, 0, 0}, "steering anchor"},
        {m.fork_upper_model_path, vec(m.grip_points[0]), "left grip"},
        {m.fork_upper_model_path, vec(m.grip_points[1]), "right grip"},
        {m.frame_model_path, vec(m.peg_points[0]), "left peg"},
        {m.frame_model_path, vec(m.peg_points[1]), "right peg"},
    };
    for (const Join &j : joins) {
      Mesh *model = part(j.model);
      ASSERT_NE(model, nullptr);
      EXPECT_LE(nearest_vertex(model, j.point), 0.05f) << j.what;
    }
    // The tyres reach the physics torus' outer radius, and no further.
    for (const WheelGeometry *w : {&m.front_wheel_geometry, &m.rear_wheel_geometry}) {
      float reach = 0;
      for (Vec p : rest_positions(part(w == &m.front_wheel_geometry ? m.front_wheel_model_path : m.rear_wheel_model_path))) {
        reach = std::max(reach, std::hypot(p.y, p.z));
      }
      EXPECT_NEAR(reach, w->torus_radius + w->tyre_radius, 0.01f);
    }
  }
}

// The body mesh's bones in the table's order: each bone's vertices lie
// along its limb from its bind-pose pivot, the hands hold the grips one
// forearm from the elbows, and the soles sit one shin below the knees.
TEST_F(BikeSet, RiderBodyIsSkinnedToTheBindPose) {
  for (const char *name : {M.rider_body_model_path, M.rider_body_fp_model_path, M.rider_plate_model_path}) {
    SCOPED_TRACE(name);
    Mesh *body = part(name);
    ASSERT_NE(body, nullptr);
    for (const Mesh *m = body; m; m = m->next) ASSERT_EQ(m->bone_count, BONES);
  }
  Mesh *body = part(M.rider_body_model_path);
  struct Limb {
    int bone;
    Vec along;  // from the pivot, in the bind pose
    float length;
    float girth;  // how far its skin reaches from the bone (the boot's toe)
  } limbs[] = {{0, {-1, 0, 0}, ARM[1], 0.3f}, {1, {1, 0, 0}, ARM[1], 0.3f}, {2, {-1, 0, 0}, ARM[0], 0.3f},
               {3, {1, 0, 0}, ARM[0], 0.3f},  {4, {0, -1, 0}, LEG[1], 0.55f}, {5, {0, -1, 0}, LEG[1], 0.55f},
               {6, {0, -1, 0}, LEG[0], 0.45f}, {7, {0, -1, 0}, LEG[0], 0.45f},  {8, {0, 1, 0}, 1.755f, 0.6f}};
  for (const Limb &limb : limbs) {
    SCOPED_TRACE(limb.bone);
    Vec pivot = vec(REST_JOINTS[limb.bone]);
    float reach = -1e9f, start = 1e9f, off_axis = 0;
    int count = 0;
    for (const Mesh *m = body; m; m = m->next) {
      const float *p = m->positions + 3 * m->vertex_count;
      for (int i = 0; i < m->vertex_count; i++) {
        const float *w = m->weights + BONES * i;
        if (w[limb.bone] < 0.5f) continue;
        Vec d = vec(p + 3 * i) - pivot;
        float along = dot(d, limb.along);
        reach = std::max(reach, along);
        start = std::min(start, along);
        off_axis = std::max(off_axis, length(d - limb.along * along));
        count++;
      }
    }
    ASSERT_GT(count, 8);
    EXPECT_LT(start, 0.15f);                      // begins at its pivot
    EXPECT_GT(reach, limb.length * 0.9f);         // runs the limb's length
    EXPECT_LT(reach, limb.length + 0.45f);        // and not past the next
    EXPECT_LT(off_axis, limb.girth);              // stays on its limb
  }
  // Hands round the grips, soles on the pegs.
  for (int side = 0; side < 2; side++) {
    Vec elbow = vec(REST_JOINTS[side]), knee = vec(REST_JOINTS[4 + side]);
    Vec grip = elbow + Vec{side ? ARM[1] : -ARM[1], 0, 0};
    EXPECT_LT(nearest_vertex(body, grip), 0.16f);
    float sole = 1e9f;
    for (Vec p : rest_positions(body)) {
      if (std::fabs(p.x - knee.x) < 0.2f) sole = std::min(sole, p.y);
    }
    EXPECT_NEAR(sole, knee.y - LEG[1], 0.08f);
  }
}

// The shapes follow the parts they stand for, and their contacts are soft
// enough for the 128 Hz step and firm enough to hold a bike up.
TEST_F(BikeSet, ShapesLieWithinTheirParts) {
  Pose pose = rider_reference_pose();
  Box rider;
  {
    Mesh *body = part(M.rider_body_model_path);
    ASSERT_NE(body, nullptr);
    for (Mesh *m = body; m; m = m->next) {
      model_skin(m, &REST_JOINTS[0][0], &pose.pivots[0][0], &pose.rotations[0][0], BONES);
      for (int i = 0; i < m->vertex_count; i++) rider.add(vec(m->positions + 3 * i) - RIDER_POS);
    }
    Vec axes[3];
    rider_head_rotation(axes);
    for (Vec p : rest_positions(part(M.head_model_path))) {
      rider.add(HEAD_POINT + axes[0] * p.x + axes[1] * p.y + axes[2] * p.z);
    }
  }
  struct Case {
    const char *shape;
    Box box;
  } cases[] = {
      {M.frame_shape_path, box_of(part(M.frame_model_path))},
      {M.fork_upper_shape_path, box_of(part(M.fork_upper_model_path))},
      {M.fork_lower_shape_path, box_of(part(M.fork_lower_model_path))},
      {M.swingarm_shape_path, box_of(part(M.swingarm_model_path))},
      {M.rider_shape_path, rider},
      {M.front_wheel_shape_path, box_of(part(M.front_wheel_model_path))},
      {M.rear_wheel_shape_path, box_of(part(M.rear_wheel_model_path))},
  };
  const float h = 1.0f / 128.0f;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.shape);
    Shape *shape = shape_load(c.shape);
    ASSERT_NE(shape, nullptr);
    ASSERT_GE(shape->count, 3);
    for (int i = 0; i < shape->count; i++) {
      const ShapeSphere &s = shape->spheres[i];
      EXPECT_TRUE(c.box.holds({s.x, s.y, s.z}, 0.02f)) << "sphere " << i;
      EXPECT_GT(s.radius, 0.04f);
      EXPECT_TRUE(s.mu > 0.2f && s.mu <= 1.0f) << s.mu;
      float erp = h * s.k / (h * s.k + s.c), cfm = 1 / (h * s.k + s.c);
      EXPECT_TRUE(erp > 0.05f && erp < 0.5f) << erp;
      EXPECT_TRUE(cfm > 1e-4f && cfm < 0.01f) << cfm;
    }
  }
  // Bike against bike meets the tyres where the wheels' tori are.
  for (const WheelGeometry *w : {&M.front_wheel_geometry, &M.rear_wheel_geometry}) {
    Shape *ring = shape_load(w == &M.front_wheel_geometry ? M.front_wheel_shape_path : M.rear_wheel_shape_path);
    ASSERT_NE(ring, nullptr);
    EXPECT_GE(ring->count, 8);
    for (int i = 0; i < ring->count; i++) {
      const ShapeSphere &s = ring->spheres[i];
      EXPECT_NEAR(s.x, 0, 1e-5f);
      EXPECT_NEAR(std::hypot(s.y, s.z), w->torus_radius, 1e-4f);
      EXPECT_NEAR(s.radius, w->tyre_radius, 1e-4f);
    }
  }
}

// The number texture reads the right way round on every plate: its u runs
// to the viewer's right and its v upward, seen from outside the plate.
TEST_F(BikeSet, PlatesShowTheNumberTheRightWayRound) {
  struct Case {
    const char *model;
    int side;             // which vertices: x sign, 0 for all
    Vec right, up;        // the viewer's right and up on that face
    const char *what;
  } cases[] = {
      {M.side_plates_model_path, 1, {0, 0, -1}, {0, 1, 0}, "right side plate, seen from the right"},
      {M.side_plates_model_path, -1, {0, 0, 1}, {0, 1, 0}, "left side plate, seen from the left"},
      {M.front_plate_model_path, 0, {-1, 0, 0}, {0, 1, 0}, "front plate, seen from ahead"},
      {M.rider_plate_model_path, 0, {1, 0, 0}, {0, 1, 0}, "back number, seen from behind"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Mesh *plate = part(c.model);
    ASSERT_NE(plate, nullptr);
    // Least-squares slopes of u and v along the two directions.
    double su_r = 0, sv_u = 0, rr = 0, uu = 0;
    Vec mean{0, 0, 0};
    float mu = 0, mv = 0;
    int n = 0;
    for (const Mesh *m = plate; m; m = m->next) {
      const float *p = m->positions + (m->bone_count > 0 ? 3 * m->vertex_count : 0);
      for (int i = 0; i < m->vertex_count; i++) {
        if (c.side * p[3 * i] < 0) continue;
        mean = mean + vec(p + 3 * i);
        mu += m->uvs[2 * i];
        mv += 1 - m->uvs[2 * i + 1];  // back to the file's upward v
        n++;
      }
    }
    ASSERT_GT(n, 3);
    mean = mean * (1.0f / n);
    mu /= n, mv /= n;
    for (const Mesh *m = plate; m; m = m->next) {
      const float *p = m->positions + (m->bone_count > 0 ? 3 * m->vertex_count : 0);
      for (int i = 0; i < m->vertex_count; i++) {
        if (c.side * p[3 * i] < 0) continue;
        Vec d = vec(p + 3 * i) - mean;
        float r = dot(d, c.right), u = dot(d, c.up);
        float du = m->uvs[2 * i] - mu, dv = (1 - m->uvs[2 * i + 1]) - mv;
        su_r += du * r, sv_u += dv * u, rr += r * r, uu += u * u;
      }
    }
    EXPECT_GT(su_r / rr, 0.5) << "u along the viewer's right";
    EXPECT_GT(sv_u / uu, 0.5) << "v upward";
  }
}

// Every skin list offers the default and at least one alternate in the
// default's layout, and no normal or specular map as a skin.
TEST_F(BikeSet, SkinListsFindTheAlternates) {
  std::vector<std::string> prefixes = {"rider_body-", "rider_head-", "wheels-"};
  for (int i = 0; i < BIKE_CHOICE_COUNT; i++) prefixes.push_back(bike_skin_prefixes[i]);
  GrowArray paths{}, names{};
  for (const std::string &prefix : prefixes) {
    SCOPED_TRACE(prefix);
    skin_list_build(&paths, &names, prefix.c_str());
    ASSERT_GE(paths.count, 2);
    std::string base = prefix.substr(0, prefix.size() - 1);
    int width = 0, height = 0, w = 0, h = 0;
    unsigned char *pixels = nullptr;
    ASSERT_TRUE(image_load_rgba(("@" + base + ".png").c_str(), &pixels, &width, &height));
    free(pixels);
    for (int k = 1; k < paths.count; k++) {
      const char *path = *static_cast<const char **>(grow_array_at(&paths, k));
      EXPECT_EQ(std::string(path).find("_norm"), std::string::npos);
      ASSERT_TRUE(image_load_rgba(path, &pixels, &w, &h)) << path;
      free(pixels);
      EXPECT_EQ(w, width);
      EXPECT_EQ(h, height);
    }
    // Its normal and specular maps, in the layout of the skin.
    for (const char *map : {"_norm.png", "_spec.png"}) {
      ASSERT_TRUE(image_load_rgba(("@" + base + map).c_str(), &pixels, &w, &h)) << map;
      free(pixels);
      EXPECT_EQ(w, width);
    }
  }
  grow_array_free(&paths);
  grow_array_free(&names);
}

// ---------------------------------------------------------------------------
// The turntable sheet.
// ---------------------------------------------------------------------------

const float IDENTITY[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

void draw_part(Mesh *model, Vec at, const float eye[3], bool reflective) {
  if (!model) return;
  const float p[3] = {at.x, at.y, at.z};
  glPushMatrix();
  glTranslatef(at.x, at.y, at.z);
  if (reflective) {
    if (model_has_reflective(model)) model_draw_reflective(model, eye, p, IDENTITY);
  } else {
    model_draw(model, eye, p, IDENTITY);
  }
  glPopMatrix();
}

// ---------------------------------------------------------------------------
// Under a real (software) GL context: bike assembly from the base archive,
// and the turntable sheet.
// ---------------------------------------------------------------------------

// One window for every GL test of the process, open until it ends.
GrixWindow *gl_window() {
  static GrixWindow *window = grix_gl_open("bike set test", 320, 240, 32, 8, 16, 0, 0);
  return window;
}

std::vector<std::string> console_since(int start) {
  std::vector<std::string> lines;
  for (int i = start; i != console_next; i = (i + 1) % CONSOLE_LINES) lines.push_back(console_lines[i]);
  return lines;
}

// Every model of the table assembles from the generated set with its own
// parts, textures and maps, and with every alternate skin, without a
// warning or a fallback to another model's or the default's parts.
TEST_F(BikeSet, BikeCreateBuildsEveryModelFromTheSet) {
  if (!getenv("DISPLAY")) GTEST_SKIP() << "no display";
  ASSERT_NE(gl_window(), nullptr);
  font_load(&font_numbers, "@numbers.png", "0123456789");
  physics_create_world();
  for (int i = 0; bike_models[i]; i++) {
    const BikeModel &m = *bike_models[i];
    std::string skin = std::string(m.bike_texture_path).substr(0, strlen(m.bike_texture_path) - 4);
    struct Choice {
      const char *rider, *head, *bike, *wheel;
    };
    std::string alt_bike = skin + "-alt1.png";
    const Choice choices[] = {{nullptr, nullptr, nullptr, nullptr},
                              {"@rider_body-alt1.png", "@rider_head-alt1.png", alt_bike.c_str(), "@wheels-alt1.png"}};
    for (const Choice &c : choices) {
      SCOPED_TRACE(std::string(m.name) + (c.bike ? " with the alternate skins" : ""));
      int start = console_next;
      Rider *r = bike_create(m.name, 0, "27", c.rider, c.head, c.bike, c.wheel);
      for (const std::string &line : console_since(start)) ADD_FAILURE() << line;
      EXPECT_EQ(std::string(r->model.name), m.name);
      const struct {
        const Mesh *model;
        const char *path;
      } parts[] = {{r->frame_model, m.frame_model_path},           {r->fork_upper_model, m.fork_upper_model_path},
                   {r->fork_lower_model, m.fork_lower_model_path}, {r->swingarm_model, m.swingarm_model_path},
                   {r->front_wheel_model, m.front_wheel_model_path}, {r->rear_wheel_model, m.rear_wheel_model_path},
                   {r->head_model, m.head_model_path},             {r->rider_body_model, m.rider_body_model_path},
                   {r->rider_body_fp_model, m.rider_body_fp_model_path},
                   {r->side_plates_model, m.side_plates_model_path}, {r->front_plate_model, m.front_plate_model_path},
                   {r->rider_plate_model, m.rider_plate_model_path}};
      for (const auto &p : parts) {
        ASSERT_NE(p.model, nullptr) << p.path;
        EXPECT_STREQ(model_name(p.model), p.path);
      }
      for (const ShapeInstance *shape : {r->frame_shape, r->fork_upper_shape, r->fork_lower_shape, r->swingarm_shape,
                                         r->rider_shape, r->front_wheel_shape, r->rear_wheel_shape}) {
        EXPECT_NE(shape, nullptr);
      }
      const int textures[] = {r->bike_texture, r->bike_normal_map, r->bike_specular_map, r->wheel_texture,
                              r->wheel_normal_map, r->wheel_specular_map, r->head_texture, r->head_normal_map,
                              r->head_specular_map, r->rider_texture, r->rider_normal_map, r->rider_specular_map,
                              r->number_texture};
      for (int t : textures) EXPECT_NE(t, 0);
      // The skin asked for is the one in use.
      EXPECT_STREQ(texture_name(r->bike_texture), c.bike ? c.bike : m.bike_texture_path);
      EXPECT_STREQ(texture_name(r->wheel_texture), c.wheel ? c.wheel : m.wheel_texture_path);
      bike_free(r);
    }
  }
  physics_shutdown();
}

TEST_F(BikeSet, TurntableSheet) {
  if (!getenv("DISPLAY")) GTEST_SKIP() << "no display";
  const int W = 320, H = 240, VIEWS = 4;
  const int ROWS = sizeof STEMS / sizeof STEMS[0];
  ASSERT_NE(gl_window(), nullptr);
  font_load(&font_numbers, "@numbers.png", "0123456789");
  font_load(&font_numbers_condensed, "@numbers-condensed.png", "0123456789");
  int number = texture_create_text("27", 128, 128);
  int env = texture_load("@sky-env.ppm");
  Pose pose = rider_reference_pose();
  Vec head_axes[3];
  rider_head_rotation(head_axes);
  Vec head = RIDER_POS + HEAD_POINT;

  std::vector<unsigned char> sheet(static_cast<size_t>(W) * VIEWS * H * ROWS * 3, 0);
  // Each bike's own colour, read off its shroud in the side view.
  std::vector<std::array<float, 3>> shroud(ROWS, {0, 0, 0});
  int shroud_x = 0, shroud_y = 0;
  for (int row = 0; row < ROWS; row++) {
    std::string stem = STEMS[row], parts = part_stem(stem);
    auto load = [](const std::string &name) { return model_load(("@" + name + ".km").c_str()); };
    Mesh *frame = load(parts + "_frame"), *fork_upper = load(parts + "_fork_upper");
    Mesh *fork_lower = load(parts + "_fork_lower"), *swingarm = load(parts + "_swingarm");
    Mesh *side_plates = load(parts + "_side_plates"), *front_plate = load(parts + "_front_plate");
    Mesh *front = load("front_wheel"), *rear = load("rear_wheel");
    Mesh *body = load("rider_body"), *helmet = load("rider_head"), *back_plate = load("rider_plate");
    int bike_texture = texture_load(("@" + stem + ".png").c_str());
    int wheel_texture = texture_load("@wheels.png");
    int rider_texture = texture_load("@rider_body.png"), head_texture = texture_load("@rider_head.png");
    for (int view = 0; view < VIEWS; view++) {
      // Right side, front three-quarter, left side, rear three-quarter.
      const float angles[VIEWS] = {0.0f, 2.2f, 3.14159f, 5.3f};
      float a = angles[view];
      Vec centre = {0, 3.0f, 3.6f};
      Vec eye_v = centre + Vec{13.0f * std::cos(a), 2.5f, -13.0f * std::sin(a)};
      const float eye[3] = {eye_v.x, eye_v.y, eye_v.z};
      camera_position[0] = eye[0], camera_position[1] = eye[1], camera_position[2] = eye[2];
      glViewport(0, 0, W, H);
      glClearColor(0.55f, 0.65f, 0.75f, 1);
      glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
      glMatrixMode(GL_PROJECTION);
      glLoadIdentity();
      glFrustum(-0.36f, 0.36f, -0.27f, 0.27f, 1.0f, 100.0f);
      Vec f = unit(centre - eye_v), r = unit(cross(f, {0, 1, 0})), u = cross(r, f);
      const GLfloat m[16] = {r.x, u.x, -f.x, 0, r.y, u.y, -f.y, 0, r.z, u.z, -f.z, 0, 0, 0, 0, 1};
      glMatrixMode(GL_MODELVIEW);
      glLoadMatrixf(m);
      glTranslatef(-eye_v.x, -eye_v.y, -eye_v.z);
      glEnable(GL_DEPTH_TEST);
      glDepthFunc(GL_LEQUAL);
      // Where the right shroud lands in the side view.
      if (view == 0) {
        GLfloat mv[16], pr[16];
        glGetFloatv(GL_MODELVIEW_MATRIX, mv);
        glGetFloatv(GL_PROJECTION_MATRIX, pr);
        const float p[4] = {0.38f, 3.02f, 2.45f, 1};
        float e[4], c[4];
        for (int i = 0; i < 4; i++) e[i] = mv[i] * p[0] + mv[4 + i] * p[1] + mv[8 + i] * p[2] + mv[12 + i] * p[3];
        for (int i = 0; i < 4; i++) c[i] = pr[i] * e[0] + pr[4 + i] * e[1] + pr[8 + i] * e[2] + pr[12 + i] * e[3];
        shroud_x = static_cast<int>((c[0] / c[3] * 0.5f + 0.5f) * W);
        shroud_y = static_cast<int>((c[1] / c[3] * 0.5f + 0.5f) * H);
      }
      // Ground.
      glDisable(GL_LIGHTING);
      glDisable(GL_TEXTURE_2D);
      glColor3f(0.45f, 0.38f, 0.3f);
      glBegin(GL_QUADS);
      glVertex3f(-20, 0, -20), glVertex3f(-20, 0, 20), glVertex3f(20, 0, 20), glVertex3f(20, 0, -20);
      glEnd();
      // The scene's sun and sky light.
      const GLfloat sun[4] = {0.4f, 0.8f, 0.45f, 0}, diffuse[4] = {0.8f, 0.8f, 0.78f, 1};
      const GLfloat ambient[4] = {0.38f, 0.4f, 0.44f, 1}, white[4] = {1, 1, 1, 1};
      glEnable(GL_LIGHTING);
      glEnable(GL_LIGHT0);
      glLightfv(GL_LIGHT0, GL_POSITION, sun);
      glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
      glLightfv(GL_LIGHT0, GL_SPECULAR, white);
      glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
      glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, white);
      glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, white);
      glEnable(GL_NORMALIZE);
      glEnable(GL_CULL_FACE);
      glCullFace(GL_BACK);
      glEnable(GL_TEXTURE_2D);
      glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
      glEnable(GL_BLEND);
      glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
      for (int pass = 0; pass < 2; pass++) {
        bool shine = pass == 1;
        if (shine) {
          glDisable(GL_LIGHTING);
          glBlendFunc(GL_ONE, GL_ONE);
          glBindTexture(GL_TEXTURE_2D, env);
        }
        if (!shine) glBindTexture(GL_TEXTURE_2D, bike_texture);
        draw_part(frame, FRAME_POS, eye, shine);
        draw_part(fork_upper, FORK_UPPER_POS, eye, shine);
        draw_part(fork_lower, FORK_LOWER_POS, eye, shine);
        draw_part(swingarm, SWINGARM_POS, eye, shine);
        if (!shine) glBindTexture(GL_TEXTURE_2D, wheel_texture);
        draw_part(front, FRONT_AXLE, eye, shine);
        draw_part(rear, REAR_AXLE, eye, shine);
        if (!shine) glBindTexture(GL_TEXTURE_2D, rider_texture);
        const float rp[3] = {RIDER_POS.x, RIDER_POS.y, RIDER_POS.z};
        if (body && !shine) {
          model_draw_skinned(body, eye, rp, IDENTITY, &REST_JOINTS[0][0], &pose.pivots[0][0],
                             &pose.rotations[0][0], 9);
        }
        if (helmet) {
          if (!shine) glBindTexture(GL_TEXTURE_2D, head_texture);
          const GLfloat hm[16] = {head_axes[0].x, head_axes[0].y, head_axes[0].z, 0,
                                  head_axes[1].x, head_axes[1].y, head_axes[1].z, 0,
                                  head_axes[2].x, head_axes[2].y, head_axes[2].z, 0,
                                  head.x,         head.y,         head.z,         1};
          const float hp[3] = {head.x, head.y, head.z};
          const float hr[9] = {head_axes[0].x, head_axes[1].x, head_axes[2].x, head_axes[0].y, head_axes[1].y,
                               head_axes[2].y, head_axes[0].z, head_axes[1].z, head_axes[2].z};
          glPushMatrix();
          glMultMatrixf(hm);
          if (shine) {
            if (model_has_reflective(helmet)) model_draw_reflective(helmet, eye, hp, hr);
          } else {
            model_draw(helmet, eye, hp, hr);
          }
          glPopMatrix();
        }
        if (!shine) {
          glBindTexture(GL_TEXTURE_2D, number);
          draw_part(front_plate, FORK_UPPER_POS, eye, false);
          draw_part(side_plates, FRAME_POS, eye, false);
          if (back_plate) {
            model_draw_skinned(back_plate, eye, rp, IDENTITY, &REST_JOINTS[0][0], &pose.pivots[0][0],
                               &pose.rotations[0][0], 9);
          }
        }
      }
      glDisable(GL_BLEND);
      glDisable(GL_CULL_FACE);
      glFinish();
      std::vector<unsigned char> rgb(static_cast<size_t>(W) * H * 3);
      glPixelStorei(GL_PACK_ALIGNMENT, 1);
      glReadPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
      if (view == 0) {
        for (int dy = -1; dy <= 1; dy++) {
          for (int dx = -1; dx <= 1; dx++) {
            const unsigned char *q = &rgb[(static_cast<size_t>(shroud_y + dy) * W + shroud_x + dx) * 3];
            for (int k = 0; k < 3; k++) shroud[row][k] += q[k] / 9.0f;
          }
        }
      }
      // Into the sheet, whose rows run bottom first as the PNG writer takes
      // them from GL: the first bike ends up at the top.
      for (int y = 0; y < H; y++) {
        const unsigned char *src = &rgb[static_cast<size_t>(y) * W * 3];
        unsigned char *dst =
            &sheet[((static_cast<size_t>(ROWS - 1 - row) * H + y) * W * VIEWS + view * W) * 3];
        memcpy(dst, src, static_cast<size_t>(W) * 3);
      }
    }
  }
  ASSERT_TRUE(image_write_png_rgb(RUTVALE_BINARY_DIR "/test-bike-turntable.png", sheet.data(), W * VIEWS,
                                  H * ROWS));
  // Every bike's colour scheme tells it apart from every other one.
  for (int a = 0; a < ROWS; a++) {
    for (int b = a + 1; b < ROWS; b++) {
      float d = 0;
      for (int k = 0; k < 3; k++) d += std::fabs(shroud[a][k] - shroud[b][k]);
      EXPECT_GT(d, 40.0f) << STEMS[a] << " and " << STEMS[b] << " look alike";
    }
  }
  glDeleteTextures(1, reinterpret_cast<GLuint *>(&number));
}

}  // namespace

// The system's D-Bus library, loaded under the window layer, keeps one block
// for the life of the process.
extern "C" const char *__lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }
