/*
 * Runs the client's end of a race connection over UDP as a state machine. On each pass net_update
 * drains the socket through handle, whose handlers check a packet against net_state and the race
 * id and then move the state on. Outside racing, the request that belongs to the current state is
 * repeated once a second until a server packet changes the state, so a lost datagram in either
 * direction is made good by the next repeat. While racing, bike states go out unacknowledged, and
 * gate times, chat and changed rider information go through a queue that is acknowledged one
 * message at a time. The race id ties packets to one race, and net_reset takes the whole module
 * back to offline.
 */
#include "net/net.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/console.h"
#include "base/intern.h"
#include "base/mem.h"
#include "base/rand.h"
#include "base/rmd160.h"
#include "bike/physics.h"
#include "bike/rider.h"
#include "bike/state_frame.h"
#include "menu/option.h"
#include "net/rider_info.h"
#include "race/race.h"
#include "race/timing.h"
#include "terrain/track.h"

const char *net_server_name = nullptr;
const char *net_password = nullptr;
double net_fake_lag = 0;
int net_fake_loss = 0;

int net_socket = -1;
UdpAddress net_server_addr;
int net_state = NET_STATE_CONNECTING;
int net_client_slot = NET_NO_SLOT;
// Handed out in the server's welcome and repeated in the header of the packets built by
// client_header; it also goes into the password proof.
uint32_t net_cookie = 0;
uint32_t net_race_id = 0;
int net_race_ticks = 0, net_race_laps = 0, net_race_start = 0;
unsigned char net_track_digest[20];
const char *net_track_name = nullptr;
int net_rider_slot = NET_NO_SLOT;
int net_roster_last = NET_NO_SLOT;
// Indexed by connection slot, like rider_table, net_state_tick and net_ping; net_rider_slot is a
// separate number.
int net_lineup[40];
// Tick of the newest frame accepted for each slot, 0 before the first one.
int net_state_tick[40];
int net_ping[40];
double net_last_send = 0;
int net_newest_server_tick = 0;
// The server's clock as guessed here: set to each newer server tick and advanced by one per
// net_update pass in between. 0 means no tick has come yet.
int net_tick_estimate = 0;
int net_gates_reported = 0;
// The two directions are numbered independently, both from 0: the number for the next message
// queued, and the number expected next from the server.
uint32_t net_send_seq = 0, net_recv_seq = 0;
ReliableMessage *net_reliable_queue = nullptr;
int net_no_arcade = 0;
int net_info_changed = 0;
int net_info_hold = 0;

// A gate index beyond this in the server's gate times is a damaged packet:
// a thousand laps of a 64-gate track.
static const uint32_t NET_GATE_INDEX_MAX = 64000;

// When the leaving state began, for its time-out.
static double leave_started = 0;

// The test queue of delayed datagrams.
struct LagRecord {
  // Game-clock time at which the datagram was read from the socket; net_fake_lag is added when it
  // is taken out, so changing the lag also affects datagrams already waiting.
  double arrival;
  unsigned char data[1024];
  int length;
  UdpAddress from;
};
// One block that stays allocated across connections. lag_slots holds pointers into it: the first
// lag_count are waiting datagrams in order of arrival, the rest are free records.
static LagRecord *lag_queue;
static LagRecord *lag_slots[NET_LAG_RECORDS];
static int lag_count;

void net_put_u32(unsigned char *at, uint32_t value) {
  at[0] = (unsigned char)value;
  at[1] = (unsigned char)(value >> 8);
  at[2] = (unsigned char)(value >> 16);
  at[3] = (unsigned char)(value >> 24);
}

// The casts come before the shifts because a byte promotes to a signed int, and a value of 128 or
// more shifted by 24 would not fit in one.
uint32_t net_get_u32(const unsigned char *at) {
  return (uint32_t)at[0] | (uint32_t)at[1] << 8 | (uint32_t)at[2] << 16 | (uint32_t)at[3] << 24;
}

// Hashes the password followed by the cookie in wire byte order, then takes the first four digest
// bytes in reverse, so out[0] is digest[3]. The cookie makes the proof differ between connections
// with the same password. Without a password the proof is four zero bytes.
void net_password_proof(unsigned char out[4], const char *password, uint32_t cookie) {
  if (!password) {
    memset(out, 0, 4);
    return;
  }
  unsigned char c[4];
  net_put_u32(c, cookie);
  Rmd160Context context;
  rmd160_init(&context);
  rmd160_update(&context, password, strlen(password));
  rmd160_update(&context, c, 4);
  rmd160_final(&context);
  for (int i = 0; i < 4; i++) out[i] = context.digest[3 - i];
}

static void set_state(int state);

// Does nothing while offline, so callers need no check of their own. An error is only printed;
// repeating what matters is left to resend and the reliable queue.
static void send_packet(const unsigned char *packet, int length) {
  if (net_socket < 0) return;
  if (udp_send(net_socket, packet, length, &net_server_addr) < 0 && udp_last_error)
    console_printf("sendto error (%.100s)", udp_last_error);
}

// The slot and cookie that every client packet carries after its type.
static int client_header(unsigned char *packet, int type) {
  packet[0] = (unsigned char)type;
  net_put_u32(packet + 1, (uint32_t)net_client_slot);
  net_put_u32(packet + 5, net_cookie);
  // Type in byte 0, slot in 1 to 4, cookie in 5 to 8: the caller's own fields start at 9.
  return 9;
}

static void send_simple(int type, uint32_t value) {
  unsigned char packet[13];
  int n = client_header(packet, type);
  net_put_u32(packet + n, value);
  send_packet(packet, 13);
}

// Built without client_header because there is no slot or cookie before the welcome. The first
// field tells the server whether a password is set, not the password itself.
static void send_connect(void) {
  unsigned char packet[13];
  packet[0] = NET_CONNECT;
  net_put_u32(packet + 1, net_password ? 1 : 0);
  net_put_u32(packet + 5, 0);
  net_put_u32(packet + 9, NET_CLIENT_VERSION);
  send_packet(packet, 13);
}

static void send_disconnect(void) {
  unsigned char packet[9];
  client_header(packet, NET_DISCONNECT);
  send_packet(packet, 9);
}

void net_send_client_info(void) {
  unsigned char packet[NET_MAX_DATAGRAM];
  // The proof fills bytes 9 to 12 and the text starts at 41; clearing first keeps stack contents
  // out of the bytes between.
  memset(packet, 0, 41);
  client_header(packet, NET_RIDER_INFO);
  net_password_proof(packet + 9, net_password, net_cookie);
  char *text = (char *)packet + 41;
  // 41 + 982 is exactly NET_MAX_DATAGRAM. The terminating zero is not sent.
  net_format_rider_info(text, NET_RIDER_INFO_ROOM);
  console_print("Sending client info\n");
  send_packet(packet, 41 + (int)strlen(text));
  net_info_changed = 0;
}

// Null while there is no connection slot or the client is only watching. The race slot merely
// decides whether the client rides; the rider itself is found by connection slot.
static Rider *own_rider(void) {
  if (net_rider_slot >= NET_NO_SLOT || net_client_slot < 0 || net_client_slot >= NET_NO_SLOT)
    return nullptr;
  return rider_table[net_client_slot];
}

void net_send_state(void) {
  Rider *rider = own_rider();
  if (!rider || race_tick % 4 != 0) return;
  unsigned char packet[60];
  int n = client_header(packet, NET_STATE);
  net_put_u32(packet + n, net_race_id);
  net_put_u32(packet + 13, (uint32_t)net_newest_server_tick);
  net_put_u32(packet + 17, (uint32_t)race_tick);
  // 60 - 21 leaves 39 bytes for the packed frame, the same size as the frame in a server state
  // record (47 less its 8 leading bytes).
  frame_pack(rider, packet + 21);
  send_packet(packet, 60);
}

// Copies the payload into a new message owned by the queue, so a caller may pass a local buffer.
// The payload is cut to 484 - 14 = 470 bytes. Slot and cookie are written now, not at sending, so
// a message belongs to the connection it was queued on.
void net_queue_reliable(int subtype, const void *payload, int count) {
  if (count < 0) count = 0;
  if (count > NET_RELIABLE_MAX_PACKET - 14) count = NET_RELIABLE_MAX_PACKET - 14;
  ReliableMessage *m = (ReliableMessage *)mem_alloc(sizeof *m);
  // Zeroing also sets next_send to 0, which lets the message go out as soon as it reaches the
  // head.
  memset(m, 0, sizeof *m);
  m->sequence = net_send_seq++;
  int n = client_header(m->packet, NET_RELIABLE);
  net_put_u32(m->packet + n, m->sequence);
  m->packet[13] = (unsigned char)subtype;
  if (count) memcpy(m->packet + 14, payload, (size_t)count);
  m->length = 14 + count;
  // Appending at the tail keeps the list in sequence order, which the one-at-a-time acknowledgment
  // relies on.
  ReliableMessage **tail = &net_reliable_queue;
  while (*tail) tail = &(*tail)->next;
  *tail = m;
}

void net_send_chat(const char *text) {
  int n = (int)strlen(text);
  net_queue_reliable(NET_CHAT, text, n > NET_CHAT_MAX ? NET_CHAT_MAX : n);
}

void net_request_restart(void) {
  if (net_socket >= 0) send_simple(NET_RESTART_REQUEST, 1);
}

static void free_queue(void) {
  while (net_reliable_queue) {
    ReliableMessage *next = net_reliable_queue->next;
    free(net_reliable_queue);
    net_reliable_queue = next;
  }
}

void net_reset(void) {
  udp_close(net_socket);
  net_socket = -1;
  // With no server name net_update returns at once, so the client stays offline until a new name
  // is set.
  net_server_name = nullptr;
  net_state = NET_STATE_CONNECTING;
  net_client_slot = NET_NO_SLOT;
  net_rider_slot = NET_NO_SLOT;
  net_cookie = 0;
  net_race_id = 0;
  net_race_ticks = net_race_laps = net_race_start = 0;
  net_tick_estimate = 0;
  net_newest_server_tick = 0;
  net_gates_reported = 0;
  net_send_seq = net_recv_seq = 0;
  net_last_send = 0;
  net_no_arcade = 0;
  net_info_changed = 0;
  // Drops delayed datagrams of the old connection; their records are kept for reuse.
  lag_count = 0;
  free_queue();
}

void net_leave(void) {
  if (net_socket >= 0) set_state(NET_STATE_DISCONNECTING);
}

void net_disconnect(void) {
  // Must come before the reset, which closes the socket and clears the slot and cookie this packet
  // carries.
  if (net_socket >= 0) send_disconnect();
  net_reset();
}

// Clearing net_last_send makes the new state's request due in the next resend check instead of up
// to a second later. A state set while receiving is therefore normally answered in the same
// net_update pass. The leave time-out starts only on entering the leaving state, so asking to
// leave again does not extend it.
static void set_state(int state) {
  if (state == NET_STATE_DISCONNECTING && net_state != state) leave_started = game_clock;
  net_state = state;
  net_last_send = 0;
}

static void leave(const char *message) {
  if (message) console_print(message);
  set_state(NET_STATE_DISCONNECTING);
}

static void disconnected(void) {
  console_print("Disconnected\n");
  net_reset();
}

// What the server writes to the message line, without control characters.
static void show_server_text(char *text) {
  net_clean_text(text);
  console_print(text);
}

static void show_race_description(void) {
  if (net_race_ticks == 0) {
    console_printf("%d laps", net_race_laps);
  } else {
    // Adding 0.5 before the cut rounds to the nearest minute: 7.6 shows as 8.
    int minutes = (int)(net_race_ticks * TICK_SECONDS / 60 + 0.5);
    if (net_race_laps == 0)
      console_printf("%d minutes", minutes);
    else
      console_printf("%d minutes + %d laps", minutes, net_race_laps);
  }
}

// The first server tick of a race sets race_tick outright; later ones leave it alone and only
// raise the newest tick and the estimate. Late packets change nothing: with 500 as the newest, 480
// is ignored and 510 is taken.
static void clock_update(int server_tick) {
  if (net_newest_server_tick == 0) race_tick = server_tick;
  if (server_tick > net_newest_server_tick) net_tick_estimate = net_newest_server_tick = server_tick;
}

// The echo is compared with our own race_tick, so the result is a round trip in ticks: at tick
// 1200 an echo of 1188 gives 12. An echo of 0 is skipped.
static void own_ping(uint32_t echo) {
  if (echo != 0 && net_client_slot < NET_NO_SLOT)
    net_ping[net_client_slot] = race_tick - (int)echo;
}

static void enter_racing(void) {
  if (net_state != NET_STATE_RACING) {
    show_race_description();
    net_state = NET_STATE_RACING;
  }
}

static void receive_track(const unsigned char *p, int length) {
  // 37 is the type byte, four 32-bit fields and the 20-byte digest. The folder name follows, ended
  // by the zero net_receive puts after the datagram.
  if (length < 37 || net_client_slot >= NET_NO_SLOT) return;
  if (net_state != NET_STATE_RIDER_INFO && net_state != NET_STATE_RESTART) return;
  uint32_t id = net_get_u32(p + 1);
  // An id of 0 accepts whatever race the server is running. After a restart the id is already set,
  // so a late track packet of the previous race is refused.
  if (net_race_id != 0 && net_race_id != id) return;
  net_race_id = id;
  net_race_ticks = (int)net_get_u32(p + 5);
  net_race_laps = (int)net_get_u32(p + 9);
  net_race_start = (int)net_get_u32(p + 13);
  memcpy(net_track_digest, p + 17, 20);
  char *folder = (char *)p + 37;
  // Only a folder of our own track list is ever loaded: the server's name
  // is looked up there and never used as a path.
  int known = track_list_find(folder);
  if (known < 0) {
    net_clean_text(folder);
    console_printf("Can't find track '%.150s'\n", folder);
    set_state(NET_STATE_DISCONNECTING);
    return;
  }
  // Points into our own list, not at the name in the packet, whose buffer is gone once net_receive
  // returns.
  net_track_name = track_dirs[known];
  set_state(NET_STATE_TRACK_ACK);
  net_roster_clear();
  for (int s = 0; s < 40; s++) {
    net_lineup[s] = LINEUP_EMPTY;
    net_state_tick[s] = 0;
    net_ping[s] = 0;
  }
  // Back to 0 so that clock_update takes race_tick from the new race's first server tick.
  net_newest_server_tick = 0;
  net_rider_slot = NET_NO_SLOT;
  net_roster_last = NET_NO_SLOT;
  net_tick_estimate = 0;
  net_gates_reported = 0;
  snapshot_reset();
}

static void receive_roster(unsigned char *p, int length) {
  if (length < 9) return;
  if (net_state != NET_STATE_TRACK_ACK && net_state != NET_STATE_ROSTER) return;
  if (net_get_u32(p + 1) != net_race_id) return;
  uint32_t index = net_get_u32(p + 5);
  // The roster tables have a row per rider slot; a row past them is ignored.
  if (index >= NET_NO_SLOT) return;
  // Rows must come in rising order. With 3 as the last one, a repeated 3 is dropped and 5 is
  // taken; the acknowledgment of 3 is repeated by resend meanwhile.
  if (net_roster_last != NET_NO_SLOT && (int)index <= net_roster_last) return;
  net_parse_rider_info((int)index, (char *)p + 9);
  net_lineup[index] = LINEUP_NETWORK;
  net_roster_last = (int)index;
  set_state(NET_STATE_ROSTER);
}

// Ends the roster phase: our own row joins the lineup, and the race is set up from it. A race slot
// of 40 or more becomes NET_NO_SLOT, which makes the client a spectator.
static void receive_entry(unsigned char *p, int length) {
  if (length < 9) return;
  if (net_state != NET_STATE_TRACK_ACK && net_state != NET_STATE_ROSTER) return;
  if (net_get_u32(p + 1) != net_race_id) return;
  uint32_t race_slot = net_get_u32(p + 5);
  net_lineup[net_client_slot] = LINEUP_HUMAN;
  net_parse_rider_info(net_client_slot, (char *)p + 9);
  net_rider_slot = race_slot < NET_NO_SLOT ? (int)race_slot : NET_NO_SLOT;
  race_reset(net_lineup, 0, record.value, net_race_ticks, net_race_laps, 0);
  set_state(NET_STATE_ENTRY_ACK);
  if (memcmp(track_digest, net_track_digest, sizeof net_track_digest) != 0) {
    console_printf("Client track modified - does not match server's track (%.100s)\n",
                   net_track_name ? net_track_name : "");
    // Replaces the state set just above before anything is sent, so the server gets a disconnect
    // rather than an entry acknowledgment.
    set_state(NET_STATE_DISCONNECTING);
  }
}

static int timed_state(void) {
  return net_state == NET_STATE_ENTRY_ACK || net_state == NET_STATE_RACING;
}

static void receive_state(const unsigned char *p, int length) {
  if (length < 17 || !timed_state() || net_get_u32(p + 1) != net_race_id) return;
  int server_tick = (int)net_get_u32(p + 5);
  uint32_t echo = net_get_u32(p + 9);
  uint32_t count = net_get_u32(p + 13);
  int rides = net_rider_slot < NET_NO_SLOT;
  const unsigned char *r = p + 17;
  for (uint32_t i = 0; i < count; i++, r += NET_STATE_RECORD_SIZE) {
    // The count comes from the packet, so each record is checked against the real length before it
    // is read.
    if (r + NET_STATE_RECORD_SIZE > p + length) {
      console_print("State packet too small");
      return;
    }
    uint32_t head = net_get_u32(r);
    // The low six bits are the slot and the rest is the ping: 773 is slot 5 with a ping of 12. Six
    // bits reach 63, hence the test against 40 below.
    int slot = (int)(head & 63);
    int tick = (int)net_get_u32(r + 4);
    if (slot < 40 && rider_kinds[slot] == RIDER_KIND_REMOTE && rider_table[slot] &&
        tick > net_state_tick[slot]) {
      // A spectator keeps the frames only as snapshots. The last argument is the ticks since this
      // slot's previous frame, so it has to be worked out before net_state_tick is overwritten.
      if (rides) frame_unpack(rider_table[slot], r + 8, 5, tick - net_state_tick[slot]);
      net_ping[slot] = (int)(head >> 6);
      net_state_tick[slot] = tick;
      snapshot_append(slot, tick, r + 8);
    }
    own_ping(echo);
  }
  clock_update(server_tick);
  enter_racing();
}

static void receive_gate_times(const unsigned char *p, int length) {
  // The offsets count from the start of the reliable packet: type, sequence and subtype take the
  // first 6 bytes, then race id and count, then records of 12 bytes.
  if (length < 14 || net_get_u32(p + 6) != net_race_id) return;
  uint32_t count = net_get_u32(p + 10);
  const unsigned char *r = p + 14;
  for (uint32_t i = 0; i < count && r + 12 <= p + length; i++, r += 12) {
    uint32_t slot = net_get_u32(r);
    uint32_t gate = net_get_u32(r + 4);
    int tick = (int)net_get_u32(r + 8);
    // Our own gates are counted locally and reported by racing_step, so the server's copy of them
    // is passed over.
    if (slot >= 40 || (int)slot == net_client_slot || !rider_table[slot]) continue;
    if (gate >= NET_GATE_INDEX_MAX) continue;
    rider_set_gate_tick(rider_table[slot], (int)gate, tick);
    // Gate indexes start at 0, so a time for gate 4 means five gates passed.
    rider_set_gates_passed(rider_table[slot], (int)gate + 1);
  }
  race_classify();
}

static void receive_reliable(unsigned char *p, int length) {
  if (length < 6) return;
  uint32_t sequence = net_get_u32(p + 1);
  // Only what has arrived in order is acknowledged: a message ahead of the
  // expected one stays unacknowledged, so the server sends it again later
  // instead of believing it delivered.
  if (sequence > net_recv_seq) return;
  unsigned char ack[13];
  int n = client_header(ack, NET_ACK);
  net_put_u32(ack + n, sequence);
  send_packet(ack, 13);
  // An older message was acknowledged again, since the earlier acknowledgment may have been lost,
  // but it is not acted on twice. Expecting 5: 6 gets no answer, 4 is acknowledged and dropped, 5
  // is acknowledged and handled.
  if (sequence != net_recv_seq) return;
  net_recv_seq++;
  int subtype = p[5];
  char *text = (char *)p + 6;
  if (subtype == NET_GATE_TIMES) {
    receive_gate_times(p, length);
  } else if (subtype == NET_CHAT) {
    show_server_text(text);
  } else if (subtype == NET_FLAGS) {
    if (strcmp(text, "no_arcade") == 0) {
      net_no_arcade = 1;
      if (arcade.value) console_print("Arcade physics disabled");
      // Riders already in the race are switched over at once; the flag itself stays set until
      // net_reset.
      for (int s = 0; s < 40; s++)
        if (rider_table[s] && rider_kinds[s] == RIDER_KIND_LOCAL) rider_set_arcade(rider_table[s], 0);
    }
  }
}

// Dispatches on the type byte. Handlers ignore packets that don't suit the current state, which is
// how repeated and late datagrams are absorbed. The buffer must be writable and have a zero after
// its last byte, because text is cut and cleaned in place.
static void handle(unsigned char *p, int length) {
  if (length < 1) return;
  switch (p[0]) {
    case NET_SERVER_FULL:
      leave("Server is full\n");
      break;
    case NET_WELCOME:
      if (length < 13 || net_state != NET_STATE_CONNECTING) break;
      // A slot past the rider table is not one the client can ride in.
      if (net_get_u32(p + 1) >= NET_NO_SLOT) {
        leave("Bad welcome from server\n");
        break;
      }
      net_client_slot = (int)net_get_u32(p + 1);
      // Slot and cookie are stored before the version test so that a disconnect after a mismatch
      // still carries them.
      net_cookie = net_get_u32(p + 5);
      if (net_get_u32(p + 9) != NET_SERVER_VERSION)
        leave("Server version does not match client version\n");
      else
        set_state(NET_STATE_RIDER_INFO);
      break;
    case NET_TRACK:
      receive_track(p, length);
      break;
    case NET_ROSTER:
      receive_roster(p, length);
      break;
    case NET_ENTRY:
      receive_entry(p, length);
      break;
    case NET_TIME:
      if (length < 13 || !timed_state() || net_get_u32(p + 1) != net_race_id) break;
      own_ping(net_get_u32(p + 9));
      clock_update((int)net_get_u32(p + 5));
      enter_racing();
      break;
    case NET_STATE:
      receive_state(p, length);
      break;
    case NET_RESTART:
      // Only a higher id starts a restart, so a repeat of the same packet has no effect: in race
      // 3, 4 is accepted and another 4 is not.
      if (length >= 5 && timed_state() && net_get_u32(p + 1) > net_race_id) {
        net_race_id = net_get_u32(p + 1);
        set_state(NET_STATE_RESTART);
      }
      break;
    case NET_DISCONNECT:
      disconnected();
      break;
    case NET_DISCONNECT_TEXT:
      show_server_text((char *)p + 1);
      set_state(NET_STATE_DISCONNECTING);
      break;
    case NET_RELIABLE:
      receive_reliable(p, length);
      break;
    case NET_ACK:
      // Only the head is ever in flight, so an acknowledgment for anything else is a leftover.
      // Removing the head lets the next message go out later in the same pass.
      if (length >= 5 && net_reliable_queue &&
          net_reliable_queue->sequence == net_get_u32(p + 1)) {
        ReliableMessage *head = net_reliable_queue;
        net_reliable_queue = head->next;
        free(head);
      }
      break;
    default:
      break;
  }
}

// The next datagram through the test queue of delayed and lost datagrams.
static int receive_lagged(unsigned char *buffer, UdpAddress *from) {
  if (!lag_queue) {
    lag_queue = (LagRecord *)mem_alloc(sizeof(LagRecord) * NET_LAG_RECORDS);
    for (int i = 0; i < NET_LAG_RECORDS; i++) lag_slots[i] = &lag_queue[i];
  }
  while (lag_count < NET_LAG_RECORDS) {
    LagRecord *r = lag_slots[lag_count];
    int n = udp_recv(net_socket, r->data, sizeof r->data, &r->from);
    if (n < 0) break;
    // A dropped datagram leaves lag_count as it was, so the next read reuses its record.
    if (rand15() < net_fake_loss * 327) continue;
    r->length = n;
    r->arrival = game_clock;
    lag_count++;
  }
  // Only the oldest datagram is looked at, which keeps the order of arrival. One read at 20.0 with
  // a lag of 0.25 is released on the first pass after 20.25; until then the result is the same as
  // for an empty socket.
  if (lag_count == 0 || !(game_clock > lag_slots[0]->arrival + net_fake_lag)) return -1;
  LagRecord *oldest = lag_slots[0];
  // A record holds one byte more than a datagram may have; the cap leaves room for the caller's
  // closing zero.
  int n = oldest->length < NET_MAX_DATAGRAM ? oldest->length : NET_MAX_DATAGRAM;
  memcpy(buffer, oldest->data, (size_t)n);
  *from = oldest->from;
  // Only pointers move, and the emptied record goes to the end among the free ones.
  memmove(lag_slots, lag_slots + 1, sizeof lag_slots[0] * (NET_LAG_RECORDS - 1));
  lag_slots[NET_LAG_RECORDS - 1] = oldest;
  lag_count--;
  return n;
}

void net_receive(void) {
  unsigned char buffer[NET_MAX_DATAGRAM + 1];
  int lagged = net_fake_lag > 0 || net_fake_loss > 0;
  // Tested again after each packet because a disconnect closes the socket from inside handle.
  while (net_socket >= 0) {
    UdpAddress from;
    int n = lagged ? receive_lagged(buffer, &from)
                   : udp_recv(net_socket, buffer, NET_MAX_DATAGRAM, &from);
    if (n < 0) {
      if (!lagged && udp_last_error) console_print(udp_last_error);
      return;
    }
    // Datagrams from any address but the server's are dropped unread.
    if (!udp_address_equal(&from, &net_server_addr)) continue;
    buffer[n] = 0;
    handle(buffer, n);
  }
}

// Sends the request the current state is waiting on. Racing has no case here, since net_update
// goes to racing_step instead.
static void resend(void) {
  switch (net_state) {
    case NET_STATE_CONNECTING:
      console_print("Contacting server\n");
      send_connect();
      break;
    case NET_STATE_RIDER_INFO:
      net_send_client_info();
      break;
    case NET_STATE_TRACK_ACK:
      console_print("Sending track acknowledgment\n");
      send_simple(NET_TRACK_ACK, net_race_id);
      break;
    case NET_STATE_ROSTER: {
      console_printf("Sending bike acknowledgment %d\n", net_roster_last);
      unsigned char packet[17];
      int n = client_header(packet, NET_ROSTER_ACK);
      net_put_u32(packet + n, net_race_id);
      net_put_u32(packet + 13, (uint32_t)net_roster_last);
      send_packet(packet, 17);
      break;
    }
    case NET_STATE_ENTRY_ACK:
      send_simple(NET_ENTRY_ACK, net_race_id);
      break;
    case NET_STATE_RESTART:
      console_print("Sending restart\n");
      send_simple(NET_RESTART, net_race_id);
      break;
    case NET_STATE_DISCONNECTING:
      console_print("Disconnecting\n");
      send_disconnect();
      break;
  }
}

static void racing_step(void) {
  Rider *rider = own_rider();
  if (rider) {
    int g = rider_get_gates_passed(rider);
    // Passing the first gate takes the count from 0 to 1 and sends index 0 with its tick.
    if (g != net_gates_reported) {
      net_gates_reported = g;
      unsigned char payload[12];
      net_put_u32(payload, net_race_id);
      net_put_u32(payload + 4, (uint32_t)(g - 1));
      net_put_u32(payload + 8, (uint32_t)rider_get_gate_tick(rider, g - 1));
      net_queue_reliable(NET_GATE_TIMES, payload, 12);
    }
  }
  net_send_state();
  // While held, the change stays flagged, so several edits go out as one update afterwards.
  if (net_info_changed && !net_info_hold) {
    char text[NET_RIDER_INFO_UPDATE_ROOM];
    net_format_rider_info(text, NET_RIDER_INFO_UPDATE_ROOM);
    net_queue_reliable(NET_RIDER_INFO, text, (int)strlen(text));
    net_info_changed = 0;
  }
}

void net_update(void) {
  if (!net_server_name) return;
  if (net_socket < 0) {
    if (!udp_resolve(&net_server_addr, net_server_name, NET_DEFAULT_PORT)) {
      console_print("Can't resolve address\n");
      // Forgetting the name stops the attempt from being repeated on every step.
      net_server_name = nullptr;
      return;
    }
    net_socket = udp_open();
    if (net_socket < 0) {
      console_print("Can't create socket\n");
      net_server_name = nullptr;
      return;
    }
    net_state = NET_STATE_CONNECTING;
    // The connect below counts as the first try, so resend waits a full second.
    net_last_send = game_clock;
    console_print("Contacting server\n");
    send_connect();
  }
  if (net_tick_estimate > 0) net_tick_estimate++;
  Rider *rider = own_rider();
  if (rider) {
    unsigned char frame[FRAME_SIZE_V5];
    frame_pack(rider, frame);
    // Recorded before receiving, since a server tick may change race_tick.
    snapshot_append(net_client_slot, race_tick, frame);
  }
  net_receive();
  if (net_socket < 0) return;
  // A server that never answers the leave would keep the client leaving for
  // ever; after a few seconds it is taken as gone.
  if (net_state == NET_STATE_DISCONNECTING && game_clock - leave_started > NET_LEAVE_TIMEOUT) {
    disconnected();
    return;
  }
  ReliableMessage *head = net_reliable_queue;
  if (head && game_clock > head->next_send) {
    // The head is repeated every half second until its acknowledgment removes it; messages behind
    // it wait.
    head->next_send = game_clock + 0.5;
    send_packet(head->packet, head->length);
  }
  if (net_state != NET_STATE_RACING) {
    if (net_last_send + 1.0 > game_clock) return;
    net_last_send = game_clock;
    resend();
    return;
  }
  racing_step();
}
