// Engine sound: every rider slot has a looping voice playing a ring of
// synthesised samples. Once per rendered frame the samples the voice will
// play in the next tenth of a second are made: firing pulses at a rate that
// follows the engine speed, loudness that follows the throttle, misfires at
// low torque, all through a comb filter that stands for the exhaust pipe.
// The voice rate carries the Doppler shift; volume and pan follow the
// camera. A bike's pipe is described by a ".pipeinfo" text file.
#pragma once

#include <cstdint>

#include "bike/rider.h"

struct GrixSound;
struct GrixVoice;

enum {
  ENGINE_RING_SIZE = 32768,
  ENGINE_WAVEFORM_SIZE = 1024,
  PIPE_TAPS = 16,
  // The taps' gains must sum (in size) to less than this for the comb to
  // stay stable.
  PIPE_GAIN_SUM_MAX = 1,
  ENGINE_SYNTH_RATE = 44100,
  ENGINE_LEAD_SAMPLES = 4410,     // a tenth of a second ahead of the voice
  ENGINE_MAX_REFILL = 8820,       // samples at most per refill
  ENGINE_FIRST_WRITE_INDEX = 11025,
  // Samples right after the play position that a refill leaves alone: a
  // device may already be playing them.
  ENGINE_WRITE_MARGIN = ENGINE_LEAD_SAMPLES / 4,
};

constexpr float SPEED_OF_SOUND = 1140.63f;  // ft/s

struct PipeInfo {
  const float *waveform;  // ENGINE_WAVEFORM_SIZE samples: one firing pulse
  float firings_per_revolution;
  float misfire_torque_low;
  float misfire_torque_high;
  float pulse_volume_low;
  float pulse_volume_high;
  int32_t tap_offsets[PIPE_TAPS];  // ring size - delay in samples
  float tap_gains[PIPE_TAPS];
};

struct EngineVoice {
  GrixVoice *voice;  // nullptr without sound output
  PipeInfo pipe;
  float ring[ENGINE_RING_SIZE];
  float amplitude;
  float firing_rate;
  float volume_factor;  // 0 silences the slot
  int32_t write_index;
  int32_t phase;  // 2^24 = one firing
  int32_t misfire;
  // Where the voice played at the last refill: the voice has overtaken the
  // synthesis once it has moved on past the write index since then.
  int32_t play_position;
};

// Where the sound is heard from: the camera's eye, its velocity and its
// rotation (row-major; the first column is the camera's right). The main
// loop sets it from the camera every frame.
struct EngineListener {
  float position[3];
  float velocity[3];
  float rotation[9];
};

extern EngineVoice engine_voices[MAX_RIDERS];
extern EngineListener engine_listener;
// The device the voices are made on; nullptr without sound output.
extern GrixSound *engine_sound_device;
extern PipeInfo pipe_default_four_stroke;
extern PipeInfo pipe_default_two_stroke;

// Sets up a slot's voice for a rider (or none) and a pipe file (or none: the
// rider's bike texture names it). The caller frees the slot's old voice.
void engine_sound_init(EngineVoice *engine, const Rider *rider, const char *pipe_file);
// Refills and steers the voice; volume 0..1.
void engine_sound_update(const Rider *rider, EngineVoice *engine, int slot, float volume);
// Comb taps first..last of a pipe of length and spread (ft) with gain spread
// over the taps. Delays stay inside the ring; values that are not finite,
// and gains that would make every tap's gain sum to PIPE_GAIN_SUM_MAX or
// more (an unstable comb), are refused (0, the pipe unchanged).
int pipe_set_harmonics(PipeInfo *pipe, float length, float spread, float gain, int first,
                       int last);
// Applies a ".pipeinfo" file; 0 when it cannot be opened (the pipe is then
// left as it was).
int pipe_read_file(PipeInfo *pipe, const char *name);
// The tap delay in samples of a pipe length, within 1..ring size - 1.
int pipe_tap_delay(float length);
// The firing pulse of an engine kind.
const float *engine_waveform(int two_stroke);

// The slot forms the race uses: set up with the bike texture choosing the
// pipe (an old voice of the slot is freed first), free, and the replay's
// volume factor.
void engine_sound_init(int slot, const char *bike_texture);
void engine_sound_free(int slot);
void engine_sound_set_volume(int slot, float factor);
// engine_sound_update for every slot with a rider and a voice.
void engine_sound_update_all(float volume);
