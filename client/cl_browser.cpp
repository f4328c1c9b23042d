// The server browser's lists: the local scan, master queries and their replies, the menu
// module's list operations and the server cache file.
#include "client/cl_browser.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <memory>

namespace {

// Keeps the local, global and favourite server lists in the shared cls state and gives indexed
// access to them. A master query marks its slot as pending and sets the global count to -1; the
// reply handler takes packets only from a pending slot, turns that -1 into 0 and appends new
// addresses, with the overflow going to a reserve array. Server details are filled in afterwards
// by address. The LAN functions pick a list by source number through CL_ServerList, and the cache
// functions save and reload the global and favourite lists whole.
constexpr int kMasterPort = 27950;
// Replies of a master are taken for this long after its query (cls.realtime milliseconds);
// a large list comes in a burst of packets.
constexpr int kMasterReplyWindowMs = 10000;
constexpr const char *kCacheFile = "servercache.dat";
constexpr int kCacheTables = static_cast<int>(sizeof(serverEntry_t)) * (MAX_GLOBAL_SERVERS + MAX_OTHER_SERVERS);
// The loader refuses a file whose stored table size differs, so a change to serverEntry_t or to a
// list length makes existing cache files useless. The assertion turns such a change into a build
// error first.
static_assert(kCacheTables == 726528, "servercache.dat table size");

const int kLocalPorts[] = {27960, 27961, 27962, 27963};

serverEntry_t *Entry(int source, int n) {
  int *count, max;
  serverEntry_t *list = CL_ServerList(source, &count, &max);
  // The limit is the list's capacity, not its current count, so a slot behind the last server
  // still yields an entry.
  if (!list || n < 0 || n >= max) return nullptr;
  return &list[n];
}

void CopyField(char *dest, const char *info, const char *key) {
  X_strncpyz(dest, Info_ValueForKey(info, key), MAX_NAME_LENGTH);
}

void SetServerInfo(serverEntry_t *server, const char *info, int ping) {
  // Without info only the ping changes and the details already held stay. Number fields whose text
  // is not a number become 0 through atoi.
  if (info) {
    server->clients = atoi(Info_ValueForKey(info, "clients"));
    CopyField(server->hostName, info, "hostname");
    CopyField(server->mapName, info, "mapname");
    server->maxClients = atoi(Info_ValueForKey(info, "sv_maxclients"));
    CopyField(server->game, info, "game");
    server->gameType = atoi(Info_ValueForKey(info, "gametype"));
    server->netType = atoi(Info_ValueForKey(info, "nettype"));
    server->minPing = atoi(Info_ValueForKey(info, "minping"));
    server->maxPing = atoi(Info_ValueForKey(info, "maxping"));
    server->punkbuster = atoi(Info_ValueForKey(info, "punkbuster"));
    server->g_humanplayers = atoi(Info_ValueForKey(info, "g_humanplayers"));
    server->g_needpass = atoi(Info_ValueForKey(info, "g_needpass"));
  }
  server->ping = ping;
}

// The master that sent a reply, when its query still waits: slot index, else -1.
int PendingMaster(const netadr_t &from) {
  for (int i = 0; i < MAX_MASTER_SERVERS; i++) {
    if (!cls.masterQueryPending[i]) continue;
    // Expired queries are cleared here, when a reply is checked, and not by a timer. An age of
    // exactly 10000 ms still counts as waiting.
    if (cls.realtime - cls.masterQueryTime[i] > kMasterReplyWindowMs) {
      cls.masterQueryPending[i] = 0;
      continue;
    }
    // A match leaves the slot pending, because the further packets of the same burst must pass
    // this test too.
    if (CL_SameServerAdr(from, cls.masterAddress[i])) return i;
  }
  return -1;
}

bool Listed(const netadr_t &adr, const netadr_t *list, int count) {
  for (int i = 0; i < count; i++) {
    if (CL_SameServerAdr(list[i], adr)) return true;
  }
  return false;
}

// The count is a parameter because the reply handler adds entries before it stores the new total
// in cls.
bool InGlobalList(const netadr_t &adr, int count) {
  for (int i = 0; i < count; i++) {
    if (CL_SameServerAdr(cls.globalServers[i].adr, adr)) return true;
  }
  return false;
}

// Reads the entries of a master reply from its first backslash (or slash when extended).
int ParseServerAddresses(const netadr_t &from, const msg_t *msg, bool extended, netadr_t *out) {
  const byte *p = msg->data;
  // A negative size is treated as an empty message.
  const byte *end = msg->data + (msg->cursize < 0 ? 0 : msg->cursize);
  while (p < end && *p != '\\' && !(extended && *p == '/')) p++;
  int count = 0;
  while (end - p >= 2 && count < MAX_SERVERSPERPACKET) {
    netadr_t adr{};
    if (*p == '\\') {
      p++;
      // Behind the lead byte come 4 address bytes, 2 port bytes and the next lead byte, 7 in all.
      // With only 6 left the entry is dropped, which also keeps the later look at the next lead
      // byte inside the message.
      if (end - p <= 6) break;  // address, port and the next lead byte
      adr.type = ADDR_IP;
      memcpy(adr.ip, p, 4);
      p += 4;
    } else if (extended && *p == '/') {
      p++;
      // The same rule for IPv6: 16 + 2 + 1 = 19 bytes are needed.
      if (end - p <= 18) break;
      adr.type = ADDR_IP6;
      memcpy(adr.ip6, p, 16);
      // An entry carries no scope, so the one of the answering master is used.
      adr.scopeId = from.scopeId;
      p += 16;
    } else {
      break;
    }
    // The port comes high byte first, as netadr_t holds it.
    memcpy(&adr.port, p, 2);
    p += 2;
    // An address counts only when another lead byte follows it. Otherwise the entries are out of
    // step and the rest is ignored, while those already taken are kept.
    if (*p != '\\' && *p != '/') break;
    out[count++] = adr;
  }
  return count;
}

// The master number starts at 1, as in the sv_master variables, while the cls arrays use master -
// 1. An empty or unresolvable address returns before cls is touched, so the current list survives.
void SendMasterQuery(int master, const char *protocol, int firstKeyword) {
  const char *text = Cvar_VariableString(va("sv_master%d", master));
  if (!*text) {
    Com_Printf("CL_GlobalServers_f: Error: No master server address given.\n");
    return;
  }
  char name[MAX_STRING_CHARS];
  X_strncpyz(name, text, sizeof(name));
  netadr_t to{};
  const int resolved = NET_StringToAdr(name, &to, ADDR_BAD);
  if (!resolved) {
    Com_Printf("CL_GlobalServers_f: Error: could not resolve address of master %s\n", name);
    return;
  }
  // Result 2 is the case in which the default port is filled in, stored high byte first as
  // netadr_t holds it.
  if (resolved == 2) to.port = BigShort(static_cast<uint16_t>(kMasterPort));
  Com_Printf("Requesting servers from %s (%s)...\n", name, NET_AdrToStringwPort(to));

  // The value -1 means that a query is out and no reply has come yet. The old entries stay in the
  // array, but the first accepted reply starts filling from slot 0.
  cls.numglobalservers = -1;
  cls.pingUpdateSource = AS_GLOBAL;
  // Recorded before the packet goes out and after the port is final, because PendingMaster
  // compares the sender's address and port with this one.
  cls.masterAddress[master - 1] = to;
  cls.masterQueryTime[master - 1] = cls.realtime;
  cls.masterQueryPending[master - 1] = 1;

  char command[1024];
  const char *game = Cvar_VariableString("com_gamename");
  if (to.type == ADDR_IP6) {
    if (Cvar_VariableIntegerValue("net_enabled") & 1) {
      Com_sprintf(command, sizeof(command), "getserversExt %s %s", game, protocol);
    } else {
      Com_sprintf(command, sizeof(command), "getserversExt %s %s ipv6", game, protocol);
    }
  } else if (!X_stricmp(game, "Xarvon3Arena")) {
    // For this one game name the request leaves the game out, so the protocol is its first
    // argument.
    Com_sprintf(command, sizeof(command), "getservers %s", protocol);
  } else {
    Com_sprintf(command, sizeof(command), "getservers %s %s", game, protocol);
  }
  // The remaining words of the console command are passed on as they are, each after a space.
  for (int i = firstKeyword; i < Cmd_Argc(); i++) {
    X_strcat(command, sizeof(command), " ");
    X_strcat(command, sizeof(command), Cmd_Argv(i));
  }
  // Sent through "%s" so that a percent sign in a keyword is not taken as a format.
  NET_OutOfBandPrint(NETSRC_SERVER, to, "%s", command);
}

// The cache file's contents as read, checked before any of it reaches the lists.
struct CacheImage {
  int32_t numGlobal;
  int32_t numFavorites;
  // The tables have the dimensions of the lists in cls, since each is read in one piece and later
  // copied by size.
  serverEntry_t global[MAX_GLOBAL_SERVERS];
  serverEntry_t favorites[MAX_OTHER_SERVERS];
};

// Also changes the entries: each text is ended at its last byte, so that later string functions
// stay inside the field. One bad type refuses the whole list.
bool EntriesSound(serverEntry_t *list, int count) {
  for (int i = 0; i < count; i++) {
    // An unknown address type would be fatal to send to.
    if (list[i].adr.type < ADDR_BAD || list[i].adr.type > ADDR_MULTICAST6) return false;
    list[i].hostName[sizeof(list[i].hostName) - 1] = 0;
    list[i].mapName[sizeof(list[i].mapName) - 1] = 0;
    list[i].game[sizeof(list[i].game) - 1] = 0;
  }
  return true;
}

// Why the file is refused, or null.
const char *ReadCache(fileHandle_t f, CacheImage *image) {
  int32_t size;
  // The order is that of LAN_SaveServersToCache: both counts, then the table size.
  if (FS_Read(&image->numGlobal, 4, f) != 4 || FS_Read(&image->numFavorites, 4, f) != 4 ||
      FS_Read(&size, 4, f) != 4) {
    return "short header";
  }
  if (size != kCacheTables) return "wrong table size";
  // A list saved while a master query waited holds nothing yet.
  if (image->numGlobal == -1) image->numGlobal = 0;
  if (image->numGlobal < 0 || image->numGlobal > MAX_GLOBAL_SERVERS) return "global count out of range";
  if (image->numFavorites < 0 || image->numFavorites > MAX_OTHER_SERVERS) return "favourites count out of range";
  // The tables have their full length in the file whatever the counts say, so a shorter read means
  // a damaged file.
  if (FS_Read(image->global, sizeof(image->global), f) != static_cast<int>(sizeof(image->global)) ||
      FS_Read(image->favorites, sizeof(image->favorites), f) != static_cast<int>(sizeof(image->favorites))) {
    return "short tables";
  }
  // Every slot is checked, not just the counted ones, because Entry hands out slots up to the
  // capacity.
  if (!EntriesSound(image->global, MAX_GLOBAL_SERVERS) || !EntriesSound(image->favorites, MAX_OTHER_SERVERS)) {
    return "bad address type";
  }
  return nullptr;
}

// Compares instead of subtracting, which could overflow for values far apart.
int Compare(int a, int b) { return a < b ? -1 : a > b ? 1 : 0; }

}  // namespace

// The port is part of the identity, so two servers on one host are two entries. Loopback has no
// address to compare. The IPv6 scope is ignored, and a type without a case of its own, ADDR_BAD
// included, matches nothing, not even itself.
bool CL_SameServerAdr(const netadr_t &a, const netadr_t &b) {
  if (a.type != b.type) return false;
  switch (a.type) {
    case ADDR_LOOPBACK: return true;
    case ADDR_IP:
    case ADDR_BROADCAST: return !memcmp(a.ip, b.ip, sizeof(a.ip)) && a.port == b.port;
    case ADDR_IP6:
    case ADDR_MULTICAST6: return !memcmp(a.ip6, b.ip6, sizeof(a.ip6)) && a.port == b.port;
    default: return false;
  }
}

// The visible mark belongs to the slot and not to the server in it, so it is carried over the
// clearing. A ping of -1 stands for not measured.
void CL_InitServerEntry(serverEntry_t *server, const netadr_t &adr) {
  const int visible = server->visible;
  memset(server, 0, sizeof(*server));
  server->adr = adr;
  server->ping = -1;
  server->visible = visible;
}

// One server can sit in several lists, so each copy is updated. The loops run over whole arrays
// and do not depend on the counts, one of which can be -1.
void CL_SetServerInfoByAddress(const netadr_t &from, const char *info, int ping) {
  for (serverEntry_t &s : cls.localServers) {
    if (CL_SameServerAdr(from, s.adr)) SetServerInfo(&s, info, ping);
  }
  for (serverEntry_t &s : cls.globalServers) {
    if (CL_SameServerAdr(from, s.adr)) SetServerInfo(&s, info, ping);
  }
  for (serverEntry_t &s : cls.favoriteServers) {
    if (CL_SameServerAdr(from, s.adr)) SetServerInfo(&s, info, ping);
  }
}

// Hands out a pointer to the counter itself, so that callers such as LAN_AddServer can change it.
// AS_MPLAYER shares the global list. For an unknown source count is null, so the returned list has
// to be tested before count is read.
serverEntry_t *CL_ServerList(int source, int **count, int *max) {
  switch (source) {
    case AS_LOCAL: *count = &cls.numlocalservers; *max = MAX_OTHER_SERVERS; return cls.localServers;
    case AS_MPLAYER:
    case AS_GLOBAL: *count = &cls.numglobalservers; *max = MAX_GLOBAL_SERVERS; return cls.globalServers;
    case AS_FAVORITES: *count = &cls.numfavoriteservers; *max = MAX_OTHER_SERVERS; return cls.favoriteServers;
    default: *count = nullptr; *max = 0; return nullptr;
  }
}

// The address is the last argument of the console command. The result is cleared even when the
// function then fails.
bool CL_ParseServerArgs(netadr_t *to) {
  const netadrtype_t family = CL_AddressFamilyArg();
  char server[MAX_STRING_CHARS];
  X_strncpyz(server, Cmd_Argv(Cmd_Argc() - 1), sizeof(server));
  *to = netadr_t{};
  if (!NET_StringToAdr(server, to, family)) return false;
  // The network layer resolves IPv4 only: an IPv6-only request finds nothing.
  return family != ADDR_IP6 || to->type == ADDR_IP6;
}

// ---------------------------------------------------------------------------------------------
// Console commands

void CL_LocalServers_f(void) {
  Com_Printf("Scanning for servers on the local network...\n");
  cls.numlocalservers = 0;
  cls.pingUpdateSource = AS_LOCAL;
  // All slots are cleared, not just the counted ones, because CL_SetServerInfoByAddress looks at
  // all of them.
  for (serverEntry_t &s : cls.localServers) {
    const int visible = s.visible;
    memset(&s, 0, sizeof(s));
    s.visible = visible;
  }
  // The four 0xff bytes mark a packet outside any connection. The letter g is no hex digit and so
  // ends the last escape; 4 + 11 gives the 15 bytes asserted below, and the terminator is not
  // sent.
  static const char message[] = "\xff\xff\xff\xffgetinfo xxx";
  static_assert(sizeof(message) - 1 == 15);
  // Two rounds over four ports, each by broadcast and by IPv6 multicast, make 16 packets. The
  // second round gives servers another chance when a packet is lost.
  for (int round = 0; round < 2; round++) {
    for (int port : kLocalPorts) {
      netadr_t to{};
      to.port = BigShort(static_cast<uint16_t>(port));
      to.type = ADDR_BROADCAST;
      NET_SendPacket(NETSRC_CLIENT, sizeof(message) - 1, message, to);
      to.type = ADDR_MULTICAST6;
      NET_SendPacket(NETSRC_CLIENT, sizeof(message) - 1, message, to);
    }
  }
}

void CL_GlobalServers_f(void) {
  // With too few arguments the number becomes -1 and the usage line is printed. A word that is no
  // number gives 0, which asks all masters.
  const int master = Cmd_Argc() >= 3 ? atoi(Cmd_Argv(1)) : -1;
  if (Cmd_Argc() < 3 || master < 0 || master > MAX_MASTER_SERVERS) {
    Com_Printf("usage: globalservers <master# 0-%d> <protocol> [keywords]\n", MAX_MASTER_SERVERS);
    return;
  }
  if (master == 0) {
    char keywords[MAX_STRING_CHARS] = "";
    // Arguments 1 and 2 are the master number and the protocol, so keywords start at 3.
    for (int i = 3; i < Cmd_Argc(); i++) {
      if (i > 3) X_strcat(keywords, sizeof(keywords), " ");
      X_strcat(keywords, sizeof(keywords), Cmd_Argv(i));
    }
    bool queued = false;
    for (int i = 1; i <= MAX_MASTER_SERVERS; i++) {
      if (!*Cvar_VariableString(va("sv_master%d", i))) continue;
      // Each configured master gets a queued command of its own, which comes back to this function
      // with a number from 1 up and then sends one query.
      Cbuf_AddText(va("globalservers %d %s %s\n", i, Cmd_Argv(2), keywords));
      queued = true;
    }
    if (!queued) Com_Printf("CL_GlobalServers_f: Error: No master server addresses.\n");
    return;
  }
  SendMasterQuery(master, Cmd_Argv(2), 3);
}

// ---------------------------------------------------------------------------------------------
// Master replies

void CL_ServersResponsePacket(const netadr_t *from, msg_t *msg, bool extended) {
  // Anybody can send this packet: only a master that was asked, while it is being waited for,
  // fills the list.
  if (PendingMaster(*from) < 0) {
    Com_DPrintf("CL_ServersResponsePacket: %s was not asked\n", NET_AdrToStringwPort(*from));
    return;
  }
  Com_Printf("CL_ServersResponsePacket from %s\n", NET_AdrToStringwPort(*from));
  // Only the first packet after a query empties the list and the reserve. Later packets, also
  // those of other masters, add to it.
  if (cls.numglobalservers == -1) {
    cls.numglobalservers = 0;
    cls.numGlobalServerAddresses = 0;
  }
  // Static to keep a large array off the stack; its contents matter only during this call.
  static netadr_t addresses[MAX_SERVERSPERPACKET];
  const int parsed = ParseServerAddresses(*from, msg, extended, addresses);

  int count = cls.numglobalservers;
  // Shared by both loops, so the second starts where the first ran out of room. With 2 free slots
  // and 5 new addresses, indexes 0 and 1 become entries and 2 to 4 go to the reserve.
  int i = 0;
  for (; i < parsed && count < MAX_GLOBAL_SERVERS; i++) {
    if (InGlobalList(addresses[i], count)) continue;
    CL_InitServerEntry(&cls.globalServers[count], addresses[i]);
    count++;
  }
  // What no longer fits waits for entries that stop answering; an address already held in
  // either list is not held twice.
  for (; i < parsed && cls.numGlobalServerAddresses < MAX_GLOBAL_SERVERS; i++) {
    // The check covers the entries added just above as well, since count already includes them.
    if (InGlobalList(addresses[i], count) ||
        Listed(addresses[i], cls.globalServerAddresses, cls.numGlobalServerAddresses)) {
      continue;
    }
    cls.globalServerAddresses[cls.numGlobalServerAddresses++] = addresses[i];
  }
  cls.numglobalservers = count;
  Com_Printf("%d servers parsed (total %d)\n", parsed, count + cls.numGlobalServerAddresses);
}

// ---------------------------------------------------------------------------------------------
// The menu module's list operations

int LAN_GetServerCount(int source) {
  int *count, max;
  // For the global list this can be -1, while a master query has no reply yet. An unknown source
  // counts as 0.
  return CL_ServerList(source, &count, &max) ? *count : 0;
}

void LAN_GetServerAddressString(int source, int n, char *buf, int buflen) {
  const serverEntry_t *server = Entry(source, n);
  X_strncpyz(buf, server ? NET_AdrToStringwPort(server->adr) : "", buflen);
}

void LAN_GetServerInfo(int source, int n, char *buf, int buflen) {
  const serverEntry_t *server = Entry(source, n);
  if (!server) {
    // A buffer of no length is not touched at all.
    if (buflen > 0) buf[0] = 0;
    return;
  }
  // Appended in this order; the setter refuses texts that would break the string.
  char info[BIG_INFO_STRING] = "";
  Info_SetValueForKey_Big(info, "hostname", server->hostName);
  Info_SetValueForKey_Big(info, "mapname", server->mapName);
  Info_SetValueForKey_Big(info, "clients", va("%i", server->clients));
  Info_SetValueForKey_Big(info, "sv_maxclients", va("%i", server->maxClients));
  Info_SetValueForKey_Big(info, "ping", va("%i", server->ping));
  Info_SetValueForKey_Big(info, "minping", va("%i", server->minPing));
  Info_SetValueForKey_Big(info, "maxping", va("%i", server->maxPing));
  Info_SetValueForKey_Big(info, "game", server->game);
  Info_SetValueForKey_Big(info, "gametype", va("%i", server->gameType));
  Info_SetValueForKey_Big(info, "nettype", va("%i", server->netType));
  Info_SetValueForKey_Big(info, "addr", NET_AdrToStringwPort(server->adr));
  Info_SetValueForKey_Big(info, "punkbuster", va("%i", server->punkbuster));
  Info_SetValueForKey_Big(info, "g_needpass", va("%i", server->g_needpass));
  Info_SetValueForKey_Big(info, "g_humanplayers", va("%i", server->g_humanplayers));
  // A buffer shorter than the string gets its beginning, so the keys set last are the first to go
  // missing.
  X_strncpyz(buf, info, buflen);
}

void LAN_MarkServerVisible(int source, int n, bool visible) {
  int *count, max;
  serverEntry_t *list = CL_ServerList(source, &count, &max);
  if (!list) return;
  // An index of -1 marks the whole capacity. Slots filled later by CL_InitServerEntry then start
  // with this mark, as it keeps the field.
  if (n == -1) {
    for (int i = 0; i < max; i++) list[i].visible = visible;
  } else if (n >= 0 && n < max) {
    list[n].visible = visible;
  }
}

void LAN_ResetPings(int source) {
  int *count, max;
  serverEntry_t *list = CL_ServerList(source, &count, &max);
  if (!list) return;
  // Covers slots behind the count too, so none of them shows an old ping.
  for (int i = 0; i < max; i++) list[i].ping = -1;
}

// Returns 1 when added, 0 when the address is already listed and -1 when the list is unknown or
// full or the address does not resolve. Room is tested first, so a full list gives -1 even for an
// address it holds.
int LAN_AddServer(int source, const char *name, const char *address) {
  int *count, max;
  serverEntry_t *list = CL_ServerList(source, &count, &max);
  if (!list) return -1;
  if (*count < 0) *count = 0;  // a master query waits: the list is empty so far
  if (*count >= max) return -1;
  netadr_t adr{};
  // An address that does not resolve would make an entry nobody can reach or remove.
  if (!NET_StringToAdr(address, &adr, ADDR_BAD)) return -1;
  for (int i = 0; i < *count; i++) {
    if (CL_SameServerAdr(list[i].adr, adr)) return 0;
  }
  serverEntry_t *server = &list[*count];
  // The slot may still hold a server from before, as removing one only moves entries and lowers
  // the count.
  memset(server, 0, sizeof(*server));
  server->adr = adr;
  X_strncpyz(server->hostName, name, sizeof(server->hostName));
  server->visible = 1;
  (*count)++;
  return 1;
}

void LAN_RemoveServer(int source, const char *address) {
  int *count, max;
  serverEntry_t *list = CL_ServerList(source, &count, &max);
  if (!list) return;
  netadr_t adr{};
  if (!NET_StringToAdr(address, &adr, ADDR_BAD)) return;
  // A count of -1 ends the loop at once, so nothing is removed while a query waits.
  for (int i = 0; i < *count; i++) {
    if (!CL_SameServerAdr(list[i].adr, adr)) continue;
    // Closes the gap and keeps the order: removing slot 1 of 4 moves 4 - 1 - 1 = 2 entries down.
    // For the last entry nothing is moved.
    memmove(&list[i], &list[i + 1], sizeof(serverEntry_t) * static_cast<size_t>(*count - i - 1));
    (*count)--;
    return;
  }
}

int LAN_GetServerPing(int source, int n) {
  const serverEntry_t *server = Entry(source, n);
  // A bad slot reads like a server whose ping is not known.
  return server ? server->ping : -1;
}

int LAN_ServerIsVisible(int source, int n) {
  const serverEntry_t *server = Entry(source, n);
  return server ? server->visible : 0;
}

// The sign of the result orders the two servers. A bad slot or an unknown key makes them equal, so
// a sort leaves them undecided instead of failing.
int LAN_CompareServers(int source, int sortKey, int sortDir, int s1, int s2) {
  const serverEntry_t *a = Entry(source, s1);
  const serverEntry_t *b = Entry(source, s2);
  if (!a || !b) return 0;
  int result = 0;
  switch (sortKey) {
    case 0: result = X_stricmp(a->hostName, b->hostName); break;
    case 1: result = X_stricmp(a->mapName, b->mapName); break;
    case 2:
      result = Compare(a->clients, b->clients);
      // Equal player counts are decided by capacity, so 4 of 8 sorts before 4 of 16.
      if (!result) result = Compare(a->maxClients, b->maxClients);
      break;
    case 3: result = Compare(a->gameType, b->gameType); break;
    case 4: result = Compare(a->ping, b->ping); break;
    default: return 0;
  }
  if (!sortDir) return result;
  // A nonzero sortDir reverses the order. The sign is mapped to 1 or -1 explicitly, since a text
  // comparison may return other magnitudes.
  return result < 0 ? 1 : result > 0 ? -1 : 0;
}

// ---------------------------------------------------------------------------------------------
// The cache file

void LAN_SaveServersToCache(void) {
  fileHandle_t f = FS_SV_FOpenFileWrite(kCacheFile);
  if (!f) return;
  // The header takes 12 bytes and both tables follow at full length, so the file is 12 + 726528 =
  // 726540 bytes however many servers are listed.
  const int32_t header[3] = {cls.numglobalservers, cls.numfavoriteservers, kCacheTables};
  FS_Write(header, sizeof(header), f);
  FS_Write(cls.globalServers, sizeof(cls.globalServers), f);
  FS_Write(cls.favoriteServers, sizeof(cls.favoriteServers), f);
  FS_FCloseFile(f);
}

void LAN_LoadCachedServers(void) {
  // Cleared before the file is opened, so a missing or refused file leaves both lists and the
  // reserve empty.
  cls.numglobalservers = cls.numfavoriteservers = cls.numGlobalServerAddresses = 0;
  fileHandle_t f = 0;
  if (FS_SV_FOpenFileRead(kCacheFile, &f) < 0 || !f) return;
  // More than 700 KB, too much to put on the stack without risk; the pointer frees it on every
  // return.
  auto image = std::make_unique<CacheImage>();
  const char *refusal = ReadCache(f, image.get());
  FS_FCloseFile(f);
  if (refusal) {
    Com_Printf("^3%s refused: %s\n", kCacheFile, refusal);
    return;
  }
  // Reached only after the complete image has passed its checks, so a refused file changes no
  // entry.
  memcpy(cls.globalServers, image->global, sizeof(cls.globalServers));
  memcpy(cls.favoriteServers, image->favorites, sizeof(cls.favoriteServers));
  cls.numglobalservers = image->numGlobal;
  cls.numfavoriteservers = image->numFavorites;
}
