/*
 * Turns address text into an easy_addr_t and back, and into a sockaddr for connect.
 * easy_inet_str_to_addr splits the text with SplitHostPort, checks any port with ParsePort and
 * resolves the host with ResolveHost. It returns the all-zero address on any failure.
 */
#include "easy/easy_inet.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The port text after the host: 1 to 5 decimal digits, at most 65535.
bool ParsePort(const std::string &text, uint16_t *port) {
  // More than five digits is refused before the loop, so value cannot overflow, and an empty text
  // such as the one after "host:" is refused too. "8080" gives 8080, while "65536" passes the loop
  // and is refused below.
  if (text.empty() || text.size() > 5) return false;
  unsigned value = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return false;
    value = value * 10 + static_cast<unsigned>(ch - '0');
  }
  if (value > 65535) return false;
  *port = static_cast<uint16_t>(value);
  return true;
}

// Splits the text into host and port text; false when its shape is wrong.
bool SplitHostPort(const std::string &text, std::string *host, std::string *port_text,
                   bool *has_port) {
  *has_port = false;
  // Bracketed form: "[::1]:80" gives host "::1" and port "80", and "[::1]" gives a host only;
  // anything else after the bracket fails.
  if (!text.empty() && text[0] == '[') {
    size_t close = text.find(']');
    if (close == std::string::npos) return false;
    *host = text.substr(1, close - 1);
    if (close + 1 == text.size()) return true;
    if (text[close + 1] != ':') return false;
    *port_text = text.substr(close + 2);
    *has_port = true;
    return true;
  }
  size_t colon = text.find(':');
  // Exactly one colon splits host and port. With two or more, as in "::1", the whole text is the
  // host and the caller's `port` applies.
  if (colon == std::string::npos || text.find(':', colon + 1) != std::string::npos) {
    *host = text;  // no colon, or a bare IPv6 address
    return true;
  }
  *host = text.substr(0, colon);
  *port_text = text.substr(colon + 1);
  *has_port = true;
  return true;
}

bool ResolveHost(const std::string &host, easy_addr_t *addr) {
  if (host.empty()) return false;
  // Literal addresses are tried before any name lookup, IPv4 first.
  if (inet_pton(AF_INET, host.c_str(), &addr->u.addr) == 1) {
    addr->family = AF_INET;
    return true;
  }
  if (inet_pton(AF_INET6, host.c_str(), addr->u.addr6) == 1) {
    addr->family = AF_INET6;
    return true;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo *found = nullptr;
  // Entries of other families are passed over, and a name with neither IPv4 nor IPv6 gives false.
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) return false;
  // IPv4 first: a name that has both is reached the way a dotted address is.
  const addrinfo *pick = nullptr;
  for (const addrinfo *ai = found; ai != nullptr && pick == nullptr; ai = ai->ai_next) {
    if (ai->ai_family == AF_INET) pick = ai;
  }
  for (const addrinfo *ai = found; ai != nullptr && pick == nullptr; ai = ai->ai_next) {
    if (ai->ai_family == AF_INET6) pick = ai;
  }
  if (pick != nullptr && pick->ai_family == AF_INET) {
    addr->family = AF_INET;
    addr->u.addr = reinterpret_cast<const sockaddr_in *>(pick->ai_addr)->sin_addr.s_addr;
  } else if (pick != nullptr) {
    addr->family = AF_INET6;
    std::memcpy(addr->u.addr6, &reinterpret_cast<const sockaddr_in6 *>(pick->ai_addr)->sin6_addr,
                sizeof(addr->u.addr6));
  }
  freeaddrinfo(found);
  return pick != nullptr;
}

}  // namespace

easy_addr_t easy_inet_str_to_addr(const char *host, int port) {
  easy_addr_t addr{};
  if (host == nullptr || port < 0 || port > 65535) return addr;
  std::string host_text, port_text;
  bool has_port = false;
  if (!SplitHostPort(host, &host_text, &port_text, &has_port)) return addr;
  uint16_t parsed_port = static_cast<uint16_t>(port);
  if (has_port && !ParsePort(port_text, &parsed_port)) return addr;
  // A fresh zero value rather than addr, since a failed lookup may have written part of it.
  if (!ResolveHost(host_text, &addr)) return easy_addr_t{};
  addr.port = parsed_port;
  return addr;
}

char *easy_inet_addr_to_str(const easy_addr_t *addr, char *buffer, int len) {
  // IPv6 always prints its port, 0 included.
  if (addr->family == AF_INET6) {
    char text[INET6_ADDRSTRLEN] = {0};
    inet_ntop(AF_INET6, addr->u.addr6, text, sizeof(text));
    snprintf(buffer, len, "[%s]:%d", text, addr->port);
    return buffer;
  }
  // The address is held in network byte order, so byte 0 is the first dotted part; family 0 also
  // lands here and prints 0.0.0.0.
  const uint8_t *b = reinterpret_cast<const uint8_t *>(&addr->u.addr);
  if (addr->port != 0) {
    snprintf(buffer, len, "%d.%d.%d.%d:%d", b[0], b[1], b[2], b[3], addr->port);
  } else {
    snprintf(buffer, len, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
  }
  return buffer;
}

socklen_t easy_inet_addr_to_sockaddr(const easy_addr_t *addr, sockaddr_storage *out) {
  // Zeroing first leaves sin_zero, flow info and scope id at 0.
  std::memset(out, 0, sizeof(*out));
  if (addr->family == AF_INET) {
    auto *in = reinterpret_cast<sockaddr_in *>(out);
    in->sin_family = AF_INET;
    // The stored port is in host byte order and is converted here.
    in->sin_port = htons(addr->port);
    in->sin_addr.s_addr = addr->u.addr;
    return sizeof(sockaddr_in);
  }
  if (addr->family == AF_INET6) {
    auto *in6 = reinterpret_cast<sockaddr_in6 *>(out);
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(addr->port);
    std::memcpy(&in6->sin6_addr, addr->u.addr6, sizeof(addr->u.addr6));
    return sizeof(sockaddr_in6);
  }
  // Any other family, the all-zero address included, yields 0 and leaves `out` all zero.
  return 0;
}
