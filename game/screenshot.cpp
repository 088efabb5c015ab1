// Screenshots, the video stream of "--record-video", and skipping about in a
// playing replay.
#include "game/screenshot.h"

#include <GL/gl.h>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "base/console.h"
#include "base/file.h"
#include "base/stream.h"
#include "bike/engine_sound.h"
#include "bike/rider.h"
#include "bike/state_frame.h"
#include "game/command_line.h"
#include "game/main_loop.h"
#include "gfx/image.h"
#include "platform/grix.h"
#include "race/demo.h"
#include "race/line_store.h"
#include "race/race.h"
#include "race/timing.h"

int screenshot_counter = 0;
static int screenshot_pending;

static int video_fd = -1;

// The frame buffer as RGB rows, bottom row first; null when the memory
// cannot be had.
static unsigned char *frame_read(int width, int height) {
  if (width <= 0 || height <= 0) return nullptr;
  unsigned char *pixels = (unsigned char *)malloc((size_t)width * height * 3);
  if (!pixels) return nullptr;
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels);
  return pixels;
}

// ---------------------------------------------------------------------------
// Screenshots
// ---------------------------------------------------------------------------

void screenshot_save(void) { screenshot_pending = 1; }

// The largest N of the "screenshotN..." names the data layer lists.
static int screenshot_highest(void) {
  int highest = 0;
  char **names = file_list();
  for (int i = 0; names && names[i]; i++) {
    const char *name = names[i];
    if (strncmp(name, "screenshot", 10) != 0 || !isdigit((unsigned char)name[10])) continue;
    unsigned n = 0;
    if (sscanf(name, "screenshot%u", &n) == 1 && n < 100000000 && (int)n > highest)
      highest = (int)n;
  }
  return highest;
}

int screenshot_take_pending(void) {
  if (!screenshot_pending) return 0;
  screenshot_pending = 0;
  int number;
  if (screenshot_counter <= 0) {
    number = screenshot_highest() + 1;
    screenshot_counter = number + 1;
  } else {
    number = screenshot_counter++;
  }
  unsigned char *pixels = frame_read(viewport_width, viewport_height);
  if (!pixels) return 0;
  char name[64];
  snprintf(name, sizeof name, "@screenshot%03d.png", number);
  int ok = image_write_png_rgb(name, pixels, viewport_width, viewport_height);
  free(pixels);
  if (!ok) {
    console_printf("Can't save \"%s\"", name + 1);
    return 0;
  }
  console_printf("Saved \"%s\"", name + 1);
  return 1;
}

// ---------------------------------------------------------------------------
// Video frames
// ---------------------------------------------------------------------------

int video_record_begin(void) {
  if (video_fd >= 0) return 1;
  fflush(stdout);
  int fd = fcntl(1, F_DUPFD_CLOEXEC, 3);
  if (fd < 0) {
    fprintf(stderr, "Can't record video: %s\n", strerror(errno));
    return 0;
  }
  if (dup2(2, 1) < 0) {
    fprintf(stderr, "Can't record video: %s\n", strerror(errno));
    close(fd);
    return 0;
  }
  // A reader that goes away ends the recording, not the game.
  signal(SIGPIPE, SIG_IGN);
  video_fd = fd;
  return 1;
}

void video_record_end(void) {
  if (video_fd >= 0) close(video_fd);
  video_fd = -1;
}

int video_recording(void) { return video_fd >= 0; }

// All of it, resuming after partial writes and interruptions; 0 on an error.
static int write_all(int fd, const unsigned char *bytes, size_t count) {
  while (count > 0) {
    ssize_t n = write(fd, bytes, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      return 0;
    }
    bytes += n;
    count -= (size_t)n;
  }
  return 1;
}

void video_frame_write(void) {
  if (video_fd < 0) return;
  int width = viewport_width, height = viewport_height;
  unsigned char *pixels = frame_read(width, height);
  if (!pixels) return;  // this frame is skipped
  char header[64];
  int header_size = snprintf(header, sizeof header, "P6\n%d %d\n255\n", width, height);
  size_t row = (size_t)width * 3;
  // The rows top first, written in batches so a large frame takes few calls.
  enum { BATCH_ROWS = 64 };
  unsigned char *out = (unsigned char *)malloc(row * BATCH_ROWS);
  int ok = out && write_all(video_fd, (const unsigned char *)header, (size_t)header_size);
  for (int y = height - 1; ok && y >= 0;) {
    int n = 0;
    for (; n < BATCH_ROWS && y >= 0; n++, y--) memcpy(out + row * n, pixels + row * y, row);
    ok = write_all(video_fd, out, row * n);
  }
  int error = errno;
  free(out);
  free(pixels);
  if (!ok && out) {
    grix_log("Video recording ended: %s\n", strerror(error));
    video_record_end();
  }
}

// ---------------------------------------------------------------------------
// Replay seek
// ---------------------------------------------------------------------------

// Only a replay watched with no one riding and nothing recording can jump.
static int seek_allowed(void) {
  if (!demo_play_is_open() || demo_record_file) return 0;
  for (int s = 0; s < MAX_RIDERS; s++)
    if (rider_table[s] && rider_kinds[s] != RIDER_KIND_REMOTE) return 0;
  return 1;
}

// Reads the playing demo's next tick onto the replay slots, as playback does.
static void seek_read_frame(int steps) {
  int n = demo_play_riders;
  int size = frame_size(demo_play_version);
  unsigned char record[FRAME_SIZE_V5];
  for (int s = 0; s < MAX_RIDERS && n > 0; s++) {
    Rider *r = rider_table[s];
    if (!r || rider_kinds[s] != RIDER_KIND_REMOTE) continue;
    if (demo_play_read(record, size) == size) {
      frame_unpack(r, record, demo_play_version, steps);
      engine_sound_set_volume(s, 1.0f);
    } else {
      engine_sound_set_volume(s, 0.0f);
    }
    n--;
  }
  for (; n > 0; n--) demo_play_read(record, size);
}

void game_replay_seek(double seconds) {
  if (!seek_allowed()) return;
  if (accurate_skip && seconds > 0) {
    int target = (int)(race_tick + seconds / TICK_SECONDS);
    int saved = roost_frequency;
    roost_frequency = 0;
    while (race_tick < target && demo_play_is_open()) race_step();
    roost_frequency = saved;
    return;
  }
  int size = frame_size(demo_play_version);
  if (size <= 0) return;
  double base = race_tick + seconds / TICK_SECONDS - 2;
  int b = base > 0 ? (int)base : 0;
  int t = b + 2;
  // Playback holds frame k at tick k: frame t-1 gives the pose the
  // velocities start from, frame t the pose at the new time.
  int64_t position =
      demo_play_header_size + (int64_t)(t - 1) * demo_play_riders * size;
  // A time past the recording's last whole tick cannot be reached (the
  // stream may not know its length, so the tick count decides).
  if (t - 1 >= demo_play_tick_count() || position > 0x7fffffff ||
      !stream_seek(demo_play_file, (int)position))
    return;

  // Nothing ridden across the jump is one line.
  for (int s = 0; s < MAX_RIDERS; s++)
    if (rider_table[s]) lines_drop_recordings(rider_table[s]);
  if (t < race_tick) {
    for (int s = 0; s < MAX_RIDERS; s++) {
      Rider *r = rider_table[s];
      if (!r) continue;
      for (int n = rider_get_gates_passed(r); n > 0; n--) {
        int tick = rider_get_gate_tick(r, n - 1);
        if (tick >= 0 && tick <= t) break;
        rider_set_gates_passed(r, n - 1);
        race_final = 0;
      }
    }
    race_classify();
  }
  race_tick = t;
  seek_read_frame(0);
  seek_read_frame(1);
}
