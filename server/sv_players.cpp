// Finding the client an operator command names by slot number or player name.
#include <climits>
#include <cstdlib>
#include <cstring>

#include "server/server_local.h"

// Turns an operator's argument into a pointer into svs.clients, or null after printing the reason
// if a server runs. Both lookups fetch the argument through PlayerArgument, which must come first
// because it also establishes that the client array exists. Digit strings go through SlotNumber
// and are then checked against sv_maxclients and for a free slot.
static bool AllDigits(const char *s) {
  for (; *s; s++)
    if (*s < '0' || *s > '9') return false;
  return true;
}

// A slot number of any length, saturated rather than overflowed.
static int SlotNumber(const char *s) {
  const long long v = strtoll(s, nullptr, 10);
  return v > INT_MAX ? INT_MAX : static_cast<int>(v);
}

// Argument 1, or null (with the reason printed while a server runs).
static const char *PlayerArgument(void) {
  if (!SV_IsRunning() || !svs.clients) return nullptr;
  if (Cmd_Argc() < 2) {
    Com_Printf("No player specified.\n");
    return nullptr;
  }
  return Cmd_Argv(1);
}

client_t *SV_GetPlayerByNum(void) {
  const char *s = PlayerArgument();
  if (!s) return nullptr;
  if (!AllDigits(s)) {
    Com_Printf("Bad slot number: %s\n", s);
    return nullptr;
  }
  const int num = SlotNumber(s);
  if (num < 0 || num >= sv_maxclients->integer) {
    Com_Printf("Bad client slot: %i\n", num);
    return nullptr;
  }
  client_t *cl = &svs.clients[num];
  if (cl->state == CS_FREE) {
    Com_Printf("Client %i is not active\n", num);
    return nullptr;
  }
  return cl;
}

client_t *SV_GetPlayerByHandle(void) {
  const char *s = PlayerArgument();
  if (!s) return nullptr;
  // An empty argument passes AllDigits and would read as slot 0, hence the first test. An occupied
  // slot wins over a player whose name is the same number; otherwise the digits are tried as a
  // name.
  if (s[0] && AllDigits(s)) {
    const int num = SlotNumber(s);
    if (num >= 0 && num < sv_maxclients->integer && svs.clients[num].state != CS_FREE)
      return &svs.clients[num];
  }
  for (int i = 0; i < sv_maxclients->integer; i++) {
    client_t *cl = &svs.clients[i];
    if (cl->state == CS_FREE) continue;
    if (!X_stricmp(cl->name, s)) return cl;
    char cleanName[64];
    // Cleaning edits the text in place, so it works on a copy and the client's own name stays as
    // it is.
    X_strncpyz(cleanName, cl->name, sizeof(cleanName));
    X_CleanStr(cleanName);
    if (!X_stricmp(cleanName, s)) return cl;
  }
  Com_Printf("Player %s is not on the server\n", s);
  return nullptr;
}
