// "timing_gates": starting gates with their statues, checkpoints, the lap
// lists with their clamps, when lap data is taken, and the writer.
#include "terrain/timing_gates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/stream.h"
#include "race/line_store.h"
#include "terrain/statue.h"
#include "terrain/track.h"
#include "tests/terrain/track_fixture.h"

namespace {

// Fixture that gives each test a track folder of its own with loaded terrain and an empty statue
// array. Tests pass file text to read(), which parses it into the global gate, checkpoint and lap
// data and then sizes the line store, and they check those globals directly. Because the state is
// global, TearDown has to release it before the next test.
class TimingGatesTest : public ::testing::Test {
 protected:
  std::string folder;
  void SetUp() override {
    folder = fixture_track("timing");
    std::string name = "@" + folder;
    ASSERT_EQ(terrain_load(terrain, name.c_str()), 1);
    // Borrows the buffer of folder, so folder must not change while the track is in use. TearDown
    // sets the pointer back to null before the string is destroyed.
    track_dir = folder.c_str();
    grow_array_create(&statues, sizeof(Statue));
  }
  void TearDown() override {
    timing_gates_free();
    line_store_free();
    statues_free();
    terrain_free(terrain);
    track_dir = nullptr;
  }
  // Goes through a real file so that the parser sees a stream, as it does in the game. The ASSERT
  // leaves only this helper, so a calling test continues even when the open fails.
  void read(const std::string &text) {
    fixture_write(folder, "timing_gates", text);
    std::string name = "@" + folder + "/timing_gates";
    Stream *stream = stream_open(name.c_str(), "rb");
    ASSERT_NE(stream, nullptr);
    timing_gates_read(stream, name.c_str());
    stream_close(stream);
    // As the race's track load does: the line store fitted to the gates.
    line_store_create_for_track();
  }
  // lap_gates holds both laps back to back, the first lap's entries and then the normal lap's.
  // With three first lap entries, the normal lap starts at index 3.
  std::vector<int> lap_list(int from, int count) {
    return std::vector<int>(lap_gates + from, lap_gates + from + count);
  }
};

// The second angle, 7, lies outside [-pi, pi] on purpose, so that the wrapping shows in the tests.
const char *const TWO_GATES = "startinggate:\n[ 10 0.5 20 ] 0\n[ 13.5 0 20 ] 7\n";
const char *const TWO_CHECKPOINTS =
    "checkpoints:\n15 [ 100 0 100 ] [ 1 0 0 ]\n12.5 [ 200 3 150 ] [ 0 0 1 ]\n";

std::string gates(int n) {
  std::string text = "startinggate:\n";
  for (int i = 0; i < n; i++) text += "[ " + std::to_string(10 + 3.5 * i) + " 0 20 ] 0\n";
  return text;
}

// Lap entries from 100000 up count as entries but not as sections: "0 100003 1" gives 3 entries
// and 2 sections. When the lap data is incomplete, checkpoints and laps all read 0 while the
// starting gates stay.
TEST_F(TimingGatesTest, LapDataIsTakenOnlyWhenComplete) {
  struct Case {
    const char *what;
    std::string text;
    int gates, checkpoints, first, normal, first_sections, normal_sections;
  } cases[] = {
      {"gates, checkpoints and both lists",
       std::string(TWO_GATES) + TWO_CHECKPOINTS + "firstlap:\n0 100003 1\nnormallap:\n-5 1\n", 2,
       2, 3, 2, 2, 2},
      {"checkpoints first", std::string(TWO_CHECKPOINTS) + "firstlap: 1 normallap: 0 1", 0, 2, 1,
       2, 1, 2},
      {"41 gates: the 41st is the next word", gates(41) + TWO_CHECKPOINTS + "firstlap: 1 normallap: 1",
       40, 0, 0, 0, 0, 0},
      {"first lap without a section",
       std::string(TWO_CHECKPOINTS) + "firstlap: 100000 100001 normallap: 0 1", 0, 0, 0, 0, 0, 0},
      {"normal lap without a section",
       std::string(TWO_CHECKPOINTS) + "firstlap: 0 1 normallap: 100000 100001", 0, 0, 0, 0, 0, 0},
      {"no checkpoints", std::string(TWO_GATES), 2, 0, 0, 0, 0, 0},
      {"empty checkpoint list", std::string(TWO_GATES) + "checkpoints:\nfirstlap: 0 normallap: 0", 2,
       0, 0, 0, 0, 0},
      {"no normal lap", std::string(TWO_CHECKPOINTS) + "firstlap: 0 1", 0, 0, 0, 0, 0, 0},
      {"a gate that is not finite is left out",
       std::string("startinggate:\n[ 1e999 0 0 ] 0\n[ 10 0 20 ] 0\n") + TWO_CHECKPOINTS +
           "firstlap: 1 normallap: 1",
       1, 2, 1, 1, 1, 1},
      {"a checkpoint that is not finite drops the lap data",
       std::string("checkpoints:\n15 [ 100 0 100 ] [ 1 0 0 ]\n15 [ 1e999 0 0 ] [ 1 0 0 ]\n"
                   "firstlap: 0 normallap: 0"),
       0, 0, 0, 0, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Each gate read adds a statue, so the array is emptied per case. Otherwise the statue count
    // would add up over the cases and no longer match the gates.
    statues_free();
    grow_array_create(&statues, sizeof(Statue));
    read(c.text);
    EXPECT_EQ(start_gate_count, c.gates);
    EXPECT_EQ(statues.count, c.gates);
    EXPECT_EQ(checkpoint_count, c.checkpoints);
    EXPECT_EQ(checkpoints == nullptr, c.checkpoints == 0);
    EXPECT_EQ(first_lap_gate_count, c.first);
    EXPECT_EQ(normal_lap_gate_count, c.normal);
    EXPECT_EQ(first_lap_sections, c.first_sections);
    EXPECT_EQ(normal_lap_sections, c.normal_sections);
    EXPECT_EQ(line_store.sections, c.first_sections + c.normal_sections);
  }
}

TEST_F(TimingGatesTest, EntriesAreClampedAndGatesStandAheadOfTheRiders) {
  // With two checkpoints the valid indices are 0 and 1, so 7 becomes 1 and -5 becomes 0. The
  // 100000 range is clamped by itself: 100003 becomes 100001.
  read(std::string(TWO_GATES) + TWO_CHECKPOINTS + "firstlap:\n0 100003 7\nnormallap:\n-5 1\n");
  EXPECT_EQ(lap_list(0, 3), (std::vector<int>{0, 100001, 1}));
  EXPECT_EQ(lap_list(3, 2), (std::vector<int>{0, 1}));
  EXPECT_FLOAT_EQ(checkpoints[1].half_width, 12.5f);
  EXPECT_FLOAT_EQ(checkpoints[1].y, 3.0f);
  EXPECT_FLOAT_EQ(checkpoints[1].dz, 1.0f);

  // 7 rad wraps into [-pi, pi] in single precision.
  float a = (7.0f + (float)M_PI) / (2.0f * (float)M_PI);
  // Worked through: (7 + pi) / 2pi is about 1.614, its fraction 0.614 times 2pi is 3.858, and less
  // pi that leaves about 0.7168.
  float wrapped = (a - floorf(a)) * 2.0f * (float)M_PI - (float)M_PI;
  EXPECT_FLOAT_EQ(start_gate_angles[1], wrapped);
  EXPECT_FLOAT_EQ(start_gate_positions[1][0], 13.5f);
  const Statue *gate = (const Statue *)grow_array_at(&statues, start_gate_statues[1]);
  // The statue stands 3 units from the gate's position along its angle, here at about x 11.53, z
  // 17.74.
  EXPECT_FLOAT_EQ(gate->x, 13.5f - 3.0f * sinf(wrapped));
  EXPECT_FLOAT_EQ(gate->z, 20.0f - 3.0f * cosf(wrapped));
  EXPECT_STREQ(gate->model_file, "@startgate.km");
  EXPECT_STREQ(gate->texture_file, "@startgate.ppm");
  EXPECT_STREQ(gate->shape_file, "@startgate.shp");
  const Statue *first = (const Statue *)grow_array_at(&statues, start_gate_statues[0]);
  // The file's 0.5 is a height above the ground, taken where the statue stands and not at the
  // gate's own position.
  EXPECT_FLOAT_EQ(first->y, terrain_height_at(terrain, first->x, first->z) + 0.5f);

  // Every slot of the new line store is empty.
  ASSERT_EQ(line_store.sections, 4);
  // The last slot of the fourth section, so the check reaches the very end of the store.
  const LineSlot &slot = line_store.slots[4 * LINE_SLOTS_PER_SECTION - 1];
  EXPECT_EQ(slot.sample_count, 0);
  EXPECT_EQ(slot.best_two_section_time, 1000000);
  EXPECT_EQ(line_serial, 0);
}

TEST_F(TimingGatesTest, WriterGivesTheSameGatesBack) {
  read(std::string(TWO_GATES) + TWO_CHECKPOINTS + "firstlap:\n0 100001 1\nnormallap:\n0 1\n");
  ASSERT_EQ(timing_gates_save(), 1);
  std::string saved = test_read_file(fixture_home() + folder + "/timing_gates");
  // The angle read as 7 is written in its wrapped form, 0.716815.
  EXPECT_EQ(saved.substr(0, saved.find("checkpoints:")),
            "startinggate:\n[10.000000 0.500000 20.000000] 0.000000\n"
            "[13.500000 0.000000 20.000000] 0.716815\n");
  EXPECT_NE(saved.find("12.500000 [200.000000 3.000000 150.000000] [0.000000 0.000000 1.000000]\n"),
            std::string::npos);
  EXPECT_NE(saved.find("firstlap:\n0 100001 1 \nnormallap:\n0 1 \n"), std::string::npos);

  statues_free();
  grow_array_create(&statues, sizeof(Statue));
  read(saved);
  EXPECT_EQ(start_gate_count, 2);
  EXPECT_EQ(checkpoint_count, 2);
  // Three first lap entries and two normal lap entries, read as one run.
  EXPECT_EQ(lap_list(0, 5), (std::vector<int>{0, 100001, 1, 0, 1}));
  EXPECT_FLOAT_EQ(checkpoints[0].x, 100.0f);
}

}  // namespace
