// The history file is the user's to edit: any text loads at most 32 lines, each within a
// field with its cursor and scroll inside the text.
#include <cstdint>
#include <cstring>
#include <string>

#include "client/client_local.h"
#include "tests/fuzz/fuzz_start.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzzing::StartErrors();
  if (size > 2048) return 0;
  std::string text(reinterpret_cast<const char *>(data), size);
  for (editField_t &line : historyEditLines) Field_Clear(&line);
  int lines = CL_ParseConsoleHistory(text.data(), static_cast<int>(text.size()));
  if (lines < 0 || lines > COMMAND_HISTORY || nextHistoryLine != lines || historyLine != lines) __builtin_trap();
  for (const editField_t &line : historyEditLines) {
    size_t len = strnlen(line.text, sizeof(line.text));
    if (len >= sizeof(line.text)) __builtin_trap();
    if (line.cursor < 0 || line.cursor > static_cast<int>(len)) __builtin_trap();
    if (line.scroll < 0 || line.scroll > static_cast<int>(len)) __builtin_trap();
  }
  return 0;
}
