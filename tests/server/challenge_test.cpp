// The handshake: challenges and the connect request with its refusal table, private slots,
// reconnects, a full server, the game module's refusal and the user info rules at connect.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/fixtures/console.h"
#include "tests/server/server_harness.h"

namespace svtest {
namespace {

class ChallengeTest : public ServerTest {};

const netadr_t kRemote = Ip(203, 0, 113, 20, 5000);  // a non-LAN address, never reached

// Any count other than one becomes a marker such as "<0 replies>", so a comparison fails with the
// count in its message and an empty vector is never indexed.
std::string Only(const std::vector<std::string> &texts) { return texts.size() == 1 ? texts[0] : "<" + std::to_string(texts.size()) + " replies>"; }

TEST_F(ChallengeTest, GameNameRules) {
  fixtures::FakeClient client;
  Deliver(kRemote, client.getChallenge("othergame"));
  EXPECT_EQ(Only(TextsTo(kRemote)), "print\nGame mismatch: This is a vdltest server\n");
  Deliver(kRemote, fixtures::OutOfBand("getchallenge 5"));
  EXPECT_EQ(Only(TextsTo(kRemote)).rfind("challengeResponse ", 0), 0u);  // legacy protocol set: accepted
  // The same request that was just answered is now refused: a request without a game name passes
  // only while a legacy protocol is set.
  Cvar_Set("com_legacyprotocol", "0");
  Deliver(kRemote, fixtures::OutOfBand("getchallenge 5"));
  EXPECT_EQ(Only(TextsTo(kRemote)), "print\nGame mismatch: This is a vdltest server\n");
}

TEST_F(ChallengeTest, TwoChallengesBothWorkUntilReused) {
  fixtures::FakeClient a(100), b(101);
  Deliver(kRemote, a.getChallenge("vdltest"));
  ASSERT_TRUE(a.takeChallengeResponse(Only(TextsTo(kRemote))));
  svs.time += 10;
  // The second request comes from the same address and port 10 ms later. It has to get an entry of
  // its own in the challenge table, leaving the first entry as it was.
  Deliver(kRemote, b.getChallenge("vdltest"));
  ASSERT_TRUE(b.takeChallengeResponse(Only(TextsTo(kRemote))));
  EXPECT_NE(a.challenge(), b.challenge());
  EXPECT_EQ(svs.challenges[0].challenge, a.challenge());
  EXPECT_EQ(svs.challenges[1].challenge, b.challenge());
  // The older challenge is the one used here, which shows that issuing the newer one did not
  // invalidate it.
  Deliver(kRemote, a.connect());
  EXPECT_EQ(Only(TextsTo(kRemote)), "connectResponse " + std::to_string(a.challenge()));
}

TEST_F(ChallengeTest, RefusalTable) {
  struct Case {
    const char *name;
    std::string userinfo;  // after protocol/challenge/xport; {challenge} filled in
    int protocol;
    bool withChallenge;
    const char *reply;
  };
  const Case cases[] = {
      {"wrong protocol", "\\name\\A", 70, true, "print\nServer uses protocol version 71 (yours is 70).\n"},
      {"no challenge", "\\name\\A", 71, false, "print\nNo or bad challenge for your address.\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Both cases use the same address, so the buckets are emptied to keep one case's requests from
    // counting against the next.
    SVC_ClearRateLimits();
    fixtures::FakeClient client(7, c.protocol);
    // The wrong protocol case fetches a valid challenge first, which leaves the protocol number as
    // the only ground for refusal. The other case connects without ever asking for one.
    if (c.withChallenge) {
      Deliver(kRemote, client.getChallenge("vdltest"));
      client.takeChallengeResponse(Only(TextsTo(kRemote)));
    }
    Deliver(kRemote, client.connect(c.userinfo));
    EXPECT_EQ(Only(TextsTo(kRemote)), c.reply);
    // A refusal must not claim a slot. The first free slot is 0, so a leaked client would show up
    // there.
    EXPECT_EQ(svs.clients[0].state, CS_FREE);
  }
}

TEST_F(ChallengeTest, BannedAddressIsRefusedUnlessExcepted) {
  // The 24 is the number of leading address bits compared, so this entry covers every 203.0.113.x
  // address. The last field is 0 for a ban and 1 for an exception.
  serverBans[0] = {kRemote, 24, 0};
  serverBansCount = 1;
  fixtures::FakeClient client;
  Deliver(kRemote, client.connect());
  EXPECT_EQ(Only(TextsTo(kRemote)), "print\nYou are banned from this server.\n");
  // The exception covers all 32 bits, which is this one address, and outweighs the wider ban
  // listed before it.
  serverBans[1] = {kRemote, 32, 1};
  serverBansCount = 2;
  Deliver(kRemote, client.connect());
  // The client never asked for a challenge, so getting past the ban check shows up as the next
  // refusal in line. A changed text is the evidence here, not a successful connect.
  EXPECT_EQ(Only(TextsTo(kRemote)), "print\nNo or bad challenge for your address.\n");
  // The ban list is global and was filled by hand, so setting the count to zero takes both entries
  // out of use.
  serverBansCount = 0;
}

TEST_F(ChallengeTest, LegacyProtocolConnectsAsLegacyClient) {
  // The second argument is the protocol the client claims. 68 differs from the current 71 but is
  // accepted as the legacy protocol, and both the client and its channel must then be marked,
  // since each keeps its own flag.
  fixtures::FakeClient client(9, 68);
  ASSERT_NE(Connect(&client, kRemote), nullptr);
  EXPECT_EQ(svs.clients[0].compat, 1);
  EXPECT_EQ(svs.clients[0].netchan.legacy, 1);
}

TEST_F(ChallengeTest, OnlyTheInProcessLoopbackSkipsTheChallenge) {
  fixtures::FakeClient client;
  // No challenge was requested, yet the connect is accepted. The reply echoes the challenge from
  // the request, which is 0 here.
  Deliver(Loopback(), client.connect());
  EXPECT_EQ(Only(TextsTo(Loopback())), "connectResponse 0");
  EXPECT_STREQ(Info_ValueForKey(svs.clients[0].userinfo, "ip"), "localhost");

  // A UDP packet from 127.0.0.1 is not the in-process loopback.
  const netadr_t udp = Ip(127, 0, 0, 1, 27961);
  fixtures::FakeClient other(50);
  Deliver(udp, other.connect());
  EXPECT_EQ(Only(TextsTo(udp)), "print\nNo or bad challenge for your address.\n");
}

TEST_F(ChallengeTest, PingLimitsRefuseOnceAndSpareTheLan) {
  Cvar_Set("sv_maxPing", "200");
  fixtures::FakeClient client;
  Deliver(kRemote, client.getChallenge("vdltest"));
  client.takeChallengeResponse(Only(TextsTo(kRemote)));
  // The time from the challenge to the connect counts as the ping: 250 ms is above the limit of
  // 200.
  svs.time += 250;
  Deliver(kRemote, client.connect());
  EXPECT_EQ(Only(TextsTo(kRemote)), "print\nServer is for low pings only\n");
  EXPECT_EQ(svs.challenges[0].wasRefused, 1);
  // The entry is now marked as refused, so a repeated connect with the same challenge is dropped
  // without a word instead of being answered again.
  Deliver(kRemote, client.connect());
  EXPECT_TRUE(TextsTo(kRemote).empty());

  Cvar_Set("sv_maxPing", "0");
  Cvar_Set("sv_minPing", "100");
  fixtures::FakeClient fast(8);
  // A second address gets a fresh challenge entry, untouched by the refusal recorded for the
  // first.
  const netadr_t other = Ip(203, 0, 113, 21, 5000);
  Deliver(other, fast.getChallenge("vdltest"));
  fast.takeChallengeResponse(Only(TextsTo(other)));
  // The clock has not moved since the challenge, so the ping is 0 and falls below the minimum of
  // 100.
  Deliver(other, fast.connect());
  EXPECT_EQ(Only(TextsTo(other)), "print\nServer is for high pings only\n");

  // The minimum of 100 is still set and this ping is 0 as well, so only the exemption for LAN
  // addresses lets the client in.
  const netadr_t lan = Ip(192, 168, 1, 20, 5000);
  fixtures::FakeClient local(10);
  Deliver(lan, local.getChallenge("vdltest"));
  local.takeChallengeResponse(Only(TextsTo(lan)));
  Deliver(lan, local.connect());
  EXPECT_EQ(Only(TextsTo(lan)).rfind("connectResponse", 0), 0u);
}

TEST_F(ChallengeTest, PrivateSlots) {
  Cvar_Set("sv_privateClients", "2");
  Cvar_Set("sv_privatePassword", "inner");
  fixtures::FakeClient pub(1), priv(2);
  client_t *a = Connect(&pub, Ip(203, 0, 113, 30, 1));
  ASSERT_NE(a, nullptr);
  // Slots 0 and 1 are reserved, so the search for a client without the password starts at slot 2.
  EXPECT_EQ(a - svs.clients, 2);
  client_t *b = Connect(&priv, Ip(203, 0, 113, 31, 1), "\\name\\P\\password\\inner");
  ASSERT_NE(b, nullptr);
  // The right password moves the start of the search to slot 0, the first private one.
  EXPECT_EQ(b - svs.clients, 0);
  fixtures::FakeClient wrong(3);
  // One letter short of the password: a comparison by prefix would let it through. A wrong
  // password is no ground for refusal, the client is just treated as public and gets the next
  // slot, 3.
  client_t *c = Connect(&wrong, Ip(203, 0, 113, 32, 1), "\\name\\W\\password\\inne");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c - svs.clients, 3);
}

TEST_F(ChallengeTest, ReconnectTooSoonGetsNoAnswerAndLaterReusesTheSlot) {
  fixtures::FakeClient client;
  client_t *cl = Connect(&client, kRemote);
  ASSERT_NE(cl, nullptr);
  // No time has passed since the first connect, so even a valid new challenge does not help. The
  // connect is ignored, not refused with a text.
  Deliver(kRemote, client.getChallenge("vdltest"));
  client.takeChallengeResponse(Only(TextsTo(kRemote)));
  Deliver(kRemote, client.connect());
  EXPECT_TRUE(TextsTo(kRemote).empty());

  // Three seconds are enough for the server to accept a connect from the same address again.
  svs.time += 3000;
  Deliver(kRemote, client.getChallenge("vdltest"));
  client.takeChallengeResponse(Only(TextsTo(kRemote)));
  // The first connect also called the module. Clearing the record leaves only the calls made by
  // the reconnect.
  GameCalls().clear();
  fixtures::PrintCapture capture;
  Deliver(kRemote, client.connect());
  EXPECT_NE(capture.text().find("203.0.113.20:reconnect"), std::string::npos);
  EXPECT_EQ(Only(TextsTo(kRemote)).rfind("connectResponse", 0), 0u);
  EXPECT_EQ(svs.clients[1].state, CS_FREE);  // the same slot again
  // A lone connect call means that the old player was replaced in place, with no disconnect call
  // before it.
  EXPECT_EQ(GameCallNums(), std::vector<int>({GAME_CLIENT_CONNECT}));
}

// The old connection in the slot ends without the drop: the module hears only the connect call,
// and the player hears only the refusal.
TEST_F(ChallengeTest, RefusedReconnectEndsTheOldConnectionWithoutADisconnectCall) {
  fixtures::FakeClient client;
  ASSERT_NE(Connect(&client, kRemote), nullptr);
  svs.time += 5000;
  SetConnectRefusal("Banned by the game");
  Deliver(kRemote, client.getChallenge("vdltest"));
  client.takeChallengeResponse(Only(TextsTo(kRemote)));
  GameCalls().clear();
  Deliver(kRemote, client.connect());
  EXPECT_EQ(Only(TextsTo(kRemote)), "print\nBanned by the game\n");
  EXPECT_EQ(GameCallNums(), std::vector<int>({GAME_CLIENT_CONNECT}));
  // The slot held a live player before the attempt. It must end up free, neither still occupied by
  // the old connection nor half taken by the refused one.
  EXPECT_EQ(svs.clients[0].state, CS_FREE);
  EXPECT_TRUE(Replies().empty());
}

TEST_F(ChallengeTest, FullServer) {
  StopServer();
  // The number of slots is given when the server starts, so the running one has to be stopped
  // first.
  StartServer(2);
  fixtures::FakeClient a(1), b(2), c(3);
  ASSERT_NE(Connect(&a, Ip(203, 0, 113, 40, 1)), nullptr);
  ASSERT_NE(Connect(&b, Ip(203, 0, 113, 41, 1)), nullptr);
  const netadr_t third = Ip(203, 0, 113, 42, 1);
  EXPECT_EQ(Connect(&c, third), nullptr);

  // A local player on a server full of humans is refused like anybody else.
  Deliver(Loopback(), fixtures::FakeClient(4).connect());
  EXPECT_EQ(Only(TextsTo(Loopback())), "print\nServer is full.\n");

  // ... but takes the last slot from a bot.
  for (int i = 0; i < 2; i++) {
    // The humans leave by the normal path, then each slot is turned into an active bot by hand.
    // State and address type are what tell the server that a slot is held by a bot.
    SV_DropClient(&svs.clients[i], "test");
    svs.clients[i].state = CS_ACTIVE;
    svs.clients[i].netchan.remote.type = ADDR_BOT;
  }
  Deliver(Loopback(), fixtures::FakeClient(4).connect());
  EXPECT_EQ(Only(TextsTo(Loopback())), "connectResponse 0");
  // The bot in the last slot, 1, makes room for the local player while the one in slot 0 stays.
  EXPECT_EQ(svs.clients[1].netchan.remote.type, ADDR_LOOPBACK);
  EXPECT_EQ(svs.clients[0].netchan.remote.type, ADDR_BOT);
}

TEST_F(ChallengeTest, UserinfoLengthLimitAtConnect) {
  // protocol, challenge and xport take part of the text: pad the name to the length wanted.
  auto infoOfLength = [](size_t length) {
    // This prefix is 38 characters long, so a length of 1011 is filled with 973 letters. The
    // length asked for must not be below 38, since the unsigned subtraction would wrap.
    std::string base = "\\protocol\\71\\challenge\\0\\xport\\5\\name\\";
    return base + std::string(length - base.size(), 'n');
  };
  Deliver(Loopback(), fixtures::ConnectPacket(infoOfLength(1011)));
  EXPECT_EQ(Only(TextsTo(Loopback())),
            "print\nUserinfo string length exceeded.  Try removing setu cvars from your config.\n");
  // The server adds "\ip\localhost", 13 characters. 1010 + 13 = 1023 still fits a 1024-byte info
  // string with its terminator, while 1011 + 13 = 1024 does not.
  Deliver(Loopback(), fixtures::ConnectPacket(infoOfLength(1010)));
  EXPECT_EQ(Only(TextsTo(Loopback())), "connectResponse 0");
}

TEST_F(ChallengeTest, UnsafeUserinfoPairsAreStripped) {
  fixtures::FakeClient client;
  // The literal is split after \x01 because a hex escape takes in every hex digit that follows,
  // and the "b" would become part of it. The name holds a semicolon and the model a control byte.
  ASSERT_NE(Connect(&client, kRemote, "\\name\\Evil;quit\\model\\a\x01" "b\\color\\red"), nullptr);
  const client_t *cl = &svs.clients[0];
  // The whole pair goes, not just the offending character, and the connect itself still succeeds.
  // The harmless pair behind the two bad ones must survive.
  EXPECT_STREQ(Info_ValueForKey(cl->userinfo, "name"), "");
  EXPECT_STREQ(Info_ValueForKey(cl->userinfo, "model"), "");
  EXPECT_STREQ(Info_ValueForKey(cl->userinfo, "color"), "red");
  EXPECT_TRUE(SV_UserinfoIsClean(cl->userinfo));
  // A double quote is refused too; it would end the quoted argument when the text is placed in a
  // command.
  EXPECT_FALSE(SV_UserinfoIsClean("\\name\\a\"b"));
}

TEST_F(ChallengeTest, ConnectStartsASessionAndForcesAHeartbeat) {
  fixtures::FakeClient client;
  client_t *cl = Connect(&client, kRemote, "\\name\\Newcomer");
  ASSERT_NE(cl, nullptr);
  EXPECT_EQ(cl->state, CS_CONNECTED);
  EXPECT_EQ(cl->gamestateMessageNum, -1);
  EXPECT_EQ(cl->lastConnectTime, svs.time);
  EXPECT_EQ(cl->challenge, client.challenge());
  EXPECT_EQ(cl->gentity, SV_GentityNum(0));
  // A time far in the past makes the next heartbeat due at once, so the new player is announced
  // without waiting for the regular interval.
  EXPECT_EQ(svs.nextHeartbeatTime, -9999999);
  EXPECT_STREQ(cl->name, "Newcomer");
  // The client did not send this key. The server adds it from the packet's source address, port
  // included.
  EXPECT_STREQ(Info_ValueForKey(cl->userinfo, "ip"), "203.0.113.20:5000");
  EXPECT_EQ(svs.challenges[0].connected, 1);
  ASSERT_EQ(GameCalls().size(), 1u);
  EXPECT_EQ(GameCalls()[0].num, GAME_CLIENT_CONNECT);
  EXPECT_EQ(GameCalls()[0].a1, 1);  // first time
  EXPECT_EQ(GameCalls()[0].a2, 0);  // not a bot
}

TEST_F(ChallengeTest, ChallengeRequestsAreRateLimited) {
  // The clock stands still for the whole loop, so nothing drains from the bucket: ten of the
  // twelve requests are answered and two are dropped.
  SetTime(100);
  int answered = 0;
  for (int i = 0; i < 12; i++) {
    // A new client each time makes no difference, because the limit goes by address.
    Deliver(kRemote, fixtures::FakeClient().getChallenge("vdltest"));
    answered += static_cast<int>(TextsTo(kRemote).size());
  }
  EXPECT_EQ(answered, 10);
}

}  // namespace
}  // namespace svtest
