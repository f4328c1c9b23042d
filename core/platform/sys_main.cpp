// Platform start, the version switches, the exit path and the empty hooks.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "core/common.h"
#include "core/platform/sys.h"
#include "core/platform/sys_local.h"
#include "core/version.h"


// Answers the version switch, prepares the process at start and takes it down at exit.
// Sys_PlatformInit raises the stack limit, then makes the signal pipe before it installs the
// handlers that write to it. Calls to the layers above go through sys_hooks, which starts as a set
// of empty functions so that it can be called before anything is registered. Sys_Quit and the
// signal code both leave through Sys_Exit.
void Sys_ParseArgs(int argc, char **argv) {
  if (argc == 2 && (!strcmp(argv[1], "--version") || !strcmp(argv[1], "-v"))) {
    printf("%s client (%s)\n", ENGINE_VERSION, BUILD_DATE);
    exit(0);
  }
}

void Sys_SetFloatEnv(void) {
  Com_Printf("Sys_SetFloatEnv missing\n");
}

#define MIN_STACK_BYTES 1000000  // the engine's deepest paths (bot routing, the compiler) need this

// The main thread's stack grows up to the soft limit: lift one set lower than the engine needs.
static void Sys_EnsureStack(void) {
  struct rlimit rl;
  if (getrlimit(RLIMIT_STACK, &rl) != 0) return;
  if (rl.rlim_cur == RLIM_INFINITY || rl.rlim_cur >= MIN_STACK_BYTES) return;
  // A hard limit below the minimum caps the request, since a soft limit above it is refused: soft
  // 500000 with hard 800000 becomes 800000.
  rl.rlim_cur = (rl.rlim_max == RLIM_INFINITY || rl.rlim_max >= MIN_STACK_BYTES) ? MIN_STACK_BYTES : rl.rlim_max;
  setrlimit(RLIMIT_STACK, &rl);
}

void Sys_PlatformInit(void) {
  const char *term = getenv("TERM");

  Sys_EnsureStack();
  Sys_InitSignalPipe();
  for (int signal : {SIGHUP, SIGQUIT, SIGTRAP, SIGABRT, SIGBUS}) Sys_InstallSignalHandler(signal);

  Sys_SetFloatEnv();

  // With TERM unset, or set to raw or dumb, input does not count as a terminal even when isatty
  // agrees.
  sys_stdinIsATTY = isatty(STDIN_FILENO) && term && strcmp(term, "raw") && strcmp(term, "dumb");
}

static void Sys_NoSignalShutdown(const char *) {}
static void Sys_NoExiting(int) {}
static void Sys_NoInputRestart(void) {}

static const sysHooks_t sys_defaultHooks = {Sys_NoSignalShutdown, Sys_NoExiting, Sys_NoInputRestart};

sysHooks_t sys_hooks = sys_defaultHooks;

void Sys_ResetHooks(void) { sys_hooks = sys_defaultHooks; }

static void Sys_InRestart_f(void) {
  sys_hooks.inputRestart();
}

void Sys_Init(void) {
  Cmd_AddCommand("in_restart", Sys_InRestart_f);
  Cvar_Set("arch", "amigaos4 powerpc");
  Cvar_Set("username", Sys_GetCurrentUser());
}

void Sys_Exit(int code) {
  CON_Shutdown();
  SysMedia_Quit();
  sys_hooks.exiting(code);
  Sys_PlatformExit();
  exit(code);
}

void Sys_Quit(void) {
  Sys_Exit(0);
}

void Sys_LaunchAutoupdater(int, char **) {}
void Sys_PlatformExit(void) {}
void Sys_GLimpSafeInit(void) {}
void Sys_GLimpInit(void) {}
