// The client's and the server's packet entries in this test program: they record what the
// network layer hands on.
#include <string>

#include "tests/fixtures/net_peer.h"

// The client's and the server's packet entries: the tests record what reaches them.
void CL_PacketEvent(netadr_t from, msg_t *msg) {
  fixtures::DeliveredPackets().push_back(
      {from, std::string(reinterpret_cast<char *>(msg->data) + msg->readcount, msg->cursize - msg->readcount), false});
}

void Com_RunAndTimeServerPacket(const netadr_t *from, msg_t *msg) {
  fixtures::DeliveredPackets().push_back(
      {*from, std::string(reinterpret_cast<char *>(msg->data) + msg->readcount, msg->cursize - msg->readcount), true});
}

