// Console text a client-side module queues: whatever the screen lets through, run by the real
// command buffer, never changes a protected variable, and no text crashes or hangs the screen.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "client/client_local.h"
#include "tests/fuzz/fuzz_start.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 8192) return 0;
  fuzzing::StartCommands();
  static bool made;
  if (!made) {
    made = true;
    Cvar_Get("fuzz_guarded", "default", CVAR_PROTECTED);
    Cvar_Set("fuzz_guarded", "safe");  // a restart of the variables would change it too
  }
  const std::string text(reinterpret_cast<const char *>(data), size);
  cmd_text.cursize = 0;
  try {
    CL_ModuleExecuteText(EXEC_ADD, text.c_str());
    Cbuf_Execute();
  } catch (const ComErrorUnwind &) {
    // a command's own error
  }
  cmd_text.cursize = 0;
  cmd_wait = 0;
  if (strcmp(Cvar_VariableString("fuzz_guarded"), "safe") != 0) abort();
  // The variables the text made go again, or the table would fill over the run.
  Cvar_Restart(false);
  Cvar_Set("fuzz_guarded", "safe");
  return 0;
}
