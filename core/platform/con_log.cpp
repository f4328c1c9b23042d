// The console ring: the most recent console output, kept for the crash log.
#include <cstring>

#include "core/platform/sys.h"

// Keeps console text in a circular byte array shared by writer and reader. Writing advances
// writePos and, when room is short, readPos too; reading copies from readPos and consumes what it
// copied. Both positions stay below CON_LOG_SIZE, and equal positions mean an empty ring.
static char consoleLog[CON_LOG_SIZE];
static unsigned int readPos;
static unsigned int writePos;

unsigned int CON_LogSize(void) {
  if (readPos <= writePos) return writePos - readPos;
  return writePos + CON_LOG_SIZE - readPos;
}

static unsigned int CON_LogFree(void) {
  // One byte stays unused, since a full ring would otherwise have equal positions and count as
  // empty.
  return CON_LOG_SIZE - 1 - CON_LogSize();
}

unsigned int CON_LogWrite(const char *in) {
  unsigned int length = static_cast<unsigned int>(strlen(in));

  // Make room by dropping whole lines from the oldest end.
  while (CON_LogFree() < length && CON_LogSize() > 0) {
    while (consoleLog[readPos] != '\n' && CON_LogSize() > 1) readPos = (readPos + 1) % CON_LOG_SIZE;
    readPos = (readPos + 1) % CON_LOG_SIZE;
  }
  if (CON_LogFree() < length) return 0;

  unsigned int firstChunk = length;
  // A text crossing the end is split: with writePos 32760 and length 20, 8 bytes go there, 12 to
  // the start, and writePos becomes 12.
  if (writePos + length > CON_LOG_SIZE) firstChunk = CON_LOG_SIZE - writePos;
  memcpy(consoleLog + writePos, in, firstChunk);
  memcpy(consoleLog, in + firstChunk, length - firstChunk);
  writePos = (writePos + length) % CON_LOG_SIZE;
  return length;
}

unsigned int CON_LogRead(char *out, unsigned int outSize) {
  if (outSize > CON_LogSize()) outSize = CON_LogSize();

  unsigned int firstChunk = outSize;
  if (readPos + outSize > CON_LOG_SIZE) firstChunk = CON_LOG_SIZE - readPos;
  memcpy(out, consoleLog + readPos, firstChunk);
  memcpy(out + firstChunk, consoleLog, outSize - firstChunk);
  readPos = (readPos + outSize) % CON_LOG_SIZE;
  return outSize;
}
