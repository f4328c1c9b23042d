// Substring search and wild-card filters over names and paths.
#include <gtest/gtest.h>

#include <string>

#include "core/common.h"

TEST(TextFilter, StringContains) {
  const char *s = "Maps/DM1.bsp";
  EXPECT_EQ(Com_StringContains(s, "dm1", false), s + 5);
  EXPECT_EQ(Com_StringContains(s, "dm1", true), nullptr);
  EXPECT_EQ(Com_StringContains(s, "DM1", true), s + 5);
  EXPECT_EQ(Com_StringContains(s, "", true), s);
  EXPECT_EQ(Com_StringContains(s, "bspx", false), nullptr);
}

TEST(TextFilter, Patterns) {
  struct Case {
    const char *filter, *name;
    bool cs, want;
  } cases[] = {
      {"*.cfg", "a.cfg.bak", true, true},  // a filter matches a beginning
      {"*.cfg", "a.txt", true, false},
      {"a[0-9]", "a5", true, true},
      {"a[0-9]", "ax", true, false},
      {"abc", "abcdef", true, true},
      {"abc", "ab", true, false},
      {"ABC", "abc", false, true},
      {"ABC", "abc", true, false},
      {"a?c", "abc", true, true},
      {"a?c", "a", true, false},  // '?' past the end of the name
      {"a*", "a", true, true},
      {"*", "", true, true},
      {"*b*d", "abcd", true, true},
      {"*b?d", "abxbcd", true, false},  // only the first occurrence after '*' is tried
      {"[[abc]x", "bx", true, true},   // several '[' count as one
      {"[]]x", "]x", true, true},      // a doubled ']' is a member
      {"[a-]x", "-x", true, true},     // '-' before the closing ']' is a member
      {"[A-Z]", "q", false, true},
      {"[A-Z]", "q", true, false},
      {"[abc", "b", true, true},   // unclosed, matched: the filter ends
      {"[abc", "z", true, false},  // unclosed, no match
      {"x[ab]", "x", true, false},  // a set past the end of the name
      {"*[ab", "zzz", true, false},
      {"\xe9*", "\xe9t\xe9", false, true},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(Com_Filter(c.filter, c.name, c.cs), c.want) << c.filter << " vs " << c.name;
  }
}

TEST(TextFilter, LongLiteralRunsAreWhole) {
  std::string run(3000, 'r');
  std::string filter = "*" + run + "x";
  std::string yes = "a" + run + "x";
  std::string no = "a" + run + "y";
  EXPECT_TRUE(Com_Filter(filter.c_str(), yes.c_str(), true));
  EXPECT_FALSE(Com_Filter(filter.c_str(), no.c_str(), true));
}

TEST(TextFilter, PathsNormalizeSeparators) {
  EXPECT_TRUE(Com_FilterPath("maps/*.bsp", "maps\\dm1.bsp", true));
  EXPECT_TRUE(Com_FilterPath("c:/dir/*", "c:\\dir\\file", true));
  EXPECT_TRUE(Com_FilterPath("a/b", "a:b", true));
  EXPECT_FALSE(Com_FilterPath("MAPS/*", "maps/x", true));
  EXPECT_TRUE(Com_FilterPath("MAPS/*", "maps/x", false));
  // Only the first 63 characters of each side take part.
  std::string longName = std::string(63, 'a') + "b";
  std::string longFilter = std::string(63, 'a') + "c";
  EXPECT_TRUE(Com_FilterPath(longFilter.c_str(), longName.c_str(), true));
}
