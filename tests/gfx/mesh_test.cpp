// Skinning, tangents, environment coordinates and the POV-Ray export.
#include "gfx/mesh.h"

#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <sstream>
#include <string>
#include <vector>

#include "base/settings.h"
#include "base/stream.h"
#include "gfx/gl_ext.h"
#include "gfx/model.h"
#include "gfx/model_writer.h"
#include "gfx/shader.h"
#include "platform/grix.h"
#include "tests/support/test_files.h"

namespace {

const float IDENTITY[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
// Rows of a quarter turn about z: x goes to y.
const float QUARTER_Z[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1};

// A strip along x: a vertex on bone 0, one on bone 1, one shared evenly.
Mesh *two_bone_strip() {
  Mesh *mesh = model_mesh_create(3, 1, 2, "strip");
  const float rest[9] = {0, 0, 0, 2, 0, 0, 1.5f, 0, 0};
  const float normals[9] = {0, 0, 1, 1, 0, 0, 0, 0, 1};
  const float weights[6] = {1, 0, 0, 1, 0.5f, 0.5f};
  const float uvs[6] = {0, 0, 1, 0, 0, 1};
  memcpy(mesh->positions, rest, sizeof rest);
  memcpy(mesh->positions + 9, rest, sizeof rest);
  memcpy(mesh->normals, normals, sizeof normals);
  memcpy(mesh->normals + 9, normals, sizeof normals);
  memcpy(mesh->weights, weights, sizeof weights);
  memcpy(mesh->uvs, uvs, sizeof uvs);
  mesh->triangles[0] = 0;
  mesh->triangles[1] = 1;
  mesh->triangles[2] = 2;
  for (int i = 0; i < 6; i++) mesh->tangents[3 * i] = 1.0f;  // +x, both halves
  return mesh;
}

void expect_vec(const float *got, float x, float y, float z) {
  EXPECT_NEAR(got[0], x, 1e-5);
  EXPECT_NEAR(got[1], y, 1e-5);
  EXPECT_NEAR(got[2], z, 1e-5);
}

TEST(MeshSkin, BendMovesVerticesByTheirWeights) {
  Mesh *mesh = two_bone_strip();
  const float rest_pivots[6] = {0, 0, 0, 1, 0, 0};
  float pivots[6] = {0, 0, 0, 1, 0, 0};
  float rotations[18];
  memcpy(rotations, IDENTITY, sizeof IDENTITY);
  memcpy(rotations + 9, QUARTER_Z, sizeof QUARTER_Z);

  model_skin(mesh, rest_pivots, pivots, rotations, 2);
  expect_vec(mesh->positions, 0, 0, 0);
  expect_vec(mesh->positions + 3, 1, 1, 0);        // bent up with bone 1
  expect_vec(mesh->positions + 6, 1.25f, 0.25f, 0);  // halfway between
  expect_vec(mesh->normals + 3, 0, 1, 0);
  expect_vec(mesh->normals + 6, 0, 0, 1);
  expect_vec(mesh->tangents + 3, 0, 1, 0);  // the tangent (+x) turns too
  // The rest half is never touched.
  expect_vec(mesh->positions + 9 + 3, 2, 0, 0);

  // A moved pivot carries its vertices along.
  pivots[5] = 3.0f;
  model_skin(mesh, rest_pivots, pivots, rotations, 2);
  expect_vec(mesh->positions + 3, 1, 1, 3);
  expect_vec(mesh->positions, 0, 0, 0);

  // A pose of another bone count leaves the mesh as it is.
  model_skin(mesh, rest_pivots, pivots, rotations, 1);
  expect_vec(mesh->positions + 3, 1, 1, 3);

  // The rest pose gives the rest positions back.
  memcpy(rotations + 9, IDENTITY, sizeof IDENTITY);
  pivots[5] = 0.0f;
  model_skin(mesh, rest_pivots, pivots, rotations, 2);
  for (int i = 0; i < 9; i++) EXPECT_NEAR(mesh->positions[i], mesh->positions[9 + i], 1e-6);
  expect_vec(mesh->normals + 3, 1, 0, 0);
  free(mesh);
}

TEST(MeshSkin, NineBonePoseOnlyUsesWeightedBones) {
  Mesh *mesh = model_mesh_create(1, 0, 9, "rider");
  const float p[3] = {1, 2, 3};
  memcpy(mesh->positions + 3, p, sizeof p);
  mesh->normals[5] = 1.0f;
  mesh->weights[4] = 1.0f;  // only bone 4
  float rest_pivots[27] = {}, pivots[27] = {}, rotations[81];
  for (int b = 0; b < 9; b++) {
    memcpy(rotations + 9 * b, QUARTER_Z, sizeof QUARTER_Z);
    pivots[3 * b] = 100.0f;  // every other bone would throw the vertex far
  }
  memcpy(rotations + 36, IDENTITY, sizeof IDENTITY);
  pivots[12] = 0.5f;
  model_skin(mesh, rest_pivots, pivots, rotations, 9);
  expect_vec(mesh->positions, 1.5f, 2, 3);
  free(mesh);
}

TEST(MeshTangents, FollowUAndFallBackOnDegenerateMapping) {
  Mesh *mesh = model_mesh_create(3, 1, 0, "t");
  const float positions[9] = {0, 0, 0, 1, 0, 0, 0, 2, 0};
  memcpy(mesh->positions, positions, sizeof positions);
  // u grows along y here, v against x.
  const float uvs[6] = {0, 0, 0, -1, 1, 0};
  memcpy(mesh->uvs, uvs, sizeof uvs);
  mesh->triangles[1] = 1;
  mesh->triangles[2] = 2;
  model_compute_tangents(mesh);
  expect_vec(mesh->tangents, 0, 1, 0);

  // All three uvs equal: along the longer edge (p2 - p0).
  memset(mesh->uvs, 0, sizeof uvs);
  model_compute_tangents(mesh);
  for (int v = 0; v < 3; v++) expect_vec(mesh->tangents + 3 * v, 0, 1, 0);

  // Everything collapsed onto one point: along x.
  memset(mesh->positions, 0, sizeof positions);
  model_compute_tangents(mesh);
  expect_vec(mesh->tangents, 1, 0, 0);
  free(mesh);
}

TEST(MeshEnvironment, ReflectedDirectionMapsOntoTheDisc) {
  Mesh *mesh = model_mesh_create(1, 0, 0, "chrome");
  struct Case {
    float normal[3];
    float eye[3];
    float position[3];
    const float *rotation;
    float u, v;
  } cases[] = {
      // Looking straight down onto an upward face: reflected up, the centre.
      {{0, 1, 0}, {0, 5, 0}, {0, 0, 0}, IDENTITY, 0.5f, 0.5f},
      // Looking along -z at a face toward +z: reflected toward +z, the
      // horizon, a quarter of the way out.
      {{0, 0, 1}, {0, 0, 5}, {0, 0, 0}, IDENTITY, 0.5f, 0.75f},
      {{1, 0, 0}, {5, 0, 0}, {0, 0, 0}, IDENTITY, 0.75f, 0.5f},
  };
  for (const Case &c : cases) {
    memcpy(mesh->normals, c.normal, sizeof c.normal);
    model_environment_uvs(mesh, c.eye, c.position, c.rotation);
    EXPECT_NEAR(mesh->uvs[0], c.u, 1e-5);
    EXPECT_NEAR(mesh->uvs[1], c.v, 1e-5);
  }
  // The model turned a quarter about y: its -x face looks toward world +z.
  const float turn_y[9] = {0, 0, 1, 0, 1, 0, -1, 0, 0};
  const float normal[3] = {-1, 0, 0};
  const float eye[3] = {10, 0, 5};
  const float position[3] = {10, 0, 0};
  memcpy(mesh->normals, normal, sizeof normal);
  model_environment_uvs(mesh, eye, position, turn_y);
  EXPECT_NEAR(mesh->uvs[0], 0.5f, 1e-5);
  EXPECT_NEAR(mesh->uvs[1], 0.75f, 1e-5);
  free(mesh);
}

Mesh *cube() {
  Mesh *mesh = model_mesh_create(8, 12, 0, "cube");
  for (int i = 0; i < 8; i++) {
    float *p = mesh->positions + 3 * i;
    p[0] = (i & 1) ? 1.0f : -1.0f;
    p[1] = (i & 2) ? 1.0f : -1.0f;
    p[2] = (i & 4) ? 1.0f : -1.0f;
    float l = sqrtf(3.0f);
    for (int k = 0; k < 3; k++) mesh->normals[3 * i + k] = p[k] / l;
    mesh->uvs[2 * i] = (i & 1) ? 1.0f : 0.0f;
    mesh->uvs[2 * i + 1] = (i & 2) ? 1.0f : 0.0f;
  }
  const int faces[36] = {0, 2, 3, 0, 3, 1, 4, 5, 7, 4, 7, 6, 0, 1, 5, 0, 5, 4,
                         2, 6, 7, 2, 7, 3, 0, 4, 6, 0, 6, 2, 1, 3, 7, 1, 7, 5};
  memcpy(mesh->triangles, faces, sizeof faces);
  return mesh;
}

TEST(MeshPov, CubeExportParsesWithPovRay) {
  std::string dir = RUTVALE_BINARY_DIR "/mesh_test_pov";
  ASSERT_EQ(system(("mkdir -p " + dir).c_str()), 0);
  std::string mesh_path = dir + "/cube.inc";
  Mesh *mesh = cube();
  Stream *stream = stream_open(mesh_path.c_str(), "wb");
  ASSERT_NE(stream, nullptr);
  model_write_pov(mesh, stream);
  stream_close(stream);
  free(mesh);

  std::string pov = test_read_file(mesh_path);
  ASSERT_EQ(pov.rfind("mesh2 {\n", 0), 0u);

  // Per block: the count line, then the items, a comma after all but the
  // last.
  struct Block {
    const char *name;
    int count;
  } blocks[] = {{"vertex_vectors", 8}, {"normal_vectors", 8}, {"uv_vectors", 8},
                {"face_indices", 12}};
  std::istringstream lines(pov);
  std::string line;
  std::vector<std::string> all;
  while (std::getline(lines, line)) all.push_back(line);
  for (const Block &b : blocks) {
    SCOPED_TRACE(b.name);
    size_t at = 0;
    while (at < all.size() && all[at] != std::string("\t") + b.name + " {") at++;
    ASSERT_LT(at + b.count + 2, all.size());
    EXPECT_EQ(all[at + 1], "\t\t" + std::to_string(b.count));
    for (int i = 0; i < b.count; i++) {
      const std::string &item = all[at + 2 + i];
      EXPECT_EQ(item.rfind("\t\t<", 0), 0u) << item;
      EXPECT_EQ(item.back() == ',', i < b.count - 1) << item;
    }
    EXPECT_EQ(all[at + 2 + b.count], "\t}");
  }
  EXPECT_EQ(all.back(), "}");
  EXPECT_EQ(all[all.size() - 2], "\t}");

  std::string scene_path = dir + "/scene.pov";
  std::string scene = std::string("camera { location <3, 4, -5> look_at <0, 0, 0> }\n"
                                   "light_source { <10, 20, -10> color rgb <1, 1, 1> }\n"
                                   "object {\n") +
                      pov + "\tpigment { color rgb <1, 0.5, 0.2> }\n}\n";
  test_write_file(scene_path, scene);
  std::string command = "cd " + dir + " && timeout 60 povray +I" + scene_path + " +O" + dir +
                        "/scene.png -D +W64 +H48 +L/usr/share/povray-3.7/include"
                        " > povray.log 2>&1";
  EXPECT_EQ(system(command.c_str()), 0) << "see " << dir << "/povray.log";
}


// ---------------------------------------------------------------------------
// Drawing, under a real (software) GL context.
// ---------------------------------------------------------------------------

const int VIEW = 64;

}  // namespace

// The system's D-Bus library, loaded under the window layer, keeps one block
// for the life of the process.
extern "C" const char *__lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace {

class MeshGl : public ::testing::Test {
 protected:
  static GrixWindow *window;
  static void SetUpTestSuite() {
    if (!getenv("DISPLAY")) return;
    window = grix_gl_open("mesh test", VIEW, VIEW, 32, 8, 16, 0, 0);
    if (window) gl_init_extensions();
  }
  // The window stays open until the process ends: closing it unloads the
  // GL driver, whose few blocks then read as leaks without a name.
  static void TearDownTestSuite() {}
  void SetUp() override {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "no display";
    ASSERT_NE(window, nullptr);
    detected_shader = gl_has_fragment_shader;
    glViewport(0, 0, VIEW, VIEW);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-1, 1, -1, 1, -10, 10);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    camera_position[0] = camera_position[1] = camera_position[2] = 0.0f;
    model_vertices_drawn = model_triangles_drawn = 0;
  }
  void TearDown() override { gl_has_fragment_shader = detected_shader; }

  // Pixels brighter than black, and the colour at one point.
  static int coverage(int x0 = 0, int x1 = VIEW) {
    std::vector<unsigned char> rgb(3 * VIEW * VIEW);
    glFinish();
    glReadPixels(0, 0, VIEW, VIEW, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    int count = 0;
    for (int y = 0; y < VIEW; y++) {
      for (int x = x0; x < x1; x++) {
        const unsigned char *p = &rgb[3 * (y * VIEW + x)];
        if (p[0] > 20 || p[1] > 20 || p[2] > 20) count++;
      }
    }
    return count;
  }
  static void pixel(int x, int y, unsigned char out[3]) {
    glFinish();
    glReadPixels(x, y, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, out);
  }

  int detected_shader = 0;
};
GrixWindow *MeshGl::window;

// One rectangle x0..x1 by -0.5..0.5 facing +z.
Mesh *rect(float x0, float x1, float shininess, const char *name) {
  Mesh *mesh = model_mesh_create(4, 2, 0, name);
  const float positions[12] = {x0, -0.5f, 0, x1, -0.5f, 0, x1, 0.5f, 0, x0, 0.5f, 0};
  const float uvs[8] = {0, 1, 1, 1, 1, 0, 0, 0};
  const int triangles[6] = {0, 1, 2, 0, 2, 3};
  memcpy(mesh->positions, positions, sizeof positions);
  for (int i = 0; i < 4; i++) mesh->normals[3 * i + 2] = 1.0f;
  memcpy(mesh->uvs, uvs, sizeof uvs);
  memcpy(mesh->triangles, triangles, sizeof triangles);
  mesh->shininess = shininess;
  mesh->intensity = 1.0f;
  mesh->specular[0] = mesh->specular[1] = mesh->specular[2] = 0.0f;
  return mesh;
}

// Written and read back, so the reader's display lists are in play.
Mesh *through_file(Mesh *model, const char *file) {
  std::string path = std::string(RUTVALE_BINARY_DIR "/") + file;
  EXPECT_EQ(model_write_km_file(path.c_str(), model, MODEL_KM1, nullptr), 1);
  model_free_meshes(model);
  return model_read(path.c_str());
}

GLuint solid_texture(unsigned char r, unsigned char g, unsigned char b) {
  unsigned char texels[12] = {r, g, b, r, g, b, r, g, b, r, g, b};
  GLuint id = 0;
  glGenTextures(1, &id);
  glBindTexture(GL_TEXTURE_2D, id);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 2, 2, 0, GL_RGB, GL_UNSIGNED_BYTE, texels);
  return id;
}

TEST_F(MeshGl, TexturedLitModelDraws) {
  gl_has_fragment_shader = 0;
  Mesh *model = through_file(rect(-0.5f, 0.5f, 16.0f, "lit"), "mesh_test_lit.km");
  ASSERT_NE(model, nullptr);
  EXPECT_NE(model->display_list, 0);

  GLuint texture = solid_texture(255, 128, 0);
  glEnable(GL_TEXTURE_2D);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glEnable(GL_LIGHTING);
  glEnable(GL_LIGHT0);
  const float toward_viewer[4] = {0, 0, 1, 0};
  const float white[4] = {1, 1, 1, 1};
  glLightfv(GL_LIGHT0, GL_POSITION, toward_viewer);
  glLightfv(GL_LIGHT0, GL_DIFFUSE, white);
  const float eye[3] = {0, 0, 5};
  const float at[3] = {0, 0, 0};
  model_draw(model, eye, at, IDENTITY);
  EXPECT_EQ(model_vertices_drawn, 4);
  EXPECT_EQ(model_triangles_drawn, 2);
  // A quarter of the view, in the texture's colour under the light.
  EXPECT_NEAR(coverage(), VIEW * VIEW / 4, VIEW);
  unsigned char lit[3];
  pixel(VIEW / 2, VIEW / 2, lit);
  EXPECT_GT(lit[0], 150);
  EXPECT_GT(lit[0], lit[1]);
  EXPECT_LT(lit[2], 20);

  // Lit from behind only the ambient light is left.
  const float away[4] = {0, 0, -1, 0};
  glLightfv(GL_LIGHT0, GL_POSITION, away);
  glClear(GL_COLOR_BUFFER_BIT);
  model_draw(model, eye, at, IDENTITY);
  unsigned char dark[3];
  pixel(VIEW / 2, VIEW / 2, dark);
  EXPECT_LT(dark[0], lit[0] / 2);

  // Immediate mode and the vertex arrays cover the same pixels.
  glLightfv(GL_LIGHT0, GL_POSITION, toward_viewer);
  int list = model->display_list;
  model->display_list = 0;
  for (int immediate = 0; immediate < 2; immediate++) {
    no_vertex_arrays = immediate;
    glClear(GL_COLOR_BUFFER_BIT);
    model_draw(model, eye, at, IDENTITY);
    EXPECT_NEAR(coverage(), VIEW * VIEW / 4, VIEW) << immediate;
  }
  no_vertex_arrays = 0;
  model->display_list = list;

  // The outline touches only the edges.
  glDisable(GL_LIGHTING);
  glDisable(GL_TEXTURE_2D);
  glColor3f(1, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  model_draw_wire(model);
  int edges = coverage();
  EXPECT_GT(edges, VIEW);
  EXPECT_LT(edges, VIEW * VIEW / 8);

  glDisable(GL_LIGHT0);
  glDeleteTextures(1, &texture);
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
  model_free_meshes(model);
}

// Plain, chrome, plain side by side: each pass draws only its own.
Mesh *three_parts() {
  Mesh *left = rect(-1.0f, -0.34f, 8.0f, "parts");
  Mesh *middle = rect(-0.32f, 0.32f, -1.0f, "parts");
  Mesh *right = rect(0.34f, 1.0f, 8.0f, "parts");
  middle->intensity = 0.75f;
  middle->specular[0] = middle->specular[1] = middle->specular[2] = 1.0f;
  left->next = middle;
  middle->next = right;
  return through_file(left, "mesh_test_parts.km");
}

TEST_F(MeshGl, ReflectivePassWithoutShaders) {
  gl_has_fragment_shader = 0;
  Mesh *model = three_parts();
  ASSERT_NE(model, nullptr);
  ASSERT_TRUE(model_has_reflective(model));
  EXPECT_EQ(model->next->display_list, 0);  // its uvs are rewritten each frame
  const float eye[3] = {0, 0, 5};
  const float at[3] = {0, 0, 0};

  glDisable(GL_LIGHTING);
  glDisable(GL_TEXTURE_2D);
  glColor3f(1, 1, 1);
  model_draw(model, eye, at, IDENTITY);
  EXPECT_GT(coverage(0, VIEW / 3 - 1), 0);
  EXPECT_EQ(coverage(VIEW / 3 + 2, VIEW), 0);  // the plain part behind chrome is not drawn
  EXPECT_EQ(model_vertices_drawn, 4);

  glClear(GL_COLOR_BUFFER_BIT);
  GLuint environment = solid_texture(255, 255, 255);
  glEnable(GL_TEXTURE_2D);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  float before = model->next->uvs[0];
  model_draw_reflective(model, eye, at, IDENTITY);
  EXPECT_EQ(coverage(0, VIEW / 3 - 1), 0);
  EXPECT_GT(coverage(VIEW / 3 + 2, 2 * VIEW / 3 - 2), 0);
  EXPECT_EQ(coverage(2 * VIEW / 3 + 2, VIEW), 0);
  // Environment coordinates: the face looks back at the eye, so the
  // reflection runs toward +z, a quarter of the way out from the centre.
  EXPECT_NE(model->next->uvs[0], before);
  EXPECT_NEAR(model->next->uvs[1], 0.75f, 0.05f);
  unsigned char chrome[3];
  pixel(VIEW / 2, VIEW / 2, chrome);
  EXPECT_NEAR(chrome[0], 191, 3);  // intensity 0.75 x specular 1
  glDisable(GL_TEXTURE_2D);
  glDeleteTextures(1, &environment);
  model_free_meshes(model);
}

TEST_F(MeshGl, ReflectivePassWithShaders) {
  if (!detected_shader || !shader_init()) GTEST_SKIP() << "no shader programs";
  gl_has_fragment_shader = 1;
  Mesh *model = three_parts();
  ASSERT_NE(model, nullptr);
  EXPECT_NE(model->next->display_list, 0);
  float uvs[8];
  memcpy(uvs, model->next->uvs, sizeof uvs);
  const float eye[3] = {0, 0, 5};
  const float at[3] = {0, 0, 0};
  GLuint environment = solid_texture(255, 255, 255);
  shader_set_envmat(IDENTITY);
  shader_use(SHADER_ENV);
  model_draw_reflective(model, eye, at, IDENTITY);
  shader_use(SHADER_FIXED);
  EXPECT_EQ(memcmp(uvs, model->next->uvs, sizeof uvs), 0);
  EXPECT_EQ(coverage(0, VIEW / 3 - 1), 0);
  EXPECT_GT(coverage(VIEW / 3 + 2, 2 * VIEW / 3 - 2), VIEW * 8);
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
  glDeleteTextures(1, &environment);
  model_free_meshes(model);
  shader_destroy_all();
}

// A rect on one bone, its rest pose copied behind the live arrays.
Mesh *boned_rect(float x0, float x1, float shininess) {
  Mesh *mesh = model_mesh_create(4, 2, 1, "boned");
  const float positions[12] = {x0, -0.5f, 0, x1, -0.5f, 0, x1, 0.5f, 0, x0, 0.5f, 0};
  const float uvs[8] = {0, 1, 1, 1, 1, 0, 0, 0};
  const int triangles[6] = {0, 1, 2, 0, 2, 3};
  for (int copy = 0; copy < 2; copy++) {
    memcpy(mesh->positions + 12 * copy, positions, sizeof positions);
    for (int i = 0; i < 4; i++) {
      mesh->normals[12 * copy + 3 * i + 2] = 1.0f;
      mesh->tangents[12 * copy + 3 * i] = 1.0f;
    }
  }
  for (int i = 0; i < 4; i++) mesh->weights[i] = 1.0f;
  memcpy(mesh->uvs, uvs, sizeof uvs);
  memcpy(mesh->triangles, triangles, sizeof triangles);
  mesh->shininess = shininess;
  mesh->intensity = 1.0f;
  mesh->specular[0] = mesh->specular[1] = mesh->specular[2] = 1.0f;
  return mesh;
}

// Each sub-mesh sets its own specular colour (alpha its intensity) and a
// shininess no lower than the floor GL needs for a defined highlight.
TEST_F(MeshGl, PlainPassSetsEachSubMeshMaterial) {
  gl_has_fragment_shader = 0;
  struct Case {
    float specular[3], intensity, shininess, expected_shininess;
  } cases[] = {
      {{0.2f, 0.4f, 0.6f}, 0.5f, 20.0f, 20.0f},
      {{1.0f, 0.0f, 0.0f}, 1.0f, 0.01f, 0.125f},
      {{0.0f, 1.0f, 0.0f}, 0.25f, 0.0f, 0.125f},
      {{0.5f, 0.5f, 0.5f}, 0.75f, -3.0f, 0.125f},  // normal-map sub-meshes carry a negative value
  };
  const float eye[3] = {0, 0, 5}, at[3] = {0, 0, 0};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.shininess);
    Mesh *mesh = rect(-0.5f, 0.5f, c.shininess, "material");
    memcpy(mesh->specular, c.specular, sizeof c.specular);
    mesh->intensity = c.intensity;
    const float stale[4] = {0.9f, 0.9f, 0.9f, 0.9f};
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, stale);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 77.0f);
    model_draw(mesh, eye, at, IDENTITY);
    float specular[4], shininess = 0;
    glGetMaterialfv(GL_FRONT, GL_SPECULAR, specular);
    glGetMaterialfv(GL_FRONT, GL_SHININESS, &shininess);
    for (int k = 0; k < 3; k++) EXPECT_FLOAT_EQ(specular[k], c.specular[k]) << k;
    EXPECT_FLOAT_EQ(specular[3], c.intensity);
    EXPECT_FLOAT_EQ(shininess, c.expected_shininess);
    model_free_meshes(mesh);
  }
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

// The plain pass draws a boned sub-mesh in its pose.
TEST_F(MeshGl, SkinnedPlainPassDrawsThePose) {
  gl_has_fragment_shader = 0;
  glDisable(GL_LIGHTING);
  glDisable(GL_TEXTURE_2D);
  glColor3f(1, 1, 1);
  Mesh *mesh = boned_rect(-0.25f, 0.25f, 8.0f);
  const float rest_pivot[3] = {0, 0, 0}, pivot[3] = {0.5f, 0, 0};
  const float eye[3] = {0, 0, 5}, at[3] = {0, 0, 0};
  model_draw_skinned(mesh, eye, at, IDENTITY, rest_pivot, pivot, IDENTITY, 1);
  // Moved half the view's half-width right: x 0.25..0.75 covers columns 40..55.
  EXPECT_EQ(coverage(0, 38), 0);
  EXPECT_NEAR(coverage(40, 56), 16 * VIEW / 2, VIEW);
  EXPECT_EQ(model_vertices_drawn, 4);
  model_free_meshes(mesh);
}

// Without programs the chrome pass works out environment coordinates from
// the normals as they stand, then poses the sub-mesh: the coordinates follow
// the pose one frame late, and the pose itself is drawn.
TEST_F(MeshGl, ReflectiveSkinnedPassMapsThenPoses) {
  gl_has_fragment_shader = 0;
  // A third of a turn about y: the normals lean toward +x.
  const float c = 0.5f, s = 0.8660254f;
  const float turn[9] = {c, 0, -s, 0, 1, 0, s, 0, c};
  const float rest_pivot[3] = {0, 0, 0}, pivot[3] = {0, 0, 0};
  const float eye[3] = {0, 0, 5}, at[3] = {0, 0, 0};
  Mesh *drawn = boned_rect(-0.5f, 0.5f, MODEL_REFLECTIVE_SHININESS);
  drawn->reflective = 1;
  Mesh *rest = boned_rect(-0.5f, 0.5f, MODEL_REFLECTIVE_SHININESS);
  model_environment_uvs(rest, eye, at, IDENTITY);
  Mesh *turned = boned_rect(-0.5f, 0.5f, MODEL_REFLECTIVE_SHININESS);
  model_skin(turned, rest_pivot, pivot, turn, 1);
  model_environment_uvs(turned, eye, at, IDENTITY);
  ASSERT_GT(fabsf(rest->uvs[0] - turned->uvs[0]), 0.05f);  // the pose shows in the map

  model_draw_reflective_skinned(drawn, eye, at, IDENTITY, rest_pivot, pivot, turn, 1);
  for (int i = 0; i < 8; i++) EXPECT_NEAR(drawn->uvs[i], rest->uvs[i], 1e-6) << i;
  for (int i = 0; i < 12; i++) EXPECT_NEAR(drawn->normals[i], turned->normals[i], 1e-6) << i;
  // The next frame, back at rest, maps the turn it was drawn in.
  model_draw_reflective_skinned(drawn, eye, at, IDENTITY, rest_pivot, pivot, IDENTITY, 1);
  for (int i = 0; i < 8; i++) EXPECT_NEAR(drawn->uvs[i], turned->uvs[i], 1e-6) << i;
  EXPECT_EQ(model_vertices_drawn, 8);
  model_free_meshes(drawn);
  model_free_meshes(rest);
  model_free_meshes(turned);
}

// The normal-mapping programs read each vertex's tangent from texture unit
// 1; a map that tilts the normal along the tangent shows whether the
// tangents, not the normals, got there, by vertex arrays and immediate mode.
TEST_F(MeshGl, TangentsReachTheNormalMappingProgram) {
  if (!detected_shader || !shader_init()) GTEST_SKIP() << "no shader programs";
  gl_has_fragment_shader = 1;
  ASSERT_GE(gl_texture_units, 2);
  const unsigned char white_texel[4] = {255, 255, 255, 255}, tilt[4] = {218, 128, 218, 255};
  GLuint textures[2];
  glGenTextures(2, textures);
  for (int i = 0; i < 2; i++) {
    gl_procs.glActiveTextureARB(GL_TEXTURE0_ARB + i);
    glBindTexture(GL_TEXTURE_2D, textures[i]);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 i ? tilt : white_texel);
  }
  gl_procs.glActiveTextureARB(GL_TEXTURE0_ARB);
  const float black[4] = {0, 0, 0, 1}, white[4] = {1, 1, 1, 1}, diffuse[4] = {0.8f, 0.8f, 0.8f, 1};
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, black);
  glLightfv(GL_LIGHT0, GL_AMBIENT, black);
  glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
  glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, black);
  glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, white);
  glFogf(GL_FOG_DENSITY, 0);
  // The map's tilt: normalize(t * c + n * c) with c = 218 / 255 * 2 - 1.
  const double k = 218 / 255.0 * 2 - 1, g = 128 / 255.0 * 2 - 1;
  const double expected = 0.8 * (k + k) / sqrt(2.0) / sqrt(k * k + g * g + k * k) * 255;
  struct Case {
    float tangent[3], light[4];
  } cases[] = {{{1, 0, 0}, {1, 0, 1, 0}}, {{0, 1, 0}, {0, 1, 1, 0}}};
  const float eye[3] = {0, 0, 5}, at[3] = {0, 0, 0};
  for (const Case &c : cases) {
    for (int immediate = 0; immediate < 2; immediate++) {
      SCOPED_TRACE(testing::Message() << "tangent " << c.tangent[0] << "," << c.tangent[1]
                                      << (immediate ? " immediate" : " arrays"));
      Mesh *mesh = rect(-0.5f, 0.5f, 8.0f, "tangents");
      for (int i = 0; i < 4; i++) memcpy(mesh->tangents + 3 * i, c.tangent, sizeof c.tangent);
      glLightfv(GL_LIGHT0, GL_POSITION, c.light);
      no_vertex_arrays = immediate;
      glClear(GL_COLOR_BUFFER_BIT);
      shader_use(SHADER_NORM_LIT);
      model_draw(mesh, eye, at, IDENTITY);
      shader_use(SHADER_FIXED);
      unsigned char p[3];
      pixel(VIEW / 2, VIEW / 2, p);
      for (int j = 0; j < 3; j++) EXPECT_NEAR(p[j], expected, 2.5) << "channel " << j;
      model_free_meshes(mesh);
    }
  }
  no_vertex_arrays = 0;
  for (int i = 1; i >= 0; i--) {
    gl_procs.glActiveTextureARB(GL_TEXTURE0_ARB + i);
    glBindTexture(GL_TEXTURE_2D, 0);
  }
  glDeleteTextures(2, textures);
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
  shader_destroy_all();
}

}  // namespace
