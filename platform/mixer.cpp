// The software voice mixer: 8-bit unsigned mono voices into 8- or 16-bit
// mono or stereo blocks, in integer arithmetic only. Every voice side has one
// of 32 levels applied through a table, sides sit in per-level lists so a
// block is mixed loudest first within the voice limit, and a change of level
// waits for the waveform's next zero crossing so that it never clicks.
#include "platform/grix.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

// Sums the playing voices into one block of output samples each time grix_mixer_mix_block is
// called. The voice calls only edit flags, levels and list links, and channel_mix acts on them in
// the next block, so a play or stop takes effect there. Each voice owns a left and a right side
// that are linked separately by level, while duplicated voices share one counted sample. Only the
// building of the tables is guarded by call_once; the mixer, its lists and the sample counts have
// no lock here, so calls that touch them must not overlap.
static signed char level_tables[GRIX_MIXER_LEVELS][256];
static std::once_flag level_tables_built;
// Entry i holds the attenuation for x = 32 * i. The 1025th entry lets grix_attenuation read i + 1
// even in the last interval, where i is 1023.
static int attenuation_table[1025];
static std::once_flag attenuation_built;

// Each entry is 2000 * log10(i / 1024), cut toward zero: entry 512 is -602, about -6 dB. Entry 0
// is set by hand because the logarithm of 0 is minus infinity.
static void build_attenuation(void) {
  attenuation_table[0] = -10000;
  for (int i = 1; i < 1024; i++)
    attenuation_table[i] = (int)(2000.0 * std::log10(i / 1024.0 * 100000.0) - 10000.0);
  attenuation_table[1024] = 0;
}

// Interpolates linearly between neighbouring entries. For x = 16, halfway from entry 0 (-10000) to
// entry 1 (-6020), the result is -8010. The two range checks keep the index within the table.
int grix_attenuation(int x) {
  if (x > 0x7FFF) return 0;
  if (x < 0) return -10000;
  std::call_once(attenuation_built, build_attenuation);
  int i = x / 32, f = x % 32;
  return attenuation_table[i] + (attenuation_table[i + 1] - attenuation_table[i]) * f / 32;
}

// Hundredths of a decibel to a gain of 65536 at 0 dB; -100 dB is silence.
static int gain_of(int hundredths) {
  if (hundredths <= -10000) return 0;
  return (int)std::lround(65536.0 * std::pow(10.0, hundredths / 2000.0));
}

// Pan only ever lowers the far side: a negative pan_db is added to the right, a positive one is
// taken off the left. The volume itself is halved at the centre and rises to nearly its full value
// at either edge, so volume 0x8000 gives -602 on both sides at pan 0. Clamping pan to 0x7FFF
// either way keeps both lookups from going below 0.
void grix_mixer_gains(int volume, int pan, int *left, int *right) {
  int p = pan < -0x7FFF ? -0x7FFF : pan > 0x7FFF ? 0x7FFF : pan;
  int pan_db = p < 0 ? grix_attenuation(p + 0x7FFF) : -grix_attenuation(0x7FFF - p);
  int magnitude = p < 0 ? -p : p;
  int volume_db = grix_attenuation((int)((int64_t)(magnitude / 2 + 0x4000) * volume / 0x8000));
  *left = gain_of(volume_db - (pan_db > 0 ? pan_db : 0));
  *right = gain_of(volume_db + (pan_db < 0 ? pan_db : 0));
}

// Level 0 is left out because its row is already zero as static storage.
static void build_level_tables(void) {
  for (int level = 1; level < GRIX_MIXER_LEVELS; level++) {
    signed char *table = level_tables[level];
    for (int v = 0; v < 256; v++) {
      // The distance from the midpoint 128 loses one step before scaling, so 127, 128 and 129 all
      // map to 0. At level 31 the byte 255 gives 126 * 31 / 32 = 122 and the byte 0 gives -123,
      // which fits a signed char.
      int d = v - 128;
      int entry = 0;
      if (d > 0)
        entry = (d - 1) * level / 32;
      else if (d == -128)
        entry = -(127 * level / 32);
      else if (d < 0)
        entry = -((-d - 1) * level / 32);
      table[v] = (signed char)entry;
    }
  }
}

// Returns nullptr for level 0 as well as for levels out of range, so a caller must treat silence
// separately.
const signed char *grix_mixer_level_table(int level) {
  if (level <= 0 || level >= GRIX_MIXER_LEVELS) return nullptr;
  std::call_once(level_tables_built, build_level_tables);
  return level_tables[level];
}

// The shift brings volume times pan distance down to a level. Volume 32767 at pan 0 gives 15 on
// both sides; at pan -32768 it gives 31 on the left and 0 on the right. The product is taken in 64
// bits.
void grix_mixer_levels(int volume, int pan, int *left, int *right) {
  *left = (int)(((int64_t)(0x7FFF - pan) * volume) >> 26);
  *right = (int)(((int64_t)volume * (pan + 0x8000)) >> 26);
}

// The mixer keeps the three buffer pointers without copying or freeing them, so they must outlive
// it and hold a full block of frames. A null right buffer makes it mono. The memset also empties
// the level lists and clears decibel_law, so that law has to be chosen after this call and before
// voices are made.
void grix_mixer_init(GrixMixer *mixer, void *output, int32_t *left, int32_t *right,
                     int voice_limit, int rate, int frames, int sixteen_bit) {
  memset(mixer, 0, sizeof *mixer);
  mixer->output = output;
  mixer->left = left;
  mixer->right = right;
  mixer->stereo = right != nullptr;
  mixer->voice_limit = voice_limit;
  mixer->rate = rate;
  mixer->frames = frames;
  mixer->sixteen_bit = sixteen_bit;
}

// ---------------------------------------------------------------------------
// Level lists
// ---------------------------------------------------------------------------

static GrixMixerChannel **list_head(GrixMixerVoice *voice, GrixMixerChannel *channel) {
  // The list is found from the channel's current level, so a level must never change while the
  // channel is linked.
  GrixMixer *mixer = voice->mixer;
  return channel == &voice->left ? &mixer->left_lists[channel->level]
                                 : &mixer->right_lists[channel->level];
}

static void channel_link(GrixMixerVoice *voice, GrixMixerChannel *channel) {
  GrixMixerChannel **head = list_head(voice, channel);
  channel->previous = nullptr;
  channel->next = *head;
  if (*head) (*head)->previous = channel;
  *head = channel;
}

// A channel without a previous one is the head of its list, and the head pointer itself has to
// move on.
static void channel_unlink(GrixMixerVoice *voice, GrixMixerChannel *channel) {
  if (channel->previous)
    channel->previous->next = channel->next;
  else
    *list_head(voice, channel) = channel->next;
  if (channel->next) channel->next->previous = channel->previous;
  channel->next = channel->previous = nullptr;
}

// A mono voice links its left side only; voice_unlink tests the same flag, so the flag must not
// change while the voice plays.
static void voice_link(GrixMixerVoice *voice) {
  channel_link(voice, &voice->left);
  if (voice->flags & GRIX_VOICE_STEREO) channel_link(voice, &voice->right);
}

static void voice_unlink(GrixMixerVoice *voice) {
  channel_unlink(voice, &voice->left);
  if (voice->flags & GRIX_VOICE_STEREO) channel_unlink(voice, &voice->right);
}

// The sides' levels, and on a decibel-law mixer their gains, with every
// side that has a gain in a list that sounds.
static void voice_levels(GrixMixerVoice *voice) {
  grix_mixer_levels(voice->volume, voice->pan, &voice->left.level, &voice->right.level);
  if (!voice->mixer->decibel_law) return;
  // On a decibel-law mixer the level only orders the lists and marks silence, while the gain sets
  // the loudness. Volume 1000 at pan 0 shifts down to level 0 but has a gain of about 1000, so it
  // is raised to level 1; at level 0 the mixing would count it as inaudible.
  grix_mixer_gains(voice->volume, voice->pan, &voice->left.gain, &voice->right.gain);
  for (GrixMixerChannel *c : {&voice->left, &voice->right})
    c->level = c->gain > 0 ? (c->level > 0 ? c->level : 1) : 0;
}

static void voice_update_levels(GrixMixerVoice *voice) {
  int playing = voice->flags & GRIX_VOICE_PLAYING;
  // Unlinking comes first because it looks up the list by the old level. Changing the level before
  // it could move the head of the wrong list.
  if (playing) voice_unlink(voice);
  voice_levels(voice);
  if (playing) voice_link(voice);
}

// ---------------------------------------------------------------------------
// Voices
// ---------------------------------------------------------------------------

static void channel_init(GrixMixerVoice *voice, GrixMixerChannel *channel) {
  memset(channel, 0, sizeof *channel);
  channel->voice = voice;
}

// The new voice is in no list, and it borrows the sample without counting itself; the caller sets
// or raises the reference count.
static GrixMixerVoice *voice_alloc(GrixMixer *mixer, GrixSample *sample) {
  GrixMixerVoice *voice = (GrixMixerVoice *)calloc(1, sizeof(GrixMixerVoice));
  if (!voice) return nullptr;
  voice->mixer = mixer;
  channel_init(voice, &voice->left);
  channel_init(voice, &voice->right);
  voice->device_rate = mixer->rate;
  voice->rate = mixer->rate;
  voice->sample = sample;
  if (mixer->stereo) voice->flags |= GRIX_VOICE_STEREO;
  return voice;
}

// Copies the sound and converts it to the mixer's rate once, here, so that playing at the default
// rate steps one byte per frame. A rate of 0 means the bytes are already at the device rate. The
// caller keeps its own bytes.
GrixMixerVoice *grix_mixer_voice_new(GrixMixer *mixer, int length, const unsigned char *bytes,
                                     int rate) {
  if (!mixer || !bytes || length <= 0) {
    grix_error("a voice needs at least one byte of sound");
    return nullptr;
  }
  if (rate != 0 && (rate < GRIX_VOICE_RATE_MIN || rate > GRIX_VOICE_RATE_MAX)) {
    grix_error("voice sample rate outside the device's range");
    return nullptr;
  }
  grix_mixer_level_table(1);
  // length x device rate passes 32 bits at the recording rate.
  int64_t out_length = rate == 0 ? length : (int64_t)length * mixer->rate / rate;
  // A very short sound can round down to nothing: 1 byte at 44100 for a mixer at 22050 comes to 0
  // bytes.
  if (out_length <= 0 || out_length > INT_MAX) {
    grix_error("voice length is 0 at the device rate");
    return nullptr;
  }
  GrixSample *sample = (GrixSample *)malloc(sizeof(GrixSample));
  unsigned char *copy = (unsigned char *)malloc((size_t)out_length);
  if (!sample || !copy) {
    free(sample);
    free(copy);
    return nullptr;
  }
  if (rate == 0) {
    memcpy(copy, bytes, (size_t)length);
  } else {
    // Repeats or skips bytes with an integer error term instead of interpolating. From 22050 to
    // 44100, whole is 0 and remainder 22050, so carried reaches 44100 at every second output byte
    // and each source byte is written twice.
    int whole = rate / mixer->rate;
    int remainder = rate % mixer->rate;
    int source = 0;
    int carried = 0;
    for (int64_t i = 0; i < out_length; i++) {
      copy[i] = bytes[source < length ? source : length - 1];
      source += whole;
      carried += remainder;
      if (carried >= mixer->rate) {
        carried -= mixer->rate;
        source++;
      }
    }
  }
  sample->reference_count = 1;
  sample->length = (int)out_length;
  sample->bytes = copy;
  GrixMixerVoice *voice = voice_alloc(mixer, sample);
  if (!voice) {
    free(copy);
    free(sample);
    return nullptr;
  }
  voice->volume = GRIX_VOLUME_FULL;
  // A mono voice sits fully left, since the left side is the only one it plays; at the centre it
  // would lose half its level.
  voice->pan = mixer->stereo ? 0 : GRIX_PAN_LEFT;
  voice_update_levels(voice);
  // By the decibel law a new voice sounds at full on both sides until its
  // volume or pan is first set.
  if (mixer->decibel_law) voice->left.gain = voice->right.gain = 65536;
  return voice;
}

GrixMixerVoice *grix_mixer_voice_duplicate(GrixMixerVoice *original) {
  if (!original) return nullptr;
  GrixMixerVoice *voice = voice_alloc(original->mixer, original->sample);
  if (!voice) return nullptr;
  // Counted only once the voice exists, so a failed allocation leaves the original's count as it
  // was.
  original->sample->reference_count++;
  // The playing, restart and finished flags stay behind, so a duplicate starts out stopped
  // whatever the original is doing.
  voice->flags = original->flags & (GRIX_VOICE_LOOP | GRIX_VOICE_STEREO);
  voice->device_rate = original->device_rate;
  voice->rate = original->rate;
  voice->volume = original->volume;
  voice->pan = original->pan;
  voice_levels(voice);
  return voice;
}

void grix_mixer_voice_free(GrixMixerVoice *voice) {
  if (!voice) return;
  // A playing voice must leave the lists before its memory goes, or the next block would follow a
  // dangling pointer. The bytes are freed with the last voice that shares them.
  if (voice->flags & GRIX_VOICE_PLAYING) voice_unlink(voice);
  GrixSample *sample = voice->sample;
  if (--sample->reference_count == 0) {
    free(sample->bytes);
    free(sample);
  }
  free(voice);
}

void grix_mixer_voice_play(GrixMixerVoice *voice) {
  // Clearing the finished flag cancels a stop that no block has acted on yet. A voice that is
  // already playing is only marked for restart, because linking it twice would corrupt its lists.
  voice->flags = (voice->flags | GRIX_VOICE_RESTART) & ~(GRIX_VOICE_FINISHED | GRIX_VOICE_ENDED);
  if (!(voice->flags & GRIX_VOICE_PLAYING)) {
    voice->flags |= GRIX_VOICE_PLAYING;
    voice_link(voice);
  }
}

void grix_mixer_voice_stop(GrixMixerVoice *voice) {
  // The voice stays linked until the next block, where channel_mix acts on the flag and
  // grix_mixer_mix_block then takes the voice out.
  if (voice->flags & GRIX_VOICE_PLAYING) voice->flags |= GRIX_VOICE_FINISHED;
}

void grix_mixer_voice_set_rate(GrixMixerVoice *voice, int rate) {
  voice->rate = rate < 0 ? 0 : rate;
}

void grix_mixer_voice_set_volume(GrixMixerVoice *voice, int volume) {
  voice->volume = volume < 0 ? 0 : volume > GRIX_VOLUME_FULL ? GRIX_VOLUME_FULL : volume;
  voice_update_levels(voice);
}

void grix_mixer_voice_set_pan(GrixMixerVoice *voice, int pan) {
  if (!(voice->flags & GRIX_VOICE_STEREO))
    pan = GRIX_PAN_LEFT;
  else
    pan = pan < GRIX_PAN_LEFT ? GRIX_PAN_LEFT : pan > GRIX_PAN_RIGHT ? GRIX_PAN_RIGHT : pan;
  voice->pan = pan;
  voice_update_levels(voice);
}

void grix_mixer_voice_set_loop(GrixMixerVoice *voice, int loop) {
  if (loop)
    voice->flags |= GRIX_VOICE_LOOP;
  else
    voice->flags &= ~GRIX_VOICE_LOOP;
}

int grix_mixer_voice_position(GrixMixerVoice *voice) {
  // Counts in bytes of the stored, rate-converted sample. A pending restart reports 0 because the
  // old position is about to be dropped.
  if ((voice->flags & (GRIX_VOICE_PLAYING | GRIX_VOICE_RESTART)) != GRIX_VOICE_PLAYING) return 0;
  return voice->left.read;
}

// Treats the sample as a ring. With length 10, writing 4 bytes at position 8 fills 8 and 9, then 0
// and 1. The bytes are shared, so every duplicate plays the new data.
int grix_sample_write(GrixSample *sample, int count, const unsigned char *bytes, int position) {
  int length = sample->length;
  if (count <= 0) return 1;
  // Only the last `length` bytes would survive, so the rest are skipped: 25 bytes at position 3 in
  // a ring of 10 become the last 10 bytes at position 8.
  if (count > length) {
    bytes += count - length;
    position += count - length;  // wraps below; kept in range first
    position %= length;
    count = length;
  }
  position %= length;
  // The remainder of a negative position is negative in C++: -3 in a ring of 10 becomes 7.
  if (position < 0) position += length;
  int first = length - position < count ? length - position : count;
  memcpy(sample->bytes + position, bytes, (size_t)first);
  if (first < count) memcpy(sample->bytes, bytes + first, (size_t)(count - first));
  return 1;
}

int grix_mixer_voice_write(GrixMixerVoice *voice, int count, const unsigned char *bytes,
                           int position) {
  return grix_sample_write(voice->sample, count, bytes, position);
}

// ---------------------------------------------------------------------------
// Mixing
// ---------------------------------------------------------------------------

// The stepping of one channel through its sample for one block.
struct ChannelStep {
  // Whole bytes to step per frame; the fraction beside it counts in units of 1/2^32 of a byte.
  int whole;
  uint32_t fraction;
};

static inline void advance(GrixMixerChannel *c, const ChannelStep &step) {
  c->read += step.whole;
  uint32_t f = c->fraction + step.fraction;
  // The unsigned sum wraps when the fractions pass one whole byte, and a result smaller than
  // before shows it: 0xC0000000 + 0x80000000 leaves 0x40000000 and moves on a byte.
  if (f < c->fraction) c->read++;
  c->fraction = f;
}

static inline int side_of(unsigned char v) { return v > 128 ? 1 : v < 128 ? -1 : 0; }

// Mixes frames [*frame, frames) at `table` while the read position stays
// before the sample's end; returns 1 when the end was reached (the position
// is then back at the start, wrapped for a loop).
// Without a table the bytes go in at `gain` (65536 = full), in 1/256 of a
// byte's step.
static int mix_run(GrixMixerChannel *c, const ChannelStep &step, const signed char *table,
                   int gain, int32_t *out, int *frame, int frames, int length,
                   const unsigned char *bytes, int zero_crossing_side) {
  int i = *frame;
  int ended = 0;
  while (i < frames) {
    // Read before any check against the length, so the position must be inside the sample on
    // entry.
    unsigned char v = bytes[c->read];
    // Stops in front of the first byte on the other side or exactly at 128, leaving that frame for
    // the new level.
    if (zero_crossing_side && side_of(v) != zero_crossing_side) break;
    out[i++] += table ? table[v] : (int32_t)(((int64_t)(v - 128) * gain) >> 8);
    advance(c, step);
    // The position stays at or past the end here; channel_mix brings it back.
    if (c->read >= length) {
      ended = 1;
      break;
    }
  }
  *frame = i;
  return ended;
}

static void channel_mix(GrixMixer *mixer, GrixMixerChannel *c, int32_t *out, int audible) {
  GrixMixerVoice *voice = c->voice;
  GrixSample *sample = voice->sample;
  const int length = sample->length;
  const unsigned char *bytes = sample->bytes;
  const int frames = mixer->frames;
  const int device_rate = voice->device_rate > 0 ? voice->device_rate : 1;
  ChannelStep step;
  step.whole = voice->rate / device_rate;
  // 2^32 does not fit in 32 bits, so 2^31 is divided and the result doubled. For rate 33075 on a
  // 22050 device, whole is 1 and the fraction 2147471550, just under half a byte.
  step.fraction = (uint32_t)(voice->rate % device_rate) * 2u * (0x80000000u / (uint32_t)device_rate);

  const int decibel = mixer->decibel_law;
  // A side beyond the voice limit or a stopped voice aims for level 0, so by the table law it also
  // finishes its half-wave first.
  int target = audible && !(voice->flags & GRIX_VOICE_FINISHED) ? c->level : 0;
  int target_gain = target > 0 ? c->gain : 0;
  int previous = c->previous_level;
  int frame = 0;
  // The end of a one-shot sample retires the voice after this block; the
  // other side still plays up to the same end.
  int ended = 0;
  // Brings the position back in range for the unchecked first read in mix_run.
  if (c->read >= length) c->read %= length;

  // A level change waits for the end of the half-wave (on a decibel-law
  // mixer only a restart does).
  if (previous != 0 && ((!decibel && target != previous) || (voice->flags & GRIX_VOICE_RESTART))) {
    // The half-wave plays on at the old level, and `frame` then marks where the new one begins. If
    // the half-wave fills the block, the new level starts with the next block. A byte at 128 is
    // already a crossing, so no wait is needed.
    int side = side_of(bytes[c->read]);
    const signed char *table = decibel ? nullptr : level_tables[previous];
    if (side != 0 &&
        mix_run(c, step, table, c->previous_gain, out, &frame, frames, length, bytes, side)) {
      c->read = 0;
      c->fraction = 0;
      if (!(voice->flags & GRIX_VOICE_LOOP)) ended = 1;
    }
  }
  c->previous_level = target;
  c->previous_gain = target_gain;
  // Rewinding comes after the tail, so the old sound ends at its crossing first. The flag stays
  // set here because the voice's other side still has to see it.
  if (voice->flags & GRIX_VOICE_RESTART) {
    c->read = 0;
    c->fraction = 0;
  }
  if (ended) voice->flags |= GRIX_VOICE_ENDED;
  if (ended || (voice->flags & GRIX_VOICE_FINISHED) || frame >= frames) return;

  if (target > 0) {
    const signed char *table = decibel ? nullptr : level_tables[target];
    while (frame < frames) {
      if (!mix_run(c, step, table, target_gain, out, &frame, frames, length, bytes, 0)) break;
      if (voice->flags & GRIX_VOICE_LOOP) {
        // The modulo keeps the overshoot, so a loop holds its pitch: position 102 in a sample of
        // 100 goes on at 2.
        c->read %= length;
      } else {
        c->read = 0;
        c->fraction = 0;
        voice->flags |= GRIX_VOICE_ENDED;
        break;
      }
    }
  } else {
    // A silent side is moved on by arithmetic alone, so it loops, ends or becomes audible again at
    // the right place. 256 frames at half the device rate move it 128 bytes.
    int64_t bytes_ahead = (int64_t)(frames - frame) * voice->rate / device_rate;
    int64_t read = c->read + bytes_ahead;
    c->fraction = 0;
    if (read < length) {
      c->read = (int)read;
    } else if (voice->flags & GRIX_VOICE_LOOP) {
      c->read = (int)(read % length);
    } else {
      c->read = 0;
      voice->flags |= GRIX_VOICE_ENDED;
    }
  }
}

void grix_mixer_mix_block(GrixMixer *mixer) {
  const int frames = mixer->frames;
  memset(mixer->left, 0, sizeof(int32_t) * (size_t)frames);
  if (mixer->stereo) memset(mixer->right, 0, sizeof(int32_t) * (size_t)frames);
  std::call_once(level_tables_built, build_level_tables);

  // The limit counts sides, not voices: a stereo voice heard on both sides uses two. Level 0 lists
  // are walked too, at no cost to the budget, to keep their positions moving.
  int budget = mixer->voice_limit;
  for (int level = GRIX_MIXER_LEVELS - 1; level >= 0; level--) {
    GrixMixerChannel *l = mixer->left_lists[level];
    GrixMixerChannel *r = mixer->right_lists[level];
    while (l || r) {
      if (l) {
        int audible = budget > 0 && level > 0;
        if (audible) budget--;
        channel_mix(mixer, l, mixer->left, audible);
        l = l->next;
      }
      if (r) {
        int audible = budget > 0 && level > 0;
        if (audible) budget--;
        channel_mix(mixer, r, mixer->right, audible);
        r = r->next;
      }
    }
  }

  // Voices are retired in a second pass, when both sides have been mixed and no list is being
  // walked for sound. The left lists are enough, since every playing voice has its left side in
  // one.
  for (int level = 0; level < GRIX_MIXER_LEVELS; level++) {
    GrixMixerChannel *c = mixer->left_lists[level];
    while (c) {
      // Saved first because unlinking clears the voice's own next pointer.
      GrixMixerChannel *next = c->next;
      GrixMixerVoice *voice = c->voice;
      voice->flags &= ~GRIX_VOICE_RESTART;
      // The sides can drift apart, as a silent one drops its fraction, so the right takes over the
      // left's position after each block.
      voice->right.read = voice->left.read;
      voice->right.fraction = voice->left.fraction;
      if (voice->flags & (GRIX_VOICE_FINISHED | GRIX_VOICE_ENDED)) {
        voice->flags &= ~(GRIX_VOICE_FINISHED | GRIX_VOICE_ENDED | GRIX_VOICE_PLAYING);
        voice_unlink(voice);
      }
      c = next;
    }
  }

  if (mixer->decibel_law) {
    // Sums in 1/256 of a byte's step: 16-bit samples as they are, 8-bit
    // ones rounded down to bytes.
    int shift = mixer->sixteen_bit ? 0 : 8, top = mixer->sixteen_bit ? 32767 : 127;
    int channels = mixer->stereo ? 2 : 1;
    for (int i = 0; i < frames; i++)
      for (int k = 0; k < channels; k++) {
        int v = (k ? mixer->right[i] : mixer->left[i]) >> shift;
        v = v < -top - 1 ? -top - 1 : v > top ? top : v;
        if (mixer->sixteen_bit)
          ((int16_t *)mixer->output)[channels * i + k] = (int16_t)v;
        else
          ((unsigned char *)mixer->output)[channels * i + k] = (unsigned char)(v + 128);
      }
  } else if (mixer->sixteen_bit) {
    // Table sums are in byte steps, so they are clipped to 127 either way and scaled by 256,
    // giving a peak of 32512.
    int16_t *out = (int16_t *)mixer->output;
    for (int i = 0; i < frames; i++) {
      int v = mixer->left[i];
      v = v < -127 ? -127 : v > 127 ? 127 : v;
      if (mixer->stereo) {
        int w = mixer->right[i];
        w = w < -127 ? -127 : w > 127 ? 127 : w;
        out[2 * i] = (int16_t)(v * 256);
        out[2 * i + 1] = (int16_t)(w * 256);
      } else {
        out[i] = (int16_t)(v * 256);
      }
    }
  } else {
    // Unsigned output has its silence at 128, so the clipped range of -128 to 127 becomes 0 to
    // 255.
    unsigned char *out = (unsigned char *)mixer->output;
    for (int i = 0; i < frames; i++) {
      int v = mixer->left[i];
      v = v < -128 ? -128 : v > 127 ? 127 : v;
      if (mixer->stereo) {
        int w = mixer->right[i];
        w = w < -128 ? -128 : w > 127 ? 127 : w;
        out[2 * i] = (unsigned char)(v + 128);
        out[2 * i + 1] = (unsigned char)(w + 128);
      } else {
        out[i] = (unsigned char)(v + 128);
      }
    }
  }
}
