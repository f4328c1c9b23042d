// The command table and the dispatch of a line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/common.h"
#include "tests/fixtures/console.h"
#include "tests/fixtures/neighbours.h"

using fixtures::CommandRecorder;
using fixtures::RunCommands;

namespace {

// Handlers take no arguments, so they can report only through globals. A test that counts calls
// must zero both first, as the values outlast each test.
int firstCalls, secondCalls;
void First_f() { firstCalls++; }
void Second_f() { secondCalls++; }

// Returns the names in the order the table is walked, which the ordering test relies on. The
// callback is a plain function pointer, so its lambda cannot capture and needs a static vector.
// That vector is cleared on each call, and callers get a copy.
std::vector<std::string> CommandNames() {
  static std::vector<std::string> names;
  names.clear();
  Cmd_CommandCompletion([](const char *s) { names.push_back(s); });
  return names;
}

TEST(CmdTable, DuplicateKeepsTheFirstHandler) {
  fixtures::StartCommandSystem();
  firstCalls = secondCalls = 0;
  Cmd_AddCommand("dup", First_f);
  fixtures::PrintCapture out;
  // Names collide without regard to case, so DUP hits the entry for dup. The message quotes the
  // name as passed here, not as registered.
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
  // Removal compares case while lookup ignores it. Removing "mixed" therefore leaves "Mixed" in
  // place, and a search for "MIXED" still finds it.
  Cmd_RemoveCommand("mixed");
  EXPECT_NE(Cmd_FindCommand("MIXED"), nullptr);
  Cmd_RemoveCommand("Mixed");
  EXPECT_EQ(Cmd_FindCommand("mixed"), nullptr);
  Cmd_RemoveCommand("never");  // nothing to do
}

TEST(CmdTable, RemoveSafeRefusesEngineCommands) {
  fixtures::StartCommandSystem();
  // The null handler is what makes this command removable by the safe variant; echo has a handler
  // and is refused with an error, its name matched in any case.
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
  // Static so that the lambda below, which cannot capture, can write to them.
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
  // Set up by hand rather than through the fixture, so that the table holds exactly the six
  // built-in commands the lists below expect.
  Com_InitSmallZoneMemory();
  Cbuf_Init();
  Cmd_Init();
  EXPECT_EQ(CommandNames(), (std::vector<std::string>{"wait", "echo", "vstr", "execq", "exec", "cmdlist"}));
  RunCommands("EXEC\nvstr\n");
  // Each command run moves to the front. After EXEC the list starts exec, wait, echo, vstr;
  // running vstr then puts it ahead of exec, and the others keep their relative order.
  EXPECT_EQ(CommandNames(), (std::vector<std::string>{"vstr", "exec", "wait", "echo", "execq", "cmdlist"}));
}

TEST(CmdTable, CmdlistFilters) {
  Com_InitSmallZoneMemory();
  Cbuf_Init();
  Cmd_Init();
  // cmdlist comes first in its own output because it is moved to the front before its handler
  // walks the table.
  EXPECT_EQ(RunCommands("cmdlist\n"), "cmdlist\nwait\necho\nvstr\nexecq\nexec\n6 commands\n");
  // The pattern ignores case, and the count covers only the names that match.
  EXPECT_EQ(RunCommands("cmdlist EX*\n"), "execq\nexec\n2 commands\n");
}

TEST(CmdDispatch, CommandBeforeVariable) {
  fixtures::StartCommandSystem();
  CommandRecorder rec;
  Cvar_Get("rec", "5", 0);
  RunCommands("REC 7\n");
  EXPECT_EQ(rec.lines(), (std::vector<std::string>{"REC|7"}));
  // The variable keeps 5, so a command of the same name hides it from the console line.
  EXPECT_STREQ(Cvar_VariableString("rec"), "5");
}

TEST(CmdDispatch, VariableThenForwarding) {
  fixtures::StartCommandSystem();
  Cvar_Get("color", "red", 0);
  EXPECT_EQ(RunCommands("color\n"), "\"color\" is:\"red^7\", the default\n");
  RunCommands("Color blue  green\n");
  // The value is rebuilt from the tokens with one space between them, so the double space typed is
  // lost.
  EXPECT_STREQ(Cvar_VariableString("color"), "blue green");
  fixtures::clearNeighbourCalls();
  RunCommands("nosuch 1\n");
  auto fwd = fixtures::neighbourCallsNamed("CL_ForwardCommandToServer");
  ASSERT_EQ(fwd.size(), 1u);
  EXPECT_EQ(fwd[0].args, "nosuch 1");
  // Without client or server running no module is asked.
  EXPECT_EQ(fixtures::neighbourCallNames(), (std::vector<std::string>{"CL_ForwardCommandToServer"}));
}

// The modules in turn: client game, server game, menu; the first that takes the line ends it.
TEST(CmdDispatch, ModulesInOrderThenForwarding) {
  fixtures::StartCommandSystem();
  Cvar_Get("cl_running", "1", CVAR_ROM);
  Cvar_Get("sv_running", "1", CVAR_ROM);
  const std::vector<std::string> all = {"CL_GameCommand", "SV_GameCommand", "UI_GameCommand",
                                        "CL_ForwardCommandToServer"};
  for (size_t taker = 0; taker < all.size(); taker++) {
    fixtures::clearNeighbourCalls();
    // Only the module at index taker accepts the line. With taker 1 the client game declines and
    // the server game accepts, so just those two calls are expected. With taker 3 all modules
    // decline and the line is forwarded.
    for (size_t i = 0; i + 1 < all.size(); i++) fixtures::setNeighbourAnswer(all[i], i == taker);
    RunCommands("modcmd x\n");
    EXPECT_EQ(fixtures::neighbourCallNames(),
              std::vector<std::string>(all.begin(), all.begin() + static_cast<long>(taker) + 1));
  }
  // Only the server runs: the client's modules are not asked.
  Cvar_Set("cl_running", "0");
  fixtures::setNeighbourAnswer("SV_GameCommand", 0);
  fixtures::clearNeighbourCalls();
  RunCommands("modcmd\n");
  EXPECT_EQ(fixtures::neighbourCallNames(),
            (std::vector<std::string>{"SV_GameCommand", "CL_ForwardCommandToServer"}));
}

// A null handler does not end the dispatch: the line goes on to a variable of that name, and is
// forwarded if there is none.
TEST(CmdDispatch, CommandWithoutHandlerGoesOn) {
  fixtures::StartCommandSystem();
  Cmd_AddCommand("modonly", nullptr);
  Cvar_Get("modvar", "1", 0);
  Cmd_AddCommand("modvar", nullptr);
  fixtures::clearNeighbourCalls();
  RunCommands("modonly\n");
  EXPECT_EQ(fixtures::neighbourCallNames(), (std::vector<std::string>{"CL_ForwardCommandToServer"}));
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
  // An unknown variable yields no text to run and no message.
  EXPECT_EQ(RunCommands("vstr missing\n"), "");
}

}  // namespace
