// Pings: the 32 ping slots, the ping command, info replies and the menu module's refresh of
// the visible entries' pings.
#include "client/cl_browser.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/platform/sys.h"

// Times servers by sending each an info request from a slot of this table and matching the reply
// by address. A nonzero port marks a slot as taken, and a zero time marks it as still waiting.
// CL_ServerInfoPacket fills in the time and reply, CL_GetPing passes them on to the server
// entries, and CL_ClearPing frees the slot. CL_UpdateVisiblePings_f runs that cycle for one list
// per call, so a refresh needs repeated calls.
pingSlot_t cl_pinglist[MAX_PINGREQUESTS];

namespace {

constexpr int kSlotExpiryMs = 500;  // a slot waiting or answered this long may be reused
constexpr int kMinPingWaitMs = 100;

void SendPing(const netadr_t &to) { NET_OutOfBandPrint(NETSRC_CLIENT, to, "getinfo xxx"); }

// Takes the first empty or expired slot: one still waiting after 499 ms is kept, at 500 ms it is
// reused. If none qualifies, the ping started earliest is given up, and that slot comes back with
// its old address, which StartPing overwrites.
pingSlot_t *FreeSlot(void) {
  const int now = Sys_Milliseconds();
  for (pingSlot_t &slot : cl_pinglist) {
    if (slot.adr.port) {
      if (!slot.time) {
        if (now - slot.start < kSlotExpiryMs) continue;  // still waiting
      } else if (slot.time < kSlotExpiryMs) {
        continue;  // answered, not yet read
      }
    }
    slot.adr.port = 0;
    return &slot;
  }
  pingSlot_t *oldest = &cl_pinglist[0];
  for (pingSlot_t &slot : cl_pinglist) {
    if (slot.start < oldest->start) oldest = &slot;
  }
  return oldest;
}

// Answered slots count too, so a server is not asked again before its result has been collected.
bool SlotHolds(const netadr_t &adr) {
  for (const pingSlot_t &slot : cl_pinglist) {
    if (slot.adr.port && CL_SameServerAdr(slot.adr, adr)) return true;
  }
  return false;
}

int NetTypeOf(const netadr_t &adr) {
  if (adr.type == ADDR_BROADCAST || adr.type == ADDR_IP) return 1;
  if (adr.type == ADDR_IP6) return 2;
  return 0;
}

void StartPing(pingSlot_t *slot, const netadr_t &adr) {
  slot->adr = adr;
  slot->start = Sys_Milliseconds();
  slot->time = 0;
  slot->info[0] = 0;  // a reused slot must not lend this server its last server's reply
  SendPing(adr);
}

}  // namespace

void CL_ServerInfoPacket(netadr_t from, msg_t *msg) {
  char info[MAX_INFO_STRING];
  X_strncpyz(info, MSG_ReadString(msg), sizeof(info));

  const char *game = Info_ValueForKey(info, "gamename");
  const bool legacy = Cvar_VariableIntegerValue("com_legacyprotocol") != 0;
  // A reply that names a game must match ours; one without a name passes only while a legacy
  // protocol is set.
  if (*game ? strcmp(game, Cvar_VariableString("com_gamename")) != 0 : !legacy) {
    Com_DPrintf("Game mismatch in info packet: %s\n", info);
    return;
  }
  const int protocol = atoi(Info_ValueForKey(info, "protocol"));
  if (protocol != Cvar_VariableIntegerValue("com_protocol") &&
      protocol != Cvar_VariableIntegerValue("com_legacyprotocol")) {
    Com_DPrintf("Different protocol info packet: %s\n", info);
    return;
  }

  for (pingSlot_t &slot : cl_pinglist) {
    // An answered slot is passed over, so a second reply cannot change its time and falls through
    // to the local list below.
    if (!slot.adr.port || slot.time || !CL_SameServerAdr(from, slot.adr)) continue;
    slot.time = Sys_Milliseconds() - slot.start;
    Com_DPrintf("ping time %dms from %s\n", slot.time, NET_AdrToStringwPort(from));
    X_strncpyz(slot.info, info, sizeof(slot.info));
    // Added only to the slot's copy, after the plain reply was stored; the entries get it when
    // CL_GetPing passes the slot's text on.
    Info_SetValueForKey(slot.info, "nettype", va("%d", NetTypeOf(from)));
    CL_SetServerInfoByAddress(from, info, slot.time);
    return;
  }

  if (cls.pingUpdateSource != AS_LOCAL) return;
  int i = 0;
  for (; i < MAX_OTHER_SERVERS; i++) {
    // The list has no gaps, so the first zero port is its end: with three servers known, i stops
    // at 3 and the count becomes 4.
    if (!cls.localServers[i].adr.port) break;
    if (CL_SameServerAdr(cls.localServers[i].adr, from)) return;  // known already
  }
  if (i == MAX_OTHER_SERVERS) {
    Com_DPrintf("MAX_OTHER_SERVERS hit, dropping infoResponse\n");
    return;
  }
  cls.numlocalservers = i + 1;
  CL_InitServerEntry(&cls.localServers[i], from);

  char text[MAX_INFO_STRING];
  // One byte less than the buffer, which leaves room for the newline appended below.
  X_strncpyz(text, MSG_ReadString(msg), sizeof(text) - 1);
  if (*text) {
    const size_t length = strlen(text);
    if (text[length - 1] != '\n') X_strcat(text, sizeof(text), "\n");
    Com_Printf("%s: %s", NET_AdrToStringwPort(from), text);
  }
}

void CL_Ping_f(void) {
  if (Cmd_Argc() != 2 && Cmd_Argc() != 3) {
    Com_Printf("usage: ping [-4|-6] server\n");
    return;
  }
  netadr_t to;
  if (!CL_ParseServerArgs(&to)) return;
  StartPing(FreeSlot(), to);
  CL_SetServerInfoByAddress(to, nullptr, 0);
}

int CL_GetPingQueueCount(void) {
  int count = 0;
  for (const pingSlot_t &slot : cl_pinglist) count += slot.adr.port != 0;
  return count;
}

void CL_ClearPing(int n) {
  if (n < 0 || n >= MAX_PINGREQUESTS) return;
  cl_pinglist[n].adr.port = 0;
}

// A pingtime of 0 means an empty slot or a ping still pending. The slot stays taken; the caller
// frees it with CL_ClearPing.
void CL_GetPing(int n, char *buf, int buflen, int *pingtime) {
  if (n < 0 || n >= MAX_PINGREQUESTS || !cl_pinglist[n].adr.port) {
    if (buflen > 0) buf[0] = 0;
    *pingtime = 0;
    return;
  }
  const pingSlot_t &slot = cl_pinglist[n];
  X_strncpyz(buf, NET_AdrToStringwPort(slot.adr), buflen);
  int time = slot.time;
  if (!time) {
    // No answer yet: 0 while one may still come, then the time waited.
    const int elapsed = Sys_Milliseconds() - slot.start;
    int wait = Cvar_VariableIntegerValue("cl_maxPing");
    // With cl_maxPing at 50 the wait is still 100 ms: 99 ms elapsed reports 0, 100 ms reports 100.
    if (wait < kMinPingWaitMs) wait = kMinPingWaitMs;
    if (elapsed >= wait) time = elapsed;
  }
  // Before an answer the slot holds no reply: the entries keep what they know but the ping.
  CL_SetServerInfoByAddress(slot.adr, slot.info[0] ? slot.info : nullptr, slot.time);
  *pingtime = time;
}

void CL_GetPingInfo(int n, char *buf, int buflen) {
  if (buflen < 1) return;
  if (n < 0 || n >= MAX_PINGREQUESTS || !cl_pinglist[n].adr.port) {
    buf[0] = 0;
    return;
  }
  X_strncpyz(buf, cl_pinglist[n].info, buflen);
}

int CL_UpdateVisiblePings_f(int source) {
  if (source < AS_LOCAL || source > AS_FAVORITES) return 0;
  cls.pingUpdateSource = source;
  int slots = CL_GetPingQueueCount();
  bool outstanding = slots > 0;
  // With the table full no ping starts, but the loop at the end still collects results and frees
  // slots for the next call.
  if (slots < MAX_PINGREQUESTS) {
    if (source == AS_MPLAYER) return 0;
    int *count, max;
    serverEntry_t *list = CL_ServerList(source, &count, &max);
    // A negative count is treated as an empty list, and one above max is cut to max.
    const int n = *count < 0 ? 0 : *count > max ? max : *count;
    for (int i = 0; i < n; i++) {
      serverEntry_t &server = list[i];
      if (!server.visible) continue;
      if (server.ping == -1) {
        if (SlotHolds(server.adr)) continue;
        // Unlike the ping command, a refresh never evicts a running ping; the remaining servers
        // wait for a later call.
        if (slots == MAX_PINGREQUESTS) break;
        for (pingSlot_t &slot : cl_pinglist) {
          if (slot.adr.port) continue;
          StartPing(&slot, server.adr);
          slots++;
          outstanding = true;
          break;
        }
      } else if (server.ping == 0 && source == AS_GLOBAL && cls.numGlobalServerAddresses > 0) {
        // A listed server that did not answer gives its place to one waiting in the overflow.
        cls.numGlobalServerAddresses--;
        CL_InitServerEntry(&server, cls.globalServerAddresses[cls.numGlobalServerAddresses]);
      }
    }
  }
  for (int i = 0; i < MAX_PINGREQUESTS; i++) {
    if (!cl_pinglist[i].adr.port) continue;
    char address[NET_ADDRSTRMAXLEN];
    int ping;
    // The address goes unused: the call is made for the ping and for its update of the server
    // entries.
    CL_GetPing(i, address, sizeof(address), &ping);
    if (ping) {
      CL_ClearPing(i);
      outstanding = true;
    }
  }
  // Still true when the last slot was freed just above, so the caller sees 0 only on a later call.
  return outstanding;
}
