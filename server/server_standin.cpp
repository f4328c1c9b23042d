// The least server: none runs.
#include "server/server.h"

#include "core/common.h"

int time_game;

void SV_Init(void) {}

void SV_Shutdown(const char *) {}
void SV_ShutdownGameProgs(void) {}
void BotDrawDebugPolygons(void (*)(int, int, float *), int) {}
bool SV_GameCommand(void) { return false; }
