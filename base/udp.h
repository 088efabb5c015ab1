// UDP sockets for the race-server client: one non-blocking IPv4 datagram
// socket, host name resolution with an optional ":port", single datagrams
// out and in, and the name of the last socket error for the message line.
#pragma once

#include <cstdint>

struct UdpAddress {
  int32_t length;  // 16 for IPv4, 0 while unset
  unsigned char storage[32];  // a sockaddr_in, zeros after it
};

// Name of the last socket error, or null after success and when a call
// would block or was interrupted.
extern const char *udp_last_error;

// A non-blocking IPv4 datagram socket, not bound, or -1.
int udp_open(void);
// Fills address from "host", "host:port" (the text after the last ':' when
// it reads as a number) or a dotted address; 1, or 0 when it cannot be
// resolved.
int udp_resolve(UdpAddress *address, const char *text, int default_port);
// Bytes sent, or -1 (udp_last_error null when the send would block).
int udp_send(int socket, const void *bytes, int count, const UdpAddress *address);
// Length of the next datagram with its sender, or -1 (udp_last_error null
// when none is waiting). A datagram longer than size is dropped whole.
int udp_recv(int socket, void *buffer, int size, UdpAddress *from);
void udp_close(int socket);
// Nothing to stop on this platform; kept for the shutdown order.
void udp_cleanup(void);
// 1 when both name the same host and port.
int udp_address_equal(const UdpAddress *a, const UdpAddress *b);
// The name of a socket error number as the message line shows it.
const char *udp_error_name(int error);
