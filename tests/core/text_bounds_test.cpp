// Edge cases run on exactly sized heap copies, so that the sanitizer build catches any read past
// a string's end in the text, parsing, info-string and filter helpers.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/common.h"

namespace {

// A heap copy of s with no spare byte after its terminator.
std::unique_ptr<char[]> Exact(const std::string &s) {
  // A std::string may keep spare room behind its text, where a read too far would go unnoticed.
  // Here the block ends right at the terminator.
  std::unique_ptr<char[]> p(new char[s.size() + 1]);
  memcpy(p.get(), s.c_str(), s.size() + 1);
  return p;
}

}  // namespace

TEST(TextBounds, ColourAndSearchAtTheEnd) {
  // Several results are dropped on purpose of the check: the reads themselves are what is tested.
  // The searches get a second copy, so they see the full text whatever X_CleanStr did to the
  // first.
  for (const char *text : {"^", "a^", "^1", "^^", ""}) {
    auto s = Exact(text);
    X_PrintStrlen(s.get());
    X_CleanStr(s.get());
    auto t = Exact(text);
    EXPECT_EQ(X_stristr(t.get(), "^1x"), nullptr) << text;
    EXPECT_EQ(Com_StringContains(t.get(), "zz", false), nullptr) << text;
  }
  auto a = Exact("ab"), b = Exact("abc");
  // Neither a count of -1 nor one of 50 ends the comparison here; it has to stop at the terminator
  // of "ab", which sorts before "abc".
  EXPECT_EQ(X_stricmpn(a.get(), b.get(), -1), -1);
  EXPECT_EQ(X_strncmp(a.get(), b.get(), 50), -1);
  EXPECT_EQ(X_stricmp(b.get(), a.get()), 1);
}

TEST(TextBounds, NumbersAndSkipping) {
  // "0x" has the prefix but no digit after it, so a parser that skips two characters stands right
  // on the terminator.
  for (const char *text : {"0", "0x", "", "0x1"}) {
    auto s = Exact(text);
    Com_HexStrToInt(s.get());
    Com_SkipCharset(s.get(), "0x");
    Com_SkipTokens(s.get(), 3, "x");
    X_isanumber(s.get());
  }
  auto ext = Exact("a.");
  EXPECT_STREQ(COM_GetExtension(ext.get()), "");
  EXPECT_TRUE(COM_CompareExtension(ext.get(), "."));
}

TEST(TextBounds, TokenizerAtTheEnd) {
  for (const char *text : {"/", "a/", "/*", "//", "\"", "a\"", "/* *", "\"\n", "a\n\n"}) {
    for (bool lineBreaks : {false, true}) {
      auto s = Exact(text);
      const char *p = s.get();
      // Each text must bring the cursor to null within ten calls, with line breaks allowed or not.
      for (int i = 0; p && i < 10; i++) COM_ParseExt(&p, lineBreaks);
      EXPECT_EQ(p, nullptr) << text;
    }
    auto c = Exact(text);
    COM_Compress(c.get());
    auto r = Exact(text);
    const char *p = r.get();
    SkipRestOfLine(&p);
    // Depth 1 starts as if inside a section. None of the texts has a closing brace, so the skip
    // runs to the very end.
    SkipBracedSection(&p, 1);
  }
}

TEST(TextBounds, InfoStringsAtTheEnd) {
  for (const char *text : {"\\", "\\a", "\\a\\", "a", "\\\\", "\\a\\1\\"}) {
    auto s = Exact(text);
    Info_ValueForKey(s.get(), "a");
    Info_ValueForKey(s.get(), "");
    const char *p = s.get();
    char key[4], value[4];
    // The walk must end on the terminator even when a key has no value or a backslash comes last.
    // The limit of ten keeps a cursor that does not advance from looping forever.
    for (int i = 0; *p && i < 10; i++) Info_NextPair(&p, key, sizeof(key), value, sizeof(value));
    EXPECT_EQ(*p, 0) << text;
    auto r = Exact(text);
    Info_RemoveKey(r.get(), "a");
    Info_RemoveKey_Big(r.get(), "");
    EXPECT_TRUE(Info_Validate(r.get()));
    // Info_Print writes to the terminal; the capture just keeps that out of the test log.
    testing::internal::CaptureStderr();
    Info_Print(s.get());
    testing::internal::GetCapturedStderr();
  }
}

// Many of these filters end inside an open bracket or range, and some names run out before the
// filter does. No result is compared: each pair is run with the last argument both false and true
// to exercise the reads at both ends.
TEST(TextBounds, FiltersAtTheEnd) {
  struct Case {
    const char *filter, *name;
  } cases[] = {{"[", "a"},   {"[a-", "a"}, {"[]", "]"},  {"[a-]", "b"}, {"[]]", "]"}, {"?", ""},
               {"a*", "a"},  {"*[", ""},   {"[a", ""},   {"*?", "x"},   {"[a-z", "q"}, {"[-", "-"}};
  for (const Case &c : cases) {
    auto f = Exact(c.filter), n = Exact(c.name);
    Com_Filter(f.get(), n.get(), false);
    Com_Filter(f.get(), n.get(), true);
    Com_FilterPath(f.get(), n.get(), false);
  }
}
