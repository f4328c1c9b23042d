// Seeds of fuzz_bot_synonyms: nested context blocks, weights and the file's errors.
#include "tests/fuzz/seeds/common/seeds.h"

void fuzzing::MakeSeeds() {
  AddSeed("1 { [(\"u\", 1), (\"you\", 1)] 2 { [(\"lol\", 1), (\"laughing out loud\", 3.5)] } }\n"
          "[(\"never\", 0), (\"ever\", 1)]\n");
  AddSeed("#define CTX 4\nCTX { [(\"hi\", 1), (\"hello\", 2), (\"hey\", 0.5)] } }\n");
  AddSeed("1 { 2 { 4 { 8 { [(\"a\", 1), (\"b\", 1)] } } } ");
}
