// Seeds of fuzz_mdr_load: sample models as they are and compressed, with levels and tags, and
// one file per fault of the corruptor.
#include "tests/fixtures/renderer/mdr_writer.h"
#include "tests/fuzz/seeds/common/seeds.h"

void fuzzing::MakeSeeds() {
  fixtures::MdrModel m = fixtures::sampleMdr(2, 2, 3);
  for (bool compressed : {false, true}) {
    std::string bytes = fixtures::mdrBytes(m, compressed);
    AddSeed(bytes);
    for (const auto &f : fixtures::mdrFaults()) AddSeed(fixtures::corruptMdr(bytes, f.second));
  }
}
