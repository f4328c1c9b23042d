// The least versions of the client's later units, until each exists: no console, key bindings,
// input routing, screen, demos, downloads or server browser. Nothing is drawn, read or sent, and
// what the connection asks of them does nothing.
#include "client/client_local.h"
#include "core/common.h"

namespace {
int keyCatchers;
}  // namespace

int anykeydown;

// Console.
void Con_Init(void) {}
void Con_Shutdown(void) {}
void Con_Close(void) {}
void Con_RunConsole(void) {}
void CL_ConsolePrint(const char *) {}
void Con_ClearNotify(void) {}

// Keys and input.
int Key_GetCatcher(void) { return keyCatchers; }
void Key_SetCatcher(int catcher) { keyCatchers = catcher; }
void IN_Frame(void) {}
void IN_Restart(void) {}
void IN_Init(void *) {}
void IN_Shutdown(void) {}
void CL_KeyEvent(int, bool, unsigned) {}
void CL_CharEvent(int) {}
void CL_InitKeyCommands(void) {}
void Key_WriteBindings(fileHandle_t f) { FS_Printf(f, "unbindall\n"); }
void Key_KeynameCompletion(void (*)(const char *)) {}
bool Key_IsDown(int) { return false; }
int Key_GetKey(const char *) { return -1; }
const char *Key_KeynumToString(int) { return "<KEY NOT FOUND>"; }
const char *Key_GetBinding(int) { return nullptr; }
void Key_SetBinding(int, const char *) {}
bool Key_GetOverstrikeMode(void) { return true; }
void Key_SetOverstrikeMode(bool) {}
void Key_ClearStates(void) {}

// Screen: the least frame is an empty one.
void SCR_Init(void) {}
void SCR_UpdateScreen(void) {
  if (!cls.rendererStarted) return;
  re.BeginFrame(0);
  re.EndFrame(&time_frontend, &time_backend);
}
void SCR_DebugGraph(float) {}
void SCR_AdjustFrom640(float *x, float *y, float *w, float *h) {
  const float xscale = cls.glconfig.vidWidth / 640.0f, yscale = cls.glconfig.vidHeight / 480.0f;
  if (x) *x *= xscale;
  if (y) *y *= yscale;
  if (w) *w *= xscale;
  if (h) *h *= yscale;
}

// Client game and menu modules: mouse motion while they hold the keys.
void CL_CGameMouseEvent(int, int) {}
void CL_UIMouseEvent(int, int) {}

// Demos.
void CL_Record_f(void) {}
void CL_StopRecord_f(void) {}
void CL_PlayDemo_f(void) {}
void CL_CompleteDemoName(const char *, int) {}
void CL_StopRecord(void) {}
void CL_CloseDemoFile(void) {}
void CL_WriteDemoMessage(msg_t *, int) {}
// No demo has messages: one that plays has ended.
void CL_ReadDemoMessage(void) { CL_Disconnect(true); }

// Downloads.
bool CL_HTTPDownloadRunning(void) { return false; }
bool CL_HTTPDownloadWithoutServer(void) { return false; }
void CL_HTTPDownloadFrame(void) {}
void CL_HTTPShutdown(void) {}
void CL_ClearDownload(void) {}
// Nothing is ever missing: the level loads at once.
void CL_InitDownloads(void) {
  clc.state = CONN_LOADING;
  Cvar_Set("r_uiFullScreen", "0");
  CL_FlushMemory();
  cls.cgameStarted = 1;
  CL_InitCGame();
  CL_SendPureChecksums();
  CL_WritePacket();
  CL_WritePacket();
  CL_WritePacket();
}
// No download was asked for.
void CL_ParseDownload(msg_t *) {
  Com_Printf("Server sending download, but no download was requested\n");
  CL_AddReliableCommand("stopdl", false);
}

// Server browser and message of the day.
void CL_LocalServers_f(void) {}
void CL_GlobalServers_f(void) {}
void CL_Ping_f(void) {}
void CL_ServerStatus_f(void) {}
void CL_ServerInfoPacket(netadr_t, msg_t *) {}
void CL_ServerStatusResponse(netadr_t, msg_t *) {}
void CL_MotdPacket(netadr_t) {}
void CL_ServersResponsePacket(const netadr_t *, msg_t *, bool) {}
void CL_RequestMotd(void) {}
void CL_ClearUpdateInfo(void) {}
const char *CL_UpdateInfoString(void) { return ""; }
// Empty lists, no pings, no status.
static void NoText(char *buf, int buflen) {
  if (buflen > 0) buf[0] = 0;
}
int CL_GetPingQueueCount(void) { return 0; }
void CL_ClearPing(int) {}
void CL_GetPing(int, char *buf, int buflen, int *pingtime) {
  NoText(buf, buflen);
  *pingtime = 0;
}
void CL_GetPingInfo(int, char *buf, int buflen) { NoText(buf, buflen); }
int LAN_GetServerCount(int) { return 0; }
void LAN_GetServerAddressString(int, int, char *buf, int buflen) { NoText(buf, buflen); }
void LAN_GetServerInfo(int, int, char *buf, int buflen) { NoText(buf, buflen); }
void LAN_MarkServerVisible(int, int, bool) {}
int CL_UpdateVisiblePings_f(int) { return 0; }
void LAN_ResetPings(int) {}
void LAN_LoadCachedServers(void) {}
void LAN_SaveServersToCache(void) {}
int LAN_AddServer(int, const char *, const char *) { return -1; }
void LAN_RemoveServer(int, const char *) {}
int LAN_GetServerPing(int, int) { return -1; }
int LAN_ServerIsVisible(int, int) { return 0; }
int LAN_CompareServers(int, int, int, int, int) { return 0; }
int CL_ServerStatus(const char *, char *buf, int buflen) {
  NoText(buf, buflen);
  return 0;
}
