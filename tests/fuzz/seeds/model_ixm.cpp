// Seeds of fuzz_model_ixm: strips with and without joints, poses, bounds, byte or float weights.
#include "tests/fixtures/renderer/ixm_writer.h"
#include "tests/fuzz/seeds/common/seeds.h"

void fuzzing::MakeSeeds() {
  AddSeed(fixtures::writeIxm(fixtures::ixmStrip(1, 1, 0, 0, false, false)));
  AddSeed(fixtures::writeIxm(fixtures::ixmStrip(2, 2, 3, 3, true, false)));
  AddSeed(fixtures::writeIxm(fixtures::ixmStrip(3, 1, 4, 2, false, true)));
  fixtures::IxmModel ints = fixtures::ixmStrip(1, 2, 2, 4, true, false);
  ints.intBlendIndexes = true;
  AddSeed(fixtures::writeIxm(ints));
  AddSeed(fixtures::writeIxm(fixtures::ixmStrip(2, 1, 5, 0, true, false)));
}
