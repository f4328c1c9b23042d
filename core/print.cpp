// Printing, the console log file and errors.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "client/client.h"
#include "core/common.h"
#include "core/config.h"
#include "core/platform/sys.h"
#include "filesystem/filesystem.h"
#include "server/server.h"
#include "vm/vm.h"

char com_errorMessage[MAXPRINTMSG];
bool com_errorEntered;

static int lastErrorTime;
static int errorCount;

static char *rd_buffer;
static int rd_buffersize;
static void (*rd_flush)(char *buffer);

fileHandle_t logfile;
static bool opening_xconsole;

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
  if (len + held > static_cast<size_t>(rd_buffersize - 1)) {
    rd_flush(rd_buffer);
    *rd_buffer = 0;
    held = 0;
  }
  size_t room = static_cast<size_t>(rd_buffersize - 1) - held;
  if (len > room) len = room;
  memcpy(rd_buffer + held, msg, len);
  rd_buffer[held + len] = 0;
}

static void Com_OpenLogFile(void) {
  opening_xconsole = true;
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
  opening_xconsole = false;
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

  CL_ConsolePrint(msg);
  Sys_Print(msg);

  if (Cvar_VariableIntegerValue("logfile")) {
    if (!logfile && FS_Initialized() && !opening_xconsole) Com_OpenLogFile();
    if (logfile && FS_Initialized()) FS_Write(msg, static_cast<int>(strlen(msg)), logfile);
  }
}

void Com_DPrintf(const char *fmt, ...) {
  if (!Cvar_VariableIntegerValue("developer")) return;
  char msg[MAXPRINTMSG];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(msg, sizeof(msg), fmt, ap);
  va_end(ap);
  Com_Printf("%s", msg);
}

void Com_CloseLogFile(void) {
  if (!logfile) return;
  FS_FCloseFile(logfile);
  logfile = 0;
}

// The variable table and the small zone exist once Cvar_Init has created its first variable.
static bool Com_VariablesExist(void) {
  return Cvar_FindVar("sv_cheats") != nullptr;
}

void Com_Error(int level, const char *fmt, ...) {
  va_list ap;

  if (com_errorEntered) Sys_Error("recursive error after: %s", com_errorMessage);

  if (!Com_VariablesExist()) {
    // Too early for anything to be shut down or recorded: leave through the fatal exit.
    va_start(ap, fmt);
    vsnprintf(com_errorMessage, sizeof(com_errorMessage), fmt, ap);
    va_end(ap);
    Sys_Error("%s", com_errorMessage);
  }

  com_errorEntered = true;
  Cvar_Set("com_errorCode", va("%i", level));

  if (Cvar_VariableIntegerValue("com_buildScript")) level = ERRLEVEL_FATAL;

  // The fifth error of a run of errors less than 100 ms apart is fatal.
  // As an unsigned difference: the millisecond clock wraps past INT32_MAX after 24.8 days.
  int currentTime = Sys_Milliseconds();
  if (static_cast<uint32_t>(currentTime) - static_cast<uint32_t>(lastErrorTime) < 100) {
    if (++errorCount > 3) level = ERRLEVEL_FATAL;
  } else {
    errorCount = 0;
  }
  lastErrorTime = currentTime;

  va_start(ap, fmt);
  vsnprintf(com_errorMessage, sizeof(com_errorMessage), fmt, ap);
  va_end(ap);
  if (level != ERRLEVEL_DISCONNECT) Cvar_Set("com_errorMessage", com_errorMessage);

  bool restartClient = com_gameClientRestarting && !Cvar_VariableIntegerValue("cl_running");
  com_gameRestarting = false;
  com_gameClientRestarting = false;

  if (level == ERRLEVEL_DROP || level == ERRLEVEL_SERVERDISCONNECT || level == ERRLEVEL_DISCONNECT) {
    if (level == ERRLEVEL_DROP) {
      Com_Printf("********************\nERROR: %s\n********************\n", com_errorMessage);
    }
    VM_Forced_Unload_Start();
    if (level == ERRLEVEL_DROP) {
      SV_Shutdown(va("Server crashed: %s", com_errorMessage));
    } else {
      SV_Shutdown("Server disconnected");
    }
    if (restartClient) CL_Init();
    CL_Disconnect(true);
    CL_FlushMemory();
    VM_Forced_Unload_Done();

    FS_PureServerSetLoadedPaks("", "");
    com_errorEntered = false;
    throw ComErrorUnwind{level};
  }

  VM_Forced_Unload_Start();
  CL_Shutdown(va("Client fatal crashed: %s", com_errorMessage), true, true);
  SV_Shutdown(va("Server fatal crashed: %s", com_errorMessage));
  VM_Forced_Unload_Done();
  Com_Shutdown();
  Sys_Error("%s", com_errorMessage);
}
