// Replays arbitrary bytes as journal.dat through the event loop until the journal runs out (a
// fatal error, caught here), and checks that the replay leaves no zone memory behind.
#include <cstdint>
#include <cstring>

#include "core/common.h"
#include "engine/engine.h"
#include "tests/fuzz/fuzz_start.h"

namespace {

const uint8_t *input;
size_t inputSize, inputAt;

int ReadInput(void *buffer, int length) {
  size_t n = inputSize - inputAt;
  if (length < 0) return 0;
  if (n > static_cast<size_t>(length)) n = static_cast<size_t>(length);
  memcpy(buffer, input + inputAt, n);
  inputAt += n;
  return static_cast<int>(n);
}

struct ReplayEnded {};
void EndReplay(const char *) { throw ReplayEnded{}; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const bool started = [] {
    fuzzing::StartErrors();
    Com_InitZoneMemory();
    Cbuf_Init();
    Cmd_Init();
    com_journal = Cvar_Get("journal", "2", CVAR_INIT);
    com_hooks.fatalExit = EndReplay;
    Com_SetJournalReader(ReadInput);
    return true;
  }();
  (void)started;

  input = data;
  inputSize = size;
  inputAt = 0;
  com_journalFile = 1;  // open: the reader above stands for the file
  Com_InitPushEvent();
  const int before = Z_AvailableMemory();
  try {
    for (int i = 0; i < 64; i++) {
      Com_EventLoop();
      Com_Milliseconds();
    }
  } catch (const ReplayEnded &) {
    com_errorEntered = false;
  } catch (const ComErrorUnwind &) {
  }
  systemEvent_t ev;
  while (Com_PopPushedEvent(&ev)) Com_FreeEventData(&ev);  // kept for a loop that will not come
  cmd_text.cursize = 0;  // the replayed lines are not run
  if (Z_AvailableMemory() != before) __builtin_trap();  // an event's data was not freed
  return 0;
}
