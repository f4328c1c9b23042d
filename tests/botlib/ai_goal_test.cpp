// Items, level items, map spots, goal states and goal choice on box worlds with an item
// configuration and item weights of the tests' own, item entities fed as entity updates.
#include "botlib/ai_goal.h"

#include <cstring>
#include <string>
#include <vector>

#include "botlib/aas_main.h"
#include "botlib/ai_weight.h"
#include "botlib/bl_libvar.h"
#include "tests/botlib/ai_world_env.h"

namespace bltest {
namespace {

using fixtures::aas::World;

// The equal weights leave the travel time to decide between items.
const char *const kWeights =
    "weight \"item_armor\" return 50;\n"
    "weight \"item_health\" return 50;\n"
    "weight \"item_mega\" return 50;\n";

// A test loads a small row of areas with item entities in its entity text, lays moving entities to
// rest as items and then asks the goal functions through the export table. The weights file is
// written in SetUp because State loads it.
class Goals : public AIWorldTest {
 protected:
  void SetUp() override {
    AIWorldTest::SetUp();
    putFile("botfiles/item_weights.c", kWeights);
  }
  // A goal state for client 0 with the item weights.
  int State() {
    const int gs = be->BotAllocGoalState(0);
    EXPECT_EQ(be->BotLoadItemWeights(gs, "item_weights.c"), BOTRESULT_OK);
    return gs;
  }
  // Gives the number of the goal on top, or 0 for an empty stack. Item numbers start at 1, so 0
  // cannot be mistaken for an item.
  int Top(int gs) {
    bot_goal_t goal;
    memset(&goal, 0, sizeof(goal));
    return be->BotGetTopGoal(gs, &goal) ? goal.number : 0;
  }
  // A result of 1 means that an item was chosen. The item is then avoided for a time, so the same
  // call made again moves on to another one.
  int LTG(int gs, fixtures::Vec3 origin) {
    const vec3_t o = {origin[0], origin[1], origin[2]};
    return be->BotChooseLTGItem(gs, o, inventory.data(), TRAVELFLAG_DEFAULT);
  }
  std::vector<int> inventory = std::vector<int>(WEIGHT_INVENTORY_SIZE, 0);
};

// Areas 64 wide along x (y 0..64); an item entity's text at the middle of area n, floating 16
// above the floor (dropped to 8 at load).
World Row(int n) { return fixtures::aas::Grid(n, 1, 64); }
// Areas count from 1: the middle of area 1 is at x = 32, that of area 4 at 224. Callers pass z = 8
// for an item that already rests on the floor.
fixtures::Vec3 InArea(int n, float z = 16) { return {n * 64.0f - 32, 32, z}; }

TEST_F(Goals, TheItemConfigurationFileAndItsLimits) {
  // Three items against a limit of 2: the load fails as a whole and does not give back the first
  // two.
  LibVarSet("max_iteminfo", "2");
  putFile("botfiles/three.c", kItemsFile);
  EXPECT_EQ(LoadItemConfig("three.c"), nullptr);
  EXPECT_EQ(countPrints("more than 2 item info defined"), 1);
  LibVarSet("max_iteminfo", "256");
  std::string many;
  // One item more than the limit set above.
  for (int i = 0; i < 257; i++) many += "iteminfo \"i" + std::to_string(i) + "\" { modelindex 1 }\n";
  putFile("botfiles/many.c", many);
  EXPECT_EQ(LoadItemConfig("many.c"), nullptr);
  EXPECT_EQ(countPrints("more than 256 item info defined"), 1);
  putFile("botfiles/bad.c", "weaponinfo \"x\" { }\n");
  EXPECT_EQ(LoadItemConfig("bad.c"), nullptr);
  EXPECT_EQ(countPrints("unknown definition weaponinfo"), 1);
  putFile("botfiles/noname.c", "iteminfo { }\n");
  EXPECT_EQ(LoadItemConfig("noname.c"), nullptr);
  const itemconfig_t *ic = LoadItemConfig("three.c");
  ASSERT_NE(ic, nullptr);
  ASSERT_EQ(ic->numiteminfo, 3);
  EXPECT_STREQ(ic->iteminfo[2].classname, "item_mega");
  EXPECT_STREQ(ic->iteminfo[2].name, "Mega");
  // Items are numbered from 0 in the order of the file, so the third has number 2.
  EXPECT_EQ(ic->iteminfo[2].number, 2);
  EXPECT_EQ(ic->iteminfo[2].respawntime, 25);
  EXPECT_EQ(ic->iteminfo[1].maxs[2], 8);
  EXPECT_EQ(countPrints("1:loaded three.c\n"), 1);
  // A negative limit is reported and the library variable itself is set to 256, after which the
  // same file loads.
  LibVarSet("max_iteminfo", "-3");
  clearPrints();
  ASSERT_NE(LoadItemConfig("three.c"), nullptr);
  EXPECT_EQ(countPrints("3:max_iteminfo = -3\n"), 1);
  EXPECT_STREQ(LibVarGetString("max_iteminfo"), "256");
  EXPECT_EQ(LoadItemConfig("missing.c"), nullptr);
  EXPECT_EQ(countPrints("3:counldn't load missing.c\n"), 1);
}

TEST_F(Goals, SetUpFailsWithoutTheItemConfiguration) {
  LibVarSet("itemconfig", "none.c");
  EXPECT_EQ(be->Export_BotLibSetup(), BOTRESULT_ITEM_CONFIG_FAILED);
  EXPECT_EQ(countPrints("4:couldn't load item config\n"), 1);
}

TEST_F(Goals, CampSpotsAndMapLocations) {
  // The second camp spot lies below the floor, in solid. It is dropped with a message, so two
  // spots remain to be listed.
  Load(Row(2), "{\n\"classname\" \"info_camp\"\n\"origin\" \"32 32 8\"\n\"message\" \"first\"\n}\n"
               "{\n\"classname\" \"info_camp\"\n\"origin\" \"32 32 -500\"\n}\n"
               "{\n\"classname\" \"info_camp\"\n\"origin\" \"96 32 8\"\n\"message\" \"second\"\n}\n"
               "{\n\"classname\" \"target_location\"\n\"origin\" \"96 32 20\"\n\"message\" \"Hall\"\n}\n");
  be->BotInitLevelItems();
  EXPECT_EQ(countPrints("1:camp spot at 32.0 32.0 -500.0 in solid\n"), 1);
  bot_goal_t goal;
  memset(&goal, 0, sizeof(goal));
  // The return value is the number to pass for the next spot, and 0 ends the list. A negative
  // number starts at the front: -5 gives the first spot and returns 1, passing 1 gives the second
  // and returns 2, and passing 2 returns 0.
  EXPECT_EQ(be->BotGetNextCampSpotGoal(-5, &goal), 1);
  EXPECT_EQ(goal.origin[0], 96) << "newest first";
  EXPECT_EQ(goal.areanum, 2);
  EXPECT_EQ(goal.maxs[2], 8);
  EXPECT_EQ(be->BotGetNextCampSpotGoal(1, &goal), 2);
  EXPECT_EQ(goal.origin[0], 32);
  EXPECT_EQ(be->BotGetNextCampSpotGoal(2, &goal), 0) << "one camp spot fewer";
  // Location names are compared without case. The height of 20 in the entity text is kept; the
  // spot is not dropped to the floor.
  EXPECT_EQ(be->BotGetMapLocationGoal("hall", &goal), 1);
  EXPECT_EQ(goal.origin[2], 20);
  EXPECT_EQ(goal.mins[0], -8);
  EXPECT_EQ(be->BotGetMapLocationGoal("Kitchen", &goal), 0);
}

// Armor in area 1, health in area 2, armor in area 3 (numbers 1, 2, 3).
std::string ThreeItems() {
  // item_unknown has no entry in the item configuration, so it makes no level item and takes no
  // number.
  return ItemEntity("item_armor", InArea(1)) + ItemEntity("item_health", InArea(2)) +
         ItemEntity("item_armor", InArea(3)) + ItemEntity("item_unknown", InArea(4));
}

TEST_F(Goals, LevelItemsByName) {
  Load(Row(4), ThreeItems());
  bot_goal_t goal;
  memset(&goal, 0, sizeof(goal));
  goal.iteminfo = 77;
  // Items read later stand further forward, so number 3 comes before number 1. Passing -1 starts
  // at the front, and passing a goal number goes on behind that item. The result is -1 at the end
  // of the list and also for a number that is not in it.
  EXPECT_EQ(be->BotGetLevelItemGoal(-1, "ARMOR", &goal), 3) << "the front of the list";
  EXPECT_EQ(goal.areanum, 3);
  EXPECT_EQ(goal.origin[0], 160);
  EXPECT_EQ(goal.flags, GOALFLAG_ITEM);
  EXPECT_EQ(goal.iteminfo, 77) << "not written";
  EXPECT_EQ(be->BotGetLevelItemGoal(3, "Armor", &goal), 1);
  EXPECT_EQ(be->BotGetLevelItemGoal(1, "Armor", &goal), -1);
  EXPECT_EQ(be->BotGetLevelItemGoal(9, "Armor", &goal), -1);
  char name[8];
  memset(name, 'x', sizeof(name));
  be->BotGoalName(2, name, 0);
  EXPECT_EQ(name[0], 'x') << "a size below 1 writes nothing";
  // Four bytes hold three letters and the terminating null.
  be->BotGoalName(2, name, 4);
  EXPECT_STREQ(name, "Hea");
  // A number that no item has gives an empty name, so text left in the buffer cannot pass for a
  // result.
  be->BotGoalName(42, name, sizeof(name));
  EXPECT_STREQ(name, "");
}

TEST_F(Goals, TheLevelItemPoolHasItsLimit) {
  LibVarSet("max_levelitems", "2");
  Load(Row(4));
  setEntityText("{\n\"classname\" \"worldspawn\"\n}\n" + ThreeItems());
  be->Export_BotLibLoadMap("world");
  // Armor 1 and health 2 use up the pool, so the second armor finds no room. Loading stops with
  // the two items kept, and the line that counts the items found is not printed.
  EXPECT_EQ(countPrints("4:out of level items\n"), 1);
  EXPECT_EQ(countPrints("found"), 0) << "the load ends there";
  bot_goal_t goal;
  EXPECT_EQ(be->BotGetLevelItemGoal(-1, "Health", &goal), 2);
  EXPECT_EQ(be->BotGetLevelItemGoal(-1, "Armor", &goal), 1);
  EXPECT_EQ(be->BotGetLevelItemGoal(1, "Armor", &goal), -1) << "two kept";

  LibVarSet("max_levelitems", "-5");  // a negative size takes the default
  clearPrints();
  be->Export_BotLibLoadMap("world");
  EXPECT_EQ(countPrints("1:found 3 level items\n"), 1);
  EXPECT_EQ(countPrints("out of level items"), 0);
}

TEST_F(Goals, ItemEntitiesLinkOrBecomeDroppedItems) {
  Load(Row(4), ItemEntity("item_armor", InArea(1)));
  bot_goal_t goal;
  // Near enough to the level item of the same kind, the entity is linked to it: the goal then
  // carries entity number 10, and no second armor enters the list.
  RestItem(10, 1, {32, 52, 8});  // 20 units from the level item
  ASSERT_EQ(be->BotGetLevelItemGoal(-1, "Armor", &goal), 1);
  EXPECT_EQ(goal.entitynum, 10);
  EXPECT_EQ(be->BotGetLevelItemGoal(1, "Armor", &goal), -1) << "no dropped item";

  RestItem(11, 1, {224, 32, 8});  // far from any: a dropped item
  // A dropped item's number is the count of level items from the map plus its entity number, here
  // 12, so it cannot collide with a map item.
  ASSERT_EQ(be->BotGetLevelItemGoal(-1, "Armor", &goal), 1 + 11);
  EXPECT_EQ(goal.flags, GOALFLAG_ITEM | GOALFLAG_DROPPED);
  EXPECT_EQ(goal.areanum, 4);

  RestItem(11, 2, {224, 32, 8});  // the entity re-used for health
  EXPECT_EQ(be->BotGetLevelItemGoal(-1, "Armor", &goal), 1);
  EXPECT_EQ(be->BotGetLevelItemGoal(1, "Armor", &goal), -1) << "the dropped armor went at once";
  EXPECT_EQ(be->BotGetLevelItemGoal(-1, "Health", &goal), 12);

  // Frame moves the clock and BotUpdateEntityItems then acts on it, so both are needed at each
  // step. At 29.1 seconds the item is still there; at 30.6 its 30 seconds are over.
  ASSERT_EQ(Frame(0.1f + 29), BOTRESULT_OK);
  be->BotUpdateEntityItems();
  EXPECT_EQ(be->BotGetLevelItemGoal(-1, "Health", &goal), 12);
  ASSERT_EQ(Frame(0.1f + 30.5f), BOTRESULT_OK);
  be->BotUpdateEntityItems();
  EXPECT_EQ(be->BotGetLevelItemGoal(-1, "Health", &goal), -1) << "forgotten 30 seconds after it came to rest";
}

TEST_F(Goals, TheStackHoldsSevenGoals) {
  Load(Row(2));
  const int gs = State();
  bot_goal_t goal;
  memset(&goal, 0, sizeof(goal));
  // The eighth push is refused with a message and leaves the stack as it was, with 7 on top and 6
  // below it.
  for (int i = 1; i <= 8; i++) {
    goal.number = i;
    be->BotPushGoal(gs, &goal);
  }
  EXPECT_EQ(countPrints("3:goal heap overflow\n"), 1);
  EXPECT_EQ(Top(gs), 7);
  bot_goal_t second;
  ASSERT_EQ(be->BotGetSecondGoal(gs, &second), 1);
  EXPECT_EQ(second.number, 6);
  be->BotEmptyGoalStack(gs);
  // The goal still has number 8 from the loop. It stands alone, so there is no second goal and the
  // caller's record must keep its 0x5A bytes.
  be->BotPushGoal(gs, &goal);
  memset(&second, 0x5A, sizeof(second));
  EXPECT_EQ(be->BotGetSecondGoal(gs, &second), 0);
  EXPECT_EQ(second.number, 0x5A5A5A5A) << "left as it is";
  be->BotPopGoal(gs);
  EXPECT_EQ(be->BotGetTopGoal(gs, &second), 0);
  be->BotFreeGoalState(gs);
  // A freed handle and one outside the table are reported differently: this one as invalid, 65
  // further down as out of range.
  be->BotFreeGoalState(gs);
  EXPECT_EQ(countPrints("4:invalid goal state handle " + std::to_string(gs) + "\n"), 1);
  be->BotPopGoal(65);
  EXPECT_EQ(countPrints("4:goal state handle 65 out of range\n"), 1);
}

TEST_F(Goals, ChosenItemsAreAvoidedUntilTheyCanHaveRespawned) {
  // The level items get the numbers 1, 2 and 3 in this order. Entity 12 is too far from the armor
  // in area 2 to be linked, so it becomes dropped item 3 + 12 = 15.
  Load(Row(4), ItemEntity("item_armor", InArea(2)) + ItemEntity("item_health", InArea(3)) +
                   ItemEntity("item_mega", InArea(4)));
  RestItem(10, 1, InArea(2, 8));
  RestItem(11, 2, InArea(3, 8));
  RestItem(12, 1, {32, 32, 8});  // a dropped armor in the bot's own area
  const int gs = State();
  const float now = AAS_Time();
  struct {
    int number;
    float seconds;
  } want[] = {{3 + 12, 10}, {1, 10}, {2, 30}};  // dropped, respawn 5, respawn 0
  // With equal weights the nearest item wins: area 1, then 2, then 3. Each choice makes its item
  // avoided, which is why the same call from the same place gives another item next time.
  for (const auto &w : want) {
    ASSERT_EQ(LTG(gs, {32, 32, 1}), 1);
    EXPECT_EQ(Top(gs), w.number);
    EXPECT_FLOAT_EQ(be->BotAvoidGoalTime(gs, w.number), w.seconds) << w.number;
  }
  EXPECT_EQ(LTG(gs, {32, 32, 1}), 0) << "everything avoided; the mega's entity was never seen";
  // A negative time asks for the item's own respawn time, where any other value is taken as
  // seconds.
  be->BotSetAvoidGoalTime(gs, 3, -1);
  EXPECT_FLOAT_EQ(be->BotAvoidGoalTime(gs, 3), 25) << "the mega's respawn time";
  be->BotRemoveFromAvoidGoals(gs, 1);
  EXPECT_EQ(be->BotAvoidGoalTime(gs, 1), 0);
  // BotAvoidGoalTime gives the seconds left, and 0 once they have run out. After 10.5 seconds the
  // dropped item's 10 are over, while the health has 19.5 of its 30 left.
  ASSERT_EQ(Frame(now + 10.5f), BOTRESULT_OK);
  EXPECT_EQ(be->BotAvoidGoalTime(gs, 3 + 12), 0);
  EXPECT_FLOAT_EQ(be->BotAvoidGoalTime(gs, 2), 30 - 10.5f);
}

TEST_F(Goals, AnAvoidedItemIsChosenWhenTheWayOutlastsItsAvoidTime) {
  World w = fixtures::aas::Grid(12, 1, 64);
  Load(w, ItemEntity("item_armor", InArea(2)) + ItemEntity("item_armor", InArea(12)));
  RestItem(10, 1, InArea(2, 8));
  RestItem(11, 1, InArea(12, 8));
  const vec3_t origin = {32, 32, 1};
  const int tnear = be->AAS_AreaTravelTimeToGoalArea(1, origin, 2, TRAVELFLAG_DEFAULT);
  const int tfar = be->AAS_AreaTravelTimeToGoalArea(1, origin, 12, TRAVELFLAG_DEFAULT);
  // An avoided item may be chosen again when its avoid time ends before the bot would arrive,
  // counted as the travel time times 0.009. For 2 seconds the border lies at about 222. The near
  // item must be below it and the far one above, or the choice would prove nothing.
  ASSERT_LT(tnear * 0.009f, 2);  // reached before 2 seconds have passed
  ASSERT_GT(tfar * 0.009f, 2);
  const int gs = State();
  be->BotSetAvoidGoalTime(gs, 1, 2);
  be->BotSetAvoidGoalTime(gs, 2, 2);
  ASSERT_EQ(LTG(gs, {32, 32, 1}), 1);
  EXPECT_EQ(Top(gs), 2) << "the far one, though the near one scores higher";
}

TEST_F(Goals, EqualScoresKeepTheFrontOfTheList) {
  Load(fixtures::aas::Grid(3, 1, 64), ItemEntity("item_armor", InArea(1)) + ItemEntity("item_armor", InArea(3)));
  RestItem(10, 1, InArea(1, 8));
  RestItem(11, 1, InArea(3, 8));
  const vec3_t origin = {96, 32, 1};
  // The scores are equal only if the travel times are, so that is checked first. Number 2, read
  // last, stands at the front of the list and keeps its place because an equal score does not
  // replace it.
  ASSERT_EQ(be->AAS_AreaTravelTimeToGoalArea(2, origin, 1, TRAVELFLAG_DEFAULT),
            be->AAS_AreaTravelTimeToGoalArea(2, origin, 3, TRAVELFLAG_DEFAULT));
  const int gs = State();
  ASSERT_EQ(LTG(gs, {96, 32, 1}), 1);
  EXPECT_EQ(Top(gs), 2);

  // A full stack: the choice still reports it chose, and the item is still avoided.
  be->BotResetGoalState(gs);
  bot_goal_t goal;
  memset(&goal, 0, sizeof(goal));
  // Seven goals with number 0 fill the stack, so the 0 from Top below shows that item 2 was not
  // pushed.
  for (int i = 0; i < 7; i++) be->BotPushGoal(gs, &goal);
  EXPECT_EQ(LTG(gs, {96, 32, 1}), 1);
  EXPECT_EQ(countPrints("3:goal heap overflow\n"), 1);
  EXPECT_EQ(Top(gs), 0);
  EXPECT_GT(be->BotAvoidGoalTime(gs, 2), 0);
}

TEST_F(Goals, NearbyItems) {
  // The armor, number 1, lies in area 2, where the bot stands; the health, number 2, is one area
  // behind it.
  Load(Row(4), ItemEntity("item_armor", InArea(2)) + ItemEntity("item_health", InArea(1)));
  RestItem(10, 1, InArea(2, 8));
  RestItem(11, 2, InArea(1, 8));
  const int gs = State();
  const vec3_t origin = {96, 32, 1};
  // With a time limit of 0 nothing is near enough, not even the armor in the bot's own area.
  EXPECT_EQ(be->BotChooseNBGItem(gs, origin, inventory.data(), TRAVELFLAG_DEFAULT, nullptr, 0), 0);
  // Toward a long-term goal in area 4 the health behind the bot is a detour; the armor is not.
  bot_goal_t ltg;
  memset(&ltg, 0, sizeof(ltg));
  ltg.areanum = 4;
  VectorSet(ltg.origin, 224, 32, 8);
  EXPECT_EQ(be->BotChooseNBGItem(gs, origin, inventory.data(), TRAVELFLAG_DEFAULT, &ltg, 10000), 1);
  EXPECT_EQ(Top(gs), 1);
  // The armor is avoided after the choice above and the health is a detour, so nothing is left.
  // Without a long-term goal there is no detour to weigh, and the next call takes the health.
  EXPECT_EQ(be->BotChooseNBGItem(gs, origin, inventory.data(), TRAVELFLAG_DEFAULT, &ltg, 10000), 0);
  EXPECT_EQ(be->BotChooseNBGItem(gs, origin, inventory.data(), TRAVELFLAG_DEFAULT, nullptr, 10000), 1);
  EXPECT_EQ(Top(gs), 2);
  // A long-term goal area from the module outside the world has no route: only items that add
  // no detour (none can be measured) are taken.
  ltg.areanum = 1 << 20;
  // Both items are avoided by now; without this reset the call below would have nothing to choose.
  be->BotResetAvoidGoals(gs);
  EXPECT_EQ(be->BotChooseNBGItem(gs, origin, inventory.data(), TRAVELFLAG_DEFAULT, &ltg, 10000), 1);
  EXPECT_EQ(Top(gs), 1);
}

TEST_F(Goals, TouchingHoldsOnTheGrownBoxBoundary) {
  Load(Row(2));
  bot_goal_t goal;
  memset(&goal, 0, sizeof(goal));
  VectorSet(goal.origin, 100, 100, 100);
  VectorSet(goal.mins, -8, -8, -8);
  VectorSet(goal.maxs, 8, 8, 8);
  // The goal's box spans 92 to 108 on each axis. It grows by 15 sideways, so x touches from 77 to
  // 123, by 32 downward to 60 and by 24 upward to 132. The boundary itself still touches, and 0.01
  // beyond it does not.
  struct {
    float x, z;
    int want;
  } cases[] = {{123, 100, 1}, {123.01f, 100, 0}, {77, 100, 1}, {76.99f, 100, 0},
               {100, 60, 1},  {100, 59.99f, 0},  {100, 132, 1}, {100, 132.01f, 0}};
  for (const auto &c : cases) {
    const vec3_t origin = {c.x, 100, c.z};
    EXPECT_EQ(be->BotTouchingGoal(origin, &goal), c.want) << c.x << " " << c.z;
  }
}

TEST_F(Goals, ItemWeights) {
  Load(Row(2));
  const int gs = be->BotAllocGoalState(3);
  EXPECT_EQ(be->BotLoadItemWeights(gs, "missing.c"), BOTRESULT_ITEM_WEIGHTS_FAILED);
  EXPECT_EQ(countPrints("4:couldn't load weights\n"), 1);
  // The file gives no weight for the health or the mega, and the load accepts that.
  putFile("botfiles/partial.c", "weight \"item_armor\" return 5;\n");
  EXPECT_EQ(be->BotLoadItemWeights(gs, "partial.c"), BOTRESULT_OK);
  be->BotMutateGoalFuzzyLogic(gs, 1);
  // One state may serve as both parents. The child handle 99 is outside the table and is refused
  // with a single message.
  be->BotInterbreedGoalFuzzyLogic(gs, gs, 99);
  EXPECT_EQ(countPrints("goal state handle 99 out of range"), 1);
  // The state itself stays allocated without its weights, and a choice made with it returns 0.
  be->BotFreeItemWeights(gs);
  const vec3_t origin = {32, 32, 1};
  std::vector<int> inv(WEIGHT_INVENTORY_SIZE, 0);
  EXPECT_EQ(be->BotChooseLTGItem(gs, origin, inv.data(), TRAVELFLAG_DEFAULT), 0) << "no weights";
}

}  // namespace
}  // namespace bltest
