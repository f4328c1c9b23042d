// The script lexer: token kinds, strings and escapes, numbers, punctuation, primitive mode,
// comments, line counts and the expect and check helpers.
#include <cstring>
#include <string>
#include <vector>

#include "botlib/script.h"
#include "tests/botlib/script_env.h"

namespace bltest {
namespace {

// Copies of the token fields, which remain usable after the script has been freed.
struct Lexed {
  std::string text;
  int type;
  int subtype;
  uint32_t intValue;
  float floatValue;
  int line;
};

class Lexer : public ScriptTest {
 protected:
  // Sets the flags before a token is read, since they change how text is split. The caller frees
  // the script.
  script_t *load(const std::string &text, int flags = 0) {
    script_t *s = LoadScriptMemory(text.data(), static_cast<int>(text.size()), "lex.c");
    SetScriptFlags(s, flags);
    return s;
  }
  std::vector<Lexed> lex(const std::string &text, int flags = 0) {
    script_t *s = load(text, flags);
    std::vector<Lexed> out;
    token_t t;
    // The guard stops at 100000 tokens, so a lexer that no longer moves forward fails a test
    // instead of hanging it.
    for (int guard = 0; guard < 100000 && PS_ReadToken(s, &t); guard++) {
      out.push_back({t.text, t.type, t.subtype, t.intValue, t.floatValue, t.line});
    }
    FreeScript(s);
    return out;
  }
};

TEST_F(Lexer, StringsAndConcatenation) {
  struct Case {
    const char *name;
    std::string text;
    int flags;
    std::vector<std::string> want;
  };
  // Token texts include their quotes. Neighbours join only when they have the same kind of quote.
  // A backslash with digits is a decimal code, so \65 is A, and \x42 is hexadecimal 66, B.
  const std::vector<Case> cases = {
      {"joined across a comment", "\"abc\" /* c */ \"def\"", 0, {"\"abcdef\""}},
      {"joined across lines", "\"abc\"\n\n\"def\" x", 0, {"\"abcdef\"", "x"}},
      {"kept apart without concatenation", "\"abc\" \"def\"", SCRIPT_NOSTRINGCONCAT, {"\"abc\"", "\"def\""}},
      {"a literal does not join a string", "\"abc\" 'def'", 0, {"\"abc\"", "'def'"}},
      {"literals join literals", "'ab' 'cd'", 0, {"'abcd'"}},
      {"escapes", "\"a\\n\\t\\\\\\\"\"", 0, {std::string("\"a\n\t\\\"\"")}},
      {"decimal escape", "\"\\65\"", 0, {"\"A\""}},
      {"hex escape", "\"\\x42\"", 0, {"\"B\""}},
      {"escapes off", "\"a\\n\"", SCRIPT_NOESCAPES, {"\"a\\n\""}},
  };
  for (const Case &c : cases) {
    std::vector<std::string> got;
    for (const Lexed &l : lex(c.text, c.flags)) got.push_back(l.text);
    EXPECT_EQ(got, c.want) << c.name;
  }
}

TEST_F(Lexer, StringLimits) {
  // The longest string that fits: 1020 characters and 2 quotes make 1022, which is also the
  // subtype. One more character is refused below.
  std::string ok = "\"" + std::string(1020, 'a') + "\"";
  auto t = lex(ok);
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].subtype, 1022);
  EXPECT_TRUE(messages().empty());

  std::string tooLong = "\"" + std::string(1021, 'a') + "\"";
  EXPECT_TRUE(lex(tooLong).empty());
  EXPECT_TRUE(printed("3:file lex.c, line 1: string longer than MAX_TOKEN = 1024"));

  clearMessages();
  EXPECT_TRUE(lex("\"abc").empty());
  EXPECT_TRUE(printed("missing trailing quote"));
  clearMessages();
  EXPECT_TRUE(lex("\"ab\ncd\"").empty());
  EXPECT_TRUE(printed("newline inside string \"ab"));

  // Many joined strings end with the length error, not a deep recursion.
  std::string many;
  // The strings add two characters each, so the length limit is met after some five hundred of
  // them.
  for (int i = 0; i < 100000; i++) many += "\"ab\" ";
  clearMessages();
  EXPECT_TRUE(lex(many).empty());
  EXPECT_TRUE(printed("string longer than MAX_TOKEN"));
}

TEST_F(Lexer, Escapes) {
  // The digits are decimal: 300 does not fit in a byte, so the value becomes 255 with a warning,
  // and the string is still returned. Index 1 is the first character after the quote.
  auto big = lex("\"\\300\"");
  ASSERT_EQ(big.size(), 1u);
  EXPECT_EQ(static_cast<unsigned char>(big[0].text[1]), 255);
  EXPECT_TRUE(printed("2:file lex.c, line 1: too large value in escape character"));

  clearMessages();
  auto hexBig = lex("\"\\xFFFFFFFFFFFFFFFFFF\"");  // far beyond 32 bits: still 255
  ASSERT_EQ(hexBig.size(), 1u);
  EXPECT_EQ(static_cast<unsigned char>(hexBig[0].text[1]), 255);

  clearMessages();
  auto unknown = lex("\"a\\qb\"");  // reported; the byte after the backslash is read as itself
  ASSERT_EQ(unknown.size(), 1u);
  EXPECT_EQ(unknown[0].text, "\"aqb\"");
  // Three characters and two quotes; the backslash is not counted.
  EXPECT_EQ(unknown[0].subtype, 5);
  EXPECT_TRUE(printed("unknown escape char"));
}

TEST_F(Lexer, Numbers) {
  struct Case {
    const char *text;
    std::vector<std::string> texts;
    int subtype;  // of the first token
    uint32_t intValue;
    float floatValue;
  };
  const int I = NUMBER_INTEGER;
  // A leading 0 gives the octal kind, which 0.5 keeps beside the float flag, but a digit 9 turns
  // 09 into a decimal. 0xAbF is 2560 + 176 + 15 = 2751. Suffixes go into subtype and not into the
  // text; each letter counts once, so the second L of 10LL is a name, and a float takes no u.
  // 4294967297 is 2^32 + 1 and wraps to 1.
  const std::vector<Case> cases = {
      {"0x1F", {"0x1F"}, NUMBER_HEX | I, 31, 31.0f},
      {"0xAbF", {"0xAbF"}, NUMBER_HEX | I, 2751, 2751.0f},
      {"0b101", {"0b101"}, NUMBER_BINARY | I, 5, 5.0f},
      {"0x", {"0x"}, NUMBER_HEX | I, 0, 0.0f},
      {"0.5", {"0.5"}, NUMBER_OCTAL | NUMBER_FLOAT, 0, 0.5f},
      {"09", {"09"}, NUMBER_DECIMAL | I, 9, 9.0f},
      {"017", {"017"}, NUMBER_OCTAL | I, 15, 15.0f},
      {"0", {"0"}, NUMBER_OCTAL | I, 0, 0.0f},
      {"5.", {"5."}, NUMBER_DECIMAL | NUMBER_FLOAT, 5, 5.0f},
      {"1.2.3", {"1.2.3"}, NUMBER_DECIMAL | NUMBER_FLOAT, 0, 1.2f},
      {".25", {".25"}, NUMBER_DECIMAL | NUMBER_FLOAT, 0, 0.25f},
      {"10UL", {"10"}, NUMBER_DECIMAL | NUMBER_UNSIGNED | NUMBER_LONG | I, 10, 10.0f},
      {"10LL", {"10", "L"}, NUMBER_DECIMAL | NUMBER_LONG | I, 10, 10.0f},
      {"1.5u", {"1.5", "u"}, NUMBER_DECIMAL | NUMBER_FLOAT, 1, 1.5f},
      {"1e5", {"1", "e5"}, NUMBER_DECIMAL | I, 1, 1.0f},
      {"4294967297", {"4294967297"}, NUMBER_DECIMAL | I, 1, 1.0f},  // wraps
      {"99999999999999999999999999999999999999999.5", {"99999999999999999999999999999999999999999.5"},
       NUMBER_DECIMAL | NUMBER_FLOAT, 0xFFFFFFFFu, 0},  // float too large for 32 bits: saturates
  };
  for (const Case &c : cases) {
    auto t = lex(c.text);
    std::vector<std::string> texts;
    for (const Lexed &l : t) texts.push_back(l.text);
    EXPECT_EQ(texts, c.texts) << c.text;
    if (t.empty()) continue;
    EXPECT_EQ(t[0].type, TOKEN_NUMBER) << c.text;
    EXPECT_EQ(t[0].subtype, c.subtype) << c.text;
    EXPECT_EQ(t[0].intValue, c.intValue) << c.text;
    // A zero in the table means the float is not compared, as in the last row, whose value is far
    // out of range.
    if (c.floatValue != 0) {
      EXPECT_FLOAT_EQ(t[0].floatValue, c.floatValue) << c.text;
    }
  }
}

TEST_F(Lexer, LongTokens) {
  struct Case {
    std::string text;
    const char *error;  // null: accepted
  };
  // The limits differ by kind: a decimal number may have 1022 characters, a name 1023, and a
  // hexadecimal number 1023 counting its 0x. The rows sit on both sides of these edges.
  const std::vector<Case> cases = {
      {std::string(1022, '1'), nullptr},
      {std::string(1023, '1'), "number longer than MAX_TOKEN = 1024"},
      {"0x" + std::string(1021, 'f'), nullptr},
      {"0x" + std::string(1022, 'f'), "hexadecimal number longer than MAX_TOKEN = 1024"},
      {"0b" + std::string(1022, '1'), "binary number longer than MAX_TOKEN = 1024"},
      {std::string(1023, 'n'), nullptr},
      {std::string(1024, 'n'), "name longer than MAX_TOKEN = 1024"},
  };
  for (const Case &c : cases) {
    clearMessages();
    auto t = lex(c.text);
    if (c.error) {
      EXPECT_TRUE(t.empty());
      EXPECT_TRUE(printed(c.error)) << c.error;
    } else {
      ASSERT_EQ(t.size(), 1u);
      EXPECT_EQ(t[0].text, c.text);
    }
  }
}

TEST_F(Lexer, PunctuationLongestFirst) {
  // Longer marks are tried before their own beginnings, so >>= is one token and not >> and =. A
  // dot followed by a digit starts a number, a dot followed by x is punctuation.
  auto t = lex(">>= >> > > <<= ... ## a->b .5 .x");
  std::vector<std::pair<std::string, int>> got;
  // Tokens that are not punctuation are listed with 0 in place of their subtype.
  for (const Lexed &l : t) got.push_back({l.text, l.type == TOKEN_PUNCTUATION ? l.subtype : 0});
  std::vector<std::pair<std::string, int>> want = {
      {">>=", 1}, {">>", 21}, {">", 37}, {">", 37}, {"<<=", 2}, {"...", 3}, {"##", 4}, {"a", 0},
      {"->", 23}, {"b", 0},   {".5", 0},  {".", 39}, {"x", 0}};
  EXPECT_EQ(got, want);
  clearMessages();
  // A byte that can start no token ends the read with an error.
  EXPECT_TRUE(lex("\x80").empty());
  EXPECT_TRUE(printed("can't read token"));
}

TEST_F(Lexer, PrimitiveMode) {
  // Primitive mode splits at blanks and semicolons, so abc-def stays whole and each ; stands
  // alone. Strings and numbers keep their type; other tokens have type 0.
  auto t = lex("abc-def; \"str ing\" 12 ;;x", SCRIPT_PRIMITIVE);
  std::vector<std::string> got;
  for (const Lexed &l : t) got.push_back(l.text);
  EXPECT_EQ(got, (std::vector<std::string>{"abc-def", ";", "\"str ing\"", "12", ";", ";", "x"}));
  EXPECT_EQ(t[0].type, 0);
  EXPECT_EQ(t[2].type, TOKEN_STRING);
  EXPECT_EQ(t[3].type, TOKEN_NUMBER);
}

TEST_F(Lexer, CommentsAndLines) {
  auto t = lex("a // one\nb /* two\n\nlines */ c\n\n d /* open");
  ASSERT_EQ(t.size(), 4u);
  EXPECT_EQ(t[0].line, 1);
  EXPECT_EQ(t[1].line, 2);
  EXPECT_EQ(t[2].line, 4);
  EXPECT_EQ(t[3].line, 6);
  EXPECT_TRUE(messages().empty());  // the unclosed comment ends the text quietly

  script_t *s = load("a\n\n b");
  token_t tok;
  ASSERT_TRUE(PS_ReadToken(s, &tok));
  ASSERT_TRUE(PS_ReadToken(s, &tok));
  EXPECT_EQ(tok.linesCrossed, 2);
  EXPECT_EQ(NumLinesCrossed(s), 2);
  // Plays back the blanks that stood before the last token, b, one per call, then gives 0.
  EXPECT_EQ(PS_NextWhiteSpaceChar(s), '\n');
  EXPECT_EQ(PS_NextWhiteSpaceChar(s), '\n');
  EXPECT_EQ(PS_NextWhiteSpaceChar(s), ' ');
  EXPECT_EQ(PS_NextWhiteSpaceChar(s), 0);
  EXPECT_FALSE(PS_ReadToken(s, &tok));
  EXPECT_TRUE(EndOfScript(s));
  // Back to the start of the same text, so a is read again.
  ResetScript(s);
  ASSERT_TRUE(PS_ReadToken(s, &tok));
  EXPECT_STREQ(tok.text, "a");
  FreeScript(s);
}

TEST_F(Lexer, ExpectAndCheck) {
  script_t *s = load("} { 12 2.5 x - 12 - 2.5 abc");
  token_t tok;
  // The } is consumed although it is the wrong token; the { after it is what the checks below see.
  EXPECT_FALSE(PS_ExpectTokenType(s, TOKEN_PUNCTUATION, P_BRACEOPEN, &tok));
  EXPECT_TRUE(printed("3:file lex.c, line 1: expected {, found }"));
  // Checks that fail leave the token in place, so { is still there for the next one, and 12
  // survives the float check in the same way.
  EXPECT_FALSE(PS_CheckTokenString(s, "x"));
  EXPECT_TRUE(PS_CheckTokenString(s, "{"));
  EXPECT_FALSE(PS_CheckTokenType(s, TOKEN_NUMBER, NUMBER_FLOAT, &tok));
  EXPECT_TRUE(PS_CheckTokenType(s, TOKEN_NUMBER, NUMBER_INTEGER, &tok));
  EXPECT_EQ(tok.intValue, 12u);
  clearMessages();
  // 2.5 fails on its kind and is consumed, and the message spells out the wanted subtype flags.
  EXPECT_FALSE(PS_ExpectTokenType(s, TOKEN_NUMBER, NUMBER_INTEGER | NUMBER_HEX, &tok));
  EXPECT_TRUE(printed("expected hex integer, found 2.5"));
  clearMessages();
  EXPECT_FALSE(PS_ExpectTokenType(s, TOKEN_STRING, 0, &tok));
  EXPECT_TRUE(printed("expected a string, found x"));
  // The minus is a token of its own, read first and then applied to the 12.
  EXPECT_EQ(ReadSignedInt(s), -12);
  clearMessages();
  // A float after the minus is not accepted as an integer: 0 comes back and the error is the sign
  // of failure.
  EXPECT_EQ(ReadSignedInt(s), 0);
  EXPECT_TRUE(printed("expected integer value, found 2.5"));
  EXPECT_TRUE(PS_SkipUntilString(s, "abc"));
  // The first skip consumed abc, so the second runs to the end of the text and fails.
  EXPECT_FALSE(PS_SkipUntilString(s, "abc"));
  clearMessages();
  EXPECT_FALSE(PS_ExpectAnyToken(s, &tok));
  EXPECT_TRUE(printed("couldn't read expected token"));
  FreeScript(s);

  s = load("- 2147483648 - 7.5 x");
  EXPECT_EQ(ReadSignedInt(s), INT32_MIN);  // unsigned arithmetic: no overflow
  EXPECT_FLOAT_EQ(ReadSignedFloat(s), -7.5f);
  // Only the last token goes back: that is the 7.5 without its minus, so the value read next is
  // positive.
  PS_UnreadLastToken(s);
  ASSERT_TRUE(PS_ReadToken(s, &tok));
  EXPECT_STREQ(tok.text, "7.5");
  FreeScript(s);
}

TEST_F(Lexer, SilencedMessagesAndHelpers) {
  // The flag silences the message and not the failure: still no token is returned.
  EXPECT_TRUE(lex("\"abc", SCRIPT_NOERRORS).empty());
  EXPECT_TRUE(messages().empty());
  lex("\"\\300\"", SCRIPT_NOWARNINGS);
  EXPECT_TRUE(messages().empty());

  // Arrays and not literals, because the helpers change the text in place. The empty one shows
  // that text without quotes is accepted.
  char a[] = "\"quoted\"", b[] = "'x'", c[] = "";
  StripDoubleQuotes(a);
  StripSingleQuotes(b);
  StripDoubleQuotes(c);
  EXPECT_STREQ(a, "quoted");
  EXPECT_STREQ(b, "x");
  EXPECT_STREQ(c, "");

  script_t *s = load("x");
  EXPECT_STREQ(PunctuationFromNum(s, P_BRACEOPEN), "{");
  // An unknown number gives a fixed text and not null, so the result can go straight into a
  // message.
  EXPECT_STREQ(PunctuationFromNum(s, 999), "unknown punctuation");
  FreeScript(s);

  s = load("  text here with ; marks");
  // Stops in front of the word found, so the next read returns it.
  EXPECT_TRUE(ScriptSkipTo(s, "with"));
  token_t tok;
  ASSERT_TRUE(PS_ReadToken(s, &tok));
  EXPECT_STREQ(tok.text, "with");
  EXPECT_FALSE(ScriptSkipTo(s, "absent"));
  FreeScript(s);

  s = load("'ab' 'c'");
  // Read directly, 'ab' is cut to its first character with a message; reading it through
  // PS_ReadToken keeps both characters, as the joining cases show.
  ASSERT_TRUE(PS_ReadLiteral(s, &tok));
  EXPECT_STREQ(tok.text, "'a'");
  EXPECT_TRUE(printed("too many characters in literal, ignored"));
  FreeScript(s);
}

TEST_F(Lexer, FilesRelativeToTheBaseFolder) {
  addFile("botfiles/a.c", "one two");
  PS_SetBaseFolder("botfiles");
  script_t *s = LoadScriptFile("a.c");
  ASSERT_NE(s, nullptr);
  // The base folder goes into the path that is opened, not into the name the script carries in its
  // messages.
  EXPECT_STREQ(s->fileName, "a.c");
  token_t tok;
  ASSERT_TRUE(PS_ReadToken(s, &tok));
  EXPECT_STREQ(tok.text, "one");
  FreeScript(s);
  // A missing file gives null without printing; reporting it is left to the caller.
  EXPECT_EQ(LoadScriptFile("missing.c"), nullptr);
  EXPECT_TRUE(messages().empty());
  EXPECT_EQ(opened().back(), "botfiles/missing.c");
}

TEST_F(Lexer, EmbeddedZeroEndsTheText) {
  // The explicit length keeps the zero byte and the b behind it in the string; built without it,
  // the text would end at the zero and test nothing.
  std::string text("a\0b", 3);
  auto t = lex(text);
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].text, "a");
}

}  // namespace
}  // namespace bltest
