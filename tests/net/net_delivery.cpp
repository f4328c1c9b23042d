// The network layer's packet hook in this test program: it records what the layer hands on,
// and whether a server was running to take it.
#include <string>

#include "core/common.h"
#include "tests/fixtures/net_peer.h"

namespace {

void RecordPacket(netadr_t from, msg_t *msg) {
  fixtures::DeliveredPackets().push_back(
      {from, std::string(reinterpret_cast<char *>(msg->data) + msg->readcount, msg->cursize - msg->readcount),
       Cvar_VariableIntegerValue("sv_running") != 0});
}

const bool recorderInstalled = (net_hooks.packetEvent = RecordPacket, true);

}  // namespace
