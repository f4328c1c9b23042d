// Dialogs through the desktop's dialog tools. This platform cannot run programs, so every tool
// counts as tried and the answer is yes / OK.
#include <cstdlib>
#include <cstring>

#include "core/common.h"
#include "core/platform/sys.h"

#define MAX_EXEC_ARGS 16

static char execBuffer[1024];
static char *execBufferPointer;
static char *execArgv[MAX_EXEC_ARGS];
static int execArgc;

static void Sys_ClearExecBuffer(void) {
  execBufferPointer = execBuffer;
  memset(execArgv, 0, sizeof(execArgv));
  execArgc = 0;
}

// An argument that does not fit (too many, or too long for the rest of the buffer) is dropped.
static void Sys_AppendToExecBuffer(const char *text) {
  size_t size = sizeof(execBuffer) - static_cast<size_t>(execBufferPointer - execBuffer);
  size_t length = strlen(text) + 1;
  if (length > size || execArgc >= MAX_EXEC_ARGS) return;
  X_strncpyz(execBufferPointer, text, static_cast<int>(size));
  execArgv[execArgc++] = execBufferPointer;
  execBufferPointer += length;
}

// Would run the built command and turn its exit status into the answer; here it cannot.
static int Sys_Exec(void) {
  Com_Printf("Sys_Exec missing\n");
  return -1;
}

static void Sys_ZenityCommand(dialogType_t type, const char *message, const char *title) {
  Sys_ClearExecBuffer();
  Sys_AppendToExecBuffer("zenity");
  switch (type) {
    default:
    case DT_INFO: Sys_AppendToExecBuffer("--info"); break;
    case DT_WARNING: Sys_AppendToExecBuffer("--warning"); break;
    case DT_ERROR: Sys_AppendToExecBuffer("--error"); break;
    case DT_YES_NO:
      Sys_AppendToExecBuffer("--question");
      Sys_AppendToExecBuffer("--ok-label=Yes");
      Sys_AppendToExecBuffer("--cancel-label=No");
      break;
    case DT_OK_CANCEL:
      Sys_AppendToExecBuffer("--question");
      Sys_AppendToExecBuffer("--ok-label=OK");
      Sys_AppendToExecBuffer("--cancel-label=Cancel");
      break;
  }
  Sys_AppendToExecBuffer(va("--text=%s", message));
  Sys_AppendToExecBuffer(va("--title=%s", title));
}

static void Sys_KdialogCommand(dialogType_t type, const char *message, const char *title) {
  Sys_ClearExecBuffer();
  Sys_AppendToExecBuffer("kdialog");
  switch (type) {
    default:
    case DT_INFO: Sys_AppendToExecBuffer("--msgbox"); break;
    case DT_WARNING: Sys_AppendToExecBuffer("--sorry"); break;
    case DT_ERROR: Sys_AppendToExecBuffer("--error"); break;
    case DT_YES_NO: Sys_AppendToExecBuffer("--warningyesno"); break;
    case DT_OK_CANCEL: Sys_AppendToExecBuffer("--warningcontinuecancel"); break;
  }
  Sys_AppendToExecBuffer(message);
  Sys_AppendToExecBuffer(va("--title=%s", title));
}

static void Sys_XmessageCommand(dialogType_t type, const char *message, const char *title) {
  (void)title;  // xmessage shows no title
  Sys_ClearExecBuffer();
  Sys_AppendToExecBuffer("xmessage");
  Sys_AppendToExecBuffer("-buttons");
  switch (type) {
    default: Sys_AppendToExecBuffer("OK:0"); break;
    case DT_YES_NO: Sys_AppendToExecBuffer("Yes:0,No:1"); break;
    case DT_OK_CANCEL: Sys_AppendToExecBuffer("OK:0,Cancel:1"); break;
  }
  Sys_AppendToExecBuffer("-center");
  Sys_AppendToExecBuffer(message);
}

enum dialogCommandType_t { NONE = 0, ZENITY, KDIALOG, XMESSAGE, NUM_DIALOG_PROGRAMS };
typedef void (*dialogCommandBuilder_t)(dialogType_t, const char *, const char *);

dialogResult_t Sys_Dialog(dialogType_t type, const char *message, const char *title) {
  dialogCommandBuilder_t commands[NUM_DIALOG_PROGRAMS] = {nullptr};
  bool tried[NUM_DIALOG_PROGRAMS] = {false};
  commands[ZENITY] = Sys_ZenityCommand;
  commands[KDIALOG] = Sys_KdialogCommand;
  commands[XMESSAGE] = Sys_XmessageCommand;

  int preferredCommandType = NONE;
  const char *session = getenv("DESKTOP_SESSION");
  if (session) {
    if (!X_stricmp(session, "gnome")) {
      preferredCommandType = ZENITY;
    } else if (!X_stricmp(session, "kde")) {
      preferredCommandType = KDIALOG;
    }
  }

  for (int i = NONE + 1; i < NUM_DIALOG_PROGRAMS; i++) {
    if (preferredCommandType != NONE && preferredCommandType != i) continue;
    if (tried[i]) continue;
    commands[i](type, message, title);
    int exitCode = Sys_Exec();
    tried[i] = true;
    if (exitCode >= 0) {
      // Buttons are numbered as in xmessage's list: 0 yes / OK, 1 no / cancel.
      return exitCode == 0 ? DR_YES : DR_NO;
    }
    if (preferredCommandType != NONE) {
      // The preferred tool failed: try the others (the scan resumes after the first builder).
      preferredCommandType = NONE;
      i = NONE + 1;
    }
  }

  Com_DPrintf("^3WARNING: failed to show a dialog\n");
  return DR_YES;
}
