// The process: its number, its user, its environment and memory.
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>

#include "core/common.h"
#include "core/platform/sys.h"

int Sys_PID(void) {
  return static_cast<int>(getpid());
}

bool Sys_PIDIsRunning(int pid) {
  // 0 and negative numbers address process groups, never one earlier run.
  if (pid <= 0) return false;
  return kill(static_cast<pid_t>(pid), 0) == 0;
}

const char *Sys_GetCurrentUser(void) {
  struct passwd *p = getpwuid(getuid());
  if (!p || !p->pw_name || !*p->pw_name) return "player";
  return p->pw_name;
}

bool Sys_LowPhysicalMemory(void) {
  return false;
}

void Sys_SetEnv(const char *name, const char *value) {
  if (value && *value) {
    setenv(name, value, 1);
  } else {
    Com_Printf("Sys_SetEnv missing\n");
  }
}
