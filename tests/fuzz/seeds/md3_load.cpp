// Seeds of fuzz_md3_load: sample models of one and three frames with tags and two surfaces,
// and one file per fault of the corruptor.
#include "tests/fixtures/renderer/md3_writer.h"
#include "tests/fuzz/seeds/common/seeds.h"

void fuzzing::MakeSeeds() {
  AddSeed(fixtures::md3Bytes(fixtures::sampleMd3()));
  std::string bytes = fixtures::md3Bytes(fixtures::sampleMd3(3, {"h_head_1", "body"}, {"tag_head", "tag_gun"}));
  AddSeed(bytes);
  for (const auto &f : fixtures::md3Faults()) AddSeed(fixtures::corruptMd3(bytes, f.second));
}
