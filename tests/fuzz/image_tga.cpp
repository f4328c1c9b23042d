// The TGA reader on arbitrary bytes and on changes to a generated file.
#include "tests/fuzz/fuzz_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const fixtures::ImageBytes seed = fixtures::writeTga(fixtures::palettePicture(13, 7, 4, 1), 10, 32);
  return fuzzing::fuzzImage(R_LoadTGA, data, size, seed);
}
