// Feeds arbitrary download lists and server messages to a client that is downloading. The input
// is a download list up to the first zero byte (walked inside the connection, no HTTP), then
// messages as fuzz_cl_parse reads them: a step byte, a 16-bit length and that many bytes. Every
// message acknowledges the client's commands, so the acknowledgements never overflow.
#include <cstdint>
#include <cstring>

#include "client/client_local.h"
#include "core/common.h"
#include "tests/fuzz/fuzz_client.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzzing::StartClient();
  Cvar_Set("cl_allowDownload", "3");
  CL_ClearState();
  memset(&clc, 0, sizeof(clc));
  clc.state = CONN_CONNECTED;
  clc.challenge = 0x1234;
  Netchan_Setup(NETSRC_CLIENT, &clc.netchan, netadr_t{}, 4660, clc.challenge, false);

  size_t at = 0;
  while (at < size && data[at]) at++;
  const size_t listLength = at < sizeof(clc.downloadList) ? at : sizeof(clc.downloadList) - 1;
  memcpy(clc.downloadList, data, listLength);
  clc.downloadList[listLength] = '\0';
  at = at < size ? at + 1 : size;
  try {
    if (clc.downloadList[0]) {
      CL_NextDownload();
    } else {
      CL_BeginDownload("basex3/fuzz.pk3", "basex3/fuzz.pk3");
    }
  } catch (const ComErrorUnwind &) {
  }

  uint32_t sequence = 1;
  fuzzing::ForEachMessage(data, size, at, [&](int step, msg_t *msg) {
    sequence += static_cast<uint32_t>(step);
    clc.serverMessageSequence = static_cast<int>(sequence);
    clc.reliableAcknowledge = clc.reliableSequence;
    CL_ParseServerMessage(msg);
  });
  CL_ClearDownload();
  fuzzing::CheckNothingHeld();
  return 0;
}
