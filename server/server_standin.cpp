// The least bot debug drawing: no bot library runs, so nothing is drawn.
#include "server/server.h"

#include "core/common.h"

void BotDrawDebugPolygons(void (*)(int, int, float *), int) {}
