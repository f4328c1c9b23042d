// The UDP socket: configuration from the network variables, opening with a port search,
// sending, receiving and the idle wait that delivers datagrams.
#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "core/common.h"
#include "core/platform/sys.h"
#include "net/net_local.h"

// Opens the UDP socket and moves datagrams through it. NET_Config reads the variables and decides
// whether to close, open or reopen; opening lists the host's addresses, searches for a free port
// and may start the SOCKS relay. Arriving data goes from the select wait in NET_SleepMicroseconds
// through NET_Event and NET_GetPacket to net_hooks.packetEvent. Sys_SendPacket passes outgoing
// data to the send batch, the relay or sendto. While ip_socket is INVALID_SOCKET, nothing is sent
// or received.
int ip_socket = INVALID_SOCKET;
int socks_socket = INVALID_SOCKET;

// Filled by position, so the order must match the fields of netSysCalls_t. Calls made through the
// table can be redirected by replacing an entry; socket, bind and ioctl are called directly.
netSysCalls_t net_sys = {
    ::sendto,
    ::recvfrom,
    ::select,
    ::gethostname,
    ::getaddrinfo,
    ::freeaddrinfo,
    ::sendmmsg,
};

namespace {

// The state last asked for, not proof of an open socket: it stays true when no port could be
// bound.
bool networkingEnabled;

cvar_t *net_enabled;
cvar_t *net_ip;
cvar_t *net_ip6;
cvar_t *net_port;
cvar_t *net_port6;
cvar_t *net_mcast6addr;
cvar_t *net_mcast6iface;
cvar_t *net_socksEnabled;
cvar_t *net_socksServer;
cvar_t *net_socksPort;
cvar_t *net_socksUsername;
cvar_t *net_socksPassword;
cvar_t *net_dropsim;

constexpr int kPortsToTry = 10;
// Tested against net_enabled: the default 3 contains this bit, while 2 keeps networking on without
// an IPv4 socket.
constexpr int kNetEnableV4 = 0x1;

// Creates the variables and adds up (and clears) their modified flags; net_dropsim, read on
// every datagram, needs no restart.
int getCvars() {
  // Zero at the end means no variable is marked as changed, which lets NET_Config leave a running
  // socket alone.
  int modified = 0;
  auto get = [&modified](const char *name, const char *value, int flags) {
    cvar_t *var = Cvar_Get(name, value, flags);
    modified += var->modified;
    var->modified = 0;
    return var;
  };
  net_enabled = get("net_enabled", "3", CVAR_LATCH | CVAR_ARCHIVE);
  net_ip = get("net_ip", "0.0.0.0", CVAR_LATCH);
  net_ip6 = get("net_ip6", "::", CVAR_LATCH);
  net_port = get("net_port", va("%i", DEFAULT_GAME_PORT), CVAR_LATCH);
  net_port6 = get("net_port6", va("%i", DEFAULT_GAME_PORT), CVAR_LATCH);
  net_mcast6addr = get("net_mcast6addr", "ff04::7661:6e64:7265:6c33", CVAR_LATCH | CVAR_ARCHIVE);
  net_mcast6iface = get("net_mcast6iface", "", CVAR_LATCH | CVAR_ARCHIVE);
  net_socksEnabled = get("net_socksEnabled", "0", CVAR_LATCH | CVAR_ARCHIVE);
  net_socksServer = get("net_socksServer", "", CVAR_LATCH | CVAR_ARCHIVE);
  net_socksPort = get("net_socksPort", "1080", CVAR_LATCH | CVAR_ARCHIVE);
  net_socksUsername = get("net_socksUsername", "", CVAR_LATCH | CVAR_ARCHIVE);
  net_socksPassword = get("net_socksPassword", "", CVAR_LATCH | CVAR_SECRET);
  net_dropsim = Cvar_Get("net_dropsim", "", CVAR_TEMP);
  return modified;
}

// Resetting the descriptor makes a second call harmless; otherwise it could close a number the
// system has since given to another file.
void closeSocket(int *fd) {
  if (*fd != INVALID_SOCKET) {
    close(*fd);
    *fd = INVALID_SOCKET;
  }
}

// Opens a non-blocking IPv4 UDP socket bound to the interface text and port (-1: any).
int NET_IPSocket(const char *net_interface, int port, int *err) {
  *err = 0;
  if (net_interface && net_interface[0]) {
    Com_Printf("Opening IP socket: %s:%i\n", net_interface, port);
  } else {
    Com_Printf("Opening IP socket: 0.0.0.0:%i\n", port);
  }
  int fd = socket(PF_INET, SOCK_DGRAM, IPPROTO_UDP);
  // In these error paths errno is saved before the print and the close, since either may change
  // it.
  if (fd < 0) {
    *err = errno;
    Com_Printf("WARNING: NET_IPSocket: socket: %s\n", NET_ErrorString());
    return INVALID_SOCKET;
  }
  int on = 1;
  // NET_Event reads until nothing is left; on a blocking socket the read after the last datagram
  // would hang the program.
  if (ioctl(fd, FIONBIO, &on) < 0) {
    *err = errno;
    Com_Printf("WARNING: NET_IPSocket: ioctl FIONBIO: %s\n", NET_ErrorString());
    close(fd);
    return INVALID_SOCKET;
  }
  // Only a warning, since ordinary sends work without this option.
  if (setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on)) < 0) {
    Com_Printf("WARNING: NET_IPSocket: setsockopt SO_BROADCAST: %s\n", NET_ErrorString());
  }
  struct sockaddr_in address = {};
  address.sin_family = AF_INET;
  if (net_interface && net_interface[0]) {
    if (!Sys_StringToSockaddr(net_interface, reinterpret_cast<struct sockaddr *>(&address), sizeof(address), AF_INET)) {
      close(fd);
      return INVALID_SOCKET;
    }
  } else {
    address.sin_addr.s_addr = INADDR_ANY;
  }
  // Set after the lookup, which clears and overwrites the whole structure. Port 0 lets the system
  // choose.
  address.sin_port = port == -1 ? 0 : htons(static_cast<uint16_t>(port));
  if (bind(fd, reinterpret_cast<struct sockaddr *>(&address), sizeof(address)) < 0) {
    *err = errno;
    Com_Printf("WARNING: NET_IPSocket: bind: %s\n", NET_ErrorString());
    close(fd);
    return INVALID_SOCKET;
  }
  return fd;
}

void NET_GetLocalAddress() {
  // Emptied first, so a reopening does not add the same addresses again and a failed lookup leaves
  // no old ones.
  numIP = 0;
  char hostname[256];
  if (net_sys.gethostname(hostname, sizeof(hostname)) != 0) return;
  // A name cut to fit the buffer may arrive without a terminator.
  hostname[sizeof(hostname) - 1] = 0;
  Com_Printf("Hostname: %s\n", hostname);

  struct addrinfo hints = {};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  struct addrinfo *res = nullptr;
  if (net_sys.getaddrinfo(hostname, nullptr, &hints, &res) != 0) return;
  for (struct addrinfo *r = res; r && numIP < MAX_IPS; r = r->ai_next) {
    if (r->ai_family != AF_INET || !r->ai_addr) continue;
    localAddr_t &entry = localIP[numIP++];
    entry = {};
    entry.type = ADDR_IP;
    entry.family = AF_INET;
    memcpy(&entry.addr, r->ai_addr, sizeof(struct sockaddr_in));
    auto *mask = reinterpret_cast<struct sockaddr_in *>(&entry.netmask);
    mask->sin_family = AF_INET;
    // The lookup gives no subnet, so all bits count and the LAN test matches only the host's exact
    // address, not its neighbours.
    memset(&mask->sin_addr, 0xFF, 4);
  }
  Sys_ShowIP();
  net_sys.freeaddrinfo(res);
}

void NET_OpenIP() {
  int port = net_port->integer;
  // Comes before the IPv4 check, so the LAN test has its table even when no socket is opened.
  NET_GetLocalAddress();
  if (!(net_enabled->integer & kNetEnableV4)) return;
  // A busy port moves the search up by one: from 27960 it reaches at most 27969.
  for (int i = 0; i < kPortsToTry; i++) {
    int err;
    ip_socket = NET_IPSocket(net_ip->text, port + i, &err);
    if (ip_socket != INVALID_SOCKET) {
      // Records the port really bound: if 27960 was taken and 27961 was free, net_port is set to
      // 27961.
      Cvar_SetValue("net_port", static_cast<float>(port + i));
      if (net_socksEnabled->integer) NET_OpenSocks(port + i);
      return;
    }
    // Without IPv4 support in the system, another port would fail the same way.
    if (err == EAFNOSUPPORT) break;
  }
  Com_Printf("WARNING: Couldn't bind to a v4 ip address.\n");
}

void NET_StopIP() {
  // Must precede the close: without a socket the flush throws the kept datagrams away.
  NET_FlushSendBatch();
  closeSocket(&ip_socket);
  closeSocket(&socks_socket);
  usingSocks = false;
}

}  // namespace

void NET_SockaddrToAdr(const struct sockaddr *s, netadr_t *a) {
  // The address is left as it was; NET_Event passes a zeroed one, which reads as ADDR_BAD.
  if (s->sa_family != AF_INET) return;
  const auto *sin = reinterpret_cast<const struct sockaddr_in *>(s);
  a->type = ADDR_IP;
  memcpy(a->ip, &sin->sin_addr, 4);
  a->port = sin->sin_port;
}

// Expects a broadcast or IPv4 address, which Sys_SendPacket has checked. The port is copied
// unswapped, as both sides hold it in network order.
void NET_AdrToSockaddr(const netadr_t *a, struct sockaddr_in *s) {
  memset(s, 0, sizeof(*s));
  s->sin_family = AF_INET;
  if (a->type == ADDR_BROADCAST) {
    s->sin_addr.s_addr = INADDR_BROADCAST;
  } else {
    memcpy(&s->sin_addr, a->ip, 4);
  }
  s->sin_port = a->port;
}

bool NET_GetPacket(netadr_t *net_from, msg_t *net_message, fd_set *fdr) {
  if (ip_socket == INVALID_SOCKET || !FD_ISSET(ip_socket, fdr)) return false;
  struct sockaddr_storage from;
  socklen_t fromlen = sizeof(from);
  ssize_t ret = net_sys.recvfrom(ip_socket, net_message->data, net_message->maxsize, 0,
                                 reinterpret_cast<struct sockaddr *>(&from), &fromlen);
  if (ret < 0) {
    // The first two codes are the normal end of reading, so they stay silent, as does a reset
    // connection.
    if (errno != EWOULDBLOCK && errno != EAGAIN && errno != ECONNRESET) {
      Com_Printf("NET_GetPacket: %s\n", NET_ErrorString());
    }
    return false;
  }
  int length = static_cast<int>(ret);
  const auto *sin = reinterpret_cast<const struct sockaddr_in *>(&from);
  // Address and port must both be the relay's; a datagram from any other sender is taken as a
  // direct one even while the relay is in use.
  if (usingSocks && from.ss_family == AF_INET && sin->sin_port == socksRelayAddr.sin_port &&
      sin->sin_addr.s_addr == socksRelayAddr.sin_addr.s_addr) {
    // recvfrom cuts a longer datagram without an error, so a completely full buffer may hold only
    // part of one and is refused.
    if (length >= net_message->maxsize) {
      Com_Printf("Oversize packet from %s\n", "the SOCKS relay");
      return false;
    }
    if (!NET_SocksUnwrap(net_from, net_message, length, &length)) return false;
  } else {
    NET_SockaddrToAdr(reinterpret_cast<struct sockaddr *>(&from), net_from);
    if (length >= net_message->maxsize) {
      Com_Printf("Oversize packet from %s\n", NET_AdrToString(*net_from));
      return false;
    }
  }
  net_message->readcount = 0;
  net_message->cursize = length;
  return true;
}

void Sys_SendPacket(int length, const void *data, netadr_t to) {
  if (to.type != ADDR_BROADCAST && to.type != ADDR_IP && to.type != ADDR_IP6 && to.type != ADDR_MULTICAST6) {
    Com_Error(ERRLEVEL_FATAL, "Sys_SendPacket: bad address type");
  }
  if (to.type == ADDR_IP6 || to.type == ADDR_MULTICAST6) return;  // no IPv6 socket in this build
  if (ip_socket == INVALID_SOCKET) return;

  struct sockaddr_in addr;
  NET_AdrToSockaddr(&to, &addr);
  // False means the batch did not take it, for example because none is open or it exceeds 1400
  // bytes, and it is sent below. Broadcasts stay out because the batch reports its errors as IPv4
  // ones, losing the exception made for broadcast.
  if (to.type == ADDR_IP && !usingSocks && NET_BatchPacket(length, data, addr)) return;
  NET_FlushSendBatch();  // what was kept goes first
  ssize_t ret;
  if (to.type == ADDR_IP && usingSocks) {
    // A failed relay send ends here without a report; on success ret becomes 0, so an old errno is
    // not reported.
    if (!NET_SocksSend(length, data, to)) return;
    ret = 0;
  } else {
    ret = net_sys.sendto(ip_socket, data, length, 0, reinterpret_cast<struct sockaddr *>(&addr), sizeof(addr));
  }
  if (ret < 0) NET_ReportSendError(errno, to.type);
}

void NET_Event(fd_set *fdr) {
  // One byte above the largest message, so 16384 bytes still pass the oversize test and 16385 do
  // not.
  byte bufData[MAX_MSGLEN + 1];
  for (;;) {
    netadr_t from = {};
    msg_t netmsg;
    MSG_Init(&netmsg, bufData, sizeof(bufData));
    if (!NET_GetPacket(&from, &netmsg, fdr)) break;
    // A percentage: 25 drops about one datagram in four. Values outside the range drop nothing.
    if (net_dropsim && net_dropsim->value > 0.0f && net_dropsim->value <= 100.0f) {
      // In double: the single-precision product rounds above the int range at 100.
      if (rand() < static_cast<int>(static_cast<double>(net_dropsim->value) * RAND_MAX / 100.0)) continue;
    }
    // The buffer is reused for the next datagram, so a handler must copy whatever it wants to
    // keep.
    net_hooks.packetEvent(from, &netmsg);
  }
}

// Widened before multiplying: from 2147484 milliseconds on, the product no longer fits 32 bits.
void NET_Sleep(int msec) { NET_SleepMicroseconds(static_cast<int64_t>(msec) * 1000); }

void NET_SleepMicroseconds(int64_t usec) {
  if (usec < 0) usec = 0;
  fd_set fdr;
  FD_ZERO(&fdr);
  // With no descriptor added, select gets a count of 0 and serves as a plain timer.
  int highestfd = -1;
  if (ip_socket != INVALID_SOCKET) {
    FD_SET(ip_socket, &fdr);
    highestfd = ip_socket;
  }
  // A termination signal caught just before the wait still ends it at once.
  int wakefd = Sys_SignalWakeFd();
  if (wakefd >= 0) {
    FD_SET(wakefd, &fdr);
    if (wakefd > highestfd) highestfd = wakefd;
  }
  struct timeval timeout;
  // The microsecond part must stay below one million: 1500000 becomes 1 second and 500000
  // microseconds.
  timeout.tv_sec = static_cast<time_t>(usec / 1000000);
  timeout.tv_usec = static_cast<suseconds_t>(usec % 1000000);
  int retval = net_sys.select(highestfd + 1, &fdr, nullptr, nullptr, &timeout);
  if (retval < 0) {
    // A signal ending the wait early is not a failure: the frame simply comes sooner.
    if (errno == EINTR) return;
    Com_Printf("Warning: select() syscall failed: %s\n", NET_ErrorString());
  } else if (retval > 0) {
    // The wake descriptor alone can bring control here; NET_GetPacket then finds the socket not
    // marked and NET_Event returns without reading.
    NET_Event(&fdr);
  }
}

void NET_Config(bool enableNetworking) {
  // Has to come first: NET_OpenIP reads the variables through the pointers set here.
  int modified = getCvars();
  // A zero net_enabled overrides the argument. Clearing the flag lets a later call with networking
  // allowed open the socket again.
  if (!net_enabled->integer) {
    if (networkingEnabled) {
      networkingEnabled = false;
      NET_StopIP();
    }
    return;
  }
  bool stop = false, start = false;
  if (enableNetworking == networkingEnabled) {
    // Already running: reopen only if a variable changed.
    if (enableNetworking && modified) stop = start = true;
  } else {
    networkingEnabled = enableNetworking;
    (enableNetworking ? start : stop) = true;
  }
  // Closing first frees the old port, so the reopening can bind it again.
  if (stop) NET_StopIP();
  if (start) NET_OpenIP();
}

void NET_Init() {
  NET_Config(true);
  Cmd_AddCommand("net_restart", NET_Restart_f);
}

void NET_Shutdown() {
  // Without this, a shutdown that was never preceded by a start would still create the variables.
  if (!networkingEnabled) return;
  NET_Config(false);
}

// With networking already on, this reopens the socket only if a variable changed since the last
// configuration.
void NET_Restart_f() { NET_Config(true); }
