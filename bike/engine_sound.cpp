#include "bike/engine_sound.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "base/console.h"
#include "base/rand.h"
#include "base/stream.h"
#include "bike/engine.h"
#include "platform/grix.h"

EngineVoice engine_voices[MAX_RIDERS];
EngineListener engine_listener = {{0, 0, 0}, {0, 0, 0}, {1, 0, 0, 0, 1, 0, 0, 0, 1}};
GrixSound *engine_sound_device;
PipeInfo pipe_default_four_stroke;
PipeInfo pipe_default_two_stroke;

static float waveform_four_stroke[ENGINE_WAVEFORM_SIZE];
static float waveform_two_stroke[ENGINE_WAVEFORM_SIZE];
static std::once_flag defaults_built;

static const char *const PIPE_DEFAULT_FILE_FOUR_STROKE = "@default250f.pipeinfo";
static const char *const PIPE_DEFAULT_FILE_TWO_STROKE = "@default125.pipeinfo";

// ---------------------------------------------------------------------------
// Pipes
// ---------------------------------------------------------------------------

int pipe_tap_delay(float length) {
  double delay = std::trunc(2.0 * (double)length / (double)SPEED_OF_SOUND * (double)ENGINE_SYNTH_RATE);
  if (!(delay >= 1)) return 1;  // also NaN
  if (delay > ENGINE_RING_SIZE - 1) return ENGINE_RING_SIZE - 1;
  return (int)delay;
}

int pipe_set_harmonics(PipeInfo *pipe, float length, float spread, float gain, int first,
                       int last) {
  if (!std::isfinite(length) || !std::isfinite(spread) || !std::isfinite(gain)) return 0;
  // The taps feed the ring back into itself: with their gains summing to
  // one or more the comb grows without end or pins at the clamp, so such a
  // pipe is refused and the taps stay as they were.
  {
    int f = first < 0 ? 0 : first > PIPE_TAPS - 1 ? PIPE_TAPS - 1 : first;
    int l = last < f ? f : last > PIPE_TAPS - 1 ? PIPE_TAPS - 1 : last;
    double sum = 0;
    for (int i = 0; i < PIPE_TAPS; i++)
      sum += i >= f && i <= l ? std::fabs((double)gain / (l - f + 1)) : std::fabs((double)pipe->tap_gains[i]);
    if (!(sum < (double)PIPE_GAIN_SUM_MAX)) return 0;
  }
  first = first < 0 ? 0 : first > PIPE_TAPS - 1 ? PIPE_TAPS - 1 : first;
  last = last < first ? first : last > PIPE_TAPS - 1 ? PIPE_TAPS - 1 : last;
  float s = length < spread ? length : spread;
  int n = last - first + 1;
  int m = last - first;
  for (int i = first; i <= last; i++) {
    float x = (float)(i - first);
    float tap_length = length;
    if (m > 0) {
      float q = x / (float)m;
      tap_length = length - s * x * (x + q * q) / (float)n;
    }
    pipe->tap_offsets[i] = ENGINE_RING_SIZE - pipe_tap_delay(tap_length);
    pipe->tap_gains[i] = gain / (float)n;
  }
  return 1;
}

int pipe_read_file(PipeInfo *pipe, const char *name) {
  Stream *stream = stream_open(name, "rb");
  if (!stream) return 0;
  pipe_set_harmonics(pipe, 1.0f, 1.0f, 0.0f, 0, PIPE_TAPS - 1);
  char line[1024];
  while (stream_gets(stream, line, sizeof line)) {
    char *comment = strchr(line, '#');
    if (comment) *comment = 0;
    float length = 5.0f, spread = 0.918f, gain = -0.85f;
    int first = 0, last = 15;
    if (sscanf(line, " pipe %f %f %f %d %d", &length, &spread, &gain, &first, &last) < 1)
      continue;
    if (!pipe_set_harmonics(pipe, length, spread, gain, first, last))
      console_printf("pipeinfo warning: bad pipe line in %.900s\n", name);
  }
  stream_close(stream);
  return 1;
}

const float *engine_waveform(int two_stroke) {
  return two_stroke ? waveform_two_stroke : waveform_four_stroke;
}

static void build_defaults(void) {
  for (int i = 0; i < ENGINE_WAVEFORM_SIZE; i++) {
    double t = i / 1023.0;
    double f = (std::fabs(std::sin(3 * M_PI * t + 0.5246)) - 0.5) * 0.5;
    if (t < 0.25) f += std::sin(16 * M_PI * t) * (1 - 4 * t);
    waveform_four_stroke[i] = (float)f;
    waveform_two_stroke[i] = t < 0.25 ? (float)(std::sin(8 * M_PI * t) * (1 - 4 * t)) : 0.0f;
  }
  PipeInfo *four = &pipe_default_four_stroke;
  memset(four, 0, sizeof *four);
  four->waveform = waveform_four_stroke;
  four->firings_per_revolution = 0.5f;
  four->misfire_torque_low = -2.5f;
  four->misfire_torque_high = 2.5f;
  four->pulse_volume_low = 0.5f;
  four->pulse_volume_high = 1.0f;
  pipe_set_harmonics(four, 5.0f, 0.918f, -0.85f, 0, 15);

  PipeInfo *two = &pipe_default_two_stroke;
  memset(two, 0, sizeof *two);
  two->waveform = waveform_two_stroke;
  two->firings_per_revolution = 1.0f;
  two->misfire_torque_low = -3.5f;
  two->misfire_torque_high = 3.5f;
  two->pulse_volume_low = 0.75f;
  two->pulse_volume_high = 1.0f;
  pipe_set_harmonics(two, 1.75f, 0.3f, -0.75f, 0, 15);
}

// An "@" data name without a "\\", an absolute part or a ".." segment.
static int data_name_safe(const char *name) {
  if (name[0] != '@' || name[1] == '/' || name[1] == 0 || strchr(name, '\\')) return 0;
  for (const char *p = name + 1; *p;) {
    const char *end = strchr(p, '/');
    size_t len = end ? (size_t)(end - p) : strlen(p);
    if (len == 2 && p[0] == '.' && p[1] == '.') return 0;
    if (!end) break;
    p = end + 1;
  }
  return 1;
}

// The bike's own pipe file, tried by the texture's name and then by each
// shorter name ending before a '-' (x-red-2.png: x-red-2, x-red, x), then the
// engine kind's default file.
static void pipe_choose_file(PipeInfo *pipe, const char *name, int two_stroke) {
  const char *fallback = two_stroke ? PIPE_DEFAULT_FILE_TWO_STROKE : PIPE_DEFAULT_FILE_FOUR_STROKE;
  if (name && name[0] == '!') name++;
  // The texture name may come from a replay or a server: only a data name
  // that stays inside the data is turned into a pipe file name.
  if (name && !data_name_safe(name)) name = nullptr;
  if (name && *name) {
    char path[1024];
    snprintf(path, sizeof path, "%s", name);
    const char *slash = strrchr(path, '/');
    char *base = slash ? path + (slash - path) + 1 : path;
    char *end = strrchr(base, '.');
    char candidate[1100];
    if (end) {
      *end = 0;
      snprintf(candidate, sizeof candidate, "%s.pipeinfo", path);
      if (pipe_read_file(pipe, candidate)) return;
    }
    for (;;) {
      char *dash = strrchr(base, '-');
      if (!dash) break;
      *dash = 0;
      snprintf(candidate, sizeof candidate, "%s.pipeinfo", path);
      if (pipe_read_file(pipe, candidate)) return;
    }
  }
  pipe_read_file(pipe, fallback);
}

// ---------------------------------------------------------------------------
// Set-up and refill
// ---------------------------------------------------------------------------

void engine_sound_init(EngineVoice *e, const Rider *r, const char *pipe_file) {
  std::call_once(defaults_built, build_defaults);
  e->voice = nullptr;
  if (engine_sound_device) {
    static unsigned char silence[ENGINE_RING_SIZE];
    memset(silence, 128, sizeof silence);
    e->voice = grix_voice_new(engine_sound_device, ENGINE_RING_SIZE, silence, 0);
    if (e->voice) {
      grix_voice_set_loop(e->voice, 1);
      grix_voice_set_volume(e->voice, 0);
      grix_voice_play(e->voice);
    }
  }
  memset(e->ring, 0, sizeof e->ring);
  e->amplitude = 0;
  e->firing_rate = 10;
  e->volume_factor = 1;
  e->write_index = ENGINE_FIRST_WRITE_INDEX;
  e->play_position = 0;
  e->phase = 0;
  e->misfire = 0;
  int two_stroke = r && rider_is_two_stroke(r);
  e->pipe = two_stroke ? pipe_default_two_stroke : pipe_default_four_stroke;
  const char *name = pipe_file ? pipe_file : r ? rider_get_bike_texture_name(r) : nullptr;
  pipe_choose_file(&e->pipe, name, two_stroke);
}

static float random_unit(void) { return (float)rand15() / 32767.0f; }

// Synthesises k samples from the write index.
static void synthesise(EngineVoice *e, int k, float rpm, float throttle, float torque,
                       unsigned char *out) {
  const PipeInfo *pipe = &e->pipe;
  int w = e->write_index;
  for (int n = 0; n < k; n++) {
    float y = 0;
    for (int t = 0; t < PIPE_TAPS; t++)
      y += pipe->tap_gains[t] * e->ring[(pipe->tap_offsets[t] + w) & (ENGINE_RING_SIZE - 1)];
    float limit = e->misfire ? 0.25f : 1.0f;
    y += pipe->waveform[(e->phase >> 14) & (ENGINE_WAVEFORM_SIZE - 1)] *
         (e->amplitude < limit ? e->amplitude : limit);
    // Not a number (nothing should make one) is silence, never a byte the
    // conversion cannot give.
    if (!(y == y)) y = 0;
    y = y < -16 ? -16 : y > 16 ? 16 : y;
    e->ring[w] = y;
    float b = std::nearbyint(y * 127.0f + 127.0f);
    out[n] = (unsigned char)(b < 0 ? 0 : b > 255 ? 255 : b);

    e->phase += (int32_t)std::lround(e->firing_rate / (float)ENGINE_SYNTH_RATE * 16777216.0f);
    if (e->phase >= 1 << 24) {
      e->phase -= 1 << 24;
      e->amplitude =
          pipe->pulse_volume_low + (pipe->pulse_volume_high - pipe->pulse_volume_low) * throttle;
      float span = pipe->misfire_torque_high - pipe->misfire_torque_low;
      float x = span != 0 ? (torque - pipe->misfire_torque_low) / span
                          : (torque > pipe->misfire_torque_low ? 1.0f : 0.0f);
      x = x < 0 ? 0 : x > 1 ? 1 : x;
      e->misfire = x < random_unit() ? 1 : 0;
      float rate = (32.0f + random_unit()) / 32.0f * rpm * pipe->firings_per_revolution / 60.0f;
      e->firing_rate = rate > 20 ? rate : 20;
    }
    w = (w + 1) & (ENGINE_RING_SIZE - 1);
  }
  e->write_index = w;
}

void engine_sound_update(const Rider *r, EngineVoice *e, int, float volume) {
  if (!e->voice) return;
  // How far the synthesis runs ahead of the voice. While the write index is
  // still ahead the stream goes on from it, however little is left (a long
  // frame); only once the voice has overtaken the synthesis (a stall, a
  // fast Doppler rate) does it start again a margin ahead of where the
  // voice plays, so that a refill never writes the samples being played,
  // nor wraps round onto them.
  int position = grix_voice_position(e->voice) & (ENGINE_RING_SIZE - 1);
  int ahead = (e->write_index - position) & (ENGINE_RING_SIZE - 1);
  int moved = (position - e->play_position) & (ENGINE_RING_SIZE - 1);
  int lead = (e->write_index - e->play_position) & (ENGINE_RING_SIZE - 1);
  e->play_position = position;
  if (moved >= lead) {
    e->write_index = (position + ENGINE_WRITE_MARGIN) & (ENGINE_RING_SIZE - 1);
    ahead = ENGINE_WRITE_MARGIN;
  }
  // Up to the lead ahead of the voice, and never more: a write index still
  // farther ahead (the first samples are made a quarter of a second out)
  // waits for the voice rather than running on round the ring.
  int k = ahead < ENGINE_LEAD_SAMPLES ? ENGINE_LEAD_SAMPLES - ahead : 0;
  if (k > ENGINE_MAX_REFILL) k = ENGINE_MAX_REFILL;
  if (k > 0) {
    unsigned char bytes[ENGINE_MAX_REFILL];
    int start = e->write_index;
    synthesise(e, k, bike_rpm(r), rider_get_throttle(r), bike_engine_torque(r), bytes);
    grix_voice_write(e->voice, k, bytes, start);
  }

  // Doppler, distance and direction from the camera.
  float u[3] = {0, 0, 0};
  float d2 = 0;
  float v_s[3] = {0, 0, 0};
  dBodyID body = rider_get_frame_body(r);
  if (body) {
    const dReal *p = dBodyGetPosition(body);
    const dReal *v = dBodyGetLinearVel(body);
    for (int i = 0; i < 3; i++) {
      u[i] = engine_listener.position[i] - (float)p[i];
      v_s[i] = (float)v[i];
      d2 += u[i] * u[i];
    }
  }
  float factor = 1;
  float d = std::sqrt(d2);
  int near = d2 < 1.0f / 1024.0f;
  if (!near) {
    for (float &c : u) c /= d;
    const float *v_l = engine_listener.velocity;
    float a = 1 - (v_l[0] * u[0] + v_l[1] * u[1] + v_l[2] * u[2]) / SPEED_OF_SOUND;
    float b = 1 - (v_s[0] * u[0] + v_s[1] * u[1] + v_s[2] * u[2]) / SPEED_OF_SOUND;
    // At most three octaves either way; a source at or past the speed of
    // sound toward the listener gives the top of that range.
    if (b <= 0)
      factor = a > 0 ? 8.0f : 0.125f;
    else
      factor = a / b;
    factor = factor < 0.125f ? 0.125f : factor > 8.0f ? 8.0f : factor;
  }
  float rate = factor * (float)ENGINE_SYNTH_RATE;
  rate = rate < 100 ? 100 : rate > 1000000 ? 1000000 : rate;
  grix_voice_set_rate(e->voice, (int)rate);

  float attenuation = 1 + (d - 1) / 48;
  if (attenuation < 1) attenuation = 1;
  float loud = volume / attenuation * e->volume_factor * 32767.0f;
  loud = loud < 0 ? 0 : loud > 32767 ? 32767 : loud;
  if (!(loud == loud)) loud = 0;
  grix_voice_set_volume(e->voice, (int)loud);

  int pan = 0;
  if (!near) {
    const float *m = engine_listener.rotation;
    float along = u[0] * m[0] + u[1] * m[3] + u[2] * m[6];
    pan = (int)(-along * 32767.0f);
  }
  grix_voice_set_pan(e->voice, pan);
}

// ---------------------------------------------------------------------------
// Slots
// ---------------------------------------------------------------------------

void engine_sound_free(int slot) {
  if (slot < 0 || slot >= MAX_RIDERS) return;
  EngineVoice *e = &engine_voices[slot];
  if (e->voice) grix_voice_free(e->voice);
  e->voice = nullptr;
}

void engine_sound_init(int slot, const char *bike_texture) {
  if (slot < 0 || slot >= MAX_RIDERS) return;
  engine_sound_free(slot);
  engine_sound_init(&engine_voices[slot], rider_table[slot], bike_texture);
}

void engine_sound_set_volume(int slot, float factor) {
  if (slot >= 0 && slot < MAX_RIDERS) engine_voices[slot].volume_factor = factor;
}

void engine_sound_update_all(float volume) {
  for (int s = 0; s < MAX_RIDERS; s++)
    if (rider_table[s] && engine_voices[s].voice)
      engine_sound_update(rider_table[s], &engine_voices[s], s, volume);
}
