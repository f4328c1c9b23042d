/*
 * Loads TGA files into RGBA pictures whose first row is the top one, shrinks and compares such
 * pictures in memory, and writes them out again. Alpha is 255 in each picture loaded or shrunk
 * here, and both the averaging and the comparison use the colour channels alone. A shrunk picture
 * keeps the four-byte layout, so it can be compared or written like a loaded one.
 */
#include "tests/e2e/media/screenshot_picture.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

namespace fixtures {

bool ReadTgaPicture(const std::string &path, Picture *picture, std::string *error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot open " + path;
    return false;
  }
  const std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (b.size() < 18) {
    *error = path + ": shorter than a header";
    return false;
  }
  const int idLength = b[0], type = b[2], bits = b[16], attributes = b[17];
  // Sizes are 16-bit little-endian: bytes 0x80 0x02 give 0x80 | 0x200 = 640.
  const int width = b[12] | b[13] << 8, height = b[14] | b[15] << 8;
  if (b[1] != 0 || type != 2 || (bits != 24 && bits != 32)) {
    *error = path + ": not an uncompressed true-colour TGA";
    return false;
  }
  const int64_t bytes = bits / 8, start = 18 + idLength;
  // The 64-bit product cannot overflow even at 65535 x 65535 x 4; bytes after the pixels are
  // accepted. Up to here a failure leaves *picture untouched.
  if (width == 0 || height == 0 || start + int64_t{width} * height * bytes > static_cast<int64_t>(b.size())) {
    *error = path + ": pixels missing";
    return false;
  }
  picture->width = width;
  picture->height = height;
  picture->rgba.assign(static_cast<size_t>(width) * height * 4, 255);
  const bool topDown = attributes & 0x20;
  for (int y = 0; y < height; y++) {
    // Without the top-down bit the file starts at the bottom row: with height 4, y = 0 reads row
    // 3.
    const int row = topDown ? y : height - 1 - y;
    for (int x = 0; x < width; x++) {
      const unsigned char *s = &b[static_cast<size_t>(start + (int64_t{row} * width + x) * bytes)];
      unsigned char *d = &picture->rgba[(static_cast<size_t>(y) * width + x) * 4];
      // The file stores blue first; a fourth byte is ignored, leaving alpha at 255.
      d[0] = s[2];
      d[1] = s[1];
      d[2] = s[0];
    }
  }
  return true;
}

Picture BlockAverage(const Picture &p, int factor) {
  Picture out;
  out.width = p.width / factor;
  out.height = p.height / factor;
  out.rgba.assign(static_cast<size_t>(out.width) * out.height * 4, 255);
  const int area = factor * factor;
  for (int y = 0; y < out.height; y++) {
    for (int x = 0; x < out.width; x++) {
      for (int c = 0; c < 3; c++) {
        int sum = 0;
        for (int dy = 0; dy < factor; dy++) {
          for (int dx = 0; dx < factor; dx++) sum += p.at(x * factor + dx, y * factor + dy)[c];
        }
        // Adding half the area rounds to nearest: for factor 2, a sum of 10 gives (10 + 2) / 4 =
        // 3.
        out.rgba[(static_cast<size_t>(y) * out.width + x) * 4 + c] = static_cast<unsigned char>((sum + area / 2) / area);
      }
    }
  }
  return out;
}

PictureDifference ComparePictures(const Picture &a, const Picture &b, int over) {
  PictureDifference d;
  // Only a's size bounds the loop, so b must have the same dimensions.
  const size_t pixels = static_cast<size_t>(a.width) * a.height;
  if (pixels == 0) return d;
  int64_t total = 0, overCount = 0;
  for (size_t i = 0; i < pixels; i++) {
    int worst = 0;
    for (int c = 0; c < 3; c++) {
      const int diff = std::abs(a.rgba[i * 4 + c] - b.rgba[i * 4 + c]);
      total += diff;
      if (diff > worst) worst = diff;
    }
    // A pixel counts once, by its worst channel: differences 3, 9, 0 count when over is 8, not
    // when it is 9.
    if (worst > over) overCount++;
    if (worst > d.largest) d.largest = worst;
  }
  d.meanAbsolute = static_cast<double>(total) / static_cast<double>(pixels * 3);
  d.fractionOver = static_cast<double>(overCount) / static_cast<double>(pixels);
  return d;
}

bool WriteTgaPicture(const std::string &path, const Picture &p) {
  const ImageBytes bytes = writeTga(p, 2, 24);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace fixtures
