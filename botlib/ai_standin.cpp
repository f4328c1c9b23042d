// Least stand-ins of the AI's frame steps: nothing is loaded, so every set-up succeeds and
// every shutdown has nothing to release. Each goes when the AI's own function lands.
#include "botlib/ai.h"

#include "botlib/botlib.h"

int BotSetupGoalAI(void) { return BOTRESULT_OK; }
void BotShutdownGoalAI(void) {}
int BotSetupMoveAI(void) { return BOTRESULT_OK; }
void BotShutdownMoveAI(void) {}
void BotInitLevelItems(void) {}
void BotSetBrushModelTypes(void) {}
