// Configuration strings (the 1024 numbered texts every client holds) and each client's stored
// user info.
#include <cstring>

#include "server/server_local.h"

namespace {

// A reliable command stays below 1024 characters: longer texts go in pieces of this many.
constexpr int kPieceChars = 999;

// A client that has no entity yet skips nothing.
bool SkipsServerInfo(const client_t *cl) {
  return cl->gentity && (cl->gentity->r.serverFlags & SVF_NOSERVERINFO);
}

}  // namespace

void SV_SendConfigstring(client_t *client, int index) {
  const char *text = sv.configstrings[index] ? sv.configstrings[index] : "";
  int len = static_cast<int>(strlen(text));
  if (len < kPieceChars + 1) {
    SV_SendServerCommand(client, "cs %i \"%s\"\n", index, text);
    return;
  }
  // "bcs0" first, "bcs1" while 1000 or more characters remain after it, "bcs2" last.
  char piece[kPieceChars + 1];
  int sent = 0;
  // A text of 2500 characters goes as 999 with "bcs0", 999 with "bcs1" (1501 remained) and 502
  // with "bcs2". One of 1000 needs only "bcs0" and a "bcs2" holding a single character.
  while (sent < len) {
    int remaining = len - sent;
    const char *cmd = sent == 0 ? "bcs0" : (remaining >= kPieceChars + 1 ? "bcs1" : "bcs2");
    X_strncpyz(piece, text + sent, sizeof(piece));
    SV_SendServerCommand(client, "%s %i \"%s\"\n", cmd, index, piece);
    sent += kPieceChars;
  }
}

void SV_UpdateConfigstrings(client_t *client) {
  for (int index = 0; index < MAX_CONFIGSTRINGS; index++) {
    if (!client->csUpdated[index]) continue;
    // The mark stays set for a skipped string, so it is looked at again on the next call.
    if (index == CONFIGSTR_SERVERINFO && SkipsServerInfo(client)) continue;
    SV_SendConfigstring(client, index);
    client->csUpdated[index] = 0;
  }
}

void SV_SetConfigstring(int index, const char *val) {
  if (index < 0 || index >= MAX_CONFIGSTRINGS) Com_Error(ERRLEVEL_DROP, "SV_SetConfigstring: bad index %i", index);
  if (!val) val = "";
  // An unchanged text costs no traffic: nothing is stored or sent.
  if (sv.configstrings[index] && !strcmp(val, sv.configstrings[index])) return;

  // Copied before the old text is freed, because the new value may point into the old one.
  char *copy = CopyString(val);
  if (sv.configstrings[index]) Z_Free(sv.configstrings[index]);
  sv.configstrings[index] = copy;

  // While loading, the gamestate carries the change.
  if (sv.state != SVSTATE_RUNNING && !sv.restarting) return;
  if (!svs.clients || !sv_maxclients) return;
  for (int i = 0; i < sv_maxclients->integer; i++) {
    client_t *cl = &svs.clients[i];
    // Active clients get the change at once. Primed ones are only marked, and
    // SV_UpdateConfigstrings sends the text as it stands when they enter the world, so several
    // changes in between cost one send. Clients in lower states are passed over.
    if (cl->state > CS_PRIMED) {
      if (index == CONFIGSTR_SERVERINFO && SkipsServerInfo(cl)) continue;
      SV_SendConfigstring(cl, index);
    } else if (cl->state == CS_PRIMED) {
      cl->csUpdated[index] = 1;
    }
  }
}

void SV_GetConfigstring(int index, char *buffer, int bufferSize) {
  if (bufferSize < 1) Com_Error(ERRLEVEL_DROP, "SV_GetConfigstring: bufferSize == %i", bufferSize);
  if (index < 0 || index >= MAX_CONFIGSTRINGS) Com_Error(ERRLEVEL_DROP, "SV_GetConfigstring: bad index %i", index);
  // An unset string reads as empty, and a text longer than the buffer is cut.
  X_strncpyz(buffer, sv.configstrings[index] ? sv.configstrings[index] : "", bufferSize);
}

void SV_SetUserinfo(int index, const char *val) {
  if (index < 0 || !sv_maxclients || index >= sv_maxclients->integer || !svs.clients)
    Com_Error(ERRLEVEL_DROP, "SV_SetUserinfo: bad index %i", index);
  if (!val) val = "";
  client_t *cl = &svs.clients[index];
  // Only the name is refreshed here. Rate, snapshot interval and the other derived settings keep
  // their values until SV_UserinfoChanged runs. A null value is stored as empty text, which is how
  // SV_DropClient clears a slot.
  X_strncpyz(cl->userinfo, val, sizeof(cl->userinfo));
  // The stored copy is bounded, so the lookup never meets an oversize string.
  X_strncpyz(cl->name, Info_ValueForKey(cl->userinfo, "name"), sizeof(cl->name));
}

void SV_GetUserinfo(int index, char *buffer, int bufferSize) {
  if (bufferSize < 1) Com_Error(ERRLEVEL_DROP, "SV_GetUserinfo: bufferSize == %i", bufferSize);
  if (index < 0 || !sv_maxclients || index >= sv_maxclients->integer || !svs.clients)
    Com_Error(ERRLEVEL_DROP, "SV_GetUserinfo: bad index %i", index);
  X_strncpyz(buffer, svs.clients[index].userinfo, bufferSize);
}
