// Creating and setting variables: the flag rules, ownership, latching and validation.
#include <gtest/gtest.h>

#include <string>

#include "core/common.h"
#include "tests/fixtures/console.h"

using fixtures::PrintCapture;
using fixtures::RunCommands;

namespace {

// Unforced sets against each protecting flag, in the order they are checked.
struct FlagCase {
  const char *name;
  int flags;
  // Value given to sv_cheats before the variable is created and set; it matters to the cheat rule
  // alone.
  int cheats;
  const char *message;  // printed by the unforced set
  const char *text;     // text after the unforced set
  const char *latched;  // latched text after it, or null
};

TEST(CvarSet2, FlagRulesInOrder) {
  // Rows with several flags fix the order of the rules: read-only, init, latch, then cheat.
  // "rominit" has the first three and reports read-only. "latchcheat" is latched even with cheats
  // off, because the latch rule is reached before the cheat rule.
  const FlagCase cases[] = {
      {"rom", CVAR_ROM, 1, "rom is read only.\n", "old", nullptr},
      {"rominit", CVAR_ROM | CVAR_INIT | CVAR_LATCH, 1, "rominit is read only.\n", "old", nullptr},
      {"init", CVAR_INIT | CVAR_LATCH, 1, "init is write protected.\n", "old", nullptr},
      {"latch", CVAR_LATCH, 1, "latch will be changed upon restarting.\n", "old", "new"},
      {"latchcheat", CVAR_LATCH | CVAR_CHEAT, 0, "latchcheat will be changed upon restarting.\n", "old", "new"},
      {"cheat", CVAR_CHEAT, 0, "cheat is cheat protected.\n", "old", nullptr},
      {"cheaton", CVAR_CHEAT, 1, "", "new", nullptr},
      {"protected", CVAR_PROTECTED, 0, "", "new", nullptr},
      {"plain", 0, 0, "", "new", nullptr},
  };
  fixtures::StartCommandSystem();
  for (const auto &c : cases) {
    Cvar_Set("sv_cheats", c.cheats ? "1" : "0");
    cvar_t *v = Cvar_Get(c.name, "old", c.flags);
    int count = v->changeCount;
    // Creating a variable marks it modified and adds to the global flags, so both are cleared to
    // let the checks see the set alone.
    v->modified = false;
    cvar_modifiedFlags = 0;
    PrintCapture out;
    // The record is returned even when the set is refused.
    EXPECT_EQ(Cvar_Set2(c.name, "new", false), v);
    EXPECT_EQ(out.text(), c.message) << c.name;
    EXPECT_STREQ(v->text, c.text) << c.name;
    EXPECT_STREQ(v->latchedText ? v->latchedText : "(none)", c.latched ? c.latched : "(none)") << c.name;
    // Latching counts as a change: the text is still "old", yet the change count rises by one and
    // the variable is marked modified. A refusal leaves both as they were.
    bool changed = strcmp(c.text, "old") || c.latched;
    EXPECT_EQ(v->changeCount, count + (changed ? 1 : 0)) << c.name;
    EXPECT_EQ(v->modified != 0, changed) << c.name;
    // The attempt alone marks the flags modified.
    EXPECT_EQ(cvar_modifiedFlags, c.flags) << c.name;

    // A forced set passes every rule and drops a latched text.
    Cvar_Set2(c.name, "forced", true);
    EXPECT_STREQ(v->text, "forced") << c.name;
    EXPECT_EQ(v->latchedText, nullptr) << c.name;
  }
}

TEST(CvarSet2, ReadOnlyArchivedStillMarksTheArchive) {
  fixtures::StartCommandSystem();
  Cvar_Get("ra", "1", CVAR_ROM | CVAR_ARCHIVE);
  cvar_modifiedFlags = 0;
  // Typing the name with a value makes an unforced set, so the read-only rule applies.
  EXPECT_EQ(RunCommands("ra 2\n"), "ra is read only.\n");
  EXPECT_STREQ(Cvar_VariableString("ra"), "1");
  EXPECT_TRUE(cvar_modifiedFlags & CVAR_ARCHIVE);
}

TEST(CvarSet2, LatchedValueAndSettingBack) {
  fixtures::StartCommandSystem();
  cvar_t *v = Cvar_Get("lv", "a", CVAR_LATCH);
  Cvar_Set2("lv", "b", false);
  EXPECT_STREQ(v->text, "a");
  EXPECT_STREQ(v->latchedText, "b");
  // Taken after the first latch, which has already raised the count. Neither repeating the latched
  // value nor going back to the current text may raise it again.
  int count = v->changeCount;
  {
    PrintCapture out;
    Cvar_Set2("lv", "b", false);  // the latched value again: nothing
    Cvar_Set2("lv", "a", false);  // back to the current text: latch dropped silently
    EXPECT_EQ(out.text(), "");
  }
  EXPECT_EQ(v->latchedText, nullptr);
  EXPECT_EQ(v->changeCount, count);
  Cvar_Set2("lv", "c", false);
  EXPECT_STREQ(Cvar_Get("lv", "a", CVAR_LATCH)->text, "c");  // the next Cvar_Get applies it
  EXPECT_EQ(v->latchedText, nullptr);
}

TEST(CvarSet2, MissingVariable) {
  fixtures::StartCommandSystem();
  // A null value asks for the default, and a missing variable has none, so nothing is created.
  EXPECT_EQ(Cvar_Set2("none", nullptr, false), nullptr);
  EXPECT_EQ(Cvar_FindVar("none"), nullptr);
  cvar_t *u = Cvar_Set2("made", "v", false);
  // An unforced set creates the variable as user-created, while a forced one creates it without
  // flags.
  EXPECT_EQ(u->flags, CVAR_USER_CREATED);
  cvar_t *f = Cvar_Set2("forced", "v", true);
  EXPECT_EQ(f->flags, 0);
}

TEST(CvarSet2, NullValueMeansDefault) {
  fixtures::StartCommandSystem();
  Cvar_Get("d", "def", 0);
  Cvar_Set("d", "x");
  // Cvar_Reset is unforced and brings back the default here, but is refused for the read-only
  // variable below, which keeps its x. Cvar_ForceReset passes that rule.
  Cvar_Reset("d");
  EXPECT_STREQ(Cvar_VariableString("d"), "def");
  Cvar_Get("rd", "def", CVAR_ROM);
  Cvar_Set("rd", "x");
  Cvar_Reset("rd");
  EXPECT_STREQ(Cvar_VariableString("rd"), "x");
  Cvar_ForceReset("rd");
  EXPECT_STREQ(Cvar_VariableString("rd"), "def");
}

TEST(CvarGet, UserCreatedIsTakenOver) {
  fixtures::StartCommandSystem();
  RunCommands("set foo bar\n");
  cvar_t *v = Cvar_FindVar("foo");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->flags, CVAR_USER_CREATED);
  // Names are matched without regard to case. The engine's call keeps the user's text "bar",
  // records "baz" as the default and removes the user-created flag.
  EXPECT_EQ(Cvar_Get("FOO", "baz", 0), v);
  EXPECT_STREQ(v->text, "bar");
  EXPECT_STREQ(v->defaultText, "baz");
  EXPECT_EQ(v->flags, 0);

  RunCommands("set rofoo bar\n");
  cvar_t *r = Cvar_Get("rofoo", "baz", CVAR_ROM);
  EXPECT_STREQ(r->text, "baz");  // a read-only creator's value holds at once
  EXPECT_EQ(r->latchedText, nullptr);
}

TEST(CvarGet, OwnershipFlags) {
  fixtures::StartCommandSystem();
  cvar_t *m = Cvar_Get("m", "1", CVAR_VM_CREATED);
  // A call without CVAR_VM_CREATED removes that flag and adds its own. Once it is gone, a later
  // module call cannot bring it back.
  Cvar_Get("m", "1", CVAR_ARCHIVE);
  EXPECT_EQ(m->flags, CVAR_ARCHIVE);  // the engine took it over
  Cvar_Get("m", "1", CVAR_VM_CREATED);
  EXPECT_EQ(m->flags, CVAR_ARCHIVE);  // and a module cannot take it back

  cvar_t *s = Cvar_Get("s", "1", CVAR_SERVER_CREATED);
  // When both calls carry the server-created flag it stays, and the new flag is added to it. The
  // call without it below removes ownership but leaves CVAR_TEMP.
  Cvar_Get("s", "1", CVAR_SERVER_CREATED | CVAR_TEMP);
  EXPECT_EQ(s->flags, CVAR_SERVER_CREATED | CVAR_TEMP);
  Cvar_Get("s", "1", 0);
  EXPECT_EQ(s->flags, CVAR_TEMP);
  Cvar_Get("s", "1", CVAR_SERVER_CREATED);
  EXPECT_EQ(s->flags, CVAR_TEMP);
}

TEST(CvarGet, DefaultsAndNumbers) {
  fixtures::StartCommandSystem();
  cvar_t *v = Cvar_Get("n", "", 0);
  Cvar_Get("n", "2.5", 0);
  EXPECT_STREQ(v->defaultText, "2.5");  // an empty default is filled in
  Cvar_Get("n", "3", 0);
  EXPECT_STREQ(v->defaultText, "2.5");  // a second default is ignored
  Cvar_Set("n", "7.75");
  EXPECT_FLOAT_EQ(Cvar_VariableValue("N"), 7.75f);
  // Truncated, not rounded: 7.75 gives 7.
  EXPECT_EQ(Cvar_VariableIntegerValue("n"), 7);
  EXPECT_EQ(Cvar_VariableIntegerValue("nothing"), 0);
  EXPECT_STREQ(Cvar_VariableString("nothing"), "");
  char buf[3];
  // Three bytes hold two characters and the terminator.
  Cvar_VariableStringBuffer("n", buf, sizeof(buf));
  EXPECT_STREQ(buf, "7.");
  // A missing variable empties the buffer, so the "7." from the call before does not remain.
  Cvar_VariableStringBuffer("nothing", buf, sizeof(buf));
  EXPECT_STREQ(buf, "");
  Cvar_Set("n", "1e300");  // beyond float: kept finite
  EXPECT_FLOAT_EQ(Cvar_VariableValue("n"), FLT_MAX);
}

TEST(CvarGet, FlagsAnswer) {
  fixtures::StartCommandSystem();
  // A missing variable has an answer of its own, which tells it apart from an existing one with no
  // flags.
  EXPECT_EQ(Cvar_Flags("absent"), CVAR_NONEXISTENT);
  cvar_t *v = Cvar_Get("f", "1", CVAR_ARCHIVE);
  // A new variable counts as modified. The bit comes from the modified field, so clearing that
  // field removes it from the answer.
  EXPECT_EQ(Cvar_Flags("f"), CVAR_ARCHIVE | static_cast<unsigned>(CVAR_MODIFIED));
  v->modified = false;
  EXPECT_EQ(Cvar_Flags("f"), static_cast<unsigned>(CVAR_ARCHIVE));
}

TEST(CvarGet, BadNames) {
  fixtures::StartCommandSystem();
  PrintCapture out;
  // A bad name is reported and replaced by BADNAME. All three calls therefore reach the same
  // record, and the last value, 3, is the one found there.
  cvar_t *v = Cvar_Get("a;b", "1", 0);
  Cvar_Set("x\\y", "2");
  Cvar_Set2(nullptr, "3", true);
  EXPECT_EQ(out.text(),
            "invalid cvar name string: a;b\ninvalid cvar name string: x\\y\ninvalid cvar name string: (null)\n");
  EXPECT_STREQ(v->name, "BADNAME");
  EXPECT_STREQ(Cvar_VariableString("BADNAME"), "3");
  EXPECT_EQ(Cvar_FindVar("a;b"), nullptr);
}

TEST(CvarGetDeathTest, NullParameterIsFatal) {
  fixtures::StartCommandSystem();
  // EXPECT_EXIT runs the call in a child process, since a fatal error ends the process, here with
  // code 3. The test itself goes on with its table unchanged.
  EXPECT_EXIT(Cvar_Get(nullptr, "1", 0), ::testing::ExitedWithCode(3), "Cvar_Get: NULL parameter");
  EXPECT_EXIT(Cvar_Get("x", nullptr, 0), ::testing::ExitedWithCode(3), "Cvar_Get: NULL parameter");
}

TEST(CvarGetDeathTest, FullTable) {
  fixtures::StartCommandSystem();
  // Starts at the number of records already in use, so the loop fills exactly what is left. The
  // names follow the record index, which is why v100 can be freed further down.
  for (int i = cvar_numIndexes; i < MAX_CVARS; i++) Cvar_Get(va("v%d", i), "1", 0);
  EXPECT_EQ(cvar_numIndexes, MAX_CVARS);
  EXPECT_EXIT(Cvar_Get("one_more", "1", 0), ::testing::ExitedWithCode(3),
              "Error: Too many cvars, cannot create a new one!");

  // While an error is handled: a scratch record, never null and never in the table.
  com_errorEntered = true;
  // With the error flag raised, a full table no longer ends the process. The record holds usable
  // values, but a lookup by name does not find it.
  cvar_t *s = Cvar_Get("one_more", "42", CVAR_ARCHIVE);
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s->name, "one_more");
  EXPECT_STREQ(s->text, "42");
  EXPECT_EQ(s->integer, 42);
  EXPECT_EQ(Cvar_FindVar("one_more"), nullptr);
  // Must be lowered again, or later failures would be handled as if an error were still in
  // progress.
  com_errorEntered = false;

  // A freed record is reused.
  RunCommands("set v100 x\n");
  // Frees one place in the full table, so the next creation succeeds without the index count
  // growing.
  Cvar_Unset(Cvar_FindVar("v100"));
  EXPECT_NE(Cvar_Get("one_more", "1", 0), nullptr);
  EXPECT_EQ(cvar_numIndexes, MAX_CVARS);
}

// One value set on a variable "c" with default 4 and the given range, with the text and the exact
// warning expected; an empty warning means the value is accepted as it is.
struct RangeCase {
  const char *name;
  const char *value;
  float min, max;
  bool integral;
  const char *text;
  const char *warning;
};

TEST(CvarValidate, WarningsAndCorrections) {
  // Correction goes in steps. 12.5 is first truncated to 12 and then limited to 10, with one
  // warning for both. A text that is no number falls back to the default 4. Whole results are
  // written without decimals, others with six, so the bound 0.25 becomes "0.250000".
  const RangeCase cases[] = {
      {"inside", "5", 0, 10, true, "5", ""},
      {"float inside", "2.5", 0, 10, false, "2.5", ""},
      {"integral and max", "12.5", 0, 10, true, "10",
       "WARNING: cvar 'c' must be integral and is out of range (max 10), setting to 10\n"},
      {"integral only", "3.7", 0, 10, true, "3", "WARNING: cvar 'c' must be integral, setting to 3\n"},
      {"negative truncates to zero", "-0.5", -5, 10, true, "0",
       "WARNING: cvar 'c' must be integral, setting to 0\n"},
      {"not a number", "abc", 0, 10, true, "4", "WARNING: cvar 'c' must be numeric, setting to 4\n"},
      {"infinity is no number", "inf", 0, 10, false, "4", "WARNING: cvar 'c' must be numeric, setting to 4\n"},
      {"below min", "-3", 0, 10, true, "0", "WARNING: cvar 'c' out of range (min 0), setting to 0\n"},
      {"fractional bound", "0.1", 0.25f, 0.75f, false, "0.250000",
       "WARNING: cvar 'c' out of range (min 0.250000), setting to 0.250000\n"},
      {"above fractional max", "9", 0.25f, 0.75f, false, "0.750000",
       "WARNING: cvar 'c' out of range (max 0.750000), setting to 0.750000\n"},
  };
  for (const auto &c : cases) {
    // A new table for each row, so that "c" starts from 4 and carries no range from the row
    // before.
    fixtures::StartCommandSystem();
    cvar_t *v = Cvar_Get("c", "4", 0);
    Cvar_CheckRange(v, c.min, c.max, c.integral);
    // Capturing starts after the range is set, so the set's warning alone is compared.
    PrintCapture out;
    RunCommands(std::string("c ") + c.value + "\n");
    EXPECT_STREQ(v->text, c.text) << c.name;
    EXPECT_EQ(out.text(), c.warning) << c.name;
  }
}

TEST(CvarValidate, CheckRangeCorrectsTheCurrentText) {
  fixtures::StartCommandSystem();
  cvar_t *v = Cvar_Get("r", "50", 0);
  PrintCapture out;
  // Giving a variable a range checks the text it already has: 50 becomes 10 at once, with a
  // warning.
  Cvar_CheckRange(v, 0, 10, true);
  EXPECT_EQ(out.text(), "WARNING: cvar 'r' out of range (max 10), setting to 10\n");
  EXPECT_STREQ(v->text, "10");
  // Cvar_Get validates a new default silently.
  PrintCapture quiet;
  Cvar_Get("r", "99", 0);
  EXPECT_EQ(quiet.text(), "");
}

TEST(CvarSet, ValueAndSafeSetters) {
  fixtures::StartCommandSystem();
  // A whole number is written without decimals and any other with six. The third value lies beyond
  // a 32-bit integer and is still written as a whole number.
  Cvar_SetValue("sv", 3.0f);
  EXPECT_STREQ(Cvar_VariableString("sv"), "3");
  Cvar_SetValue("sv", 0.5f);
  EXPECT_STREQ(Cvar_VariableString("sv"), "0.500000");
  Cvar_SetValue("sv", -4.0e9f);
  EXPECT_STREQ(Cvar_VariableString("sv"), "-4000000000");

  Cvar_Get("ro", "1", CVAR_ROM);
  Cvar_SetSafe("ro", "2");  // a module may change a read-only variable
  EXPECT_STREQ(Cvar_VariableString("ro"), "2");
  Cvar_SetValueSafe("ro", 5);
  EXPECT_STREQ(Cvar_VariableString("ro"), "5");

  // The command pipe's variable is protected, so a module cannot aim it at another file.
  Cvar_Get("com_pipefile", "", CVAR_ARCHIVE | CVAR_LATCH | CVAR_PROTECTED);
  // The refusal is an error that unwinds, not a printed message. A null value gives different
  // wording because there is no text to quote. The numeric setter is refused as well, and the
  // variable stays empty.
  EXPECT_THROW(Cvar_SetSafe("com_pipefile", "x3config.cfg"), ComErrorUnwind);
  EXPECT_STREQ(com_errorMessage, "Restricted source tried to set \"com_pipefile\" to \"x3config.cfg\"");
  EXPECT_THROW(Cvar_SetSafe("com_pipefile", nullptr), ComErrorUnwind);
  EXPECT_STREQ(com_errorMessage, "Restricted source tried to modify \"com_pipefile\"");
  EXPECT_THROW(Cvar_SetValueSafe("com_pipefile", 1), ComErrorUnwind);
  EXPECT_STREQ(Cvar_VariableString("com_pipefile"), "");
}

TEST(CvarSet, CheatState) {
  fixtures::StartCommandSystem();
  cvar_t *c = Cvar_Get("ch", "0", CVAR_CHEAT);
  cvar_t *cl = Cvar_Get("chl", "0", CVAR_CHEAT | CVAR_LATCH);
  // The first set is forced and changes the text to 5. The one after it is unforced, so 7 is
  // merely latched.
  Cvar_Set("ch", "5");
  Cvar_Set2("chl", "7", false);
  // Puts cheat variables back to their defaults and also drops the waiting 7, which would
  // otherwise be applied by a later Cvar_Get.
  Cvar_SetCheatState();
  EXPECT_STREQ(c->text, "0");
  EXPECT_EQ(cl->latchedText, nullptr);
  EXPECT_STREQ(cl->text, "0");
}

TEST(CvarSet, Description) {
  fixtures::StartCommandSystem();
  cvar_t *v = Cvar_Get("desc", "1", 0);
  Cvar_SetDescription(v, "what it does");
  // An empty or null description is ignored and does not erase the earlier one, which the print
  // command shows on a line after the value.
  Cvar_SetDescription(v, "");
  Cvar_SetDescription(v, nullptr);
  EXPECT_STREQ(v->description, "what it does");
  EXPECT_EQ(RunCommands("print desc\n"), "\"desc\" is:\"1^7\", the default\nwhat it does\n");
}

}  // namespace
