// Address texts from the console, configuration and server lists: NET_StringToAdr on the
// text after byte 0, then every comparison and text form on the result. Byte 0 picks the
// address family and the prefix length of the masked comparison.
#include <cstdint>
#include <cstring>
#include <string>

#include "tests/fuzz/fuzz_net.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzzing::StartNetwork();
  if (size < 1 || size > 4096) return 0;
  const uint8_t options = data[0];
  const std::string text(reinterpret_cast<const char *>(data) + 1, size - 1);

  netadr_t a;
  memset(&a, 0xA5, sizeof(a));  // whatever the caller's record held before
  const int r = NET_StringToAdr(text.c_str(), &a, (options & 1) ? ADDR_IP : ADDR_BAD);
  if (r < 0 || r > 2) __builtin_trap();
  if (r == 0 && a.type != ADDR_BAD) __builtin_trap();
  if (r != 0 && a.type != ADDR_IP && a.type != ADDR_LOOPBACK) __builtin_trap();
  if (r == 2 && a.port != htons(DEFAULT_GAME_PORT)) __builtin_trap();

  netadr_t b = a;
  b.port ^= static_cast<uint16_t>(options << 8);
  if (a.type == ADDR_IP || a.type == ADDR_LOOPBACK) {
    if (!NET_CompareAdr(a, a) || !NET_CompareBaseAdr(a, b)) __builtin_trap();
    const int mask = static_cast<int8_t>(options) >> 1;  // -64..63: outside 0..32 as well
    if (!NET_CompareBaseAdrMask(a, b, mask)) __builtin_trap();
    if (strlen(NET_AdrToString(a)) >= NET_ADDRSTRMAXLEN) __builtin_trap();
    if (strlen(NET_AdrToStringwPort(a)) >= NET_ADDRSTRMAXLEN) __builtin_trap();
    Sys_IsLANAddress(a);
    // The text form reads back as the same address.
    netadr_t again;
    if (a.type == ADDR_IP && (NET_StringToAdr(NET_AdrToStringwPort(a), &again, ADDR_IP) != 1 ||
                              !NET_CompareAdr(a, again))) {
      __builtin_trap();
    }
  }
  return 0;
}
