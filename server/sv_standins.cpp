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

// No master servers are told.
void SV_MasterHeartbeat(const char *) {}

// Voice is not relayed.
void SV_Voip_f(client_t *) {}
// Voice is not relayed: the block's bytes are skipped as laid out.
void SV_UserVoip(client_t *, msg_t *msg, bool) {
  MSG_ReadByte(msg);   // generation
  MSG_ReadLong(msg);   // sequence
  MSG_ReadByte(msg);   // frames
  MSG_ReadLong(msg);   // target mask, 8 bytes
  MSG_ReadLong(msg);
  MSG_ReadByte(msg);   // flags
  const int bytes = MSG_ReadShort(msg);
  for (int i = 0; i < bytes && msg->readcount <= msg->cursize; i++) MSG_ReadByte(msg);
}
