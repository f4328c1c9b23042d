// Genetic selection of two parents and a child from the module's ranking.
#include <cstdlib>
#include <vector>

#include "botlib/ai_gen.h"
#include "tests/botlib/bl_env.h"

namespace bltest {
namespace {

using Genetics = BotLibTest;

struct Choice {
  int result, parent1, parent2, child;
};

// The outputs start at -1, which is no index, so a value that the selection does not write can be
// seen.
Choice Select(std::vector<float> ranks) {
  Choice c{-1, -1, -1, -1};
  c.result = GeneticParentsAndChildSelection(static_cast<int>(ranks.size()), ranks.data(), &c.parent1,
                                             &c.parent2, &c.child);
  return c;
}

// Indexes 3 and 2, with ranks 1 and 8, are the parents. Of the ranks left, 5 and 3, the lower one
// at index 1 is the child. The last check requires that the selection marks its choices in a copy
// of the ranks.
TEST_F(Genetics, TheBestBreedAndTheWorstOfTheRestTakesTheirWeights) {
  std::vector<float> ranks = {5, 3, 8, 1};
  Choice c{};
  c.result = be->GeneticParentsAndChildSelection(4, ranks.data(), &c.parent1, &c.parent2, &c.child);
  EXPECT_EQ(c.result, 1);
  EXPECT_EQ(c.parent1, 3);
  EXPECT_EQ(c.parent2, 2);
  EXPECT_EQ(c.child, 1);
  EXPECT_EQ(ranks, (std::vector<float>{5, 3, 8, 1})) << "the caller's ranks changed";
}

TEST_F(Genetics, TooFewOrTooManyBotsChooseNothing) {
  struct Case {
    std::vector<float> ranks;
    const char *message;
  };
  // A negative rank takes a bot out of the choice, so the first case has five entries but two
  // candidates for three places. The upper limit is 256 entries: 257 are refused, and the call
  // after the loop shows that 256 are accepted.
  const Case cases[] = {
      {{1, -1, 2, -1, -5}, "2:GeneticParentsAndChildSelection: too few valid bots\n"},
      {{}, "2:GeneticParentsAndChildSelection: too few valid bots\n"},
      {std::vector<float>(257, 1.0f), "2:GeneticParentsAndChildSelection: too many bots\n"},
  };
  for (const Case &c : cases) {
    clearPrints();
    const Choice got = Select(c.ranks);
    EXPECT_EQ(got.result, 0);
    // The bitwise or is 0 when all three are 0, so a refused call has to overwrite the -1 values
    // with zeros.
    EXPECT_EQ(got.parent1 | got.parent2 | got.child, 0);
    EXPECT_EQ(prints(), std::vector<std::string>{c.message});
  }
  EXPECT_EQ(Select(std::vector<float>(256, 1.0f)).result, 1);
}

// With nothing ranked above 0 each choice is the first selectable index from a random start.
TEST_F(Genetics, ZeroRanksChooseFromRandomStarts) {
  const std::vector<float> ranks = {0, -1, 0, 0, 0, -1, 0};
  const int n = static_cast<int>(ranks.size());
  for (unsigned seed : {1u, 2u, 3u, 77u}) {
    srand(seed);
    std::vector<float> copy = ranks;
    int want[3];
    // Works out the expected choices from the same random numbers. With n = 7, a draw of 8192
    // gives 1.75 and so start 1; the rank there is -1, so the search moves on to 2. A draw of
    // 32767 gives 7, which is pulled back to 6.
    for (int &w : want) {
      int start = static_cast<int>(static_cast<float>(rand() & 0x7FFF) / 32767.0f * static_cast<float>(n));
      if (start >= n) start = n - 1;
      while (copy[static_cast<size_t>(start)] < 0) start = (start + 1) % n;
      w = start;
      // A chosen index is taken out, so the three choices differ.
      copy[static_cast<size_t>(start)] = -1;
    }
    // Seeded again, so that the selection draws the numbers used above. The comparison depends on
    // one rand call per choice, in the order parent1, parent2, child.
    srand(seed);
    const Choice c = Select(ranks);
    ASSERT_EQ(c.result, 1);
    EXPECT_EQ(c.parent1, want[0]) << seed;
    EXPECT_EQ(c.parent2, want[1]) << seed;
    EXPECT_EQ(c.child, want[2]) << seed;
    EXPECT_NE(c.parent1, c.parent2);
    EXPECT_NE(c.parent2, c.child);
    EXPECT_NE(c.parent1, c.child);
  }
}

}  // namespace
}  // namespace bltest
