// Navigation entities: updates, relinking and the queries on them.
#include <gtest/gtest.h>

#include <cstring>

#include "botlib/aas_entity.h"
#include "botlib/aas_sample.h"
#include "tests/botlib/aas_env.h"

namespace bltest {
namespace {

using namespace fixtures::aas;

// Each test starts in the two-room world with one frame already run, sends updates through the
// export table and then reads aasworld directly to see what was stored and linked.
class AasEntity : public NavTest {
 protected:
  void SetUp() override {
    NavTest::SetUp();
    ASSERT_EQ(LoadWorld(TwoRooms()), BOTRESULT_OK);
    // Loading alone leaves the world uninitialised; this frame completes that, and its time is the
    // one the first updates are stamped with.
    Frame(0.1f);
  }
  // The memset leaves mins[2] at 0, so the box stands on its origin: Box(100, 100, 0) covers 92 to
  // 108 in x and y and 0 to 8 in z.
  static bot_entityupdate_t Box(float x, float y, float z) {
    bot_entityupdate_t u;
    memset(&u, 0, sizeof(u));
    u.solid = 2;
    u.origin[0] = x, u.origin[1] = y, u.origin[2] = z;
    u.mins[0] = u.mins[1] = -8;
    u.maxs[0] = u.maxs[1] = u.maxs[2] = 8;
    return u;
  }
  // The entity at the head of area 1's list: the one linked last.
  static int Newest() {
    // An empty list gives -1, which matches no entity number used here. Boxes compared through
    // this must touch area 1.
    aas_link_t *l = aasworld.arealinkedentities[1];
    return l ? l->entnum : -1;
  }
};

// Relinking moves an entity to the head of its areas' lists, which shows whether it happened.
TEST_F(AasEntity, RelinkOnlyWhenShapeOrPlaceChanges) {
  bot_entityupdate_t a = Box(100, 100, 0), b = Box(150, 150, 0);
  ASSERT_EQ(be->Export_BotLibUpdateEntity(10, &a), BOTRESULT_OK);
  ASSERT_EQ(be->Export_BotLibUpdateEntity(11, &b), BOTRESULT_OK);
  EXPECT_EQ(Newest(), 11);
  Frame(0.2f);
  // Entity 11 is sent before 10 this time, so if equal updates did relink, 10 would end at the
  // head and the check below would fail.
  ASSERT_EQ(be->Export_BotLibUpdateEntity(11, &b), BOTRESULT_OK);
  ASSERT_EQ(be->Export_BotLibUpdateEntity(10, &a), BOTRESULT_OK);
  EXPECT_EQ(Newest(), 11) << "an equal update does not relink";
  a.angles[1] = 90;
  ASSERT_EQ(be->Export_BotLibUpdateEntity(10, &a), BOTRESULT_OK);
  EXPECT_EQ(Newest(), 11) << "a box's angles do not relink";
  a.maxs[2] = 16;
  ASSERT_EQ(be->Export_BotLibUpdateEntity(10, &a), BOTRESULT_OK);
  EXPECT_EQ(Newest(), 10) << "a new box relinks";
  // Entity 10 holds the head after its box grew, so 11 can return there only by being relinked for
  // the one-unit move.
  b.origin[0] += 1;
  ASSERT_EQ(be->Export_BotLibUpdateEntity(11, &b), BOTRESULT_OK);
  EXPECT_EQ(Newest(), 11) << "a move relinks";
}

TEST_F(AasEntity, RotatingBrushModelRelinks) {
  // The model's bounds must be registered before the update that reads them: they replace the
  // 8-unit box that Box() filled in.
  setModelBox(3, {-16, -16, 0}, {16, 16, 8});
  bot_entityupdate_t mover = Box(100, 100, 0), other = Box(150, 150, 0);
  mover.solid = 3;
  mover.modelindex = 3;
  mover.type = 4;
  ASSERT_EQ(be->Export_BotLibUpdateEntity(20, &mover), BOTRESULT_OK);
  EXPECT_EQ(aasworld.entities[20].i.maxs[0], 16.0f);  // the box comes from the model
  ASSERT_EQ(be->Export_BotLibUpdateEntity(21, &other), BOTRESULT_OK);
  Frame(0.2f);
  // This equal update keeps 21 at the head, so the angle change that follows is the one thing that
  // can bring 20 forward, unlike for a plain box.
  ASSERT_EQ(be->Export_BotLibUpdateEntity(21, &other), BOTRESULT_OK);
  mover.angles[2] = 30;
  ASSERT_EQ(be->Export_BotLibUpdateEntity(20, &mover), BOTRESULT_OK);
  EXPECT_EQ(Newest(), 20);
  vec3_t origin;
  EXPECT_TRUE(AAS_OriginOfMoverWithModelNum(3, origin));
  EXPECT_EQ(origin[0], 100.0f);
  EXPECT_FALSE(AAS_OriginOfMoverWithModelNum(4, origin));
  bsp_entdata_t data;
  AAS_EntityBSPData(20, &data);
  // The model number is one less than the modelindex of 3, and the absolute bound is the origin
  // plus the model's bound: 100 + 16 = 116.
  EXPECT_EQ(data.modelnum, 2);
  EXPECT_EQ(data.absmaxs[0], 116.0f);
}

// An entity that stops being reported is dropped in two steps: the next frame marks it invalid but
// keeps its links, and the frame after that unlinks it.
TEST_F(AasEntity, UnreportedEntityIsInvalidThenUnlinked) {
  bot_entityupdate_t a = Box(100, 100, 0);
  ASSERT_EQ(be->Export_BotLibUpdateEntity(10, &a), BOTRESULT_OK);
  aas_entityinfo_t info;
  be->AAS_EntityInfo(10, &info);
  EXPECT_TRUE(info.valid);
  EXPECT_EQ(info.localTime, 0.1f);
  Frame(0.2f);  // not reported during this frame
  be->AAS_EntityInfo(10, &info);
  EXPECT_FALSE(info.valid);
  EXPECT_NE(aasworld.entities[10].areaLinks, nullptr);
  Frame(0.3f);
  EXPECT_EQ(aasworld.entities[10].areaLinks, nullptr);
  be->AAS_EntityInfo(10, &info);
  EXPECT_EQ(info.origin[0], 100.0f) << "the stored fields stay";
  EXPECT_EQ(info.number, 10);
}

TEST_F(AasEntity, GoneEntityUnlinksAtOnce) {
  bot_entityupdate_t a = Box(100, 100, 0);
  ASSERT_EQ(be->Export_BotLibUpdateEntity(10, &a), BOTRESULT_OK);
  // A null update takes the links away without waiting for a frame, yet leaves the valid flag and
  // the stored origin as they were.
  ASSERT_EQ(be->Export_BotLibUpdateEntity(10, nullptr), BOTRESULT_OK);
  EXPECT_EQ(aasworld.entities[10].areaLinks, nullptr);
  EXPECT_TRUE(aasworld.entities[10].i.valid);
  EXPECT_EQ(aasworld.entities[10].i.origin[0], 100.0f);
}

TEST_F(AasEntity, NearestEntity) {
  // The limit is on the x offset and not on the distance: 40 is refused, while 39 passes although
  // z is 100 off, giving sqrt(39² + 100²), about 107.3.
  bot_entityupdate_t near = Box(139, 100, 100), far = Box(140, 100, 0);
  near.modelindex = far.modelindex = 9;
  ASSERT_EQ(be->Export_BotLibUpdateEntity(30, &far), BOTRESULT_OK);
  const vec3_t point = {100, 100, 0};
  EXPECT_EQ(AAS_NearestEntity(point, 9), 0) << "40 units away in x is too far";
  ASSERT_EQ(be->Export_BotLibUpdateEntity(31, &near), BOTRESULT_OK);
  EXPECT_EQ(AAS_NearestEntity(point, 9), 31);  // about 107.3 away
  EXPECT_EQ(AAS_NearestEntity(point, 8), 0);
}

TEST_F(AasEntity, NextEntity) {
  bot_entityupdate_t a = Box(100, 100, 0);
  ASSERT_EQ(be->Export_BotLibUpdateEntity(12, &a), BOTRESULT_OK);
  ASSERT_EQ(be->Export_BotLibUpdateEntity(40, &a), BOTRESULT_OK);
  // The search starts after the given number, so a negative one starts at the beginning; 0 means
  // that no further entity was found.
  EXPECT_EQ(AAS_NextEntity(-7), 12);
  EXPECT_EQ(AAS_NextEntity(12), 40);
  EXPECT_EQ(AAS_NextEntity(40), 0);
}

TEST_F(AasEntity, QueriesOutOfRange) {
  clearPrints();
  aas_entityinfo_t info;
  // The filler makes sure that the zero seen in valid was written by the call and was not there
  // before.
  memset(&info, 0x5A, sizeof(info));
  be->AAS_EntityInfo(5000, &info);
  EXPECT_EQ(info.valid, 0);
  EXPECT_EQ(countPrints("AAS_EntityInfo: entnum 5000 out of range\n"), 1);
  vec3_t o = {1, 1, 1};
  AAS_EntityOrigin(-1, o);
  EXPECT_EQ(o[0], 0.0f);
  EXPECT_EQ(AAS_EntityModelindex(1024), 0);
  EXPECT_EQ(AAS_EntityType(1024), 0);
  EXPECT_EQ(AAS_EntityModelNum(-2), 0);
  // One message for each of the five calls: 5000, -1, 1024 twice and -2.
  EXPECT_EQ(countPrints("out of range"), 5);
  EXPECT_EQ(prints().back()[0], '4');
}

TEST_F(AasEntity, WorldEntityIsNeverLinked) {
  bot_entityupdate_t a = Box(100, 100, 0);
  // The same box links in area 1 under other numbers; under 1022 the update is stored and valid
  // but gets no links.
  ASSERT_EQ(be->Export_BotLibUpdateEntity(1022, &a), BOTRESULT_OK);
  EXPECT_EQ(aasworld.entities[1022].areaLinks, nullptr);
  EXPECT_TRUE(aasworld.entities[1022].i.valid);
}

// This uses NavTest itself, because the AasEntity fixture would already have loaded a map and run
// a frame.
TEST_F(NavTest, UpdatesBeforeAMapAndInfoBeforeInitialising) {
  EXPECT_EQ(be->Export_BotLibSetup(), BOTRESULT_OK);
  bot_entityupdate_t u;
  memset(&u, 0, sizeof(u));
  EXPECT_EQ(be->Export_BotLibUpdateEntity(3, &u), BOTRESULT_NO_AAS);
  EXPECT_EQ(countPrints("AAS_UpdateEntity: not loaded\n"), 1);
  aas_entityinfo_t info;
  memset(&info, 0x5A, sizeof(info));
  be->AAS_EntityInfo(3, &info);
  EXPECT_EQ(info.valid, 0);
  EXPECT_EQ(countPrints("AAS_EntityInfo: aasworld not initialized\n"), 1);
}

}  // namespace
}  // namespace bltest
