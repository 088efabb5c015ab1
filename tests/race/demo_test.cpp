// Replay files: a race recorded by the headless runner and read by a
// decoder of the tests' own (header, roster, size, positions); the same
// race played back frame for frame; headers and records that must be
// refused or end cleanly; and the time trial's ghost kept safe.
#include "race/demo.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/file.h"
#include "bike/bike.h"
#include "bike/physics.h"
#include "bike/state_frame.h"
#include "game/command_line.h"
#include "game/track_list.h"
#include "net/net.h"
#include "race/race.h"

namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------------------
// A small JSON reader for the runner's and the decoder's output.
// ---------------------------------------------------------------------------

struct Json {
  enum Kind { NUL, NUM, STR, ARR, OBJ, BOOL } kind = NUL;
  double num = 0;
  std::string str;
  std::vector<Json> arr;
  std::map<std::string, Json> obj;
  const Json &operator[](const std::string &k) const {
    static Json none;
    auto it = obj.find(k);
    return it == obj.end() ? none : it->second;
  }
  const Json &operator[](size_t i) const {
    static Json none;
    return i < arr.size() ? arr[i] : none;
  }
};

struct JsonParser {
  const std::string &s;
  size_t i = 0;
  void ws() {
    while (i < s.size() && isspace((unsigned char)s[i])) i++;
  }
  std::string string_body() {
    std::string out;
    for (i++; i < s.size() && s[i] != '"'; i++) {
      if (s[i] == '\\' && i + 1 < s.size()) {
        char c = s[++i];
        if (c == 'n') out += '\n';
        else if (c == 'r') out += '\r';
        else if (c == 't') out += '\t';
        else if (c == 'u') {
          out += (char)std::strtol(s.substr(i + 1, 4).c_str(), nullptr, 16);
          i += 4;
        } else out += c;
      } else {
        out += s[i];
      }
    }
    i++;
    return out;
  }
  Json value() {
    ws();
    Json v;
    if (i >= s.size()) return v;
    char c = s[i];
    if (c == '{') {
      v.kind = Json::OBJ;
      i++;
      ws();
      while (i < s.size() && s[i] != '}') {
        ws();
        std::string k = string_body();
        ws();
        i++;  // ':'
        v.obj[k] = value();
        ws();
        if (s[i] == ',') i++;
        ws();
      }
      i++;
    } else if (c == '[') {
      v.kind = Json::ARR;
      i++;
      ws();
      while (i < s.size() && s[i] != ']') {
        v.arr.push_back(value());
        ws();
        if (s[i] == ',') i++;
        ws();
      }
      i++;
    } else if (c == '"') {
      v.kind = Json::STR;
      v.str = string_body();
    } else if (s.compare(i, 4, "true") == 0 || s.compare(i, 5, "false") == 0) {
      v.kind = Json::BOOL;
      v.num = s[i] == 't';
      i += s[i] == 't' ? 4 : 5;
    } else if (s.compare(i, 4, "null") == 0) {
      i += 4;
    } else {
      v.kind = Json::NUM;
      char *end;
      v.num = std::strtod(s.c_str() + i, &end);
      i = end - s.c_str();
    }
    return v;
  }
};

Json json_parse(const std::string &text) {
  JsonParser p{text};
  return p.value();
}

// ---------------------------------------------------------------------------
// Running the runner and the decoder
// ---------------------------------------------------------------------------

// A folder of this process's own, removed when the tests end.
std::string scratch_dir() {
  struct Scratch {
    std::string dir;
    ~Scratch() {
      std::error_code ignored;
      if (!dir.empty()) fs::remove_all(dir, ignored);
    }
  };
  static Scratch scratch;
  if (scratch.dir.empty()) {
    scratch.dir = std::string(RUTVALE_BINARY_DIR) + "/demo-test-" + std::to_string(getpid());
    fs::create_directories(scratch.dir);
  }
  return scratch.dir;
}

struct RunResult {
  int status = -1;
  std::string out;
};

// A command with the home folder given, its standard output and exit code.
RunResult run(const std::string &home, const std::string &args) {
  std::string cmd = "XDG_DATA_HOME='" + home + "' ZK_HOME='" RUTVALE_GAME_DIR "' ASAN_OPTIONS=detect_leaks=0 " + args;
  RunResult r;
  FILE *p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  int status = pclose(p);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

RunResult runner(const std::string &home, const std::string &args) {
  return run(home, std::string(RUTVALE_RACE_RUNNER) + " " + args + " 2>/dev/null");
}

Json decode(const std::string &file, double extent, double floor) {
  char tail[128];
  snprintf(tail, sizeof tail, " %.9g %.9g", extent, floor);
  RunResult r = run("/nonexistent", "python3 " RUTVALE_SOURCE_DIR "/tests/race/zkdemo_decode.py '" +
                                  file + "'" + tail);
  EXPECT_EQ(r.status, 0) << r.out;
  return json_parse(r.out);
}

std::string slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_file(const std::string &path, const std::string &bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// The recorded race every test of the suite reads: a rider and two
// computer riders ridden through the first gates.
struct Recording {
  std::string home, file, live_frames, live_bodies;
  Json summary;
};

const Recording &recording() {
  static Recording rec;
  if (rec.file.empty()) {
    rec.home = scratch_dir() + "/home-record";
    rec.file = scratch_dir() + "/race.zkdemo";
    rec.live_frames = scratch_dir() + "/live.frames";
    rec.live_bodies = scratch_dir() + "/live.bodies";
    RunResult r = runner(rec.home, "--lineup hcc --drive gates --ticks 3300 --record '" + rec.file +
                                 "' --frames '" + rec.live_frames + "' --bodies '" + rec.live_bodies + "'");
    EXPECT_EQ(r.status, 0);
    rec.summary = json_parse(r.out);
  }
  return rec;
}

class DemoFiles : public ::testing::Test {};

TEST_F(DemoFiles, ARecordedRaceReadsBackThroughAnIndependentDecoder) {
  const Recording &rec = recording();
  const Json &s = rec.summary;
  ASSERT_EQ(s["riders"].arr.size(), 3u);
  EXPECT_TRUE(fs::exists(rec.home + "/Rutvale/demos/default.zkdemo")) << "every race records";
  double extent = s["extent"].num, floor = s["floor"].num;
  Json d = decode(rec.file, extent, floor);
  EXPECT_EQ(d["version"].num, 5);
  EXPECT_EQ(d["riders"].num, 3);
  EXPECT_EQ(d["duration"].num, 0);
  EXPECT_EQ(d["laps"].num, 1);
  EXPECT_EQ(d["start"].num, s["gate_drop_tick"].num);
  EXPECT_EQ(d["track"].str, "rabbithill");
  // One record per rider per tick, from the grid's tick on.
  EXPECT_EQ(d["left_over"].num, 0);
  EXPECT_EQ(d["ticks"].num, s["ticks"].num + 1);
  EXPECT_EQ((double)fs::file_size(rec.file), d["header_size"].num + d["ticks"].num * 3 * 39);
  double quantum = extent / (1 << 24) * 2;
  for (size_t k = 0; k < 3; k++) {
    const Json &r = s["riders"][k];
    const Json &look = d["roster"][k];
    EXPECT_EQ(look["bike"].str, r["bike"].str);
    EXPECT_EQ(look["number"].str, r["number"].str.substr(0, 3));
    EXPECT_EQ(look["wheels"].str.rfind("@", 0), 0u) << look["wheels"].str;
    EXPECT_NEAR(d["first"][k][0].num, r["grid"][0].num, 2e-3 + quantum);
    EXPECT_NEAR(d["first"][k][2].num, r["grid"][1].num, 2e-3 + quantum);
    for (int a = 0; a < 3; a++) EXPECT_NEAR(d["last"][k][a].num, r["final"][a].num, 1e-3 + quantum);
    // The riders left the grid: the recording follows the race.
    double moved = std::hypot(d["last"][k][0].num - d["first"][k][0].num,
                              d["last"][k][2].num - d["first"][k][2].num);
    EXPECT_GT(moved, 30) << "rider " << k;
  }
}

TEST_F(DemoFiles, PlaybackRepeatsTheRecordedRaceTickForTick) {
  const Recording &rec = recording();
  std::string played = scratch_dir() + "/play.frames";
  RunResult r = runner(scratch_dir() + "/home-play", "--play '" + rec.file + "' --frames '" + played + "'");
  ASSERT_EQ(r.status, 0);
  Json s = json_parse(r.out);
  std::string live = slurp(rec.live_frames), back = slurp(played);
  // Playback runs one step past the last record, to time what it holds.
  ASSERT_EQ(back.size(), live.size() + 3 * 39);
  int ticks = (int)(live.size() / (3 * 39)), mismatched = 0;
  for (int t = 0; t < ticks; t++)
    for (int k = 0; k < 3; k++) {
      const char *a = live.data() + (t * 3 + k) * 39, *b = back.data() + (t * 3 + k) * 39;
      // Pose, wheels and gear; the dab bit follows the replayed foot.
      if (memcmp(a, b, 36) != 0 || ((a[36] ^ b[36]) & 0xF7) != 0 || memcmp(a + 37, b + 37, 2))
        if (mismatched++ < 5) ADD_FAILURE() << "tick " << t << " rider " << k;
    }
  EXPECT_EQ(mismatched, 0);
  for (size_t k = 0; k < 3; k++) {
    const Json &was = rec.summary["riders"][k], &now = s["riders"][k];
    EXPECT_EQ(now["kind"].str, "remote");
    EXPECT_EQ(now["bike"].str, was["bike"].str);
    ASSERT_EQ(now["gate_ticks"].arr.size(), was["gate_ticks"].arr.size()) << "rider " << k;
    ASSERT_GT(was["gate_ticks"].arr.size(), 0u);
    for (size_t g = 0; g < was["gate_ticks"].arr.size(); g++)
      EXPECT_NEAR(now["gate_ticks"][g].num, was["gate_ticks"][g].num, 1) << "rider " << k;
  }
}

TEST_F(DemoFiles, ATruncatedReplayPlaysToItsLastWholeTick) {
  const Recording &rec = recording();
  Json d = decode(rec.file, rec.summary["extent"].num, rec.summary["floor"].num);
  std::string bytes = slurp(rec.file);
  size_t header = (size_t)d["header_size"].num;
  struct Case {
    const char *name;
    size_t keep;
    int ticks;  // steps played after the grid's tick
  } cases[] = {
      {"mid record", header + 100 * 3 * 39 + 50, 100},
      {"header only", header, 0},
      {"one tick", header + 3 * 39, 1},
  };
  for (const Case &c : cases) {
    std::string cut = scratch_dir() + "/cut.zkdemo";
    write_file(cut, bytes.substr(0, c.keep));
    RunResult r = runner(scratch_dir() + "/home-play", "--play '" + cut + "'");
    ASSERT_EQ(r.status, 0) << c.name;
    EXPECT_EQ(json_parse(r.out)["ticks"].num, c.ticks) << c.name;
  }
  write_file(scratch_dir() + "/empty.zkdemo", "");
  EXPECT_EQ(runner(scratch_dir() + "/home-play", "--play '" + scratch_dir() + "/empty.zkdemo'").status,
            2);
}

// Playback puts every body of every bike where the live race had it: the
// frame, both wheels, both fork halves, the swingarm and the rider, in
// place and turned the same way, up to what a packed state keeps.
TEST_F(DemoFiles, PlaybackPutsAllSevenBodiesWhereTheRaceHadThem) {
  const Recording &rec = recording();
  std::string played = scratch_dir() + "/play.bodies";
  RunResult r = runner(scratch_dir() + "/home-bodies", "--play '" + rec.file + "' --bodies '" + played + "'");
  ASSERT_EQ(r.status, 0);
  std::string live = slurp(rec.live_bodies), back = slurp(played);
  const size_t tick_bytes = 3 * 7 * 7 * sizeof(float);
  ASSERT_EQ(back.size(), live.size() + tick_bytes);
  size_t ticks = live.size() / tick_bytes;
  ASSERT_GT(ticks, 3000u);
  const char *names[7] = {"frame", "front wheel", "rear wheel", "fork upper", "fork lower", "swingarm", "rider"};
  double worst_place[7] = {}, worst_turn[7] = {};
  for (size_t t = 0; t < ticks; t++)
    for (int k = 0; k < 3; k++)
      for (int b = 0; b < 7; b++) {
        float a[7], c[7];
        size_t at = t * tick_bytes + (size_t)(k * 7 + b) * sizeof a;
        memcpy(a, live.data() + at, sizeof a);
        memcpy(c, back.data() + at, sizeof c);
        double place = std::sqrt((a[0] - c[0]) * (a[0] - c[0]) + (a[1] - c[1]) * (a[1] - c[1]) +
                                 (a[2] - c[2]) * (a[2] - c[2]));
        // The angle between the two orientations.
        double dot = std::fabs(a[3] * c[3] + a[4] * c[4] + a[5] * c[5] + a[6] * c[6]);
        double turn = 2 * std::acos(std::min(1.0, dot));
        worst_place[b] = std::max(worst_place[b], place);
        worst_turn[b] = std::max(worst_turn[b], turn);
      }
  for (int b = 0; b < 7; b++) {
    // Wheels spin about their axles faster than a packed state follows,
    // and the front wheel and lower fork come from the packed fork travel.
    bool wheel = b == 1 || b == 2;
    EXPECT_LT(worst_place[b], b == 1 || b == 4 ? 0.15 : 0.05) << names[b];
    // The bars' angle is packed more coarsely than the frame's turn.
    bool fork = b == 3 || b == 4;
    if (!wheel) {
      EXPECT_LT(worst_turn[b], fork ? 0.08 : 0.02) << names[b];
    }
  }
}

// A gate crossed in the recording's last frame is timed in playback as it
// was live: the step after a frame reads it times its crossings.
TEST_F(DemoFiles, ACrossingInTheLastFrameIsTimed) {
  const Recording &rec = recording();
  Json d = decode(rec.file, rec.summary["extent"].num, rec.summary["floor"].num);
  const Json &gates = rec.summary["riders"][0]["gate_ticks"];
  ASSERT_GT(gates.arr.size(), 1u);
  // Live, the crossing at tick T is the pose frame T + 1 holds.
  int crossing = (int)gates[1].num;
  std::string cut = scratch_dir() + "/last-frame.zkdemo";
  write_file(cut, slurp(rec.file).substr(0, (size_t)d["header_size"].num + (crossing + 2) * 3 * 39));
  RunResult r = runner(scratch_dir() + "/home-play", "--play '" + cut + "'");
  ASSERT_EQ(r.status, 0);
  Json summary = json_parse(r.out);
  const Json &played = summary["riders"][0]["gate_ticks"];
  ASSERT_EQ(played.arr.size(), 2u);
  EXPECT_NEAR(played[1].num, crossing, 1);
}

// A rider line without a bike name: that rider rides the fallback bike and
// every rider after it still gets its own records.
TEST_F(DemoFiles, ARiderWithoutABikeNameKeepsEveryoneOnTheirOwnBike) {
  const Recording &rec = recording();
  std::string bytes = slurp(rec.file);
  size_t track_end = bytes.find('\n', bytes.find('\n') + 1);
  size_t bar = bytes.find('|', track_end);
  ASSERT_NE(bar, std::string::npos);
  bytes.erase(track_end + 1, bar - track_end - 1);
  std::string blank = scratch_dir() + "/no-bike.zkdemo", played = scratch_dir() + "/no-bike.frames";
  write_file(blank, bytes);
  RunResult r = runner(scratch_dir() + "/home-play", "--play '" + blank + "' --frames '" + played + "'");
  ASSERT_EQ(r.status, 0);
  Json s = json_parse(r.out);
  ASSERT_EQ(s["riders"].arr.size(), 3u);
  EXPECT_FALSE(s["riders"][0]["bike"].str.empty());
  for (size_t k = 1; k < 3; k++) EXPECT_EQ(s["riders"][k]["bike"].str, rec.summary["riders"][k]["bike"].str);
  std::string live = slurp(rec.live_frames), back = slurp(played);
  ASSERT_GE(back.size(), live.size());
  int mismatched = 0;
  for (size_t t = 0; t < live.size() / (3 * 39); t++)
    for (int k = 1; k < 3; k++)
      if (memcmp(live.data() + (t * 3 + k) * 39, back.data() + (t * 3 + k) * 39, 36) != 0) mismatched++;
  EXPECT_EQ(mismatched, 0);
}

// ---------------------------------------------------------------------------
// Headers, read in this process
// ---------------------------------------------------------------------------

class DemoHeader : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("ZK_HOME", RUTVALE_GAME_DIR, 1);
    file_reset_for_tests();
    track_list_build();
  }
  void TearDown() override { demo_play_close(); }
  int open(const std::string &bytes) {
    std::string path = scratch_dir() + "/header.zkdemo";
    write_file(path, bytes);
    return demo_play_open(path.c_str());
  }
};

const std::string FRAME(39, '\x40');

TEST_F(DemoHeader, RefusesWhatCannotBeARaceOfOurs) {
  struct Case {
    const char *name;
    std::string bytes;
  } cases[] = {
      {"empty file", ""},
      {"not a replay", "PK05 1 0 1 10\nrabbithill\nb||||\n1\n"},
      {"version 6", "ZK06 1 0 1 10\nrabbithill\nb||||\n1\n"},
      {"two values", "ZK05 1\nrabbithill\n"},
      {"41 riders", "ZK05 41 0 1 10\nrabbithill\n"},
      {"negative riders", "ZK05 -1 0 1 10\nrabbithill\n"},
      {"a path for a track", "ZK05 0 0 1 10\n../x\n"},
      {"a track not installed", "ZK05 0 0 1 10\nnowhere\n"},
      {"absolute track", "ZK05 0 0 1 10\n/tmp\n"},
      {"track line cut", "ZK05 0 0 1 10\nrabbithill"},
      {"rider line cut", "ZK05 1 0 1 10\nrabbithill\ntr250(2009)|a|b"},
      {"number line missing", "ZK05 2 0 1 10\nrabbithill\nb||||\n1\nc||||\n"},
      {"overlong header line", "ZK05 0 0 1 10" + std::string(2000, ' ') + "\nrabbithill\n"},
      {"gate drop before the start", "ZK05 0 0 1 -2147483648\nrabbithill\n"},
      {"gate drop past ten minutes", "ZK05 0 0 1 76801\nrabbithill\n"},
      {"negative length", "ZK05 0 -1 1 10\nrabbithill\n"},
      {"no laps and no length", "ZK05 0 0 0 10\nrabbithill\n"},
      {"1001 laps", "ZK05 0 0 1001 10\nrabbithill\n"},
      {"negative laps", "ZK05 0 600 -1 10\nrabbithill\n"},
  };
  for (const Case &c : cases) {
    race_start_tick = 77;
    EXPECT_EQ(open(c.bytes), 0) << c.name;
    EXPECT_FALSE(demo_play_is_open()) << c.name;
    EXPECT_EQ(demo_play_riders, 0) << c.name;
    EXPECT_EQ(demo_track_dir, nullptr) << c.name;
    EXPECT_EQ(race_start_tick, 77) << c.name;
  }
  EXPECT_EQ(demo_play_open((scratch_dir() + "/no-such.zkdemo").c_str()), 0);
}

TEST_F(DemoHeader, ShortFormsAndFieldsRead) {
  race_laps = 9;
  ASSERT_EQ(open("ZK5 2 0 3\nrabbithill\ntr250(2009)\n12345\nkx125|@r.png||@w.png|@h.png\n7\n" +
                 FRAME + FRAME + FRAME),
            1);
  EXPECT_EQ(demo_play_version, 5);
  EXPECT_EQ(demo_play_riders, 2);
  EXPECT_EQ(race_start_tick, DEMO_DEFAULT_START_TICK);
  EXPECT_EQ(race_laps, 3);
  EXPECT_STREQ(demo_track_dir, "rabbithill");
  DemoRider d{};
  ASSERT_TRUE(demo_play_rider(0, &d));
  EXPECT_STREQ(d.bike, "tr250(2009)");
  EXPECT_STREQ(d.number, "123");
  EXPECT_EQ(d.rider_texture, nullptr);
  EXPECT_EQ(d.head_texture, nullptr);
  EXPECT_EQ(d.bike_texture, nullptr);
  EXPECT_EQ(d.wheel_texture, nullptr);
  ASSERT_TRUE(demo_play_rider(1, &d));
  EXPECT_STREQ(d.rider_texture, "@r.png");
  EXPECT_EQ(d.bike_texture, nullptr);
  EXPECT_STREQ(d.wheel_texture, "@w.png");
  EXPECT_STREQ(d.head_texture, "@h.png");
  EXPECT_FALSE(demo_play_rider(2, &d));
  // One whole tick and a half: the real length counts, not a guess.
  EXPECT_EQ(demo_play_tick_count(), 1);
  unsigned char buf[39];
  EXPECT_EQ(demo_play_read(buf, 39), 39);
  EXPECT_EQ(demo_play_read(buf, 39), 39);
  EXPECT_EQ(demo_play_read(buf, 39), 39);
  EXPECT_EQ(demo_play_read(buf, 39), 0);

  // The far ends of what a race can be: ten minutes of waiting and a
  // timed race with no laps after the clock; practice's 1000 laps.
  ASSERT_EQ(open("ZK05 0 76800 0 76800\nrabbithill\n"), 1);
  EXPECT_EQ(race_start_tick, 76800);
  EXPECT_EQ(race_laps, 0);
  ASSERT_EQ(open("ZK05 0 0 1000 0\nrabbithill\n"), 1);
  EXPECT_EQ(race_start_tick, 0);
  EXPECT_EQ(race_laps, 1000);

  // Lines ended by CR LF lose the CR; a rider without a bike name keeps
  // its place in the roster.
  ASSERT_EQ(open("ZK05 2 0 1 10\r\nrabbithill\r\n|@r.png|||\r\n7\r\nkx125||||@h.png\r\n8\r\n"), 1);
  ASSERT_TRUE(demo_play_rider(0, &d));
  EXPECT_EQ(d.bike, nullptr);
  EXPECT_STREQ(d.rider_texture, "@r.png");
  EXPECT_EQ(d.head_texture, nullptr);
  EXPECT_STREQ(d.number, "7");
  ASSERT_TRUE(demo_play_rider(1, &d));
  EXPECT_STREQ(d.bike, "kx125");
  EXPECT_STREQ(d.head_texture, "@h.png");
  EXPECT_STREQ(d.number, "8");

  // Three values: the laps stay the race's.
  race_laps = 9;
  ASSERT_EQ(open("ZK4 0 640\nrabbithill\n"), 1);
  EXPECT_EQ(demo_play_version, 4);
  EXPECT_EQ(race_duration, 640);
  EXPECT_EQ(race_laps, 9);
}

TEST(DemoName, OnlyPlainNamesAreKept) {
  const char *refused[] = {"", "../x", "a/b", "..", ".", "a\\b"};
  for (const char *n : refused) {
    EXPECT_EQ(demo_set_name(n), 0) << n;
    EXPECT_STREQ(demo_name, "");
  }
  EXPECT_EQ(demo_set_name("best.zkdemo"), 1);
  EXPECT_STREQ(demo_name, "best.zkdemo");
  demo_name[0] = 0;
}

// The recording of a race with no rider: the header alone, named or not.
TEST(DemoRecord, NamedRecordingsAndOnesThatCannotBeOpened) {
  std::string xdg = scratch_dir() + "/home-name";
  setenv("XDG_DATA_HOME", xdg.c_str(), 1);
  // A write the home folder refuses goes on to the second data folder:
  // this one can never be made.
  write_file(scratch_dir() + "/plain", "x");
  const char *zk = getenv("ZK_HOME");
  std::string saved_zk = zk ? zk : "";
  setenv("ZK_HOME", (scratch_dir() + "/plain/zk").c_str(), 1);
  file_reset_for_tests();
  std::string demos = xdg + "/Rutvale/demos/";
  const char *saved_track = track_dir;
  track_dir = "rabbithill";
  race_duration = 0;
  race_laps = 3;
  race_start_tick = 1800;

  demo_record_start();
  ASSERT_NE(demo_record_file, nullptr);
  demo_record_frame();
  demo_record_stop();
  EXPECT_EQ(slurp(demos + "default.zkdemo"), "ZK05 0 0 3 1800\nrabbithill\n");
  EXPECT_EQ(demo_recorded_ticks, 1);

  // A name given meanwhile is applied when the recording ends.
  demo_record_start();
  ASSERT_TRUE(demo_set_name("mine.zkdemo"));
  demo_record_stop();
  EXPECT_TRUE(fs::exists(demos + "mine.zkdemo"));
  EXPECT_FALSE(fs::exists(demos + "default.zkdemo"));
  EXPECT_STREQ(demo_name, "");

  // Where the file cannot be made the player is told.
  fs::create_directories(demos + "default.zkdemo");
  int from = console_next;
  demo_record_start();
  EXPECT_EQ(demo_record_file, nullptr);
  bool said = false;
  for (int i = from; i != console_next; i = (i + 1) % CONSOLE_LINES)
    said = said || strstr(console_lines[i], "Can't record the replay 'demos/default.zkdemo'");
  EXPECT_TRUE(said);
  demo_record_frame();  // nothing to write to: no harm

  track_dir = saved_track;
  unsetenv("XDG_DATA_HOME");
  if (zk) setenv("ZK_HOME", saved_zk.c_str(), 1);
  else unsetenv("ZK_HOME");
  file_reset_for_tests();
}

// Online the states are written 127 ticks late, from the snapshot rings.
TEST(DemoRecord, OnlineRecordsFromTheRingsLate) {
  std::string xdg = scratch_dir() + "/home-online";
  setenv("XDG_DATA_HOME", xdg.c_str(), 1);
  setenv("ZK_HOME", RUTVALE_GAME_DIR, 1);
  file_reset_for_tests();
  physics_create_world();
  Rider *r = bike_create("tr250(2009)", 2, "5", nullptr, nullptr, nullptr, nullptr);
  rider_table[2] = r;
  rider_kinds[2] = RIDER_KIND_REMOTE;
  const char *saved_track = track_dir;
  track_dir = "rabbithill";
  int saved_socket = net_socket, saved_slot = net_rider_slot;
  net_socket = 1000;  // no real socket: only the recorder looks
  net_rider_slot = MAX_RIDERS;
  snapshot_reset();
  demo_record_start();
  ASSERT_NE(demo_record_file, nullptr);
  unsigned char frame[FRAME_SIZE_V5];
  frame_pack(r, frame);
  for (race_tick = 0; race_tick <= 200; race_tick++) {
    frame[0] = (unsigned char)race_tick;
    snapshot_append(2, race_tick, frame);
    demo_record_frame();
  }
  demo_record_stop();
  net_socket = saved_socket;
  net_rider_slot = saved_slot;
  race_tick = 0;

  std::string bytes = slurp(xdg + "/Rutvale/demos/default.zkdemo");
  std::string header = "ZK05 1 " + std::to_string(race_duration) + " " + std::to_string(race_laps) +
                       " " + std::to_string(race_start_tick) + "\nrabbithill\n";
  ASSERT_EQ(bytes.rfind(header, 0), 0u) << bytes.substr(0, 80);
  size_t look = bytes.find('\n', header.size());
  size_t records = bytes.find('\n', look + 1) + 1;
  ASSERT_EQ(bytes.size() - records, (200 - 127 + 1) * 39u);
  for (int k = 0; k <= 200 - 127; k++) EXPECT_EQ((unsigned char)bytes[records + k * 39], k);

  rider_table[2] = nullptr;
  bike_free(r);
  track_dir = saved_track;
  unsetenv("XDG_DATA_HOME");
  file_reset_for_tests();
}

// ---------------------------------------------------------------------------
// Time trial
// ---------------------------------------------------------------------------

// One run of the time trial at a throttle; the ghost's bytes after it.
std::string time_trial(const std::string &home, const char *throttle, int ticks) {
  RunResult r = runner(home, std::string("--time-trial --drive gates --laps 10 --throttle ") + throttle +
                           " --ticks " + std::to_string(ticks));
  EXPECT_EQ(r.status, 0);
  return slurp(home + "/Rutvale/rabbithill/fastlap.zkdemo");
}

TEST_F(DemoFiles, TimeTrialGhostIsReplacedOnlyByAFasterLap) {
  std::string home = scratch_dir() + "/home-tt";
  std::string fast = home + "/Rutvale/rabbithill/fastlap.zkdemo";
  // The run-up to the first timed lap and one lap (on the player's set-up,
  // which the time trial's rider gets, and over the starting gates lying
  // flat as they do in a time trial, the lap itself takes about 11800
  // ticks at throttle 0.8 and 11500 at 0.65; at 0.7 the gate controller
  // falls once on the step-up and is slower than at 0.8): the first lap
  // becomes the ghost.
  constexpr int ONE_LAP = 19000;
  std::string first = time_trial(home, "0.8", ONE_LAP);
  ASSERT_FALSE(first.empty());
  Json g = decode(fast, 2048, 0);
  EXPECT_EQ(g["riders"].num, 1);
  EXPECT_EQ(g["left_over"].num, 0);
  EXPECT_GT(g["ticks"].num, 10000);
  EXPECT_FALSE(fs::exists(fast + ".tmp"));

  // A faster lap whose copy cannot be written keeps the old ghost whole.
  fs::create_directories(fast + ".tmp");
  EXPECT_EQ(time_trial(home, "0.65", ONE_LAP), first) << "a failed copy";
  fs::remove(fast + ".tmp");

  // An attempt cut short is no lap.
  EXPECT_EQ(time_trial(home, "0.65", 9000), first) << "an aborted attempt";

  // A faster lap replaces it; a slower one leaves it byte for byte.
  std::string faster = time_trial(home, "0.65", ONE_LAP);
  EXPECT_NE(faster, first);
  EXPECT_LT(faster.size(), first.size());
  EXPECT_EQ(time_trial(home, "0.8", ONE_LAP), faster) << "a slower lap";
}

// A ghost recorded with several riders, the first without a bike name: the
// ghost set-up gives that rider the fallback bike in its own slot, so every
// ghost after it plays its own rider's records.
TEST_F(DemoFiles, AGhostRiderWithoutABikeNameKeepsTheOtherGhostsOnTheirOwnRecords) {
  const Recording &rec = recording();
  Json d = decode(rec.file, rec.summary["extent"].num, rec.summary["floor"].num);
  std::string bytes = slurp(rec.file);
  size_t track_end = bytes.find('\n', bytes.find('\n') + 1);
  size_t bar = bytes.find('|', track_end);
  ASSERT_NE(bar, std::string::npos);
  bytes.erase(track_end + 1, bar - track_end - 1);
  size_t header = (size_t)d["header_size"].num - (bar - track_end - 1);
  std::string home = scratch_dir() + "/home-tt-ghosts";
  std::string fast = home + "/Rutvale/rabbithill/fastlap.zkdemo";
  fs::create_directories(home + "/Rutvale/rabbithill");
  write_file(fast, bytes);
  // The run-up to the lap line ends within seconds; the attempt that starts
  // there rides against this file's riders, and no lap is over yet when
  // they have played to their end.
  std::string played = scratch_dir() + "/tt-ghosts.frames";
  RunResult r = runner(home, "--time-trial --drive gates --laps 10 --throttle 0.7 --ticks 6000 --frames '" +
                                 played + "'");
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(slurp(fast), bytes);
  Json s = json_parse(r.out);
  ASSERT_EQ(s["riders"].arr.size(), 4u);
  EXPECT_EQ(s["riders"][0]["kind"].str, "human");
  EXPECT_FALSE(s["riders"][1]["bike"].str.empty());
  for (size_t k = 1; k < 3; k++) EXPECT_EQ(s["riders"][k + 1]["bike"].str, rec.summary["riders"][k]["bike"].str);

  // One record a tick (the grid's and every step's) until the run-up
  // ended, four from the step that ended it.
  std::string back = slurp(played);
  ASSERT_EQ(back.size() % 39, 0u);
  long records = (long)(back.size() / 39), steps = (long)s["ticks"].num;
  ASSERT_EQ((records - 1 - steps) % 3, 0);
  long after = (records - 1 - steps) / 3;
  long file_ticks = (long)((bytes.size() - header) / (3 * 39));
  ASSERT_GT(file_ticks, 1000);
  ASSERT_GT(after, file_ticks);
  const char *ghosts = back.data() + (1 + steps - after) * 39;
  const char *recorded = bytes.data() + header;
  int mismatched = 0;
  // The step after the set-up plays the ghost's first tick.
  for (long t = 0; t + 1 < after && t < file_ticks; t++)
    for (int k = 0; k < 3; k++) {
      const char *a = recorded + (t * 3 + k) * 39, *b = ghosts + ((t + 1) * 4 + 1 + k) * 39;
      if (memcmp(a, b, 36) != 0 || ((a[36] ^ b[36]) & 0xF7) != 0 || memcmp(a + 37, b + 37, 2))
        if (mismatched++ < 5) ADD_FAILURE() << "tick " << t << " ghost " << k;
    }
  EXPECT_EQ(mismatched, 0);
}

}  // namespace
