// The server's sequenced messages: the opcode loop, reliable server commands, the gamestate
// (configuration strings and baselines), the system information the server imposes, and
// snapshots with their entity lists merged against the delta base.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "client/client_local.h"
#include "core/common.h"
#include "filesystem/filesystem.h"

namespace {

// Opcode names for the trace; numbers without a name print as "BAD CMD".
const char *const svc_strings[256] = {
    "svc_bad",      "svc_nop",      "svc_gamestate", "svc_configstring", "svc_baseline",  "svc_serverCommand",
    "svc_download", "svc_snapshot", "svc_EOF",       "svc_voipSpeex",    "svc_voipOpus",
};

// Variables a server may create on this client, in all: legitimate ones use a few names again
// and again, while the variable table is shared with everything else and fatal when full.
constexpr int kMaxServerCreated = 512;
int serverCreated;

constexpr int kExhausted = 99999;  // entity number of a used-up old list
// A base whose entities were written this many states ago may have been overwritten.
constexpr int kParseEntitiesWindow = MAX_PARSE_ENTITIES - 256;

entityState_t *CL_ParseEntity(int n) { return &cl.parseEntities[n & (MAX_PARSE_ENTITIES - 1)]; }

void CL_ParseCommandString(msg_t *msg) {
  const int seq = MSG_ReadLong(msg);
  const char *s = MSG_ReadString(msg);
  if (clc.serverCommandSequence >= seq) return;  // a repeat
  clc.serverCommandSequence = seq;
  X_strncpyz(clc.serverCommands[seq & (MAX_RELIABLE_COMMANDS - 1)], s, sizeof(clc.serverCommands[0]));
}

// The game directory a server may choose: a plain folder name of the home path.
bool CL_ServerGameDirAllowed(const char *dir) {
  return !FS_InvalidGameDir(dir) && !strchr(dir, ':') && dir[0] != '/' && dir[0] != '\\';
}

// One entity of the new frame: old copied, or decoded against old (a baseline or the base's).
void CL_DeltaEntity(msg_t *msg, clSnap_t *frame, int newnum, const entityState_t *old, bool unchanged) {
  const entityState_t from = *old;  // the target slot may be the old one once the ring wrapped
  entityState_t *state = CL_ParseEntity(cl.parseEntitiesNum);
  if (unchanged) {
    *state = from;
  } else {
    MSG_ReadDeltaEntity(msg, &from, state, newnum);
  }
  if (state->number == ENTNUM_NONE) return;  // removed by the server
  cl.parseEntitiesNum++;
  frame->numEntities++;
}

void CL_ParsePacketEntities(msg_t *msg, const clSnap_t *oldframe, clSnap_t *newframe) {
  newframe->parseEntitiesNum = cl.parseEntitiesNum;
  newframe->numEntities = 0;
  int oldindex = 0;
  const entityState_t *oldstate = nullptr;
  int oldnum = kExhausted;
  auto advance = [&] {
    if (!oldframe || oldindex >= oldframe->numEntities) {
      oldnum = kExhausted;
      return;
    }
    oldstate = CL_ParseEntity(oldframe->parseEntitiesNum + oldindex);
    oldnum = oldstate->number;
    oldindex++;
  };
  advance();
  const bool trace = cl_shownet->integer == 3;
  for (;;) {
    const int newnum = MSG_ReadBits(msg, ENTNUM_BITS);
    if (newnum == ENTNUM_NONE) break;
    if (msg->readcount > msg->cursize) Com_Error(ERRLEVEL_DROP, "CL_ParsePacketEntities: end of message");
    while (oldnum < newnum) {
      if (trace) Com_Printf("%3i:  unchanged: %i\n", msg->readcount, oldnum);
      CL_DeltaEntity(msg, newframe, oldnum, oldstate, true);
      advance();
    }
    if (oldnum == newnum) {
      if (trace) Com_Printf("%3i:  delta: %i\n", msg->readcount, newnum);
      CL_DeltaEntity(msg, newframe, newnum, oldstate, false);
      advance();
    } else {
      if (trace) Com_Printf("%3i:  baseline: %i\n", msg->readcount, newnum);
      CL_DeltaEntity(msg, newframe, newnum, &cl.entityBaselines[newnum], false);
    }
  }
  while (oldnum != kExhausted) {
    if (trace) Com_Printf("%3i:  unchanged: %i\n", msg->readcount, oldnum);
    CL_DeltaEntity(msg, newframe, oldnum, oldstate, true);
    advance();
  }
}

void CL_ParseSnapshot(msg_t *msg) {
  clSnap_t newSnap;
  memset(&newSnap, 0, sizeof(newSnap));
  newSnap.serverCommandNum = clc.serverCommandSequence;
  newSnap.serverTime = MSG_ReadLong(msg);
  Cvar_Get("cl_paused", "0", CVAR_ROM)->modified = false;
  newSnap.messageNum = clc.serverMessageSequence;

  const int deltaNum = MSG_ReadByte(msg);
  // The sequence comes from the datagram: the difference wraps as the sequence does.
  newSnap.deltaNum =
      deltaNum ? static_cast<int>(static_cast<uint32_t>(newSnap.messageNum) - static_cast<uint32_t>(deltaNum)) : -1;
  newSnap.snapFlags = MSG_ReadByte(msg);

  const clSnap_t *old = nullptr;
  if (newSnap.deltaNum <= 0) {
    newSnap.valid = 1;
    clc.demowaiting = 0;  // a full snapshot: a waiting demo recording may start
  } else {
    old = &cl.snapshots[newSnap.deltaNum & PACKET_MASK];
    if (!old->valid) {
      Com_Printf("Delta from invalid frame (not supposed to happen!).\n");
    } else if (old->messageNum != newSnap.deltaNum) {
      Com_Printf("Delta frame too old.\n");
    } else if (static_cast<int64_t>(cl.parseEntitiesNum) - old->parseEntitiesNum > kParseEntitiesWindow) {
      Com_Printf("Delta parseEntitiesNum too old.\n");
    } else {
      newSnap.valid = 1;
    }
  }

  const int len = MSG_ReadByte(msg);
  if (len < 0 || len > static_cast<int>(sizeof(newSnap.areamask))) {
    Com_Error(ERRLEVEL_DROP, "CL_ParseSnapshot: Invalid size %d for areamask", len);
  }
  MSG_ReadData(msg, newSnap.areamask, len);

  SHOWNET(msg, "playerstate");
  MSG_ReadDeltaPlayerstate(msg, old ? &old->ps : nullptr, &newSnap.ps);
  SHOWNET(msg, "packet entities");
  CL_ParsePacketEntities(msg, old, &newSnap);

  if (!newSnap.valid) return;  // read to its end, and dropped

  // The messages skipped since the last snapshot carried none the ring may still claim.
  int64_t first = static_cast<int64_t>(cl.snap.messageNum) + 1;
  if (newSnap.messageNum - first >= PACKET_BACKUP) first = static_cast<int64_t>(newSnap.messageNum) - (PACKET_BACKUP - 1);
  for (int64_t n = first; n < newSnap.messageNum; n++) cl.snapshots[n & PACKET_MASK].valid = 0;

  cl.snap = newSnap;
  cl.snap.ping = 999;
  for (int i = 0; i < PACKET_BACKUP; i++) {
    const sentPacket_t &sent = cl.outPackets[(clc.netchan.outgoingSequence - 1 - i) & PACKET_MASK];
    if (cl.snap.ps.commandTime >= sent.p_serverTime) {
      cl.snap.ping = cls.realtime - sent.p_realtime;
      break;
    }
  }
  cl.snapshots[cl.snap.messageNum & PACKET_MASK] = cl.snap;
  if (cl_shownet->integer == 3) {
    Com_Printf("   snapshot:%i  delta:%i  ping:%i\n", cl.snap.messageNum, cl.snap.deltaNum, cl.snap.ping);
  }
  cl.newSnapshots = 1;
}

void CL_ParseGamestate(msg_t *msg) {
  Con_Close();
  clc.connectPacketCount = 0;
  CL_ClearState();
  clc.serverCommandSequence = MSG_ReadLong(msg);
  cl.gameState.dataCount = 1;
  for (;;) {
    const int cmd = MSG_ReadByte(msg);
    if (cmd == svc_EOF) break;
    if (cmd == svc_configstring) {
      const int i = MSG_ReadShort(msg);
      if (i < 0 || i >= MAX_CONFIGSTRINGS) Com_Error(ERRLEVEL_DROP, "configstring > MAX_CONFIGSTRINGS");
      const char *s = MSG_ReadBigString(msg);
      const int64_t len = static_cast<int64_t>(strlen(s));
      if (len + 1 + cl.gameState.dataCount > MAX_GAMESTATE_CHARS) {
        Com_Error(ERRLEVEL_DROP, "MAX_GAMESTATE_CHARS exceeded");
      }
      memcpy(cl.gameState.stringData + cl.gameState.dataCount, s, len + 1);
      cl.gameState.stringOffsets[i] = cl.gameState.dataCount;
      cl.gameState.dataCount += static_cast<int>(len) + 1;
    } else if (cmd == svc_baseline) {
      const int newnum = MSG_ReadBits(msg, ENTNUM_BITS);
      if (newnum < 0 || newnum >= MAX_GENTITIES) Com_Error(ERRLEVEL_DROP, "Baseline number out of range: %i", newnum);
      const entityState_t nullstate = {};
      MSG_ReadDeltaEntity(msg, &nullstate, &cl.entityBaselines[newnum], newnum);
    } else {
      Com_Error(ERRLEVEL_DROP, "CL_ParseGamestate: bad command byte");
    }
  }
  clc.clientNum = MSG_ReadLong(msg);
  // The client number picks the player's configuration string and voice slot.
  if (clc.clientNum < 0 || clc.clientNum >= MAX_CLIENTS) {
    Com_Error(ERRLEVEL_DROP, "CL_ParseGamestate: bad client number %i", clc.clientNum);
  }
  clc.checksumFeed = MSG_ReadLong(msg);

  char oldGame[MAX_QPATH];
  Cvar_VariableStringBuffer("fs_game", oldGame, sizeof(oldGame));

  const char *serverInfo = CL_ConfigString(CS_SERVERINFO);
  clc.sv_allowDownload = atoi(Info_ValueForKey(serverInfo, "sv_allowDownload"));
  X_strncpyz(clc.sv_dlURL, Info_ValueForKey(serverInfo, "sv_dlURL"), sizeof(clc.sv_dlURL));

  CL_SystemInfoChanged();

  if (cl_autoRecordDemo->integer && clc.demorecording) CL_StopRecord();  // the frame starts one for this level

  if (!cl_oldGameSet && (Cvar_Flags("fs_game") & CVAR_MODIFIED)) {
    cl_oldGameSet = true;
    X_strncpyz(cl_oldGame, oldGame, sizeof(cl_oldGame));
  }

  FS_ConditionalRestart(clc.checksumFeed, false);
  CL_InitDownloads();
  Cvar_Set("cl_paused", "0");
}

}  // namespace

const char *CL_ConfigString(int index) {
  if (index < 0 || index >= MAX_CONFIGSTRINGS) return "";
  const int offset = cl.gameState.stringOffsets[index];
  if (offset <= 0 || offset >= MAX_GAMESTATE_CHARS) return "";
  return cl.gameState.stringData + offset;
}

void SHOWNET(msg_t *msg, const char *label) {
  if (cl_shownet->integer >= 2) Com_Printf("%3i:%s\n", msg->readcount - 1, label);
}

void CL_SystemInfoChanged(void) {
  const char *systemInfo = CL_ConfigString(CS_SYSTEMINFO);
  cl.serverId = atoi(Info_ValueForKey(systemInfo, "sv_serverid"));
  clc.voipEnabled = !clc.compat && !X_stricmp(Info_ValueForKey(systemInfo, "sv_voipProtocol"), "opus");
  if (clc.demoplaying) return;  // a demo changes no variables

  cl_connectedToCheatServer = atoi(Info_ValueForKey(systemInfo, "sv_cheats")) != 0;
  if (!cl_connectedToCheatServer) Cvar_SetCheatState();

  // Info_ValueForKey's two buffers hold a pair at a time.
  char sums[BIG_INFO_STRING];
  X_strncpyz(sums, Info_ValueForKey(systemInfo, "sv_paks"), sizeof(sums));
  FS_PureServerSetLoadedPaks(sums, Info_ValueForKey(systemInfo, "sv_pakNames"));
  X_strncpyz(sums, Info_ValueForKey(systemInfo, "sv_referencedPaks"), sizeof(sums));
  FS_PureServerSetReferencedPaks(sums, Info_ValueForKey(systemInfo, "sv_referencedPakNames"));

  bool gameSet = false;
  static char key[BIG_INFO_STRING], value[BIG_INFO_STRING];
  for (const char *s = systemInfo;;) {
    Info_NextPair(&s, key, sizeof(key), value, sizeof(value));
    if (!key[0]) break;
    if (!X_stricmp(key, "fs_game")) {
      if (!CL_ServerGameDirAllowed(value)) {
        Com_Printf("^3WARNING: Server sent invalid fs_game value %s\n", value);
        continue;
      }
      gameSet = true;
    }
    const int flags = Cvar_Flags(key);
    if (flags & CVAR_NONEXISTENT) {
      if (serverCreated >= kMaxServerCreated) {
        Com_Printf("^3WARNING: server created too many variables, %s ignored\n", key);
        continue;
      }
      serverCreated++;
      Cvar_Get(key, value, CVAR_SERVER_CREATED | CVAR_ROM);
    } else if (flags & (CVAR_SYSTEMINFO | CVAR_SERVER_CREATED)) {
      // What the user made with "set" stays the user's: a server must not rewrite a binding.
      Cvar_SetSafe(key, value);
    } else if (!X_stricmp(key, "g_synchronousClients") || !X_stricmp(key, "pmove_fixed") ||
               !X_stricmp(key, "pmove_msec")) {
      Cvar_SetSafe(key, value);
    } else {
      Com_Printf("^3WARNING: server is not allowed to set %s=%s\n", key, value);
    }
  }
  if (!gameSet && Cvar_VariableString("fs_game")[0]) Cvar_Set("fs_game", "");
  cl_connectedToPureServer = Cvar_VariableIntegerValue("sv_pure") != 0;
}

void CL_ParseServerMessage(msg_t *msg) {
  if (cl_shownet->integer == 1) {
    Com_Printf("%i ", msg->cursize);
  } else if (cl_shownet->integer >= 2) {
    Com_Printf("------------------\n");
  }
  MSG_Bitstream(msg);

  clc.reliableAcknowledge = MSG_ReadLong(msg);
  // An acknowledgement outside what is still queued acknowledges all of it.
  if (clc.reliableAcknowledge < clc.reliableSequence - MAX_RELIABLE_COMMANDS ||
      clc.reliableAcknowledge > clc.reliableSequence) {
    clc.reliableAcknowledge = clc.reliableSequence;
  }

  for (;;) {
    if (msg->readcount > msg->cursize) {
      Com_Error(ERRLEVEL_DROP, "CL_ParseServerMessage: read past end of server message");
    }
    const int cmd = MSG_ReadByte(msg);
    if (cmd == svc_EOF) {
      SHOWNET(msg, "END OF MESSAGE");
      break;
    }
    if (cl_shownet->integer >= 2) {
      if (cmd >= 0 && svc_strings[cmd]) {
        Com_Printf("%3i:%s\n", msg->readcount - 1, svc_strings[cmd]);
      } else {
        Com_Printf("%3i:BAD CMD %i\n", msg->readcount - 1, cmd);
      }
    }
    switch (cmd) {
      case svc_nop:
        break;
      case svc_serverCommand:
        CL_ParseCommandString(msg);
        break;
      case svc_gamestate:
        CL_ParseGamestate(msg);
        break;
      case svc_snapshot:
        CL_ParseSnapshot(msg);
        break;
      case svc_download:
        CL_ParseDownload(msg);
        break;
      case svc_voipSpeex:
        CL_ParseVoip(msg, true);
        break;
      case svc_voipOpus:
        CL_ParseVoip(msg, !clc.voipEnabled);
        break;
      default:
        Com_Error(ERRLEVEL_DROP, "CL_ParseServerMessage: Illegible server message");
    }
  }
}
