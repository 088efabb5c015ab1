/*
 * Builds a fixed table of 80 computer riders, numbered 20 to 99, and produces seeded permutations
 * of its row indexes. roster_build derives each row from its number alone, so building again gives
 * the same rows. The rows hold pointers to literals and interned names and own no memory. The
 * shuffle fills only the caller's array and leaves the table as it is.
 */
#include "race/roster.h"

#include <cstdio>
#include <cstring>

#include "base/intern.h"
#include "base/rand.h"

RobotRider robot_roster[ROSTER_SIZE];

// Riding gear, helmet, bike and wheel variant per number 20..79; '-' is the
// model's own texture.
static const char *const roster_skins[60] = {
    "11--", "22--", "33--", "1-11", "1---", "21--", "32--", "1211", "13--", "21--",
    "3---", "1111", "12--", "23--", "31--", "1-11", "11--", "22--", "33--", "-1--",
    "11--", "22--", "33--", "----", "12--", "23--", "31--", "-1--", "13--", "21--",
    "32--", "----", "11--", "22--", "33--", "-1--", "12--", "23--", "31--", "----",
    "13--", "21--", "32--", "-1--", "11--", "22--", "33--", "----", "12--", "23--",
    "31--", "-1--", "13--", "21--", "32--", "----", "11--", "22--", "33--", "----",
};

// Expects 20 to 99, since the tables are indexed by the distance from 20 or 80 in fives: 37 gives
// (37 - 20) / 5 = 3, "s125".
static const char *roster_bike(int number) {
  if (number < 40) {
    static const char *const two_strokes[] = {"vx125", "wz125", "t125", "s125"};
    return two_strokes[(number - 20) / 5];
  }
  if (number < 60) {
    if (number < 45) return "tr250";
    if (number < 50) return "vx250f";
    if (number < 54) return "sz250";
    if (number < 59) return "wz250f";
    return "wz250f_se(2006)";
  }
  if (number < 80) {
    if (number < 65) return "tr250";
    if (number < 70) return "vx250f";
    if (number < 75) return "sz250";
    if (number < 79) return "wz250f";
    return "wz250f_se(2006)";
  }
  static const char *const last[] = {"tr250", "vx250f", "wz250f", "sz250"};
  return last[(number - 80) / 5];
}

static const char *skin_name(const char *prefix, char variant) {
  if (variant == '-') return nullptr;
  char name[96];
  // Prefix "wheels" and variant '1' give "@wheels-alt1.png"; the buffer is local, so the row keeps
  // the interned string.
  snprintf(name, sizeof name, "@%s-alt%c.png", prefix, variant);
  return string_intern(name);
}

void roster_build(void) {
  for (int i = 0; i < ROSTER_SIZE; i++) {
    int n = 20 + i;
    RobotRider *row = &robot_roster[i];
    snprintf(row->number, sizeof row->number, "%d", n);
    row->personality = n >= 40 && n < 60 ? "dovel" : n >= 80 ? "sarn" : "korrin";
    row->bike = roster_bike(n);
    const char *skins = n < 80 ? roster_skins[n - 20] : n % 2 == 0 ? "1111" : "2222";
    row->rider_texture = skin_name("rider_body", skins[0]);
    row->head_texture = skin_name("rider_head", skins[1]);
    row->bike_texture = skin_name(row->bike, skins[2]);
    row->wheel_texture = skin_name("wheels", skins[3]);
  }
}

void roster_shuffle(int order[ROSTER_SIZE], unsigned seed) {
  for (int i = 0; i < ROSTER_SIZE; i++) order[i] = i;
  rand_seed(seed);
  for (int j = ROSTER_SIZE - 1; j >= 1; j--) {
    // k stays below j, so an entry never swaps with itself and no row ends at its own index.
    int k = (int)((rand_next() >> 16) % (unsigned)j);
    int t = order[j];
    order[j] = order[k];
    order[k] = t;
  }
}
