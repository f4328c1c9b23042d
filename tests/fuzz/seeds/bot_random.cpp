// Seeds of fuzz_bot_random: lists naming each other, variables and empty lists.
#include "tests/fuzz/seeds/common/seeds.h"

void fuzzing::MakeSeeds() {
  AddSeed("greet = { \"hi \", name, \"!\"; \"hello \", 0; }\nname = { \"bob\"; \"alice\"; }\nempty = { }\n");
  AddSeed("a = { b; }\nb = { a, a; }\n");
  AddSeed("x = { \"" + std::string(250, 'x') + "\", x; }\n");
}
