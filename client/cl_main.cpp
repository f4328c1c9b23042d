// The client's start and stop, and the users of level memory (renderer, sound, menu module,
// client game module): what starts them, once each, and what lets them go.
#include "client/client_local.h"
#include "collision/cm.h"
#include "core/common.h"
#include "filesystem/filesystem.h"
#include "sound/sound.h"

clActive_t cl;
clConnection_t clc;
clStatic_t cls;

bool noGameRestart;
char cl_oldGame[64];
bool cl_oldGameSet;
char cl_reconnectArgs[MAX_STRING_CHARS];
bool cl_connectedToPureServer;
bool cl_connectedToCheatServer;

int time_frontend;
int time_backend;

namespace {

bool cl_shutdownActive;  // a shutdown is running: an error inside it must not start another

bool CL_Running(void) { return Cvar_VariableIntegerValue("cl_running") != 0; }

// Level memory goes: a running local server keeps its level below the mark.
void CL_ReleaseLevelMemory(void) {
  if (Cvar_VariableIntegerValue("sv_running")) {
    Hunk_ClearToMark();
  } else {
    Hunk_Clear();
  }
}

}  // namespace

void CL_ClearState(void) { memset(&cl, 0, sizeof(cl)); }

void CL_Init(void) {
  Com_Printf("----- Client Initialization -----\n");
  Con_Init();
  // A restart after a game-directory change keeps the level and the connection state.
  if (!cl_hooks.engineStarted()) {
    CL_ClearState();
    clc.state = CONN_DISCONNECTED;
    cl_oldGameSet = false;
  }
  cls.realtime = 0;
  CL_InitInput();
  CL_RegisterCvars();
  CL_AddCommands();
  CL_InitRef();
  SCR_Init();
  Cvar_Set("cl_running", "1");
  CL_GenerateXKey();
  Cvar_Get("cl_guid", "", CVAR_USERINFO | CVAR_ROM);
  CL_UpdateGUID(nullptr, 0);
  Com_Printf("----- Client Initialization Complete -----\n");
}

void CL_Shutdown(const char *finalmsg, bool disconnect, bool quit) {
  if (!CL_Running()) return;
  Com_Printf("----- Client Shutdown (%s) -----\n", finalmsg);
  if (cl_shutdownActive) {
    Com_Printf("WARNING: Recursive shutdown\n");
    return;
  }
  noGameRestart = quit;
  cl_shutdownActive = true;
  try {
    if (disconnect) CL_Disconnect(true);
    CL_ClearMemory(true);
    CL_Snd_Shutdown();
  } catch (...) {
    // An error inside the shutdown ends it here; the next start must not find it still running.
    cl_shutdownActive = false;
    throw;
  }
  CL_RemoveCommands();
  CL_ShutdownInput();
  Con_Shutdown();
  Cvar_Set("cl_running", "0");
  cl_shutdownActive = false;
  memset(&cls, 0, sizeof(cls));
  CL_ClearBrowserQueries();
  Key_SetCatcher(0);
  if (quit) Key_FreeBindings();
  Com_Printf("-----------------------\n");
}

void CL_ShutdownAll(bool shutdownRef) {
  if (CL_VideoRecording()) CL_CloseAVI();
  if (clc.demorecording) CL_StopRecord();
  CL_HTTPShutdown();
  S_DisableSounds();
  CL_ShutdownCGame();
  CL_ShutdownUI();
  if (shutdownRef) {
    CL_ShutdownRef();
  } else if (re.Shutdown) {
    re.Shutdown(0);  // keeps the window
  }
  cls.uiStarted = false;
  cls.cgameStarted = false;
  cls.rendererStarted = false;
  cls.soundRegistered = false;
}

void CL_ClearMemory(bool shutdownRef) {
  CL_ShutdownAll(shutdownRef);
  CL_ReleaseLevelMemory();
  if (!Cvar_VariableIntegerValue("sv_running")) CM_ClearMap();
}

void CL_FlushMemory(void) {
  CL_ClearMemory(false);
  CL_StartHunkUsers(false);
}

void CL_StartHunkUsers(bool rendererOnly) {
  if (!CL_Running()) return;
  if (!cls.rendererStarted) {
    cls.rendererStarted = true;
    CL_InitRenderer();
  }
  if (rendererOnly) return;
  if (!cls.soundStarted) {
    cls.soundStarted = true;
    S_Init();
  }
  if (!cls.soundRegistered) {
    cls.soundRegistered = true;
    S_BeginRegistration();
  }
  if (!Cvar_VariableIntegerValue("dedicated") && !cls.uiStarted) {
    cls.uiStarted = true;
    CL_InitUI();
  }
}

void CL_Snd_Shutdown(void) {
  S_Shutdown();
  cls.soundStarted = false;
}

void CL_Vid_Restart_f(void) {
  if (CL_VideoRecording()) CL_CloseAVI();
  if (clc.demorecording) CL_StopRecord();
  S_StopAllSounds();
  // A changed game directory restarts the whole game instead.
  if (FS_ConditionalRestart(clc.checksumFeed, true)) return;
  CL_ReleaseLevelMemory();
  CL_ShutdownUI();
  CL_ShutdownCGame();
  CL_ShutdownRef();
  CL_ResetPureClientAtServer();
  FS_ClearPakReferences(PAKREF_UI | PAKREF_CGAME);
  cls.rendererStarted = false;
  cls.uiStarted = false;
  cls.cgameStarted = false;
  cls.soundRegistered = false;
  Cvar_Set("cl_paused", "0");
  CL_InitRef();
  CL_StartHunkUsers(false);
  if (clc.state > CONN_CONNECTED && clc.state != CONN_CINEMATIC) {
    cls.cgameStarted = true;
    CL_InitCGame();
    CL_SendPureChecksums();
  }
}

void CL_Snd_Restart_f(void) {
  CL_Snd_Shutdown();
  CL_Vid_Restart_f();
}
