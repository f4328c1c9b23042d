// Edit fields, player-name escapes and completion, and the small shared helpers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/common.h"
#include "core/field.h"
#include "core/platform/sys.h"
#include "tests/fixtures/console.h"

namespace {

TEST(FieldText, ClearKeepsWidth) {
  editField_t f;
  memset(&f, 'x', sizeof(f));
  f.width = 33;
  Field_Clear(&f);
  EXPECT_EQ(f.cursor, 0);
  EXPECT_EQ(f.scroll, 0);
  EXPECT_EQ(f.width, 33);
  for (char c : f.text) EXPECT_EQ(c, 0);
}

TEST(FieldText, PlayerNameEscapes) {
  struct Case {
    const char *name;
    int size;
    const char *field;
  } cases[] = {
      {"a b", 64, "a\\0x20b"},
      {"\x01x\x7f", 64, "\\0x01x\x7f"},
      {"h\xe9llo", 64, "h\xe9llo"},  // above 127: kept
      {"abc", 3, "ab"},
      {"a b", 6, "a"},   // the escape needs 6 free bytes: only 5 left
      {"a b", 7, "a\\0x20"},
      {"x", 1, ""},
  };
  for (const Case &c : cases) {
    char out[64];
    ASSERT_TRUE(Com_PlayerNameToFieldString(out, c.size, c.name));
    EXPECT_STREQ(out, c.field) << c.name << " size " << c.size;
  }
  char out[8] = "keep";
  EXPECT_TRUE(Com_PlayerNameToFieldString(out, 0, "abc"));
  EXPECT_STREQ(out, "keep");
  EXPECT_FALSE(Com_PlayerNameToFieldString(nullptr, 8, "a"));
  EXPECT_FALSE(Com_PlayerNameToFieldString(out, 8, nullptr));
}

TEST(FieldText, FieldStringToPlayerName) {
  struct Case {
    const char *field;
    int size;
    const char *name;
  } cases[] = {
      {"a\\0x20b", 64, "a b"},
      {"\\0x01x", 64, "\x01x"},
      {"a\\b", 64, "a\\b"},        // not an escape: kept
      {"a\\0xzz", 64, "a\\0xzz"},  // no hex digits
      {"a\\0x", 64, "a\\0x"},
      {"end\\0x4", 64, "end\x04"},  // short escape at the end: read as far as the text goes
      {"\\", 64, "\\"},
      {"abcdef", 4, "abc"},
  };
  for (const Case &c : cases) {
    char out[64];
    ASSERT_TRUE(Com_FieldStringToPlayerName(out, c.size, c.field));
    EXPECT_STREQ(out, c.name) << c.field;
  }
  char round[64];
  Com_PlayerNameToFieldString(round, sizeof(round), "a b\tc");
  char back[64];
  Com_FieldStringToPlayerName(back, sizeof(back), round);
  EXPECT_STREQ(back, "a b\tc");
  EXPECT_FALSE(Com_FieldStringToPlayerName(nullptr, 8, "a"));
  EXPECT_FALSE(Com_FieldStringToPlayerName(back, 8, nullptr));
}

TEST(FieldText, StrCompareSortsByBytes) {
  const char *names[] = {"b", "B", "a", "ab"};
  qsort(names, 4, sizeof(names[0]), Com_strCompare);
  EXPECT_STREQ(names[0], "B");
  EXPECT_STREQ(names[1], "a");
  EXPECT_STREQ(names[2], "ab");
  EXPECT_STREQ(names[3], "b");
}

TEST(FieldText, VoipTarget) {
  uint8_t zero[4] = {};
  EXPECT_FALSE(Com_IsVoipTarget(zero, 4, -1));
  uint8_t bits[4] = {0, 0x02, 0, 0};
  EXPECT_TRUE(Com_IsVoipTarget(bits, 4, -1));
  EXPECT_TRUE(Com_IsVoipTarget(bits, 4, 9));  // bit 1 of byte 1
  EXPECT_FALSE(Com_IsVoipTarget(bits, 4, 8));
  EXPECT_FALSE(Com_IsVoipTarget(bits, 4, 10));
  EXPECT_FALSE(Com_IsVoipTarget(bits, 1, 9));  // byte 1 lies beyond the array
  uint8_t all[1] = {0xff};
  EXPECT_FALSE(Com_IsVoipTarget(all, 1, 8));
}

TEST(FieldText, RandomBytesFallBack) {
  fixtures::StartCommandSystem();
  byte buf[16] = {};
  {
    fixtures::PrintCapture capture;
    Com_RandomBytes(buf, sizeof(buf));
    EXPECT_EQ(capture.text(), "");
  }
  Sys_SetRandomSource([](byte *, int) { return false; });
  srand(7);
  byte want[16];
  for (byte &b : want) b = static_cast<byte>(rand() & 0xff);
  srand(7);
  fixtures::PrintCapture capture;
  Com_RandomBytes(buf, sizeof(buf));
  EXPECT_EQ(capture.text(), "Com_RandomBytes: using weak randomization\n");
  EXPECT_EQ(memcmp(buf, want, sizeof(buf)), 0);
  Sys_SetRandomSource(nullptr);
}

// Player-name completion as a command's argument callback reaches it.
const char **completionNames;
int completionCount;

std::string CompleteName(editField_t *f, const char *text, const char **names, int count) {
  memset(f, 0, sizeof(*f));
  X_strncpyz(f->text, text, sizeof(f->text));
  completionNames = names;
  completionCount = count;
  fixtures::PrintCapture capture;
  Field_AutoComplete(f);
  return capture.text();
}

TEST(FieldText, PlayerNameCompletion) {
  fixtures::StartCommandSystem();
  Cvar_Get("con_autochat", "0", 0);
  static const char *names[] = {"Alpha", "Alpine", "Bob", "b c"};
  const char *sorted[4];
  memcpy(sorted, names, sizeof(sorted));
  qsort(sorted, 4, sizeof(sorted[0]), Com_strCompare);  // Alpha Alpine Bob b c
  Cmd_AddCommand("zqtell", [] {});
  Cmd_SetCommandCompletionFunc("zqtell", [](const char *, int n) {
    if (n == 2) Field_CompletePlayerName(completionNames, completionCount);
  });
  editField_t f;

  std::string out = CompleteName(&f, "zqtell Al", sorted, 4);
  EXPECT_STREQ(f.text, "zqtell Alp");
  EXPECT_NE(out.find("]zqtell Al\n    Alpha\n    Alpine\n"), std::string::npos) << out;

  CompleteName(&f, "zqtell bo", sorted, 4);
  EXPECT_STREQ(f.text, "zqtell Bob");  // one match of several names: no space

  CompleteName(&f, "zqtell Alpine", sorted, 4);
  EXPECT_STREQ(f.text, "zqtell Bob");  // a full name steps to the next one

  CompleteName(&f, "zqtell b\\0x20c", sorted, 4);
  EXPECT_STREQ(f.text, "zqtell b\\0x20c");  // field form does not match the raw name

  CompleteName(&f, "zqtell b c", sorted, 4);  // the completion text is "c": no name
  EXPECT_STREQ(f.text, "zqtell b c");

  CompleteName(&f, "zqtell ", sorted, 4);
  EXPECT_STREQ(f.text, "zqtell Alpha");  // empty text: the first name

  static const char *one[] = {"x y"};
  CompleteName(&f, "zqtell ", one, 1);
  EXPECT_STREQ(f.text, "zqtell x\\0x20y ");  // the only name: field form and a space

  CompleteName(&f, "zqtell Al", sorted, 0);
  EXPECT_STREQ(f.text, "zqtell Al");
}

}  // namespace
