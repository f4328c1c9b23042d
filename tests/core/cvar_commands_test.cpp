// The variable commands and the lists they print.
#include <gtest/gtest.h>

#include <string>

#include "core/common.h"
#include "tests/fixtures/console.h"

using fixtures::RunCommands;

namespace {

// Runs the variable commands as console text and checks both what they print and what they leave
// in the variable table. RunCommands executes the lines and returns the printed text, while the
// Cvar functions set up variables and read them back. Every test starts the command system anew,
// so record counts, list order and flags start from a known state in which sv_cheats already
// exists.
TEST(CvarCommands, Toggle) {
  fixtures::StartCommandSystem();
  EXPECT_EQ(RunCommands("toggle\n"), "usage: toggle <variable> [value1, value2, ...]\n");
  RunCommands("toggle t\n");  // missing: created with 1
  EXPECT_STREQ(Cvar_VariableString("t"), "1");
  EXPECT_EQ(Cvar_Flags("t") & CVAR_USER_CREATED, static_cast<unsigned>(CVAR_USER_CREATED));
  RunCommands("toggle t\n");
  EXPECT_STREQ(Cvar_VariableString("t"), "0");
  // 0.5 counts as on, so it toggles to 0. A test on the truncated integer would see 0 and give 1
  // instead.
  RunCommands("set t 0.5\ntoggle t\n");
  EXPECT_STREQ(Cvar_VariableString("t"), "0");
  // With a list of values at least two are needed, since one value leaves nothing to move on to.
  EXPECT_EQ(RunCommands("toggle t a\n"), "toggle: nothing to toggle to\n");

  struct {
    const char *current, *after;
  } cycle[] = {{"a", "b"}, {"b", "c"}, {"c", "a"}, {"C", "a"}, {"zzz", "a"}};
  for (const auto &c : cycle) {
    Cvar_Set("x", c.current);
    RunCommands("toggle x a b c\n");
    EXPECT_STREQ(Cvar_VariableString("x"), c.after) << c.current;
  }
  RunCommands("toggle y a b\n");  // missing, no match: value1
  EXPECT_STREQ(Cvar_VariableString("y"), "a");
}

TEST(CvarCommands, SetVariants) {
  fixtures::StartCommandSystem();
  EXPECT_EQ(RunCommands("seta\n"), "usage: seta <variable> <value>\n");
  EXPECT_EQ(RunCommands("set nothing\n"), "Cvar nothing does not exist.\n");
  // The value is the joined rest of the line, so the two spaces after hello shrink to one.
  RunCommands("set a1 hello  big world\n");
  EXPECT_STREQ(Cvar_VariableString("a1"), "hello big world");

  // Commands are found in any case, but the flag depends on the lower-case spelling: SETA and setA
  // still set the value and add no flag.
  struct {
    const char *cmd, *var;
    int flag;
  } variants[] = {{"set", "v1", 0},          {"sets", "v2", CVAR_SERVERINFO}, {"setu", "v3", CVAR_USERINFO},
                  {"seta", "v4", CVAR_ARCHIVE}, {"SETA", "v5", 0},              {"setA", "v6", 0}};
  for (const auto &v : variants) {
    Cvar_Get(v.var, "0", 0);
    // Clears what the previous row left behind, so the check below sees this command's flag alone.
    cvar_modifiedFlags = 0;
    RunCommands(std::string(v.cmd) + " " + v.var + " 1\n");
    // Cvar_Flags reports CVAR_MODIFIED for a variable that has just been set, so it is masked out
    // before the comparison.
    EXPECT_EQ(Cvar_Flags(v.var) & ~static_cast<unsigned>(CVAR_MODIFIED), static_cast<unsigned>(v.flag)) << v.cmd;
    EXPECT_EQ(cvar_modifiedFlags, v.flag) << v.cmd;
    EXPECT_STREQ(Cvar_VariableString(v.var), "1") << v.cmd;
  }
  // A refused set still gets the flag.
  Cvar_Get("locked", "0", CVAR_ROM);
  RunCommands("seta locked 1\n");
  EXPECT_TRUE(Cvar_Flags("locked") & CVAR_ARCHIVE);
}

TEST(CvarCommands, PrintAndReset) {
  fixtures::StartCommandSystem();
  Cvar_Get("p", "Def", 0);
  EXPECT_EQ(RunCommands("print\n"), "usage: print <variable>\n");
  EXPECT_EQ(RunCommands("print nope\n"), "Cvar nope does not exist.\n");
  // The comparison with the default ignores case: DEF is still reported as the default Def.
  RunCommands("p DEF\n");
  EXPECT_EQ(RunCommands("print p\n"), "\"p\" is:\"DEF^7\", the default\n");
  RunCommands("p other\n");
  EXPECT_EQ(RunCommands("print p\n"), "\"p\" is:\"other^7\" default:\"Def^7\"\n");
  Cvar_Get("pl", "1", CVAR_LATCH);
  // A typed set is not forced, so the text stays 1, still the default, and the 2 waits as the
  // latched value.
  RunCommands("pl 2\n");
  EXPECT_EQ(RunCommands("pl\n"), "\"pl\" is:\"1^7\", the default\nlatched: \"2\"\n");
  Cvar_Get("pr", "1", CVAR_ROM);
  // Cvar_Set is forced and passes the read-only flag. For such a variable the print shows neither
  // the default nor a note that it differs.
  Cvar_Set("pr", "2");
  EXPECT_EQ(RunCommands("pr\n"), "\"pr\" is:\"2^7\"\n");

  EXPECT_EQ(RunCommands("reset\n"), "usage: reset <variable>\n");
  RunCommands("reset p\n");
  EXPECT_STREQ(Cvar_VariableString("p"), "Def");
}

TEST(CvarCommands, Unset) {
  fixtures::StartCommandSystem();
  EXPECT_EQ(RunCommands("unset\n"), "Usage: unset <varname>\n");
  RunCommands("set mine 1\n");
  // The pointer is kept so that the record itself can be examined after the name is gone from the
  // table.
  cvar_t *v = Cvar_FindVar("mine");
  cvar_modifiedFlags = 0;
  RunCommands("unset mine\n");
  EXPECT_EQ(Cvar_FindVar("mine"), nullptr);
  EXPECT_EQ(v->name, nullptr);  // the record is cleared and can be reused
  EXPECT_EQ(cvar_modifiedFlags, CVAR_USER_CREATED);
  RunCommands("unset nothing\n");
  EXPECT_EQ(Cvar_Get("again", "1", 0), v);  // the freed record comes back first
  Cvar_Get("engine", "1", 0);
  // The message repeats the command as it was typed, here in capitals.
  EXPECT_EQ(RunCommands("UNSET engine\n"), "Error: UNSET: Variable engine is not user created.\n");
  EXPECT_NE(Cvar_FindVar("engine"), nullptr);
}

TEST(CvarCommands, Restart) {
  fixtures::StartCommandSystem();
  Cvar_Get("plain", "1", 0);
  Cvar_Get("rom", "1", CVAR_ROM);
  Cvar_Get("init", "1", CVAR_INIT);
  Cvar_Get("norestart", "1", CVAR_NORESTART);
  Cvar_Get("latched", "1", CVAR_LATCH);
  Cvar_Get("module", "1", CVAR_VM_CREATED);
  // These sets are forced, so the read-only, init and latched variables take the 2 as well.
  for (const char *n : {"plain", "rom", "init", "norestart", "latched", "module"}) Cvar_Set(n, "2");
  // The restart deletes user-created variables and resets the others to their defaults, except
  // those marked read-only, init or no-restart.
  RunCommands("set user 2\ncvar_restart\n");
  EXPECT_EQ(Cvar_FindVar("user"), nullptr);
  EXPECT_STREQ(Cvar_VariableString("plain"), "1");
  EXPECT_STREQ(Cvar_VariableString("rom"), "2");
  EXPECT_STREQ(Cvar_VariableString("init"), "2");
  EXPECT_STREQ(Cvar_VariableString("norestart"), "2");
  EXPECT_STREQ(Cvar_VariableString("latched"), "2");  // an unforced set: latched
  EXPECT_STREQ(Cvar_FindVar("latched")->latchedText, "1");
  EXPECT_STREQ(Cvar_VariableString("module"), "1");  // kept, reset
  // With true, variables created by game modules are deleted instead of reset.
  Cvar_Restart(true);
  EXPECT_EQ(Cvar_FindVar("module"), nullptr);
  EXPECT_NE(Cvar_FindVar("plain"), nullptr);
}

TEST(CvarCommands, Lists) {
  fixtures::StartCommandSystem();
  // Eight flags at once fill the first eight columns of the listing; the user-created mark has a
  // ninth column.
  Cvar_Get("zz_all", "v", CVAR_SERVERINFO | CVAR_SYSTEMINFO | CVAR_USERINFO | CVAR_ROM | CVAR_INIT |
                              CVAR_ARCHIVE | CVAR_LATCH | CVAR_CHEAT);
  RunCommands("set zz_user u\n");
  Cvar_Get("other", "1", 0);
  // The list runs from the newest variable to the oldest. The pattern limits the lines but not the
  // totals: sv_cheats and other are among the four.
  EXPECT_EQ(RunCommands("cvarlist zz*\n"),
            "        ? zz_user \"u\"\n"
            "SsURIALC  zz_all \"v\"\n"
            "\n4 total cvars\n4 cvar indexes\n");

  Cvar_Set("other", "2");
  Cvar_Get("lat", "1", CVAR_LATCH);
  // An unforced set on a latched variable. The list below shows the waiting 5 rather than the
  // current text 1.
  Cvar_Set2("lat", "5", false);
  EXPECT_EQ(RunCommands("cvar_modified\n"),
            "      L   lat \"5\", default \"1\"\n"
            "          other \"2\", default \"1\"\n"
            "\n2 total modified cvars\n");
  // Here too the total counts both modified variables, although the pattern prints one.
  EXPECT_EQ(RunCommands("cvar_modified o*\n"), "          other \"2\", default \"1\"\n\n2 total modified cvars\n");
}

TEST(CvarCommands, CompletionHooks) {
  fixtures::StartCommandSystem();
  for (const char *c : {"toggle", "set", "sets", "setu", "seta", "reset", "unset", "vstr"}) {
    EXPECT_EQ(Cmd_FindCommand(c)->complete, Cvar_CompleteCvarName) << c;
  }
  for (const char *c : {"print", "cvarlist", "cvar_modified", "cvar_restart"}) {
    EXPECT_EQ(Cmd_FindCommand(c)->complete, nullptr) << c;
  }
}

}  // namespace
