// Network addresses: comparisons, text forms, parsing and resolution, and the LAN test.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "core/common.h"
#include "net/net_local.h"

// Compares, prints, parses and resolves addresses, and decides which ones count as LAN. A text
// runs from NET_StringToAdr, which splits off the port, through Sys_StringToAdr to
// Sys_StringToSockaddr, which asks the resolver through the net_sys table. The comparisons share
// NET_CompareBaseAdrMask. localIP and numIP are filled by the socket code when it opens; until
// then the LAN test knows only the fixed ranges.
localAddr_t localIP[MAX_IPS];
int numIP;

namespace {

// Called once both types are known to be equal, so one address is enough to check. Bots are
// refused too, so two of them never compare equal.
bool ipTypeOk(const netadr_t &a) {
  if (a.type == ADDR_LOOPBACK || a.type == ADDR_IP || a.type == ADDR_IP6) return true;
  Com_Printf("NET_CompareBaseAdr: bad address type\n");
  return false;
}

// The bytes are in network order, so index 0 is the leftmost number. The longest result takes 16
// bytes with its terminator.
void dotted(const byte ip[4], char *out, int size) { Com_sprintf(out, size, "%i.%i.%i.%i", ip[0], ip[1], ip[2], ip[3]); }

}  // namespace

// IPv6 addresses never reach a socket in this build, but they arrive in server lists and ban
// entries, so they compare on their 16 bytes like IPv4 ones on their 4.
bool NET_CompareBaseAdrMask(netadr_t a, netadr_t b, int netmask) {
  if (a.type != b.type) return false;
  if (!ipTypeOk(a)) return false;
  // Loopback has no address bytes to tell apart, so the mask does not matter.
  if (a.type == ADDR_LOOPBACK) return true;
  const byte *pa = a.type == ADDR_IP6 ? a.ip6 : a.ip;
  const byte *pb = a.type == ADDR_IP6 ? b.ip6 : b.ip;
  const int bits = a.type == ADDR_IP6 ? 128 : 32;
  // A mask of 0 stays 0 and matches any two addresses of the same type.
  if (netmask < 0 || netmask > bits) netmask = bits;
  // Whole bytes are compared first, then the bits left over. A mask of 20 gives 2 bytes and 4
  // bits, so the third byte is compared under 0xF0: 16 and 31 match there, 16 and 32 do not.
  int whole = netmask / 8;
  if (memcmp(pa, pb, whole) != 0) return false;
  int rest = netmask % 8;
  // Also keeps the index in range: a full mask makes whole 4 or 16, one past the end of the array.
  if (rest == 0) return true;
  byte mask = static_cast<byte>(0xFF << (8 - rest));
  return (pa[whole] & mask) == (pb[whole] & mask);
}

bool NET_CompareBaseAdr(netadr_t a, netadr_t b) { return NET_CompareBaseAdrMask(a, b, -1); }

bool NET_CompareAdr(netadr_t a, netadr_t b) {
  if (!NET_CompareBaseAdr(a, b)) return false;
  // Both ports are in network order, so they can be compared without conversion.
  return a.type == ADDR_LOOPBACK || a.port == b.port;
}

bool NET_IsLocalAddress(netadr_t adr) { return adr.type == ADDR_LOOPBACK; }

const char *NET_AdrToString(netadr_t a) {
  // Separate from the buffer of NET_AdrToStringwPort, so one result of each can be used in the
  // same print.
  static char s[NET_ADDRSTRMAXLEN];
  switch (a.type) {
    case ADDR_LOOPBACK: X_strncpyz(s, "loopback", sizeof(s)); break;
    case ADDR_BOT: X_strncpyz(s, "bot", sizeof(s)); break;
    case ADDR_IP: dotted(a.ip, s, sizeof(s)); break;
    case ADDR_IP6: s[0] = 0; break;
    default: X_strncpyz(s, "bad", sizeof(s)); break;  // never a stale text
  }
  return s;
}

const char *NET_AdrToStringwPort(netadr_t a) {
  static char s[NET_ADDRSTRMAXLEN];
  switch (a.type) {
    case ADDR_LOOPBACK: X_strncpyz(s, "loopback", sizeof(s)); break;
    case ADDR_BOT: X_strncpyz(s, "bot", sizeof(s)); break;
    case ADDR_IP: {
      char ip[24];
      dotted(a.ip, ip, sizeof(ip));
      Com_sprintf(s, sizeof(s), "%s:%hu", ip, ntohs(a.port));
      break;
    }
    case ADDR_IP6: s[0] = 0; break;
    default: X_strncpyz(s, "bad", sizeof(s)); break;
  }
  return s;
}

// =============================================================================================
// IPv4-only address lookup over the host-by-name lookup, for platforms without the standard
// functions.

int NET_GetAddrInfo4(const char *node, const char *service, const struct addrinfo *hints, struct addrinfo **res) {
  (void)service;
  (void)hints;
  *res = nullptr;
  if (!node) return 1;
  struct hostent *h = gethostbyname(node);
  // Nonzero means failure, as with getaddrinfo, and the result pointer is null then.
  if (!h || h->h_addrtype != AF_INET || !h->h_addr_list[0]) return 1;
  auto *ai = static_cast<struct addrinfo *>(calloc(1, sizeof(struct addrinfo)));
  auto *sin = static_cast<struct sockaddr_in *>(calloc(1, sizeof(struct sockaddr_in)));
  // Either allocation may have failed alone; free accepts the null one.
  if (!ai || !sin) {
    free(ai);
    free(sin);
    return 1;
  }
  sin->sin_family = AF_INET;
  // Copied because gethostbyname returns storage that a later call may overwrite.
  memcpy(&sin->sin_addr, h->h_addr_list[0], 4);
  ai->ai_family = AF_INET;
  ai->ai_addrlen = sizeof(struct sockaddr_in);
  ai->ai_addr = reinterpret_cast<struct sockaddr *>(sin);
  *res = ai;
  return 0;
}

// Takes only results of NET_GetAddrInfo4: a single node with a separately allocated address, so
// ai_next is not followed.
void NET_FreeAddrInfo4(struct addrinfo *res) {
  if (!res) return;
  free(res->ai_addr);
  free(res);
}

int NET_GetNameInfo4(const struct sockaddr *sa, socklen_t salen, char *host, size_t hostlen) {
  if (!host || hostlen == 0) return 0;
  if (!sa || salen == 0 || sa->sa_family != AF_INET) return 1;
  const auto *sin = reinterpret_cast<const struct sockaddr_in *>(sa);
  char text[32];
  const byte *b = reinterpret_cast<const byte *>(&sin->sin_addr);
  snprintf(text, sizeof(text), "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
  // A buffer that is too small fails with nothing written, rather than giving a cut address.
  if (strlen(text) + 1 > hostlen) return 1;
  memcpy(host, text, strlen(text) + 1);
  return 0;
}

const char *NET_GaiStrError4(int code) {
  (void)code;
  return "address lookup failed";
}

// =============================================================================================
// Resolution

bool Sys_StringToSockaddr(const char *s, struct sockaddr *sadr, int sadr_len, int family) {
  memset(sadr, 0, sadr_len);
  struct addrinfo hints = {};
  hints.ai_family = family;
  // Without a socket type the resolver may list the same address once for each type.
  hints.ai_socktype = SOCK_DGRAM;
  struct addrinfo *res = nullptr;
  int err = net_sys.getaddrinfo(s, nullptr, &hints, &res);
  if (err) {
    Com_Printf("Sys_StringToSockaddr: Error resolving %s: %s\n", s, gai_strerror(err));
    return false;
  }
  // An unspecified family still ends in IPv4: entries of other families are skipped, even when
  // they come first.
  const int want = family == AF_UNSPEC ? AF_INET : family;
  for (struct addrinfo *r = res; r; r = r->ai_next) {
    if (r->ai_family != want) continue;
    memcpy(sadr, r->ai_addr, std::min<size_t>(r->ai_addrlen, static_cast<size_t>(sadr_len)));
    net_sys.freeaddrinfo(res);
    return true;
  }
  net_sys.freeaddrinfo(res);
  Com_Printf("Sys_StringToSockaddr: Error resolving %s: No address of required type found.\n", s);
  return false;
}

bool Sys_StringToAdr(const char *s, netadr_t *a, netadrtype_t family) {
  struct sockaddr_storage sadr;
  static_assert(sizeof(sadr) >= 128);
  int fam = family == ADDR_IP ? AF_INET : AF_UNSPEC;
  if (!Sys_StringToSockaddr(s, reinterpret_cast<struct sockaddr *>(&sadr), 128, fam)) return false;
  if (sadr.ss_family != AF_INET) return false;
  const auto *sin = reinterpret_cast<const struct sockaddr_in *>(&sadr);
  a->type = ADDR_IP;
  // Only type, ip and port are written; the other fields keep what the caller had, and a failed
  // lookup leaves the whole address untouched.
  memcpy(a->ip, &sin->sin_addr, 4);
  a->port = sin->sin_port;
  return true;
}

int NET_StringToAdr(const char *s, netadr_t *a, netadrtype_t family) {
  if (!strcmp(s, "localhost")) {
    memset(a, 0, sizeof(*a));
    a->type = ADDR_LOOPBACK;
    return 1;
  }
  char base[MAX_STRING_CHARS];
  // The parser cuts the text with zero bytes, so it works on a copy.
  X_strncpyz(base, s, sizeof(base));
  char *host = base;
  char *port = nullptr;
  // More than one colon means IPv6 text, where only a closing bracket can mark off a port:
  // "[::1]:27960" gives host "::1" and port "27960", while "::1" stays whole.
  if (base[0] == '[' || X_CountChar(base, ':') > 1) {
    char *close = strchr(base, ']');
    if (close) {
      *close = 0;
      if (close[1] == ':') port = close + 2;
    }
    if (base[0] == '[') host = base + 1;
  } else {
    char *colon = strchr(base, ':');
    if (colon) {
      *colon = 0;
      port = colon + 1;
    }
  }
  if (!Sys_StringToAdr(host, a, family)) {
    // The failed lookup may not have written anything, so the type is set here.
    a->type = ADDR_BAD;
    return 0;
  }
  if (port) {
    // A port that does not fit 16 bits is refused rather than wrapped to another port.
    errno = 0;
    long value = strtol(port, nullptr, 10);  // like atoi: leading digits, 0 for none
    // strtol reports overflow only through errno, which is why it is cleared first. 70000 is
    // refused here; cut to 16 bits it would become 4464.
    if (errno || value < 0 || value > 65535) {
      a->type = ADDR_BAD;
      return 0;
    }
    a->port = htons(static_cast<uint16_t>(value));
    return 1;
  }
  a->port = htons(DEFAULT_GAME_PORT);
  return 2;
}

// =============================================================================================
// LAN test

bool Sys_IsLANAddress(netadr_t adr) {
  if (adr.type == ADDR_LOOPBACK) return true;
  if (adr.type == ADDR_IP) {
    const byte *ip = adr.ip;
    if (ip[0] == 10 || ip[0] == 127) return true;
    // The top four bits of the second byte must be 0001, so 16 to 31 pass and 32 does not.
    if (ip[0] == 172 && (ip[1] & 0xF0) == 16) return true;
    if (ip[0] == 192 && ip[1] == 168) return true;
  } else if (adr.type == ADDR_IP6) {
    // The first ten bits are tested: a second byte from 0x80 to 0xBF passes. The next test takes a
    // first byte of 0xFC or 0xFD.
    if (adr.ip6[0] == 0xFE && (adr.ip6[1] & 0xC0) == 0x80) return true;
    if ((adr.ip6[0] & 0xFE) == 0xFC) return true;
  }
  for (int i = 0; i < numIP; i++) {
    if (localIP[i].type != adr.type || adr.type != ADDR_IP) continue;
    const auto *addr = reinterpret_cast<const struct sockaddr_in *>(&localIP[i].addr);
    const auto *mask = reinterpret_cast<const struct sockaddr_in *>(&localIP[i].netmask);
    const byte *ab = reinterpret_cast<const byte *>(&addr->sin_addr);
    const byte *mb = reinterpret_cast<const byte *>(&mask->sin_addr);
    bool differs = false;
    // XOR leaves the differing bits and the mask drops those outside the network part, so any bit
    // that remains means another network.
    for (int k = 0; k < 4; k++) differs |= ((adr.ip[k] ^ ab[k]) & mb[k]) != 0;
    if (!differs) return true;
  }
  return false;
}

void Sys_ShowIP() {
  for (int i = 0; i < numIP; i++) {
    if (localIP[i].type == ADDR_IP) {
      const auto *addr = reinterpret_cast<const struct sockaddr_in *>(&localIP[i].addr);
      char text[24];
      dotted(reinterpret_cast<const byte *>(&addr->sin_addr), text, sizeof(text));
      Com_Printf("IP: %s\n", text);
    } else if (localIP[i].type == ADDR_IP6) {
      Com_Printf("IP6: %s\n", "");
    }
  }
}

// Reads errno, so call it before anything that can change errno; the text may be overwritten by a
// later call.
const char *NET_ErrorString() { return strerror(errno); }
