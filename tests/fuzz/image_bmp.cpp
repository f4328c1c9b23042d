// The BMP reader on arbitrary bytes and on changes to a generated file.
#include "tests/fuzz/fuzz_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const fixtures::ImageBytes seed = fixtures::writeBmp(fixtures::palettePicture(5, 3, 9, 2), 8);
  return fuzzing::fuzzImage(R_LoadBMP, data, size, seed);
}
