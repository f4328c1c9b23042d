// What the image reader targets share: a host table whose one file is the input, whose errors
// unwind as exceptions, and whose blocks are plain heap blocks so the sanitizers see leaks.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "renderer/tr_imageformats.h"
#include "renderer/tr_local.h"
#include "tests/fixtures/renderer/image_writers.h"

namespace fuzzing {

struct ImageDrop {};

inline const uint8_t *imageData;
inline size_t imageSize;

inline int imageReadFile(const char *, void **buf) {
  if (!buf) return static_cast<int>(imageSize);
  *buf = malloc(imageSize + 1);
  memcpy(*buf, imageData, imageSize);
  return static_cast<int>(imageSize);
}
inline void imageFree(void *p) { free(p); }
inline void *imageMalloc(int n) { return malloc(n > 0 ? n : 1); }
inline void imagePrintf(int, const char *, ...) {}
[[noreturn]] inline void imageError(int, const char *, ...) { throw ImageDrop{}; }

// Reads the input with the loader; a picture must have the size it claims.
inline void readImage(void (*loader)(const char *, byte **, int *, int *), const uint8_t *data, size_t size) {
  memset(&ri, 0, sizeof(ri));
  ri.FS_ReadFile = imageReadFile;
  ri.FS_FreeFile = imageFree;
  ri.Malloc = imageMalloc;
  ri.Free = imageFree;
  ri.Printf = imagePrintf;
  ri.Error = imageError;
  imageData = data;
  imageSize = size;
  byte *pic = nullptr;
  int width = 0, height = 0;
  try {
    loader("fuzz.img", &pic, &width, &height);
  } catch (const ImageDrop &) {
    return;
  }
  if (pic) {
    if (width <= 0 || height <= 0 || !R_ImageSizeAllowed(width, height)) __builtin_trap();
    // Touch every byte, so that a short picture shows.
    volatile byte sum = 0;
    for (int64_t i = 0; i < int64_t{width} * height * 4; i++) sum = sum + pic[i];
    free(pic);
  }
}

// The input as a file, and as a change to a valid file: its first two bytes pick the offset
// and its third the length to keep, the rest overwrites the file from that offset.
inline int fuzzImage(void (*loader)(const char *, byte **, int *, int *), const uint8_t *data, size_t size,
                     const std::vector<unsigned char> &seed) {
  if (size > (1 << 20)) return 0;
  readImage(loader, data, size);
  if (size < 3 || seed.empty()) return 0;
  std::vector<unsigned char> file = seed;
  const size_t at = (data[0] | data[1] << 8) % file.size();
  for (size_t i = 3; i < size && at + i - 3 < file.size(); i++) file[at + i - 3] = data[i];
  if (data[2] & 0x80) file.resize(file.size() * (data[2] & 0x7f) / 128);
  readImage(loader, file.data(), file.size());
  return 0;
}

}  // namespace fuzzing
