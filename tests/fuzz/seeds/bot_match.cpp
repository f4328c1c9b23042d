// Seeds of fuzz_bot_match: variables, alternatives, empty alternatives and context blocks.
#include "tests/fuzz/seeds/common/seeds.h"

void fuzzing::MakeSeeds() {
  AddSeed("1 { \"follow\", \" \", 0 = (5, 0); 0, \" says \", 1 = (2, 1); }\n"
          "2 { \"hi\" | \"hello\" | \"\", 0 = (3, 3); 0, \"a\" | \"b\" = (4, 4); }\n");
  AddSeed("#define ME 7\n3 { \"my name is \", ME = (9, 9); \"x\", \"\" | \"y\", 0, \"z\", 1 = (1, 1);");
}
