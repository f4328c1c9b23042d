// Precompiler expressions in integer and float modes, with their error texts, and the tokens
// the evaluation directives leave.
#include <climits>
#include <string>
#include <vector>

#include "botlib/precomp.h"
#include "tests/botlib/script_env.h"

namespace bltest {
namespace {

using Expressions = ScriptTest;

// When message is set, want is not looked at: the directive must then leave no tokens at all.
struct Case {
  const char *expr;
  std::string want;     // tokens #eval (or #evalfloat) leaves
  const char *message;  // error expected instead; null: none
};

// Puts the expression on a directive line of its own in a fresh source and compares the tokens
// that come out, so results are checked as text. A negative result is two tokens, written "- 3".
void RunCases(Expressions *t, const char *directive, const std::vector<Case> &cases) {
  for (const Case &c : cases) {
    bool clean;
    std::string got = t->joined(std::string(directive) + " " + c.expr + "\n", &clean);
    if (c.message) {
      EXPECT_EQ(got, "") << c.expr;
      EXPECT_TRUE(t->printed(c.message)) << c.expr << ": wanted " << c.message << ", got " << t->allText();
    } else {
      EXPECT_EQ(got, c.want) << c.expr;
      EXPECT_TRUE(clean) << c.expr << ": " << t->allText();
    }
    // printed searches all messages recorded so far, so one left from an earlier case could
    // satisfy a later one.
    t->clearMessages();
  }
}

TEST_F(Expressions, IntegerMode) {
  // Some rows pin precedence: 2 * 3 % 4 runs left to right, 6 % 4 = 2, and 6 & 3 ^ 1 takes &
  // first, 2 ^ 1 = 3. The mixed bases add 16 + 8 + 3 = 27. Shift counts keep their low five bits:
  // 33 becomes 1, so 1 << 33 is 2, and -1 becomes 31, which sets the sign bit. Right shifts keep
  // the sign, so -16 >> 2 is -4.
  RunCases(this, "#eval", {
      {"1 + 2 * 3", "7", nullptr},
      {"(1 + 2) * 3", "9", nullptr},
      {"10 - 4 - 3", "3", nullptr},
      {"2 * 3 % 4", "2", nullptr},
      {"-5 + 2", "- 3", nullptr},
      {"3 - 5", "- 2", nullptr},
      {"7 / 2", "3", nullptr},
      {"1 ? 2 : 3", "2", nullptr},
      {"0 ? 2 : 3", "3", nullptr},
      {"!0 + ~0", "0", nullptr},
      {"1 << 4 | 1", "17", nullptr},
      {"-16 >> 2", "- 4", nullptr},
      {"5 > 3 && 2 <= 2 || 0", "1", nullptr},
      {"3 == 3 != 0", "1", nullptr},
      {"6 & 3 ^ 1", "3", nullptr},
      {"0x10 + 010 + 0b11", "27", nullptr},
      // Defined for every input: 32-bit wrap, the most negative value over -1, masked shifts.
      {"2147483647 + 1", "- 2147483648", nullptr},
      {"-2147483648 / -1", "- 2147483648", nullptr},
      {"-2147483648 % -1", "0", nullptr},
      {"65536 * 65536", "0", nullptr},
      {"1 << 33", "2", nullptr},
      {"1 << -1", "- 2147483648", nullptr},
      {"-1 >> 40", "- 1", nullptr},
      {"-2147483648", "- 2147483648", nullptr},
      {"1 / 0", "", "divide by zero in #if/#elif"},
      {"1 % 0", "", "divide by zero in #if/#elif"},
      {"1 ? 2 ? 3 : 4 : 5", "", "? after ? in #if/#elif"},
      {"1 : 2", "", ": without ? in #if/#elif"},
      {"- (1)", "", "misplaced minus sign in #if/#elif"},
      {"- - 1", "", "misplaced minus sign in #if/#elif"},
      {"1 +", "", "trailing operator in #if/#elif"},
      {"(1", "", "too many ( in #if/#elif"},
      {"1)", "", "too many ) in #if/#elsif"},
      {"1 2", "", "syntax error in #if/#elif"},
      {"1 !", "", "! or ~ after value in #if/#elif"},
      {"1 ++", "", "++ or -- used in #if/#elif"},
      {"* 1", "", "operator * after operator in #if/#elif"},
      {"1 = 1", "", "invalid operator = in #if/#elif"},
      {"\"s\"", "", "can't evaluate \"s\""},
      {"defined", "", "defined without name in #if/#elif"},
      {"defined(X", "", "defined without ) in #if/#elif"},
  });
  // One value and 64 additions make 65 values, more than the evaluator has room for. The string
  // must outlive the call because Case keeps only a pointer to it.
  std::string many = "1";
  for (int i = 0; i < 64; i++) many += " + 1";
  RunCases(this, "#eval", {{many.c_str(), "", "out of value space"}});
  RunCases(this, "#eval", {{"", "", "no value after #if/#elif"}});
}

TEST_F(Expressions, Defined) {
  bool clean;
  // defined looks at the name and not at the value: X has an empty body yet counts 1 in both
  // spellings, and Y counts 0, giving 2.
  EXPECT_EQ(joined("#define X\n#eval defined X + defined(X) + defined Y\n", &clean), "2");
  EXPECT_TRUE(clean);
  // Outside defined, a name is replaced before evaluation: 4 * 4.
  EXPECT_EQ(joined("#define N 4\n#eval N * N\n", &clean), "16");
  // X is undefined again, since each joined call reads a new source; the 1 after || decides.
  EXPECT_EQ(joined("#if defined(X) || 1\nA\n#endif", &clean), "A");
}

TEST_F(Expressions, FloatMode) {
  // Results are written with two decimals, so 7 / 2 gives 3.50 where integer mode gives 3. The
  // operators % and << have no float form and end in an error.
  RunCases(this, "#evalfloat", {
      {"7 / 2", "3.50", nullptr},
      {"1 / 4", "0.25", nullptr},
      {"1.5 * 2", "3.00", nullptr},
      {"2 - 4.5", "- 2.50", nullptr},
      {"0 ? 1.5 : 2.5", "2.50", nullptr},
      {"1 / 0.5", "", "divide by zero in #if/#elif"},
      {"5 % 2", "", "illigal operator % on floating point operands"},
      {"1 << 2", "", "illigal operator << on floating point operands"},
  });
}

// A negative result reaches the reader as a minus token followed by the magnitude, so whoever
// wants -2 has to put the two together.
TEST_F(Expressions, ResultTokens) {
  source_t *s = source("#eval 3 - 5\n#evalfloat 1 / 4\n");
  token_t t;
  ASSERT_TRUE(PC_ReadToken(s, &t));
  EXPECT_EQ(t.type, TOKEN_PUNCTUATION);
  EXPECT_EQ(t.subtype, P_SUB);
  ASSERT_TRUE(PC_ReadToken(s, &t));
  EXPECT_STREQ(t.text, "2");
  EXPECT_EQ(t.subtype, NUMBER_DECIMAL | NUMBER_LONG | NUMBER_INTEGER);
  EXPECT_EQ(t.intValue, 2u);
  ASSERT_TRUE(PC_ReadToken(s, &t));
  EXPECT_STREQ(t.text, "0.25");
  // Float results carry NUMBER_LONG as integer results do; what differs is NUMBER_FLOAT in place
  // of NUMBER_INTEGER.
  EXPECT_EQ(t.subtype, NUMBER_DECIMAL | NUMBER_FLOAT | NUMBER_LONG);
  EXPECT_FLOAT_EQ(t.floatValue, 0.25f);
  FreeSource(s);
}

TEST_F(Expressions, DollarDirectives) {
  bool clean;
  // Parentheses are counted to find the end, so the inner ones do not stop it: 2 * 7 = 14, and b
  // after the last one is read as usual.
  EXPECT_EQ(joined("a $evalint ( 2 * ( 3 + 4 ) ) b", &clean), "a 14 b");
  EXPECT_TRUE(clean);
  EXPECT_EQ(joined("$evalint x 2 * 3 ) b", &clean), "6 b");  // the first token is dropped unread
  // 1 / 8 is 0.125, which the two decimals cut to 0.12.
  EXPECT_EQ(joined("$evalfloat (1 / 8) c", &clean), "0.12 c");
  EXPECT_EQ(joined("$evalint", &clean), "");
  EXPECT_TRUE(printed("no leading ( after $evalint/$evalfloat"));
  clearMessages();
  // Here the opening parenthesis is there but nothing follows it, which is a different error from
  // having none.
  EXPECT_EQ(joined("$evalint (", &clean), "");
  EXPECT_TRUE(printed("nothing to evaluate"));
  clearMessages();
  EXPECT_EQ(joined("$frob x", &clean), "");
  EXPECT_TRUE(printed("unknown precompiler directive frob"));
}

}  // namespace
}  // namespace bltest
