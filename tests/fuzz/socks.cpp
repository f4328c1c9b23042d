// Datagrams as the UDP socket receives them while the SOCKS relay is in use: a relayed one
// (header, then payload) is unwrapped, any other is taken as it is. Byte 0 picks the sender
// (the relay or another host) and the reader's capacity; the rest is the datagram. A payload
// that unwraps is then sent back through the relay and must come out as the same header.
#include <sys/socket.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "tests/fuzz/fuzz_net.h"

namespace {

const uint8_t *datagram;
size_t datagramSize;
bool fromRelay;
std::string sent;

ssize_t fakeRecvfrom(int, void *buf, size_t len, int, struct sockaddr *from, socklen_t *fromlen) {
  struct sockaddr_in sender = {};
  sender.sin_family = AF_INET;
  if (fromRelay) {
    sender = socksRelayAddr;
  } else {
    sender.sin_addr.s_addr = htonl(0xCB007105);  // 203.0.113.5
    sender.sin_port = htons(27960);
  }
  memcpy(from, &sender, sizeof(sender));
  *fromlen = sizeof(sender);
  size_t n = datagramSize < len ? datagramSize : len;  // a datagram longer than the buffer is cut
  memcpy(buf, datagram, n);
  return static_cast<ssize_t>(n);
}

ssize_t fakeSendto(int, const void *buf, size_t len, int, const struct sockaddr *, socklen_t) {
  sent.assign(static_cast<const char *>(buf), len);
  return static_cast<ssize_t>(len);
}

void start() {
  static bool started;
  if (started) return;
  started = true;
  fuzzing::StartNetwork();
  ip_socket = socket(AF_INET, SOCK_DGRAM, 0);  // never bound: only its number is used
  if (ip_socket < 0 || ip_socket >= FD_SETSIZE) __builtin_trap();
  net_sys.recvfrom = fakeRecvfrom;
  net_sys.sendto = fakeSendto;
  usingSocks = true;
  socksRelayAddr = {};
  socksRelayAddr.sin_family = AF_INET;
  socksRelayAddr.sin_addr.s_addr = htonl(0x7F000001);
  socksRelayAddr.sin_port = htons(1080);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  start();
  if (size < 1 || size > MAX_MSGLEN + 64) return 0;
  fromRelay = !(data[0] & 1);
  datagram = data + 1;
  datagramSize = size - 1;
  const int capacity = (data[0] & 2) ? MAX_MSGLEN + 1 : static_cast<int>(datagramSize / 2 + 1);

  auto area = std::make_unique<byte[]>(capacity);
  msg_t msg;
  MSG_Init(&msg, area.get(), capacity);
  fd_set fdr;
  FD_ZERO(&fdr);
  FD_SET(ip_socket, &fdr);
  netadr_t from = {};
  try {
    if (!NET_GetPacket(&from, &msg, &fdr)) return 0;
  } catch (const ComErrorUnwind &) {
    return 0;
  }
  if (msg.cursize < 0 || msg.cursize >= capacity || msg.readcount != 0 || from.type != ADDR_IP) __builtin_trap();

  if (fromRelay) {
    // What came out is the payload; wrapped again for its sender it gives the same header.
    sent.clear();
    Sys_SendPacket(msg.cursize, msg.data, from);
    constexpr int kLongestRelayed = 4096 - 10;  // the relay buffer's room for a payload
    if (msg.cursize > kLongestRelayed) {
      if (!sent.empty()) __builtin_trap();
    } else if (sent.size() != static_cast<size_t>(msg.cursize) + 10 || memcmp(sent.data(), datagram, 10) != 0 ||
        memcmp(sent.data() + 10, msg.data, msg.cursize) != 0) {
      __builtin_trap();
    }
  }
  return 0;
}
