// Stored paths, the current directory and path splitting.
#include <libgen.h>
#include <unistd.h>

#include <cstring>

#include "core/platform/sys.h"

static char binaryPath[MAX_SYS_PATH];
static char installPath[MAX_SYS_PATH];
static char homePath[MAX_SYS_PATH];
static char steamPath[MAX_SYS_PATH];
static char gogPath[MAX_SYS_PATH];

const char *Sys_DefaultHomePath(void) { return homePath; }
const char *Sys_SteamPath(void) { return steamPath; }
const char *Sys_GogPath(void) { return gogPath; }

void Sys_SetBinaryPath(const char *path) {
  X_strncpyz(binaryPath, path, sizeof(binaryPath));
}

const char *Sys_BinaryPath(void) { return binaryPath; }

void Sys_SetDefaultInstallPath(const char *path) {
  X_strncpyz(installPath, path, sizeof(installPath));
}

const char *Sys_DefaultInstallPath(void) {
  if (*installPath) return installPath;
  return Sys_Cwd();
}

const char *Sys_DefaultAppPath(void) { return Sys_BinaryPath(); }

const char *Sys_Cwd(void) {
  static char cwd[MAX_SYS_PATH];
  if (!getcwd(cwd, sizeof(cwd) - 1)) return nullptr;
  cwd[MAX_SYS_PATH - 1] = 0;
  return cwd;
}

const char *Sys_Basename(char *path) {
  return basename(path);
}

const char *Sys_Dirname(char *path) {
  const char *dir = dirname(path);
  if (!strcmp(dir, ".")) return "";
  return dir;
}
