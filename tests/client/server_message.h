// Server-to-client messages as the server writes them, for the parser's tests: the opcodes in
// the message coding, the gamestate, and snapshots whose entity lists are delta-coded against
// a base frame in the server's order (the fuzz seeds use the same writer).
#pragma once

#include <map>
#include <string>

#include "net/msg.h"
#include "net/net.h"
#include "net/protocol.h"

namespace cltest {

using EntitySet = std::map<int, entityState_t>;  // by entity number

class ServerMessage {
 public:
  explicit ServerMessage(int reliableAcknowledge = 0);
  msg_t *msg() { return &msg_; }

  void command(int sequence, const std::string &text);
  // Configuration strings by index; baselines by number.
  void gamestate(int commandSequence, const std::map<int, std::string> &configstrings, const EntitySet &baselines,
                 int clientNum = 0, int checksumFeed = 0);
  // A snapshot of entities delta-coded against base (null: against the baselines, as new),
  // base sent deltaCount messages earlier (0: none).
  struct Snapshot {
    int serverTime = 0;
    int deltaCount = 0;
    int snapFlags = 0;
    int areaBytes = 0;
    const byte *areaMask = nullptr;
    playerState_t ps = {};
    const playerState_t *basePs = nullptr;
    EntitySet entities;
    const EntitySet *baseEntities = nullptr;
    const EntitySet *baselines = nullptr;
  };
  void snapshot(const Snapshot &s);
  void writeByte(int b) { MSG_WriteByte(&msg_, b); }
  // Ends the message with svc_EOF and rewinds it for reading.
  msg_t *finish();

 private:
  byte data_[2 * MAX_MSGLEN];  // room for oversized hostile messages
  msg_t msg_;
};

}  // namespace cltest
