// Screenshots (TGA and JPEG), the levelshot preview and AVI video frames: the framebuffer is read
// back after the frame's drawing, before its swap.
#include <cstring>

#include "renderer/tr_imageformats.h"
#include "renderer/tr_local.h"

namespace {

// Reads the framebuffer back as RGB rows and turns it into TGA or JPEG files, a small map preview
// or video frames. The console commands choose a name and queue a record through R_TakeScreenshot;
// RB_TakeScreenshotCmd later does the reading and writing when the back end reaches that record.
// The levelshot skips the queue and reads at once. Stills get their memory from RB_ReadPixels and
// free it themselves, while video frames use the two buffers named in their record. GL may pad
// each row, so every reader has to step over the padding.
constexpr int kTgaHeader = 18;
constexpr int kLevelShotSide = 128;

// Next numbered name to try, per format; -1 until the first numbered shot of the run.
int lastNumber[2] = {-1, -1};

// The result starts at 1, so a query that writes nothing counts as tightly packed rows.
int PackAlignment() {
  GLint a = 1;
  xglGetIntegerv(GL_PACK_ALIGNMENT, &a);
  // GL only allows 1, 2, 4 and 8; anything else would misplace every row.
  return a == 2 || a == 4 || a == 8 ? a : 1;
}

// Rounds up to a multiple of a, for values from 0 up: 15 with a = 4 gives 18 / 4 * 4 = 16, and 16
// stays 16.
int64_t AlignUp(int64_t value, int a) { return (value + a - 1) / a * a; }

// Sizes are stored low byte first, so a width of 1280 becomes 0 and 5. Byte 17 stays 0, which in
// TGA puts the first row at the bottom, matching the order in which GL returns rows.
void WriteTgaHeader(byte *h, int width, int height) {
  memset(h, 0, kTgaHeader);
  h[2] = 2;  // uncompressed true colour
  h[12] = static_cast<byte>(width & 255);
  h[13] = static_cast<byte>(width >> 8);
  h[14] = static_cast<byte>(height & 255);
  h[15] = static_cast<byte>(height >> 8);
  h[16] = 24;
}

// A name given on the command line reaches the filesystem below screenshots/: it must stay there.
bool PlainFileName(const char *name) {
  return !strchr(name, '/') && !strchr(name, '\\') && !strchr(name, ':') && !strstr(name, "..");
}

// "screenshot" and "screenshotJPEG" differ only in the extension and the format flag.
void ScreenShotCommand(bool jpeg) {
  const char *ext = jpeg ? "jpg" : "tga";
  if (!strcmp(ri.Cmd_Argv(1), "levelshot")) {
    R_LevelShot();
    return;
  }
  const bool silent = !strcmp(ri.Cmd_Argv(1), "silent");
  char name[SCREENSHOT_NAME_SIZE];
  // Only a single argument other than "silent" is taken as a name. No argument, "silent" or
  // several arguments lead to a numbered name.
  if (ri.Cmd_Argc() == 2 && !silent) {
    if (!PlainFileName(ri.Cmd_Argv(1))) {
      ri.Printf(REFPRINT_WARNING, "ScreenShot: %s is not a plain file name\n", ri.Cmd_Argv(1));
      return;
    }
    Com_sprintf(name, sizeof(name), "screenshots/%s.%s", ri.Cmd_Argv(1), ext);
  } else {
    // A reference, so the search position survives between calls and each format counts
    // separately.
    int &number = lastNumber[jpeg ? 1 : 0];
    if (number == -1) number = 0;
    // Stops at the first name not on disk: with shot0000 and shot0001 present and a fresh counter,
    // it stops at 2.
    for (; number <= 9999; number++) {
      R_ScreenshotFilename(number, name, jpeg);
      if (!ri.FS_FileExists(name)) break;
    }
    if (number >= 9999) {
      ri.Printf(REFPRINT_ALL, "ScreenShot: Couldn't create a file\n");
      return;
    }
    // The file is written only when the back end runs the queued record. Without this step a
    // second shot queued before then would find the same name still free.
    number++;
  }
  R_TakeScreenshot(0, 0, glConfig.vidWidth, glConfig.vidHeight, name, jpeg, silent);
}

bool RB_TakeScreenshot(int x, int y, int width, int height, const char *fileName) {
  int offset = kTgaHeader, padding = 0;
  // Asking for 18 bytes in front leaves room for the header, so header and pixels can go out in a
  // single write. Alignment may push the pixels further: from a buffer address divisible by 4,
  // alignment 4 moves them to 20 and the header starts at byte 2.
  byte *buffer = RB_ReadPixels(x, y, width, height, &offset, &padding);
  if (!buffer) return false;
  byte *out = buffer + offset - kTgaHeader;  // the header sits right in front of the pixels
  WriteTgaHeader(out, width, height);
  // RGB to BGR, packing the rows together over the alignment bytes (never ahead of the reads).
  const byte *src = buffer + offset;
  byte *dst = out + kTgaHeader;
  for (int row = 0; row < height; row++) {
    for (int col = 0; col < width; col++, src += 3, dst += 3) {
      // All three bytes are read before any is written, because in the first row src and dst are
      // the same address.
      const byte r = src[0], g = src[1], b = src[2];
      dst[0] = b;
      dst[1] = g;
      dst[2] = r;
    }
    src += padding;
  }
  // Fits an int because RB_ReadPixels has already refused rectangles whose padded rows need more
  // than 0x7fffffff bytes.
  const int pixelBytes = width * height * 3;
  if (glConfig.deviceSupportsGamma) R_GammaCorrect(out + kTgaHeader, pixelBytes);
  ri.FS_WriteFile(fileName, out, kTgaHeader + pixelBytes);
  ri.Hunk_FreeTempMemory(buffer);
  return true;
}

bool RB_TakeScreenshotJPEG(int x, int y, int width, int height, const char *fileName) {
  int offset = 0, padding = 0;
  byte *buffer = RB_ReadPixels(x, y, width, height, &offset, &padding);
  if (!buffer) return false;
  // The rows are not packed together here, so the range includes the padding, which the encoder is
  // told about through its last argument.
  if (glConfig.deviceSupportsGamma) R_GammaCorrect(buffer + offset, (width * 3 + padding) * height);
  const bool written = RE_SaveJPG(fileName, r_screenshotJpegQuality->integer, width, height, buffer + offset, padding);
  ri.Hunk_FreeTempMemory(buffer);
  return written;
}

}  // namespace

void R_ScreenShot_f(void) { ScreenShotCommand(false); }
void R_ScreenShotJPEG_f(void) { ScreenShotCommand(true); }

// -1 makes the next numbered shot of either format start its search at 0.
void R_ResetScreenshotCounters(void) { lastNumber[0] = lastNumber[1] = -1; }

void R_ScreenshotFilename(int number, char *fileName, bool jpeg) {
  const char *ext = jpeg ? "jpg" : "tga";
  if (number < 0 || number > 9999) {
    Com_sprintf(fileName, SCREENSHOT_NAME_SIZE, "screenshots/shot9999.%s", ext);
    return;
  }
  // Splits the number into four digits so that names keep a fixed width: 42 gives 0, 0, 4 and 2.
  Com_sprintf(fileName, SCREENSHOT_NAME_SIZE, "screenshots/shot%i%i%i%i.%s", number / 1000, number % 1000 / 100,
              number % 100 / 10, number % 10, ext);
}

void R_TakeScreenshot(int x, int y, int width, int height, const char *name, bool jpeg, bool silent) {
  auto *cmd = static_cast<screenshotCommand_t *>(R_GetCommandBuffer(sizeof(screenshotCommand_t)));
  if (!cmd) return;
  cmd->commandId = RC_SCREENSHOT;
  cmd->x = x;
  cmd->y = y;
  cmd->width = width;
  cmd->height = height;
  // The name is copied into the record because the caller's may be a local array, as in
  // ScreenShotCommand, that is gone when the back end runs.
  X_strncpyz(cmd->fileName, name, sizeof(cmd->fileName));
  cmd->jpeg = jpeg;
  cmd->silent = silent;
}

byte *RB_ReadPixels(int x, int y, int width, int height, int *offset, int *padding) {
  // The upper limit matches the 16-bit size fields of a TGA header.
  if (width <= 0 || height <= 0 || width > 0xffff || height > 0xffff) return nullptr;
  const int a = PackAlignment();
  const int64_t rowLen = int64_t{width} * 3;
  const int64_t padded = AlignUp(rowLen, a);
  // The extra a - 1 bytes cover the shift when the start is aligned. A width of 5 with alignment 4
  // gives rows of 15 bytes padded to 16. The sum is done in 64 bits so that the test below sees
  // the true size.
  const int64_t size = padded * height + *offset + a - 1;
  if (size > 0x7fffffff) return nullptr;
  byte *buffer = static_cast<byte *>(ri.Hunk_AllocateTempMemory(static_cast<int>(size)));
  const uintptr_t start = static_cast<uintptr_t>(AlignUp(static_cast<int64_t>(reinterpret_cast<uintptr_t>(buffer) + *offset), a));
  byte *pixels = reinterpret_cast<byte *>(start);
  xglReadPixels(x, y, width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels);
  *offset = static_cast<int>(pixels - buffer);
  *padding = static_cast<int>(padded - rowLen);
  return buffer;
}

void R_LevelShot(void) {
  if (!tr.world) {
    ri.Printf(REFPRINT_WARNING, "levelshot: no map loaded\n");
    return;
  }
  char name[SCREENSHOT_NAME_SIZE];
  Com_sprintf(name, sizeof(name), "levelshots/%s.tga", tr.world->baseName);
  int offset = 0, padding = 0;
  byte *source = RB_ReadPixels(0, 0, glConfig.vidWidth, glConfig.vidHeight, &offset, &padding);
  if (!source) return;
  const int outBytes = kLevelShotSide * kLevelShotSide * 3 + kTgaHeader;
  byte *out = static_cast<byte *>(ri.Hunk_AllocateTempMemory(outBytes));
  WriteTgaHeader(out, kLevelShotSide, kLevelShotSide);
  // The screen is sampled as a 512 x 384 grid, which gives each of the 128 x 128 output pixels 4
  // columns and 3 rows. At 1024 x 768 both scales are 2, so output pixel x = 1 reads columns 8,
  // 10, 12 and 14.
  const float xScale = glConfig.vidWidth / 512.0f, yScale = glConfig.vidHeight / 384.0f;
  const int stride = glConfig.vidWidth * 3 + padding;
  const byte *pixels = source + offset;
  for (int y = 0; y < kLevelShotSide; y++) {
    for (int x = 0; x < kLevelShotSide; x++) {
      int r = 0, g = 0, b = 0;
      for (int yy = 0; yy < 3; yy++) {
        for (int xx = 0; xx < 4; xx++) {
          const byte *p = pixels + stride * static_cast<int>((y * 3 + yy) * yScale) +
                          3 * static_cast<int>((x * 4 + xx) * xScale);
          r += p[0];
          g += p[1];
          b += p[2];
        }
      }
      byte *dst = out + kTgaHeader + (y * kLevelShotSide + x) * 3;
      // Dividing by the 12 samples gives the average; the largest sum, 12 * 255 = 3060, comes back
      // as 255. Blue goes first, as TGA expects.
      dst[0] = static_cast<byte>(b / 12);
      dst[1] = static_cast<byte>(g / 12);
      dst[2] = static_cast<byte>(r / 12);
    }
  }
  if (glConfig.deviceSupportsGamma) R_GammaCorrect(out + kTgaHeader, outBytes - kTgaHeader);
  ri.FS_WriteFile(name, out, outBytes);
  ri.Hunk_FreeTempMemory(out);
  ri.Hunk_FreeTempMemory(source);
  ri.Printf(REFPRINT_ALL, "Wrote %s\n", name);
}

// Returns the address just past this record, where the next command starts, whether or not the
// file was written.
const void *RB_TakeScreenshotCmd(const void *data) {
  const auto *cmd = static_cast<const screenshotCommand_t *>(data);
  const bool written = cmd->jpeg ? RB_TakeScreenshotJPEG(cmd->x, cmd->y, cmd->width, cmd->height, cmd->fileName)
                                 : RB_TakeScreenshot(cmd->x, cmd->y, cmd->width, cmd->height, cmd->fileName);
  if (written && !cmd->silent) ri.Printf(REFPRINT_ALL, "Wrote %s\n", cmd->fileName);
  return cmd + 1;
}

const void *RB_TakeVideoFrameCmd(const void *data) {
  const auto *cmd = static_cast<const videoFrameCommand_t *>(data);
  // A record that cannot be used is still stepped over, so the commands behind it keep running.
  if (cmd->width <= 0 || cmd->height <= 0 || !cmd->captureBuffer || !cmd->encodeBuffer) return cmd + 1;
  const int a = PackAlignment();
  const int rowLen = cmd->width * 3;
  const int padded = static_cast<int>(AlignUp(rowLen, a));
  // AVI rows are padded to 4 bytes whatever GL's pack alignment is, so the rows read and the rows
  // written can differ in length.
  const int aviRow = static_cast<int>(AlignUp(rowLen, 4));
  // Aligning may move the start by up to a - 1 bytes, so captureBuffer needs that much room beyond
  // the padded rows.
  byte *pixels = reinterpret_cast<byte *>(
      AlignUp(static_cast<int64_t>(reinterpret_cast<uintptr_t>(cmd->captureBuffer)), a));
  xglReadPixels(0, 0, cmd->width, cmd->height, GL_RGB, GL_UNSIGNED_BYTE, pixels);
  if (glConfig.deviceSupportsGamma) R_GammaCorrect(pixels, padded * cmd->height);
  if (cmd->motionJpeg) {
    // The limit given to the encoder is the size of the unpadded RGB picture, so encodeBuffer must
    // hold at least that much.
    const size_t size = RE_SaveJPGToBuffer(cmd->encodeBuffer, static_cast<size_t>(rowLen) * cmd->height,
                                           r_aviMotionJpegQuality->integer, cmd->width, cmd->height, pixels,
                                           padded - rowLen);
    ri.CL_WriteAVIVideoFrame(cmd->encodeBuffer, static_cast<int>(size));
    return cmd + 1;
  }
  const byte *src = pixels;
  byte *dst = cmd->encodeBuffer;
  for (int row = 0; row < cmd->height; row++) {
    for (int col = 0; col < cmd->width; col++, src += 3, dst += 3) {
      dst[0] = src[2];
      dst[1] = src[1];
      dst[2] = src[0];
    }
    // Source and output skip different amounts. At width 6 with pack alignment 8, a row has 18
    // bytes: src passes over 6 to reach 24, while dst gets 2 zeros to reach 20.
    src += padded - rowLen;
    for (int pad = rowLen; pad < aviRow; pad++) *dst++ = 0;
  }
  ri.CL_WriteAVIVideoFrame(cmd->encodeBuffer, aviRow * cmd->height);
  return cmd + 1;
}
