// Tokenizer, parse sessions, brace skipping, matrices and compression.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/common.h"
#include "tests/fixtures/console.h"
#include "tests/fixtures/script.h"

namespace {

// Every token of text, with the empty tokens that line breaks give when they are not allowed.
std::vector<std::string> Tokens(const char *text, bool allowLineBreaks) {
  std::vector<std::string> out;
  const char *p = text;
  // The cursor turns null on the call that finds no more tokens, which ends the loop. The guard
  // stops a parser that never gets there after 1000 calls.
  for (int guard = 0; p && guard < 1000; guard++) out.push_back(COM_ParseExt(&p, allowLineBreaks));
  if (!out.empty() && out.back().empty()) out.pop_back();  // the final empty token at the end
  return out;
}

using List = std::vector<std::string>;

}  // namespace

TEST(ParseTokens, TableOfTexts) {
  struct Case {
    const char *name, *text;
    bool lineBreaks;
    List want;
  } cases[] = {
      {"words", "  a bc\tdef ", true, {"a", "bc", "def"}},
      {"line comment, no breaks", "a // c\nb", false, {"a", "", "b"}},
      {"line comment, breaks", "a // c\nb", true, {"a", "b"}},
      {"block comment", "a /* x\n y */ b", false, {"a", "b"}},  // its line feeds cross no break
      {"block comment needs its own star", "/*/ a */b", true, {"b"}},
      {"unclosed block comment", "a /* b c", true, {"a"}},
      {"quoted keeps spaces", "\"a b // c\" d", true, {"a b // c", "d"}},
      {"quote inside word", "x\"y z", true, {"x\"y", "z"}},
      {"open quote", "a \"b c", true, {"a", "b c"}},
      {"empty quoted", "\"\" a", true, {"", "a"}},
      {"slash word", "a/b /c", true, {"a/b", "/c"}},
      {"high bytes", "\xe9t\xe9 x", true, {"\xe9t\xe9", "x"}},
      {"control bytes split", "a\x01" "b", true, {"a", "b"}},
  };
  for (const Case &c : cases) {
    COM_BeginParseSession(c.name);
    EXPECT_EQ(Tokens(c.text, c.lineBreaks), c.want) << c.name;
  }
}

// The call that meets the break returns an empty token but still moves past the line feed, to
// offset 13. The next call therefore starts on b and does not report the same break twice.
TEST(ParseTokens, LineBreakStopsOnNextLine) {
  const char *text = "a // comment\nb";
  const char *p = text;
  COM_BeginParseSession("t");
  EXPECT_STREQ(COM_ParseExt(&p, false), "a");
  EXPECT_STREQ(COM_ParseExt(&p, false), "");
  EXPECT_EQ(p, text + 13);  // on b
  EXPECT_STREQ(COM_ParseExt(&p, false), "b");
  EXPECT_STREQ(COM_ParseExt(&p, false), "");
  EXPECT_EQ(p, nullptr);
  EXPECT_STREQ(COM_ParseExt(&p, false), "");  // a null cursor stays harmless
  EXPECT_STREQ(COM_ParseExt(nullptr, true), "");
}

// An open quote takes the rest of the text and leaves the cursor on the terminator, not null. A
// caller learns of the end just from the following call, which finds nothing.
TEST(ParseTokens, OpenQuoteLeavesCursorAtEnd) {
  const char *text = "\"abc";
  const char *p = text;
  EXPECT_STREQ(COM_Parse(&p), "abc");
  EXPECT_EQ(p, text + 4);
  EXPECT_STREQ(COM_Parse(&p), "");
  EXPECT_EQ(p, nullptr);
}

// A token keeps at most MAX_TOKEN_CHARS - 1 characters plus the terminator, yet the cursor passes
// the whole word. Otherwise the cut-off tail would come back as a token of its own. The quoted
// form moves 2002: 2000 letters and two quotes.
TEST(ParseTokens, LongTokensAreCutButConsumed) {
  std::string word(2000, 'w');
  std::string text = word + " next";
  const char *p = text.c_str();
  EXPECT_EQ(std::string(COM_Parse(&p)), std::string(MAX_TOKEN_CHARS - 1, 'w'));
  EXPECT_EQ(p, text.c_str() + 2000);
  EXPECT_STREQ(COM_Parse(&p), "next");

  std::string quoted = "\"" + word + "\" q";
  p = quoted.c_str();
  EXPECT_EQ(strlen(COM_Parse(&p)), static_cast<size_t>(MAX_TOKEN_CHARS - 1));
  EXPECT_EQ(p, quoted.c_str() + 2002);
  EXPECT_STREQ(COM_Parse(&p), "q");
}

TEST(ParseSession, LinesAreCounted) {
  COM_BeginParseSession("lines");
  const char *p = "a\n\"b\nc\" /* \n */ d\n\n";
  EXPECT_EQ(COM_GetCurrentParseLine(), 1);
  COM_Parse(&p);
  EXPECT_EQ(COM_GetCurrentParseLine(), 1);
  EXPECT_STREQ(COM_Parse(&p), "b\nc");
  EXPECT_EQ(COM_GetCurrentParseLine(), 2);  // where the token started
  EXPECT_STREQ(COM_Parse(&p), "d");
  EXPECT_EQ(COM_GetCurrentParseLine(), 4);
  EXPECT_STREQ(COM_Parse(&p), "");
  EXPECT_EQ(COM_GetCurrentParseLine(), 6);  // no token: the current line
  COM_BeginParseSession("again");
  EXPECT_EQ(COM_GetCurrentParseLine(), 1);
}

TEST(ParseSession, ErrorsAndWarningsNameTheLine) {
  COM_BeginParseSession("scripts/test.shader");
  const char *p = "a\nb";
  COM_Parse(&p);
  COM_Parse(&p);
  testing::internal::CaptureStderr();
  COM_ParseError("bad %s", "thing");
  COM_ParseWarning("odd %d", 7);
  std::string out = testing::internal::GetCapturedStderr();
  EXPECT_NE(out.find("ERROR: scripts/test.shader, line 2: bad thing\n"), std::string::npos) << out;
  EXPECT_NE(out.find("WARNING: scripts/test.shader, line 2: odd 7\n"), std::string::npos) << out;
}

TEST(ParseHelpers, MatchToken) {
  fixtures::StartCommandSystem();  // a drop error needs the variable table
  const char *p = "( x";
  // A match consumes its token, so the second call reads x and reports it against the wanted y.
  COM_MatchToken(&p, "(");
  EXPECT_THROW(COM_MatchToken(&p, "y"), ComErrorUnwind);
  EXPECT_STREQ(com_errorMessage, "MatchToken: x != y");
}

// The depth counts the braces already open when the call is made. With 1 the caller has read the
// opening brace: "a { b } } after" goes 1, 2, 1, 0 and stops before after. If the text ends above
// 0, the result is false and no token is left.
TEST(ParseHelpers, SkipBracedSection) {
  struct Case {
    const char *text;
    int depth;
    bool want;
    const char *rest;  // next token after skipping
  } cases[] = {
      {"{ a { b } c } after", 0, true, "after"},
      {"a { b } } after", 1, true, "after"},
      {"{ a { b }", 0, false, ""},
      {"{ \"}\" x } y", 0, true, "x"},  // a quoted brace counts like a bare one
      {"{ }}", 0, false, ""},           // "}}" is a word, not a brace
      {"{ }", 0, true, ""},             // the closing brace is the last token
  };
  for (const Case &c : cases) {
    const char *p = c.text;
    EXPECT_EQ(SkipBracedSection(&p, c.depth), c.want) << c.text;
    EXPECT_STREQ(COM_Parse(&p), c.rest) << c.text;
  }
}

// The first call stops just after the line feed, at offset 4, and counts the line. Without another
// line feed the cursor rests on the terminator at 5, and further calls leave it there.
TEST(ParseHelpers, SkipRestOfLine) {
  COM_BeginParseSession("t");
  const char *text = "a b\nc";
  const char *p = text;
  SkipRestOfLine(&p);
  EXPECT_EQ(p, text + 4);
  EXPECT_EQ(COM_GetCurrentParseLine(), 2);
  SkipRestOfLine(&p);
  EXPECT_EQ(p, text + 5);
  SkipRestOfLine(&p);
  EXPECT_EQ(p, text + 5);
  const char *none = nullptr;
  SkipRestOfLine(&none);
  EXPECT_EQ(none, nullptr);
}

TEST(ParseHelpers, Matrices) {
  fixtures::StartCommandSystem();  // a drop error needs the variable table
  float m1[3];
  const char *p = "( 1 2.5 -3 )";
  Parse1DMatrix(&p, 3, m1);
  EXPECT_FLOAT_EQ(m1[0], 1);
  EXPECT_FLOAT_EQ(m1[1], 2.5f);
  EXPECT_FLOAT_EQ(m1[2], -3);

  float m3[2][2][3];
  p = "( ( ( 1 2 3 ) ( 4 5 6 ) ) ( ( 7 8 9 ) ( 10 11 12 ) ) )";
  // The matrix is filled as one flat run of 2 * 2 * 3 = 12 floats with the last index moving
  // fastest, so the numbers land in the order of the text.
  Parse3DMatrix(&p, 2, 2, 3, &m3[0][0][0]);
  for (int i = 0; i < 12; i++) EXPECT_FLOAT_EQ((&m3[0][0][0])[i], static_cast<float>(i + 1));

  float m2[2][2];
  // The second row lacks its parenthesis: after "( 1 2 )" the parser wants "(" and reads 3.
  p = "( ( 1 2 ) 3 4 )";
  EXPECT_THROW(Parse2DMatrix(&p, 2, 2, &m2[0][0]), ComErrorUnwind);
  EXPECT_STREQ(com_errorMessage, "MatchToken: 3 != (");
}

TEST(ParseCompress, TableOfTexts) {
  struct Case {
    const char *text, *want;
  } cases[] = {
      {"a  /* */ b\n\n c", "a b\nc"},
      {"a/**/b", "ab"},
      {"a /*/ b */ c", "a b */ c"},  // "/*/" opens and closes here
      {"a // note\nb", "a\nb"},
      {"x \"keep  // this\"  y", "x \"keep  // this\" y"},
      {"x \"open  ", "x \"open  "},
      {"a /* open", "a"},
      {"\r\n\t lead\t \r\ntrail \n", "\nlead\ntrail"},  // kept in front, dropped at the end
      {"", ""},
  };
  for (const Case &c : cases) {
    // COM_Compress works in place, so it needs a writable copy of the literal. It returns the new
    // length and ends the text there, while the std::string keeps its old size.
    std::string buf = c.text;
    int len = COM_Compress(buf.data());
    EXPECT_STREQ(buf.c_str(), c.want) << c.text;
    EXPECT_EQ(len, static_cast<int>(strlen(c.want))) << c.text;
  }
  EXPECT_EQ(COM_Compress(nullptr), 0);
}

TEST(ParseTokens, GeneratedScriptGivesEveryToken) {
  const fixtures::GeneratedScript script = fixtures::makeScript(64 << 10, 3);
  COM_BeginParseSession("generated");
  const char *p = script.text.c_str();
  size_t i = 0;
  for (;;) {
    const char *token = COM_Parse(&p);
    // The end is told by the null cursor and not by an empty token, since an empty quoted string
    // is a token as well.
    if (!p) break;
    ASSERT_LT(i, script.tokens.size());
    ASSERT_EQ(token, script.tokens[i]) << "token " << i << " line " << COM_GetCurrentParseLine();
    i++;
  }
  EXPECT_EQ(i, script.tokens.size());
  // Compression keeps every token.
  std::string compressed = script.text;
  COM_Compress(compressed.data());
  // Cuts the string at the new terminator; without this size() would still give the length before
  // compression.
  compressed.resize(strlen(compressed.c_str()));
  EXPECT_LT(compressed.size(), script.text.size());
  p = compressed.c_str();
  i = 0;
  // The known token count drives this loop, so a lost or changed token fails inside it, and the
  // empty token after it shows that none was added.
  while (i < script.tokens.size()) {
    ASSERT_EQ(COM_Parse(&p), script.tokens[i]) << i;
    i++;
  }
  EXPECT_STREQ(COM_Parse(&p), "");
}
