// The command pipe: text written into it runs as commands, one complete line at a time.
#include <cstring>

#include "core/common.h"
#include "engine/engine.h"
#include "filesystem/filesystem.h"

fileHandle_t com_pipefileHandle;

#define PIPE_BUFFER 1024  // held text, terminator included

static char pipeBuf[PIPE_BUFFER];
static int accu;  // bytes held of a line not yet ended
static comPipeReader_t pipeReader;

void Com_SetPipeReader(comPipeReader_t reader) { pipeReader = reader; }

void Com_ResetPipeBuffer(void) {
  accu = 0;
  pipeBuf[0] = '\0';
}

static int Com_PipeRead(void *buffer, int length) {
  if (pipeReader) return pipeReader(buffer, length);
  return FS_Read(buffer, length, com_pipefileHandle);
}

void Com_ReadFromPipe(void) {
  if (!com_pipefileHandle && !pipeReader) return;

  int read;
  while ((read = Com_PipeRead(pipeBuf + accu, PIPE_BUFFER - 1 - accu)) > 0) {
    char *lineEnd = nullptr;  // just after the last line end of the new bytes
    for (int i = accu; i < accu + read; i++) {
      if (pipeBuf[i] == '\0') pipeBuf[i] = '\n';
      if (pipeBuf[i] == '\n' || pipeBuf[i] == '\r') lineEnd = &pipeBuf[i + 1];
    }
    accu += read;
    pipeBuf[accu] = '\0';

    if (lineEnd) {
      char kept = *lineEnd;
      *lineEnd = '\0';
      Cbuf_ExecuteText(EXEC_ADD, pipeBuf);
      *lineEnd = kept;
      accu -= static_cast<int>(lineEnd - pipeBuf);
      memmove(pipeBuf, lineEnd, accu + 1);
    } else if (accu >= PIPE_BUFFER - 1) {
      // A line longer than the buffer runs as it is rather than blocking the pipe for ever.
      Cbuf_ExecuteText(EXEC_ADD, pipeBuf);
      Com_ResetPipeBuffer();
    }
  }
}
