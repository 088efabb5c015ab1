// The terrain record: height and normal queries against an independent
// solution of each cell's two triangles, every file form and refusal of the
// loader, save and reload byte for byte, and a save that cannot finish.
#include "terrain/terrain.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/file.h"
#include "game/command_line.h"
#include "platform/grix.h"
#include "terrain/decal.h"
#include "terrain/shading.h"
#include "tests/terrain/terrain_fixture.h"

namespace {

// Copies the console from index 0 up to console_next. Tests clear the console before the call they
// check, so that the same message from an earlier call cannot satisfy them.
std::vector<std::string> console_lines_now() {
  std::vector<std::string> lines;
  for (int i = 0; i < console_next; i++) lines.push_back(console_lines[i]);
  return lines;
}

// Compares whole lines, not parts of them, so an expected message must be spelled out in full,
// with its path.
bool console_has(const std::string &text) {
  for (const std::string &line : console_lines_now())
    if (line == text) return true;
  return false;
}

// Makes a folder for one track, so a test can hold several side by side. The samples start empty;
// a test that does not fill them gets the random ones of seed 1 from write_minimal.
TrackFixture fixture_in(const std::string &name) {
  TrackFixture f;
  f.dir = test_case_dir("terrain") / name;
  std::filesystem::create_directories(f.dir);
  return f;
}

// Height of (x, z) solved directly: find which of the cell's two triangles
// holds the point from the diagonal rule, then interpolate on the plane
// through its three corners by barycentric weights.
// Every triangle that holds the point gives its normal (two on a diagonal).
double independent_height(const TrackFixture &f, double x, double z,
                          std::vector<std::array<double, 3>> *normals) {
  int n = f.n();
  // In units of cells the whole part names the cell and the fraction is the place inside it, so
  // the triangles below can use plain sample indices as corners.
  double u = x / f.cell, v = z / f.cell;
  int i = (int)std::floor(u), j = (int)std::floor(v);
  auto h = [&](int a, int b) {
    // A point on the far edge falls into cell n - 1, whose next corner would be sample n. Clamping
    // repeats the border height there instead of reading past the samples.
    a = std::clamp(a, 0, n - 1);
    b = std::clamp(b, 0, n - 1);
    return (double)f.height(a, b);
  };
  struct P {
    double x, z;
  };
  // The two triangles, as sample corners.
  int tri[2][3][2];
  // The diagonal turns with the parity of i + j: cell (0, 0) is cut from (0, 0) to (1, 1), cell
  // (1, 0) from (2, 0) to (1, 1). In all four triangles corners 1 and 2 are the ends of the
  // diagonal and corner 0 is the one off it.
  if ((i + j) & 1) {  // diagonal from (i+1, j) to (i, j+1)
    int a[2][3][2] = {{{i, j}, {i + 1, j}, {i, j + 1}}, {{i + 1, j + 1}, {i + 1, j}, {i, j + 1}}};
    memcpy(tri, a, sizeof tri);
  } else {  // diagonal from (i, j) to (i+1, j+1)
    int a[2][3][2] = {{{i + 1, j}, {i, j}, {i + 1, j + 1}}, {{i, j + 1}, {i, j}, {i + 1, j + 1}}};
    memcpy(tri, a, sizeof tri);
  }
  // NAN stands for "no triangle found yet" and is tested with isnan below, since NAN does not
  // compare equal even to itself.
  double result = NAN;
  for (int t = 0; t < 2; t++) {
    P p[3];
    for (int k = 0; k < 3; k++) p[k] = {(double)tri[t][k][0], (double)tri[t][k][1]};
    // This is twice the signed area, +1 or -1 for these half-cell triangles, so it cannot be zero.
    // Dividing by it makes the weights come out the same whichever way round the corners are
    // listed.
    double det = (p[1].z - p[2].z) * (p[0].x - p[2].x) + (p[2].x - p[1].x) * (p[0].z - p[2].z);
    double w0 = ((p[1].z - p[2].z) * (u - p[2].x) + (p[2].x - p[1].x) * (v - p[2].z)) / det;
    double w1 = ((p[2].z - p[0].z) * (u - p[2].x) + (p[0].x - p[2].x) * (v - p[2].z)) / det;
    double w2 = 1 - w0 - w1;
    // On the shared diagonal w0 is zero but for rounding. The slack lets such a point count for
    // both triangles, where a strict test might drop it from both.
    const double eps = 1e-6;
    if (w0 < -eps || w1 < -eps || w2 < -eps) continue;
    double hs[3];
    for (int k = 0; k < 3; k++) hs[k] = h(tri[t][k][0], tri[t][k][1]);
    if (normals) {
      std::array<double, 3> normal;
      // The two edges leave corner 0. Their x and z are scaled from cells to feet because the
      // heights are in feet already; otherwise the cross product would tilt wrongly.
      double ax = (p[1].x - p[0].x) * f.cell, ay = hs[1] - hs[0], az = (p[1].z - p[0].z) * f.cell;
      double bx = (p[2].x - p[0].x) * f.cell, by = hs[2] - hs[0], bz = (p[2].z - p[0].z) * f.cell;
      normal[0] = ay * bz - az * by;
      normal[1] = az * bx - ax * bz;
      normal[2] = ax * by - ay * bx;
      // The corner lists do not all wind the same way, so the cross product may point down.
      // Turning it up gives both triangles the same convention.
      if (normal[1] < 0)
        for (int k = 0; k < 3; k++) normal[k] = -normal[k];
      normals->push_back(normal);
    }
    // The first triangle that holds the point sets the height. On the diagonal both planes pass
    // through the same two corners, so the second would give the same value.
    if (std::isnan(result)) result = w0 * hs[0] + w1 * hs[1] + w2 * hs[2];
  }
  // This records a failure but does not stop the test. The NAN that is returned then fails the
  // caller's comparison as well.
  if (std::isnan(result)) ADD_FAILURE() << "no triangle holds " << x << ", " << z;
  return result;
}

// The tests share the global terrain_store, which is freed after each one. They need a process
// without a current GL context, as some of them expect texture names of 0. The GL tests leave
// their window open, so they have to run after these.
class TerrainTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(grix_gl_current(), 0);
    console_clear();
  }
  void TearDown() override { terrain_free(&terrain_store); }
};

// ---------------------------------------------------------------------------
// Queries
// ---------------------------------------------------------------------------

TEST_F(TerrainTest, HeightAndNormalMatchTheTrianglesEverywhere) {
  TrackFixture f = fixture_in("q");
  f.random_samples(7);
  f.write_minimal();
  ASSERT_EQ(terrain_load(&terrain_store, f.dir.c_str()), 1);
  Terrain *t = &terrain_store;
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> where(0.0f, t->extent);
  std::vector<std::pair<float, float>> points;
  for (int k = 0; k < 4000; k++) points.push_back({where(rng), where(rng)});
  // Sample points, and points on both kinds of diagonal.
  for (int k = 0; k < 200; k++) {
    // The remainder is at most n - 2, so the next sample along each axis still exists.
    int i = (int)(rng() % (unsigned)(f.n() - 1)), j = (int)(rng() % (unsigned)(f.n() - 1));
    float s = (float)(rng() % 1000) / 1000.0f;
    points.push_back({i * f.cell, j * f.cell});
    // With s from 0 to 0.999 this point runs along the diagonal of a cell with even i + j, and the
    // next one along that of an odd cell. In a cell of the other parity each is just one more
    // point inside.
    points.push_back({(i + s) * f.cell, (j + s) * f.cell});
    points.push_back({(i + s) * f.cell, (j + 1 - s) * f.cell});
  }
  for (auto [x, z] : points) {
    std::vector<std::array<double, 3>> normals;
    double expected = independent_height(f, x, z, &normals);
    EXPECT_NEAR(terrain_height_at(t, x, z), expected, 2e-3) << x << ", " << z;
    float normal[3];
    terrain_normal_at(t, x, z, normal);
    // The normal is not of unit length. It is the cross product of edges one cell long, so its y
    // is cell x cell = 4 whatever the slope.
    EXPECT_NEAR(normal[1], f.cell * f.cell, 1e-3);
    // On a diagonal the query may answer with either triangle's normal, so one match is enough.
    // Dividing x and z by y compares the slopes and leaves the length out.
    bool matches = false;
    for (const auto &e : normals)
      matches = matches || (std::fabs(normal[0] / normal[1] - e[0] / e[1]) < 1e-3 &&
                            std::fabs(normal[2] / normal[1] - e[2] / e[1]) < 1e-3);
    EXPECT_TRUE(matches) << x << ", " << z;
  }
}

TEST_F(TerrainTest, OutsideTheFieldTakesTheBorderAndFlatNormalIsCellSquared) {
  TrackFixture f = fixture_in("b");
  f.random_samples(9);
  f.write_minimal();
  ASSERT_EQ(terrain_load(&terrain_store, f.dir.c_str()), 1);
  Terrain *t = &terrain_store;
  int n = f.n();
  float e = t->extent;
  struct Case {
    float x, z;
    int i, j;  // the border sample whose height it must be
  } cases[] = {
      {-50.0f, -50.0f, 0, 0},          {e + 100.0f, -1.0f, n - 1, 0},
      {-1e30f, e + 1e30f, 0, n - 1},   {e * 2, e * 2, n - 1, n - 1},
      {-INFINITY, -INFINITY, 0, 0},    {INFINITY, -INFINITY, n - 1, 0},
  };
  // Converting 1e30 or infinity to int is undefined in C++, so these cases need the position
  // clamped before it becomes an index, not after.
  for (const Case &c : cases)
    EXPECT_FLOAT_EQ(terrain_height_at(t, c.x, c.z), f.height(c.i, c.j)) << c.x << ", " << c.z;
  // NaN lands somewhere on the border, never outside the array.
  EXPECT_TRUE(std::isfinite(terrain_height_at(t, NAN, NAN)));

  TrackFixture g = fixture_in("flat");
  g.flat_samples(1234);
  g.write_minimal();
  // This loads over the first track with no terrain_free in between, so terrain_load has to
  // replace a filled record by itself.
  ASSERT_EQ(terrain_load(&terrain_store, g.dir.c_str()), 1);
  float normal[3];
  // On flat ground the edges are (2, 0, 0) and (0, 0, 2), whose cross product has a y of 2 x 2 = 4
  // and nothing along x or z.
  terrain_normal_at(&terrain_store, 33.3f, 71.1f, normal);
  EXPECT_FLOAT_EQ(normal[0], 0.0f);
  EXPECT_FLOAT_EQ(normal[1], 4.0f);
  EXPECT_FLOAT_EQ(normal[2], 0.0f);
}

// No track is loaded here, so each call meets a record without arrays. Queries answer 0 or null
// and edits return. The normal is not compared with anything; that call just has to come back.
TEST_F(TerrainTest, WithoutTerrainEveryEntryPointIsANoOp) {
  Terrain *t = &terrain_store;
  EXPECT_EQ(terrain_height_at(t, 1.0f, 2.0f), 0.0f);
  float normal[3];
  terrain_normal_at(t, 1.0f, 2.0f, normal);
  ground_update(t);
  ground_update_all(t);
  terrain_deform(t, 1.0f, 1.0f, -1.0f);
  terrain_reshade(t, 0, 0, 10, 10);
  EXPECT_EQ(ground_upload_shading(t, 0), 0);
  EXPECT_EQ(decal_grid_query(t, 0, 0, 1, 1), nullptr);
  EXPECT_EQ(terrain_save(t), 0);
}

// ---------------------------------------------------------------------------
// Files
// ---------------------------------------------------------------------------

TEST_F(TerrainTest, HeightsFromPngAndInlineAgree) {
  TrackFixture f = fixture_in("png");
  f.random_samples(11);
  f.write_minimal();
  // This replaces "terrain.hf" with a header that has no ":" after it, which sends the loader to
  // the image. The inline form written further down puts the ":" and the samples back.
  f.write_hf_png();
  ASSERT_EQ(terrain_load(&terrain_store, f.dir.c_str()), 1);
  // The heights are copied out because the next load replaces the array they live in.
  std::vector<float> from_png(terrain_store.heights,
                              terrain_store.heights + (size_t)f.n() * f.n());
  f.write_hf_inline();
  ASSERT_EQ(terrain_load(&terrain_store, f.dir.c_str()), 1);
  // Both forms carry the same 16-bit samples and the same range, so the floats have to be equal
  // exactly, with no tolerance.
  for (size_t k = 0; k < from_png.size(); k++) ASSERT_EQ(terrain_store.heights[k], from_png[k]);
  EXPECT_FLOAT_EQ(terrain_store.heights[5 + 7 * f.n()], f.height(5, 7));
  EXPECT_EQ(terrain_store.min_height, f.min_height);
  EXPECT_EQ(terrain_store.max_height, f.max_height);
}

TEST_F(TerrainTest, SmallPngRepeatsItsLastRowAndColumnMissingPngIsFlat) {
  TrackFixture f = fixture_in("small");
  f.write_minimal();
  std::vector<uint16_t> small(10 * 6);
  // The value is 1000 x (i + 10 j), and its maximum of 59000 still fits 16 bits. Sample (3, 2) is
  // 23000. Column 200 falls back to column 9, giving 29000, and row 200 to row 5, giving 53000.
  for (int k = 0; k < 60; k++) small[k] = (uint16_t)(k * 1000);
  image_write_png_gray16((f.dir / "terrain.png").c_str(), small.data(), 10, 6);
  test_write_file(f.dir / "terrain.hf", f.header());
  ASSERT_EQ(terrain_load(&terrain_store, f.dir.c_str()), 1);
  Terrain *t = &terrain_store;
  float scale = (f.max_height - f.min_height) / 65535.0f;
  EXPECT_FLOAT_EQ(t->heights[3 + 2 * f.n()], f.min_height + 23000 * scale);
  EXPECT_FLOAT_EQ(t->heights[200 + 2 * f.n()], f.min_height + 29000 * scale);
  EXPECT_FLOAT_EQ(t->heights[3 + 200 * f.n()], f.min_height + 53000 * scale);

  std::filesystem::remove(f.dir / "terrain.png");
  ASSERT_EQ(terrain_load(&terrain_store, f.dir.c_str()), 1);
  // The step of 97 does not divide the row length of 257, so the checks wander over the columns
  // instead of going down a few of them.
  for (int k = 0; k < f.n() * f.n(); k += 97) ASSERT_EQ(t->heights[k], f.min_height);
}

// One table for every form and refusal: what the folder holds, whether the
// load succeeds, and the line it must say.
TEST_F(TerrainTest, FileFormsAndRefusals) {
  // Each case starts from a complete folder that prepare then damages or changes. loads is the
  // expected result of terrain_load, a "%" in message stands for the folder's path, and check runs
  // only after a load that succeeded.
  struct Case {
    const char *name;
    void (*prepare)(TrackFixture &f);
    int loads;
    const char *message;  // "" for none checked
    void (*check)(const TrackFixture &f, const Terrain *t) = nullptr;
  } cases[] = {
      {"complete", [](TrackFixture &) {}, 1, ""},
      {"no terrain.hf", [](TrackFixture &f) { std::filesystem::remove(f.dir / "terrain.hf"); },
       0, "Can't open '%/terrain.hf'"},
      {"short header", [](TrackFixture &f) { test_write_file(f.dir / "terrain.hf", "7 2.0 1\n"); },
       0, "Bad height field parameters"},
      {"L 5", [](TrackFixture &f) { test_write_file(f.dir / "terrain.hf", "5 2.0 0 10\n"); }, 0,
       "Error reading heights"},
      {"L 6", [](TrackFixture &f) { test_write_file(f.dir / "terrain.hf", "6 2.0 0 10\n"); }, 0,
       "Error reading heights"},
      {"L 13", [](TrackFixture &f) { test_write_file(f.dir / "terrain.hf", "13 2.0 0 10\n"); },
       0, "Error reading heights"},
      {"cell 0", [](TrackFixture &f) { test_write_file(f.dir / "terrain.hf", "7 0 0 10\n:"); },
       0, "Error reading heights"},
      {"cell negative",
       [](TrackFixture &f) { test_write_file(f.dir / "terrain.hf", "7 -2 0 10\n:"); }, 0,
       "Error reading heights"},
      {"cell infinite",
       [](TrackFixture &f) { test_write_file(f.dir / "terrain.hf", "7 1e39 0 10\n:"); }, 0,
       "Error reading heights"},
      {"extent overflows",
       [](TrackFixture &f) { test_write_file(f.dir / "terrain.hf", "12 1e36 0 10\n:"); }, 0,
       "Error reading heights"},
      {"range overflows",
       [](TrackFixture &f) { test_write_file(f.dir / "terrain.hf", "7 2 -3e38 3e38\n:"); }, 0,
       "Error reading heights"},
      {"max below min",
       [](TrackFixture &f) { test_write_file(f.dir / "terrain.hf", "7 2 10 0\n:"); }, 0,
       "Error reading heights"},
      {"short inline heights",
       [](TrackFixture &f) { test_write_file(f.dir / "terrain.hf", f.header() + ":\x01\x02"); },
       1, "",
       [](const TrackFixture &f, const Terrain *t) {
         // The bytes 01 02 are read low byte first as 0x0201 = 513, so the height is -10 + 513 x
         // 40 / 65535, about -9.69. The samples the file lacks count as 0 and lie at the minimum.
         EXPECT_FLOAT_EQ(t->heights[0], f.min_height + 0x0201 * (f.max_height - f.min_height) / 65535);
         EXPECT_EQ(t->heights[1], f.min_height);
         EXPECT_EQ(t->heights[f.n() * f.n() - 1], f.min_height);
       }},
      {"header then end of file reads the image",
       [](TrackFixture &f) {
         // The order matters: write_hf_png writes a "terrain.hf" of its own, which the next line
         // replaces with one that ends right after the last number. The numbers are the fixture's
         // defaults, so f.height still gives the expected value.
         f.write_hf_png();
         test_write_file(f.dir / "terrain.hf", "7 2.0 -10 30");
       },
       1, "",
       [](const TrackFixture &f, const Terrain *t) {
         EXPECT_FLOAT_EQ(t->heights[9 + 3 * f.n()], f.height(9, 3));
       }},
      {"shading.ppm only",
       [](TrackFixture &f) {
         std::filesystem::remove(f.dir / "shadingx2.ppm");
         f.write_shading("shading.ppm", f.n(), f.n(), 201, 100, 3);
       },
       1, "",
       [](const TrackFixture &, const Terrain *t) {
         // Values from "shading.ppm" are halved and rounded down: 201 becomes 100 and 3 becomes 1.
         EXPECT_EQ(t->shading[0], 100);
         EXPECT_EQ(t->shading[2], 1);
       }},
      {"no shading at all",
       [](TrackFixture &f) { std::filesystem::remove(f.dir / "shadingx2.ppm"); }, 0,
       "Can't open '%/shading.ppm'"},
      {"shading not an image",
       [](TrackFixture &f) { test_write_file(f.dir / "shadingx2.ppm", "P6\n3 x\n"); }, 0,
       "Error reading shading"},
      {"shading wrong size",
       [](TrackFixture &f) { f.write_shading("shadingx2.ppm", 5, 4, 1, 2, 3); }, 0,
       "Bad shading dimensions (5x4)"},
      {"shadows unreadable",
       [](TrackFixture &f) { test_write_file(f.dir / "shadows.pgm", "P5\n1"); }, 0,
       "Error reading shadows"},
      {"shadows wrong size",
       [](TrackFixture &f) { test_write_file(f.dir / "shadows.pgm", "P5\n2 2\n255\nabcd"); }, 0,
       ""},
      {"no tileinfo, texturelist",
       [](TrackFixture &f) {
         // "texturelist" is read when "tileinfo" is absent. Its two lines give two tile types, and
         // the first number of the first line becomes that type's friction.
         std::filesystem::remove(f.dir / "tileinfo");
         test_write_file(f.dir / "texturelist", "0.8 4 10 dirt.png\ngrass.png\n");
       },
       1, "",
       [](const TrackFixture &, const Terrain *t) {
         EXPECT_EQ(t->tile_count, 2);
         EXPECT_FLOAT_EQ(t->friction_mu[0][0], 0.8f);
       }},
      {"no tile types: every tile 255",
       [](TrackFixture &f) { f.write_tileinfo("texture @a.png\n"); }, 1, "",
       [](const TrackFixture &, const Terrain *t) {
         // A texture line without "addtile" defines no type. The tilemap's 0 and 1 then have
         // nothing to refer to, and both turn into 255.
         EXPECT_EQ(t->tile_count, 0);
         EXPECT_EQ(t->tilemap[0], 255);
         EXPECT_EQ(t->tilemap[1], 255);
       }},
      {"no tile files", [](TrackFixture &f) { std::filesystem::remove(f.dir / "tileinfo"); }, 0,
       "Can't open '%/texturelist'"},
      {"no tilemap", [](TrackFixture &f) { std::filesystem::remove(f.dir / "tilemap"); }, 0,
       "Can't open '%/tilemap'"},
      {"short tilemap", [](TrackFixture &f) { f.write_tilemap({1, 1, 1}); }, 1, "",
       [](const TrackFixture &f, const Terrain *t) {
         // The file ends after three bytes. The remaining tiles have to be set to type 0, not left
         // with whatever the memory held.
         EXPECT_EQ(t->tilemap[2], 1);
         EXPECT_EQ(t->tilemap[3], 0);
         EXPECT_EQ(t->tilemap[f.tiles() * f.tiles() - 1], 0);
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    console_clear();
    // The distance from the start of the table is the case's index. It gives each case its own
    // folder, so a file removed or spoiled by one cannot affect the next.
    TrackFixture f = fixture_in(std::string("forms_") + std::to_string(&c - cases));
    f.random_samples(5);
    f.write_minimal();
    c.prepare(f);
    int loaded = terrain_load(&terrain_store, f.dir.c_str());
    EXPECT_EQ(loaded, c.loads);
    std::string message = c.message;
    size_t at = message.find('%');
    if (at != std::string::npos) message.replace(at, 1, f.dir.string());
    if (!message.empty()) {
      EXPECT_TRUE(console_has(message)) << message;
    }
    if (loaded && c.check) c.check(f, &terrain_store);
    if (!loaded) {
      // A failed load leaves nothing behind.
      const Terrain *t = &terrain_store;
      // The cases share one store with no terrain_free between them, and the first one loads.
      // These checks therefore also show that a failed load drops the track that was there before.
      EXPECT_EQ(t->heights, nullptr);
      EXPECT_EQ(t->shading, nullptr);
      EXPECT_EQ(t->tilemap, nullptr);
      EXPECT_EQ(t->lod_error, nullptr);
      EXPECT_EQ(t->shading_dirty, nullptr);
      EXPECT_EQ(t->samples, 0);
      EXPECT_EQ(t->tile_count, 0);
      EXPECT_EQ(t->shading_blocks, 0);
      EXPECT_EQ(t->camera_cell_x, TERRAIN_CAMERA_CELL_NONE);
      EXPECT_EQ(t->texture_size, TERRAIN_TEXTURE_SIZE_UNLOADED);
    }
  }
}

TEST_F(TerrainTest, LoadedRecordIsCompleteWithoutAWindow) {
  TrackFixture f = fixture_in("full");
  f.write_minimal();
  f.write_shading("shading.ppm", f.n(), f.n(), 9, 9, 9);  // x2 wins over it
  std::string pgm = "P5\n" + std::to_string(f.n()) + " " + std::to_string(f.n()) + "\n255\n";
  // The period of 251 differs from the row length of 257, so rows start at different values and a
  // mix-up of rows would change the bytes.
  for (int k = 0; k < f.n() * f.n(); k++) pgm += (char)(k % 251);
  test_write_file(f.dir / "shadows.pgm", pgm);
  std::vector<uint8_t> map((size_t)f.tiles() * f.tiles(), 0);
  map[0] = 1;
  map[1] = 2;
  map[2] = 250;
  f.write_tilemap(map);
  ASSERT_EQ(terrain_load(&terrain_store, f.dir.c_str()), 1);
  const Terrain *t = &terrain_store;
  int n = f.n(), T = f.tiles();
  EXPECT_EQ(t->samples, n);
  EXPECT_EQ(t->log2_tiles, 7);
  EXPECT_FLOAT_EQ(t->extent, 2.0f * T * f.cell);
  EXPECT_FLOAT_EQ(t->tile_size, 2.0f * f.cell);
  EXPECT_EQ(t->shading[0], 60);
  EXPECT_EQ(t->shading[3 * n * n - 1], 80);
  EXPECT_EQ(t->shadows[0], 255);
  // Shadows are stored inverted: the file's 0 becomes 255 and its 250 becomes 255 - 250 = 5.
  EXPECT_EQ(t->shadows[250], 5);
  EXPECT_EQ(t->tile_count, 2);
  EXPECT_EQ(t->tilemap[0], 1);
  EXPECT_EQ(t->tilemap[1], 1);  // above tile_count - 1
  EXPECT_EQ(t->tilemap[2], 1);
  EXPECT_EQ(t->shading_blocks, 1);
  EXPECT_FLOAT_EQ(t->shading_texel_scale, 1.0f / 512.0f);
  EXPECT_NE(t->lod_error, nullptr);
  EXPECT_NE(t->split_bits, nullptr);
  EXPECT_NE(t->block_textures, nullptr);
  EXPECT_EQ(t->block_dirty[0] & 15, 15);  // 2 x 2 blocks, all to render
  EXPECT_EQ(t->edit_generation, 1);
  EXPECT_EQ(t->lod_level, 7);
  EXPECT_EQ(t->texture_size, 128);
  EXPECT_EQ(t->decals.data, nullptr);
  EXPECT_EQ(t->ring_textures[0][0], 0);  // no window: no textures, no uploads
}

TEST_F(TerrainTest, ShadingPpmAloneIsHalvedGzipIsRead) {
  TrackFixture f = fixture_in("gz");
  f.write_minimal();
  std::filesystem::remove(f.dir / "shadingx2.ppm");
  f.write_shading("shading.ppm", f.n(), f.n(), 201, 100, 3);
  // gzip replaces the file with "shading.ppm.gz", so the loader has to find the compressed one
  // under the plain name. The halving is the same as for a plain file: 201, 100, 3 become 100, 50,
  // 1.
  ASSERT_EQ(test_run("gzip -n " + (f.dir / "shading.ppm").string()), 0);
  ASSERT_EQ(terrain_load(&terrain_store, f.dir.c_str()), 1);
  EXPECT_EQ(terrain_store.shading[0], 100);
  EXPECT_EQ(terrain_store.shading[1], 50);
  EXPECT_EQ(terrain_store.shading[2], 1);
}

// ---------------------------------------------------------------------------
// Saving
// ---------------------------------------------------------------------------

class TerrainSaveTest : public TerrainTest {
 protected:
  std::filesystem::path home;
  void SetUp() override {
    TerrainTest::SetUp();
    std::filesystem::path root = test_case_dir("terrain_save");
    setenv("XDG_DATA_HOME", root.c_str(), 1);
    setenv("ZK_HOME", (root / "second").c_str(), 1);
    // The reset comes after both setenv calls, so that the file code works out its folders from
    // the new values and saves land in the test's own directory.
    file_reset_for_tests();
    home = root / "Rutvale";
    track_dir = "savetrack";
  }
  void TearDown() override {
    TerrainTest::TearDown();
    track_dir = nullptr;
    file_reset_for_tests();
  }
  std::filesystem::path saved(const char *file) { return home / "savetrack" / file; }
  // The save writes the ground only; the tile types stay where they were.
  void keep_tileinfo(const TrackFixture &f) {
    // A saved folder holds no tile types, and the loader refuses one with neither "tileinfo" nor
    // "texturelist", so call this before loading what was saved.
    std::filesystem::copy_file(f.dir / "tileinfo", saved("tileinfo"),
                               std::filesystem::copy_options::overwrite_existing);
  }
};

// The order matters to the tests that use these as indices: entry 0 is the header, entry 1 the
// height image, and "tilemap" is last so that a loop can stop short of it.
const char *const saved_files[] = {"terrain.hf", "terrain.png", "shading.ppm", "shadingx2.ppm",
                                   "tilemap"};

TEST_F(TerrainSaveTest, SaveThenLoadGivesTheSameFiles) {
  TrackFixture f = fixture_in("src");
  f.random_samples(21);
  f.write_minimal();
  // These values lie on both sides of 128, the point from which doubling no longer fits a byte.
  f.write_shading_x2(201, 127, 3);
  ASSERT_EQ(terrain_load(&terrain_store, f.dir.c_str()), 1);
  ASSERT_EQ(terrain_save(&terrain_store), 1);
  std::vector<std::string> first;
  for (const char *file : saved_files) first.push_back(test_read_file(saved(file)));
  EXPECT_FALSE(std::filesystem::exists(saved("decals")));  // no decal list, no file
  EXPECT_FALSE(std::filesystem::exists(saved("shadows.pgm")));
  // The array belongs to the terrain record and goes with the next load, so the comparison needs a
  // copy.
  std::vector<uint8_t> shading(terrain_store.shading,
                               terrain_store.shading + 3 * (size_t)f.n() * f.n());

  keep_tileinfo(f);
  ASSERT_EQ(terrain_load(&terrain_store, (home / "savetrack").c_str()), 1);
  EXPECT_EQ(0, memcmp(shading.data(), terrain_store.shading, shading.size()));
  ASSERT_EQ(terrain_save(&terrain_store), 1);
  for (size_t k = 0; k < first.size(); k++) {
    EXPECT_FALSE(first[k].empty());
    // Comparing inside EXPECT_TRUE keeps a failure from printing two whole binary files; the
    // file's name is printed instead.
    EXPECT_TRUE(test_read_file(saved(saved_files[k])) == first[k]) << saved_files[k];
  }
  EXPECT_EQ(first[0].find(':'), std::string::npos);  // heights never inline
  // Without the lossless file the doubled one loses the lowest bit and
  // clamps stored values of 128 and above.
  std::filesystem::remove(saved("shadingx2.ppm"));
  ASSERT_EQ(terrain_load(&terrain_store, (home / "savetrack").c_str()), 1);
  // A stored 201 is written as 255 and comes back as 127, while 127 is written as 254 and comes
  // back as 127. The step of 13 is not a multiple of 3, so all three channels are visited.
  for (size_t k = 0; k < shading.size(); k += 13)
    ASSERT_EQ(terrain_store.shading[k], std::min(2 * shading[k], 255) >> 1) << k;
  // The PNG passes an outside checker.
  EXPECT_EQ(test_run("pngcheck -q " + saved("terrain.png").string() + " >/dev/null"), 0);
  // Nothing of the temporaries is left beside the files.
  for (const auto &entry : std::filesystem::directory_iterator(home / "savetrack"))
    EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
}

TEST_F(TerrainSaveTest, FlatFieldSavesZerosAndLoadsBackFlat) {
  TrackFixture f = fixture_in("flat");
  f.flat_samples(40000);
  f.write_minimal();
  ASSERT_EQ(terrain_load(&terrain_store, f.dir.c_str()), 1);
  float h = terrain_store.heights[0];
  ASSERT_EQ(terrain_save(&terrain_store), 1);
  keep_tileinfo(f);
  ASSERT_EQ(terrain_load(&terrain_store, (home / "savetrack").c_str()), 1);
  // The height now comes from the minimum in the header and no longer from a sample, hence the
  // small tolerance.
  EXPECT_NEAR(terrain_store.heights[0], h, 1e-4);
  EXPECT_EQ(terrain_store.heights[1234], terrain_store.heights[0]);
  // The saved range is that of the heights themselves, not the -10 to 30 the track came with. A
  // flat field thus has a range of zero, by which the save must not divide.
  EXPECT_EQ(terrain_store.min_height, terrain_store.max_height);
}

TEST_F(TerrainSaveTest, AFileThatCannotBeWrittenKeepsEveryOldFile) {
  TrackFixture f = fixture_in("src");
  f.random_samples(22);
  f.write_minimal();
  ASSERT_EQ(terrain_load(&terrain_store, f.dir.c_str()), 1);
  ASSERT_EQ(terrain_save(&terrain_store), 1);
  std::vector<std::string> before;
  for (const char *file : saved_files) before.push_back(test_read_file(saved(file)));

  // Change everything, then make one target impossible to replace.
  terrain_deform(&terrain_store, 50.0f, 50.0f, -3.0f);
  terrain_store.heights[7] += 1.0f;
  terrain_store.shading[0] ^= 1;
  terrain_store.tilemap[0] ^= 1;
  std::filesystem::remove(saved("tilemap"));
  // A directory under the target's name cannot be replaced by a file, whatever rights the test
  // runs with.
  std::filesystem::create_directory(saved("tilemap"));
  console_clear();
  EXPECT_EQ(terrain_save(&terrain_store), 0);
  EXPECT_TRUE(console_has("Can't open 'tilemap'"));
  // The loop leaves out the last entry, "tilemap", which is a directory at this point and has no
  // old contents to compare.
  for (size_t k = 0; k + 1 < before.size(); k++)
    EXPECT_TRUE(test_read_file(saved(saved_files[k])) == before[k]) << saved_files[k];

  // A temporary that cannot be made fails the same way.
  std::filesystem::remove(saved("tilemap"));
  // Now a directory takes the name of the temporary, so opening it for writing fails. The first
  // obstacle is gone by then, and the message names the final file, not the temporary.
  std::filesystem::create_directory(saved("shading.ppm.tmp"));
  console_clear();
  EXPECT_EQ(terrain_save(&terrain_store), 0);
  EXPECT_TRUE(console_has("Can't open 'shading.ppm'"));
  EXPECT_TRUE(test_read_file(saved("terrain.hf")) == before[0]);
  EXPECT_TRUE(test_read_file(saved("terrain.png")) == before[1]);
  // "terrain.hf" itself met no obstacle, so a temporary made for it before the failure has to be
  // removed again.
  EXPECT_FALSE(std::filesystem::exists(saved("terrain.hf.tmp")));
}

}  // namespace

// ---------------------------------------------------------------------------
// Under a GL context (last: the window stays current for the process)
// ---------------------------------------------------------------------------

#include <GL/gl.h>

#include "gfx/gl_ext.h"
#include "gfx/texture.h"

namespace {

GrixWindow *gl_window() {
  // Kept open until the process ends (closing unloads the driver, whose
  // blocks then read as leaks).
  static GrixWindow *window = grix_gl_open("terrain test", 64, 64, 32, 8, 16, 0, 0);
  return window;
}

// SetUp repeats the folder setup of TerrainSaveTest and does not call it, because the base SetUp
// insists that no GL context is current. The inherited TearDown still applies, and it also runs
// after a skipped test.
class TerrainGlTest : public TerrainSaveTest {
 protected:
  void SetUp() override {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "no display";
    ASSERT_NE(gl_window(), nullptr);
    ASSERT_EQ(grix_gl_current(), 1);
    // The extensions are probed once per process, and only after the checks above have made sure
    // of a current context to ask.
    static int probed = 0;
    if (!probed) gl_init_extensions();
    probed = 1;
    std::filesystem::path root = test_case_dir("terrain_gl");
    setenv("XDG_DATA_HOME", root.c_str(), 1);
    setenv("ZK_HOME", (root / "second").c_str(), 1);
    file_reset_for_tests();
    home = root / "Rutvale";
    track_dir = "savetrack";
    console_clear();
  }
  // Level 0 of a shading texture as GL holds it, against the samples it
  // should show (32 before its block, clamped to the field).
  void expect_texture_shows_shading(int bx, int bz, int w, int h) {
    const Terrain *t = &terrain_store;
    std::vector<uint8_t> pixels((size_t)w * h * 3);
    glBindTexture(GL_TEXTURE_2D, (GLuint)t->shading_textures[bz * t->shading_blocks + bx]);
    // By default GL pads each row to a multiple of 4 bytes. With an alignment of 1 the rows are
    // exactly w x 3 bytes, as the buffer and the index below assume.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    GLint gw = 0, gh = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &gw);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &gh);
    // The size has to be checked before the read: glGetTexImage writes the whole level, and a
    // larger texture would run past the buffer.
    ASSERT_EQ(gw, w);
    ASSERT_EQ(gh, h);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    int last = t->samples - 1;
    for (int r = 0; r < h; r += 7)
      for (int c = 0; c < w; c += 5) {
        // Blocks start 448 samples apart. For bx = 1, texel 0 shows sample 448 - 32 = 416, and
        // texel 127 would be 543, which clamps to 512 in a field of 513. For bx = 0 the first 32
        // texels repeat sample 0.
        int i = std::clamp(448 * bx - 32 + c, 0, last), j = std::clamp(448 * bz - 32 + r, 0, last);
        ASSERT_EQ(0, memcmp(&pixels[((size_t)r * w + c) * 3],
                            t->shading + ((size_t)j * t->samples + i) * 3, 3))
            << bx << "," << bz << " texel " << c << "," << r;
      }
    glBindTexture(GL_TEXTURE_2D, 0);
  }
};

TEST_F(TerrainGlTest, TexturesUploadsAndDecalNamesRoundTrip) {
  TrackFixture f = fixture_in("gl");
  f.log2_tiles = 8;  // 513 samples: 2 x 2 shading textures
  f.random_samples(31);
  f.write_minimal();
  std::string ppm = "P6\n" + std::to_string(f.n()) + " " + std::to_string(f.n()) + "\n255\n";
  // The red byte changes with each sample and green counts the carries, so a texture shifted by a
  // texel or a row would not match. The even shading from write_minimal would hide that.
  for (int k = 0; k < f.n() * f.n(); k++) {
    ppm += (char)(k % 256);
    ppm += (char)(k / 256 % 256);
    ppm += (char)(k * 7 % 256);
  }
  test_write_file(f.dir / "shadingx2.ppm", ppm);
  std::vector<uint8_t> pixels(8 * 8 * 4, 200);
  FixturePicture picture = fixture_picture("gl", "mark.png");
  image_write_png_rgba(picture.path.c_str(), pixels.data(), 8, 8);
  std::string mark = picture.name;
  test_write_file(f.dir / "decals", "[ 10 20 ] 0.5 8 2 " + mark + "\n[ 300 301 ] -1 30 0.5 " +
                                        mark + "\n");
  ASSERT_EQ(terrain_load(&terrain_store, f.dir.c_str()), 1);
  Terrain *t = &terrain_store;
  ASSERT_EQ(t->shading_blocks, 2);
  for (int b = 0; b < 4; b++) EXPECT_NE(t->shading_textures[b], 0);
  EXPECT_FLOAT_EQ(t->shading_texel_scale, 1.0f / 128.0f);  // 512 - 448 + 64 samples
  expect_texture_shows_shading(0, 0, 512, 512);
  expect_texture_shows_shading(1, 1, 128, 128);
  for (int k = 0; k < 6; k++)
    for (int s = 0; s < 16; s++) ASSERT_NE(t->ring_textures[k][s], 0);
  for (int b = 0; b < 16; b++) ASSERT_NE(t->block_textures[b], 0);
  // The framebuffer object is optional: it must exist exactly when the extension does.
  EXPECT_EQ(t->fbo != 0, gl_has_fbo != 0);
  ASSERT_EQ(t->decals.count, 2);
  EXPECT_NE(((Decal *)grow_array_at(&t->decals, 0))->texture, 0);

  // An edit shows in the texture after its upload, one texture a frame.
  t->shading[(100 + 100 * f.n()) * 3] ^= 0x55;
  ground_mark_shading(t, 100, 100, 100, 100);
  ground_update(t);
  expect_texture_shows_shading(0, 0, 512, 512);
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);

  // Decals go back by their texture names; the reload reads the same.
  ASSERT_EQ(terrain_save(t), 1);
  std::string decals = test_read_file(saved("decals"));
  EXPECT_NE(decals.find(mark), std::string::npos);
  std::filesystem::copy_file(f.dir / "tileinfo", saved("tileinfo"));
  ASSERT_EQ(terrain_load(t, (home / "savetrack").c_str()), 1);
  ASSERT_EQ(terrain_save(t), 1);
  // Equal text after a second round shows that the positions, sizes and names all survive being
  // written and read.
  EXPECT_EQ(test_read_file(saved("decals")), decals);

  // The names are copied first because terrain_free clears the record. Afterwards glIsTexture,
  // asked in the same context, must no longer know them.
  std::vector<GLuint> ids = {(GLuint)t->shading_textures[0], (GLuint)t->ring_textures[2][3],
                             (GLuint)t->block_textures[5]};
  terrain_free(t);
  for (GLuint id : ids) EXPECT_FALSE(glIsTexture(id)) << id;
}

}  // namespace
