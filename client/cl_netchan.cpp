// The client's side of the network channel: every message ends with clm_EOF and leaves whole
// (no fragment waits for a later frame), and a legacy connection codes its payloads with a key
// both ends derive from the message and the last command the other side acknowledged.
#include <cstring>

#include "client/client_local.h"
#include "core/common.h"

namespace {

constexpr int kLegacyHeaderWords = 12;  // server id, message and command acknowledgements

// Outgoing: the three header words stay readable; the rest is coded with the last server
// command this client acknowledged.
void CL_Netchan_Encode(msg_t *msg) {
  if (msg->cursize <= kLegacyHeaderWords) return;
  int header[3];
  MSG_PeekLongs(msg, 0, header, 3);
  const int serverId = header[0], messageAcknowledge = header[1], reliableAcknowledge = header[2];
  const int key = (clc.challenge ^ serverId ^ messageAcknowledge) & 0xFF;
  const char *text = clc.serverCommands[reliableAcknowledge & (MAX_RELIABLE_COMMANDS - 1)];
  Netchan_LegacyCode(msg->data, kLegacyHeaderWords, msg->cursize, key, text);
}

// Incoming: after the command acknowledgement, coded with the client command it names and
// the datagram's sequence.
void CL_Netchan_Decode(msg_t *msg) {
  int reliableAcknowledge;
  MSG_PeekLongs(msg, msg->bitpos, &reliableAcknowledge, 1);
  int32_t sequence;
  memcpy(&sequence, msg->data, sizeof(sequence));
  const int key = (clc.challenge ^ LittleLong(sequence)) & 0xFF;
  const char *text = clc.reliableCommands[reliableAcknowledge & (MAX_RELIABLE_COMMANDS - 1)];
  Netchan_LegacyCode(msg->data, msg->readcount + 4, msg->cursize, key, text);
}

}  // namespace

int CL_Netchan_TransmitNextFragment(netchan_t *chan) {
  if (!chan->unsentFragments) return 0;
  Netchan_TransmitNextFragment(chan);
  return 1;
}

void CL_Netchan_Transmit(netchan_t *chan, msg_t *msg) {
  MSG_WriteByte(msg, clm_EOF);
  if (chan->legacy) CL_Netchan_Encode(msg);
  Netchan_Transmit(chan, msg->cursize, msg->data);
  while (chan->unsentFragments) {
    Com_DPrintf("WARNING: #462 unsent fragments (not supposed to happen!)\n");
    CL_Netchan_TransmitNextFragment(chan);
  }
}

bool CL_Netchan_Process(netchan_t *chan, msg_t *msg) {
  if (!Netchan_Process(chan, msg)) return false;
  if (chan->legacy) CL_Netchan_Decode(msg);
  return true;
}
