// Ban files are edited by hand: any text loads without overrunning the list, and what loads
// is written back in a form that loads to the same list.
#include <cstdint>
#include <cstring>
#include <string>

#include "server/server_local.h"
#include "tests/fuzz/fuzz_start.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzzing::StartErrors();
  if (size > 1 << 16) return 0;
  std::string text(reinterpret_cast<const char *>(data), size);
  SV_ParseBans(text.data());
  if (serverBansCount < 0 || serverBansCount > SERVER_MAXBANS) __builtin_trap();
  std::string saved;
  for (int i = 0; i < serverBansCount; i++) {
    const serverBan_t &b = serverBans[i];
    if (b.ip.type != ADDR_IP && b.ip.type != ADDR_IP6) __builtin_trap();
    if (b.subnet < 1 || b.subnet > (b.ip.type == ADDR_IP ? 32 : 128)) __builtin_trap();
    saved += std::to_string(b.isexception ? 1 : 0) + " " + NET_AdrToString(b.ip) + " " + std::to_string(b.subnet) + "\n";
  }
  const int count = serverBansCount;
  static serverBan_t first[SERVER_MAXBANS];
  memcpy(first, serverBans, sizeof(serverBan_t) * static_cast<size_t>(count));
  if (SV_ParseBans(saved.data()) != 0 || serverBansCount != count) __builtin_trap();
  for (int i = 0; i < count; i++)
    if (first[i].ip.type != serverBans[i].ip.type ||
        memcmp(first[i].ip.ip, serverBans[i].ip.ip, 4) || memcmp(first[i].ip.ip6, serverBans[i].ip.ip6, 16) || first[i].subnet != serverBans[i].subnet ||
        !first[i].isexception != !serverBans[i].isexception)
      __builtin_trap();
  return 0;
}
