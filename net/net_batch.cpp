// Datagrams held while a send batch is open and sent in one system call when it closes: the
// server's snapshot pass sends one or more to each client, and each call into the kernel costs
// about as much again as the loopback delivery it asks for. The socket sees the same datagrams
// in the same order; a failed one is reported as a single send's failure would be.
#include <sys/socket.h>

#include <cerrno>

#include "core/common.h"
#include "net/net_local.h"

namespace {

constexpr int kBatchPackets = 64;
// A netchan datagram: the largest fragment and its headers. Larger ones go out on their own.
constexpr int kBatchPacketBytes = 1400;

struct sendBatch_t {
  int depth;  // open batches; nested opens share the outermost one
  int count;
  bool flushing;  // a send made by a failure's report goes out at once, as it would have
  struct mmsghdr headers[kBatchPackets];
  struct iovec parts[kBatchPackets];
  struct sockaddr_in addresses[kBatchPackets];
  byte data[kBatchPackets][kBatchPacketBytes];
};
sendBatch_t batch;

}  // namespace

void NET_ReportSendError(int err, netadrtype_t type) {
  if (err == EWOULDBLOCK || err == EAGAIN) return;
  if (err == EADDRNOTAVAIL && type == ADDR_BROADCAST) return;
  errno = err;
  Com_Printf("Sys_SendPacket: %s\n", NET_ErrorString());
}

void NET_BeginSendBatch(void) { batch.depth++; }

void NET_EndSendBatch(void) {
  if (batch.depth > 0 && --batch.depth == 0) NET_FlushSendBatch();
}

bool NET_BatchPacket(int length, const void *data, const struct sockaddr_in &to) {
  if (!batch.depth || batch.flushing || length < 0 || length > kBatchPacketBytes) return false;
  if (batch.count == kBatchPackets) NET_FlushSendBatch();
  const int n = batch.count++;
  memcpy(batch.data[n], data, static_cast<size_t>(length));
  batch.addresses[n] = to;
  batch.parts[n] = {batch.data[n], static_cast<size_t>(length)};
  batch.headers[n] = {};
  batch.headers[n].msg_hdr.msg_name = &batch.addresses[n];
  batch.headers[n].msg_hdr.msg_namelen = sizeof(batch.addresses[n]);
  batch.headers[n].msg_hdr.msg_iov = &batch.parts[n];
  batch.headers[n].msg_hdr.msg_iovlen = 1;
  return true;
}

void NET_FlushSendBatch(void) {
  if (batch.flushing || !batch.count) return;
  const int count = batch.count;
  batch.count = 0;
  if (ip_socket == INVALID_SOCKET) return;
  struct flushing_t {
    flushing_t() { batch.flushing = true; }
    ~flushing_t() { batch.flushing = false; }
  } flushing;
  // The call stops at the first datagram that fails (its error lost when others went before it),
  // so the rest is sent again from there and the failing one reports its own error.
  for (int sent = 0; sent < count;) {
    const int ret = net_sys.sendmmsg(ip_socket, &batch.headers[sent], static_cast<unsigned>(count - sent), 0);
    if (ret > 0) {
      sent += ret;
      continue;
    }
    if (ret < 0) NET_ReportSendError(errno, ADDR_IP);
    sent++;
  }
}
