#include "net/net.h"

int net_socket = -1;
double net_tick_estimate = 0;
int net_rider_slot = 40;
int net_client_slot = 40;
int net_lineup[40];
int net_race_start = 0;
const char *net_track_name = nullptr;
int net_state_tick[40];

int net_roster_get(int, const char **, const char **, const char *[4]) { return 0; }

void net_update(void) {}
void net_disconnect(void) {}
void net_reset(void) {}
