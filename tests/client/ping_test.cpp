// Pings, info replies, the visible-ping refresh, server status queries and the message of the
// day, on the recording socket layer with a clock moved by hand.
#include "core/cmd.h"
#include "core/cvar.h"
#include "tests/client/browser_env.h"
#include "tests/fixtures/console.h"

namespace {

using cltest::AdvanceClock;
using cltest::BrowserTest;
using cltest::InfoReply;

const char kServer[] = "127.0.0.5:27960";

// Reads slot n through CL_GetPing and returns its address, empty for a free or out-of-range slot.
// The ping starts at -7, a value no test expects, so a 0 seen by a caller was really written by
// CL_GetPing.
std::string SlotAddress(int n, int *ping = nullptr) {
  char text[64];
  int p = -7;
  CL_GetPing(n, text, sizeof(text), &p);
  if (ping) *ping = p;
  return text;
}

// ---------------------------------------------------------------------------------------------
// Info replies

struct InfoCase {
  const char *name;
  const char *legacy;  // com_legacyprotocol
  std::string reply;
  bool taken;
  const char *printed;  // developer print when dropped
};

class InfoReplies : public BrowserTest, public ::testing::WithParamInterface<InfoCase> {};

TEST_P(InfoReplies, GameAndProtocolMustMatch) {
  const InfoCase &c = GetParam();
  Cvar_Set("com_legacyprotocol", c.legacy);
  // Without this source a reply nobody asked for is not added to the local list, and the dropped
  // cases would pass for the wrong reason.
  cls.pingUpdateSource = AS_LOCAL;
  const std::string printed = deliverPrinted(kServer, c.reply);
  EXPECT_EQ(LAN_GetServerCount(AS_LOCAL), c.taken ? 1 : 0) << printed;
  // Accepted cases carry an empty text, so for them only the server count is checked.
  if (*c.printed) {
    EXPECT_NE(printed.find(c.printed), std::string::npos) << printed;
  }
}

// A reply without a gamename is dropped while com_legacyprotocol is 0, but accepted when both the
// cvar and the reply say 68. LegacyProtocol swaps the last two characters of the default reply for
// 68, so it relies on InfoReply() ending in a two-digit protocol number.
const InfoCase kInfoCases[] = {
    {"Ours", "0", InfoReply(), true, ""},
    {"OtherGame", "0", "infoResponse\n\\gamename\\Other\\protocol\\71", false, "Game mismatch in info packet: "},
    {"NoGameName", "0", "infoResponse\n\\protocol\\71", false, "Game mismatch in info packet: "},
    {"NoGameNameLegacy", "68", "infoResponse\n\\protocol\\68", true, ""},
    {"LegacyProtocol", "68", InfoReply().substr(0, InfoReply().size() - 2) + "68", true, ""},
    {"OtherProtocol", "68", "infoResponse\n\\gamename\\Xarvon3Arena\\protocol\\70", false,
     "Different protocol info packet: "},
};
// The name field becomes the test's suffix, so it must be unique and made of letters, digits or
// underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Cases, InfoReplies, ::testing::ValuesIn(kInfoCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(BrowserTest, UnaskedRepliesJoinOnlyTheLocalList) {
  cls.pingUpdateSource = AS_LOCAL;
  std::string reply = InfoReply("\\hostname\\lan");
  // Appended as a single char, because a literal "\0welcome" would end at its first byte. What
  // follows the terminator is the text printed behind the sender's address.
  reply += '\0';
  reply += "welcome";
  std::string printed = deliverPrinted(kServer, reply);
  EXPECT_NE(printed.find("127.0.0.5:27960: welcome\n"), std::string::npos) << printed;
  ASSERT_EQ(LAN_GetServerCount(AS_LOCAL), 1);
  EXPECT_EQ(LAN_GetServerPing(AS_LOCAL, 0), -1);  // joined, not yet pinged
  // Known already: nothing printed again.
  printed = deliverPrinted(kServer, reply);
  EXPECT_EQ(printed.find("welcome"), std::string::npos) << printed;
  EXPECT_EQ(LAN_GetServerCount(AS_LOCAL), 1);

  // With another list as the source, a reply from a new address leaves the local list at 1.
  cls.pingUpdateSource = AS_GLOBAL;
  deliverOutOfBand("127.0.0.6:27960", InfoReply());
  EXPECT_EQ(LAN_GetServerCount(AS_LOCAL), 1);

  cls.pingUpdateSource = AS_LOCAL;
  // One server is in the list already, so MAX_OTHER_SERVERS - 1 new addresses fill it exactly. The
  // index is also the last octet, so this works only while it stays at 255 or below.
  for (int i = 1; i < MAX_OTHER_SERVERS; i++) deliverOutOfBand("127.0.1." + std::to_string(i) + ":27960", InfoReply());
  EXPECT_EQ(LAN_GetServerCount(AS_LOCAL), MAX_OTHER_SERVERS);
  // This address was turned away earlier, so it is still unknown and meets the full list instead
  // of the check for known servers.
  printed = deliverPrinted("127.0.0.6:27960", InfoReply());
  EXPECT_NE(printed.find("MAX_OTHER_SERVERS hit, dropping infoResponse\n"), std::string::npos) << printed;
  EXPECT_EQ(LAN_GetServerCount(AS_LOCAL), MAX_OTHER_SERVERS);
}

// ---------------------------------------------------------------------------------------------
// Ping slots

TEST_F(BrowserTest, PingMeasuresTheReplyAndUpdatesEveryList) {
  // The same address goes into two lists, so a single reply has to update both entries.
  ASSERT_EQ(LAN_AddServer(AS_FAVORITES, "fav", kServer), 1);
  ASSERT_EQ(LAN_AddServer(AS_LOCAL, "lan", kServer), 1);
  // Starts from -1 so that the 0 expected below can only come from the ping command.
  cls.favoriteServers[0].ping = -1;
  run("ping 127.0.0.5");
  EXPECT_EQ(sentTo(kServer), (std::vector<std::string>{"getinfo xxx"}));
  EXPECT_EQ(CL_GetPingQueueCount(), 1);
  EXPECT_EQ(LAN_GetServerPing(AS_FAVORITES, 0), 0);  // asked, no answer yet
  AdvanceClock(37);
  const std::string printed =
      deliverPrinted(kServer, InfoReply("\\hostname\\far\\mapname\\arena1\\clients\\2\\sv_maxclients\\9"
                                        "\\game\\mod\\gametype\\3\\minping\\5\\maxping\\400\\punkbuster\\1"
                                        "\\g_humanplayers\\1\\g_needpass\\1"));
  EXPECT_NE(printed.find("ping time 37ms from 127.0.0.5:27960\n"), std::string::npos) << printed;
  for (const serverEntry_t *s : {&cls.favoriteServers[0], &cls.localServers[0]}) {
    EXPECT_EQ(s->ping, 37);
    EXPECT_STREQ(s->hostName, "far");
    EXPECT_STREQ(s->mapName, "arena1");
    EXPECT_STREQ(s->game, "mod");
    EXPECT_EQ(s->clients, 2);
    EXPECT_EQ(s->maxClients, 9);
    EXPECT_EQ(s->gameType, 3);
    EXPECT_EQ(s->minPing, 5);
    EXPECT_EQ(s->maxPing, 400);
    EXPECT_EQ(s->punkbuster, 1);
    EXPECT_EQ(s->g_humanplayers, 1);
    EXPECT_EQ(s->g_needpass, 1);
    EXPECT_EQ(s->netType, 0);  // the reply had none; the slot's copy has it
  }
  int ping;
  // Reading the slot has a side effect: it copies the slot's info, nettype included, into the
  // server entries. The loop above must therefore run first, while netType is still 0, and the
  // favourite shows 1 only after this call.
  EXPECT_EQ(SlotAddress(0, &ping), kServer);
  EXPECT_EQ(ping, 37);
  EXPECT_EQ(cls.favoriteServers[0].netType, 1);
  char info[MAX_INFO_STRING];
  CL_GetPingInfo(0, info, sizeof(info));
  EXPECT_EQ(std::string(Info_ValueForKey(info, "nettype")), "1");
  EXPECT_EQ(std::string(Info_ValueForKey(info, "hostname")), "far");
  // A second reply finds no waiting slot.
  AdvanceClock(10);
  // If the slot were still waiting, this reply would change its time to 37 + 10 = 47 ms. The 37
  // below shows that the first answer stands.
  deliverOutOfBand(kServer, InfoReply("\\hostname\\late"));
  EXPECT_EQ(SlotAddress(0, &ping), kServer);
  EXPECT_EQ(ping, 37);

  // Numbers outside the slot range are ignored, so the one ping in the queue survives both calls.
  CL_ClearPing(-1);
  CL_ClearPing(32);
  EXPECT_EQ(CL_GetPingQueueCount(), 1);
  CL_ClearPing(0);
  EXPECT_EQ(CL_GetPingQueueCount(), 0);
  EXPECT_EQ(SlotAddress(0, &ping), "");
  EXPECT_EQ(ping, 0);
  EXPECT_EQ(SlotAddress(32, &ping), "");
  // A marker byte: with a size of 0 not even the terminator may be written, whereas an
  // out-of-range slot with room gives an empty string.
  info[0] = 'x';
  CL_GetPingInfo(0, info, 0);
  EXPECT_EQ(info[0], 'x');  // no room: nothing written
  CL_GetPingInfo(40, info, sizeof(info));
  EXPECT_STREQ(info, "");
}

TEST_F(BrowserTest, PingCommandWords) {
  EXPECT_NE(run("ping").find("usage: ping [-4|-6] server\n"), std::string::npos);
  EXPECT_NE(run("ping -4 a b").find("usage: ping [-4|-6] server\n"), std::string::npos);
  // An unknown switch only warns; the ping is still sent to the address after it.
  EXPECT_NE(run("ping -5 127.0.0.5").find("warning: only -4 or -6 as address type understood.\n"),
            std::string::npos);
  EXPECT_EQ(sentTo(kServer).size(), 1u);
  run("ping -4 127.0.0.5:27960");
  // Reading sentTo() also empties the record, so this is 1 and not 2.
  EXPECT_EQ(sentTo(kServer).size(), 1u);
  run("ping -6 127.0.0.5");  // no IPv6 here: nothing sent
  EXPECT_TRUE(net.sent().empty());
  // The -5 and -4 pings hold a slot each although they name the same address. The usage errors and
  // the failed -6 lookup took none.
  EXPECT_EQ(CL_GetPingQueueCount(), 2);
}

// Times below count from the first ping: slot 0 starts at 0 and slot 1 at 499, then slot 0 is
// taken again at 500 and answered at 999, a ping of 499 ms.
TEST_F(BrowserTest, SlotIsBusyFor500Milliseconds) {
  run("ping 127.0.0.1");  // slot 0
  AdvanceClock(499);
  run("ping 127.0.0.2");  // slot 0 is still waiting
  EXPECT_EQ(SlotAddress(1), "127.0.0.2:27960");
  AdvanceClock(1);
  run("ping 127.0.0.3");  // slot 0 waited 500 ms
  EXPECT_EQ(SlotAddress(0), "127.0.0.3:27960");

  // An answer that took less than 500 ms keeps its slot until it is read; a slower one does not.
  AdvanceClock(499);
  deliverOutOfBand("127.0.0.3:27960", InfoReply());
  AdvanceClock(1);  // slot 1 has waited 500 ms
  run("ping 127.0.0.4");
  EXPECT_EQ(SlotAddress(0), "127.0.0.3:27960");
  EXPECT_EQ(SlotAddress(1), "127.0.0.4:27960");
  run("ping 127.0.0.6");
  EXPECT_EQ(SlotAddress(2), "127.0.0.6:27960");
  AdvanceClock(600);
  deliverOutOfBand("127.0.0.6:27960", InfoReply());  // 600 ms
  run("ping 127.0.0.7");
  EXPECT_EQ(SlotAddress(1), "127.0.0.7:27960");  // waited 600 ms
  run("ping 127.0.0.8");
  EXPECT_EQ(SlotAddress(2), "127.0.0.8:27960");  // answered in 600 ms
  // Slot 0 was asked 1100 ms ago, at 500 with the clock now at 1600, yet it is kept because its
  // answer took 499 ms. The time of the answer counts, not the age of the slot.
  EXPECT_EQ(SlotAddress(0), "127.0.0.3:27960");
}

TEST_F(BrowserTest, FullQueueReusesTheOldestSlot) {
  for (int i = 0; i < MAX_PINGREQUESTS; i++) {
    run("ping 127.0.2." + std::to_string(i + 1));
    // One millisecond between pings gives each slot its own start, so slot 0 is clearly the
    // oldest. The whole fill must stay under 500 ms, or slots would come free by waiting and the
    // queue would not be full.
    AdvanceClock(1);
  }
  CL_ClearPing(5);
  run("ping 127.0.3.1");
  EXPECT_EQ(SlotAddress(5), "127.0.3.1:27960");  // the free one first
  // All busy: the oldest start wins, the first of equals.
  run("ping 127.0.3.2");
  EXPECT_EQ(SlotAddress(0), "127.0.3.2:27960");
  // Slots 3 and 7 now tie for the earliest start. The lower index is taken, and slot 7 keeps the
  // address it got at i = 7, 127.0.2.8.
  cl_pinglist[7].start = cl_pinglist[3].start = -100;
  run("ping 127.0.3.3");
  EXPECT_EQ(SlotAddress(3), "127.0.3.3:27960");
  EXPECT_EQ(SlotAddress(7), "127.0.2.8:27960");
}

// One wait for an answer that never comes: the cl_maxPing set, the milliseconds that pass, and the
// ping the slot then reports, 0 while the wait is still on.
struct WaitCase {
  int maxPing;
  int after;
  int expected;
};

TEST_F(BrowserTest, UnansweredPingReportsTheWaitOnceItIsOver) {
  // The limit never falls below 100 ms: with 50 or -5 set, a wait of 99 reports 0 and one of 100
  // reports 100. Above that the cvar counts, so with 800 a wait of 799 still reports 0. Once over,
  // the real wait is reported, 150 and not the limit of 100.
  const WaitCase cases[] = {
      {50, 99, 0}, {50, 100, 100}, {50, 150, 150}, {800, 150, 0}, {800, 799, 0}, {800, 800, 800}, {-5, 100, 100},
  };
  for (const WaitCase &c : cases) {
    SCOPED_TRACE(testing::Message() << c.maxPing << " " << c.after);
    Cvar_Set("cl_maxPing", std::to_string(c.maxPing).c_str());
    ASSERT_EQ(LAN_AddServer(AS_LOCAL, "lan", kServer), 1);
    run("ping 127.0.0.5");
    AdvanceClock(c.after);
    int ping;
    EXPECT_EQ(SlotAddress(0, &ping), kServer);
    EXPECT_EQ(ping, c.expected);
    EXPECT_EQ(LAN_GetServerPing(AS_LOCAL, 0), 0);  // the slot's time: no answer
    // Each round must leave slot 0 free and the list empty. After a wait of only 99 ms the slot
    // would still be busy, and the next ping would land in slot 1.
    CL_ClearPing(0);
    LAN_RemoveServer(AS_LOCAL, kServer);
  }
}

TEST_F(BrowserTest, ReusedSlotForgetsItsLastReply) {
  run("ping 127.0.0.1");
  deliverOutOfBand("127.0.0.1:27960", InfoReply("\\hostname\\first"));
  CL_ClearPing(0);
  ASSERT_EQ(LAN_AddServer(AS_LOCAL, "second", kServer), 1);
  run("ping 127.0.0.5");
  int ping;
  // This read is the risky step, since it copies the slot's info into the server entry. Info left
  // from the last user would rename the entry to "first", and a blank copy would wipe its name.
  EXPECT_EQ(SlotAddress(0, &ping), kServer);
  EXPECT_STREQ(cls.localServers[0].hostName, "second");  // not "first", nor wiped
  EXPECT_EQ(cls.localServers[0].ping, 0);
  char info[MAX_INFO_STRING];
  CL_GetPingInfo(0, info, sizeof(info));
  EXPECT_STREQ(info, "");
}

TEST_F(BrowserTest, VisiblePingRefresh) {
  // Sources outside the known range return 0, as does a valid list with no servers, but the valid
  // one is still stored as the update source.
  EXPECT_EQ(CL_UpdateVisiblePings_f(-1), 0);
  EXPECT_EQ(CL_UpdateVisiblePings_f(4), 0);
  EXPECT_EQ(CL_UpdateVisiblePings_f(AS_MPLAYER), 0);
  EXPECT_EQ(cls.pingUpdateSource, AS_MPLAYER);

  for (int i = 1; i <= 4; i++) ASSERT_EQ(LAN_AddServer(AS_FAVORITES, "f", ("127.0.0." + std::to_string(i)).c_str()), 1);
  // Server 2 also gets ping -1 below, so only its being hidden keeps it out. With server 3 already
  // measured, just servers 0 and 1 are asked, which gives the queue count of 2.
  cls.favoriteServers[2].visible = 0;
  cls.favoriteServers[3].ping = 12;  // known already
  for (int i = 0; i < 3; i++) cls.favoriteServers[i].ping = -1;
  EXPECT_EQ(CL_UpdateVisiblePings_f(AS_FAVORITES), 1);
  EXPECT_EQ(cls.pingUpdateSource, AS_FAVORITES);
  EXPECT_EQ(CL_GetPingQueueCount(), 2);
  // Two requests went out, but sentTo() drops the whole record, whichever address it is asked
  // about. That is why the next check can expect nothing sent.
  EXPECT_EQ(sentTo("127.0.0.1:27960").size(), 1u);
  // Held by a slot already: not asked again.
  EXPECT_EQ(CL_UpdateVisiblePings_f(AS_FAVORITES), 1);
  EXPECT_TRUE(net.sent().empty());

  AdvanceClock(20);
  deliverOutOfBand("127.0.0.1:27960", InfoReply());
  EXPECT_EQ(CL_UpdateVisiblePings_f(AS_FAVORITES), 1);  // frees the answered slot
  EXPECT_EQ(CL_GetPingQueueCount(), 1);
  EXPECT_EQ(LAN_GetServerPing(AS_FAVORITES, 0), 20);
  AdvanceClock(800);
  // Still returns 1, because this call had a slot to release. Only the next one finds nothing
  // waiting and returns 0; the silent server stays at 0 and is not asked again.
  EXPECT_EQ(CL_UpdateVisiblePings_f(AS_FAVORITES), 1);  // the silent one timed out
  EXPECT_EQ(CL_GetPingQueueCount(), 0);
  EXPECT_EQ(LAN_GetServerPing(AS_FAVORITES, 1), 0);
  EXPECT_EQ(CL_UpdateVisiblePings_f(AS_FAVORITES), 0);
  EXPECT_TRUE(net.sent().empty());
}

TEST_F(BrowserTest, RefreshStopsWhenEverySlotIsTaken) {
  // The list must be longer than MAX_PINGREQUESTS, so that servers are left over once every slot
  // is taken.
  for (int i = 0; i < 40; i++) ASSERT_EQ(LAN_AddServer(AS_LOCAL, "l", ("127.0.4." + std::to_string(i)).c_str()), 1);
  LAN_ResetPings(AS_LOCAL);
  EXPECT_EQ(CL_UpdateVisiblePings_f(AS_LOCAL), 1);
  EXPECT_EQ(CL_GetPingQueueCount(), MAX_PINGREQUESTS);
  EXPECT_EQ(net.sent().size(), static_cast<size_t>(MAX_PINGREQUESTS));
  net.clear();
  // The result is 1 though nothing is sent: it tells the caller that pings are still pending and
  // that it should call again.
  EXPECT_EQ(CL_UpdateVisiblePings_f(AS_LOCAL), 1);  // nothing free: no walk
  EXPECT_TRUE(net.sent().empty());
}

// ---------------------------------------------------------------------------------------------
// Server status

std::string StatusReply(const std::string &info, const std::vector<std::string> &players) {
  std::string s = "statusResponse\n" + info + "\n";
  for (const std::string &p : players) s += p + "\n";
  return s;
}

TEST_F(BrowserTest, StatusQueryForTheMenuModule) {
  char buf[BIG_INFO_STRING];
  // The status slots are global, so queries left by earlier tests are released before the first
  // one here.
  CL_ServerStatus(nullptr, nullptr, 0);  // every slot free
  EXPECT_EQ(CL_ServerStatus(kServer, buf, sizeof(buf)), 0);
  EXPECT_EQ(sentTo(kServer), (std::vector<std::string>{"getstatus"}));
  // Pending: asked again only once the resend time has passed.
  AdvanceClock(750);
  EXPECT_EQ(CL_ServerStatus(kServer, buf, sizeof(buf)), 0);
  EXPECT_TRUE(net.sent().empty());
  AdvanceClock(1);
  EXPECT_EQ(CL_ServerStatus(kServer, buf, sizeof(buf)), 0);
  EXPECT_EQ(sentTo(kServer), (std::vector<std::string>{"getstatus"}));

  // Replies from elsewhere are ignored.
  deliverOutOfBand("127.0.0.9:27960", StatusReply("\\sv_hostname\\other", {}));
  EXPECT_EQ(CL_ServerStatus(kServer, buf, sizeof(buf)), 0);
  const std::string printed =
      deliverPrinted(kServer, StatusReply("\\sv_hostname\\x\\mapname\\arena1", {"5 40 \"a\"", "-1 999 \"b c\""}));
  EXPECT_EQ(printed.find("Server settings:"), std::string::npos) << printed;  // the menu asked: no print
  EXPECT_EQ(CL_ServerStatus(kServer, buf, sizeof(buf)), 1);
  // Line ends become backslashes, and one more backslash separates the settings from the players,
  // hence the double one after arena1.
  EXPECT_STREQ(buf, "\\sv_hostname\\x\\mapname\\arena1\\\\5 40 \"a\"\\-1 999 \"b c\"\\");
  // A finished reply can be read again. Eight bytes hold seven characters and the terminator.
  EXPECT_EQ(CL_ServerStatus(kServer, buf, 8), 1);
  EXPECT_STREQ(buf, "\\sv_hos");

  // Another server takes a retrieved slot; a null buffer lets the query go.
  EXPECT_EQ(CL_ServerStatus("127.0.0.8", buf, sizeof(buf)), 0);
  EXPECT_EQ(sentTo("127.0.0.8:27960"), (std::vector<std::string>{"getstatus"}));
  EXPECT_EQ(CL_ServerStatus("127.0.0.8", nullptr, 0), 0);
  // The port is beyond 65535, so the call returns 0 and sends nothing, and no packet came from
  // letting the query go either.
  EXPECT_EQ(CL_ServerStatus("127.0.0.1:99999", buf, sizeof(buf)), 0);
  EXPECT_TRUE(net.sent().empty());
}

TEST_F(BrowserTest, StatusReplyStopsAtItsSize) {
  CL_ServerStatus(nullptr, nullptr, 0);
  char buf[BIG_INFO_STRING];
  CL_ServerStatus(kServer, buf, sizeof(buf));
  // Each line has 5 + 900 + 1 = 906 characters, so twelve make 10872, more than BIG_INFO_STRING
  // holds. The result must fill the buffer up to its terminator and no further.
  std::vector<std::string> players(12, "1 2 \"" + std::string(900, 'p') + "\"");
  deliverOutOfBand(kServer, StatusReply("\\a\\b", players));
  ASSERT_EQ(CL_ServerStatus(kServer, buf, sizeof(buf)), 1);
  EXPECT_EQ(strlen(buf), static_cast<size_t>(BIG_INFO_STRING - 1));
}

TEST_F(BrowserTest, ServerStatusCommandPrintsTheReply) {
  CL_ServerStatus(nullptr, nullptr, 0);
  run("serverstatus 127.0.0.5");
  EXPECT_EQ(sentTo(kServer), (std::vector<std::string>{"getstatus"}));
  const std::string printed =
      deliverPrinted(kServer, StatusReply("\\sv_hostname\\x\\mapname\\arena1", {"5 40 \"a\"", "7"}));
  // Keys are padded to 24 columns and players numbered from 0 by their order in the reply. The
  // second player line is just "7", so its ping falls back to 0 and its name to unknown.
  const std::string expected = std::string("Server settings:\n") + "sv_hostname             x\n" +
                               "mapname                 arena1\n" + "\nPlayers:\n" + "num: score: ping: name:\n" +
                               "0    5      40    \"a\"\n" + "1    7      0     unknown\n";
  EXPECT_NE(printed.find(expected), std::string::npos) << printed;
  // Printed replies are retrieved at once: the slot is free for another server.
  run("serverstatus 127.0.0.8");
  EXPECT_EQ(cl_serverStatusList[0].address.ip[3], 8);

  const std::string usage = "Not connected to a server.\nusage: serverstatus [-4|-6] server\n";
  EXPECT_NE(run("serverstatus").find(usage), std::string::npos);
  EXPECT_NE(run("serverstatus -4 a b").find(usage), std::string::npos);
}

TEST_F(BrowserTest, ServerStatusOfTheCurrentServer) {
  connectTo("127.0.0.5:27960");
  clc.state = CONN_ACTIVE;
  // Without an argument the query goes to the connected server. During demo playback there is none
  // to ask, so the same command reports not connected.
  run("serverstatus");
  EXPECT_EQ(sentTo(kServer), (std::vector<std::string>{"getstatus"}));
  clc.demoplaying = 1;
  EXPECT_NE(run("serverstatus").find("Not connected to a server.\n"), std::string::npos);
  clc.demoplaying = 0;
}

// ---------------------------------------------------------------------------------------------
// Message of the day

TEST_F(BrowserTest, MessageOfTheDay) {
  // A numeric address needs no name lookup, and the port 27951 is filled in by the request.
  cl_updateServerName = "127.0.0.1";
  Cvar_Set("version", "vdl test");
  X_strncpyz(cls.glconfig.renderer_string, "soft", sizeof(cls.glconfig.renderer_string));
  // Must exist before the request, since the address is resolved and printed inside that call.
  fixtures::PrintCapture capture;
  CL_RequestMotd();
  const std::string printed = capture.text();
  EXPECT_NE(printed.find("Resolving 127.0.0.1\n127.0.0.1 resolved to 127.0.0.1:27951\n"), std::string::npos)
      << printed;
  const std::vector<std::string> sent = sentTo("127.0.0.1:27951");
  ASSERT_EQ(sent.size(), 1u);
  // The test does not choose the challenge, so it copies the one just generated to build both the
  // genuine and the forged replies.
  const std::string challenge = cls.updateChallenge;
  ASSERT_FALSE(challenge.empty());
  EXPECT_EQ(sent[0], "getmotd \"\\version\\" + std::string(Cvar_VariableString("version")) +
                         "\\renderer\\soft\\challenge\\" + challenge + "\"\n");

  const std::string good = "motd \"\\challenge\\" + challenge + "\\motd\\hello\"";
  // A reply needs both the right sender and the right challenge. This one has only the challenge
  // and the next only the sender, so both must leave the info string and the cvar empty.
  deliverOutOfBand("127.0.0.2:27951", good);  // not the update server
  deliverOutOfBand("127.0.0.1:27951", "motd \"\\challenge\\1" + challenge + "\\motd\\forged\"");
  EXPECT_STREQ(CL_UpdateInfoString(), "");
  EXPECT_STREQ(Cvar_VariableString("cl_motdString"), "");
  deliverOutOfBand("127.0.0.1:27951", good);
  EXPECT_EQ(std::string(CL_UpdateInfoString()), "\\challenge\\" + challenge + "\\motd\\hello");
  EXPECT_STREQ(Cvar_VariableString("cl_motdString"), "hello");
  CL_ClearUpdateInfo();
  EXPECT_STREQ(CL_UpdateInfoString(), "");

  // "connect" asks for it while cl_motd is set.
  Cvar_Set("cl_motd", "1");
  run("connect 127.0.0.5");
  EXPECT_EQ(sentTo("127.0.0.1:27951").size(), 1u);
  Cvar_Set("cl_motd", "0");
}

}  // namespace
