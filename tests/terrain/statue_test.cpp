// Statues: how they stand on the ground, their normal and specular maps, the
// "statues" reader and writer, and the statue grid.
#include "terrain/statue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "base/stream.h"
#include "gfx/texture.h"
#include "terrain/track.h"
#include "tests/terrain/track_fixture.h"

namespace {

// The 48 bytes are 4 x 4 pixels of 3 channels, just what the P6 header promises. The maps test
// also writes these bytes under a ".png" name and expects them to load, so the ending does not
// have to match the contents.
const std::string PIXELS = "P6\n4 4\n255\n" + std::string(48, 'x');

// Each test gets a loaded track, an empty statue array and an empty grid. The terrain comes first
// because adding a statue reads the ground under it, and it is freed after the statues.
class StatueTest : public ::testing::Test {
 protected:
  std::string folder;
  void SetUp() override {
    folder = fixture_track("statue");
    std::string name = "@" + folder;
    ASSERT_EQ(terrain_load(terrain, name.c_str()), 1);
    // This borrows the buffer of the member string, so folder must stay unchanged while track_dir
    // is set; TearDown clears the pointer before the member is destroyed.
    track_dir = folder.c_str();
    grow_array_create(&statues, sizeof(Statue));
    statue_grid_create();
  }
  void TearDown() override {
    statues_free();
    terrain_free(terrain);
    track_dir = nullptr;
  }
  std::string at_name(const std::string &file) { return "@" + folder + "/" + file; }
  const Statue &at(int i) { return *(const Statue *)grow_array_at(&statues, i); }
  bool cached(const std::string &file) { return texture_find(at_name(file).c_str()) != nullptr; }
  // Writes the text as the track's "statues" file and runs the reader over it. Records are added
  // to the array as it stands, so a test that reads twice frees and recreates the array in
  // between.
  void read(const std::string &text) {
    fixture_write(folder, "statues", text);
    std::string name = at_name("statues");
    Stream *stream = stream_open(name.c_str(), "rb");
    ASSERT_NE(stream, nullptr);
    statues_read(stream, name.c_str());
    stream_close(stream);
  }
};

// The basis is stored row by row with the axes as its columns: x is at 0, 3, 6, up at 1, 4, 7 and
// z at 2, 5, 8.
void expect_columns(const float basis[9], const float x[3], const float up[3],
                    const float z[3]) {
  for (int row = 0; row < 3; row++) {
    EXPECT_NEAR(basis[row * 3 + 0], x[row], 1e-5) << "x axis, row " << row;
    EXPECT_NEAR(basis[row * 3 + 1], up[row], 1e-5) << "up axis, row " << row;
    EXPECT_NEAR(basis[row * 3 + 2], z[row], 1e-5) << "z axis, row " << row;
  }
}

TEST_F(StatueTest, AnglesChooseFacingUprightOrLeaningWithTheGround) {
  // Facing the camera: identity, face distance 2^angle.
  int facing = statue_add(100, 0, 100, 4.0f, "NULL", at_name("a.ppm").c_str(), nullptr);
  const float ex[3] = {1, 0, 0}, ey[3] = {0, 1, 0}, ez[3] = {0, 0, 1};
  expect_columns(at(facing).basis, ex, ey, ez);
  EXPECT_FLOAT_EQ(at(facing).face_distance, 16.0f);

  // Upright on the slope, turned by the angle.
  float angle = -7.0f;
  // The sign of the angle picks the stance: 4 faces the camera with distance 2^4 = 16, -7 stands
  // upright turned by -7 radians, and 0 leans with the ground.
  int upright = statue_add(100, 1.5f, 100, angle, "NULL", at_name("a.ppm").c_str(), nullptr);
  float c = cosf(angle), s = sinf(angle);
  const float ux[3] = {c, 0, -s}, uz[3] = {s, 0, c};
  expect_columns(at(upright).basis, ux, ey, uz);
  EXPECT_FLOAT_EQ(at(upright).face_distance, 0.0f);
  EXPECT_FLOAT_EQ(at(upright).y, fixture_height(100) + 1.5f);

  // Leaning: up is the ground's normal, x stays in the slope's plane.
  int leaning = statue_add(100, 0, 100, 0.0f, "NULL", at_name("a.ppm").c_str(), nullptr);
  float length = sqrtf(1 + FIXTURE_SLOPE * FIXTURE_SLOPE);
  // The ground climbs FIXTURE_SLOPE per ft along x, so x follows (1, slope, 0) and up is (-slope,
  // 1, 0). Their dot product is -slope + slope = 0, and z needs no tilt.
  const float lx[3] = {1 / length, FIXTURE_SLOPE / length, 0};
  const float ly[3] = {-FIXTURE_SLOPE / length, 1 / length, 0};
  expect_columns(at(leaning).basis, lx, ly, ez);

  // Reseating after the statue moved follows the ground again.
  Statue *moved = (Statue *)grow_array_at(&statues, upright);
  moved->x = 200;
  // Writing x alone leaves the old y. Reseating takes the ground height at x = 200 and adds the
  // same 1.5 the statue was placed with.
  statue_reseat(moved);
  EXPECT_FLOAT_EQ(moved->y, fixture_height(200) + 1.5f);
}

TEST_F(StatueTest, MapsComeFromTheFirstCandidateThatLoads) {
  // Beside the texture: "_norm.png" is tried before "_norm.ppm".
  fixture_write(folder, "bale_norm.png", PIXELS);
  fixture_write(folder, "bale_norm.ppm", PIXELS);
  // Beside the model only: the specular map.
  fixture_write(folder, "balemodel_spec.ppm", PIXELS);
  fixture_write(folder, "bale.ppm", PIXELS);
  // No "balemodel.km" is ever written: the model's name alone leads to its specular map. With both
  // normal maps on disk, the uncached ".ppm" shows that the search stops at the first hit.
  statue_add(50, 0, 50, 0, at_name("balemodel.km").c_str(), at_name("bale.ppm").c_str(), nullptr);
  EXPECT_TRUE(cached("bale_norm.png"));
  EXPECT_FALSE(cached("bale_norm.ppm"));
  EXPECT_TRUE(cached("balemodel_spec.ppm"));

  // A repeat name keeps its "-repeat" ending on the map.
  fixture_write(folder, "dirt_norm-repeat.ppm", PIXELS);
  statue_add(50, 0, 50, 0, "NULL", at_name("dirt-repeat.ppm").c_str(), nullptr);
  EXPECT_TRUE(cached("dirt_norm-repeat.ppm"));

  // A texture name without a "." looks nowhere, not even beside the model.
  fixture_write(folder, "other_norm.ppm", PIXELS);
  // "other_norm.ppm" exists and fits the model's name, so finding it uncached shows that the
  // dotless texture name ended the search.
  statue_add(50, 0, 50, 0, at_name("other.km").c_str(), at_name("plain").c_str(), nullptr);
  EXPECT_FALSE(cached("other_norm.ppm"));

  // The name ends in ".ppm", not ".png", so there is no ending to swap and the result is 0,
  // although "bale_norm.png" is there and loaded above.
  EXPECT_EQ(statue_map_texture(at_name("bale.ppm").c_str(), ".png", "_norm.png"), 0);
}

TEST_F(StatueTest, ReaderRefusesBadRecordsAndTheWriterKeepsEveryName) {
  fixture_write(folder, "post.shp", "1\n0 1 0 0.5 1 1000 10\n");
  int from = console_next;
  // Of six records three stay, at x = 10, 50 and 70. A missing shape or model, or a refused
  // texture name, costs only that part. 1e999 does not fit a float, so its record is dropped, and
  // the position with two numbers ends the reading before "after.ppm".
  read("[ 10 0.5 20 ] 0.25 NULL " + at_name("missing.ppm") + " " + at_name("missing.shp") +
       "\n"
       "[ 30 0 40 ] 1e999 NULL " + at_name("a.ppm") + " null\n"
       "[ 50 0 60 ] -7 " + at_name("missing.km") + " " + at_name("a.ppm") + " " +
       at_name("post.shp") + "\n"
       "[ 70 0 80 ] 0 NULL /etc/hostname null\n"
       "[ 90 0 ] 1 NULL x null\n"
       "[ 1 0 1 ] 0 NULL " + at_name("after.ppm") + " null\n");
  ASSERT_EQ(statues.count, 3);
  EXPECT_EQ(at(0).shape, nullptr);
  EXPECT_NE(at(1).shape, nullptr);
  EXPECT_EQ(at(1).model, nullptr);
  EXPECT_EQ(at(2).texture, 0);
  EXPECT_EQ(at(0).last_hit_tick, 0);
  EXPECT_TRUE(fixture_said(from, ("Warning: missing shape file " + at_name("missing.shp")).c_str()));
  EXPECT_TRUE(fixture_said(from, ("bad number in '" + at_name("statues") + "'").c_str()));
  EXPECT_TRUE(fixture_said(from, "refused name '/etc/hostname'"));

  // Nothing failed to load is dropped or renamed on the way back out.
  first_user_statue = 0;
  ASSERT_EQ(statues_save(), 1);
  EXPECT_EQ(test_read_file(fixture_home() + folder + "/statues"),
            "[10.000000 0.500000 20.000000] 0.250000 NULL " + at_name("missing.ppm") + " " +
                at_name("missing.shp") + "\n" +
                "[50.000000 0.000000 60.000000] -7.000000 " + at_name("missing.km") + " " +
                at_name("a.ppm") + " " + at_name("post.shp") + "\n" +
                "[70.000000 0.000000 80.000000] 0.000000 NULL /etc/hostname null\n");
}

// A name field that begins with a NUL byte reads as an empty name; written
// back it must still be a field, so every statue after it reads as before.
TEST_F(StatueTest, AnEmptyNameIsWrittenAsTheWordForNone) {
  // The NUL is appended as a char because a string literal would be cut short at it. It starts the
  // model field of the first record and is the whole shape field of the second.
  read(std::string("[ 10 0 20 ] 0 ") + '\0' + "junk " + at_name("a.ppm") + " null\n" +
       "[ 30 0 40 ] 0 NULL " + at_name("b.ppm") + " " + '\0' + "\n" +
       "[ 50 0 60 ] 0 NULL " + at_name("c.ppm") + " null\n");
  ASSERT_EQ(statues.count, 3);
  statue_add(70, 0, 80, 0, "", at_name("d.ppm").c_str(), "");
  first_user_statue = 0;
  ASSERT_EQ(statues_save(), 1);
  std::string saved = test_read_file(fixture_home() + folder + "/statues");
  statues_free();
  grow_array_create(&statues, sizeof(Statue));
  read(saved);
  ASSERT_EQ(statues.count, 4) << saved;
  const char *textures[] = {"a.ppm", "b.ppm", "c.ppm", "d.ppm"};
  for (int i = 0; i < 4; i++) {
    // A name written as nothing would shift the later fields by one, so the texture names and x =
    // 10, 30, 50, 70 show that each record kept its place.
    EXPECT_STREQ(at(i).texture_file, at_name(textures[i]).c_str()) << i;
    EXPECT_EQ(at(i).shape_file, nullptr) << i;
    EXPECT_FLOAT_EQ(at(i).x, 10.0f + 20 * i) << i;
  }
}

TEST_F(StatueTest, GridCellsCoverTheMiddleThreeQuartersAndShapesReachAcross) {
  struct Case {
    // Eight cells of 48 ft span three quarters of a 512 ft extent, from 64 to 448. The fourth case
    // is 64 + 168 = 232, and 168 / 48 = 3.5 gives cell 3. Positions outside the span clamp to cell
    // 0 or 7.
    float c;
    int cell;
  } cases[] = {
      {-1e30f, 0}, {0, 0}, {FIXTURE_EXTENT / 8, 0}, {FIXTURE_EXTENT / 8 + 48 * 3.5f, 3},
      {FIXTURE_EXTENT * 7 / 8 - 1, 7}, {FIXTURE_EXTENT, 7}, {1e30f, 7},
  };
  for (const Case &k : cases) EXPECT_EQ(statue_grid_cell(k.c), k.cell) << k.c;

  // Far-off spheres: the shape reaches 200 ft from its statue.
  fixture_write(folder, "huge.shp", "2\n190 0 0 10 1 1000 10\n-190 0 0 10 1 1000 10\n");
  fixture_write(folder, "small.shp", "1\n0 0 0 1 1 1000 10\n");
  std::string huge = at_name("huge.shp"), small = at_name("small.shp");
  // Standing at 256 with a reach of 200, this statue spans 56 to 456 on both axes, which takes in
  // the whole grid, so index 0 is expected in each cell.
  statue_add(256, 0, 256, 0, "NULL", at_name("a.ppm").c_str(), huge.c_str());
  statue_add(0, 0, 300, 0, "NULL", at_name("a.ppm").c_str(), small.c_str());
  statue_add(300, 0, 300, 0, "NULL", at_name("a.ppm").c_str(), nullptr);  // no shape
  statue_grid_rebuild();
  int row = statue_grid_cell(300);
  for (int cell = 0; cell < STATUE_GRID_SIZE * STATUE_GRID_SIZE; cell++) {
    SCOPED_TRACE(cell);
    const GrowArray &list = statue_grid[cell];
    // The small statue's x = 0 lies before the grid and clamps to column 0. Its z of 299 to 301
    // stays within one row, so one cell holds it. The statue without a shape is in no list.
    bool holds_small = cell == row * STATUE_GRID_SIZE + 0;
    ASSERT_EQ(list.count, holds_small ? 2 : 1);
    EXPECT_EQ(((int *)list.data)[0], 0);
    if (holds_small) {
      EXPECT_EQ(((int *)list.data)[1], 1);
    }
  }
}

}  // namespace
