// Game modules' copies of variables, and the info strings built from variables.
#include <gtest/gtest.h>

#include <string>

#include "core/common.h"
#include "tests/fixtures/console.h"

using fixtures::RunCommands;

namespace {

// Checks the copies of variables that game modules hold and the info strings collected from
// flagged variables. Cvar_Register finds or creates the variable and fills the module's copy, and
// Cvar_Update refreshes that copy through its handle when the change count differs. The info
// string tests select variables by flag and pin down their order, the handling of empty values and
// what is left out.
TEST(CvarModule, RegisterAndUpdate) {
  fixtures::StartCommandSystem();
  vmCvar_t vc;
  memset(&vc, 0, sizeof(vc));
  Cvar_Register(&vc, "g_speed", "320.5", CVAR_ARCHIVE);
  cvar_t *v = Cvar_FindVar("g_speed");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->flags, CVAR_ARCHIVE | CVAR_VM_CREATED);
  EXPECT_EQ(vc.handle, v - Cvar_FindVar("sv_cheats"));  // sv_cheats is record 0
  EXPECT_STREQ(vc.text, "320.5");
  EXPECT_FLOAT_EQ(vc.value, 320.5f);
  // The integer form is truncated, so 320.5 gives 320.
  EXPECT_EQ(vc.integer, 320);
  EXPECT_EQ(vc.changeCount, v->changeCount);

  // A marker written into the copy alone shows whether the update rewrites the text.
  strcpy(vc.text, "stale");
  Cvar_Update(&vc);  // no change: untouched
  EXPECT_STREQ(vc.text, "stale");
  Cvar_Set("g_speed", "400");
  Cvar_Update(&vc);
  EXPECT_STREQ(vc.text, "400");
  EXPECT_EQ(vc.integer, 400);

  Cvar_Register(nullptr, "g_other", "1", 0);  // no copy wanted
  EXPECT_NE(Cvar_FindVar("g_other"), nullptr);
}

TEST(CvarModule, ForbiddenFlagsAreRemoved) {
  fixtures::StartCommandSystem();
  // Of the flags asked for, the archive flag alone survives, and the registration adds
  // CVAR_VM_CREATED itself.
  Cvar_Register(nullptr, "m1", "1",
                CVAR_ARCHIVE | CVAR_ROM | CVAR_USER_CREATED | CVAR_SERVER_CREATED | CVAR_PROTECTED |
                    CVAR_MODIFIED | static_cast<int>(CVAR_NONEXISTENT));
  EXPECT_EQ(Cvar_FindVar("m1")->flags, CVAR_ARCHIVE | CVAR_VM_CREATED);
}

TEST(CvarModule, ProtectedIsLeftAlone) {
  fixtures::StartCommandSystem();
  Cvar_Get("com_pipefile", "", CVAR_ARCHIVE | CVAR_LATCH | CVAR_PROTECTED);
  vmCvar_t vc;
  memset(&vc, 0, sizeof(vc));
  // Neither the default nor the cheat flag reaches a protected variable, which keeps its text,
  // default and flags.
  Cvar_Register(&vc, "com_pipefile", "evil.cfg", CVAR_CHEAT);
  cvar_t *v = Cvar_FindVar("com_pipefile");
  EXPECT_STREQ(v->text, "");
  EXPECT_STREQ(v->defaultText, "");
  EXPECT_EQ(v->flags, CVAR_ARCHIVE | CVAR_LATCH | CVAR_PROTECTED);
  EXPECT_EQ(vc.handle, v - Cvar_FindVar("sv_cheats"));  // the copy still describes it
}

TEST(CvarModule, UpdateErrors) {
  fixtures::StartCommandSystem();
  vmCvar_t vc;
  memset(&vc, 0, sizeof(vc));
  // Handles in use end at cvar_numIndexes - 1, so this is the first one out of range.
  vc.handle = cvar_numIndexes;
  EXPECT_THROW(Cvar_Update(&vc), ComErrorUnwind);
  EXPECT_STREQ(com_errorMessage, "Cvar_Update: handle out of range");
  vc.handle = -1;
  EXPECT_THROW(Cvar_Update(&vc), ComErrorUnwind);

  RunCommands("set gone 1\n");
  Cvar_Register(&vc, "gone", "1", 0);
  Cvar_Unset(Cvar_FindVar("gone"));
  strcpy(vc.text, "kept");
  // A change count that cannot match makes the copy look outdated, so the text stays for no other
  // reason than the deleted record.
  vc.changeCount = -1;
  Cvar_Update(&vc);  // a deleted record changes nothing
  EXPECT_STREQ(vc.text, "kept");

  // 256 characters leave no room for the terminator in the copy. The set itself accepts them and
  // the error comes from the update; with one character fewer the text fits.
  std::string longText(MAX_CVAR_VALUE_STRING, 'x');
  Cvar_Register(&vc, "long", "short", 0);
  Cvar_Set("long", longText.c_str());
  EXPECT_THROW(Cvar_Update(&vc), ComErrorUnwind);
  EXPECT_EQ(std::string(com_errorMessage),
            "Cvar_Update: src " + longText + " length 256 exceeds MAX_CVAR_VALUE_STRING");
  longText.pop_back();
  Cvar_Set("long", longText.c_str());
  Cvar_Update(&vc);
  EXPECT_EQ(vc.text, longText);
}

TEST(CvarInfo, NormalStringStartsWithTheOldest) {
  fixtures::StartCommandSystem();
  Cvar_Get("first", "1", CVAR_SERVERINFO);
  Cvar_Get("empty", "", CVAR_SERVERINFO);
  Cvar_Get("second", "two", CVAR_SERVERINFO | CVAR_ARCHIVE);
  Cvar_Get("notinfo", "x", CVAR_ARCHIVE);
  Cvar_Get("third", "3", CVAR_SYSTEMINFO);
  // The empty variable is skipped here, unlike in the big string.
  EXPECT_STREQ(Cvar_InfoString(CVAR_SERVERINFO), "\\first\\1\\second\\two");
  // A variable with either flag is included. sv_cheats carries the system info flag and, as the
  // oldest record, comes first.
  EXPECT_STREQ(Cvar_InfoString(CVAR_SERVERINFO | CVAR_SYSTEMINFO),
               "\\sv_cheats\\1\\first\\1\\second\\two\\third\\3");
  char small[8];
  // Seven characters fit beside the terminator, so the string is cut in the middle of the first
  // pair.
  Cvar_InfoStringBuffer(CVAR_SERVERINFO, small, sizeof(small));
  EXPECT_STREQ(small, "\\first\\");
}

TEST(CvarInfo, BigStringIsNewestFirstAndKeepsEmptyValues) {
  fixtures::StartCommandSystem();
  Cvar_Get("first", "1", CVAR_SYSTEMINFO);
  Cvar_Get("empty", "", CVAR_SYSTEMINFO);
  Cvar_Get("second", "two", CVAR_SYSTEMINFO);
  EXPECT_STREQ(Cvar_InfoString_Big(CVAR_SYSTEMINFO), "\\second\\two\\empty\\\\first\\1\\sv_cheats\\1");
}

TEST(CvarInfo, BadValuesAreLeftOut) {
  fixtures::StartCommandSystem();
  Cvar_Get("good", "1", CVAR_USERINFO);
  // The semicolon is not allowed in an info string value, so the whole pair is dropped while the
  // others stay.
  Cvar_Get("bad", "a;b", CVAR_USERINFO);
  fixtures::PrintCapture out;
  EXPECT_STREQ(Cvar_InfoString(CVAR_USERINFO), "\\good\\1");
  EXPECT_NE(out.text(), "");  // the setter reports it
}

}  // namespace
