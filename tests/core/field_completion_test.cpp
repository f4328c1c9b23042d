// Completion of command lines in an edit field: command and variable names, argument callbacks,
// compound lines, the chat marker and the listing of candidates.
#include <gtest/gtest.h>

#include <string>

#include "core/common.h"
#include "core/field.h"
#include "tests/fixtures/console.h"

namespace {

// Runs Field_AutoComplete on typed lines and compares the new text, the cursor and the printed
// candidates with what is wanted. Each test calls Start first, which sets up the command system
// and con_autochat, then registers any names of its own, and then calls Complete. The outcome
// comes back in two ways: the field holds the edited line, and the returned string holds what was
// printed.
void Nop(void) {}

// Completes text in a fresh field; returns what was printed.
std::string Complete(editField_t *field, const char *text) {
  memset(field, 0, sizeof(*field));
  // Set after the wipe, which would zero it. The cursor is measured on the copied text, so it
  // stays inside the field even if the copy was cut.
  field->width = 40;
  X_strncpyz(field->text, text, sizeof(field->text));
  field->cursor = static_cast<int>(strlen(field->text));
  fixtures::PrintCapture capture;
  Field_AutoComplete(field);
  return capture.text();
}

void Start(bool autochat) {
  fixtures::StartCommandSystem();
  Cvar_Get("con_autochat", autochat ? "1" : "0", 0);
}

// With autochat on, the line gets a leading backslash and a typed slash turns into one; with it
// off, slash and leading blanks stay. A single match is finished with a space and prints nothing:
// "cvarl" becomes 10 characters with the marker, so the cursor lands on 10.
TEST(CompletionCommand, SingleMatchWithAndWithoutChatMarker) {
  struct Case {
    bool autochat;
    const char *text, *want;
  } cases[] = {
      {true, "cvarl", "\\cvarlist "},
      {false, "cvarl", "cvarlist "},
      {true, "/cvarl", "\\cvarlist "},
      {true, "\\cvarl", "\\cvarlist "},
      {false, "/cvarl", "/cvarlist "},
      {false, "  cvarl", "  cvarlist "},
  };
  for (const Case &c : cases) {
    Start(c.autochat);
    editField_t f;
    EXPECT_EQ(Complete(&f, c.text), "") << c.text;
    EXPECT_STREQ(f.text, c.want) << c.text << " autochat " << c.autochat;
    EXPECT_EQ(f.cursor, static_cast<int>(strlen(c.want))) << c.text;
  }
}

TEST(CompletionCommand, SeveralMatchesListCommonBeginning) {
  Start(false);
  // Commands and variables form one candidate set. Three names go on with "a" in some case and
  // zqbeta does not, so the two inputs below stop at different lengths.
  Cmd_AddCommand("zqalpha", Nop);
  Cmd_AddCommand("zqAlbum", Nop);
  Cvar_Get("zqaxe", "sharp", 0);
  Cvar_Get("zqbeta", "1", 0);
  editField_t f;
  std::string out = Complete(&f, "zq");
  EXPECT_STREQ(f.text, "zq");  // zqalpha and zqbeta share only zq
  EXPECT_EQ(f.cursor, 2);
  // rfind with position 0 can only match at the start, so this checks that the typed line is
  // echoed before the candidates.
  EXPECT_EQ(out.rfind("]zq\n", 0), 0u) << out;
  EXPECT_NE(out.find("    zqalpha\n"), std::string::npos) << out;
  EXPECT_NE(out.find("    zqAlbum\n"), std::string::npos) << out;
  EXPECT_NE(out.find("    zqaxe = \"sharp\"\n"), std::string::npos) << out;
  EXPECT_NE(out.find("    zqbeta = \"1\"\n"), std::string::npos) << out;

  // Ignoring case, the first candidate's letters stay; only names with the beginning are listed.
  out = Complete(&f, "ZQA");
  EXPECT_EQ(f.text[0], 'z');
  EXPECT_EQ(strlen(f.text), 3u) << f.text;  // zqalpha, zqAlbum and zqaxe share "zqa"
  // The third letter may be a or A, depending on which name came first, so this comparison ignores
  // case.
  EXPECT_EQ(X_stricmp(f.text, "zqa"), 0) << f.text;
  EXPECT_EQ(out.find("zqbeta"), std::string::npos) << out;
}

TEST(CompletionCommand, NothingMatchesOrEmptyText) {
  Start(true);
  editField_t f;
  EXPECT_EQ(Complete(&f, "qqqqnothing"), "");
  EXPECT_STREQ(f.text, "\\qqqqnothing");  // the marker still goes in
  EXPECT_EQ(Complete(&f, ""), "");
  EXPECT_STREQ(f.text, "");
  // A lone marker has no name to complete and is not doubled.
  EXPECT_EQ(Complete(&f, "\\"), "");
  EXPECT_STREQ(f.text, "\\");
}

TEST(CompletionCommand, FullFieldIsNotCompleted) {
  Start(true);
  editField_t f;
  std::string text(254, 'x');
  text = "cvarl" + text.substr(5);  // 254 characters: one place left for the marker
  Complete(&f, text.c_str());
  // The marker takes the last place: 254 + 1 = 255 characters, with the terminator behind them.
  EXPECT_EQ(strlen(f.text), 255u);
  EXPECT_EQ(f.text[0], '\\');

  std::string full = "cvarl" + std::string(250, 'y');  // 255 characters
  Complete(&f, full.c_str());
  // With no place left even for the marker, text and cursor must come through unchanged.
  EXPECT_EQ(std::string(f.text), full);
  EXPECT_EQ(f.cursor, 255);
}

// Only the part after the semicolon is completed, and a blank behind it is kept. The marker
// belongs to the whole line, so it goes to the very front.
TEST(CompletionCommand, CompoundLineCompletesTheLastCommand) {
  Start(false);
  editField_t f;
  Complete(&f, "echo hi;wa");
  EXPECT_STREQ(f.text, "echo hi;wait ");
  Start(true);
  Complete(&f, "echo hi; wa");
  EXPECT_STREQ(f.text, "\\echo hi; wait ");
}

TEST(CompletionCommand, VariableArguments) {
  Start(false);
  Cvar_Get("sv_zqone", "1", 0);
  Cvar_Get("sv_zqtwo", "2", 0);
  Cvar_Get("zqsolo", "x", 0);
  editField_t f;
  EXPECT_EQ(Complete(&f, "seta "), "");  // nothing before part of a name is typed
  EXPECT_STREQ(f.text, "seta ");

  std::string out = Complete(&f, "seta sv_zq");
  // Both names already share all that was typed, so the text cannot grow and the candidates are
  // listed.
  EXPECT_STREQ(f.text, "seta sv_zq");
  EXPECT_NE(out.find("]seta sv_zq\n"), std::string::npos) << out;
  EXPECT_NE(out.find("    sv_zqone = \"1\"\n"), std::string::npos) << out;
  EXPECT_NE(out.find("    sv_zqtwo = \"2\"\n"), std::string::npos) << out;

  Complete(&f, "seta zqso");
  EXPECT_STREQ(f.text, "seta zqsolo ");
  Complete(&f, "set zqsolo ");  // a value is not completed
  EXPECT_STREQ(f.text, "set zqsolo ");
}

TEST(CompletionCommand, ArgumentCallbackReceivesLineAndNumber) {
  Start(false);
  // Static, because the callback is a plain function pointer: the lambda may not capture, yet must
  // leave its arguments where the test can read them.
  static std::string args;
  static int number;
  Cmd_AddCommand("zqcmd", Nop);
  Cmd_SetCommandCompletionFunc("zqcmd", [](const char *a, int n) {
    args = a;
    number = n;
  });
  editField_t f;
  // The number counts the word being typed, with the command as 1; a trailing blank starts the
  // next word, so "zqcmd " gives 2. Leading blanks and an opening quote are dropped from the line
  // handed over, a slash is not.
  struct Case {
    const char *text, *args;
    int number;
  } cases[] = {{"zqcmd ", "zqcmd ", 2}, {"zqcmd a", "zqcmd a", 2}, {"zqcmd a b", "zqcmd a b", 3},
               {"  \"zqcmd a ", "zqcmd a ", 3}, {"/zqcmd a", "/zqcmd a", 2}};
  for (const Case &c : cases) {
    // No case wants 0, so a callback that was not called shows up as a failure.
    number = 0;
    Complete(&f, c.text);
    EXPECT_EQ(args, c.args) << c.text;
    EXPECT_EQ(number, c.number) << c.text;
  }
}

}  // namespace
