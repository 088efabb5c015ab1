// The sound interface: the readback driver hands out exactly what the mixer
// makes; the wave-out and system-mixed drivers, run under SDL's "disk" audio
// driver, write the mixer's stream into a file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/grix.h"
#include "tests/support/sound_fixture.h"

namespace {

std::string scratch_file(const char *name) {
  std::string dir = std::string(RUTVALE_BINARY_DIR) + "/test-scratch";
  std::string cmd = "mkdir -p '" + dir + "'";
  if (system(cmd.c_str()) != 0) return name;
  return dir + "/" + name + "-" + std::to_string(getpid());
}

std::vector<unsigned char> read_all(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST(SoundTest, ReadbackBlocksEqualTheMixer) {
  const int rate = 88320, frames = 690;
  GrixSound *device = grix_sound_open_readback(nullptr, rate, frames);
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(grix_sound_driver(), &grix_sound_driver_readback);
  // Only one device at a time.
  EXPECT_EQ(grix_sound_open_readback(nullptr, rate, frames), nullptr);
  EXPECT_EQ(grix_sound_open(nullptr), nullptr);
  EXPECT_EQ(grix_sound_tick(device), 1);

  std::vector<int32_t> left(frames), right(frames);
  std::vector<unsigned char> out(frames * 2);
  GrixMixer plain;
  grix_mixer_init(&plain, out.data(), left.data(), right.data(), 16, rate, frames, 0);

  struct VoiceCase {
    int length, rate, play_rate, volume, pan, loop;
  } cases[] = {{32768, 0, 44100, 20000, -9000, 1},
               {5000, 22050, 88320, 0x7FFF, 12000, 0},
               {777, 0, 123456, 9000, 0x7FFF, 1}};
  std::vector<GrixVoice *> voices;
  std::vector<GrixMixerVoice *> mirrors;
  int seed = 10;
  for (const VoiceCase &s : cases) {
    std::vector<unsigned char> bytes = sound_fixture_noise(s.length, seed++);
    GrixVoice *v = grix_voice_new(device, s.length, bytes.data(), s.rate);
    GrixMixerVoice *m = grix_mixer_voice_new(&plain, s.length, bytes.data(), s.rate);
    ASSERT_NE(v, nullptr);
    ASSERT_NE(m, nullptr);
    grix_voice_set_rate(v, s.play_rate);
    grix_voice_set_volume(v, s.volume);
    grix_voice_set_pan(v, s.pan);
    grix_voice_set_loop(v, s.loop);
    grix_voice_play(v);
    grix_mixer_voice_set_rate(m, s.play_rate);
    grix_mixer_voice_set_volume(m, s.volume);
    grix_mixer_voice_set_pan(m, s.pan);
    grix_mixer_voice_set_loop(m, s.loop);
    grix_mixer_voice_play(m);
    voices.push_back(v);
    mirrors.push_back(m);
  }
  for (int b = 0; b < 40; b++) {
    if (b == 20) {  // a write into a playing voice, and a stop, mid-stream
      std::vector<unsigned char> patch = sound_fixture_noise(3000, 99);
      EXPECT_EQ(grix_voice_write(voices[0], 3000, patch.data(), 30000), 1);
      grix_mixer_voice_write(mirrors[0], 3000, patch.data(), 30000);
      grix_voice_stop(voices[2]);
      grix_mixer_voice_stop(mirrors[2]);
    }
    const unsigned char *block = grix_sound_readback(device);
    ASSERT_NE(block, nullptr);
    grix_mixer_mix_block(&plain);
    ASSERT_EQ(0, memcmp(block, out.data(), frames * 2)) << "block " << b;
    EXPECT_EQ(grix_voice_position(voices[0]), grix_mixer_voice_position(mirrors[0]));
  }
  for (GrixVoice *v : voices) grix_voice_free(v);
  for (GrixMixerVoice *m : mirrors) grix_mixer_voice_free(m);
  grix_sound_close(device);
  EXPECT_EQ(grix_sound_driver(), nullptr);
}

TEST(SoundTest, VoiceOperationsNeedAnOpenDevice) {
  unsigned char b[16] = {};
  EXPECT_EQ(grix_voice_new(nullptr, 16, b, 0), nullptr);
  GrixSound *device = grix_sound_open_readback(nullptr, 22050, 256);
  ASSERT_NE(device, nullptr);
  // Refused with a result the caller sees.
  EXPECT_EQ(grix_voice_new(device, 0, b, 0), nullptr);
  EXPECT_EQ(grix_voice_new(device, 16, b, 20), nullptr);
  EXPECT_EQ(grix_voice_new(device, 16, b, 10000000), nullptr);
  GrixVoice *v = grix_voice_new(device, 16, b, 0);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(grix_voice_write(v, 4, nullptr, 0), 0);
  grix_voice_free(v);
  grix_sound_close(device);
  EXPECT_EQ(grix_sound_readback(device), nullptr);
  EXPECT_EQ(grix_sound_open_readback(nullptr, 10, 256), nullptr);
  EXPECT_EQ(grix_sound_open_readback(nullptr, 22050, 0), nullptr);
}

TEST(SoundTest, MixaheadInWholeFragments) {
  struct {
    int ms, fragments;
  } cases[] = {{125, 8}, {1000, 32}, {5, 1}, {0, 1}, {500, 32}, {100, 6}};
  for (auto &c : cases) EXPECT_EQ(grix_waveout_mixahead_fragments(c.ms), c.fragments) << c.ms;
}

// The driver under SDL's disk audio driver: a one-shot voice whose every
// mixed byte differs from silence reaches the file in order, with nothing
// else but the silence around it (and any gap the device filled).
struct DiskCase {
  const char *options;
  const GrixSoundDriver *driver;
  int rate;
  int sixteen_bit;
  int decibel_law;  // the system's loudness law, and a voice of rate 0 at 22050 Hz
};

static void disk_driver_writes_the_stream(const DiskCase &c) {
  std::string path = scratch_file(c.driver->name);
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
  setenv("GRIX_OPTIONS", c.options, 1);
  GrixSound *device = grix_sound_open(nullptr);
  if (!device) GTEST_SKIP() << "SDL has no disk audio driver here";
  ASSERT_EQ(grix_sound_driver(), c.driver);
  GrixMixer *mixer = grix_sound_mixer(device);
  ASSERT_EQ(mixer->rate, c.rate);

  // Bytes far from 128, so no mixed byte at level 15 is silence.
  const int length = c.rate / 4;
  std::vector<unsigned char> bytes(length);
  for (int i = 0; i < length; i++) bytes[i] = (unsigned char)((i / 37) % 2 ? 20 + i % 50 : 180 + i % 70);
  GrixVoice *v = grix_voice_new(device, length, bytes.data(), 0);
  ASSERT_NE(v, nullptr);
  grix_voice_play(v);
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  grix_voice_free(v);
  grix_sound_close(device);
  EXPECT_EQ(grix_sound_driver(), nullptr);

  // The same voice through a plain mixer of the device's form.
  int frames = mixer == nullptr ? 0 : 256;
  std::vector<int32_t> left(frames), right(frames);
  std::vector<unsigned char> out(frames * 4);
  GrixMixer plain;
  grix_mixer_init(&plain, out.data(), left.data(), right.data(), 16, c.rate, frames, c.sixteen_bit);
  plain.decibel_law = c.decibel_law;
  GrixMixerVoice *m = grix_mixer_voice_new(&plain, length, bytes.data(), 0);
  int voice_rate = c.decibel_law ? 22050 : c.rate;
  grix_mixer_voice_set_rate(m, voice_rate);
  grix_mixer_voice_play(m);
  std::vector<int> want;
  for (int b = 0; b * frames < (int64_t)length * c.rate / voice_rate + frames; b++) {
    grix_mixer_mix_block(&plain);
    for (int i = 0; i < frames * 2; i++) {
      int s = c.sixteen_bit ? ((int16_t *)out.data())[i] : out[i] - 128;
      if (s != 0) want.push_back(s);
    }
  }
  grix_mixer_voice_free(m);
  // Every byte at least once per frame it spans (a step a shade under the
  // exact ratio may add a frame at the end).
  ASSERT_GE(want.size(), (size_t)length * 2 * (c.rate / voice_rate));
  ASSERT_LE(want.size(), (size_t)length * 2 * (c.rate / voice_rate) + 4);

  std::vector<unsigned char> file = read_all(path);
  std::vector<int> got;
  if (c.sixteen_bit) {
    for (size_t i = 0; i + 1 < file.size(); i += 2) {
      int s = (int16_t)(file[i] | file[i + 1] << 8);
      if (s != 0) got.push_back(s);
    }
  } else {
    for (unsigned char b : file)
      if (b != 128) got.push_back(b - 128);
  }
  unlink(path.c_str());
  ASSERT_EQ(got.size(), want.size());
  EXPECT_TRUE(got == want);
}

TEST(SoundTest, WaveOutDriverWritesTheStream) {
  disk_driver_writes_the_stream(
      {"[message-box:off][dsnd:off][sound-rate:22050][sound-mixahead:125]",
       &grix_sound_driver_waveout, 22050, 0, 0});
}

TEST(SoundTest, SystemDriverWritesTheStream) {
  disk_driver_writes_the_stream({"[message-box:off]", &grix_sound_driver_system, 44100, 1, 1});
}

// The wave-out thread queues a fragment only once fewer than the mixahead
// wait to be played: over half a second of SDL's disk driver (which plays
// in real time) no more go out than that time's worth and the mixahead.
TEST(SoundTest, WaveOutQueuesNoMoreThanTheMixahead) {
  std::string path = scratch_file("queue");
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
  setenv("GRIX_OPTIONS", "[message-box:off][dsnd:off][sound-rate:22050][sound-mixahead:125]", 1);
  auto start = std::chrono::steady_clock::now();
  GrixSound *device = grix_sound_open(nullptr);
  if (!device) GTEST_SKIP() << "SDL has no disk audio driver here";
  ASSERT_EQ(grix_sound_driver(), &grix_sound_driver_waveout);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  int written = grix_waveout_fragments_written();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  grix_sound_close(device);
  unlink(path.c_str());
  EXPECT_GT(written, 0);
  // 64 fragments a second, 8 of mixahead, and a few for the driver's own
  // buffer.
  EXPECT_LE(written, seconds * 64 + 8 + 8);
}

TEST(SoundTest, NoDeviceWhenBothDriversAreOffOrSilent) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  setenv("GRIX_OPTIONS", "[message-box:off]", 1);
  EXPECT_EQ(grix_sound_open(nullptr), nullptr);
  EXPECT_EQ(grix_sound_driver(), nullptr);
}
