// The server browser's lists: master queries and replies, the local scan, the menu module's
// list operations and the cache file.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/cmd.h"
#include "core/cvar.h"
#include "tests/client/browser_env.h"
#include "tests/fixtures/console.h"

namespace {

using cltest::BrowserTest;
using cltest::EntryText;
using cltest::LoopEntries;
using cltest::LoopEntry;
using cltest::MasterReply;

const char kMaster[] = "127.0.0.1:27950";

struct QueryCase {
  const char *name;
  const char *gameName;
  const char *master;    // sv_master1
  const char *command;
  const char *sentTo;
  const char *text;
};

class MasterQuery : public BrowserTest, public ::testing::WithParamInterface<QueryCase> {};

TEST_P(MasterQuery, SendsTheQueryToTheResolvedMaster) {
  const QueryCase &c = GetParam();
  Cvar_Set("com_gamename", c.gameName);
  Cvar_Set("sv_master1", c.master);
  const std::string printed = run(c.command);
  EXPECT_NE(printed.find(std::string("Requesting servers from ") + c.master + " (" + c.sentTo + ")...\n"),
            std::string::npos)
      << printed;
  EXPECT_EQ(sentTo(c.sentTo), (std::vector<std::string>{c.text}));
  // -1 means that a query is out and no reply has come yet. It differs from 0, an empty list, and
  // the first accepted reply starts its count from nothing.
  EXPECT_EQ(cls.numglobalservers, -1);
  EXPECT_EQ(cls.pingUpdateSource, AS_GLOBAL);
}

// The game's own name is left out of the query, compared without regard to case, and any other
// name goes before the protocol number. Keywords follow the protocol as they were typed.
const QueryCase kQueries[] = {
    {"OwnGame", "Xarvon3Arena", "127.0.0.1", "globalservers 1 71", "127.0.0.1:27950", "getservers 71"},
    {"OwnGameAnyCase", "xarvon3arena", "127.0.0.1", "globalservers 1 71 full empty", "127.0.0.1:27950",
     "getservers 71 full empty"},
    {"OtherGame", "Other", "127.0.0.1:27000", "globalservers 1 68 full", "127.0.0.1:27000", "getservers Other 68 full"},
};
INSTANTIATE_TEST_SUITE_P(Forms, MasterQuery, ::testing::ValuesIn(kQueries),
                         [](const auto &info) { return std::string(info.param.name); });

// Missing words and numbers outside 0 to 5 give the usage text. 0 and 2 are well formed and fail
// later, because no master is configured, with one message for the whole set and another for a
// single master.
TEST_F(BrowserTest, GlobalServersCommandErrors) {
  const std::string usage = "usage: globalservers <master# 0-5> <protocol> [keywords]\n";
  EXPECT_NE(run("globalservers").find(usage), std::string::npos);
  EXPECT_NE(run("globalservers 1").find(usage), std::string::npos);
  EXPECT_NE(run("globalservers 6 71").find(usage), std::string::npos);
  EXPECT_NE(run("globalservers -1 71").find(usage), std::string::npos);
  EXPECT_NE(run("globalservers 0 71").find("CL_GlobalServers_f: Error: No master server addresses.\n"),
            std::string::npos);
  EXPECT_NE(run("globalservers 2 71").find("CL_GlobalServers_f: Error: No master server address given.\n"),
            std::string::npos);
  EXPECT_TRUE(net.sent().empty());
}

TEST_F(BrowserTest, MasterZeroAsksEveryConfiguredMaster) {
  Cvar_Set("sv_master1", "127.0.0.1:27001");
  Cvar_Set("sv_master3", "127.0.0.3:27003");
  run("globalservers 0 71 full");
  EXPECT_EQ(sentTo("127.0.0.1:27001"), (std::vector<std::string>{"getservers 71 full"}));
  run("globalservers 0 71 full");  // forgets the sends of master 1
  EXPECT_EQ(sentTo("127.0.0.3:27003"), (std::vector<std::string>{"getservers 71 full"}));
}

// The packet carries 300 entries but parsing stops after 256, so addresses 257 to 300 are not
// taken. Entries are numbered from 1 and list slots from 0, which is why slot 255 holds
// LoopEntry(256).
TEST_F(BrowserTest, ReplyParsesAtMost256EntriesAPacket) {
  queryMaster(kMaster);
  const std::string printed = deliverPrinted(kMaster, MasterReply(LoopEntries(1, 300)));
  EXPECT_NE(printed.find("CL_ServersResponsePacket from 127.0.0.1:27950\n"), std::string::npos) << printed;
  EXPECT_NE(printed.find("256 servers parsed (total 256)\n"), std::string::npos) << printed;
  ASSERT_EQ(LAN_GetServerCount(AS_GLOBAL), 256);
  EXPECT_EQ(LAN_GetServerCount(AS_MPLAYER), 256);
  char text[64];
  LAN_GetServerAddressString(AS_GLOBAL, 255, text, sizeof(text));
  EXPECT_EQ(text, EntryText(LoopEntry(256)));
  // A fresh entry has ping -1, not yet measured; 0 stands for an entry that was asked and did not
  // answer.
  EXPECT_EQ(LAN_GetServerPing(AS_GLOBAL, 255), -1);
}

// The first packet gives 1 to 5, with the second 2 dropped. The next brings 3 to 7, of which 6 and
// 7 are new: 5 + 2 = 7.
TEST_F(BrowserTest, RepliesAddEachAddressOnce) {
  queryMaster(kMaster);
  std::vector<cltest::MasterEntry> entries = LoopEntries(1, 5);
  entries.push_back(LoopEntry(2));  // twice within a packet too
  deliverOutOfBand(kMaster, MasterReply(entries));
  deliverOutOfBand(kMaster, MasterReply(LoopEntries(3, 5)));
  EXPECT_EQ(LAN_GetServerCount(AS_GLOBAL), 7);
  // The same server on another port is another server.
  deliverOutOfBand(kMaster, MasterReply({LoopEntry(1, 27961)}));
  EXPECT_EQ(LAN_GetServerCount(AS_GLOBAL), 8);
}

// An entry is a backslash, four address bytes and two port bytes. More than six bytes must follow
// the backslash because the parser also looks at the byte behind the port. The `false` passed to
// MasterReply leaves off the reply's ending, so that the test can put its own bytes there.
TEST_F(BrowserTest, EntryNeedsMoreThanSixBytesAfterItsBackslash) {
  queryMaster(kMaster);
  std::string reply = MasterReply(LoopEntries(1, 2), false);
  reply += '\\';
  reply.append("\x7f\x00\x00\x09\x6d\x38", 6);  // a whole entry, but nothing after it
  const std::string printed = deliverPrinted(kMaster, reply);
  EXPECT_NE(printed.find("2 servers parsed (total 2)\n"), std::string::npos) << printed;
  // Bytes after an entry that are no lead byte end the packet.
  deliverOutOfBand(kMaster, MasterReply({LoopEntry(7)}, false) + "xx" + MasterReply({LoopEntry(8)}).substr(18));
  // Entry 7 is dropped as well as 8: the byte behind its port is an "x" and not a lead byte, so
  // parsing stops before 7 is counted. The substr(18) calls cut off the 18 characters of
  // "getserversResponse" and keep the text from the first backslash on.
  EXPECT_EQ(LAN_GetServerCount(AS_GLOBAL), 2);
  // Text before the first backslash is skipped.
  deliverOutOfBand(kMaster, "getserversResponse junk" + MasterReply({LoopEntry(9)}).substr(18));
  EXPECT_EQ(LAN_GetServerCount(AS_GLOBAL), 3);
}

TEST_F(BrowserTest, RepliesComeOnlyFromAPendingMaster) {
  // Nobody was asked.
  deliverOutOfBand(kMaster, MasterReply(LoopEntries(1, 3)));
  EXPECT_EQ(LAN_GetServerCount(AS_GLOBAL), 0);
  queryMaster(kMaster);
  // Another address, or the master's address on another port.
  for (const char *from : {"127.0.0.2:27950", "127.0.0.1:27951"}) {
    const std::string printed = deliverPrinted(from, MasterReply(LoopEntries(1, 3)));
    EXPECT_EQ(printed.find("CL_ServersResponsePacket from"), std::string::npos) << printed;
    // The count stays at -1, so a stranger's reply neither adds entries nor ends the wait for the
    // real master, whose reply must still be taken below.
    EXPECT_EQ(cls.numglobalservers, -1) << from;
  }
  deliverOutOfBand(kMaster, MasterReply(LoopEntries(1, 3)));
  EXPECT_EQ(LAN_GetServerCount(AS_GLOBAL), 3);
  // Long after the query the master is no longer waited for.
  frames(10100);
  deliverOutOfBand(kMaster, MasterReply(LoopEntries(10, 3)));
  // Entries 10 to 12 are new addresses, so a late reply that got through would make the count 6.
  EXPECT_EQ(LAN_GetServerCount(AS_GLOBAL), 3);
  // A new query opens it again; a reply to the first count resets the overflow list.
  queryMaster(kMaster);
  deliverOutOfBand(kMaster, MasterReply(LoopEntries(10, 3)));
  // Again 3 and not 6, because the new query put the count back to -1 and the reply filled the
  // list from its start.
  EXPECT_EQ(LAN_GetServerCount(AS_GLOBAL), 3);
}

TEST_F(BrowserTest, ExtendedReplyCarriesIPv6Entries) {
  queryMaster(kMaster);
  std::string reply = "getserversExtResponse/";
  const std::string ip6("\x20\x01\x0d\xb8\0\0\0\0\0\0\0\0\0\0\0\x01", 16);
  // A slash leads an IPv6 entry: 16 address bytes and two port bytes, high byte first. The
  // backslash of the IPv4 entry appended next also serves as the lead byte that must follow.
  reply += ip6 + "\x6d\x38";
  reply += MasterReply({LoopEntry(5)}).substr(18);
  deliverOutOfBand(kMaster, reply);
  ASSERT_EQ(LAN_GetServerCount(AS_GLOBAL), 2);
  EXPECT_EQ(cls.globalServers[0].adr.type, ADDR_IP6);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(cls.globalServers[0].adr.ip6), 16), ip6);
  EXPECT_EQ(BigShort(cls.globalServers[0].adr.port), 27960);
  EXPECT_EQ(cls.globalServers[1].adr.type, ADDR_IP);
  // A plain reply reads no IPv6 entries: it starts at the first backslash.
  deliverOutOfBand(kMaster, "getserversResponse/" + ip6 + "\x6d\x38" + MasterReply({LoopEntry(6)}).substr(18));
  // Only address 6 is added, 2 + 1 = 3. Skipping to the first backslash works here because none of
  // the IPv6 bytes is 0x5c, the code of a backslash.
  ASSERT_EQ(LAN_GetServerCount(AS_GLOBAL), 3);
  EXPECT_EQ(cls.globalServers[2].adr.type, ADDR_IP);
  EXPECT_EQ(cls.globalServers[2].adr.ip[3], 6);
}

TEST_F(BrowserTest, FullListSendsNewAddressesToTheOverflowList) {
  queryMaster(kMaster);
  for (int p = 0; p < 16; p++) deliverOutOfBand(kMaster, MasterReply(LoopEntries(1 + 256 * p, 256)));
  ASSERT_EQ(LAN_GetServerCount(AS_GLOBAL), MAX_GLOBAL_SERVERS);
  std::vector<cltest::MasterEntry> more = LoopEntries(5000, 20);
  more.push_back(LoopEntry(1));      // listed already
  more.push_back(LoopEntry(5000));   // waiting already
  const std::string printed = deliverPrinted(kMaster, MasterReply(more));
  // The parsed number counts each entry of the packet, duplicates included: 20 + 2 = 22. The total
  // adds the waiting addresses to the list: 4096 + 20 = 4116.
  EXPECT_NE(printed.find("22 servers parsed (total 4116)\n"), std::string::npos) << printed;
  EXPECT_EQ(cls.numGlobalServerAddresses, 20);

  // Entries that did not answer make room for waiting addresses on the next refresh.
  LAN_MarkServerVisible(AS_GLOBAL, -1, true);
  // Ping 0 marks these three slots as asked but silent. The other entries are still at -1 and keep
  // their addresses.
  for (int i = 0; i < 3; i++) cls.globalServers[i].ping = 0;
  EXPECT_EQ(CL_UpdateVisiblePings_f(AS_GLOBAL), 1);
  EXPECT_EQ(cls.numGlobalServerAddresses, 17);
  char text[64];
  for (int i = 0; i < 3; i++) {
    LAN_GetServerAddressString(AS_GLOBAL, i, text, sizeof(text));
    // Waiting addresses are taken from the end of their list: slot 0 gets 5019, slot 1 gets 5018
    // and slot 2 gets 5017. Each starts at ping -1 and is visible like the entry it replaced.
    EXPECT_EQ(text, EntryText(LoopEntry(5019 - i)));
    EXPECT_EQ(LAN_GetServerPing(AS_GLOBAL, i), -1);
    EXPECT_EQ(LAN_ServerIsVisible(AS_GLOBAL, i), 1);
  }
  // The rest of the walk filled every ping slot.
  EXPECT_EQ(CL_GetPingQueueCount(), MAX_PINGREQUESTS);
}

// The old entry in slot 1 shows what a scan clears: the count, ping and address go back to zero,
// but the visible mark survives. The ping source moves to the local list.
TEST_F(BrowserTest, LocalScanBroadcastsToTheFourPortsTwice) {
  cls.numlocalservers = 3;
  cls.localServers[1].visible = 1;
  cls.localServers[1].ping = 40;
  cls.localServers[1].adr = cltest::Address("127.0.0.3:27960");
  cls.pingUpdateSource = AS_GLOBAL;
  const std::string printed = run("localservers");
  EXPECT_NE(printed.find("Scanning for servers on the local network...\n"), std::string::npos);
  std::vector<std::string> sent;
  for (const fixtures::SentDatagram &d : net.sent()) sent.push_back(d.to + " " + d.bytes);
  std::vector<std::string> expected;
  for (int round = 0; round < 2; round++) {
    for (int port = 27960; port <= 27963; port++) {
      expected.push_back("255.255.255.255:" + std::to_string(port) + " \xff\xff\xff\xffgetinfo xxx");
    }
  }
  EXPECT_EQ(sent, expected);  // the IPv6 group has no socket in this build
  EXPECT_EQ(LAN_GetServerCount(AS_LOCAL), 0);
  EXPECT_EQ(cls.pingUpdateSource, AS_LOCAL);
  EXPECT_EQ(cls.localServers[1].visible, 1);
  EXPECT_EQ(cls.localServers[1].ping, 0);
  EXPECT_EQ(cls.localServers[1].adr.port, 0);
}

// ---------------------------------------------------------------------------------------------
// List operations

TEST_F(BrowserTest, MarkVisibleWithIndexMinusOneChangesEverySlot) {
  cls.numglobalservers = 2;
  LAN_MarkServerVisible(AS_MPLAYER, -1, true);
  int visible = 0;
  for (const serverEntry_t &s : cls.globalServers) visible += s.visible;
  EXPECT_EQ(visible, MAX_GLOBAL_SERVERS);
  // Slot 127 is the last of the 128 favourites. Index 128, index -2 and list number 4 must change
  // nothing; -1 is the index that stands for the whole table.
  LAN_MarkServerVisible(AS_FAVORITES, 127, true);
  LAN_MarkServerVisible(AS_FAVORITES, 128, true);   // out of range: nothing
  LAN_MarkServerVisible(AS_FAVORITES, -2, true);
  LAN_MarkServerVisible(4, -1, true);
  EXPECT_EQ(LAN_ServerIsVisible(AS_FAVORITES, 127), 1);
  EXPECT_EQ(LAN_ServerIsVisible(AS_FAVORITES, 126), 0);
  EXPECT_EQ(LAN_ServerIsVisible(AS_FAVORITES, 128), 0);
  LAN_ResetPings(AS_LOCAL);
  for (const serverEntry_t &s : cls.localServers) EXPECT_EQ(s.ping, -1);
}

// LAN_AddServer answers 1 for an added entry, 0 for an address already listed, even under another
// name, and -1 when it refuses: an unknown list, a bad address or a full list.
TEST_F(BrowserTest, AddAndRemoveServers) {
  EXPECT_EQ(LAN_AddServer(4, "x", "127.0.0.1"), -1);
  EXPECT_EQ(LAN_AddServer(AS_FAVORITES, "first", "127.0.0.1:27961"), 1);
  EXPECT_EQ(LAN_AddServer(AS_FAVORITES, "again", "127.0.0.1:27961"), 0);
  EXPECT_EQ(LAN_AddServer(AS_FAVORITES, "second", "127.0.0.2"), 1);
  EXPECT_EQ(LAN_AddServer(AS_FAVORITES, "third", "127.0.0.3"), 1);
  EXPECT_EQ(LAN_AddServer(AS_FAVORITES, "bad", "127.0.0.1:99999"), -1);
  ASSERT_EQ(LAN_GetServerCount(AS_FAVORITES), 3);
  EXPECT_STREQ(cls.favoriteServers[1].hostName, "second");
  EXPECT_EQ(cls.favoriteServers[1].visible, 1);
  LAN_RemoveServer(AS_FAVORITES, "127.0.0.2:27960");
  ASSERT_EQ(LAN_GetServerCount(AS_FAVORITES), 2);
  EXPECT_STREQ(cls.favoriteServers[1].hostName, "third");
  LAN_RemoveServer(AS_FAVORITES, "127.0.0.9");
  EXPECT_EQ(LAN_GetServerCount(AS_FAVORITES), 2);

  // While a master query waits the global list is empty, not at -1.
  cls.numglobalservers = -1;
  EXPECT_EQ(LAN_AddServer(AS_GLOBAL, "g", "127.0.0.4"), 1);
  EXPECT_EQ(LAN_GetServerCount(AS_GLOBAL), 1);
  cls.numlocalservers = MAX_OTHER_SERVERS;
  EXPECT_EQ(LAN_AddServer(AS_LOCAL, "full", "127.0.0.5"), -1);
}

TEST_F(BrowserTest, EntryInfoStringInItsOrder) {
  ASSERT_EQ(LAN_AddServer(AS_LOCAL, "Host", "127.0.0.7:27965"), 1);
  serverEntry_t &s = cls.localServers[0];
  X_strncpyz(s.mapName, "arena1", sizeof(s.mapName));
  s.clients = 3;
  s.maxClients = 8;
  s.ping = 45;
  s.gameType = 4;
  s.netType = 1;
  s.g_needpass = 1;
  char info[MAX_INFO_STRING];
  LAN_GetServerInfo(AS_LOCAL, 0, info, sizeof(info));
  EXPECT_STREQ(info,
               "\\hostname\\Host\\mapname\\arena1\\clients\\3\\sv_maxclients\\8\\ping\\45\\minping\\0\\maxping\\0"
               "\\game\\\\gametype\\4\\nettype\\1\\addr\\127.0.0.7:27965\\punkbuster\\0\\g_needpass\\1"
               "\\g_humanplayers\\0");
  // Ten bytes hold nine characters and the end mark, which is just "\hostname": the text is cut at
  // the buffer's end without regard to whole pairs.
  LAN_GetServerInfo(AS_LOCAL, 0, info, 10);
  EXPECT_STREQ(info, "\\hostname");
  LAN_GetServerInfo(AS_LOCAL, 128, info, sizeof(info));
  EXPECT_STREQ(info, "");
  LAN_GetServerAddressString(AS_LOCAL, 0, info, sizeof(info));
  EXPECT_STREQ(info, "127.0.0.7:27965");
  LAN_GetServerAddressString(5, 0, info, sizeof(info));
  EXPECT_STREQ(info, "");
  EXPECT_EQ(LAN_GetServerPing(AS_LOCAL, -1), -1);
  EXPECT_EQ(LAN_GetServerCount(7), 0);
}

// The two entries are chosen so that the keys tell them apart: names equal but for case give 0,
// "Zone" sorts after "arena", and with 4 clients each the smaller maximum, 8 against 16, comes
// first. Game type 1 is below 3, and ping 90 is above 20.
TEST_F(BrowserTest, CompareEntries) {
  auto set = [](int i, const char *host, const char *map, int clients, int maxClients, int type, int ping) {
    serverEntry_t &s = cls.globalServers[i];
    X_strncpyz(s.hostName, host, sizeof(s.hostName));
    X_strncpyz(s.mapName, map, sizeof(s.mapName));
    s.clients = clients;
    s.maxClients = maxClients;
    s.gameType = type;
    s.ping = ping;
  };
  set(0, "alpha", "Zone", 4, 8, 1, 90);
  set(4095, "ALPHA", "arena", 4, 16, 3, 20);
  // A `dir` other than 0 turns the result round, so 7 works like 1. Key 5 is unknown and compares
  // as equal.
  struct Case {
    int key, dir, expected;
  } cases[] = {
      {0, 0, 0}, {1, 0, 1}, {1, 1, -1}, {2, 0, -1}, {2, 1, 1}, {3, 0, -1}, {4, 0, 1}, {4, 7, -1}, {5, 0, 0},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(LAN_CompareServers(AS_GLOBAL, c.key, c.dir, 0, 4095), c.expected) << c.key << " " << c.dir;
  }
  EXPECT_EQ(LAN_CompareServers(AS_GLOBAL, 4, 0, 0, 4096), 0);
  EXPECT_EQ(LAN_CompareServers(9, 4, 0, 0, 1), 0);
}

// ---------------------------------------------------------------------------------------------
// The cache file

std::string CachePath(const fixtures::GameTree &tree) { return tree.root(fixtures::Root::Home) + "/servercache.dat"; }

TEST_F(BrowserTest, CacheRoundTrip) {
  queryMaster(kMaster);
  deliverOutOfBand(kMaster, MasterReply(LoopEntries(1, 40)));
  cls.globalServers[7].ping = 77;
  X_strncpyz(cls.globalServers[7].hostName, "seven", sizeof(cls.globalServers[7].hostName));
  ASSERT_EQ(LAN_AddServer(AS_FAVORITES, "fav", "127.0.0.200:27000"), 1);
  cls.numGlobalServerAddresses = 5;
  LAN_SaveServersToCache();
  // Three 32-bit numbers make up the 12 bytes. The rest is both tables in full, 4096 + 128 = 4224
  // entries of 172 bytes, whatever the counts are, so a change of the entry's layout or of a
  // table's size shows here.
  ASSERT_EQ(std::filesystem::file_size(CachePath(tree)), 12u + 726528u);

  auto saved = std::make_unique<clStatic_t>(cls);
  memset(cls.globalServers, 0, sizeof(cls.globalServers));
  memset(cls.favoriteServers, 0, sizeof(cls.favoriteServers));
  cls.numglobalservers = cls.numfavoriteservers = 0;
  LAN_LoadCachedServers();
  EXPECT_EQ(LAN_GetServerCount(AS_GLOBAL), 40);
  EXPECT_EQ(LAN_GetServerCount(AS_FAVORITES), 1);
  EXPECT_EQ(cls.numGlobalServerAddresses, 0);
  EXPECT_EQ(memcmp(cls.globalServers, saved->globalServers, sizeof(cls.globalServers)), 0);
  EXPECT_EQ(memcmp(cls.favoriteServers, saved->favoriteServers, sizeof(cls.favoriteServers)), 0);

  // No file: empty lists.
  std::filesystem::remove(CachePath(tree));
  LAN_LoadCachedServers();
  EXPECT_EQ(LAN_GetServerCount(AS_GLOBAL), 0);
  EXPECT_EQ(LAN_GetServerCount(AS_FAVORITES), 0);
}

std::string Int32(int32_t v) { return std::string(reinterpret_cast<const char *>(&v), 4); }

// The order is global count, favourites count, table size, tables. The size is written as given
// and does not follow the real length of the tables, so a test can make the two disagree. `first`
// goes into slot 0 of the global table.
std::string CacheFile(int32_t global, int32_t favorites, int32_t size, const serverEntry_t *first = nullptr) {
  std::string tables(726528, '\0');
  if (first) memcpy(tables.data(), first, sizeof(*first));
  return Int32(global) + Int32(favorites) + Int32(size) + tables;
}

struct CacheCase {
  const char *name;
  std::string contents;
  const char *why;  // "" when accepted
  int global, favorites;
};

TEST_F(BrowserTest, CacheRefusals) {
  serverEntry_t badType{};
  badType.adr.type = static_cast<netadrtype_t>(99);
  serverEntry_t longName{};
  // The fields are filled to the last byte with no end mark, so a load that took them as they are
  // would leave texts running on into the next field.
  memset(longName.hostName, 'A', sizeof(longName.hostName));
  memset(longName.mapName, 'B', sizeof(longName.mapName));
  memset(longName.game, 'C', sizeof(longName.game));
  // Counts are tried on both sides of their limits: 4096 and 128 are accepted, 4097 and 129
  // refused. A global count of -1, a query still waiting, loads as 0, while -2 is refused. "full"
  // has to stay last, as the checks after the loop read its slot 0.
  const CacheCase cases[] = {
      {"sizeZero", CacheFile(3, 1, 0), "wrong table size", 0, 0},
      {"globalTooMany", CacheFile(4097, 0, 726528), "global count out of range", 0, 0},
      {"globalNegative", CacheFile(-2, 0, 726528), "global count out of range", 0, 0},
      {"favouritesTooMany", CacheFile(0, 129, 726528), "favourites count out of range", 0, 0},
      {"shortTables", CacheFile(1, 1, 726528).substr(0, 1000), "short tables", 0, 0},
      {"shortHeader", Int32(1), "short header", 0, 0},
      {"badAddressType", CacheFile(1, 0, 726528, &badType), "bad address type", 0, 0},
      {"waitingList", CacheFile(-1, 2, 726528), "", 0, 2},
      {"full", CacheFile(4096, 128, 726528, &longName), "", 4096, 128},
  };
  for (const CacheCase &c : cases) {
    SCOPED_TRACE(c.name);
    cls.numglobalservers = cls.numfavoriteservers = cls.numGlobalServerAddresses = 9;
    {
      // The inner block closes the stream, and so writes out its buffer, before the load opens the
      // file.
      std::ofstream out(CachePath(tree), std::ios::binary);
      out << c.contents;
    }
    fixtures::PrintCapture capture;
    LAN_LoadCachedServers();
    const std::string printed = capture.text();
    if (*c.why) {
      EXPECT_NE(printed.find(std::string("servercache.dat refused: ") + c.why), std::string::npos) << printed;
    } else {
      EXPECT_EQ(printed.find("refused"), std::string::npos) << printed;
    }
    EXPECT_EQ(cls.numglobalservers, c.global);
    EXPECT_EQ(cls.numfavoriteservers, c.favorites);
    EXPECT_EQ(cls.numGlobalServerAddresses, 0);
  }
  // The texts read from the last file end inside their fields.
  EXPECT_EQ(strlen(cls.globalServers[0].hostName), 31u);
  EXPECT_EQ(strlen(cls.globalServers[0].mapName), 31u);
  EXPECT_EQ(strlen(cls.globalServers[0].game), 31u);
  char info[MAX_INFO_STRING];
  LAN_GetServerInfo(AS_GLOBAL, 0, info, sizeof(info));
  EXPECT_EQ(std::string(info).find("\\hostname\\" + std::string(31, 'A') + "\\mapname\\"), 0u) << info;
}

}  // namespace
