// Library variables: number conversion, names without regard to case, creation and release.
#include "botlib/bl_libvar.h"
#include "tests/botlib/bl_env.h"

namespace bltest {
namespace {

using LibVars = BotLibTest;

TEST_F(LibVars, NumberConversion) {
  struct Case {
    const char *text;
    float value;
  };
  const Case cases[] = {
      {"12.5", 12.5f}, {"0.25", 0.25f}, {"7", 7.0f},     {"", 0.0f},    {"+3", 0.0f},   {" 3", 0.0f},
      {"1.2.3", 0.0f}, {"1.x", 0.0f},   {"5.", 5.0f},    {".", 0.0f},   {"-1", 0.0f},   {"1e3", 0.0f},
      {".5", 0.5f},    {"007", 7.0f},   {"3 ", 0.0f},    {"1024", 1024.0f},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(LibVarStringValue(c.text), c.value) << '"' << c.text << '"';
    LibVarSet("conv", c.text);
    EXPECT_EQ(LibVarGetValue("conv"), c.value) << '"' << c.text << '"';
  }
  // Digits after the point add d / 10^k in single precision.
  float expected = 3.0f;
  expected += 1.0f / 10.0f;
  expected += 2.0f / 100.0f;
  expected += 5.0f / 1000.0f;
  EXPECT_EQ(LibVarStringValue("3.125"), expected);
}

TEST_F(LibVars, NamesMatchWithoutCase) {
  libvar_t *first = LibVar("MaxClients", "4");
  libvar_t *second = LibVar("maxclients", "9");  // the second default is ignored
  EXPECT_EQ(first, second);
  EXPECT_STREQ(LibVarString("MAXCLIENTS", "1"), "4");
  EXPECT_EQ(LibVarValue("maxClients", "1"), 4.0f);
  EXPECT_STREQ(first->name, "MaxClients");
}

TEST_F(LibVars, GettersCreateNothing) {
  EXPECT_STREQ(LibVarGetString("absent"), "");
  EXPECT_EQ(LibVarGetValue("absent"), 0.0f);
  EXPECT_EQ(LibVarChanged("absent"), 0);
  LibVarSetNotModified("absent");
  EXPECT_EQ(LibVarGet("absent"), nullptr);
  EXPECT_EQ(liveHeapBlocks(), 0);
}

TEST_F(LibVars, SetCreatesOrReplacesAndMarksModified) {
  LibVarSet("newvar", "2.5");
  libvar_t *v = LibVarGet("newvar");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->modified, 1);
  EXPECT_EQ(v->value, 2.5f);
  LibVarSetNotModified("NEWVAR");
  EXPECT_EQ(LibVarChanged("newvar"), 0);
  LibVarSet("newvar", "abc");
  EXPECT_EQ(LibVarChanged("newvar"), 1);
  EXPECT_STREQ(v->string, "abc");
  EXPECT_EQ(v->value, 0.0f);
  // Setting a variable to its own text keeps it intact.
  LibVarSet("newvar", v->string);
  EXPECT_STREQ(LibVarGetString("newvar"), "abc");
  // Created by a read: modified too.
  EXPECT_EQ(LibVar("readvar", "1")->modified, 1);
}

TEST_F(LibVars, DeAllocAllReleasesEverything) {
  for (int i = 0; i < 20; i++) LibVarSet(("v" + std::to_string(i)).c_str(), std::to_string(i).c_str());
  EXPECT_EQ(liveHeapBlocks(), 60);  // record, name and text each
  LibVarDeAllocAll();
  EXPECT_EQ(liveHeapBlocks(), 0);
  EXPECT_EQ(LibVarGet("v3"), nullptr);
}

}  // namespace
}  // namespace bltest
