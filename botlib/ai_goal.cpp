// Goal states and goal choice: per-bot goal stacks, the item goals a bot avoids until they can
// have respawned, its item weights, and the choice of the best item anywhere (long-term goal)
// or near the way to the long-term goal (nearby goal) by weight per travel time.
#include <cstring>

#include "botlib/aas_bspq.h"
#include "botlib/aas_entity.h"
#include "botlib/aas_main.h"
#include "botlib/aas_route.h"
#include "botlib/aas_sample.h"
#include "botlib/ai.h"
#include "botlib/ai_goal.h"
#include "botlib/ai_move.h"
#include "botlib/ai_weight.h"
#include "botlib/bl_local.h"
#include "botlib/bl_log.h"
#include "botlib/bl_memory.h"
#include "collision/cm.h"
#include "core/shared.h"

// Gives the game module its bots' goals by handle: each handle finds a state with a stack of
// goals, a table of avoided goal numbers and item weights. BotSetupGoalAI comes first, because
// BotLoadItemWeights matches weights against the item configuration it loads. A choice settles the
// bot's area, scores the shared level item list in BotBestItem and passes the winner to
// BotTakeItemGoal, which marks it as avoided and pushes it. The goal is read back with
// BotGetTopGoal and stays until it is popped or the stack is emptied. BotShutdownGoalAI frees the
// states, so handles end there.
int g_gametype;
libvar_t *droppedweight;

namespace {

struct bot_goalstate_t {
  weightconfig_t *itemweightconfig;  // the bot's item weights, or none
  // Indexed by levelitem_t::iteminfo. It fits the configuration that was loaded when
  // BotLoadItemWeights ran, so after another configuration is loaded the weights must be loaded
  // again.
  int *itemweightindex;  // per item configuration entry: its weight's index, or -1
  int client;
  int lastreachabilityarea;  // where the last goal choice found the bot
  bot_goal_t goalstack[MAX_GOALSTACK];
  int goalstacktop;  // 0: empty
  // Slot i pairs with avoidgoaltimes[i], the AAS time up to which that goal number is avoided. A
  // slot whose time lies before now is free, whatever number it still holds.
  int avoidgoals[MAX_AVOIDGOALS];
  float avoidgoaltimes[MAX_AVOIDGOALS];
};

// Indexed by handle. Entry 0 stays null, and a null entry above it is a free handle.
bot_goalstate_t *botgoalstates[MAX_GOALSTATES + 1];

constexpr float kTravelTimeScale = 0.01f;  // a score is weight / (travel time x this)
// Travel times are in hundredths of a second, so 500 outlasts 500 x 0.009 = 4.5 seconds: an item
// with 4 seconds of avoid time left can be chosen, one with 6 left cannot.
constexpr float kAvoidTimeScale = 0.009f;  // seconds of avoid time a unit of travel time outlasts
constexpr float kDroppedAvoidTime = 10;
constexpr int kNoLongTermGoalTime = 99999;

// Null after the message is printed, so callers must test the result before they use it.
bot_goalstate_t *BotGoalStateFromHandle(int handle) {
  if (handle <= 0 || handle > MAX_GOALSTATES) {
    botimport.Print(BOTPRINT_FATAL, "goal state handle %d out of range\n", handle);
    return nullptr;
  }
  if (!botgoalstates[handle]) {
    botimport.Print(BOTPRINT_FATAL, "invalid goal state %d\n", handle);
    return nullptr;
  }
  return botgoalstates[handle];
}

// Both pointers are cleared so that a later call does not release the same memory twice, and so
// that the choices, which test them, see a bot without weights.
void FreeItemWeights(bot_goalstate_t *gs) {
  FreeWeightConfig(gs->itemweightconfig);
  if (gs->itemweightindex) FreeMemory(gs->itemweightindex);
  gs->itemweightconfig = nullptr;
  gs->itemweightindex = nullptr;
}

// The handle must be in use, as nothing is checked here. The weights go first because their
// pointers live in the state. The null entry lets BotAllocGoalState give the handle out again.
void FreeGoalState(int handle) {
  FreeItemWeights(botgoalstates[handle]);
  FreeMemory(botgoalstates[handle]);
  botgoalstates[handle] = nullptr;
}

// ---- avoid goals

void BotAddToAvoidGoals(bot_goalstate_t *gs, int number, float avoidtime) {
  // A slot that already holds the number is taken first, even an expired one, so that a goal does
  // not get a second entry with another time. Only when there is none does the first expired slot
  // serve.
  const float now = AAS_Time();
  int slot = -1;
  for (int i = 0; i < MAX_AVOIDGOALS && slot < 0; i++) {
    if (gs->avoidgoals[i] == number) slot = i;
  }
  for (int i = 0; i < MAX_AVOIDGOALS && slot < 0; i++) {
    if (gs->avoidgoaltimes[i] < now) slot = i;
  }
  if (slot < 0) return;  // all 256 in use
  gs->avoidgoals[slot] = number;
  gs->avoidgoaltimes[slot] = now + avoidtime;
}

float AvoidGoalTime(const bot_goalstate_t *gs, int number) {
  const float now = AAS_Time();
  for (int i = 0; i < MAX_AVOIDGOALS; i++) {
    if (gs->avoidgoals[i] == number && !(gs->avoidgoaltimes[i] < now)) return gs->avoidgoaltimes[i] - now;
  }
  return 0;
}

void PushGoal(bot_goalstate_t *gs, int handle, const bot_goal_t *goal) {
  // The top is raised before the write, so slot 0 stays unused and the last goal lands in slot 7.
  // At 7 the push is refused: the stack keeps its goals and they are written to the log.
  if (gs->goalstacktop >= MAX_GOALSTACK - 1) {
    botimport.Print(BOTPRINT_ERROR, "goal heap overflow\n");
    BotDumpGoalStack(handle);
    return;
  }
  gs->goalstacktop++;
  memcpy(&gs->goalstack[gs->goalstacktop], goal, sizeof(bot_goal_t));
}

// ---- goal choice

// The area with reachabilities the bot is in, or the last one a choice found; 0 for none.
int BotChoiceArea(bot_goalstate_t *gs, const vec3_t origin) {
  // When the present area has no reachabilities, the area of an earlier choice serves as the start
  // of the routes. It survives BotResetGoalState and is 0 until a first area has been found.
  int areanum = BotReachabilityArea(origin, gs->client);
  if (!areanum || !AAS_AreaReachability(areanum)) areanum = gs->lastreachabilityarea;
  if (!areanum) return 0;
  gs->lastreachabilityarea = areanum;
  return areanum;
}

int TravelTime(int areanum, const vec3_t origin, int goalareanum, int travelflags) {
  if (!BotValidArea(goalareanum)) return 0;  // a module's goal: no route to outside the world
  return AAS_AreaTravelTimeToGoalArea(areanum, origin, goalareanum, travelflags);
}

// The shared walk of both choices. ltg null and ltgtime 0: the long-term choice; otherwise the
// nearby choice, with travel times limited by maxtime and detours bounded by ltgtime.
levelitem_t *BotBestItem(const bot_goalstate_t *gs, int areanum, const vec3_t origin, const int *inventory,
                         int travelflags, const bot_goal_t *ltg, int ltgtime, float maxtime, bool nearby) {
  // Only a higher score replaces the best so far, so on a tie the item nearer the head of the
  // list, the one added later, wins.
  levelitem_t *best = nullptr;
  float bestscore = 0;
  const float dropped = droppedweight ? droppedweight->value : 1000;
  for (levelitem_t *li = levelitems; li; li = li->next) {
    if (!ItemAvailableInGameType(li) || (li->flags & ITEMFLAG_NOTBOT) || !li->goalareanum) continue;
    // Map items get their entity in BotUpdateEntityItems, so that must have run before they can be
    // chosen. Roam points pass without one.
    if (!li->entitynum && !(li->flags & ITEMFLAG_ROAM)) continue;  // never seen in the game
    const int weightnum = gs->itemweightindex[li->iteminfo];
    if (weightnum < 0) continue;
    float weight = FuzzyWeightUndecided(inventory, gs->itemweightconfig, weightnum);
    // Added before the test for a positive weight, so a dropped item can count even when its own
    // weight is 0. With the default of 1000, a weight of 50 becomes 1050.
    if (li->timeout) weight += dropped;
    if (li->flags & ITEMFLAG_ROAM) weight *= li->weight;
    if (!(weight > 0)) continue;
    const int t = AAS_AreaTravelTimeToGoalArea(areanum, origin, li->goalareanum, travelflags);
    // A travel time of 0 means there is no route, and letting it through would also divide by zero
    // in the score.
    if (t <= 0 || (nearby && !(t < maxtime))) continue;
    // Skipped while it cannot have respawned by the time the bot gets there.
    if (AvoidGoalTime(gs, li->number) - t * kAvoidTimeScale > 0) continue;
    // This is weight per second of travel: weight 200 at travel time 500 gives 200 / 5 = 40 and
    // loses to weight 100 at travel time 200, which gives 100 / 2 = 50.
    const float score = weight / (t * kTravelTimeScale);
    if (!(score > bestscore)) continue;
    if (nearby) {
      // An item is refused when the way from it to the long-term goal takes longer than the bot's
      // way there from where it is now. With ltgtime 600, a t2 of 550 passes and one of 700 does
      // not. Dropped items get t2 0 and so skip this limit.
      const int t2 = ltg && !li->timeout ? TravelTime(li->goalareanum, li->goalorigin, ltg->areanum, travelflags) : 0;
      if (t2 > ltgtime) continue;
    }
    // Set only after the detour test, since a refused item must not raise the score that later
    // items have to beat.
    bestscore = score;
    best = li;
  }
  return best;
}

// Steps 6 to 8 of both choices: the goal pushed and the item avoided.
int BotTakeItemGoal(bot_goalstate_t *gs, int handle, const levelitem_t *li) {
  const iteminfo_t *ii = &itemconfig->iteminfo[li->iteminfo];
  bot_goal_t goal;
  // The whole struct is copied to the goal stack and from there to callers, so no field may be
  // left undefined.
  memset(&goal, 0, sizeof(goal));
  VectorCopy(li->goalorigin, goal.origin);
  goal.areanum = li->goalareanum;
  VectorCopy(ii->mins, goal.mins);
  VectorCopy(ii->maxs, goal.maxs);
  goal.entitynum = li->entitynum;
  goal.number = li->number;
  goal.flags = GOALFLAG_ITEM;
  if (li->timeout) goal.flags |= GOALFLAG_DROPPED;
  if (li->flags & ITEMFLAG_ROAM) goal.flags |= GOALFLAG_ROAM;
  goal.iteminfo = li->iteminfo;
  // This does not depend on the push, so the item is avoided even when the stack is full. It keeps
  // the next choice off the same item for as long as the avoid time outlasts the way there.
  BotAddToAvoidGoals(gs, li->number, li->timeout ? kDroppedAvoidTime : BotItemAvoidTime(ii));
  PushGoal(gs, handle, &goal);
  return 1;  // also when the stack was full
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Stack and avoid goals

void BotResetGoalState(int goalstate) {
  bot_goalstate_t *gs = BotGoalStateFromHandle(goalstate);
  if (!gs) return;
  // Only the stack and the avoid table are emptied. The item weights, the client and the last area
  // are kept.
  memset(gs->goalstack, 0, sizeof(gs->goalstack));
  gs->goalstacktop = 0;
  BotResetAvoidGoals(goalstate);
}

void BotResetAvoidGoals(int goalstate) {
  bot_goalstate_t *gs = BotGoalStateFromHandle(goalstate);
  if (!gs) return;
  memset(gs->avoidgoals, 0, sizeof(gs->avoidgoals));
  memset(gs->avoidgoaltimes, 0, sizeof(gs->avoidgoaltimes));
}

void BotRemoveFromAvoidGoals(int goalstate, int number) {
  bot_goalstate_t *gs = BotGoalStateFromHandle(goalstate);
  if (!gs) return;
  const float now = AAS_Time();
  for (int i = 0; i < MAX_AVOIDGOALS; i++) {
    if (gs->avoidgoals[i] == number && !(gs->avoidgoaltimes[i] < now)) {
      // Time 0 frees the slot. The number can stay, because lookups test the time as well.
      gs->avoidgoaltimes[i] = 0;
      return;
    }
  }
}

void BotPushGoal(int goalstate, const bot_goal_t *goal) {
  bot_goalstate_t *gs = BotGoalStateFromHandle(goalstate);
  if (gs && goal) PushGoal(gs, goalstate, goal);
}

void BotPopGoal(int goalstate) {
  bot_goalstate_t *gs = BotGoalStateFromHandle(goalstate);
  // Without the test an empty stack would go to -1, and the next push would land in slot 0, where
  // the stack still reads as empty.
  if (gs && gs->goalstacktop > 0) gs->goalstacktop--;
}

void BotEmptyGoalStack(int goalstate) {
  bot_goalstate_t *gs = BotGoalStateFromHandle(goalstate);
  if (gs) gs->goalstacktop = 0;
}

void BotDumpAvoidGoals(int goalstate) {
  const bot_goalstate_t *gs = BotGoalStateFromHandle(goalstate);
  if (!gs) return;
  const float now = AAS_Time();
  for (int i = 0; i < MAX_AVOIDGOALS; i++) {
    if (gs->avoidgoaltimes[i] < now) continue;
    // BotGoalName leaves the buffer alone when no configuration is loaded, so it has to start as a
    // valid string.
    char name[80] = "";
    BotGoalName(gs->avoidgoals[i], name, sizeof(name));
    Log_Write("avoid goal %s, number %d for %f seconds", name, gs->avoidgoals[i], gs->avoidgoaltimes[i] - now);
  }
}

void BotDumpGoalStack(int goalstate) {
  const bot_goalstate_t *gs = BotGoalStateFromHandle(goalstate);
  if (!gs) return;
  // Slot 1 holds the oldest goal, so the current one is logged last.
  for (int i = 1; i <= gs->goalstacktop; i++) {
    char name[80] = "";
    BotGoalName(gs->goalstack[i].number, name, sizeof(name));
    Log_Write("%d: %s", i, name);
  }
}

int BotGetTopGoal(int goalstate, bot_goal_t *goal) {
  const bot_goalstate_t *gs = BotGoalStateFromHandle(goalstate);
  if (!gs || !goal || !gs->goalstacktop) return 0;
  memcpy(goal, &gs->goalstack[gs->goalstacktop], sizeof(bot_goal_t));
  return 1;
}

int BotGetSecondGoal(int goalstate, bot_goal_t *goal) {
  const bot_goalstate_t *gs = BotGoalStateFromHandle(goalstate);
  // With a single goal the slot below the top is the unused slot 0.
  if (!gs || !goal || gs->goalstacktop <= 1) return 0;
  memcpy(goal, &gs->goalstack[gs->goalstacktop - 1], sizeof(bot_goal_t));
  return 1;
}

float BotAvoidGoalTime(int goalstate, int number) {
  const bot_goalstate_t *gs = BotGoalStateFromHandle(goalstate);
  return gs ? AvoidGoalTime(gs, number) : 0;
}

void BotSetAvoidGoalTime(int goalstate, int number, float avoidtime) {
  bot_goalstate_t *gs = BotGoalStateFromHandle(goalstate);
  if (!gs) return;
  // With a negative time, a number that has no level item changes nothing. Otherwise the number is
  // entered unchecked, and a time of 0 lets an avoided goal run out as soon as the clock moves on.
  if (avoidtime < 0) {
    const levelitem_t *li = itemconfig ? BotLevelItemFromNumber(number) : nullptr;
    if (!li) return;
    avoidtime = BotItemAvoidTime(&itemconfig->iteminfo[li->iteminfo]);
  }
  BotAddToAvoidGoals(gs, number, avoidtime);
}

// ---------------------------------------------------------------------------------------------
// Goal choice

int BotChooseLTGItem(int goalstate, const vec3_t origin, int *inventory, int travelflags) {
  bot_goalstate_t *gs = BotGoalStateFromHandle(goalstate);
  if (!gs || !origin || !inventory) return 0;
  const int areanum = BotChoiceArea(gs, origin);
  // BotBestItem and BotTakeItemGoal use the weights, the index and the configuration without
  // testing them, so all must be present here.
  if (!areanum || !gs->itemweightconfig || !gs->itemweightindex || !itemconfig) return 0;
  const levelitem_t *best = BotBestItem(gs, areanum, origin, inventory, travelflags, nullptr, 0, 0, false);
  return best ? BotTakeItemGoal(gs, goalstate, best) : 0;
}

int BotChooseNBGItem(int goalstate, const vec3_t origin, int *inventory, int travelflags, const bot_goal_t *ltg,
                     float maxtime) {
  bot_goalstate_t *gs = BotGoalStateFromHandle(goalstate);
  if (!gs || !origin || !inventory) return 0;
  const int areanum = BotChoiceArea(gs, origin);
  if (!areanum || !gs->itemweightconfig || !gs->itemweightindex || !itemconfig) return 0;
  const int ltgtime = ltg ? TravelTime(areanum, origin, ltg->areanum, travelflags) : kNoLongTermGoalTime;
  const levelitem_t *best = BotBestItem(gs, areanum, origin, inventory, travelflags, ltg, ltgtime, maxtime, true);
  return best ? BotTakeItemGoal(gs, goalstate, best) : 0;
}

int BotTouchingGoal(const vec3_t origin, const bot_goal_t *goal) {
  if (!origin || !goal) return 0;
  vec3_t boxmins, boxmaxs;
  // The goal's box is grown by the bot's box, and the bot's origin is then tested as a point. If
  // the bot's box reached 15 units either way and the goal's 8, the origin could be up to 23 units
  // off on that axis. Lying exactly on a bound counts as touching.
  AAS_PresenceTypeBoundingBox(PRESENCETYPE_NORMAL, boxmins, boxmaxs);
  for (int i = 0; i < 3; i++) {
    const float lo = goal->origin[i] + goal->mins[i] - boxmaxs[i];
    const float hi = goal->origin[i] + goal->maxs[i] - boxmins[i];
    if (origin[i] < lo || origin[i] > hi) return 0;
  }
  return 1;
}

int BotItemGoalInVisButNotVisible(int viewer, const vec3_t eye, const vec3_t, const bot_goal_t *goal) {
  if (!eye || !goal || !(goal->flags & GOALFLAG_ITEM)) return 0;
  vec3_t middle;
  VectorAdd(goal->origin, goal->mins, middle);
  const bsp_trace_t trace = AAS_Trace(eye, vec3_origin, vec3_origin, middle, viewer, CONTENTFLAG_SOLID);
  if (trace.fraction < 1 || goal->entitynum <= 0 || goal->entitynum >= aasworld.maxentities) return 0;
  aas_entityinfo_t entinfo;
  AAS_EntityInfo(goal->entitynum, &entinfo);
  // The line to the goal is clear, yet the entity's localTime is more than half a second behind:
  // at AAS time 20, a localTime of 19.2 gives 1 and 19.8 gives 0.
  return entinfo.localTime < AAS_Time() - 0.5f;
}

// ---------------------------------------------------------------------------------------------
// Item weights

int BotLoadItemWeights(int goalstate, const char *filename) {
  bot_goalstate_t *gs = BotGoalStateFromHandle(goalstate);
  if (!gs) return BOTRESULT_ITEM_WEIGHTS_FAILED;
  // The old weights go before the new file is read, so after a failed load the bot has none and
  // its item choices give 0.
  FreeItemWeights(gs);
  gs->itemweightconfig = filename ? ReadWeightConfig(filename) : nullptr;
  if (!gs->itemweightconfig) {
    botimport.Print(BOTPRINT_FATAL, "couldn't load weights\n");
    return BOTRESULT_ITEM_WEIGHTS_FAILED;
  }
  if (!itemconfig) return BOTRESULT_ITEM_WEIGHTS_FAILED;
  const int n = itemconfig->numiteminfo;
  // One int is allocated even for an empty configuration, because the choices take a null index to
  // mean that no weights are loaded.
  gs->itemweightindex = static_cast<int *>(GetClearedMemory(static_cast<size_t>(n > 0 ? n : 1) * sizeof(int)));
  for (int i = 0; i < n; i++) {
    const char *classname = itemconfig->iteminfo[i].classname;
    gs->itemweightindex[i] = FindFuzzyWeight(gs->itemweightconfig, classname);
    if (gs->itemweightindex[i] < 0) Log_Write("item info %d \"%s\" has no fuzzy weight\r\n", i, classname);
  }
  return BOTRESULT_OK;
}

void BotFreeItemWeights(int goalstate) {
  bot_goalstate_t *gs = BotGoalStateFromHandle(goalstate);
  if (gs) FreeItemWeights(gs);
}

void BotInterbreedGoalFuzzyLogic(int parent1, int parent2, int child) {
  const bot_goalstate_t *p1 = BotGoalStateFromHandle(parent1);
  const bot_goalstate_t *p2 = BotGoalStateFromHandle(parent2);
  bot_goalstate_t *c = BotGoalStateFromHandle(child);
  if (!p1 || !p2 || !c) return;
  // The child's existing configuration is handed over to take the result, so the child needs
  // loaded weights beforehand just as the parents do.
  if (!p1->itemweightconfig || !p2->itemweightconfig || !c->itemweightconfig) return;
  InterbreedWeightConfigs(p1->itemweightconfig, p2->itemweightconfig, c->itemweightconfig);
}

void BotSaveGoalFuzzyLogic(int goalstate, const char *) { BotGoalStateFromHandle(goalstate); }

void BotMutateGoalFuzzyLogic(int goalstate, float) {
  bot_goalstate_t *gs = BotGoalStateFromHandle(goalstate);
  if (gs && gs->itemweightconfig) EvolveWeightConfig(gs->itemweightconfig);
}

int BotAllocGoalState(int client) {
  // Handles start at 1 because 0 reports failure. Cleared memory is already a valid new state:
  // empty stack, no avoided goals, no weights.
  for (int h = 1; h <= MAX_GOALSTATES; h++) {
    if (!botgoalstates[h]) {
      botgoalstates[h] = static_cast<bot_goalstate_t *>(GetClearedMemory(sizeof(bot_goalstate_t)));
      botgoalstates[h]->client = client;
      return h;
    }
  }
  return 0;
}

void BotFreeGoalState(int handle) {
  if (handle <= 0 || handle > MAX_GOALSTATES) {
    botimport.Print(BOTPRINT_FATAL, "goal state handle %d out of range\n", handle);
    return;
  }
  if (!botgoalstates[handle]) {
    botimport.Print(BOTPRINT_FATAL, "invalid goal state handle %d\n", handle);
    return;
  }
  FreeGoalState(handle);
}

// ---------------------------------------------------------------------------------------------
// Set-up and shutdown

int BotSetupGoalAI(void) {
  const float gametype = LibVarValue("g_gametype", "0");
  // The bound is tested before the cast, since converting a float beyond int's range is undefined.
  // ItemAvailableInGameType treats all types above 2 alike, so the cut changes nothing there.
  g_gametype = gametype < 1000 ? static_cast<int>(gametype) : 1000;  // any large type is a team game
  char filename[64];  // longer names are cut to 63 characters
  X_strncpyz(filename, LibVarString("itemconfig", "items.c"), sizeof(filename));
  itemconfig = LoadItemConfig(filename);
  if (!itemconfig) {
    botimport.Print(BOTPRINT_FATAL, "couldn't load item config\n");
    return BOTRESULT_ITEM_CONFIG_FAILED;
  }
  droppedweight = LibVar("droppedweight", "1000");
  return BOTRESULT_OK;
}

void BotShutdownGoalAI(void) {
  itemconfig = nullptr;  // hunk memory
  // While this is null, BotBestItem falls back to 1000.
  droppedweight = nullptr;
  BotFreeLevelItems();
  for (int h = 1; h <= MAX_GOALSTATES; h++) {
    if (botgoalstates[h]) FreeGoalState(h);
  }
}
