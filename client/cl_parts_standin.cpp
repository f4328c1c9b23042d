// The least versions of the client's later units, until each exists: no downloads or voice.
// Nothing is drawn, read or sent, and what the connection asks of them does nothing.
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

// Voice.
void CL_VoipDisconnect(void) {}
void CL_CaptureVoip(void) {}
void CL_VoipCreateCodecs(void) {}
// Voice blocks are read past and never played; none are sent.
void CL_ParseVoip(msg_t *msg, bool) {
  const int fields[] = {MSG_ReadShort(msg), MSG_ReadByte(msg), MSG_ReadLong(msg), MSG_ReadByte(msg)};
  const int length = MSG_ReadShort(msg);
  const int flags = MSG_ReadBits(msg, 2);
  for (int f : fields) {
    if (f < 0) return;
  }
  if (length < 0 || flags < 0) return;
  byte skip[4000];
  for (int left = length; left > 0 && msg->readcount <= msg->cursize; left -= static_cast<int>(sizeof(skip))) {
    MSG_ReadData(msg, skip, left < static_cast<int>(sizeof(skip)) ? left : static_cast<int>(sizeof(skip)));
  }
}
void CL_WriteVoipPacket(msg_t *) {}
