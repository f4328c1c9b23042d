// The AI's set-ups, shutdowns and map-load steps as the library's frame calls them. Until the
// AI exists these are least stand-ins (ai_standin.cpp): each set-up succeeds doing nothing.
#pragma once

int BotSetupGoalAI(void);  // a BOTRESULT_*
void BotShutdownGoalAI(void);
int BotSetupChatAI(void);  // a BOTRESULT_*
void BotShutdownChatAI(void);
int BotSetupMoveAI(void);  // a BOTRESULT_*
void BotShutdownMoveAI(void);
// Map load: the level's items, then the movers' kinds.
void BotInitLevelItems(void);
void BotSetBrushModelTypes(void);
