// The client's console commands of its main unit, and the table CL_Init registers and
// CL_Shutdown removes.
#include <cstdlib>
#include <cstring>

#include "client/client_local.h"
#include "core/common.h"
#include "core/field.h"
#include "filesystem/filesystem.h"

namespace {

// Handlers for typed console commands, which read their arguments through Cmd_Argv and either act
// locally or queue text for the server with CL_AddReliableCommand. CL_AddCommands registers the
// rows of clientCommands with their completion functions, and CL_RemoveCommands walks the same
// table, so a new row needs no other change. "sayto" stands outside the table because a dedicated
// process does not get it. Its handler and its completion both take the names from CL_PlayerNames,
// so they work on the same cleaned spelling.
void CL_ForwardToServer_f(void) {
  if (clc.state != CONN_ACTIVE || clc.demoplaying) {
    Com_Printf("Not connected to a server.\n");
    return;
  }
  if (Cmd_Argc() > 1) CL_AddReliableCommand(Cmd_Args(), false);
}

void CL_Configstrings_f(void) {
  if (clc.state != CONN_ACTIVE) {
    Com_Printf("Not connected to a server.\n");
    return;
  }
  for (int i = 0; i < MAX_CONFIGSTRINGS; i++) {
    const char *s = CL_ConfigString(i);
    // Unused slots are empty and would only flood the listing.
    if (s[0]) Com_Printf("%4i: %s\n", i, s);
  }
}

void CL_Clientinfo_f(void) {
  Com_Printf("--------- Client Information ---------\n");
  Com_Printf("state: %i\n", clc.state);
  Com_Printf("Server: %s\n", clc.servername);
  Com_Printf("User info settings:\n");
  // The server password is a secret: the listing shows that one is set, not what it is.
  char info[MAX_INFO_STRING];
  X_strncpyz(info, Cvar_InfoString(CVAR_USERINFO), sizeof(info));
  // The masking touches only the local copy, so the userinfo that goes to the server keeps the
  // real password.
  if (Info_ValueForKey(info, "password")[0]) Info_SetValueForKey(info, "password", "********");
  Info_Print(info);
  Com_Printf("--------------------------------------\n");
}

void CL_ShowIP_f(void) { Sys_ShowIP(); }

void CL_OpenedPK3List_f(void) { Com_Printf("Opened PK3 Names: %s\n", FS_LoadedPakNames()); }

void CL_ReferencedPK3List_f(void) { Com_Printf("Referenced PK3 Names: %s\n", FS_ReferencedPakNames()); }

void CL_SetModel_f(void) {
  const char *arg = Cmd_Argv(1);
  if (arg[0]) {
    // Head and body are set together; whoever wants a different head must set headmodel
    // afterwards.
    Cvar_Set("model", arg);
    Cvar_Set("headmodel", arg);
  } else {
    char name[256];
    Cvar_VariableStringBuffer("model", name, sizeof(name));
    Com_Printf("model is set to %s\n", name);
  }
}

void CL_Video_f(void) {
  if (!clc.demoplaying) {
    Com_Printf("The video command can only be used when playing back demos\n");
    return;
  }
  char filename[MAX_OSPATH];
  // Exactly one argument names the file; with none, or with several, the first unused number is
  // taken.
  if (Cmd_Argc() == 2) {
    snprintf(filename, sizeof(filename), "videos/%s.avi", Cmd_Argv(1));
  } else {
    int i;
    for (i = 0; i <= 9999; i++) {
      // The digits are split off one by one: 1234 gives 1, 2, 3 and 4, so videos/video1234.avi.
      snprintf(filename, sizeof(filename), "videos/video%d%d%d%d.avi", i / 1000, i / 100 % 10, i / 10 % 10, i % 10);
      if (!FS_FileExists(filename)) break;
    }
    // The loop ends at 10000 only when all the numbers from 0 to 9999 are taken.
    if (i > 9999) {
      Com_Printf("^1ERROR: no free file names to create video\n");
      return;
    }
  }
  CL_OpenAVIForWriting(filename);
}

void CL_StopVideo_f(void) { CL_CloseAVI(); }

// The players' names from their configuration strings, cleaned of colours; slot numbers in
// slots. Only the 64 slots a server has can be players, whatever the server info claims.
int CL_PlayerNames(char names[MAX_CLIENTS][MAX_NAME_LENGTH], int slots[MAX_CLIENTS], bool skipSelf) {
  // A missing or non-numeric value becomes 0 and gives an empty list; the cap keeps the loop
  // inside the callers' arrays.
  int maxclients = atoi(Info_ValueForKey(CL_ConfigString(CS_SERVERINFO), "sv_maxclients"));
  if (maxclients > MAX_CLIENTS) maxclients = MAX_CLIENTS;
  int count = 0;
  for (int i = 0; i < maxclients; i++) {
    // Leaving out the own slot shifts the rest: with own slot 3, names[3] belongs to slot 4.
    // Callers must therefore take the number from slots.
    if (skipSelf && i == clc.clientNum) continue;
    X_strncpyz(names[count], Info_ValueForKey(CL_ConfigString(CS_PLAYERS + i), "n"), MAX_NAME_LENGTH);
    X_CleanStr(names[count]);
    slots[count] = i;
    count++;
  }
  return count;
}

void CL_Sayto_f(void) {
  if (Cmd_Argc() < 3) {
    Com_Printf("sayto <player name> <text>\n");
    return;
  }
  char wanted[MAX_NAME_LENGTH];
  Com_FieldStringToPlayerName(wanted, sizeof(wanted), Cmd_Argv(1));
  char names[MAX_CLIENTS][MAX_NAME_LENGTH];
  int slots[MAX_CLIENTS];
  int count = CL_PlayerNames(names, slots, false);
  int player = -1;
  for (int i = 0; i < count; i++) {
    // Case does not matter, and of two equal names the lower slot wins.
    if (!X_stricmp(names[i], wanted)) {
      player = slots[i];
      break;
    }
  }
  if (player < 0) {
    Com_Printf("No such player name: %s.\n", wanted);
    return;
  }
  char text[MAX_STRING_CHARS];
  // Skips the command word and the name and keeps the rest of the line as typed, spaces included.
  X_strncpyz(text, Com_SkipTokens(Cmd_Cmd(), 2, " "), sizeof(text));
  const char *body = text;
  size_t length = strlen(text);
  // The quotes are taken off because the command below adds its own: "hello" to slot 3 becomes
  // tell 3 "hello".
  if (length > 0 && text[0] == '"') {
    text[length - 1] = '\0';  // the closing quote
    body = text + 1;
  }
  CL_AddReliableCommand(va("tell %i \"%s\"", player, body), false);
}

void CL_CompletePlayerName(const char *, int argNum) {
  // Word 1 is the command itself, so only the player name is completed, not the text after it.
  if (argNum != 2) return;
  char names[MAX_CLIENTS][MAX_NAME_LENGTH];
  int slots[MAX_CLIENTS];
  int count = CL_PlayerNames(names, slots, true);
  const char *list[MAX_CLIENTS];
  // The sort moves pointers only; they point into names and are valid until this function returns.
  for (int i = 0; i < count; i++) list[i] = names[i];
  qsort(list, count, sizeof(list[0]), Com_strCompare);
  Field_CompletePlayerName(list, count);
}

// One table row; complete is null for a command without argument completion.
struct clientCommand_t {
  const char *name;
  xcommand_t function;
  completionFunc_t complete;
};

const clientCommand_t clientCommands[] = {
    {"cmd", CL_ForwardToServer_f, nullptr},
    {"configstrings", CL_Configstrings_f, nullptr},
    {"clientinfo", CL_Clientinfo_f, nullptr},
    {"snd_restart", CL_Snd_Restart_f, nullptr},
    {"vid_restart", CL_Vid_Restart_f, nullptr},
    {"disconnect", CL_Disconnect_f, nullptr},
    {"record", CL_Record_f, nullptr},
    {"demo", CL_PlayDemo_f, CL_CompleteDemoName},
    {"cinematic", CL_PlayCinematic_f, nullptr},
    {"stoprecord", CL_StopRecord_f, nullptr},
    {"connect", CL_Connect_f, nullptr},
    {"reconnect", CL_Reconnect_f, nullptr},
    {"localservers", CL_LocalServers_f, nullptr},
    {"globalservers", CL_GlobalServers_f, nullptr},
    {"rcon", CL_Rcon_f, CL_CompleteRcon},
    {"ping", CL_Ping_f, nullptr},
    {"serverstatus", CL_ServerStatus_f, nullptr},
    {"showip", CL_ShowIP_f, nullptr},
    {"fs_openedList", CL_OpenedPK3List_f, nullptr},
    {"fs_referencedList", CL_ReferencedPK3List_f, nullptr},
    {"model", CL_SetModel_f, nullptr},
    {"video", CL_Video_f, nullptr},
    {"stopvideo", CL_StopVideo_f, nullptr},
};

}  // namespace

void CL_Disconnect_f(void) {
  // Stopping a full-screen video that has decoded a picture already leaves CONN_DISCONNECTED, so
  // in that case the error below is not raised.
  SCR_StopCinematic();
  Cvar_Set("ui_singlePlayerActive", "0");
  if (clc.state != CONN_DISCONNECTED && clc.state != CONN_CINEMATIC) {
    Com_Error(ERRLEVEL_DISCONNECT, "Disconnected from server");
  }
}

void CL_AddCommands(void) {
  for (const clientCommand_t &c : clientCommands) {
    Cmd_AddCommand(c.name, c.function);
    if (c.complete) Cmd_SetCommandCompletionFunc(c.name, c.complete);
  }
  if (!Cvar_VariableIntegerValue("dedicated")) {
    Cmd_AddCommand("sayto", CL_Sayto_f);
    Cmd_SetCommandCompletionFunc("sayto", CL_CompletePlayerName);
  }
}

void CL_RemoveCommands(void) {
  for (const clientCommand_t &c : clientCommands) Cmd_RemoveCommand(c.name);
  // Done whether or not CL_AddCommands registered it, so a changed "dedicated" cannot leave it
  // behind.
  Cmd_RemoveCommand("sayto");
}
