// The client game module's host: its load, start and end, its entry calls, and the snapshots,
// user commands, server commands and configuration strings it pulls through its system calls.
#include <cstdlib>

#include "client/client_local.h"
#include "core/common.h"
#include "core/platform/sys.h"
#include "vm/vm.h"

// Owns the one running module instance: CL_InitCGame creates it, CL_ShutdownCGame frees it, and
// the entry calls reach it through cgvm. While it runs, the module pulls data back by number from
// rings in cl and clc, where a masked number picks the slot and an age test tells whether that
// slot still holds it. Server commands are left in the command tokenizer for the module to read. A
// configuration string change is first written into cl.gameState, so the module finds the new text
// there when it handles the command.
vm_t *cgvm;

namespace {

// Kept between calls, because the pieces arrive as separate server commands: bcs0 starts the text,
// bcs1 extends it and bcs2 closes it.
char bigConfigString[BIG_INFO_STRING];

// A run mode from a variable; a pure server runs bytecode only.
vmMode_t ModuleMode(const char *var) {
  int mode = Cvar_VariableIntegerValue(var);
  // On a pure server every value except the two bytecode modes turns into VMMODE_COMPILED.
  if (cl_connectedToPureServer && mode != VMMODE_INTERPRETED && mode != VMMODE_COMPILED) mode = VMMODE_COMPILED;
  return static_cast<vmMode_t>(mode);
}

// Appends a piece of a big configuration string; the assembled text and its closing quote must
// stay below BIG_INFO_STRING.
void AppendBigConfigString(const char *piece, bool closing) {
  size_t have = strlen(bigConfigString);
  size_t add = strlen(piece) + (closing ? 1 : 0);
  // Tested before anything is appended. With N bytes in the buffer the sum may reach N - 1, which
  // leaves the last byte for the terminator.
  if (have + add >= sizeof(bigConfigString)) Com_Error(ERRLEVEL_DROP, "bcs exceeded BIG_INFO_STRING");
  X_strcat(bigConfigString, sizeof(bigConfigString), piece);
  if (closing) X_strcat(bigConfigString, sizeof(bigConfigString), "\"");
}

}  // namespace

// The game state must already be filled in, since the map name comes from its server info string.
void CL_InitCGame(void) {
  int start = Sys_Milliseconds();
  Con_Close();

  const char *info = cl.gameState.stringData + cl.gameState.stringOffsets[CS_SERVERINFO];
  Com_sprintf(cl.mapname, sizeof(cl.mapname), "maps/%s.bsp", Info_ValueForKey(info, "mapname"));

  cgvm = VM_Create("cgame", CL_CgameSystemCalls, ModuleMode("vm_cgame"));
  if (!cgvm) Com_Error(ERRLEVEL_DROP, "VM_Create on cgame failed");

  // Set before CG_INIT, because the module makes its system calls from inside that call.
  clc.state = CONN_LOADING;
  // Hands over the last executed command, not the last received one, so a module counting on from
  // it still fetches commands that are waiting.
  VM_Call(cgvm, CG_INIT, clc.serverMessageSequence, clc.lastExecutedServerCommand, clc.clientNum);

  // Comes after CG_INIT, when the variables registered by the module already exist.
  if (!clc.demoplaying && !cl_connectedToCheatServer) Cvar_SetCheatState();

  clc.state = CONN_PRIMED;
  Com_Printf("CL_InitCGame: %5.2f seconds\n", (Sys_Milliseconds() - start) / 1000.0);
  re.EndRegistration();

  if (!Sys_LowPhysicalMemory()) Com_TouchMemory();
  Con_ClearNotify();
}

void CL_ShutdownCGame(void) {
  // Clears the module's own bit only; other key catchers stay. This and the flag below are reset
  // even when no module is loaded.
  Key_SetCatcher(Key_GetCatcher() & ~KEYCATCH_CGAME);
  cls.cgameStarted = false;
  if (!cgvm) return;
  VM_Call(cgvm, CG_SHUTDOWN);
  VM_Free(cgvm);
  // The null makes a second shutdown and later CL_GameCommand calls return early.
  cgvm = nullptr;
}

int CL_GameCommand(void) {
  if (!cgvm) return 0;
  return VM_Call(cgvm, CG_CONSOLE_COMMAND) != 0;
}

void CL_CGameRendering(int stereo) {
  VM_Call(cgvm, CG_DRAW_ACTIVE_FRAME, cl.serverTime, stereo, clc.demoplaying);
  VM_Debug(0);
}

bool CL_GetSnapshot(int number, snapshot_t *snapshot) {
  if (number > cl.snap.messageNum) Com_Error(ERRLEVEL_DROP, "CL_GetSnapshot: snapshotNumber > cl.snapshot.messageNum");
  // 64-bit: a number far below the latest cannot wrap into the window.
  if (static_cast<int64_t>(cl.snap.messageNum) - number >= PACKET_BACKUP) return false;
  // The mask needs a power of two. If the window were 32 and the latest number 100, 69 would pass
  // the age test, while 68 would share slot 4 with 100 and be refused.
  const clSnap_t *clSnap = &cl.snapshots[number & (PACKET_BACKUP - 1)];
  if (!clSnap->valid) return false;
  // Entities of all snapshots share one ring, and parseEntitiesNum is a running count. Once the
  // ring has advanced by its full size, this snapshot's first entity is overwritten, even if its
  // own slot is still valid.
  if (static_cast<int64_t>(cl.parseEntitiesNum) - clSnap->parseEntitiesNum >= MAX_PARSE_ENTITIES) return false;

  snapshot->snapFlags = clSnap->snapFlags;
  snapshot->serverCommandSequence = clSnap->serverCommandNum;
  snapshot->ping = clSnap->ping;
  snapshot->serverTime = clSnap->serverTime;
  memcpy(snapshot->areamask, clSnap->areamask, sizeof(snapshot->areamask));
  snapshot->ps = clSnap->ps;
  int count = clSnap->numEntities;
  if (count < 0) count = 0;
  if (count > MAX_SNAP_ENTITIES) {
    Com_DPrintf("CL_GetSnapshot: truncated %i entities to %i\n", count, MAX_SNAP_ENTITIES);
    count = MAX_SNAP_ENTITIES;
  }
  snapshot->numEntities = count;
  for (int i = 0; i < count; i++) {
    // The mask wraps a run that crosses the ring's end: in a ring of 8, four entities from 6 on
    // would be read from slots 6, 7, 0 and 1.
    snapshot->entities[i] = cl.parseEntities[(clSnap->parseEntitiesNum + i) & (MAX_PARSE_ENTITIES - 1)];
  }
  return true;
}

bool CL_GetUserCmd(int number, usercmd_t *cmd) {
  if (number > cl.cmdNumber) Com_Error(ERRLEVEL_DROP, "CL_GetUserCmd: %i >= %i", number, cl.cmdNumber);
  if (static_cast<int64_t>(cl.cmdNumber) - number >= CMD_BACKUP) return false;
  *cmd = cl.cmds[number & (CMD_BACKUP - 1)];
  return true;
}

bool CL_GetServerCommand(int number) {
  if (static_cast<int64_t>(clc.serverCommandSequence) - number >= MAX_RELIABLE_COMMANDS) {
    // In a demo an overwritten command just counts as nothing to execute; on a live connection it
    // is a lost reliable command and ends the game.
    if (clc.demoplaying) return false;
    Com_Error(ERRLEVEL_DROP, "CL_GetServerCommand: a reliable command was cycled out");
  }
  if (number > clc.serverCommandSequence)
    Com_Error(ERRLEVEL_DROP, "CL_GetServerCommand: requested a command not received");

  const char *s = clc.serverCommands[number & (MAX_RELIABLE_COMMANDS - 1)];
  // Recorded before the command is handled, so those consumed here without reaching the module
  // count as executed too.
  clc.lastExecutedServerCommand = number;
  Com_DPrintf("serverCommand: %i : %s\n", number, s);

  for (;;) {
    Cmd_TokenizeString(s);
    const char *cmd = Cmd_Argv(0);
    if (!strcmp(cmd, "disconnect")) {
      if (Cmd_Argc() >= 2) Com_Error(ERRLEVEL_SERVERDISCONNECT, "Server disconnected - %s", Cmd_Argv(1));
      Com_Error(ERRLEVEL_SERVERDISCONNECT, "Server disconnected");
    }
    if (!strcmp(cmd, "bcs0")) {
      // Leaves a quote open that bcs2 closes: pieces ab, cd and ef for index 5 become cs 5
      // "abcdef".
      Com_sprintf(bigConfigString, sizeof(bigConfigString), "cs %s \"%s", Cmd_Argv(1), Cmd_Argv(2));
      return false;
    }
    if (!strcmp(cmd, "bcs1")) {
      AppendBigConfigString(Cmd_Argv(2), false);
      return false;
    }
    if (!strcmp(cmd, "bcs2")) {
      AppendBigConfigString(Cmd_Argv(2), true);
      s = bigConfigString;
      continue;  // the assembled "cs" command
    }
    if (!strcmp(cmd, "cs")) {
      // Must run before returning true, so that a game state fetched by the module already has the
      // change.
      CL_ConfigstringModified();
      Cmd_TokenizeString(s);  // the module reads the command's own words
      return true;
    }
    if (!strcmp(cmd, "map_restart")) {
      Con_ClearNotify();
      Cmd_TokenizeString(s);
      // Old input is wiped but cl.cmdNumber goes on, so CL_GetUserCmd yields zeroed commands for
      // numbers from before the restart.
      memset(cl.cmds, 0, sizeof(cl.cmds));
      return true;
    }
    if (!strcmp(cmd, "clientLevelShot")) {
      // Only a local server may ask for a screenshot of this client.
      if (!Cvar_VariableIntegerValue("sv_running")) return false;
      Con_Close();
      // Each wait holds the rest of the buffer back a frame, giving the closed console time to
      // leave the picture.
      Cbuf_AddText("wait ; wait ; wait ; wait ; screenshot levelshot\n");
      return true;
    }
    return true;
  }
}

void CL_ConfigstringModified(void) {
  int index = atoi(Cmd_Argv(1));
  if (index < 0 || index >= MAX_CONFIGSTRINGS) Com_Error(ERRLEVEL_DROP, "CL_ConfigstringModified: bad index %i", index);
  // Joins all words from the third on, so a text sent without quotes keeps its later words.
  const char *s = Cmd_ArgsFrom(2);
  const char *old = cl.gameState.stringData + cl.gameState.stringOffsets[index];
  if (!strcmp(old, s)) return;

  // Rebuilt from a copy: the new text takes the old one's place, every other string moves up.
  gameState_t *oldGs = static_cast<gameState_t *>(Z_Malloc(sizeof(gameState_t)));
  *oldGs = cl.gameState;
  // Also sets every offset to 0, so the empty strings skipped below point at byte 0. From here on
  // old no longer points at the previous text.
  memset(&cl.gameState, 0, sizeof(cl.gameState));
  cl.gameState.dataCount = 1;  // byte 0 is the empty string
  for (int i = 0; i < MAX_CONFIGSTRINGS; i++) {
    const char *dup = i == index ? s : oldGs->stringData + oldGs->stringOffsets[i];
    if (!dup[0]) continue;
    size_t len = strlen(dup);
    // The 1 is the terminator. As a first string, "abc" gets offset 1, fills bytes 1 to 4 and
    // moves dataCount to 5.
    if (len + 1 + static_cast<size_t>(cl.gameState.dataCount) > MAX_GAMESTATE_CHARS) {
      // Freed first, because Com_Error does not come back here.
      Z_Free(oldGs);
      Com_Error(ERRLEVEL_DROP, "MAX_GAMESTATE_CHARS exceeded");
    }
    cl.gameState.stringOffsets[i] = cl.gameState.dataCount;
    memcpy(cl.gameState.stringData + cl.gameState.dataCount, dup, len + 1);
    cl.gameState.dataCount += static_cast<int>(len) + 1;
  }
  Z_Free(oldGs);
  // Runs last, so it sees the rebuilt strings.
  if (index == CS_SYSTEMINFO) CL_SystemInfoChanged();
}
