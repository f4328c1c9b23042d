// SOCKS5 relay against a scripted server on 127.0.0.1: the negotiation bytes, authentication,
// bad replies, and datagrams wrapped on the way out and unwrapped on the way in.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <poll.h>

#include <string>

#include "core/common.h"
#include "net/net_local.h"
#include "tests/fixtures/console.h"
#include "tests/fixtures/net_peer.h"
#include "tests/fixtures/net_recorder.h"
#include "tests/fixtures/socks_server.h"

using fixtures::DeliveredPackets;
using fixtures::FakeSocksServer;
using fixtures::PrintCapture;

namespace {

// Runs the engine's SOCKS5 client against a scripted server that, step by step, reads a given
// number of bytes and sends a prepared reply. A test writes the script, calls start to open the
// network and collect what the negotiation printed, and then checks usingSocks and often the bytes
// the server received. The last test goes further and passes datagrams both ways through the relay
// socket. The counts in the scripts are the lengths of the engine's messages, so the two must
// change together.
std::string bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s += static_cast<char>(b);
  return s;
}

// High byte first, as on the wire: 27960 is 0x6D38 and gives 6D 38.
std::string portBytes(int port) { return bytes({port >> 8, port & 0xFF}); }

class Socks : public ::testing::Test {
 protected:
  void SetUp() override {
    fixtures::StartNetworkTest();
    base_ = fixtures::FreeUdpPorts(10);
    ASSERT_NE(base_, 0);
    Cvar_Set("net_ip", "127.0.0.1");
    Cvar_Set("net_port", std::to_string(base_).c_str());
    Cvar_Set("net_socksEnabled", "1");
    Cvar_Set("net_socksServer", "127.0.0.1");
    net_socksTimeoutMs = 2000;
  }
  void TearDown() override { NET_Shutdown(); }
  // Opens the network against the server; returns what the negotiation printed.
  std::string start(int serverPort) {
    Cvar_Set("net_socksPort", std::to_string(serverPort).c_str());
    PrintCapture capture;
    NET_Config(true);
    std::string text = capture.text();
    size_t at = text.find("Opening connection to SOCKS server.\n");
    // 36 is the length of the searched line with its newline. If the line is missing the whole
    // text is returned, so a failed comparison shows it.
    return at == std::string::npos ? text : text.substr(at + 36);
  }
  // The 10-byte association request: version 5, command 3 for UDP, a reserved 0, address type 1
  // for IPv4, four zero address bytes and the engine's own port.
  std::string association() const { return bytes({5, 3, 0, 1, 0, 0, 0, 0}) + portBytes(base_); }
  int base_ = 0;
};

using Step = FakeSocksServer::Step;

TEST_F(Socks, NegotiationWithoutCredentials) {
  // The greeting is 3 bytes (version, one method, method 0) and the association request 10, hence
  // the counts of the two steps.
  FakeSocksServer server({{3, bytes({5, 0})}, {10, "", true}});
  EXPECT_EQ(start(server.tcpPort()), "");
  EXPECT_TRUE(usingSocks);
  std::vector<std::string> got = server.received();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], bytes({5, 1, 0}));
  EXPECT_EQ(got[1], association());
  EXPECT_EQ(ntohs(socksRelayAddr.sin_port), server.relayPort());
  EXPECT_EQ(ntohl(socksRelayAddr.sin_addr.s_addr), 0x7F000001u);
}

TEST_F(Socks, UserNameGreetingAndAuthentication) {
  Cvar_Set("net_socksUsername", "player");
  Cvar_Set("net_socksPassword", "s3cret");
  // With a user name the greeting offers two methods and takes 4 bytes. The authentication message
  // has 3 fixed bytes, its version and two lengths, plus 6 for the name and 6 for the password.
  FakeSocksServer server({{4, bytes({5, 2})}, {3 + 6 + 6, bytes({1, 0})}, {10, "", true}});
  EXPECT_EQ(start(server.tcpPort()), "");
  EXPECT_TRUE(usingSocks);
  std::vector<std::string> got = server.received();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], bytes({5, 2, 0, 2}));
  EXPECT_EQ(got[1], bytes({1, 6}) + "player" + bytes({6}) + "s3cret");
  EXPECT_EQ(got[2], association());
  // The password is a secret: never archived, masked in listings, empty to game modules.
  EXPECT_TRUE(Cvar_Flags("net_socksPassword") & CVAR_SECRET);
  EXPECT_FALSE(Cvar_Flags("net_socksPassword") & CVAR_ARCHIVE);
  EXPECT_EQ(Cvar_VariableIntegerValueSafe("net_socksPassword"), 0);
}

TEST_F(Socks, ServerMaySkipAuthentication) {
  Cvar_Set("net_socksUsername", "player");
  FakeSocksServer server({{4, bytes({5, 0})}, {10, "", true}});
  EXPECT_EQ(start(server.tcpPort()), "");
  EXPECT_TRUE(usingSocks);
  // The server chose method 0, so the second message is already the association request and no
  // credentials are sent.
  EXPECT_EQ(server.received()[1], association());
}

TEST_F(Socks, RefusalsAndBadReplies) {
  struct Case {
    const char *name;
    const char *user;
    std::vector<Step> script;
    const char *printed;
  };
  // A login as "u" with no password takes 4 bytes: 1, 1, the letter and a length of 0.
  // Authentication replies carry version 1, not 5, so {5, 0} is bad although its status is 0. The
  // reply cut short has 6 of its 10 bytes.
  const Case cases[] = {
      {"method not offered", "", {{3, bytes({5, 2})}}, "NET_OpenSocks: request denied\n"},
      {"no acceptable method", "", {{3, bytes({5, 0xFF})}}, "NET_OpenSocks: request denied\n"},
      {"method reply of 3 bytes", "", {{3, bytes({5, 0, 0})}}, "NET_OpenSocks: bad response\n"},
      {"wrong version", "", {{3, bytes({4, 0})}}, "NET_OpenSocks: bad response\n"},
      {"authentication failed", "u", {{4, bytes({5, 2})}, {4, bytes({1, 1})}}, "NET_OpenSocks: authentication failed\n"},
      {"bad authentication reply", "u", {{4, bytes({5, 2})}, {4, bytes({5, 0})}}, "NET_OpenSocks: bad response\n"},
      {"association reply of 1 byte", "", {{3, bytes({5, 0})}, {10, bytes({5})}}, "NET_OpenSocks: bad response\n"},
      {"association denied", "", {{3, bytes({5, 0})}, {10, bytes({5, 1, 0, 1, 0, 0, 0, 0, 0, 0})}},
       "NET_OpenSocks: request denied: 1\n"},
      {"relay not IPv4", "", {{3, bytes({5, 0})}, {10, bytes({5, 0, 0, 3, 0, 0, 0, 0, 0, 0})}},
       "NET_OpenSocks: relay address is not IPV4: 3\n"},
      {"association reply cut short", "", {{3, bytes({5, 0})}, {10, bytes({5, 0, 0, 1, 127, 0})}},
       "NET_OpenSocks: bad response\n"},
  };
  net_socksTimeoutMs = 300;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Closes what the previous case or SetUp left open, so that each case negotiates anew.
    NET_Shutdown();
    Cvar_Set("net_socksUsername", c.user);
    FakeSocksServer server(c.script);
    EXPECT_EQ(start(server.tcpPort()), c.printed);
    EXPECT_FALSE(usingSocks);
  }
}

TEST_F(Socks, UnreachableServerLeavesDirectSending) {
  int closedPort;
  {
    // This server lives just long enough to give a port number; after the block nothing listens
    // there and the connection fails.
    FakeSocksServer gone({});
    closedPort = gone.tcpPort();
  }
  std::string printed = start(closedPort);
  EXPECT_NE(printed.find("NET_OpenSocks: connect: "), std::string::npos);
  EXPECT_NE(printed.find("WARNING: the SOCKS server is not reachable; sending directly\n"), std::string::npos);
  EXPECT_FALSE(usingSocks);
  EXPECT_NE(ip_socket, INVALID_SOCKET);
}

TEST_F(Socks, OverLongCredentialsAreRefused) {
  // The name's length travels in one byte, so 255 is the limit. The check comes before anything is
  // sent, as the empty received() shows.
  Cvar_Set("net_socksUsername", std::string(256, 'u').c_str());
  FakeSocksServer server({});
  EXPECT_EQ(start(server.tcpPort()), "WARNING: NET_OpenSocks: user name and password may hold at most 255 bytes each\n");
  EXPECT_FALSE(usingSocks);
  EXPECT_TRUE(server.received().empty());
}

// A relayed datagram as the relay sends it: header with the real sender, then the payload.
std::string relayed(const std::string &header, const std::string &payload) { return header + payload; }

TEST_F(Socks, DatagramsTravelThroughTheRelay) {
  FakeSocksServer server({{3, bytes({5, 0})}, {10, "", true}});
  start(server.tcpPort());
  ASSERT_TRUE(usingSocks);

  // Out: any IPv4 destination is wrapped and sent to the relay only.
  netadr_t to;
  ASSERT_EQ(NET_StringToAdr("198.51.100.7:27960", &to, ADDR_IP), 1);
  NET_OutOfBandPrint(NETSRC_CLIENT, to, "getstatus");
  // recvfrom would block if no datagram came, so poll gives up after 2 seconds.
  struct pollfd p = {server.relayFd(), POLLIN, 0};
  ASSERT_GT(poll(&p, 1, 2000), 0);
  char buf[2000];
  struct sockaddr_in from;
  socklen_t len = sizeof(from);
  ssize_t n = recvfrom(server.relayFd(), buf, sizeof(buf), 0, reinterpret_cast<struct sockaddr *>(&from), &len);
  ASSERT_GT(n, 0);
  // The wrapper is 10 bytes: two reserved zeros, fragment number 0, address type 1, then the
  // destination's address and port.
  EXPECT_EQ(std::string(buf, n), bytes({0, 0, 0, 1, 198, 51, 100, 7}) + portBytes(27960) + "\xFF\xFF\xFF\xFFgetstatus");

  // In: the answer reaches the client's entry from the real sender, payload at offset 0.
  const std::string header = bytes({0, 0, 0, 1, 198, 51, 100, 7}) + portBytes(27960);
  const std::string answer = "\xFF\xFF\xFF\xFFstatusResponse\n\\sv_hostname\\relay";
  // from was filled in by recvfrom above with the engine's address, so these datagrams go back to
  // the socket that sent the request.
  auto sendFromRelay = [&](const std::string &datagram) {
    sendto(server.relayFd(), datagram.data(), datagram.size(), 0, reinterpret_cast<struct sockaddr *>(&from), len);
  };
  // The third byte is the fragment number. Both bad datagrams go ahead of the good one, so a
  // single delivered packet means they were refused.
  sendFromRelay(bytes({0, 0, 1, 1, 198, 51, 100, 7}) + portBytes(27960) + "fragment");  // fragmented: refused
  sendFromRelay(bytes({0, 0, 0}));                                                         // short: refused
  sendFromRelay(relayed(header, answer));
  for (int i = 0; i < 20 && DeliveredPackets().empty(); i++) NET_Sleep(100);
  ASSERT_EQ(DeliveredPackets().size(), 1u);
  const fixtures::DeliveredPacket &got = DeliveredPackets()[0];
  EXPECT_EQ(got.bytes, answer);
  EXPECT_STREQ(NET_AdrToStringwPort(got.from), "198.51.100.7:27960");

  // Broadcasts bypass the relay; payloads that do not fit its buffer are refused.
  fixtures::NetRecorder recorder;
  recorder.install();
  netadr_t bcast = {};
  bcast.type = ADDR_BROADCAST;
  bcast.port = htons(27960);
  Sys_SendPacket(4, "ping", bcast);
  ASSERT_EQ(recorder.sent().size(), 1u);
  EXPECT_EQ(recorder.sent()[0].to, "255.255.255.255:27960");
  recorder.clear();
  // 4087 bytes and the 10-byte header make 4097, one over the 4096-byte buffer; 4086 fills it
  // exactly.
  std::string big(4087, 'b');
  PrintCapture capture;
  Sys_SendPacket(static_cast<int>(big.size()), big.data(), to);
  EXPECT_TRUE(recorder.sent().empty());
  EXPECT_EQ(capture.text(), "Sys_SendPacket: 4087 bytes do not fit the SOCKS relay buffer\n");
  Sys_SendPacket(4086, big.data(), to);
  ASSERT_EQ(recorder.sent().size(), 1u);
  EXPECT_EQ(recorder.sent()[0].bytes.size(), 4096u);
  recorder.uninstall();
}

}  // namespace
