// Network addresses: comparisons, text forms, parsing, the IPv4 lookup functions, the LAN test.
// Only numeric addresses and "localhost" are resolved: no name ever leaves this machine.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <initializer_list>
#include <string>

#include "core/common.h"
#include "net/net_local.h"

namespace {

// Checks how network addresses are compared, printed, parsed and classified, mostly with tables of
// cases that run through one loop. Small builders make the addresses: they start from an all-zero
// netadr_t and store the port in network byte order, as the tested functions expect. Complaints go
// to stderr and are captured there, either to compare the text or to keep it out of the test
// output. One test fills the global list of the host's own addresses and has to empty it again.
netadr_t ip(int a, int b, int c, int d, int port = 0) {
  netadr_t adr = {};
  adr.type = ADDR_IP;
  adr.ip[0] = static_cast<byte>(a);
  adr.ip[1] = static_cast<byte>(b);
  adr.ip[2] = static_cast<byte>(c);
  adr.ip[3] = static_cast<byte>(d);
  adr.port = htons(static_cast<uint16_t>(port));
  return adr;
}

// An IPv6 address whose first bytes are `lead` and whose last byte is `last`.
netadr_t ip6(std::initializer_list<int> lead, int last, int port = 0) {
  netadr_t adr = {};
  adr.type = ADDR_IP6;
  int i = 0;
  // The last byte of the address is set separately below, so lead has room for at most fifteen
  // bytes of its own.
  for (int v : lead) adr.ip6[i++] = static_cast<byte>(v);
  adr.ip6[15] = static_cast<byte>(last);
  adr.port = htons(static_cast<uint16_t>(port));
  return adr;
}

// The address bytes stay zero, which suits types that carry none. An IPv6 address made this way
// can be filled in afterwards.
netadr_t ofType(netadrtype_t type, int port = 0) {
  netadr_t adr = {};
  adr.type = type;
  adr.port = htons(static_cast<uint16_t>(port));
  return adr;
}

TEST(NetAdr, CompareWithMasks) {
  struct Case {
    netadr_t a, b;
    int bits;
    bool equal;
  };
  // Whole bytes are compared first, then the high bits of the next one. With 12 bits, second bytes
  // 16 (0001 0000) and 31 (0001 1111) share their upper four bits, while 32 (0010 0000) does not.
  // With 23 bits, 2 and 3 match because they differ only in the lowest bit. Widths that are
  // negative or too large mean the full address, and 0 matches any address of the same type.
  const Case cases[] = {
      {ip(172, 16, 0, 1), ip(172, 31, 255, 255), 12, true},
      {ip(172, 16, 0, 1), ip(172, 32, 0, 1), 12, false},
      {ip(10, 1, 2, 3), ip(10, 1, 2, 4), -1, false},
      {ip(10, 1, 2, 3), ip(10, 1, 2, 4), 40, false},
      {ip(10, 1, 2, 3), ip(10, 1, 2, 3, 99), 40, true},
      {ip(10, 1, 2, 3), ip(200, 9, 9, 9), 0, true},
      {ip(10, 1, 2, 3), ip(10, 1, 2, 250), 24, true},
      {ip(10, 1, 2, 3), ip(10, 1, 3, 3), 23, true},
      {ip(10, 1, 2, 3), ip(10, 1, 3, 3), 24, false},
      {ip(1, 2, 3, 4), ofType(ADDR_LOOPBACK), 32, false},
      {ip6({0x20, 0x01, 0x0d, 0xb8}, 1), ip6({0x20, 0x01, 0x0d, 0xb8}, 2), 64, true},
      {ip6({0x20, 0x01, 0x0d, 0xb8}, 1), ip6({0x20, 0x01, 0x0d, 0xb9}, 1), 32, false},
      {ip6({0x20, 0x01, 0x0d, 0xb8}, 1), ip6({0x20, 0x01, 0x0d, 0xb9}, 1), 31, true},
      {ip6({0x20, 0x01}, 1), ip6({0x20, 0x01}, 2), 128, false},
      {ip6({0x20, 0x01}, 1), ip6({0x20, 0x01}, 2), 127, false},
      {ip6({0x20, 0x01}, 2), ip6({0x20, 0x01}, 3), 127, true},
      {ip6({0x20, 0x01}, 1), ip6({0x20, 0x01}, 2), -1, false},
      {ip6({0x20, 0x01}, 1), ip6({0x20, 0x01}, 2), 200, false},
      {ip6({0x20, 0x01}, 1), ip6({0x20, 0x01}, 1, 99), 200, true},
      {ip6({0xfe, 0x80}, 1), ip6({0x20, 0x01}, 1), 0, true},
      {ip(32, 1, 0, 0), ip6({32, 1}, 0), 16, false},
  };
  // The last entry has the same leading bytes in both addresses and is still unequal, because the
  // types are compared before any bits.
  for (const Case &c : cases) {
    EXPECT_EQ(NET_CompareBaseAdrMask(c.a, c.b, c.bits), c.equal)
        << NET_AdrToString(c.a) << " " << NET_AdrToString(c.b) << " /" << c.bits;
  }
}

TEST(NetAdr, CompareAddressesAndPorts) {
  EXPECT_TRUE(NET_CompareAdr(ip(1, 2, 3, 4, 5), ip(1, 2, 3, 4, 5)));
  EXPECT_FALSE(NET_CompareAdr(ip(1, 2, 3, 4, 5), ip(1, 2, 3, 4, 6)));
  // The base comparison ignores the port, which NET_CompareAdr includes.
  EXPECT_TRUE(NET_CompareBaseAdr(ip(1, 2, 3, 4, 5), ip(1, 2, 3, 4, 6)));
  EXPECT_FALSE(NET_CompareBaseAdr(ip(1, 2, 3, 4), ip(1, 2, 3, 5)));
  // Loopback addresses are equal by type alone, so the different ports 1 and 2 don't matter, not
  // even to NET_CompareAdr.
  netadr_t l1 = ofType(ADDR_LOOPBACK, 1), l2 = ofType(ADDR_LOOPBACK, 2);
  EXPECT_TRUE(NET_CompareAdr(l1, l2));
  EXPECT_TRUE(NET_CompareBaseAdr(l1, l2));
  EXPECT_TRUE(NET_CompareBaseAdrMask(l1, l2, 8));
  EXPECT_TRUE(NET_IsLocalAddress(l1));
  // Local means the in-process loopback type. The numeric loopback address is an ordinary IPv4
  // address here, although the LAN test accepts it.
  EXPECT_FALSE(NET_IsLocalAddress(ip(127, 0, 0, 1)));

  testing::internal::CaptureStderr();
  EXPECT_TRUE(NET_CompareAdr(ip6({0x20, 0x01}, 7, 5), ip6({0x20, 0x01}, 7, 5)));
  EXPECT_FALSE(NET_CompareAdr(ip6({0x20, 0x01}, 7, 5), ip6({0x20, 0x01}, 7, 6)));
  EXPECT_FALSE(NET_CompareAdr(ip6({0x20, 0x01}, 7, 5), ip6({0x20, 0x02}, 7, 5)));
  EXPECT_TRUE(NET_CompareBaseAdr(ip6({0x20, 0x01}, 7, 5), ip6({0x20, 0x01}, 7, 6)));
  EXPECT_FALSE(NET_CompareBaseAdr(ip6({0x20, 0x01}, 7), ip6({0x20, 0x01}, 8)));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // IPv6 is a known type

  testing::internal::CaptureStderr();
  // A type the comparison does not handle is unequal even to itself.
  EXPECT_FALSE(NET_CompareAdr(ofType(ADDR_BOT), ofType(ADDR_BOT)));
  EXPECT_FALSE(NET_CompareBaseAdr(ofType(ADDR_BOT), ofType(ADDR_BOT)));
  // Both calls are reported under the name NET_CompareBaseAdr, including the one made through
  // NET_CompareAdr.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "NET_CompareBaseAdr: bad address type\nNET_CompareBaseAdr: bad address type\n");
}

TEST(NetAdr, TextForms) {
  EXPECT_STREQ(NET_AdrToString(ofType(ADDR_LOOPBACK)), "loopback");
  EXPECT_STREQ(NET_AdrToString(ofType(ADDR_BOT)), "bot");
  EXPECT_STREQ(NET_AdrToString(ip(192, 168, 0, 254, 27960)), "192.168.0.254");
  EXPECT_STREQ(NET_AdrToString(ofType(ADDR_IP6)), "");
  EXPECT_STREQ(NET_AdrToString(ofType(ADDR_BAD)), "bad");
  netadr_t weird = {};
  // A type value outside the known ones must also give a text, not a null pointer.
  weird.type = static_cast<netadrtype_t>(77);
  EXPECT_STREQ(NET_AdrToString(weird), "bad");
  EXPECT_STREQ(NET_AdrToStringwPort(ip(1, 2, 3, 4, 27960)), "1.2.3.4:27960");
  EXPECT_STREQ(NET_AdrToStringwPort(ip(255, 255, 255, 255, 65535)), "255.255.255.255:65535");
  // The port is added only for types that have one, so the 5 is not shown.
  EXPECT_STREQ(NET_AdrToStringwPort(ofType(ADDR_LOOPBACK, 5)), "loopback");
  EXPECT_STREQ(NET_AdrToStringwPort(ofType(ADDR_BOT)), "bot");
  EXPECT_STREQ(NET_AdrToStringwPort(weird), "bad");
}

TEST(NetAdr, StringToAdrTable) {
  struct Case {
    const char *text;
    // The result is 0 for a failure, 1 when the port was given or the name is plain localhost, and
    // 2 when the address had no port and the default 27960 was used.
    int result;
    netadrtype_t type;
    int port;
  };
  // The port range is checked at both ends: 0 and 65535 pass, while 70000, -1 and a number too
  // long for an integer make the whole address fail. IPv6 text fails because only IPv4 is asked
  // for.
  const Case cases[] = {
      {"localhost", 1, ADDR_LOOPBACK, 0},
      {"127.0.0.1", 2, ADDR_IP, 27960},
      {"127.0.0.1:28000", 1, ADDR_IP, 28000},
      {"127.0.0.1:65535", 1, ADDR_IP, 65535},
      {"127.0.0.1:0", 1, ADDR_IP, 0},
      {"127.0.0.1:70000", 0, ADDR_BAD, 0},
      {"127.0.0.1:-1", 0, ADDR_BAD, 0},
      {"127.0.0.1:99999999999999999999", 0, ADDR_BAD, 0},
      {"[::1]:27960", 0, ADDR_BAD, 0},
      {"::1", 0, ADDR_BAD, 0},
      {"", 0, ADDR_BAD, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    netadr_t a;
    // Filling the result with a pattern shows that a failed call really writes ADDR_BAD and does
    // not just leave the caller's memory alone.
    memset(&a, 0x5A, sizeof(a));
    testing::internal::CaptureStderr();
    EXPECT_EQ(NET_StringToAdr(c.text, &a, ADDR_IP), c.result);
    // The text is dropped, but the capture must be ended before the next case can begin its own.
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(a.type, c.type);
    if (c.result) {
      EXPECT_EQ(ntohs(a.port), c.port);
    }
  }
  netadr_t a;
  ASSERT_EQ(NET_StringToAdr("10.20.30.40:1", &a, ADDR_IP), 1);
  EXPECT_STREQ(NET_AdrToStringwPort(a), "10.20.30.40:1");
  // With a port, "localhost" is an ordinary host name.
  ASSERT_EQ(NET_StringToAdr("localhost:27961", &a, ADDR_IP), 1);
  EXPECT_EQ(a.type, ADDR_IP);
  // Only the first byte is checked, since the name goes through the system's lookup, which decides
  // on the rest.
  EXPECT_EQ(a.ip[0], 127);
}

TEST(NetAdr, LanAddresses) {
  struct Case {
    netadr_t adr;
    bool lan;
  };
  netadr_t link6 = ofType(ADDR_IP6), ula6 = ofType(ADDR_IP6), site6 = ofType(ADDR_IP6), pub6 = ofType(ADDR_IP6);
  // These are the prefixes FE80 for link-local and FD for unique local addresses, which count as
  // LAN. FEC0 and a first byte of 0x20 do not.
  link6.ip6[0] = 0xFE;
  link6.ip6[1] = 0x80;
  ula6.ip6[0] = 0xFD;
  site6.ip6[0] = 0xFE;
  site6.ip6[1] = 0xC0;
  pub6.ip6[0] = 0x20;
  // The entries sit on both sides of each limit: after 172, second bytes 16 and 31 are inside the
  // private range, and 15 and 32 are just outside it.
  const Case cases[] = {
      {ofType(ADDR_LOOPBACK), true}, {ip(10, 0, 0, 1), true},     {ip(172, 16, 0, 1), true},
      {ip(172, 31, 9, 9), true},     {ip(172, 15, 0, 1), false},  {ip(172, 32, 0, 1), false},
      {ip(192, 168, 4, 4), true},    {ip(192, 169, 0, 1), false}, {ip(127, 0, 0, 2), true},
      {ip(8, 8, 4, 4), false},       {link6, true},               {ula6, true},
      {site6, false},                {pub6, false},               {ofType(ADDR_BOT), false},
  };
  for (const Case &c : cases) EXPECT_EQ(Sys_IsLANAddress(c.adr), c.lan) << NET_AdrToString(c.adr);
}

TEST(NetAdr, HostsOwnAddressIsLan) {
  // The host's address list is set by hand to one entry, so the result does not depend on the
  // machine's real interfaces.
  numIP = 1;
  localIP[0] = {};
  localIP[0].type = ADDR_IP;
  localIP[0].family = AF_INET;
  auto *addr = reinterpret_cast<struct sockaddr_in *>(&localIP[0].addr);
  auto *mask = reinterpret_cast<struct sockaddr_in *>(&localIP[0].netmask);
  addr->sin_family = AF_INET;
  inet_pton(AF_INET, "93.184.0.7", &addr->sin_addr);
  mask->sin_family = AF_INET;
  // With all mask bits set, only the exact address counts as LAN, so its neighbour ending in 8 is
  // refused. The value reads the same in either byte order and needs no htonl.
  mask->sin_addr.s_addr = 0xFFFFFFFF;
  EXPECT_TRUE(Sys_IsLANAddress(ip(93, 184, 0, 7)));
  EXPECT_FALSE(Sys_IsLANAddress(ip(93, 184, 0, 8)));
  testing::internal::CaptureStderr();
  Sys_ShowIP();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "IP: 93.184.0.7\n");
  // The list is global, so it is emptied again for the tests that follow in this process.
  numIP = 0;
}

TEST(NetAdr, IPv4LookupFunctions) {
  // The pointer starts with a value that is not null, so the check below shows that a failed
  // lookup clears it.
  struct addrinfo *res = reinterpret_cast<struct addrinfo *>(1);
  EXPECT_EQ(NET_GetAddrInfo4(nullptr, nullptr, nullptr, &res), 1);
  EXPECT_EQ(res, nullptr);
  ASSERT_EQ(NET_GetAddrInfo4("127.0.0.9", "27960", nullptr, &res), 0);
  ASSERT_NE(res, nullptr);
  EXPECT_EQ(res->ai_family, AF_INET);
  EXPECT_EQ(res->ai_addrlen, 16u);
  EXPECT_EQ(res->ai_next, nullptr);
  const auto *sin = reinterpret_cast<const struct sockaddr_in *>(res->ai_addr);
  EXPECT_EQ(sin->sin_family, AF_INET);
  // The service argument is accepted but not applied: the port stays 0 although 27960 was passed,
  // and callers set it themselves.
  EXPECT_EQ(sin->sin_port, 0);
  EXPECT_EQ(ntohl(sin->sin_addr.s_addr), 0x7F000009u);

  char text[32];
  EXPECT_EQ(NET_GetNameInfo4(res->ai_addr, res->ai_addrlen, text, sizeof(text)), 0);
  EXPECT_STREQ(text, "127.0.0.9");
  // The text has nine characters, so it needs ten bytes. Nine fail and ten succeed.
  EXPECT_EQ(NET_GetNameInfo4(res->ai_addr, res->ai_addrlen, text, 9), 1);  // no room for the terminator
  EXPECT_EQ(NET_GetNameInfo4(res->ai_addr, res->ai_addrlen, text, 10), 0);
  // A null text pointer is not an error; there is simply nothing to fill in.
  EXPECT_EQ(NET_GetNameInfo4(res->ai_addr, res->ai_addrlen, nullptr, 10), 0);
  // The length is checked before the address is used, so 0 fails even with a valid pointer.
  EXPECT_EQ(NET_GetNameInfo4(res->ai_addr, 0, text, sizeof(text)), 1);
  struct sockaddr_in6 six = {};
  six.sin6_family = AF_INET6;
  EXPECT_EQ(NET_GetNameInfo4(reinterpret_cast<struct sockaddr *>(&six), sizeof(six), text, sizeof(text)), 1);
  NET_FreeAddrInfo4(res);
  NET_FreeAddrInfo4(nullptr);
  // The error text does not depend on the code, so it can't tell one failure from another.
  EXPECT_STREQ(NET_GaiStrError4(1), NET_GaiStrError4(-3));
}

}  // namespace
