// Engine sound: pipe descriptions and their file names, the synthesis
// recorded through the readback device and judged by sox (levels, the
// firing fundamental, the two pipes' spectra, pan), and the refill that
// never writes where the voice plays.
#include <gtest/gtest.h>

#include <ode/ode.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "base/file.h"
#include "base/rand.h"
#include "bike/engine.h"
#include "bike/engine_sound.h"
#include "bike/rider.h"
#include "platform/grix.h"

namespace {

std::string scratch_dir(const char *name) {
  std::string dir = std::string(RUTVALE_BINARY_DIR) + "/test-scratch/" + name + "-" +
                    std::to_string(getpid());
  std::filesystem::create_directories(dir);
  return dir;
}

void write_file(const std::string &path, const std::string &text) {
  std::ofstream(path) << text;
}

// A rider record with only what the engine sound reads: the engine, the
// throttle, the engine kind, the bike texture and a frame body.
struct SoundRider {
  dWorldID world;
  Rider *rider;
  SoundRider(int two_stroke, float rpm, float throttle) {
    dInitODE();
    world = dWorldCreate();
    rider = (Rider *)calloc(1, sizeof(Rider));
    rider->model.engine_kind = two_stroke ? ENGINE_TWO_STROKE : ENGINE_FOUR_STROKE;
    for (int i = 0; i < BIKE_TORQUE_POINTS; i++) {
      rider->model.torque_closed[i] = 5;  // no misfires
      rider->model.torque_open[i] = 20;
    }
    rider->engine_speed = rpm / ENGINE_RPM_PER_RAD_S;
    rider->throttle = throttle;
    rider->bodies[BODY_FRAME] = dBodyCreate(world);
  }
  ~SoundRider() {
    free(rider);
    dWorldDestroy(world);
  }
  void place(float x, float y, float z) { dBodySetPosition(rider->bodies[BODY_FRAME], x, y, z); }
};

void listener_at(float x, float y, float z) {
  EngineListener l = {{x, y, z}, {0, 0, 0}, {1, 0, 0, 0, 1, 0, 0, 0, 1}};
  engine_listener = l;
}

// Records `seconds` of one engine through the readback device as the game
// does (88320 Hz, 690 frames a step, a refill every other step) into a raw
// file; `silent_steps` blocks are taken before the engine is set up.
std::string record(SoundRider &bike, const char *pipe_file, float seconds, const char *name,
                   int silent_steps = 0) {
  std::string path = scratch_dir("engine") + "/" + name + ".raw";
  FILE *out = fopen(path.c_str(), "wb");
  GrixSound *device = grix_sound_open_readback(nullptr, 88320, 690);
  EXPECT_NE(device, nullptr);
  engine_sound_device = device;
  for (int s = 0; s < silent_steps; s++) fwrite(grix_sound_readback(device), 1, 1380, out);
  EngineVoice *e = &engine_voices[0];
  engine_sound_init(e, bike.rider, pipe_file);
  int steps = (int)(seconds * 128);
  for (int s = 0; s < steps; s++) {
    if (s % 2 == 0) engine_sound_update(bike.rider, e, 0, 1.0f);
    fwrite(grix_sound_readback(device), 1, 1380, out);
  }
  fclose(out);
  grix_voice_free(e->voice);
  e->voice = nullptr;
  grix_sound_close(device);
  engine_sound_device = nullptr;
  return path;
}

std::string run(const std::string &command) {
  std::string text;
  FILE *p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return text;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
  pclose(p);
  return text;
}

bool have_sox() { return system("sox --version >/dev/null 2>&1") == 0; }

std::string sox_input(const std::string &raw) { return "sox -t u8 -r 88320 -c 2 '" + raw + "'"; }

// One value of "sox ... -n stat" ("RMS     amplitude" and the like).
double stat_value(const std::string &stat, const char *key) {
  size_t at = stat.find(key);
  if (at == std::string::npos) return NAN;
  at = stat.find(':', at);
  return atof(stat.c_str() + at + 1);
}

// The power spectrum of channel `channel` (1 left, 2 right) at 0.5 Hz
// resolution up to 1 kHz, summed over sox's DFT blocks.
std::map<double, double> spectrum(const std::string &raw, int channel) {
  std::string text = run(sox_input(raw) + " -n remix " + std::to_string(channel) +
                         " rate 2048 stat -freq");
  std::map<double, double> power;
  const char *p = text.c_str();
  while (*p) {
    double f, w;
    if (sscanf(p, "%lf %lf", &f, &w) == 2) power[f] += w;
    const char *nl = strchr(p, '\n');
    if (!nl) break;
    p = nl + 1;
  }
  return power;
}

double power_near(const std::map<double, double> &s, double f) {
  double best = 0;
  for (auto it = s.lower_bound(f - 1.0); it != s.end() && it->first <= f + 1.0; ++it)
    best = std::max(best, it->second);
  return best;
}

// The firing fundamental near `expected`: the frequency in 0.7..1.4 of it
// whose first six harmonics hold the most power.
double fundamental(const std::map<double, double> &s, double expected) {
  double best_f = 0, best = -1;
  for (double f = expected * 0.7; f <= expected * 1.4; f += 0.25) {
    double sum = 0;
    for (int k = 1; k <= 6; k++) sum += power_near(s, k * f);
    if (sum > best) {
      best = sum;
      best_f = f;
    }
  }
  return best_f;
}

double centroid(const std::map<double, double> &s) {
  double num = 0, den = 0;
  for (auto &[f, w] : s)
    if (f >= 10) num += f * w, den += w;
  return den > 0 ? num / den : 0;
}

class EngineSoundTest : public testing::Test {
 protected:
  void SetUp() override {
    rand15_seed(1);
    listener_at(0, 1, 3);
  }
};

}  // namespace

TEST_F(EngineSoundTest, HarmonicsFromPipeLines) {
  struct Case {
    float length, spread, gain;
    int first, last;
    int set_first, set_last;
    float tap_gain;
  } cases[] = {
      {3, 1, -0.5f, 4, 2, 4, 4, -0.5f},           // last below first: first only
      {3, 1, -0.5f, 0, 20, 0, 15, -0.5f / 16},    // last past 15
      {5.0f, 0.918f, -0.85f, 0, 15, 0, 15, -0.85f / 16},
  };
  for (const Case &c : cases) {
    PipeInfo p;
    memset(&p, 0, sizeof p);
    ASSERT_EQ(pipe_set_harmonics(&p, c.length, c.spread, c.gain, c.first, c.last), 1);
    for (int i = 0; i < PIPE_TAPS; i++) {
      bool set = i >= c.set_first && i <= c.set_last;
      EXPECT_FLOAT_EQ(p.tap_gains[i], set ? c.tap_gain : 0) << i;
      if (!set) {
        EXPECT_EQ(p.tap_offsets[i], 0) << i;
      }
    }
    // The first tap runs the full length there and back.
    EXPECT_EQ(p.tap_offsets[c.set_first],
              32768 - (int)(2 * c.length / 1140.63f * 44100)) << c.length;
  }
  // Taps of the spread pipe shorten toward the last harmonic; those whose
  // length would fall below nothing stay one sample behind.
  PipeInfo p;
  pipe_set_harmonics(&p, 5.0f, 0.918f, -0.85f, 0, 15);
  for (int i = 1; i < PIPE_TAPS; i++) {
    EXPECT_GE(p.tap_offsets[i], p.tap_offsets[i - 1]);
    EXPECT_LE(p.tap_offsets[i], 32767);
  }
  EXPECT_GT(p.tap_offsets[1], p.tap_offsets[0]);
}

// Lengths whose delay would leave the ring, and values that are not
// numbers, never put a tap outside it.
TEST_F(EngineSoundTest, PipeLengthsStayInsideTheRing) {
  struct Case {
    float length;
    int delay;
  } cases[] = {{1000, 32767}, {-4, 1}, {0, 1}, {0.005f, 1}, {1e30f, 32767}};
  for (const Case &c : cases) {
    PipeInfo p;
    memset(&p, 0, sizeof p);
    ASSERT_EQ(pipe_set_harmonics(&p, c.length, c.length, -0.5f, 3, 3), 1);
    EXPECT_EQ(p.tap_offsets[3], 32768 - c.delay) << c.length;
  }
  PipeInfo p;
  memset(&p, 0, sizeof p);
  EXPECT_EQ(pipe_set_harmonics(&p, NAN, 1, -0.5f, 0, 15), 0);
  EXPECT_EQ(pipe_set_harmonics(&p, 2, INFINITY, -0.5f, 0, 15), 0);
  EXPECT_EQ(pipe_set_harmonics(&p, 2, 1, NAN, 0, 15), 0);
  for (int i = 0; i < PIPE_TAPS; i++) EXPECT_EQ(p.tap_gains[i], 0);

  // Taps whose gains sum to one or more feed the ring back without end:
  // refused, whether one line asks for it or it adds to the taps there.
  EXPECT_EQ(pipe_set_harmonics(&p, 1, 0, 3.4e38f, 0, 0), 0);
  EXPECT_EQ(pipe_set_harmonics(&p, 5, 0.9f, 99, 0, 15), 0);
  EXPECT_EQ(pipe_set_harmonics(&p, 5, 0.9f, -1, 0, 15), 0);
  for (int i = 0; i < PIPE_TAPS; i++) EXPECT_EQ(p.tap_gains[i], 0);
  ASSERT_EQ(pipe_set_harmonics(&p, 5, 0.9f, -0.6f, 0, 7), 1);
  EXPECT_EQ(pipe_set_harmonics(&p, 3, 0.9f, 0.6f, 8, 15), 0);
  for (int i = 8; i < PIPE_TAPS; i++) EXPECT_EQ(p.tap_gains[i], 0);
  EXPECT_EQ(pipe_set_harmonics(&p, 3, 0.9f, 0.35f, 8, 15), 1);
  memset(&p, 0, sizeof p);

  // The same from a file: the bad line is refused, the good one applied.
  std::string dir = scratch_dir("pipes");
  write_file(dir + "/odd.pipeinfo", "pipe nan 1 -0.5\npipe 9000 1 -0.25 2 2 # far too long\n");
  memset(&p, 0, sizeof p);
  ASSERT_EQ(pipe_read_file(&p, (dir + "/odd.pipeinfo").c_str()), 1);
  EXPECT_EQ(p.tap_offsets[2], 1);
  EXPECT_FLOAT_EQ(p.tap_gains[2], -0.25f);
  for (int i = 0; i < PIPE_TAPS; i++)
    if (i != 2) {
      EXPECT_EQ(p.tap_gains[i], 0) << i;
    }
}

// The pipe file goes by the bike texture's name, shortened at each '-',
// then the engine kind's default; a file without pipe lines is pure pulses.
// The name comes from replays and servers too: one that is not a data name
// inside the data gives the default, whatever file it would reach.
TEST_F(EngineSoundTest, PipeFileByTextureName) {
  std::string saved_home = getenv("XDG_DATA_HOME") ? getenv("XDG_DATA_HOME") : "";
  std::string home = scratch_dir("names_home");
  setenv("XDG_DATA_HOME", home.c_str(), 1);
  file_reset_for_tests();
  std::string dir = home + "/Rutvale/names";
  std::filesystem::create_directories(dir);
  write_file(dir + "/x.pipeinfo", "# just a comment\n");
  write_file(dir + "/y-red.pipeinfo", "pipe 3 1 -0.5 4 2\n");
  struct Case {
    std::string texture;
    int silent;     // every tap silent (x.pipeinfo)
    int only_four;  // only harmonic 4 (y-red.pipeinfo)
  } cases[] = {
      {"@names/x-blue.png", 1, 0},
      {"!@names/x-blue-2.png", 1, 0},
      {"@names/y-red-2.png", 0, 1},
      {"@names/z-red.png", 0, 0},  // nothing of its own: default pipe kept
      {dir + "/x-blue.png", 0, 0},  // a path of its own
      {"@names/../names/x-blue.png", 0, 0},
      {"@/" + dir + "/x-blue.png", 0, 0},
  };
  SoundRider bike(0, 6000, 1);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.texture);
    EngineVoice *e = &engine_voices[1];
    engine_sound_init(e, bike.rider, c.texture.c_str());
    EXPECT_EQ(e->voice, nullptr);  // no device open
    EXPECT_EQ(e->write_index, 11025);
    EXPECT_EQ(e->firing_rate, 10);
    EXPECT_EQ(e->pipe.waveform, engine_waveform(0));
    int nonzero = 0;
    for (int i = 0; i < PIPE_TAPS; i++) nonzero += e->pipe.tap_gains[i] != 0;
    if (c.silent) {
      EXPECT_EQ(nonzero, 0);
    }
    if (c.only_four) {
      EXPECT_EQ(nonzero, 1);
      EXPECT_FLOAT_EQ(e->pipe.tap_gains[4], -0.5f);
      EXPECT_EQ(e->pipe.tap_offsets[4], 32768 - (int)(2 * 3 / 1140.63f * 44100));
    }
    if (!c.silent && !c.only_four) {
      EXPECT_EQ(0, memcmp(e->pipe.tap_offsets, pipe_default_four_stroke.tap_offsets,
                          sizeof e->pipe.tap_offsets));
      EXPECT_EQ(0, memcmp(e->pipe.tap_gains, pipe_default_four_stroke.tap_gains,
                          sizeof e->pipe.tap_gains));
    }
  }
  setenv("XDG_DATA_HOME", saved_home.c_str(), 1);
  file_reset_for_tests();
}

// A sample that is no number (a pipe damaged in memory, say) comes out as
// silence, and the ring it feeds back from stays finite.
TEST_F(EngineSoundTest, ASampleThatIsNotANumberIsSilence) {
  SoundRider bike(0, 6000, 1);
  GrixSound *device = grix_sound_open_readback(nullptr, 88320, 690);
  ASSERT_NE(device, nullptr);
  engine_sound_device = device;
  EngineVoice *e = &engine_voices[0];
  engine_sound_init(e, bike.rider, nullptr);
  ASSERT_NE(e->voice, nullptr);
  e->pipe.tap_gains[0] = NAN;
  e->write_index = 1;  // a whole lead made at once
  engine_sound_update(bike.rider, e, 0, 1.0f);
  int lost = 0;
  for (float v : e->ring) lost += !std::isfinite(v);
  EXPECT_EQ(lost, 0);
  grix_sound_readback(device);
  grix_voice_free(e->voice);
  e->voice = nullptr;
  grix_sound_close(device);
  engine_sound_device = nullptr;
}

// Silence before any engine; then the firing fundamental follows the engine
// speed: rpm x 0.5 / 60 for a four-stroke, rpm / 60 for a two-stroke (the
// jitter of up to 1/32 adds 1/64 on average).
TEST_F(EngineSoundTest, FundamentalFollowsTheEngineSpeed) {
  if (!have_sox()) GTEST_SKIP() << "no sox";
  {
    SoundRider bike(0, 6000, 1);
    std::string raw = record(bike, nullptr, 0.5f, "silence_first", 64);
    std::string head = raw + ".head";
    // The first half second, before the engine: all 128.
    std::string cut = "head -c " + std::to_string(64 * 1380) + " '" + raw + "' > '" + head + "'";
    ASSERT_EQ(system(cut.c_str()), 0);
    std::string stat = run(sox_input(head) + " -n stat");
    EXPECT_EQ(stat_value(stat, "Maximum amplitude"), 0) << stat;
    EXPECT_EQ(stat_value(stat, "Minimum amplitude"), 0) << stat;
    std::string all = run(sox_input(raw) + " -n stat");
    EXPECT_GT(stat_value(all, "RMS     amplitude"), 0.01) << all;
  }
  struct Case {
    int two_stroke;
    float rpm;
  } cases[] = {{0, 3000}, {0, 6500}, {0, 11000}, {1, 3000}, {1, 6500}, {1, 11000}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << (c.two_stroke ? "two" : "four") << "-stroke at " << c.rpm);
    SoundRider bike(c.two_stroke, c.rpm, 1);
    bike.place(0, 1, 0);
    std::string raw = record(bike, nullptr, 4.0f, "fundamental");
    double expected = c.rpm * (c.two_stroke ? 1.0 : 0.5) / 60 * (1 + 1.0 / 64);
    double f = fundamental(spectrum(raw, 1), expected);
    EXPECT_NEAR(f, expected, expected * 0.03);
    printf("%s-stroke %.0f rpm: fundamental %.2f Hz, expected %.2f Hz\n",
           c.two_stroke ? "two" : "four", c.rpm, f, expected);
  }
}

// The two data-set pipes on the same engine give clearly different spectra.
TEST_F(EngineSoundTest, TheTwoPipeDescriptionsSoundDifferent) {
  if (!have_sox()) GTEST_SKIP() << "no sox";
  std::string archive = std::string(RUTVALE_GAME_DIR) + "/zzzz.wox";
  if (!std::filesystem::exists(archive)) GTEST_SKIP() << "no base archive built";
  std::string saved_home = getenv("XDG_DATA_HOME") ? getenv("XDG_DATA_HOME") : "";
  setenv("XDG_DATA_HOME", scratch_dir("pipe_home").c_str(), 1);
  setenv("ZK_HOME", RUTVALE_GAME_DIR, 1);
  file_reset_for_tests();
  double centroids[2];
  std::map<double, double> spectra[2];
  const char *files[2] = {"@default250f.pipeinfo", "@default125.pipeinfo"};
  for (int i = 0; i < 2; i++) {
    SoundRider bike(0, 7000, 1);
    PipeInfo p = pipe_default_four_stroke;
    ASSERT_EQ(pipe_read_file(&p, files[i]), 1) << files[i];
    std::string raw = record(bike, files[i], 3.0f, i ? "pipe125" : "pipe250f");
    spectra[i] = spectrum(raw, 1);
    centroids[i] = centroid(spectra[i]);
  }
  setenv("XDG_DATA_HOME", saved_home.c_str(), 1);
  // Normalised spectra far apart, and the centre of the sound moved.
  double total[2] = {0, 0};
  for (int i = 0; i < 2; i++)
    for (auto &[f, w] : spectra[i]) total[i] += w;
  double distance = 0;
  for (auto &[f, w] : spectra[0]) {
    auto other = spectra[1].find(f);
    double v = other == spectra[1].end() ? 0 : other->second / total[1];
    distance += std::fabs(w / total[0] - v);
  }
  // (L1 distance of the normalised spectra: 0 the same, 2 nothing shared.)
  EXPECT_GT(distance, 0.3) << centroids[0] << " " << centroids[1];
  printf("pipe spectra: distance %.3f, centroids %.1f Hz and %.1f Hz\n", distance, centroids[0],
         centroids[1]);
}

// A source to the left of the camera is louder on the left channel, and to
// the right on the right.
TEST_F(EngineSoundTest, PanFollowsTheSourceAcross) {
  if (!have_sox()) GTEST_SKIP() << "no sox";
  float xs[3] = {-6, 0, 6};
  double ratio[3];
  for (int i = 0; i < 3; i++) {
    SoundRider bike(1, 8000, 1);
    bike.place(xs[i], 1, 0);
    listener_at(0, 1, 0);
    std::string raw = record(bike, nullptr, 1.0f, "pan");
    double l = stat_value(run(sox_input(raw) + " -n remix 1 stat"), "RMS     amplitude");
    double r = stat_value(run(sox_input(raw) + " -n remix 2 stat"), "RMS     amplitude");
    ASSERT_GT(l + r, 0);
    ratio[i] = l / (l + r);
  }
  EXPECT_GT(ratio[0], 0.8);
  EXPECT_NEAR(ratio[1], 0.5, 0.05);
  EXPECT_LT(ratio[2], 0.2);
}

// Refills at uneven frame times, through a stall and a fast Doppler rate,
// change only samples the voice has not played yet; after the voice has
// overtaken the synthesis, only samples at least the margin ahead of it.
TEST_F(EngineSoundTest, RefillNeverWritesWhereTheVoicePlays) {
  GrixSound *device = grix_sound_open_readback(nullptr, 88320, 690);
  ASSERT_NE(device, nullptr);
  engine_sound_device = device;
  SoundRider bike(0, 9000, 1);
  EngineVoice *e = &engine_voices[0];
  engine_sound_init(e, bike.rider, nullptr);
  ASSERT_NE(e->voice, nullptr);
  // Every voice of this platform is a mixer voice: its bytes can be watched.
  const GrixSample *sample = ((GrixMixerVoice *)e->voice)->sample;
  std::vector<unsigned char> before(sample->bytes, sample->bytes + sample->length);
  const int steps_between[] = {2, 1, 3, 2, 13, 2, 26, 1, 2, 2, 40, 2};
  int first_write = 1;
  for (int round = 0; round < 60; round++) {
    int n = steps_between[round % 12];
    if (round == 30) dBodySetLinearVel(bike.rider->bodies[BODY_FRAME], 0, 0, 900);
    for (int s = 0; s < n; s++) grix_sound_readback(device);
    int p = grix_voice_position(e->voice), last = e->play_position;
    int played = (p - last + 32768) % 32768;
    int overtaken = played >= (e->write_index - last + 32768) % 32768;
    memcpy(before.data(), sample->bytes, before.size());
    engine_sound_update(bike.rider, e, 0, 1.0f);
    int changed = 0;
    for (int j = 0; j < sample->length; j++) {
      if (sample->bytes[j] == before[j]) continue;
      changed++;
      int ahead = (j - p + 32768) % 32768;
      // Not one of the samples played since the last refill.
      ASSERT_GE((j - last + 32768) % 32768, played) << "round " << round << " byte " << j << " play " << p;
      if (overtaken) {
        ASSERT_GE(ahead, ENGINE_WRITE_MARGIN) << "round " << round << " byte " << j << " play " << p;
      }
    }
    if (first_write && changed > 0) {
      // The first samples go where the synthesis starts, once the voice is
      // within the lead of it.
      EXPECT_NE(sample->bytes[ENGINE_FIRST_WRITE_INDEX], before[ENGINE_FIRST_WRITE_INDEX]);
      first_write = 0;
    }
  }
  grix_voice_free(e->voice);
  e->voice = nullptr;
  grix_sound_close(device);
  engine_sound_device = nullptr;
}

// At twelve frames a second the voice plays most of the lead between two
// refills; each refill goes on from where the last one stopped, so every
// sample the voice reaches was made in this pass round the ring, none is
// left from the one before.
TEST_F(EngineSoundTest, RefillsAtTwelveFramesASecondLeaveTheStreamContinuous) {
  GrixSound *device = grix_sound_open_readback(nullptr, 88320, 690);
  ASSERT_NE(device, nullptr);
  engine_sound_device = device;
  SoundRider bike(0, 9000, 1);
  EngineVoice *e = &engine_voices[0];
  engine_sound_init(e, bike.rider, nullptr);
  ASSERT_NE(e->voice, nullptr);
  const float STALE = 1e9f;  // never made: the synthesis clamps to +-16
  engine_sound_update(bike.rider, e, 0, 1.0f);
  double steps = 0;
  for (int frame = 0; frame < 40; frame++) {
    // 1/12 s of 690-frame blocks at 88320 Hz: 10.67 blocks.
    int n = (int)(steps + 10.666667) - (int)steps;
    steps += 10.666667;
    for (int s = 0; s < n; s++) grix_sound_readback(device);
    if (frame < 6) {  // the voice reaches the first samples made
      engine_sound_update(bike.rider, e, 0, 1.0f);
      continue;
    }
    int w = e->write_index;
    for (int j = 0; j < ENGINE_RING_SIZE / 2; j++) e->ring[(w + j) & (ENGINE_RING_SIZE - 1)] = STALE;
    int p = grix_voice_position(e->voice) & (ENGINE_RING_SIZE - 1);
    engine_sound_update(bike.rider, e, 0, 1.0f);
    int end = e->write_index;
    for (int j = p; j != end; j = (j + 1) & (ENGINE_RING_SIZE - 1))
      ASSERT_NE(e->ring[j], STALE) << "frame " << frame << " sample " << j << " play " << p
                                   << " written from " << w;
  }
  grix_voice_free(e->voice);
  e->voice = nullptr;
  grix_sound_close(device);
  engine_sound_device = nullptr;
}

// One refill of a fresh engine through the readback device, the ring left
// in the voice record; the generator seeded first, so two runs draw alike.
void one_refill(SoundRider &bike, EngineVoice *e, void (*pipe)(PipeInfo *) = nullptr) {
  GrixSound *device = grix_sound_open_readback(nullptr, 88320, 690);
  ASSERT_NE(device, nullptr);
  engine_sound_device = device;
  engine_sound_init(e, bike.rider, nullptr);
  if (pipe) pipe(&e->pipe);
  // The synthesis starts right at the voice (a whole lead is made at once)
  // and on a firing.
  e->write_index = 1;
  e->phase = (1 << 24) - 1;
  rand15_seed(7);
  engine_sound_update(bike.rider, e, 0, 1.0f);
  grix_voice_free(e->voice);
  e->voice = nullptr;
  grix_sound_close(device);
  engine_sound_device = nullptr;
}

void no_taps(PipeInfo *p) { memset(p->tap_gains, 0, sizeof p->tap_gains); }

// Pulse loudness follows the throttle between the pipe's low and high
// volume, and a misfire is held to a quarter of full: with the taps silent
// the ring holds the pulses alone.
TEST_F(EngineSoundTest, PulseLoudnessFollowsTheThrottleAndMisfiresStayQuiet) {
  struct Case {
    float throttle;
    float torque;  // of both curves: low torque misfires
    float amplitude, peak;
  } cases[] = {{1, 20, 1.0f, 1.0f}, {0.5f, 20, 0.75f, 0.75f}, {0, 20, 0.5f, 0.5f}, {1, -10, 1.0f, 0.25f}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "throttle " << c.throttle << " torque " << c.torque);
    SoundRider bike(0, 6000, c.throttle);
    for (int i = 0; i < BIKE_TORQUE_POINTS; i++)
      bike.rider->model.torque_closed[i] = bike.rider->model.torque_open[i] = c.torque;
    EngineVoice *e = &engine_voices[0];
    one_refill(bike, e, no_taps);
    float peak_wave = 0;
    for (int i = 0; i < ENGINE_WAVEFORM_SIZE; i++)
      peak_wave = std::fmax(peak_wave, std::fabs(engine_waveform(0)[i]));
    EXPECT_FLOAT_EQ(e->amplitude, c.amplitude);
    float peak = 0;
    for (float v : e->ring) peak = std::fmax(peak, std::fabs(v));
    // A firing's pulse reaches the waveform's peak at its amplitude, or at
    // the misfire's cap.
    EXPECT_NEAR(peak, c.peak * peak_wave, 0.05f * peak_wave);
  }
}

// A pipe of one tap at a known delay is a feedback comb: every sample is
// the pulse plus the tap's gain times the output that many samples back.
TEST_F(EngineSoundTest, OneTapPipeIsACombAtItsDelay) {
  const int delay = 300;
  const float gain = -0.6f;
  SoundRider bike(0, 6000, 1);
  EngineVoice *e = &engine_voices[0];
  one_refill(bike, e, no_taps);
  std::vector<float> pulses(e->ring, e->ring + ENGINE_RING_SIZE);
  one_refill(bike, e, [](PipeInfo *p) {
    memset(p->tap_gains, 0, sizeof p->tap_gains);
    p->tap_gains[5] = -0.6f;
    p->tap_offsets[5] = ENGINE_RING_SIZE - 300;
  });
  int first = 1, checked = 0;
  for (int n = first; n != e->write_index; n = (n + 1) % ENGINE_RING_SIZE) {
    float back = e->ring[(n - delay + ENGINE_RING_SIZE) % ENGINE_RING_SIZE];
    ASSERT_NEAR(e->ring[n], pulses[n] + gain * back, 1e-4f) << "sample " << n - first;
    checked++;
  }
  EXPECT_GT(checked, 4000);
}

// Firing details: the idle floor of 20 firings a second, misfires at low
// torque, throttle loudness.
TEST_F(EngineSoundTest, FiringsAtIdleAndMisfires) {
  GrixSound *device = grix_sound_open_readback(nullptr, 88320, 690);
  ASSERT_NE(device, nullptr);
  engine_sound_device = device;
  SoundRider bike(0, 300, 0);
  for (int i = 0; i < BIKE_TORQUE_POINTS; i++) bike.rider->model.torque_closed[i] = -10;
  EngineVoice *e = &engine_voices[0];
  engine_sound_init(e, bike.rider, nullptr);
  e->write_index = 1;  // the synthesis starts at the voice, on a firing
  e->phase = (1 << 24) - 1;
  int misfires = 0, firings = 0;
  for (int f = 0; f < 40; f++) {
    grix_sound_readback(device);
    grix_sound_readback(device);
    engine_sound_update(bike.rider, e, 0, 1.0f);
    EXPECT_EQ(e->firing_rate, 20);
    EXPECT_FLOAT_EQ(e->amplitude, 0.5f);  // closed throttle
    firings++;
    misfires += e->misfire;
  }
  EXPECT_GT(misfires, firings * 9 / 10);
  grix_voice_free(e->voice);
  e->voice = nullptr;
  grix_sound_close(device);
  engine_sound_device = nullptr;
}

// Doppler in the voice rate, bounded to three octaves either way (a source
// at or past the speed of sound toward the camera sits at the top), volume
// by distance and pan by the camera's right axis.
TEST_F(EngineSoundTest, DopplerVolumeAndPanFromTheCamera) {
  GrixSound *device = grix_sound_open_readback(nullptr, 88320, 690);
  ASSERT_NE(device, nullptr);
  engine_sound_device = device;
  struct Case {
    const char *what;
    float source_velocity_z;  // the camera is 10 ft along +z
    float camera_velocity_z;
    int rate;
  } cases[] = {
      {"at rest", 0, 0, 44100},
      {"approaching at a tenth of sound", 114.063f, 0, 49000},
      {"receding at the speed of sound", -1140.63f, 0, 22050},
      {"approaching just below sound", 1100, 0, 352800},
      {"approaching past sound", 2000, 0, 352800},
      {"camera outrunning the sound", 0, 2300, 5512},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    SoundRider bike(0, 6000, 1);
    bike.place(0, 1, 0);
    dBodySetLinearVel(bike.rider->bodies[BODY_FRAME], 0, 0, c.source_velocity_z);
    listener_at(0, 1, 10);
    engine_listener.velocity[2] = c.camera_velocity_z;
    EngineVoice *e = &engine_voices[0];
    engine_sound_init(e, bike.rider, nullptr);
    engine_sound_update(bike.rider, e, 0, 1.0f);
    const GrixMixerVoice *v = (const GrixMixerVoice *)e->voice;
    EXPECT_NEAR(v->rate, c.rate, 2);
    EXPECT_EQ(v->volume, (int)(32767 / (1 + 9.0f / 48)));
    EXPECT_EQ(v->pan, 0);
    grix_voice_free(e->voice);
    e->voice = nullptr;
  }
  // Right of the camera pans right; half volume halves the voice volume,
  // a silenced slot is silent.
  struct PanCase {
    float x;
    float volume, factor;
    int pan;
  } pans[] = {{5, 1, 1, 32767}, {-5, 0.5f, 1, -32767}, {5, 1, 0, 32767}};
  for (const PanCase &c : pans) {
    SoundRider bike(1, 6000, 1);
    bike.place(c.x, 1, 0);
    listener_at(0, 1, 0);
    EngineVoice *e = &engine_voices[0];
    engine_sound_init(e, bike.rider, nullptr);
    e->volume_factor = c.factor;
    engine_sound_update(bike.rider, e, 0, c.volume);
    const GrixMixerVoice *v = (const GrixMixerVoice *)e->voice;
    EXPECT_EQ(v->pan, c.pan) << c.x;
    EXPECT_EQ(v->volume, (int)(c.volume / (1 + 4.0f / 48) * c.factor * 32767)) << c.x;
    grix_voice_free(e->voice);
    e->voice = nullptr;
  }
  grix_sound_close(device);
  engine_sound_device = nullptr;
}
