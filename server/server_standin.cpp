// The least server: none runs.
#include "server/server.h"

[[gnu::weak]] void SV_Shutdown(const char *) {}
[[gnu::weak]] void SV_ShutdownGameProgs(void) {}
[[gnu::weak]] void BotDrawDebugPolygons(void (*)(int, int, float *), int) {}
[[gnu::weak]] bool SV_GameCommand(void) { return false; }
