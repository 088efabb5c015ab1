/*
 * Reads and writes replay files: a text header with the race's numbers, its track and two lines
 * per rider, followed by fixed-size binary records, one per rider per tick. Opening a replay
 * checks the whole header before it touches the race's clock and lap settings, then leaves the
 * stream at the first record for demo_play_read. Recording writes the same header from the live
 * riders and appends a block of records at each demo_record_frame call. Both sides share the race
 * globals and must agree on field order and rider order, since the records themselves carry no
 * rider index here.
 */
#include "race/demo.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/console.h"
#include "base/file.h"
#include "base/intern.h"
#include "base/mem.h"
#include "base/settings.h"
#include "base/stream.h"
#include "bike/rider.h"
#include "bike/state_frame.h"
#include "net/net.h"
#include "net/rider_info.h"
#include "race/race.h"
#include "terrain/track.h"

Stream *demo_play_file = nullptr;
const char *demo_track_dir = nullptr;
int demo_play_riders = 0;
int demo_play_version = 5;
// Bytes from the start of the file to the first record, line feeds included.
int demo_play_header_size = 0;
Stream *demo_record_file = nullptr;
int demo_recorded_ticks = 0;
char demo_name[DEMO_NAME_SIZE];

namespace {

constexpr const char *DEFAULT_DEMO = "@demos/default.zkdemo";
// Includes the terminator, so a header line of more than 1023 bytes with its line feed makes
// read_line fail and the replay is refused.
constexpr int HEADER_LINE_SIZE = 1024;

DemoRider roster[DEMO_MAX_RIDERS];
// Why the last open failed, for whoever asked for the replay.
char play_failure[DEMO_FAILURE_SIZE];
// Bytes of records after the header when the demo opened.
int64_t play_record_bytes = 0;

// "@" + track folder + "/" + file; the caller frees it.
char *track_demo_name(const char *file) {
  // The 3 covers '@', '/' and the terminator.
  size_t length = strlen(track_dir) + strlen(file) + 3;
  char *name = (char *)mem_alloc(length);
  snprintf(name, length, "@%s/%s", track_dir, file);
  return name;
}

// Whether slot s goes into a recording. Offline that is local and robot riders; online without a
// slot of one's own, remote and robot riders; otherwise every filled slot. The header count, the
// rider lines and the frames all ask this, so its answers must stay the same throughout a
// recording or the records no longer match the header.
int recorded(int s) {
  if (!rider_table[s]) return 0;
  int kind = rider_kinds[s];
  if (net_socket < 0) return kind == RIDER_KIND_LOCAL || kind == RIDER_KIND_ROBOT;
  if (net_rider_slot >= MAX_RIDERS) return kind == RIDER_KIND_REMOTE || kind == RIDER_KIND_ROBOT;
  return 1;
}

// A header field: the text up to the first character that would break the
// line apart, so a name can never add a line or a field.
void put_field(Stream *s, const char *text) {
  if (!text) return;
  size_t n = strcspn(text, "|\r\n");
  if (n) stream_write(s, text, (int)n);
}

// One line of at most size - 1 bytes ending in a line feed; its length
// with the line feed, or 0.
int read_line(Stream *s, char *buffer, int size) {
  // An empty line still returns 1 for its line feed, so 0 can only mean end of file, a line too
  // long or a last line without a line feed.
  if (!stream_gets(s, buffer, size)) return 0;
  size_t n = strlen(buffer);
  if (n == 0 || buffer[n - 1] != '\n') return 0;
  return (int)n;
}

void failure(const char *format, ...) __attribute__((format(printf, 1, 2)));
void failure(const char *format, ...) {
  va_list args;
  va_start(args, format);
  vsnprintf(play_failure, sizeof play_failure, format, args);
  va_end(args);
}

const char *intern_or_null(const char *text) { return text && *text ? string_intern(text) : nullptr; }

void roster_clear(void) {
  memset(roster, 0, sizeof roster);
  demo_track_dir = nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Playback
// ---------------------------------------------------------------------------

int demo_play_open(const char *path) {
  // The old replay goes first, roster included, so a failed open leaves no riders or track from it
  // behind.
  demo_play_close();
  roster_clear();
  char *own = nullptr;
  if (!path) {
    // Time trials play fastlap but record to lastlap, so starting a recording does not overwrite
    // the replay being raced against.
    if (race_time_trial && track_dir) path = own = track_demo_name("fastlap.zkdemo");
    else path = DEFAULT_DEMO;
  }
  play_failure[0] = 0;
  Stream *s = stream_open(path, "rb");
  // Null unless the name was built above, and free ignores null. After this, path may point to
  // freed memory and must not be used.
  free(own);
  if (!s) {
    failure("the file does not open");
    demo_play_riders = 0;
    return 0;
  }

  char line[HEADER_LINE_SIZE];
  int header = 0, ok = 0, values = 0;
  int version = 0, riders = 0, duration = 0, laps = 0, start = DEMO_DEFAULT_START_TICK;
  // The loop runs once and serves as a way out: each stage stores its failure text first, a break
  // leaves with that text, and reaching the end clears it.
  do {
    failure("not a replay (no \"ZK04\" or \"ZK05\" header line)");
    int n = read_line(s, line, sizeof line);
    if (!n) break;
    header += n;
    // Numbers missing at the end keep their initial values. "ZK05 2 3000 5 240" fills all five;
    // "ZK04 2 3000" gives got = 3, the least accepted.
    int got = sscanf(line, "ZK%d %d %d %d %d", &version, &riders, &duration, &laps, &start);
    values = got;
    if (got < 3 || (version != 4 && version != 5)) break;
    // A count beyond the slots would make every tick's records unreadable.
    if (riders < 0 || riders > DEMO_MAX_RIDERS) {
      failure("%d riders, more than a race has", riders);
      break;
    }
    if (got < 5) start = DEMO_DEFAULT_START_TICK;
    // The clock takes these numbers as they are: a gate drop far from the
    // start, a negative length or a lap count no race menu gives would
    // put times nobody rode on the boards.
    if (start < 0 || start > DEMO_MAX_START_TICK) {
      failure("a gate drop at tick %d, outside 0 .. 10 minutes", start);
      break;
    }
    if (duration < 0) {
      failure("a race length of %d ticks", duration);
      break;
    }
    // Zero laps is valid only with a race length: 0 laps and 3000 ticks pass, 0 and 0 fail. With
    // three values laps was not read, so it is not checked.
    if (got >= 4 && (laps < 0 || laps > DEMO_MAX_LAPS || (laps == 0 && duration == 0))) {
      failure("%d laps, outside what a race can have", laps);
      break;
    }

    failure("the header ends before its track");
    n = read_line(s, line, sizeof line);
    if (!n) break;
    header += n;
    line[n - 1] = 0;
    // Accepts CR LF endings: for "abc\r\n" n is 5, so index 4 and then index 3 are cleared. The
    // header size was counted before this trimming.
    if (n > 1 && line[n - 2] == '\r') line[n - 2] = 0;
    // The folder must be one of the listed tracks, never a path of its own.
    if (!line[0] || !track_dir_listed(line)) {
      console_printf("Replay names a track that is not installed: '%.200s'\n", line);
      failure("the track '%.200s' is not installed", line);
      break;
    }
    failure("the header ends before its %d riders", riders);
    // Interned because line is reused for the rider lines below.
    demo_track_dir = string_intern(line);

    int i = 0;
    for (; i < riders; i++) {
      n = read_line(s, line, sizeof line);
      if (!n) break;
      header += n;
      line[n - 1] = 0;
      if (n > 1 && line[n - 2] == '\r') line[n - 2] = 0;
      char *field[5] = {line, nullptr, nullptr, nullptr, nullptr};
      for (int k = 1; k < 5; k++) {
        char *bar = field[k - 1] ? strchr(field[k - 1], '|') : nullptr;
        // Fields after the last bar stay null, and empty ones become null when interned: "a||c"
        // sets bike and bike_texture only.
        if (!bar) break;
        *bar = 0;
        field[k] = bar + 1;
      }
      DemoRider *d = &roster[i];
      d->bike = intern_or_null(field[0]);
      d->rider_texture = intern_or_null(field[1]);
      d->bike_texture = intern_or_null(field[2]);
      d->wheel_texture = intern_or_null(field[3]);
      d->head_texture = intern_or_null(field[4]);
      n = read_line(s, line, sizeof line);
      if (!n) break;
      header += n;
      line[n - 1] = 0;
      if (n > 1 && line[n - 2] == '\r') line[n - 2] = 0;
      if (n - 1 > 3) line[3] = 0;  // a number is at most three characters
      d->number = string_intern(line);
    }
    // The breaks above leave only the inner loop, so a short roster is recognised by i not having
    // reached riders.
    if (i < riders) break;
    ok = 1;
    play_failure[0] = 0;
  } while (0);

  if (!ok) {
    // The race's start tick, length and laps have not been assigned yet, so a refused replay
    // leaves them unchanged.
    roster_clear();
    stream_close(s);
    demo_play_riders = 0;
    return 0;
  }
  demo_play_file = s;
  demo_play_riders = riders;
  demo_play_version = version;
  demo_play_header_size = header;
  // Must be taken here, before any record is read, because the tick count is worked out from the
  // full amount.
  play_record_bytes = stream_bytes_left(s);
  race_start_tick = start;
  race_duration = duration;
  // A header of three values says nothing of laps; the race keeps its own.
  if (values >= 4) race_laps = laps;
  return 1;
}

const char *demo_play_failure(void) { return play_failure; }

// Leaves the roster, rider count and track name in place, so demo_play_rider still answers after a
// close.
void demo_play_close(void) {
  if (demo_play_file) stream_close(demo_play_file);
  demo_play_file = nullptr;
  play_record_bytes = 0;
}

int demo_play_is_open(void) { return demo_play_file != nullptr; }

// Returns the bytes actually read, which may be fewer than size; errors and the end of the file
// both come back as 0.
int demo_play_read(void *buffer, int size) {
  if (!demo_play_file || size <= 0) return 0;
  int n = stream_read(demo_play_file, buffer, size);
  return n > 0 ? n : 0;
}

int demo_play_rider(int i, DemoRider *out) {
  if (i < 0 || i >= demo_play_riders || i >= DEMO_MAX_RIDERS) return 0;
  *out = roster[i];
  return 1;
}

int demo_play_tick_count(void) {
  if (!demo_play_file) return 0;
  // Widened before multiplying to avoid overflow. A replay with no riders gives 0 and returns
  // before the division. A partial last tick is dropped: 1050 bytes at 200 per tick count as 5.
  int64_t tick_bytes = (int64_t)demo_play_riders * frame_size(demo_play_version);
  if (tick_bytes <= 0) return 0;
  int64_t ticks = play_record_bytes / tick_bytes;
  return ticks > 0x7fffffff ? 0x7fffffff : (int)ticks;
}

// ---------------------------------------------------------------------------
// Recording
// ---------------------------------------------------------------------------

void demo_record_start(void) {
  // Must come before the open: stopping may rename the previous default replay, which opening with
  // "wb" would otherwise have emptied.
  demo_record_stop();
  demo_recorded_ticks = 0;
  if (!track_dir) return;
  char *name = race_time_trial ? track_demo_name("lastlap.zkdemo") : nullptr;
  const char *file = name ? name : DEFAULT_DEMO;
  Stream *s = stream_open(file, "wb");
  if (!s) {
    console_printf("Can't record the replay '%.900s'\n", file + 1);
    free(name);
    return;
  }
  free(name);
  int riders = 0;
  for (int i = 0; i < MAX_RIDERS; i++) riders += recorded(i);
  // Same order as the sscanf in demo_play_open. The count has to be known up front, as it tells
  // the reader how many rider lines and records per tick to expect.
  stream_printf(s, "ZK05 %d %d %d %d\n", riders, race_duration, race_laps, race_start_tick);
  put_field(s, track_dir);
  stream_putc(s, '\n');
  for (int i = 0; i < MAX_RIDERS; i++) {
    if (!recorded(i)) continue;
    const Rider *r = rider_table[i];
    // Held as rider, head, bike, wheel but written as rider, bike, wheel, head, hence the indices
    // 0, 2, 3, 1 below.
    const char *tex[4] = {rider_get_rider_texture_name(r), rider_get_head_texture_name(r),
                          rider_get_bike_texture_name(r), rider_get_wheel_texture_name(r)};
    const char *bike = rider_get_model_name(r), *number = rider_get_number(r);
    if (net_socket >= 0) {
      const char *nb = nullptr, *nn = nullptr, *nt[4] = {nullptr, nullptr, nullptr, nullptr};
      if (net_roster_get(i, &nb, &nn, nt)) {
        if (nb) bike = nb;
        if (nn) number = nn;
        // Unlike bike and number, textures are replaced even by null; put_field writes those as
        // empty and playback turns them back into null.
        memcpy(tex, nt, sizeof tex);
      }
    }
    put_field(s, bike);
    stream_putc(s, '|');
    put_field(s, tex[0]);
    stream_putc(s, '|');
    put_field(s, tex[2]);
    stream_putc(s, '|');
    put_field(s, tex[3]);
    stream_putc(s, '|');
    put_field(s, tex[1]);
    stream_putc(s, '\n');
    put_field(s, number);
    stream_putc(s, '\n');
  }
  stream_flush(s);
  // Set last, so demo_record_frame cannot add records before the header is complete.
  demo_record_file = s;
}

void demo_record_frame(void) {
  if (!demo_record_file) return;
  unsigned char frame[FRAME_SIZE_V5];
  int online = net_socket >= 0;
  // Online the states are written 127 ticks late, once the other clients'
  // frames for that tick have come in.
  if (online && race_tick - 127 < 0) return;
  for (int i = 0; i < MAX_RIDERS; i++) {
    if (!recorded(i)) continue;
    // At race_tick 126 nothing is written or counted; at 127 the state of tick 0 goes out, so an
    // online recording ends 127 ticks behind the race.
    if (online) snapshot_frame_at(i, frame, race_tick - 127);
    else frame_pack(rider_table[i], frame);
    stream_write(demo_record_file, frame, FRAME_SIZE_V5);
  }
  stream_flush(demo_record_file);
  demo_recorded_ticks++;
}

void demo_record_stop(void) {
  if (!demo_record_file) return;
  stream_close(demo_record_file);
  demo_record_file = nullptr;
  if (demo_name[0]) {
    // "@demos/" is seven characters, plus the terminator.
    size_t length = strlen(demo_name) + 8;
    char *to = (char *)mem_alloc(length);
    snprintf(to, length, "@demos/%s", demo_name);
    if (!file_rename(DEFAULT_DEMO, to))
      console_printf("Can't rename the replay to '%.200s'\n", demo_name);
    free(to);
    // Cleared even when the rename fails, so a name applies to one recording only.
    demo_name[0] = 0;
  }
}

// Takes a plain file name to be used when the recording stops. Separators, "." and ".." are
// refused so the result stays directly in @demos, and a refused name also drops the one set
// before.
int demo_set_name(const char *name) {
  demo_name[0] = 0;
  if (!name || !*name || strlen(name) >= DEMO_NAME_SIZE || strchr(name, '/') ||
      strchr(name, '\\') || !strcmp(name, ".") || !strcmp(name, ".."))
    return 0;
  snprintf(demo_name, sizeof demo_name, "%s", name);
  return 1;
}
