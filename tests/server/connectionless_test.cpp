// Connectionless requests: recognition and dispatch, the leaky buckets with explicit times,
// the info and status replies with their key order, and the remote console.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/fixtures/console.h"
#include "tests/server/server_harness.h"

namespace svtest {
namespace {

class ConnectionlessTest : public ServerTest {};

// Keys of an info string in their order.
std::vector<std::string> Keys(const std::string &info) {
  std::vector<std::string> keys;
  const char *s = info.c_str();
  char key[MAX_INFO_STRING], value[MAX_INFO_STRING];
  for (;;) {
    // Each call moves s past one pair. At the end of the string it yields an empty key, which ends
    // the loop.
    Info_NextPair(&s, key, sizeof(key), value, sizeof(value));
    if (!key[0]) break;
    keys.push_back(key);
  }
  return keys;
}

TEST_F(ConnectionlessTest, ChallengeReplyBytesAreExact) {
  // Hand-written: four 0xFF bytes, then the text with the challenge, the client's number and
  // the protocol, no terminator.
  const netadr_t from = Ip(203, 0, 113, 7, 5000);
  // The length is given explicitly: 4 marker bytes, 23 characters and the literal's own terminator
  // make 28.
  Deliver(from, std::string("\xff\xff\xff\xffgetchallenge 77 vdltest", 28));
  const std::vector<Reply> replies = Replies();
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].to, "203.0.113.7:5000");
  const std::string expected =
      std::string("\xff\xff\xff\xff", 4) + "challengeResponse " + std::to_string(svs.challenges[0].challenge) + " 77 71";
  EXPECT_EQ(replies[0].bytes, expected);
}

TEST_F(ConnectionlessTest, ElevenInfoRequestsInOneSecondFromOneAddress) {
  const netadr_t from = Ip(203, 0, 113, 8, 5000);
  int answered = 0;
  for (int i = 0; i < 10; i++) {
    // One request every 100 ms, the last at 900, uses up the allowance of ten for this address.
    SetTime(i * 100);
    Deliver(from, fixtures::OutOfBand("getinfo x"));
    answered += static_cast<int>(TextsTo(from).size());
  }
  EXPECT_EQ(answered, 10);
  // Still within a second of the first request at 0, so the eleventh is refused.
  SetTime(950);
  Deliver(from, fixtures::OutOfBand("getinfo x"));
  EXPECT_TRUE(TextsTo(from).empty());
  SetTime(1050);  // 100 ms of silence: one period of the bucket has passed
  Deliver(from, fixtures::OutOfBand("getinfo x"));
  EXPECT_EQ(TextsTo(from).size(), 1u);
}

TEST_F(ConnectionlessTest, SharedBucketLimitsRepliesFromManyAddresses) {
  SetTime(5000);
  int answered = 0;
  for (int i = 0; i < 11; i++) {
    // Each address sends a single request, so no limit per address can be reached. Info and status
    // requests alternate to show that both draw on the same shared bucket.
    Deliver(Ip(198, 51, 100, i + 1, 5000), fixtures::OutOfBand(i % 2 ? "getstatus" : "getinfo"));
    answered += static_cast<int>(Replies().size());
  }
  EXPECT_EQ(answered, 10);
  // 100 ms later one place has drained from the shared bucket, enough for one more reply.
  SetTime(5100);
  Deliver(Ip(198, 51, 100, 99, 5000), fixtures::OutOfBand("getinfo"));
  EXPECT_EQ(Replies().size(), 1u);
}

TEST_F(ConnectionlessTest, FullBucketTableRefusesNewAddressesUntilBucketsAge) {
  SetTime(1000);
  for (int i = 0; i < MAX_BUCKETS; i++) {
    // The index is spread over the three low bytes to give every bucket a different address: 300
    // becomes 10.0.1.44. The count must reach MAX_BUCKETS exactly to leave no free entry.
    ASSERT_FALSE(SVC_RateLimitAddress(Ip(10, (i >> 16) & 255, (i >> 8) & 255, i & 255, 1), 10, 1000)) << i;
  }
  // With no free bucket and none old enough to reclaim, a new address is treated as over its limit
  // instead of passing unchecked.
  EXPECT_TRUE(SVC_RateLimitAddress(Ip(11, 0, 0, 1, 1), 10, 1000));
  // A known address keeps its own bucket.
  EXPECT_FALSE(SVC_RateLimitAddress(Ip(10, 0, 0, 5, 1), 10, 1000));
  // Idle for more than burst x period: the first bucket passed is reclaimed.
  SetTime(1000 + 10 * 1000);
  // Exactly 10000 ms of idleness is not enough, since the age must exceed burst times period. One
  // millisecond more tips it.
  EXPECT_TRUE(SVC_RateLimitAddress(Ip(11, 0, 0, 2, 1), 10, 1000));
  SetTime(1000 + 10 * 1000 + 1);
  EXPECT_FALSE(SVC_RateLimitAddress(Ip(11, 0, 0, 1, 1), 10, 1000));
}

TEST_F(ConnectionlessTest, FullBucketTableSearchesAgainWhenTheClockGoesBack) {
  SetTime(5000);
  for (int i = 0; i < MAX_BUCKETS; i++) {
    ASSERT_FALSE(SVC_RateLimitAddress(Ip(10, (i >> 16) & 255, (i >> 8) & 255, i & 255, 1), 10, 1000)) << i;
  }
  // The buckets were all used at this very moment, so none can be reclaimed yet.
  EXPECT_TRUE(SVC_RateLimitAddress(Ip(11, 0, 0, 1, 1), 10, 1000));
  SetTime(4000);  // every bucket now looks as if it were used in the future: reclaimed
  EXPECT_FALSE(SVC_RateLimitAddress(Ip(11, 0, 0, 1, 1), 10, 1000));
}

TEST_F(ConnectionlessTest, Ipv6AddressesHaveTheirOwnBuckets) {
  SetTime(2000);
  for (int i = 0; i < 10; i++) ASSERT_FALSE(SVC_RateLimitAddress(Ip6(1, 1), 10, 1000));
  // Ten requests filled the bucket and the clock has not moved, so the eleventh is refused.
  EXPECT_TRUE(SVC_RateLimitAddress(Ip6(1, 1), 10, 1000));
  EXPECT_TRUE(SVC_RateLimitAddress(Ip6(1, 2), 10, 1000));  // the port is not part of the key
  EXPECT_FALSE(SVC_RateLimitAddress(Ip6(2, 1), 10, 1000));
  netadr_t v4 = Ip(0x20, 0x01, 0x0d, 0xb8, 1);  // the same leading bytes as the IPv6 address
  // Keying on the bytes alone would find the full IPv6 bucket here. The address type has to be
  // part of the match.
  EXPECT_FALSE(SVC_RateLimitAddress(v4, 10, 1000));
  // A whole IPv6 request goes through; its reply has no socket in this build.
  Deliver(Ip6(3, 1), fixtures::OutOfBand("getinfo"));
  EXPECT_TRUE(Replies().empty());
}

TEST_F(ConnectionlessTest, RateLimitWithoutBucketOrWithBackwardsClockResets) {
  // No bucket counts as limited, which is how a full table ends in a refusal.
  EXPECT_TRUE(SVC_RateLimit(nullptr, 10, 1000));
  leakyBucket_t bucket{};
  SetTime(5000);
  bucket.lastTime = 6000;  // in the future: the clock went back
  // A full bucket would refuse the request if it were not reset. The reset empties it and this
  // request is then counted, which gives 1.
  bucket.burst = 10;
  EXPECT_FALSE(SVC_RateLimit(&bucket, 10, 1000));
  EXPECT_EQ(bucket.burst, 1);
  EXPECT_EQ(bucket.lastTime, 5000);
}

TEST_F(ConnectionlessTest, InfoReplyKeysInOrderAndPrivateSlotsUncounted) {
  Cvar_Set("sv_privateClients", "2");
  Cvar_Set("sv_hostname", "Test Host");
  Cvar_Set("mapname", "arena");
  Cvar_Set("sv_maxPing", "300");
  // Slots 0 and 1 are private, so this player must not appear in either count.
  svs.clients[0].state = CS_ACTIVE;  // private slot
  svs.clients[2].state = CS_ACTIVE;
  // An ordinary address makes this player a human for the count, in contrast to the bot in slot 3.
  svs.clients[2].netchan.remote = Ip(203, 0, 113, 2, 1);
  svs.clients[3].state = CS_CONNECTED;
  svs.clients[3].netchan.remote.type = ADDR_BOT;
  const netadr_t from = Ip(203, 0, 113, 9, 5000);
  Deliver(from, fixtures::OutOfBand("getinfo abc"));
  const std::vector<std::string> texts = TextsTo(from);
  ASSERT_EQ(texts.size(), 1u);
  ASSERT_EQ(texts[0].rfind("infoResponse\n", 0), 0u);
  // 13 is the length of "infoResponse" and its newline.
  const std::string info = texts[0].substr(13);
  // Each key was set in front of the ones before it.
  const std::vector<std::string> expected = {"maxPing", "voip", "g_needpass", "pure", "gametype", "sv_maxclients",
                                             "g_humanplayers", "clients", "mapname", "hostname", "protocol",
                                             "gamename", "challenge"};
  EXPECT_EQ(Keys(info), expected);
  EXPECT_STREQ(Info_ValueForKey(info.c_str(), "challenge"), "abc");
  EXPECT_STREQ(Info_ValueForKey(info.c_str(), "sv_maxclients"), "6");
  // Slots 2 and 3 are counted, a merely connected client included. Only slot 2 is human, hence the
  // 1 below.
  EXPECT_STREQ(Info_ValueForKey(info.c_str(), "clients"), "2");
  EXPECT_STREQ(Info_ValueForKey(info.c_str(), "g_humanplayers"), "1");
  EXPECT_STREQ(Info_ValueForKey(info.c_str(), "protocol"), "68");  // the legacy protocol wins when set
  EXPECT_STREQ(Info_ValueForKey(info.c_str(), "hostname"), "Test Host");
  EXPECT_STREQ(Info_ValueForKey(info.c_str(), "voip"), "opus");
}

TEST_F(ConnectionlessTest, LongChallengeAndSinglePlayerGetNoReply) {
  const netadr_t from = Ip(203, 0, 113, 10, 5000);
  Deliver(from, fixtures::OutOfBand("getinfo " + std::string(129, 'c')));
  Deliver(from, fixtures::OutOfBand("getstatus " + std::string(129, 'c')));
  EXPECT_TRUE(Replies().empty());
  // 128 characters is the longest challenge accepted. It also shows that the silence before came
  // from the length and not from a rate limit.
  Deliver(from, fixtures::OutOfBand("getinfo " + std::string(128, 'c')));
  EXPECT_EQ(TextsTo(from).size(), 1u);
  Cvar_Set("g_gametype", "2");
  // In single player all three kinds of request are ignored without a refusal text, so the server
  // stays invisible.
  Deliver(from, fixtures::OutOfBand("getinfo"));
  Deliver(from, fixtures::OutOfBand("getstatus"));
  Deliver(from, fixtures::OutOfBand("getchallenge 1 vdltest"));
  EXPECT_TRUE(Replies().empty());
}

TEST_F(ConnectionlessTest, StatusReplyListsConnectedPlayers) {
  Cvar_Set("sv_hostname", "Status Host");
  svs.clients[1].state = CS_ACTIVE;
  svs.clients[1].ping = 48;
  X_strncpyz(svs.clients[1].name, "Alpha", sizeof(svs.clients[1].name));
  // The score in the reply comes from the game's player data, not from the client record. Slot 4
  // is left at its default and reports 0.
  SV_GameClientNum(1)->persistant[0] = 7;
  svs.clients[4].state = CS_CONNECTED;
  svs.clients[4].ping = 999;
  X_strncpyz(svs.clients[4].name, "Beta", sizeof(svs.clients[4].name));
  // A zombie slot is not free but its player is gone, so it must not appear in the list.
  svs.clients[5].state = CS_ZOMBIE;
  const netadr_t from = Ip(203, 0, 113, 11, 5000);
  Deliver(from, fixtures::OutOfBand("getstatus xyz"));
  const std::vector<std::string> texts = TextsTo(from);
  ASSERT_EQ(texts.size(), 1u);
  const std::string &t = texts[0];
  ASSERT_EQ(t.rfind("statusResponse\n", 0), 0u);
  // 15 is the length of "statusResponse" and its newline. The info string ends at the next
  // newline, and the player lines follow it.
  const size_t infoEnd = t.find('\n', 15);
  const std::string info = t.substr(15, infoEnd - 15);
  EXPECT_EQ(Keys(info).front(), "challenge");
  EXPECT_STREQ(Info_ValueForKey(info.c_str(), "challenge"), "xyz");
  EXPECT_STREQ(Info_ValueForKey(info.c_str(), "sv_hostname"), "Status Host");
  // One line for each player: score, ping and the quoted name, in slot order.
  EXPECT_EQ(t.substr(infoEnd + 1), "7 48 \"Alpha\"\n0 999 \"Beta\"\n");
}

TEST_F(ConnectionlessTest, UnknownAndDisconnectRequestsGetNoReply) {
  const netadr_t from = Ip(203, 0, 113, 12, 5000);
  Deliver(from, fixtures::OutOfBand("disconnect"));
  Deliver(from, fixtures::OutOfBand("hello there"));
  Deliver(from, std::string("\xff\xff\xff\xff", 4));
  Deliver(from, std::string("\xff\xff\xff", 3));  // too short: a sequenced packet of no client
  EXPECT_TRUE(Replies().empty());
}

// At file scope because a console command handler is a plain function without a context argument.
std::vector<std::string> executed;

// Cmd_Cmd gives the command line as it was before splitting, so the record keeps the spacing and
// quotes that the last case below checks.
void RecordWhole_f() { executed.push_back(Cmd_Cmd()); }

TEST_F(ConnectionlessTest, RemoteConsoleGoodBadAndEmpty) {
  executed.clear();
  Cmd_AddCommand("probe", RecordWhole_f);
  const netadr_t from = Ip(203, 0, 113, 13, 5000);
  struct Case {
    const char *password;
    const char *request;
    const char *reply;  // first print reply, or null for none
    const char *run;    // command line executed, or null
  };
  // The third and fourth cases are one letter short and one letter long, to catch a comparison
  // that stops at the shorter text. The last has irregular spaces, which must reach the command
  // unchanged.
  const Case cases[] = {
      {"", "rcon x probe", "print\nNo rconpassword set on the server.\n", nullptr},
      {"s3cret", "rcon wrong probe", "print\nBad rconpassword.\n", nullptr},
      {"s3cret", "rcon s3cre probe", "print\nBad rconpassword.\n", nullptr},
      {"s3cret", "rcon s3cretx probe", "print\nBad rconpassword.\n", nullptr},
      {"s3cret", "rcon   s3cret    probe  a   \"b  c\"", nullptr, "probe  a   \"b  c\""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.request);
    Cvar_Set("rconPassword", c.password);
    executed.clear();
    // Refused attempts share a bucket, so without this the earlier cases would count against the
    // later ones.
    SVC_ClearRateLimits();
    fixtures::PrintCapture capture;
    Deliver(from, fixtures::OutOfBand(c.request));
    const std::string console = capture.text();
    const std::vector<std::string> texts = TextsTo(from);
    if (c.reply) {
      ASSERT_EQ(texts.size(), 1u);
      EXPECT_EQ(texts[0], c.reply);
      // The server logs the address without its port, and the command that was tried. This holds
      // for the case with no password set as well.
      EXPECT_NE(console.find("Bad rcon from 203.0.113.13: probe"), std::string::npos) << console;
    }
    if (c.run) {
      ASSERT_EQ(executed.size(), 1u);
      EXPECT_EQ(executed[0], c.run);
      EXPECT_NE(console.find("Rcon from 203.0.113.13:"), std::string::npos);
    } else {
      EXPECT_TRUE(executed.empty());
    }
    // An empty password is left out because searching for an empty string succeeds in any text.
    if (c.password[0]) {
      EXPECT_EQ(console.find(c.password), std::string::npos) << "the password was printed";
    }
  }
  // The handler belongs to this test only, so the command must not stay registered for others.
  Cmd_RemoveCommand("probe");
}

TEST_F(ConnectionlessTest, RemoteConsoleOutputComesBackAndRefusalsAreLimited) {
  Cvar_Set("rconPassword", "pw");
  const netadr_t from = Ip(203, 0, 113, 14, 5000);
  // What the command prints is redirected into the reply instead of only going to the server's
  // console.
  Deliver(from, fixtures::OutOfBand("rcon pw echo hello"));
  const std::vector<std::string> texts = TextsTo(from);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0], "print\nhello\n");

  // Refused attempts share one private bucket of ten a second, whoever sends them.
  SetTime(20000);
  int answered = 0;
  for (int i = 0; i < 12; i++) {
    // Twelve different addresses with one attempt each rule out the limit per address as the cause
    // of the two missing replies.
    const netadr_t other = Ip(198, 51, 100, 200 + i, 5000);
    Deliver(other, fixtures::OutOfBand("rcon bad status"));
    answered += static_cast<int>(TextsTo(other).size());
  }
  EXPECT_EQ(answered, 10);
}

TEST_F(ConnectionlessTest, CapitalConnectIsDispatchedWithoutHuffmanDecoding) {
  const netadr_t from = Loopback();
  // The text is sent uncompressed. The capital spelling is still dispatched as a connect but skips
  // the decoding that the lower-case form gets, so the plain user info arrives intact. Loopback
  // avoids the need for a challenge.
  Deliver(from, fixtures::OutOfBand("CONNECT \"\\protocol\\71\\xport\\5\\name\\Caps\""));
  const std::vector<std::string> texts = TextsTo(from);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0], "connectResponse 0");
  EXPECT_EQ(svs.clients[0].state, CS_CONNECTED);
  EXPECT_STREQ(svs.clients[0].name, "Caps");
}

}  // namespace
}  // namespace svtest
