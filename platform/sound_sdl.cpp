// The two sound drivers with an output, both on SDL audio and both mixing
// with the library's mixer:
// - system-mixed: SDL's own audio thread asks for sound through a callback,
//   which mixes one block while SDL holds the device lock; voice operations
//   take the same lock.
// - wave-out: our own audio thread mixes fragments of 1/64 s under the audio
//   mutex and queues them on the device while fewer than the mixahead are
//   waiting, so latency stays at the mixahead.
// SDL's "dummy" driver plays nothing and counts as no device.
#include "platform_internal.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

// SDL's audio with a device to play on: not its "dummy" driver, and not a
// driver that lists no output at all (a sound system without a card).
static int audio_subsystem_up(void) {
  // SDL counts these initialisations. On success one reference is left for the caller to give back
  // with SDL_QuitSubSystem; on failure none is held.
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return 0;
  const char *driver = SDL_GetCurrentAudioDriver();
  // SDL may answer -1 when it cannot list the devices, which does not mean there are none, so only
  // an exact 0 is refused.
  if (!driver || strcmp(driver, "dummy") == 0 || SDL_GetNumAudioDevices(0) == 0) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return 0;
  }
  return 1;
}

int grix_sound_output_present(void) {
  if (!audio_subsystem_up()) return 0;
  // This is only a probe, so its reference goes back at once; the driver that opens takes its own.
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  return 1;
}

// A voice handle is the mixer's voice under another type, so the cast holds only for voices the
// mixer made.
static GrixMixerVoice *mixer_voice(GrixVoice *voice) { return (GrixMixerVoice *)voice; }

// The voice calls of a driver that mixes in its own thread: the mixer's,
// each under the lock that thread takes.
template <class Lock>
static GrixVoice *locked_voice_new(GrixSound *device, int length, const unsigned char *bytes,
                                   int rate) {
  // Lock's constructor takes the lock and its destructor releases it after the return value is
  // computed, so the whole mixer call is covered. The other locked_ templates work the same way.
  Lock lock;
  return grix_sound_mixer_voice_new(device, length, bytes, rate);
}
template <class Lock>
static GrixVoice *locked_voice_duplicate(GrixVoice *voice) {
  Lock lock;
  return (GrixVoice *)grix_mixer_voice_duplicate(mixer_voice(voice));
}
template <class Lock>
static void locked_voice_free(GrixVoice *voice) {
  // Holding the lock keeps the mixing thread from being halfway through a block that uses this
  // voice while it is freed.
  Lock lock;
  grix_mixer_voice_free(mixer_voice(voice));
}
template <class Lock>
static void locked_voice_play(GrixVoice *voice) {
  Lock lock;
  grix_mixer_voice_play(mixer_voice(voice));
}
template <class Lock>
static void locked_voice_stop(GrixVoice *voice) {
  Lock lock;
  grix_mixer_voice_stop(mixer_voice(voice));
}
template <class Lock>
static void locked_voice_set_rate(GrixVoice *voice, int rate) {
  Lock lock;
  grix_mixer_voice_set_rate(mixer_voice(voice), rate);
}
template <class Lock>
static void locked_voice_set_volume(GrixVoice *voice, int volume) {
  Lock lock;
  grix_mixer_voice_set_volume(mixer_voice(voice), volume);
}
template <class Lock>
static void locked_voice_set_pan(GrixVoice *voice, int pan) {
  Lock lock;
  grix_mixer_voice_set_pan(mixer_voice(voice), pan);
}
template <class Lock>
static void locked_voice_set_loop(GrixVoice *voice, int loop) {
  Lock lock;
  grix_mixer_voice_set_loop(mixer_voice(voice), loop);
}
template <class Lock>
static int locked_voice_position(GrixVoice *voice) {
  // The position is exact only while the lock is held; mixing may move it on before the caller
  // uses the result.
  Lock lock;
  return grix_mixer_voice_position(mixer_voice(voice));
}
template <class Lock>
static int locked_voice_write(GrixVoice *voice, int count, const unsigned char *bytes,
                              int position) {
  Lock lock;
  return grix_mixer_voice_write(mixer_voice(voice), count, bytes, position);
}


// ---------------------------------------------------------------------------
// System-mixed driver
// ---------------------------------------------------------------------------

enum {
  SYSTEM_RATE = 44100,
  SYSTEM_FRAMES = 1024,  // about 23 ms a callback
  SYSTEM_VOICE_LIMIT = 256,  // the system mixes everything that plays
  // What a voice made without a rate of its own plays at.
  SYSTEM_DEFAULT_VOICE_RATE = 22050,
};

// 0 means closed: SDL never gives that id to an open device and returns it when opening fails.
// SystemLock uses this id too.
static SDL_AudioDeviceID system_device_id;

static void system_callback(void *user, Uint8 *stream, int length) {
  GrixSound *device = (GrixSound *)user;
  GrixMixer *mixer = &device->mixer;
  // Four bytes a frame, two int16 samples: 1024 frames make 4096 bytes.
  int block_bytes = mixer->frames * 4;
  // Fills whatever length SDL asks for, mixing again for each further block, so no part of the
  // stream is left unwritten.
  while (length > 0) {
    grix_mixer_mix_block(mixer);
    int n = length < block_bytes ? length : block_bytes;
    memcpy(stream, mixer->output, (size_t)n);
    stream += n;
    length -= n;
  }
}

static GrixSound *system_open(GrixWindow *) {
  // The id is tested first, so a second open returns without taking a subsystem reference that
  // nobody would give back.
  if (system_device_id || !audio_subsystem_up()) return nullptr;
  GrixSound *device = (GrixSound *)calloc(1, sizeof(GrixSound));
  void *memory = malloc((size_t)SYSTEM_FRAMES * 12);  // two int32 sides + int16 stereo
  if (!device || !memory) {
    free(device);
    free(memory);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return nullptr;
  }
  // One allocation of 12288 bytes holds three parts of 4096 bytes each: left, right and the
  // interleaved int16 output.
  int32_t *left = (int32_t *)memory;
  int32_t *right = left + SYSTEM_FRAMES;
  device->driver = &grix_sound_driver_system;
  device->memory = memory;
  grix_mixer_init(&device->mixer, right + SYSTEM_FRAMES, left, right, SYSTEM_VOICE_LIMIT,
                  SYSTEM_RATE, SYSTEM_FRAMES, 1);
  // Loudness in fine steps by the decibel law, as a system mixer has it.
  device->mixer.decibel_law = 1;
  SDL_AudioSpec want;
  SDL_AudioSpec have;
  memset(&want, 0, sizeof want);
  want.freq = SYSTEM_RATE;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = SYSTEM_FRAMES;
  want.callback = system_callback;
  want.userdata = device;
  // With no changes allowed, SDL converts to whatever the hardware wants, so the callback gets
  // exactly the requested format and "have" needs no check. The mixer must be set up by now,
  // because the callback uses it.
  system_device_id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (!system_device_id) {
    free(memory);
    free(device);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return nullptr;
  }
  // SDL opens devices paused; the callback starts to deliver sound from here.
  SDL_PauseAudioDevice(system_device_id, 0);
  return device;
}

static GrixSound *system_open_readback(GrixWindow *, int, int) { return nullptr; }

static void system_close(GrixSound *device) {
  // Closing comes first because the callback reads the device and its buffers; once SDL has closed
  // the device, the callback no longer runs and the memory can go.
  SDL_CloseAudioDevice(system_device_id);
  system_device_id = 0;
  free(device->memory);
  free(device);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

static int system_tick(GrixSound *) { return 1; }
static const unsigned char *system_readback(GrixSound *) { return nullptr; }

// While SDL's device lock is held the callback cannot run, so a voice cannot change in the middle
// of a block.
struct SystemLock {
  SystemLock() { SDL_LockAudioDevice(system_device_id); }
  ~SystemLock() { SDL_UnlockAudioDevice(system_device_id); }
};

static GrixVoice *system_voice_new(GrixSound *device, int length, const unsigned char *bytes,
                                   int rate) {
  SystemLock lock;
  GrixVoice *voice = grix_sound_mixer_voice_new(device, length, bytes, rate);
  // A rate of 0 is replaced under the same lock that covered the creation, so the callback cannot
  // mix the voice before its rate is set.
  if (voice && rate == 0) grix_mixer_voice_set_rate(mixer_voice(voice), SYSTEM_DEFAULT_VOICE_RATE);
  return voice;
}

const GrixSoundDriver grix_sound_driver_system = {
    "system",
    system_open,
    system_open_readback,
    system_close,
    system_tick,
    system_readback,
    system_voice_new,
    locked_voice_duplicate<SystemLock>,
    locked_voice_free<SystemLock>,
    locked_voice_play<SystemLock>,
    locked_voice_stop<SystemLock>,
    locked_voice_set_rate<SystemLock>,
    locked_voice_set_volume<SystemLock>,
    locked_voice_set_pan<SystemLock>,
    locked_voice_set_loop<SystemLock>,
    locked_voice_position<SystemLock>,
    locked_voice_write<SystemLock>,
};

// ---------------------------------------------------------------------------
// Wave-out driver
// ---------------------------------------------------------------------------

enum {
  WAVEOUT_FRAGMENTS = 64,
  // These two are bits combined in thread_flags, so each must stay a separate power of two.
  WAVEOUT_THREAD_ERROR = 1,
  WAVEOUT_THREAD_STOP = 2,
};

struct GrixWaveOut {
  SDL_AudioDeviceID device_id;
  // Non-null marks the driver as open. It is set once the mixer is ready, and from then on
  // waveout_release frees it.
  GrixSound *device;
  // Counted from 0 at each open and raised by the audio thread before it mixes the fragment.
  int fragments_written;
  int mixahead;  // fragments
  int fragment_bytes;
  // Closing sets the stop bit and the audio thread clears it as its answer; the thread sets the
  // error bit when queueing fails.
  std::atomic<int> thread_flags;
  unsigned char *fragments;  // WAVEOUT_FRAGMENTS x fragment_bytes
  SDL_Thread *thread;
  GrixMutex *mutex;
};

static GrixWaveOut waveout;

// Mixahead milliseconds as whole fragments of 1/64 s, 1..32.
static int waveout_mixahead_fragments(int milliseconds) {
  // The division rounds down before the limits apply: 125 ms gives 8, 100 ms gives 6, 10 ms gives
  // 0 and so becomes 1, and 1000 ms gives 64 and so becomes 32.
  int fragments = milliseconds * 64 / 1000;
  return fragments < 1 ? 1 : fragments > 32 ? 32 : fragments;
}

static int waveout_queued_fragments_done(int limit_bytes) {
  return (int)SDL_GetQueuedAudioSize(waveout.device_id) <= limit_bytes;
}

static int waveout_thread(void *) {
  grix_log("Audio thread begin\n");
  int index = 0;
  const int bytes = waveout.fragment_bytes;
  while (!(waveout.thread_flags.load() & WAVEOUT_THREAD_STOP)) {
    // The first mixahead fragments are queued without waiting, which fills the device's queue at
    // the start.
    if (waveout.fragments_written >= waveout.mixahead) {
      // Wait for the fragment written mixahead fragments ago to be played.
      const int limit = (waveout.mixahead - 1) * bytes;
      int waited = 0;
      int last_queued = (int)SDL_GetQueuedAudioSize(waveout.device_id);
      while (!waveout_queued_fragments_done(limit) &&
             !(waveout.thread_flags.load() & WAVEOUT_THREAD_STOP)) {
        SDL_Delay(15);
        int queued = (int)SDL_GetQueuedAudioSize(waveout.device_id);
        // Any change in the queue counts as progress and restarts the timer, so only a device that
        // has stopped taking sound times out.
        if (queued != last_queued) {
          last_queued = queued;
          waited = 0;
        } else if ((waited += 15) >= 1000) {
          // After 67 sleeps of 15 ms without progress the queue is thrown away. That brings it
          // under the limit, so the loop ends and mixing goes on.
          SDL_ClearQueuedAudio(waveout.device_id);
          grix_log("Audio thread: Timeout on fragment %d\n", waveout.fragments_written);
          waited = 0;
        }
      }
      // A stop request also ends the wait above, so it is tested again before another fragment is
      // mixed.
      if (waveout.thread_flags.load() & WAVEOUT_THREAD_STOP) break;
    }
    waveout.fragments_written++;
    unsigned char *fragment = waveout.fragments + (size_t)index * bytes;
    // The lock covers mixing and the copy out of the mixer's buffer, but not the queueing below,
    // so voice calls do not have to wait for SDL.
    grix_mutex_lock(waveout.mutex);
    grix_mixer_mix_block(&waveout.device->mixer);
    memcpy(fragment, waveout.device->mixer.output, (size_t)bytes);
    grix_mutex_unlock(waveout.mutex);
    if (SDL_QueueAudio(waveout.device_id, fragment, (Uint32)bytes) != 0) {
      grix_log("Audio thread: Write error\n");
      waveout.thread_flags.fetch_or(WAVEOUT_THREAD_ERROR);
    }
    index = (index + 1) % WAVEOUT_FRAGMENTS;
  }
  grix_log("Audio thread end\n");
  // Clearing the bit tells waveout_close that the loop has ended; it must come after the last use
  // of the mixer and the mutex.
  waveout.thread_flags.fetch_and(~WAVEOUT_THREAD_STOP);
  return 0;
}

// Frees whatever has been set up so far, so a failed open can use it as well as close. The audio
// thread must have ended or never started. It gives back one subsystem reference, so it must run
// once for each successful audio_subsystem_up.
static void waveout_release(void) {
  if (waveout.mutex) grix_mutex_destroy(waveout.mutex);
  if (waveout.device_id) {
    SDL_ClearQueuedAudio(waveout.device_id);
    SDL_CloseAudioDevice(waveout.device_id);
  }
  free(waveout.fragments);
  if (waveout.device) {
    free(waveout.device->memory);
    free(waveout.device);
  }
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  // The fields are reset so that a later open finds the driver closed and a later release does not
  // free anything twice.
  waveout.device_id = 0;
  waveout.device = nullptr;
  waveout.fragments = nullptr;
  waveout.mutex = nullptr;
  waveout.thread = nullptr;
}

static GrixSound *waveout_open(GrixWindow *) {
  grix_log("Opening waveOut audio...\n");
  if (waveout.device) {
    grix_log("Audio already open\n");
    return nullptr;
  }
  if (!audio_subsystem_up()) {
    grix_log("No audio device\n");
    return nullptr;
  }
  const char *name = SDL_GetAudioDeviceName(0, 0);
  grix_log("Found a %s\n", name ? name : SDL_GetCurrentAudioDriver());
  int voice_limit = grix_option_int("sound-channels", 16);
  int rate = grix_option_int("sound-rate", 22050);
  int mixahead_ms = grix_option_int("sound-mixahead", 125);
  if (rate < 64) rate = 64;  // at least one frame a fragment

  SDL_AudioSpec want;
  SDL_AudioSpec have;
  // Zeroing also leaves the callback null, which SDL requires for a device that is fed with
  // SDL_QueueAudio.
  memset(&want, 0, sizeof want);
  want.freq = rate;
  want.format = AUDIO_U8;
  want.channels = 2;
  want.samples = 512;
  // Only the channel count may differ from the request, so a mono device can be mixed in mono; SDL
  // converts rate and format itself.
  waveout.device_id =
      SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
  if (!waveout.device_id) {
    grix_log("Can't open waveOut\n");
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return nullptr;
  }
  // Stays right after the reopening below: more than two channels already counts as stereo, and
  // the second open delivers exactly two.
  int stereo = have.channels >= 2;
  if (have.channels > 2) {
    // Only mono and stereo are mixed; let SDL spread stereo.
    SDL_CloseAudioDevice(waveout.device_id);
    waveout.device_id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!waveout.device_id) {
      grix_log("Can't open waveOut\n");
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      return nullptr;
    }
  }
  // Rounds down: 22050 / 64 gives 344 frames, which is 688 bytes a fragment in stereo and 344 in
  // mono.
  int frames = rate / 64;
  waveout.mixahead = waveout_mixahead_fragments(mixahead_ms);
  waveout.fragment_bytes = frames * (stereo ? 2 : 1);
  waveout.fragments_written = 0;
  waveout.thread_flags = 0;
  grix_log("Waveout rate: %d\n", rate);
  grix_log("Waveout channels: %d\n", voice_limit);
  // Logs the milliseconds in effect after rounding: a request of 100 ms becomes 6 fragments and is
  // shown as 93.
  grix_log("Waveout mixahead: %d\n", waveout.mixahead * 1000 / 64);

  waveout.fragments = (unsigned char *)malloc((size_t)WAVEOUT_FRAGMENTS * waveout.fragment_bytes);
  GrixSound *device = (GrixSound *)calloc(1, sizeof(GrixSound));
  // Each frame needs 4 bytes a side for mixing and 1 byte a channel for output: 8 + 2 in stereo, 4
  // + 1 in mono.
  void *memory = malloc((size_t)frames * (stereo ? 10 : 5));
  if (!waveout.fragments || !device || !memory) {
    grix_log("malloc() failed\n");
    // waveout.device is not set yet, so waveout_release cannot reach these two and they are freed
    // here.
    free(device);
    free(memory);
    waveout_release();
    return nullptr;
  }
  int32_t *left = (int32_t *)memory;
  int32_t *right = stereo ? left + frames : nullptr;
  // The output follows the one or two int32 sides; for 344 stereo frames it starts at byte 2752 of
  // 3440.
  unsigned char *output = (unsigned char *)(left + (stereo ? 2 : 1) * frames);
  device->driver = &grix_sound_driver_waveout;
  device->memory = memory;
  grix_mixer_init(&device->mixer, output, left, right, voice_limit, rate, frames, 0);
  waveout.device = device;

  waveout.mutex = grix_mutex_create();
  if (!waveout.mutex) {
    grix_log("Can't create mutex\n");
    waveout_release();
    return nullptr;
  }
  SDL_PauseAudioDevice(waveout.device_id, 0);
  // Started last, because the thread uses the device, the mutex, the fragments and the mixahead
  // from its first pass.
  waveout.thread = SDL_CreateThread(waveout_thread, "grix audio", nullptr);
  if (!waveout.thread) {
    grix_log("Can't create thread\n");
    waveout_release();
    return nullptr;
  }
  grix_log("Audio opened!\n");
  return device;
}

static GrixSound *waveout_open_readback(GrixWindow *, int, int) { return nullptr; }

// Works on the static state and ignores its argument.
static void waveout_close(GrixSound *) {
  if (!waveout.device) {
    grix_log("Can't close audio, not open\n");
    return;
  }
  grix_log("Closing audio\n");
  if (waveout.thread) {
    // The thread sees the bit at its next check, at the latest after the sleep or fragment it is
    // busy with.
    waveout.thread_flags.fetch_or(WAVEOUT_THREAD_STOP);
    while (waveout.thread_flags.load() & WAVEOUT_THREAD_STOP) SDL_Delay(1);
    // The cleared bit only shows that the loop is over; joining makes sure the thread has returned
    // before its resources are freed.
    SDL_WaitThread(waveout.thread, nullptr);
    waveout.thread = nullptr;
  }
  waveout_release();
}

static int waveout_tick(GrixSound *) { return 1; }
static const unsigned char *waveout_readback(GrixSound *) { return nullptr; }

// The same mutex that waveout_thread holds while it mixes. It exists only between open and close,
// so the voice calls need an open device.
struct WaveOutLock {
  WaveOutLock() { grix_mutex_lock(waveout.mutex); }
  ~WaveOutLock() { grix_mutex_unlock(waveout.mutex); }
};

// Unlike the system driver, this one passes a voice rate of 0 on to the mixer unchanged.
const GrixSoundDriver grix_sound_driver_waveout = {
    "waveout",
    waveout_open,
    waveout_open_readback,
    waveout_close,
    waveout_tick,
    waveout_readback,
    locked_voice_new<WaveOutLock>,
    locked_voice_duplicate<WaveOutLock>,
    locked_voice_free<WaveOutLock>,
    locked_voice_play<WaveOutLock>,
    locked_voice_stop<WaveOutLock>,
    locked_voice_set_rate<WaveOutLock>,
    locked_voice_set_volume<WaveOutLock>,
    locked_voice_set_pan<WaveOutLock>,
    locked_voice_set_loop<WaveOutLock>,
    locked_voice_position<WaveOutLock>,
    locked_voice_write<WaveOutLock>,
};

int grix_waveout_mixahead_fragments(int milliseconds) {
  return waveout_mixahead_fragments(milliseconds);
}

// Starts again from 0 at the next open; closing leaves the last count in place.
int grix_waveout_fragments_written(void) { return waveout.fragments_written; }
