// Random bytes from the system's source.
#include <cstdio>

#include "core/platform/sys.h"

static bool Sys_UrandomBytes(byte *buffer, int length) {
  if (length <= 0) return length == 0;
  FILE *fp = fopen("/dev/urandom", "rb");
  if (!fp) return false;
  setvbuf(fp, nullptr, _IONBF, 0);  // take no more entropy than asked for
  size_t got = fread(buffer, 1, static_cast<size_t>(length), fp);
  fclose(fp);
  return got == static_cast<size_t>(length);
}

static sysRandomSource_t sys_randomSource = Sys_UrandomBytes;

void Sys_SetRandomSource(sysRandomSource_t source) {
  sys_randomSource = source ? source : Sys_UrandomBytes;
}

bool Sys_RandomBytes(byte *buffer, int length) {
  return sys_randomSource(buffer, length);
}
