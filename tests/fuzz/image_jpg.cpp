// The JPG reader on arbitrary bytes and on changes to a generated file.
#include "tests/fuzz/fuzz_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const fixtures::ImageBytes seed = [] {
    const fixtures::Picture p = fixtures::testPicture(12, 9, 4);
    fixtures::ImageBytes rgb, out(8192);
    for (size_t i = 0; i < p.rgba.size(); i += 4) rgb.insert(rgb.end(), &p.rgba[i], &p.rgba[i] + 3);
    out.resize(RE_SaveJPGToBuffer(out.data(), out.size(), 80, p.width, p.height, rgb.data(), 0));
    return out;
  }();
  return fuzzing::fuzzImage(R_LoadJPG, data, size, seed);
}
