// The browser over real sockets: pings and status queries of a fake server on 127.0.0.1, and
// the local scan's broadcasts inside a network namespace that the test makes, where nothing can
// leave the machine.
#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "core/cvar.h"
#include "net/net_local.h"
#include "tests/client/browser_env.h"
#include "tests/fixtures/child.h"
#include "tests/fixtures/fake_client.h"
#include "tests/fixtures/net_peer.h"

namespace {

using cltest::AdvanceClock;
using cltest::BrowserTest;
using fixtures::OutOfBand;

// Lets loopback traffic through to the real socket and hands arriving packets to the client. The
// client's clock stays manual, so waiting for a packet doesn't change a measured time.
class BrowserSocketTest : public BrowserTest {
 protected:
  void SetUp() override {
    BrowserTest::SetUp();
    net.passThroughLoopback(true);
    // The network layer reads until its socket runs dry.
    fcntl(ip_socket, F_SETFL, fcntl(ip_socket, F_GETFL) | O_NONBLOCK);
    net_hooks.packetEvent = CL_PacketEvent;
  }
  void TearDown() override {
    // The hooks go first, so that no late packet reaches a client that is being torn down.
    NET_ResetHooks();
    BrowserTest::TearDown();
  }
  // Delivers what arrives until done() holds; false when it did not within about two seconds.
  template <typename F>
  bool pumpUntil(F done) {
    // Up to 200 waits of 10 ms; the condition is tested before each one and once more after the
    // last.
    for (int i = 0; i < 200 && !done(); i++) NET_Sleep(10);
    return done();
  }
};

TEST_F(BrowserSocketTest, PingAndStatusOfAServerOnLoopback) {
  fixtures::UdpPeer server;
  ASSERT_TRUE(server.ok());
  const std::string address = "127.0.0.1:" + std::to_string(server.port());
  ASSERT_EQ(LAN_AddServer(AS_FAVORITES, "fake", address.c_str()), 1);

  run("ping " + address);
  int clientPort = 0;
  // The query also tells the fake server which port the client sends from; the answers must go
  // there.
  EXPECT_EQ(server.receive(2000, &clientPort), OutOfBand("getinfo xxx"));
  ASSERT_GT(clientPort, 0);
  // The only time that passes on the client's clock between query and answer, so the ping is
  // exactly 42 however slow the machine is.
  AdvanceClock(42);
  server.sendTo(clientPort, OutOfBand("infoResponse\n\\gamename\\Xarvon3Arena\\protocol\\71\\hostname\\fake one"
                                      "\\mapname\\arena1\\clients\\1\\sv_maxclients\\4"));
  ASSERT_TRUE(pumpUntil([] { return cl_pinglist[0].time != 0; }));
  char text[64];
  int ping;
  CL_GetPing(0, text, sizeof(text), &ping);
  EXPECT_EQ(text, address);
  EXPECT_EQ(ping, 42);
  // The same answer also fills in the favourites entry with that address.
  EXPECT_EQ(LAN_GetServerPing(AS_FAVORITES, 0), 42);
  EXPECT_STREQ(cls.favoriteServers[0].hostName, "fake one");
  EXPECT_EQ(cls.favoriteServers[0].maxClients, 4);

  char status[BIG_INFO_STRING];
  CL_ServerStatus(nullptr, nullptr, 0);
  // The first call sends the query and returns 0, as there is no answer yet; the later ones poll
  // until it has arrived.
  EXPECT_EQ(CL_ServerStatus(address.c_str(), status, sizeof(status)), 0);
  EXPECT_EQ(server.receive(2000, &clientPort), OutOfBand("getstatus"));
  server.sendTo(clientPort, OutOfBand("statusResponse\n\\sv_hostname\\fake one\n3 20 \"player\"\n"));
  ASSERT_TRUE(pumpUntil([&] { return CL_ServerStatus(address.c_str(), status, sizeof(status)) == 1; }));
  // Backslashes stand in for the line ends: two between the variables and the player line, one at
  // its end.
  EXPECT_STREQ(status, "\\sv_hostname\\fake one\\\\3 20 \"player\"\\");
}

// ---------------------------------------------------------------------------------------------
// The local scan in a network namespace of its own

constexpr int kSkip = 77;

// Used in the child process. _exit leaves at once without running the test framework's code or
// flushing stdio, so the reason is flushed first; the parent recognises the exit code.
void Skip(const char *why) {
  fprintf(stderr, "skip: %s\n", why);
  fflush(stderr);
  _exit(kSkip);
}

void WriteProcFile(const char *path, const std::string &text) {
  std::ofstream out(path);
  out << text;
}

// A network namespace with only the loopback interface, where broadcasts go to loopback.
void EnterPrivateNetwork() {
  // A privileged process can do this directly. Otherwise a user namespace is made along with it,
  // which grants the needed rights inside.
  if (unshare(CLONE_NEWNET) != 0) {
    // Read before the switch: in a new user namespace without a map, the calls would no longer
    // return these ids.
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) Skip("no network namespace can be made here");
    // The kernel lets an unprivileged process write gid_map only after setgroups has been denied,
    // so the order matters.
    WriteProcFile("/proc/self/setgroups", "deny");
    // Maps root inside to the caller outside, for a range of one id: user 1000 gives "0 1000 1".
    WriteProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
    WriteProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
  }
  // A new namespace starts with its loopback interface down and has no route for broadcasts.
  if (system("ip link set lo up && ip route add broadcast 255.255.255.255 dev lo table local src 127.0.0.1") != 0) {
    Skip("the namespace's loopback could not take broadcasts (ip from iproute2 needed)");
  }
}

int BoundSocket(int port, bool broadcast) {
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  int on = 1;
  if (broadcast) {
    setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on));
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);  // the client's: read until dry
  }
  struct sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (fd < 0 || bind(fd, reinterpret_cast<struct sockaddr *>(&a), sizeof(a)) != 0) Skip("no socket");
  return fd;
}

TEST_F(BrowserSocketTest, LocalScanFindsAServerByBroadcast) {
  // The namespace change affects the whole process, so it happens in a child. Checks made there
  // wouldn't reach the parent's results; each step that can fail has its own exit code instead,
  // from 2 to 5.
  const fixtures::ChildResult r = fixtures::runInChild([this] {
    EnterPrivateNetwork();
    // The client's socket and a server on the scanned port, both in the namespace.
    net.uninstall();
    // A socket stays in the namespace it was made in, so the fixture's own one is of no use here.
    // Both are opened after the switch.
    ip_socket = BoundSocket(27970, true);
    const int server = BoundSocket(27961, false);

    run("localservers");
    struct pollfd p = {server, POLLIN, 0};
    char buf[1500];
    struct sockaddr_in from;
    socklen_t len = sizeof(from);
    // The server's socket blocks, so the wait is limited here, before recvfrom.
    if (poll(&p, 1, 2000) != 1) _exit(2);
    const ssize_t n = recvfrom(server, buf, sizeof(buf), 0, reinterpret_cast<struct sockaddr *>(&from), &len);
    // Four 0xff bytes and the 11 characters of "getinfo xxx" make 15.
    if (n != 15 || memcmp(buf, "\xff\xff\xff\xffgetinfo xxx", 15) != 0) _exit(3);
    const std::string reply = OutOfBand("infoResponse\n\\gamename\\Xarvon3Arena\\protocol\\71\\hostname\\lan");
    sendto(server, reply.data(), reply.size(), 0, reinterpret_cast<struct sockaddr *>(&from), len);
    if (!pumpUntil([] { return LAN_GetServerCount(AS_LOCAL) == 1; })) _exit(4);
    char text[64];
    LAN_GetServerAddressString(AS_LOCAL, 0, text, sizeof(text));
    // The entry carries the address the answer came from, not the broadcast address that was
    // asked.
    if (strcmp(text, "127.0.0.1:27961") != 0) _exit(5);
    _exit(0);
  });
  // Tested before the exit code is compared with 0, so a machine that can't make the namespace
  // skips the test and doesn't fail it.
  if (r.exitCode == kSkip) GTEST_SKIP() << r.err.substr(r.err.find("skip: "));
  EXPECT_EQ(r.exitCode, 0) << r.err;
}

}  // namespace
