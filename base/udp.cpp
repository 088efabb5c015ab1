/*
 * Wraps the system's datagram calls so that callers see plain return values and one shared status,
 * udp_last_error. A socket comes from udp_open, addresses come from udp_resolve or from the sender
 * that udp_recv fills in, and udp_send takes either kind. After a -1 from open, send or receive,
 * the status tells a real error (a name) from a call to repeat later (null), so it must be read
 * before the next call changes it.
 */
#include "base/udp.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// Points at string literals, so it is never freed.
const char *udp_last_error = nullptr;

// Error names as the players of the first release learnt them; a POSIX
// error gets the name of the error that means the same.
const char *udp_error_name(int error) {
  switch (error) {
    case EFAULT: return "WSAEFAULT";
    case EINVAL: return "WSAEINVAL";
    case EINPROGRESS: case EALREADY: return "WSAEINPROGRESS";
    case ENOTSOCK: case EBADF: return "WSAENOTSOCK";
    case EMSGSIZE: return "WSAEMSGSIZE";
    case EOPNOTSUPP: return "WSAEOPNOTSUPP";
    case ENETDOWN: return "WSAENETDOWN";
    case ENETRESET: return "WSAENETRESET";
    // A datagram socket learns of an unreachable port as a refused
    // connection here and as a reset there.
    case ECONNRESET: case ECONNREFUSED: return "WSAECONNRESET";
    case EISCONN: return "WSAEISCONN";
    case ESHUTDOWN: case EPIPE: return "WSAESHUTDOWN";
    case ETIMEDOUT: return "WSAETIMEDOUT";
    // Anything without a case above, such as EACCES, lands here, so the result is never null and a
    // null udp_last_error keeps its own meaning.
    default: return "Programmer too lazy error";
  }
}

static void note_error(int error) {
  udp_last_error = error == EAGAIN || error == EWOULDBLOCK || error == EINTR
                       ? nullptr : udp_error_name(error);
}

int udp_open(void) {
  int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) {
    note_error(errno);
    return -1;
  }
  // The current flags are read first so that adding O_NONBLOCK keeps the others.
  int flags = fcntl(s, F_GETFL, 0);
  if (flags < 0 || fcntl(s, F_SETFL, flags | O_NONBLOCK) < 0) {
    // Noted before close, which may overwrite errno.
    note_error(errno);
    close(s);
    return -1;
  }
  udp_last_error = nullptr;
  return s;
}

// A failed lookup returns 0 with udp_last_error null, because getaddrinfo reports through its own
// codes.
int udp_resolve(UdpAddress *address, const char *text, int default_port) {
  memset(address, 0, sizeof *address);
  udp_last_error = nullptr;
  if (!text) return 0;
  size_t length = strlen(text);
  // A private copy, since the port is cut off by writing a terminator over the colon.
  char *host = (char *)malloc(length + 1);
  if (!host) return 0;
  memcpy(host, text, length + 1);
  int port = default_port;
  char *colon = strrchr(host, ':');
  // With "host:2300" the port becomes 2300 and the name "host"; with plain "host" there is no
  // colon and default_port stands.
  if (colon && sscanf(colon + 1, "%d", &port) == 1) {
    *colon = 0;
  } else {
    port = default_port;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo *found = nullptr;
  int ok = getaddrinfo(host, nullptr, &hints, &found) == 0 && found &&
           found->ai_addrlen <= sizeof address->storage;
  if (ok) {
    sockaddr_in in;
    memcpy(&in, found->ai_addr, sizeof in);
    // The lookup was given no service, so the port is filled in here, in network byte order.
    in.sin_port = htons((uint16_t)port);
    memcpy(address->storage, &in, sizeof in);
    address->length = (int32_t)sizeof in;
  }
  if (found) freeaddrinfo(found);
  free(host);
  return ok;
}

int udp_send(int socket, const void *bytes, int count, const UdpAddress *address) {
  // MSG_NOSIGNAL makes a broken socket return EPIPE instead of raising a signal that could end the
  // program.
  ssize_t n = sendto(socket, bytes, (size_t)count, MSG_NOSIGNAL,
                     (const sockaddr *)address->storage, (socklen_t)address->length);
  if (n < 0) {
    note_error(errno);
    return -1;
  }
  udp_last_error = nullptr;
  return (int)n;
}

int udp_recv(int socket, void *buffer, int size, UdpAddress *from) {
  // Loops past oversized datagrams until one fits or the call fails; an empty queue ends it with
  // -1 and a null status. An empty datagram returns 0.
  for (;;) {
    sockaddr_storage sender{};
    // Set again on each pass, because recvfrom replaces it with the sender's real length.
    socklen_t sender_length = sizeof sender;
    // MSG_TRUNC reports the datagram's whole length, so one that does not
    // fit is recognised and dropped instead of handed over cut short.
    ssize_t n = recvfrom(socket, buffer, (size_t)size, MSG_TRUNC, (sockaddr *)&sender,
                         &sender_length);
    if (n < 0) {
      note_error(errno);
      return -1;
    }
    // With size 512, a 600-byte datagram gives n = 600 and is skipped, though its first 512 bytes
    // have already overwritten the buffer.
    if (n > size) continue;
    memset(from, 0, sizeof *from);
    if (sender_length > sizeof from->storage) sender_length = sizeof from->storage;
    memcpy(from->storage, &sender, sender_length);
    from->length = (int32_t)sender_length;
    udp_last_error = nullptr;
    return (int)n;
  }
}

void udp_close(int socket) {
  if (socket >= 0) close(socket);
}

void udp_cleanup(void) {}

int udp_address_equal(const UdpAddress *a, const UdpAddress *b) {
  // Two unset addresses have length 0 and so do not count as equal.
  if (a->length != b->length || a->length < (int32_t)sizeof(sockaddr_in)) return 0;
  sockaddr_in x, y;
  memcpy(&x, a->storage, sizeof x);
  memcpy(&y, b->storage, sizeof y);
  // Compares the meaningful fields only, so the padding in sockaddr_in cannot make equal hosts
  // differ.
  return x.sin_family == y.sin_family && x.sin_port == y.sin_port &&
         x.sin_addr.s_addr == y.sin_addr.s_addr;
}
