// A JPEG file from an RGB picture, encoded in temporary hunk memory.
#include "renderer/tr_image_file.h"
#include "renderer/tr_imageformats.h"

namespace {
// Room for the markers and tables of a very small picture, which may not fit in its pixels.
constexpr int64_t kJpegHeaderRoom = 4096;
}  // namespace

bool RE_SaveJPG(const char *filename, int quality, int width, int height, const byte *image, int padding) {
  if (width <= 0 || height <= 0) return false;
  const int64_t size = int64_t{width} * height * 3 + kJpegHeaderRoom;
  if (size > 0x7fffffff) return false;
  byte *out = static_cast<byte *>(ri.Hunk_AllocateTempMemory(static_cast<int>(size)));
  const size_t written = RE_SaveJPGToBuffer(out, static_cast<size_t>(size), quality, width, height, image, padding);
  if (written > 0) ri.FS_WriteFile(filename, out, static_cast<int>(written));
  ri.Hunk_FreeTempMemory(out);
  return written > 0;
}
