// Collision shape files: reading, refusals, the cache and instances.
#include "gfx/shape.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "base/console.h"
#include "base/file.h"
#include "tests/support/test_files.h"

namespace {

// Writes small shape files into a private data home and loads them back, checking the values read,
// the refusals and their console messages, the cache, and the copies handed out as instances. The
// data home is set once for the suite, before the first path is looked up. Loaded shapes stay
// cached by path between tests, so the tests use different file names. A refusal is judged by the
// null result together with the newest console line.
class ShapeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // A data home of this program's own, so no other test meets the files.
    std::string home = test_scratch_dir("shape").string();
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    file_reset_for_tests();
  }
  // Puts the file under the data home's Rutvale directory and returns the "@" form of its path:
  // "shapes/two.shp" comes back as "@shapes/two.shp". Calling it again with the same name replaces
  // the file.
  static std::string write(const std::string &name, const std::string &text) {
    std::string home = std::string(getenv("XDG_DATA_HOME")) + "/Rutvale/";
    test_write_file(home + name, text);
    return "@" + name;
  }
  // The console is a ring and console_next is the slot to be written next. Adding CONSOLE_LINES
  // before the remainder keeps the index from going negative: when console_next is 0, the newest
  // line is the last slot.
  static std::string last_line() {
    return console_lines[(console_next + CONSOLE_LINES - 1) % CONSOLE_LINES];
  }
};

TEST_F(ShapeTest, ReadsSpheresAndTheBoundingRadius) {
  // The second record is spread over three lines: numbers may be separated by any white space, and
  // seven of them make a sphere.
  std::string path = write("shapes/two.shp",
                           "2\n"
                           "0 1 0   0.5 0.8 2500 250\n"
                           "3\n4\n0 1.5 0.9 1e4 100\n");
  Shape *shape = shape_load(path.c_str());
  ASSERT_NE(shape, nullptr);
  EXPECT_EQ(shape->count, 2);
  // A null template marks a shape that came from the file itself; instances point to theirs.
  EXPECT_EQ(shape->template_shape, nullptr);
  EXPECT_STREQ(shape_name(shape), path.c_str());
  EXPECT_FLOAT_EQ(shape->spheres[0].y, 1);
  EXPECT_FLOAT_EQ(shape->spheres[0].k, 2500);
  EXPECT_FLOAT_EQ(shape->spheres[1].x, 3);
  EXPECT_FLOAT_EQ(shape->spheres[1].z, 0);
  EXPECT_FLOAT_EQ(shape->spheres[1].radius, 1.5f);
  EXPECT_FLOAT_EQ(shape->spheres[1].k, 1e4f);
  EXPECT_FLOAT_EQ(shape->spheres[1].c, 100);
  EXPECT_FLOAT_EQ(shape_radius(shape), 6.5f);  // |(3, 4, 0)| + 1.5
  EXPECT_EQ(shape_load(path.c_str()), shape);  // cached

  // The widest sphere a shape may have.
  EXPECT_NE(shape_load(write("shapes/widest.shp", "1\n0 0 0 64 1 1 1\n").c_str()), nullptr);

  // A count of zero is a valid shape without spheres, not a failure.
  std::string empty = write("shapes/empty.shp", "0\n");
  Shape *none = shape_load(empty.c_str());
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->count, 0);
  EXPECT_FLOAT_EQ(shape_radius(none), 0);
}

TEST_F(ShapeTest, RefusesBadFilesAndRetriesThem) {
  // The short record has six numbers instead of seven. 1e50 and 1e39 are valid text but exceed the
  // largest float, about 3.4e38, so they become infinite when stored.
  struct Case {
    const char *what;
    const char *text;
    const char *message;  // nullptr: refused without a word
  } cases[] = {
      {"no count", "x\n", nullptr},
      {"short record", "1\n0 0 0 1 1 1\n", nullptr},
      {"fewer records than counted", "2\n0 0 0 1 1 1 1\n", nullptr},
      {"negative count", "-1\n", "bad sphere count"},
      {"absurd count", "100000000\n0 0 0 1 1 1 1\n", "bad sphere count"},
      {"infinite centre", "1\n1e50 0 0 1 1 1 1\n", "non-finite"},
      {"infinite spring", "1\n0 0 0 1 1 1e39 1\n", "non-finite"},
      // No solid of ours is a point or wider than a house: such a sphere
      // would make the ground search and the contact push follow the file.
      {"zero radius", "1\n0 0 0 0 1 1 1\n", "has radius 0"},
      {"negative radius", "2\n0 0 0 1 1 1 1\n0 0 0 -1 1 1 1\n", "sphere 1 of"},
      {"outsize radius", "1\n0 0 0 200 1 1 1\n", "has radius 200"},
      {"huge radius", "1\n0 0 0 1e6 1 1 1\n", "has radius 1e+06"},
  };
  // Gives each case a file name of its own, so one case cannot meet the result of another.
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = write("shapes/bad" + std::to_string(n++) + ".shp", c.text);
    // A marker line: if the load says nothing, it is still the newest line afterwards.
    console_print("-");
    EXPECT_EQ(shape_load(path.c_str()), nullptr);
    // An instance needs the template first, so a refused file gives no instance either.
    EXPECT_EQ(shape_new(path.c_str()), nullptr);
    if (c.message)
      EXPECT_NE(last_line().find(c.message), std::string::npos) << last_line();
    else
      EXPECT_EQ(last_line(), "-");
  }
  EXPECT_EQ(shape_load("@shapes/missing.shp"), nullptr);

  // A failed load is not remembered: mended, the file reads.
  std::string path = write("shapes/mended.shp", "1\n0 0 0 1 1\n");
  EXPECT_EQ(shape_load(path.c_str()), nullptr);
  write("shapes/mended.shp", "1\n0 0 0 1 1 1 1\n");
  EXPECT_NE(shape_load(path.c_str()), nullptr);
}

// Two instances share a template but not their spheres, so posing one must leave both the other
// and the template where they were.
TEST_F(ShapeTest, InstancesAreIndependentCopiesOfOneTemplate) {
  std::string path = write("shapes/inst.shp", "2\n1 0 0 0.5 1 100 10\n0 0 -2 0.25 1 100 10\n");
  ShapeInstance *a = shape_new(path.c_str());
  ShapeInstance *b = shape_new(path.c_str());
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  Shape *templ = shape_load(path.c_str());
  EXPECT_EQ(a->template_shape, templ);
  EXPECT_EQ(b->template_shape, templ);
  EXPECT_NE(a->spheres, b->spheres);
  // The spheres lie directly behind the header in the same block, which is why one free per
  // instance releases everything.
  EXPECT_EQ((void *)a->spheres, (void *)(a + 1));
  EXPECT_STREQ(shape_name(a), path.c_str());
  EXPECT_NE(shape_name(a), shape_name(templ));

  // Posed: a quarter turn about y, then moved; the template keeps its own.
  const float basis[9] = {0, 0, 1, 0, 1, 0, -1, 0, 0};
  const float at[3] = {10, 20, 30};
  // The basis is applied row by row, then the position is added. (1, 0, 0) turns into (0, 0, -1)
  // and lands at (10, 20, 29); (0, 0, -2) turns into (-2, 0, 0) and lands at (8, 20, 30).
  shape_place(a, at, basis);
  EXPECT_FLOAT_EQ(a->spheres[0].x, 10);
  EXPECT_FLOAT_EQ(a->spheres[0].z, 29);
  EXPECT_FLOAT_EQ(a->spheres[1].x, 8);
  EXPECT_FLOAT_EQ(a->spheres[1].z, 30);
  EXPECT_FLOAT_EQ(a->spheres[1].radius, 0.25f);
  EXPECT_FLOAT_EQ(b->spheres[0].x, 1);
  EXPECT_FLOAT_EQ(templ->spheres[0].x, 1);
  // The caller owns its instances. The template stays in the cache and must not be freed here.
  free(a);
  free(b);
}

}  // namespace
