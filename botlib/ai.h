// The AI's set-ups, shutdowns and map-load steps as the library's frame calls them.
#pragma once

int BotSetupGoalAI(void);  // a BOTRESULT_*: the item configuration
void BotShutdownGoalAI(void);
int BotSetupChatAI(void);  // a BOTRESULT_*: the chat files
void BotShutdownChatAI(void);
int BotSetupMoveAI(void);  // a BOTRESULT_*
void BotShutdownMoveAI(void);
// Map load: the level's items, then the movers' kinds.
void BotInitLevelItems(void);
void BotSetBrushModelTypes(void);
