// Least stand-ins of navigation's frame steps: no navigation world exists, so every step
// succeeds doing nothing. Each goes when navigation's own function lands.
#include "botlib/aas.h"

int AAS_Setup(void) { return BOTRESULT_OK; }
void AAS_Shutdown(void) {}
int AAS_StartFrame(float) { return BOTRESULT_OK; }
int AAS_LoadMap(const char *) { return BOTRESULT_OK; }
int AAS_UpdateEntity(int, const bot_entityupdate_t *) { return BOTRESULT_OK; }
