// Client sessions through the fake client: the join, moves the module sees, NAT port changes,
// old level identifiers, lost and flooded commands, hostile acknowledgements, user info rules,
// dropping and the pure check.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/fixtures/console.h"
#include "tests/server/server_harness.h"

namespace svtest {
namespace {

class SessionTest : public ServerTest {};

const netadr_t kRemote = Ip(203, 0, 113, 50, 6000);

usercmd_t Cmd(int serverTime, int forward = 0) {
  usercmd_t cmd{};
  cmd.serverTime = serverTime;
  cmd.forwardmove = static_cast<signed char>(forward);
  cmd.angles[1] = 0x4000;
  cmd.buttons = 1;
  return cmd;
}

int Count(int num) {
  int n = 0;
  for (const GameCall &c : GameCalls()) n += c.num == num;
  return n;
}

TEST_F(SessionTest, JoinGetsTheGamestateAndMovesReachTheModule) {
  SV_SetConfigstring(5, "five");
  sv.svEntities[3].baseline.number = 3;
  sv.svEntities[3].baseline.origin[0] = 64.0f;
  sv.svEntities[3].baseline.modelindex = 2;
  fixtures::FakeClient client;
  client_t *cl = Connect(&client, kRemote);
  ASSERT_NE(cl, nullptr);
  Deliver(kRemote, client.commands());
  EXPECT_EQ(cl->state, CS_PRIMED);
  EXPECT_EQ(Pump(&client, kRemote), 1);
  ASSERT_TRUE(client.gotGamestate()) << client.error();
  EXPECT_EQ(client.clientNum(), 0);
  EXPECT_EQ(client.checksumFeed(), sv.checksumFeed);
  EXPECT_EQ(client.serverId(), 4242);
  EXPECT_EQ(client.configstrings().at(5), "five");
  ASSERT_EQ(client.baselines().count(3), 1u);
  EXPECT_EQ(client.baselines().at(3).origin[0], 64.0f);
  EXPECT_EQ(client.baselines().at(3).modelindex, 2);

  GameCalls().clear();
  Deliver(kRemote, client.move({Cmd(100), Cmd(116, 127), Cmd(132, -127)}));
  EXPECT_EQ(cl->state, CS_ACTIVE);
  EXPECT_EQ(GameCallNums(), std::vector<int>({GAME_CLIENT_BEGIN, GAME_CLIENT_THINK, GAME_CLIENT_THINK}));
  EXPECT_EQ(cl->lastUsercmd.serverTime, 132);
  EXPECT_EQ(cl->lastUsercmd.forwardmove, -127);
  EXPECT_EQ(cl->lastUsercmd.angles[1], 0x4000);
  EXPECT_EQ(cl->gentity->s.number, 0);

  // Commands repeated for packet loss run once; a command from before a restart not at all.
  GameCalls().clear();
  Deliver(kRemote, client.move({Cmd(116), Cmd(132), Cmd(148)}));
  EXPECT_EQ(Count(GAME_CLIENT_THINK), 1);
  GameCalls().clear();
  Deliver(kRemote, client.move({Cmd(9000), Cmd(160)}));
  EXPECT_EQ(Count(GAME_CLIENT_THINK), 1);
  EXPECT_EQ(cl->lastUsercmd.serverTime, 160);
}

TEST_F(SessionTest, MoveCountOutsideOneToThirtyTwoIsIgnored) {
  fixtures::FakeClient client;
  client_t *cl = Join(&client, kRemote);
  ASSERT_NE(cl, nullptr);
  ASSERT_EQ(cl->state, CS_ACTIVE);
  std::vector<usercmd_t> cmds;
  for (int i = 0; i < 33; i++) cmds.push_back(Cmd(1000 + i));
  GameCalls().clear();
  fixtures::PrintCapture capture;
  Deliver(kRemote, client.move(cmds));
  EXPECT_NE(capture.text().find("cmdCount > MAX_PACKET_USERCMDS"), std::string::npos);
  EXPECT_TRUE(GameCalls().empty());
  cmds.resize(32);
  Deliver(kRemote, client.move(cmds));
  EXPECT_EQ(Count(GAME_CLIENT_THINK), 32);
}

// A move asks for a delta only against a snapshot the client holds: right after entering the
// world its newest message is the gamestate, and after a snapshot it could not rebuild it holds
// none of its newest message either. Asking for a delta then would make every later snapshot
// unreadable in turn; a full one ends it.
TEST_F(SessionTest, MovesAskForAFullSnapshotWhenTheNewestMessageBroughtNone) {
  std::vector<entityState_t> ring(64);
  svs.snapshotEntities = ring.data();
  svs.numSnapshotEntities = static_cast<int>(ring.size());
  fixtures::FakeClient client;
  client_t *cl = Join(&client, kRemote);
  ASSERT_NE(cl, nullptr);
  ASSERT_EQ(cl->state, CS_ACTIVE);
  const auto snapshot = [&] {
    SV_SendClientSnapshot(cl);
    return Pump(&client, kRemote);
  };

  // A second move before any snapshot came (a slow server).
  Deliver(kRemote, client.move({Cmd(116)}));
  EXPECT_EQ(cl->deltaMessage, -1);
  EXPECT_EQ(snapshot(), 1);
  EXPECT_EQ(client.badSnapshots(), 0) << client.error();
  EXPECT_EQ(client.lastSnapshot().deltaNum, 0);

  // Holding it, the client asks for a delta against it.
  Deliver(kRemote, client.move({Cmd(132)}));
  EXPECT_EQ(cl->deltaMessage, client.lastSnapshot().messageNum);
  EXPECT_EQ(snapshot(), 1);
  EXPECT_EQ(client.lastSnapshot().deltaNum, 1);

  // A snapshot coded against a message the client never got cannot be rebuilt; the next move
  // asks for a full one.
  SV_SendClientSnapshot(cl);
  Replies();  // lost
  cl->deltaMessage = cl->netchan.outgoingSequence - 1;
  EXPECT_EQ(snapshot(), 0);
  EXPECT_EQ(client.badSnapshots(), 1);
  Deliver(kRemote, client.move({Cmd(148)}));
  EXPECT_EQ(cl->deltaMessage, -1);
  EXPECT_EQ(snapshot(), 1);
  EXPECT_EQ(client.badSnapshots(), 1);
  EXPECT_EQ(client.lastSnapshot().deltaNum, 0);
}

TEST_F(SessionTest, TranslatedPortIsAdoptedFromAnAcceptedPacket) {
  fixtures::FakeClient client;
  client_t *cl = Join(&client, kRemote);
  ASSERT_NE(cl, nullptr);
  const netadr_t moved = Ip(203, 0, 113, 50, 6001);
  fixtures::PrintCapture capture;
  Deliver(moved, client.move({Cmd(500)}));
  EXPECT_NE(capture.text().find("SV_PacketEvent: fixing up a translated port"), std::string::npos);
  EXPECT_EQ(cl->netchan.remote.port, moved.port);

  // A packet that the channel refuses (wrong check word) changes nothing.
  fixtures::FakeClient spoof(client.xport());
  spoof.setChallenge(client.challenge() ^ 1);
  Deliver(Ip(203, 0, 113, 50, 7777), spoof.raw("xx"));
  EXPECT_EQ(cl->netchan.remote.port, moved.port);
}

TEST_F(SessionTest, OldServerIdentifiers) {
  fixtures::FakeClient client;
  client_t *cl = Join(&client, kRemote);
  ASSERT_NE(cl, nullptr);
  // A restart of the same level: packets with the identifiers in between are ignored.
  sv.serverId = 5000;
  sv.restartedServerId = 4242;
  GameCalls().clear();
  Deliver(kRemote, client.move({Cmd(700)}));
  EXPECT_TRUE(GameCalls().empty());
  EXPECT_EQ(client.gamestates(), 1);

  // A new level: the client gets the gamestate again once it acknowledges a newer message.
  sv.restartedServerId = 5000;
  cl->state = CS_CONNECTED;
  cl->gamestateMessageNum = cl->netchan.outgoingSequence - 2;  // the client saw a later message
  Replies();
  Deliver(kRemote, client.move({Cmd(710)}));
  EXPECT_EQ(Pump(&client, kRemote), 1);
  EXPECT_EQ(client.gamestates(), 2);
  EXPECT_EQ(cl->state, CS_PRIMED);
}

TEST_F(SessionTest, LostReliableCommandsDropTheClient) {
  fixtures::FakeClient client;
  client_t *cl = Join(&client, kRemote);
  ASSERT_NE(cl, nullptr);
  const int last = cl->lastClientCommand;
  const std::string packet = client.packet(client.header(), [last](msg_t *msg) {
    MSG_WriteByte(msg, clm_clientCommand);
    MSG_WriteLong(msg, last + 2);
    MSG_WriteString(msg, "say hi");
    MSG_WriteByte(msg, clm_EOF);
  });
  GameCalls().clear();
  fixtures::PrintCapture capture;
  Deliver(kRemote, packet);
  EXPECT_NE(capture.text().find("Client Tester lost 1 clientCommands"), std::string::npos);
  EXPECT_EQ(cl->state, CS_ZOMBIE);
  EXPECT_EQ(std::string(cl->reliableCommands[cl->reliableSequence & 63]), "disconnect \"Lost reliable commands\"");
}

TEST_F(SessionTest, FloodProtectionIgnoresGameCommandsButNotUserinfo) {
  Cvar_Set("dedicated", "1");
  fixtures::FakeClient client;
  client_t *cl = Join(&client, kRemote);
  ASSERT_NE(cl, nullptr);
  svs.time += 2000;
  client.queueCommand("say one");
  GameCalls().clear();
  Deliver(kRemote, client.commands());
  EXPECT_EQ(Count(GAME_CLIENT_COMMAND), 1);
  svs.time += 300;
  client.queueCommand("say two");
  client.queueCommand("userinfo \"\\name\\Renamed\\rate\\25000\"");
  Cvar_Set("developer", "1");
  fixtures::PrintCapture capture;
  Deliver(kRemote, client.commands());
  Cvar_Set("developer", "0");
  EXPECT_NE(capture.text().find("client text ignored for Tester: say"), std::string::npos);
  EXPECT_EQ(Count(GAME_CLIENT_COMMAND), 1);
  EXPECT_EQ(Count(GAME_CLIENT_USERINFO_CHANGED), 1);
  EXPECT_STREQ(cl->name, "Renamed");
  EXPECT_EQ(cl->nextReliableTime, svs.time + 1000);
}

TEST_F(SessionTest, HostileAcknowledgementsAreBounded) {
  fixtures::FakeClient client;
  client_t *cl = Join(&client, kRemote);
  ASSERT_NE(cl, nullptr);
  for (int i = 0; i < 70; i++) cl->reliableSequence++;  // as if 70 commands went out
  cl->reliableAcknowledge = cl->reliableSequence - 10;
  const int ackBefore = cl->reliableAcknowledge;
  const int msgAckBefore = cl->messageAcknowledge;
  fixtures::FakeClient::Header h = client.header();

  h.reliableAcknowledge = cl->reliableSequence + 5;  // beyond what was sent
  Deliver(kRemote, client.packet(h, [](msg_t *msg) { MSG_WriteByte(msg, clm_EOF); }));
  EXPECT_EQ(cl->reliableAcknowledge, ackBefore);

  h = client.header();
  h.reliableAcknowledge = ackBefore;
  h.messageAcknowledge = cl->netchan.outgoingSequence + 100;  // a message never sent
  Deliver(kRemote, client.packet(h, [](msg_t *msg) { MSG_WriteByte(msg, clm_EOF); }));
  EXPECT_EQ(cl->messageAcknowledge, msgAckBefore);
  EXPECT_EQ(cl->reliableAcknowledge, ackBefore);

  h = client.header();
  h.reliableAcknowledge = cl->reliableSequence - 65;  // further back than the ring holds
  Deliver(kRemote, client.packet(h, [](msg_t *msg) { MSG_WriteByte(msg, clm_EOF); }));
  EXPECT_EQ(cl->reliableAcknowledge, cl->reliableSequence);

  h = client.header();
  h.messageAcknowledge = -1;
  Deliver(kRemote, client.packet(h, [](msg_t *msg) { MSG_WriteByte(msg, clm_EOF); }));
  EXPECT_EQ(cl->state, CS_ACTIVE);
}

TEST_F(SessionTest, BadOpcodeAndTruncatedPacketsAreHarmless) {
  fixtures::FakeClient client;
  client_t *cl = Join(&client, kRemote);
  ASSERT_NE(cl, nullptr);
  fixtures::PrintCapture capture;
  Deliver(kRemote, client.packet(client.header(), [](msg_t *msg) { MSG_WriteByte(msg, 99); }));
  EXPECT_NE(capture.text().find("WARNING: bad command byte for client 0"), std::string::npos);
  Deliver(kRemote, client.raw(""));
  Deliver(kRemote, client.raw(std::string(3, '\xff')));
  Deliver(kRemote, std::string("\x01\x00", 2));
  EXPECT_EQ(cl->state, CS_ACTIVE);
}

TEST_F(SessionTest, UserinfoRules) {
  struct Case {
    const char *name;
    const char *info;
    int dedicated;
    netadr_t from;
    int rate;
    int snapshotMsec;
    const char *handicap;
  };
  const netadr_t lan = Ip(192, 168, 0, 9, 1);
  const Case cases[] = {
      {"defaults", "\\name\\a", 0, kRemote, 3000, 50, ""},
      {"snaps 40 at 20 fps", "\\snaps\\40", 0, kRemote, 3000, 50, ""},
      {"snaps 0", "\\snaps\\0", 0, kRemote, 3000, 1000, ""},
      {"snaps 10", "\\snaps\\10", 0, kRemote, 3000, 100, ""},
      {"huge rate", "\\rate\\500000", 0, kRemote, 90000, 50, ""},
      {"tiny rate", "\\rate\\10", 0, kRemote, 1000, 50, ""},
      {"overflowing rate", "\\rate\\99999999999999999999", 0, kRemote, 90000, 50, ""},
      {"lan forced", "\\rate\\500000", 0, lan, 99999, 50, ""},
      {"lan on a public server", "\\rate\\500000", 2, lan, 90000, 50, ""},
      {"handicap 0", "\\handicap\\0", 0, kRemote, 3000, 50, "100"},
      {"handicap 00050", "\\handicap\\00050", 0, kRemote, 3000, 50, "100"},
      {"handicap 50", "\\handicap\\50", 0, kRemote, 3000, 50, "50"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Cvar_Set("dedicated", c.dedicated ? "2" : "0");
    client_t cl{};
    cl.netchan.remote = c.from;
    X_strncpyz(cl.userinfo, c.info, sizeof(cl.userinfo));
    SV_UserinfoChanged(&cl);
    EXPECT_EQ(cl.rate, c.rate);
    EXPECT_EQ(cl.snapshotMsec, c.snapshotMsec);
    EXPECT_STREQ(Info_ValueForKey(cl.userinfo, "handicap"), c.handicap);
    EXPECT_STREQ(Info_ValueForKey(cl.userinfo, "ip"), NET_AdrToStringwPort(c.from));
  }
}

TEST_F(SessionTest, UserinfoThatGrowsTooLongWithTheAddressDrops) {
  fixtures::FakeClient client;
  client_t *cl = Join(&client, kRemote);
  ASSERT_NE(cl, nullptr);
  client.queueCommand("userinfo \"\\name\\" + std::string(1000, 'x') + "\"");
  Deliver(kRemote, client.commands());
  EXPECT_EQ(cl->state, CS_ZOMBIE);
}

TEST_F(SessionTest, UserinfoCommandStripsInjectedTokens) {
  fixtures::FakeClient client;
  client_t *cl = Join(&client, kRemote);
  ASSERT_NE(cl, nullptr);
  client.queueCommand("userinfo \"\\name\\x;rcon\\model\\m\"");
  Deliver(kRemote, client.commands());
  EXPECT_STREQ(cl->name, "");
  EXPECT_STREQ(Info_ValueForKey(cl->userinfo, "model"), "m");
  // A drop prints the name inside quotes to everybody: nothing can close them early.
  SV_DropClient(cl, "left");
  EXPECT_TRUE(SV_UserinfoIsClean(cl->name));
}

TEST_F(SessionTest, DroppingBotsHumansAndTheLastClient) {
  fixtures::FakeClient a(1), b(2);
  client_t *human = Join(&a, kRemote);
  client_t *other = Join(&b, Ip(203, 0, 113, 51, 6000));
  ASSERT_NE(human, nullptr);
  ASSERT_NE(other, nullptr);
  client_t *bot = &svs.clients[5];
  bot->state = CS_ACTIVE;
  bot->netchan.remote.type = ADDR_BOT;
  X_strncpyz(bot->name, "Botty", sizeof(bot->name));

  svs.nextHeartbeatTime = 0;
  SV_DropClient(bot, "kicked");
  EXPECT_EQ(bot->state, CS_FREE);
  EXPECT_STREQ(human->reliableCommands[human->reliableSequence & 63], "print \"Botty^7 kicked\n\"");

  const std::string humanName = human->name;
  ASSERT_FALSE(humanName.empty());
  Cvar_Set("developer", "1");
  {
    fixtures::PrintCapture capture;
    SV_DropClient(human, "disconnected");
    // The user info is emptied by the drop, but the line still names who left.
    EXPECT_NE(capture.text().find("Going to CS_ZOMBIE for " + humanName + "\n"), std::string::npos)
        << capture.text();
  }
  Cvar_Set("developer", "0");
  EXPECT_EQ(human->state, CS_ZOMBIE);
  EXPECT_STREQ(human->userinfo, "");
  EXPECT_EQ(svs.nextHeartbeatTime, 0);
  EXPECT_EQ(svs.challenges[0].challenge, 0);  // its challenge is no longer accepted

  Deliver(Ip(203, 0, 113, 51, 6000), [&] {
    b.queueCommand("disconnect");
    return b.commands();
  }());
  EXPECT_EQ(other->state, CS_ZOMBIE);
  EXPECT_EQ(svs.nextHeartbeatTime, -9999999);

  // Packets for a zombie are not read.
  GameCalls().clear();
  Deliver(kRemote, a.move({Cmd(999)}));
  EXPECT_TRUE(GameCalls().empty());
}

TEST_F(SessionTest, PureServerWaitsForTheArchiveAnswer) {
  Cvar_Set("sv_pure", "1");
  fixtures::FakeClient client;
  client_t *cl = Prime(&client, kRemote);
  ASSERT_NE(cl, nullptr);
  ASSERT_EQ(cl->state, CS_PRIMED);
  GameCalls().clear();
  Deliver(kRemote, client.move({Cmd(100)}));
  EXPECT_EQ(cl->state, CS_PRIMED);  // no answer yet: moves are ignored
  EXPECT_TRUE(GameCalls().empty());
}

TEST_F(SessionTest, PureAnswerForAnOldLevelIsIgnoredAndVdrResets) {
  Cvar_Set("sv_pure", "1");
  fixtures::FakeClient client;
  client_t *cl = Prime(&client, kRemote);
  ASSERT_NE(cl, nullptr);
  client.queueCommand("cp 4000 1 2 @ 3");
  Deliver(kRemote, client.commands());
  EXPECT_EQ(cl->state, CS_PRIMED);
  EXPECT_EQ(cl->gotCP, 0);
  cl->gotCP = 1;
  cl->pureAuthentic = 1;
  client.queueCommand("vdr");
  Deliver(kRemote, client.commands());
  EXPECT_EQ(cl->gotCP, 0);
  EXPECT_EQ(cl->pureAuthentic, 0);
}

}  // namespace
}  // namespace svtest
