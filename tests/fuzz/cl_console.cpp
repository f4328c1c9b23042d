// Printed text is anything the engine, the server or a module sends: every byte lands in a
// cell of the ring, the write position stays on its line, the dump never reads past the ring.
#include <cstdint>
#include <string>

#include "client/client_local.h"
#include "tests/fuzz/fuzz_start.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzzing::StartErrors();
  if (size > 1 << 14) return 0;
  std::string text(reinterpret_cast<const char *>(data), size);
  // Pieces split at the NULs, as separate prints.
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\0', start);
    if (end == std::string::npos) end = text.size();
    CL_ConsolePrint(text.substr(start, end - start).c_str());
    if (con.x < 0 || con.x >= con.linewidth) __builtin_trap();
    if (con.display > con.current || con.current < con.totallines - 1) __builtin_trap();
    start = end + 1;
  }
  Con_PageUp();
  Con_Top();
  if (con.current - con.display >= con.totallines) __builtin_trap();
  Con_Bottom();
  return 0;
}
