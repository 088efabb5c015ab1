// The platform library: the one interface the rest of the program has to
// windows, OpenGL contexts, the clock, input, sound, the log and the library
// options. Implemented on SDL2 inside platform/; nothing else includes SDL.
//
// Functions return 0 or nothing on failure and log the reason as
// "Error: %s\n". Names handed out are interned and never freed.
#pragma once

#include <cstdarg>
#include <cstdint>

// ---------------------------------------------------------------------------
// Log and library options (log.cpp)
// ---------------------------------------------------------------------------

// printf-style; the text is written unchanged after the time stamp, so a line
// that should end carries its own line feed. The first call names the log
// file when its format begins with "GRIX_LOGFILE="; the path is taken from the
// formatted text, so name it as grix_log("GRIX_LOGFILE=%s", path). The
// GRIX_LOGFILE variable, when set, wins. Lines from several threads stay whole.
int grix_log(const char *format, ...) __attribute__((format(printf, 1, 2)));
int grix_log_v(const char *format, va_list args);
void grix_error(const char *message);
// The "[h:mm:ss.hh] " prefix of a log line for a clock reading.
void grix_log_stamp(char *out, int size, int seconds, int microseconds);
int grix_option_bool(const char *name, int default_value);
int grix_option_int(const char *name, int default_value);

// ---------------------------------------------------------------------------
// Clock (clock.cpp): milliseconds since the machine started.
// ---------------------------------------------------------------------------

int grix_time(int *seconds, int *microseconds);
void grix_sleep(int seconds, int microseconds);

// ---------------------------------------------------------------------------
// Window, OpenGL context and frames (window.cpp)
// ---------------------------------------------------------------------------

struct GrixWindow;

// The frame handed out between grix_frame_begin and grix_frame_end; an OpenGL
// frame has no pixels and a pitch of 0.
struct GrixFrame {
  void *pixels;
  int width;
  int height;
  int pitch;
};

// Lists of display modes end with an all-zero entry.
struct GrixDisplayMode {
  int32_t width;
  int32_t height;
  int32_t bits;
};

// The library's growable array, laid out like GrowArray.
struct GrixVector {
  void *items;
  int capacity;
  int count;
  int element_size;
};

// Open flags: bits 0-7 the colour depth; a fixed window never switches
// between windowed and full-screen.
enum {
  GRIX_OPEN_DEPTH_MASK = 0xFF,
  GRIX_OPEN_FIXED = 0x100,
  GRIX_OPEN_FULLSCREEN = 0x200,
};

// Width and height 0 ask for the desktop size. The context is a
// compatibility one, current on the calling thread.
GrixWindow *grix_gl_open(const char *title, int width, int height, int flags,
                         int alpha_bits, int depth_bits, int stencil_bits,
                         int accum_bits);
void grix_gl_close(GrixWindow *window);

// Nullptr while nothing can be drawn (hidden, minimised, being resized);
// otherwise the frame, sized to the client area, with the frame mutex held
// until grix_frame_end.
GrixFrame *grix_frame_begin(GrixWindow *window);
int grix_frame_end(GrixWindow *window);

// Flags GRIX_OPEN_FULLSCREEN: full-screen at the nearest listed mode that
// fits; otherwise windowed at width x height (0 x 0: the desktop). Always 1.
int grix_window_set_mode(GrixWindow *window, int width, int height, int flags);
// The native handle (the SDL window) and, for tools, the X11 window id (0
// when the window system is not X11).
void *grix_window_handle(GrixWindow *window);
unsigned long grix_window_system_id(GrixWindow *window);

// The desktop's size (640 x 480 when the display cannot say).
void grix_display_desktop_size(int *width, int *height);
// The cached, end-marked list of the display modes the machine offers.
const GrixDisplayMode *grix_display_modes(void);
// The mode chooser behind full-screen switches: among the listed modes at
// least width x height, the one with the smallest width + height (the first
// among equals); the desktop size when none fits or for a 0 x 0 request.
void grix_display_mode_choose(const GrixDisplayMode *modes, int width, int height,
                              int desktop_width, int desktop_height,
                              int *chosen_width, int *chosen_height);

// Appends a copy of element (zeros for nullptr); the new element, or nullptr
// when memory runs out.
void *grix_vector_append(GrixVector *vector, const void *element);

struct GrixMutex;
GrixMutex *grix_mutex_create(void);
void grix_mutex_destroy(GrixMutex *mutex);
int grix_mutex_lock(GrixMutex *mutex);
void grix_mutex_unlock(GrixMutex *mutex);

// Shows a printf-formatted text (cut to 1023 characters) in a box with an OK
// button and waits for it. The text also goes to stderr; the library option
// "message-box" (default on) turns the box itself off for automated runs.
void grix_message_box(const char *title, const char *format, ...)
    __attribute__((format(printf, 2, 3)));

// ---------------------------------------------------------------------------
// Input events (event.cpp) and key names (key_name.cpp)
// ---------------------------------------------------------------------------

// Input codes: 0x1000 + set-1 scan code (+0x100 extended) for keys; 0..255
// typed characters (always down); the window's mouse buttons; the close
// request; device id + button index for device buttons.
enum {
  GRIX_KEY_BASE = 0x1000,
  GRIX_KEY_LAST = 0x11FF,
  GRIX_MOUSE_LEFT = 0x2000,
  GRIX_MOUSE_MIDDLE = 0x2001,
  GRIX_MOUSE_RIGHT = 0x2002,
  GRIX_CLOSE = 0xDEAD,
  GRIX_EVENT_QUEUE_SIZE = 256,
};

struct GrixEvent {
  int code;
  int down;
  int seconds;
  int microseconds;
};

// Events come out in order of their time stamps; grix_event_until gives the
// oldest one only when it is stamped no later than (seconds, microseconds).
int grix_event_until(GrixWindow *window, int *code, int *down, int seconds,
                     int microseconds);
int grix_event_next(GrixWindow *window, int *code, int *down);
void grix_event_post(GrixWindow *window, int code, int down);
void grix_event_post_at(GrixWindow *window, int code, int down, int seconds,
                        int microseconds);
// Dispatches the window system's pending messages into the event queue.
void grix_message_pump(GrixWindow *window);

int grix_key_code(GrixWindow *window, int *code, const char *name);
const char *grix_key_name(GrixWindow *window, int code);
int grix_alias_add(const char *alias, const char *target);
const char *grix_alias_lookup(const char *name);
const char *grix_intern(const char *text);
// 0 when equal ignoring letter case, with white space and "_" alike.
int grix_name_compare(const char *a, const char *b);

// ---------------------------------------------------------------------------
// Input devices and axes (input_device.cpp)
// ---------------------------------------------------------------------------

// One device of a window: joysticks, the mouse and the pointer ("cursor").
// Buttons post events with the code id + button index once acquired.
struct GrixInputDevice {
  GrixInputDevice *next;
  GrixWindow *window;
  const char *name;
  int id;
  int axis_users;
  int buttons_acquired;
  int button_count;
  int axis_count;
  int (*acquire_buttons)(GrixInputDevice *device);
  int (*acquire_axes)(GrixInputDevice *device);
  void (*release)(GrixInputDevice *device);
  int (*read_axis)(GrixInputDevice *device, int axis);
  void (*poll)(GrixInputDevice *device);
  void (*destroy)(GrixInputDevice *device);
};

struct GrixAxis {
  GrixInputDevice *device;
  int axis;
};

enum { GRIX_AXIS_LIMIT = 32767 };

// Name forms "Device.axis[N]" and "Device axis N" (after alias resolution).
GrixAxis *grix_axis_open(GrixWindow *window, const char *name);
void grix_axis_close(GrixAxis *axis);
// -32767..32767 for a joystick axis, movement since the last read for a
// relative one, client pixels for the cursor device.
int grix_axis_read(GrixAxis *axis);
// End-marked (nullptr) list of the interned absolute axis names.
const char *const *grix_axis_names(GrixWindow *window);

GrixInputDevice *grix_device_list(GrixWindow *window);
void grix_device_add(GrixWindow *window, GrixInputDevice *device);
int grix_device_id(GrixWindow *window, const char *name);
void grix_devices_poll(GrixInputDevice *list);
void grix_devices_close(GrixWindow *window);
// The joystick and mouse roll call, with the standard aliases; 1, or 0 when
// no joystick support is available.
int grix_dinput_roll_call(GrixWindow *window);
void grix_cursor_device_add(GrixWindow *window);

// A software joystick for tests and tools, attached before the window opens
// so that the roll call finds it. The handle (>= 0), or -1.
int grix_virtual_joystick_attach(const char *name, int axes, int buttons);
int grix_virtual_joystick_set_axis(int handle, int axis, int value);
int grix_virtual_joystick_set_button(int handle, int button, int down);
void grix_virtual_joystick_detach(int handle);

// ---------------------------------------------------------------------------
// OpenGL entry points (gl_proc.cpp)
// ---------------------------------------------------------------------------

// The address of a GL function by name, or nullptr. A non-null address does
// not mean the driver supports the function: ask its extension string.
void *grix_gl_proc_address(const char *name);
// 1 when an OpenGL context is current on the calling thread. Resource
// loaders run without one (headless) and then hand out no GL names.
int grix_gl_current(void);

// ---------------------------------------------------------------------------
// Software voice mixer (mixer.cpp)
// ---------------------------------------------------------------------------

// 8-bit unsigned mono sound, 128 = silence. Voices made by duplication share
// one sample; the last reference frees it.
struct GrixSample {
  int reference_count;
  int length;
  unsigned char *bytes;
};

enum {
  GRIX_MIXER_LEVELS = 32,
  GRIX_VOICE_LOOP = 1,
  GRIX_VOICE_PLAYING = 2,
  GRIX_VOICE_STEREO = 4,
  GRIX_VOICE_RESTART = 8,
  GRIX_VOICE_FINISHED = 0x10,
  // A one-shot sample ran out in this block: retired at its end, after both
  // sides have played up to the end (finished would cut the second short).
  GRIX_VOICE_ENDED = 0x20,
  GRIX_VOLUME_FULL = 0x7FFF,
  GRIX_PAN_LEFT = -0x8000,
  GRIX_PAN_RIGHT = 0x7FFF,
  // Sample rates a voice may be made at (0 = the device's own).
  GRIX_VOICE_RATE_MIN = 100,
  GRIX_VOICE_RATE_MAX = 200000,
};

struct GrixMixerVoice;
struct GrixMixer;

// One side of a voice.
struct GrixMixerChannel {
  GrixMixerVoice *voice;
  GrixMixerChannel *next;
  GrixMixerChannel *previous;
  int read;           // byte index into the sample
  uint32_t fraction;  // units of 2^-32 byte
  int level;          // 0..31
  int previous_level;
  int gain;           // of a decibel-law mixer: 65536 = full
  int previous_gain;
};

struct GrixMixerVoice {
  GrixMixerChannel left;
  GrixMixerChannel right;
  int device_rate;
  int rate;  // bytes of sample per second
  int volume;
  int pan;
  int flags;
  GrixSample *sample;
  GrixMixer *mixer;
};

// A voice is in its mixer's level lists (left channel, and right channel on
// a stereo mixer) exactly while it plays; a block is mixed loudest first.
struct GrixMixer {
  void *output;  // frames x channels bytes (8-bit) or int16 (16-bit)
  int32_t *left;
  int32_t *right;  // nullptr when mono
  int voice_limit;  // channel sides that may sound in one block
  int stereo;
  int rate;
  int frames;
  int sixteen_bit;
  // Set: every side sounds at its gain by the decibel law of volume and pan
  // (grix_mixer_gains), not at one of the 32 levels, and a change of
  // loudness takes effect at once. The lists still order by level.
  int decibel_law;
  GrixMixerChannel *left_lists[GRIX_MIXER_LEVELS];
  GrixMixerChannel *right_lists[GRIX_MIXER_LEVELS];
};

// Sets up a mixer over buffers the caller owns (right nullptr when mono).
void grix_mixer_init(GrixMixer *mixer, void *output, int32_t *left, int32_t *right,
                     int voice_limit, int rate, int frames, int sixteen_bit);
// The level table of level 1..31 (256 signed entries), nullptr for level 0
// or when it could not be built.
const signed char *grix_mixer_level_table(int level);
// Levels of a volume and pan: left = ((0x7FFF - pan) x volume) >> 26, right
// = (volume x (pan + 0x8000)) >> 26.
void grix_mixer_levels(int volume, int pan, int *left, int *right);
// The system driver's loudness law. Attenuation of x in 0..0x7FFF in
// hundredths of a decibel (-10000 .. 0) from a table of 1025 entries,
// 2000 log10(i / 1024 x 100000) - 10000, interpolated in steps of 1/32;
// above 0x7FFF 0, below 0 -10000.
int grix_attenuation(int x);
// Gains (65536 = full) of a volume and pan by that law: the pan, clamped to
// +-0x7FFF, attenuates the far side by attenuation(p + 0x7FFF) (p < 0) or
// attenuation(0x7FFF - p); the volume both by attenuation((|p| / 2 +
// 0x4000) x volume / 0x8000): a centred voice plays at half, one panned
// fully to a side at full.
void grix_mixer_gains(int volume, int pan, int *left, int *right);

// Rate 0 keeps the bytes as they are; another rate (GRIX_VOICE_RATE_MIN..
// GRIX_VOICE_RATE_MAX) resamples them once to the device rate. Nullptr for
// no bytes, a length that is or resamples to 0, a rate out of range, or no
// memory.
GrixMixerVoice *grix_mixer_voice_new(GrixMixer *mixer, int length, const unsigned char *bytes,
                                     int rate);
GrixMixerVoice *grix_mixer_voice_duplicate(GrixMixerVoice *voice);
void grix_mixer_voice_free(GrixMixerVoice *voice);
void grix_mixer_voice_play(GrixMixerVoice *voice);
void grix_mixer_voice_stop(GrixMixerVoice *voice);
void grix_mixer_voice_set_rate(GrixMixerVoice *voice, int rate);
void grix_mixer_voice_set_volume(GrixMixerVoice *voice, int volume);
void grix_mixer_voice_set_pan(GrixMixerVoice *voice, int pan);
void grix_mixer_voice_set_loop(GrixMixerVoice *voice, int loop);
int grix_mixer_voice_position(GrixMixerVoice *voice);
// count bytes into the sample from position (modulo the length), wrapping at
// its end; of a write longer than the sample only the last length bytes.
int grix_mixer_voice_write(GrixMixerVoice *voice, int count, const unsigned char *bytes,
                           int position);
void grix_mixer_mix_block(GrixMixer *mixer);
// The sample write shared by every driver.
int grix_sample_write(GrixSample *sample, int count, const unsigned char *bytes, int position);

// ---------------------------------------------------------------------------
// Sound interface and drivers (sound.cpp, sound_sdl.cpp)
// ---------------------------------------------------------------------------

// An open sound device, and one voice on it. Every voice operation needs an
// open device; voices are freed before their device is closed.
struct GrixSound;
struct GrixVoice;

struct GrixSoundDriver {
  const char *name;
  GrixSound *(*open)(GrixWindow *window);
  GrixSound *(*open_readback)(GrixWindow *window, int rate, int frames);
  void (*close)(GrixSound *device);
  int (*tick)(GrixSound *device);
  const unsigned char *(*readback)(GrixSound *device);
  GrixVoice *(*voice_new)(GrixSound *device, int length, const unsigned char *bytes, int rate);
  GrixVoice *(*voice_duplicate)(GrixVoice *voice);
  void (*voice_free)(GrixVoice *voice);
  void (*voice_play)(GrixVoice *voice);
  void (*voice_stop)(GrixVoice *voice);
  void (*voice_set_rate)(GrixVoice *voice, int rate);
  void (*voice_set_volume)(GrixVoice *voice, int volume);
  void (*voice_set_pan)(GrixVoice *voice, int pan);
  void (*voice_set_loop)(GrixVoice *voice, int loop);
  int (*voice_position)(GrixVoice *voice);
  int (*voice_write)(GrixVoice *voice, int count, const unsigned char *bytes, int position);
};

// The system-mixed driver (SDL mixes in its own callback; library option
// "dsnd"), the wave-out driver (our audio thread mixes 1/64 s fragments and
// queues them while the queue is below the mixahead; "waveout") and
// readback (no output: the caller pulls mixed blocks).
extern const GrixSoundDriver grix_sound_driver_system;
extern const GrixSoundDriver grix_sound_driver_waveout;
extern const GrixSoundDriver grix_sound_driver_readback;
// The current driver, nullptr when no device is open.
const GrixSoundDriver *grix_sound_driver(void);

// None when no driver opens, or a device is already open.
GrixSound *grix_sound_open(GrixWindow *window);
// Stereo 8-bit blocks of `frames` frames at `rate` Hz, mixed on demand.
GrixSound *grix_sound_open_readback(GrixWindow *window, int rate, int frames);
void grix_sound_close(GrixSound *device);
int grix_sound_tick(GrixSound *device);
// The next mixed block, frames x 2 bytes of interleaved 8-bit stereo
// (readback only; nullptr from the other drivers).
const unsigned char *grix_sound_readback(GrixSound *device);
// Mixahead milliseconds as whole wave-out fragments of 1/64 s, 1..32.
int grix_waveout_mixahead_fragments(int milliseconds);
// Fragments the wave-out driver's audio thread has queued since it opened.
int grix_waveout_fragments_written(void);
// The mixer behind a device, for its rate and voice limit.
GrixMixer *grix_sound_mixer(GrixSound *device);

// A voice with its own copy of the bytes: full volume, centre, not looping,
// not playing. Rate 0 plays the bytes at the device rate.
GrixVoice *grix_voice_new(GrixSound *device, int length, const unsigned char *bytes, int rate);
GrixVoice *grix_voice_duplicate(GrixVoice *voice);
void grix_voice_free(GrixVoice *voice);
void grix_voice_play(GrixVoice *voice);
void grix_voice_stop(GrixVoice *voice);
void grix_voice_set_rate(GrixVoice *voice, int rate);
void grix_voice_set_volume(GrixVoice *voice, int volume);
void grix_voice_set_pan(GrixVoice *voice, int pan);
void grix_voice_set_loop(GrixVoice *voice, int loop);
int grix_voice_position(GrixVoice *voice);
int grix_voice_write(GrixVoice *voice, int count, const unsigned char *bytes, int position);
