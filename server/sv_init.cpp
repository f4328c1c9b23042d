// Server start-up, bringing a map up as a running level, resizing the client array between
// levels, and the shutdown with a final word to every client.
#include <cstdlib>
#include <cstring>

#include "client/client.h"
#include "collision/cm.h"
#include "server/server_local.h"

namespace {

// Snapshot entity states kept for all clients: a dedicated server keeps far more.
int SnapshotEntitiesFor(int maxclients) {
  // 8 clients give 8192 states, or 65536 on a dedicated server.
  return maxclients * (Cvar_VariableIntegerValue("dedicated") ? 8192 : 1024);
}

// Relies on the order of the states: those below CS_CONNECTED do not count as connected.
bool Connected(const client_t *cl) { return cl->state >= CS_CONNECTED; }

void FreeConfigstrings(void) {
  for (char *&cs : sv.configstrings) {
    if (cs) Z_Free(cs);
    cs = nullptr;
  }
}

// The refusal text of a client-connect call: a module address, checked to end inside a
// bytecode module's image.
const char *RefusalText(vm_t *vm, intptr_t value) {
  // Zero means that the module accepted the client.
  if (!value) return nullptr;
  // A native module returns a real pointer, which needs no translation.
  if (vm->entryPoint) return reinterpret_cast<const char *>(value);
  // Read as unsigned, a negative value becomes a large offset and fails the range test below.
  const uint64_t offset = static_cast<uint32_t>(value);
  const uint64_t image = static_cast<uint64_t>(vm->dataMask) + 1;
  // An offset outside the image is replaced by 0, so that no pointer beyond it is formed before
  // the error is raised.
  const char *text = reinterpret_cast<const char *>(vm->dataBase + (offset < image ? offset : 0));
  // The terminator is sought only in the rest of the image; a text running past its end is an
  // error.
  if (offset >= image || !memchr(text, 0, static_cast<size_t>(image - offset)))
    Com_Error(ERRLEVEL_DROP, "%s refused a client with a text outside its image", vm->name);
  return text;
}

// One game frame during the spawn.
void SettlingFrame(void) {
  // The game and the bots see the time before it advances. Both clocks then move together, so the
  // four settling frames of a spawn add 400 ms to each.
  VM_Call(gvm, GAME_RUN_FRAME, sv.time);
  SV_BotFrame(sv.time);
  sv.time += 100;
  svs.time += 100;
}

void Startup(void) {
  if (svs.initialized) Com_Error(ERRLEVEL_FATAL, "SV_Startup: svs.initialized");
  // Must come before the array is allocated, since the size is taken from this value.
  sv_maxclients = Cvar_Get("sv_maxclients", "8", 0);  // applies a latched value
  sv_maxclients->modified = false;
  if (sv_maxclients->integer < 1) {
    Cvar_Set("sv_maxclients", va("%i", 1));
  } else if (sv_maxclients->integer > MAX_CLIENTS) {
    Cvar_Set("sv_maxclients", va("%i", MAX_CLIENTS));
  }
  svs.clients = static_cast<client_t *>(Z_Malloc(static_cast<int>(sizeof(client_t)) * sv_maxclients->integer));
  svs.numSnapshotEntities = SnapshotEntitiesFor(sv_maxclients->integer);
  svs.initialized = 1;
  if (sv_killserver->integer) Cvar_Set("sv_killserver", "0");
  // From here on SV_SpawnServer skips Startup and at most resizes the array.
  Cvar_Set("sv_running", "1");
}

// Reconnects every client of the previous level (step 21 of a spawn).
void ReconnectClients(bool killBots) {
  for (int i = 0; i < sv_maxclients->integer; i++) {
    client_t *cl = &svs.clients[i];
    if (!Connected(cl)) continue;
    bool isBot = cl->netchan.remote.type == ADDR_BOT;
    if (isBot && killBots) {
      SV_DropClient(cl, "");
      continue;
    }
    // The game module decides again on each client that stays; a returned text refuses it and
    // becomes the drop reason.
    const char *denied = RefusalText(gvm, VM_Call(gvm, GAME_CLIENT_CONNECT, i, 0, isBot ? 1 : 0));
    if (denied) {
      SV_DropClient(cl, denied);
      continue;
    }
    if (!isBot) {
      cl->state = CS_CONNECTED;  // a new gamestate follows
      continue;
    }
    // The address below is computed from the module's entity array, so the slot must lie inside
    // it.
    if (!sv.gentities || i >= sv.numEntities)
      Com_Error(ERRLEVEL_DROP, "SV_SpawnServer: bot %i has no game entity", i);
    // A bot goes straight to active without waiting for a gamestate, so its entity is attached
    // here and the module is told at once that it begins.
    cl->state = CS_ACTIVE;
    gentity_t *ent = SV_GentityNum(i);
    ent->s.number = i;
    cl->gentity = ent;
    cl->deltaMessage = -1;
    cl->lastSnapshotTime = 0;
    VM_Call(gvm, GAME_CLIENT_BEGIN, i);
  }
}

void SetArchiveLists(void) {
  if (sv_pure->integer) {
    const char *paks = FS_LoadedPakChecksums();
    Cvar_Set("sv_paks", paks);
    if (!paks[0]) Com_Printf("WARNING: sv_pure set but no PK3 files loaded\n");
    Cvar_Set("sv_pakNames", FS_LoadedPakNames());
    if (Cvar_VariableIntegerValue("dedicated")) {
      // Opening it marks the archive that holds the client game module as referenced.
      char path[MAX_QPATH];
      Com_sprintf(path, sizeof(path), "vm/%s.xvm", "cgame");
      fileHandle_t f;
      FS_FOpenFileRead(path, &f, false);
      if (f) FS_FCloseFile(f);
    }
  } else {
    // Emptied so that the lists of an earlier pure level do not linger.
    Cvar_Set("sv_paks", "");
    Cvar_Set("sv_pakNames", "");
  }
  // Set with or without sv_pure, and after the file was opened above, so that its archive is
  // included.
  Cvar_Set("sv_referencedPaks", FS_ReferencedPakChecksums());
  Cvar_Set("sv_referencedPakNames", FS_ReferencedPakNames());
}

}  // namespace

void SV_ChangeMaxClients(void) {
  // One more than the highest connected slot, because clients keep their slot numbers. With
  // clients in slots 0 and 5 the count is 6, and a requested limit of 4 is raised to 6.
  int count = 1;
  for (int i = 0; i < sv_maxclients->integer; i++) {
    if (Connected(&svs.clients[i])) count = i + 1;
  }
  // Read before Cvar_Get, which applies the latched value and would hide the old size.
  int oldMaxClients = sv_maxclients->integer;
  sv_maxclients = Cvar_Get("sv_maxclients", "8", 0);
  sv_maxclients->modified = false;
  if (sv_maxclients->integer < count) {
    Cvar_Set("sv_maxclients", va("%i", count));
  } else if (sv_maxclients->integer > MAX_CLIENTS) {
    Cvar_Set("sv_maxclients", va("%i", MAX_CLIENTS));
  }
  if (sv_maxclients->integer == oldMaxClients) return;

  // The clients wait in temporary memory, so the old array can be freed before the new one is
  // allocated.
  auto *saved = static_cast<client_t *>(Hunk_AllocateTempMemory(static_cast<int>(sizeof(client_t)) * count));
  for (int i = 0; i < count; i++) {
    if (Connected(&svs.clients[i])) {
      saved[i] = svs.clients[i];
    } else {
      // Cleared because the second loop tests the state of each saved slot, including those that
      // held no client.
      memset(&saved[i], 0, sizeof(saved[i]));
    }
  }
  Z_Free(svs.clients);
  svs.clients = static_cast<client_t *>(Z_Malloc(static_cast<int>(sizeof(client_t)) * sv_maxclients->integer));
  // count never exceeds the new size, since the limit was raised to it where needed.
  for (int i = 0; i < count; i++) {
    if (Connected(&saved[i])) svs.clients[i] = saved[i];
  }
  Hunk_FreeTempMemory(saved);
  svs.numSnapshotEntities = SnapshotEntitiesFor(sv_maxclients->integer);
}

void SV_SpawnServer(const char *server, bool killBots) {
  // The old game module must end before Hunk_Clear discards the level's memory and the map is
  // cleared.
  SV_ShutdownGameProgs();
  Com_Printf("------ Server Initialization ------\n");
  Com_Printf("Server: %s\n", server);
  cl_export.MapLoading();
  cl_export.ShutdownAll(false);
  Hunk_Clear();
  CM_ClearMap();

  if (!Cvar_VariableIntegerValue("sv_running")) {
    // Startup and SV_ChangeMaxClients both set numSnapshotEntities, so either must run before the
    // snapshot arrays are allocated below.
    Startup();
  } else if (sv_maxclients->modified) {
    SV_ChangeMaxClients();
  }

  // References are gathered anew for each level; SetArchiveLists publishes them at the end of the
  // spawn.
  FS_ClearPakReferences(0);
  svs.snapshotEntities = static_cast<entityState_t *>(
      Hunk_Alloc(static_cast<int>(sizeof(entityState_t)) * svs.numSnapshotEntities, HUNK_PREF_HIGH));
  svs.snapshotEntityTags = static_cast<snapshotEntityTag_t *>(
      Hunk_Alloc(static_cast<int>(sizeof(snapshotEntityTag_t)) * svs.numSnapshotEntities, HUNK_PREF_HIGH));
  svs.nextSnapshotEntities = 0;
  // Flipping the bit, instead of setting it, makes it differ between any two consecutive levels.
  svs.snapFlagServerBit ^= SNAPBIT_LEVELTOGGLE;
  Cvar_Set("nextmap", "map_restart 0");

  for (int i = 0; i < sv_maxclients->integer; i++) {
    // The old level's time must be saved before the memset below resets sv.time to 0.
    if (Connected(&svs.clients[i])) svs.clients[i].oldServerTime = sv.time;
  }

  // Freed before the wipe, which would otherwise lose the only pointers to the strings.
  FreeConfigstrings();
  memset(&sv, 0, sizeof(sv));
  // Each slot owns an allocated string, even when empty, so FreeConfigstrings can treat them all
  // alike.
  for (char *&cs : sv.configstrings) cs = CopyString("");

  Cvar_Set("cl_paused", "0");

  // The same feed goes to the file system here and to each client at the end of its gamestate.
  sv.checksumFeed = SV_RandomInt();  // 32 bits from the platform's random source
  FS_Restart(sv.checksumFeed);

  int checksum;
  CM_LoadMap(va("maps/%s.bsp", server), false, &checksum);
  Cvar_Set("mapname", server);
  Cvar_Set("sv_mapChecksum", va("%i", checksum));

  // The three ids start out equal for a freshly spawned level.
  sv.serverId = sv_hooks.frameTime();
  sv.restartedServerId = sv.serverId;
  sv.checksumFeedServerId = sv.serverId;
  Cvar_Set("sv_serverid", va("%i", sv.serverId));

  SV_ClearWorld();
  sv.state = SVSTATE_LOADING;

  SV_InitGameProgs();
  sv_gametype->modified = false;

  // Gives the entities three frames to settle before their states are taken as baselines.
  for (int i = 0; i < 3; i++) SettlingFrame();

  // Starts at 1 because SV_SendClientGameState takes a baseline with number 0 as absent. Unlinked
  // entities keep the zeroes of the wipe and are left out in the same way.
  for (int i = 1; i < sv.numEntities; i++) {
    gentity_t *ent = SV_GentityNum(i);
    if (!ent->r.isLinked) continue;
    ent->s.number = i;
    sv.svEntities[i].baseline = ent->s;
  }

  // Clients return only after the baselines are recorded, so their entities do not change them.
  ReconnectClients(killBots);
  SettlingFrame();

  SetArchiveLists();

  // The system info may be longer than one info string.
  char systemInfo[16384];
  X_strncpyz(systemInfo, Cvar_InfoString_Big(CVAR_SYSTEMINFO), sizeof(systemInfo));
  // The flag is cleared because the current values have just been captured; left set, it would
  // report a change already handled.
  cvar_modifiedFlags &= ~CVAR_SYSTEMINFO;
  SV_SetConfigstring(CONFIGSTR_SYSTEMINFO, systemInfo);
  SV_SetConfigstring(CONFIGSTR_SERVERINFO, Cvar_InfoString(CVAR_SERVERINFO));

  // Until now SV_GameCommand has refused to reach the module, because the state was still loading.
  sv.state = SVSTATE_RUNNING;
  cvar_modifiedFlags &= ~CVAR_SERVERINFO;

  SV_Heartbeat_f();
  // The mark follows the level's own allocations, so that memory taken later can be released
  // without them.
  Hunk_SetMark();
  if (Cvar_VariableIntegerValue("dedicated")) cl_export.StartHunkUsers(true);
  Com_Printf("-----------------------------------\n");
}

void SV_FinalMessage(const char *message) {
  // The message is sent in two rounds, so one lost packet does not leave a client uninformed.
  for (int round = 0; round < 2; round++) {
    for (int i = 0; i < sv_maxclients->integer; i++) {
      client_t *cl = &svs.clients[i];
      if (!Connected(cl)) continue;
      // The loopback client gets no text but still receives the snapshot.
      if (cl->netchan.remote.type != ADDR_LOOPBACK) {
        SV_SendServerCommand(cl, "print \"%s\n\"\n", message);
        SV_SendServerCommand(cl, "disconnect \"%s\"", message);
      }
      cl->lastSnapshotTime = 0;
      SV_SendClientSnapshot(cl);
    }
  }
}

void SV_Shutdown(const char *finalmsg) {
  cvar_t *running = Cvar_FindVar("sv_running");
  // A second call, or one without a server, ends here.
  if (!running || !running->integer) return;
  Com_Printf("----- Server Shutdown (%s) -----\n", finalmsg);
  // Skipped while an error is being handled. Otherwise it must come first, as it needs the clients
  // and the level that are torn down below.
  if (svs.clients && !com_errorEntered) SV_FinalMessage(finalmsg);

  SV_RemoveOperatorCommands();
  SV_MasterShutdown();
  SV_ShutdownGameProgs();

  FreeConfigstrings();
  memset(&sv, 0, sizeof(sv));

  if (svs.clients) {
    // Each client releases what it holds before the array itself goes.
    for (int i = 0; i < sv_maxclients->integer; i++) SV_FreeClient(&svs.clients[i]);
    Z_Free(svs.clients);
  }
  // Also resets svs.initialized, which Startup requires to be clear.
  memset(&svs, 0, sizeof(svs));

  // Sends the next SV_SpawnServer through Startup again.
  Cvar_Set("sv_running", "0");
  Cvar_Set("ui_singlePlayerActive", "0");
  Com_Printf("---------------------------\n");
  // The value 2 ends the server without disconnecting the local client.
  if (sv_killserver->integer != 2) cl_export.Disconnect(false);
}

void SV_Init(void) {
  SV_AddOperatorCommands();

  Cvar_Get("dmflags", "0", CVAR_SERVERINFO);
  Cvar_Get("fraglimit", "20", CVAR_SERVERINFO);
  Cvar_Get("timelimit", "0", CVAR_SERVERINFO);
  sv_gametype = Cvar_Get("g_gametype", "0", CVAR_SERVERINFO | CVAR_LATCH);
  Cvar_Get("sv_keywords", "", CVAR_SERVERINFO);
  sv_mapname = Cvar_Get("mapname", "nomap", CVAR_SERVERINFO | CVAR_ROM);
  sv_privateClients = Cvar_Get("sv_privateClients", "0", CVAR_SERVERINFO);
  sv_hostname = Cvar_Get("sv_hostname", "noname", CVAR_SERVERINFO | CVAR_ARCHIVE);
  // Latched, so a change waits until Startup or SV_ChangeMaxClients fetches the variable again and
  // can size the array to match.
  sv_maxclients = Cvar_Get("sv_maxclients", "8", CVAR_SERVERINFO | CVAR_LATCH);
  sv_minRate = Cvar_Get("sv_minRate", "0", CVAR_ARCHIVE | CVAR_SERVERINFO);
  sv_maxRate = Cvar_Get("sv_maxRate", "0", CVAR_ARCHIVE | CVAR_SERVERINFO);
  sv_dlRate = Cvar_Get("sv_dlRate", "100", CVAR_ARCHIVE | CVAR_SERVERINFO);
  sv_minPing = Cvar_Get("sv_minPing", "0", CVAR_ARCHIVE | CVAR_SERVERINFO);
  sv_maxPing = Cvar_Get("sv_maxPing", "0", CVAR_ARCHIVE | CVAR_SERVERINFO);
  sv_floodProtect = Cvar_Get("sv_floodProtect", "1", CVAR_ARCHIVE | CVAR_SERVERINFO);

  Cvar_Get("sv_cheats", "1", CVAR_SYSTEMINFO | CVAR_ROM);
  sv_serverid = Cvar_Get("sv_serverid", "0", CVAR_SYSTEMINFO | CVAR_ROM);
  sv_pure = Cvar_Get("sv_pure", "1", CVAR_SYSTEMINFO);
  sv_voip = Cvar_Get("sv_voip", "1", CVAR_LATCH);
  // Clamped to 0 or 1 before the next line chooses the protocol name from it.
  Cvar_CheckRange(sv_voip, 0, 1, true);
  sv_voipProtocol = Cvar_Get("sv_voipProtocol", sv_voip->integer ? "opus" : "", CVAR_SYSTEMINFO | CVAR_ROM);
  Cvar_Get("sv_paks", "", CVAR_SYSTEMINFO | CVAR_ROM);
  Cvar_Get("sv_pakNames", "", CVAR_SYSTEMINFO | CVAR_ROM);
  Cvar_Get("sv_referencedPaks", "", CVAR_SYSTEMINFO | CVAR_ROM);
  Cvar_Get("sv_referencedPakNames", "", CVAR_SYSTEMINFO | CVAR_ROM);

  sv_rconPassword = Cvar_Get("rconPassword", "", CVAR_TEMP);
  sv_privatePassword = Cvar_Get("sv_privatePassword", "", CVAR_TEMP);
  sv_fps = Cvar_Get("sv_fps", "20", CVAR_TEMP);
  sv_timeout = Cvar_Get("sv_timeout", "200", CVAR_TEMP);
  sv_zombietime = Cvar_Get("sv_zombietime", "2", CVAR_TEMP);
  Cvar_Get("nextmap", "", CVAR_TEMP);

  sv_allowDownload = Cvar_Get("sv_allowDownload", "0", CVAR_SERVERINFO);
  Cvar_Get("sv_dlURL", "", CVAR_SERVERINFO | CVAR_ARCHIVE);
  // This engine has no public master servers of its own yet: names that never resolve.
  sv_master[0] = Cvar_Get("sv_master1", "", 0);
  sv_master[1] = Cvar_Get("sv_master2", "", 0);
  // The names count from 1, so index 2 registers "sv_master3".
  for (int i = 2; i < MAX_MASTER_SERVERS; i++) sv_master[i] = Cvar_Get(va("sv_master%d", i + 1), "", CVAR_ARCHIVE);
  sv_reconnectlimit = Cvar_Get("sv_reconnectlimit", "3", 0);
  sv_showloss = Cvar_Get("sv_showloss", "0", 0);
  sv_padPackets = Cvar_Get("sv_padPackets", "0", 0);
  sv_killserver = Cvar_Get("sv_killserver", "0", 0);
  sv_mapChecksum = Cvar_Get("sv_mapChecksum", "", CVAR_ROM);
  sv_lanForceRate = Cvar_Get("sv_lanForceRate", "1", CVAR_ARCHIVE);
  sv_banFile = Cvar_Get("sv_banFile", "serverbans.dat", CVAR_ARCHIVE);

  SV_BotInitCvars();
  SV_BotInitBotLib();

  // The ban list loads when the command buffer next runs.
  Cbuf_AddText("rehashbans\n");
}
