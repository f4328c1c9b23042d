// Printing and errors.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/common.h"

// Formats messages and routes them to the print hook or to a redirect buffer, and turns errors
// into an unwind or an exit. A non-null rd_buffer means a redirect is active: text collects there
// and reaches the flush function when space runs out or the redirect ends. Com_Error does not
// return: drops and disconnects throw ComErrorUnwind after the errorDrop hook, and other levels
// end the process.
char com_errorMessage[MAXPRINTMSG];
bool com_errorEntered;

static int lastErrorTime;
static int errorCount;

static char *rd_buffer;
static int rd_buffersize;
static void (*rd_flush)(char *buffer);

void Com_BeginRedirect(char *buffer, int buffersize, void (*flush)(char *)) {
  if (!buffer || !buffersize || !flush) return;
  rd_buffer = buffer;
  rd_buffersize = buffersize;
  rd_flush = flush;
  *rd_buffer = 0;
}

void Com_EndRedirect(void) {
  if (rd_flush) rd_flush(rd_buffer);
  rd_buffer = nullptr;
  rd_buffersize = 0;
  rd_flush = nullptr;
}

static void Com_RedirectPrint(const char *msg) {
  size_t held = strlen(rd_buffer);
  size_t len = strlen(msg);
  // With a 16-byte buffer, 10 held and 8 new exceed 15, so the 10 are flushed first and the 8
  // start an empty buffer.
  if (len + held > static_cast<size_t>(rd_buffersize - 1)) {
    rd_flush(rd_buffer);
    *rd_buffer = 0;
    held = 0;
  }
  size_t room = static_cast<size_t>(rd_buffersize - 1) - held;
  // A message longer than the whole buffer is cut, not split.
  if (len > room) len = room;
  memcpy(rd_buffer + held, msg, len);
  rd_buffer[held + len] = 0;
}

void Com_Printf(const char *fmt, ...) {
  char msg[MAXPRINTMSG];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(msg, sizeof(msg), fmt, ap);
  va_end(ap);

  if (rd_buffer) {
    Com_RedirectPrint(msg);
    return;
  }

  com_hooks.print(msg);
}

void Com_DPrintf(const char *fmt, ...) {
  if (!Cvar_VariableIntegerValue("developer")) return;
  char msg[MAXPRINTMSG];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(msg, sizeof(msg), fmt, ap);
  va_end(ap);
  // Passed as an argument, since percent signs in the finished text must not be read as formats.
  Com_Printf("%s", msg);
}

// Leaves through the fatal exit of the layers above; never returns.
[[noreturn]] static void Com_FatalExit(const char *message) {
  com_hooks.fatalExit(message);
  // Keeps the promise not to return if the hook comes back.
  exit(3);
}

void Com_Error(int level, const char *fmt, ...) {
  va_list ap;

  if (com_errorEntered) Com_FatalExit(va("recursive error after: %s", com_errorMessage));

  if (!Cvar_Initialized()) {
    // Too early for anything to be shut down or recorded: leave through the fatal exit.
    va_start(ap, fmt);
    vsnprintf(com_errorMessage, sizeof(com_errorMessage), fmt, ap);
    va_end(ap);
    Com_FatalExit(com_errorMessage);
  }

  // Set before any work that could raise an error itself, so a nested one goes straight to the
  // fatal exit.
  com_errorEntered = true;
  Cvar_Set("com_errorCode", va("%i", level));

  if (Cvar_VariableIntegerValue("com_buildScript")) level = ERRLEVEL_FATAL;

  // The fifth error of a run of errors less than 100 ms apart is fatal. Unsigned difference:
  // the clock may wrap.
  int currentTime = com_hooks.milliseconds();
  if (static_cast<uint32_t>(Com_TimeDiff(currentTime, lastErrorTime)) < 100u) {
    if (++errorCount > 3) level = ERRLEVEL_FATAL;
  } else {
    errorCount = 0;
  }
  lastErrorTime = currentTime;

  va_start(ap, fmt);
  vsnprintf(com_errorMessage, sizeof(com_errorMessage), fmt, ap);
  va_end(ap);
  if (level != ERRLEVEL_DISCONNECT) Cvar_Set("com_errorMessage", com_errorMessage);

  if (level == ERRLEVEL_DROP || level == ERRLEVEL_SERVERDISCONNECT || level == ERRLEVEL_DISCONNECT) {
    if (level == ERRLEVEL_DROP) {
      Com_Printf("********************\nERROR: %s\n********************\n", com_errorMessage);
    }
    com_hooks.errorDrop(level, com_errorMessage);
    // Cleared before the throw, or the next error would count as recursive.
    com_errorEntered = false;
    throw ComErrorUnwind{level};
  }

  com_hooks.errorFatal(com_errorMessage);
  Com_FatalExit(com_errorMessage);
}
