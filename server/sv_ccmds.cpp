// The operator's console commands: maps and restarts, kicks, status and info, chat, bans.
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "core/field.h"
#include "server/server_local.h"

namespace {

void DropKicked(client_t *cl) {
  SV_DropClient(cl, "was kicked");
  // Set after the drop, so an age measured from lastPacketTime starts at zero for the dropped slot
  // instead of at the client's last packet.
  cl->lastPacketTime = svs.time;
}

template <typename Pred>
void KickWhere(Pred pred) {
  for (int i = 0; i < sv_maxclients->integer; i++) {
    client_t *cl = &svs.clients[i];
    if (cl->state != CS_FREE && pred(cl)) DropKicked(cl);
  }
}

bool IsHost(const client_t *cl) { return cl->netchan.remote.type == ADDR_LOOPBACK; }
bool IsBot(const client_t *cl) { return cl->netchan.remote.type == ADDR_BOT; }

// Map names are queued again as command text ("map_restart", the next map): anything that
// could end or quote a command is refused.
bool SafeMapName(const char *name) {
  if (!name[0]) return false;
  for (const char *s = name; *s; s++) {
    const char c = *s;
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
          c == '/' || c == '-'))
      return false;
  }
  return true;
}

// Serves map, devmap, spmap and spdevmap; the name it was called by, Cmd_Argv(0), picks the mode.
// The map name and its file are checked before anything is changed, so a mistyped map leaves the
// running server and its settings as they were.
void SV_Map_f(void) {
  const char *map = Cmd_Argv(1);
  if (!SafeMapName(map)) {
    Com_Printf("Bad map name: %s\n", map);
    return;
  }
  char expanded[MAX_QPATH];
  Com_sprintf(expanded, sizeof(expanded), "maps/%s.bsp", map);
  if (FS_ReadFile(expanded, nullptr) == -1) {
    Com_Printf("Can't find map %s\n", expanded);
    return;
  }
  Cvar_Get("g_gametype", "0", CVAR_SERVERINFO | CVAR_USERINFO | CVAR_LATCH);

  const char *cmd = Cmd_Argv(0);
  bool cheat, killBots;
  // Two letters are compared and then skipped, so spdevmap continues as devmap and turns cheats
  // on, while spmap continues as map and leaves them off. Bots are removed in both cases.
  if (!X_stricmpn(cmd, "sp", 2)) {
    Cvar_SetValue("g_gametype", 2);
    Cvar_SetValue("g_doWarmup", 0);
    Cvar_SetLatched("sv_maxclients", "8");
    cmd += 2;
    cheat = !X_stricmp(cmd, "devmap");
    killBots = true;
  } else {
    cheat = killBots = !X_stricmp(cmd, "devmap");
    // Leaving single player: game type 2 falls back to 0, but another type, such as 3, is kept for
    // the new map. The null test covers a variable that is not set up yet.
    if (sv_gametype && sv_gametype->integer == 2) Cvar_SetValue("g_gametype", 0);
  }

  char mapname[MAX_QPATH];
  // map points into the command arguments, which another parsed command would overwrite, so the
  // name is copied before the spawn.
  X_strncpyz(mapname, map, sizeof(mapname));
  SV_SpawnServer(mapname, killBots);
  Cvar_Set("sv_cheats", cheat ? "1" : "0");
}

// Restarts the level with the clients kept. Past the guards, a call ends in one of three ways: a
// countdown is started and the call returns, a changed slot count or game type forces a full
// spawn, or the game module alone is restarted and the clients are put back into it.
void SV_MapRestart_f(void) {
  if (sv_hooks.frameTime() == sv.serverId) return;  // already restarted or spawned this frame
  if (!SV_RequireRunning()) return;
  // A countdown is already under way; a second request must not push its end further back.
  if (sv.restartTime) return;

  const int delay = Cmd_Argc() > 1 ? atoi(Cmd_Argv(1)) : 5;
  // With sv.time at 20000 and a delay of 5, the restart time becomes 25000 and the configstring
  // tells the clients. When g_doWarmup is set, the delay is ignored and the restart goes ahead
  // now.
  if (delay && !Cvar_VariableValue("g_doWarmup")) {
    sv.restartTime = sv.time + delay * 1000;
    SV_SetConfigstring(CONFIGSTR_WARMUP, va("%i", sv.restartTime));
    return;
  }

  // The restart in place below keeps the client slots as they are, so these two changes need a
  // real spawn. The false argument leaves the bots in.
  if (sv_maxclients->modified || (sv_gametype && sv_gametype->modified)) {
    Com_Printf("variable change -- restarting.\n");
    char mapname[MAX_QPATH];
    X_strncpyz(mapname, Cvar_VariableString("mapname"), sizeof(mapname));
    SV_SpawnServer(mapname, false);
    return;
  }

  // The frame time doubles as the new server id, which is what makes the guard at the top stop a
  // second restart in the same frame.
  sv.serverId = sv_hooks.frameTime();
  svs.snapFlagServerBit ^= SNAPBIT_LEVELTOGGLE;
  Cvar_Set("sv_serverid", va("%i", sv.serverId));
  for (int i = 0; i < sv_maxclients->integer; i++)
    if (svs.clients[i].state == CS_PRIMED) svs.clients[i].oldServerTime = sv.restartTime;

  sv.state = SVSTATE_LOADING;
  sv.restarting = 1;
  SV_RestartGameProgs();
  // Three frames let the fresh world settle before players enter. From 5000 they run at 5000, 5100
  // and 5200 and leave the clock at 5300; both clocks move together, so their difference stays the
  // same.
  for (int i = 0; i < 3; i++) {
    VM_Call(gvm, GAME_RUN_FRAME, sv.time);
    sv.time += 100;
    svs.time += 100;
  }
  sv.state = SVSTATE_RUNNING;
  sv.restarting = 0;

  for (int i = 0; i < sv_maxclients->integer; i++) {
    client_t *client = &svs.clients[i];
    if (client->state < CS_CONNECTED) continue;
    const bool isBot = IsBot(client);
    SV_AddServerCommand(client, "map_restart\n");
    // The 0 says this is not a first connect, unlike the 1 passed by SV_DirectConnect. A nonzero
    // answer is the module's own address of the refusal text, which must be translated before it
    // is read here.
    const intptr_t denied = VM_Call(gvm, GAME_CLIENT_CONNECT, i, 0, isBot ? 1 : 0);
    if (denied) {
      SV_DropClient(client, static_cast<const char *>(VM_ExplicitArgPtr(gvm, denied)));
      Com_Printf("SV_MapRestart_f(%d): dropped client %i - denied!\n", delay, i);
      continue;
    }
    // Only an active client has a last command that belongs to play in progress. For one still
    // loading, the stored command could date from an earlier map, so none is passed.
    if (client->state == CS_ACTIVE)
      SV_ClientEnterWorld(client, &client->lastUsercmd);
    else
      SV_ClientEnterWorld(client, nullptr);
  }

  VM_Call(gvm, GAME_RUN_FRAME, sv.time);
  sv.time += 100;
  svs.time += 100;
}

void SV_Kick_f(void) {
  if (!SV_RequireRunning()) return;
  if (Cmd_Argc() != 2) {
    Com_Printf("Usage: kick <player name>\nkick all = kick everyone\nkick allbots = kick all bots\n");
    return;
  }
  // The handle is looked up first, so a player actually named all or allbots is kicked alone; the
  // group words apply only when no player matches.
  client_t *cl = SV_GetPlayerByHandle();
  if (!cl) {
    if (!X_stricmp(Cmd_Argv(1), "all"))
      KickWhere([](const client_t *c) { return !IsHost(c); });
    else if (!X_stricmp(Cmd_Argv(1), "allbots"))
      KickWhere(IsBot);
    return;
  }
  if (IsHost(cl)) {
    Com_Printf("Cannot kick host player\n");
    return;
  }
  DropKicked(cl);
}

void SV_KickBots_f(void) {
  if (!SV_RequireRunning()) return;
  KickWhere(IsBot);
}

void SV_KickAll_f(void) {
  if (!SV_RequireRunning()) return;
  KickWhere([](const client_t *c) { return !IsHost(c); });
}

void SV_KickNum_f(void) {
  if (!SV_RequireRunning()) return;
  if (Cmd_Argc() != 2) {
    Com_Printf("Usage: %s <client number>\n", Cmd_Argv(0));
    return;
  }
  client_t *cl = SV_GetPlayerByNum();
  if (!cl) return;
  if (IsHost(cl)) {
    Com_Printf("Cannot kick host player\n");
    return;
  }
  DropKicked(cl);
}

// Printed width of a name: a '^' before a letter or digit starts a colour escape, which takes
// no room.
int PrintedLength(const char *s) {
  // ^1Bob gives 3. A caret at the end of the text is followed by the terminator, not by a letter
  // or digit, so it is counted. In ^^1x the first caret is counted too and only ^1 is skipped,
  // giving 2.
  int n = 0;
  while (*s) {
    if (s[0] == '^' && s[1] && ((s[1] >= '0' && s[1] <= '9') || (s[1] >= 'a' && s[1] <= 'z') ||
                                (s[1] >= 'A' && s[1] <= 'Z'))) {
      s += 2;
      continue;
    }
    n++;
    s++;
  }
  return n;
}

void Pad(int width, int used) {
  int spaces = width - used;
  if (spaces < 1) spaces = 1;
  for (int i = 0; i < spaces; i++) Com_Printf(" ");
}

void SV_Status_f(void) {
  if (!SV_RequireRunning()) return;
  Com_Printf("map: %s\n", Cvar_VariableString("mapname"));
  Com_Printf("cl score ping name            address                                 rate \n");
  Com_Printf("-- ----- ---- --------------- --------------------------------------- -----\n");
  for (int i = 0; i < sv_maxclients->integer; i++) {
    const client_t *cl = &svs.clients[i];
    if (cl->state == CS_FREE) continue;
    Com_Printf("%2i ", i);
    const playerState_t *ps = sv.gameClients ? SV_GameClientNum(i) : nullptr;
    Com_Printf("%5i ", ps ? ps->persistant[0] : 0);
    if (cl->state == CS_CONNECTED)
      Com_Printf("CON ");
    else if (cl->state == CS_ZOMBIE)
      Com_Printf("ZMB ");
    else
      Com_Printf("%4i ", cl->ping < 9999 ? cl->ping : 9999);
    Com_Printf("%s", cl->name);
    Pad(16, PrintedLength(cl->name));
    const char *adr = NET_AdrToString(cl->netchan.remote);
    // ^7 ends a colour left open by the name. Its two characters are printed outside adr, so the
    // padding does not count them.
    Com_Printf("^7%s", adr);
    Pad(39, static_cast<int>(strlen(adr)));
    Com_Printf(" %5i\n", cl->rate);
  }
  Com_Printf("\n");
}

void SV_Serverinfo_f(void) {
  if (!SV_RequireRunning()) return;
  Com_Printf("Server info settings:\n");
  Info_Print(Cvar_InfoString(CVAR_SERVERINFO));
}

void SV_Systeminfo_f(void) {
  if (!SV_RequireRunning()) return;
  Com_Printf("System info settings:\n");
  Info_Print(Cvar_InfoString_Big(CVAR_SYSTEMINFO));
}

void SV_DumpUser_f(void) {
  if (!SV_RequireRunning()) return;
  if (Cmd_Argc() != 2) {
    Com_Printf("Usage: dumpuser <userid>\n");
    return;
  }
  client_t *cl = SV_GetPlayerByHandle();
  if (!cl) return;
  Com_Printf("userinfo\n");
  Com_Printf("--------\n");
  Info_Print(cl->userinfo);
}

void SV_KillServer_f(void) { SV_Shutdown("killserver"); }

// prefix + the argument text (without its enclosing quotes), cut to fit the chat buffer.
void ChatText(char *text, int size, const char *prefix, const char *args) {
  // For the argument "hi" typed with its quotes, the opening quote is skipped, hi" is copied
  // behind the prefix and its last character is cut, leaving hi.
  X_strncpyz(text, prefix, size);
  const int used = static_cast<int>(strlen(text));
  char *rest = text + used;
  if (*args == '"') {
    X_strncpyz(rest, args + 1, size - used);
    const size_t n = strlen(rest);
    if (n) rest[n - 1] = '\0';
  } else {
    X_strncpyz(rest, args, size - used);
  }
}

// Room for the text inside "chat \"...\"" within the longest command a client parses.
constexpr int CHAT_TEXT_CHARS = MAX_SERVER_COMMAND_TEXT - 8 + 1;

void SendChat(client_t *to, const char *text) {
  Com_Printf("%s\n", text);
  SV_SendServerCommand(to, "chat \"%s\"", text);
}

void SV_ConSay_f(void) {
  if (!SV_RequireRunning()) return;
  if (Cmd_Argc() < 2) return;
  char text[CHAT_TEXT_CHARS];
  ChatText(text, sizeof(text), "console: ", Cmd_Args());
  SendChat(nullptr, text);
}

void SV_ConTell_f(void) {
  if (!SV_RequireRunning()) return;
  if (Cmd_Argc() < 3) {
    Com_Printf("Usage: tell <client number> <text>\n");
    return;
  }
  client_t *cl = SV_GetPlayerByNum();
  if (!cl) return;
  char text[CHAT_TEXT_CHARS];
  ChatText(text, sizeof(text), "console_tell: ", Cmd_ArgsFrom(2));
  SendChat(cl, text);
}

void SV_ConSayto_f(void) {
  if (!SV_RequireRunning()) return;
  if (Cmd_Argc() < 3) {
    Com_Printf("Usage: sayto <player name> <text>\n");
    return;
  }
  // Both sides are brought to plain names of at most 31 characters before the comparison, which
  // ignores case. If two players share a name, the lower slot gets the message.
  char name[32];
  Com_FieldStringToPlayerName(name, sizeof(name), Cmd_Argv(1));
  client_t *target = nullptr;
  for (int i = 0; i < sv_maxclients->integer && !target; i++) {
    client_t *cl = &svs.clients[i];
    if (cl->state == CS_FREE) continue;
    char clean[32];
    X_strncpyz(clean, cl->name, sizeof(clean));
    X_CleanStr(clean);
    if (!X_stricmp(clean, name)) target = cl;
  }
  if (!target) {
    Com_Printf("No such player name: %s.\n", name);
    return;
  }
  char text[CHAT_TEXT_CHARS];
  ChatText(text, sizeof(text), "console_sayto: ", Cmd_ArgsFrom(2));
  SendChat(target, text);
}

void SV_CompleteMapName(const char *, int argNum) {
  if (argNum == 2) Field_CompleteFilename("maps", "bsp", true, false);
}

void SV_CompletePlayerName(const char *, int argNum) {
  if (argNum != 2 || !svs.clients) return;
  static char names[MAX_CLIENTS][32];
  const char *list[MAX_CLIENTS];
  int count = 0;
  for (int i = 0; i < sv_maxclients->integer; i++) {
    if (svs.clients[i].state == CS_FREE) continue;
    X_strncpyz(names[count], svs.clients[i].name, sizeof(names[count]));
    X_CleanStr(names[count]);
    list[count] = names[count];
    count++;
  }
  qsort(list, static_cast<size_t>(count), sizeof(list[0]), Com_strCompare);
  Field_CompletePlayerName(list, count);
}

}  // namespace

// A time far in the past makes the next heartbeat overdue at once, whatever the clock shows.
void SV_Heartbeat_f(void) { svs.nextHeartbeatTime = -9999999; }

void SV_AddOperatorCommands(void) {
  // Once per command table: the commands are never removed, but a restarted command system
  // (as between test cases) has none.
  if (Cmd_FindCommand("heartbeat")) return;

  Cmd_AddCommand("heartbeat", SV_Heartbeat_f);
  Cmd_AddCommand("kick", SV_Kick_f);
  Cmd_AddCommand("kickbots", SV_KickBots_f);
  Cmd_AddCommand("kickall", SV_KickAll_f);
  Cmd_AddCommand("kicknum", SV_KickNum_f);
  Cmd_AddCommand("clientkick", SV_KickNum_f);
  Cmd_AddCommand("status", SV_Status_f);
  Cmd_AddCommand("serverinfo", SV_Serverinfo_f);
  Cmd_AddCommand("systeminfo", SV_Systeminfo_f);
  Cmd_AddCommand("dumpuser", SV_DumpUser_f);
  Cmd_AddCommand("map_restart", SV_MapRestart_f);
  Cmd_AddCommand("sectorlist", SV_SectorList_f);
  for (const char *map : {"map", "devmap", "spmap", "spdevmap"}) {
    Cmd_AddCommand(map, SV_Map_f);
    Cmd_SetCommandCompletionFunc(map, SV_CompleteMapName);
  }
  Cmd_AddCommand("killserver", SV_KillServer_f);
  // Read once, at registration: changing dedicated later neither adds nor removes the chat
  // commands.
  if (Cvar_VariableIntegerValue("dedicated")) {
    Cmd_AddCommand("say", SV_ConSay_f);
    Cmd_AddCommand("tell", SV_ConTell_f);
    Cmd_AddCommand("sayto", SV_ConSayto_f);
    Cmd_SetCommandCompletionFunc("sayto", SV_CompletePlayerName);
  }
  Cmd_AddCommand("rehashbans", SV_RehashBans_f);
  Cmd_AddCommand("listbans", SV_ListBans_f);
  Cmd_AddCommand("banaddr", SV_BanAddr_f);
  Cmd_AddCommand("exceptaddr", SV_ExceptAddr_f);
  Cmd_AddCommand("bandel", SV_BanDel_f);
  Cmd_AddCommand("exceptdel", SV_ExceptDel_f);
  Cmd_AddCommand("flushbans", SV_FlushBans_f);
}

// The commands stay registered after a shutdown; each checks whether a server runs.
void SV_RemoveOperatorCommands(void) {}
