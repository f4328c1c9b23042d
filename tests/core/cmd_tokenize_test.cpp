// The tokenizer and the joined arguments.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/common.h"

namespace {

// Drives the command tokenizer through its shared token state. A test tokenizes a text, with
// quotes honoured or ignored, then reads the result back as single tokens, joined arguments or the
// raw text. Each tokenizing call replaces the previous result, so the reads must come before the
// next call. Tokens() copies the current tokens into strings, which lets the table compare a whole
// result at once.
std::vector<std::string> Tokens() {
  std::vector<std::string> out;
  for (int i = 0; i < Cmd_Argc(); i++) out.push_back(Cmd_Argv(i));
  return out;
}

struct TokCase {
  const char *text;
  std::vector<std::string> tokens;
  std::vector<std::string> ignoringQuotes;
};

TEST(CmdTokenize, Table) {
  const TokCase cases[] = {
      {"", {}, {}},
      {"  \t ", {}, {}},
      {"a b  c", {"a", "b", "c"}, {"a", "b", "c"}},
      {"set x \"a b;c\"", {"set", "x", "a b;c"}, {"set", "x", "\"a", "b;c\""}},
      {"\"a\"b", {"a", "b"}, {"\"a\"b"}},
      {"a\"b c\"", {"a", "b c"}, {"a\"b", "c\""}},
      {"\"open quote", {"open quote"}, {"\"open", "quote"}},
      {"a // b c", {"a"}, {"a"}},
      {"a//b", {"a"}, {"a"}},
      {"a /* b */ c", {"a", "c"}, {"a", "c"}},
      {"a /*/ c", {"a", "c"}, {"a", "c"}},  // the closer may share the opener's star
      {"a /* open", {"a"}, {"a"}},
      {"a/*x*/b", {"a", "b"}, {"a", "b"}},
      {"\"\" x", {"", "x"}, {"\"\"", "x"}},
      {"\xe9t\xe9 x", {"\xe9t\xe9", "x"}, {"\xe9t\xe9", "x"}},  // bytes above 127 are text
  };
  for (const auto &c : cases) {
    Cmd_TokenizeString(c.text);
    EXPECT_EQ(Tokens(), c.tokens) << c.text;
    // The raw text keeps its quotes, comments and spacing, although the tokens lose them.
    EXPECT_STREQ(Cmd_Cmd(), c.text);
    Cmd_TokenizeStringIgnoreQuotes(c.text);
    EXPECT_EQ(Tokens(), c.ignoringQuotes) << c.text;
  }
}

TEST(CmdTokenize, NullGivesNoTokens) {
  Cmd_TokenizeString("a b");
  // The two tokens left by the line before show that a null text clears the old result.
  Cmd_TokenizeString(nullptr);
  EXPECT_EQ(Cmd_Argc(), 0);
  EXPECT_STREQ(Cmd_Argv(0), "");
}

TEST(CmdTokenize, ArgvOutOfRangeIsEmpty) {
  Cmd_TokenizeString("a b");
  EXPECT_STREQ(Cmd_Argv(2), "");
  EXPECT_STREQ(Cmd_Argv(-1), "");
  EXPECT_STREQ(Cmd_Argv(100000), "");
  char buf[4];
  Cmd_ArgvBuffer(0, buf, sizeof(buf));
  EXPECT_STREQ(buf, "a");
}

TEST(CmdTokenize, JoinedArguments) {
  Cmd_TokenizeString("cmd  one \"two three\"   four");
  EXPECT_STREQ(Cmd_Args(), "one two three four");
  // The index counts from the command itself, so 2 skips "cmd" and "one", and a negative start
  // counts as 0. Quotes and runs of spaces are lost in the join.
  EXPECT_STREQ(Cmd_ArgsFrom(2), "two three four");
  EXPECT_STREQ(Cmd_ArgsFrom(-5), "cmd one two three four");
  EXPECT_STREQ(Cmd_ArgsFrom(9), "");
  char buf[8];
  // Eight bytes hold seven characters and the terminator, so the join is cut after "one two".
  Cmd_ArgsBuffer(buf, sizeof(buf));
  EXPECT_STREQ(buf, "one two");
}

TEST(CmdTokenize, LongTextAndManyTokensStayBounded) {
  // 9000 characters in 3000 words: only the first 8191 characters and 1024 tokens count.
  std::string text;
  while (text.size() < 9000) text += "ab ";
  Cmd_TokenizeString(text.c_str());
  EXPECT_EQ(Cmd_Argc(), MAX_STRING_TOKENS);
  EXPECT_EQ(strlen(Cmd_Args()), static_cast<size_t>(MAX_STRING_CHARS - 1));
  EXPECT_EQ(strlen(Cmd_Cmd()), static_cast<size_t>(MAX_CMD_TOKENIZED - 1));
  // 1024 words of two letters and 1023 spaces between them make 3071 characters; this join is not
  // cut at MAX_STRING_CHARS as Cmd_Args is.
  EXPECT_EQ(strlen(Cmd_ArgsFrom(0)), 1024u * 3 - 1);

  // One huge quoted token: cut at the tokenizer's limit.
  std::string quoted = "x \"" + std::string(9000, 'q') + "\"";
  Cmd_TokenizeString(quoted.c_str());
  ASSERT_EQ(Cmd_Argc(), 2);
  // The x, the space and the opening quote use three of the 8191 characters, which leaves 8188.
  // Joined with "x " again that gives 8190.
  EXPECT_EQ(strlen(Cmd_Argv(1)), static_cast<size_t>(MAX_CMD_TOKENIZED - 1 - 3));
  EXPECT_EQ(strlen(Cmd_ArgsFrom(0)), static_cast<size_t>(MAX_CMD_TOKENIZED - 2));

  // 2000 one-letter tokens.
  std::string many;
  for (int i = 0; i < 2000; i++) many += "t ";
  Cmd_TokenizeString(many.c_str());
  EXPECT_EQ(Cmd_Argc(), MAX_STRING_TOKENS);
  EXPECT_STREQ(Cmd_Argv(MAX_STRING_TOKENS - 1), "t");
}

TEST(CmdTokenize, Sanitize) {
  std::string longArg(300, 'x');
  std::string line = "say \"a;b\nc\rd\" " + longArg;
  Cmd_TokenizeString(line.c_str());
  // Works on the stored tokens: the semicolon, line feed and carriage return each become a space,
  // and the 300-letter argument is cut to 255.
  Cmd_Args_Sanitize();
  EXPECT_STREQ(Cmd_Argv(0), "say");
  EXPECT_STREQ(Cmd_Argv(1), "a b c d");
  EXPECT_EQ(strlen(Cmd_Argv(2)), 255u);
}

}  // namespace
