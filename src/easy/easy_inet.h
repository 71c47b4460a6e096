#ifndef ORVEL_EASY_EASY_INET_H_
#define ORVEL_EASY_EASY_INET_H_

#include <sys/socket.h>

#include <cstdint>

// A peer address of the I/O layer: IPv4 or IPv6, with a port. An all-zero
// address (family 0, port 0) stands for a text that named no usable address.
struct easy_addr_t {
  uint16_t family;  // AF_INET, AF_INET6 or 0
  uint16_t port;    // host byte order; 0 when the text carried none
  union {
    uint32_t addr;  // network byte order
    uint8_t addr6[16];
  } u;
};

// Parses "host:port", "[ipv6]:port", "host", "[ipv6]" or a bare IPv6 address.
// The host is a dotted IPv4 address, an IPv6 address or a name resolved here,
// on the caller's thread. `port` is used when the text carries none. A text
// with a malformed port or a host that does not resolve gives the all-zero
// address.
easy_addr_t easy_inet_str_to_addr(const char *host, int port);

// Prints "a.b.c.d:port" ("a.b.c.d" when the port is 0) or "[ipv6]:port" into
// `buffer`, cut to `len` - 1 characters; returns `buffer`.
char *easy_inet_addr_to_str(const easy_addr_t *addr, char *buffer, int len);

// Fills `out` for connect(2); returns its length, or 0 for the all-zero address.
socklen_t easy_inet_addr_to_sockaddr(const easy_addr_t *addr, sockaddr_storage *out);

#endif  // ORVEL_EASY_EASY_INET_H_
