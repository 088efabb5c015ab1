// Model files: round trips through the writer, the three file forms, refused
// files, level-of-detail variants and the cache.
#include "gfx/model.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>

#include "base/console.h"
#include "base/file.h"
#include "base/settings.h"
#include "base/stream.h"
#include "gfx/mesh.h"
#include "gfx/model_writer.h"
#include "tests/support/test_files.h"

namespace {

std::string home_dir() {
  const char *data_home = getenv("XDG_DATA_HOME");
  return std::string(data_home) + "/Rutvale/";
}

// The home folder is where "@" names are written; every fixture lives under
// one folder of its own so parallel test programs never meet.
void make_dirs(const std::string &path) {
  for (size_t i = 1; i < path.size(); i++) {
    if (path[i] == '/') mkdir(path.substr(0, i).c_str(), 0777);
  }
}

void write_text(const std::string &name, const char *text) {
  test_write_file(home_dir() + name, text);
}

// A quad (two triangles) whose sub-mesh material is given.
Mesh *quad(float shininess, float intensity, int bones, const char *name = "quad") {
  Mesh *mesh = model_mesh_create(4, 2, bones, name);
  const float positions[12] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
  const float uvs[8] = {0, 1, 1, 1, 1, 0, 0, 0};
  const int triangles[6] = {0, 1, 2, 0, 2, 3};
  int rest = bones > 0 ? 12 : 0;
  memcpy(mesh->positions + rest, positions, sizeof positions);
  if (rest) memcpy(mesh->positions, positions, sizeof positions);
  for (int i = 0; i < 4; i++) {
    mesh->normals[rest + 3 * i + 2] = 1.0f;
    mesh->normals[3 * i + 2] = 1.0f;
  }
  memcpy(mesh->uvs, uvs, sizeof uvs);
  memcpy(mesh->triangles, triangles, sizeof triangles);
  for (int i = 0; i < 4 * bones; i++) mesh->weights[i] = (float)(i % bones + 1);
  mesh->shininess = shininess;
  mesh->intensity = intensity;
  mesh->specular[0] = 0.25f;
  mesh->specular[1] = 0.5f;
  mesh->specular[2] = 0.75f;
  return mesh;
}

// Writes the model into the home folder and frees it.
void write_model(const std::string &name, Mesh *model, int version) {
  std::string path = home_dir() + name;
  make_dirs(path);
  EXPECT_EQ(model_write_km_file(path.c_str(), model, version, "skeleton"), 1);
  model_free_meshes(model);
}

class ModelTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!getenv("XDG_DATA_HOME")) setenv("XDG_DATA_HOME", RUTVALE_BINARY_DIR "/test-home", 1);
  }
  void SetUp() override {
    lod_scale = 1.0f;
    lod_bias = 0.0f;
    camera_position[0] = camera_position[1] = camera_position[2] = 0.0f;
  }
  static int last_line_contains(const char *text) {
    int last = (console_next + CONSOLE_LINES - 1) % CONSOLE_LINES;
    return strstr(console_lines[last], text) != nullptr;
  }
};

TEST_F(ModelTest, RoundTripKeepsCountsMaterialsAndWeights) {
  Mesh *plain = quad(16.0f, 1.0f, 3);
  Mesh *chrome = quad(-1.0f, 0.5f, 3);
  plain->next = chrome;
  std::string path = home_dir() + "models_test/round/two.km";
  make_dirs(path);
  ASSERT_EQ(model_write_km_file(path.c_str(), plain, MODEL_KM2, "skeleton"), 1);
  Mesh *read = model_read(path.c_str());
  ASSERT_NE(read, nullptr);
  ASSERT_NE(read->next, nullptr);
  EXPECT_EQ(read->next->next, nullptr);
  EXPECT_STREQ(model_name(read), path.c_str());
  EXPECT_TRUE(model_has_reflective(read));
  const Mesh *expect[2] = {plain, chrome};
  const Mesh *got[2] = {read, read->next};
  for (int m = 0; m < 2; m++) {
    SCOPED_TRACE(m);
    EXPECT_EQ(got[m]->vertex_count, 4);
    EXPECT_EQ(got[m]->triangle_count, 2);
    EXPECT_EQ(got[m]->bone_count, 3);
    EXPECT_FLOAT_EQ(got[m]->shininess, expect[m]->shininess);
    EXPECT_FLOAT_EQ(got[m]->specular[2], 0.75f);
    // The head carries the flag of any of its sub-meshes.
    EXPECT_EQ(got[m]->reflective, 1);
    EXPECT_EQ(got[m]->display_list, 0);  // no context here
    // Weights 1, 2, 3 come back normalised.
    EXPECT_NEAR(got[m]->weights[0], 1.0f / 6, 1e-5);
    EXPECT_NEAR(got[m]->weights[2], 3.0f / 6, 1e-5);
    for (int i = 0; i < 12; i++) {
      EXPECT_FLOAT_EQ(got[m]->positions[i], expect[m]->positions[12 + i]);
      EXPECT_FLOAT_EQ(got[m]->positions[12 + i], expect[m]->positions[12 + i]);
    }
    for (int i = 0; i < 8; i++) EXPECT_FLOAT_EQ(got[m]->uvs[i], expect[m]->uvs[i]);
    for (int i = 0; i < 6; i++) EXPECT_EQ(got[m]->triangles[i], expect[m]->triangles[i]);
    // u grows along +x, but v is flipped at load, so the handedness rule
    // (tangent x bitangent along the face normal) turns the tangent to -x.
    EXPECT_NEAR(got[m]->tangents[0], -1.0f, 1e-5);
    EXPECT_NEAR(got[m]->tangents[12], -1.0f, 1e-5);
  }
  // Intensity counts only for chrome; plain sub-meshes get 1.
  EXPECT_FLOAT_EQ(read->intensity, 1.0f);
  EXPECT_FLOAT_EQ(read->next->intensity, 0.5f);
  model_free_meshes(read);
  model_free_meshes(plain);

  // The plain chain on its own has nothing to reflect.
  Mesh *one = quad(0.0f, 1.0f, 0);
  ASSERT_EQ(model_write_km_file(path.c_str(), one, MODEL_KM1, nullptr), 1);
  model_free_meshes(one);
  read = model_read(path.c_str());
  ASSERT_NE(read, nullptr);
  EXPECT_FALSE(model_has_reflective(read));
  EXPECT_EQ(read->weights, nullptr);
  model_free_meshes(read);
}

TEST_F(ModelTest, FileForms) {
  struct Case {
    const char *text;
    int ok;
    int sub_meshes;
    int bones;
    float shininess;
  } cases[] = {
      // KM1, one sub-mesh and a second one cut short: the second is dropped.
      {"KM1\n8 1 1 1 1 3 1\n0 0 0 0 0 1 0 0\n1 0 0 0 0 1 1 0\n0 1 0 0 0 1 0 1\n0 1 2\n"
       "8 1 1 1 1 3 1\n0 0 0\n",
       1, 1, 0, 8.0f},
      // KM2 with all weights 0: equal weights.
      {"KM2 2 rider\n0 1 1 1 1 3 1\n0 0 0 0 0 1 0 0 0 0\n1 0 0 0 0 1 1 0 0 0\n"
       "0 1 0 0 0 1 0 1 0 0\n0 1 2\n",
       1, 1, 2, 0.0f},
      // Legacy: counts first, fixed material.
      {"3 1\n0 0 0 0 0 1 0 0\n1 0 0 0 0 1 1 0\n0 1 0 0 0 1 0 1\n0 1 2\n", 1, 1, 0, 32.0f},
      {"3 1\n0 0 0 0 0 1 0 0\n1 0 0 0 0 1 1 0\n0 1 0 0 0 1 0 1\n0 1\n", 0, 0, 0, 0},
      // Version 3 is not read as the legacy form.
      {"KM3\n8 1 1 1 1 3 1\n0 0 0 0 0 1 0 0\n1 0 0 0 0 1 1 0\n0 1 0 0 0 1 0 1\n0 1 2\n", 0, 0,
       0, 0},
      {"KM2\nbones\n", 0, 0, 0, 0},
      {"KM1\n", 0, 0, 0, 0},
      {"", 0, 0, 0, 0},
  };
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    std::string name = "models_test/forms/" + std::to_string(n++) + ".km";
    write_text(name, c.text);
    Mesh *model = model_read((home_dir() + name).c_str());
    ASSERT_EQ(model != nullptr, c.ok);
    if (!model) continue;
    int count = 0;
    for (Mesh *m = model; m; m = m->next) count++;
    EXPECT_EQ(count, c.sub_meshes);
    EXPECT_EQ(model->bone_count, c.bones);
    EXPECT_FLOAT_EQ(model->shininess, c.shininess);
    EXPECT_FLOAT_EQ(model->uvs[5], 0.0f);  // v flipped: file 1 becomes 0
    if (c.bones) {
      for (int i = 0; i < 6; i++) EXPECT_FLOAT_EQ(model->weights[i], 0.5f);
    }
    model_free_meshes(model);
  }
}

TEST_F(ModelTest, OutOfRangeCountsAndIndicesAreRefusedWithAWarning) {
  const char *cases[] = {
      "KM1\n8 1 1 1 1 -3 1\n",
      "KM1\n8 1 1 1 1 3 -1\n",
      "KM1\n8 1 1 1 1 3 1\n0 0 0 0 0 1 0 0\n1 0 0 0 0 1 1 0\n0 1 0 0 0 1 0 1\n0 1 3\n",
      "KM1\n8 1 1 1 1 3 1\n0 0 0 0 0 1 0 0\n1 0 0 0 0 1 1 0\n0 1 0 0 0 1 0 1\n0 -1 2\n",
      "KM1\n8 1 1 1 1 2000000000 1\n",
      "KM1\n8 1 1 1 1 3 1000000000\n",
      "KM2 -2 rider\n8 1 1 1 1 0 0\n",
      "KM2 1000000000 rider\n8 1 1 1 1 1000 0\n",
      "-1 0\n",
      "3 1\n0 0 0 0 0 1 0 0\n1 0 0 0 0 1 1 0\n0 1 0 0 0 1 0 1\n0 1 7\n",
      // A good sub-mesh does not save a file whose second one lies.
      "KM1\n8 1 1 1 1 3 1\n0 0 0 0 0 1 0 0\n1 0 0 0 0 1 1 0\n0 1 0 0 0 1 0 1\n0 1 2\n"
      "8 1 1 1 1 3 1\n0 0 0 0 0 1 0 0\n1 0 0 0 0 1 1 0\n0 1 0 0 0 1 0 1\n0 1 9\n",
  };
  int n = 0;
  for (const char *text : cases) {
    SCOPED_TRACE(text);
    std::string name = "models_test/bad/" + std::to_string(n++) + ".km";
    write_text(name, text);
    EXPECT_EQ(model_read((home_dir() + name).c_str()), nullptr);
    EXPECT_TRUE(last_line_contains("out-of-range")) << console_lines[(console_next + CONSOLE_LINES - 1) % CONSOLE_LINES];
  }
}

TEST_F(ModelTest, LevelsOfDetailCacheAndPurge) {
  write_model("models_test/x/frame.km", quad(8.0f, 1.0f, 0), MODEL_KM1);
  write_model("models_test/x/frame_lod2.km", quad(2.0f, 1.0f, 0), MODEL_KM1);
  write_model("models_test/x/frame_lod4.km", quad(4.0f, 1.0f, 0), MODEL_KM1);
  write_model("models_test/x/frame_lodx.km", quad(99.0f, 1.0f, 0), MODEL_KM1);
  write_model("models_test/x/framework.km", quad(98.0f, 1.0f, 0), MODEL_KM1);
  std::string lod4 = home_dir() + "models_test/x/frame_lod4.km";
  ASSERT_EQ(system(("gzip -f " + lod4).c_str()), 0);
  file_reset_for_tests();

  Mesh *model = model_load("@models_test/x/frame.km");
  ASSERT_NE(model, nullptr);
  ASSERT_NE(model->next_lod, nullptr);
  ASSERT_NE(model->next_lod->next_lod, nullptr);
  EXPECT_EQ(model->next_lod->next_lod->next_lod, nullptr);
  EXPECT_FLOAT_EQ(model->lod_distance, 0.0f);
  EXPECT_FLOAT_EQ(model->next_lod->lod_distance, 4.0f);
  EXPECT_FLOAT_EQ(model->next_lod->next_lod->lod_distance, 16.0f);
  EXPECT_STREQ(model->next_lod->next_lod->name, "@models_test/x/frame_lod4.km");
  EXPECT_FLOAT_EQ(model->next_lod->next_lod->shininess, 4.0f);

  struct Pick {
    float scale, bias, distance, shininess;
  } picks[] = {
      {1, 0, 3, 8},    {1, 0, 5, 2},    {1, 0, 20, 4},  {1, 0, 15.9f, 2},
      {2, 0, 3, 2},    {0.1f, 0, 20, 8}, {1, 3, 2, 2}, {1, 4, 0, 2},
      {1, 16, 0, 4},   {1, -4, 5, 8},
  };
  for (const Pick &p : picks) {
    SCOPED_TRACE(testing::Message() << p.scale << " " << p.bias << " " << p.distance);
    lod_scale = p.scale;
    lod_bias = p.bias;
    float at[3] = {0.0f, 0.0f, p.distance};
    EXPECT_FLOAT_EQ(model_pick_lod(model, at)->shininess, p.shininess);
  }

  // The cache hands out the same model, warning on a mere case match.
  EXPECT_EQ(model_load("@models_test/x/frame.km"), model);
  EXPECT_EQ(model_load("@models_test/X/Frame.km"), model);
  EXPECT_TRUE(last_line_contains("Warning: case mismatch on '@models_test/X/Frame.km'"));
  EXPECT_EQ(model_load("@models_test/x/missing.km"), nullptr);

  // Loaded before any track: generation 0 survives a purge until asked for
  // again under a track; then it goes when a track does not use it.
  int count = model_cache.count;
  model_generation = 1;
  model_purge();
  EXPECT_EQ(model_cache.count, count);
  EXPECT_EQ(model_load("@models_test/x/frame.km"), model);
  EXPECT_EQ(model->generation, 1);
  Mesh *other = model_load("@models_test/x/framework.km");
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->next_lod, nullptr);
  model_generation = 2;
  EXPECT_EQ(model_load("@models_test/x/framework.km"), other);
  model_purge();
  EXPECT_EQ(model_cache.count, count);
  EXPECT_EQ(((Mesh **)model_cache.data)[count - 1], other);
  model_generation = 0;
}

TEST_F(ModelTest, WriterRefusesChainsItsFormCannotHold) {
  Mesh *a = quad(8.0f, 1.0f, 2);
  Mesh *b = quad(8.0f, 1.0f, 3);
  a->next = b;
  std::string path = home_dir() + "models_test/refused.km";
  make_dirs(path);
  remove(path.c_str());
  EXPECT_EQ(model_write_km_file(path.c_str(), a, MODEL_KM2, "s"), 0);
  EXPECT_EQ(model_write_km_file(path.c_str(), a, 7, "s"), 0);
  b->bone_count = 2;
  for (const char *skeleton : {"two words", "tab\tbed", "line\n"}) {
    EXPECT_EQ(model_write_km_file(path.c_str(), a, MODEL_KM2, skeleton), 0) << skeleton;
  }
  EXPECT_EQ(model_write_km_file(path.c_str(), a, MODEL_KM2, std::string(1024, 's').c_str()), 0);
  b->bone_count = 3;
  struct stat info;
  EXPECT_NE(stat(path.c_str(), &info), 0);
  EXPECT_NE(stat((path + ".tmp").c_str(), &info), 0);
  // The legacy form keeps the first sub-mesh's geometry only.
  EXPECT_EQ(model_write_km_file(path.c_str(), a, MODEL_KM_LEGACY, nullptr), 1);
  Mesh *read = model_read(path.c_str());
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->next, nullptr);
  EXPECT_EQ(read->bone_count, 0);
  EXPECT_FLOAT_EQ(read->shininess, 32.0f);
  EXPECT_FLOAT_EQ(read->positions[3], 1.0f);
  model_free_meshes(read);
  model_free_meshes(a);
}

}  // namespace
