// Routing of every outgoing datagram: the other side's loopback queue, the delayed-packet
// queue or the socket; and the connectionless packets.
#include <cstdarg>
#include <cstdio>
#include <memory>

#include "core/common.h"
#include "core/platform/sys.h"
#include "net/net_local.h"

// NET_SendPacket picks a path by address type, then by delay. A loopback packet goes into a ring
// that the opposite side empties with NET_GetLoopPacket; a remote one goes to Sys_SendPacket at
// once or waits in a linked list. Delayed packets leave when NET_FlushPacketQueue is called and
// finds their time passed, so that call has to come regularly.
int (*net_milliseconds)() = Sys_Milliseconds;
cvar_t *net_timescale;

namespace {

struct loopback_t {
  struct {
    byte data[NET_DATAGRAM_BYTES];
    int datalen;
  } slots[LOOPBACK_QUEUE_SLOTS];
  // Running totals, not slot numbers: the low bits give the slot, which needs a power-of-two slot
  // count, and equal totals mean an empty ring.
  int getCount;
  int sendCount;
};
loopback_t loopbacks[2];  // indexed by the receiving side

// The node and its data are separate allocations; the flush frees both.
struct packetQueue_t {
  packetQueue_t *next;
  int length;
  byte *data;
  netadr_t to;
  int release;
};
packetQueue_t *packetQueue;

// In milliseconds and applied before the time scale, so 999 at scale 0.5 still waits 1998.
constexpr int kMaxPacketDelay = 999;

}  // namespace

void NET_SendLoopPacket(netsrc_t side, int length, const void *data, netadr_t to) {
  (void)to;
  // A slot holds one channel datagram; a longer connectionless packet is dropped whole
  // rather than cut into something that parses differently.
  if (length < 0 || length > NET_DATAGRAM_BYTES) {
    Com_DPrintf("NET_SendLoopPacket: dropped a packet of %i bytes\n", length);
    return;
  }
  // side is the sender; the XOR swaps 0 and 1 to reach the receiver's ring.
  loopback_t *loop = &loopbacks[side ^ 1];
  int i = loop->sendCount & (LOOPBACK_QUEUE_SLOTS - 1);
  // A full ring is not refused: the new packet overwrites the oldest one.
  loop->sendCount++;
  memcpy(loop->slots[i].data, data, length);
  loop->slots[i].datalen = length;
}

bool NET_GetLoopPacket(netsrc_t side, netadr_t *from, msg_t *msg) {
  loopback_t *loop = &loopbacks[side];
  // After an overrun the oldest packets are gone, so reading resumes at the oldest slot not yet
  // overwritten.
  if (loop->sendCount - loop->getCount > LOOPBACK_QUEUE_SLOTS) loop->getCount = loop->sendCount - LOOPBACK_QUEUE_SLOTS;
  if (loop->getCount >= loop->sendCount) return false;
  int i = loop->getCount & (LOOPBACK_QUEUE_SLOTS - 1);
  loop->getCount++;
  int length = loop->slots[i].datalen;
  if (length > msg->maxsize) length = msg->maxsize;  // never past the reader's area
  memcpy(msg->data, loop->slots[i].data, length);
  msg->cursize = length;
  memset(from, 0, sizeof(*from));
  from->type = ADDR_LOOPBACK;
  return true;
}

void NET_QueuePacket(int length, const void *data, netadr_t to, int offset) {
  if (offset > kMaxPacketDelay) offset = kMaxPacketDelay;
  auto *packet = static_cast<packetQueue_t *>(S_Malloc(sizeof(packetQueue_t)));
  // An empty packet still gets one byte, so the flush has a block to free.
  packet->data = static_cast<byte *>(S_Malloc(length > 0 ? length : 1));
  if (length > 0) memcpy(packet->data, data, length);
  packet->length = length;
  packet->to = to;
  // A time scale of 0 or less would divide by zero or run time backwards: no scaling then.
  if (!net_timescale) net_timescale = Cvar_Get("timescale", "1", CVAR_CHEAT | CVAR_SYSTEMINFO);
  const float timescale = net_timescale->value;
  // An offset of 200 at time scale 2 waits 100.
  int delay = timescale > 0.0f ? static_cast<int>(static_cast<float>(offset) / timescale) : offset;
  // Added as unsigned, so the sum wraps instead of overflowing a signed int.
  packet->release = static_cast<int>(static_cast<uint32_t>(net_milliseconds()) + static_cast<uint32_t>(delay));
  packet->next = nullptr;

  // Appending at the tail keeps the order of queueing; the pointer to a pointer makes an empty
  // list no special case.
  packetQueue_t **tail = &packetQueue;
  while (*tail) tail = &(*tail)->next;
  *tail = packet;
}

// Looks at the head alone: a packet delayed by 100 waits behind an earlier one delayed by 500. One
// due at 1000 leaves at 1001.
void NET_FlushPacketQueue() {
  // Compared as a difference, so the clock passing INT32_MAX changes nothing.
  while (packetQueue && Com_TimeDiff(packetQueue->release, net_milliseconds()) < 0) {
    packetQueue_t *packet = packetQueue;
    packetQueue = packet->next;
    Sys_SendPacket(packet->length, packet->data, packet->to);
    Z_Free(packet->data);
    Z_Free(packet);
  }
}

void NET_SendPacket(netsrc_t side, int length, const void *data, netadr_t to) {
  static cvarRef_t showpackets = {"showpackets"}, clientDelay = {"cl_packetdelay"}, serverDelay = {"sv_packetdelay"};
  const byte *b = static_cast<const byte *>(data);
  if (Cvar_KeptInteger(&showpackets) && length >= 4 && b[0] == 0xFF && b[1] == 0xFF && b[2] == 0xFF &&
      b[3] == 0xFF) {
    Com_Printf("send packet %4i\n", length);
  }
  if (to.type == ADDR_LOOPBACK) {
    NET_SendLoopPacket(side, length, data, to);
    return;
  }
  if (to.type == ADDR_BAD || to.type == ADDR_BOT) return;

  int delay = Cvar_KeptInteger(side == NETSRC_CLIENT ? &clientDelay : &serverDelay);
  if (delay > 0) {
    NET_QueuePacket(length, data, to, delay);
  } else {
    Sys_SendPacket(length, data, to);
  }
}

void NET_OutOfBandPrint(netsrc_t side, netadr_t to, const char *format, ...) {
  char string[MAX_MSGLEN];
  memset(string, 0xFF, 4);
  va_list ap;
  va_start(ap, format);
  vsnprintf(string + 4, sizeof(string) - 4, format, ap);
  va_end(ap);
  // The length is measured in the buffer because vsnprintf returns the uncut length when it
  // truncates. The terminator is not sent.
  NET_SendPacket(side, static_cast<int>(strlen(string + 4)) + 4, string, to);
}

void NET_OutOfBandData(netsrc_t side, netadr_t to, const byte *data, int length) {
  constexpr int kBytes = MAX_MSGLEN * 2;
  if (length < 0 || length > kBytes - 4) {
    Com_Printf("NET_OutOfBandData: %i bytes do not fit a packet\n", length);
    return;
  }
  auto string = std::make_unique<byte[]>(kBytes);
  memset(string.get(), 0xFF, 4);
  memcpy(string.get() + 4, data, length);
  msg_t mbuf;
  MSG_InitOOB(&mbuf, string.get(), kBytes);
  mbuf.cursize = length + 4;
  if (!Huff_Compress(&mbuf, 12)) return;
  // The size is taken from mbuf after compression, not from length + 4.
  NET_SendPacket(side, mbuf.cursize, mbuf.data, to);
}
