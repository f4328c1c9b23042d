// Block checksums (MD4 folded to 32 bits) and the MD5 digest.
#pragma once

#include "core/shared.h"

// MD4 (RFC 1320) of `length` bytes (>= 0) at `buffer`, folded to one number: the exclusive or
// of the digest's four 32-bit words read in host order. Callers convert the result with
// LittleLong, which makes it A ^ B ^ C ^ D of the digest's little-endian words on every host.
// The padding's length field keeps only the low 32 bits of the bit count, so blocks of 512 MB
// or more do not give the RFC value.
unsigned Com_BlockChecksum(const void *buffer, int length);

// The MD5 context, for digests fed in pieces (the file digest of the filesystem, the tests).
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
