// The program's command line: cutting into lines, set lines, safe mode, queued commands.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/common.h"
#include "core/cmdline.h"
#include "tests/fixtures/console.h"

namespace {

std::vector<std::string> Lines() {
  std::vector<std::string> out;
  for (int i = 0; i < com_numConsoleLines; i++) out.push_back(com_consoleLines[i]);
  return out;
}

std::string Buffered() { return std::string(reinterpret_cast<char *>(cmd_text.data), cmd_text.cursize); }

TEST(CmdLine, Cutting) {
  struct {
    const char *text;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {""}},
      {"+set a 1 +map m ", {"", "set a 1 ", "map m "}},
      {"-x +name \"a+b c\" +go", {"-x ", "name \"a+b c\" ", "go"}},
      {"+say \"one\ntwo\"", {"", "say \"one", "two\""}},  // a line break cuts even inside quotes
      {"a\r\nb", {"a", "", "b"}},
      {"++", {"", "", ""}},
  };
  for (const auto &c : cases) {
    std::string buf = c.text;
    Com_ParseCommandLine(buf.data());
    EXPECT_EQ(Lines(), c.lines) << c.text;
  }
}

TEST(CmdLine, AtMost32Lines) {
  std::string text = "first";
  for (int i = 1; i <= 40; i++) text += " +c" + std::to_string(i);
  std::string buf = text;
  Com_ParseCommandLine(buf.data());
  ASSERT_EQ(com_numConsoleLines, MAX_CONSOLE_LINES);
  EXPECT_STREQ(com_consoleLines[0], "first ");
  EXPECT_STREQ(com_consoleLines[30], "c30 ");
  std::string rest = "c31";
  for (int i = 32; i <= 40; i++) rest += " +c" + std::to_string(i);
  EXPECT_EQ(std::string(com_consoleLines[31]), rest);
}

TEST(CmdLine, StartupVariables) {
  fixtures::StartCommandSystem();
  std::string buf = "+set a 1 +set b two words +set a 3 +SET c 1 +seta d 1 +set init yes +map x";
  Com_ParseCommandLine(buf.data());
  Cvar_Get("init", "no", CVAR_INIT);
  Com_StartupVariable("b");
  EXPECT_STREQ(Cvar_VariableString("b"), "two words");
  EXPECT_EQ(Cvar_FindVar("a"), nullptr);
  Com_StartupVariable(nullptr);
  EXPECT_STREQ(Cvar_VariableString("a"), "3");  // later lines win
  EXPECT_EQ(Cvar_Flags("a") & CVAR_USER_CREATED, static_cast<unsigned>(CVAR_USER_CREATED));
  EXPECT_EQ(Cvar_FindVar("c"), nullptr);  // "SET" is not a set line
  EXPECT_EQ(Cvar_FindVar("d"), nullptr);
  EXPECT_STREQ(Cvar_VariableString("init"), "no");  // not forced: the protections hold

  // A user value reaches an init variable when it exists before the engine creates it.
  std::string buf2 = "+set late yes";
  Com_ParseCommandLine(buf2.data());
  Com_StartupVariable("late");
  EXPECT_STREQ(Cvar_Get("late", "no", CVAR_INIT)->text, "yes");
}

TEST(CmdLine, SafeModeOnce) {
  fixtures::StartCommandSystem();
  for (const char *word : {"safe", "SAFE", "cvar_restart", "Cvar_Restart"}) {
    std::string buf = std::string("+set a 1 +") + word + " +map x";
    Com_ParseCommandLine(buf.data());
    EXPECT_TRUE(Com_SafeMode()) << word;
    EXPECT_STREQ(com_consoleLines[2], "") << word;
    EXPECT_FALSE(Com_SafeMode()) << word;  // the line was emptied
  }
  std::string buf = "+safety +map safe";
  Com_ParseCommandLine(buf.data());
  EXPECT_FALSE(Com_SafeMode());
}

TEST(CmdLine, StartupCommands) {
  fixtures::StartCommandSystem();
  std::string buf = "-arg +set a 1 +SET b 2 +seta c 3 +sets d 4 +setx e +map m1 +";
  Com_ParseCommandLine(buf.data());
  EXPECT_TRUE(Com_AddStartupCommands());
  // Line 0 counts as a line too; "set " in any case is left out, "seta"/"sets" are commands.
  EXPECT_EQ(Buffered(), "-arg \nseta c 3 \nsets d 4 \nsetx e \nmap m1 \n");

  Cbuf_Init();
  std::string buf2 = "+set a 1";
  Com_ParseCommandLine(buf2.data());
  EXPECT_FALSE(Com_AddStartupCommands());
  EXPECT_EQ(cmd_text.cursize, 0);
}

}  // namespace
