// The race menus' paging, the lineups they build and the standings order,
// driven through menu_key as the player's keys would.
#include "menu/race_menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/sort.h"
#include "game/main_loop.h"
#include "race/race.h"
#include "race/series.h"

namespace {

enum : int { K_UP = 0x1100, K_DOWN, K_LEFT, K_RIGHT, K_ENTER };

class RaceMenus : public testing::Test {
 protected:
  std::vector<std::string> names;
  std::vector<const char *> pointers;
  ChoiceOption list = {"Track", nullptr, 0, 0, {}};
  void SetUp() override {
    int codes[] = {K_UP, K_DOWN, K_LEFT, K_RIGHT, K_ENTER};
    for (int i = 0; i < 5; i++) navigation_keys[i] = codes[i];
    menu_input_blocked = 0;
  }
  void tracks(int count) {
    names.clear();
    for (int i = 0; i < count; i++) names.push_back("Track " + std::to_string(i));
    pointers.clear();
    for (auto &n : names) pointers.push_back(n.c_str());
    list.choices = pointers.data();
    list.count = count;
  }
};

TEST_F(RaceMenus, ChooserPagesSkipEmptySlotsAndPick) {
  tracks(23);
  menu_open(MENU_NEW_RACE);
  menu_chooser_open(&list, "Choose Track");
  EXPECT_EQ(menu_current, MENU_LIST_CHOOSER);
  EXPECT_EQ(chooser_return_menu, MENU_NEW_RACE);
  // "Prev Page" on the first page keeps it.
  menu_selection = 1;
  menu_key(K_ENTER);
  EXPECT_EQ(chooser_page, 0);
  menu_selection = 22;  // "Next Page"
  menu_key(K_ENTER);
  EXPECT_EQ(chooser_page, 1);
  EXPECT_STREQ(chooser_buttons[2].label, "Track 22");
  EXPECT_EQ(chooser_buttons[3].label, nullptr);
  menu_key(K_ENTER);  // on the last page it stays
  EXPECT_EQ(chooser_page, 1);
  EXPECT_EQ(menu_selection, 22);
  // Up from "Next Page" lands on the third entry, down from it goes back.
  menu_key(K_UP);
  EXPECT_EQ(menu_selection, 4);
  menu_key(K_DOWN);
  EXPECT_EQ(menu_selection, 22);
  menu_key(K_DOWN);
  EXPECT_EQ(menu_selection, 22);
  // An empty slot picks nothing, even when selected by the pointer.
  menu_selection = 10;
  menu_key(K_ENTER);
  EXPECT_EQ(menu_current, MENU_LIST_CHOOSER);
  EXPECT_EQ(list.value, 0);
  menu_selection = 3;
  menu_key(K_ENTER);
  EXPECT_EQ(list.value, 21);
  EXPECT_EQ(menu_current, MENU_NEW_RACE);
  EXPECT_EQ(menu_selection, 0);
  // Cancel leaves the record as it was.
  menu_chooser_open(&list, "Choose Track");
  EXPECT_EQ(chooser_page, 0);
  menu_key(K_ENTER);
  EXPECT_EQ(menu_current, MENU_NEW_RACE);
  EXPECT_EQ(list.value, 21);
}

TEST_F(RaceMenus, RotationMovesEveryGateWhateverTheSign) {
  struct Case {
    int places, from, to;
  } cases[] = {{1, 39, 0}, {1, 0, 1}, {-1, 0, 39}, {-41, 5, 4}, {40, 7, 7}, {0, 3, 3}};
  for (const Case &c : cases) {
    int kinds[40] = {};
    kinds[c.from] = LINEUP_HUMAN;
    menu_rotate_lineup(kinds, c.places);
    EXPECT_EQ(kinds[c.to], LINEUP_HUMAN) << c.places << " " << c.from;
    int humans = 0;
    for (int k : kinds) humans += k == LINEUP_HUMAN;
    EXPECT_EQ(humans, 1);
  }
}

TEST_F(RaceMenus, SeriesGatesGoInReverseOrderOfTheLastEvent) {
  int numbers[40], previous[40], lineup[40];
  for (int i = 0; i < 40; i++) numbers[i] = 100 + i;
  // The first event: robots in order, the player after them.
  menu_series_lineup(3, numbers, nullptr, lineup);
  EXPECT_EQ((std::vector<int>(lineup, lineup + 5)),
            (std::vector<int>{1100, 1101, 1102, LINEUP_HUMAN, LINEUP_EMPTY}));
  // Twenty robots: the last finisher takes gate 11, the winner gate 21.
  for (int k = 0; k <= 20; k++) previous[k] = k;
  menu_series_lineup(20, numbers, previous, lineup);
  EXPECT_EQ(lineup[10], LINEUP_HUMAN);  // the player was last
  EXPECT_EQ(lineup[20], 1100);          // robot 0 won
  EXPECT_EQ(lineup[9], 1119);
  // A small series hands out every other gate from the seventh.
  previous[0] = 1, previous[1] = 0, previous[2] = 2;
  menu_series_lineup(2, numbers, previous, lineup);
  EXPECT_EQ(lineup[6], LINEUP_HUMAN);
  EXPECT_EQ(lineup[8], 1100);
  EXPECT_EQ(lineup[10], 1101);
}

TEST_F(RaceMenus, StandingsSortByTotalThenTieKey) {
  StandingRow rows[] = {{0, 2, 30}, {1, 0, 45}, {2, 1, 30}, {3, 3, 10}};
  array_sort(rows, 4, sizeof(StandingRow), menu_compare_standing);
  std::vector<int> order;
  for (const StandingRow &r : rows) order.push_back(r.rider);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 0, 3}));
}

TEST_F(RaceMenus, SeriesListWithFiveHidesThePageButtons) {
  static Series five[5] = {};
  const char *labels[] = {"A", "B", "C", "D", "E"};
  for (int i = 0; i < 5; i++) five[i].name = labels[i];
  series_list = five;
  series_count = 5;
  series_list_set_page(0);
  menu_open(MENU_SERIES_LIST);
  menu_key(K_DOWN);  // past the hidden "Prev Page"
  EXPECT_EQ(menu_selection, 2);
  for (int i = 0; i < 8; i++) menu_key(K_DOWN);
  EXPECT_EQ(menu_selection, 6);  // the fifth series, and no further
  menu_key(K_ENTER);
  EXPECT_EQ(menu_current, MENU_SERIES_EVENT);
  EXPECT_EQ(series_selected, 4);
  // The series being raced is not entered a second time.
  series_active = 4;
  menu_selection = 1;
  menu_key(K_ENTER);
  EXPECT_EQ(menu_current, MENU_SERIES_EVENT);
  series_active = -1;
  menu_selection = 0;
  menu_key(K_ENTER);
  EXPECT_EQ(menu_current, MENU_SERIES_LIST);
  series_list = nullptr;
  series_count = 0;
}

}  // namespace
