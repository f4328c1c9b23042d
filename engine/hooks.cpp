// The engine's answers to the lower libraries' upward calls: the error shutdowns, the command
// forwarding, the output sink, the file services of the core, the signal shutdown, the packet
// entry, the sound silence before writes and the bot library's debug polygons.
#include "botlib/botlib.h"
#include "botlib/pc_handles.h"
#include "client/client.h"
#include "collision/cm.h"
#include "core/common.h"
#include "core/platform/sys.h"
#include "engine/config.h"
#include "engine/engine.h"
#include "engine/mainloop.h"
#include "filesystem/filesystem.h"
#include "net/net.h"
#include "renderer/tr_public.h"
#include "server/server.h"
#include "sound/sound.h"
#include "vm/vm.h"

namespace {

// Lower libraries reach the client, server, filesystem and network through the function pointers
// filled in here. Com_InstallHooks stores the addresses at the start of Com_Main, and the small
// functions either adapt a signature or read engine state at the moment of the call. The error and
// signal handlers tear down client and server between VM_Forced_Unload_Start and
// VM_Forced_Unload_Done. The two error handlers also clear the game restart flags, so an abandoned
// restart does not look as if it were still under way.
[[noreturn]] void FatalExit(const char *message) { Sys_Error("%s", message); }

void ErrorDrop(int level, const char *message) {
  // Must be read before the flags are cleared below. If a restart began with the client running
  // and cl_running is now 0, this is true and the client is initialised again before Disconnect
  // and FlushMemory are called on it.
  bool restartClient = com_gameClientRestarting && !Cvar_VariableIntegerValue("cl_running");
  com_gameRestarting = false;
  com_gameClientRestarting = false;

  VM_Forced_Unload_Start();
  if (level == ERRLEVEL_DROP) {
    sv_export.Shutdown(va("Server crashed: %s", message));
  } else {
    sv_export.Shutdown("Server disconnected");
  }
  if (restartClient) cl_export.Init();
  cl_export.Disconnect(true);
  cl_export.FlushMemory();
  VM_Forced_Unload_Done();

  FS_PureServerSetLoadedPaks("", "");
}

void ErrorFatal(const char *message) {
  com_gameRestarting = false;
  com_gameClientRestarting = false;
  VM_Forced_Unload_Start();
  // The client goes down before the server here, the reverse of ErrorDrop. Com_Shutdown follows
  // both because it closes the console log, so text printed by the shutdowns can still be logged.
  cl_export.Shutdown(va("Client fatal crashed: %s", message), true, true);
  sv_export.Shutdown(va("Server fatal crashed: %s", message));
  VM_Forced_Unload_Done();
  Com_Shutdown();
}

// The game modules first, then the server, then the server's command forwarding.
void ForwardCommand(const char *text) {
  // A handler that returns true has consumed the command and ends the chain. With cl_running 0 and
  // sv_running 1, just the server's game is asked before the text is forwarded.
  if (Cvar_VariableIntegerValue("cl_running") && cl_export.GameCommand()) return;
  if (Cvar_VariableIntegerValue("sv_running") && sv_export.GameCommand()) return;
  if (Cvar_VariableIntegerValue("cl_running") && cl_export.UIGameCommand()) return;
  cl_export.ForwardCommandToServer(text);
}

// Every module and cinematic lives in hunk memory.
void HunkClearing(void) {
  cl_export.ShutdownCGame();
  cl_export.ShutdownUI();
  sv_export.ShutdownGameProgs();
  cl_export.CloseAllVideos();
}

int WriteFile(const void *buffer, int length, int32_t handle) { return FS_Write(buffer, length, handle); }

void KeynameCompletion(void (*callback)(const char *s)) { cl_export.KeynameCompletion(callback); }

const char *ConsoleInput(void) { return Sys_ConsoleInput(); }

void SignalShutdown(const char *reason) {
  VM_Forced_Unload_Start();
  cl_export.Shutdown(reason, true, true);
  sv_export.Shutdown(reason);
  VM_Forced_Unload_Done();
}

// Sys_Error's code 3 leaves the PID file in place, and so does an exit before start-up has
// finished. The network is shut down whatever the code.
void Exiting(int code) {
  // Only an orderly end removes the PID file, so the next run can tell a crash.
  if ((code == 0 || code == 1) && com_fullyInitialized) Sys_RemovePIDFile(FS_GetCurrentGameDir());
  NET_Shutdown();
}

void GameDirChanged(const char *previous, const char *current) {
  // The PID file lives in the game directory, so it has to move along. Left behind, the old one
  // would look like a crashed run at the next start in that directory.
  Sys_RemovePIDFile(previous);
  Sys_InitPIDFile(current);
}

void InputRestart(void) { cl_export.InputRestart(); }

void BotDebugPolygons(cmDebugPolygon_t drawPoly, int value) { sv_export.BotDrawDebugPolygons(drawPoly, value); }

int FrameTime(void) { return com_frameTime; }

void EventLoop(void) { Com_EventLoop(); }

int VideoRecording(void) { return CL_VideoRecording() ? 1 : 0; }

bool EngineStarted(void) { return com_fullyInitialized; }
void ServerShutdown(const char *finalmsg) { sv_export.Shutdown(finalmsg); }
void ServerFrame(int msec) { sv_export.Frame(msec); }

}  // namespace

void Com_InstallHooks(void) {
  com_hooks.print = Com_PrintToOutputs;
  com_hooks.fatalExit = FatalExit;
  // The core gets the raw clock, while sound, client and server get Com_Milliseconds, which goes
  // through the journal and pushes waiting events back for the event loop.
  com_hooks.milliseconds = Sys_Milliseconds;
  com_hooks.randomBytes = Sys_RandomBytes;
  com_hooks.consoleInput = ConsoleInput;
  com_hooks.errorDrop = ErrorDrop;
  com_hooks.errorFatal = ErrorFatal;
  com_hooks.forwardCommand = ForwardCommand;
  com_hooks.hunkClearing = HunkClearing;
  com_hooks.hunkCleared = VM_Clear;
  com_hooks.readFile = FS_ReadFile;
  com_hooks.freeFile = FS_FreeFile;
  com_hooks.writeFile = WriteFile;
  com_hooks.logWrite = Com_WriteToLogFile;
  com_hooks.filenameCompletion = FS_FilenameCompletion;
  com_hooks.keynameCompletion = KeynameCompletion;

  sys_hooks.signalShutdown = SignalShutdown;
  sys_hooks.exiting = Exiting;
  sys_hooks.inputRestart = InputRestart;

  fs_hooks.fileWriting = S_ClearSoundBuffer;
  s_hooks.milliseconds = Com_Milliseconds;
  s_hooks.videoRecording = VideoRecording;
  s_hooks.writeAVIAudioFrame = CL_WriteAVIAudioFrame;
  s_hooks.aviFrameRate = CL_AviFrameRate;
  s_hooks.videoSoundRemainder = CL_AviSoundFrameRemainder;
  fs_hooks.gameRestart = Com_GameRestart;
  fs_hooks.gameDirChanged = GameDirChanged;

  net_hooks.packetEvent = Com_PacketEvent;

  cm_hooks.drawBotDebugPolygons = BotDebugPolygons;

  cl_hooks.getRefAPI = GetRefAPI;
  cl_hooks.engineStarted = EngineStarted;
  cl_hooks.serverShutdown = ServerShutdown;
  cl_hooks.serverFrame = ServerFrame;
  cl_hooks.scriptAddGlobalDefine = PC_AddGlobalDefine;
  cl_hooks.scriptLoadSource = PC_LoadSourceHandle;
  cl_hooks.scriptFreeSource = PC_FreeSourceHandle;
  cl_hooks.scriptReadToken = PC_ReadTokenHandle;
  cl_hooks.scriptSourceFileAndLine = PC_SourceFileAndLine;
  cl_hooks.frameTime = FrameTime;
  cl_hooks.milliseconds = Com_Milliseconds;
  // This lets the client run the event loop from inside a packet handler, which is why
  // Com_EventLoop keeps its message buffer on the stack.
  cl_hooks.eventLoop = EventLoop;

  sv_hooks.milliseconds = Com_Milliseconds;
  sv_hooks.frameTime = FrameTime;
  sv_hooks.getBotLibAPI = GetBotLibAPI;
}
