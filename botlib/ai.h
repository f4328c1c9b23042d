// The AI's set-ups, shutdowns and map-load steps as the library's frame calls them. Until the
// AI exists these are least stand-ins (ai_standin.cpp): each set-up succeeds doing nothing.
#pragma once

int BotSetupWeaponAI(void);  // a BOTRESULT_*
void BotShutdownWeaponAI(void);
int BotSetupGoalAI(void);  // a BOTRESULT_*
void BotShutdownGoalAI(void);
int BotSetupChatAI(void);  // a BOTRESULT_*
void BotShutdownChatAI(void);
int BotSetupMoveAI(void);  // a BOTRESULT_*
void BotShutdownMoveAI(void);
// Releases every loaded fuzzy weight configuration.
void BotShutdownWeights(void);
// Releases every loaded character.
void BotShutdownCharacters(void);
// Map load: the level's items, then the movers' kinds.
void BotInitLevelItems(void);
void BotSetBrushModelTypes(void);
