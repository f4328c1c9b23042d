// The PCX reader on arbitrary bytes and on changes to a generated file.
#include "tests/fuzz/fuzz_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const fixtures::ImageBytes seed = fixtures::writePcx(fixtures::palettePicture(9, 4, 30, 3));
  return fuzzing::fuzzImage(R_LoadPCX, data, size, seed);
}
