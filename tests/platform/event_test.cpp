// The event queue: time order, the bounded fetch, a full queue, and key
// repeat from the X server.
#include "platform/grix.h"
#include "tests/platform/x11_tools.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace x11_tools;

namespace {

// Gives each test an open window whose queue has been emptied of the events that opening it
// caused, since the tests compare exact queue contents. TearDown runs even after a skip or a
// failed SetUp, hence its null check.
class EventTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    if (!getenv("DISPLAY"))
      GTEST_SKIP() << "no display";
    window = grix_gl_open("Rutvale event test", 200, 150, 32, 0, 16, 0, 0);
    ASSERT_NE(window, nullptr);
    drain_events(window, 50);
  }
  void TearDown() override
  {
    if (window)
      grix_gl_close(window);
  }
  std::vector<GrixEvent> fetch_all()
  {
    std::vector<GrixEvent> events;
    GrixEvent event = {};
    // Takes what is queued now, oldest stamp first, until the queue reports nothing left. Only
    // code and down are filled in; the stamp is not returned.
    while (grix_event_next(window, &event.code, &event.down))
      events.push_back(event);
    return events;
  }
  GrixWindow *window = nullptr;
};

TEST_F(EventTest, EventsComeOutInOrderOfTheirStamps)
{
  grix_event_post_at(window, 0x1010, 1, 10, 0);
  grix_event_post_at(window, 0x1011, 1, 5, 0);
  grix_event_post_at(window, 0x1012, 1, 7, 500000);
  grix_event_post_at(window, 0x1013, 0, 7, 500000);
  grix_event_post_at(window, 0x1014, 1, 7, 0);
  std::vector<GrixEvent> events = fetch_all();
  // The stamps are 10, 5, 7.5, 7.5 and 7 seconds. Sorted, 0x1011 leads and 0x1014 follows; 0x1012
  // and 0x1013 share a stamp and keep the order they were posted in.
  const int expected[][2] = {{0x1011, 1}, {0x1014, 1}, {0x1012, 1}, {0x1013, 0}, {0x1010, 1}};
  ASSERT_EQ(events.size(), 5u);
  for (int i = 0; i < 5; i++) {
    EXPECT_EQ(events[i].code, expected[i][0]) << i;
    EXPECT_EQ(events[i].down, expected[i][1]) << i;
  }
}

TEST_F(EventTest, UntilLeavesLaterEventsQueued)
{
  grix_event_post_at(window, 0x1020, 1, 100, 2000);
  grix_event_post_at(window, 0x1021, 0, 100, 3000);
  int code = 0, down = 0;
  // The limit is inclusive: an event at 100 s 2000 us stays queued for a limit of 1000 us and
  // comes out at exactly 2000.
  EXPECT_EQ(grix_event_until(window, &code, &down, 100, 1000), 0);
  ASSERT_EQ(grix_event_until(window, &code, &down, 100, 2000), 1);
  EXPECT_EQ(code, 0x1020);
  EXPECT_EQ(down, 1);
  EXPECT_EQ(grix_event_until(window, &code, &down, 100, 2999), 0);
  // Seconds weigh before microseconds: 101 s 0 us is past 100 s 3000 us although 0 is less than
  // 3000.
  ASSERT_EQ(grix_event_until(window, &code, &down, 101, 0), 1);
  EXPECT_EQ(code, 0x1021);
  EXPECT_EQ(down, 0);
  EXPECT_EQ(grix_event_next(window, &code, &down), 0);
}

TEST_F(EventTest, FullQueueLosesNewPressesButNoRelease)
{
  for (int i = 0; i < GRIX_EVENT_QUEUE_SIZE; i++)
    grix_event_post_at(window, 0x1000 + i, 1, 50, i * 1000);
  // The 257th press is lost...
  grix_event_post_at(window, 0x1100, 1, 60, 0);
  // ...but a release takes the place of the newest press.
  grix_event_post_at(window, 0x1001, 0, 61, 0);
  std::vector<GrixEvent> events = fetch_all();
  ASSERT_EQ(events.size(), static_cast<size_t>(GRIX_EVENT_QUEUE_SIZE));
  // The release replaced 0x10FF, the last press that fitted, so 0x1000 to 0x10FE are intact and
  // the release of 0x1001 comes last.
  for (int i = 0; i < GRIX_EVENT_QUEUE_SIZE - 1; i++) {
    EXPECT_EQ(events[i].code, 0x1000 + i);
    EXPECT_EQ(events[i].down, 1);
  }
  EXPECT_EQ(events.back().code, 0x1001);
  EXPECT_EQ(events.back().down, 0);
}

TEST_F(EventTest, HeldKeyRepeatsAndItsReleaseSurvivesAFullQueue)
{
  InputLock input_lock;
  input_lock.take();
  unsigned long id = grix_window_system_id(window);
  // Synthetic keys go to the window with the focus, so ours must have it before the key goes down.
  shell("xdotool windowraise %lu windowfocus --sync %lu mousemove --window %lu 5 5", id, id, id);
  drain_events(window, 100);
  // Nearly full, so the repeats fill the rest.
  const int prefill = GRIX_EVENT_QUEUE_SIZE - 4;
  // These 252 presses are stamped from 1 s to 1.251 s, ahead of the real key events, so they come
  // out first and leave four free places.
  for (int i = 0; i < prefill; i++)
    grix_event_post_at(window, 0x1100 + i % 16, 1, 1, i * 1000);
  shell("xdotool keydown x sleep 1.2 keyup x");
  grix_sleep(0, 100000);
  std::vector<GrixEvent> events = fetch_all();
  ASSERT_EQ(events.size(), static_cast<size_t>(GRIX_EVENT_QUEUE_SIZE));
  for (int i = 0; i < prefill; i++)
    ASSERT_EQ(events[i].code, 0x1100 + i % 16);
  // The first press of the key, then whatever repeats fit, then its
  // release: the repeats made room for it.
  EXPECT_EQ(events[prefill].code, 0x102D);
  EXPECT_EQ(events[prefill].down, 1);
  EXPECT_EQ(events.back().code, 0x102D);
  EXPECT_EQ(events.back().down, 0);

  // With room to spare every repeat arrives as a key down with its
  // character.
  shell("xdotool keydown x sleep 1.2 keyup x");
  events = drain_events(window);
  int downs = 0, characters = 0;
  for (const GrixEvent &event : events) {
    downs += event.code == 0x102D && event.down;
    characters += event.code == 'x';
  }
  // The first press and at least three repeats.
  EXPECT_GT(downs, 3);
  EXPECT_EQ(characters, downs);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().code, 0x102D);
  EXPECT_EQ(events.back().down, 0);
}

} // namespace
