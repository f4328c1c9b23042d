// The MD5 context shared by core/md5.cpp, core/md5_file.cpp and the checksum tests.
#pragma once

#include "core/shared.h"

struct MD5Context {
  uint32_t buf[4];   // state words
  uint32_t bits[2];  // bit count, low word then high word
  byte in[64];       // input not yet compressed
};

void MD5Init(MD5Context *ctx);
// Feeds `len` bytes (>= 0).
void MD5Update(MD5Context *ctx, const byte *buf, size_t len);
// Pads, compresses and writes the 16 digest bytes (RFC 1321 order).
void MD5Final(MD5Context *ctx, byte digest[16]);
