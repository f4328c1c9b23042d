// The SOCKS5 relay against an independent real server: Debian's dante-server, bound to
// 127.0.0.1, relaying to a peer socket on 127.0.0.1.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "core/common.h"
#include "net/net_local.h"
#include "tests/fixtures/console.h"
#include "tests/fixtures/net_peer.h"
#include "tests/fixtures/tempdir.h"

using fixtures::DeliveredPackets;
using fixtures::PrintCapture;

namespace {

// Checks the SOCKS5 client code against a real danted process, started as a child on a port of its
// own. The test waits until the server accepts TCP, sets the net_socks cvars, opens the network
// and sends one datagram to a UdpPeer through the relay. The peer answers to the port it saw, and
// the answer must arrive marked with the peer's own address. Without root rights or the server
// binary the test skips itself.
const char *kDante = "/usr/sbin/danted";

// Runs danted in the foreground with a configuration of our own; stopped by its process id.
class Dante {
 public:
  Dante(const fixtures::TempDir &dir, int port) {
    dir.write("danted.conf", "logoutput: " + dir.file("danted.log") +
                                 "\n"
                                 "internal: 127.0.0.1 port = " +
                                 std::to_string(port) +
                                 "\n"
                                 "external: 127.0.0.1\n"
                                 "clientmethod: none\n"
                                 "socksmethod: none\n"
                                 "user.privileged: root\n"
                                 "user.unprivileged: nobody\n"
                                 "client pass {\n  from: 127.0.0.0/8 to: 0.0.0.0/0\n}\n"
                                 "socks pass {\n  from: 127.0.0.0/8 to: 127.0.0.0/8\n  command: udpassociate udpreply\n}\n");
    const std::string conf = dir.file("danted.conf");
    const std::string pidFile = dir.file("danted.pid");
    pid_ = fork();
    if (pid_ == 0) {
      execl(kDante, kDante, "-f", conf.c_str(), "-p", pidFile.c_str(), "-N", "1", static_cast<char *>(nullptr));
      // Reached only when execl fails. _exit ends the child at once, so it does not go on running
      // the tests as a second process.
      _exit(127);
    }
  }
  ~Dante() {
    // pid_ is -1 after a failed fork, and kill(-1) would signal every process the caller may
    // signal. waitpid then holds the destructor until the server has gone, before the directory
    // declared ahead of it is destroyed.
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  // With WNOHANG, waitpid gives 0 while the child lives and its id once it has exited, as after a
  // failed exec.
  bool running() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

 private:
  pid_t pid_;
};

bool tcpListening(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  struct sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  bool ok = connect(fd, reinterpret_cast<struct sockaddr *>(&a), sizeof(a)) == 0;
  close(fd);
  return ok;
}

TEST(SocksDante, RelaysBothWays) {
  if (access(kDante, X_OK) != 0 || geteuid() != 0) GTEST_SKIP() << "dante-server needs to run as root here";
  fixtures::StartNetworkTest();
  fixtures::TempDir dir;
  const int base = fixtures::FreeUdpPorts(12);
  ASSERT_NE(base, 0);
  const int dantePort = base + 11;  // free for UDP, and almost surely for TCP
  Dante dante(dir, dantePort);
  // Up to 50 tries 100 ms apart give the server about 5 seconds to start listening.
  for (int i = 0; i < 50 && !tcpListening(dantePort); i++) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_TRUE(dante.running()) << dir.read("danted.log");
  ASSERT_TRUE(tcpListening(dantePort)) << dir.read("danted.log");

  Cvar_Set("net_ip", "127.0.0.1");
  Cvar_Set("net_port", std::to_string(base).c_str());
  Cvar_Set("net_socksEnabled", "1");
  Cvar_Set("net_socksServer", "127.0.0.1");
  Cvar_Set("net_socksPort", std::to_string(dantePort).c_str());
  {
    PrintCapture capture;
    NET_Config(true);
    std::string printed = capture.text();
    ASSERT_TRUE(usingSocks) << printed << dir.read("danted.log");
  }

  fixtures::UdpPeer peer;
  netadr_t to;
  ASSERT_EQ(NET_StringToAdr(("127.0.0.1:" + std::to_string(peer.port())).c_str(), &to, ADDR_IP), 1);
  NET_OutOfBandPrint(NETSRC_CLIENT, to, "getinfo relayed");
  // receive fills this with the port the datagram came from, which is the relay's; the reply has
  // to go there.
  int relayPort = 0;
  EXPECT_EQ(peer.receive(3000, &relayPort), "\xFF\xFF\xFF\xFFgetinfo relayed") << dir.read("danted.log");
  ASSERT_NE(relayPort, 0);
  EXPECT_NE(relayPort, base);  // it came from the relay, not from the engine's socket

  peer.sendTo(relayPort, "\xFF\xFF\xFF\xFFinfoResponse\n\\hostname\\peer");
  for (int i = 0; i < 30 && DeliveredPackets().empty(); i++) NET_Sleep(100);
  ASSERT_EQ(DeliveredPackets().size(), 1u);
  EXPECT_EQ(DeliveredPackets()[0].bytes, "\xFF\xFF\xFF\xFFinfoResponse\n\\hostname\\peer");
  // The sender must be the peer, as named in the relay's header, and not the relay that delivered
  // the datagram.
  EXPECT_EQ(ntohs(DeliveredPackets()[0].from.port), peer.port());
  EXPECT_STREQ(NET_AdrToString(DeliveredPackets()[0].from), "127.0.0.1");
  NET_Shutdown();
}

}  // namespace
