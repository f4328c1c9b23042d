// What the core calls of the layers above it. The core calls no other library: the program's top
// (engine/) fills this table at start-up, and a test may point any entry at a recorder. Every
// entry starts as the default described next to it, so a program of the core alone runs.
#pragma once

#include <cstdint>

#include "core/shared.h"

struct comHooks_t {
  // Output of Com_Printf that no redirect took (console, terminal, log). Default: standard error.
  void (*print)(const char *text);
  // Leaves the process after a fatal error. Default: the message on standard error, exit code 3.
  // Must not return (the core exits with code 3 if it does).
  void (*fatalExit)(const char *message);
  // The engine's clock in milliseconds. Default: a monotonic clock.
  int (*milliseconds)(void);
  // Fills buffer with length random bytes; false when it cannot. Default: false.
  bool (*randomBytes)(byte *buffer, int length);
  // Console input line, or null when there is none. Default: null.
  const char *(*consoleInput)(void);

  // Shutdowns of a drop-level error (drop, server disconnect, disconnect) before it unwinds to
  // the frame. Default: nothing.
  void (*errorDrop)(int level, const char *message);
  // Shutdowns of a fatal error before the process exits. Default: nothing.
  void (*errorFatal)(const char *message);

  // A tokenized line that neither a command nor a variable took (the game modules, the
  // server). Default: nothing.
  void (*forwardCommand)(const char *text);
  // Around Hunk_Clear: the modules living in hunk memory are shut down before and the module
  // table cleared after. Default: nothing.
  void (*hunkClearing)(void);
  void (*hunkCleared)(void);

  // Whole files for exec: the length read and *buffer (null when not found, -1 then). Default:
  // nothing found.
  int (*readFile)(const char *path, void **buffer);
  void (*freeFile)(void *buffer);
  // Writes length bytes to an open file handle; the bytes written. Default: 0.
  int (*writeFile)(const void *buffer, int length, int32_t handle);
  // Text written straight into the console log when it is open (memory summaries). Default:
  // nothing.
  void (*logWrite)(const char *text);

  // Completion sources: files of a directory with an extension, key names. Default: none.
  void (*filenameCompletion)(const char *dir, const char *ext, bool stripExt, void (*callback)(const char *s),
                             bool allowNonPureFilesOnDisk);
  void (*keynameCompletion)(void (*callback)(const char *s));
};

extern comHooks_t com_hooks;

// Puts every entry back to its default.
void Com_ResetHooks(void);
