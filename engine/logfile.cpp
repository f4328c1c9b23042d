// Where printed text goes: the client console, the terminal and the console log xconsole.log.
#include <cstring>
#include <ctime>

#include "client/client.h"
#include "core/common.h"
#include "core/platform/sys.h"
#include "engine/engine.h"
#include "filesystem/filesystem.h"

fileHandle_t logfile;
static bool opening_xconsole;

static void Com_OpenLogFile(void) {
  // Opening may raise a drop error: the guard must not stay set, or the log never opens again.
  struct OpeningGuard {
    OpeningGuard() { opening_xconsole = true; }
    ~OpeningGuard() { opening_xconsole = false; }
  } guard;

  time_t aclock = time(nullptr);
  struct tm newtime;
  char timeText[64] = "";
  if (localtime_r(&aclock, &newtime)) asctime_r(&newtime, timeText);  // ends with its own line feed

  logfile = FS_FOpenFileWrite("xconsole.log");
  if (logfile) {
    Com_Printf("logfile opened on %s\n", timeText);
    if (Cvar_VariableIntegerValue("logfile") > 1) FS_ForceFlush(logfile);
  } else {
    Com_Printf("Opening xconsole.log failed!\n");
    Cvar_Set("logfile", "0");
  }
}

void Com_PrintToOutputs(const char *msg) {
  cl_export.ConsolePrint(msg);
  Sys_Print(msg);

  if (Cvar_VariableIntegerValue("logfile")) {
    if (!logfile && FS_Initialized() && !opening_xconsole) Com_OpenLogFile();
    if (logfile && FS_Initialized()) FS_Write(msg, static_cast<int>(strlen(msg)), logfile);
  }
}

void Com_WriteToLogFile(const char *text) {
  if (logfile && FS_Initialized()) FS_Write(text, static_cast<int>(strlen(text)), logfile);
}

void Com_CloseLogFile(void) {
  if (!logfile) return;
  FS_FCloseFile(logfile);
  logfile = 0;
}
