// The race-server client, as the main loop sees it.
#pragma once

extern int net_socket;           // -1 = offline
extern double net_tick_estimate;  // the server's tick as estimated here
extern int net_rider_slot;       // 40 = the client only watches

// One client pass: receive, send states and reliable messages.
void net_update(void);
// Leaves the server: one disconnect datagram, the socket closed.
void net_disconnect(void);
// Every client value back to offline.
void net_reset(void);
