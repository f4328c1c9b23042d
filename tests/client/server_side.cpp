/*
 * Runs the server's own decoder, encoder and move reader on a message the caller supplies, against
 * a client holding little beyond the fields passed in. The three entry points share one static
 * client, zeroed at the start of each call, so nothing carries over between them.
 */
#include "tests/client/server_side.h"

#include <cstring>

#include "server/server_local.h"

namespace cltest {

namespace {

client_t *ScratchClient() {
  static client_t client;
  memset(&client, 0, sizeof(client));
  return &client;
}

}  // namespace

void ServerDecodeLegacy(int challenge, const std::map<int, std::string> &sentCommands, msg_t *msg) {
  client_t *cl = ScratchClient();
  cl->challenge = challenge;
  for (const auto &[seq, text] : sentCommands) {
    // Masking wraps the sequence into the ring; the map ascends, so of two commands sharing a slot
    // the later one stays.
    X_strncpyz(cl->reliableCommands[seq & (MAX_RELIABLE_COMMANDS - 1)], text.c_str(), sizeof(cl->reliableCommands[0]));
  }
  SV_Netchan_Decode(cl, msg);
}

void ServerEncodeLegacy(int challenge, int outgoingSequence, const std::string &lastClientCommand, msg_t *msg) {
  client_t *cl = ScratchClient();
  cl->challenge = challenge;
  cl->netchan.outgoingSequence = outgoingSequence;
  SV_Netchan_Encode(cl, msg, lastClientCommand.c_str());
}

usercmd_t ServerUserMove(int checksumFeed, int messageAcknowledge, int reliableAcknowledge,
                         const std::string &ackedCommand, msg_t *msg) {
  client_t *cl = ScratchClient();
  sv.checksumFeed = checksumFeed;
  cl->state = CS_ACTIVE;
  cl->messageAcknowledge = messageAcknowledge;
  cl->reliableAcknowledge = reliableAcknowledge;
  X_strncpyz(cl->reliableCommands[reliableAcknowledge & (MAX_RELIABLE_COMMANDS - 1)], ackedCommand.c_str(),
             sizeof(cl->reliableCommands[0]));
  SV_UserMove(cl, msg, true);
  // The feed is global server state, which zeroing the client does not reset.
  sv.checksumFeed = 0;
  return cl->lastUsercmd;
}

}  // namespace cltest
