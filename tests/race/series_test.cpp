// Points series: which files load, how standings are read back, how an
// event's finishing order becomes positions, round ranks and the standings
// file, and what "Reset Points" leaves.
#include "race/series.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../support/test_files.h"
#include "base/console.h"
#include "base/file.h"
#include "bike/rider.h"
#include "race/race.h"

namespace fs = std::filesystem;

namespace {

const char *const tracks[] = {"alpha", "beta"};

std::string points(int first, int step, int count = 40) {
  std::string text;
  for (int i = 0; i < count; i++) text += " " + std::to_string(first - step * i > 0 ? first - step * i : 0);
  return text + "\n";
}

// A series of n robots numbered 11, 12, ... and the events given as
// (name, track, round points first entry) in order.
std::string series_text(const std::string &name, int n, const char *skill,
                        const std::vector<std::pair<std::string, int>> &events) {
  std::string text = name + "\n" + std::to_string(n) + " " + skill + "\n";
  for (int i = 0; i < n; i++) text += std::to_string(11 + i) + " ";
  text += "\n" + std::to_string(events.size()) + "\n";
  for (const auto &[track, round_first] : events) {
    text += "\"Moto on " + track + "\" " + track + " 0 2\n";
    text += points(25, 3);
    text += points(round_first, 5);
  }
  return text;
}

class SeriesFiles : public testing::Test {
 protected:
  fs::path home;
  void SetUp() override {
    fs::path root = test_case_dir("series");
    setenv("XDG_DATA_HOME", (root / "xdg").c_str(), 1);
    setenv("ZK_HOME", (root / "second").c_str(), 1);
    home = root / "xdg" / "Rutvale";
    fs::create_directories(home);
    file_reset_for_tests();
    console_clear();
    race_final = 0;
    race_results_count = race_order_count = 0;
  }
  void load() {
    file_reset_for_tests();
    series_load_all(tracks, 2);
  }
  const Series *find(const char *name) {
    for (int i = 0; i < series_count; i++)
      if (strcmp(series_list[i].name, name) == 0) return &series_list[i];
    return nullptr;
  }
  std::string console_text() {
    std::string all;
    for (auto &line : console_lines) all += line;
    return all;
  }
};

TEST_F(SeriesFiles, OnlySoundFilesLoad) {
  struct Case {
    const char *file;
    std::string text;
    bool loads;
    int skill;
  } cases[] = {
      {"a39.series", series_text("Full", 39, "Novice", {{"alpha", 0}}), true, 0},
      {"b40.series", series_text("TooMany", 40, "Novice", {{"alpha", 0}}), false, 0},
      {"c.series", series_text("Negative", -1, "Amateur", {{"alpha", 0}}), false, 0},
      {"d.series", series_text("NoEvents", 2, "Amateur", {}), false, 0},
      {"e.series", series_text("\"Quoted Name\"", 2, "Amateur", {{"beta", 10}}), true, 1},
      {"f.series", series_text("Odd", 2, "Wizard", {{"alpha", 0}}), true, 2},
      {"g.series", series_text("Missing", 2, "Expert", {{"alpha", 0}, {"gamma", 10}}), false, 0},
      {"h.series", "Short\n2 Expert 11 12 1 One alpha 0 2" + points(25, 3, 39), false, 0},
      {"i.txt", series_text("NotASeries", 2, "Expert", {{"alpha", 0}}), false, 0},
  };
  for (const Case &c : cases) test_write_file(home / "series" / c.file, c.text);
  load();
  std::vector<std::string> loaded;
  for (int i = 0; i < series_count; i++) loaded.push_back(series_list[i].name);
  EXPECT_EQ(loaded, (std::vector<std::string>{"Full", "Quoted Name", "Odd"}));
  EXPECT_EQ(find("Full")->robot_count, 39);
  EXPECT_EQ(find("Full")->skill, 0);
  EXPECT_EQ(find("Quoted Name")->skill, 1);
  EXPECT_EQ(find("Odd")->skill, 2);
  EXPECT_EQ(find("Quoted Name")->events[0].track, 1);
  EXPECT_STREQ(find("Quoted Name")->events[0].name, "Moto on beta");
  EXPECT_STREQ(find("Quoted Name")->standings_path, "@series/e.series_standings");
  // A track that is not installed is said so.
  EXPECT_NE(console_text().find("'gamma' is not installed"), std::string::npos) << console_text();
  // The menu's first page lists them.
  EXPECT_STREQ(series_list_buttons[1].label, "Quoted Name");
  EXPECT_EQ(series_list_buttons[3].label, nullptr);
}

TEST_F(SeriesFiles, StandingsLinesCountUntilTheFirstIncompleteOne) {
  struct Case {
    const char *standings;
    int completed;
  } cases[] = {
      {"1 2 3 \n3 2 1 \n2 1 3 \n", 3},
      {"1 2 3 \n3 2 \n2 1 3 \n", 1},   // a short line ends it
      {"1 2 3 \n3 2 4 \n2 1 3 \n", 1},  // a place beyond the riders
      {"1 2 3 \n0 2 1 \n", 1},          // a place before the first
      {"", 0},
      {"1 2 3 \n2 1 3 \n3 1 2 \n1 2 3 \n", 3},  // no more than the events
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.standings);
    test_write_file(home / "s.series",
                    series_text("S", 2, "Expert", {{"alpha", 0}, {"alpha", 10}, {"beta", 10}}));
    test_write_file(home / "s.series_standings", c.standings);
    load();
    ASSERT_EQ(series_count, 1);
    EXPECT_EQ(series_list[0].completed, c.completed);
  }
  EXPECT_EQ(series_list[0].events[0].position[0], 0);
  EXPECT_EQ(series_list[0].events[1].position[0], 1);
}

TEST_F(SeriesFiles, RoundRankTiesGoToTheBetterPlaceInTheLastMoto) {
  // Two motos make a round. Robot 11 wins the first and is third in the
  // second, robot 12 the other way round, the player second twice: all
  // level on points, so the places in the round's last moto decide.
  test_write_file(home / "s.series", series_text("S", 2, "Expert", {{"alpha", 0}, {"beta", 10}}));
  test_write_file(home / "s.series_standings", "1 3 2 \n3 1 2 \n");
  load();
  const SeriesEvent &last = series_list[0].events[1];
  EXPECT_EQ(last.round_rank[1], 0);
  EXPECT_EQ(last.round_rank[2], 1);
  EXPECT_EQ(last.round_rank[0], 2);
}

// The riders of a finished race: slot per rider, its number and kind.
struct RaceFixture {
  Rider riders[4];
  RaceFixture(const std::vector<std::pair<const char *, int>> &order, int final_race) {
    memset(riders, 0, sizeof riders);
    for (int i = 0; i < MAX_RIDERS; i++) rider_table[i] = nullptr;
    race_final = final_race;
    int count = 0;
    for (const auto &[number, kind] : order) {
      Rider *r = &riders[count];
      snprintf(r->number, sizeof r->number, "%s", number);
      r->finished = final_race;
      rider_table[count] = r;
      rider_kinds[count] = kind;
      RaceOrderEntry *list = final_race ? race_results : race_order;
      list[count] = {count, 10 - count, 1000 + count};
      count++;
    }
    (final_race ? race_results_count : race_order_count) = count;
  }
  ~RaceFixture() {
    for (Rider *&slot : rider_table) slot = nullptr;
    race_results_count = race_order_count = 0;
    race_final = 0;
  }
};

TEST_F(SeriesFiles, AResultBecomesStandingsAndResetClearsThem) {
  test_write_file(home / "s.series",
                  series_text("S", 2, "Expert", {{"alpha", 10}, {"beta", 10}, {"alpha", 10}}));
  load();
  series_active = 0;
  series_event_active = 0;
  EXPECT_STREQ(series_event_name(), "Moto on alpha");
  {
    // The player (any number) second, robot 12 first, robot 11 third.
    RaceFixture race({{"12", RIDER_KIND_ROBOT}, {"999", RIDER_KIND_LOCAL}, {"11", RIDER_KIND_ROBOT}},
                     1);
    series_record_result();
  }
  EXPECT_EQ(series_active, -1);
  EXPECT_EQ(series_event_name(), nullptr);
  EXPECT_EQ(series_list[0].completed, 1);
  EXPECT_EQ(test_read_file(home / "s.series_standings"), "3 1 2 \n");
  EXPECT_FALSE(fs::exists(home / "s.series_standings.tmp"));

  // Quitting the next event before the finish: the live order, the player
  // last as it has not finished.
  series_active = 0;
  series_event_active = 1;
  {
    RaceFixture race({{"999", RIDER_KIND_LOCAL}, {"11", RIDER_KIND_ROBOT}, {"12", RIDER_KIND_ROBOT}},
                     0);
    series_record_result();
  }
  EXPECT_EQ(test_read_file(home / "s.series_standings"), "3 1 2 \n1 2 3 \n");

  // An event that is not the next one records nothing.
  series_active = 0;
  series_event_active = 0;
  series_record_result();
  EXPECT_EQ(series_list[0].completed, 2);
  EXPECT_EQ(series_active, -1);

  // What was written reads back the same.
  load();
  EXPECT_EQ(series_list[0].completed, 2);
  EXPECT_EQ(series_list[0].events[1].position[2], 2);

  series_reset_points(&series_list[0]);
  EXPECT_EQ(series_list[0].completed, 0);
  EXPECT_EQ(test_read_file(home / "s.series_standings"), "");
  load();
  EXPECT_EQ(series_list[0].completed, 0);
}

}  // namespace
