// The command table and the dispatch of a line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/common.h"
#include "tests/fixtures/console.h"

using fixtures::CommandRecorder;
using fixtures::RunCommands;

namespace {

int firstCalls, secondCalls;
void First_f() { firstCalls++; }
void Second_f() { secondCalls++; }

std::vector<std::string> CommandNames() {
  static std::vector<std::string> names;
  names.clear();
  Cmd_CommandCompletion([](const char *s) { names.push_back(s); });
  return names;
}

TEST(CmdTable, DuplicateKeepsTheFirstHandler) {
  fixtures::StartCommandSystem();
  Cmd_AddCommand("dup", First_f);
  fixtures::PrintCapture out;
  Cmd_AddCommand("DUP", Second_f);
  Cmd_AddCommand("dup", nullptr);  // silent without a handler
  EXPECT_EQ(out.text(), "Cmd_AddCommand: DUP already defined\n");
  RunCommands("dup\n");
  EXPECT_EQ(firstCalls, 1);
  EXPECT_EQ(secondCalls, 0);
}

TEST(CmdTable, RemoveMatchesExactly) {
  fixtures::StartCommandSystem();
  Cmd_AddCommand("Mixed", First_f);
  Cmd_RemoveCommand("mixed");
  EXPECT_NE(Cmd_FindCommand("MIXED"), nullptr);
  Cmd_RemoveCommand("Mixed");
  EXPECT_EQ(Cmd_FindCommand("mixed"), nullptr);
  Cmd_RemoveCommand("never");  // nothing to do
}

TEST(CmdTable, RemoveSafeRefusesEngineCommands) {
  fixtures::StartCommandSystem();
  Cmd_AddCommand("modcmd", nullptr);
  Cmd_RemoveCommandSafe("modcmd");
  EXPECT_EQ(Cmd_FindCommand("modcmd"), nullptr);
  Cmd_RemoveCommandSafe("absent");
  EXPECT_THROW(Cmd_RemoveCommandSafe("ECHO"), ComErrorUnwind);
  EXPECT_STREQ(com_errorMessage, "Restricted source tried to remove system command \"ECHO\"");
  EXPECT_NE(Cmd_FindCommand("echo"), nullptr);
}

TEST(CmdTable, CompletionCallbacks) {
  fixtures::StartCommandSystem();
  static std::string seenArgs;
  static int seenNum;
  Cmd_AddCommand("comp", First_f);
  Cmd_SetCommandCompletionFunc("COMP", [](const char *args, int n) {
    seenArgs = args;
    seenNum = n;
  });
  Cmd_SetCommandCompletionFunc("absent", [](const char *, int) {});
  Cmd_CompleteArgument("Comp", "comp x", 2);
  EXPECT_EQ(seenArgs, "comp x");
  EXPECT_EQ(seenNum, 2);
  Cmd_CompleteArgument("echo", "echo x", 2);  // no callback: nothing
  EXPECT_NE(Cmd_FindCommand("exec")->complete, nullptr);
  EXPECT_NE(Cmd_FindCommand("vstr")->complete, nullptr);
  EXPECT_EQ(Cmd_FindCommand("echo")->complete, nullptr);
}

TEST(CmdTable, InitOrderAndMostRecentlyUsedFirst) {
  Cbuf_Init();
  Cmd_Init();
  EXPECT_EQ(CommandNames(), (std::vector<std::string>{"wait", "echo", "vstr", "execq", "exec", "cmdlist"}));
  RunCommands("EXEC\nvstr\n");
  EXPECT_EQ(CommandNames(), (std::vector<std::string>{"vstr", "exec", "wait", "echo", "execq", "cmdlist"}));
}

TEST(CmdTable, CmdlistFilters) {
  Cbuf_Init();
  Cmd_Init();
  EXPECT_EQ(RunCommands("cmdlist\n"), "cmdlist\nwait\necho\nvstr\nexecq\nexec\n6 commands\n");
  EXPECT_EQ(RunCommands("cmdlist EXEC\n"), "exec\n1 commands\n");
}

TEST(CmdDispatch, CommandBeforeVariable) {
  fixtures::StartCommandSystem();
  CommandRecorder rec;
  Cvar_Get("rec", "5", 0);
  RunCommands("REC 7\n");
  EXPECT_EQ(rec.lines(), (std::vector<std::string>{"REC|7"}));
  EXPECT_STREQ(Cvar_VariableString("rec"), "5");
}

TEST(CmdDispatch, VariableThenForwarding) {
  fixtures::StartCommandSystem();
  Cvar_Get("color", "red", 0);
  EXPECT_EQ(RunCommands("color\n"), "\"color\" is:\"red^7\", the default\n");
  RunCommands("Color blue  green\n");
  EXPECT_STREQ(Cvar_VariableString("color"), "blue green");
  EXPECT_EQ(RunCommands("nosuch 1\n"), "Unknown command \"nosuch^7\"\n");
  EXPECT_EQ(RunCommands("-nosuch\n"), "");  // releases of + commands are ignored
}

TEST(CmdDispatch, CommandWithoutHandlerGoesOn) {
  fixtures::StartCommandSystem();
  Cmd_AddCommand("modonly", nullptr);
  Cvar_Get("modvar", "1", 0);
  Cmd_AddCommand("modvar", nullptr);
  EXPECT_EQ(RunCommands("modonly\n"), "Unknown command \"modonly^7\"\n");
  RunCommands("modvar 2\n");
  EXPECT_EQ(Cvar_VariableIntegerValue("modvar"), 2);
}

TEST(CmdBuiltins, EchoVstrAndUsage) {
  fixtures::StartCommandSystem();
  EXPECT_EQ(RunCommands("echo  hello   \"big world\"\n"), "hello big world\n");
  EXPECT_EQ(RunCommands("vstr\n"), "vstr <variablename> : execute a variable command\n");
  EXPECT_EQ(RunCommands("exec\n"), "exec <filename> : execute a script file\n");
  EXPECT_EQ(RunCommands("execq a b\n"), "execq <filename> : execute a script file without notification\n");
  Cvar_Get("greeting", "echo hi", 0);
  EXPECT_EQ(RunCommands("vstr greeting\n"), "hi\n");
  EXPECT_EQ(RunCommands("vstr missing\n"), "");
}

}  // namespace
