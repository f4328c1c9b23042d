// Feeds arbitrary datagrams to a channel: byte 0 picks the side and the legacy header, then
// each datagram is a 16-bit length and that many bytes, read into an area of exactly its size.
#include <cstdint>
#include <memory>

#include "core/common.h"
#include "net/net_local.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  static netchan_t chan;
  netadr_t remote = {};
  remote.type = ADDR_LOOPBACK;
  Netchan_Setup((data[0] & 1) ? NETSRC_SERVER : NETSRC_CLIENT, &chan, remote, 5, 0x1234, (data[0] & 2) != 0);
  size_t at = 1;
  while (at + 2 <= size) {
    size_t len = data[at] | (data[at + 1] << 8);
    at += 2;
    if (len > size - at) len = size - at;
    const int capacity = static_cast<int>(len) + (data[0] >> 2);  // sometimes room for reassembly
    auto area = std::make_unique<byte[]>(capacity > 0 ? capacity : 1);
    memcpy(area.get(), data + at, len);
    at += len;
    msg_t msg;
    MSG_Init(&msg, area.get(), capacity);
    msg.cursize = static_cast<int>(len);
    if (Netchan_Process(&chan, &msg)) {
      if (msg.cursize > capacity || msg.readcount > msg.cursize + 1) __builtin_trap();
      MSG_Bitstream(&msg);
      while (msg.readcount <= msg.cursize) MSG_ReadLong(&msg);
    }
  }
  return 0;
}
