// The race-server client, as the main loop sees it.
#pragma once

extern int net_socket;           // -1 = offline
extern double net_tick_estimate;  // the server's tick as estimated here
extern int net_rider_slot;       // 40 = the client only watches
extern int net_client_slot;      // the local rider's slot online; 40 = none
extern int net_lineup[40];       // own slot human, other clients network
extern int net_race_start;       // the server's gate-drop tick
extern const char *net_track_name;  // the server's track folder
extern int net_state_tick[40];   // per slot: tick of the newest state

// Appearance of another client's rider from the server's roster; 0 when the
// roster has no entry for the slot.
int net_roster_get(int slot, const char **bike, const char **number, const char *textures[4]);

// One client pass: receive, send states and reliable messages.
void net_update(void);
// Leaves the server: one disconnect datagram, the socket closed.
void net_disconnect(void);
// Every client value back to offline.
void net_reset(void);
