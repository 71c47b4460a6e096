// Address texts to the layer's addresses and back.
#include "easy/easy_inet.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <string>
#include <vector>

namespace {

// The buffer is first filled with 'x', so a missing terminator would show up as trailing x
// characters. The returned text is copied into the std::string before the vector is freed.
std::string Printed(const easy_addr_t &addr, int len = 64) {
  std::vector<char> buffer(len, 'x');
  return easy_inet_addr_to_str(&addr, buffer.data(), len);
}

struct Case {
  const char *text;
  int default_port;
  int family;
  std::string printed;
};

TEST(EasyInetTest, ParsesAndPrintsAddresses) {
  const std::vector<Case> cases = {
      {"127.0.0.1:8080", 0, AF_INET, "127.0.0.1:8080"},
      {"10.0.0.7", 0, AF_INET, "10.0.0.7"},
      {"10.0.0.7", 99, AF_INET, "10.0.0.7:99"},
      {"10.0.0.7:5", 99, AF_INET, "10.0.0.7:5"},
      {"localhost:80", 0, AF_INET, "127.0.0.1:80"},
      {"[::1]:8080", 0, AF_INET6, "[::1]:8080"},
      {"[fe80::1]", 0, AF_INET6, "[fe80::1]:0"},
      {"::1", 0, AF_INET6, "[::1]:0"},
      // Malformed texts give the all-zero address.
      {"[::1", 0, 0, "0.0.0.0"},
      {"[::1]x", 0, 0, "0.0.0.0"},
      {"10.0.0.7:", 0, 0, "0.0.0.0"},
      {"10.0.0.7:8a", 0, 0, "0.0.0.0"},
      {"10.0.0.7:123456", 0, 0, "0.0.0.0"},
      {":80", 0, 0, "0.0.0.0"},
      {"", 0, 0, "0.0.0.0"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    easy_addr_t addr = easy_inet_str_to_addr(c.text, c.default_port);
    EXPECT_EQ(addr.family, c.family);
    EXPECT_EQ(Printed(addr), c.printed);
  }
}

TEST(EasyInetTest, PrintingIsCutToTheBuffer) {
  easy_addr_t addr = easy_inet_str_to_addr("[2001:db8:1234:5678:9abc:def0:1234:5678]:65535", 0);
  // With a 32-byte buffer the printer writes 31 characters and the terminator, cutting the text
  // just after "def0:1".
  EXPECT_EQ(Printed(addr, 32), "[2001:db8:1234:5678:9abc:def0:1");
}

TEST(EasyInetTest, SockaddrCarriesAddressAndPort) {
  sockaddr_storage out;
  easy_addr_t v4 = easy_inet_str_to_addr("127.0.0.1:8080", 0);
  // The return value is the length of the structure that was filled: sizeof(sockaddr_in) for IPv4,
  // sizeof(sockaddr_in6) for IPv6, and 0 for a value-initialized address of family 0.
  ASSERT_EQ(easy_inet_addr_to_sockaddr(&v4, &out), sizeof(sockaddr_in));
  const auto *in = reinterpret_cast<const sockaddr_in *>(&out);
  EXPECT_EQ(in->sin_family, AF_INET);
  EXPECT_EQ(ntohs(in->sin_port), 8080);
  EXPECT_EQ(ntohl(in->sin_addr.s_addr), 0x7f000001u);

  easy_addr_t v6 = easy_inet_str_to_addr("[::1]:443", 0);
  ASSERT_EQ(easy_inet_addr_to_sockaddr(&v6, &out), sizeof(sockaddr_in6));
  const auto *in6 = reinterpret_cast<const sockaddr_in6 *>(&out);
  EXPECT_EQ(ntohs(in6->sin6_port), 443);
  EXPECT_TRUE(IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr));

  easy_addr_t none{};
  EXPECT_EQ(easy_inet_addr_to_sockaddr(&none, &out), 0u);
}

}  // namespace
