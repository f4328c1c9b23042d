// MD5 digest of a file read through the filesystem, optionally preceded by a prefix.
#include <cstdio>

#include "core/checksum.h"
#include "filesystem/filesystem.h"

// Hashes the first length bytes of a file, or all of it when length is 0 or exceeds the size, and
// returns upper-case hex digits. The static result buffer is overwritten by the next call; a
// missing or empty file yields an empty string.
char *Com_MD5File(const char *filename, int length, const char *prefix, int prefix_len) {
  static char final[33];
  final[0] = '\0';

  fileHandle_t f = 0;
  int filelen = FS_SV_FOpenFileRead(filename, &f);
  if (!f) return final;
  if (filelen < 1) {
    FS_FCloseFile(f);
    return final;
  }

  int total = (length == 0 || length > filelen) ? filelen : length;

  MD5Context md5;
  MD5Init(&md5);
  if (prefix_len > 0 && prefix && *prefix) MD5Update(&md5, reinterpret_cast<const byte *>(prefix), static_cast<size_t>(prefix_len));

  byte buffer[2048];
  int fed = 0;
  while (fed < total) {
    int r = FS_Read(buffer, sizeof(buffer), f);
    if (r < 1) break;
    // With total 3000, a full second read brings 2048 bytes, of which only 952 are hashed.
    if (r > total - fed) r = total - fed;
    MD5Update(&md5, buffer, static_cast<size_t>(r));
    fed += r;
    if (r < static_cast<int>(sizeof(buffer))) break;
  }
  FS_FCloseFile(f);

  byte digest[16];
  MD5Final(&md5, digest);
  for (int i = 0; i < 16; i++) snprintf(final + 2 * i, 3, "%02X", digest[i]);
  return final;
}
