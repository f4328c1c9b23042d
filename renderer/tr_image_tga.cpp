// Truevision TGA: uncompressed RGB and grey (types 2, 3) and run-length RGB (type 10).
#include "renderer/tr_image_file.h"
#include "renderer/tr_imageformats.h"

namespace {

// Reads a TGA file into RGBA with the last picture row filled first. R_LoadTGA checks the header,
// refuses files too short for their stated size before allocating, and then copies raw pixels or
// expands packets, passing each pixel through storePixel. That helper spreads grey over three
// channels or swaps blue and red, and sets alpha to 255 unless the pixel has 32 bits. Bad files
// raise a drop error, during which the ImageFile frees the file and picture.
void storePixel(byte *out, const byte *in, int pixelSize) {
  if (pixelSize == 8) {
    out[0] = out[1] = out[2] = in[0];
    out[3] = 255;
  } else {
    out[0] = in[2];
    out[1] = in[1];
    out[2] = in[0];
    out[3] = pixelSize == 32 ? in[3] : 255;
  }
}

}  // namespace

void R_LoadTGA(const char *name, byte **pic, int *width, int *height) {
  R_InitLoaderOutputs(pic, width, height);
  ImageFile f(name);
  if (!f.ok()) return;
  if (f.length < 18) ri.Error(ERRLEVEL_DROP, "LoadTGA: header too short (%s)", name);

  const byte *h = f.data;
  const int idLength = h[0], colormapType = h[1], imageType = h[2];
  const int columns = R_Little16(h + 12), rows = R_Little16(h + 14);
  const int pixelSize = h[16], attributes = h[17];

  if (imageType != 2 && imageType != 3 && imageType != 10)
    ri.Error(ERRLEVEL_DROP, "LoadTGA: Only type 2 (RGB), 3 (gray), and 10 (RGB) TGA images supported");
  if (colormapType != 0) ri.Error(ERRLEVEL_DROP, "LoadTGA: colormaps not supported");
  if (imageType != 3 && pixelSize != 32 && pixelSize != 24)
    ri.Error(ERRLEVEL_DROP, "LoadTGA: Only 32 or 24 bit images supported (no colormaps)");
  if (!R_ImageSizeAllowed(columns, rows))
    ri.Error(ERRLEVEL_DROP, "LoadTGA: %s has an invalid image size", name);
  if (pixelSize != 8 && pixelSize != 24 && pixelSize != 32)
    ri.Error(ERRLEVEL_DROP, "LoadTGA: illegal pixel_size '%d' in file '%s'", pixelSize, name);

  // An optional id field of up to 255 bytes lies between the header and the pixels.
  int64_t pos = 18 + idLength;
  if (pos > f.length) ri.Error(ERRLEVEL_DROP, "LoadTGA: header too short (%s)", name);
  const int bytesPerPixel = pixelSize / 8;
  const int64_t pixels = static_cast<int64_t>(columns) * rows;
  // Checked once here, so the raw copy loop needs no bounds test.
  if (imageType != 10 && f.length - pos < pixels * bytesPerPixel)
    ri.Error(ERRLEVEL_DROP, "LoadTGA: file truncated (%s)", name);
  // A packet of a header and one pixel gives at most 128 pixels: a small file cannot claim a
  // large picture.
  if (imageType == 10 && (f.length - pos) / (1 + bytesPerPixel) * 128 < pixels)
    ri.Error(ERRLEVEL_DROP, "LoadTGA: file truncated (%s)", name);

  f.pic = R_ImageAlloc(pixels * 4, name);
  if (!f.pic) return;
  const byte *in = f.data;
  const int64_t end = f.length;

  if (imageType != 10) {
    for (int row = rows - 1; row >= 0; row--) {
      byte *out = f.pic + static_cast<int64_t>(row) * columns * 4;
      for (int column = 0; column < columns; column++, out += 4, pos += bytesPerPixel)
        storePixel(out, in + pos, pixelSize);
    }
  } else {
    // Packets run across row ends; the top row's end stops decoding, even inside a packet.
    int row = rows - 1, column = 0;
    while (row >= 0) {
      if (end - pos < 1) ri.Error(ERRLEVEL_DROP, "LoadTGA: file truncated (%s)", name);
      const int header = in[pos++];
      // The low seven bits hold the count minus one: 0x83 repeats one pixel 4 times, and 0x03 is
      // followed by 4 separate pixels.
      const int count = (header & 0x7f) + 1;
      const bool run = header & 0x80;
      const int64_t need = run ? bytesPerPixel : static_cast<int64_t>(count) * bytesPerPixel;
      // Tests the whole packet up front, so the pixel reads in the loop stay inside the file.
      if (end - pos < need) ri.Error(ERRLEVEL_DROP, "LoadTGA: file truncated (%s)", name);
      for (int i = 0; i < count && row >= 0; i++) {
        storePixel(f.pic + (static_cast<int64_t>(row) * columns + column) * 4, in + pos, pixelSize);
        // In a run the position stays on the one stored pixel and moves past it after the loop.
        if (!run) pos += bytesPerPixel;
        // A packet can fill the end of one row and go on in the row above it: with 3 columns, a
        // packet of 5 starting at column 0 ends after column 1 of the next row.
        if (++column == columns) {
          column = 0;
          row--;
        }
      }
      if (run) pos += bytesPerPixel;
    }
  }

  if (attributes & 0x20)
    ri.Printf(REFPRINT_WARNING, "WARNING: '%s' TGA file header declares top-down image, ignoring\n", name);
  R_HandOver(f, columns, rows, pic, width, height);
}
