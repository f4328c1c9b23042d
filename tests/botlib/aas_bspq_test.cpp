// Map entities and their key queries, through the export slots the game module uses.
#include <gtest/gtest.h>

#include <string>

#include "botlib/aas_bspq.h"
#include "tests/botlib/aas_env.h"

namespace bltest {
namespace {

using namespace fixtures::aas;

using AasBspq = NavTest;

TEST_F(AasBspq, KeyQueries) {
  // The 126 spaces put the 7 at character 127 and the 8 at character 128, so a cut one character
  // later would read 78 instead of 7.
  std::string value200 = std::string(126, ' ') + "7" + "89" + std::string(71, '1');
  ASSERT_EQ(value200.size(), 200u);
  ASSERT_EQ(LoadWorld(TwoRooms(), "{\n\"classname\" \"worldspawn\"\n\"k\" \"first\"\n\"k\" \"second\"\n}\n"
                                  "{\n\"origin\" \"1.5 -2\"\n\"long\" \"" + value200 + "\"\n\"n\" \"-12\"\n}\n"),
            BOTRESULT_OK);
  char buf[64];
  // Entity 1 holds k twice, and the later pair wins.
  EXPECT_TRUE(be->AAS_ValueForBSPEpairKey(1, "k", buf, sizeof(buf)));
  EXPECT_STREQ(buf, "second");
  // Six bytes hold five characters and the terminator, so "worldspawn" is cut to "world" and the
  // query still succeeds.
  EXPECT_TRUE(be->AAS_ValueForBSPEpairKey(1, "classname", buf, 6));
  EXPECT_STREQ(buf, "world");
  EXPECT_FALSE(be->AAS_ValueForBSPEpairKey(1, "K", buf, sizeof(buf)));  // keys match case-sensitively
  // A failed lookup empties the buffer, so the text of the query before does not linger.
  EXPECT_STREQ(buf, "");
  // The nines show that all three components are written: the origin has two numbers, and the
  // third must come out as 0.
  vec3_t v = {9, 9, 9};
  EXPECT_TRUE(be->AAS_VectorForBSPEpairKey(2, "origin", v));
  EXPECT_EQ(v[0], 1.5f);
  EXPECT_EQ(v[1], -2.0f);
  EXPECT_EQ(v[2], 0.0f);
  float f = 5;
  int i = 5;
  EXPECT_TRUE(be->AAS_FloatForBSPEpairKey(2, "long", &f));
  EXPECT_EQ(f, 7.0f);  // from the first 127 characters
  EXPECT_TRUE(be->AAS_IntForBSPEpairKey(2, "long", &i));
  EXPECT_EQ(i, 7);
  EXPECT_TRUE(be->AAS_IntForBSPEpairKey(2, "n", &i));
  EXPECT_EQ(i, -12);
  EXPECT_FALSE(be->AAS_IntForBSPEpairKey(2, "none", &i));
  // The -12 from the query before is overwritten even though the key is missing.
  EXPECT_EQ(i, 0);
  clearPrints();
  // The text holds entities 1 and 2, so 3 is the first number out of range.
  EXPECT_FALSE(be->AAS_FloatForBSPEpairKey(3, "n", &f));
  EXPECT_EQ(countPrints("bsp entity out of range\n"), 1);
  // a module-given size of 0 writes nothing
  buf[0] = 'z';
  EXPECT_FALSE(be->AAS_ValueForBSPEpairKey(1, "k", buf, 0));
  EXPECT_EQ(buf[0], 'z');
}

TEST_F(AasBspq, NextEntity) {
  ASSERT_EQ(LoadWorld(TwoRooms(), "{\n\"a\" \"1\"\n}\n{\n\"a\" \"2\"\n}\n"), BOTRESULT_OK);
  // Passing 0 starts the walk at entity 1, and a result of 0 ends it.
  EXPECT_EQ(be->AAS_NextBSPEntity(0), 1);
  EXPECT_EQ(be->AAS_NextBSPEntity(1), 2);
  EXPECT_EQ(be->AAS_NextBSPEntity(2), 0);
  EXPECT_EQ(be->AAS_NextBSPEntity(-5), 0);
  setEntityText("");
  ASSERT_EQ(be->Export_BotLibLoadMap("box"), BOTRESULT_OK);
  EXPECT_EQ(be->AAS_NextBSPEntity(0), 0);
}

TEST_F(AasBspq, TooManyEntitiesKeepTheFirst2047) {
  std::string text;
  for (int i = 0; i < 2100; i++) text += "{\n\"n\" \"" + std::to_string(i) + "\"\n}\n";
  ASSERT_EQ(LoadWorld(TwoRooms(), text), BOTRESULT_OK);
  // Slot 0 counts but holds no entity, so 2048 means entities 1 to 2047.
  EXPECT_EQ(bspworld.numentities, 2048);
  EXPECT_EQ(countPrints("too many entities in BSP file\n"), 1);
  int n = 0;
  EXPECT_TRUE(be->AAS_IntForBSPEpairKey(2047, "n", &n));
  // Values count from 0 and entities from 1, so entity 2047 carries 2046; the later ones are
  // dropped, not the earlier.
  EXPECT_EQ(n, 2046);
}

TEST_F(AasBspq, ParseErrorsLeaveNoEntities) {
  struct Case {
    const char *text, *message;
  };
  // The first two texts hold a complete entity before the error, which must be discarded as well.
  const Case cases[] = {
      {"{\n\"a\" \"1\"\n}\n{\nbare \"1\"\n}\n", "invalid bare"},
      {"{\n\"a\" \"1\"\n}\nnope\n", "invalid nope"},
      {"{\n\"a\" \"1\"\n", "missing }"},
      {"{\n\"a\" 12\n}\n", ""},
  };
  // A good load first, so that the zero counts below can't come from a world that never had
  // entities.
  ASSERT_EQ(LoadWorld(TwoRooms(), "{\n}\n"), BOTRESULT_OK);
  for (const Case &c : cases) {
    setEntityText(c.text);
    clearPrints();
    ASSERT_EQ(be->Export_BotLibLoadMap("box"), BOTRESULT_OK) << c.text;  // the map loads without entities
    EXPECT_EQ(be->AAS_NextBSPEntity(0), 0) << c.text;
    EXPECT_EQ(bspworld.numentities, 0) << c.text;
    EXPECT_EQ(countPrints(c.message), c.message[0] ? 1 : static_cast<int>(prints().size())) << printedText();
  }
}

TEST_F(AasBspq, WorldQueriesGoToTheServer) {
  ASSERT_EQ(LoadWorld(TwoRooms()), BOTRESULT_OK);
  const vec3_t inRoom = {128, 128, 64}, inWall = {128, 128, -8};
  EXPECT_EQ(be->AAS_PointContents(inRoom), 0);
  EXPECT_EQ(be->AAS_PointContents(inWall), 1);
  const vec3_t zero = {0, 0, 0}, down = {128, 128, -100};
  // From z 64 down to -100 the floor at z 0 is met after 64 of 164 units, a fraction of about
  // 0.39.
  bsp_trace_t t = AAS_Trace(inRoom, zero, zero, down, 0, 1);
  EXPECT_LT(t.fraction, 1.0f);
  EXPECT_NEAR(t.endPos[2], 0.0f, 0.1f);
  EXPECT_TRUE(AAS_inPHS(inRoom, down));
}

}  // namespace
}  // namespace bltest
