// Expands arbitrary bytes as a compressed message tail, and compresses them.
// Byte 0 picks the offset of the tail; the rest is the message, in an area of exactly its size
// so that the sanitizer sees any access outside it.
#include <cstdint>
#include <memory>

#include "core/common.h"
#include "net/msg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2 || size > 40000) return 0;
  const int length = static_cast<int>(size - 1);
  const int offset = data[0] % length;

  auto area = std::make_unique<byte[]>(length);
  memcpy(area.get(), data + 1, length);
  msg_t msg;
  MSG_InitOOB(&msg, area.get(), length);
  msg.cursize = length;
  Huff_Decompress(&msg, offset);
  if (msg.cursize < offset || msg.cursize > length) __builtin_trap();

  // Compression into an area that may or may not hold the result; what succeeds expands back.
  auto packed = std::make_unique<byte[]>(length);
  memcpy(packed.get(), data + 1, length);
  MSG_InitOOB(&msg, packed.get(), length);
  msg.cursize = length;
  if (!Huff_Compress(&msg, offset)) return 0;
  if (msg.cursize > length) __builtin_trap();
  const int packedSize = msg.cursize;
  auto back = std::make_unique<byte[]>(length);
  memcpy(back.get(), packed.get(), packedSize);
  MSG_InitOOB(&msg, back.get(), length);
  msg.cursize = packedSize;
  Huff_Decompress(&msg, offset);
  if (msg.cursize != length || memcmp(back.get(), data + 1, length) != 0) __builtin_trap();
  return 0;
}
