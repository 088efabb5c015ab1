// The window's input-event queue: a ring of 256 events kept in order of
// their time stamps, so the main loop can hand every fixed simulation step
// exactly the events that happened before it.
#include "platform/platform_internal.h"

static const unsigned int EVENT_RELEASED = 0x80000000u;

static int64_t event_sdl_offset;
static int event_sdl_offset_known;

static int event_make_room(GrixEventQueue *queue, int down, int repeat);
static void event_remove(GrixEventQueue *queue, int index);
static int event_take(GrixWindow *window, int *code, int *down, int limited, int seconds,
                      int microseconds);
static int event_slot(const GrixEventQueue *queue, int index);
static int event_stamp_later(int seconds_a, int microseconds_a, int seconds_b,
                             int microseconds_b);

// ---------------------------------------------------------------------------
// Fetching: pump the window system, take the oldest event, and when there is
// none poll the devices once and try again.
// ---------------------------------------------------------------------------
int grix_event_until(GrixWindow *window, int *code, int *down, int seconds, int microseconds)
{
  grix_message_pump(window);
  if (event_take(window, code, down, 1, seconds, microseconds))
    return 1;
  grix_devices_poll(window->devices);
  return event_take(window, code, down, 1, seconds, microseconds);
}

int grix_event_next(GrixWindow *window, int *code, int *down)
{
  grix_message_pump(window);
  if (event_take(window, code, down, 0, 0, 0))
    return 1;
  grix_devices_poll(window->devices);
  return event_take(window, code, down, 0, 0, 0);
}

void grix_event_post(GrixWindow *window, int code, int down)
{
  int seconds, microseconds;
  grix_time(&seconds, &microseconds);
  grix_event_queue_post(window, code, down, seconds, microseconds, 0);
}

void grix_event_post_at(GrixWindow *window, int code, int down, int seconds, int microseconds)
{
  grix_event_queue_post(window, code, down, seconds, microseconds, 0);
}

// ---------------------------------------------------------------------------
// Queueing: behind the newest event, then toward the head past every event
// stamped later; among equal stamps the order of posting stays.
// ---------------------------------------------------------------------------
void grix_event_queue_post(GrixWindow *window, int code, int down, int seconds,
                           int microseconds, int repeat)
{
  GrixEventQueue *queue = &window->events;
  grix_mutex_lock(window->event_mutex);
  if (queue->count == GRIX_EVENT_QUEUE_SIZE && !event_make_room(queue, down, repeat)) {
    grix_mutex_unlock(window->event_mutex);
    return;
  }
  int index = queue->count;
  while (index > 0) {
    int before = event_slot(queue, index - 1);
    if (!event_stamp_later(queue->seconds[before], queue->microseconds[before], seconds,
                           microseconds))
      break;
    int here = event_slot(queue, index);
    queue->codes[here] = queue->codes[before];
    queue->seconds[here] = queue->seconds[before];
    queue->microseconds[here] = queue->microseconds[before];
    queue->repeats[here] = queue->repeats[before];
    index--;
  }
  int here = event_slot(queue, index);
  queue->codes[here] = down ? code : static_cast<int>(static_cast<unsigned int>(code) | EVENT_RELEASED);
  queue->seconds[here] = seconds;
  queue->microseconds[here] = microseconds;
  queue->repeats[here] = static_cast<unsigned char>(repeat != 0);
  queue->count++;
  grix_mutex_unlock(window->event_mutex);
}

void grix_message_pump(GrixWindow *window)
{
  // SDL takes its messages on the thread that started its video subsystem,
  // so even with the option "threaded" they are pumped here.
  SDL_Event event;
  while (SDL_PollEvent(&event))
    grix_window_proc(window, &event);
}

int64_t grix_event_sdl_milliseconds(Uint32 sdl_ticks, int64_t *now_milliseconds)
{
  int now_seconds, now_microseconds;
  grix_time(&now_seconds, &now_microseconds);
  int64_t now = static_cast<int64_t>(now_seconds) * 1000 + now_microseconds / 1000;
  Uint32 sdl_now = SDL_GetTicks();
  // Both counters tick in milliseconds but not in step, so a fresh offset
  // jitters by one; keeping it until it is clearly off keeps events of one
  // burst in their order.
  int64_t offset = now - sdl_now;
  if (!event_sdl_offset_known || offset > event_sdl_offset + 2 || offset < event_sdl_offset - 2) {
    event_sdl_offset = offset;
    event_sdl_offset_known = 1;
  }
  // The event's age on SDL's counter, wrap-safe.
  Sint32 age = static_cast<Sint32>(sdl_now - sdl_ticks);
  *now_milliseconds = now;
  return static_cast<int64_t>(sdl_now) - age + event_sdl_offset;
}

void grix_event_stamp_from_sdl(Uint32 sdl_ticks, int *seconds, int *microseconds)
{
  int64_t now;
  int64_t stamp = grix_event_sdl_milliseconds(sdl_ticks, &now);
  if (stamp > now)
    stamp = now;
  if (stamp < 0)
    stamp = 0;
  *seconds = static_cast<int>(stamp / 1000);
  *microseconds = static_cast<int>(stamp % 1000) * 1000;
}

// A full queue drops the new event, except that auto-repeated key downs go
// first, and a release is never dropped while something else can make
// room: a lost release would leave a key held down.
static int event_make_room(GrixEventQueue *queue, int down, int repeat)
{
  if (repeat)
    return 0;
  for (int index = queue->count - 1; index >= 0; index--)
    if (queue->repeats[event_slot(queue, index)]) {
      event_remove(queue, index);
      return 1;
    }
  if (down)
    return 0;
  for (int index = queue->count - 1; index >= 0; index--)
    if (!(static_cast<unsigned int>(queue->codes[event_slot(queue, index)]) & EVENT_RELEASED)) {
      event_remove(queue, index);
      return 1;
    }
  return 0;
}

static void event_remove(GrixEventQueue *queue, int index)
{
  for (; index < queue->count - 1; index++) {
    int here = event_slot(queue, index);
    int after = event_slot(queue, index + 1);
    queue->codes[here] = queue->codes[after];
    queue->seconds[here] = queue->seconds[after];
    queue->microseconds[here] = queue->microseconds[after];
    queue->repeats[here] = queue->repeats[after];
  }
  queue->count--;
}

static int event_take(GrixWindow *window, int *code, int *down, int limited, int seconds,
                      int microseconds)
{
  GrixEventQueue *queue = &window->events;
  int taken = 0;
  grix_mutex_lock(window->event_mutex);
  if (queue->count > 0) {
    int head = queue->head;
    if (!limited || !event_stamp_later(queue->seconds[head], queue->microseconds[head], seconds,
                                       microseconds)) {
      unsigned int stored = static_cast<unsigned int>(queue->codes[head]);
      *code = static_cast<int>(stored & ~EVENT_RELEASED);
      *down = !(stored & EVENT_RELEASED);
      queue->head = (head + 1) % GRIX_EVENT_QUEUE_SIZE;
      queue->count--;
      taken = 1;
    }
  }
  grix_mutex_unlock(window->event_mutex);
  return taken;
}

static int event_slot(const GrixEventQueue *queue, int index)
{
  return (queue->head + index) % GRIX_EVENT_QUEUE_SIZE;
}

static int event_stamp_later(int seconds_a, int microseconds_a, int seconds_b,
                             int microseconds_b)
{
  return seconds_a > seconds_b || (seconds_a == seconds_b && microseconds_a > microseconds_b);
}
