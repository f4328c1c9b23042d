// Image file readers (TGA, BMP, PCX, PNG, JPEG) and the JPEG writer. A reader fills a
// width x height RGBA picture, rows top to bottom, from the renderer's zone (freed with
// ri.Free); on any refusal the picture stays null and nothing it took is kept.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/shared.h"

void R_LoadTGA(const char *name, byte **pic, int *width, int *height);
void R_LoadBMP(const char *name, byte **pic, int *width, int *height);
void R_LoadPCX(const char *name, byte **pic, int *width, int *height);
void R_LoadPNG(const char *name, byte **pic, int *width, int *height);
void R_LoadJPG(const char *name, byte **pic, int *width, int *height);

// Encodes a bottom-up RGB picture (rows width * 3 + padding bytes apart) into buffer; the
// number of bytes written, 0 when the encoder failed or the buffer was too small.
size_t RE_SaveJPGToBuffer(byte *buffer, size_t bufSize, int quality, int width, int height,
                          const byte *image, int padding);
// Writes the encoded picture to a file; writes nothing and answers false when encoding failed.
bool RE_SaveJPG(const char *filename, int quality, int width, int height, const byte *image,
                int padding);

// Images are downloadable data: no side above this and no picture above this many bytes.
constexpr int64_t kMaxImageSide = 8192;
constexpr int64_t kMaxImageBytes = 64 * 1024 * 1024;

inline bool R_ImageSizeAllowed(int64_t width, int64_t height) {
  return width > 0 && height > 0 && width <= kMaxImageSide && height <= kMaxImageSide &&
         width * height * 4 <= kMaxImageBytes;
}

// Reverses the PNG row filters in place over rows of a filter byte and scanline bytes; false
// for null data, 0 bytes per pixel or a filter type above 4.
bool UnfilterImage(byte *data, int64_t rows, int64_t scanline, int bytesPerPixel);
