// Fuzzy weights: reading weight files, the cache, decided and undecided evaluation, evolution
// and interbreeding.
#include <cstdlib>
#include <string>

#include "botlib/ai_weight.h"
#include "tests/botlib/ai_env.h"

namespace bltest {
namespace {

// Six weights, and their number matters: the tests expect numweights 6 and use 6 as the first
// number past the end. "X" writes one case through a macro and the other as a braced return, so
// both spellings have to parse to the same kind of case.
const char kWeights[] =
    "#define CASE(v, w) case v: return w;\n"
    "weight \"X\" { switch(3) { CASE(10, 5) case 20: { return 15; } default: return 100; } }\n"
    "weight \"plain\" return 7;\n"
    "weight \"nodefault\" { switch(3) { case 10: return 5; case 20: return 15; } }\n"
    "weight \"neg\" { return - 3; }\n"
    "weight \"bal\" { return balance(10, 0, 20); }\n"
    "weight \"nested\" { switch(1) { case 5: switch(2) { case 1: return 3; default: return 4; }\n"
    "                    default: return 9; } }\n";

class Weights : public AITest {
 protected:
  // Configurations are cached by name, so a test that needs several at once must give each its own
  // name. A refused file leaves nothing behind, which is why the bad-file test can keep using
  // "w.c".
  weightconfig_t *load(const std::string &text, const char *name = "w.c") {
    addBotFile(name, text);
    return ReadWeightConfig(name);
  }
  // The lookup's result goes straight into the evaluation, so a misspelt name would arrive there
  // as weight number -1 instead of failing here.
  float weigh(const weightconfig_t *wc, const char *name, int slot, int value) {
    const std::vector<int> inv = inventoryWith(slot, value);
    return FuzzyWeight(inv.data(), wc, FindFuzzyWeight(wc, name));
  }
};

TEST_F(Weights, SwitchesInterpolateBetweenCases) {
  const weightconfig_t *wc = load(kWeights);
  ASSERT_NE(wc, nullptr);
  EXPECT_EQ(wc->numweights, 6);
  struct Case {
    const char *weight;
    int slot, value;
    float want;
  };
  // Below the first case its value holds, so "X" gives 5 at 0. Between cases the value is
  // interpolated: at 15 it is 5 + (15 - 10) / (20 - 10) * (15 - 5) = 10, and at 19 it is 14. From
  // the last case on the default answers, hence 100 at 20, or 0 for "nodefault". The row with slot
  // 4 shows that a value in another slot leaves "X" at 5.
  const Case cases[] = {
      {"X", 3, 0, 5},     {"X", 3, 15, 10},     {"X", 3, 19, 14},     {"X", 3, 20, 100},
      {"X", 3, 500, 100}, {"X", 4, 500, 5},     {"plain", 3, 99, 7},  {"nodefault", 3, 19, 14},
      {"nodefault", 3, 20, 0}, {"neg", 0, 0, 0}, {"nested", 1, 0, 3},  {"X", 3, 10, 5},
  };
  for (const Case &c : cases) EXPECT_FLOAT_EQ(weigh(wc, c.weight, c.slot, c.value), c.want) << c.weight << " " << c.value;
  // Slot 1 stays 0, below case 5, so the inner switch is entered. Slot 2 at 1 is no longer below
  // case 1, so the inner default 4 is returned and not 3.
  std::vector<int> inv = inventoryWith(1, 0);
  inv[2] = 1;
  EXPECT_EQ(FuzzyWeight(inv.data(), wc, FindFuzzyWeight(wc, "nested")), 4);  // the child reads its own slot
  // Names are matched with regard to case: "X" exists, "x" does not.
  EXPECT_EQ(FindFuzzyWeight(wc, "x"), -1);
  EXPECT_EQ(FuzzyWeight(inv.data(), wc, 6), 0) << "a weight number past the configuration";
  EXPECT_TRUE(printed("switch without default"));
  EXPECT_TRUE(printed("negative value set to zero"));
  EXPECT_TRUE(printed("1:loaded w.c\n"));
}

TEST_F(Weights, UndecidedDrawsStayInsideTheBalance) {
  const weightconfig_t *wc = load(kWeights);
  const std::vector<int> inv = inventoryWith();
  const int bal = FindFuzzyWeight(wc, "bal");
  // Each starts at the opposite end of the range, so the draws pull both inward from the first one
  // on.
  float low = 20, high = 0;
  for (int i = 0; i < 200; i++) {
    const float w = FuzzyWeightUndecided(inv.data(), wc, bal);
    EXPECT_GE(w, 0);
    EXPECT_LE(w, 20);
    low = std::min(low, w);
    high = std::max(high, w);
  }
  // The bounds alone would also pass if every draw returned the fixed weight 10. Reaching below 5
  // and above 15 shows that the draws spread over the range.
  EXPECT_LT(low, 5);
  EXPECT_GT(high, 15);
  // The returns of "X" are plain values with no range to draw from, so the undecided result is the
  // interpolated 10 again. The temporary inventory lives until the whole expression ends, so its
  // data pointer stays valid during the call.
  EXPECT_FLOAT_EQ(FuzzyWeightUndecided(inventoryWith(3, 15).data(), wc, FindFuzzyWeight(wc, "X")), 10);
}

TEST_F(Weights, TheCacheSharesOneLoad) {
  weightconfig_t *a = load(kWeights);
  weightconfig_t *b = ReadWeightConfig("w.c");
  EXPECT_EQ(a, b);
  EXPECT_EQ(timesOpened("w.c"), 1);
  // Counting starts at 1 because "w.c" already holds one place. The names must differ, or the
  // cache would answer without filling another place.
  for (int i = 1; i < MAX_WEIGHT_FILES; i++) ASSERT_NE(load("weight \"a\" return 1;", ("f" + std::to_string(i)).c_str()), nullptr);
  EXPECT_EQ(load("weight \"a\" return 1;", "one-too-many.c"), nullptr);
  EXPECT_TRUE(printed("3:weightFileList was full trying to load one-too-many.c\n"));
}

TEST_F(Weights, OnlyTheFirst128WeightsAreRead) {
  std::string text;
  // Weights w0 to w128 are one more than fit. Unlike the errors in the bad-file test, the surplus
  // does not refuse the file: the first 128 stay usable and w128 is not found.
  for (int i = 0; i < 129; i++) text += "weight \"w" + std::to_string(i) + "\" return " + std::to_string(i) + ";\n";
  const weightconfig_t *wc = load(text);
  ASSERT_NE(wc, nullptr);
  EXPECT_EQ(wc->numweights, 128);
  EXPECT_EQ(FindFuzzyWeight(wc, "w128"), -1);
  EXPECT_TRUE(printed("too many fuzzy weights"));
}

TEST_F(Weights, BadFilesAreRefusedWhole) {
  struct Case {
    const char *text, *message;
  };
  // One switch more than the limit, with no brace closed, so the depth has to be reported while
  // the switches are still being opened. The table below keeps a pointer into this string, which
  // therefore must not change afterwards.
  std::string deep = "weight \"d\" ";
  for (int i = 0; i < MAX_SWITCH_DEPTH + 1; i++) deep += "switch(1) { case 1: ";
  deep += "return 1;";
  // 4294967295 would become -1 in a signed 32-bit index. The expected message holds the full
  // number, so the range has to be checked on the unsigned value.
  const Case cases[] = {
      {"weight \"a\" { switch(256) { default: return 1; } }", "inventory index 256 out of range [0, 255]"},
      {"weight \"a\" { switch(4294967295) { default: return 1; } }", "inventory index 4294967295 out of range"},
      {"weight \"a\" { switch(1) { default: return 1; default: return 2; } }", "switch already has a default"},
      {"weight \"a\" { switch(1) { other: return 1; } }", "invalid name other"},
      {"weight \"a\" { switch(1) { case 1: jump 1; } }", "invalid name jump"},
      {"weight \"a\" return x;", "invalid return value x"},
      {"weight \"a\" return -;", "Missing return value"},
      {"weight \"a\" return 1; junk", "invalid name junk"},
      {deep.c_str(), "switches nested deeper than 32"},
  };
  for (const Case &c : cases) {
    // Without this, a message left by an earlier row could satisfy the check.
    clearMessages();
    EXPECT_EQ(load(c.text), nullptr) << c.text;
    EXPECT_TRUE(printed(c.message)) << c.text << "\n" << allText();
  }
  // 255 is the last valid index, the neighbour of the refused 256.
  EXPECT_NE(load("weight \"a\" { switch(255) { default: return 1; } }"), nullptr);
  EXPECT_EQ(ReadWeightConfig("missing.c"), nullptr);
  EXPECT_TRUE(printed("3:counldn't load missing.c\n"));
}

TEST_F(Weights, InterbreedingMeansTheParentsBalances) {
  const char *shape = "weight \"a\" { switch(1) { case 5: return balance(%d, 0, 12); default: return 3; } }";
  char text[256];
  weightconfig_t *wc[3];
  const int weights[3] = {10, 20, 0};
  for (int i = 0; i < 3; i++) {
    snprintf(text, sizeof(text), shape, weights[i]);
    // Separate names keep the parents and the child from being one cached configuration.
    wc[i] = load(text, ("p" + std::to_string(i)).c_str());
  }
  // The child's balance becomes (10 + 20) / 2 = 15. That lies above its maximum of 12, so the
  // maximum has to follow.
  InterbreedWeightConfigs(wc[0], wc[1], wc[2]);
  const fuzzyseperator_t *fs = wc[2]->weights[0].firstseperator;
  EXPECT_EQ(fs->weight, 15);
  EXPECT_EQ(fs->maxWeight, 15) << "the range widens to the child's weight";
  EXPECT_EQ(fs->next->weight, 3);

  weightconfig_t *four = load("weight \"a\" return 1; weight \"b\" return 1; weight \"c\" return 1; weight \"d\" return 1;", "four.c");
  weightconfig_t *three = load("weight \"a\" return 1; weight \"b\" return 1; weight \"c\" return 1;", "three.c");
  // Parents with three and four weights cannot be paired, and the child must keep the 15 from the
  // first call.
  InterbreedWeightConfigs(three, four, wc[2]);
  EXPECT_TRUE(printed("cannot interbreed weight configs, unequal numweights"));
  EXPECT_EQ(fs->weight, 15);
}

TEST_F(Weights, EvolutionMovesOnlyBalancesAndKeepsThemInRange) {
  weightconfig_t *wc = load(kWeights);
  // These pointers reach into the configuration, so they show each change that evolution makes in
  // place.
  const fuzzyseperator_t *bal = wc->weights[FindFuzzyWeight(wc, "bal")].firstseperator;
  const fuzzyseperator_t *x = wc->weights[FindFuzzyWeight(wc, "X")].firstseperator;
  bool moved = false;
  for (int i = 0; i < 20; i++) {
    EvolveWeightConfig(wc);
    // A single round may leave the weight at 10, so one change in twenty rounds is enough.
    moved |= bal->weight != 10;
    EXPECT_GE(bal->weight, bal->minWeight);
    EXPECT_LE(bal->weight, bal->maxWeight);
  }
  EXPECT_TRUE(moved);
  EXPECT_EQ(x->weight, 5);
  ScaleFuzzyBalanceRange(wc, 0);
  EXPECT_EQ(bal->minWeight, bal->maxWeight);
}

// Whether a configuration is shared is fixed when it loads: freeing follows that, not a later
// change of the variable (a shared one freed would be freed again at shutdown).
TEST_F(Weights, FreeingFollowsHowItWasLoaded) {
  weightconfig_t *shared = load(kWeights);
  reloading(true);
  FreeWeightConfig(shared);
  // Reading the configuration here is valid only because the call above must leave a shared one
  // alone.
  EXPECT_EQ(shared->numweights, 6) << "a shared configuration was freed";
  // While reloading is on, the cached "w.c" is passed over and the caller gets a configuration of
  // its own, which it has to free.
  weightconfig_t *own = ReadWeightConfig("w.c");
  EXPECT_NE(own, shared);
  reloading(false);
  FreeWeightConfig(own);  // freed: the leak check of the tear-down shows it
}

}  // namespace
}  // namespace bltest
