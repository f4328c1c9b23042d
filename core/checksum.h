// Block checksums (MD4 folded to 32 bits) and MD5 file digests.
#pragma once

#include "core/shared.h"

// MD4 (RFC 1320) of `length` bytes (>= 0) at `buffer`, folded to one number: the exclusive or
// of the digest's four 32-bit words read in host order. Callers convert the result with
// LittleLong, which makes it A ^ B ^ C ^ D of the digest's little-endian words on every host.
// The padding's length field keeps only the low 32 bits of the bit count, so blocks of 512 MB
// or more do not give the RFC value.
unsigned Com_BlockChecksum(const void *buffer, int length);

// MD5 (RFC 1321) of `prefix_len` bytes of `prefix` (skipped when 0 or `prefix` is NULL or "")
// followed by the first `length` bytes of the file `filename` (the whole file when `length` is
// 0 or larger than the file), read from the home path, then the install paths. Returns 32
// upper-case hexadecimal characters in a static buffer overwritten by each call, or "" when the
// file is missing or empty.
char *Com_MD5File(const char *filename, int length, const char *prefix, int prefix_len);
