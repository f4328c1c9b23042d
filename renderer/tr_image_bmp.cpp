// Windows BMP: uncompressed 8 (palette), 16 (5-5-5), 24 and 32 bits per pixel.
#include "renderer/tr_image_file.h"
#include "renderer/tr_imageformats.h"

// Reads a BMP file into RGBA with the top row first. The header fields are checked before any
// pixel is touched, and a bad one raises a drop error, during which the ImageFile releases the
// file. When the file cannot be read or memory is short, the outputs stay null and zero. The pixel
// loop swaps the stored blue, green, red order, and R_HandOver gives the finished block to the
// caller.
void R_LoadBMP(const char *name, byte **pic, int *width, int *height) {
  R_InitLoaderOutputs(pic, width, height);
  ImageFile f(name);
  if (!f.ok()) return;
  if (f.length < 54) ri.Error(ERRLEVEL_DROP, "LoadBMP: header too short (%s)", name);

  const byte *h = f.data;
  const uint32_t fileSize = R_Little32(h + 2);
  const uint32_t offset = R_Little32(h + 10);
  const int64_t columns = static_cast<int32_t>(R_Little32(h + 18));
  int64_t rows = static_cast<int32_t>(R_Little32(h + 22));
  const int bitsPerPixel = R_Little16(h + 28);
  const uint32_t compression = R_Little32(h + 30);

  byte palette[256][4];
  if (bitsPerPixel == 8) {
    // The palette sits right behind the 54 header bytes: 256 entries of 4 bytes.
    if (f.length < 54 + 1024) ri.Error(ERRLEVEL_DROP, "LoadBMP: header too short (%s)", name);
    memcpy(palette, h + 54, sizeof(palette));
  }
  // This bound keeps the length minus offset in the truncation test from going negative.
  if (offset > static_cast<uint32_t>(f.length))
    ri.Error(ERRLEVEL_DROP, "LoadBMP: invalid offset value in header (%s)", name);
  if (h[0] != 0x42 || h[1] != 0x4d)
    ri.Error(ERRLEVEL_DROP, "LoadBMP: only Windows-style BMP files supported (%s)", name);
  if (fileSize != static_cast<uint32_t>(f.length))
    ri.Error(ERRLEVEL_DROP, "LoadBMP: header size does not match file size (%u vs. %u) (%s)", fileSize,
             static_cast<unsigned>(f.length), name);
  if (compression != 0) ri.Error(ERRLEVEL_DROP, "LoadBMP: only uncompressed BMP files supported (%s)", name);
  if (bitsPerPixel < 8)
    ri.Error(ERRLEVEL_DROP, "LoadBMP: monochrome and 4-bit BMP files not supported (%s)", name);
  if (bitsPerPixel != 8 && bitsPerPixel != 16 && bitsPerPixel != 24 && bitsPerPixel != 32)
    ri.Error(ERRLEVEL_DROP, "LoadBMP: illegal pixel_size '%hu' in file '%s'",
             static_cast<unsigned short>(bitsPerPixel), name);

  if (rows < 0) rows = -rows;
  if (!R_ImageSizeAllowed(columns, rows))
    ri.Error(ERRLEVEL_DROP, "LoadBMP: %s has an invalid image size", name);
  // Every row is padded to a multiple of 4 bytes.
  const int64_t stride = (columns * bitsPerPixel + 31) / 32 * 4;
  // The padding counts too: 5 columns at 24 bits are 120 bits, so a stride of 16 bytes and not 15.
  if (f.length - static_cast<int64_t>(offset) < stride * rows)
    ri.Error(ERRLEVEL_DROP, "LoadBMP: file truncated (%s)", name);

  f.pic = R_ImageAlloc(columns * rows * 4, name);
  if (!f.pic) return;
  for (int64_t row = rows - 1; row >= 0; row--) {
    // The first row in the file goes to the last row of the picture.
    const byte *in = f.data + offset + (rows - 1 - row) * stride;
    byte *out = f.pic + row * columns * 4;
    for (int64_t column = 0; column < columns; column++, out += 4) {
      switch (bitsPerPixel) {
        case 8: {
          const byte *entry = palette[*in++];
          out[0] = entry[2];
          out[1] = entry[1];
          out[2] = entry[0];
          out[3] = 255;
          break;
        }
        case 16: {
          const int p = R_Little16(in);
          in += 2;
          // Five bits move to the top of the byte, so the largest value 31 becomes 248, not 255.
          out[0] = static_cast<byte>(((p >> 10) & 31) << 3);
          out[1] = static_cast<byte>(((p >> 5) & 31) << 3);
          out[2] = static_cast<byte>((p & 31) << 3);
          out[3] = 255;
          break;
        }
        default:
          out[0] = in[2];
          out[1] = in[1];
          out[2] = in[0];
          out[3] = bitsPerPixel == 32 ? in[3] : 255;
          in += bitsPerPixel / 8;
      }
    }
  }
  R_HandOver(f, static_cast<int>(columns), static_cast<int>(rows), pic, width, height);
}
