// Network addresses, sockets and their configuration.
#pragma once

#include "core/shared.h"
#include "net/msg.h"

enum netadrtype_t : int32_t {
  ADDR_BAD = 0,
  ADDR_BOT = 1,
  ADDR_LOOPBACK = 2,
  ADDR_BROADCAST = 3,
  ADDR_IP = 4,
  ADDR_IP6 = 5,
  ADDR_MULTICAST6 = 6,
};

// Only type, ip and port carry meaning in this IPv4 build.
struct netadr_t {
  netadrtype_t type;
  byte ip[4];      // network order
  byte ip6[16];
  uint16_t port;   // network order
  uint32_t scopeId;
};
static_assert(sizeof(netadr_t) == 32);

#define MAX_MSGLEN 16384  // largest message, bytes

// Which side of the instance a packet belongs to: selects the loopback queue and the socket role.
enum netsrc_t : int32_t {
  NETSRC_CLIENT = 0,
  NETSRC_SERVER = 1,
};

void NET_Init();
// Waits at most msec milliseconds for a datagram, then delivers what arrived.
void NET_Sleep(int msec);
// Console command net_restart: closes and reopens the network with the current variables.
void NET_Restart_f(void);

// port: the client's channel port (xport), 16 bits.
void Netchan_Init(int port);

// Copies at most msg->maxsize bytes into msg->data; false when the side's loopback queue is empty.
bool NET_GetLoopPacket(netsrc_t side, netadr_t *from, msg_t *msg);
// Sends the delayed packets that are due.
void NET_FlushPacketQueue();
