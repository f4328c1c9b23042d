// Image decoding on a 2048 x 2048 picture: the PNG reader against libpng, the JPEG reader
// against bare libjpeg, and the deflate decoder against zlib's raw inflate on the same stream.
// The readers' times include copying the file out of the host's one-file filesystem.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

#include "renderer/tr_imageformats.h"
#include "renderer/tr_local.h"
#include "renderer/tr_puff.h"
#include "tests/fixtures/renderer/image_writers.h"

namespace {

using fixtures::ImageBytes;

// Decodes one generated picture, held in memory in several encoded forms, with the renderer's
// readers and with the plain libraries. The static Files builds the forms once from the same
// samples: a PNG, its scanlines, those scanlines deflated, and a JPEG. For the renderer's readers,
// load installs the host hooks and points the one-file filesystem at the chosen form; the library
// versions decode the same bytes straight from memory into a buffer reused between passes. The
// picture benchmarks count four bytes per pixel and the inflate pair counts scanline bytes, so the
// rates within each pair can be compared.
constexpr int kSide = 2048;

// Not owned: load points it at a member of the static Files, and it must be set before a reader
// asks for a file.
const ImageBytes *served;
// Ignores the name. A null buf asks for the size alone; otherwise the caller gets a malloc copy
// that freeBlock releases.
int readFile(const char *, void **buf) {
  if (buf) {
    *buf = malloc(served->size());
    memcpy(*buf, served->data(), served->size());
  }
  return static_cast<int>(served->size());
}
void freeBlock(void *p) { free(p); }
void *allocBlock(int n) { return malloc(n); }
void print(int, const char *, ...) {}
// Ends the run instead of returning into a decoder that has reported an error.
void error(int, const char *, ...) { abort(); }

// Needed before the JPEG is saved in Files as well as before loading, since the renderer reaches
// its host through ri.
void installHost() {
  ri.FS_ReadFile = readFile;
  ri.FS_FreeFile = freeBlock;
  ri.Malloc = allocBlock;
  ri.Free = freeBlock;
  ri.Printf = print;
  ri.Error = error;
}

ImageBytes zlibDeflateRaw(const ImageBytes &raw) {
  z_stream z = {};
  // Negative window bits give a bare deflate stream with no zlib header or checksum, which is the
  // form puff and the inflateInit2 call below read.
  deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  // deflateBound needs the initialised stream. A buffer of that size lets a single Z_FINISH call
  // complete, and the resize below trims it to the bytes written.
  ImageBytes out(deflateBound(&z, raw.size()));
  z.next_in = const_cast<unsigned char *>(raw.data());
  z.avail_in = static_cast<uInt>(raw.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// A picture with smooth areas and noise, as textures have.
fixtures::PngSpec pictureSpec() {
  fixtures::PngSpec s;
  s.width = s.height = kSide;
  s.colourType = 6;
  s.depth = 8;
  uint32_t r = 1;
  for (int y = 0; y < kSide; y++)
    for (int x = 0; x < kSide; x++) {
      r = r * 1103515245u + 12345u;
      // Four bits of the generator state, so 0 to 15.
      const int noise = (r >> 16) & 15;
      // At x = 80, y = 80 with noise 5 the pixel is red 15, green 10, blue 0, alpha 255. The mask
      // wraps red near the right edge: 2047 / 8 + 15 = 270 becomes 14.
      s.samples.insert(s.samples.end(), {static_cast<uint16_t>((x / 8 + noise) & 255), static_cast<uint16_t>((y / 8) & 255),
                                         static_cast<uint16_t>((x ^ y) & 255), 255});
    }
  // Cycles through the five PNG filter types, 0 to 4, so that the readers have to undo each of
  // them.
  s.filter = [](int line) { return line % 5; };
  s.deflate = zlibDeflateRaw;
  return s;
}

struct Files {
  ImageBytes png, jpeg, raw, deflated;
  Files() {
    const fixtures::PngSpec s = pictureSpec();
    png = fixtures::writePng(s);
    raw = fixtures::pngScanlines(s);
    deflated = zlibDeflateRaw(raw);
    ImageBytes rgb;
    // Drops every fourth sample, the alpha, because the JPEG writer is given three bytes per
    // pixel.
    for (size_t i = 0; i < s.samples.size(); i += 4)
      rgb.insert(rgb.end(), {static_cast<byte>(s.samples[i]), static_cast<byte>(s.samples[i + 1]),
                             static_cast<byte>(s.samples[i + 2])});
    jpeg.resize(rgb.size());
    installHost();
    // The buffer starts at the uncompressed RGB size as the writer's limit. The arguments are
    // evaluated before the outer resize cuts it to the returned length.
    jpeg.resize(RE_SaveJPGToBuffer(jpeg.data(), jpeg.size(), 90, kSide, kSide, rgb.data(), 0));
  }
};

const Files &files() {
  static Files f;
  return f;
}

void load(benchmark::State &state, void (*loader)(const char *, byte **, int *, int *), const ImageBytes &file) {
  installHost();
  served = &file;
  for (auto _ : state) {
    // Cleared on every pass so that a failed decode shows up as null; free accepts null too.
    byte *pic = nullptr;
    int w, h;
    loader("a", &pic, &w, &h);
    if (!pic) state.SkipWithError("not decoded");
    free(pic);
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kSide} * kSide * 4);
}

void BM_PngReader(benchmark::State &state) { load(state, R_LoadPNG, files().png); }
void BM_PngLibpng(benchmark::State &state) {
  const ImageBytes &f = files().png;
  std::vector<byte> out(size_t{kSide} * kSide * 4);
  for (auto _ : state) {
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    png_image_begin_read_from_memory(&image, f.data(), f.size());
    // Set after begin_read, which fills image from the PNG header, and before finish_read, which
    // converts to the requested format and releases libpng's state.
    image.format = PNG_FORMAT_RGBA;
    png_image_finish_read(&image, nullptr, out.data(), 0, nullptr);
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kSide} * kSide * 4);
}

void BM_JpegReader(benchmark::State &state) { load(state, R_LoadJPG, files().jpeg); }
void BM_JpegLibjpeg(benchmark::State &state) {
  const ImageBytes &f = files().jpeg;
  std::vector<byte> out(size_t{kSide} * kSide * 3);
  for (auto _ : state) {
    jpeg_decompress_struct d;
    jpeg_error_mgr err;
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, f.data(), f.size());
    jpeg_read_header(&d, TRUE);
    // jpeg_read_header chooses a default output colour space, so the override goes after it and
    // before jpeg_start_decompress, which acts on it.
    d.out_color_space = JCS_RGB;
    jpeg_start_decompress(&d);
    while (d.output_scanline < d.output_height) {
      JSAMPROW row = out.data() + size_t{d.output_scanline} * kSide * 3;
      jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
  }
  // Counts four bytes per pixel although three are written, to match the figure load reports.
  state.SetBytesProcessed(state.iterations() * int64_t{kSide} * kSide * 4);
}

void BM_InflatePuff(benchmark::State &state) {
  const Files &f = files();
  std::vector<unsigned char> out(f.raw.size());
  for (auto _ : state) {
    // puff overwrites both lengths with the amounts used, so they are set afresh on every pass.
    unsigned long outlen = out.size(), inlen = f.deflated.size();
    if (puff(out.data(), &outlen, f.deflated.data(), &inlen) != 0) state.SkipWithError("puff failed");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(f.raw.size()));
}

void BM_InflateZlib(benchmark::State &state) {
  const Files &f = files();
  std::vector<unsigned char> out(f.raw.size());
  for (auto _ : state) {
    z_stream z = {};
    inflateInit2(&z, -15);
    z.next_in = const_cast<unsigned char *>(f.deflated.data());
    z.avail_in = static_cast<uInt>(f.deflated.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    // The output buffer is exactly the size of the original data, so a good stream ends within
    // this one call.
    if (inflate(&z, Z_FINISH) != Z_STREAM_END) state.SkipWithError("zlib failed");
    inflateEnd(&z);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(f.raw.size()));
}

BENCHMARK(BM_PngReader)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngLibpng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegReader)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegLibjpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InflatePuff)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InflateZlib)->Unit(benchmark::kMillisecond);

}  // namespace
