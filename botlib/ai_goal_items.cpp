// Items, level items and map spots: the item configuration reader, the level items built from
// the map's entities and kept in step with the game's item entities, camp spots and map
// locations, and the goal lookups by name.
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "botlib/aas_bspq.h"
#include "botlib/aas_entity.h"
#include "botlib/aas_main.h"
#include "botlib/aas_move.h"
#include "botlib/aas_reach.h"
#include "botlib/aas_sample.h"
#include "botlib/ai_goal.h"
#include "botlib/bl_local.h"
#include "botlib/bl_log.h"
#include "botlib/bl_memory.h"
#include "botlib/struct_reader.h"
#include "collision/cm.h"
#include "core/shared.h"

// Turns the item configuration and the map's entities into a list of level items, each with a goal
// number and a point for a bot to go to. LoadItemConfig must come first, as a level item stores
// only its index into the configuration. BotInitLevelItems then rebuilds the pool, the list and
// the spots, and each BotUpdateEntityItems call drops expired items, links the game's entities to
// listed items and adds unmatched ones as dropped items. Free and listed items are threaded
// through one pool block. The goal lookups only read the lists.
itemconfig_t *itemconfig;
levelitem_t *levelitems;
int numlevelitems;

namespace {

// One block holds every level item. Freeing it leaves levelitems and freelevelitems pointing into
// released memory, so all three have to be reset together.
levelitem_t *levelitemheap;
// Linked by next alone; the prev of a free item has no meaning.
levelitem_t *freelevelitems;
campspot_t *campspots;
maplocation_t *maplocations;

constexpr int kDefaultCapacity = 256;
// Held far below int's range: the counts size heap and hunk blocks.
constexpr int kMaxCapacity = 1 << 16;
constexpr float kDroppedItemLife = 30;  // seconds a dropped item is remembered
constexpr float kLinkDistance = 30;     // a resting entity this near an unlinked item is that item
constexpr int kEntityTypeItem = 2;

#define IFOFS(x) static_cast<int>(offsetof(iteminfo_t, x))
// The keys a definition may set. classname and number are not among them: ReadItemDefinitions
// takes the first from the string after the keyword and the second from the entry's position. The
// null name ends the table.
const structField_t iteminfo_fields[] = {
    {"name", IFOFS(name), FIELDTYPE_STRING, 0, 0, 0, nullptr},
    {"model", IFOFS(model), FIELDTYPE_STRING, 0, 0, 0, nullptr},
    {"modelindex", IFOFS(modelindex), FIELDTYPE_INT, 0, 0, 0, nullptr},
    {"type", IFOFS(type), FIELDTYPE_INT, 0, 0, 0, nullptr},
    {"index", IFOFS(index), FIELDTYPE_INT, 0, 0, 0, nullptr},
    {"respawntime", IFOFS(respawntime), FIELDTYPE_FLOAT, 0, 0, 0, nullptr},
    {"mins", IFOFS(mins), FIELDTYPE_FLOAT | FIELDFLAG_ARRAY, 3, 0, 0, nullptr},
    {"maxs", IFOFS(maxs), FIELDTYPE_FLOAT | FIELDFLAG_ARRAY, 3, 0, 0, nullptr},
    {nullptr, 0, 0, 0, 0, 0, nullptr}};
#undef IFOFS
const structLayout_t iteminfo_struct = {sizeof(iteminfo_t), iteminfo_fields};

// A capacity variable's integer part; a negative one is reported and set back to 256. Values
// carry no sign, so a negative setting is told by its text.
int Capacity(const char *name, bool report) {
  // A setting of 300.7 gives 300, 100000 gives 65536, and -5 gives 256.
  const float value = LibVarValue(name, "256");
  const char *text = LibVarGetString(name);
  while (*text == ' ' || *text == '\t') text++;
  if (*text == '-') {
    const long given = strtol(text, nullptr, 10);
    if (report) botimport.Print(BOTPRINT_ERROR, "%s = %ld\n", name, given);
    // Written back so that later reads of the variable find 256 as well.
    LibVarSet(name, "256");
    return kDefaultCapacity;
  }
  // The bound is tested before the cast, which would be undefined for a float beyond int's range.
  return value >= kMaxCapacity ? kMaxCapacity : static_cast<int>(value);
}

// 1 after reading every definition; 0 after a source error.
int ReadItemDefinitions(source_t *source, itemconfig_t *ic, int max) {
  token_t token;
  while (PC_ReadToken(source, &token)) {
    // Any other word at the top level fails the whole load, not just one entry.
    if (strcmp(token.text, "iteminfo")) {
      SourceError(source, "unknown definition %s", token.text);
      return 0;
    }
    // Tested before the entry is touched, because the block has room for exactly max entries.
    if (ic->numiteminfo >= max) {
      SourceError(source, "more than %d item info defined", max);
      return 0;
    }
    if (!PC_ExpectTokenType(source, TOKEN_STRING, 0, &token)) return 0;
    iteminfo_t *ii = &ic->iteminfo[ic->numiteminfo];
    // Keys the file leaves out read as 0. A respawntime of 0, for one, becomes 30 seconds in
    // BotItemAvoidTime.
    memset(ii, 0, sizeof(*ii));
    StripDoubleQuotes(token.text);
    X_strncpyz(ii->classname, token.text, sizeof(ii->classname));
    if (!ReadStructure(source, &iteminfo_struct, reinterpret_cast<char *>(ii))) return 0;
    // The count rises only once the body has been read, so an entry that failed is not counted.
    // The first entry gets number 0, the same as its index.
    ii->number = ic->numiteminfo++;
  }
  // Leaving the loop is not taken as success by itself; the source must also have no errors
  // counted.
  return !source->errors;
}

// ---- the pool

void FreeLevelItem(levelitem_t *li) {
  // The item must be off the levelitems list by now, since the next pointer that holds that list
  // together is overwritten here.
  li->next = freelevelitems;
  freelevelitems = li;
}

levelitem_t *AllocLevelItem(void) {
  levelitem_t *li = freelevelitems;
  if (!li) {
    botimport.Print(BOTPRINT_FATAL, "out of level items\n");
    return nullptr;
  }
  freelevelitems = li->next;
  // Clearing sets entitynum and timeout to 0, which reads as a map item not yet linked to an
  // entity. Until the caller adds it to the list or frees it, the item is in neither list.
  memset(li, 0, sizeof(*li));
  return li;
}

// The newest item goes to the head: after items 1, 2 and 3 the list runs 3, 2, 1, and searches
// meet them in that order.
void AddLevelItemToList(levelitem_t *li) {
  if (levelitems) levelitems->prev = li;
  li->prev = nullptr;
  li->next = levelitems;
  levelitems = li;
}

void RemoveLevelItemFromList(levelitem_t *li) {
  // Without a prev the item is the head, so levelitems itself has to move on.
  if (li->prev) {
    li->prev->next = li->next;
  } else {
    levelitems = li->next;
  }
  if (li->next) li->next->prev = li->prev;
}

void FreeInfoEntities(void) {
  while (maplocations) {
    maplocation_t *next = maplocations->next;
    FreeMemory(maplocations);
    maplocations = next;
  }
  while (campspots) {
    campspot_t *next = campspots->next;
    FreeMemory(campspots);
    campspots = next;
  }
}

void BotInitInfoEntities(void) {
  // Drops the spots of an earlier call, which would otherwise stay in the lists beside the new
  // ones.
  FreeInfoEntities();
  int numlocations = 0, numcampspots = 0;
  for (int ent = AAS_NextBSPEntity(0); ent; ent = AAS_NextBSPEntity(ent)) {
    char classname[128];
    if (!AAS_ValueForBSPEpairKey(ent, "classname", classname, sizeof(classname))) continue;
    if (!strcmp(classname, "target_location")) {
      auto *ml = static_cast<maplocation_t *>(GetClearedMemory(sizeof(maplocation_t)));
      AAS_VectorForBSPEpairKey(ent, "origin", ml->origin);
      AAS_ValueForBSPEpairKey(ent, "message", ml->name, sizeof(ml->name));
      // A location without an area stays in the list with areanum 0, whereas a camp spot without
      // one is thrown away below.
      ml->areanum = AAS_PointAreaNum(ml->origin);
      ml->next = maplocations;
      maplocations = ml;
      numlocations++;
    } else if (!strcmp(classname, "info_camp")) {
      auto *cs = static_cast<campspot_t *>(GetClearedMemory(sizeof(campspot_t)));
      AAS_VectorForBSPEpairKey(ent, "origin", cs->origin);
      AAS_ValueForBSPEpairKey(ent, "message", cs->name, sizeof(cs->name));
      AAS_FloatForBSPEpairKey(ent, "range", &cs->range);
      AAS_FloatForBSPEpairKey(ent, "weight", &cs->weight);
      AAS_FloatForBSPEpairKey(ent, "wait", &cs->wait);
      AAS_FloatForBSPEpairKey(ent, "random", &cs->random);
      cs->areanum = AAS_PointAreaNum(cs->origin);
      if (!cs->areanum) {
        botimport.Print(BOTPRINT_MESSAGE, "camp spot at %1.1f %1.1f %1.1f in solid\n", cs->origin[0], cs->origin[1],
                        cs->origin[2]);
        FreeMemory(cs);
        continue;
      }
      cs->next = campspots;
      campspots = cs;
      numcampspots++;
    }
  }
  if (botDeveloper) {
    botimport.Print(BOTPRINT_MESSAGE, "%d map locations\n", numlocations);
    botimport.Print(BOTPRINT_MESSAGE, "%d camp spots\n", numcampspots);
  }
}

void InitLevelItemHeap(void) {
  if (levelitemheap) FreeMemory(levelitemheap);
  // A negative count from the settings must not size the pool.
  const int max = Capacity("max_levelitems", false);
  // A setting of 0 gives no pool at all, and every AllocLevelItem then fails with its message.
  levelitemheap = max ? static_cast<levelitem_t *>(GetClearedMemory(static_cast<size_t>(max) * sizeof(levelitem_t)))
                      : nullptr;
  // Must be null before the loop, because FreeLevelItem links each item to the old head, which lay
  // in the block just released.
  freelevelitems = nullptr;
  // Going from last to first makes AllocLevelItem hand the pool out from its start.
  for (int i = max - 1; i >= 0; i--) FreeLevelItem(&levelitemheap[i]);
  levelitems = nullptr;
  numlevelitems = 0;
}

// Exact, without tolerance: the smallest difference counts as a move.
bool SameVector(const vec3_t a, const vec3_t b) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }

const iteminfo_t *ItemInfo(const levelitem_t *li) { return &itemconfig->iteminfo[li->iteminfo]; }

// ItemInfo needs a loaded configuration, so callers test itemconfig first. Unlike BotTakeItemGoal,
// this clears nothing beforehand, leaves goal->iteminfo to the caller and does not pass on the
// roam flag.
void FillItemGoal(const levelitem_t *li, bot_goal_t *goal) {
  const iteminfo_t *ii = ItemInfo(li);
  VectorCopy(li->goalorigin, goal->origin);
  goal->areanum = li->goalareanum;
  VectorCopy(ii->mins, goal->mins);
  VectorCopy(ii->maxs, goal->maxs);
  goal->entitynum = li->entitynum;
  goal->number = li->number;
  goal->flags = GOALFLAG_ITEM;
  if (li->timeout) goal->flags |= GOALFLAG_DROPPED;
}

// The item moved: its place and the point a bot goes to follow.
void MoveLevelItem(levelitem_t *li, const vec3_t origin) {
  // Besides saving a search, this keeps the goal area of an item that has not moved, including the
  // jump pad area that BotInitLevelItems gave to a floating one.
  if (SameVector(origin, li->origin)) return;
  const iteminfo_t *ii = ItemInfo(li);
  VectorCopy(origin, li->origin);
  li->goalareanum = AAS_BestReachableArea(li->origin, ii->mins, ii->maxs, li->goalorigin);
}

}  // namespace

itemconfig_t *LoadItemConfig(const char *filename) {
  const int max = Capacity("max_iteminfo", true);
  PC_SetBaseFolder("botfiles");
  source_t *source = LoadSourceFile(filename);
  if (!source) {
    botimport.Print(BOTPRINT_ERROR, "counldn't load %s\n", filename);
    return nullptr;
  }
  // Header and entries share one block, with the entries right behind the header. It is sized for
  // max entries, since the number of definitions is not known until they are read.
  auto *ic = static_cast<itemconfig_t *>(
      GetClearedHunkMemory(sizeof(itemconfig_t) + static_cast<size_t>(max) * sizeof(iteminfo_t)));
  ic->iteminfo = reinterpret_cast<iteminfo_t *>(ic + 1);
  const int ok = ReadItemDefinitions(source, ic, max);
  FreeSource(source);
  if (!ok) {
    FreeMemory(ic);  // a hunk block: reclaimed only with the hunk
    return nullptr;
  }
  if (!ic->numiteminfo) botimport.Print(BOTPRINT_WARNING, "no item info loaded\n");
  botimport.Print(BOTPRINT_MESSAGE, "loaded %s\n", filename);
  return ic;
}

int ItemAvailableInGameType(const levelitem_t *li) {
  // Type 2 tests the notsingle flag, types above 2 notteam, and the rest, such as 0 and 1,
  // notfree.
  if (g_gametype == 2) return !(li->flags & ITEMFLAG_NOTSINGLE);
  if (g_gametype > 2) return !(li->flags & ITEMFLAG_NOTTEAM);
  return !(li->flags & ITEMFLAG_NOTFREE);
}

levelitem_t *BotLevelItemFromNumber(int number) {
  for (levelitem_t *li = levelitems; li; li = li->next) {
    if (li->number == number) return li;
  }
  return nullptr;
}

float BotItemAvoidTime(const iteminfo_t *ii) {
  // A respawn time of 0 gives 30, 5 is raised to 10, and 25 stays 25.
  float avoidtime = ii->respawntime;
  if (!avoidtime) avoidtime = 30;
  return avoidtime < 10 ? 10 : avoidtime;
}

void BotFreeLevelItems(void) {
  if (levelitemheap) FreeMemory(levelitemheap);
  levelitemheap = nullptr;
  freelevelitems = nullptr;
  levelitems = nullptr;
  numlevelitems = 0;
  FreeInfoEntities();
}

void BotInitLevelItems(void) {
  // Spots and pool are renewed before the test below, so nothing of the previous map remains even
  // when there is no configuration or no loaded world.
  BotInitInfoEntities();
  InitLevelItemHeap();
  if (!itemconfig || !AAS_Loaded()) return;
  const itemconfig_t *ic = itemconfig;
  for (int i = 0; i < ic->numiteminfo; i++) {
    // BotUpdateEntityItems skips entities with model index 0, so an item of this kind could not be
    // linked to its entity.
    if (!ic->iteminfo[i].modelindex) Log_Write("item %s has modelindex 0", ic->iteminfo[i].classname);
  }
  for (int ent = AAS_NextBSPEntity(0); ent; ent = AAS_NextBSPEntity(ent)) {
    char classname[128];
    if (!AAS_ValueForBSPEpairKey(ent, "classname", classname, sizeof(classname))) continue;
    int spawnflags = 0;
    AAS_IntForBSPEpairKey(ent, "spawnflags", &spawnflags);
    int i = 0;
    while (i < ic->numiteminfo && strcmp(classname, ic->iteminfo[i].classname)) i++;
    // Every map entity with a class comes through here, so those that are no items at all are
    // logged and skipped too.
    if (i >= ic->numiteminfo) {
      Log_Write("entity %s unknown item\r\n", classname);
      continue;
    }
    const iteminfo_t *ii = &ic->iteminfo[i];
    vec3_t origin;
    if (!AAS_VectorForBSPEpairKey(ent, "origin", origin)) {
      botimport.Print(BOTPRINT_ERROR, "item %s without origin\n", classname);
      continue;
    }
    int jumppadarea = 0;
    const bool suspended = spawnflags & 1;
    // A suspended item outside water has its box swept 32 units down. Ground 20 units below stops
    // the sweep, and the item is handled like the others; a sweep that hits nothing means it hangs
    // in the air.
    if (suspended && !(AAS_PointContents(origin) & CONTENTFLAG_WATER)) {
      vec3_t end;
      VectorCopy(origin, end);
      end[2] -= 32;
      const bsp_trace_t trace =
          AAS_Trace(origin, ii->mins, ii->maxs, end, -1, CONTENTFLAG_SOLID | CONTENTFLAG_PLAYERCLIP);
      if (trace.fraction >= 1) {
        // Floating in the air: only a jump pad's flight reaches it.
        jumppadarea = AAS_BestReachableFromJumpPadArea(origin, ii->mins, ii->maxs);
        Log_Write("item %s reachable from jumppad area %d\r\n", ii->classname, jumppadarea);
        // Left out before anything is allocated, so no pool entry and no goal number is used up.
        if (!jumppadarea) continue;
      }
    }
    levelitem_t *li = AllocLevelItem();
    // The items placed so far stay in the list; the remaining entities are not read.
    if (!li) return;
    // Map items are numbered from 1. The final count is also the base for the numbers of dropped
    // items, so it must not change while any of those exist.
    li->number = ++numlevelitems;
    static const struct {
      const char *key;
      int flag;
    } kFlagKeys[] = {{"notfree", ITEMFLAG_NOTFREE},
                     {"notteam", ITEMFLAG_NOTTEAM},
                     {"notsingle", ITEMFLAG_NOTSINGLE},
                     {"notbot", ITEMFLAG_NOTBOT}};
    for (const auto &k : kFlagKeys) {
      int value = 0;
      // The key must be there with a value other than 0: a notteam of 0 sets nothing.
      if (AAS_IntForBSPEpairKey(ent, k.key, &value) && value) li->flags |= k.flag;
    }
    if (!strcmp(classname, "item_botroam")) {
      li->flags |= ITEMFLAG_ROAM;
      // The goal choice multiplies by this weight, so a roam point left at 0 is not chosen.
      AAS_FloatForBSPEpairKey(ent, "weight", &li->weight);
    }
    // This moves origin down to the floor, so it has to come before the copy into li. On failure a
    // message is printed and the item is added all the same.
    if (!suspended && !AAS_DropToFloor(origin, ii->mins, ii->maxs)) {
      botimport.Print(BOTPRINT_MESSAGE, "%s in solid at (%1.1f %1.1f %1.1f)\n", classname, origin[0], origin[1],
                      origin[2]);
    }
    li->iteminfo = i;
    VectorCopy(origin, li->origin);
    // A floating item is its own goal point, paired with the area found above. Other items get
    // both area and point from AAS_BestReachableArea.
    if (jumppadarea) {
      li->goalareanum = jumppadarea;
      VectorCopy(origin, li->goalorigin);
    } else {
      li->goalareanum = AAS_BestReachableArea(origin, ii->mins, ii->maxs, li->goalorigin);
      // The item is kept with area 0, which the goal choice skips. While listed it can still be
      // linked to its entity, which would otherwise be taken for a dropped item, and a later move
      // can give it an area.
      if (!li->goalareanum) {
        botimport.Print(BOTPRINT_MESSAGE, "%s not reachable for bots at (%1.1f %1.1f %1.1f)\n", classname, origin[0],
                        origin[1], origin[2]);
      }
    }
    AddLevelItemToList(li);
  }
  botimport.Print(BOTPRINT_MESSAGE, "found %d level items\n", numlevelitems);
}

void BotUpdateEntityItems(void) {
  const float now = AAS_Time();
  for (levelitem_t *li = levelitems, *next; li; li = next) {
    // Read first, because FreeLevelItem reuses the next pointer for the free list.
    next = li->next;
    // Map items have timeout 0 and do not expire. A dropped item whose entity still lies there is
    // removed here but can be added again further down, with the same number and a new timeout.
    if (li->timeout && li->timeout < now) {
      RemoveLevelItemFromList(li);
      FreeLevelItem(li);
    }
  }
  if (!itemconfig) return;
  const itemconfig_t *ic = itemconfig;
  for (int ent = AAS_NextEntity(0); ent; ent = AAS_NextEntity(ent)) {
    if (AAS_EntityType(ent) != kEntityTypeItem) continue;
    const int modelindex = AAS_EntityModelindex(ent);
    if (!modelindex) continue;
    aas_entityinfo_t entinfo;
    AAS_EntityInfo(ent, &entinfo);
    if (!SameVector(entinfo.origin, entinfo.lastVisOrigin)) continue;  // still moving
    levelitem_t *li = levelitems;
    while (li && li->entitynum != ent) li = li->next;
    if (li) {
      // An entity already linked only has its place brought up to date. One re-used for an item
      // with the same model is taken for the same item.
      if (ItemInfo(li)->modelindex == modelindex) {
        MoveLevelItem(li, entinfo.origin);
        continue;
      }
      // The entity was re-used for another item.
      RemoveLevelItemFromList(li);
      FreeLevelItem(li);
    }
    // Looks for a listed item with no entity, allowed in this game type and with the same model.
    // The first one nearer than 30 units is taken, not the nearest: 29 matches, 30 does not. li
    // ends up null when none fits.
    for (li = levelitems; li; li = li->next) {
      if (li->entitynum || !ItemAvailableInGameType(li) || ItemInfo(li)->modelindex != modelindex) continue;
      vec3_t d;
      VectorSubtract(li->origin, entinfo.origin, d);
      if (VectorLength(d) < kLinkDistance) break;
    }
    if (li) {
      li->entitynum = ent;
      MoveLevelItem(li, entinfo.origin);
      continue;
    }
    // Not one of the map's: a dropped item.
    int i = 0;
    while (i < ic->numiteminfo && ic->iteminfo[i].modelindex != modelindex) i++;
    if (i >= ic->numiteminfo) continue;
    li = AllocLevelItem();
    // The loop goes on without a free item, so that entities already linked still get their moves.
    if (!li) continue;
    const iteminfo_t *ii = &ic->iteminfo[i];
    li->entitynum = ent;
    // Starts beyond the map's numbers: with 40 map items, entity 75 becomes goal 115. The number
    // depends only on the entity, so it stays the same when the item expires and is added again.
    li->number = numlevelitems + ent;
    li->iteminfo = i;
    VectorCopy(entinfo.origin, li->origin);
    li->goalareanum = AAS_BestReachableArea(li->origin, ii->mins, ii->maxs, li->goalorigin);
    // The item was not yet added to the list, so it goes straight back to the pool without being
    // removed first.
    if (AAS_AreaJumpPad(li->goalareanum)) {
      FreeLevelItem(li);  // an item dropped onto a jump pad is never a goal
      continue;
    }
    li->timeout = now + kDroppedItemLife;
    AddLevelItemToList(li);
  }
}

// ---------------------------------------------------------------------------------------------
// Goals by name

void BotGoalName(int number, char *name, int size) {
  if (!itemconfig || !name || size < 1) return;
  const levelitem_t *li = BotLevelItemFromNumber(number);
  // A number without a level item gives an empty name.
  X_strncpyz(name, li ? ItemInfo(li)->name : "", size);
}

int BotGetLevelItemGoal(int index, const char *name, bot_goal_t *goal) {
  if (!itemconfig || !name || !goal) return -1;
  const levelitem_t *li = levelitems;
  // index is a goal number, not a position; a negative one starts at the head. With items 3, 2, 1
  // all matching, -1 gives 3, 3 gives 2, 2 gives 1 and 1 gives -1. If the item of that number has
  // left the list meanwhile, the walk ends with -1.
  if (index >= 0) {
    li = BotLevelItemFromNumber(index);
    if (!li) return -1;
    li = li->next;
  }
  for (; li; li = li->next) {
    if (!ItemAvailableInGameType(li) || (li->flags & ITEMFLAG_NOTBOT)) continue;
    // Compares the configuration's name, not the class name, and ignores case.
    if (X_stricmp(ItemInfo(li)->name, name)) continue;
    const int iteminfo = goal->iteminfo;  // not written
    FillItemGoal(li, goal);
    goal->iteminfo = iteminfo;
    return li->number;
  }
  return -1;
}

namespace {

void FillSpotGoal(const vec3_t origin, int areanum, bot_goal_t *goal) {
  // Only place, area, box and entity are written; the goal's other fields keep what the caller had
  // in them. The box is 16 units wide on each axis.
  VectorCopy(origin, goal->origin);
  goal->areanum = areanum;
  VectorSet(goal->mins, -8, -8, -8);
  VectorSet(goal->maxs, 8, 8, 8);
  goal->entitynum = 0;
}

}  // namespace

int BotGetMapLocationGoal(const char *name, bot_goal_t *goal) {
  if (!name || !goal) return 0;
  // The list runs from the last location read to the first, so of several with the same name the
  // last one in the map is found.
  for (const maplocation_t *ml = maplocations; ml; ml = ml->next) {
    if (!X_stricmp(ml->name, name)) {
      FillSpotGoal(ml->origin, ml->areanum, goal);
      return 1;
    }
  }
  return 0;
}

int BotGetNextCampSpotGoal(int num, bot_goal_t *goal) {
  if (!goal) return 0;
  // num counts the spots already given. With three spots, 0, 1 and 2 return 1, 2 and 3, and
  // passing 3 returns 0, which ends the walk. A negative num starts over.
  if (num < 0) num = 0;
  const campspot_t *cs = campspots;
  for (int i = 0; cs && i < num; i++) cs = cs->next;
  if (!cs) return 0;
  FillSpotGoal(cs->origin, cs->areanum, goal);
  return num + 1;
}

