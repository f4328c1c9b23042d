// The least versions of the client's later units, until each exists: no server browser.
// Nothing is read or sent, and what the connection asks of them does nothing.
#include "client/client_local.h"
#include "core/common.h"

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
