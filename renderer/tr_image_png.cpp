// PNG: every standard colour type and depth, plain or Adam7, inflated by our own decoder into
// a buffer of exactly the length the header implies. CRCs and the Adler-32 are not checked.
#include <cstdlib>

#include "renderer/tr_image_file.h"
#include "renderer/tr_imageformats.h"
#include "renderer/tr_puff.h"

namespace {

// Decodes a PNG file into RGBA. R_LoadPNG checks the signature and header, collects palette and
// transparency, joins the IDAT data and inflates it, then unfilters and converts one pass after
// another into the picture. Chunks are found through a Reader whose position the steps share, so
// the order of searches and rewinds matters. Failures return early with the outputs null and zero,
// while ImageFile and Blocks release the memory.
constexpr byte kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};

// These are the values of the header's colour type byte and cannot be renumbered.
enum { PNG_GREY = 0, PNG_RGB = 2, PNG_PALETTE = 3, PNG_GREYALPHA = 4, PNG_RGBALPHA = 6 };

struct PngHeader {
  uint32_t width, height;
  int depth, colourType, compression, filter, interlace;
};

// The buffered file record: a read position over the whole file.
struct Reader {
  // The position stays between 0 and length, because read and skip move it only after their bounds
  // test.
  const byte *data;
  int64_t length;
  int64_t pos;
  // Gives null for a length of 0 as well, so callers must handle empty chunks themselves.
  const byte *read(int64_t n) {
    // Comparing with what remains avoids adding an unchecked length to the position.
    if (n <= 0 || n > length - pos) return nullptr;
    const byte *p = data + pos;
    pos += n;
    return p;
  }
  // Unlike read, accepts 0.
  bool skip(int64_t n) {
    if (n < 0 || n > length - pos) return false;
    pos += n;
    return true;
  }
};

// Leaves the reader at the header of the next chunk of that type.
bool findChunk(Reader &r, const char *type) {
  for (;;) {
    const byte *h = r.read(8);
    if (!h) return false;
    if (memcmp(h + 4, type, 4) == 0) {
      // Steps back over the 8 header bytes so that the caller can read the length again; that read
      // cannot fail.
      r.pos -= 8;
      return true;
    }
    // Skips the chunk's data and its 4 CRC bytes. After a failed search the position is somewhere
    // further on, so a later search has to rewind first.
    if (!r.skip(static_cast<int64_t>(R_Big32(h)) + 4)) return false;
  }
}

// Unfiltering works on whole pixels of this many bytes; several small pixels share a byte.
bool pixelLayout(const PngHeader &h, int *bytesPerPixel, int *pixelsPerByte) {
  const int d = h.depth;
  int channels = 0;
  // A depth that the colour type does not permit leaves channels at 0, which refuses the file.
  switch (h.colourType) {
    case PNG_GREY: channels = (d == 1 || d == 2 || d == 4 || d == 8 || d == 16) ? 1 : 0; break;
    case PNG_RGB: channels = (d == 8 || d == 16) ? 3 : 0; break;
    case PNG_PALETTE: channels = (d == 1 || d == 2 || d == 4 || d == 8) ? 1 : 0; break;
    case PNG_GREYALPHA: channels = (d == 8 || d == 16) ? 2 : 0; break;
    case PNG_RGBALPHA: channels = (d == 8 || d == 16) ? 4 : 0; break;
  }
  if (channels == 0) return false;
  if (d < 8) {
    *bytesPerPixel = 1;
    *pixelsPerByte = 8 / d;
  } else {
    *bytesPerPixel = channels * d / 8;
    *pixelsPerByte = 1;
  }
  return true;
}

// Rounds up to whole bytes: 10 pixels at depth 1 take (10 + 7) / 8 = 2 bytes. A width of 0 gives
// 0.
int64_t scanlineBytes(int64_t width, int bytesPerPixel, int pixelsPerByte) {
  return (width * bytesPerPixel + pixelsPerByte - 1) / pixelsPerByte;
}

// Pixel (x, y) of the pass belongs at column x * xStep + xOffset and row y * yStep + yOffset of
// the picture. Width or height can be 0 in a small interlaced image.
struct Pass {
  int xOffset, xStep, yOffset, yStep;
  int64_t width, height;
};

// The passes of the image: one for a plain image, seven for Adam7.
int passes(const PngHeader &h, Pass out[7]) {
  const int64_t w = h.width, ht = h.height;
  if (h.interlace == 0) {
    out[0] = {0, 1, 0, 1, w, ht};
    return 1;
  }
  out[0] = {0, 8, 0, 8, (w + 7) / 8, (ht + 7) / 8};
  // The rounding counts only columns that exist from the offset on: a width of 5 gives 1 column
  // here, a width of 4 gives none.
  out[1] = {4, 8, 0, 8, (w + 3) / 8, (ht + 7) / 8};
  out[2] = {0, 4, 4, 8, (w + 3) / 4, (ht + 3) / 8};
  out[3] = {2, 4, 0, 4, (w + 1) / 4, (ht + 3) / 4};
  out[4] = {0, 2, 2, 4, (w + 1) / 2, (ht + 1) / 4};
  out[5] = {1, 2, 0, 2, w / 2, (ht + 1) / 2};
  out[6] = {0, 1, 1, 2, w, ht / 2};
  return 7;
}

// The length the inflated data must have: each scanline of each pass with its filter byte.
int64_t inflatedLength(const PngHeader &h, int bytesPerPixel, int pixelsPerByte) {
  Pass p[7];
  const int n = passes(h, p);
  int64_t total = 0;
  for (int i = 0; i < n; i++) {
    const int64_t line = scanlineBytes(p[i].width, bytesPerPixel, pixelsPerByte);
    // A pass without columns has no filter bytes either. A 1x1 RGB image with Adam7 needs just 4
    // bytes, all from the first pass.
    if (line > 0) total += (line + 1) * p[i].height;
  }
  return total;
}

// Picks whichever of left (a), up (b) and upper left (c) is nearest to a + b - c. With 10, 20 and
// 12 the estimate is 18, so 20 wins. Ties must go to a, then b, or the decoded bytes differ from
// the encoder's.
int paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = abs(p - a), pb = abs(p - b), pc = abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

}  // namespace

// Undoes the row filters in place; data must hold rows * (scanline + 1) bytes. A filter type above
// 4 returns false and leaves the earlier rows already changed.
bool UnfilterImage(byte *data, int64_t rows, int64_t scanline, int bytesPerPixel) {
  if (!data || bytesPerPixel == 0) return false;
  if (rows == 0 || scanline == 0) return true;
  // The first row has no row above it and uses zeros. R_LoadPNG calls this once per pass, so
  // prediction does not cross from one pass to the next.
  const byte *previous = nullptr;
  for (int64_t y = 0; y < rows; y++) {
    const int type = data[0];
    byte *line = data + 1;
    if (type > 4) return false;
    for (int64_t x = 0; x < scanline; x++) {
      // Bytes to the left are already restored, which the filters require; this is why x has to
      // run upwards.
      const int left = x >= bytesPerPixel ? line[x - bytesPerPixel] : 0;
      const int up = previous ? previous[x] : 0;
      const int upLeft = previous && x >= bytesPerPixel ? previous[x - bytesPerPixel] : 0;
      int add = 0;
      switch (type) {
        case 1: add = left; break;
        case 2: add = up; break;
        // The sum is taken as int, so 200 and 100 average to 150 without wrapping.
        case 3: add = (left + up) >> 1; break;
        case 4: add = paeth(left, up, upLeft); break;
      }
      // The cast gives the wanted wrap modulo 256.
      line[x] = static_cast<byte>(line[x] + add);
    }
    previous = line;
    data += scanline + 1;
  }
  return true;
}

namespace {

struct Transparency {
  bool present = false;
  // The raw tRNS bytes, two per channel with the high byte first. Used for grey and RGB only;
  // palette transparency goes into the palette's alpha.
  byte colour[6] = {};
};

// Writes one RGBA pixel. For depths below 8, in points to a single sample already shifted down to
// its value.
void convertPixel(const PngHeader &h, byte *out, const byte *in, const Transparency &t,
                  const byte (*palette)[4]) {
  const bool key = t.present;
  const byte *tc = t.colour;
  switch (h.colourType) {
    case PNG_GREY:
      if (h.depth < 8) {
        // Stretches the sample to the full range: at depth 2 the factor is 85, so 2 becomes 170.
        const byte grey = static_cast<byte>(in[0] * (255 / ((1 << h.depth) - 1)));
        out[0] = out[1] = out[2] = grey;
        // The key is compared with the sample before stretching, as the file stores it.
        out[3] = key && tc[1] == in[0] ? 0 : 255;
      } else if (h.depth == 8) {
        out[0] = out[1] = out[2] = in[0];
        out[3] = key && tc[1] == in[0] ? 0 : 255;
      } else {
        out[0] = out[1] = out[2] = in[0];
        // Only the high byte reaches the picture, but both bytes must match the key.
        out[3] = key && tc[0] == in[0] && tc[1] == in[1] ? 0 : 255;
      }
      break;
    case PNG_RGB:
      if (h.depth == 8) {
        out[0] = in[0], out[1] = in[1], out[2] = in[2];
        out[3] = key && tc[1] == in[0] && tc[3] == in[1] && tc[5] == in[2] ? 0 : 255;
      } else {
        out[0] = in[0], out[1] = in[2], out[2] = in[4];
        out[3] = key && memcmp(tc, in, 6) == 0 ? 0 : 255;
      }
      break;
    // A sample is at most 255 and the palette has 256 filled entries, so the index is in range.
    case PNG_PALETTE: memcpy(out, palette[in[0]], 4); break;
    case PNG_GREYALPHA:
      out[0] = out[1] = out[2] = in[0];
      out[3] = h.depth == 8 ? in[1] : in[2];
      break;
    default:
      if (h.depth == 8) {
        memcpy(out, in, 4);
      } else {
        out[0] = in[0], out[1] = in[2], out[2] = in[4], out[3] = in[6];
      }
  }
}

// Converts one unfiltered pass into its pixels of the picture.
void convertPass(const PngHeader &h, const Pass &p, const byte *data, int64_t scanline, int bytesPerPixel,
                 int pixelsPerByte, const Transparency &t, const byte (*palette)[4], byte *pic) {
  for (int64_t y = 0; y < p.height; y++) {
    // The added 1 steps over the row's filter byte.
    const byte *line = data + y * (scanline + 1) + 1;
    byte *row = pic + (y * p.yStep + p.yOffset) * static_cast<int64_t>(h.width) * 4;
    for (int64_t x = 0; x < p.width; x++) {
      byte *out = row + (x * p.xStep + p.xOffset) * 4;
      if (pixelsPerByte > 1) {
        // The leftmost pixel is in the highest bits: at depth 2, x = 5 is the second pixel of byte
        // 1, with a shift of 4.
        const int shift = 8 - h.depth * static_cast<int>(x % pixelsPerByte + 1);
        const byte sample = static_cast<byte>((line[x / pixelsPerByte] >> shift) & ((1 << h.depth) - 1));
        convertPixel(h, out, &sample, t, palette);
      } else {
        convertPixel(h, out, line + x * bytesPerPixel, t, palette);
      }
    }
  }
}

// Frees what the reader took on every way out.
struct Blocks {
  byte *compressed = nullptr, *inflated = nullptr;
  ~Blocks() {
    if (compressed) ri.Free(compressed);
    if (inflated) ri.Free(inflated);
  }
};

}  // namespace

void R_LoadPNG(const char *name, byte **pic, int *width, int *height) {
  if (!name || !pic) return;
  R_InitLoaderOutputs(pic, width, height);
  ImageFile f(name);
  if (!f.ok() || f.length == 0) return;
  Reader r{f.data, f.length, 0};

  const byte *sig = r.read(8);
  if (!sig || memcmp(sig, kSignature, 8) != 0) return;
  // Covers the chunk header, the 13 data bytes and the CRC in one read.
  const byte *ihdr = r.read(8 + 13 + 4);
  if (!ihdr || R_Big32(ihdr) != 13 || memcmp(ihdr + 4, "IHDR", 4) != 0) return;
  PngHeader h;
  h.width = R_Big32(ihdr + 8);
  h.height = R_Big32(ihdr + 12);
  h.depth = ihdr[16];
  h.colourType = ihdr[17];
  h.compression = ihdr[18];
  h.filter = ihdr[19];
  h.interlace = ihdr[20];

  // Has to come before the size products below.
  if (!R_ImageSizeAllowed(h.width, h.height)) {
    ri.Printf(REFPRINT_WARNING, "%s: invalid image size\n", name);
    return;
  }
  if (h.compression != 0 || h.filter != 0 || h.interlace > 1) return;
  int bytesPerPixel, pixelsPerByte;
  if (!pixelLayout(h, &bytesPerPixel, &pixelsPerByte)) return;

  byte palette[256][4];
  // Opaque black by default, so indexes beyond the stored palette and entries without a tRNS alpha
  // are still defined.
  for (auto &entry : palette) entry[0] = entry[1] = entry[2] = 0, entry[3] = 255;
  if (h.colourType == PNG_PALETTE) {
    if (!findChunk(r, "PLTE")) return;
    const byte *ch = r.read(8);
    const uint32_t length = R_Big32(ch);
    // At most 256 entries of 3 bytes, which keeps the copy inside the palette.
    if (length == 0 || length % 3 != 0 || length > 768) return;
    const byte *entries = r.read(length);
    if (!entries || !r.skip(4)) return;
    for (uint32_t i = 0; i < length / 3; i++) memcpy(palette[i], entries + i * 3, 3);
  }

  Transparency t;
  if (findChunk(r, "tRNS")) {
    const byte *ch = r.read(8);
    const uint32_t length = R_Big32(ch);
    // An empty chunk gives null here without being a read failure, hence the separate test of
    // length below.
    const byte *bytes = length ? r.read(length) : nullptr;
    if ((length && !bytes) || !r.skip(4)) return;
    if (h.colourType == PNG_GREY) {
      // The exact length also keeps the null pointer of an empty chunk from being copied.
      if (length != 2) return;
      memcpy(t.colour, bytes, 2);
    } else if (h.colourType == PNG_RGB) {
      if (length != 6) return;
      memcpy(t.colour, bytes, 6);
    } else if (h.colourType == PNG_PALETTE) {
      if (length > 256) return;
      for (uint32_t i = 0; i < length; i++) palette[i][3] = bytes[i];
    } else {
      // Colour types with their own alpha channel must not have a tRNS chunk.
      return;
    }
    t.present = true;
  }

  // The data of the run of consecutive IDAT chunks, joined.
  r.pos = 8;
  // Searched from behind the signature again, since the tRNS search may have run to the end of the
  // file.
  if (!findChunk(r, "IDAT")) return;
  const int64_t first = r.pos;
  int64_t total = 0;
  for (;;) {
    const byte *ch = r.read(8);
    if (!ch || memcmp(ch + 4, "IDAT", 4) != 0) break;
    const int64_t length = R_Big32(ch);
    // This walk checks the bounds of the whole run, so the copying walk below can use its reads
    // without tests.
    if (!r.skip(length + 4)) return;
    total += length;
  }
  // Six bytes are the 2-byte zlib header and the 4-byte Adler-32 around the deflate data.
  if (total < 6) return;
  Blocks b;
  b.compressed = R_ImageAlloc(total, name);
  if (!b.compressed) return;
  r.pos = first;
  for (int64_t at = 0; at < total;) {
    const byte *ch = r.read(8);
    const int64_t length = R_Big32(ch);
    // An empty IDAT is skipped because read gives null for it.
    if (length > 0) memcpy(b.compressed + at, r.read(length), length);
    r.skip(4);
    at += length;
  }

  // Exactly the length the header implies, or no image. The stream is measured before
  // anything is allocated for it, so that a small file cannot claim a large block.
  const int64_t expected = inflatedLength(h, bytesPerPixel, pixelsPerByte);
  unsigned long outLength = 0;
  unsigned long inLength = static_cast<unsigned long>(total - 6);
  if (puff(nullptr, &outLength, b.compressed + 2, &inLength) != 0 ||
      outLength != static_cast<unsigned long>(expected))
    return;
  b.inflated = R_ImageAlloc(expected, name);
  if (!b.inflated) return;
  // Both lengths were passed by address to the measuring call, so they are set again.
  outLength = static_cast<unsigned long>(expected);
  inLength = static_cast<unsigned long>(total - 6);
  if (puff(b.inflated, &outLength, b.compressed + 2, &inLength) != 0 ||
      outLength != static_cast<unsigned long>(expected))
    return;
  ri.Free(b.compressed);
  // Cleared so that the Blocks destructor does not free it a second time.
  b.compressed = nullptr;

  f.pic = R_ImageAlloc(int64_t{h.width} * h.height * 4, name);
  if (!f.pic) return;
  Pass p[7];
  const int n = passes(h, p);
  byte *data = b.inflated;
  for (int i = 0; i < n; i++) {
    const int64_t line = scanlineBytes(p[i].width, bytesPerPixel, pixelsPerByte);
    // An empty pass has no bytes in the stream, so data must not advance.
    if (line == 0) continue;
    if (!UnfilterImage(data, p[i].height, line, bytesPerPixel)) return;
    convertPass(h, p[i], data, line, bytesPerPixel, pixelsPerByte, t, palette, f.pic);
    data += (line + 1) * p[i].height;
  }
  R_HandOver(f, static_cast<int>(h.width), static_cast<int>(h.height), pic, width, height);
}
