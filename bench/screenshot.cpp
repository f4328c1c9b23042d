// Frame capture at 1920 x 1080: the JPEG screenshot command (read-back, encode, write) against
// bare libjpeg encoding the same pixels, and the raw AVI video frame (read-back, BGR rows padded
// to 4 bytes) against a plain copy of the frame. The GL read-back copies a prepared frame.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <jpeglib.h>

#include "renderer/tr_local.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080;

// The prepared picture, built on the first call and shared by the read-back, the bare encoder and
// the copy, so all of them work on the same pixels.
std::vector<byte> &frame() {
  static std::vector<byte> f = [] {
    std::vector<byte> p(static_cast<size_t>(kWidth) * kHeight * 3);
    for (int y = 0; y < kHeight; y++) {
      for (int x = 0; x < kWidth; x++) {
        byte *px = &p[(static_cast<size_t>(y) * kWidth + x) * 3];
        // The divisors keep each gradient within a byte at the far corner: 1919 / 8 = 239, 1079 /
        // 5 = 215 and 2998 / 12 = 249, so no channel wraps round.
        px[0] = static_cast<byte>(x / 8);
        px[1] = static_cast<byte>(y / 5);
        px[2] = static_cast<byte>((x + y) / 12);
      }
    }
    return p;
  }();
  return f;
}

// Ignores position and format and copies from the start of the frame, so w x h must not exceed the
// prepared size.
void readPixels(GLint, GLint, GLsizei w, GLsizei h, GLenum, GLenum, GLvoid *out) {
  memcpy(out, frame().data(), static_cast<size_t>(w) * h * 3);  // rows of 5760 bytes need no padding
}
// Answers 4 to whatever is asked; as a pack alignment, that is OpenGL's default.
void getIntegerv(GLenum, GLint *v) { *v = 4; }
void *tempAlloc(int n) { return malloc(static_cast<size_t>(n)); }
void tempFree(void *p) { free(p); }
// Keeps the buffer and size observable but touches no disk, so the timing covers the work up to
// the write and not the storage.
void writeFile(const char *, const void *buffer, int size) { benchmark::DoNotOptimize(buffer); benchmark::DoNotOptimize(size); }
void printNothing(int, const char *, ...) {}
void aviFrame(const byte *buffer, int size) { benchmark::DoNotOptimize(buffer); benchmark::DoNotOptimize(size); }

cvar_t quality;

// Must run before a renderer command is timed, since it fills the host calls and GL pointers used
// by the capture path.
void installHost() {
  ri.Hunk_AllocateTempMemory = tempAlloc;
  ri.Hunk_FreeTempMemory = tempFree;
  ri.FS_WriteFile = writeFile;
  ri.Printf = printNothing;
  ri.CL_WriteAVIVideoFrame = aviFrame;
  xglReadPixels = readPixels;
  xglGetIntegerv = getIntegerv;
  // The same quality that BM_LibjpegEncode passes to libjpeg, so the two JPEG timings stay
  // comparable; change both together.
  quality.integer = 90;
  r_screenshotJpegQuality = &quality;
  r_aviMotionJpegQuality = &quality;
  glConfig.deviceSupportsGamma = 0;
}

void BM_ScreenshotJpeg(benchmark::State &state) {
  installHost();
  screenshotCommand_t cmd{};
  cmd.commandId = RC_SCREENSHOT;
  cmd.width = kWidth;
  cmd.height = kHeight;
  cmd.jpeg = 1;
  cmd.silent = 1;
  snprintf(cmd.fileName, sizeof(cmd.fileName), "screenshots/bench.jpg");
  for (auto _ : state) benchmark::DoNotOptimize(RB_TakeScreenshotCmd(&cmd));
  // Counts raw pixel bytes, not encoded ones, as the other benchmarks here do, so their rates
  // compare directly.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight * 3);
}
BENCHMARK(BM_ScreenshotJpeg)->Unit(benchmark::kMillisecond);

// Bare libjpeg at quality 90: with its default chroma subsampling (argument 0), and with the full
// chroma resolution the renderer's writer uses from quality 85 on (argument 1).
void BM_LibjpegEncode(benchmark::State &state) {
  const bool fullChroma = state.range(0) != 0;
  const std::vector<byte> &pixels = frame();
  for (auto _ : state) {
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    // The error manager has to be in place before jpeg_create_compress, which may already report
    // through it. The standard one ends the process on a fatal error.
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    // A null buffer makes jpeg_mem_dest allocate its own and enlarge it as needed; the caller then
    // owns it and frees it below, after the compressor is finished.
    unsigned char *mem = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &mem, &size);
    c.image_width = kWidth;
    c.image_height = kHeight;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 90, TRUE);
    // The defaults sample luma 2 x 2 against chroma 1 x 1; lowering luma to 1 x 1 makes them
    // equal. It must follow jpeg_set_defaults, which would overwrite it, and precede
    // jpeg_start_compress.
    if (fullChroma) c.comp_info[0].h_samp_factor = c.comp_info[0].v_samp_factor = 1;
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
      // The frame is stored bottom row first, as GL reads it, while JPEG wants the top first:
      // scanline 0 takes row 1079. The cast is needed because JSAMPROW is not const.
      JSAMPROW row = const_cast<byte *>(&pixels[static_cast<size_t>(kHeight - 1 - c.next_scanline) * kWidth * 3]);
      jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    benchmark::DoNotOptimize(size);
    free(mem);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight * 3);
}
BENCHMARK(BM_LibjpegEncode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_VideoFrameRaw(benchmark::State &state) {
  installHost();
  // Both buffers are allocated once, outside the timing. The encode buffer fits the frame exactly,
  // which is enough because 5760-byte rows are already a multiple of 4.
  std::vector<byte> capture(static_cast<size_t>(kWidth) * 3 * kHeight + 16), encode(static_cast<size_t>(kWidth) * 3 * kHeight);
  videoFrameCommand_t cmd{};
  cmd.commandId = RC_VIDEOFRAME;
  cmd.width = kWidth;
  cmd.height = kHeight;
  cmd.captureBuffer = capture.data();
  cmd.encodeBuffer = encode.data();
  for (auto _ : state) {
    benchmark::DoNotOptimize(RB_TakeVideoFrameCmd(&cmd));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight * 3);
}
BENCHMARK(BM_VideoFrameRaw)->Unit(benchmark::kMillisecond);

// The reference: the read-back's copy and one more copy of the frame.
void BM_FrameCopy(benchmark::State &state) {
  // Allocated up front, so that the loop times the two copies alone.
  std::vector<byte> capture(frame().size()), out(frame().size());
  for (auto _ : state) {
    memcpy(capture.data(), frame().data(), capture.size());
    memcpy(out.data(), capture.data(), out.size());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight * 3);
}
BENCHMARK(BM_FrameCopy)->Unit(benchmark::kMillisecond);

}  // namespace
