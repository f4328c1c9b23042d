// Match templates: the file, matching lines and reading variables.
#include <cstring>
#include <string>
#include <vector>

#include "botlib/ai_chat.h"
#include "tests/botlib/chat_env.h"

namespace bltest {
namespace {

// Feeds small template texts to the match template loader, matches chat lines against what it
// built and reads the variables back. Loading has to come first, since BotFindMatch works on the
// loaded matchtemplates. A match fills the type, the subtype and the offset and length of the
// variables, and BotMatchVariable turns one of those into text. Other tests fill a bot_match_t by
// hand to reach odd offsets and lengths, or give the loader malformed text.
class MatchTemplates : public ChatTest {
 protected:
  // The variable's text, or "<unset>".
  static std::string Var(bot_match_t *m, int n) {
    // Offset 255 marks a variable that took no part in the match. It is checked first, so that an
    // unset variable can be told from one that matched an empty stretch.
    if (m->variables[n].offset == 255) return "<unset>";
    char buf[MAX_MESSAGE_SIZE];
    BotMatchVariable(m, n, buf, sizeof(buf));
    return buf;
  }
};

TEST_F(MatchTemplates, LinesMatchTheirTemplates) {
  struct Case {
    const char *pieces, *line;
    bool matches;
    const char *var0, *var1;
  };
  // Alternatives are tried in the order written, not by their place in the line: on "x b a" the
  // "a" at index 4 wins over the earlier "b", so variable 0 is "x b ". A template must also use up
  // the whole line, which is why "go" fails on "go now", while case and trailing newlines do not
  // matter.
  const Case cases[] = {
      {"\"follow\", \" \", 0", "follow me", true, "me", "<unset>"},
      {"\"follow\", \" \", 0", "please follow me", false, nullptr, nullptr},
      {"0, \" says \", 1", "bob says hello there", true, "bob", "hello there"},
      {"\"hi\" | \"hello\"", "hello", true, "<unset>", "<unset>"},
      {"0, \"a\" | \"b\"", "x b a", true, "x b ", "<unset>"},
      {"\"go\"", "go now", false, nullptr, nullptr},
      {"\"go\"", "GO", true, "<unset>", "<unset>"},
      {"\"come here\"", "come here\n\n", true, "<unset>", "<unset>"},
      {"\"x\", \"\" | \"y\", 0", "xab", true, "ab", "<unset>"},
  };
  for (const Case &c : cases) {
    clearMessages();
    loadMatchTemplates(std::string("1 { ") + c.pieces + " = (5, 7); }");
    ASSERT_NE(matchtemplates, nullptr) << c.pieces << ": " << allText();
    bot_match_t m;
    memset(&m, 0, sizeof(m));
    EXPECT_EQ(BotFindMatch(c.line, &m, 1), c.matches ? 1 : 0) << c.pieces << " on " << c.line;
    if (c.matches) {
      EXPECT_EQ(m.type, 5);
      EXPECT_EQ(m.subtype, 7);
      EXPECT_EQ(Var(&m, 0), c.var0) << c.pieces;
      EXPECT_EQ(Var(&m, 1), c.var1) << c.pieces;
    }
    // The global is cleared along with the free, so it does not point at freed templates when the
    // next row loads.
    BotFreeMatchTemplates(matchtemplates);
    matchtemplates = nullptr;
  }
}

TEST_F(MatchTemplates, FollowMeSetsOffsetAndLength) {
  loadMatchTemplates("2 { \"stay\" = (1, 1); }\n1 { \"follow\", \" \", 0 = (5, 0); }\n");
  bot_match_t m;
  memset(&m, 0, sizeof(m));
  EXPECT_EQ(BotFindMatch("follow me", &m, 2), 0) << "the template stands in context 1";
  ASSERT_EQ(BotFindMatch("follow me", &m, 1), 1);
  // "follow " takes seven characters, so "me" starts at index 7 and is 2 long.
  EXPECT_EQ(m.variables[0].offset, 7);
  EXPECT_EQ(m.variables[0].length, 2);
  EXPECT_EQ(m.variables[1].offset, 255);
  EXPECT_TRUE(printed("loaded match.c"));
  const std::string longLine(300, 'q');
  // The result of this match is of no interest, only the copy of the line: 300 characters are cut
  // to 255.
  BotFindMatch(longLine.c_str(), &m, 1);
  EXPECT_EQ(strlen(m.text), 255u);
}

TEST_F(MatchTemplates, MatchVariableBoundsWhatItCopies) {
  bot_match_t m;
  memset(&m, 0, sizeof(m));
  strcpy(m.text, "say hello");
  // Offset 4 and length 5 select "hello"; a buffer of 4 has room for three characters and the
  // terminator.
  m.variables[0] = {4, {}, 5};
  char buf[4] = "xyz";
  BotMatchVariable(&m, 0, buf, 4);
  EXPECT_STREQ(buf, "hel");
  char big[MAX_MESSAGE_SIZE];
  BotMatchVariable(&m, 8, big, sizeof(big));
  EXPECT_STREQ(big, "");
  EXPECT_TRUE(printed("4:BotMatchVariable: variable out of range\n"));
  // A record from a module: a length past the text is held to the 256 bytes.
  memset(m.text, 'a', sizeof(m.text));
  // From offset 250 five characters come out, 250 to 254, because the last of the 256 bytes is not
  // copied as text.
  m.variables[1] = {250, {}, 100000};
  BotMatchVariable(&m, 1, big, sizeof(big));
  EXPECT_EQ(strlen(big), 5u);
  m.variables[1].length = -7;
  BotMatchVariable(&m, 1, big, sizeof(big));
  EXPECT_STREQ(big, "");
  // A size below 1 writes nothing.
  char guard[2] = {'g', 'g'};
  BotMatchVariable(&m, 0, guard, 0);
  // The bad index and the negative size come together: the out-of-range path may not write its
  // empty result here.
  BotMatchVariable(&m, 9, guard, -5);
  EXPECT_EQ(guard[0], 'g');
}

TEST_F(MatchTemplates, FileErrors) {
  struct Case {
    const char *text, *error;
  };
  // Two variables need text between them, or nothing would tell where the first ends and the
  // second begins. Variables are numbered 0 to 7, so 8 is the first number refused.
  const Case cases[] = {
      {"1 { 0, 1 = (1, 1); }", "not allowed to have adjacent variables"},
      {"1 { 0, \"\", 1 = (1, 1); }", "not allowed to have adjacent variables"},
      {"1 { 0, \"\" | \"x\", 1 = (1, 1); }", "not allowed to have adjacent variables"},
      {"1 { \"a\", 1.5 = (1, 1); }", "invalid token 1.5"},
      {"1 { 8 = (1, 1); }", "can't have more than 8 match variables"},
      {"\"x\" { }", "expected integer, found \"x\""},
      {"1.0 { }", "expected integer, found 1.0"},
      {"1 { \"a\" \"b\" | = (1, 1); }", "expected a string"},
      {"1 { \"a\" 0 = (1, 1); }", "expected ,, found 0"},
      {"1 { \"a\" = (1.5, 1); }", "expected"},
      {"1 { \"a\" = (1, 1) }", "expected ;, found }"},
  };
  for (const Case &c : cases) {
    clearMessages();
    addBotFile("match.c", c.text);
    EXPECT_EQ(BotLoadMatchTemplates("match.c"), nullptr) << c.text;
    EXPECT_TRUE(printed(c.error)) << c.text << ": " << allText();
  }
  // Allowed: a variable after a string that cannot be empty, and the end of the file in a block.
  clearMessages();
  loadMatchTemplates("1 { 0, \" \", 1 = (1, 1); \"x\" = (2, 2);");
  ASSERT_NE(matchtemplates, nullptr) << allText();
  // Templates stay in file order, so the second one, of type 2, hangs behind the first.
  ASSERT_NE(matchtemplates->next, nullptr);
  EXPECT_EQ(matchtemplates->next->type, 2);
}

}  // namespace
}  // namespace bltest
