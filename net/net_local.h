// Inside the network layer: the host's addresses, the socket state, the system calls the
// socket code goes through (replaced by a recording layer in tests) and the SOCKS relay.
#pragma once

#include <netdb.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/types.h>

#include "net/net.h"

struct cvar_t;

#define MAX_IPS 32
#define INVALID_SOCKET (-1)

// One of the host's own addresses.
struct localAddr_t {
  char ifname[16];
  netadrtype_t type;
  int family;
  struct sockaddr_storage addr;
  struct sockaddr_storage netmask;
};
extern localAddr_t localIP[MAX_IPS];
extern int numIP;

extern int ip_socket;     // the IPv4 UDP socket
extern int socks_socket;  // TCP connection to the SOCKS server

// The system calls of the socket code. Tests replace entries to record sends to addresses
// that must never be reached from this machine.
struct netSysCalls_t {
  ssize_t (*sendto)(int fd, const void *buf, size_t len, int flags, const struct sockaddr *to, socklen_t tolen);
  ssize_t (*recvfrom)(int fd, void *buf, size_t len, int flags, struct sockaddr *from, socklen_t *fromlen);
  int (*select)(int nfds, fd_set *readfds, fd_set *writefds, fd_set *exceptfds, struct timeval *timeout);
  int (*gethostname)(char *name, size_t len);
  // Host-name resolution (a fuzz target keeps it to numeric addresses: no lookups leave the host).
  int (*getaddrinfo)(const char *node, const char *service, const struct addrinfo *hints, struct addrinfo **res);
  void (*freeaddrinfo)(struct addrinfo *res);
  int (*sendmmsg)(int fd, struct mmsghdr *msgs, unsigned int count, int flags);
};
extern netSysCalls_t net_sys;

// Receives one datagram when the socket is in the set; false when none.
bool NET_GetPacket(netadr_t *net_from, msg_t *net_message, fd_set *fdr);
// Receives and delivers datagrams until none is left.
void NET_Event(fd_set *fdr);

// The send batch (net/net_batch.cpp). NET_BatchPacket keeps a copy of a datagram while a batch is
// open (false: none is open, or the datagram is too long to keep); the flush sends what is kept.
bool NET_BatchPacket(int length, const void *data, const struct sockaddr_in &to);
void NET_FlushSendBatch(void);
// What a failed send prints (nothing for a full buffer or an unreachable broadcast).
void NET_ReportSendError(int err, netadrtype_t type);

bool Sys_StringToSockaddr(const char *s, struct sockaddr *sadr, int sadr_len, int family);
void NET_SockaddrToAdr(const struct sockaddr *s, netadr_t *a);
void NET_AdrToSockaddr(const netadr_t *a, struct sockaddr_in *s);

// IPv4-only address lookup over the host-by-name lookup (the host's own functions serve here).
int NET_GetAddrInfo4(const char *node, const char *service, const struct addrinfo *hints, struct addrinfo **res);
void NET_FreeAddrInfo4(struct addrinfo *res);
int NET_GetNameInfo4(const struct sockaddr *sa, socklen_t salen, char *host, size_t hostlen);
const char *NET_GaiStrError4(int code);

// SOCKS5 relay (socks.cpp).
extern bool usingSocks;
extern struct sockaddr_in socksRelayAddr;
// Negotiates the UDP association for the bound local port.
void NET_OpenSocks(int port);
// Wraps and sends a datagram through the relay; false when it does not fit.
bool NET_SocksSend(int length, const void *data, const netadr_t &to);
// Strips the relay header of a datagram from the relay: the payload moves to offset 0 and
// from becomes its real sender. False for a malformed relay datagram.
bool NET_SocksUnwrap(netadr_t *from, msg_t *msg, int length, int *payloadLength);
extern int (*net_milliseconds)();  // the clock of the channel and the delayed packets (tests inject one)
extern cvar_t *net_timescale;      // the engine's "timescale": scales the packet delays


// The event loop's entry for a packet that arrived from the socket while a server runs
// (declared here until the event loop's header exists; stand-in in core/events_standin.cpp).
void Com_RunAndTimeServerPacket(const netadr_t *from, msg_t *msg);
extern int net_socksTimeoutMs;  // the SOCKS negotiation gives up after this long
