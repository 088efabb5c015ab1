// What the data set holds for the riders: every skin the computer riders'
// roster names loads as itself (with its maps), the alternates are colour
// schemes of their own, every bike finds a pipe of its own make, the pipes
// of one engine kind judged by sox to sound different yet equally loud, and
// the championship reads as a points series (by the stream scanner and by
// the points series' own reader).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/file.h"
#include "base/rand.h"
#include "base/stream.h"
#include "bike/bike.h"
#include "bike/bike_model.h"
#include "bike/engine.h"
#include "bike/engine_sound.h"
#include "bike/physics.h"
#include "bike/rider.h"
#include "game/track_list.h"
#include "gfx/image.h"
#include "platform/grix.h"
#include "race/roster.h"
#include "race/series.h"
#include "terrain/track.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;

namespace {

const fs::path GENERATED = fs::path(RUTVALE_BINARY_DIR) / "datagen";

class DataSet : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("ZK_HOME", RUTVALE_GAME_DIR, 1);
    setenv("XDG_DATA_HOME", test_scratch_dir("data_set_home").c_str(), 1);
    file_reset_for_tests();
    physics_create_world();
    roster_build();
  }
  static void TearDownTestSuite() { file_reset_for_tests(); }
};

bool member_exists(const std::string &name) {
  Stream *s = stream_open(name.c_str(), "rb");
  if (s) stream_close(s);
  return s != nullptr;
}

std::string with_suffix(const std::string &png, const char *suffix) {
  return png.substr(0, png.size() - 4) + suffix + ".png";
}

// Each roster row's bike is made with its own skins, none replaced by the
// model's, without a warning; each skin has the maps its default has.
TEST_F(DataSet, EveryRosterSkinLoadsAsItself) {
  std::set<std::string> named;
  for (const RobotRider &row : robot_roster) {
    SCOPED_TRACE(row.number);
    console_clear();
    Rider *r = bike_create(bike_name_alias(row.bike), 0, row.number, row.rider_texture, row.head_texture,
                           row.bike_texture, row.wheel_texture);
    ASSERT_NE(r, nullptr);
    struct {
      const char *asked, *got, *model_own;
    } skins[] = {{row.rider_texture, r->rider_texture_name, r->model.rider_texture_path},
                 {row.head_texture, r->head_texture_name, r->model.head_texture_path},
                 {row.bike_texture, r->bike_texture_name, r->model.bike_texture_path},
                 {row.wheel_texture, r->wheel_texture_name, r->model.wheel_texture_path}};
    for (const auto &k : skins) {
      if (!k.asked) continue;
      named.insert(k.asked);
      EXPECT_STREQ(k.got, k.asked);
      for (const char *map : {"_norm", "_spec"}) {
        if (member_exists(with_suffix(k.model_own, map))) {
          EXPECT_TRUE(member_exists(with_suffix(k.asked, map))) << k.asked << " " << map;
        }
      }
    }
    for (int i = 0; i < console_next; i++) ADD_FAILURE() << "message: " << console_lines[i];
    bike_free(r);
  }
  // The roster asks for more than the first alternates.
  for (const char *name : {"@rider_body-alt3.png", "@rider_head-alt3.png", "@wheels-alt2.png",
                           "@tr250-alt2.png"}) {
    EXPECT_TRUE(named.count(name)) << name;
  }
}

struct Picture {
  int width = 0, height = 0, channels = 0;
  std::vector<unsigned char> pixels;
};

bool load_png(const fs::path &path, Picture *out) {
  unsigned char *pixels = nullptr;
  if (!image_load_png(path.c_str(), &pixels, &out->width, &out->height, &out->channels)) return false;
  out->pixels.assign(pixels, pixels + static_cast<size_t>(out->width) * out->height * out->channels);
  free(pixels);
  return true;
}

// Mean difference of two same-layout pictures, 0..255 per channel.
double picture_difference(const Picture &a, const Picture &b) {
  double sum = 0;
  for (size_t i = 0; i < a.pixels.size(); i++) sum += std::abs(a.pixels[i] - b.pixels[i]);
  return sum / a.pixels.size();
}

// Every skin and its alternates share one atlas and differ clearly in
// colour from each other.
TEST_F(DataSet, AlternatesAreColourSchemesOfTheirOwn) {
  struct Family {
    std::string stem;
    int alternates;
  };
  std::vector<Family> families = {{"rider_body", 3}, {"rider_head", 3}, {"wheels", 2}};
  std::set<std::string> stems;
  for (int i = 0; bike_models[i]; i++) {
    std::string t = bike_models[i]->bike_texture_path + 1;
    stems.insert(t.substr(0, t.size() - 4));
  }
  for (const std::string &s : stems) families.push_back({s, 2});
  for (const Family &f : families) {
    std::vector<Picture> looks(f.alternates + 1);
    for (int k = 0; k <= f.alternates; k++) {
      std::string name = f.stem + (k ? "-alt" + std::to_string(k) : "") + ".png";
      ASSERT_TRUE(load_png(GENERATED / name, &looks[k])) << name;
      EXPECT_EQ(looks[k].width, looks[0].width) << name;
      EXPECT_EQ(looks[k].height, looks[0].height) << name;
      for (const char *map : {"_norm", "_spec"}) {
        EXPECT_TRUE(fs::exists(GENERATED / with_suffix(name, map))) << name << map;
      }
    }
    for (int a = 0; a <= f.alternates; a++) {
      for (int b = a + 1; b <= f.alternates; b++) {
        // The wheels differ in rims and hubs only, a small part of their atlas.
        double least = f.stem == "wheels" ? 6.0 : 12.0;
        EXPECT_GT(picture_difference(looks[a], looks[b]), least) << f.stem << " " << a << " " << b;
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Pipes
// ---------------------------------------------------------------------------

// The pipe file the engine sound's search by texture name finds for a bike
// texture ("x-alt1.png": x-alt1, then x), "" when only the default would do.
std::string pipe_found(const std::string &texture) {
  std::string base = texture.substr(0, texture.rfind('.'));
  for (;;) {
    if (member_exists(base + ".pipeinfo")) return base + ".pipeinfo";
    size_t dash = base.rfind('-');
    if (dash == std::string::npos) return "";
    base.resize(dash);
  }
}

std::string run(const std::string &command) {
  std::string text;
  test_run(command + " 2>&1", &text);
  return text;
}

double stat_value(const std::string &stat, const char *key) {
  size_t at = stat.find(key);
  if (at == std::string::npos) return NAN;
  at = stat.find(':', at);
  return atof(stat.c_str() + at + 1);
}

// Three seconds of one engine at 8,000 rpm, full throttle, through a pipe
// file, mixed as the game does (88,320 Hz stereo bytes) into a raw file.
std::string record_pipe(int two_stroke, const std::string &pipe_file, const std::string &name) {
  dWorldID world = dWorldCreate();
  Rider *rider = (Rider *)calloc(1, sizeof(Rider));
  rider->model.engine_kind = two_stroke ? ENGINE_TWO_STROKE : ENGINE_FOUR_STROKE;
  for (int i = 0; i < BIKE_TORQUE_POINTS; i++) {
    rider->model.torque_closed[i] = 5;  // no misfires
    rider->model.torque_open[i] = 20;
  }
  rider->engine_speed = 8000 / ENGINE_RPM_PER_RAD_S;
  rider->throttle = 1;
  rider->bodies[BODY_FRAME] = dBodyCreate(world);
  EngineListener l = {{0, 1, 3}, {0, 0, 0}, {1, 0, 0, 0, 1, 0, 0, 0, 1}};
  engine_listener = l;
  rand15_seed(1);
  fs::path path = test_scratch_dir("pipes") / (name + ".raw");
  FILE *out = fopen(path.c_str(), "wb");
  GrixSound *device = grix_sound_open_readback(nullptr, 88320, 690);
  EXPECT_NE(device, nullptr);
  engine_sound_device = device;
  EngineVoice *e = &engine_voices[0];
  engine_sound_init(e, rider, pipe_file.c_str());
  for (int s = 0; s < 3 * 128; s++) {
    if (s % 2 == 0) engine_sound_update(rider, e, 0, 1.0f);
    fwrite(grix_sound_readback(device), 1, 1380, out);
  }
  fclose(out);
  grix_voice_free(e->voice);
  e->voice = nullptr;
  grix_sound_close(device);
  engine_sound_device = nullptr;
  free(rider);
  dWorldDestroy(world);
  return path.string();
}

// The power spectrum of the left channel up to 4 kHz in bands of 50 Hz,
// normalised to a sum of 1.
std::vector<double> pipe_spectrum(const std::string &raw) {
  std::string text = run("sox -t u8 -r 88320 -c 2 '" + raw + "' -n remix 1 rate 8192 stat -freq");
  std::vector<double> bands(80, 0.0);
  const char *p = text.c_str();
  while (*p) {
    double f, w;
    if (sscanf(p, "%lf %lf", &f, &w) == 2 && f >= 0 && f < 4000) bands[(int)(f / 50)] += w;
    const char *nl = strchr(p, '\n');
    if (!nl) break;
    p = nl + 1;
  }
  double total = 0;
  for (double b : bands) total += b;
  for (double &b : bands) b = total > 0 ? b / total : 0;
  return bands;
}

// Every bike finds a pipe of its own; each engine kind has two or three
// pipes, which sox hears as different sounds at about the same loudness.
TEST_F(DataSet, EachEngineKindHasPipesOfItsOwn) {
  if (test_run("sox --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no sox";
  std::map<std::string, int> pipes;  // file -> engine kind
  for (int i = 0; bike_models[i]; i++) {
    std::string found = pipe_found(bike_models[i]->bike_texture_path);
    EXPECT_NE(found, "") << bike_models[i]->name;
    pipes[found] = bike_models[i]->engine_kind == ENGINE_TWO_STROKE;
  }
  for (const RobotRider &row : robot_roster) {
    if (row.bike_texture) {
      EXPECT_NE(pipe_found(row.bike_texture), "") << row.bike_texture;
    }
  }
  for (int kind = 0; kind < 2; kind++) {
    SCOPED_TRACE(kind ? "two-strokes" : "four-strokes");
    // Distinct descriptions, by their text.
    std::map<std::string, std::string> by_text;
    for (const auto &[file, k] : pipes) {
      if (k != kind || file.empty()) continue;
      Stream *s = stream_open(file.c_str(), "rb");
      ASSERT_NE(s, nullptr);
      std::string text;
      char line[1024];
      while (stream_gets(s, line, sizeof line)) text += line;
      stream_close(s);
      by_text.emplace(text, file);
    }
    EXPECT_GE(by_text.size(), 2u);
    EXPECT_LE(by_text.size(), 3u);
    std::vector<std::vector<double>> spectra;
    std::vector<double> levels;
    for (const auto &[text, file] : by_text) {
      std::string raw = record_pipe(kind, file, file.substr(1));
      spectra.push_back(pipe_spectrum(raw));
      levels.push_back(stat_value(run("sox -t u8 -r 88320 -c 2 '" + raw + "' -n remix 1 stat"),
                                  "RMS     amplitude"));
      std::printf("%s: RMS %.4f\n", file.c_str(), levels.back());
    }
    for (size_t a = 0; a < spectra.size(); a++) {
      for (size_t b = a + 1; b < spectra.size(); b++) {
        double distance = 0;
        for (size_t k = 0; k < spectra[a].size(); k++) distance += std::fabs(spectra[a][k] - spectra[b][k]);
        // (L1 distance of the normalised spectra: 0 the same, 2 nothing shared.)
        EXPECT_GT(distance, 0.2) << a << " " << b;
        std::printf("spectra %zu and %zu: distance %.3f\n", a, b, distance);
      }
    }
    double lo = *std::min_element(levels.begin(), levels.end());
    double hi = *std::max_element(levels.begin(), levels.end());
    ASSERT_GT(lo, 0.0);
    // Within 6 dB of each other.
    EXPECT_LT(20 * std::log10(hi / lo), 6.0);
  }
}

// ---------------------------------------------------------------------------
// The championship
// ---------------------------------------------------------------------------

// A name: a text between double quotes or, when the next item does not
// start with one, one word.
bool series_name(Stream *s, std::string *out) {
  int c;
  while ((c = stream_getc(s)) == ' ' || c == '\t' || c == '\r' || c == '\n') {
  }
  if (c < 0) return false;
  char text[1024];
  if (c == '"') {
    if (stream_scanf(s, "%1023[^\"]", text) != 1 || stream_getc(s) != '"') return false;
  } else {
    stream_ungetc(s, c);
    if (stream_scanf(s, "%1023s", text) != 1) return false;
  }
  *out = text;
  return true;
}

// The series file as the points series reads it with the stream scanner:
// a championship over every generated track, with numbered riders of the
// roster, rounds of two and three motos.
TEST_F(DataSet, ChampionshipReadsAsAPointsSeries) {
  Stream *s = stream_open("@championship.series", "rb");
  ASSERT_NE(s, nullptr);
  std::string name, skill_word;
  ASSERT_TRUE(series_name(s, &name));
  EXPECT_EQ(name, "Rutvale Championship");
  int robots = 0;
  char skill[1024];
  ASSERT_EQ(stream_scanf(s, "%d %1023s", &robots, skill), 2);
  EXPECT_TRUE(!strcmp(skill, "Novice") || !strcmp(skill, "Amateur") || !strcmp(skill, "Expert")) << skill;
  ASSERT_GE(robots, 8);
  ASSERT_LE(robots + 1, 40);
  std::set<std::string> roster_numbers;
  for (const RobotRider &row : robot_roster) roster_numbers.insert(row.number);
  std::set<int> numbers;
  for (int i = 0; i < robots; i++) {
    int n = -1;
    ASSERT_EQ(stream_scanf(s, "%d", &n), 1);
    EXPECT_TRUE(roster_numbers.count(std::to_string(n))) << n;
    numbers.insert(n);
  }
  EXPECT_EQ((int)numbers.size(), robots);
  int events = 0;
  ASSERT_EQ(stream_scanf(s, "%d", &events), 1);
  std::set<std::string> tracks;
  std::vector<int> round_motos;
  int motos = 0;
  for (int e = 0; e < events; e++) {
    SCOPED_TRACE(e);
    std::string event, track;
    ASSERT_TRUE(series_name(s, &event));
    ASSERT_TRUE(series_name(s, &track));
    // A track the track list holds: a folder with its height field.
    EXPECT_TRUE(member_exists("@" + track + "/terrain.hf")) << track;
    tracks.insert(track);
    int minutes = -1, laps = -1;
    ASSERT_EQ(stream_scanf(s, "%d %d", &minutes, &laps), 2);
    EXPECT_TRUE(minutes > 0 || laps > 0);
    int moto[40], round[40];
    for (int &p : moto) ASSERT_EQ(stream_scanf(s, "%d", &p), 1);
    for (int &p : round) ASSERT_EQ(stream_scanf(s, "%d", &p), 1);
    // Better places earn more.
    for (int i = 1; i < 40; i++) EXPECT_LE(moto[i], moto[i - 1]);
    EXPECT_GT(moto[0], moto[robots]);
    motos++;
    if (round[0] != 0) {
      round_motos.push_back(motos);
      motos = 0;
    }
  }
  EXPECT_EQ(motos, 0) << "the last event ends a round";
  int dummy;
  EXPECT_NE(stream_scanf(s, "%d", &dummy), 1);
  stream_close(s);
  EXPECT_EQ(tracks.size(), 3u);
  EXPECT_GT(round_motos.size(), 8u);
  bool two = false, three = false;
  for (int m : round_motos) {
    EXPECT_TRUE(m == 2 || m == 3) << m;
    two = two || m == 2;
    three = three || m == 3;
  }
  EXPECT_TRUE(two && three);
}

// The points series' own reader takes the championship whole against the
// track list: its events on the three tracks, more than 8 rounds, the last
// event ending one.
TEST_F(DataSet, ChampionshipLoadsThroughTheSeriesReader) {
  track_list_build();
  Series series;
  ASSERT_EQ(series_read(&series, "championship.series", track_dirs, track_count), 1);
  EXPECT_STREQ(series.name, "Rutvale Championship");
  EXPECT_GE(series.robot_count, 8);
  std::set<int> tracks;
  int rounds = 0;
  for (int e = 0; e < series.event_count; e++) {
    const SeriesEvent &event = series.events[e];
    ASSERT_GE(event.track, 0);
    ASSERT_LT(event.track, track_count);
    tracks.insert(event.track);
    rounds += event.round_points[0] != 0;
    EXPECT_GT(event.moto_points[0], 0);
  }
  EXPECT_EQ(tracks.size(), 3u);
  EXPECT_GT(rounds, 8);
  ASSERT_GT(series.event_count, 0);
  EXPECT_NE(series.events[series.event_count - 1].round_points[0], 0);
  free(series.events);
  free(series.standings_path);
}

}  // namespace
