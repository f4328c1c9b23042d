// SOCKS5 UDP relay (RFC 1928 UDP ASSOCIATE, RFC 1929 user name and password): negotiation
// over TCP once the UDP socket is bound, then wrapping and unwrapping of relayed datagrams.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "core/common.h"
#include "net/net_local.h"

bool usingSocks;
struct sockaddr_in socksRelayAddr;
int net_socksTimeoutMs = 4000;

namespace {

constexpr int kSocksBufBytes = 4096;
constexpr int kHeaderBytes = 10;
constexpr int kMaxCredential = 255;  // each travels with a one-byte length

byte socksBuf[kSocksBufBytes];

// Waits until fd is ready for events or the timeout passes; false on timeout or error.
bool waitFor(int fd, short events, int timeoutMs) {
  struct pollfd p = {fd, events, 0};
  for (;;) {
    int r = poll(&p, 1, timeoutMs);
    if (r < 0 && errno == EINTR) continue;
    if (r == 0) errno = ETIMEDOUT;
    return r > 0;
  }
}

// Connects with a timeout, so an unreachable proxy cannot hold the engine.
bool connectWithTimeout(int fd, const struct sockaddr_in &address) {
  int flags = fcntl(fd, F_GETFL, 0);
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  int r = connect(fd, reinterpret_cast<const struct sockaddr *>(&address), sizeof(address));
  if (r < 0 && errno == EINPROGRESS) {
    if (!waitFor(fd, POLLOUT, net_socksTimeoutMs)) return false;
    int err = 0;
    socklen_t len = sizeof(err);
    getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
    if (err) {
      errno = err;
      return false;
    }
  } else if (r < 0) {
    return false;
  }
  return true;
}

// Receives until at least want bytes arrived (at most 64), the peer closed, or the timeout.
// Returns the byte count, -1 on error or when nothing came in time.
int receiveReply(int fd, byte *buf, int want) {
  int got = 0;
  while (got < want) {
    if (!waitFor(fd, POLLIN, net_socksTimeoutMs)) return got > 0 ? got : -1;
    ssize_t r = recv(fd, buf + got, 64 - got, 0);
    if (r < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return -1;
    }
    if (r == 0) break;
    got += static_cast<int>(r);
  }
  return got;
}

bool sendAll(int fd, const byte *buf, int len) {
  return send(fd, buf, len, MSG_NOSIGNAL) == len;
}

// Sends a request and receives its reply (at least want bytes); on failure prints the step's
// send or receive line and returns -1.
int exchange(const byte *request, int len, byte *reply, int want) {
  if (!sendAll(socks_socket, request, len)) {
    Com_Printf("NET_OpenSocks: send: %s\n", NET_ErrorString());
    return -1;
  }
  int got = receiveReply(socks_socket, reply, want);
  if (got < 0) Com_Printf("NET_OpenSocks: recv: %s\n", NET_ErrorString());
  return got;
}

}  // namespace

void NET_OpenSocks(int port) {
  usingSocks = false;
  Com_Printf("Opening connection to SOCKS server.\n");

  const char *username = Cvar_VariableString("net_socksUsername");
  const char *password = Cvar_VariableString("net_socksPassword");
  const int ulen = static_cast<int>(strlen(username));
  const int plen = static_cast<int>(strlen(password));
  if (ulen > kMaxCredential || plen > kMaxCredential) {
    Com_Printf("WARNING: NET_OpenSocks: user name and password may hold at most 255 bytes each\n");
    return;
  }

  socks_socket = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (socks_socket < 0) {
    socks_socket = INVALID_SOCKET;
    Com_Printf("WARNING: NET_OpenSocks: socket: %s\n", NET_ErrorString());
    return;
  }
  struct hostent *h = gethostbyname(Cvar_VariableString("net_socksServer"));
  if (!h) {
    Com_Printf("WARNING: NET_OpenSocks: gethostbyname: %s\n", hstrerror(h_errno));
    return;
  }
  if (h->h_addrtype != AF_INET) {
    Com_Printf("WARNING: NET_OpenSocks: gethostbyname: address type was not AF_INET\n");
    return;
  }
  struct sockaddr_in address = {};
  address.sin_family = AF_INET;
  memcpy(&address.sin_addr, h->h_addr_list[0], 4);
  address.sin_port = htons(static_cast<uint16_t>(Cvar_VariableIntegerValue("net_socksPort")));
  if (!connectWithTimeout(socks_socket, address)) {
    Com_Printf("NET_OpenSocks: connect: %s\n", NET_ErrorString());
    Com_Printf("WARNING: the SOCKS server is not reachable; sending directly\n");
    return;
  }

  byte buf[64];
  const byte greetingAuth[] = {5, 2, 0, 2};  // no authentication, or user name and password
  const byte greetingPlain[] = {5, 1, 0};
  int len = (ulen || plen) ? exchange(greetingAuth, sizeof(greetingAuth), buf, 2)
                           : exchange(greetingPlain, sizeof(greetingPlain), buf, 2);
  if (len < 0) return;
  if (len != 2 || buf[0] != 5) {
    Com_Printf("NET_OpenSocks: bad response\n");
    return;
  }
  if (buf[1] == 2 && (ulen || plen)) {  // only the methods offered count
    byte request[3 + 2 * kMaxCredential];
    request[0] = 1;
    request[1] = static_cast<byte>(ulen);
    memcpy(request + 2, username, ulen);
    request[2 + ulen] = static_cast<byte>(plen);
    memcpy(request + 3 + ulen, password, plen);
    len = exchange(request, 3 + ulen + plen, buf, 2);
    if (len < 0) return;
    if (len != 2 || buf[0] != 1) {
      Com_Printf("NET_OpenSocks: bad response\n");
      return;
    }
    if (buf[1] != 0) {
      Com_Printf("NET_OpenSocks: authentication failed\n");
      return;
    }
  } else if (buf[1] != 0) {
    Com_Printf("NET_OpenSocks: request denied\n");
    return;
  }

  // UDP ASSOCIATE from any address at our port.
  byte request[10] = {5, 3, 0, 1, 0, 0, 0, 0};
  const uint16_t nport = htons(static_cast<uint16_t>(port));
  memcpy(request + 8, &nport, 2);
  len = exchange(request, sizeof(request), buf, kHeaderBytes);
  if (len < 0) return;
  if (len < 2 || buf[0] != 5) {
    Com_Printf("NET_OpenSocks: bad response\n");
    return;
  }
  if (buf[1] != 0) {
    Com_Printf("NET_OpenSocks: request denied: %i\n", buf[1]);
    return;
  }
  if (len < 4 || buf[3] != 1) {
    if (len < 4) {
      Com_Printf("NET_OpenSocks: bad response\n");
    } else {
      Com_Printf("NET_OpenSocks: relay address is not IPV4: %i\n", buf[3]);
    }
    return;
  }
  if (len < kHeaderBytes) {
    Com_Printf("NET_OpenSocks: bad response\n");
    return;
  }
  memset(&socksRelayAddr, 0, sizeof(socksRelayAddr));
  socksRelayAddr.sin_family = AF_INET;
  memcpy(&socksRelayAddr.sin_addr, buf + 4, 4);
  memcpy(&socksRelayAddr.sin_port, buf + 8, 2);
  usingSocks = true;
}

bool NET_SocksSend(int length, const void *data, const netadr_t &to) {
  if (length < 0 || length > kSocksBufBytes - kHeaderBytes) {
    Com_Printf("Sys_SendPacket: %i bytes do not fit the SOCKS relay buffer\n", length);
    return false;
  }
  socksBuf[0] = socksBuf[1] = socksBuf[2] = 0;
  socksBuf[3] = 1;
  memcpy(socksBuf + 4, to.ip, 4);
  memcpy(socksBuf + 8, &to.port, 2);
  memcpy(socksBuf + kHeaderBytes, data, length);
  ssize_t r = net_sys.sendto(ip_socket, socksBuf, length + kHeaderBytes, 0,
                             reinterpret_cast<const struct sockaddr *>(&socksRelayAddr), sizeof(socksRelayAddr));
  if (r < 0 && errno != EWOULDBLOCK && errno != EAGAIN) Com_Printf("Sys_SendPacket: %s\n", NET_ErrorString());
  return true;
}

bool NET_SocksUnwrap(netadr_t *from, msg_t *msg, int length, int *payloadLength) {
  const byte *d = msg->data;
  if (length < kHeaderBytes || d[0] != 0 || d[1] != 0 || d[2] != 0 || d[3] != 1) return false;
  from->type = ADDR_IP;
  memcpy(from->ip, d + 4, 4);
  memcpy(&from->port, d + 8, 2);
  // The payload moves to the start, so the packet parses like any other.
  memmove(msg->data, msg->data + kHeaderBytes, length - kHeaderBytes);
  *payloadLength = length - kHeaderBytes;
  return true;
}
