// The command buffer: line splitting, comments, long lines, wait, overflow, execution modes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/common.h"
#include "tests/fixtures/console.h"

using fixtures::CommandRecorder;
using fixtures::RunCommands;

namespace {

struct SplitCase {
  const char *name;
  std::string text;
  std::vector<std::string> lines;  // what "rec" saw, tokens joined by '|'
};

std::vector<SplitCase> SplitCases() {
  std::string a1019(1019, 'a');
  std::string a1020(1020, 'a');
  std::string b472(472, 'b');
  return {
      {"quoted semicolon stays", "rec x \"say a;b\"\n", {"rec|x|say a;b"}},
      {"semicolon splits", "rec a;rec b", {"rec|a", "rec|b"}},
      {"line feed splits", "rec a\nrec b\n", {"rec|a", "rec|b"}},
      {"carriage return splits", "rec a\rrec b", {"rec|a", "rec|b"}},
      {"line comment hides semicolon", "rec a // c;rec d\nrec b", {"rec|a", "rec|b"}},
      {"block comment ends the line", "rec a /* ; */ rec b", {"rec|a", "rec|b"}},
      {"block comment spans lines", "/* x\ny */rec c\n", {"rec|c"}},
      {"slashes in quotes are text", "rec \"a//b\" \"/*c\"", {"rec|a//b|/*c"}},
      {"slashes in a word end it", "rec a//b c", {"rec|a"}},
      {"quote then semicolon", "rec \"a;b\";rec c", {"rec|a;b", "rec|c"}},
      {"1023 characters are one line", "rec " + a1019 + "\nrec z", {"rec|" + a1019, "rec|z"}},
      {"longer lines are cut", "rec " + a1020 + "rec " + b472, {"rec|" + a1019, "rec|" + b472}},
      {"empty lines do nothing", "\n\n;;rec a\n", {"rec|a"}},
  };
}

void PrintTo(const SplitCase &c, std::ostream *os) { *os << c.name; }

class CbufSplit : public ::testing::TestWithParam<SplitCase> {};

TEST_P(CbufSplit, RunsLines) {
  fixtures::StartCommandSystem();
  CommandRecorder rec;
  RunCommands(GetParam().text);
  EXPECT_EQ(rec.lines(), GetParam().lines);
  EXPECT_EQ(cmd_text.cursize, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, CbufSplit, ::testing::ValuesIn(SplitCases()),
                         [](const ::testing::TestParamInfo<SplitCase> &info) {
                           std::string n = info.param.name;
                           for (char &c : n) {
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return n;
                         });

TEST(Cbuf, WaitDefersTheRestToLaterRuns) {
  fixtures::StartCommandSystem();
  CommandRecorder rec;
  RunCommands("rec a\nwait\nrec b\nwait 2\nrec c\n");
  EXPECT_EQ(rec.lines(), (std::vector<std::string>{"rec|a"}));
  Cbuf_Execute();
  EXPECT_EQ(rec.lines(), (std::vector<std::string>{"rec|a", "rec|b"}));
  Cbuf_Execute();
  EXPECT_EQ(rec.lines().size(), 2u);
  Cbuf_Execute();
  EXPECT_EQ(rec.lines(), (std::vector<std::string>{"rec|a", "rec|b", "rec|c"}));
}

TEST(Cbuf, WaitZeroAndNegative) {
  fixtures::StartCommandSystem();
  CommandRecorder rec;
  RunCommands("wait 0\nrec a\n");
  EXPECT_EQ(rec.lines().size(), 1u);  // a count of 0 waits for nothing
  RunCommands("wait -3\nrec b\n");
  EXPECT_EQ(rec.lines().size(), 1u);  // a negative count waits one run
  EXPECT_EQ(cmd_wait, 0);
  Cbuf_Execute();
  EXPECT_EQ(rec.lines().size(), 2u);
}

TEST(Cbuf, WaitWithEmptyBufferIsKept) {
  fixtures::StartCommandSystem();
  cmd_wait = 2;
  Cbuf_Execute();
  EXPECT_EQ(cmd_wait, 2);
}

TEST(Cbuf, InsertedTextRunsFirst) {
  fixtures::StartCommandSystem();
  CommandRecorder rec;
  Cbuf_AddText("rec b\n");
  Cbuf_InsertText("rec a");
  EXPECT_EQ(std::string(reinterpret_cast<char *>(cmd_text.data), cmd_text.cursize), "rec a\nrec b\n");
  Cbuf_Execute();
  EXPECT_EQ(rec.lines(), (std::vector<std::string>{"rec|a", "rec|b"}));
}

// A variable that runs itself would keep one buffer run going for ever; with a wait in the
// loop it runs once per run, as scripts that cycle through settings do.
TEST(Cbuf, ScriptsThatRunThemselvesStopWithinARun) {
  fixtures::StartCommandSystem();
  CommandRecorder rec;
  Cvar_Get("selfloop", "rec s;vstr selfloop", 0);
  std::string printed = RunCommands("vstr selfloop\nrec after\n");
  EXPECT_EQ(rec.lines().size(), static_cast<size_t>(MAX_SCRIPTS_PER_RUN) + 1);
  EXPECT_EQ(rec.lines().back(), "rec|after");
  EXPECT_EQ(printed,
            "vstr: more than 1024 scripts in one run of the command buffer; a script that runs itself? Stopped.\n");
  // The next run counts afresh.
  rec.clear();
  RunCommands("vstr selfloop\n");
  EXPECT_EQ(rec.lines().size(), static_cast<size_t>(MAX_SCRIPTS_PER_RUN));

  // A command run at once, outside a run, is not counted against the run that ran out.
  Cbuf_Init();
  Cbuf_ExecuteText(EXEC_NOW, "vstr selfloop");
  EXPECT_EQ(cmd_text.cursize, static_cast<int>(std::string("rec s;vstr selfloop\n\n").size()));  // vstr's line feed, then the insert's
  Cbuf_Init();

  rec.clear();
  Cvar_Get("waitloop", "rec w;wait;vstr waitloop", 0);
  RunCommands("vstr waitloop\n");
  for (int run = 0; run < 2 * MAX_SCRIPTS_PER_RUN; run++) Cbuf_Execute();
  EXPECT_EQ(rec.lines().size(), static_cast<size_t>(2 * MAX_SCRIPTS_PER_RUN) + 1);  // one per run
  Cbuf_Init();
  cmd_wait = 0;
}

TEST(Cbuf, TextInsertedByALineRunsBeforeTheRest) {
  fixtures::StartCommandSystem();
  CommandRecorder rec;
  Cvar_Get("seq", "rec x;rec y", 0);
  RunCommands("vstr seq\nrec z\n");
  EXPECT_EQ(rec.lines(), (std::vector<std::string>{"rec|x", "rec|y", "rec|z"}));
}

TEST(Cbuf, OverflowDropsTheWholeText) {
  fixtures::StartCommandSystem();
  std::string big(MAX_CMD_BUFFER - 10, 'x');
  Cbuf_AddText(big.c_str());
  fixtures::PrintCapture out;
  Cbuf_AddText("0123456789");  // would reach the maximum
  EXPECT_EQ(out.text(), "Cbuf_AddText: overflow\n");
  EXPECT_EQ(cmd_text.cursize, MAX_CMD_BUFFER - 10);
  Cbuf_AddText("012345678");  // fits, leaving no byte free
  EXPECT_EQ(cmd_text.cursize, MAX_CMD_BUFFER - 1);

  fixtures::PrintCapture out2;
  Cbuf_InsertText("a");  // needs two bytes
  EXPECT_EQ(out2.text(), "Cbuf_InsertText overflowed\n");
  EXPECT_EQ(cmd_text.cursize, MAX_CMD_BUFFER - 1);
  Cbuf_InsertText("");  // one byte: fills it exactly
  EXPECT_EQ(cmd_text.cursize, MAX_CMD_BUFFER);
  EXPECT_EQ(cmd_text.data[0], '\n');
}

TEST(Cbuf, ExecuteTextModes) {
  fixtures::StartCommandSystem();
  CommandRecorder rec;
  Cbuf_ExecuteText(EXEC_ADD, "rec b\n");
  Cbuf_ExecuteText(EXEC_INSERT, "rec a");
  Cbuf_ExecuteText(EXEC_NOW, "rec now");
  EXPECT_EQ(rec.lines(), (std::vector<std::string>{"rec|now"}));
  Cbuf_ExecuteText(EXEC_NOW, nullptr);  // runs the buffer
  EXPECT_EQ(rec.lines(), (std::vector<std::string>{"rec|now", "rec|a", "rec|b"}));
  Cbuf_ExecuteText(EXEC_NOW, "");
  EXPECT_EQ(rec.lines().size(), 3u);
  // A module's null text adds nothing.
  Cbuf_ExecuteText(EXEC_ADD, nullptr);
  Cbuf_ExecuteText(EXEC_INSERT, nullptr);
  EXPECT_EQ(cmd_text.cursize, 0);
}

TEST(CbufDeathTest, BadModeIsFatal) {
  fixtures::StartCommandSystem();
  EXPECT_EXIT(Cbuf_ExecuteText(7, "x"), ::testing::ExitedWithCode(3), "Cbuf_ExecuteText: bad exec_when");
}

}  // namespace

namespace {

// Text that a module runs at once reaches the tokenizer without the buffer's line limit.
TEST(Cbuf, LongExecNowTextIsBounded) {
  fixtures::StartCommandSystem();
  CommandRecorder rec;
  std::string text = "rec";
  while (text.size() < 9000) text += " tok";
  Cbuf_ExecuteText(EXEC_NOW, text.c_str());
  ASSERT_EQ(rec.lines().size(), 1u);
  EXPECT_EQ(rec.lines()[0].size(), 3u + (MAX_STRING_TOKENS - 1) * 4u);  // 1024 tokens, '|' between
  std::string line = "set longvar \"" + std::string(9000, 'v') + "\"";
  Cbuf_ExecuteText(EXEC_NOW, line.c_str());
  EXPECT_EQ(strlen(Cvar_VariableString("longvar")), static_cast<size_t>(BIG_INFO_STRING - 1 - 13));
}

}  // namespace
