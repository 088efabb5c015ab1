// The lines the data set ships, measured: every generated track has lines
// in every section under all three skills, the default track's lines lie on
// its course with section times that fit how far and how fast they went,
// section 0 has a line from every grid spot, and the riding step gives the
// same bytes again.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/stream.h"
#include "race/line_store.h"
#include "terrain/timing_gates.h"
#include "tests/support/test_files.h"
#include "tools/trackgen/course.h"

namespace fs = std::filesystem;

namespace {

const fs::path DATAGEN = fs::path(RUTVALE_BINARY_DIR) / "datagen";
const char *const LINEBUILD = RUTVALE_BINARY_DIR "/tools/rutvale_linebuild";
constexpr float HALF_BIKE = 1.5f;  // ft
constexpr double SAMPLE_SECONDS = (double)LINE_SAMPLE_TICKS / 128.0;
const char *const SKILL_FILES[3] = {"lines_novice", "lines_amateur", "lines_expert"};

struct Line {
  LineSlot slot;
  std::vector<LineSample> samples;
};
typedef std::vector<std::vector<Line>> Lines;  // per section

// A lines file read with the store's own reader; false when it does not
// read whole.
bool read_lines(const fs::path &path, Lines *out) {
  Stream *s = stream_open(path.c_str(), "rb");
  if (!s) return false;
  int sections = 0;
  bool ok = stream_scanf(s, "ct03 %d ", &sections) == 1 && sections > 0;
  for (int n = 0; ok && n < sections; n++) {
    int k = 0;
    ok = stream_scanf(s, " %d ", &k) == 1 && k >= 0;
    out->emplace_back();
    for (int i = 0; ok && i < k; i++) {
      LineSlot slot{};
      line_slot_clear(&slot);
      ok = lines_read_line(s, &slot) == 1;
      if (!ok) break;
      Line line{slot, std::vector<LineSample>(slot.samples, slot.samples + slot.sample_count)};
      free(slot.samples);
      line.slot.samples = nullptr;
      out->back().push_back(line);
    }
  }
  stream_close(s);
  return ok;
}

// The track's sections, from its own timing gates.
int track_sections(const fs::path &folder) {
  Stream *s = stream_open((folder / "timing_gates").c_str(), "rb");
  if (!s) return -1;
  timing_gates_read(s, "timing_gates");
  stream_close(s);
  int n = first_lap_sections + normal_lap_sections;
  timing_gates_free();
  return n;
}

std::vector<fs::path> generated_tracks() {
  std::vector<fs::path> tracks;
  std::error_code error;
  for (const auto &entry : fs::directory_iterator(DATAGEN, error))
    if (entry.is_directory() && fs::exists(entry.path() / "terrain.hf")) tracks.push_back(entry.path());
  std::sort(tracks.begin(), tracks.end());
  return tracks;
}

TEST(TrackLines, EveryGeneratedTrackHasLinesInEverySectionUnderEverySkill) {
  std::vector<fs::path> tracks = generated_tracks();
  ASSERT_FALSE(tracks.empty());
  bool rabbithill = false;
  for (const fs::path &track : tracks) {
    rabbithill = rabbithill || track.filename() == "rabbithill";
    int sections = track_sections(track);
    ASSERT_GT(sections, 1) << track;
    for (const char *name : SKILL_FILES) {
      SCOPED_TRACE(track.filename().string() + "/" + name);
      Lines lines;
      ASSERT_TRUE(read_lines(track / name, &lines));
      ASSERT_EQ((int)lines.size(), sections);
      for (int n = 0; n < sections; n++) {
        EXPECT_GE(lines[n].size(), 1u) << "section " << n;
        EXPECT_LE(lines[n].size(), (size_t)LINE_SLOTS_PER_SECTION);
      }
      // Tested by the line builder's races of computer riders: lines with
      // times and falls on record, each tested line's best no slower than
      // its mean, an untested one with no times summed.
      int tests = 0, failures = 0;
      for (const auto &section : lines)
        for (const Line &l : section) {
          tests += l.slot.tests;
          failures += l.slot.failures;
          if (l.slot.tests > 0)
            EXPECT_LE(l.slot.best_section_time, l.slot.section_time_sum / l.slot.tests);
          else
            EXPECT_EQ(l.slot.section_time_sum, 0);
        }
      EXPECT_GT(tests, 0);
      EXPECT_GT(failures, 0);
    }
  }
  EXPECT_TRUE(rabbithill);
}

// Each sample on the ridden width (the start pad's at the grid): the frame
// at the centre of the bike no farther out than the width's edge and half
// a bike. Each line's time is that of its samples: one every 32 ticks, at
// speeds that cover the distance between them.
TEST(TrackLines, RabbithillLinesRideTheCourseAtTheirRecordedPace) {
  const Course &course = course_default();
  Lines lines;
  ASSERT_TRUE(read_lines(DATAGEN / "rabbithill" / "lines_novice", &lines));
  int checked = 0;
  for (size_t n = 0; n < lines.size(); n++) {
    for (const Line &l : lines[n]) {
      SCOPED_TRACE("section " + std::to_string(n) + " line of " + std::to_string(l.samples.size()));
      const LineSlot &slot = l.slot;
      EXPECT_LE(std::abs(slot.section_time - (int)l.samples.size() * LINE_SAMPLE_TICKS),
                2 * LINE_SAMPLE_TICKS);
      EXPECT_GT(slot.two_section_time, slot.section_time);
      double length = 0, speed_sum = 0;
      for (size_t k = 0; k < l.samples.size(); k++) {
        const LineSample &p = l.samples[k];
        float s, lateral;
        ASSERT_TRUE(course_nearest(course, p.x, p.z, 200.0f, &s, &lateral)) << p.x << " " << p.z;
        float width = course_at(course, s).half_width;
        if (s >= course.pad_s0 && s <= course.pad_s1) width = std::fmax(width, course.pad_half_width);
        EXPECT_LE(std::fabs(lateral), width + HALF_BIKE) << p.x << " " << p.z << " at s " << s;
        if (k > 0) {
          const LineSample &q = l.samples[k - 1];
          length += std::sqrt((p.x - q.x) * (p.x - q.x) + (p.y - q.y) * (p.y - q.y) +
                              (p.z - q.z) * (p.z - q.z));
          speed_sum += (std::fabs(p.speed) + std::fabs(q.speed)) / 2;
        }
      }
      // The distance covered is what the recorded speeds give over the
      // samples' time (bumps and air make the speeds run a little over).
      double seconds = (l.samples.size() - 1) * SAMPLE_SECONDS;
      double by_speed = speed_sum * SAMPLE_SECONDS;
      EXPECT_GT(length, 0.75 * by_speed);
      EXPECT_LT(length, 1.1 * by_speed + 5);
      // A section of ours is ridden, not crawled: past the grid (section 0
      // starts with the wait for the gate drop) at 10 ft/s or more.
      if (n > 0) {
        EXPECT_GT(length / seconds, 10.0);
      }
      checked++;
    }
  }
  EXPECT_GT(checked, 100);
}

TEST(TrackLines, RabbithillSectionZeroStartsFromEveryGridSpot) {
  Lines lines;
  ASSERT_TRUE(read_lines(DATAGEN / "rabbithill" / "lines_novice", &lines));
  ASSERT_FALSE(lines.empty());
  // The bikes stand in two rows behind the 20 gates, 3.5 ft apart.
  std::vector<std::pair<float, float>> starts;
  for (const Line &l : lines[0]) starts.push_back({l.samples[0].x, l.samples[0].z});
  ASSERT_EQ(starts.size(), 40u);
  for (size_t i = 0; i < starts.size(); i++)
    for (size_t j = i + 1; j < starts.size(); j++)
      EXPECT_GT(std::hypot(starts[i].first - starts[j].first, starts[i].second - starts[j].second), 3.0f);
}

TEST(TrackLines, TheRidingStepGivesTheSameBytesAgain) {
  fs::path out = fs::temp_directory_path() / ("rutvale-lines-again-" + std::to_string(getpid()));
  std::error_code error;
  fs::remove_all(out, error);
  std::string command = std::string(LINEBUILD) + " '" + DATAGEN.string() + "' --track rabbithill --out '" +
                        out.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  for (const char *name : SKILL_FILES) {
    std::string again = test_read_file(out / "rabbithill" / name);
    EXPECT_FALSE(again.empty()) << name;
    EXPECT_TRUE(again == test_read_file(DATAGEN / "rabbithill" / name)) << name;
  }
  fs::remove_all(out, error);
}

}  // namespace
