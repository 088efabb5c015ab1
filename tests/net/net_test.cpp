// The race-server client against a scripted server of our own
// (race_server.py, on 127.0.0.1): the handshake with the password proof,
// track and roster, entry, the clock, state exchange, reliable messages both
// ways, restart, refusals and leaving, also through the test queue of lost
// and delayed datagrams. Plus the socket layer and the rider-information
// strings on their own.
#include "net/net.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "base/console.h"
#include "base/file.h"
#include "base/udp.h"
#include "bike/bike_model.h"
#include "bike/physics.h"
#include "bike/rider.h"
#include "game/command_line.h"
#include "game/track_list.h"
#include "menu/option.h"
#include "net/rider_info.h"
#include "race/race.h"
#include "terrain/track.h"
#include "tests/support/race_server.h"
#include "tests/terrain/track_fixture.h"

namespace {

// ---------------------------------------------------------------------------
// Sockets
// ---------------------------------------------------------------------------

int port_of(const UdpAddress &a) {
  // Copying the bytes into a real sockaddr_in avoids reading the raw storage through a pointer of
  // another type. The port is kept in network byte order and is converted for comparison.
  sockaddr_in in;
  memcpy(&in, a.storage, sizeof in);
  return ntohs(in.sin_port);
}

// The last argument is the default port, used when the text names none: the first address gets
// 19800, while "localhost:19801" overrides it. The length of 16 is the size of an IPv4
// sockaddr_in.
TEST(Udp, ResolveTakesThePortAfterTheLastColon) {
  UdpAddress a;
  ASSERT_EQ(udp_resolve(&a, "127.0.0.1", 19800), 1);
  EXPECT_EQ(a.length, 16);
  EXPECT_EQ(port_of(a), 19800);
  ASSERT_EQ(udp_resolve(&a, "localhost:19801", 19800), 1);
  EXPECT_EQ(port_of(a), 19801);
  // Not a number after the colon: the whole text is the host, and fails.
  EXPECT_EQ(udp_resolve(&a, "localhost:abc", 19800), 0);
  // A failed lookup is reported by the return value alone. It leaves no socket error, and the
  // length of 0 marks the address as empty.
  EXPECT_EQ(udp_last_error, nullptr);
  EXPECT_EQ(a.length, 0);
}

TEST(Udp, IdleSocketHasNoErrorAndOversizeDatagramsAreDropped) {
  int s = udp_open();
  ASSERT_GE(s, 0);
  int listener = udp_open();
  ASSERT_GE(listener, 0);
  // The zeroed structure leaves the port at 0, so the system picks a free one at bind; getsockname
  // then reads it back for the sender. This keeps the test independent of ports already in use.
  sockaddr_in in{};
  in.sin_family = AF_INET;
  in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, (sockaddr *)&in, sizeof in), 0);
  socklen_t length = sizeof in;
  getsockname(listener, (sockaddr *)&in, &length);
  UdpAddress to;
  ASSERT_EQ(udp_resolve(&to, ("127.0.0.1:" + std::to_string(ntohs(in.sin_port))).c_str(), 1), 1);

  unsigned char buffer[1023];
  UdpAddress from;
  // Nothing has been sent yet, so the call must return at once. A result of -1 with no error text
  // means that no datagram is waiting, as opposed to a failure.
  EXPECT_EQ(udp_recv(listener, buffer, sizeof buffer, &from), -1);
  EXPECT_EQ(udp_last_error, nullptr);

  // The fill bytes tell the two datagrams apart. The large one goes out first, so a receiver that
  // cut it short would return a buffer of sevens before the small one is reached.
  std::vector<unsigned char> big(2000, 7), small(5, 9);
  ASSERT_EQ(udp_send(s, big.data(), (int)big.size(), &to), 2000);
  ASSERT_EQ(udp_send(s, small.data(), (int)small.size(), &to), 5);
  int n = -1;
  // Arrival on the loopback is not instant from the reader's view, so it polls for up to about a
  // second, 200 tries of 5 ms.
  for (int i = 0; i < 200 && n < 0; i++) {
    n = udp_recv(listener, buffer, sizeof buffer, &from);
    if (n < 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(n, 5) << "the 2000-byte datagram is dropped, never handed over cut short";
  EXPECT_EQ(buffer[0], 9);
  udp_close(s);
  udp_close(listener);
}

// The system's errno values are shown under Winsock names. A refused datagram becomes
// WSAECONNRESET because Winsock reports an unreachable UDP port as a reset; a code without an
// entry gets the fallback text.
TEST(Udp, ErrorNames) {
  EXPECT_STREQ(udp_error_name(EMSGSIZE), "WSAEMSGSIZE");
  EXPECT_STREQ(udp_error_name(ECONNREFUSED), "WSAECONNRESET");
  EXPECT_STREQ(udp_error_name(EPERM), "Programmer too lazy error");
}

// ---------------------------------------------------------------------------
// Rider-information strings
// ---------------------------------------------------------------------------

TEST(RiderInfo, ParseCases) {
  // A null expectation and an empty one mean different things. The texture is null when the text
  // has no "|" fields at all, and "" when the field is present but empty or refused. The name is
  // null when the text has no line for it.
  struct Case {
    const char *text;
    const char *bike, *number, *name, *rider_texture;
  };
  const Case cases[] = {
      {"250sx|@bikes/rider_body-alt1.png|||\n12\nAnna", "250sx", "12", "Anna",
       "@bikes/rider_body-alt1.png"},
      {"250sx\n12\nAnna", "250sx", "12", "Anna", nullptr},          // the short form
      {"250sx||||\n12345\nBo", "250sx", "123", "Bo", ""},            // number cut to 3
      {"250sx||||\n7\nCy\n", "250sx", "7", "Cy", ""},                // trailing newline
      {"250sx|@x/rider_body.png", "250sx", "", nullptr, "@x/rider_body.png"},  // no newlines
      // Only our own skin names are taken from the server.
      {"250sx|/etc/passwd.png|||\n1\nD", "250sx", "1", "D", ""},
      {"250sx|@../../secret.png|||\n1\nD", "250sx", "1", "D", ""},
      {"250sx|\x1b[2Jrider.png|||\n1\nE\x07vil", "250sx", "1", "E vil", ""},
  };
  for (const Case &c : cases) {
    // Entries from the previous case must go first, or a field that the parser leaves alone would
    // show an old value instead of null.
    net_roster_clear();
    // The parser takes a writable buffer, so each case gets its own copy of the literal, which
    // lives until the checks are done.
    std::string text = c.text;
    net_parse_rider_info(4, text.data());
    EXPECT_STREQ(net_roster_bike[4], c.bike) << c.text;
    EXPECT_STREQ(net_roster_number[4], c.number) << c.text;
    if (c.name) EXPECT_STREQ(net_roster_name[4], c.name) << c.text;
    else EXPECT_EQ(net_roster_name[4], nullptr) << c.text;
    if (c.rider_texture) EXPECT_STREQ(net_roster_rider_texture[4], c.rider_texture) << c.text;
    else EXPECT_EQ(net_roster_rider_texture[4], nullptr) << c.text;
  }
  net_roster_clear();
}

TEST(RiderInfo, FormatFallsBackToTheShortFormWhenFull) {
  const char *choices[] = {"250sx"};
  // The choices set below point at a local array, so the global option is restored as a whole
  // before that array goes out of scope.
  ChoiceOption saved = bike;
  bike.choices = choices;
  bike.count = 1;
  bike.value = 0;
  snprintf(name.buffer, (size_t)name.max_length + 1, "Rider");
  snprintf(number.buffer, (size_t)number.max_length + 1, "42");
  char out[982];
  net_format_rider_info(out, sizeof out);
  EXPECT_STREQ(out, "250sx||||\n42\nRider");
  // The full form takes its seven values and six separators, 18 bytes,
  // when that is below the room.
  net_format_rider_info(out, 19);
  EXPECT_STREQ(out, "250sx||||\n42\nRider");
  // The room includes the terminating zero. The full text is 5 + 4 + 1 + 2 + 1 + 5 = 18 characters
  // and needs 19 bytes, so with 18 the function gives up the texture fields instead of cutting the
  // text.
  net_format_rider_info(out, 18);
  EXPECT_STREQ(out, "250sx\n42\nRider");
  bike = saved;
}

// ---------------------------------------------------------------------------
// Against the scripted server
// ---------------------------------------------------------------------------

std::string track_folder;
// The track's digest as hexadecimal text, filled once by SetUpTestSuite. The scripted server is
// started with it so that it can announce the same track data that the client loads.
std::string digest_hex;

RaceServer server_start(const std::string &scenario, const char *password, double seconds) {
  return race_server_start(scenario, track_folder, digest_hex, bike_models[0]->name, password,
                           seconds);
}

// Counts lines, not occurrences, so a message repeated within one line counts once.
int console_count(const char *text) {
  int n = 0;
  for (int i = 0; i < CONSOLE_LINES; i++)
    if (strstr(console_lines[i], text)) n++;
  return n;
}

class NetTest : public ::testing::Test {
 protected:
  // Loads the track once only to obtain its digest and unloads it again, so each test starts with
  // no track and the client has to load the one the server names. The data folder is set before
  // the track list is built from it.
  static void SetUpTestSuite() {
    track_folder = fixture_track("net_gates", {{"timing_gates",
                                                "startinggate:\n[100 0 300] 0\n[110 0 300] 0\n"
                                                "[120 0 300] 0\n[130 0 300] 0\n"
                                                "[140 0 300] 0\n[150 0 300] 0\n"}});
    setenv("ZK_HOME", RUTVALE_GAME_DIR, 1);
    file_reset_for_tests();
    track_list_build();
    physics_create_world();
    // Points into track_folder, so that string must not change while track_dir is set.
    track_dir = track_folder.c_str();
    ASSERT_EQ(track_load(), 1);
    // Twenty bytes make 40 digits and a terminating zero. Each snprintf writes two digits and a
    // zero, which the next one overwrites.
    char hex[41];
    for (int i = 0; i < 20; i++) snprintf(hex + 2 * i, 3, "%02x", track_digest[i]);
    digest_hex = hex;
    track_unload();
    track_dir = nullptr;
  }
  static void TearDownTestSuite() {
    net_reset();
    race_free_riders();
    if (track_dir) track_unload();
    track_dir = nullptr;
    file_reset_for_tests();
  }
  void SetUp() override {
    // Several tests expect a message an exact number of times, so lines from earlier tests must
    // not remain.
    console_clear();
    net_reset();
    net_fake_lag = 0;
    net_fake_loss = 0;
    game_clock = 0;
  }
  void TearDown() override {
    net_reset();
    net_fake_lag = 0;
    net_fake_loss = 0;
  }

  // Runs the client as the main loop does, 128 steps a second of real
  // time, until done() says so or the time is up; the race steps once the
  // server's clock is known.
  template <class Done>
  static void drive(double seconds, Done done) {
    auto start = std::chrono::steady_clock::now();
    // The count starts from zero on each call, and game_clock is computed from it, so the clock
    // also starts again when a test calls drive twice.
    long steps = 0;
    for (;;) {
      double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      // Running out of time returns just like success. The caller must therefore check the state
      // it was waiting for.
      if (t > seconds || done()) return;
      // Catches up with real time after the sleep or a slow pass: half a second in, 64 steps are
      // due and those still lacking are run one after another. done() is asked only between such
      // batches.
      while (steps < (long)(t * 128)) {
        steps++;
        game_clock = steps * (double)TICK_SECONDS;
        net_update();
        if (net_socket >= 0 && net_tick_estimate > 0 && net_state == NET_STATE_RACING) race_step();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  static void connect_to(const RaceServer &run, const char *password) {
    // net_server_name keeps a pointer to the characters, so the string is static and outlives this
    // call.
    static std::string name;
    name = "127.0.0.1:" + std::to_string(run.port);
    net_server_name = name.c_str();
    net_password = password;
  }
};

// An empty slot gives 0, so the position can be asked for before the rider has joined.
float frame_x(int slot) {
  Rider *r = rider_table[slot];
  return r ? (float)dBodyGetPosition(rider_get_frame_body(r))[0] : 0;
}

TEST_F(NetTest, RaceFromHandshakeToLeaving) {
  RaceServer run = server_start("race", "secret", 40);
  ASSERT_GT(run.port, 0);
  connect_to(run, "secret");
  float first_x = 0;
  int chatted = 0;
  int moved = 0;
  drive(30, [&] {
    // Runs once, when the race is on and the other rider exists. The start position is taken at
    // the same moment, so the later movement is measured from a rider already placed.
    if (net_state == NET_STATE_RACING && rider_table[5] && !chatted) {
      chatted = 1;
      first_x = frame_x(5);
      // The text is 18 characters long, and the report check below depends on it: 14 + 18 = 32
      // bytes.
      net_send_chat("hi from the client");
    }
    if (chatted && frame_x(5) > first_x + 5) moved = 1;
    // Waits for everything checked below, not just for the race to begin. The empty reliable queue
    // matters as well: leaving earlier could cut off the chat before its repeat has been sent and
    // acknowledged.
    return moved && console_count("ahead") > 0 && console_count("Arcade physics") + net_no_arcade > 0 &&
           rider_table[5] && rider_get_gates_passed(rider_table[5]) == 1 && !net_reliable_queue;
  });
  EXPECT_EQ(net_state, NET_STATE_RACING);
  EXPECT_EQ(net_client_slot, 3);
  EXPECT_EQ(net_rider_slot, 3);
  ASSERT_NE(rider_table[3], nullptr);
  EXPECT_EQ(rider_kinds[3], RIDER_KIND_LOCAL);
  ASSERT_NE(rider_table[5], nullptr) << "the roster's rider rides";
  EXPECT_EQ(rider_kinds[5], RIDER_KIND_REMOTE);
  EXPECT_STREQ(net_roster_name[5], "Scripted Rider");
  EXPECT_TRUE(moved) << "the server's states move the other rider";
  EXPECT_EQ(net_no_arcade, 1);
  EXPECT_EQ(rider_get_gates_passed(rider_table[5]), 1);
  EXPECT_GT(net_tick_estimate, 1000);
  EXPECT_EQ(console_count("hello there"), 1) << "a duplicate is shown once, without its bell";
  EXPECT_EQ(console_count("ahead"), 1);
  EXPECT_EQ(console_count("2 laps"), 1);
  net_disconnect();
  EXPECT_EQ(net_socket, -1);
  // The report is collected after net_disconnect, because it has to contain the client's leave
  // message.
  std::string report = race_server_finish(run);
  EXPECT_NE(report.find("\"ok\": true"), std::string::npos) << report;
  // The client's chat came again after the unanswered first copy, at 14 + n bytes.
  EXPECT_NE(report.find("[0, 19, 32, \"hi from the client\"], [0, 19, 32"), std::string::npos)
      << report;
  // The closing bracket makes this exact: one leave message of 9 bytes. The state check after it
  // leaves its bracket open, since many messages may follow the first one of 60 bytes.
  EXPECT_NE(report.find("\"disconnect\": [9]"), std::string::npos) << report;
  EXPECT_NE(report.find("\"state\": [60"), std::string::npos) << report;
}

TEST_F(NetTest, RaceThroughLostAndDelayedDatagrams) {
  RaceServer run = server_start("lag", nullptr, 60);
  ASSERT_GT(run.port, 0);
  connect_to(run, nullptr);
  // Set before the first step is driven, so the handshake passes through the loss and delay as
  // well. SetUp and TearDown both clear the two values so that other tests run undisturbed.
  net_fake_lag = 0.2;
  net_fake_loss = 30;
  drive(50, [&] {
    return net_state == NET_STATE_RACING && rider_table[5] && net_no_arcade &&
           rider_get_gates_passed(rider_table[5]) == 1;
  });
  EXPECT_EQ(net_state, NET_STATE_RACING);
  EXPECT_NE(rider_table[5], nullptr);
  EXPECT_EQ(net_no_arcade, 1);
  // Messages are sent again when datagrams are lost, yet the text may be shown only once.
  EXPECT_EQ(console_count("hello there"), 1);
  net_disconnect();
  std::string report = race_server_finish(run);
  EXPECT_NE(report.find("\"ok\": true"), std::string::npos) << report;
}

TEST_F(NetTest, RestartLoadsTheNextRace) {
  RaceServer run = server_start("restart", nullptr, 30);
  ASSERT_GT(run.port, 0);
  connect_to(run, nullptr);
  // Remembers that race 7 was really under way. Without it, a client that got straight into race 8
  // would pass without having gone through a restart.
  int raced_first = 0;
  drive(25, [&] {
    if (net_race_id == 7 && net_state == NET_STATE_RACING) raced_first = 1;
    return raced_first && net_race_id == 8 && net_state == NET_STATE_RACING;
  });
  EXPECT_TRUE(raced_first);
  EXPECT_EQ(net_race_id, 8u);
  EXPECT_EQ(net_state, NET_STATE_RACING);
  net_disconnect();
  std::string report = race_server_finish(run);
  EXPECT_NE(report.find("\"ok\": true"), std::string::npos) << report;
  EXPECT_NE(report.find("\"restart\": [13]"), std::string::npos) << report;
}

// Refusals: the client says why, leaves with 9-byte disconnects and is
// offline once the server confirms (or, silent, after the leave time-out).
TEST_F(NetTest, RefusalsLeaveTheServer) {
  struct Case {
    const char *scenario;
    const char *message;
  } cases[] = {
      {"full", "Server is full"},
      {"version", "Server version does not match client version"},
      {"unknown_track", "Can't find track 'no_such_track'"},
      {"modified", "Client track modified - does not match server's track"},
      {"bad_slot", "Bad welcome from server"},
  };
  for (const Case &c : cases) {
    // SetUp runs once for the whole test, so each scenario clears the console and the connection
    // itself; otherwise an earlier "Disconnected" line would satisfy the next case.
    console_clear();
    net_reset();
    RaceServer run = server_start(c.scenario, nullptr, 20);
    ASSERT_GT(run.port, 0);
    connect_to(run, nullptr);
    // A negative socket alone could also mean that the connection has not been opened yet. The
    // cleared server name shows that the client has given up the server.
    drive(15, [&] { return net_socket < 0 && net_server_name == nullptr; });
    EXPECT_EQ(net_socket, -1) << c.scenario;
    EXPECT_GE(console_count(c.message), 1) << c.scenario;
    EXPECT_GE(console_count("Disconnected"), 1) << c.scenario;
    std::string report = race_server_finish(run);
    EXPECT_NE(report.find("\"disconnect\": [9"), std::string::npos) << c.scenario << report;
    EXPECT_NE(report.find("\"ok\": true"), std::string::npos) << c.scenario << report;
  }
}

TEST_F(NetTest, SilentServerIsLeftAfterTheTimeOut) {
  // A server of another version that never answers the client's leave.
  RaceServer run = server_start("silent_leave", nullptr, 12);
  ASSERT_GT(run.port, 0);
  connect_to(run, nullptr);
  // The first wait ends as soon as the client decides to leave, the second once it has closed the
  // socket on its own. The second limit has to be longer than NET_LEAVE_TIMEOUT.
  drive(5, [&] { return net_state == NET_STATE_DISCONNECTING; });
  ASSERT_EQ(net_state, NET_STATE_DISCONNECTING);
  double before = game_clock;
  drive(10, [&] { return net_socket < 0; });
  EXPECT_EQ(net_socket, -1);
  EXPECT_GE(game_clock - before, NET_LEAVE_TIMEOUT - 0.1);
  EXPECT_GE(console_count("Server version does not match client version"), 1);
  EXPECT_GE(console_count("Disconnected"), 1);
  std::string report = race_server_finish(run);
  // With no answer to the first leave message the client must repeat it, so at least two of 9
  // bytes are expected.
  EXPECT_NE(report.find("\"disconnect\": [9, 9"), std::string::npos) << report;
}

}  // namespace
