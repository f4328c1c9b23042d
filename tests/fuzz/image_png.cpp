// The PNG reader on arbitrary bytes and on changes to a generated file.
#include "tests/fuzz/fuzz_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const fixtures::ImageBytes seed = [] {
    fixtures::PngSpec s;
    s.width = 5, s.height = 4, s.colourType = 3, s.depth = 4, s.interlace = true;
    for (int i = 0; i < 20; i++) s.samples.push_back(static_cast<uint16_t>(i % 6));
    for (int i = 0; i < 18; i++) s.palette.push_back(static_cast<unsigned char>(i * 14));
    s.trns = {1, 2, 3};
    s.idatSizes = {7, 0};
    return fixtures::writePng(s);
  }();
  return fuzzing::fuzzImage(R_LoadPNG, data, size, seed);
}
