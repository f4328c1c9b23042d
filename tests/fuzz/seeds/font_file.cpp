// Seeds of fuzz_font_file: a whole description file, as it is and cut short.
#include "tests/fixtures/renderer/font_writer.h"
#include "tests/fuzz/seeds/common/seeds.h"

void fuzzing::MakeSeeds() {
  std::vector<unsigned char> bytes = fixtures::fontFileBytes(fixtures::sampleFont(12));
  AddSeed(std::string(1, '\x00') + std::string(bytes.begin(), bytes.end()));
  AddSeed(std::string(1, '\x01') + std::string(bytes.begin(), bytes.begin() + 1000));
}
