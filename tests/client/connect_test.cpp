// The handshake with a server, the reliable command ring, time-outs, user-info changes and the
// disconnect.
#include <gtest/gtest.h>

#include "tests/client/client_env.h"
#include "tests/fixtures/console.h"

using cltest::Address;
using cltest::ClientTest;

namespace {

const char *const SERVER = "127.0.0.1:27999";
const char *const OTHER = "127.0.0.2:27999";

}  // namespace

// "connect" asks for a challenge at once and again every 3000 ms, then sends the connect
// request carrying the server's challenge, and the connect response opens the channel.
TEST_F(ClientTest, HandshakeResendsAndReachesTheChannel) {
  std::string printed = run(std::string("connect ") + SERVER);
  EXPECT_NE(printed.find(std::string(SERVER) + " resolved to " + SERVER), std::string::npos) << printed;
  EXPECT_EQ(clc.state, CONN_CONNECTING);
  CL_Frame(1);
  std::vector<std::string> sent = sentTo(SERVER);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], "getchallenge " + std::to_string(clc.challenge) + " Xarvon3Arena");
  frames(2900);
  EXPECT_TRUE(sentTo(SERVER).empty());
  frames(200);
  EXPECT_EQ(sentTo(SERVER).size(), 1u);
  EXPECT_EQ(clc.connectPacketCount, 2);

  deliverOutOfBand(SERVER, "challengeResponse 555 " + std::to_string(clc.challenge) + " 71");
  EXPECT_EQ(clc.state, CONN_CHALLENGING);
  EXPECT_EQ(clc.challenge, 555);
  CL_Frame(1);
  sent = sentTo(SERVER);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].compare(0, 8, "connect "), 0);  // the rest is Huffman-coded
  EXPECT_FALSE(clc.compat);

  deliverOutOfBand(OTHER, "connectResponse 555");
  EXPECT_EQ(clc.state, CONN_CHALLENGING) << "a reply from the wrong sender is ignored";
  deliverOutOfBand(SERVER, "connectResponse 556");
  EXPECT_EQ(clc.state, CONN_CHALLENGING) << "a reply with the wrong challenge is ignored";
  deliverOutOfBand(SERVER, "connectResponse 555");
  EXPECT_EQ(clc.state, CONN_CONNECTED);
  EXPECT_TRUE(NET_CompareAdr(clc.netchan.remote, Address(SERVER)));
  EXPECT_EQ(clc.netchan.challenge, 555);
  EXPECT_EQ(clc.netchan.xport, 4660);

  fixtures::PrintCapture capture;
  deliverOutOfBand(SERVER, "connectResponse 555");
  EXPECT_NE(capture.text().find("Dup connect received. Ignored.\n"), std::string::npos);
  EXPECT_EQ(clc.state, CONN_CONNECTED);
}

// The challenge response decides the protocol: a different number switches to the legacy one,
// no number at all means a legacy server, which must answer from its own address unless it
// echoes the client's challenge.
TEST_F(ClientTest, ChallengeResponsesAndTheLegacyProtocol) {
  struct Case {
    const char *name;
    const char *from;
    const char *tail;  // after "challengeResponse 555 "; "%c" is the client challenge
    bool accepted;
    bool compat;
  };
  const Case cases[] = {
      {"same protocol", SERVER, "%c 71", true, false},
      {"same protocol, other sender", OTHER, "%c 71", true, false},
      {"same protocol, bad challenge", SERVER, "1 71", false, false},
      {"other protocol", SERVER, "%c 70", true, true},
      {"no protocol", SERVER, "", true, true},
      {"no protocol, other sender", OTHER, "", false, true},
      {"legacy, other sender, echoed", OTHER, "%c", true, true},
      {"legacy, other sender, bad echo", OTHER, "1", false, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    run(std::string("connect ") + SERVER);
    std::string tail = c.tail;
    size_t at = tail.find("%c");
    if (at != std::string::npos) tail.replace(at, 2, std::to_string(clc.challenge));
    deliverOutOfBand(c.from, "challengeResponse 555 " + tail);
    EXPECT_EQ(clc.state, c.accepted ? CONN_CHALLENGING : CONN_CONNECTING);
    EXPECT_EQ(clc.compat != 0, c.compat);
    if (c.accepted) {
      EXPECT_TRUE(NET_CompareAdr(clc.serverAddress, Address(c.from)));
    }
  }
}

// A challenge response outside the challenge step and a connect response before it change
// nothing.
TEST_F(ClientTest, RepliesOutOfStepAreIgnored) {
  deliverOutOfBand(SERVER, "challengeResponse 555 1 71");
  EXPECT_EQ(clc.state, CONN_DISCONNECTED);
  run(std::string("connect ") + SERVER);
  fixtures::PrintCapture capture;
  deliverOutOfBand(SERVER, "connectResponse 555");
  EXPECT_NE(capture.text().find("connectResponse packet while not connecting. Ignored.\n"), std::string::npos);
  EXPECT_EQ(clc.state, CONN_CONNECTING);
}

// "print" is believed only from the server or the last remote console target.
TEST_F(ClientTest, PrintOnlyFromTheServer) {
  connectTo(SERVER);
  deliverOutOfBand(OTHER, "print\nfrom elsewhere\n");
  EXPECT_STREQ(clc.serverMessage, "");
  deliverOutOfBand(SERVER, "print\nfrom the server\n");
  EXPECT_STREQ(clc.serverMessage, "from the server\n");
}

TEST_F(ClientTest, BadAddressesLeaveTheClientDisconnected) {
  for (const char *line : {"connect -6 127.0.0.1", "connect 127.0.0.1:99999"}) {
    SCOPED_TRACE(line);
    std::string printed = run(line);
    EXPECT_NE(printed.find("Bad server address\n"), std::string::npos) << printed;
    EXPECT_EQ(clc.state, CONN_DISCONNECTED);
  }
  EXPECT_NE(run("connect").find("usage: connect [-4|-6] server\n"), std::string::npos);
}

// 64 unacknowledged commands fill the ring: one more overflows, the disconnect still fits.
TEST_F(ClientTest, ReliableCommandOverflow) {
  connectTo(SERVER);
  for (int i = 0; i < 64; i++) CL_AddReliableCommand(va("say %d", i), false);
  EXPECT_THROW(CL_AddReliableCommand("say overflow", false), ComErrorUnwind);
  CL_AddReliableCommand("disconnect", true);
  EXPECT_EQ(clc.reliableSequence, 65);
  EXPECT_STREQ(clc.reliableCommands[65 & 63], "disconnect");
  EXPECT_THROW(CL_AddReliableCommand("disconnect", true), ComErrorUnwind);
  clc.reliableAcknowledge = clc.reliableSequence;  // the server caught up: the shutdown's disconnect fits
}

// A server silent beyond cl_timeout over more than five frames ends the connection.
TEST_F(ClientTest, SilentServerTimesOut) {
  connectTo(SERVER);
  Cvar_Set("cl_timeout", "1");
  frames(1000);
  EXPECT_EQ(clc.state, CONN_CONNECTED);
  for (int i = 0; i < 5; i++) CL_Frame(100);
  EXPECT_EQ(clc.state, CONN_CONNECTED);
  fixtures::PrintCapture capture;
  CL_Frame(100);
  EXPECT_NE(capture.text().find("\nServer connection timed out.\n"), std::string::npos);
  EXPECT_EQ(clc.state, CONN_DISCONNECTED);
}

// A changed user-info variable reaches the server as one reliable command in the next frame.
TEST_F(ClientTest, UserinfoChangesAreSent) {
  connectTo(SERVER);
  int before = clc.reliableSequence;
  Cvar_Set("name", "Tester");
  CL_Frame(1);
  ASSERT_EQ(clc.reliableSequence, before + 1);
  std::string command = clc.reliableCommands[clc.reliableSequence & 63];
  EXPECT_EQ(command.compare(0, 10, "userinfo \""), 0) << command;
  EXPECT_NE(command.find("\\name\\Tester"), std::string::npos) << command;
  CL_Frame(1);
  EXPECT_EQ(clc.reliableSequence, before + 1);
}

// Unknown commands go to the server only when connected, and never "+" or "-" ones.
TEST_F(ClientTest, ForwardedCommands) {
  std::string printed = run("frobnicate now");
  EXPECT_NE(printed.find("Unknown command \"frobnicate^7\""), std::string::npos) << printed;
  connectTo(SERVER);
  int before = clc.reliableSequence;
  run("frobnicate now");
  run("-attack");
  run("+attack");
  ASSERT_EQ(clc.reliableSequence, before + 1);
  EXPECT_STREQ(clc.reliableCommands[clc.reliableSequence & 63], "frobnicate now");
}

// The disconnect tells the server, wipes the connection, and gives the identity without a
// server prefix back.
TEST_F(ClientTest, DisconnectClearsTheConnection) {
  std::string plain = Cvar_VariableString("cl_guid");
  connectTo(SERVER);
  EXPECT_NE(Cvar_VariableString("cl_guid"), plain);
  CL_Disconnect(true);
  EXPECT_EQ(clc.state, CONN_DISCONNECTED);
  EXPECT_EQ(clc.reliableSequence, 0);
  EXPECT_STREQ(Cvar_VariableString("cl_guid"), plain.c_str());
}

// With cl_guidServerUniq the identity differs per server; without, it is the same.
TEST_F(ClientTest, IdentityPerServer) {
  for (const char *uniq : {"1", "0"}) {
    SCOPED_TRACE(uniq);
    Cvar_Set("cl_guidServerUniq", uniq);
    run(std::string("connect ") + SERVER);
    std::string first = Cvar_VariableString("cl_guid");
    run(std::string("connect ") + OTHER);
    std::string second = Cvar_VariableString("cl_guid");
    EXPECT_EQ(first.size(), 32u);
    EXPECT_EQ(first != second, uniq[0] == '1');
  }
}

// A local server's map load while connected to it keeps the channel; otherwise the client
// starts the handshake with "localhost".
TEST_F(ClientTest, MapLoadingOnALocalServer) {
  CL_MapLoading();
  EXPECT_EQ(clc.state, CONN_CHALLENGING);
  EXPECT_STREQ(clc.servername, "localhost");
  clc.state = CONN_ACTIVE;
  clc.netchan.outgoingSequence = 7;
  CL_MapLoading();
  EXPECT_EQ(clc.state, CONN_CONNECTED);
  EXPECT_EQ(clc.netchan.outgoingSequence, 7);
  EXPECT_EQ(clc.lastPacketSentTime, -9999);
}
