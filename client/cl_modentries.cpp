// The entry calls the key routing, the console and the screen make into the client game and
// menu modules; each does nothing (or answers -1 / false) while its module is not loaded.
#include "client/client_local.h"
#include "vm/vm.h"

bool CL_CGameActive(void) { return cgvm != nullptr; }

int CL_CGameCrosshairPlayer(void) { return cgvm ? static_cast<int>(VM_Call(cgvm, CG_CROSSHAIR_PLAYER)) : -1; }

int CL_CGameLastAttacker(void) { return cgvm ? static_cast<int>(VM_Call(cgvm, CG_LAST_ATTACKER)) : -1; }

void CL_CGameKeyEvent(int key, bool down) {
  if (cgvm) VM_Call(cgvm, CG_KEY_EVENT, key, down ? 1 : 0);
}

void CL_CGameEventHandling(int type) {
  if (cgvm) VM_Call(cgvm, CG_EVENT_HANDLING, type);
}

void CL_UIKeyEvent(int key, bool down) {
  if (uivm) VM_Call(uivm, UI_KEY_EVENT, key, down ? 1 : 0);
}

void CL_UIRefresh(int realtime) {
  if (uivm) VM_Call(uivm, UI_REFRESH, realtime);
}

bool CL_UIIsFullscreen(void) { return uivm && VM_Call(uivm, UI_IS_FULLSCREEN) != 0; }

void CL_UIDrawConnectScreen(bool overlay) {
  if (uivm) VM_Call(uivm, UI_DRAW_CONNECT_SCREEN, overlay ? 1 : 0);
}
