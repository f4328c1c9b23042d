// Start-up of the engine, the core's variables and commands, and the orderly shutdown.
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "client/client.h"
#include "core/common.h"
#include "core/field.h"
#include "core/platform/sys.h"
#include "core/version.h"
#include "engine/config.h"
#include "engine/engine.h"
#include "engine/mainloop.h"
#include "filesystem/filesystem.h"
#include "net/msg.h"
#include "net/net.h"
#include "server/server.h"
#include "vm/vm.h"

int com_frameTime;
int com_frameNumber;

cvar_t *com_developer;
cvar_t *com_dedicated;
cvar_t *com_sv_running;
cvar_t *com_cl_running;
cvar_t *com_speeds;
cvar_t *com_timescale;
cvar_t *com_fixedtime;
cvar_t *com_cameraMode;
cvar_t *com_timedemo;
cvar_t *com_maxfps;
cvar_t *com_maxfpsUnfocused;
cvar_t *com_maxfpsMinimized;
cvar_t *com_unfocused;
cvar_t *com_minimized;
cvar_t *com_busyWait;
cvar_t *com_altivec;
cvar_t *com_showtrace;
cvar_t *com_introPlayed;
cvar_t *com_version;
cvar_t *com_pipefile;

#define PROTOCOL_VERSION 71
#define LEGACY_PROTOCOL_VERSION 68

void Com_JoinArguments(int argc, char **argv, char *buffer, int bufferSize) {
  buffer[0] = '\0';
  for (int i = 1; i < argc; i++) {
    // Quoted, an argument with a space stays one token when the line is tokenized again.
    bool quote = strchr(argv[i], ' ') != nullptr;
    if (quote) X_strcat(buffer, bufferSize, "\"");
    X_strcat(buffer, bufferSize, argv[i]);
    if (quote) X_strcat(buffer, bufferSize, "\"");
    X_strcat(buffer, bufferSize, " ");
  }
}

static uint32_t Com_BigEndianWord(const byte b[4]) {
  return (static_cast<uint32_t>(b[0]) << 24) | (static_cast<uint32_t>(b[1]) << 16) |
         (static_cast<uint32_t>(b[2]) << 8) | b[3];
}

static void Com_SeedRandom(void) {
  byte seed[4];
  if (Sys_RandomBytes(seed, sizeof(seed))) {
    srand(Com_BigEndianWord(seed));
  } else {
    srand(static_cast<unsigned>(time(nullptr)));
  }
}

// The AltiVec bit of the processor, asked once.
static bool altivecDetected;
static bool altivecPresent;

static bool Com_HasAltivec(void) {
  if (!altivecDetected) {
    altivecPresent = (Sys_GetProcessorFeatures() & CPUFEAT_ALTIVEC) != 0;
    altivecDetected = true;
  }
  return altivecPresent;
}

// Forces com_altivec off on a processor without AltiVec.
void Com_CheckAltivec(void) {
  if (com_altivec->integer && !Com_HasAltivec()) Cvar_Set("com_altivec", "0");
}

void Com_ResetAltivecCache(void) { altivecDetected = altivecPresent = false; }

// The variables of the core, in the order the rest of start-up relies on.
void Com_InitCoreVariables(void) {
  com_altivec = Cvar_Get("com_altivec", "1", CVAR_ARCHIVE);
  com_maxfps = Cvar_Get("com_maxfps", "85", CVAR_ARCHIVE);
  Cvar_Get("com_blood", "1", CVAR_ARCHIVE);
  Cvar_Get("logfile", "0", CVAR_TEMP);
  com_timescale = Cvar_Get("timescale", "1", CVAR_CHEAT | CVAR_SYSTEMINFO);
  com_fixedtime = Cvar_Get("fixedtime", "0", CVAR_CHEAT);
  com_showtrace = Cvar_Get("com_showtrace", "0", CVAR_CHEAT);
  com_speeds = Cvar_Get("com_speeds", "0", 0);
  com_timedemo = Cvar_Get("timedemo", "0", CVAR_CHEAT);
  com_cameraMode = Cvar_Get("com_cameraMode", "0", CVAR_CHEAT);
  Cvar_Get("cl_paused", "0", CVAR_ROM);
  Cvar_Get("sv_paused", "0", CVAR_ROM);
  Cvar_Get("cl_packetdelay", "0", CVAR_CHEAT);
  Cvar_Get("sv_packetdelay", "0", CVAR_CHEAT);
  com_sv_running = Cvar_Get("sv_running", "0", CVAR_ROM);
  com_cl_running = Cvar_Get("cl_running", "0", CVAR_ROM);
  Cvar_Get("com_buildScript", "0", 0);
  Cvar_Get("com_ansiColor", "0", CVAR_ARCHIVE);
  com_unfocused = Cvar_Get("com_unfocused", "0", CVAR_ROM);
  com_maxfpsUnfocused = Cvar_Get("com_maxfpsUnfocused", "0", CVAR_ARCHIVE);
  com_minimized = Cvar_Get("com_minimized", "0", CVAR_ROM);
  com_maxfpsMinimized = Cvar_Get("com_maxfpsMinimized", "0", CVAR_ARCHIVE);
  Cvar_Get("com_abnormalExit", "0", CVAR_ROM);
  com_busyWait = Cvar_Get("com_busyWait", "0", CVAR_ARCHIVE);
  Cvar_Get("com_errorMessage", "", CVAR_ROM | CVAR_NORESTART);
  com_introPlayed = Cvar_Get("com_introplayed", "0", CVAR_ARCHIVE);

  com_version = Cvar_Get("version", va("%s %s %s", ENGINE_VERSION, PLATFORM_STRING, BUILD_DATE),
                         CVAR_ROM | CVAR_SERVERINFO);
  Cvar_Get("com_gamename", "Xarvon3Arena", CVAR_SERVERINFO | CVAR_INIT);
  cvar_t *protocol = Cvar_Get("com_protocol", va("%i", PROTOCOL_VERSION), CVAR_SERVERINFO | CVAR_INIT);
  cvar_t *legacy = Cvar_Get("com_legacyprotocol", va("%i", LEGACY_PROTOCOL_VERSION), CVAR_INIT);
  Cvar_Get("protocol", legacy->integer > 0 ? legacy->text : protocol->text, CVAR_ROM);
  Cvar_Get("con_autochat", "1", CVAR_ARCHIVE);
}

static void Com_InitCommands(void) {
  Cmd_AddCommand("setenv", Com_Setenv_f);
  if (com_developer->integer) {
    Cmd_AddCommand("error", Com_Error_f);
    Cmd_AddCommand("crash", Com_Crash_f);
    Cmd_AddCommand("freeze", Com_Freeze_f);
  }
  Cmd_AddCommand("quit", Com_Quit_f);
  Cmd_AddCommand("changeVectors", MSG_ReportChangeVectors_f);
  Cmd_AddCommand("writeconfig", Com_WriteConfig_f);
  Cmd_SetCommandCompletionFunc("writeconfig", Cmd_CompleteCfgName);
  Cmd_AddCommand("game_restart", Com_GameRestart_f);
}

// Everything from the event queue to the configuration files and the hunk.
static void Com_InitCore(char *commandLine) {
  Com_ClearEventQueue();
  Com_ResetConfigWriting();
  Com_SeedRandom();
  Com_InitPushEvent();
  Com_InitSmallZoneMemory();
  Cvar_Init();
  Com_ParseCommandLine(commandLine);
  Cbuf_Init();
  // The command line's set lines take effect before anything reads a variable.
  Com_StartupVariable(nullptr);
  Com_InitZoneMemory();
  Cmd_Init();
  com_developer = Cvar_Get("developer", "0", CVAR_TEMP);
  cl_export.InitKeyCommands();

  Cvar_Get("com_standalone", "0", CVAR_ROM);
  Cvar_Get("com_basegame", "basex3", CVAR_INIT);
  Cvar_Get("com_homepath", "", CVAR_INIT | CVAR_PROTECTED);

  FS_InitFilesystem();
  Com_InitJournaling();
  Com_InitCommands();

  Com_ExecuteCfg();
  // The command line overrides the configuration files.
  Com_StartupVariable(nullptr);

  com_dedicated = Cvar_Get("dedicated", "0", CVAR_LATCH);
  Cvar_CheckRange(com_dedicated, 0, 2, true);

  Com_InitHunkMemory();
  // What the configuration files just set is not written back at once.
  cvar_modifiedFlags &= ~CVAR_ARCHIVE;
}

static void Com_InitSubsystems(void) {
  Com_InitCoreVariables();
  Sys_Init();
  Sys_InitPIDFile(FS_GetCurrentGameDir());

  byte port[4];
  Com_RandomBytes(port, sizeof(port));
  Netchan_Init((port[2] << 8) | port[3]);

  VM_Init();
  sv_export.Init();

  com_dedicated->modified = false;
  cl_export.Init();
}

// Queues the command line's commands; a plain start shows the intro, the very first one with a
// second cinematic after it.
void Com_QueueStartupCommands(void) {
  if (Com_AddStartupCommands() || com_dedicated->integer) return;
  Cbuf_AddText("cinematic yvlogo.RoQ\n");
  if (!com_introPlayed->integer) {
    Cvar_Set(com_introPlayed->name, "1");
    Cvar_Set("nextmap", "cinematic intro.RoQ");
  }
}

void Com_Init(char *commandLine) {
  Com_Printf("%s %s %s\n", ENGINE_VERSION, PLATFORM_STRING, BUILD_DATE);
  try {
    Com_InitCore(commandLine);
    Com_InitSubsystems();

    // Real events that arrive meanwhile are pushed back for the event loop.
    com_frameTime = Com_Milliseconds();
    Com_QueueStartupCommands();

    Cvar_Set("r_uifullscreen", "1");
    cl_export.StartHunkUsers(false);
    Cvar_Set("ui_singlePlayerActive", "0");

    com_fullyInitialized = true;

    if (com_altivec->integer) Com_CheckAltivec();
    Com_Printf("Altivec support is %s\n", com_altivec->integer ? "enabled" : "disabled");

    // Protected: its file is removed at quit, so a game module must not aim it elsewhere.
    com_pipefile = Cvar_Get("com_pipefile", "", CVAR_ARCHIVE | CVAR_LATCH | CVAR_PROTECTED);
    if (com_pipefile->text[0]) com_pipefileHandle = FS_FCreateOpenPipeFile(com_pipefile->text);

    Com_Printf("--- Common Initialization Complete ---\n");
  } catch (const ComErrorUnwind &) {
    Sys_Error("Error during initialization");
  }
}

// ---------------------------------------------------------------------------------------------
// Shutdown and the core's commands.

void Com_Shutdown(void) {
  Com_CloseLogFile();
  Com_ShutdownJournal();
  if (com_pipefileHandle) {
    FS_FCloseFile(com_pipefileHandle);
    com_pipefileHandle = 0;
    FS_HomeRemove(com_pipefile->text);
  }
}

void Com_Quit_f(void) {
  // An error shutting down already: no second round of shutdowns.
  if (com_errorEntered) Sys_Quit();

  const char *reason = Cmd_Args();
  char reasonCopy[MAX_STRING_CHARS];
  X_strncpyz(reasonCopy, reason, sizeof(reasonCopy));  // the shutdowns tokenize other lines
  VM_Forced_Unload_Start();
  sv_export.Shutdown(reasonCopy[0] ? reasonCopy : "Server quit");
  cl_export.Shutdown(reasonCopy[0] ? reasonCopy : "Client quit", true, true);
  VM_Forced_Unload_Done();
  Com_Shutdown();
  FS_Shutdown();
  Sys_Quit();
}

void Com_Setenv_f(void) {
  int argc = Cmd_Argc();
  if (argc < 2) return;
  const char *name = Cmd_Argv(1);
  if (argc == 2) {
    const char *value = getenv(name);
    if (value) {
      Com_Printf("%s=%s\n", name, value);
    } else {
      Com_Printf("%s undefined\n", name);
    }
    return;
  }
  char nameCopy[MAX_STRING_CHARS];
  X_strncpyz(nameCopy, name, sizeof(nameCopy));
  Sys_SetEnv(nameCopy, Cmd_ArgsFrom(2));
}

void Com_Error_f(void) {
  if (Cmd_Argc() > 1) Com_Error(ERRLEVEL_DROP, "Testing drop error");
  Com_Error(ERRLEVEL_FATAL, "Testing fatal error");
}

// A deliberate fault for testing the signal path: a write through a null pointer.
void Com_Crash_f(void) {
  volatile int *nowhere = nullptr;
  *nowhere = 0x12345678;
}

void Com_Freeze_f(void) {
  if (Cmd_Argc() != 2) {
    Com_Printf("freeze <seconds>\n");
    return;
  }
  float seconds = static_cast<float>(atof(Cmd_Argv(1)));
  int start = Com_Milliseconds();
  for (;;) {
    systemEvent_t ev = Com_GetRealEvent();
    if (ev.type != SYSEV_NONE) {
      Com_PushEvent(&ev);
      continue;
    }
    if (Com_TimeDiff(ev.time, start) * 0.001f > seconds) break;
  }
}
