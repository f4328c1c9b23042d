// Server status queries (16 slots, the serverstatus command and the replies) and the message
// of the day from the update server.
#include "client/cl_browser.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Keeps status queries to servers in a shared table of slots and fetches a message of the day.
// CL_ServerStatus is meant to be polled: one call sends the request, and a later one copies out
// the text that CL_ServerStatusResponse has stored in the slot. CL_ServerStatus_f uses the same
// slots but sets print, so its reply goes to the console on arrival. In a slot, pending means a
// reply is awaited, and retrieved means another address may take it over. Separately,
// CL_RequestMotd leaves an address and a challenge in cls, and CL_MotdPacket accepts only a reply
// that matches both.
serverStatusSlot_t cl_serverStatusList[MAX_SERVERSTATUSREQUESTS];
// A reserved name: no update server is run for this engine yet.
const char *cl_updateServerName = "update.vdl.invalid";

namespace {

constexpr int kUpdatePort = 27951;

void SendStatusRequest(const netadr_t &to) { NET_OutOfBandPrint(NETSRC_CLIENT, to, "getstatus"); }

// The slot with this address, else the first retrieved one, else the oldest request.
serverStatusSlot_t *StatusSlot(const netadr_t &to) {
  for (serverStatusSlot_t &slot : cl_serverStatusList) {
    if (CL_SameServerAdr(slot.address, to)) return &slot;
  }
  for (serverStatusSlot_t &slot : cl_serverStatusList) {
    if (slot.retrieved) return &slot;
  }
  serverStatusSlot_t *oldest = &cl_serverStatusList[0];
  // The strict comparison keeps the lower slot on a tie.
  for (serverStatusSlot_t &slot : cl_serverStatusList) {
    if (slot.startTime < oldest->startTime) oldest = &slot;
  }
  return oldest;
}

void PrintServerSettings(const char *info) {
  Com_Printf("Server settings:\n");
  const char *s = info;
  char key[MAX_INFO_STRING], value[MAX_INFO_STRING];
  for (;;) {
    Info_NextPair(&s, key, sizeof(key), value, sizeof(value));
    if (!key[0]) break;
    Com_Printf("%-24s", key);
    Com_Printf("%s\n", value);
  }
}

// Splits a line such as 12 48 "Bob" at its first two spaces: score 12, ping 48, and the rest,
// further spaces and quotes included, as the name. Numbers that don't parse stay 0, and a line
// without a second space prints as unknown.
void PrintPlayer(int index, const char *line) {
  int score = 0, ping = 0;
  sscanf(line, "%d %d", &score, &ping);
  const char *name = strchr(line, ' ');
  if (name) name = strchr(name + 1, ' ');
  Com_Printf("%-2d   %-3d    %-3d   %s\n", index, score, ping, name ? name + 1 : "unknown");
}

}  // namespace

// Returns 1 only when a finished reply was copied to serverStatusString; 0 covers a bad address, a
// request just sent and one still waiting. A null address releases every slot, and a null string
// releases the slot picked for that address.
int CL_ServerStatus(const char *serverAddress, char *serverStatusString, int maxLen) {
  if (!serverAddress) {
    for (serverStatusSlot_t &slot : cl_serverStatusList) {
      slot.address.port = 0;
      slot.retrieved = 1;
    }
    return 0;
  }
  netadr_t to{};
  if (!NET_StringToAdr(serverAddress, &to, ADDR_BAD)) return 0;
  serverStatusSlot_t *slot = StatusSlot(to);
  if (!serverStatusString) {
    slot->retrieved = 1;
    return 0;
  }
  const int now = cl_hooks.milliseconds();
  if (CL_SameServerAdr(slot->address, to)) {
    // Collecting the text frees the slot but doesn't erase it, so the same address gets the same
    // text again until the slot is reused.
    if (!slot->pending) {
      X_strncpyz(serverStatusString, slot->string, maxLen);
      slot->retrieved = 1;
      slot->startTime = 0;
      return 1;
    }
    // Resends once the wait exceeds the cvar. With a value of 750 and now at 10000, a request
    // started at 9200 is repeated (9200 < 9250), while one from 9300 keeps waiting.
    if (slot->startTime < now - Cvar_VariableIntegerValue("cl_serverStatusResendTime")) {
      slot->print = 0;
      slot->retrieved = 0;
      slot->pending = 1;
      slot->time = 0;
      slot->startTime = now;
      SendStatusRequest(to);
    }
    return 0;
  }
  // A slot not yet retrieved is left to its address: nothing is sent, and the caller has to ask
  // again.
  if (slot->retrieved) {
    slot->address = to;
    slot->print = 0;
    slot->pending = 1;
    slot->retrieved = 0;
    slot->startTime = now;
    slot->time = 0;
    SendStatusRequest(to);
  }
  return 0;
}

void CL_ServerStatus_f(void) {
  netadr_t to{};
  const int argc = Cmd_Argc();
  if (argc == 2 || argc == 3) {
    if (!CL_ParseServerArgs(&to)) return;
  } else {
    if (clc.state != CONN_ACTIVE || clc.demoplaying) {
      Com_Printf("Not connected to a server.\n");
      Com_Printf("usage: serverstatus [-4|-6] server\n");
      return;
    }
    to = clc.serverAddress;
  }
  SendStatusRequest(to);
  serverStatusSlot_t *slot = StatusSlot(to);
  // Unlike CL_ServerStatus, the command takes the chosen slot even if it still waits for another
  // server.
  slot->address = to;
  slot->print = 1;
  slot->pending = 1;
}

void CL_ServerStatusResponse(netadr_t from, msg_t *msg) {
  serverStatusSlot_t *slot = nullptr;
  for (serverStatusSlot_t &s : cl_serverStatusList) {
    if (CL_SameServerAdr(from, s.address)) {
      slot = &s;
      break;
    }
  }
  if (!slot) return;  // not asked

  const char *info = MSG_ReadStringLine(msg);
  X_strncpyz(slot->string, info, sizeof(slot->string));
  if (slot->print) PrintServerSettings(info);
  X_strcat(slot->string, sizeof(slot->string), "\\");
  if (slot->print) {
    Com_Printf("\nPlayers:\n");
    Com_Printf("num: score: ping: name:\n");
  }
  int index = 0;
  for (const char *line = MSG_ReadStringLine(msg); *line; line = MSG_ReadStringLine(msg), index++) {
    X_strcat(slot->string, sizeof(slot->string), "\\");
    X_strcat(slot->string, sizeof(slot->string), line);
    if (slot->print) PrintPlayer(index, line);
  }
  X_strcat(slot->string, sizeof(slot->string), "\\");
  slot->time = cl_hooks.milliseconds();
  slot->address = from;
  // Clearing pending is what lets the next CL_ServerStatus call hand out the string, so it comes
  // after the string is complete.
  slot->pending = 0;
  // A printed reply needs no caller to collect it, so its slot is freed at once.
  if (slot->print) slot->retrieved = 1;
}

// Zeroed slots are not marked retrieved, so CL_ServerStatus starts no query for a new address
// until a slot is released, for instance by its null-address call.
void CL_ClearBrowserQueries(void) {
  memset(cl_pinglist, 0, sizeof(cl_pinglist));
  memset(cl_serverStatusList, 0, sizeof(cl_serverStatusList));
}

// ---------------------------------------------------------------------------------------------
// Message of the day

void CL_RequestMotd(void) {
  Com_Printf("Resolving %s\n", cl_updateServerName);
  netadr_t to{};
  if (!NET_StringToAdr(cl_updateServerName, &to, ADDR_IP)) {
    Com_Printf("Couldn't resolve address\n");
    return;
  }
  // The address holds its port in network byte order, which is why the message below prints the
  // constant instead.
  to.port = BigShort(static_cast<uint16_t>(kUpdatePort));
  cls.updateServer = to;
  Com_Printf("%s resolved to %i.%i.%i.%i:%i\n", cl_updateServerName, to.ip[0], to.ip[1], to.ip[2], to.ip[3],
             kUpdatePort);

  // The challenge ties the reply to this request: platform random words and the clock.
  const uint32_t challenge = (static_cast<uint32_t>(CL_NewChallenge()) << 16) ^
                             static_cast<uint32_t>(CL_NewChallenge()) ^ static_cast<uint32_t>(cl_hooks.milliseconds());
  Com_sprintf(cls.updateChallenge, sizeof(cls.updateChallenge), "%i", static_cast<int>(challenge));

  char info[MAX_INFO_STRING] = "";
  Info_SetValueForKey(info, "challenge", cls.updateChallenge);
  Info_SetValueForKey(info, "renderer", cls.glconfig.renderer_string);
  Info_SetValueForKey(info, "version", Cvar_VariableString("version"));
  NET_OutOfBandPrint(NETSRC_CLIENT, to, "getmotd \"%s\"\n", info);
}

void CL_MotdPacket(netadr_t from) {
  if (!CL_SameServerAdr(from, cls.updateServer)) return;
  const char *info = Cmd_Argv(1);
  const char *challenge = Info_ValueForKey(info, "challenge");
  // The empty check matters before any request: a reply lacking the challenge key would otherwise
  // equal the empty stored challenge.
  if (!cls.updateChallenge[0] || strcmp(challenge, cls.updateChallenge)) return;
  X_strncpyz(cls.updateInfoString, info, sizeof(cls.updateInfoString));
  Cvar_Set("cl_motdString", Info_ValueForKey(info, "motd"));
}

void CL_ClearUpdateInfo(void) { cls.updateInfoString[0] = 0; }

const char *CL_UpdateInfoString(void) { return cls.updateInfoString; }
