// Sound costs against their real-time budgets, and the mixer against the
// plain mix it replaces (a multiply per sample, position stepped in
// floating point), measured in the same run:
// - the mixer's cost per second of output (88320 Hz stereo, blocks of 690
//   frames as the recording mixes them) for 1, 8 and 40 engine voices, at
//   the default voice limit of 16 sides and with every side audible;
// - the engine-sound refill of 40 riders in one frame, steady at 60 frames
//   a second and in the worst case (8820 samples each), against 1/60 s.
#include <ode/ode.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bike/engine.h"
#include "bike/engine_sound.h"
#include "bike/rider.h"
#include "platform/grix.h"

static double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

enum { RATE = 88320, FRAMES = 690, BLOCKS_PER_SECOND = 128, SECONDS = 4 };

static std::vector<unsigned char> engine_like(int seed) {
  std::vector<unsigned char> b(32768);
  for (int i = 0; i < 32768; i++)
    b[i] = (unsigned char)(128 + 90 * std::sin(i * (0.01 + seed * 0.0003)) +
                           20 * std::sin(i * 0.13));
  return b;
}

// Seconds of mixing per second of output.
static double mixer_cost(int voices, int limit) {
  std::vector<int32_t> left(FRAMES), right(FRAMES);
  std::vector<unsigned char> out(FRAMES * 2);
  GrixMixer mixer;
  grix_mixer_init(&mixer, out.data(), left.data(), right.data(), limit, RATE, FRAMES, 0);
  std::vector<GrixMixerVoice *> list;
  for (int i = 0; i < voices; i++) {
    std::vector<unsigned char> b = engine_like(i);
    GrixMixerVoice *v = grix_mixer_voice_new(&mixer, 32768, b.data(), 0);
    grix_mixer_voice_set_loop(v, 1);
    grix_mixer_voice_set_rate(v, 44100 + i * 97);
    grix_mixer_voice_set_volume(v, 4000 + i * 700);
    grix_mixer_voice_set_pan(v, -30000 + i * 1500);
    grix_mixer_voice_play(v);
    list.push_back(v);
  }
  unsigned sink = 0;
  auto start = std::chrono::steady_clock::now();
  for (int b = 0; b < BLOCKS_PER_SECOND * SECONDS; b++) {
    grix_mixer_mix_block(&mixer);
    sink += out[b % FRAMES];
  }
  double cost = seconds_since(start) / SECONDS;
  for (GrixMixerVoice *v : list) grix_mixer_voice_free(v);
  if (sink == 1) printf(" ");
  return cost;
}

// The plain mix: every voice on both sides, gain multiplied in floats.
static double plain_cost(int voices) {
  std::vector<std::vector<unsigned char>> samples;
  std::vector<double> pos(voices, 0), step(voices), gl(voices), gr(voices);
  for (int i = 0; i < voices; i++) {
    samples.push_back(engine_like(i));
    step[i] = (44100.0 + i * 97) / RATE;
    double vol = (4000 + i * 700) / 32767.0, pan = (-30000 + i * 1500) / 32768.0;
    gl[i] = vol * (1 - pan) / 2;
    gr[i] = vol * (1 + pan) / 2;
  }
  std::vector<float> l(FRAMES), r(FRAMES);
  std::vector<unsigned char> out(FRAMES * 2);
  unsigned sink = 0;
  auto start = std::chrono::steady_clock::now();
  for (int b = 0; b < BLOCKS_PER_SECOND * SECONDS; b++) {
    std::fill(l.begin(), l.end(), 0.0f);
    std::fill(r.begin(), r.end(), 0.0f);
    for (int v = 0; v < voices; v++) {
      const unsigned char *s = samples[v].data();
      for (int f = 0; f < FRAMES; f++) {
        float x = (float)s[(int)pos[v]] - 128.0f;
        l[f] += x * (float)gl[v];
        r[f] += x * (float)gr[v];
        pos[v] += step[v];
        if (pos[v] >= 32768) pos[v] -= 32768;
      }
    }
    for (int f = 0; f < FRAMES; f++) {
      float a = std::fmin(std::fmax(l[f], -128.0f), 127.0f);
      float c = std::fmin(std::fmax(r[f], -128.0f), 127.0f);
      out[2 * f] = (unsigned char)(a + 128);
      out[2 * f + 1] = (unsigned char)(c + 128);
    }
    sink += out[b % FRAMES];
  }
  if (sink == 1) printf(" ");
  return seconds_since(start) / SECONDS;
}

// Seconds of refill for 40 riders in one frame: `steady` refills after 1/60
// s of play, otherwise the first refill (8820 samples each).
static double refill_cost(int steady) {
  dInitODE();
  dWorldID world = dWorldCreate();
  GrixSound *device = grix_sound_open_readback(nullptr, RATE, FRAMES);
  engine_sound_device = device;
  std::vector<Rider *> riders;
  for (int s = 0; s < MAX_RIDERS; s++) {
    Rider *r = (Rider *)calloc(1, sizeof(Rider));
    r->model.engine_kind = s % 2 ? ENGINE_TWO_STROKE : ENGINE_FOUR_STROKE;
    r->engine_speed = (3000.0f + 200.0f * s) / ENGINE_RPM_PER_RAD_S;
    r->throttle = 0.7f;
    r->bodies[BODY_FRAME] = dBodyCreate(world);
    dBodySetPosition(r->bodies[BODY_FRAME], s * 3.0, 1, 10);
    riders.push_back(r);
  }
  const int rounds = 60;
  double total = 0;
  for (int round = 0; round < rounds; round++) {
    for (int s = 0; s < MAX_RIDERS; s++) {
      if (!steady || round == 0) {
        if (engine_voices[s].voice) grix_voice_free(engine_voices[s].voice);
        engine_sound_init(&engine_voices[s], riders[s], nullptr);
      }
    }
    if (steady) {
      // 1/60 s of play: about two blocks of the recording.
      grix_sound_readback(device);
      grix_sound_readback(device);
    }
    auto start = std::chrono::steady_clock::now();
    for (int s = 0; s < MAX_RIDERS; s++) engine_sound_update(riders[s], &engine_voices[s], s, 1);
    if (round >= 5 || !steady) total += seconds_since(start);  // past the first refills
  }
  for (int s = 0; s < MAX_RIDERS; s++) {
    grix_voice_free(engine_voices[s].voice);
    engine_voices[s].voice = nullptr;
    free(riders[s]);
  }
  grix_sound_close(device);
  engine_sound_device = nullptr;
  dWorldDestroy(world);
  return total / (steady ? rounds - 5 : rounds);
}

int main() {
  printf("mixer, 88320 Hz stereo 8-bit, per second of output (real-time budget 1 s):\n");
  for (int voices : {1, 8, 40}) {
    double at16 = mixer_cost(voices, 16);
    double all = mixer_cost(voices, 2 * voices);
    double plain = plain_cost(voices);
    printf("  %2d voices: %8.3f ms (limit 16), %8.3f ms (all %2d sides heard); "
           "plain float mix %8.3f ms; ratio to plain %.2f; share of real time %.4f\n",
           voices, at16 * 1e3, all * 1e3, 2 * voices, plain * 1e3, all / plain, at16);
  }
  double frame = 1.0 / 60;
  double steady = refill_cost(1);
  double worst = refill_cost(0);
  printf("engine refill, 40 riders in one frame (budget 1/60 s = %.2f ms):\n", frame * 1e3);
  printf("  steady (735 samples each): %.3f ms, ratio to the frame %.4f\n", steady * 1e3,
         steady / frame);
  printf("  worst (8820 samples each): %.3f ms, ratio to the frame %.4f\n", worst * 1e3,
         worst / frame);
  return 0;
}
