// Least stand-ins for server functions whose own files have not landed; each goes when its
// file arrives.
#include <cstring>

#include "server/server_local.h"

// No snapshots are built yet.
void SV_SendClientMessages(void) {}
// No snapshot is built yet.
void SV_SendClientSnapshot(client_t *) {}

// Stores the string without distributing it.
void SV_SetConfigstring(int index, const char *val) {
  if (index < 0 || index >= MAX_CONFIGSTRINGS) Com_Error(ERRLEVEL_DROP, "SV_SetConfigstring: bad index %i", index);
  if (sv.configstrings[index]) Z_Free(sv.configstrings[index]);
  sv.configstrings[index] = CopyString(val ? val : "");
}
// Nothing is flagged while strings are not distributed.
void SV_UpdateConfigstrings(client_t *) {}
// Stores the user info in the slot.
void SV_SetUserinfo(int index, const char *val) {
  if (index < 0 || index >= SV_ClientSlots()) Com_Error(ERRLEVEL_DROP, "SV_SetUserinfo: bad index %i", index);
  X_strncpyz(svs.clients[index].userinfo, val ? val : "", sizeof(svs.clients[index].userinfo));
}

// No bot library runs.
void SV_BotFrame(int) {}
// No bot library runs.
void SV_BotFreeClient(int) {}

// Downloads are not offered.
void SV_BeginDownload_f(client_t *) {}
// Downloads are not offered.
void SV_NextDownload_f(client_t *) {}
// Downloads are not offered.
void SV_StopDownload_f(client_t *) {}
// Downloads are not offered.
void SV_DoneDownload_f(client_t *) {}
// Nothing is open.
void SV_CloseDownload(client_t *) {}
// Nothing to send.
int SV_SendDownloadMessages(void) { return 0; }
