// Stored paths, the current directory and path splitting.
#include <libgen.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/platform/sys.h"

// Keeps the program's paths in fixed buffers and works out directories from the environment, the
// file system and path strings. Getters return pointers into static storage, so a later setter or
// call can change text already handed out. Sys_ProgramDirectory finds the executable through
// argv[0], PATH or the kernel's link, then cuts off the file name.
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

// A name without a slash was found by the shell along PATH (an empty entry is the current
// directory, as for the shell).
static bool Sys_SearchPath(const char *name, char *out, size_t outSize) {
  const char *path = getenv("PATH");
  if (!path) return false;
  // For PATH /usr/bin::/opt and the name game this tries /usr/bin/game, ./game and /opt/game in
  // turn.
  for (const char *entry = path;; entry++) {
    const char *end = strchr(entry, ':');
    size_t length = end ? static_cast<size_t>(end - entry) : strlen(entry);
    int n = length ? snprintf(out, outSize, "%.*s/%s", static_cast<int>(length), entry, name)
                   : snprintf(out, outSize, "./%s", name);
    struct stat st;
    // A cut-off path is rejected, since it would name some other file. Directories can carry the
    // execute bit too, hence the regular-file test.
    if (n > 0 && static_cast<size_t>(n) < outSize && stat(out, &st) == 0 && S_ISREG(st.st_mode) &&
        access(out, X_OK) == 0) {
      return true;
    }
    if (!end) return false;
    entry = end;
  }
}

const char *Sys_ProgramDirectory(const char *argv0) {
  static char directory[MAX_SYS_PATH];
  char program[MAX_SYS_PATH] = "";
  if (argv0 && *argv0) {
    if (strchr(argv0, '/')) {
      X_strncpyz(program, argv0, sizeof(program));
    } else if (!Sys_SearchPath(argv0, program, sizeof(program))) {
      program[0] = '\0';
    }
  }
  char resolved[PATH_MAX];
  directory[0] = '\0';
  // realpath follows links, so a program started through a link gives the directory of the real
  // file.
  if (!program[0] || !realpath(program, resolved)) {
    // The kernel's own record of the running image, where there is one.
    ssize_t n = readlink("/proc/self/exe", resolved, sizeof(resolved) - 1);
    if (n <= 0) return directory;
    resolved[n] = '\0';
  }
  char *slash = strrchr(resolved, '/');
  if (!slash) return directory;
  // For /game the cut moves to index 1 and leaves /, while /opt/game/run is cut to /opt/game.
  if (slash == resolved) slash++;  // the root itself
  *slash = '\0';
  X_strncpyz(directory, resolved, sizeof(directory));
  return directory;
}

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
  // Null when the path cannot be found or does not fit; Sys_DefaultInstallPath passes that null
  // on.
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
