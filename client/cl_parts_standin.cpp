// The least versions of the client's later units, until each exists: no downloads. Nothing is
// read or sent, and what the connection asks of them does nothing.
#include "client/client_local.h"
#include "core/common.h"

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
