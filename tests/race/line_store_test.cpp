// The line store: the "ct03" files written and read back through the race
// reset (plain, gzip'd, damaged, with counts no recording has), the storing
// rules on sections ridden by script, the slot eviction picks, and the
// failures charged to a computer rider's lines.
#include "race/line_store.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/file.h"
#include "base/stream.h"
#include "bike/physics.h"
#include "bike/rider.h"
#include "game/command_line.h"
#include "game/track_list.h"
#include "menu/option.h"
#include "race/demo.h"
#include "race/race.h"
#include "terrain/timing_gates.h"
#include "terrain/track.h"
#include "tests/support/bike_fixture.h"
#include "tests/support/test_files.h"
#include "tests/terrain/track_fixture.h"
#include "tools/race_drive.h"

namespace {

// ---------------------------------------------------------------------------
// Files
// ---------------------------------------------------------------------------

// Four checkpoints round the field; the first lap passes 0 1 2, later laps
// 3 0 1 2 with 0 not starting a section: 3 + 3 sections.
const char *const LOOP_GATES =
    "checkpoints:\n"
    "20 [100 0 100] [1 0 0]\n"
    "20 [400 0 100] [0 0 1]\n"
    "20 [400 0 400] [-1 0 0]\n"
    "20 [100 0 400] [0 0 -1]\n"
    "firstlap:\n0 1 2\n"
    "normallap:\n3 100000 1 2\n";
constexpr int LOOP_SECTIONS = 6;

// A lines file as the store writes it: per section `per[i]` lines of
// `samples` samples with statistics from a small generator.
std::string lines_text(const std::vector<int> &per, int samples = 4, unsigned seed = 7) {
  std::string t = "ct03 " + std::to_string(per.size()) + "\n";
  unsigned x = seed;
  auto next = [&x]() { return x = x * 1103515245u + 12345u, (int)((x >> 16) & 0x7fff); };
  char b[200];
  for (size_t s = 0; s < per.size(); s++) {
    t += std::to_string(per[s]) + "\n";
    for (int l = 0; l < per[s]; l++) {
      int tests = next() % 40, section = 300 + next() % 900;
      snprintf(b, sizeof b, "%d %d %d %d %d %d %d %d %d\n", samples, section, 2 * section, tests,
               section - 5, 2 * section - 9, tests * section, tests * 2 * section, next() % 9);
      t += b;
      for (int k = 0; k < samples; k++) {
        snprintf(b, sizeof b, "[%f %f %f] %f %f\n", 100 + next() / 99.0f, next() / 999.0f,
                 100 + next() / 77.0f, (next() - 16000) / 333.0f, (next() - 16000) / 30000.0f);
        t += b;
      }
    }
  }
  return t;
}

int stored_lines(int section) {
  int n = 0;
  for (int i = 0; i < LINE_SLOTS_PER_SECTION; i++)
    n += line_store.slots[section * LINE_SLOTS_PER_SECTION + i].sample_count > 0;
  return n;
}

// The store as a lines file would hold it.
std::string store_text() {
  std::string path = fixture_home() + "store_text_" + std::to_string(getpid());
  Stream *s = stream_open(path.c_str(), "wb");
  EXPECT_NE(s, nullptr);
  if (!s) return "";
  EXPECT_EQ(lines_write(s), 1);
  stream_close(s);
  std::string t = test_read_file(path);
  std::remove(path.c_str());
  return t;
}

class LineFiles : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("ZK_HOME", RUTVALE_GAME_DIR, 1);
    file_reset_for_tests();
    physics_create_world();
  }
  static void TearDownTestSuite() {
    race_free_riders();
    if (track_dir) track_unload();
    track_dir = nullptr;
    line_file_index = -1;
    learn_lines = 1;
    file_reset_for_tests();
  }
  void SetUp() override {
    race_tick = 0;
    learn_lines = 1;
    line_file_index = -1;
    if (track_dir) track_unload();
    track_dir = nullptr;
  }
  // A fresh loop track with these files; the race on it reads `skill`.
  std::string folder;
  void track(const std::map<std::string, std::string> &files) {
    folder = fixture_track("loop", files);
    fixture_write(folder, "timing_gates", LOOP_GATES);
    file_reset_for_tests();
    track_list_build();
  }
  int race(int skill) {
    int i = track_list_find(folder.c_str());
    EXPECT_GE(i, 0);
    track_choice.value = i;
    int lineup[RACE_LINEUP_SLOTS] = {};  // a lone computer rider
    return race_reset(lineup, 0, 0, 0, 1, skill);
  }
  std::string file(const char *name) { return test_read_file(fixture_home() + folder + "/" + name); }
};

TEST_F(LineFiles, SavedLoadedAndSavedAgainTheBytesStay) {
  std::string text = lines_text({3, 0, 2, 1, 45, 2});
  track({{"lines_novice", text}});
  ASSERT_TRUE(race(0));
  ASSERT_EQ(line_store.sections, LOOP_SECTIONS);
  EXPECT_EQ(stored_lines(0), 3);
  EXPECT_EQ(stored_lines(1), 0);
  EXPECT_EQ(stored_lines(4), 45);
  EXPECT_EQ(store_text(), text);
  // Every line read got its own serial.
  std::vector<int> serials;
  for (int i = 0; i < LOOP_SECTIONS * LINE_SLOTS_PER_SECTION; i++)
    if (line_store.slots[i].sample_count) serials.push_back(line_store.slots[i].serial);
  std::sort(serials.begin(), serials.end());
  EXPECT_EQ(std::adjacent_find(serials.begin(), serials.end()), serials.end());
  // The next reset writes the lines back through a temporary, whole.
  ASSERT_TRUE(race(1));
  EXPECT_EQ(file("lines_novice"), text);
  EXPECT_FALSE(std::filesystem::exists(fixture_home() + folder + "/lines_novice.tmp"));
  // With learning off nothing is written.
  learn_lines = 0;
  fixture_write(folder, "lines_amateur", "ct03 6\n");
  ASSERT_TRUE(race(0));
  EXPECT_EQ(file("lines_amateur"), "ct03 6\n");
}

TEST_F(LineFiles, AGzipLinesFileLoadsTheSame) {
  std::string text = lines_text({2, 1, 1, 3, 1, 2}, 6, 11);
  track({});
  std::string plain = fixture_home() + folder + "/lines_expert";
  test_write_file(plain, text);
  // The real gzip makes the member; the stream finds "lines_expert.gz".
  ASSERT_EQ(std::system(("gzip -9 -n '" + plain + "'").c_str()), 0);
  ASSERT_TRUE(std::filesystem::exists(plain + ".gz"));
  file_reset_for_tests();
  track_list_build();
  learn_lines = 0;
  ASSERT_TRUE(race(2));
  EXPECT_EQ(store_text(), text);
}

TEST_F(LineFiles, ADamagedFileIsReadUpToItsFirstFailedScan) {
  std::string text = lines_text({2, 2, 2, 2, 2, 2});
  // Cut inside the second sample of the fourth section's second line:
  // the header, three sections of 11 lines, the count, one line of 5, the
  // second line's record and first sample.
  size_t cut = 0;
  for (int lines = 0; lines < 1 + 33 + 1 + 5 + 1 + 1; lines++) cut = text.find('\n', cut) + 1;
  std::string head = text.substr(0, cut + 5);
  struct Case {
    const char *what;
    std::string bytes;
    std::vector<int> per;
  } cases[] = {
      {"cut in a sample", head, {2, 2, 2, 1, 0, 0}},
      {"another section count", "ct03 5\n" + text.substr(7), {0, 0, 0, 0, 0, 0}},
      {"not a lines file", "ct02 6\n", {0, 0, 0, 0, 0, 0}},
  };
  for (const Case &c : cases) {
    track({{"lines_novice", c.bytes}});
    learn_lines = 0;
    ASSERT_TRUE(race(0)) << c.what;
    for (int s = 0; s < LOOP_SECTIONS; s++) EXPECT_EQ(stored_lines(s), c.per[s]) << c.what << " " << s;
  }
}

TEST_F(LineFiles, SampleCountsNoRecordingHasAreRefused) {
  std::string good = lines_text({1});
  std::string body = good.substr(good.find('\n', 8) + 1);  // one line record
  for (const char *count : {"1", "0", "-3", "10001", "1073741824"}) {
    // Section 0 has a good line, section 1 a line with this count, section 2
    // a good line again: the reading stops at the bad count.
    std::string bad = body;
    bad.replace(0, bad.find(' '), count);
    std::string text = "ct03 6\n1\n" + body + "1\n" + bad + "1\n" + body + "0\n0\n0\n";
    track({{"lines_novice", text}});
    learn_lines = 0;
    ASSERT_TRUE(race(0)) << count;
    EXPECT_EQ(stored_lines(0), 1) << count;
    EXPECT_EQ(stored_lines(1), 0) << count;
    EXPECT_EQ(stored_lines(2), 0) << count;
  }
  // 10000 samples are still a line.
  std::string text = "ct03 6\n" + lines_text({1}, 10000).substr(7) + "0\n0\n0\n0\n0\n";
  track({{"lines_novice", text}});
  ASSERT_TRUE(race(0));
  EXPECT_EQ(stored_lines(0), 1);
}

TEST_F(LineFiles, StatisticsAreBroughtIntoRangeKeepingTheirMeans) {
  struct Case {
    const char *record;
    int tests, failures, sum, two_sum;
  } cases[] = {
      {"2 100 200 200000 90 180 20000000 40000000 10", 50000, 2, 5000000, 10000000},
      {"2 100 200 10 90 180 1000 400000000 0", 2, 0, 200, 80000000},
      {"2 100 200 3 90 180 300 600 70000", 1, 35000, 100, 200},
      {"2 100 200 -4 90 180 -5 -6 -1", 0, 0, 0, 0},
  };
  for (const Case &c : cases) {
    std::string text = std::string("ct03 6\n1\n") + c.record +
                       "\n[1 2 3] 4 0\n[2 2 3] -4 0\n0\n0\n0\n0\n0\n";
    track({{"lines_novice", text}});
    learn_lines = 0;
    ASSERT_TRUE(race(0)) << c.record;
    const LineSlot *s = &line_store.slots[0];
    ASSERT_EQ(s->sample_count, 2) << c.record;
    EXPECT_EQ(s->tests, c.tests) << c.record;
    EXPECT_EQ(s->failures, c.failures) << c.record;
    EXPECT_EQ(s->section_time_sum, c.sum) << c.record;
    EXPECT_EQ(s->two_section_time_sum, c.two_sum) << c.record;
    // A negative speed is an airborne sample.
    EXPECT_TRUE(std::signbit(s->samples[1].speed));
  }
}

// A human rides two laps of the loop and the race is recorded; the replay
// played into an empty store teaches it a line in every section, and the
// same replay played again (the store saved and read back between) adds
// none: every line it holds is a duplicate.
TEST_F(LineFiles, APlayedReplayTeachesTheStoreItsRidersLinesOnce) {
  track({});
  int i = track_list_find(folder.c_str());
  ASSERT_GE(i, 0);
  track_choice.value = i;
  int lineup[RACE_LINEUP_SLOTS] = {LINEUP_HUMAN};
  learn_lines = 0;
  // Five laps, so the rider is not finished (and timed no more) before it
  // has ridden what the test needs.
  ASSERT_TRUE(race_reset(lineup, 0, 1, 0, 5, 0));
  ASSERT_NE(demo_record_file, nullptr);
  race_drive_setup();
  Rider *r = rider_table[0];
  ASSERT_NE(r, nullptr);
  // Past the gate that ends the first section of lap 3, so the last
  // normal-lap section has its two-section time.
  int want = first_lap_gate_count + 2 * normal_lap_gate_count;
  for (int t = 0; t < 40000 && r->gates_passed <= want; t++) {
    race_drive_all(0.6f);
    race_step();
  }
  ASSERT_GT(r->gates_passed, want) << "the rider did not get round";
  std::string name = "lines_learned_" + std::to_string(getpid()) + ".zkdemo";
  ASSERT_TRUE(demo_set_name(name.c_str()));
  demo_record_stop();
  std::string replay = fixture_home() + "demos/" + name;
  ASSERT_TRUE(std::filesystem::exists(replay));

  auto play = [&]() {
    int none[RACE_LINEUP_SLOTS] = {};
    demo_play_path = replay.c_str();
    int ok = race_reset(none, 1, 0, 0, 3, 0);
    demo_play_path = nullptr;
    EXPECT_TRUE(ok && demo_play_is_open());
    learn_lines = 1;
    for (int t = demo_play_tick_count(); t > 0 && demo_play_is_open(); t--) race_step();
    std::vector<int> per;
    for (int s = 0; s < LOOP_SECTIONS; s++) per.push_back(stored_lines(s));
    return per;
  };
  // The recording race's own lines were not saved: the store starts empty.
  std::vector<int> first = play();
  for (int s = 0; s < LOOP_SECTIONS; s++) EXPECT_GE(first[s], 1) << "section " << s;
  int from = console_next;
  debug_level = 1;
  std::vector<int> second = play();
  debug_level = 0;
  EXPECT_EQ(second, first);
  EXPECT_TRUE(fixture_said(from, "rejected (duplicate)"));
  std::remove(replay.c_str());
}

// ---------------------------------------------------------------------------
// Storing, by script
// ---------------------------------------------------------------------------

// Lap data set by hand: the first lap 0 1 2, normal laps 3 4, every entry a
// section gate: sections 0 1 2 | 3 4.
int scripted_laps[5] = {0, 1, 2, 3, 4};

class LineStoring : public ::testing::Test {
 protected:
  void SetUp() override {
    fixture_game_data();
    fixture_terrain(7, 2.0f, [](float, float) { return 0.0f; });
    lap_gates = scripted_laps;
    first_lap_gate_count = 3;
    normal_lap_gate_count = 2;
    first_lap_sections = 3;
    normal_lap_sections = 2;
    line_store_create(5);
    race_tick = 0;
    learn_lines = 1;
  }
  void TearDown() override {
    for (Rider *r : riders) bike_free(r);
    line_store_free();
    lap_gates = nullptr;
    first_lap_gate_count = normal_lap_gate_count = first_lap_sections = normal_lap_sections = 0;
    fixture_terrain_free();
  }
  std::vector<Rider *> riders;
  Rider *human() {
    riders.push_back(fixture_bike(20, 20));
    return riders.back();
  }

  // Rides section by section: each leg samples `per` points along x at
  // lane z (moving the frame body), then crosses the gate at a tick.
  struct Leg {
    int samples;
    float z;
    int ticks;  // the leg's length in ticks
    int k = 0;  // how the gate search took the crossing
    bool down = false;
  };
  void ride(Rider *r, const std::vector<Leg> &legs, int from_entry = 0) {
    int e = from_entry;
    r->gates_passed = e;
    for (const Leg &leg : legs) {
      for (int i = 0; i < leg.samples; i++) {
        dBodySetPosition(r->bodies[BODY_FRAME], 10.0 * i + e * 100, 3, leg.z);
        dBodySetLinearVel(r->bodies[BODY_FRAME], 30, 0, 0);
        r->front_wheel.contact.depth = i == 1 ? 0.0f : 0.1f;
        r->rear_wheel.contact.depth = i == 1 ? 0.0f : 0.1f;
        lines_record_sample(r);
      }
      race_tick += leg.ticks;
      e += leg.k;
      if (leg.down) lines_cancel_recording(r, e);
      r->gates_passed = e;
      rider_set_gate_tick(r, e, race_tick);
      lines_learn_crossing(r, e, leg.k);
      r->gates_passed = ++e;
    }
  }
  static const LineSlot *slot(int section, int i) {
    return &line_store.slots[section * LINE_SLOTS_PER_SECTION + i];
  }
};

TEST_F(LineStoring, ACleanSectionIsStoredAtTheGateAfterTheNext) {
  Rider *r = human();
  race_tick = 0;
  ride(r, {{5, 10, 1000}, {6, 10, 700}});
  // Section 0 is stored only now, with its two-section time; section 1
  // waits for the next gate.
  EXPECT_EQ(stored_lines(0), 1);
  EXPECT_EQ(stored_lines(1), 0);
  const LineSlot *s = slot(0, 0);
  EXPECT_EQ(s->sample_count, 5);
  EXPECT_EQ(s->section_time, 1000);  // from the race's tick 0
  EXPECT_EQ(s->two_section_time, 1700);
  EXPECT_EQ(s->tests, 0);
  EXPECT_EQ(s->best_section_time, LINE_TIME_NONE);
  EXPECT_EQ(s->serial, line_serial);
  EXPECT_FLOAT_EQ(s->samples[2].x, 20);
  EXPECT_FLOAT_EQ(s->samples[2].speed, 30);
  EXPECT_TRUE(std::signbit(s->samples[1].speed));  // neither wheel touching
  ride(r, {{4, 10, 600}, {4, 10, 600}, {4, 10, 600}, {4, 10, 600}}, 2);
  // Sections 1 2 3 4, and 5 (the normal lap again, store section 3).
  EXPECT_EQ(stored_lines(1), 1);
  EXPECT_EQ(slot(1, 0)->two_section_time, 1300);
  EXPECT_EQ(stored_lines(2), 1);
  EXPECT_EQ(stored_lines(3), 1);
  EXPECT_EQ(stored_lines(4), 1);
}

TEST_F(LineStoring, FallsSkipsDuplicatesAndSlowerLinesStoreNothing) {
  struct Case {
    const char *what;
    std::vector<Leg> legs;
    int section1;  // lines section 1 holds after
  } cases[] = {
      {"clean", {{5, 0, 500}, {5, 0, 500}, {5, 0, 500}}, 1},
      {"down in section 1", {{5, 0, 500}, {5, 0, 500, 0, true}, {5, 0, 500}}, 0},
      {"section 2 skipped", {{5, 0, 500}, {5, 0, 500}, {5, 0, 500, 1}}, 0},
      {"no samples", {{5, 0, 500}, {0, 0, 500}, {5, 0, 500}}, 0},
      {"one sample", {{5, 0, 500}, {1, 0, 500}, {5, 0, 500}}, 0},
  };
  for (const Case &c : cases) {
    line_store_create(5);
    Rider *r = human();
    race_tick = 0;
    ride(r, c.legs);
    EXPECT_EQ(stored_lines(1), c.section1) << c.what;
  }
  // The same ride again is the same line.
  line_store_create(5);
  race_tick = 0;
  ride(human(), {{5, 0, 500}, {5, 0, 500}, {5, 0, 500}});
  race_tick = 0;
  ride(human(), {{5, 0, 500}, {5, 0, 500}, {5, 0, 500}});
  EXPECT_EQ(stored_lines(0), 1);
  EXPECT_EQ(stored_lines(1), 1);
  // A line 1/8 ft to the side is another.
  race_tick = 0;
  ride(human(), {{5, 0.125f, 500}, {5, 0.125f, 500}, {5, 0, 500}});
  EXPECT_EQ(stored_lines(1), 2);
}

TEST_F(LineStoring, AFullSectionKeepsItsFasterLines) {
  // 45 lines in section 0, each two-section time 1000 ticks: expected
  // 1250. A new line replaces one only when 5/4 of its time is at most that.
  for (int i = 0; i < LINE_SLOTS_PER_SECTION; i++) {
    LineSlot *s = &line_store.slots[i];
    s->samples = (LineSample *)malloc(2 * sizeof(LineSample));
    s->samples[0] = {0, 0, 1.0f * i, 30, 0};  // starts 1 ft apart: none alone
    s->samples[1] = {10, 0, 1.0f * i, 30, 0};
    s->sample_count = 2;
    s->section_time = 500;
    s->two_section_time = 1000;
    s->serial = ++line_serial;
  }
  int from = console_next;
  debug_level = 1;
  race_tick = 0;
  ride(human(), {{5, 1, 600}, {5, 1, 401}, {5, 1, 500}});
  EXPECT_TRUE(fixture_said(from, "auto pilot: 0 rejected (too slow)"));
  for (int i = 0; i < LINE_SLOTS_PER_SECTION; i++) EXPECT_EQ(slot(0, i)->sample_count, 2);
  race_tick = 0;
  ride(human(), {{5, 1, 600}, {5, 1, 400}, {5, 1, 500}});
  debug_level = 0;
  EXPECT_TRUE(fixture_said(from, "auto pilot: evicting 0"));
  EXPECT_EQ(slot(0, 0)->sample_count, 5);  // the first of the equals
  EXPECT_EQ(slot(0, 0)->two_section_time, 1000);
}

// Eviction: the largest expected time goes, lines starting apart from all
// others count a quarter less, and while fewer than 23 lines are good
// (fewer failures than tests) the good ones stay.
TEST_F(LineStoring, EvictionPicksTheSlowestExpectedLine) {
  struct Line {
    float start_z;
    int two_time, tests, failures, two_sum;
  };
  struct Case {
    const char *what;
    std::vector<Line> lines;
    int goods;  // further good lines added (tests 10, failures 0, fast)
    int pick;
  } cases[] = {
      {"slowest untested", {{0, 1000, 0, 0, 0}, {1, 1200, 0, 0, 0}, {0.5f, 1100, 0, 0, 0}}, 0, 1},
      {"failures add 5 s", {{0, 1000, 0, 1, 0}, {1, 1400, 0, 0, 0}, {0.5f, 1100, 0, 0, 0}}, 0, 0},
      {"first of equals", {{0, 1000, 0, 0, 0}, {1, 1000, 0, 0, 0}}, 0, 0},
      {"the lone start stays", {{0, 1000, 0, 0, 0}, {1, 1200, 0, 0, 0}, {50, 1500, 0, 0, 0}}, 0, 1},
      {"tested means count", {{0, 1000, 4, 4, 8000}, {1, 1200, 0, 0, 0}}, 0, 0},
      {"good lines kept while few", {{0, 1000, 4, 1, 20000}, {1, 1200, 0, 0, 0}}, 0, 1},
      {"good lines go once 23", {{0, 1000, 4, 1, 20000}, {1, 1200, 0, 0, 0}}, 22, 0},
      {"only good lines, few", {{0, 1000, 4, 1, 20000}}, 0, -1},
  };
  for (const Case &c : cases) {
    line_store_create(5);
    int i = 0;
    auto add = [&](const Line &l) {
      LineSlot *s = &line_store.slots[i++];
      s->samples = (LineSample *)malloc(2 * sizeof(LineSample));
      s->samples[0] = {0, 0, l.start_z, 30, 0};
      s->samples[1] = {10, 0, l.start_z, 30, 0};
      s->sample_count = 2;
      s->two_section_time = l.two_time;
      s->tests = l.tests;
      s->failures = l.failures;
      s->two_section_time_sum = l.two_sum;
    };
    for (const Line &l : c.lines) add(l);
    for (int g = 0; g < c.goods; g++) add({0.25f, 100, 10, 0, 1000});
    EXPECT_EQ(lines_pick_evict_slot(0), c.pick) << c.what;
  }
}

TEST_F(LineStoring, AComputerRiderDownIsChargedForItsLines) {
  Rider *r = human();
  r->personality = 1;
  // Lines with serials 7 (section 1) and 8 (section 2).
  line_store.slots[1 * LINE_SLOTS_PER_SECTION + 3].serial = 7;
  line_store.slots[1 * LINE_SLOTS_PER_SECTION + 3].sample_count = 0;
  line_store.slots[2 * LINE_SLOTS_PER_SECTION + 5].serial = 8;
  r->driven_line_ids[1] = 7;
  r->driven_line_ids[2] = 8;
  r->gates_passed = 2;  // in section 2
  rider_set_gate_tick(r, 1, 1000);
  race_tick = 1100;  // less than 1 s after the gate: the line before too
  lines_count_failures(r);
  EXPECT_EQ(line_store.slots[2 * LINE_SLOTS_PER_SECTION + 5].failures, 1);
  EXPECT_EQ(line_store.slots[1 * LINE_SLOTS_PER_SECTION + 3].failures, 1);
  for (int id : r->driven_line_ids) EXPECT_EQ(id, 0);
  r->driven_line_ids[2] = 8;
  r->driven_line_ids[1] = 7;
  race_tick = 1200;
  lines_count_failures(r);
  EXPECT_EQ(line_store.slots[2 * LINE_SLOTS_PER_SECTION + 5].failures, 2);
  EXPECT_EQ(line_store.slots[1 * LINE_SLOTS_PER_SECTION + 3].failures, 1);
}

// A computer rider's score at a gate reads its line buffer where it is; a
// rider before its buffer's first sample is off its line (and nothing
// reads before the buffer).
TEST_F(LineStoring, AComputerRiderOffItsBufferFailsItsLine) {
  Rider *r = human();
  r->personality = 1;
  line_store.slots[1 * LINE_SLOTS_PER_SECTION].serial = 9;
  r->driven_line_ids[1] = 9;
  r->autopilot_line.count = 0;
  race_tick = 0;
  for (int e = 0; e < 2; e++) {
    race_tick += 500;
    rider_set_gate_tick(r, e, race_tick);
    r->gates_passed = e;
    lines_learn_crossing(r, e, 0);
  }
  EXPECT_EQ(line_store.slots[1 * LINE_SLOTS_PER_SECTION].failures, 1);
  EXPECT_EQ(line_store.slots[1 * LINE_SLOTS_PER_SECTION].tests, 0);
}

// A computer rider at a section gate, on its buffer between the samples
// around its progress and no faster than they say: the line it drove in
// the section before is credited with both times. Run wide of the buffer,
// the line of the section just ended fails instead and the ids go.
TEST_F(LineStoring, AComputerRiderOnItsLineCreditsTheLineBefore) {
  struct Case {
    const char *what;
    float aside;  // ft off the buffer
    bool credited;
  } cases[] = {{"on its line", 0.5f, true}, {"run wide", 10.0f, false}};
  for (const Case &c : cases) {
    line_store_create(5);
    Rider *r = human();
    r->personality = 1;
    LineSlot *before = &line_store.slots[0 * LINE_SLOTS_PER_SECTION + 2];
    LineSlot *ended = &line_store.slots[1 * LINE_SLOTS_PER_SECTION + 4];
    before->serial = 21;
    ended->serial = 22;
    r->driven_line_ids[0] = 21;
    r->driven_line_ids[1] = 22;
    // The buffer runs along the bike's heading (-z), at its height.
    const dReal *at = dBodyGetPosition(r->bodies[BODY_FRAME]);
    float x = (float)at[0], y = (float)at[1], z = (float)at[2];
    r->autopilot_line.count = 0;
    for (int k = 0; k < 8; k++) {
      LineSample s = {x + c.aside, y, z + 25.0f - 10.0f * k, 30.0f, 0};
      grow_array_append(&r->autopilot_line, &s);
    }
    r->autopilot_sample = 4;  // the bike stands between samples 2 and 3
    rider_set_gate_tick(r, 0, 900);
    rider_set_gate_tick(r, 1, 1500);
    r->gates_passed = 1;
    race_tick = 1500;
    lines_learn_crossing(r, 1, 0);
    SCOPED_TRACE(c.what);
    if (c.credited) {
      EXPECT_EQ(before->tests, 1);
      EXPECT_EQ(before->best_section_time, 900);  // from the race's tick 0
      EXPECT_EQ(before->best_two_section_time, 1500);
      EXPECT_EQ(before->section_time_sum, 900);
      EXPECT_EQ(before->two_section_time_sum, 1500);
      EXPECT_EQ(ended->failures, 0);
      EXPECT_EQ(r->driven_line_ids[1], 22);
    } else {
      EXPECT_EQ(before->tests, 0);
      EXPECT_EQ(ended->failures, 1);
      for (int id : r->driven_line_ids) EXPECT_EQ(id, 0);
    }
  }
}

TEST(LineSections, NumberedOverTheRaceAndMappedOntoTheStore) {
  // First lap 0 1* 2 (1* no section), normal laps 3 4* 5.
  int laps[6] = {0, 1 + LAP_GATE_NO_SECTION, 2, 3, 4 + LAP_GATE_NO_SECTION, 5};
  lap_gates = laps;
  first_lap_gate_count = 3;
  normal_lap_gate_count = 3;
  first_lap_sections = 2;
  normal_lap_sections = 2;
  line_store_create(4);
  struct Case {
    int entry, section, store;
  } cases[] = {{0, 0, 0}, {1, 1, 1}, {2, 1, 1}, {3, 2, 2}, {4, 3, 3}, {5, 3, 3},
               {6, 4, 2}, {7, 5, 3}, {9, 6, 2}, {10, 7, 3}, {30, 20, 2}};
  for (const Case &c : cases) {
    EXPECT_EQ(lap_section_index(c.entry), c.section) << c.entry;
    EXPECT_EQ(lines_store_section(c.section), c.store) << c.entry;
  }
  line_store_free();
  lap_gates = nullptr;
  first_lap_gate_count = normal_lap_gate_count = first_lap_sections = normal_lap_sections = 0;
}

TEST(LineCrossing, SegmentsCrossOnlyWhenEachStraddlesTheOther) {
  struct Case {
    float a[4], b[4];  // x0 z0 x1 z1
    int cross;
  } cases[] = {
      {{0, 0, 10, 0}, {5, -5, 5, 5}, 1},
      {{0, 0, 10, 0}, {15, -5, 15, 5}, 0},  // b straddles a's line only
      {{0, 0, 10, 0}, {5, 1, 5, 5}, 0},
      {{0, 0, 10, 10}, {0, 10, 10, 0}, 1},
      {{0, 0, 10, 0}, {0, 1, 10, 1}, 0},  // side by side
  };
  for (const Case &c : cases) {
    LineSample a[2] = {{c.a[0], 0, c.a[1], 1, 0}, {c.a[2], 0, c.a[3], 1, 0}};
    LineSample b[2] = {{c.b[0], 0, c.b[1], 1, 0}, {c.b[2], 0, c.b[3], 1, 0}};
    LineSlot x{}, y{};
    x.samples = a;
    x.sample_count = 2;
    y.samples = b;
    y.sample_count = 2;
    EXPECT_EQ(lines_segments_cross(&x, &y), c.cross);
    EXPECT_EQ(lines_segments_cross(&y, &x), c.cross);
  }
}

}  // namespace
