// The engine core's interface to every subsystem: printing, errors and their unwinding.
#pragma once

#include "core/shared.h"
#include "core/memory.h"
#include "core/checksum.h"
#include "core/cmd.h"
#include "core/cvar.h"
#include "core/hooks.h"

// Error levels of Com_Error.
enum errorParm_t {
  ERRLEVEL_FATAL = 0,             // shut everything down and exit through Sys_Error
  ERRLEVEL_DROP = 1,              // print, shut the server down, disconnect, back to the frame
  ERRLEVEL_SERVERDISCONNECT = 2,  // no message box
  ERRLEVEL_DISCONNECT = 3,        // client disconnected, keep the error message variable
};

// Thrown by Com_Error for the non-fatal levels and caught only at the recovery points
// (the start-up and the frame). Deliberately not a std::exception, so that no generic
// handler on the way swallows it.
struct ComErrorUnwind {
  int level;
};

#define MAXPRINTMSG 4096  // longest formatted message, terminator included; longer output is cut

// Prints to the redirect buffer when one is set, else through com_hooks.print (the client
// console, the terminal and the console ring, and the console log while "logfile" is set).
void Com_Printf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// Com_Printf only while the developer variable is non-zero (not even formatted otherwise).
void Com_DPrintf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// Records the error, shuts down what its level needs (com_hooks.errorDrop / errorFatal) and
// unwinds to the frame by throwing
// ComErrorUnwind (drop and disconnect levels), or ends the process with exit code 3 (fatal,
// a set com_buildScript, the fifth of a run of errors less than 100 ms apart, an error while
// one is handled, or any error before the variable table exists, Cvar_Initialized).
[[noreturn]] void Com_Error(int level, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

// Captures printed text in buffer (bufferSize bytes, text kept NUL-terminated); flush is called
// with the buffer before it would overflow and at the end. Does nothing when any is 0/NULL.
void Com_BeginRedirect(char *buffer, int bufferSize, void (*flush)(char *buffer));
// Flushes and stops capturing.
void Com_EndRedirect(void);

// later - earlier of two clock readings in milliseconds, right across the clock's wrap (the
// difference of unsigned 32-bit values, so no signed overflow when the clock passes INT32_MAX).
inline int Com_TimeDiff(int later, int earlier) {
  return static_cast<int>(static_cast<uint32_t>(later) - static_cast<uint32_t>(earlier));
}

// Text of the last error.
extern char com_errorMessage[MAXPRINTMSG];
// An error is being handled (set from the start of Com_Error until it unwinds).
extern bool com_errorEntered;
