// Bot characters: skill blocks, the resolution chain with the default character, blending,
// the cache and its handles, and the getters.
#include <cmath>
#include <cstring>
#include <string>

#include "botlib/ai_char.h"
#include "tests/botlib/ai_env.h"

namespace bltest {
namespace {

// Slot 0 names the block; 1 is a float, 2 an integer, 3 a float to truncate, 5 a text of
// 20 characters, 6 a float that the skill 4 block makes an integer.
const char kDefault[] =
    "skill 1 { 0 \"def1\" 1 1.0 2 10 3 2.9 5 \"abcdefghijklmnopqrst\" 6 1.5 }\n"
    "skill 4 { 0 \"def4\" 1 4.0 2 40 6 7 }\n"
    "skill 5 { 0 \"def5\" 1 5.0 2 50 }\n";

// The two files are built to differ: two_c.c has no skill 4 and never sets slot 0, so the text in
// slot 0 tells which block of the default filled the gap.
class Characters : public AITest {
 protected:
  void SetUp() override {
    AITest::SetUp();
    addBotFile("bots/default_c.c", kDefault);
    // Only skills 1 and 5; 80 is accepted and kept apart.
    addBotFile("bots/two_c.c", "skill 1 { 10 1.0 80 5 } skill 5 { 10 5.0 }");
  }
  std::string text(int handle, int index) {
    // The buffer starts with a known word because a refusing getter writes nothing. Tests can then
    // tell a refusal from an empty string.
    char buf[64] = "untouched";
    Characteristic_String(handle, index, buf, sizeof(buf));
    return buf;
  }
};

TEST_F(Characters, SkillsAreClampedAndBlended) {
  // Skills are held between 1 and 5, so 0.3 loads the block of skill 1 and 7 that of skill 5.
  EXPECT_EQ(text(BotLoadCharacter("bots/default_c.c", 0.3f), 0), "def1");
  EXPECT_EQ(text(BotLoadCharacter("bots/default_c.c", 7), 0), "def5");
  const int h = BotLoadCharacter("bots/default_c.c", 2.5f);
  // Skill 2.5 lies between blocks 1 and 4, at (2.5 - 1) / (4 - 1) = 0.5. Slot 1 becomes 1 + 0.5 *
  // (4 - 1) = 2.5.
  EXPECT_FLOAT_EQ(Characteristic_Float(h, 1), 2.5f);
  EXPECT_EQ(Characteristic_Integer(h, 2), 10) << "integers come from the lower skill";
  EXPECT_EQ(text(h, 0), "def1");
  EXPECT_EQ(BotCharacterFromHandle(h)->skill, 2.5f);
  clearMessages();
  EXPECT_EQ(Characteristic_Float(h, 6), 0) << "a float blended with an integer is unset";
  EXPECT_TRUE(printed("3:characteristic 6 is not initialized\n"));
  // Above 4 the brackets are 4 and 5, so slot 1 is 4 + 0.5 * (5 - 4).
  EXPECT_FLOAT_EQ(Characteristic_Float(BotLoadCharacter("bots/default_c.c", 4.5f), 1), 4.5f);
}

TEST_F(Characters, TheCacheMatchesWithinAHundredth) {
  const int h = BotLoadCharacter("bots/default_c.c", 2.5f);
  EXPECT_EQ(BotLoadCharacter("bots/default_c.c", 2.5f), h);
  // 2.504 is 0.004 away from the cached skill and shares its handle; 2.52 is 0.02 away and becomes
  // a record of its own.
  EXPECT_EQ(BotLoadCharacter("bots/default_c.c", 2.504f), h);
  EXPECT_NE(BotLoadCharacter("bots/default_c.c", 2.52f), h);
  // The second blend, for 2.52, reuses the cached blocks 1 and 4, so it opens the file no further.
  EXPECT_EQ(timesOpened("bots/default_c.c"), 2) << "skills 1 and 4, each read once";
  const int one = BotLoadCharacter("bots/two_c.c", 1);
  EXPECT_EQ(BotLoadCharacter("bots/two_c.c", 1), one);
}

TEST_F(Characters, TheDefaultFillsAndStandsInWithItsMessages) {
  const int one = BotLoadCharacter("bots/two_c.c", 1);
  EXPECT_FLOAT_EQ(Characteristic_Float(one, 10), 1);
  EXPECT_EQ(text(one, 0), "def1") << "unset slots come from the default";
  clearMessages();
  // The default's skill 4 is preferred to the other blocks of two_c.c itself. The message names
  // the requested file although the values come from the default.
  const int four = BotLoadCharacter("bots/two_c.c", 4);
  EXPECT_EQ(text(four, 0), "def4");
  EXPECT_TRUE(printed("2:couldn't find skill 4 in bots/two_c.c\n"));
  EXPECT_TRUE(printed("1:loaded cached default skill 4 from bots/two_c.c\n"));

  // A default with skill 5 alone: the file's first block, then the default's first block.
  addBotFile("bots/default_c.c", "skill 5 { 0 \"def5\" 1 5.0 }");
  addBotFile("bots/odd_c.c", "skill 3 { 1 3.0 }");
  addBotFile("bots/broken_c.c", "skills 1 { }");
  // The cache must be emptied here, or the earlier default blocks would be found instead of the
  // replaced file.
  BotShutdownCharacters();
  clearMessages();
  // Skill 1 is in neither file, so both give their first block. Slot 1 is set in both, and the
  // character's own 3.0 wins over the default's 5.0; slot 0 is set only in the default.
  const int odd = BotLoadCharacter("bots/odd_c.c", 1);
  EXPECT_TRUE(printed("1:loaded skill 5.000000 from bots/default_c.c\n"));
  EXPECT_TRUE(printed("1:loaded skill 3.000000 from bots/odd_c.c\n"));
  EXPECT_FLOAT_EQ(Characteristic_Float(odd, 1), 3);
  EXPECT_EQ(text(odd, 0), "def5");
  clearMessages();
  // A file that cannot be parsed still gives a usable handle as long as a default is there to
  // stand in.
  EXPECT_NE(BotLoadCharacter("bots/broken_c.c", 1), 0);
  EXPECT_TRUE(printed("unknown definition skills"));
  EXPECT_TRUE(printed("1:loaded cached default skill 5.000000 from bots/broken_c.c\n"));
  BotShutdownCharacters();
  addBotFile("bots/default_c.c", "");
  clearMessages();
  // With an empty default nothing can stand in, and this is when a load gives handle 0.
  EXPECT_EQ(BotLoadCharacter("bots/none_c.c", 4), 0);
  EXPECT_TRUE(printed("3:counldn't load bots/none_c.c\n"));
  EXPECT_TRUE(printed("2:couldn't load any skill from bots/none_c.c\n"));
}

TEST_F(Characters, EqualBracketingSkillsKeepTheLowerValues) {
  // Both brackets of 2.5 fall back to the one block of skill 3: the blend divides by nothing.
  addBotFile("bots/default_c.c", "skill 5 { 0 \"def5\" }");
  addBotFile("bots/odd_c.c", "skill 3 { 1 3.5 }");
  // The scale would be (2.5 - 3) / (3 - 3), and an infinite scale times the difference 3.5 - 3.5
  // is not a number. The exact comparison below would fail on that.
  const int h = BotLoadCharacter("bots/odd_c.c", 2.5f);
  EXPECT_EQ(Characteristic_Float(h, 1), 3.5f);
}

TEST_F(Characters, GettersConvertBoundAndRefuse) {
  const int h = BotLoadCharacter("bots/default_c.c", 1);
  EXPECT_EQ(Characteristic_Integer(h, 3), 2);
  EXPECT_EQ(Characteristic_Float(h, 2), 10);
  // The bounds are inclusive: 10 passes through a range ending at 10, while the range 11 to 20
  // lifts it to 11.
  EXPECT_EQ(Characteristic_BInteger(h, 2, 0, 10), 10);
  EXPECT_EQ(Characteristic_BInteger(h, 2, 11, 20), 11);
  EXPECT_EQ(Characteristic_BFloat(h, 1, 0.5f, 2), 1);
  clearMessages();
  // Reversed bounds are refused with 0, a value outside the range asked for, rather than swapped.
  EXPECT_EQ(Characteristic_BInteger(h, 2, 5, 3), 0);
  EXPECT_TRUE(printed("3:cannot bound characteristic 2 between 5 and 3\n"));
  EXPECT_EQ(Characteristic_BFloat(h, 1, 5, 3), 0);
  EXPECT_TRUE(printed("3:cannot bound characteristic 1 between 5.000000 and 3.000000\n"));

  char small[8];
  memset(small, 'x', sizeof(small));
  Characteristic_String(h, 5, small, sizeof(small));
  // Eight bytes hold seven characters and the terminator.
  EXPECT_STREQ(small, "abcdefg");
  // With no room for even a terminator the buffer must stay as it was, so callers cannot rely on
  // it being a string.
  for (int size : {0, -1}) {
    memset(small, 'x', sizeof(small));
    Characteristic_String(h, 5, small, size);
    EXPECT_EQ(small[0], 'x') << "a size of " << size << " wrote";
  }

  struct Case {
    int handle, index;
    const char *message;
  };
  // Each row is refused for another reason: handles outside the table, a handle in range with no
  // character behind it, indexes outside the getters' range, and slot 9, which neither the file
  // nor the default sets.
  const Case cases[] = {
      {0, 1, "4:character handle 0 out of range\n"},   {65, 1, "4:character handle 65 out of range\n"},
      {h + 1, 1, "invalid character"},                  {h, 80, "3:characteristic 80 does not exist\n"},
      {h, -1, "3:characteristic -1 does not exist\n"}, {h, 9, "3:characteristic 9 is not initialized\n"},
  };
  for (const Case &c : cases) {
    clearMessages();
    EXPECT_EQ(Characteristic_Float(c.handle, c.index), 0);
    EXPECT_EQ(text(c.handle, c.index), "untouched");
    EXPECT_TRUE(printed(c.message)) << c.message << allText();
  }
  clearMessages();
  // A value of the wrong type is not converted. Numbers convert between float and integer, but a
  // string read as a number gives 0 and a number read as a string leaves the buffer alone.
  EXPECT_EQ(Characteristic_Float(h, 0), 0);
  EXPECT_TRUE(printed("characteristic 0 is not a float"));
  EXPECT_EQ(Characteristic_Integer(h, 0), 0);
  EXPECT_TRUE(printed("characteristic 0 is not an integer"));
  EXPECT_EQ(text(h, 1), "untouched");
  EXPECT_TRUE(printed("characteristic 1 is not a string"));
}

TEST_F(Characters, IndexEightyIsKeptButUnreachable) {
  const int h = BotLoadCharacter("bots/two_c.c", 1);
  // The file reader accepts indexes up to 80, so the record needs 81 slots, while the getters stop
  // at 79.
  EXPECT_EQ(BotCharacterFromHandle(h)->c[80].type, CT_INTEGER);
  EXPECT_EQ(Characteristic_Integer(h, 80), 0);
  EXPECT_TRUE(printed("characteristic 80 does not exist"));
}

TEST_F(Characters, BadBlocksFailTheFile) {
  struct Case {
    const char *text, *message;
  };
  // The index 4294967295 is 2^32 - 1, which becomes -1 when squeezed into a signed 32-bit integer.
  // It must be refused by the range check and not reach the slot array.
  const Case cases[] = {
      {"skill 1 { 1 2 1 3 }", "characteristic 1 already initialized"},
      {"skill 1 { 81 2 }", "characteristic index out of range [0, 80]"},
      {"skill 1 { 4294967295 2 }", "characteristic index out of range [0, 80]"},
      {"skill 1 { 1.5 2 }", "expected integer index, found 1.5"},
      {"skill 1 { 1 { }", "expected integer, float or string, found {"},
      {"weapon 1 { }", "unknown definition weapon"},
  };
  for (const Case &c : cases) {
    addBotFile("bots/bad_c.c", c.text);
    clearMessages();
    // Every round reuses the file name and expects its own message, which works because a failed
    // file is parsed again on the next load.
    const int h = BotLoadCharacter("bots/bad_c.c", 1);
    EXPECT_TRUE(printed(c.message)) << c.text << "\n" << allText();
    EXPECT_EQ(text(h, 0), "def1") << "the default stands in";
  }
  // The end of the input inside the selected block keeps what was read.
  addBotFile("bots/open_c.c", "skill 4 { 1 2.5");
  // The missing closing brace is no error here: slot 1 was read before the input ended and keeps
  // its 2.5.
  EXPECT_FLOAT_EQ(Characteristic_Float(BotLoadCharacter("bots/open_c.c", 4), 1), 2.5f);
}

TEST_F(Characters, AFullTableGivesNothing) {
  reloading(true);  // every load makes its own record
  for (int i = 1; i < MAX_CHARACTERS; i++) ASSERT_NE(BotLoadCharacter("bots/two_c.c", 1), 0) << i;
  EXPECT_EQ(BotLoadCharacter("bots/two_c.c", 1), 0);
  reloading(false);
  // A free record is required before the cache can answer, so a full table refuses a request that
  // needs no new record.
  EXPECT_EQ(BotLoadCharacter("bots/default_c.c", 1), 0) << "even a cached one";
}

// Whether a record is shared is fixed at its load; flipping the variable in between neither
// frees a shared record (others still use it) nor leaks an own one.
TEST_F(Characters, FreeingFollowsHowItWasLoaded) {
  const int shared = BotLoadCharacter("bots/two_c.c", 1);
  reloading(true);
  // The record was loaded as shared, so this call leaves it in place, and the value read next
  // proves it.
  BotFreeCharacter(shared);
  EXPECT_FLOAT_EQ(Characteristic_Float(shared, 10), 1);
  const int own = BotLoadCharacter("bots/two_c.c", 1);
  EXPECT_NE(own, shared);
  reloading(false);
  // The variable is off again, yet the record goes, because it was loaded as the caller's own.
  BotFreeCharacter(own);
  EXPECT_EQ(BotCharacterFromHandle(own), nullptr);
  EXPECT_EQ(BotLoadCharacter("bots/two_c.c", 1), shared) << "a record of its own was never shared";
  reloading(true);
  clearMessages();
  // The slot is already empty, so a second free is reported and releases nothing.
  BotFreeCharacter(own);
  EXPECT_TRUE(printed("4:invalid character"));
}

}  // namespace
}  // namespace bltest
