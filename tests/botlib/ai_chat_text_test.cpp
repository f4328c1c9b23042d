// Chat text: searches, word replacement, white space, synonyms, random strings and the chat
// message grammar.
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "botlib/ai_chat.h"
#include "tests/botlib/chat_env.h"

namespace bltest {
namespace {

using ChatText = ChatTest;

// The result is an index into text, or -1 when there is no match or an argument is null. An empty
// searched string is found at 0, and without case "BA" is found in "abab" at 1.
TEST_F(ChatText, StringContainsFindsTheFirstOccurrence) {
  struct Case {
    const char *text, *searched;
    int casesensitive, offset;
  };
  const Case cases[] = {
      {"Hello World", "world", 0, 6}, {"Hello World", "world", 1, -1}, {"Hello World", "World", 1, 6},
      {"abc", "", 1, 0},              {"ab", "abc", 0, -1},            {"abab", "BA", 0, 1},
      {nullptr, "a", 0, -1},          {"a", nullptr, 0, -1},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(StringContains(c.text, c.searched, c.casesensitive), c.offset)
        << (c.text ? c.text : "(null)") << " / " << (c.searched ? c.searched : "(null)");
  }
}

// A match counts where a word starts and a separator or the end of the string follows it. "a b"
// and "a,b" both give 2 for b, but "a, b" gives -1: two separators in a row hide the word behind
// them. An empty word gives -1 in "go" but 2 in "x.", where nothing follows the dot.
TEST_F(ChatText, StringContainsWordFindsWholeWordsOnly) {
  struct Case {
    const char *text, *word;
    int offset;  // -1: none
  };
  const Case cases[] = {
      {"lets go!", "go", 5}, {"go.", "go", 0},   {"gone", "go", -1},     {"a, b", "b", -1},
      {"a b", "b", 2},       {"a,b", "B", 2},    {"forgo go", "go", 6}, {"go", "", -1},
      {"x.", "", 2},         {"ago go", "go", 4},
  };
  for (const Case &c : cases) {
    std::vector<char> text(c.text, c.text + strlen(c.text) + 1);  // exactly sized, for the sanitizers
    const char *found = StringContainsWord(text.data(), c.word, 0);
    EXPECT_EQ(found ? static_cast<int>(found - text.data()) : -1, c.offset) << c.text << " / " << c.word;
  }
}

// A word that is part of its own replacement must not be replaced again, or "laughing out loud"
// would grow with each call for "out". "ur" is left alone because u is not the whole word. A call
// that changes nothing still returns 1.
TEST_F(ChatText, ReplaceWordsLeavesAWordInsideItsReplacement) {
  struct Case {
    const char *text, *word, *replacement, *result;
  };
  const Case cases[] = {
      {"u and you", "u", "you", "you and you"},
      {"laughing out loud", "out", "laughing out loud", "laughing out loud"},
      {"lol, lol", "lol", "laughing out loud", "laughing out loud, laughing out loud"},
      {"U are u", "u", "you", "you are you"},
      {"ur", "u", "you", "ur"},
  };
  for (const Case &c : cases) {
    // The buffer holds the text alone: a search past its end shows under the sanitizers.
    std::vector<char> text(c.text, c.text + strlen(c.text) + 1);
    // The buffer grows to the result and its terminating null, no further. "lol, lol" takes 9
    // bytes and its result 37, so the second replacement has to fit exactly in the size passed.
    text.resize(std::max(text.size(), strlen(c.result) + 1));
    EXPECT_EQ(StringReplaceWords(text.data(), static_cast<int>(text.size()), c.word, c.replacement), 1);
    EXPECT_STREQ(text.data(), c.result) << c.text;
  }
}

TEST_F(ChatText, ReplaceWordsStopsWhenTheBufferIsFull) {
  std::string line;
  while (line.size() < 240) line += "u ";
  std::vector<char> text(MAX_MESSAGE_SIZE);
  memcpy(text.data(), line.c_str(), line.size() + 1);
  // The line is 120 times "u ", 240 characters, and each replacement adds 2. Seven of them give
  // 254; an eighth would give 256 and pass the limit of 255, so the call stops there and returns
  // 0.
  EXPECT_EQ(StringReplaceWords(text.data(), MAX_MESSAGE_SIZE, "u", "you"), 0);
  const size_t len = strlen(text.data());
  EXPECT_LE(len, 255u);
  EXPECT_GE(len, 250u) << "replacing stopped before the buffer was full";
  // rfind from position 0 is a prefix test: the replacements that did fit begin at the front of
  // the line.
  EXPECT_EQ(std::string(text.data()).rfind("you ", 0), 0u);
}

TEST_F(ChatText, WhiteSpacesAndTildes) {
  struct Case {
    const char *text, *result;
  };
  // A run of separators becomes one space and the ends are trimmed. Apostrophes and parentheses
  // stay, while the bytes 0x80 and 0xff count as white space.
  const Case unify[] = {
      {"  hello \tthere   you  ", "hello there you"}, {"a    b  c", "a b c"}, {"", ""},
      {"a;b!c~d", "a b c d"},                           {"x'y(z)", "x'y(z)"},  {"\x80q\xff", "q"},
  };
  for (const Case &c : unify) {
    std::string t = c.text;
    UnifyWhiteSpaces(t.data());
    // The string object keeps its old size after the text is shortened in place, so the comparison
    // goes through c_str and ends at the first null.
    EXPECT_STREQ(t.c_str(), c.result) << c.text;
  }
  // The character that moves into a removed tilde's place is kept, whatever it is. In "~~~" the
  // first goes, the second stays and the third goes, which leaves one.
  const Case tildes[] = {{"a~b", "ab"}, {"a~~b", "a~b"}, {"a~", "a"}, {"~~~", "~"}};
  for (const Case &c : tildes) {
    std::vector<char> t(c.text, c.text + strlen(c.text) + 1);
    BotRemoveTildes(t.data());
    EXPECT_STREQ(t.data(), c.result) << c.text;
  }
}

TEST_F(ChatText, SynonymsReplaceWithinTheirContext) {
  // Nested blocks add up their bits: the list in block 2 inside block 1 gets context 3, the one
  // directly in block 1 gets 1, and the last list, outside both, has no bit at all.
  loadSynonyms("1 { [(\"you\", 1), (\"u\", 1), (\"ya\", 1)] 2 { [(\"hello\", 1), (\"hi\", 1)] } }\n"
               "[(\"never\", 1), (\"ever\", 1)]\n");
  ASSERT_NE(synonyms, nullptr);
  EXPECT_TRUE(printed("loaded syn.c"));
  char text[MAX_MESSAGE_SIZE] = "hi u ya, ever";
  // One shared bit is enough for a list to apply. Mask 2 meets context 3, so hi becomes hello, but
  // it misses context 1, so u and ya wait for the call with mask 1.
  BotReplaceSynonyms(text, 2);
  EXPECT_STREQ(text, "hello u ya, ever");
  BotReplaceSynonyms(text, 1);
  EXPECT_STREQ(text, "hello you you, ever");
  BotReplaceSynonyms(text, 0xFFFFFFFF);
  EXPECT_STREQ(text, "hello you you, ever") << "a list outside every block applies nowhere";
  EXPECT_EQ(synonyms->context, 1u);
  EXPECT_EQ(synonyms->next->context, 3u);
}

TEST_F(ChatText, SynonymFileErrors) {
  std::string deep32, deep33;
  // The modulo keeps the shift below 31, clear of the sign bit, so the last level uses 1 again.
  // The number of levels is what counts here, so a repeated context value does no harm.
  for (int i = 0; i < 32; i++) deep32 += std::to_string(1 << (i % 31)) + " { ";
  deep33 = "1 { " + deep32;
  const std::string list = "[(\"u\", 1), (\"you\", 1)]";
  std::string close32;
  for (int i = 0; i < 32; i++) close32 += "} ";
  struct Case {
    const char *name;
    std::string text;
    const char *error;  // null: loads
  };
  // The two depth cases sit on both sides of the limit, with 32 and 33 blocks open at once. The
  // last case shows that names and strings between the lists are skipped and do not count as
  // errors.
  const std::vector<Case> cases = {
      {"32 levels", deep32 + list + close32, nullptr},
      {"33 levels", deep33 + list + close32 + "}", "more than 32 context levels"},
      {"too many }", "1 { } }", "too many }"},
      {"unexpected", "1 { ; }", "unexpected ;"},
      {"empty string", "1 { [(\"\", 1), (\"a\", 1)] }", "empty string"},
      {"one entry", "1 { [(\"a\", 1)] }", "synonym must have at least two entries"},
      {"missing }", "1 { " + list, "missing }"},
      {"no weight", "1 { [(\"a\", x), (\"b\", 1)] }", "expected a number"},
      {"names ignored", "1 { junk \"strings\" " + list + " }", nullptr},
  };
  for (const Case &c : cases) {
    // Cleared for each case, so that an error printed by an earlier one cannot satisfy the check.
    clearMessages();
    addBotFile("syn.c", c.text);
    bot_synonymlist_t *s = BotLoadSynonyms("syn.c");
    if (c.error) {
      EXPECT_EQ(s, nullptr) << c.name;
      EXPECT_TRUE(printed(c.error)) << c.name << ": " << allText();
    } else {
      EXPECT_NE(s, nullptr) << c.name << ": " << allText();
    }
  }
  clearMessages();
  EXPECT_EQ(BotLoadSynonyms("missing.c"), nullptr);
  // The text is compared as the loader prints it, spelling included.
  EXPECT_TRUE(printed("3:counldn't load missing.c"));
}

// BotReplaceSynonyms leaves out searches for words a line cannot hold: on lines made to hit
// every rule (separators, case, words inside words, growth to the limit) it must give what
// replacing every synonym in order gives.
TEST_F(ChatText, SynonymsGiveWhatReplacingEachWordGives) {
  // The fixed seed gives the same words and lines in each run, so a failure can be repeated.
  std::mt19937 rng(57);
  const char *letters = "abAB";
  // A word has min to min + 3 letters out of a, b, A and B. With so few letters, words often
  // repeat, differ in case alone or lie inside one another.
  auto word = [&](int min) {
    std::string w;
    const int len = min + static_cast<int>(rng() % 4);
    for (int i = 0; i < len; i++) w += letters[rng() % 4];
    return w;
  };
  std::string file = "1 {\n";
  std::vector<std::vector<std::string>> lists;
  for (int n = 0; n < 40; n++) {
    // The first word is the replacement for the other two. Elements in braces are evaluated from
    // left to right, which keeps the random draws in a fixed order.
    std::vector<std::string> words = {word(1), word(1), word(3)};
    file += "[";
    for (size_t i = 0; i < words.size(); i++) file += std::string(i ? ", " : "") + "(\"" + words[i] + "\", 1)";
    file += "]\n";
    lists.push_back(words);
  }
  loadSynonyms(file + "}");
  ASSERT_NE(synonyms, nullptr) << allText();
  const char *separators[] = {" ", ", ", ".", "!", "  ", "?"};
  for (int l = 0; l < 300; l++) {
    std::string line;
    // Targets from 20 to 249 give short lines, which can hold few of the words, and lines so near
    // to 255 that replacements run out of room.
    const size_t target = 20 + rng() % 230;
    while (line.size() < target) line += word(1) + separators[rng() % 6];
    line.resize(std::min<size_t>(line.size(), 255));
    char got[MAX_MESSAGE_SIZE], want[MAX_MESSAGE_SIZE];
    memcpy(got, line.c_str(), line.size() + 1);
    memcpy(want, line.c_str(), line.size() + 1);
    BotReplaceSynonyms(got, 1);
    // The reference result replaces word by word in the order of the file. That order matters,
    // because the word put in by one list can be one that a later list replaces.
    for (const std::vector<std::string> &words : lists) {
      for (size_t i = 1; i < words.size(); i++) StringReplaceWords(want, MAX_MESSAGE_SIZE, words[i].c_str(), words[0].c_str());
    }
    ASSERT_STREQ(got, want) << line;
  }
}

// One draw picks a word of the list by weight, and the list's other word is replaced by it. The
// weights 1 and 3 add up to 4: draw 4000 gives w = 0.49 and picks a. Draw 8192 gives 1.00003 and
// is the lowest to pick b, since 8191 still lies below 1.
TEST_F(ChatText, WeightedSynonymsDrawByWeight) {
  loadSynonyms("1 { [(\"a\", 1), (\"b\", 3)] }");
  struct Case {
    int draw;  // 15-bit value: w = draw / 32767 * 4
    const char *result;
  };
  const Case cases[] = {
      {0, "a b"},       // w = 0: nothing changes
      {4000, "a a"},    // w below 1: the first
      {8192, "b b"},    // w just above 1: the second
      {32000, "b b"},   // w below 4: the second
      {32767, "a b"},   // w = 4: none chosen
  };
  for (const Case &c : cases) {
    char text[MAX_MESSAGE_SIZE] = "a b";
    setDraws({c.draw});
    BotReplaceWeightedSynonyms(text, 1);
    EXPECT_STREQ(text, c.result) << c.draw;
  }
}

TEST_F(ChatText, ReplySynonymsRewriteWordStartsOnly) {
  loadSynonyms("1 { [(\"you\", 1), (\"u\", 1)] [(\"laughing out loud\", 1), (\"lol\", 1)] }");
  char text[MAX_MESSAGE_SIZE] = "u lol, flu u";
  // The u at the end of flu stays because no word starts there, while the last u stands alone and
  // is replaced.
  BotReplaceReplySynonyms(text, 1);
  EXPECT_STREQ(text, "you laughing out loud, flu you");
  // Full: a replacement that would pass 255 characters is not made.
  std::string line(250, 'x');
  // This makes 254 characters. The 17 of the replacement in place of the 3 of lol would give 268,
  // so the line has to stay as it is.
  line += " lol";
  char full[MAX_MESSAGE_SIZE];
  memcpy(full, line.c_str(), line.size() + 1);
  BotReplaceReplySynonyms(full, 1);
  EXPECT_EQ(std::string(full), line);
}

TEST_F(ChatText, SynonymReplacementPastTheBufferStaysInside) {
  loadSynonyms("1 { [(\"you there\", 1), (\"u\", 1)] }");
  std::string line;
  while (line.size() < 200) line += "u ";
  char *text = new char[MAX_MESSAGE_SIZE];  // heap, so that a write past it shows
  X_strncpyz(text, line.c_str(), MAX_MESSAGE_SIZE);
  // Each replacement adds 8 characters, so six fit on top of the 200 and give 248, while a seventh
  // would give 256.
  BotReplaceSynonyms(text, 1);
  EXPECT_LE(strlen(text), 255u);
  // The search goes on after the replacement's length, so every other word is passed over.
  EXPECT_EQ(std::string(text).rfind("you there u you there u ", 0), 0u) << text;
  // With weights 1 and 1 this draw gives about 1.95 and picks u, so the second pass puts the short
  // word in place of the long one.
  setDraws({32000});
  BotReplaceWeightedSynonyms(text, 1);
  // A failed EXPECT does not leave the test, so the delete below is still reached.
  EXPECT_LE(strlen(text), 255u);
  delete[] text;
}

TEST_F(ChatText, RandomStringsDrawFromTheirList) {
  loadRandomStrings("greet = { \"hi \", name; }\n"
                    "name = { \"bob\"; \"alice\"; }\n"
                    "empty = { }\n"
                    "empty = { \"later\"; }\n");
  ASSERT_NE(randomstrings, nullptr);
  EXPECT_TRUE(printed("loaded rnd.c"));
  // The draws are used up in order. For a list of two strings, 16383 gives 16383 / 32767 * 2, just
  // below 1 and so still index 0, while 32767 gives 2, which is past the last string.
  setDraws({0, 16383, 32767, 0, 0});
  EXPECT_STREQ(RandomString("name"), "alice") << "the string read last stands first";
  EXPECT_STREQ(RandomString("name"), "alice");
  EXPECT_EQ(RandomString("name"), nullptr) << "a draw of exactly 1 finds nothing";
  // A name inside a list is stored as an escape, the letter r and the name between two 0x01 bytes.
  // RandomString returns it unexpanded.
  EXPECT_STREQ(RandomString("greet"), "hi \x01rname\x01");
  EXPECT_STREQ(RandomString("empty"), "later") << "an empty list passes on to the next of its name";
  // Names of lists are compared with case, so name does not answer for Name.
  EXPECT_EQ(RandomString("Name"), nullptr);
  struct Case {
    const char *text, *error;
  };
  const Case errors[] = {
      {"\"x\" = { }", "unknown random \"x\""},
      {"x { }", "expected =, found {"},
      {"x = { \"a\" }", "expected ,, found }"},
      {"x = { \"a\";", "couldn't read expected token"},
  };
  for (const Case &c : errors) {
    clearMessages();
    addBotFile("rnd.c", c.text);
    EXPECT_EQ(BotLoadRandomStrings("rnd.c"), nullptr) << c.text;
    EXPECT_TRUE(printed(c.error)) << c.text << ": " << allText();
  }
}

TEST_F(ChatText, ChatMessages) {
  // These two lengths sit on both sides of the limit. In a message of 256 bytes, 249 characters
  // leave the 7 an escape needs and 250 leave 6. After 250, five more characters and the
  // terminating null fill the message exactly; six are too many.
  const std::string s249(249, 'a'), s250(250, 'a');
  struct Case {
    std::string text;
    const char *message;  // null: refused
    const char *error;
  };
  const char *tooLong = "chat message too long";
  // A number becomes an escape with v and a name one with r, each between 0x01 bytes. Two strings
  // without a comma come out joined, but a number after a string needs the comma.
  const std::vector<Case> cases = {
      {"\"hi \", 3, \" and \", friend;", "hi \x01v3\x01 and \x01rfriend\x01", nullptr},
      {"\"a\" \"b\";", "ab", nullptr},
      {"1.5;", nullptr, "unknown message component 1.5"},
      {"\"a\" 2;", nullptr, "expected ,, found 2"},
      {"+;", nullptr, "unknown message component +"},
      // An escape needs 7 bytes left; a string only its own room.
      {"\"" + s249 + "\", 0;", "", nullptr},
      {"\"" + s250 + "\", 0;", nullptr, tooLong},
      {"\"" + s250 + "\", \"bbbbb\";", "", nullptr},
      {"\"" + s250 + "\", \"bbbbbb\";", nullptr, tooLong},
      {"\"" + s249 + "\", r;", "", nullptr},
      {"\"" + s250 + "\", r;", nullptr, tooLong},
  };
  for (const Case &c : cases) {
    clearMessages();
    source_t *s = source(c.text);
    char message[MAX_MESSAGE_SIZE];
    const int ok = BotLoadChatMessage(s, message);
    FreeSource(s);
    EXPECT_EQ(ok, c.message ? 1 : 0) << c.text;
    // An empty expected message means that the text is accepted but not compared, which is enough
    // for the cases about length.
    if (c.message && c.message[0]) {
      EXPECT_STREQ(message, c.message);
    }
    if (c.error) {
      EXPECT_TRUE(printed(c.error)) << c.text << ": " << allText();
    }
  }
}

}  // namespace
}  // namespace bltest
