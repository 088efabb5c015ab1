// The software mixer against a plain mix worked out here: each voice side's
// bytes, stepped at its rate, through the level formula, summed and clamped.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/grix.h"
#include "tests/support/sound_fixture.h"

namespace {

// The level formula, written out from the definition.
int level_entry(int level, int v) {
  if (level == 0) return 0;
  int d = v - 128;
  if (d == 0) return 0;
  if (d == -128) return -(127 * level / 32);
  if (d > 0) return (d - 1) * level / 32;
  return -((-d - 1) * level / 32);
}

struct TestMixer {
  GrixMixer mixer;
  std::vector<int32_t> left, right;
  std::vector<unsigned char> out8;
  std::vector<int16_t> out16;
  TestMixer(int rate, int frames, int stereo, int limit, int sixteen = 0)
      : left(frames), right(frames), out8(frames * 2), out16(frames * 2) {
    grix_mixer_init(&mixer, sixteen ? (void *)out16.data() : (void *)out8.data(), left.data(),
                    stereo ? right.data() : nullptr, limit, rate, frames, sixteen);
  }
};

// A voice of the reference: bytes as the device plays them, rate, levels.
struct RefVoice {
  std::vector<unsigned char> bytes;  // at the device rate
  int rate;                          // playback rate
  int left_level, right_level;
  int loop;
};

// Frames [first, first + n) of the reference mix; channel 0 left, 1 right.
std::vector<int> reference_mix(const std::vector<RefVoice> &voices, int device_rate, int first,
                               int n, int channel) {
  std::vector<int> out(n, 0);
  for (const RefVoice &v : voices) {
    int level = channel == 0 ? v.left_level : v.right_level;
    int64_t length = (int64_t)v.bytes.size();
    for (int i = 0; i < n; i++) {
      int64_t pos = (int64_t)(first + i) * v.rate / device_rate;
      if (pos >= length) {
        if (!v.loop) break;
        pos %= length;
      }
      out[i] += level_entry(level, v.bytes[pos]);
    }
  }
  return out;
}

}  // namespace

TEST(MixerTest, KnownLevelEntriesAndLevels) {
  const signed char *t31 = grix_mixer_level_table(31);
  ASSERT_NE(t31, nullptr);
  EXPECT_EQ(t31[255], 122);
  EXPECT_EQ(t31[128], 0);
  EXPECT_EQ(t31[0], -(127 * 31 / 32));
  EXPECT_EQ(grix_mixer_level_table(0), nullptr);

  struct {
    int volume, pan, left, right;
  } cases[] = {
      {0x7FFF, 0, 15, 15},
      {0x7FFF, 0x7FFF, 0, 31},
      {0x7FFF, -0x8000, 31, 0},
      {0, 0, 0, 0},
  };
  for (auto &c : cases) {
    int l, r;
    grix_mixer_levels(c.volume, c.pan, &l, &r);
    EXPECT_EQ(l, c.left) << c.volume << " " << c.pan;
    EXPECT_EQ(r, c.right) << c.volume << " " << c.pan;
  }
}

// Several voices at several rates, volumes and pans, looping and not, mixed
// block after block, equal the plain mix in every output form.
TEST(MixerTest, BlocksEqualThePlainMix) {
  const int rate = 1024, frames = 64, blocks = 20;
  struct Form {
    int stereo, sixteen;
  } forms[] = {{1, 0}, {0, 0}, {1, 1}, {0, 1}};
  for (const Form &form : forms) {
    SCOPED_TRACE(testing::Message() << "stereo " << form.stereo << " 16-bit " << form.sixteen);
    TestMixer m(rate, frames, form.stereo, 64, form.sixteen);
    struct VoiceCase {
      int length, make_rate, play_rate, volume, pan, loop;
    } cases[] = {
        {200, 0, 1024, 0x7FFF, 0, 1},       // device rate, looping
        {300, 0, 1536, 0x6000, -0x4000, 1},  // 1.5 x, left of centre
        {100, 512, 1024, 0x7FFF, 0x7FFF, 0},  // made at half rate: each byte twice
        {500, 0, 512, 0x3000, 0x2000, 0},    // half speed, one-shot
        {90, 0, 2048, 0x7FFF, -0x8000, 1},   // double speed, hard left
    };
    std::vector<RefVoice> refs;
    std::vector<GrixMixerVoice *> voices;
    int seed = 1;
    for (const VoiceCase &s : cases) {
      std::vector<unsigned char> bytes = sound_fixture_noise(s.length, seed++);
      GrixMixerVoice *v = grix_mixer_voice_new(&m.mixer, s.length, bytes.data(), s.make_rate);
      ASSERT_NE(v, nullptr);
      grix_mixer_voice_set_rate(v, s.play_rate);
      grix_mixer_voice_set_volume(v, s.volume);
      grix_mixer_voice_set_pan(v, s.pan);
      grix_mixer_voice_set_loop(v, s.loop);
      grix_mixer_voice_play(v);
      voices.push_back(v);
      RefVoice r;
      if (s.make_rate) {
        for (int i = 0; i < s.length * rate / s.make_rate; i++)
          r.bytes.push_back(bytes[i * s.make_rate / rate]);
      } else {
        r.bytes = bytes;
      }
      r.rate = s.play_rate;
      grix_mixer_levels(v->volume, v->pan, &r.left_level, &r.right_level);
      r.loop = s.loop;
      refs.push_back(r);
    }
    for (int b = 0; b < blocks; b++) {
      grix_mixer_mix_block(&m.mixer);
      for (int ch = 0; ch < (form.stereo ? 2 : 1); ch++) {
        std::vector<int> want = reference_mix(refs, rate, b * frames, frames, ch);
        for (int i = 0; i < frames; i++) {
          int w = want[i];
          int got;
          if (form.sixteen) {
            w = w < -127 ? -127 : w > 127 ? 127 : w;
            got = m.out16[form.stereo ? 2 * i + ch : i];
            ASSERT_EQ(got, w * 256) << "block " << b << " frame " << i << " channel " << ch;
          } else {
            w = w < -128 ? -128 : w > 127 ? 127 : w;
            got = m.out8[form.stereo ? 2 * i + ch : i];
            ASSERT_EQ(got, w + 128) << "block " << b << " frame " << i << " channel " << ch;
          }
        }
      }
    }
    // The one-shot voices ran out within these blocks and were retired.
    EXPECT_FALSE(voices[2]->flags & GRIX_VOICE_PLAYING);
    EXPECT_FALSE(voices[3]->flags & GRIX_VOICE_PLAYING);
    EXPECT_TRUE(voices[0]->flags & GRIX_VOICE_PLAYING);
    for (GrixMixerVoice *v : voices) grix_mixer_voice_free(v);
  }
}

// With room for one side, only the loudest is heard; the quieter keeps time
// and is heard where it has got to once the louder one has ended.
TEST(MixerTest, VoiceBudgetKeepsTheLoudest) {
  const int rate = 1024, frames = 50;
  TestMixer m(rate, frames, 0, 1);
  std::vector<unsigned char> loud = sound_fixture_noise(120, 7), quiet = sound_fixture_noise(400, 8);
  GrixMixerVoice *a = grix_mixer_voice_new(&m.mixer, 120, loud.data(), 0);
  GrixMixerVoice *b = grix_mixer_voice_new(&m.mixer, 400, quiet.data(), 0);
  grix_mixer_voice_set_volume(a, 20481);  // level 20 on a mono mixer
  grix_mixer_voice_set_volume(b, 10241);  // level 10
  ASSERT_EQ(a->left.level, 20);
  ASSERT_EQ(b->left.level, 10);
  grix_mixer_voice_set_loop(b, 1);
  grix_mixer_voice_play(b);
  grix_mixer_voice_play(a);
  RefVoice ra{loud, rate, 20, 0, 0}, rb{quiet, rate, 10, 0, 1};
  for (int block = 0; block < 6; block++) {
    grix_mixer_mix_block(&m.mixer);
    // a ends within block 2 (frame 120); b is heard from block 3 on.
    std::vector<int> want = reference_mix(block < 3 ? std::vector<RefVoice>{ra}
                                                    : std::vector<RefVoice>{rb},
                                          rate, block * frames, frames, 0);
    for (int i = 0; i < frames; i++)
      ASSERT_EQ(m.out8[i], want[i] + 128) << "block " << block << " frame " << i;
  }
  EXPECT_FALSE(a->flags & GRIX_VOICE_PLAYING);
  grix_mixer_voice_free(a);
  grix_mixer_voice_free(b);
}

// A square wave of half-waves of 8 bytes: a change of volume, and a stop,
// wait for the next zero crossing at the old level.
TEST(MixerTest, LevelChangesWaitForAZeroCrossing) {
  const int rate = 1024, frames = 12;
  std::vector<unsigned char> square(64);
  for (int i = 0; i < 64; i++) square[i] = (i / 8) % 2 ? 60 : 200;
  const int lo = 0x7FFF / 4;  // level 7 at centre
  struct Case {
    const char *what;
    int stop;
  } cases[] = {{"volume lowered", 0}, {"stopped", 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TestMixer m(rate, frames, 1, 16);
    GrixMixerVoice *v = grix_mixer_voice_new(&m.mixer, 64, square.data(), 0);
    grix_mixer_voice_set_loop(v, 1);
    grix_mixer_voice_play(v);
    grix_mixer_mix_block(&m.mixer);  // frames 0..11 at level 15
    for (int i = 0; i < frames; i++) ASSERT_EQ(m.out8[2 * i], 128 + level_entry(15, square[i]));
    if (c.stop)
      grix_mixer_voice_stop(v);
    else
      grix_mixer_voice_set_volume(v, lo);
    int new_level = c.stop ? 0 : v->left.level;
    grix_mixer_mix_block(&m.mixer);  // frames 12..23: 12..15 finish the half-wave
    for (int i = 0; i < frames; i++) {
      int at = 12 + i;
      int level = at < 16 ? 15 : new_level;
      EXPECT_EQ(m.out8[2 * i], 128 + level_entry(level, square[at])) << "frame " << at;
      EXPECT_EQ(m.out8[2 * i + 1], 128 + level_entry(level, square[at])) << "frame " << at;
    }
    EXPECT_EQ((v->flags & GRIX_VOICE_PLAYING) != 0, !c.stop);
    grix_mixer_voice_free(v);
  }
}

// A restart while the voice sounds waits, like a level change, for the end
// of the half-wave it is in; only then does the sample begin again.
TEST(MixerTest, RestartWaitsForTheEndOfTheHalfWave) {
  const int rate = 1024, frames = 8;
  std::vector<unsigned char> bytes(64, 200);
  for (int i = 0; i < 4; i++) bytes[i] = 60;  // the sample starts below the line
  TestMixer m(rate, frames, 1, 16);
  GrixMixerVoice *v = grix_mixer_voice_new(&m.mixer, 64, bytes.data(), 0);
  grix_mixer_voice_set_loop(v, 1);
  grix_mixer_voice_play(v);
  grix_mixer_mix_block(&m.mixer);  // frames 0..7: in the long half-wave from 4 on
  grix_mixer_voice_play(v);        // restart
  grix_mixer_mix_block(&m.mixer);
  // Still the half-wave above the line, which runs on to byte 63.
  for (int i = 0; i < frames; i++)
    EXPECT_EQ(m.out8[2 * i], 128 + level_entry(15, 200)) << "frame " << i;
  grix_mixer_voice_free(v);
}

// A stereo voice whose sides change level at different places (each side
// waits for its own zero crossing) starts every block with both sides at
// the same place in the sample.
TEST(MixerTest, TheRightSideFollowsTheLeftAtEveryBlock) {
  const int rate = 1024, frames = 10;
  std::vector<unsigned char> square(64);
  for (int i = 0; i < 64; i++) square[i] = (i / 8) % 2 ? 60 : 200;
  TestMixer m(rate, frames, 1, 16);
  GrixMixerVoice *v = grix_mixer_voice_new(&m.mixer, 64, square.data(), 0);
  grix_mixer_voice_set_loop(v, 1);
  // A rate the device's does not divide: the sides step with fractions.
  grix_mixer_voice_set_rate(v, 1500);
  grix_mixer_voice_play(v);
  for (int block = 0; block < 12; block++) {
    // Pan swung hard each block: one side drops, the other rises.
    grix_mixer_voice_set_pan(v, block % 2 ? GRIX_PAN_LEFT : GRIX_PAN_RIGHT);
    grix_mixer_voice_set_volume(v, block % 3 ? 0x7FFF : 0x2000);
    grix_mixer_mix_block(&m.mixer);
    EXPECT_EQ(v->right.read, v->left.read) << "block " << block;
    EXPECT_EQ(v->right.fraction, v->left.fraction) << "block " << block;
  }
  grix_mixer_voice_free(v);
}

// The system driver's loudness: the decibel table, and a mixer by that law
// plays a centred voice at half on each side, a voice panned fully to one
// side at full there and silent on the other, and a voice far too quiet for
// the lowest of the 32 levels still faintly.
TEST(MixerTest, DecibelLawGivesFineLoudnessAndPan) {
  struct {
    int x, hundredths;
  } table[] = {{-1, -10000}, {0, -10000}, {32, -6020}, {0x4000, -602}, {0x7FFF, 0}, {0x8000, 0}};
  for (auto &t : table) EXPECT_EQ(grix_attenuation(t.x), t.hundredths) << t.x;
  // Between two entries by 1/32 steps, rounded down.
  int a = grix_attenuation(512), b = grix_attenuation(544);
  EXPECT_EQ(grix_attenuation(528), a + (b - a) * 16 / 32);

  const int rate = 1024, frames = 16;
  std::vector<unsigned char> bytes(64, 200);  // 72 above the line
  struct Case {
    const char *what;
    int volume, pan;
    double left, right;  // of full
  } cases[] = {
      {"centred", 0x7FFF, 0, 0.5, 0.5},
      {"right", 0x7FFF, GRIX_PAN_RIGHT, 0, 1},
      {"left", 0x7FFF, GRIX_PAN_LEFT, 1, 0},
      {"far away", 0x7FFF / 16, 0, 0.5 / 16, 0.5 / 16},
      {"farther", 0x7FFF / 100, 0, 0.5 / 100, 0.5 / 100},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TestMixer m(rate, frames, 1, 16, 1);
    m.mixer.decibel_law = 1;
    GrixMixerVoice *v = grix_mixer_voice_new(&m.mixer, 64, bytes.data(), 0);
    grix_mixer_voice_set_loop(v, 1);
    grix_mixer_voice_set_volume(v, c.volume);
    grix_mixer_voice_set_pan(v, c.pan);
    grix_mixer_voice_play(v);
    grix_mixer_mix_block(&m.mixer);
    double full = 72 * 256;
    for (int i = 0; i < frames; i++) {
      EXPECT_NEAR(m.out16[2 * i], c.left * full, 0.02 * c.left * full + 1) << i;
      EXPECT_NEAR(m.out16[2 * i + 1], c.right * full, 0.02 * c.right * full + 1) << i;
    }
    if (c.volume < 0x7FFF / 50) {
      EXPECT_GT(m.out16[0], 0) << "still heard";
      int l, r;
      grix_mixer_levels(c.volume, c.pan, &l, &r);
      EXPECT_EQ(l, 0) << "below the lowest level";
    }
    grix_mixer_voice_free(v);
  }
}

TEST(MixerTest, PositionRestartAndDuplicates) {
  TestMixer m(1024, 32, 1, 16);
  std::vector<unsigned char> bytes = sound_fixture_noise(100, 3);
  GrixMixerVoice *v = grix_mixer_voice_new(&m.mixer, 100, bytes.data(), 0);
  grix_mixer_voice_set_loop(v, 1);
  grix_mixer_voice_play(v);
  EXPECT_EQ(grix_mixer_voice_position(v), 0);
  grix_mixer_mix_block(&m.mixer);
  EXPECT_EQ(grix_mixer_voice_position(v), 32);
  grix_mixer_voice_play(v);  // restart: 0 until the next block
  EXPECT_EQ(grix_mixer_voice_position(v), 0);

  // A duplicate shares the sample: a write shows in both; freeing one keeps
  // the other's bytes.
  GrixMixerVoice *d = grix_mixer_voice_duplicate(v);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->sample, v->sample);
  EXPECT_EQ(v->sample->reference_count, 2);
  EXPECT_TRUE(d->flags & GRIX_VOICE_LOOP);
  EXPECT_FALSE(d->flags & GRIX_VOICE_PLAYING);
  unsigned char x = 7;
  grix_mixer_voice_write(d, 1, &x, 5);
  EXPECT_EQ(v->sample->bytes[5], 7);
  grix_mixer_voice_free(v);
  EXPECT_EQ(d->sample->reference_count, 1);
  EXPECT_EQ(d->sample->bytes[5], 7);
  grix_mixer_voice_free(d);
}

TEST(MixerTest, SampleWritesWrapAndKeepTheLastBytes) {
  struct Case {
    int count, position;
    std::vector<int> want;  // sample of 8 bytes, initially 0..7
  } cases[] = {
      {3, 2, {0, 1, 100, 101, 102, 5, 6, 7}},
      {6, 6, {102, 103, 104, 105, 4, 5, 100, 101}},      // 10 at L-4 in short
      {10, 0, {108, 109, 102, 103, 104, 105, 106, 107}},  // longer than L
      {3, 11, {0, 1, 2, 100, 101, 102, 6, 7}},           // position modulo L
  };
  for (const Case &c : cases) {
    unsigned char bytes[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    GrixSample s{1, 8, bytes};
    std::vector<unsigned char> data(c.count);
    for (int i = 0; i < c.count; i++) data[i] = (unsigned char)(100 + i);
    EXPECT_EQ(grix_sample_write(&s, c.count, data.data(), c.position), 1);
    for (int i = 0; i < 8; i++)
      EXPECT_EQ(bytes[i], c.want[i]) << "count " << c.count << " at " << c.position << " [" << i
                                     << "]";
  }
}

TEST(MixerTest, RefusesEmptyVoicesAndRatesOutOfRange) {
  TestMixer m(22050, 64, 1, 16);
  unsigned char b[4] = {1, 2, 3, 4};
  EXPECT_EQ(grix_mixer_voice_new(&m.mixer, 0, b, 0), nullptr);
  EXPECT_EQ(grix_mixer_voice_new(&m.mixer, -5, b, 0), nullptr);
  EXPECT_EQ(grix_mixer_voice_new(&m.mixer, 4, nullptr, 0), nullptr);
  EXPECT_EQ(grix_mixer_voice_new(&m.mixer, 4, b, 50), nullptr);
  EXPECT_EQ(grix_mixer_voice_new(&m.mixer, 4, b, 500000), nullptr);
  // Four bytes at 200 kHz come to nothing at 22050 Hz.
  EXPECT_EQ(grix_mixer_voice_new(&m.mixer, 4, b, 200000), nullptr);
  // Long samples at the recording rate: length x rate passes 32 bits.
  TestMixer rec(88320, 690, 1, 16);
  std::vector<unsigned char> big(100000, 140);
  GrixMixerVoice *v = grix_mixer_voice_new(&rec.mixer, (int)big.size(), big.data(), 44100);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->sample->length, 200272);  // 100000 x 88320 / 44100
  grix_mixer_voice_free(v);
}
