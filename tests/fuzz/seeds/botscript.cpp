// Seeds of fuzz_botscript: generated bot scripts, directive and expression samples and the
// hostile scripts, for the lexer (byte 0 below 0x80) and the precompiler (0x80 and up).
#include <string>

#include "tests/fixtures/botscript.h"
#include "tests/fuzz/seeds/common/seeds.h"

void fuzzing::MakeSeeds() {
  const std::string pre(1, '\x80'), structs(1, '\xC0');
  AddSeed(std::string(1, '\x00') + fixtures::makePlainBotScript(2000, 3));
  AddSeed(std::string(1, '\x10') + "abc-def; \"s\" 12 ;;");
  AddSeed(std::string(1, '\x20') + "- 12 0x1F 0b101 017 1.2.3 10UL \"a\\x41\\300\" 'c'");
  AddSeed(std::string(1, '\x40') + "- 2147483648 - 7.5 x");
  AddSeed(pre + fixtures::makeBotScript(4000, 5));
  AddSeed(pre + "#if 1 + 2 * 3 == 7 && defined(X) || -2147483648 / -1\nA\n#elif 0\n#else\n#endif\n"
                "#eval 1 ? 2 : 3\n#evalfloat 7 / 2\n$evalint(2 * (3 + 4))\n");
  AddSeed(pre + "#define F(a,b) a##b #a\n#define S(x) #x\nF(x,1) S(hello world) __LINE__ __FILE__\n");
  AddSeed(pre + fixtures::mutualRecursionScript());
  AddSeed(pre + fixtures::doublingMacroScript(12));
  AddSeed(pre + fixtures::joinedStringsScript(200));
  AddSeed(pre + fixtures::deepConditionalScript(40));
  AddSeed(structs + "item { number 12 speed - 2.5 name \"plasma\" offset { 1, 2, 3 } letter 'q' }\n"
                    "item { number 40000 }");
}
