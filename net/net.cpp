#include "net/net.h"

int net_socket = -1;
double net_tick_estimate = 0;
int net_rider_slot = 40;

void net_update(void) {}
void net_disconnect(void) {}
void net_reset(void) {}
