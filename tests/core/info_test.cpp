// Info strings: lookup, iteration, removal and both setters.
#include <gtest/gtest.h>

#include <string>

#include "core/common.h"
#include "tests/fixtures/console.h"

namespace {

// Checks info strings, flat text of backslash-separated keys and values such as \a\1\b\2, mostly
// by comparing the text left after a lookup, a step, a removal or a set. The setters edit the
// caller's buffer in place and report a refused pair by printing, so Captured runs one with stderr
// captured and returns the print. A string that is already too long is handled differently: it
// raises a drop error, which arrives as ComErrorUnwind with its text in com_errorMessage. Tests
// that expect one start the command system first.
std::string Captured(void (*fn)(char *, const char *, const char *), char *s, const char *k, const char *v) {
  testing::internal::CaptureStderr();
  fn(s, k, v);
  return testing::internal::GetCapturedStderr();
}

}  // namespace

TEST(InfoLookup, ValueForKey) {
  // The two backslashes after "empty" enclose an empty value; lookup must step over it and still
  // read "last" as a key, not as the value.
  const char *info = "\\name\\Player\\Rate\\25000\\empty\\\\last\\x";
  EXPECT_STREQ(Info_ValueForKey(info, "name"), "Player");
  EXPECT_STREQ(Info_ValueForKey(info, "rate"), "25000");  // any letter case
  EXPECT_STREQ(Info_ValueForKey(info, "empty"), "");
  EXPECT_STREQ(Info_ValueForKey(info, "last"), "x");
  // A missing key and an empty value both give "", so a caller cannot tell them apart by the
  // result.
  EXPECT_STREQ(Info_ValueForKey(info, "missing"), "");
  // The beginning of a key is not a match.
  EXPECT_STREQ(Info_ValueForKey(info, "nam"), "");
  EXPECT_STREQ(Info_ValueForKey("a\\1", "a"), "1");  // leading backslash optional
  EXPECT_STREQ(Info_ValueForKey("\\a", "a"), "");      // key without a value
  EXPECT_STREQ(Info_ValueForKey(nullptr, "a"), "");
  EXPECT_STREQ(Info_ValueForKey(info, nullptr), "");
}

TEST(InfoLookup, TwoResultsStayValid) {
  const char *info = "\\a\\1\\b\\2";
  const char *a = Info_ValueForKey(info, "a");
  const char *b = Info_ValueForKey(info, "b");
  // Compared only after the second lookup: a single shared result buffer would make both read "2".
  EXPECT_STREQ(a, "1");
  EXPECT_STREQ(b, "2");
}

TEST(InfoLookup, OversizeIsDropError) {
  fixtures::StartCommandSystem();  // a drop error needs the variable table
  // The three characters of "\k\" come on top of a value that already has the limit's length.
  std::string big = "\\k\\" + std::string(BIG_INFO_STRING, 'v');
  EXPECT_THROW(Info_ValueForKey(big.c_str(), "k"), ComErrorUnwind);
  EXPECT_STREQ(com_errorMessage, "Info_ValueForKey: oversize infostring");
}

TEST(InfoIterate, NextPairCutsToBufferSizes) {
  const char *s = "\\name\\Player\\longkey\\longvalue\\tail";
  // Room for 4 and 5 characters plus the terminator.
  char key[5], value[6];
  Info_NextPair(&s, key, sizeof(key), value, sizeof(value));
  EXPECT_STREQ(key, "name");
  EXPECT_STREQ(value, "Playe");
  // The pointer now stands on the backslash before the next pair. Characters that did not fit were
  // skipped, not left over, or "longkey" would be read from the wrong place.
  EXPECT_EQ(*s, '\\');
  Info_NextPair(&s, key, sizeof(key), value, sizeof(value));
  EXPECT_STREQ(key, "long");
  EXPECT_STREQ(value, "longv");
  Info_NextPair(&s, key, sizeof(key), value, sizeof(value));
  EXPECT_STREQ(key, "tail");
  EXPECT_STREQ(value, "");
  EXPECT_EQ(*s, 0);
  // At the end of the text a further call yields an empty key, which a loop can use as its stop
  // sign.
  Info_NextPair(&s, key, sizeof(key), value, sizeof(value));
  EXPECT_STREQ(key, "");
  EXPECT_STREQ(value, "");
}

TEST(InfoRemove, ExactCaseFirstMatch) {
  char s[MAX_INFO_STRING] = "\\a\\1\\B\\2\\c\\3\\B\\4";
  Info_RemoveKey(s, "b");  // removal is case-sensitive
  EXPECT_STREQ(s, "\\a\\1\\B\\2\\c\\3\\B\\4");
  // Lookup ignores case, so it finds a pair that the removal above left alone.
  EXPECT_STREQ(Info_ValueForKey(s, "b"), "2");
  Info_RemoveKey(s, "B");
  // One call takes out one pair; the second B stays until it is asked for again.
  EXPECT_STREQ(s, "\\a\\1\\c\\3\\B\\4");
  Info_RemoveKey(s, "a");
  EXPECT_STREQ(s, "\\c\\3\\B\\4");
  Info_RemoveKey(s, "B");
  EXPECT_STREQ(s, "\\c\\3");
  Info_RemoveKey(s, "c\\3");  // a key with a backslash removes nothing
  EXPECT_STREQ(s, "\\c\\3");
  // The first key may lack its backslash; the rest still begins with one after the removal.
  char bare[MAX_INFO_STRING] = "a\\1\\b\\2";
  Info_RemoveKey(bare, "a");
  EXPECT_STREQ(bare, "\\b\\2");
}

TEST(InfoRemove, OversizeIsDropError) {
  fixtures::StartCommandSystem();  // a drop error needs the variable table
  // A length equal to the limit is already too long, since the terminator needs a place as well.
  std::string s(MAX_INFO_STRING, 'x');
  EXPECT_THROW(Info_RemoveKey(s.data(), "x"), ComErrorUnwind);
  EXPECT_STREQ(com_errorMessage, "Info_RemoveKey: oversize infostring");
  std::string big(BIG_INFO_STRING, 'x');
  EXPECT_THROW(Info_RemoveKey_Big(big.data(), "x"), ComErrorUnwind);
  EXPECT_STREQ(com_errorMessage, "Info_RemoveKey_Big: oversize infostring");
  Info_RemoveKey_Big(s.data(), "x");  // 1024 characters are fine for the big variant
}

// Both setters drop the old pair before adding the new one, so a changed key also moves: setting a
// to 3 in \b\2\a\1 puts it in front with the normal setter, while the big one puts it at the end.
TEST(InfoSet, NormalPrependsBigAppends) {
  struct Case {
    bool big;
    const char *start, *key, *value, *want;
  } cases[] = {
      {false, "\\a\\1", "b", "2", "\\b\\2\\a\\1"},
      {false, "\\b\\2\\a\\1", "a", "3", "\\a\\3\\b\\2"},
      {false, "\\a\\1", "a", "", ""},  // an empty value removes
      {true, "\\a\\1", "b", "2", "\\a\\1\\b\\2"},
      {true, "\\a\\1\\b\\2", "a", "3", "\\b\\2\\a\\3"},
      {true, "\\a\\1", "a", "", "\\a\\"},  // an empty value is stored
  };
  for (const Case &c : cases) {
    // Sized for the big setter, so that one buffer serves both.
    char s[BIG_INFO_STRING];
    strcpy(s, c.start);
    (c.big ? Info_SetValueForKey_Big : Info_SetValueForKey)(s, c.key, c.value);
    EXPECT_STREQ(s, c.want) << c.start << " " << c.key << "=" << c.value << (c.big ? " big" : "");
  }
}

TEST(InfoSet, OtherCaseKeys) {
  // The normal setter removes exactly: both spellings stay, the front one wins lookup.
  char s[MAX_INFO_STRING] = "\\Name\\old";
  Info_SetValueForKey(s, "name", "new");
  EXPECT_STREQ(s, "\\name\\new\\Name\\old");
  EXPECT_STREQ(Info_ValueForKey(s, "NAME"), "new");
  // The big setter replaces every spelling, so lookup never finds a stale value.
  char b[BIG_INFO_STRING] = "\\Name\\old\\x\\1\\NAME\\older";
  // Name and NAME both go, x keeps its place, and the new pair lands at the end in the spelling
  // given.
  Info_SetValueForKey_Big(b, "name", "new");
  EXPECT_STREQ(b, "\\x\\1\\name\\new");
  EXPECT_STREQ(Info_ValueForKey(b, "name"), "new");
}

TEST(InfoSet, ForbiddenCharactersChangeNothing) {
  // The last case holds a semicolon in the key and a backslash in the value. The backslash is the
  // one reported, so it is looked for in both strings before the semicolon is.
  struct Case {
    const char *key, *value;
    char bad;
  } cases[] = {{"a\\b", "v", '\\'}, {"k", "x;y", ';'}, {"k\"", "v", '"'}, {"k;", "v\\", '\\'}};
  for (const Case &c : cases) {
    char s[MAX_INFO_STRING] = "\\k\\1";
    std::string out = Captured(Info_SetValueForKey, s, c.key, c.value);
    EXPECT_STREQ(s, "\\k\\1") << c.key;
    std::string want = std::string("Can't use keys or values with a '") + c.bad + "': " + c.key + " = " + c.value;
    EXPECT_NE(out.find(want), std::string::npos) << out;
    char b[BIG_INFO_STRING] = "\\k\\1";
    out = Captured(Info_SetValueForKey_Big, b, c.key, c.value);
    EXPECT_STREQ(b, "\\k\\1") << c.key;
    EXPECT_NE(out.find(want), std::string::npos) << out;
  }
}

TEST(InfoSet, PairThatDoesNotFitKeepsTheOldOne) {
  char s[MAX_INFO_STRING] = "\\k\\old\\other\\x";
  // Too long for the buffer even without its key, so removing the old pair would not make room.
  std::string value(MAX_INFO_STRING, 'v');
  std::string out = Captured(Info_SetValueForKey, s, "k", value.c_str());
  EXPECT_NE(out.find("Info string length exceeded\n"), std::string::npos) << out;
  // The old pair survives, so the length has to be judged before anything is lost.
  EXPECT_STREQ(s, "\\k\\old\\other\\x");

  // Exactly 1023 characters fit, 1024 do not.
  char e[MAX_INFO_STRING] = "";
  // 1024 - 1 for the terminator - 3 for "\k\" leaves 1020 characters of value, 1023 in all.
  std::string fits(MAX_INFO_STRING - 1 - 3, 'v');  // "\k\" + value
  Info_SetValueForKey(e, "k", fits.c_str());
  EXPECT_EQ(strlen(e), static_cast<size_t>(MAX_INFO_STRING - 1));
  std::string more = fits + "v";
  out = Captured(Info_SetValueForKey, e, "k", more.c_str());
  EXPECT_NE(out.find("Info string length exceeded\n"), std::string::npos) << out;
  EXPECT_STREQ(Info_ValueForKey(e, "k"), fits.c_str());

  char b[BIG_INFO_STRING] = "\\k\\old";
  std::string bigValue(BIG_INFO_STRING, 'v');
  // The big setter would replace k when given K; the refused set must leave that spelling in place
  // too.
  out = Captured(Info_SetValueForKey_Big, b, "K", bigValue.c_str());
  EXPECT_NE(out.find("BIG Info string length exceeded\n"), std::string::npos) << out;
  EXPECT_STREQ(b, "\\k\\old");
}

// The length of the existing text is checked first: these strings are full before the short pair
// is added.
TEST(InfoSet, OversizeIsDropError) {
  fixtures::StartCommandSystem();  // a drop error needs the variable table
  std::string s(MAX_INFO_STRING, 'x');
  EXPECT_THROW(Info_SetValueForKey(s.data(), "k", "v"), ComErrorUnwind);
  EXPECT_STREQ(com_errorMessage, "Info_SetValueForKey: oversize infostring");
  std::string big(BIG_INFO_STRING, 'x');
  EXPECT_THROW(Info_SetValueForKey_Big(big.data(), "k", "v"), ComErrorUnwind);
  EXPECT_STREQ(com_errorMessage, "Info_SetValueForKey: oversize infostring");
}

// A semicolon or a quote makes a string invalid. In the print, short keys are padded so that the
// values line up; the 24-letter key runs past that width and gets a single blank. A last key
// without a value is still printed, with a notice in the value's place.
TEST(InfoMisc, ValidateAndPrint) {
  EXPECT_TRUE(Info_Validate("\\a\\b"));
  EXPECT_FALSE(Info_Validate("\\a\\b;c"));
  EXPECT_FALSE(Info_Validate("\\a\\\"b"));
  testing::internal::CaptureStderr();
  Info_Print("\\name\\Player\\averyveryverylongkeyname\\1\\dangling");
  std::string out = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out, "name                 Player\n"
                 "averyveryverylongkeyname 1\n"
                 "dangling             MISSING VALUE\n");
}
