// The server's own readers and writers of the connection, for the client's round trips: kept
// apart because the server's private header and the client's do not share one file.
#pragma once

#include <map>
#include <string>

#include "net/msg.h"

namespace cltest {

// The server's decoding of a legacy client payload (msg positioned after the channel header):
// sentCommands holds the server commands it sent, by sequence.
void ServerDecodeLegacy(int challenge, const std::map<int, std::string> &sentCommands, msg_t *msg);
// The server's coding of a legacy payload before it goes to the channel, with the last client
// command it executed.
void ServerEncodeLegacy(int challenge, int outgoingSequence, const std::string &lastClientCommand, msg_t *msg);

// The server's reading of a move block (msg positioned after the opcode) for a client that
// acknowledged message messageAcknowledge and server command reliableAcknowledge, whose text
// was ackedCommand. Returns the newest command it ran.
usercmd_t ServerUserMove(int checksumFeed, int messageAcknowledge, int reliableAcknowledge,
                         const std::string &ackedCommand, msg_t *msg);

}  // namespace cltest
