// Reliable server commands and the gamestate message: when commands are queued, the overflow
// drop, the length limit, the broadcast echo, the gamestate's exact layout and its size limit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/fixtures/console.h"
#include "tests/server/server_harness.h"

namespace svtest {
namespace {

// Queues commands with SV_SendServerCommand and reads them back from the client's ring of 64,
// where a command's slot is its sequence number & 63 and the first command has number 1. Some
// tests fill a client slot by hand; others connect a FakeClient, whose first delivered message
// makes the server send the gamestate and moves the client from connected to primed. The gamestate
// is then compared with bytes built separately, or read back through the FakeClient.
class GamestateTest : public ServerTest {};

TEST_F(GamestateTest, CommandsWaitForTheGamestate) {
  fixtures::FakeClient client;
  client_t *cl = Connect(&client, Loopback());
  ASSERT_NE(cl, nullptr);
  SV_SendServerCommand(cl, "print \"early\"");
  EXPECT_EQ(cl->reliableSequence, 0);  // connected: lost
  // The client's first message is what triggers the gamestate; from here on commands are kept for
  // it.
  Deliver(Loopback(), client.commands());
  ASSERT_EQ(cl->state, CS_PRIMED);
  SV_SendServerCommand(cl, "print \"late\"");
  // A null client addresses everyone, and this one is now far enough along to be included.
  SV_SendServerCommand(nullptr, "cs 5 \"x\"");
  EXPECT_EQ(cl->reliableSequence, 2);
  EXPECT_STREQ(cl->reliableCommands[1], "print \"late\"");
  EXPECT_STREQ(cl->reliableCommands[2], "cs 5 \"x\"");
}

TEST_F(GamestateTest, RingOverflowDropsOnTheSixtyFifth) {
  client_t *cl = &svs.clients[0];
  cl->state = CS_ACTIVE;
  X_strncpyz(cl->name, "Flooded", sizeof(cl->name));
  // Nothing is acknowledged, so numbers 1 to 64 fill the ring exactly, with 64 in slot 0, and the
  // client stays.
  for (int i = 1; i <= 64; i++) SV_SendServerCommand(cl, "cmd %d", i);
  EXPECT_EQ(cl->state, CS_ACTIVE);
  fixtures::PrintCapture capture;
  // 65 pending commands are one more than the ring holds, and 65 & 63 = 1 is the slot of the
  // oldest.
  SV_SendServerCommand(cl, "cmd 65");
  const std::string console = capture.text();
  EXPECT_EQ(cl->state, CS_ZOMBIE);
  EXPECT_NE(console.find("===== pending server commands =====\ncmd     1: cmd 1\n"), std::string::npos);
  // Entry 65 shares its ring slot with 1, which it is about to overwrite.
  EXPECT_NE(console.find("cmd    65: cmd 1\ncmd    66: cmd 65\n"), std::string::npos) << console;
  // The drop's own broadcast went in at 66 without a second drop.
  EXPECT_EQ(cl->reliableSequence, 67);
  EXPECT_STREQ(cl->reliableCommands[67 & 63], "disconnect \"Server command overflow\"");
}

TEST_F(GamestateTest, TooLongCommandsReachNobody) {
  client_t *cl = &svs.clients[0];
  cl->state = CS_ACTIVE;
  // 1023 characters are refused before a sequence number is used up, for a broadcast and for a
  // single client alike; 1022 is the longest that passes.
  SV_SendServerCommand(nullptr, "%s", std::string(1023, 'a').c_str());
  SV_SendServerCommand(cl, "%s", std::string(1023, 'a').c_str());
  EXPECT_EQ(cl->reliableSequence, 0);
  SV_SendServerCommand(cl, "%s", std::string(1022, 'a').c_str());
  EXPECT_EQ(cl->reliableSequence, 1);
  EXPECT_EQ(strlen(cl->reliableCommands[1]), 1022u);
}

TEST_F(GamestateTest, DedicatedServerEchoesBroadcastPrints) {
  svs.clients[0].state = CS_ACTIVE;
  {
    fixtures::PrintCapture capture;
    SV_SendServerCommand(nullptr, "print \"hi\n\"");
    EXPECT_EQ(capture.text().find("broadcast:"), std::string::npos);
  }
  Cvar_Set("dedicated", "1");
  fixtures::PrintCapture capture;
  SV_SendServerCommand(nullptr, "print \"hi\n\"");
  // Only the print command is echoed, with its newline written as \n so that the echo stays on one
  // line.
  SV_SendServerCommand(nullptr, "chat \"no echo\"");
  EXPECT_EQ(capture.text(), "broadcast: print \"hi\\n\"\n");
  // The echo changes nothing for clients: all three broadcasts were queued.
  EXPECT_EQ(svs.clients[0].reliableSequence, 3);
}

// The gamestate's bytes as the layout says, written field by field here.
std::string ExpectedGamestate(const std::vector<std::pair<int, std::string>> &strings, int clientNum, int feed) {
  std::vector<byte> buffer(MAX_MSGLEN);
  msg_t msg;
  MSG_Init(&msg, buffer.data(), static_cast<int>(buffer.size()));
  MSG_WriteLong(&msg, 0);  // last client command
  MSG_WriteByte(&msg, 2);  // gamestate
  MSG_WriteLong(&msg, 0);  // reliable sequence
  for (const auto &[index, text] : strings) {
    MSG_WriteByte(&msg, 3);
    MSG_WriteShort(&msg, index);
    MSG_WriteBigString(&msg, text.c_str());
  }
  // This first 8 closes the list of configstrings; the client number and the checksum feed follow
  // it, so the message needs a second 8 at its end.
  MSG_WriteByte(&msg, 8);
  MSG_WriteLong(&msg, clientNum);
  MSG_WriteLong(&msg, feed);
  MSG_WriteByte(&msg, 8);  // the end marker of every message
  // The length is passed because the bytes contain zeros, which would cut a C string short.
  return std::string(reinterpret_cast<char *>(buffer.data()), msg.cursize);
}

TEST_F(GamestateTest, SmallGamestateBytes) {
  SV_SetConfigstring(0, "\\sv_hostname\\h");
  SV_SetConfigstring(5, "five");
  fixtures::FakeClient client;
  client_t *cl = Connect(&client, Loopback());
  ASSERT_NE(cl, nullptr);
  Deliver(Loopback(), client.commands());
  const std::vector<Reply> replies = Replies();
  ASSERT_EQ(replies.size(), 1u);
  // Channel header: sequence 1, then the check word, 0 for challenge 0.
  ASSERT_GE(replies[0].bytes.size(), 8u);
  EXPECT_EQ(replies[0].bytes.substr(0, 8), std::string("\x01\x00\x00\x00\x00\x00\x00\x00", 8));
  // Only indexes that hold text are sent, in rising order; index 1 is there although this test
  // does not set it.
  EXPECT_EQ(replies[0].bytes.substr(8),
            ExpectedGamestate({{0, "\\sv_hostname\\h"}, {1, "\\sv_serverid\\4242"}, {5, "five"}}, 0, sv.checksumFeed));
  // The gamestate takes the channel's sequence number 1, so its send time is kept in frame 1, with
  // -1 until the client acknowledges it.
  EXPECT_EQ(cl->gamestateMessageNum, 1);
  EXPECT_EQ(cl->frames[1].messageSent, svs.time);
  EXPECT_EQ(cl->frames[1].messageAcked, -1);
}

TEST_F(GamestateTest, GamestateThatDoesNotFitDropsTheClient) {
  // 18000 characters in all, too much for one message.
  for (int i = 10; i < 13; i++) SV_SetConfigstring(i, std::string(6000, 'z').c_str());
  fixtures::FakeClient client;
  client_t *cl = Connect(&client, Loopback());
  ASSERT_NE(cl, nullptr);
  Deliver(Loopback(), client.commands());
  EXPECT_EQ(cl->state, CS_ZOMBIE);
  EXPECT_STREQ(cl->reliableCommands[cl->reliableSequence & 63], "disconnect \"gamestate does not fit in one message\"");
  // No part of the gamestate is sent, and the reason for the drop is only queued.
  EXPECT_TRUE(Replies().empty());
}

TEST_F(GamestateTest, UnacknowledgedCommandsTravelWithTheGamestate) {
  fixtures::FakeClient client;
  client_t *cl = Connect(&client, Loopback());
  ASSERT_NE(cl, nullptr);
  // Commands to a connected client are lost, so it is primed just long enough to queue two, then
  // set back before the gamestate is sent.
  cl->state = CS_PRIMED;
  SV_SendServerCommand(cl, "print \"one\"");
  SV_SendServerCommand(cl, "print \"two\"");
  cl->state = CS_CONNECTED;
  SV_SendClientGameState(cl);
  // Both commands are marked as sent, since they go out in the same message as the gamestate.
  EXPECT_EQ(cl->reliableSent, 2);
  EXPECT_EQ(Pump(&client, Loopback()), 1) << client.error();
  EXPECT_EQ(client.serverCommands().at(1), "print \"one\"");
  EXPECT_EQ(client.serverCommands().at(2), "print \"two\"");
  EXPECT_EQ(client.lastServerCommand(), 2);
}

}  // namespace
}  // namespace svtest
