// The sound interface: one front end that forwards to the current driver's
// table, and the readback driver, which has no output at all: the caller
// pulls mixed blocks (recording the game's sound, headless tests).
#include "platform_internal.h"

#include <cstdlib>

// Opens at most one sound device at a time and sends device and voice calls through the table in
// sound_current, which is null while nothing is open. An open call has to succeed first: before
// that, and again after close, voice calls do nothing and queries give 0 or null. The second half
// is a driver table whose voice slots call the mixer directly and whose blocks are mixed on the
// caller's own thread. The SDL drivers reuse the voice creation here under their own locks.
static const GrixSoundDriver *sound_current;

const GrixSoundDriver *grix_sound_driver(void) { return sound_current; }

// Tries the system-mixed driver, then wave-out, each only if its option is on (both default to
// on). Returns null if a device is already open, so the first one must be closed before another
// open.
GrixSound *grix_sound_open(GrixWindow *window) {
  if (sound_current) return nullptr;
  // Nothing to play on (no sound system, no card, SDL's dummy driver): no
  // driver is tried, and the caller says once that it runs silent.
  if (!grix_sound_output_present()) return nullptr;
  GrixSound *device = nullptr;
  if (grix_option_bool("dsnd", 1)) {
    device = grix_sound_driver_system.open(window);
    if (device) sound_current = &grix_sound_driver_system;
  }
  // Reached with a null device either because "dsnd" is off or because the system driver failed to
  // open.
  if (!device && grix_option_bool("waveout", 1)) {
    device = grix_sound_driver_waveout.open(window);
    if (device) sound_current = &grix_sound_driver_waveout;
  }
  return device;
}

// Skips the check for an audio output, since this driver needs none. It shares sound_current with
// the audible drivers, so it too is refused while one of them is open.
GrixSound *grix_sound_open_readback(GrixWindow *window, int rate, int frames) {
  if (sound_current) return nullptr;
  GrixSound *device = grix_sound_driver_readback.open_readback(window, rate, frames);
  if (device) sound_current = &grix_sound_driver_readback;
  return device;
}

void grix_sound_close(GrixSound *device) {
  if (!sound_current || !device) return;
  // The table is kept in a local because sound_current is cleared before the driver frees the
  // device; from then on the voice calls below see no driver and return early.
  const GrixSoundDriver *driver = sound_current;
  sound_current = nullptr;
  driver->close(device);
}

int grix_sound_tick(GrixSound *device) {
  return sound_current && device ? sound_current->tick(device) : 0;
}

const unsigned char *grix_sound_readback(GrixSound *device) {
  return sound_current && device ? sound_current->readback(device) : nullptr;
}

// Looks only at the device, not at sound_current, and takes no lock.
GrixMixer *grix_sound_mixer(GrixSound *device) { return device ? &device->mixer : nullptr; }

GrixVoice *grix_voice_new(GrixSound *device, int length, const unsigned char *bytes, int rate) {
  return sound_current && device ? sound_current->voice_new(device, length, bytes, rate) : nullptr;
}
GrixVoice *grix_voice_duplicate(GrixVoice *voice) {
  return sound_current && voice ? sound_current->voice_duplicate(voice) : nullptr;
}
void grix_voice_free(GrixVoice *voice) {
  if (sound_current && voice) sound_current->voice_free(voice);
}
void grix_voice_play(GrixVoice *voice) {
  if (sound_current && voice) sound_current->voice_play(voice);
}
void grix_voice_stop(GrixVoice *voice) {
  if (sound_current && voice) sound_current->voice_stop(voice);
}
void grix_voice_set_rate(GrixVoice *voice, int rate) {
  if (sound_current && voice) sound_current->voice_set_rate(voice, rate);
}
void grix_voice_set_volume(GrixVoice *voice, int volume) {
  if (sound_current && voice) sound_current->voice_set_volume(voice, volume);
}
void grix_voice_set_pan(GrixVoice *voice, int pan) {
  if (sound_current && voice) sound_current->voice_set_pan(voice, pan);
}
void grix_voice_set_loop(GrixVoice *voice, int loop) {
  if (sound_current && voice) sound_current->voice_set_loop(voice, loop);
}
int grix_voice_position(GrixVoice *voice) {
  return sound_current && voice ? sound_current->voice_position(voice) : 0;
}
int grix_voice_write(GrixVoice *voice, int count, const unsigned char *bytes, int position) {
  // Null bytes are refused only when there is something to write; a count of 0 with null bytes
  // still reaches the driver.
  if (!sound_current || !voice || (count > 0 && !bytes)) return 0;
  return sound_current->voice_write(voice, count, bytes, position);
}

// ---------------------------------------------------------------------------
// Mixer voices without a lock
// ---------------------------------------------------------------------------

static GrixMixerVoice *mixer_voice(GrixVoice *voice) { return (GrixMixerVoice *)voice; }

// Takes no lock and does not check the device for null. The SDL drivers call it with their lock
// already held.
GrixVoice *grix_sound_mixer_voice_new(GrixSound *device, int length, const unsigned char *bytes,
                                      int rate) {
  return (GrixVoice *)grix_mixer_voice_new(&device->mixer, length, bytes, rate);
}
// The plain_ functions can do without a lock because this driver starts no thread: mixing happens
// inside readback_block, on the thread that calls it.
static GrixVoice *plain_duplicate(GrixVoice *voice) {
  return (GrixVoice *)grix_mixer_voice_duplicate(mixer_voice(voice));
}
static void plain_free(GrixVoice *voice) { grix_mixer_voice_free(mixer_voice(voice)); }
static void plain_play(GrixVoice *voice) { grix_mixer_voice_play(mixer_voice(voice)); }
static void plain_stop(GrixVoice *voice) { grix_mixer_voice_stop(mixer_voice(voice)); }
static void plain_set_rate(GrixVoice *voice, int rate) {
  grix_mixer_voice_set_rate(mixer_voice(voice), rate);
}
static void plain_set_volume(GrixVoice *voice, int volume) {
  grix_mixer_voice_set_volume(mixer_voice(voice), volume);
}
static void plain_set_pan(GrixVoice *voice, int pan) {
  grix_mixer_voice_set_pan(mixer_voice(voice), pan);
}
static void plain_set_loop(GrixVoice *voice, int loop) {
  grix_mixer_voice_set_loop(mixer_voice(voice), loop);
}
static int plain_position(GrixVoice *voice) { return grix_mixer_voice_position(mixer_voice(voice)); }
static int plain_write(GrixVoice *voice, int count, const unsigned char *bytes, int position) {
  return grix_mixer_voice_write(mixer_voice(voice), count, bytes, position);
}

// ---------------------------------------------------------------------------
// Readback driver
// ---------------------------------------------------------------------------

static GrixSound *readback_open(GrixWindow *) { return nullptr; }

static GrixSound *readback_open_readback(GrixWindow *, int rate, int frames) {
  grix_log("Opening readback audio...\n");
  // The upper limit on frames is 1048576, which also keeps the allocation below at about 10 MB.
  if (rate < GRIX_VOICE_RATE_MIN || rate > 1000000 || frames <= 0 || frames > 1 << 20) {
    grix_error("readback rate or block size out of range");
    return nullptr;
  }
  GrixSound *device = (GrixSound *)calloc(1, sizeof(GrixSound));
  // Two int32 mix buffers and the stereo 8-bit output: 10 bytes a frame.
  void *memory = malloc((size_t)frames * 10);
  // Either allocation may have failed alone; free accepts null, so both are released without
  // asking which.
  if (!device || !memory) {
    grix_log("Malloc failed\n");
    free(device);
    free(memory);
    return nullptr;
  }
  // The int32 sides come first so that they stay aligned, and the bytes follow. With 512 frames,
  // right starts at byte 2048, output at 4096, and the block ends at 5120.
  int32_t *left = (int32_t *)memory;
  int32_t *right = left + frames;
  unsigned char *output = (unsigned char *)(right + frames);
  device->driver = &grix_sound_driver_readback;
  device->memory = memory;
  grix_mixer_init(&device->mixer, output, left, right, grix_option_int("sound-channels", 16),
                  rate, frames, 0);
  grix_log("Audio opened!\n");
  return device;
}

// Frees the mix buffers along with the device, so a block returned by readback_block is invalid
// after this.
static void readback_close(GrixSound *device) {
  free(device->memory);
  free(device);
}

static int readback_tick(GrixSound *) { return 1; }

// Each call mixes a new block into the same output buffer, so the caller must use or copy a block
// before asking for the next.
static const unsigned char *readback_block(GrixSound *device) {
  grix_mixer_mix_block(&device->mixer);
  return (const unsigned char *)device->mixer.output;
}

// The entries are matched by position, so they must stay in the order of GrixSoundDriver's fields.
const GrixSoundDriver grix_sound_driver_readback = {
    "readback",     readback_open,    readback_open_readback, readback_close,
    readback_tick,  readback_block,   grix_sound_mixer_voice_new,
    plain_duplicate, plain_free,      plain_play,
    plain_stop,     plain_set_rate,   plain_set_volume,
    plain_set_pan,  plain_set_loop,   plain_position,
    plain_write,
};
