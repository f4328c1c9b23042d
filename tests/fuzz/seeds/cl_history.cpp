// Seeds of fuzz_cl_history: history files as the console writes them, and near misses.
#include <string>

#include "tests/fuzz/seeds/common/seeds.h"

void fuzzing::MakeSeeds() {
  AddSeed("5 0 5 newer 3 0 5 older ");
  AddSeed("7 0 7 a  b  c 0 0 3 abc ");
  AddSeed("900 -4 3 abc 1 1 300 " + std::string(300, 'x') + " ");
  AddSeed("1 0 -3 abc 2 2 2 \"\" ");
  AddSeed("0 0 9 // comment 0 0 5 /* x */ ");
  std::string full;
  for (int i = 0; i < 40; i++) full += "8 0 8 probe " + std::to_string(10 + i) + " ";
  AddSeed(full);
}
