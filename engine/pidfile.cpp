// The process number file: present while the engine runs, so the next run can tell that this
// one did not exit properly.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/common.h"
#include "core/platform/sys.h"
#include "engine/engine.h"
#include "filesystem/filesystem.h"

#define PID_FILENAME "vdl.pid"

static const char *Sys_PIDFileName(const char *gamedir) {
  const char *homePath = Cvar_VariableString("fs_homepath");
  if (!*homePath) return nullptr;
  return va("%s/%s/%s", homePath, gamedir, PID_FILENAME);
}

// An empty or unreadable file, or one whose number names no running process, is stale.
static bool Sys_PIDFileIsStale(FILE *f) {
  char pidBuffer[64] = {0};
  size_t got = fread(pidBuffer, 1, sizeof(pidBuffer) - 1, f);
  if (got == 0) return true;
  int pid = atoi(pidBuffer);
  return !Sys_PIDIsRunning(pid);
}

// Writes the process number; true when the previous run left a stale file behind.
static bool Sys_WritePIDFile(const char *gamedir) {
  const char *name = Sys_PIDFileName(gamedir);
  if (!name) return false;
  char pidFile[MAX_SYS_PATH];
  X_strncpyz(pidFile, name, sizeof(pidFile));

  bool stale = false;
  FILE *f = fopen(pidFile, "r");
  if (f) {
    stale = Sys_PIDFileIsStale(f);
    fclose(f);
  }

  if (FS_CreatePath(pidFile)) return false;

  f = fopen(pidFile, "w");
  if (f) {
    fprintf(f, "%d", Sys_PID());
    fclose(f);
  } else {
    Com_Printf("^3Couldn't write %s.\n", pidFile);
  }
  return stale;
}

void Sys_InitPIDFile(const char *gamedir) {
  if (!Sys_WritePIDFile(gamedir)) return;

  char modName[MAX_OSPATH];
  FS_GetModDescription(gamedir, modName, sizeof(modName));
  X_CleanStr(modName);

  char message[1024];
  Com_sprintf(message, sizeof(message),
              "The last time %s ran, it didn't exit properly. This may be due to inappropriate video "
              "settings. Would you like to start with \"safe\" video settings?",
              modName);
  if (Sys_Dialog(DT_YES_NO, message, "Abnormal Exit") == DR_YES) Cvar_Set("com_abnormalExit", "1");
}

void Sys_RemovePIDFile(const char *gamedir) {
  const char *pidFile = Sys_PIDFileName(gamedir);
  if (pidFile) remove(pidFile);
}
