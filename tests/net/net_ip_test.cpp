// The UDP socket on 127.0.0.1: configuration, port search, restart, the idle wait, receiving,
// dropping and sending. Sends to any other address go through the recording layer.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "core/common.h"
#include "net/net_local.h"
#include "tests/fixtures/console.h"
#include "tests/fixtures/net_peer.h"
#include "tests/fixtures/net_recorder.h"

using fixtures::DeliveredPackets;
using fixtures::PrintCapture;
using fixtures::UdpPeer;

namespace {

// Runs the real network layer on a UDP socket bound to the loopback address and watches it from
// outside. SetUp finds a free run of ports and sets the address and port variables; a test then
// calls start(), which opens the socket from them, so other start settings must be made before
// that call. Incoming datagrams are read inside NET_Sleep and end up in DeliveredPackets, while
// UdpPeer acts as the other end and PrintCapture collects the messages. Some tests replace entries
// of the global net_sys table and must put them back, because TearDown only shuts the network
// down.
class NetIp : public ::testing::Test {
 protected:
  void SetUp() override {
    fixtures::StartNetworkTest();
    // Twelve ports in a row cover the ten that the port search tries, with some to spare behind
    // them.
    base_ = fixtures::FreeUdpPorts(12);
    // A failed assertion in SetUp keeps the test body from running, so no test works with port 0.
    ASSERT_NE(base_, 0);
    Cvar_Set("net_ip", "127.0.0.1");
    Cvar_Set("net_port", std::to_string(base_).c_str());
  }
  void TearDown() override { NET_Shutdown(); }
  // Opens the network and returns what it printed.
  std::string start() {
    // The capture lasts only for this call, so messages from later steps are not part of the
    // returned text.
    PrintCapture capture;
    NET_Init();
    return capture.text();
  }
  // Waits for datagrams (at most a few rounds) until count were delivered.
  void sleepUntil(size_t count) {
    // At most 20 waits of 100 ms, about two seconds. The loop may end with too few packets, so
    // callers check the count afterwards.
    for (int i = 0; i < 20 && DeliveredPackets().size() < count; i++) NET_Sleep(100);
  }
  int base_ = 0;
};

TEST_F(NetIp, OpensOnTheConfiguredPort) {
  std::string printed = start();
  EXPECT_NE(printed.find("Opening IP socket: 127.0.0.1:" + std::to_string(base_) + "\n"), std::string::npos);
  EXPECT_NE(printed.find("Hostname: localhost\n"), std::string::npos);
  EXPECT_NE(ip_socket, INVALID_SOCKET);
  EXPECT_EQ(Cvar_VariableIntegerValue("net_port"), base_);
  // A second socket can't bind the same port, which shows that the port is really held and not
  // just recorded.
  EXPECT_FALSE(UdpPeer(base_).ok());
}

TEST_F(NetIp, PortSearchSkipsTakenPorts) {
  // The peers must live until the end of the test, since destroying them would free the ports
  // before the search runs.
  UdpPeer taken0(base_), taken1(base_ + 1);
  ASSERT_TRUE(taken0.ok() && taken1.ok());
  start();
  EXPECT_NE(ip_socket, INVALID_SOCKET);
  // The search writes the port it ended on back to net_port, so the variable tells where the
  // socket really is.
  EXPECT_EQ(Cvar_VariableIntegerValue("net_port"), base_ + 2);
}

TEST_F(NetIp, AllTenPortsTakenLeavesNoSocket) {
  std::vector<std::unique_ptr<UdpPeer>> taken;
  // The search covers base_ to base_ + 9. The port after them is free but not tried, so the socket
  // stays closed.
  for (int i = 0; i < 10; i++) {
    taken.push_back(std::make_unique<UdpPeer>(base_ + i));
    ASSERT_TRUE(taken.back()->ok());
  }
  std::string printed = start();
  EXPECT_NE(printed.find("WARNING: Couldn't bind to a v4 ip address.\n"), std::string::npos);
  EXPECT_EQ(ip_socket, INVALID_SOCKET);
  netadr_t to = {};
  to.type = ADDR_IP;
  Sys_SendPacket(3, "abc", to);  // skipped without a socket
  NET_Sleep(0);
}

TEST_F(NetIp, RestartReopensOnlyWhenSomethingChanged) {
  start();
  const int first = ip_socket;
  NET_Restart_f();
  // With nothing changed, the restart keeps the descriptor, so datagrams waiting on it are not
  // lost.
  EXPECT_EQ(ip_socket, first);
  EXPECT_FALSE(UdpPeer(base_).ok());
  Cvar_Set("net_port", std::to_string(base_ + 5).c_str());
  NET_Restart_f();
  EXPECT_EQ(Cvar_VariableIntegerValue("net_port"), base_ + 5);
  // The old port can be bound again, which shows that the first socket was closed and not left
  // open beside the new one.
  EXPECT_TRUE(UdpPeer(base_).ok());
  EXPECT_FALSE(UdpPeer(base_ + 5).ok());
  Cvar_Set("net_enabled", "0");
  NET_Restart_f();
  EXPECT_EQ(ip_socket, INVALID_SOCKET);
}

TEST_F(NetIp, SleepWakesEarlyAndDeliversToTheClient) {
  start();
  UdpPeer peer;
  peer.sendTo(base_, "\xFF\xFF\xFF\xFFgetinfo xyz");
  auto before = std::chrono::steady_clock::now();
  // The datagram is handed on inside this call, so DeliveredPackets can be checked right after it.
  NET_Sleep(20000);
  auto waited = std::chrono::steady_clock::now() - before;
  EXPECT_LT(waited, std::chrono::seconds(10));  // woken by the datagram, not by the time limit
  ASSERT_EQ(DeliveredPackets().size(), 1u);
  const fixtures::DeliveredPacket &p = DeliveredPackets()[0];
  // sv_running was not set, so the packet is recorded as one for the client.
  EXPECT_FALSE(p.toServer);
  EXPECT_EQ(p.bytes, "\xFF\xFF\xFF\xFFgetinfo xyz");
  EXPECT_EQ(p.from.type, ADDR_IP);
  EXPECT_EQ(ntohs(p.from.port), peer.port());
  EXPECT_STREQ(NET_AdrToString(p.from), "127.0.0.1");
}

TEST_F(NetIp, RunningServerTakesTheDatagrams) {
  start();
  // The recorder reads this variable when a packet is delivered, so it must be set before the wait
  // below.
  Cvar_Set("sv_running", "1");
  UdpPeer peer;
  peer.sendTo(base_, "to the server");
  sleepUntil(1);
  ASSERT_EQ(DeliveredPackets().size(), 1u);
  EXPECT_TRUE(DeliveredPackets()[0].toServer);
}

int (*realSelect)(int, fd_set *, fd_set *, fd_set *, struct timeval *);
struct timeval lastTimeout;
// Stands in for select(): it notes the timeout it was given and then polls with a zero one, so
// long waits can be checked without waiting.
int recordingSelect(int n, fd_set *r, fd_set *w, fd_set *e, struct timeval *t) {
  lastTimeout = *t;
  struct timeval poll = {};  // records the wait without taking it
  return realSelect(n, r, w, e, &poll);
}

TEST_F(NetIp, SleepTimeouts) {
  start();
  realSelect = net_sys.select;
  net_sys.select = recordingSelect;
  // A negative time is treated as zero. select() would refuse a negative timeout.
  NET_Sleep(-50);
  EXPECT_EQ(lastTimeout.tv_sec, 0);
  EXPECT_EQ(lastTimeout.tv_usec, 0);
  NET_Sleep(1);
  EXPECT_EQ(lastTimeout.tv_usec, 1000);
  struct UsecCase {
    int64_t usec;
    long sec, rest;
  };
  // The time is split into seconds and a rest below one million, as a timeval needs: 2500000
  // becomes 2 and 500000.
  const UsecCase usecCases[] = {{-7, 0, 0}, {1, 0, 1}, {999999, 0, 999999}, {2500000, 2, 500000}};
  for (const UsecCase &c : usecCases) {
    NET_SleepMicroseconds(c.usec);
    EXPECT_EQ(lastTimeout.tv_sec, c.sec) << c.usec;
    EXPECT_EQ(lastTimeout.tv_usec, c.rest) << c.usec;
  }
  // The table outlives the test, so the real call is put back for those that follow.
  net_sys.select = realSelect;
}

int failingErrno;
int failingSelect(int, fd_set *, fd_set *, fd_set *, struct timeval *) {
  errno = failingErrno;
  return -1;
}

// A signal interrupting the wait is no failure; any other error is reported.
TEST_F(NetIp, InterruptedWaitIsNotAnError) {
  start();
  realSelect = net_sys.select;
  net_sys.select = failingSelect;
  struct Case {
    int error;
    bool warned;
  };
  for (const Case &c : {Case{EINTR, false}, Case{EBADF, true}}) {
    // This has to be set before NET_Sleep, because the fake select() copies it into errno when
    // called.
    failingErrno = c.error;
    PrintCapture capture;
    NET_Sleep(5);
    EXPECT_EQ(capture.text().find("Warning: select() syscall failed") != std::string::npos, c.warned)
        << c.error << ": " << capture.text();
  }
  net_sys.select = realSelect;
}

TEST_F(NetIp, DropSimulation) {
  start();
  struct Case {
    const char *value;
    bool dropped;
  };
  // Only values in range have an effect: 100 drops all packets and 0 none, while 101 is refused
  // and drops none either.
  const Case cases[] = {{"100", true}, {"0", false}, {"101", false}, {"", false}};
  UdpPeer peer;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.value);
    Cvar_Set("net_dropsim", c.value);
    // The list is shared between the cases, so packets from an earlier one would spoil the counts.
    DeliveredPackets().clear();
    for (int i = 0; i < 5; i++) peer.sendTo(base_, "drop me " + std::to_string(i));
    if (c.dropped) {
      // Several waits give the datagrams time to arrive, so that an empty list means dropped and
      // not merely late.
      for (int i = 0; i < 5; i++) NET_Sleep(50);
      EXPECT_TRUE(DeliveredPackets().empty());
    } else {
      sleepUntil(5);
      EXPECT_EQ(DeliveredPackets().size(), 5u);
    }
  }
}

TEST_F(NetIp, OversizeDatagramsAreRefused) {
  start();
  UdpPeer peer;
  // The refused datagram is sent first. Once the second one has been delivered, the first has
  // already been handled and its message printed.
  peer.sendTo(base_, std::string(MAX_MSGLEN + 1, 'x'));
  peer.sendTo(base_, std::string(MAX_MSGLEN, 'y'));
  PrintCapture capture;
  sleepUntil(1);
  EXPECT_NE(capture.text().find("Oversize packet from 127.0.0.1\n"), std::string::npos);
  ASSERT_EQ(DeliveredPackets().size(), 1u);
  // Exactly MAX_MSGLEN bytes still pass, so the limit itself is included.
  EXPECT_EQ(DeliveredPackets()[0].bytes.size(), static_cast<size_t>(MAX_MSGLEN));
}

TEST_F(NetIp, SendsToAPeerOnLoopback) {
  start();
  UdpPeer peer;
  netadr_t to;
  ASSERT_EQ(NET_StringToAdr(("127.0.0.1:" + std::to_string(peer.port())).c_str(), &to, ADDR_IP), 1);
  NET_SendPacket(NETSRC_SERVER, 5, "hello", to);
  int from = 0;
  EXPECT_EQ(peer.receive(2000, &from), "hello");
  // Replies leave from the bound socket, so the peer sees the configured port as the sender.
  EXPECT_EQ(from, Cvar_VariableIntegerValue("net_port"));
}

// Sends kept by a batch reach each peer in the order sent and only when the batch ends; a
// datagram too long to keep, one to a broadcast address and more than the batch holds send
// what was kept first.
TEST_F(NetIp, BatchedSendsReachEachPeerInOrderAtTheEnd) {
  start();
  UdpPeer peers[3];
  netadr_t to[3];
  for (int i = 0; i < 3; i++) to[i] = fixtures::LoopbackAdr(peers[i].port());
  std::vector<std::string> expected[3];
  NET_BeginSendBatch();
  NET_BeginSendBatch();  // nested: the outer end sends
  for (int n = 0; n < 150; n++) {
    const int peer = n % 3 == 2 ? n % 2 : n % 3;  // uneven: peer 2 gets every sixth
    std::string bytes = "datagram " + std::to_string(n);
    if (n == 40) bytes.append(1500, 'L');  // past what a batch keeps
    if (n == 100) {
      // A broadcast in the middle of the batch makes the kept datagrams go out before it, so the
      // order is kept.
      netadr_t bcast = {};
      bcast.type = ADDR_BROADCAST;
      bcast.port = htons(9);
      Sys_SendPacket(4, "ping", bcast);
    }
    // The string is gone after this round of the loop, long before the batch ends, so the batch
    // must keep its own copy of the bytes.
    NET_SendPacket(NETSRC_SERVER, static_cast<int>(bytes.size()), bytes.data(), to[peer]);
    expected[peer].push_back(bytes);
  }
  NET_EndSendBatch();
  NET_EndSendBatch();
  for (int i = 0; i < 3; i++) {
    SCOPED_TRACE(i);
    for (const std::string &bytes : expected[i]) {
      int from = 0;
      ASSERT_EQ(peers[i].receive(2000, &from), bytes);
      EXPECT_EQ(from, Cvar_VariableIntegerValue("net_port"));
    }
    // An empty result after 50 ms shows that nothing was sent twice.
    EXPECT_EQ(peers[i].receive(50), "");
  }

  // Nothing leaves before the end.
  NET_BeginSendBatch();
  NET_SendPacket(NETSRC_SERVER, 4, "late", to[0]);
  EXPECT_EQ(peers[0].receive(50), "");
  NET_EndSendBatch();
  EXPECT_EQ(peers[0].receive(2000), "late");
}

// Failing sends in a batch print what the same sends one by one print, in the same order, and
// the datagrams after a failure still go out.
TEST_F(NetIp, BatchedSendFailuresReportAsSingleSends) {
  start();
  // These are static because the functions of the local struct below can't use the automatic
  // variables of the test.
  static std::vector<int> failAt;  // datagram numbers ("n<k>") that fail, and with what
  static int failErrno;
  static std::vector<std::string> wire;
  static netSysCalls_t real;
  // The whole table is saved, since both send entries are replaced.
  real = net_sys;
  struct Fake {
    static bool fails(const void *buf, size_t len) {
      // A datagram is picked by its content, so the same ones fail whether they are sent singly or
      // in a batch.
      const std::string bytes(static_cast<const char *>(buf), len);
      for (int k : failAt) {
        if (bytes == "n" + std::to_string(k)) return true;
      }
      return false;
    }
    static ssize_t sendto(int, const void *buf, size_t len, int, const struct sockaddr *, socklen_t) {
      if (fails(buf, len)) {
        errno = failErrno;
        return -1;
      }
      wire.emplace_back(static_cast<const char *>(buf), len);
      return static_cast<ssize_t>(len);
    }
  };
  net_sys.sendto = Fake::sendto;
  // wire is filled only in Fake::sendto, so the batched run can match the single one only if its
  // datagrams come through there too.
  net_sys.sendmmsg = fixtures::SendBatchThroughSendto;
  struct Case {
    std::vector<int> failAt;
    int err;
  };
  const Case cases[] = {
      {{0}, ECONNREFUSED}, {{2}, EPERM}, {{1, 2, 5}, ENETUNREACH}, {{3}, EAGAIN}, {{0, 5}, EWOULDBLOCK}, {{}, 0},
  };
  for (const Case &c : cases) {
    failAt = c.failAt;
    failErrno = c.err;
    std::string printed[2];
    std::vector<std::string> sent[2];
    // The first round sends one by one and sets the expected output; the second repeats it inside
    // a batch.
    for (int batched = 0; batched < 2; batched++) {
      wire.clear();
      PrintCapture capture;
      if (batched) NET_BeginSendBatch();
      for (int n = 0; n < 6; n++) {
        const std::string bytes = "n" + std::to_string(n);
        // The two destination ports alternate, so keeping the order means keeping it across
        // receivers as well.
        NET_SendPacket(NETSRC_SERVER, static_cast<int>(bytes.size()), bytes.data(), fixtures::LoopbackAdr(27960 + n % 2));
      }
      if (batched) NET_EndSendBatch();
      // The text is read after the batch has ended, because the batched sends and their failures
      // happen there.
      printed[batched] = capture.text();
      sent[batched] = wire;
    }
    SCOPED_TRACE(c.err);
    EXPECT_EQ(printed[1], printed[0]);
    EXPECT_EQ(sent[1], sent[0]);
    // A send that would block counts as a lost packet and prints nothing, unlike the other errors.
    const bool silent = c.err == EAGAIN || c.err == EWOULDBLOCK || c.failAt.empty();
    EXPECT_EQ(printed[0].empty(), silent) << printed[0];
    // A failure costs only its own datagram: with 1, 2 and 5 failing, the other three still go
    // out.
    EXPECT_EQ(sent[0].size(), 6 - c.failAt.size());
  }
  net_sys = real;
}

TEST_F(NetIp, BroadcastAndIPv6GoThroughTheRecordingLayer) {
  start();
  fixtures::NetRecorder recorder;
  recorder.install();
  netadr_t bcast = {};
  bcast.type = ADDR_BROADCAST;
  bcast.port = htons(27960);
  Sys_SendPacket(4, "ping", bcast);
  netadr_t six = {};
  six.type = ADDR_IP6;
  Sys_SendPacket(4, "ping", six);
  six.type = ADDR_MULTICAST6;
  Sys_SendPacket(4, "ping", six);
  // Only the broadcast reaches the send layer. Both IPv6 types are accepted and skipped without an
  // error.
  ASSERT_EQ(recorder.sent().size(), 1u);
  EXPECT_EQ(recorder.sent()[0].to, "255.255.255.255:27960");
  recorder.uninstall();
}

TEST_F(NetIp, BadAddressTypeIsFatal) {
  netadr_t to = {};
  to.type = ADDR_LOOPBACK;
  // The call ends the process, so it runs in a child. No socket was opened here, so the type is
  // checked before the test for a missing socket that quietly skips an ordinary send.
  EXPECT_EXIT(Sys_SendPacket(1, "x", to), ::testing::ExitedWithCode(3), "Sys_SendPacket: bad address type");
}

}  // namespace
