// The race-server client: connection handshake, track and roster transfer,
// the clock, state exchange, reliable messages and leaving. One client per
// program; the main loop runs net_update once per simulation step before the
// race step, and the race reads the lineup, slots and states it leaves here.
#pragma once

#include <cstdint>

#include "base/udp.h"

enum {
  NET_CONNECT = 0,
  NET_SERVER_FULL = 1,
  NET_WELCOME = 2,
  NET_RIDER_INFO = 3,
  NET_TRACK = 4,
  NET_TRACK_ACK = 5,
  NET_ROSTER = 6,
  NET_ROSTER_ACK = 7,
  NET_ENTRY = 8,
  NET_ENTRY_ACK = 9,
  NET_TIME = 10,
  NET_STATE = 11,
  NET_RESTART_REQUEST = 13,
  NET_RESTART = 14,
  NET_DISCONNECT = 15,
  NET_DISCONNECT_TEXT = 16,
  NET_RELIABLE = 17,
  NET_ACK = 18,
  NET_CHAT = 19,
  NET_GATE_TIMES = 21,
  NET_FLAGS = 24,

  NET_CLIENT_VERSION = 5,
  NET_SERVER_VERSION = 4,
  NET_DEFAULT_PORT = 19800,
  NET_NO_SLOT = 40,
  NET_MAX_DATAGRAM = 1023,
  NET_STATE_RECORD_SIZE = 47,
  NET_RELIABLE_MAX_PACKET = 484,
  NET_RIDER_INFO_ROOM = 982,
  NET_RIDER_INFO_UPDATE_ROOM = 465,
  NET_CHAT_MAX = 466,
  NET_LAG_RECORDS = 1024,

  NET_STATE_CONNECTING = 0,
  NET_STATE_RIDER_INFO = 3,
  NET_STATE_TRACK_ACK = 5,
  NET_STATE_ROSTER = 7,
  NET_STATE_ENTRY_ACK = 9,
  NET_STATE_RACING = 11,
  NET_STATE_RESTART = 14,
  NET_STATE_DISCONNECTING = 15,
};

// Seconds in the leaving state without the server's answer before the
// client gives up on it and closes the socket itself.
constexpr double NET_LEAVE_TIMEOUT = 4.0;

struct ReliableMessage {
  double next_send;  // game-clock seconds; 0 = at once
  ReliableMessage *next;
  uint32_t sequence;
  int length;
  unsigned char packet[NET_RELIABLE_MAX_PACKET];
};

// Written by the command line and the Multiplayer screen: the server to
// join (host with an optional ":port", null = offline) and its password.
extern const char *net_server_name;
extern const char *net_password;
// Test delay (seconds, 0..1) and loss (percent) of received datagrams.
extern double net_fake_lag;
extern int net_fake_loss;

extern int net_socket;  // -1 = offline
extern UdpAddress net_server_addr;
extern int net_state;
extern int net_client_slot;  // connection slot; 40 = none
extern uint32_t net_cookie;
extern uint32_t net_race_id;
extern int net_race_ticks, net_race_laps, net_race_start;
extern unsigned char net_track_digest[20];
extern const char *net_track_name;
extern int net_rider_slot;  // race slot; 40 = only watching
extern int net_roster_last;  // highest roster index received; 40 = none
extern int net_lineup[40];
extern int net_state_tick[40];
extern int net_ping[40];  // ticks
extern double net_last_send;
extern int net_newest_server_tick;
extern int net_tick_estimate;
extern int net_gates_reported;
extern uint32_t net_send_seq, net_recv_seq;
extern ReliableMessage *net_reliable_queue;
extern int net_no_arcade;
extern int net_info_changed;
// Set by the caller of net_update while a screen that edits the rider's
// looks is open: the update of the rider information waits until it closes.
extern int net_info_hold;

// One client pass per simulation step.
void net_update(void);
// Handles every datagram waiting on the socket.
void net_receive(void);
// NET_RIDER_INFO from the current options.
void net_send_client_info(void);
// NET_STATE of this client's rider, every fourth tick while it rides.
void net_send_state(void);
// Appends a reliable message (subtype and payload) to the queue.
void net_queue_reliable(int subtype, const void *payload, int count);
// The chat line: the text as a reliable NET_CHAT, cut to its limit.
void net_send_chat(const char *text);
// NET_RESTART_REQUEST, from the Multiplayer screen.
void net_request_restart(void);
// Starts leaving: the disconnect goes out now and once a second until the
// server confirms (or the leave times out).
void net_leave(void);
// Leaves the server: one disconnect datagram, the socket closed, offline.
void net_disconnect(void);
// Every client value back to offline (the socket, when open, closed).
void net_reset(void);

// Little-endian 32-bit fields, byte by byte.
void net_put_u32(unsigned char *at, uint32_t value);
uint32_t net_get_u32(const unsigned char *at);
// The four password-proof bytes of NET_RIDER_INFO for a password and cookie.
void net_password_proof(unsigned char out[4], const char *password, uint32_t cookie);
