// Screenshots as the engine writes them, made small and compared within a tolerance: what the
// sample level's picture tests judge a drawn frame by.
#pragma once

#include <string>

#include "tests/fixtures/renderer/image_writers.h"

namespace fixtures {

// An uncompressed TGA file (type 2, 24 or 32 bits, either row order) as an opaque picture;
// false with the reason in *error when the file cannot be read or is of another kind.
bool ReadTgaPicture(const std::string &path, Picture *picture, std::string *error);

// The mean of each factor x factor block; the size must divide by factor.
Picture BlockAverage(const Picture &p, int factor);

// How two pictures of one size differ, over the colour channels of all pixels.
struct PictureDifference {
  double meanAbsolute = 0;       // mean of |a - b|, 0..255
  double fractionOver = 0;       // share of pixels whose largest channel difference exceeds `over`
  int largest = 0;               // the largest channel difference
};
PictureDifference ComparePictures(const Picture &a, const Picture &b, int over);

// Writes the picture as an uncompressed 24-bit TGA; false when it could not.
bool WriteTgaPicture(const std::string &path, const Picture &p);

}  // namespace fixtures
