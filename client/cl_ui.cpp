// The menu module's host: its load, version check, start and end, its entry calls, and its
// system calls (ORDER: uiTrap_t).
#include "client/cl_modtraps.h"
#include "core/platform/sys.h"
#include "sound/sound.h"

// Runs the menu module inside the client and answers what it asks for. CL_InitUI loads the module
// into uivm, checks its version and starts it. From then on the engine enters it through VM_Call,
// and the module comes back through CL_UISystemCalls, which range-checks the call number and wraps
// the arguments in a clTrap for Trap. Small helpers serve the calls that need several steps. uivm
// is the shared state: null means no module, and the entry functions below test it before they
// call in.
vm_t *uivm;

namespace {

// Values are spelled out where a run restarts: 53, 54, 81 and 88 to 99 belong to no call and end
// in Trap's error. A name inserted inside a run would shift the later numbers of that run and
// break modules built against them.
enum uiTrap_t {
  UI_ERROR = 0, UI_PRINT, UI_MILLISECONDS, UI_CVAR_SET, UI_CVAR_VARIABLEVALUE, UI_CVAR_VARIABLESTRINGBUFFER,
  UI_CVAR_SETVALUE, UI_CVAR_RESET, UI_CVAR_CREATE, UI_CVAR_INFOSTRINGBUFFER, UI_ARGC, UI_ARGV, UI_CMD_EXECUTETEXT,
  UI_FS_FOPENFILE, UI_FS_READ, UI_FS_WRITE, UI_FS_FCLOSEFILE, UI_FS_GETFILELIST, UI_R_REGISTERMODEL,
  UI_R_REGISTERSKIN, UI_R_REGISTERSHADERNOMIP, UI_R_CLEARSCENE, UI_R_ADDREFENTITYTOSCENE, UI_R_ADDPOLYTOSCENE,
  UI_R_ADDLIGHTTOSCENE, UI_R_RENDERSCENE, UI_R_SETCOLOR, UI_R_DRAWSTRETCHPIC, UI_UPDATESCREEN, UI_CM_LERPTAG,
  UI_CM_LOADMODEL /* 30: not a service */, UI_S_REGISTERSOUND, UI_S_STARTLOCALSOUND, UI_KEY_KEYNUMTOSTRINGBUF,
  UI_KEY_GETBINDINGBUF, UI_KEY_SETBINDING, UI_KEY_ISDOWN, UI_KEY_GETOVERSTRIKEMODE, UI_KEY_SETOVERSTRIKEMODE,
  UI_KEY_CLEARSTATES, UI_KEY_GETCATCHER, UI_KEY_SETCATCHER, UI_GETCLIPBOARDDATA, UI_GETGLCONFIG,
  UI_GETCLIENTSTATE, UI_GETCONFIGSTRING, UI_LAN_GETPINGQUEUECOUNT, UI_LAN_CLEARPING, UI_LAN_GETPING,
  UI_LAN_GETPINGINFO, UI_CVAR_REGISTER, UI_CVAR_UPDATE, UI_MEMORY_REMAINING,
  UI_R_REGISTERFONT = 55, UI_R_MODELBOUNDS, UI_PC_ADD_GLOBAL_DEFINE, UI_PC_LOAD_SOURCE, UI_PC_FREE_SOURCE,
  UI_PC_READ_TOKEN, UI_PC_SOURCE_FILE_AND_LINE, UI_S_STOPBACKGROUNDTRACK, UI_S_STARTBACKGROUNDTRACK,
  UI_REAL_TIME, UI_LAN_GETSERVERCOUNT, UI_LAN_GETSERVERADDRESSSTRING, UI_LAN_GETSERVERINFO,
  UI_LAN_MARKSERVERVISIBLE, UI_LAN_UPDATEVISIBLEPINGS, UI_LAN_RESETPINGS, UI_LAN_LOADCACHEDSERVERS,
  UI_LAN_SAVECACHEDSERVERS, UI_LAN_ADDSERVER, UI_LAN_REMOVESERVER, UI_CIN_PLAYCINEMATIC, UI_CIN_STOPCINEMATIC,
  UI_CIN_RUNCINEMATIC, UI_CIN_DRAWCINEMATIC, UI_CIN_SETEXTENTS, UI_R_REMAP_SHADER,
  UI_SERVERSTATUS = 82, UI_LAN_GETSERVERPING, UI_LAN_SERVERISVISIBLE, UI_LAN_COMPARESERVERS, UI_FS_SEEK,
  UI_SET_PBCLSTATUS,

  UI_MEMSET = 100, UI_MEMCPY, UI_STRNCPY, UI_SIN, UI_COS, UI_ATAN2, UI_SQRT, UI_FLOOR, UI_CEIL,
};
// Pins the last number of each run below 100, so a name added or lost in the middle stops the
// build instead of sending a call to the wrong case.
static_assert(UI_MEMORY_REMAINING == 52 && UI_R_REMAP_SHADER == 80 && UI_SET_PBCLSTATUS == 87,
              "uiTrap_t numbers are the module interface");

// The commands that restart the renderer or sound, or quit, free the module that asked: they
// wait in the buffer until its call has returned. Blanks before the command and its letter case
// do not hide it (the command runs all the same).
bool MustWait(const char *text) {
  while (*text && static_cast<unsigned char>(*text) <= ' ') text++;
  // The two restarts are compared over 11 characters only, so arguments may follow: "vid_restart
  // fast" waits too.
  return !X_stricmpn(text, "snd_restart", 11) || !X_stricmpn(text, "vid_restart", 11) || !X_stricmp(text, "quit");
}

// Only EXEC_NOW is ever changed, since the other modes do not run the text inside the module's own
// call.
void ExecuteText(int mode, const char *text) {
  if (mode == EXEC_NOW && MustWait(text)) {
    Com_Printf("^3turning EXEC_NOW '%.11s' into EXEC_INSERT\n", text);
    mode = EXEC_INSERT;
  }
  CL_ModuleExecuteText(mode, text);
}

// Fills the module's own record in place. Each text is bounded by the size of its destination
// field, so a longer server message is cut to fit.
void GetClientState(uiClientState_t *state) {
  state->connectPacketCount = clc.connectPacketCount;
  state->connState = clc.state;
  X_strncpyz(state->servername, clc.servername, sizeof(state->servername));
  X_strncpyz(state->updateInfoString, CL_UpdateInfoString(), sizeof(state->updateInfoString));
  X_strncpyz(state->messageString, clc.serverMessage, sizeof(state->messageString));
  state->clientNum = cl.snap.ps.clientNum;
}

// Returns 1 when the string exists and 0 when it does not. Offset 0 in the game state stands for
// "not set", so such an index gives an empty text and 0.
intptr_t GetConfigString(const clTrap &t) {
  const int index = t.i(1), size = t.i(3);
  // A bad index is answered before the buffer is looked at, and the buffer keeps its old contents.
  if (index < 0 || index >= MAX_CONFIGSTRINGS) return 0;
  const int offset = cl.gameState.stringOffsets[index];
  // Must come before t.out, which raises a drop error for a size below 1; here such a size just
  // asks whether the string exists.
  if (size < 1) return offset ? 1 : 0;  // no room: nothing written
  char *out = t.out(2, size);
  if (!offset) {
    out[0] = 0;
    return 0;
  }
  X_strncpyz(out, cl.gameState.stringData + offset, size);
  return 1;
}

// The module's buffer is checked before the clipboard is fetched: a failed check does not return,
// and a copy fetched earlier would never be freed. An empty clipboard gives an empty text.
void GetClipboard(const clTrap &t) {
  char *out = t.out(1, t.i(2));
  char *clip = Sys_GetClipboardData();
  X_strncpyz(out, clip ? clip : "", t.i(2));
  if (clip) Z_Free(clip);
}

// Key names and bindings into module buffers.
void KeyText(const clTrap &t, const char *text) { X_strncpyz(t.out(2, t.i(3)), text ? text : "", t.i(3)); }

// Pings, browser lists and status, answered by the server browser.
intptr_t BrowserCall(const clTrap &t) {
  // Sizes and addresses are checked while the arguments are evaluated, so a browser function is
  // not entered with a buffer that failed its check.
  switch (t.number()) {
    case UI_LAN_GETPINGQUEUECOUNT: return CL_GetPingQueueCount();
    case UI_LAN_CLEARPING: CL_ClearPing(t.i(1)); return 0;
    case UI_LAN_GETPING: CL_GetPing(t.i(1), t.out(2, t.i(3)), t.i(3), t.rec<int>(4)); return 0;
    case UI_LAN_GETPINGINFO:
      // A size below 1 is let through quietly here; without this test t.out would turn it into a
      // drop error, as it does for UI_LAN_GETPING.
      if (t.i(3) < 1) return 0;  // nothing written
      CL_GetPingInfo(t.i(1), t.out(2, t.i(3)), t.i(3));
      return 0;
    case UI_LAN_GETSERVERCOUNT: return LAN_GetServerCount(t.i(1));
    case UI_LAN_GETSERVERADDRESSSTRING: LAN_GetServerAddressString(t.i(1), t.i(2), t.out(3, t.i(4)), t.i(4)); return 0;
    case UI_LAN_GETSERVERINFO: LAN_GetServerInfo(t.i(1), t.i(2), t.out(3, t.i(4)), t.i(4)); return 0;
    case UI_LAN_MARKSERVERVISIBLE: LAN_MarkServerVisible(t.i(1), t.i(2), t.i(3) != 0); return 0;
    case UI_LAN_UPDATEVISIBLEPINGS: return CL_UpdateVisiblePings_f(t.i(1));
    case UI_LAN_RESETPINGS: LAN_ResetPings(t.i(1)); return 0;
    case UI_LAN_LOADCACHEDSERVERS: LAN_LoadCachedServers(); return 0;
    case UI_LAN_SAVECACHEDSERVERS: LAN_SaveServersToCache(); return 0;
    case UI_LAN_ADDSERVER: return LAN_AddServer(t.i(1), t.text(2), t.text(3));
    case UI_LAN_REMOVESERVER: LAN_RemoveServer(t.i(1), t.text(2)); return 0;
    case UI_SERVERSTATUS:  // a null address resets the queries, a null buffer lets one go
      // Asking for 0 bytes is the null test: bytes() accepts address 0 for that size and returns
      // null. Only a real address goes on to out(), which then checks it against the full size.
      return CL_ServerStatus(t.textOrNull(1), t.bytes(2, 0) ? t.out(2, t.i(3)) : nullptr, t.i(3));
    case UI_LAN_GETSERVERPING: return LAN_GetServerPing(t.i(1), t.i(2));
    case UI_LAN_SERVERISVISIBLE: return LAN_ServerIsVisible(t.i(1), t.i(2));
    case UI_LAN_COMPARESERVERS: return LAN_CompareServers(t.i(1), t.i(2), t.i(3), t.i(4), t.i(5));
    // Reached only if Trap forwards a number that has no case here, so the two lists must be kept
    // in step. fail() does not return, hence no result.
    default: t.fail("no such browser call");
  }
}

// Each case reads its arguments by position, with word 0 holding the call number. Services without
// a result return 0, and a float result travels as its bits through FloatResult.
intptr_t Trap(const clTrap &t) {
  switch (t.number()) {
    // Com_Error does not return, so the case cannot fall into the next one. The text goes through
    // "%s" so that percent signs in it are not taken as formats.
    case UI_ERROR: Com_Error(ERRLEVEL_DROP, "%s", t.text(1));
    case UI_PRINT: Com_Printf("%s", t.text(1)); return 0;
    case UI_MILLISECONDS: return Sys_Milliseconds();
    case UI_CVAR_SET: Cvar_SetSafe(t.text(1), t.textOrNull(2)); return 0;
    case UI_CVAR_VARIABLEVALUE: return clTrap::FloatResult(Cvar_VariableValue(t.text(1)));
    case UI_CVAR_VARIABLESTRINGBUFFER: Cvar_VariableStringBuffer(t.text(1), t.out(2, t.i(3)), t.i(3)); return 0;
    case UI_CVAR_SETVALUE: Cvar_SetValueSafe(t.text(1), t.f(2)); return 0;
    case UI_CVAR_RESET: {
      const char *name = t.text(1);
      // A reset is a change like any other.
      unsigned flags = Cvar_Flags(name);
      // The marker for a missing variable is tested first so that it is not read as a set of
      // flags. The error leaves before Cvar_Reset, so a protected variable keeps its value.
      if (flags != CVAR_NONEXISTENT && (flags & CVAR_PROTECTED))
        Com_Error(ERRLEVEL_DROP, "Restricted source tried to modify \"%s\"", name);
      Cvar_Reset(name);
      return 0;
    }
    // Registers the variable without a vmCvar_t, so there is no module record to fill;
    // UI_CVAR_REGISTER is the form that takes one.
    case UI_CVAR_CREATE: Cvar_Register(nullptr, t.text(1), t.text(2), t.i(3)); return 0;
    case UI_CVAR_INFOSTRINGBUFFER: Cvar_InfoStringBuffer(t.i(1), t.out(2, t.i(3)), t.i(3)); return 0;
    case UI_ARGC: return Cmd_Argc();
    case UI_ARGV: Cmd_ArgvBuffer(t.i(1), t.out(2, t.i(3)), t.i(3)); return 0;
    case UI_CMD_EXECUTETEXT: ExecuteText(t.i(1), t.text(2)); return 0;
    // The handle address may be 0 here, but if given it must be an aligned record inside the
    // module.
    case UI_FS_FOPENFILE: return CL_ModuleOpenFile(t.text(1), t.recOrNull<fileHandle_t>(2), t.i(3));
    case UI_FS_READ: CL_ModuleFileRead(t); return 0;
    case UI_FS_WRITE: CL_ModuleFileWrite(t); return 0;
    case UI_FS_FCLOSEFILE: FS_FCloseFile(CL_ModuleFile(t, 1)); return 0;
    case UI_FS_GETFILELIST: return FS_GetFileList(t.text(1), t.text(2), t.out(3, t.i(4)), t.i(4));
    case UI_FS_SEEK: return FS_Seek(CL_ModuleFile(t, 1), t.i(2), t.i(3));
    case UI_R_REGISTERMODEL: return re.RegisterModel(t.text(1));
    case UI_R_REGISTERSKIN: return re.RegisterSkin(t.text(1));
    case UI_R_REGISTERSHADERNOMIP: return re.RegisterShaderNoMip(t.text(1));
    case UI_R_CLEARSCENE: re.ClearScene(); return 0;
    case UI_R_ADDREFENTITYTOSCENE: re.AddRefEntityToScene(CL_ModuleRefEntity(t, 1)); return 0;
    case UI_R_ADDPOLYTOSCENE: CL_ModuleAddPolys(t, 1, 2, 3, 1); return 0;
    case UI_R_ADDLIGHTTOSCENE: re.AddLightToScene(t.vec(1), t.f(2), t.f(3), t.f(4), t.f(5)); return 0;
    case UI_R_RENDERSCENE: re.RenderScene(CL_ModuleSceneDef(t, 1)); return 0;
    // Address 0 is allowed and reaches the renderer as null; otherwise all four floats must lie
    // inside the module.
    case UI_R_SETCOLOR: re.SetColor(static_cast<const float *>(t.recOrNull(1, 4 * sizeof(float)))); return 0;
    case UI_R_DRAWSTRETCHPIC:
      re.DrawStretchPic(t.f(1), t.f(2), t.f(3), t.f(4), t.f(5), t.f(6), t.f(7), t.f(8), t.i(9));
      return 0;
    case UI_R_MODELBOUNDS: re.ModelBounds(t.i(1), t.vec(2), t.vec(3)); return 0;
    case UI_R_REGISTERFONT: re.RegisterFont(t.text(1), t.i(2), t.rec<fontData_t>(3)); return 0;
    case UI_R_REMAP_SHADER: re.RemapShader(t.text(1), t.text(2), t.text(3)); return 0;
    case UI_UPDATESCREEN: SCR_UpdateScreen(); return 0;
    case UI_CM_LERPTAG: re.LerpTag(CL_ModuleTag(t, 1), t.i(2), t.i(3), t.i(4), t.f(5), t.text(6)); return 0;
    case UI_S_REGISTERSOUND: return S_RegisterSound(t.text(1), t.i(2) != 0);
    case UI_S_STARTLOCALSOUND: S_StartLocalSound(t.i(1), t.i(2)); return 0;
    case UI_S_STOPBACKGROUNDTRACK: S_StopBackgroundTrack(); return 0;
    case UI_S_STARTBACKGROUNDTRACK: S_StartBackgroundTrack(t.textOrNull(1), t.textOrNull(2)); return 0;
    case UI_KEY_KEYNUMTOSTRINGBUF: KeyText(t, Key_KeynumToString(t.i(1))); return 0;
    case UI_KEY_GETBINDINGBUF: KeyText(t, Key_GetBinding(t.i(1))); return 0;
    case UI_KEY_SETBINDING: Key_SetBinding(t.i(1), t.textOrNull(2)); return 0;
    case UI_KEY_ISDOWN: return CL_ModuleKeyIsDown(t.i(1));
    case UI_KEY_GETOVERSTRIKEMODE: return Key_GetOverstrikeMode() ? 1 : 0;
    case UI_KEY_SETOVERSTRIKEMODE: Key_SetOverstrikeMode(t.i(1) != 0); return 0;
    case UI_KEY_CLEARSTATES: Key_ClearStates(); return 0;
    case UI_KEY_GETCATCHER: return Key_GetCatcher();
    case UI_KEY_SETCATCHER:
      // The console bit is the player's, not the module's.
      Key_SetCatcher((t.i(1) & ~KEYCATCH_CONSOLE) | (Key_GetCatcher() & KEYCATCH_CONSOLE));
      return 0;
    case UI_GETCLIPBOARDDATA: GetClipboard(t); return 0;
    // Copies the whole structure, so the module has to be built with the same glConfig_t layout.
    case UI_GETGLCONFIG: *t.rec<glConfig_t>(1) = cls.glconfig; return 0;
    case UI_GETCLIENTSTATE: GetClientState(t.rec<uiClientState_t>(1)); return 0;
    case UI_GETCONFIGSTRING: return GetConfigString(t);
    case UI_CVAR_REGISTER: Cvar_Register(t.recOrNull<vmCvar_t>(1), t.text(2), t.text(3), t.i(4)); return 0;
    case UI_CVAR_UPDATE: Cvar_Update(t.rec<vmCvar_t>(1)); return 0;
    case UI_MEMORY_REMAINING: return Hunk_MemoryRemaining();
    // These five numbers are turned into 0 to 4 by subtraction: UI_PC_READ_TOKEN is 60, the first
    // is 57, so it becomes operation 3. They must stay consecutive and in this order.
    case UI_PC_ADD_GLOBAL_DEFINE:
    case UI_PC_LOAD_SOURCE:
    case UI_PC_FREE_SOURCE:
    case UI_PC_READ_TOKEN:
    case UI_PC_SOURCE_FILE_AND_LINE: return CL_ModuleScriptCall(t, t.number() - UI_PC_ADD_GLOBAL_DEFINE);
    case UI_REAL_TIME: return Com_RealTime(t.recOrNull<realTime_t>(1));
    case UI_CIN_PLAYCINEMATIC:
      Com_DPrintf("UI_CIN_PlayCinematic\n");
      return CIN_PlayCinematic(t.text(1), t.i(2), t.i(3), t.i(4), t.i(5), t.i(6));
    case UI_CIN_STOPCINEMATIC: return CIN_StopCinematic(t.i(1));
    case UI_CIN_RUNCINEMATIC: return CIN_RunCinematic(t.i(1));
    case UI_CIN_DRAWCINEMATIC: CIN_DrawCinematic(t.i(1)); return 0;
    case UI_CIN_SETEXTENTS: CIN_SetExtents(t.i(1), t.i(2), t.i(3), t.i(4), t.i(5)); return 0;
    // Accepted and ignored, so a module that makes this call does not end in the error below.
    case UI_SET_PBCLSTATUS: return 0;
    case UI_LAN_GETPINGQUEUECOUNT:
    case UI_LAN_CLEARPING:
    case UI_LAN_GETPING:
    case UI_LAN_GETPINGINFO:
    case UI_LAN_GETSERVERCOUNT:
    case UI_LAN_GETSERVERADDRESSSTRING:
    case UI_LAN_GETSERVERINFO:
    case UI_LAN_MARKSERVERVISIBLE:
    case UI_LAN_UPDATEVISIBLEPINGS:
    case UI_LAN_RESETPINGS:
    case UI_LAN_LOADCACHEDSERVERS:
    case UI_LAN_SAVECACHEDSERVERS:
    case UI_LAN_ADDSERVER:
    case UI_LAN_REMOVESERVER:
    case UI_SERVERSTATUS:
    case UI_LAN_GETSERVERPING:
    case UI_LAN_SERVERISVISIBLE:
    case UI_LAN_COMPARESERVERS: return BrowserCall(t);

    case UI_MEMSET:
    case UI_MEMCPY:
    case UI_STRNCPY: return CL_ModuleMemoryCall(t);
    case UI_SIN:
    case UI_COS:
    case UI_ATAN2:
    case UI_SQRT:
    case UI_FLOOR:
    case UI_CEIL: return CL_ModuleMathCall(t);
    default: break;
  }
  // Takes the numbers that pass the range check but have no case: the gaps between the runs, and
  // 30.
  Com_Error(ERRLEVEL_DROP, "Bad UI system trap: %ld", static_cast<long>(t.number()));
}

}  // namespace

intptr_t CL_UISystemCalls(intptr_t *args) {
  // Numbers compare unsigned: a negative one is as bad as one too large.
  if (static_cast<uintptr_t>(args[0]) > UI_CEIL) Com_Error(ERRLEVEL_DROP, "Bad UI system trap: %ld", static_cast<long>(args[0]));
  // The range check has to come first, because clTrap narrows the number to int and a large value
  // could otherwise be cut down to a valid one.
  return Trap(clTrap("UI", args));
}

// Ends with a started module in uivm, or leaves through Com_Error.
void CL_InitUI(void) {
  vmMode_t mode = static_cast<vmMode_t>(Cvar_VariableIntegerValue("vm_ui"));
  // On a pure server any mode other than interpreted or compiled is replaced by compiled, whatever
  // vm_ui says.
  if (cl_connectedToPureServer && mode != VMMODE_INTERPRETED && mode != VMMODE_COMPILED) mode = VMMODE_COMPILED;
  uivm = VM_Create("ui", CL_UISystemCalls, mode);
  if (!uivm) Com_Error(ERRLEVEL_FATAL, "VM_Create on UI failed");

  // Asked before any other entry call, because the meaning of the rest depends on the version. The
  // old version is accepted beside the current one.
  int version = static_cast<int>(VM_Call(uivm, UI_GETAPIVERSION));
  if (version == UI_OLD_API_VERSION || version == UI_API_VERSION) {
    // The last argument is true from CONN_CONNECTING to CONN_PRIMED, both included, which tells
    // the module that it starts in the middle of a connection.
    VM_Call(uivm, UI_INIT, clc.state >= CONN_CONNECTING && clc.state <= CONN_PRIMED);
    return;
  }
  // Freed and cleared before the error, which does not return; otherwise uivm would still point to
  // a rejected module and later calls would enter it.
  VM_Free(uivm);
  uivm = nullptr;
  Com_Error(ERRLEVEL_DROP, "User Interface is version %d, expected %d", version, UI_API_VERSION);
}

// The key catcher bit and uiStarted are cleared even when no module is loaded, so a shutdown after
// a failed load leaves the same state.
void CL_ShutdownUI(void) {
  Key_SetCatcher(Key_GetCatcher() & ~KEYCATCH_UI);
  cls.uiStarted = false;
  if (!uivm) return;
  // The module gets its shutdown call while it can still run and use system calls; the free must
  // follow it.
  VM_Call(uivm, UI_SHUTDOWN);
  VM_Free(uivm);
  uivm = nullptr;
}

// Any nonzero answer becomes 1, and without a module the command counts as not handled.
int UI_GameCommand(void) {
  if (!uivm) return 0;
  return VM_Call(uivm, UI_CONSOLE_COMMAND, cls.realtime) != 0;
}

// Tells that a module is loaded, not that a menu is on the screen.
bool CL_UIActive(void) { return uivm != nullptr; }

// Without a module the request is dropped, not kept for a later load.
void CL_UISetActiveMenu(int menu) {
  if (uivm) VM_Call(uivm, UI_SET_ACTIVE_MENU, menu);
}
