// ZSoft PCX: 8-bit run-length pictures with the 256-colour palette at the file's end.
#include "renderer/tr_image_file.h"
#include "renderer/tr_imageformats.h"

// Decodes a PCX file into RGBA in two steps: the runs are expanded into a block of palette
// indexes, then the indexes are looked up in the palette. Bad files print a message and leave the
// outputs null and zero. The index block is not owned by the ImageFile, so the exits after its
// allocation free it by hand.
void R_LoadPCX(const char *name, byte **pic, int *width, int *height) {
  R_InitLoaderOutputs(pic, width, height);
  ImageFile f(name);
  if (!f.ok()) return;
  if (f.length < 128) {
    ri.Printf(REFPRINT_ALL, "PCX truncated: %s\n", name);
    return;
  }
  const byte *h = f.data;
  // The header holds the last column, so 319 means 320; 65535 wraps to 0 and is refused below.
  const int columns = static_cast<unsigned short>(R_Little16(h + 8) + 1);
  const int rows = static_cast<unsigned short>(R_Little16(h + 10) + 1);
  const int bitsPerPixel = h[3];
  if (h[0] != 10 || h[1] != 5 || h[2] != 1 || h[65] != 1 || bitsPerPixel != 8 || columns == 0 ||
      rows == 0 || columns > 1023 || rows > 1023) {
    ri.Printf(REFPRINT_ALL, "Bad or unsupported pcx file %s (%dx%d@%d)\n", name, columns, rows, bitsPerPixel);
    return;
  }

  const int64_t pixels = static_cast<int64_t>(columns) * rows;
  byte *indexes = R_ImageAlloc(pixels, name);
  if (!indexes) return;
  int64_t pos = 128, filled = 0;
  const int64_t end = f.length;
  while (filled < pixels) {
    if (pos >= end) break;
    int b = f.data[pos++], count = 1;
    // Two top bits set mark a run: 0xC5 0x07 gives five pixels of index 7.
    if ((b & 0xc0) == 0xc0) {
      count = b & 0x3f;
      if (pos >= end) break;
      b = f.data[pos++];
    }
    while (count-- > 0 && filled < pixels) indexes[filled++] = static_cast<byte>(b);
  }
  if (filled < pixels) {
    ri.Printf(REFPRINT_ALL, "PCX file truncated: %s\n", name);
    ri.Free(indexes);
    return;
  }
  const int64_t marker = end - 769;
  // The marker and 768 palette bytes end the file and must not overlap the pixel data already
  // consumed.
  if (marker < pos || f.data[marker] != 12) {
    ri.Printf(REFPRINT_ALL, "PCX missing palette: %s\n", name);
    ri.Free(indexes);
    return;
  }

  const byte *palette = f.data + marker + 1;
  f.pic = R_ImageAlloc(pixels * 4, name);
  if (!f.pic) {
    ri.Free(indexes);
    return;
  }
  for (int64_t i = 0; i < pixels; i++) {
    const byte *entry = palette + indexes[i] * 3;
    f.pic[i * 4 + 0] = entry[0];
    f.pic[i * 4 + 1] = entry[1];
    f.pic[i * 4 + 2] = entry[2];
    f.pic[i * 4 + 3] = 255;
  }
  ri.Free(indexes);
  R_HandOver(f, columns, rows, pic, width, height);
}
