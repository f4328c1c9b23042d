// Bounded copies, comparisons, formatting and the small text helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/common.h"

TEST(TextCopy, StrncpyzCutsTerminatesAndZeroFills) {
  char buf[8];
  // Filling with a non-zero byte first means the zero checks below pass only if the copy itself
  // wrote bytes 2 to 7.
  memset(buf, 'x', sizeof(buf));
  X_strncpyz(buf, "ab", sizeof(buf));
  EXPECT_STREQ(buf, "ab");
  for (int i = 2; i < 8; i++) EXPECT_EQ(buf[i], 0) << i;
  X_strncpyz(buf, "abcdefghij", sizeof(buf));
  EXPECT_STREQ(buf, "abcdefg");
  // A size of 1 has room for the terminator alone, so the text left by the previous copy must
  // vanish.
  X_strncpyz(buf, "zzz", 1);
  EXPECT_STREQ(buf, "");
}

TEST(TextCopy, StrncpyzMisuseIsFatal) {
  char buf[4];
  // EXPECT_EXIT runs each call in a child process, since the fatal path ends it; both exit code 3
  // and the message on stderr must match.
  EXPECT_EXIT(X_strncpyz(nullptr, "a", 4), ::testing::ExitedWithCode(3), "X_strncpyz: NULL dest");
  EXPECT_EXIT(X_strncpyz(buf, nullptr, 4), ::testing::ExitedWithCode(3), "X_strncpyz: NULL src");
  EXPECT_EXIT(X_strncpyz(buf, "a", 0), ::testing::ExitedWithCode(3), "X_strncpyz: destsize < 1");
}

TEST(TextCopy, StrcatBoundsByWholeBuffer) {
  char buf[8] = "abc";
  // The size is that of the whole buffer, not the room left: 8 less 3 used less 1 for the
  // terminator lets "defg" in and drops the 'h'.
  X_strcat(buf, sizeof(buf), "defgh");
  EXPECT_STREQ(buf, "abcdefg");
  X_strcat(buf, sizeof(buf), "x");  // full: nothing more fits
  EXPECT_STREQ(buf, "abcdefg");
  char full[4] = {'a', 'b', 'c', 'd'};  // no terminator inside the buffer
  EXPECT_EXIT(X_strcat(full, sizeof(full), "x"), ::testing::ExitedWithCode(3), "X_strcat: already overflowed");
}

TEST(TextCompare, CaseInsensitive) {
  struct Case {
    const char *a, *b;
    // The count limits the characters compared: 2 hides the difference between "abc" and "abd", 0
    // makes "x" equal "y", and -1 sets no limit, so a difference in the sixth character is still
    // found. The "a_" row fixes the direction of folding: '_' (95) sorts after 'Z' (90) but before
    // 'z' (122), so 1 is right only when letters are folded to upper case.
    int n, want;
  } cases[] = {
      {"abc", "ABC", 99, 0},  {"abc", "ABD", 99, -1}, {"abd", "ABC", 99, 1}, {"abc", "abd", 2, 0},
      {"ab", "abc", 99, -1},  {"abc", "ab", 99, 1},   {"a_", "aZ", 99, 1},   {"x", "y", 0, 0},
      {"abc", "ABC", -1, 0},  {"abcdef", "abcdeg", -1, -1},
      {"\xe9", "\xc9", 9, 1},  // bytes above 127 are never letters
      {nullptr, nullptr, 5, 0}, {nullptr, "a", 5, -1}, {"a", nullptr, 5, 1},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(X_stricmpn(c.a, c.b, c.n), c.want) << (c.a ? c.a : "null") << " " << (c.b ? c.b : "null");
  }
  EXPECT_EQ(X_stricmp("abc", "ABD"), -1);
  // Null handling differs from X_stricmpn, which gives 0 for two nulls and 1 for a null second
  // argument; here both give -1, so the result is no ordering.
  EXPECT_EQ(X_stricmp(nullptr, nullptr), -1);
  EXPECT_EQ(X_stricmp("a", nullptr), -1);
  EXPECT_EQ(X_stricmp("Hello", "hELLO"), 0);
}

TEST(TextCompare, CaseSensitive) {
  EXPECT_EQ(X_strncmp("abc", "abd", 2), 0);
  EXPECT_EQ(X_strncmp("abc", "abd", 3), -1);
  EXPECT_EQ(X_strncmp("abc", "ABC", 3), 1);
  EXPECT_EQ(X_strncmp("a\xff", "a\x01", 3), 1);  // unsigned bytes
  // The count exceeds both strings, so the comparison has to stop at the terminators.
  EXPECT_EQ(X_strncmp("ab", "ab", 10), 0);
}

TEST(TextCase, LowerUpperAndSearch) {
  char s[] = "MiXeD_9\xc9";
  EXPECT_STREQ(X_strlwr(s), "mixed_9\xc9");
  EXPECT_STREQ(X_strupr(s), "MIXED_9\xc9");
  const char *text = "Hello World";
  EXPECT_EQ(X_stristr(text, "WORLD"), text + 6);
  EXPECT_EQ(X_stristr(text, ""), text);
  EXPECT_EQ(X_stristr(text, "worlds"), nullptr);
  EXPECT_EQ(X_stristr("", "a"), nullptr);
}

TEST(TextColour, CleanAndPrintLength) {
  char s[] = "^1red^^x\t^!ok^";
  // Traced: "^1" goes, "red" stays, the caret before another caret stays, "^x" and the tab go, and
  // the carets before '!' and at the end stay because no letter or digit follows them.
  EXPECT_STREQ(X_CleanStr(s), "red^^!ok^");  // "^^x": the first ^ is kept, "^x" is an escape
  EXPECT_EQ(X_PrintStrlen("^1ab^2c"), 3);
  EXPECT_EQ(X_PrintStrlen("a^"), 2);
  EXPECT_EQ(X_PrintStrlen(nullptr), 0);
  EXPECT_EQ(X_CountChar("a.b.c", '.'), 2);
  EXPECT_EQ(X_CountChar("", '.'), 0);
}

TEST(TextClasses, CharactersAndNumbers) {
  EXPECT_TRUE(X_isprint(' '));
  EXPECT_TRUE(X_isprint('~'));
  EXPECT_FALSE(X_isprint(127));
  EXPECT_FALSE(X_isprint(200));
  EXPECT_TRUE(X_islower('q'));
  EXPECT_FALSE(X_islower('Q'));
  EXPECT_TRUE(X_isupper('Q'));
  EXPECT_TRUE(X_isalpha('z'));
  EXPECT_FALSE(X_isalpha(0xe9));
  EXPECT_TRUE(X_isanumber("1.5e3"));
  EXPECT_TRUE(X_isanumber("-7"));
  EXPECT_FALSE(X_isanumber(""));
  // A numeric beginning is not enough; the whole string has to be a number.
  EXPECT_FALSE(X_isanumber("12a"));
  EXPECT_TRUE(X_isintegral(3.0f));
  EXPECT_FALSE(X_isintegral(3.5f));
  EXPECT_TRUE(X_isintegral(1e20f));  // beyond int, still whole
  EXPECT_FALSE(X_isintegral(NAN));
  EXPECT_EQ(Com_Clamp(0, 10, -1), 0);
  EXPECT_EQ(Com_Clamp(0, 10, 5), 5);
  EXPECT_EQ(Com_Clamp(0, 10, 11), 10);
  // NaN compares false with both bounds, and the upper bound is what comes back.
  EXPECT_EQ(Com_Clamp(0, 10, NAN), 10);
}

TEST(TextFormat, SprintfReportsFullLength) {
  char buf[8];
  EXPECT_EQ(Com_sprintf(buf, sizeof(buf), "%d", 1234), 4);
  EXPECT_STREQ(buf, "1234");
  testing::internal::CaptureStderr();
  // The return value is the untruncated length, 10, although only 7 characters are stored; the 11
  // in the warning adds the terminator.
  EXPECT_EQ(Com_sprintf(buf, sizeof(buf), "%s", "abcdefghij"), 10);
  std::string out = testing::internal::GetCapturedStderr();
  EXPECT_STREQ(buf, "abcdefg");
  EXPECT_NE(out.find("Com_sprintf: Output length 8 too short, require 11 bytes."), std::string::npos) << out;
}

TEST(TextFormat, VaAlternatesTwoBuffers) {
  const char *a = va("%d", 1);
  const char *b = va("%d", 2);
  EXPECT_NE(a, b);
  EXPECT_STREQ(a, "1");
  EXPECT_STREQ(b, "2");
  // The third call reuses the first buffer, so `a` now reads "three"; a result lasts only until
  // the second call after it.
  const char *c = va("%s", "three");
  EXPECT_EQ(c, a);
  EXPECT_STREQ(b, "2");
}

TEST(TextMisc, TruncateLongString) {
  char out[TRUNCATE_LENGTH];
  std::string exact(64, 'a');
  Com_TruncateLongString(out, exact.c_str());
  EXPECT_EQ(std::string(out), std::string(63, 'a'));
  std::string longer = std::string(30, 'h') + std::string(10, 'm') + std::string(29, 't');
  Com_TruncateLongString(out, longer.c_str());
  // The 69 characters become 28 + 5 + 29 = 62: the middle and two of the 'h's give way to the
  // dots.
  EXPECT_EQ(std::string(out), std::string(28, 'h') + " ... " + std::string(29, 't'));
  Com_TruncateLongString(out, "short");
  EXPECT_STREQ(out, "short");
}

TEST(TextMisc, HexStrToInt) {
  struct Case {
    const char *text;
    // -1 also marks bad input, so "0xffffffff" can't be told from a failure. With nine digits the
    // top one is shifted out, leaving 0x23456789.
    int want;
  } cases[] = {
      {"0xFF", 255}, {"0xff", 255},  {"0x0", 0},    {"0X1f", -1}, {"0x", -1},       {"x1", -1},
      {"0x1g", -1},  {"", -1},       {nullptr, -1}, {"0x7fffffff", 0x7fffffff},
      {"0xffffffff", -1},  {"0x123456789", 0x23456789},  // wraps without overflowing
  };
  for (const Case &c : cases) EXPECT_EQ(Com_HexStrToInt(c.text), c.want) << (c.text ? c.text : "null");
}

TEST(TextMisc, SkipCharsetAndTokens) {
  const char *s = "  \tab";
  EXPECT_EQ(Com_SkipCharset(s, " \t"), s + 3);
  EXPECT_EQ(Com_SkipCharset(static_cast<const char *>(nullptr), " "), nullptr);
  const char *t = "a  b c";
  // A run of separators counts as one, so both spaces are passed.
  EXPECT_EQ(Com_SkipTokens(t, 1, " "), t + 3);
  EXPECT_EQ(Com_SkipTokens(t, 2, " "), t + 5);
  // With too few tokens the start comes back, the same result as skipping none.
  EXPECT_EQ(Com_SkipTokens(t, 5, " "), t);
  EXPECT_EQ(Com_SkipTokens(t, 0, " "), t);
  const char *u = "a,b;c";
  EXPECT_EQ(Com_SkipTokens(u, 2, ",;"), u + 4);
}

TEST(TextFileNames, PathsAndExtensions) {
  EXPECT_STREQ(COM_SkipPath("maps/dm/a.bsp"), "a.bsp");
  EXPECT_STREQ(COM_SkipPath("a.bsp"), "a.bsp");
  EXPECT_STREQ(COM_GetExtension("maps/a.bsp"), "bsp");
  // A dot before the last slash belongs to the directory, not to an extension.
  EXPECT_STREQ(COM_GetExtension("dir.d/file"), "");
  EXPECT_STREQ(COM_GetExtension("noext"), "");
  EXPECT_STREQ(COM_GetExtension("a.tar.gz"), "gz");
  EXPECT_TRUE(COM_CompareExtension("Shot.TGA", ".tga"));
  // This is a plain suffix comparison: no dot is required unless the extension given has one.
  EXPECT_TRUE(COM_CompareExtension("xtga", "tga"));
  EXPECT_FALSE(COM_CompareExtension("a", ".tga"));
}

TEST(TextFileNames, StripAndDefaultExtension) {
  char out[64];
  COM_StripExtension("maps/a.bsp", out, sizeof(out));
  EXPECT_STREQ(out, "maps/a");
  COM_StripExtension("dir.d/file", out, sizeof(out));
  EXPECT_STREQ(out, "dir.d/file");
  COM_StripExtension("abcdef.x", out, 4);
  EXPECT_STREQ(out, "abc");
  char same[16] = "name.cfg";
  // Input and output may be the same buffer, also when the size cuts the name as below.
  COM_StripExtension(same, same, sizeof(same));
  EXPECT_STREQ(same, "name");
  char same2[16] = "longname.cfg";
  COM_StripExtension(same2, same2, 5);
  EXPECT_STREQ(same2, "long");
  EXPECT_EXIT(COM_StripExtension("a.b", out, 0), ::testing::ExitedWithCode(3), "X_strncpyz: destsize < 1");

  char path[16] = "config";
  COM_DefaultExtension(path, sizeof(path), ".cfg");
  EXPECT_STREQ(path, "config.cfg");
  COM_DefaultExtension(path, sizeof(path), ".txt");
  EXPECT_STREQ(path, "config.cfg");
  char small[8] = "abcdef";
  // Six letters and the terminator leave one free byte of 8, so only the dot of ".cfg" fits.
  COM_DefaultExtension(small, sizeof(small), ".cfg");
  EXPECT_STREQ(small, "abcdef.");
}
