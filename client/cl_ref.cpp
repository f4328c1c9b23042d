// The client's side of the renderer: the host services it owns (printing by level, the scaled
// clock, renderer-tagged zone memory), the host table it hands to GetRefAPI, and the start,
// registration and shutdown of the renderer.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "client/client_local.h"
#include "collision/cm.h"
#include "core/common.h"
#include "core/platform/sys.h"
#include "filesystem/filesystem.h"

refApi_t re;

namespace {

refApi_t *NoRenderer(int, const refHost_t *) { return nullptr; }
bool NotStarted(void) { return false; }
void NoServerShutdown(const char *) {}
void NoServerFrame(int) {}
int NoScriptText(const char *) { return 0; }
int NoScriptHandle(int) { return 0; }
int NoScriptToken(int, pc_token_t *) { return 0; }
int NoScriptFileAndLine(int, char *, int *) { return 0; }
int NoFrameTime(void) { return 0; }
void NoEventLoop(void) {}
const clientHooks_t cl_defaultHooks = {NoRenderer,     NotStarted,    NoServerShutdown,    NoServerFrame,
                                       NoScriptText,   NoScriptText,  NoScriptHandle,      NoScriptToken,
                                       NoScriptFileAndLine, NoFrameTime, Sys_Milliseconds, NoEventLoop};

void *RefHunkAlloc(int size, int preference) { return Hunk_Alloc(size, static_cast<ha_pref>(preference)); }

long Ftol(float f) { return lrintf(f); }

}  // namespace

clientHooks_t cl_hooks = cl_defaultHooks;

void CL_ResetHooks(void) { cl_hooks = cl_defaultHooks; }

void CL_RefPrintf(int printLevel, const char *fmt, ...) {
  char msg[4096];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(msg, sizeof(msg), fmt, ap);
  va_end(ap);
  switch (printLevel) {
    case REFPRINT_ALL: Com_Printf("%s", msg); break;
    case REFPRINT_WARNING: Com_Printf("^3%s", msg); break;
    case REFPRINT_DEVELOPER: Com_DPrintf("^1%s", msg); break;
    default: break;
  }
}

int CL_ScaledMilliseconds(void) {
  // In double: a float holds every millisecond only up to 2^24 (4.6 hours); the result wraps
  // like the 32-bit clock it scales.
  const double scaled = std::trunc(static_cast<double>(Sys_Milliseconds()) * Cvar_VariableValue("timescale"));
  if (!std::isfinite(scaled)) return 0;
  return static_cast<int>(static_cast<uint32_t>(static_cast<int64_t>(std::fmod(scaled, 4294967296.0))));
}

void *CL_RefMalloc(int size) { return Z_TagMalloc(size, ZTAG_RENDERER); }

void CL_InitRef(void) {
  Com_Printf("----- Initializing Renderer ----\n");
  refHost_t rimp;
  // ORDER REFHOST
  rimp.Printf = CL_RefPrintf;
  rimp.Error = Com_Error;
  rimp.Milliseconds = CL_ScaledMilliseconds;
  rimp.Hunk_Alloc = RefHunkAlloc;
  rimp.Hunk_AllocateTempMemory = Hunk_AllocateTempMemory;
  rimp.Hunk_FreeTempMemory = Hunk_FreeTempMemory;
  rimp.Malloc = CL_RefMalloc;
  rimp.Free = Z_Free;
  rimp.Cvar_Get = Cvar_Get;
  rimp.Cvar_Set = Cvar_Set;
  rimp.Cvar_SetValue = Cvar_SetValue;
  rimp.Cvar_CheckRange = Cvar_CheckRange;
  rimp.Cvar_SetDescription = Cvar_SetDescription;
  rimp.Cvar_VariableIntegerValue = Cvar_VariableIntegerValue;
  rimp.Cmd_AddCommand = Cmd_AddCommand;
  rimp.Cmd_RemoveCommand = Cmd_RemoveCommand;
  rimp.Cmd_Argc = Cmd_Argc;
  rimp.Cmd_Argv = Cmd_Argv;
  rimp.Cmd_ExecuteText = Cbuf_ExecuteText;
  rimp.CM_ClusterPVS = CM_ClusterPVS;
  rimp.CM_DrawDebugSurface = CM_DrawDebugSurface;
  rimp.FS_FileIsInPAK = FS_FileIsInPAK;
  rimp.FS_ReadFile = FS_ReadFile;
  rimp.FS_FreeFile = FS_FreeFile;
  rimp.FS_ListFiles = FS_ListFiles;
  rimp.FS_FreeFileList = FS_FreeFileList;
  rimp.FS_WriteFile = FS_WriteFile;
  rimp.FS_FileExists = FS_FileExists;
  rimp.CIN_UploadCinematic = CIN_UploadCinematic;
  rimp.CIN_PlayCinematic = CIN_PlayCinematic;
  rimp.CIN_RunCinematic = CIN_RunCinematic;
  rimp.CL_WriteAVIVideoFrame = CL_WriteAVIVideoFrame;
  rimp.IN_Init = IN_Init;
  rimp.IN_Shutdown = IN_Shutdown;
  rimp.IN_Restart = IN_Restart;
  rimp.ftol = Ftol;
  rimp.Sys_SetEnv = Sys_SetEnv;
  rimp.Sys_GLimpSafeInit = Sys_GLimpSafeInit;
  rimp.Sys_GLimpInit = Sys_GLimpInit;
  rimp.Sys_LowPhysicalMemory = Sys_LowPhysicalMemory;

  refApi_t *ret = cl_hooks.getRefAPI(REF_API_VERSION, &rimp);
  Com_Printf("-------------------------------\n");
  if (!ret) {
    Com_Error(ERRLEVEL_FATAL, "Couldn't initialize refresh");
  }
  re = *ret;
  // The renderer's flag, set by the connection and the engine's start before the renderer
  // registers it: registered here with the renderer's default so that it has only that one.
  Cvar_Get("r_uifullscreen", "0", 0);
  Cvar_Set("cl_paused", "0");
}

void CL_InitRenderer(void) {
  re.BeginRegistration(&cls.glconfig);
  cls.charSetShader = re.RegisterShader("gfx/2d/bigchars");
  cls.whiteShader = re.RegisterShader("white");
  cls.consoleShader = re.RegisterShader("console");
  // The console line spans the screen in 8-pixel characters, less a margin of one at each end.
  g_console_field_width = cls.glconfig.vidWidth / 8 - 2;
  g_consoleField.width = g_console_field_width;
  SCR_Invalidate();
}

void CL_ShutdownRef(void) {
  if (re.Shutdown) {
    re.Shutdown(1);
  }
  memset(&re, 0, sizeof(re));
}
