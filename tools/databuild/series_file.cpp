// The championship: "championship.series", a points series over every
// generated track for the player and numbered computer riders of the
// roster, in rounds of two or three motos. Every moto pays points by
// finishing place; the last moto of a round also carries the round's own
// points, which rank the riders on their totals so far.
#include <cstdio>
#include <string>

#include "tools/databuild/databuild.h"
#include "tools/trackgen/track_recipe.h"

namespace {

// Points for places 1, 2, ... of a moto; none past 20th.
const int moto_points[] = {25, 22, 20, 18, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1};
// Points for the places of a round.
const int round_points[] = {50, 44, 40, 36, 32, 30, 28, 26, 24, 22, 20, 18, 16, 14, 12, 10, 8, 6, 4, 2};

// The rounds: the track (a recipe) and its motos.
struct SeriesRound {
  int track;
  int motos;
};
const SeriesRound rounds[] = {{0, 2}, {1, 3}, {2, 2}, {0, 3}, {1, 2},
                              {2, 3}, {0, 2}, {1, 3}, {2, 2}, {0, 3}};

// The field: the four-stroke riders of the roster, 40 to 62.
const int first_rider = 40, riders = 23;

std::string points_line(const int *points, int count, bool used) {
  std::string out;
  for (int i = 0; i < 40; i++) {
    out += std::to_string(used && i < count ? points[i] : 0);
    out += i % 20 == 19 ? "\n" : " ";
  }
  return out;
}

}  // namespace

void series_file_build(const std::string &out_dir, std::string *) {
  std::string out = "\"Rutvale Championship\"\n";
  out += std::to_string(riders) + " Amateur\n";
  for (int i = 0; i < riders; i++) out += std::to_string(first_rider + i) + (i + 1 < riders ? " " : "\n");
  int events = 0;
  for (const SeriesRound &r : rounds) events += r.motos;
  out += std::to_string(events) + "\n";
  int number = 1;
  for (const SeriesRound &r : rounds) {
    const TrackRecipe &track = track_recipes[r.track];
    for (int m = 1; m <= r.motos; m++) {
      char name[160];
      std::snprintf(name, sizeof name, "\"Round %d, moto %d: %s\" %s 0 %d\n", number, m, track.display_name,
                    track.folder, r.motos == 3 ? 3 : 4);
      out += name;
      out += points_line(moto_points, sizeof moto_points / sizeof moto_points[0], true);
      out += points_line(round_points, sizeof round_points / sizeof round_points[0], m == r.motos);
    }
    number++;
  }
  databuild_write_text(out_dir + "/championship.series", out);
}
