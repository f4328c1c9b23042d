// Printing and errors.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "core/common.h"
#include "core/platform/sys.h"

char com_errorMessage[MAXPRINTMSG];
bool com_errorEntered;

void Com_Printf(const char *fmt, ...) {
  char msg[MAXPRINTMSG];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(msg, sizeof(msg), fmt, ap);
  va_end(ap);
  Sys_Print(msg);
}

void Com_DPrintf(const char *fmt, ...) {
  // Developer output needs the variable table; until it exists nothing is printed.
  (void)fmt;
}

void Com_Error(int level, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(com_errorMessage, sizeof(com_errorMessage), fmt, ap);
  va_end(ap);
  if (level == ERRLEVEL_DROP) {
    Com_Printf("********************\nERROR: %s\n********************\n", com_errorMessage);
  }
  if (level == ERRLEVEL_DROP || level == ERRLEVEL_SERVERDISCONNECT || level == ERRLEVEL_DISCONNECT) {
    throw ComErrorUnwind{level};
  }
  Sys_Error("%s", com_errorMessage);
}
