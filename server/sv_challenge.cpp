// Joining in two round trips: a random challenge for the asking address, then the connect
// request that must carry it, checked against bans, protocol, ping limits and free slots.
#include <climits>
#include <cstdlib>
#include <cstring>

#include "core/platform/sys.h"
#include "server/server_local.h"

int SV_RandomInt(void) {
  uint32_t value;
  if (!Sys_RandomBytes(reinterpret_cast<byte *>(&value), sizeof(value))) {
    // One rand() may yield as few as 15 bits, so two calls are combined to reach the upper half as
    // well.
    value = (static_cast<uint32_t>(rand()) << 16) ^ static_cast<uint32_t>(rand());
  }
  return static_cast<int>(value);
}

// Types must match first. Loopback and bot addresses have nothing more to compare, so two
// different bots count as equal here. For network addresses the port is compared only on request,
// and a type not listed matches nothing, not even itself.
bool SV_CompareAdr(const netadr_t &a, const netadr_t &b, bool withPort) {
  if (a.type != b.type) return false;
  switch (a.type) {
    case ADDR_LOOPBACK:
    case ADDR_BOT:
      return true;
    case ADDR_IP:
      return memcmp(a.ip, b.ip, sizeof(a.ip)) == 0 && (!withPort || a.port == b.port);
    case ADDR_IP6:
      return memcmp(a.ip6, b.ip6, sizeof(a.ip6)) == 0 && (!withPort || a.port == b.port);
    default:
      return false;
  }
}

// A character that could end a quoted token or start a new command in a text sent to others.
static bool SV_UnsafeChar(unsigned char c) { return c == '"' || c == ';' || c < 32 || c == 127; }

bool SV_UserinfoIsClean(const char *text) {
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; p++) {
    if (SV_UnsafeChar(*p)) return false;
  }
  return true;
}

void SV_CleanUserinfo(char *userinfo) {
  if (SV_UserinfoIsClean(userinfo)) return;
  // Rebuilt pair by pair, in order, without the pairs whose key or value is unsafe.
  char clean[MAX_INFO_STRING];
  size_t length = 0;
  const char *s = userinfo;
  char key[MAX_INFO_STRING], value[MAX_INFO_STRING];
  for (;;) {
    Info_NextPair(&s, key, sizeof(key), value, sizeof(value));
    if (!key[0]) break;
    if (!SV_UserinfoIsClean(key) || !SV_UserinfoIsClean(value)) continue;
    // The 2 is for the backslashes: name and Bob need 4 + 3 + 2 = 9. Stopping at >= keeps a byte
    // for the terminator, so snprintf below never cuts and its return value is the true length
    // added.
    const size_t need = strlen(key) + strlen(value) + 2;
    if (length + need >= sizeof(clean)) break;
    length += snprintf(clean + length, sizeof(clean) - length, "\\%s\\%s", key, value);
  }
  clean[length] = '\0';
  memcpy(userinfo, clean, length + 1);
}

// First round trip: picks a table entry, fills it with a random number for this address and sends
// that number back. No client slot is taken yet; SV_CheckChallenge looks the entry up again when
// the connect arrives.
void SV_GetChallenge(netadr_t from) {
  if (SV_SinglePlayerActive()) return;
  if (SVC_RateLimitReply(from, "SV_GetChallenge")) return;

  const char *gameName = Cmd_Argv(2);
  const char *ourName = Cvar_VariableString("com_gamename");
  // A name that was sent must equal ours exactly. A missing one is excused only while
  // com_legacyprotocol is nonzero.
  if ((gameName[0] || !Cvar_VariableIntegerValue("com_legacyprotocol")) && strcmp(gameName, ourName) != 0) {
    NET_OutOfBandPrint(NETSRC_SERVER, from, "print\nGame mismatch: This is a %s server\n", ourName);
    return;
  }

  challenge_t *oldest = &svs.challenges[0];
  int oldestTime = INT_MAX;
  bool found = false;
  for (int i = 0; i < MAX_CHALLENGES; i++) {
    // Once the address is seen to hold an open challenge, the search stops at the half mark, or
    // just after the match when that lies beyond it. A repeated request then takes the oldest
    // entry found so far and leaves the rest of the table alone.
    if (found && i >= MAX_CHALLENGES / 2) break;
    challenge_t *c = &svs.challenges[i];
    if (!c->connected && SV_CompareAdr(from, c->adr, true)) found = true;
    if (c->time < oldestTime) {
      oldestTime = c->time;
      oldest = c;
    }
  }
  oldest->clientChallenge = atoi(Cmd_Argv(1));
  oldest->adr = from;
  oldest->connected = 0;
  oldest->wasRefused = 0;
  oldest->challenge = SV_RandomInt();
  oldest->time = svs.time;
  oldest->pingTime = svs.time;
  NET_OutOfBandPrint(NETSRC_SERVER, from, "challengeResponse %d %d %d", oldest->challenge, oldest->clientChallenge,
                     Cvar_VariableIntegerValue("com_protocol"));
}

// The first slot in use that belongs to this peer: same base address, and the same xport or
// the same port.
static client_t *SV_ClientForPeer(const netadr_t &from, int qport) {
  for (int i = 0; i < SV_ClientSlots(); i++) {
    client_t *cl = &svs.clients[i];
    if (cl->state == CS_FREE) continue;
    if (SV_CompareAdr(from, cl->netchan.remote, false) &&
        (cl->netchan.xport == qport || from.port == cl->netchan.remote.port)) {
      return cl;
    }
  }
  return nullptr;
}

// A text at a module address, copied into buffer; for bytecode bounded by the data image.
static const char *SV_GameText(intptr_t address, char *buffer, size_t size) {
  const char *text;
  size_t limit = size - 1;
  // With an entry point the module is native code and the address is an ordinary pointer.
  // Otherwise it is an offset into the data image, kept inside by the mask. With a mask of 65535
  // and offset 65520 just 16 bytes remain, so strnlen looks no further even without a terminator.
  if (gvm->entryPoint) {
    text = reinterpret_cast<const char *>(address);
  } else {
    const size_t offset = static_cast<size_t>(address) & static_cast<size_t>(gvm->dataMask);
    text = reinterpret_cast<const char *>(gvm->dataBase) + offset;
    const size_t room = static_cast<size_t>(gvm->dataMask) + 1 - offset;
    if (room < limit) limit = room;
  }
  const size_t length = strnlen(text, limit);
  memcpy(buffer, text, length);
  buffer[length] = '\0';
  return buffer;
}

// Checks the challenge of a connect from the network; false when the request ends here.
static bool SV_CheckChallenge(const netadr_t &from, int challenge) {
  int i;
  for (i = 0; i < MAX_CHALLENGES; i++) {
    if (SV_CompareAdr(from, svs.challenges[i].adr, true) && svs.challenges[i].challenge == challenge) break;
  }
  if (i == MAX_CHALLENGES) {
    NET_OutOfBandPrint(NETSRC_SERVER, from, "print\nNo or bad challenge for your address.\n");
    return false;
  }
  challenge_t *ch = &svs.challenges[i];
  if (ch->wasRefused) return false;
  // Time on the server's clock from sending the challenge to the connect's arrival: sent at 1000
  // and answered at 1080 gives 80. Addresses on the local network skip both limits, and a limit of
  // 0 means none.
  const int ping = svs.time - ch->pingTime;
  if (!Sys_IsLANAddress(from)) {
    const int minPing = sv_minPing ? sv_minPing->integer : 0;
    const int maxPing = sv_maxPing ? sv_maxPing->integer : 0;
    if (minPing && ping < minPing) {
      NET_OutOfBandPrint(NETSRC_SERVER, from, "print\nServer is for high pings only\n");
      Com_DPrintf("Client %i rejected on a too low ping\n", i);
      ch->wasRefused = 1;
      return false;
    }
    if (maxPing && ping > maxPing) {
      NET_OutOfBandPrint(NETSRC_SERVER, from, "print\nServer is for low pings only\n");
      Com_DPrintf("Client %i rejected on a too high ping\n", i);
      ch->wasRefused = 1;
      return false;
    }
  }
  Com_Printf("Client %i connecting with %i challenge ping\n", i, ping);
  ch->connected = 1;
  return true;
}

// A free slot for a new client, or null after the refusal was sent.
static client_t *SV_FreeSlotFor(const netadr_t &from, const char *userinfo) {
  const char *password = Info_ValueForKey(userinfo, "password");
  const char *privatePassword = sv_privatePassword ? sv_privatePassword->text : "";
  // The first sv_privateClients slots are held back for those who know the password. With 2 of 8
  // reserved, others search slots 2 to 7; a client that sends no password never reaches slots 0
  // and 1.
  const int startIndex =
      (password[0] && SV_SecretMatches(password, privatePassword)) ? 0 : (sv_privateClients ? sv_privateClients->integer : 0);
  const int slots = SV_ClientSlots();
  for (int i = startIndex; i < slots; i++) {
    if (svs.clients[i].state == CS_FREE) return &svs.clients[i];
  }
  if (NET_IsLocalAddress(from)) {
    // A local player may take the last slot from a bot, never from a human.
    int bots = 0;
    for (int i = startIndex; i < slots; i++) {
      if (svs.clients[i].netchan.remote.type == ADDR_BOT) bots++;
    }
    // Each slot this player could search must hold a bot: with 2 of 8 reserved, that takes 6 bots.
    // The last slot is returned straight after the drop, and the caller clears its record.
    if (slots - startIndex > 0 && bots >= slots - startIndex) {
      client_t *last = &svs.clients[slots - 1];
      SV_DropClient(last, "only bots on server");
      return last;
    }
  }
  NET_OutOfBandPrint(NETSRC_SERVER, from, "print\nServer is full.\n");
  Com_DPrintf("Rejected a connection.\n");
  return nullptr;
}

// Second round trip. The ban, protocol, reconnect, length and challenge checks come before a slot
// is taken, since the record is wiped from there on. The game module may still refuse, so
// CS_CONNECTED is set only near the end.
void SV_DirectConnect(netadr_t from) {
  Com_DPrintf("SVC_DirectConnect ()\n");
  if (SV_IsBanned(&from)) {
    NET_OutOfBandPrint(NETSRC_SERVER, from, "print\nYou are banned from this server.\n");
    return;
  }

  char userinfo[MAX_INFO_STRING];
  X_strncpyz(userinfo, Cmd_Argv(1), sizeof(userinfo));
  SV_CleanUserinfo(userinfo);

  const int version = atoi(Info_ValueForKey(userinfo, "protocol"));
  const int legacyProtocol = Cvar_VariableIntegerValue("com_legacyprotocol");
  const int protocol = Cvar_VariableIntegerValue("com_protocol");
  // A missing protocol key reads as 0; without the test for a positive version it would match
  // com_legacyprotocol when that is 0.
  const bool compat = version > 0 && version == legacyProtocol;
  if (!compat && version != protocol) {
    NET_OutOfBandPrint(NETSRC_SERVER, from, "print\nServer uses protocol version %i (yours is %i).\n", protocol, version);
    Com_DPrintf("    rejected connect from version %i\n", version);
    return;
  }

  const int challenge = atoi(Info_ValueForKey(userinfo, "challenge"));
  const int qport = atoi(Info_ValueForKey(userinfo, "xport"));

  client_t *existing = SV_ClientForPeer(from, qport);
  if (existing) {
    // Seconds become milliseconds in 64 bits, so a large setting cannot overflow. With 3, a client
    // that connected at 10000 is ignored until 13000.
    const int64_t limit = 1000LL * (sv_reconnectlimit ? sv_reconnectlimit->integer : 3);
    if (static_cast<int64_t>(svs.time) - existing->lastConnectTime < limit) {
      Com_DPrintf("%s:reconnect rejected : too soon\n", NET_AdrToString(from));
      return;
    }
  }

  const char *ip = NET_IsLocalAddress(from) ? "localhost" : NET_AdrToStringwPort(from);
  // The 4 stands for the key ip and its two backslashes, which are added just below.
  if (strlen(userinfo) + strlen(ip) + 4 > MAX_INFO_STRING - 1) {
    NET_OutOfBandPrint(NETSRC_SERVER, from,
                       "print\nUserinfo string length exceeded.  Try removing setu cvars from your config.\n");
    return;
  }
  Info_SetValueForKey(userinfo, "ip", ip);

  if (!NET_IsLocalAddress(from) && !SV_CheckChallenge(from, challenge)) return;

  client_t *newcl;
  if (existing) {
    Com_Printf("%s:reconnect\n", NET_AdrToString(from));
    newcl = existing;
    // The old connection ends here, without the drop (no module call, no messages); what it
    // held must not leak with the overwritten record.
    SV_FreeClient(existing);
  } else {
    newcl = SV_FreeSlotFor(from, userinfo);
    if (!newcl) return;
  }

  const int clientNum = static_cast<int>(newcl - svs.clients);
  memset(newcl, 0, sizeof(*newcl));
  if (sv.gentities) newcl->gentity = SV_GentityNum(clientNum);
  newcl->challenge = challenge;
  newcl->compat = compat;
  Netchan_Setup(NETSRC_SERVER, &newcl->netchan, from, qport, challenge, compat);
  newcl->netchan_start_queue = nullptr;
  // The end pointer refers to a field of this same record, so the empty queue is valid only where
  // it stands; copying the record elsewhere would leave the pointer aimed here.
  newcl->netchan_end_queue = &newcl->netchan_start_queue;
  X_strncpyz(newcl->userinfo, userinfo, sizeof(newcl->userinfo));

  const intptr_t denied = gvm ? VM_Call(gvm, GAME_CLIENT_CONNECT, clientNum, 1, 0) : 0;
  if (denied) {
    char reason[MAX_STRING_CHARS];
    SV_GameText(denied, reason, sizeof(reason));
    NET_OutOfBandPrint(NETSRC_SERVER, from, "print\n%s\n", reason);
    Com_DPrintf("Game rejected a connection: %s.\n", reason);
    newcl->state = CS_FREE;
    return;
  }

  SV_UserinfoChanged(newcl);
  if (newcl->state == CS_ZOMBIE) return;  // dropped for its user info
  NET_OutOfBandPrint(NETSRC_SERVER, from, "connectResponse %d", challenge);

  Com_DPrintf("Going from CS_FREE to CS_CONNECTED for %s\n", newcl->name);
  newcl->state = CS_CONNECTED;
  newcl->lastSnapshotTime = 0;
  newcl->lastPacketTime = svs.time;
  newcl->lastConnectTime = svs.time;
  newcl->gamestateMessageNum = -1;

  int count = 0;
  for (int i = 0; i < SV_ClientSlots(); i++) {
    if (svs.clients[i].state >= CS_CONNECTED) count++;
  }
  // The count includes the new client. With 8 slots, 1 means the server is no longer empty and 8
  // that it is full; either makes the next heartbeat due at once.
  if (count == 1 || count == SV_ClientSlots()) svs.nextHeartbeatTime = -9999999;
}
