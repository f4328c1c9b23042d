// The library's binding and frame: GetBotLibAPI exchanges the tables; set-up, shutdown, library
// variables, start frame, map load and entity update are the export table's frame operations.
#include <climits>
#include <cstring>
#include <ctime>
#include <type_traits>

#include "botlib/aas_bspq.h"
#include "botlib/aas_entity.h"
#include "botlib/aas_main.h"
#include "botlib/aas_move.h"
#include "botlib/aas_route.h"
#include "botlib/aas_routealt.h"
#include "botlib/aas_sample.h"
#include "botlib/ai.h"
#include "botlib/ai_char.h"
#include "botlib/ai_chat.h"
#include "botlib/ai_ea.h"
#include "botlib/ai_gen.h"
#include "botlib/ai_goal.h"
#include "botlib/ai_move.h"
#include "botlib/ai_weap.h"
#include "botlib/ai_weight.h"
#include "botlib/bl_libvar.h"
#include "botlib/bl_local.h"
#include "botlib/bl_log.h"
#include "botlib/pc_handles.h"

namespace {

// The library's single export table. GetBotLibAPI hands out its address, so a later call clears
// and refills this same storage and pointers given out earlier see the change.
botlib_export_t be_botlib_export;

// A library variable's value as a count: its integer part, held inside int's range.
int IntegerPart(float value) {
  // Written as a negated comparison so that a NaN, which fails every comparison, gives 0 together
  // with negative values.
  if (!(value >= 0.0f)) return 0;
  // INT_MAX rounds up to 2147483648 as a float. Testing with >= therefore stops each float the
  // cast could not represent; the largest float below it, 2147483520, still converts exactly.
  if (value >= static_cast<float>(INT_MAX)) return INT_MAX;
  return static_cast<int>(value);
}

// The entries are positional and must follow the member order of botlibSteps_t. Many neighbours
// share a signature, so two swapped entries would still compile and run the wrong step. The last
// one fills Sys_MilliSeconds.
constexpr botlibSteps_t kDefaultSteps = {
    AAS_Setup,           EA_Setup,           BotSetupWeaponAI,    BotSetupGoalAI,
    BotSetupChatAI,      BotSetupMoveAI,     BotShutdownChatAI,   BotShutdownMoveAI,
    BotShutdownGoalAI,   BotShutdownWeaponAI, BotShutdownWeights, BotShutdownCharacters,
    AAS_Shutdown,        EA_Shutdown,        PC_RemoveAllGlobalDefines, PC_CheckOpenSourceHandles,
    AAS_StartFrame,      AAS_LoadMap,        BotInitLevelItems,   BotSetBrushModelTypes,
    AAS_UpdateEntity,    BotLib_ProcessMilliseconds,
};

// The shutdown order of the steps that set-up built (and the characters and weights the
// module loaded since).
void ShutdownSubsystems(void) {
  // Runs through botlib_steps, so replaced entries are honoured here too. The AI parts go first
  // and navigation and elementary actions last. Library variables, global defines, the log and the
  // set-up flag are untouched, which lets a repeated set-up keep its settings.
  botlib_steps.BotShutdownChatAI();
  botlib_steps.BotShutdownMoveAI();
  botlib_steps.BotShutdownGoalAI();
  botlib_steps.BotShutdownWeaponAI();
  botlib_steps.BotShutdownWeights();
  botlib_steps.BotShutdownCharacters();
  botlib_steps.AAS_Shutdown();
  botlib_steps.EA_Shutdown();
}

// Holds pointers to members of botlibSteps_t, not the functions themselves. The function is looked
// up in botlib_steps at the moment of the call, so an entry replaced after start-up takes effect.
struct SetupStep {
  using Setup = int (*)(void);
  using Shutdown = void (*)(void);
  Setup botlibSteps_t::*setup;
  Shutdown botlibSteps_t::*shutdown;
};
// ORDER SETUP: each set-up with the shutdown that undoes it.
const SetupStep kSetupSteps[] = {
    {&botlibSteps_t::AAS_Setup, &botlibSteps_t::AAS_Shutdown},
    {&botlibSteps_t::EA_Setup, &botlibSteps_t::EA_Shutdown},
    {&botlibSteps_t::BotSetupWeaponAI, &botlibSteps_t::BotShutdownWeaponAI},
    {&botlibSteps_t::BotSetupGoalAI, &botlibSteps_t::BotShutdownGoalAI},
    {&botlibSteps_t::BotSetupChatAI, &botlibSteps_t::BotShutdownChatAI},
    {&botlibSteps_t::BotSetupMoveAI, &botlibSteps_t::BotShutdownMoveAI},
};

}  // namespace

// Zero until GetBotLibAPI copies the caller's services in. The helpers below print through it, so
// that call has to come before any other use of the library.
botlib_import_t botimport;
botlibGlobals_t botlibglobals;
int botDeveloper;
botlibSteps_t botlib_steps = kDefaultSteps;

// Restores the whole table at once, so single replacements cannot be kept across this call.
void BotLib_ResetSteps(void) { botlib_steps = kDefaultSteps; }

// The tick count is widened to 64 bits before the multiplication: at 1,000,000 ticks a second, a
// 32-bit product would overflow after about 2.1 seconds. 2,500,000 ticks give 2500. The 32-bit
// result turns negative after about 24.8 days of processor time, so use it for differences over
// short spans.
int BotLib_ProcessMilliseconds(void) {
  // clock() counts CLOCKS_PER_SEC ticks a second (1,000,000 on POSIX systems).
  int64_t ms = static_cast<int64_t>(clock()) * 1000 / CLOCKS_PER_SEC;
  return static_cast<int32_t>(ms);
}

int ValidClientNumber(int num, const char *caller) {
  // With maxclients at 64 this accepts 0 to 63. Before the first set-up the limit is 0, so every
  // number is refused.
  if (num < 0 || num >= botlibglobals.maxclients) {
    botimport.Print(BOTPRINT_ERROR, "%s: invalid client number %d, [0, %d]\n", caller, num,
                    botlibglobals.maxclients - 1);
    return 0;
  }
  return 1;
}

int ValidEntityNumber(int num, const char *caller) {
  // The same half-open range against maxentities, which is likewise 0 until set-up has read the
  // library variable.
  if (num < 0 || num >= botlibglobals.maxentities) {
    botimport.Print(BOTPRINT_ERROR, "%s: invalid entity number %d, [0, %d]\n", caller, num,
                    botlibglobals.maxentities - 1);
    return 0;
  }
  return 1;
}

int BotLibSetup(const char *caller) {
  // The flag is raised only after the last set-up step has succeeded, so this also refuses calls
  // made while the steps are still running.
  if (!botlibglobals.setup) {
    botimport.Print(BOTPRINT_ERROR, "%s: bot library used before being setup\n", caller);
    return 0;
  }
  return 1;
}

namespace {

int Export_BotLibSetup(void) {
  // A second set-up first takes the first one's steps down, so nothing is built over live state.
  if (botlibglobals.setup) ShutdownSubsystems();

  // Read without creating the variable, so a missing "bot_developer" counts as 0 and stays
  // missing.
  botDeveloper = IntegerPart(LibVarGetValue("bot_developer"));
  // Clears the set-up flag along with the limits and time. If a step fails below, the library
  // therefore counts as not set up, even when an earlier set-up had succeeded.
  memset(&botlibglobals, 0, sizeof(botlibglobals));
  // A repeated set-up finds the log still open, because ShutdownSubsystems does not close it; the
  // test avoids the "already opened" error. Log_Open itself does nothing unless library variable
  // "log" is non-zero.
  if (botDeveloper && !Log_FilePointer()) Log_Open("botlib.log");

  botimport.Print(BOTPRINT_MESSAGE, "------- BotLib Initialization -------\n");
  // Both limits are stored before the steps run, so they are in place for them. A missing variable
  // is created with the default. Text such as "-5" converts to 0, since a minus sign is not a
  // digit, and then no client number is valid.
  botlibglobals.maxclients = IntegerPart(LibVarValue("maxclients", "128"));
  botlibglobals.maxentities = IntegerPart(LibVarValue("maxentities", "1024"));

  // Counts the finished steps, and so also indexes the first unfinished one. If BotSetupWeaponAI
  // fails, done is 2 and EA_Shutdown then AAS_Shutdown run. The failing step's own shutdown is not
  // called, so that step must release whatever it had built.
  int done = 0;
  for (const SetupStep &step : kSetupSteps) {
    int errnum = (botlib_steps.*step.setup)();
    if (errnum != BOTRESULT_OK) {
      // Take down what finished, last first, so that a retry starts from nothing.
      while (done > 0) (botlib_steps.*kSetupSteps[--done].shutdown)();
      // Library variables survive a failed set-up, so a retry sees the same settings.
      Log_Shutdown();
      return errnum;
    }
    done++;
  }
  botlibglobals.setup = 1;
  return BOTRESULT_OK;
}

int Export_BotLibShutdown(void) {
  if (!BotLibSetup("BotLibShutdown")) return BOTRESULT_NOT_SET_UP;
  // The subsystems go down while the library variables and the log still exist, so their shutdown
  // functions can still read settings and write messages.
  ShutdownSubsystems();
  // Settings made through Export_BotLibVarSet are lost here and must be given again before the
  // next set-up, or the defaults apply.
  LibVarDeAllocAll();
  botlib_steps.PC_RemoveAllGlobalDefines();
  Log_Shutdown();
  botlibglobals.setup = 0;
  botlib_steps.PC_CheckOpenSourceHandles();
  return BOTRESULT_OK;
}

// Works without a set-up, which is how limits such as "maxclients" can be given before
// Export_BotLibSetup reads them. A null name or value is ignored, and the result is 0 either way.
int Export_BotLibVarSet(const char *name, const char *value) {
  if (name && value) LibVarSet(name, value);
  return 0;
}

int Export_BotLibVarGet(const char *name, char *value, int size) {
  if (!value || size < 1) return 0;
  // A missing variable and a null name both give empty text, and the result is 0 in every case, so
  // the caller cannot tell them from a variable set to "".
  X_strncpyz(value, name ? LibVarGetString(name) : "", size);
  return 0;
}

int Export_BotLibStartFrame(float time) {
  if (!BotLibSetup("BotStartFrame")) return BOTRESULT_NOT_SET_UP;
  return botlib_steps.AAS_StartFrame(time);
}

int Export_BotLibLoadMap(const char *mapname) {
  if (!BotLibSetup("BotLoadMap")) return BOTRESULT_NOT_SET_UP;
  botimport.Print(BOTPRINT_MESSAGE, "------------ Map Loading ------------\n");
  int errnum = botlib_steps.AAS_LoadMap(mapname);
  // After a failed load the item and brush model steps are skipped, so they run only once
  // AAS_LoadMap has succeeded for the new map.
  if (errnum != BOTRESULT_OK) return errnum;
  botlib_steps.BotInitLevelItems();
  botlib_steps.BotSetBrushModelTypes();
  botimport.Print(BOTPRINT_MESSAGE, "-------------------------------------\n");
  return BOTRESULT_OK;
}

int Export_BotLibUpdateEntity(int ent, const bot_entityupdate_t *state) {
  if (!BotLibSetup("BotUpdateEntity")) return BOTRESULT_NOT_SET_UP;
  // Checked after the set-up test, because the entity limit means nothing before set-up. The state
  // pointer is passed on unchecked.
  if (!ValidEntityNumber(ent, "BotUpdateEntity")) return BOTRESULT_INVALID_ENTITY;
  return botlib_steps.AAS_UpdateEntity(ent, state);
}

// Ignores its arguments; it gives the table's last entry a function that can be called.
int BotExportTest(int, const char *, const vec3_t, const vec3_t) { return 0; }

// ORDER BOTEXPORT.
void FillExport(botlib_export_t *e) {
  // Navigation
  e->AAS_EntityInfo = AAS_EntityInfo;
  // Subsystem functions are bound directly, so calls through them pass neither BotLibSetup nor
  // botlib_steps; any check for use before set-up has to be in the function itself.
  e->AAS_Initialized = AAS_Initialized;
  e->AAS_PresenceTypeBoundingBox = AAS_PresenceTypeBoundingBox;
  e->AAS_Time = AAS_Time;
  e->AAS_PointAreaNum = AAS_PointAreaNum;
  e->AAS_PointReachabilityAreaIndex = AAS_PointReachabilityAreaIndex;
  e->AAS_TraceAreas = AAS_TraceAreas;
  e->AAS_BBoxAreas = AAS_BBoxAreas;
  e->AAS_AreaInfo = AAS_AreaInfo;
  e->AAS_PointContents = AAS_PointContents;
  e->AAS_NextBSPEntity = AAS_NextBSPEntity;
  e->AAS_ValueForBSPEpairKey = AAS_ValueForBSPEpairKey;
  e->AAS_VectorForBSPEpairKey = AAS_VectorForBSPEpairKey;
  e->AAS_FloatForBSPEpairKey = AAS_FloatForBSPEpairKey;
  e->AAS_IntForBSPEpairKey = AAS_IntForBSPEpairKey;
  e->AAS_AreaReachability = AAS_AreaReachability;
  e->AAS_AreaTravelTimeToGoalArea = AAS_AreaTravelTimeToGoalArea;
  e->AAS_EnableRoutingArea = AAS_EnableRoutingArea;
  e->AAS_PredictRoute = AAS_PredictRoute;
  e->AAS_AlternativeRouteGoals = AAS_AlternativeRouteGoals;
  e->AAS_Swimming = AAS_Swimming;
  e->AAS_PredictClientMovement = AAS_PredictClientMovement;
  // Elementary actions
  e->EA_Command = EA_Command;
  e->EA_Say = EA_Say;
  e->EA_SayTeam = EA_SayTeam;
  e->EA_Action = EA_Action;
  e->EA_Gesture = EA_Gesture;
  e->EA_Talk = EA_Talk;
  e->EA_Attack = EA_Attack;
  e->EA_Use = EA_Use;
  e->EA_Respawn = EA_Respawn;
  e->EA_MoveUp = EA_MoveUp;
  e->EA_MoveDown = EA_MoveDown;
  e->EA_MoveForward = EA_MoveForward;
  e->EA_MoveBack = EA_MoveBack;
  e->EA_MoveLeft = EA_MoveLeft;
  e->EA_MoveRight = EA_MoveRight;
  e->EA_Crouch = EA_Crouch;
  e->EA_SelectWeapon = EA_SelectWeapon;
  e->EA_Jump = EA_Jump;
  e->EA_DelayedJump = EA_DelayedJump;
  e->EA_Move = EA_Move;
  e->EA_View = EA_View;
  e->EA_EndRegular = EA_EndRegular;
  e->EA_GetInput = EA_GetInput;
  e->EA_ResetInput = EA_ResetInput;
  // Characters
  e->BotLoadCharacter = BotLoadCharacter;
  e->BotFreeCharacter = BotFreeCharacter;
  e->Characteristic_Float = Characteristic_Float;
  e->Characteristic_BFloat = Characteristic_BFloat;
  e->Characteristic_Integer = Characteristic_Integer;
  e->Characteristic_BInteger = Characteristic_BInteger;
  e->Characteristic_String = Characteristic_String;
  // Chat
  e->BotAllocChatState = BotAllocChatState;
  e->BotFreeChatState = BotFreeChatState;
  e->BotQueueConsoleMessage = BotQueueConsoleMessage;
  e->BotRemoveConsoleMessage = BotRemoveConsoleMessage;
  e->BotNextConsoleMessage = BotNextConsoleMessage;
  e->BotNumConsoleMessages = BotNumConsoleMessages;
  e->BotInitialChat = BotInitialChat;
  e->BotNumInitialChats = BotNumInitialChats;
  e->BotReplyChat = BotReplyChat;
  e->BotChatLength = BotChatLength;
  e->BotEnterChat = BotEnterChat;
  e->BotGetChatMessage = BotGetChatMessage;
  e->StringContains = StringContains;
  e->BotFindMatch = BotFindMatch;
  e->BotMatchVariable = BotMatchVariable;
  e->UnifyWhiteSpaces = UnifyWhiteSpaces;
  e->BotReplaceSynonyms = BotReplaceSynonyms;
  e->BotLoadChatFile = BotLoadChatFile;
  e->BotSetChatGender = BotSetChatGender;
  e->BotSetChatName = BotSetChatName;
  // Goals
  e->BotResetGoalState = BotResetGoalState;
  e->BotResetAvoidGoals = BotResetAvoidGoals;
  e->BotRemoveFromAvoidGoals = BotRemoveFromAvoidGoals;
  e->BotPushGoal = BotPushGoal;
  e->BotPopGoal = BotPopGoal;
  e->BotEmptyGoalStack = BotEmptyGoalStack;
  e->BotDumpAvoidGoals = BotDumpAvoidGoals;
  e->BotDumpGoalStack = BotDumpGoalStack;
  e->BotGoalName = BotGoalName;
  e->BotGetTopGoal = BotGetTopGoal;
  e->BotGetSecondGoal = BotGetSecondGoal;
  e->BotChooseLTGItem = BotChooseLTGItem;
  e->BotChooseNBGItem = BotChooseNBGItem;
  e->BotTouchingGoal = BotTouchingGoal;
  e->BotItemGoalInVisButNotVisible = BotItemGoalInVisButNotVisible;
  e->BotGetLevelItemGoal = BotGetLevelItemGoal;
  e->BotGetNextCampSpotGoal = BotGetNextCampSpotGoal;
  e->BotGetMapLocationGoal = BotGetMapLocationGoal;
  e->BotAvoidGoalTime = BotAvoidGoalTime;
  e->BotSetAvoidGoalTime = BotSetAvoidGoalTime;
  // Bound to the function itself: replacing the BotInitLevelItems step changes what a map load
  // runs, but not what this entry calls.
  e->BotInitLevelItems = BotInitLevelItems;
  e->BotUpdateEntityItems = BotUpdateEntityItems;
  e->BotLoadItemWeights = BotLoadItemWeights;
  e->BotFreeItemWeights = BotFreeItemWeights;
  e->BotInterbreedGoalFuzzyLogic = BotInterbreedGoalFuzzyLogic;
  e->BotSaveGoalFuzzyLogic = BotSaveGoalFuzzyLogic;
  e->BotMutateGoalFuzzyLogic = BotMutateGoalFuzzyLogic;
  e->BotAllocGoalState = BotAllocGoalState;
  e->BotFreeGoalState = BotFreeGoalState;
  // Movement
  e->BotResetMoveState = BotResetMoveState;
  e->BotMoveToGoal = BotMoveToGoal;
  e->BotMoveInDirection = BotMoveInDirection;
  e->BotResetAvoidReach = BotResetAvoidReach;
  e->BotResetLastAvoidReach = BotResetLastAvoidReach;
  e->BotReachabilityArea = BotReachabilityArea;
  e->BotMovementViewTarget = BotMovementViewTarget;
  e->BotPredictVisiblePosition = BotPredictVisiblePosition;
  e->BotAllocMoveState = BotAllocMoveState;
  e->BotFreeMoveState = BotFreeMoveState;
  e->BotInitMoveState = BotInitMoveState;
  e->BotAddAvoidSpot = BotAddAvoidSpot;
  // Weapons and genetic selection
  e->BotChooseBestFightWeapon = BotChooseBestFightWeapon;
  e->BotGetWeaponInfo = BotGetWeaponInfo;
  e->BotLoadWeaponWeights = BotLoadWeaponWeights;
  e->BotAllocWeaponState = BotAllocWeaponState;
  e->BotFreeWeaponState = BotFreeWeaponState;
  e->BotResetWeaponState = BotResetWeaponState;
  e->GeneticParentsAndChildSelection = GeneticParentsAndChildSelection;
  // Frame and precompiler handles
  e->Export_BotLibSetup = Export_BotLibSetup;
  // The Export_ functions for shutdown, start frame, map load and entity update refuse to run
  // before set-up; those for set-up and the library variables do not.
  e->Export_BotLibShutdown = Export_BotLibShutdown;
  e->Export_BotLibVarSet = Export_BotLibVarSet;
  e->Export_BotLibVarGet = Export_BotLibVarGet;
  // Global defines last until Export_BotLibShutdown removes them all; a repeated set-up keeps
  // them.
  e->PC_AddGlobalDefine = PC_AddGlobalDefine;
  e->PC_LoadSourceHandle = PC_LoadSourceHandle;
  e->PC_FreeSourceHandle = PC_FreeSourceHandle;
  e->PC_ReadTokenHandle = PC_ReadTokenHandle;
  e->PC_SourceFileAndLine = PC_SourceFileAndLine;
  e->Export_BotLibStartFrame = Export_BotLibStartFrame;
  e->Export_BotLibLoadMap = Export_BotLibLoadMap;
  e->Export_BotLibUpdateEntity = Export_BotLibUpdateEntity;
  e->BotExportTest = BotExportTest;
}

}  // namespace

botlib_export_t *GetBotLibAPI(int apiVersion, const botlib_import_t *import) {
  if (!import) return nullptr;
  // Copied before the version is checked, since the mismatch message is printed through it. The
  // caller's structure is not needed afterwards.
  botimport = *import;
  // Cleared even when the version is then refused, so a table handed out earlier holds only null
  // entries after a mismatched call.
  memset(&be_botlib_export, 0, sizeof(be_botlib_export));
  if (apiVersion != BOTLIB_API_VERSION) {
    botimport.Print(BOTPRINT_ERROR, "Mismatched BOTLIB_API_VERSION: expected %i, got %i\n", BOTLIB_API_VERSION,
                    apiVersion);
    return nullptr;
  }
  FillExport(&be_botlib_export);
  return &be_botlib_export;
}
