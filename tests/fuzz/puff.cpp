// Decodes arbitrary bytes as a raw deflate stream, measuring and into an exact-size buffer.
#include <cstdint>
#include <cstring>
#include <memory>

#include "renderer/tr_puff.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 65536) return 0;
  auto in = std::make_unique<unsigned char[]>(size + 1);
  memcpy(in.get(), data, size);

  unsigned long outlen = 0, inlen = size;
  const int measured = puff(nullptr, &outlen, in.get(), &inlen);
  // Measuring never runs out of room.
  if (measured == 1 || measured > 2 || measured < -10) __builtin_trap();
  if (measured != 0 || outlen > (1u << 24)) return 0;
  if (inlen > size) __builtin_trap();

  const unsigned long expected = outlen;
  auto out = std::make_unique<unsigned char[]>(expected + 1);
  unsigned long cap = expected;
  inlen = size;
  if (puff(out.get(), &cap, in.get(), &inlen) != 0 || cap != expected) __builtin_trap();
  if (expected > 0) {
    cap = expected - 1;
    inlen = size;
    if (puff(out.get(), &cap, in.get(), &inlen) != 1) __builtin_trap();
  }
  return 0;
}
