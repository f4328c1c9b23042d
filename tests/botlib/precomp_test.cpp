// The precompiler: conditionals, includes, macros, builtins, global defines and hostile sources
// that must end in errors.
#include <string>
#include <vector>

#include "botlib/precomp.h"
#include "tests/botlib/script_env.h"
#include "tests/fixtures/botscript.h"

namespace bltest {
namespace {

using Precompiler = ScriptTest;

// Gives n copies with one blank between them and none at the ends, the same shape joined returns;
// n = 0 gives an empty string.
std::string Repeat(const std::string &s, int n) {
  std::string out;
  for (int i = 0; i < n; i++) out += (i ? " " : "") + s;
  return out;
}

// want counts even when a message is expected, since tokens read before an error are still handed
// out.
struct Case {
  const char *name;
  std::string text;
  std::string want;     // tokens joined by one blank
  const char *message;  // null: nothing printed at the error level
};

// Reads each text in a source of its own, so macros do not carry over between rows. Without a
// message a row must be free of level 3 prints, though a warning passes; with one, the text may
// have been printed at any level.
void RunCases(Precompiler *t, const std::vector<Case> &cases) {
  for (const Case &c : cases) {
    bool clean;
    std::string got = t->joined(c.text, &clean);
    EXPECT_EQ(got, c.want) << c.name;
    if (c.message) {
      EXPECT_TRUE(t->printed(c.message)) << c.name << ": wanted " << c.message << ", got " << t->allText();
    } else {
      EXPECT_TRUE(clean) << c.name << ": " << t->allText();
    }
    // Otherwise a later row could match a message printed by this one.
    t->clearMessages();
  }
}

TEST_F(Precompiler, Conditionals) {
  // An #elif goes by its own value even after a taken branch: in the first row both A and B are
  // read, and the #else is skipped because the #elif before it held. With #elif 0 the #else is
  // read instead, giving A C. Directives inside a skipped block are still carried out, so #error
  // there ends the read, and the nested #ifdef needs its own #endif.
  RunCases(this, {
      {"if elif else taken then elif", "#if 1\nA\n#elif 1\nB\n#else\nC\n#endif\nD", "A B D", nullptr},
      {"elif 0 gives else", "#if 1\nA\n#elif 0\nB\n#else\nC\n#endif", "A C", nullptr},
      {"if 0", "#if 0\nA\n#else\nB\n#endif", "B", nullptr},
      {"ifdef", "#define X\n#ifdef X\nA\n#endif\n#ifndef X\nB\n#endif", "A", nullptr},
      {"nesting inside a skipped block", "#if 0\n#ifdef Y\nA\n#endif\nB\n#endif\nC", "C", nullptr},
      {"error inside a skipped block fails", "#if 0\n#error stop\n#endif\nC", "", "#error directive: stop"},
      {"misplaced else", "#else\nA", "", "misplaced #else"},
      {"misplaced endif", "A\n#endif", "A", "misplaced #endif"},
      {"else after else", "#if 1\n#else\n#else\n#endif", "", "#else after #else"},
      {"elif after else", "#if 1\n#else\n#elif 1\n#endif", "", "misplaced #elif"},
      {"ifdef without name", "#ifdef\nA", "", "#ifdef without name"},
      {"ifdef of a number", "#ifdef 3\n", "", "expected name after #ifdef, found 3"},
      {"line", "#line 3\n", "", "#line directive not supported"},
      {"unknown directive", "#frob\nA", "", "unknown precompiler directive frob"},
      {"hash at end of line", "A #\nB", "A", "found # at end of line"},
      {"undefined name in if", "#if X\nA\n#endif", "", "can't evaluate X, not defined"},
  });
  bool clean;
  EXPECT_EQ(joined("#if 1\nA", &clean), "A");
  // The leading 2 is the print level, below the 3 that counts as an error, so A is still returned.
  EXPECT_TRUE(printed("2:file test.c, line 2: missing #endif"));
  clearMessages();
  EXPECT_EQ(joined("#pragma once more\nA", &clean), "A");
  EXPECT_TRUE(printed("#pragma directive not supported"));
}

TEST_F(Precompiler, ConditionalDepthIsBounded) {
  // With 1000 asked for, the limit of 256 ends the read before a token comes out.
  EXPECT_EQ(joined(fixtures::deepConditionalScript(1000)), "");
  EXPECT_TRUE(printed("#if nested deeper than 256"));
}

TEST_F(Precompiler, Macros) {
  // Merging needs a name or string first: x and 1 make x1, but 1 and x fail. Stringising drops the
  // blanks between tokens, so hello world becomes "helloworld". With an empty parameter list, F()
  // takes no arguments, so the call's ( ) stay behind the 5. Commas inside inner parentheses do
  // not split arguments: (1,2) is one. A blank before ( makes it part of the body, so F gives ( a
  // ) a.
  RunCases(this, {
      {"plain", "#define X 1 + 2\nX X", "1 + 2 1 + 2", nullptr},
      {"parameters merged", "#define F(a,b) a##b\nF(x,1)", "x1", nullptr},
      {"merge chain", "#define F(a,b,c) a ## b ## c\nF(x,y,z)", "xyz", nullptr},
      {"merge a number first fails", "#define F(a,b) a##b\nF(1,x)", "", "can't merge 1 with x"},
      {"merge strings", "#define F(a,b) a##b\nF(\"x\",\"y\")", "\"xy\"", nullptr},
      {"stringise", "#define S(a) #a\nS(hello world)", "\"helloworld\"", nullptr},
      {"stringise keeps inner quotes", "#define S(a) #a\nS(\"q\")", "\"\"q\"\"", nullptr},
      {"empty parameter list", "#define F() 5\nF()", "5 ( )", nullptr},
      {"nested arguments", "#define F(a,b) [a|b]\nF((1,2),3)", "[ ( 1 , 2 ) | 3 ]", nullptr},
      {"macro in a macro", "#define A 1\n#define B A A\nB", "1 1", nullptr},
      {"a call inside an argument", "#define F(x) <x>\nF(F(1))", "< < 1 > >", nullptr},
      {"missing parameters", "#define F(a) a\nF x", "", "define F missing parms"},
      {"incomplete call", "#define F(a) a\nF(1", "", "define F incomplete"},
      {"too many arguments", "#define F(a) a\nF(1,2)", "", "define F has too many parms"},
      {"own name dropped", "#define X X 1\nX", "1", "recursive define (removed recursion)"},
      {"misplaced merge", "#define X ## a\nX", "", "define with misplaced ##"},
      {"redefinition", "#define X 1\n#define X 2\nX", "2", nullptr},
      {"undef", "#define X 1\n#undef X\nX", "X", nullptr},
      {"continued line", "#define X 1 \\\n 2\nX", "1 2", nullptr},
      {"two same parameters", "#define F(a,a) a\n", "", "two the same define parameters"},
      {"bad parameter", "#define F(1) a\n", "", "invalid define parameter"},
      {"not terminated", "#define F(a b\n", "", "define not terminated"},
      {"space before ( is a body", "#define F (a) a\nF", "( a ) a", nullptr},
      // The parameter list is read with full reading: a #define there must not free the macro
      // being defined.
      {"redefined inside its own parameters", "#define F(#define F x\n", "", "can't redefine F while it is being defined"},
      {"redefined two levels in", "#define F(#define G(#define F x\n", "", "can't redefine F while it is being defined"},
      {"undefined inside its own parameters", "#define F(#undef F\n", "", "can't undef F while it is being defined"},
  });
  // An empty expansion ends the read without a message.
  bool clean;
  EXPECT_EQ(joined("#define E\nA E B", &clean), "A");
  EXPECT_TRUE(clean);
  // clean looks at level 3 alone; an empty list shows that no warning was printed either.
  EXPECT_TRUE(messages().empty());
}

TEST_F(Precompiler, HostileMacrosEndInErrors) {
  // In the second row each level gives one token before it nests further, so the 64 levels allowed
  // give x y 32 times before the error. In the row with "x", the string is read before the
  // look-ahead for another string runs into the recursion, so it is still returned.
  RunCases(this, {
      {"mutual recursion", "#define A B\n#define B A\nA", "", "nests deeper than 64"},
      {"mutual recursion yielding tokens", "#define A x B\n#define B y A\nA", Repeat("x y", 32), "nests deeper"},
      {"self call through an argument", "#define F(x) x(x)\nF(F)", "", "nests deeper than 64"},
      {"recursion after a string", "#define A B\n#define B A\n\"x\" A", "\"x\"", "nests deeper than 64"},
      {"recursion in a condition", "#define A B\n#define B A\n#if A\n#endif", "", "nests deeper than 64"},
  });
  // Exponential expansion stops at the token limits.
  bool clean;
  std::vector<std::string> got = tokens(fixtures::doublingMacroScript(40), &clean);
  EXPECT_FALSE(clean);
  // Tokens made before the limit may already have been handed out, so their number is bounded here
  // and not fixed.
  EXPECT_LE(got.size(), static_cast<size_t>(MAX_EXPANDED_TOKENS));
  EXPECT_TRUE(printed("macro expansion made more than"));

  // Wide substitution stops at the source's token space.
  clearMessages();
  // W2 nests four W calls and the last line nests three W2, so twelve rounds of repetition
  // multiply.
  std::string wide = "#define W(a) a a a a a a a a a a a a a a a a a a a a a a a a a a a a a a a a\n"
                     "#define W2(a) W(W(W(W(a))))\nW2(W2(W2(x)))";
  tokens(wide, &clean);
  // What matters is that reading ends in an error; which text it prints is left open.
  EXPECT_FALSE(clean);
}

TEST_F(Precompiler, StringJoiningAndLimits) {
  // After a string the reader looks ahead and joins the next token if that is a string too, even
  // one from a macro or behind a skipped block. Any other token is kept for the next read, as x is
  // in the third row.
  RunCases(this, {
      {"joined from a macro", "#define S \"b\"\nx \"a\" S", "x \"ab\"", nullptr},
      {"skipped string does not join", "\"a\"\n#if 0\n\"b\"\n#endif\n\"c\"", "\"ac\"", nullptr},
      {"string then name", "\"a\" x", "\"a\" x", nullptr},
      // A look-ahead that fails keeps the string read before it.
      {"string then a failing directive", "\"a\"\n#frob\nB", "\"a\"", "unknown precompiler directive frob"},
      {"string then a failing macro", "#define F(a) a\n\"a\" F x", "\"a\"", "define F missing parms"},
      {"joined strings then a failing directive", "\"a\" \"b\"\n#error stop", "\"ab\"", "#error directive: stop"},
  });
  // Joined through the precompiler (each string comes from a macro, so the lexer cannot join
  // them): a loop with the length error.
  bool clean;
  // A join that grows too long gives no token at all, unlike the failing look-aheads above, which
  // keep the string already read.
  EXPECT_EQ(joined(fixtures::joinedStringsScript(100000), &clean), "");
  EXPECT_TRUE(printed("string longer than MAX_TOKEN 1024"));
  clearMessages();
  // One argument of 600 characters fits in a token; two put together make 1200 and do not, for #
  // and for ## alike.
  std::string longArg(600, 'a');
  EXPECT_EQ(joined("#define S(a) #a\nS(" + longArg + " " + longArg + ")", &clean), "");
  EXPECT_TRUE(printed("stringized text longer than MAX_TOKEN = 1024"));
  clearMessages();
  EXPECT_EQ(joined("#define M(a,b) a##b\nM(" + longArg + "," + longArg + ")", &clean), "");
  EXPECT_TRUE(printed("merged text longer than MAX_TOKEN = 1024"));
}

TEST_F(Precompiler, Includes) {
  // b.h lies at the root and not in inc/, and is found there although the file that asks for it is
  // in inc/.
  addFile("inc/a.h", "fromA\n#include \"b.h\"\nafterB");
  addFile("b.h", "fromB");
  // The two names differ only in case, and the recursion check treats them as one file. The text
  // "never" under the second name would show up in the output if it were opened.
  addFile("inc/self.h", "s\n#include \"INC/SELF.H\"\nt");
  addFile("INC/SELF.H", "never");
  addFile("inc/lib.h", "lib");
  addFile("inc/else.h", "#else\n");
  // Doubled slashes and backslashes in a name are cleaned to one separator, so the second row
  // opens inc/a.h. Conditionals belong to the file that opened them: the #else in inc/else.h
  // cannot answer the #if of the file including it.
  RunCases(this, {
      {"nested includes", "#include \"inc/a.h\"\nend", "fromA fromB afterB end", nullptr},
      {"path cleaning", "#include \"inc//\\\\a.h\"\n", "fromA fromB afterB", nullptr},
      {"angle brackets", "#include <inc/lib.h>\nx", "lib x", nullptr},
      {"missing file", "#include \"nope.h\"\n", "", "file nope.h not found"},
      {"without a name", "#include\nx", "", "#include without file name"},
      {"empty angles", "#include <>\n", "", "#include without file name between < >"},
      {"else of another file is misplaced", "#if 1\n#include \"inc/else.h\"\n#endif", "", "misplaced #else"},
  });
  bool clean;
  // The repeated include is skipped with a message and reading goes on, so t and u still arrive.
  EXPECT_EQ(joined("#include \"inc/self.h\"\nu", &clean), "s t u");
  EXPECT_TRUE(printed("INC/SELF.H recursively included"));

  // Include chains are bounded even when every name differs.
  for (int i = 0; i < 40; i++) addFile("c" + std::to_string(i), "#include \"c" + std::to_string(i + 1) + "\"\n");
  clearMessages();
  // c39 asks for c40, which does not exist, but the depth limit of 32 is reached well before that.
  tokens("#include \"c0\"\n", &clean);
  EXPECT_FALSE(clean);
  EXPECT_TRUE(printed("#include nested deeper than 32"));
}

TEST_F(Precompiler, BuiltinsAndGlobals) {
  source_t *s = source("__LINE__\n__FILE__ __DATE__ __TIME__");
  // The builtins are added by hand: a source made by the test helper does not have them.
  PC_AddBuiltinDefines(s);
  token_t t;
  ASSERT_TRUE(PC_ReadToken(s, &t));
  EXPECT_STREQ(t.text, "1");
  EXPECT_EQ(t.type, TOKEN_NUMBER);
  EXPECT_EQ(t.intValue, 1u);
  ASSERT_TRUE(PC_ReadToken(s, &t));
  // __FILE__ gives the name without quotes, while the date and time below have them.
  EXPECT_STREQ(t.text, "test.c");
  ASSERT_TRUE(PC_ReadToken(s, &t));
  // The eleven characters of the date plus two quotes.
  EXPECT_EQ(strlen(t.text), 13u);  // "Mmm dd yyyy"
  ASSERT_TRUE(PC_ReadToken(s, &t));
  // Eight characters of time plus two quotes.
  EXPECT_EQ(strlen(t.text), 10u);  // "hh:mm:ss"
  FreeSource(s);

  s = source("#undef __LINE__\n#define __FILE__ 1\n");
  PC_AddBuiltinDefines(s);
  // One read meets both lines: refusing the #undef does not stop it from reaching the #define, and
  // no token is left to return.
  EXPECT_FALSE(PC_ReadToken(s, &t));
  EXPECT_TRUE(printed("can't undef __LINE__"));
  EXPECT_TRUE(printed("can't redefine __FILE__"));
  FreeSource(s);

  ASSERT_TRUE(PC_AddGlobalDefine("X 1"));
  ASSERT_TRUE(PC_AddGlobalDefine("F(a) a a"));
  // The #undef takes effect from its place on: the first X is 1, the last one is read as a plain
  // name.
  EXPECT_EQ(joined("X F(3)\n#undef X\nX"), "1 3 3 X");
  EXPECT_EQ(joined("X"), "1");  // undefining in one source leaves the next alone
  ASSERT_TRUE(PC_AddGlobalDefine("X 2"));
  EXPECT_EQ(joined("X"), "1");  // of two with one name, the one added first is found
  // Each call removes one define, so the two named X need two calls before X reads as itself.
  EXPECT_TRUE(PC_RemoveGlobalDefine("X"));
  EXPECT_TRUE(PC_RemoveGlobalDefine("X"));
  EXPECT_EQ(joined("X"), "X");
  EXPECT_FALSE(PC_RemoveGlobalDefine("nope"));
  clearMessages();
  EXPECT_FALSE(PC_AddGlobalDefine("3"));
  // The text of a global define is parsed as a small source named *extern, and that is the name
  // its errors carry.
  EXPECT_TRUE(printed("file *extern, line 1: expected name after #define, found 3"));

  s = source("Y");
  // PC_AddDefine works on a source already loaded, as long as the name has not been read yet.
  EXPECT_TRUE(PC_AddDefine(s, "Y 7"));
  ASSERT_TRUE(PC_ReadToken(s, &t));
  EXPECT_STREQ(t.text, "7");
  FreeSource(s);
}

TEST_F(Precompiler, GeneratedScriptReadsCleanly) {
  bool clean;
  std::vector<std::string> got = tokens(fixtures::makeBotScript(64 * 1024, 7), &clean);
  EXPECT_TRUE(clean) << allText();
  EXPECT_GT(got.size(), 5000u);
  // Stronger than clean, since warnings would show here too.
  EXPECT_TRUE(messages().empty());
  // The same 64 tokens as the recursion row in HostileMacrosEndInErrors, then the depth error.
  EXPECT_EQ(joined(fixtures::mutualRecursionScript(), &clean), Repeat("x y", 32));
  EXPECT_FALSE(clean);
}

TEST_F(Precompiler, ExpectCheckAndUnread) {
  source_t *s = source("a { 3 } b c");
  token_t t;
  EXPECT_TRUE(PC_ExpectTokenString(s, "a"));
  // A failed expect still consumes the token: { is gone afterwards and 3 comes next.
  EXPECT_FALSE(PC_ExpectTokenType(s, TOKEN_PUNCTUATION, P_BRACECLOSE, &t));
  EXPECT_TRUE(printed("found {"));
  // A failed check consumes nothing, so the 3 refused as a float is still there for the integer
  // check below.
  EXPECT_FALSE(PC_CheckTokenType(s, TOKEN_NUMBER, NUMBER_FLOAT, &t));
  EXPECT_TRUE(PC_CheckTokenType(s, TOKEN_NUMBER, NUMBER_INTEGER, &t));
  EXPECT_FALSE(PC_CheckTokenString(s, "x"));
  EXPECT_TRUE(PC_CheckTokenString(s, "}"));
  // Puts back the } that the check above took, so it can be expected again.
  PC_UnreadLastToken(s);
  EXPECT_TRUE(PC_ExpectTokenString(s, "}"));
  // The skip takes b and also c itself, which leaves nothing for the expect below.
  EXPECT_TRUE(PC_SkipUntilString(s, "c"));
  clearMessages();
  EXPECT_FALSE(PC_ExpectAnyToken(s, &t));
  EXPECT_TRUE(printed("couldn't read expected token"));
  FreeSource(s);
}

TEST_F(Precompiler, DirectivesNestedOnOneLineAreBounded) {
  std::string line;
  // A parameter list is read with directives active, so each #define in the line starts inside the
  // list of the one before and the calls nest; the limit of 16 must stop them before the stack
  // does.
  for (int i = 0; i < 200; i++) line += "#define F" + std::to_string(i) + "(";
  bool clean;
  tokens(line + "\n", &clean);
  EXPECT_FALSE(clean);
  EXPECT_TRUE(printed("directives nested deeper than 16"));
}

}  // namespace
}  // namespace bltest
