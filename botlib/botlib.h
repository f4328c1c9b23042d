// The bot library's two tables as the server sees them: the 22 services the server hands in
// (botlib_import_t) and the 134 operations the library hands back (botlib_export_t, returned by
// GetBotLibAPI), with the records that cross them. Slot orders and record layouts are binding:
// the server game module reaches every export slot but 121 and 122 by number.
#pragma once

#include <cstddef>
#include <cstdint>

#include "botlib/botlib_records.h"
#include "core/mathlib.h"
#include "core/shared.h"
#include "filesystem/filesystem.h"

#define BOTLIB_API_VERSION 2

// Print levels, the first argument of botlib_import_t::Print.
enum botPrintLevel_t {
  BOTPRINT_MESSAGE = 1,  // progress and information
  BOTPRINT_WARNING = 2,  // recoverable oddities in data
  BOTPRINT_ERROR = 3,    // misuse of an operation or bad data; the operation fails
  BOTPRINT_FATAL = 4,    // invalid handles, failed loads inside AI operations; printed only
  BOTPRINT_EXIT = 5,     // the server raises a drop error; the library never uses it
};

// Result codes of the frame operations and of the loaders that report through them.
enum botResult_t {
  BOTRESULT_OK = 0,
  BOTRESULT_NOT_SET_UP = 1,           // library used before set-up
  BOTRESULT_INVALID_ENTITY = 2,       // entity number out of range
  BOTRESULT_NO_AAS = 3,               // no navigation data loaded
  BOTRESULT_AAS_OPEN_FAILED = 4,      // navigation file cannot be opened
  BOTRESULT_AAS_WRONG_MAGIC = 5,      // navigation file has a wrong identifier
  BOTRESULT_AAS_WRONG_VERSION = 6,    // navigation file has a wrong version
  BOTRESULT_AAS_LUMP_FAILED = 7,      // a navigation file lump cannot be read
  BOTRESULT_CHAT_FAILED = 8,          // a chat cannot be loaded
  BOTRESULT_ITEM_WEIGHTS_FAILED = 9,  // item weights cannot be loaded
  BOTRESULT_ITEM_CONFIG_FAILED = 10,  // item configuration cannot be loaded
  BOTRESULT_WEAPON_WEIGHTS_FAILED = 11,
  BOTRESULT_WEAPON_CONFIG_FAILED = 12,
};

// A trace as the library receives it from import slots 1 and 2 (never crosses to a module).
// The server fills allSolid, startSolid, fraction, endPos, plane, surface.flags and entityNum,
// sets expDist 0, sideNum, surface.value and contents 0, and leaves surface.name alone.
struct bsp_surface_t {
  char name[16];
  int32_t flags;
  int32_t value;
};

struct bsp_trace_t {
  int32_t allSolid;  // the whole move lies in solid
  int32_t startSolid;  // the start lies in solid
  float fraction;  // 0 to 1, the part of the move completed
  vec3_t endPos;  // where the move ended
  plane_t plane;
  float expDist;
  int32_t sideNum;
  bsp_surface_t surface;
  int32_t contents;
  int32_t entityNum;  // the entity hit
};

// The per-entity record the server game module passes every frame (export slot 132; module
// memory, host byte order). A null record means the entity is gone.
struct bot_entityupdate_t {
  int32_t type;
  int32_t flags;
  vec3_t origin;
  vec3_t angles;
  vec3_t oldOrigin;
  vec3_t mins;  // solid 2: the box
  vec3_t maxs;
  int32_t groundEntityNum;
  int32_t solid;  // 2 box from mins/maxs, 3 brush model
  int32_t modelindex;
  int32_t modelindex2;
  int32_t frame;
  int32_t event;
  int32_t eventParm;
  int32_t powerups;
  int32_t weapon;
  int32_t legsAnim;
  int32_t torsoAnim;
};
static_assert(sizeof(bot_entityupdate_t) == 112, "bot_entityupdate_t is shared with the game module");
static_assert(offsetof(bot_entityupdate_t, groundEntityNum) == 68);
static_assert(offsetof(bot_entityupdate_t, solid) == 72);
static_assert(offsetof(bot_entityupdate_t, torsoAnim) == 108);

// Services of the server (ORDER BOTIMPORT: the server fills them in this order).
struct botlib_import_t {
  void (*Print)(int type, const char *fmt, ...) __attribute__((format(printf, 2, 3)));  // 0 BOTPRINT_*
  // 1: world and entity trace (box, not capsule)
  void (*Trace)(bsp_trace_t *trace, const vec3_t start, const vec3_t mins, const vec3_t maxs, const vec3_t end,
                int passent, int contentmask);
  // 2: trace against entity entnum only
  void (*EntityTrace)(bsp_trace_t *trace, const vec3_t start, const vec3_t mins, const vec3_t maxs,
                      const vec3_t end, int entnum, int contentmask);
  int (*PointContents)(const vec3_t point);                             // 3 world and entities, none skipped
  int (*inPVS)(const vec3_t p1, const vec3_t p2);                       // 4 non-zero when mutually visible
  const char *(*BSPEntityData)(void);                                   // 5 the map's entity text
  // 6: bounds of inline model modelnum; a cube of its radius when an angle is non-zero; each
  // output may be null; origin is always 0 0 0
  void (*BSPModelMinsMaxsOrigin)(int modelnum, const vec3_t angles, vec3_t mins, vec3_t maxs, vec3_t origin);
  void (*BotClientCommand)(int client, const char *command);            // 7 a client command from a bot
  void *(*GetMemory)(int size);                                         // 8 zone, bot tag; never null, not cleared
  void (*FreeMemory)(void *ptr);                                        // 9
  int (*AvailableMemory)(void);                                         // 10 free bytes of the main zone
  // 11: zeroed, never null; drop error after the level mark
  void *(*HunkAlloc)(int size);
  int (*FS_FOpenFile)(const char *gamePath, fileHandle_t *f, int mode);  // 12 FS_FOpenFileByMode
  int (*FS_Read)(void *buffer, int len, fileHandle_t f);                // 13
  int (*FS_Write)(const void *buffer, int len, fileHandle_t f);         // 14
  void (*FS_FCloseFile)(fileHandle_t f);                                // 15
  int (*FS_Seek)(fileHandle_t f, long offset, int origin);              // 16 0 on success
  int (*DebugLineCreate)(void);                                         // 17 line number, 0 when none is free
  void (*DebugLineDelete)(int line);                                    // 18
  void (*DebugLineShow)(int line, const vec3_t start, const vec3_t end, int color);  // 19
  // 20: 0 when none is free; numPoints <= 128
  int (*DebugPolygonCreate)(int color, int numPoints, const vec3_t *points);
  void (*DebugPolygonDelete)(int id);                                   // 21
};
static_assert(sizeof(botlib_import_t) == 22 * sizeof(void *), "botlib_import_t has 22 slots");

// Operations of the library (ORDER BOTEXPORT: the server's system calls forward module traps to
// these slots by number). Vectors are 3 floats; records are those of botlib/botlib_records.h.
struct botlib_export_t {
  // Navigation, 0-21
  void (*AAS_EntityInfo)(int entnum, aas_entityinfo_t *info);                                       // 0
  int (*AAS_Initialized)(void);                                                                     // 1
  void (*AAS_PresenceTypeBoundingBox)(int presencetype, vec3_t mins, vec3_t maxs);                  // 2
  float (*AAS_Time)(void);                                                                          // 3
  int (*AAS_PointAreaNum)(const vec3_t point);                                                      // 4
  // 5: point may be null
  int (*AAS_PointReachabilityAreaIndex)(const vec3_t point);
  // 6: points may be null
  int (*AAS_TraceAreas)(const vec3_t start, const vec3_t end, int *areas, vec3_t *points, int maxareas);
  int (*AAS_BBoxAreas)(const vec3_t absmins, const vec3_t absmaxs, int *areas, int maxareas);       // 7
  int (*AAS_AreaInfo)(int areanum, aas_areainfo_t *info);                                           // 8
  int (*AAS_PointContents)(const vec3_t point);                                                     // 9
  int (*AAS_NextBSPEntity)(int ent);                                                                // 10
  int (*AAS_ValueForBSPEpairKey)(int ent, const char *key, char *value, int size);                  // 11
  int (*AAS_VectorForBSPEpairKey)(int ent, const char *key, vec3_t v);                              // 12
  int (*AAS_FloatForBSPEpairKey)(int ent, const char *key, float *value);                           // 13
  int (*AAS_IntForBSPEpairKey)(int ent, const char *key, int *value);                               // 14
  int (*AAS_AreaReachability)(int areanum);                                                         // 15
  int (*AAS_AreaTravelTimeToGoalArea)(int areanum, const vec3_t origin, int goalareanum, int travelflags);  // 16
  int (*AAS_EnableRoutingArea)(int areanum, int enable);                                            // 17
  int (*AAS_PredictRoute)(aas_predictroute_t *route, int areanum, const vec3_t origin, int goalareanum,
                          int travelflags, int maxareas, int maxtime, int stopevent, int stopcontents,
                          int stoptfl, int stopareanum);                                            // 18
  int (*AAS_AlternativeRouteGoals)(const vec3_t start, int startareanum, const vec3_t goal, int goalareanum,
                                   int travelflags, aas_altroutegoal_t *altroutegoals, int maxaltroutegoals,
                                   int type);                                                       // 19
  int (*AAS_Swimming)(const vec3_t origin);                                                         // 20
  int (*AAS_PredictClientMovement)(aas_clientmove_t *move, int entnum, const vec3_t origin, int presencetype,
                                   int onground, const vec3_t velocity, const vec3_t cmdmove, int cmdframes,
                                   int maxframes, float frametime, int stopevent, int stopareanum,
                                   int visualize);                                                  // 21
  // Elementary actions, 22-45
  void (*EA_Command)(int client, const char *command);                                              // 22
  void (*EA_Say)(int client, const char *str);                                                      // 23
  void (*EA_SayTeam)(int client, const char *str);                                                  // 24
  void (*EA_Action)(int client, int action);                                                        // 25
  void (*EA_Gesture)(int client);                                                                   // 26
  void (*EA_Talk)(int client);                                                                      // 27
  void (*EA_Attack)(int client);                                                                    // 28
  void (*EA_Use)(int client);                                                                       // 29
  void (*EA_Respawn)(int client);                                                                   // 30
  void (*EA_MoveUp)(int client);                                                                    // 31
  void (*EA_MoveDown)(int client);                                                                  // 32
  void (*EA_MoveForward)(int client);                                                               // 33
  void (*EA_MoveBack)(int client);                                                                  // 34
  void (*EA_MoveLeft)(int client);                                                                  // 35
  void (*EA_MoveRight)(int client);                                                                 // 36
  void (*EA_Crouch)(int client);                                                                    // 37
  void (*EA_SelectWeapon)(int client, int weapon);                                                  // 38
  void (*EA_Jump)(int client);                                                                      // 39
  void (*EA_DelayedJump)(int client);                                                               // 40
  void (*EA_Move)(int client, const vec3_t dir, float speed);                                       // 41
  void (*EA_View)(int client, const vec3_t viewangles);                                             // 42
  void (*EA_EndRegular)(int client, float thinktime);                                               // 43
  void (*EA_GetInput)(int client, float thinktime, bot_input_t *input);                             // 44
  void (*EA_ResetInput)(int client);                                                                // 45
  // Characters, 46-52
  int (*BotLoadCharacter)(const char *charfile, float skill);                                       // 46
  void (*BotFreeCharacter)(int character);                                                          // 47
  float (*Characteristic_Float)(int character, int index);                                          // 48
  float (*Characteristic_BFloat)(int character, int index, float min, float max);                   // 49
  int (*Characteristic_Integer)(int character, int index);                                          // 50
  int (*Characteristic_BInteger)(int character, int index, int min, int max);                       // 51
  void (*Characteristic_String)(int character, int index, char *buf, int size);                     // 52
  // Chat, 53-72
  int (*BotAllocChatState)(void);                                                                   // 53
  void (*BotFreeChatState)(int handle);                                                             // 54
  void (*BotQueueConsoleMessage)(int chatstate, int type, const char *message);                     // 55
  void (*BotRemoveConsoleMessage)(int chatstate, int handle);                                       // 56
  int (*BotNextConsoleMessage)(int chatstate, bot_consolemessage_t *cm);                            // 57
  int (*BotNumConsoleMessages)(int chatstate);                                                      // 58
  void (*BotInitialChat)(int chatstate, const char *type, int mcontext, const char *var0, const char *var1,
                         const char *var2, const char *var3, const char *var4, const char *var5,
                         const char *var6, const char *var7);                                       // 59
  int (*BotNumInitialChats)(int chatstate, const char *type);                                       // 60
  int (*BotReplyChat)(int chatstate, const char *message, int mcontext, int vcontext, const char *var0,
                      const char *var1, const char *var2, const char *var3, const char *var4, const char *var5,
                      const char *var6, const char *var7);                                          // 61
  int (*BotChatLength)(int chatstate);                                                              // 62
  void (*BotEnterChat)(int chatstate, int clientto, int sendto);                                    // 63
  void (*BotGetChatMessage)(int chatstate, char *buf, int size);                                    // 64
  int (*StringContains)(const char *str1, const char *str2, int casesensitive);                     // 65
  int (*BotFindMatch)(const char *str, bot_match_t *match, unsigned int context);                   // 66
  void (*BotMatchVariable)(bot_match_t *match, int variable, char *buf, int size);                  // 67
  void (*UnifyWhiteSpaces)(char *string);                                                           // 68
  void (*BotReplaceSynonyms)(char *string, unsigned int context);                                   // 69
  int (*BotLoadChatFile)(int chatstate, const char *chatfile, const char *chatname);                // 70
  void (*BotSetChatGender)(int chatstate, int gender);                                              // 71
  void (*BotSetChatName)(int chatstate, const char *name, int client);                              // 72
  // Goals, 73-101
  void (*BotResetGoalState)(int goalstate);                                                         // 73
  void (*BotResetAvoidGoals)(int goalstate);                                                        // 74
  void (*BotRemoveFromAvoidGoals)(int goalstate, int number);                                       // 75
  void (*BotPushGoal)(int goalstate, const bot_goal_t *goal);                                       // 76
  void (*BotPopGoal)(int goalstate);                                                                // 77
  void (*BotEmptyGoalStack)(int goalstate);                                                         // 78
  void (*BotDumpAvoidGoals)(int goalstate);                                                         // 79
  void (*BotDumpGoalStack)(int goalstate);                                                          // 80
  void (*BotGoalName)(int number, char *name, int size);                                            // 81
  int (*BotGetTopGoal)(int goalstate, bot_goal_t *goal);                                            // 82
  int (*BotGetSecondGoal)(int goalstate, bot_goal_t *goal);                                         // 83
  int (*BotChooseLTGItem)(int goalstate, const vec3_t origin, int *inventory, int travelflags);     // 84
  int (*BotChooseNBGItem)(int goalstate, const vec3_t origin, int *inventory, int travelflags,
                          const bot_goal_t *ltg, float maxtime);                                    // 85
  int (*BotTouchingGoal)(const vec3_t origin, const bot_goal_t *goal);                              // 86
  int (*BotItemGoalInVisButNotVisible)(int viewer, const vec3_t eye, const vec3_t viewangles,
                                       const bot_goal_t *goal);                                     // 87
  int (*BotGetLevelItemGoal)(int index, const char *classname, bot_goal_t *goal);                   // 88
  int (*BotGetNextCampSpotGoal)(int num, bot_goal_t *goal);                                         // 89
  int (*BotGetMapLocationGoal)(const char *name, bot_goal_t *goal);                                 // 90
  float (*BotAvoidGoalTime)(int goalstate, int number);                                             // 91
  void (*BotSetAvoidGoalTime)(int goalstate, int number, float avoidtime);                          // 92
  void (*BotInitLevelItems)(void);                                                                  // 93
  void (*BotUpdateEntityItems)(void);                                                               // 94
  int (*BotLoadItemWeights)(int goalstate, const char *filename);                                   // 95
  void (*BotFreeItemWeights)(int goalstate);                                                        // 96
  void (*BotInterbreedGoalFuzzyLogic)(int parent1, int parent2, int child);                         // 97
  void (*BotSaveGoalFuzzyLogic)(int goalstate, const char *filename);                               // 98
  void (*BotMutateGoalFuzzyLogic)(int goalstate, float range);                                      // 99
  int (*BotAllocGoalState)(int client);                                                             // 100
  void (*BotFreeGoalState)(int handle);                                                             // 101
  // Movement, 102-113
  void (*BotResetMoveState)(int movestate);                                                         // 102
  void (*BotMoveToGoal)(bot_moveresult_t *result, int movestate, const bot_goal_t *goal, int travelflags);  // 103
  int (*BotMoveInDirection)(int movestate, const vec3_t dir, float speed, int type);                // 104
  void (*BotResetAvoidReach)(int movestate);                                                        // 105
  void (*BotResetLastAvoidReach)(int movestate);                                                    // 106
  int (*BotReachabilityArea)(const vec3_t origin, int testground);                                  // 107
  int (*BotMovementViewTarget)(int movestate, const bot_goal_t *goal, int travelflags, float lookahead,
                               vec3_t target);                                                      // 108
  int (*BotPredictVisiblePosition)(const vec3_t origin, int areanum, const bot_goal_t *goal, int travelflags,
                                   vec3_t target);                                                  // 109
  int (*BotAllocMoveState)(void);                                                                   // 110
  void (*BotFreeMoveState)(int handle);                                                             // 111
  void (*BotInitMoveState)(int handle, const bot_initmove_t *initmove);                             // 112
  void (*BotAddAvoidSpot)(int movestate, const vec3_t origin, float radius, int type);              // 113
  // Weapons and genetic selection, 114-120
  int (*BotChooseBestFightWeapon)(int weaponstate, int *inventory);                                 // 114
  void (*BotGetWeaponInfo)(int weaponstate, int weapon, weaponinfo_t *weaponinfo);                  // 115
  int (*BotLoadWeaponWeights)(int weaponstate, const char *filename);                               // 116
  int (*BotAllocWeaponState)(void);                                                                 // 117
  void (*BotFreeWeaponState)(int weaponstate);                                                      // 118
  void (*BotResetWeaponState)(int weaponstate);                                                     // 119
  int (*GeneticParentsAndChildSelection)(int numranks, float *ranks, int *parent1, int *parent2, int *child);  // 120
  // Frame and precompiler handles, 121-133
  int (*Export_BotLibSetup)(void);                                                                  // 121
  int (*Export_BotLibShutdown)(void);                                                               // 122
  int (*Export_BotLibVarSet)(const char *name, const char *value);                                  // 123 always 0
  // 124: always 0; "" when absent
  int (*Export_BotLibVarGet)(const char *name, char *value, int size);
  int (*PC_AddGlobalDefine)(const char *string);                                                    // 125
  int (*PC_LoadSourceHandle)(const char *filename);                                                 // 126 handle or 0
  int (*PC_FreeSourceHandle)(int handle);                                                           // 127
  int (*PC_ReadTokenHandle)(int handle, pc_token_t *token);                                         // 128
  // 129: filename: 1024 bytes
  int (*PC_SourceFileAndLine)(int handle, char *filename, int *line);
  // 130: server time, seconds
  int (*Export_BotLibStartFrame)(float time);
  int (*Export_BotLibLoadMap)(const char *mapname);                                                 // 131
  // 132: state null: entity gone
  int (*Export_BotLibUpdateEntity)(int ent, const bot_entityupdate_t *state);
  int (*BotExportTest)(int flags, const char *text, const vec3_t origin, const vec3_t angles);      // 133 always 0
};
static_assert(sizeof(botlib_export_t) == 134 * sizeof(void *), "botlib_export_t has 134 slots");
static_assert(offsetof(botlib_export_t, EA_Command) == 22 * sizeof(void *));
static_assert(offsetof(botlib_export_t, BotLoadCharacter) == 46 * sizeof(void *));
static_assert(offsetof(botlib_export_t, BotAllocChatState) == 53 * sizeof(void *));
static_assert(offsetof(botlib_export_t, BotResetGoalState) == 73 * sizeof(void *));
static_assert(offsetof(botlib_export_t, BotResetMoveState) == 102 * sizeof(void *));
static_assert(offsetof(botlib_export_t, BotChooseBestFightWeapon) == 114 * sizeof(void *));
static_assert(offsetof(botlib_export_t, Export_BotLibSetup) == 121 * sizeof(void *));
static_assert(offsetof(botlib_export_t, BotExportTest) == 133 * sizeof(void *));

// Binds the library: copies *import (before the version check, so a refusal prints through it),
// clears the export table, and gives it filled, or null after printing at BOTPRINT_ERROR
// "Mismatched BOTLIB_API_VERSION: expected 2, got N" when apiVersion is not 2. Calling it again
// refills the same table.
botlib_export_t *GetBotLibAPI(int apiVersion, const botlib_import_t *import);
