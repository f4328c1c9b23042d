// The fatal path: the error dialog, the crash log from the console ring, exit code 3.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>

#include "core/common.h"
#include "core/platform/sys.h"
#include "engine/engine.h"
#include "filesystem/filesystem.h"

// The fatal message is formatted, printed and shown in a dialog, and then the console ring is
// copied to a file under the home path. Failures while writing that file are reported and end the
// copy, so Sys_Error still reaches its exit with code 3.
static const char *crashLogName = "crashlog.txt";

static bool Sys_CrashLogMkdir(const char *path) {
  if (mkdir(path, 0750) == 0 || errno == EEXIST) return true;
  Com_Printf("ERROR: couldn't create path '%s' for crash log.\n", path);
  return false;
}

void Sys_ErrorDialog(const char *error) {
  const char *homepath = Cvar_VariableString("fs_homepath");
  const char *gamedir = Cvar_VariableString("fs_game");
  char dirpath[MAX_SYS_PATH];
  char ospath[MAX_SYS_PATH];
  X_strncpyz(dirpath, FS_BuildOSPath(homepath, gamedir, ""), sizeof(dirpath));
  X_strncpyz(ospath, FS_BuildOSPath(homepath, gamedir, crashLogName), sizeof(ospath));

  Sys_Print(va("%s\n", error));

  Sys_Dialog(DT_ERROR, va("%s. See \"%s\" for details.", error, ospath), "Error");

  // mkdir makes one level at a time, so the home directory must come before the game directory
  // inside it. EEXIST counts as success.
  if (!Sys_CrashLogMkdir(homepath) || !Sys_CrashLogMkdir(dirpath)) return;

  int f = open(ospath, O_CREAT | O_TRUNC | O_WRONLY, 0640);
  if (f == -1) {
    Com_Printf("ERROR: couldn't open %s\n", crashLogName);
    return;
  }

  char buffer[1024];
  unsigned int size;
  while ((size = CON_LogRead(buffer, sizeof(buffer))) > 0) {
    // A short write counts as a failure too: the copy stops and the file keeps what was written so
    // far.
    if (write(f, buffer, size) != static_cast<ssize_t>(size)) {
      Com_Printf("ERROR: couldn't fully write to %s\n", crashLogName);
      break;
    }
  }
  close(f);
}

void Sys_Error(const char *fmt, ...) {
  char string[1024];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(string, sizeof(string), fmt, ap);
  va_end(ap);

  Sys_ErrorDialog(string);
  Sys_Exit(3);
}
