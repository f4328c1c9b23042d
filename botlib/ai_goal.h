// Bot goals: the item configuration (one entry per kind of item), the level items (the map's
// items and the items dropped during play), camp spots and map locations, and the lookups that
// fill a bot_goal_t by name (ai_goal_items.cpp); per-bot goal states with their goal stack,
// avoid goals and item weights, and the choice of long-term and nearby item goals (ai_goal.cpp).
#pragma once

#include "botlib/aas_def.h"
#include "botlib/bl_libvar.h"
#include "botlib/botlib_records.h"

#define MAX_GOALSTATES 64  // handles 1 to 64
#define MAX_GOALSTACK 8    // slot 0 unused: at most 7 goals
#define MAX_AVOIDGOALS 256

// bot_goal_t::flags
#define GOALFLAG_ITEM 0x1
#define GOALFLAG_ROAM 0x2     // class "item_botroam"
#define GOALFLAG_DROPPED 0x4  // a dropped item that times out

// levelitem_t::flags, from the map entity's keys and class
#define ITEMFLAG_NOTFREE 0x1
#define ITEMFLAG_NOTTEAM 0x2
#define ITEMFLAG_NOTSINGLE 0x4
#define ITEMFLAG_NOTBOT 0x8
#define ITEMFLAG_ROAM 0x10

// One kind of item, as the item configuration file describes it.
struct iteminfo_t {
  char classname[32];  // the entity class it describes
  char name[80];
  char model[80];
  int32_t modelindex;  // what the item's entities carry
  int32_t type;
  int32_t index;
  float respawntime;  // seconds
  vec3_t mins, maxs;
  int32_t number;  // the entry's own index
};

// The loaded configuration (one hunk block), from set-up to shutdown.
struct itemconfig_t {
  int32_t numiteminfo;
  iteminfo_t *iteminfo;
};

struct levelitem_t {
  int32_t number;    // goal number
  int32_t iteminfo;  // index into the configuration
  int32_t flags;     // ITEMFLAG_*
  float weight;      // a roam point's weight
  vec3_t origin;
  int32_t goalareanum;  // 0: no bot can reach it
  vec3_t goalorigin;
  int32_t entitynum;  // the game entity linked to it, 0 none
  float timeout;      // a dropped item's library time of expiry; 0 for map items
  levelitem_t *prev, *next;
};

struct campspot_t {
  vec3_t origin;
  int32_t areanum;
  char name[128];
  float range, weight, wait, random;
  campspot_t *next;
};

struct maplocation_t {
  vec3_t origin;
  int32_t areanum;
  char name[128];
  maplocation_t *next;
};

// Shared by the two goal files.
extern itemconfig_t *itemconfig;  // null when none is loaded
extern levelitem_t *levelitems;   // in use, newest first
extern int numlevelitems;         // items taken from the map
extern int g_gametype;            // "g_gametype" at set-up
extern libvar_t *droppedweight;   // "droppedweight" 1000; null outside set-up

// The configuration of the file (under "botfiles"), or null after the error is printed.
itemconfig_t *LoadItemConfig(const char *filename);
// 1 unless the item's flags exclude it in the current game type.
int ItemAvailableInGameType(const levelitem_t *li);
// The level item with that goal number, or null.
levelitem_t *BotLevelItemFromNumber(int number);
// Seconds a taken item is avoided: its respawn time, 30 when that is 0, at least 10.
float BotItemAvoidTime(const iteminfo_t *ii);
// Frees the level item pool, the camp spots and the map locations.
void BotFreeLevelItems(void);

// Export slots 81, 88 to 90, 93 and 94.
// Writes nothing when size is below 1; without a configuration the buffer is left alone.
void BotGoalName(int number, char *name, int size);
int BotGetLevelItemGoal(int index, const char *name, bot_goal_t *goal);  // next number, or -1
int BotGetNextCampSpotGoal(int num, bot_goal_t *goal);                   // next index, or 0
int BotGetMapLocationGoal(const char *name, bot_goal_t *goal);           // 1 found, else 0
void BotInitLevelItems(void);
void BotUpdateEntityItems(void);

// Export slots 73 to 80, 82 to 87, 91, 92 and 95 to 101. Bad handles print at BOTPRINT_FATAL
// and do nothing. inventory: WEIGHT_INVENTORY_SIZE ints.
void BotResetGoalState(int goalstate);
void BotResetAvoidGoals(int goalstate);
void BotRemoveFromAvoidGoals(int goalstate, int number);
void BotPushGoal(int goalstate, const bot_goal_t *goal);  // a full stack prints "goal heap overflow"
void BotPopGoal(int goalstate);
void BotEmptyGoalStack(int goalstate);
void BotDumpAvoidGoals(int goalstate);
void BotDumpGoalStack(int goalstate);
int BotGetTopGoal(int goalstate, bot_goal_t *goal);
int BotGetSecondGoal(int goalstate, bot_goal_t *goal);
int BotChooseLTGItem(int goalstate, const vec3_t origin, int *inventory, int travelflags);
// ltg may be null; maxtime is a travel time (hundredths of a second).
int BotChooseNBGItem(int goalstate, const vec3_t origin, int *inventory, int travelflags, const bot_goal_t *ltg,
                     float maxtime);
int BotTouchingGoal(const vec3_t origin, const bot_goal_t *goal);
int BotItemGoalInVisButNotVisible(int viewer, const vec3_t eye, const vec3_t viewangles, const bot_goal_t *goal);
float BotAvoidGoalTime(int goalstate, int number);  // seconds left, 0 when not avoided
// A negative avoidtime takes the level item's avoid time.
void BotSetAvoidGoalTime(int goalstate, int number, float avoidtime);
int BotLoadItemWeights(int goalstate, const char *filename);  // 0 or BOTRESULT_ITEM_WEIGHTS_FAILED
void BotFreeItemWeights(int goalstate);
void BotInterbreedGoalFuzzyLogic(int parent1, int parent2, int child);
void BotSaveGoalFuzzyLogic(int goalstate, const char *filename);  // does nothing
void BotMutateGoalFuzzyLogic(int goalstate, float range);
int BotAllocGoalState(int client);  // the lowest free handle, 0 when all 64 are in use
void BotFreeGoalState(int handle);
