// Seeds of fuzz_aas_file: box-world navigation files and every mutant of one.
#include "tests/fixtures/aas_boxworld.h"
#include "tests/fuzz/seeds/common/seeds.h"

void fuzzing::MakeSeeds() {
  using namespace fixtures::aas;
  std::string two = Write(TwoRooms());
  AddSeed(two);
  AddSeed(Write(TwoRooms(false)));
  AddSeed(Write(Grid(4, 3)));
  for (const Mutant &m : Mutants(two)) AddSeed(m.bytes);
}
