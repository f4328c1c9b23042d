// The engine core's interface to every subsystem: printing, errors and their unwinding.
#pragma once

#include "core/shared.h"
#include "core/memory.h"
#include "core/checksum.h"
#include "core/cmd.h"
#include "core/cvar.h"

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

#define MAXPRINTMSG 4096  // longest formatted message, terminator included

void Com_Printf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void Com_DPrintf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void Com_Error(int level, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

// Text of the last error.
extern char com_errorMessage[MAXPRINTMSG];
// An error is being handled (set from the start of Com_Error until it unwinds).
extern bool com_errorEntered;
