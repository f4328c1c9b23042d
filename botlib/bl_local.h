// The bot library's own state shared by its files: the engine's services as the library holds
// them, the frame's globals and validity helpers, and the steps of navigation, AI and the
// precompiler that set-up, shutdown and the frame run. Other libraries see only botlib/botlib.h.
#pragma once

#include <cstdint>

#include "botlib/botlib.h"

// The library's copy of the server's services, taken by GetBotLibAPI.
extern botlib_import_t botimport;

struct botlibGlobals_t {
  int32_t setup;        // non-zero after a successful set-up
  int32_t maxentities;  // library variable "maxentities" at set-up
  int32_t maxclients;   // library variable "maxclients" at set-up
  float time;           // cleared at set-up; nothing advances it (the time-stamped log prints it)
};
extern botlibGlobals_t botlibglobals;

// Integer part of library variable "bot_developer" at set-up; turns diagnostics on.
extern int botDeveloper;

// 1 for 0 up to the maximum clients (entities) minus one, else 0 after printing at
// BOTPRINT_ERROR which number was refused; caller names the operation in the message.
int ValidClientNumber(int num, const char *caller);
int ValidEntityNumber(int num, const char *caller);
// 1 when set up, else 0 after printing "<caller>: bot library used before being setup".
int BotLibSetup(const char *caller);

// Processor time the program has used, in milliseconds (truncated to 32 bits): the library's
// own clock for bounding work per frame, unrelated to the engine's wall clock.
int BotLib_ProcessMilliseconds(void);

// The steps of the other bot subsystems as set-up, shutdown and the frame call them (in the
// order they run). Every entry starts as the subsystem's own function; tests point entries at
// recorders or forced results, and BotLib_ResetSteps puts them back.
struct botlibSteps_t {
  // Set-up, in this order; the first non-zero result (a BOTRESULT_*) stops it.
  int (*AAS_Setup)(void);
  int (*EA_Setup)(void);
  int (*BotSetupWeaponAI)(void);
  int (*BotSetupGoalAI)(void);
  int (*BotSetupChatAI)(void);
  int (*BotSetupMoveAI)(void);
  // Shutdown, in this order (library variables come between EA_Shutdown and the defines).
  void (*BotShutdownChatAI)(void);
  void (*BotShutdownMoveAI)(void);
  void (*BotShutdownGoalAI)(void);
  void (*BotShutdownWeaponAI)(void);
  void (*BotShutdownWeights)(void);
  void (*BotShutdownCharacters)(void);
  void (*AAS_Shutdown)(void);
  void (*EA_Shutdown)(void);
  void (*PC_RemoveAllGlobalDefines)(void);
  void (*PC_CheckOpenSourceHandles)(void);  // after the set-up flag is cleared
  // Frame, map load and entity update.
  int (*AAS_StartFrame)(float time);
  int (*AAS_LoadMap)(const char *mapname);
  void (*BotInitLevelItems)(void);
  void (*BotSetBrushModelTypes)(void);
  int (*AAS_UpdateEntity)(int entnum, const bot_entityupdate_t *state);
  // The millisecond clock that bounds the reachability computation's work per frame.
  int (*Sys_MilliSeconds)(void);
};
extern botlibSteps_t botlib_steps;
void BotLib_ResetSteps(void);
