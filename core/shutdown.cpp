// Closing the core's files at the end of the process.
#include "core/common.h"

void Com_Shutdown(void) {
  Com_CloseLogFile();
}
