/*
 * Passes one client voice message through the server's relay code on temporary client slots and
 * returns the bytes written for the listener. The speaker's block has to be taken in before the
 * listener's message is written. The server globals replaced for the run are put back before
 * returning.
 */
#include "tests/client/media/voip_relay.h"

#include <cstring>

#include "server/server_local.h"

namespace cltest {

// Both slot numbers index the array unchecked, so they must be 0 to 3.
std::string RelayVoip(const std::string &clientMessage, int speaker, int listener) {
  constexpr int kSlots = 4;
  cvar_t *savedMax = sv_maxclients, *savedVoip = sv_voip;
  sv_maxclients = Cvar_Get("sv_maxclients", "4", 0);
  sv_voip = Cvar_Get("sv_voip", "1", 0);
  client_t *savedClients = svs.clients;
  svs.clients = new client_t[kSlots]();
  for (int i = 0; i < kSlots; i++) {
    svs.clients[i].state = CS_ACTIVE;
    svs.clients[i].hasVoip = 1;
  }
  static byte in[MAX_MSGLEN], out[MAX_MSGLEN];
  msg_t msg;
  MSG_Init(&msg, in, sizeof(in));
  memcpy(in, clientMessage.data(), clientMessage.size());
  msg.cursize = static_cast<int>(clientMessage.size());
  MSG_BeginReading(&msg);
  std::string relayed;
  if (MSG_ReadByte(&msg) == clm_voipOpus) {
    SV_UserVoip(&svs.clients[speaker], &msg, false);
    msg_t reply;
    MSG_Init(&reply, out, sizeof(out));
    SV_WriteVoipToClient(&svs.clients[listener], &reply);
    relayed.assign(reinterpret_cast<const char *>(out), static_cast<size_t>(reply.cursize));
  }
  // The queues are released while their slots still exist.
  for (int i = 0; i < kSlots; i++) SV_FreeVoipQueue(&svs.clients[i]);
  delete[] svs.clients;
  svs.clients = savedClients;
  sv_maxclients = savedMax;
  sv_voip = savedVoip;
  return relayed;
}

}  // namespace cltest
