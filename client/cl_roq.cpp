// The RoQ decoder: colour and DPCM tables, code books, quad lists, vector-quantised frames with
// motion compensation, audio, and the 256 x 256 resampling for weak hardware. The files come
// from archives a server may send, so every read is bounded by its chunk and every block copy
// stays inside the frame.
#include <algorithm>
#include <cstring>

#include "client/cl_roq.h"
#include "client/client_local.h"
#include "core/common.h"

cinWork_t cin;

namespace {

void YuvToRgba(int y, int u, int v, byte *out) {
  const int yy = cin.yyTab[y];
  const int r = (yy + cin.vrTab[v]) >> 6;
  const int g = (yy + cin.ugTab[u] + cin.vgTab[v]) >> 6;
  const int b = (yy + cin.ubTab[u]) >> 6;
  out[0] = static_cast<byte>(std::clamp(r, 0, 255));
  out[1] = static_cast<byte>(std::clamp(g, 0, 255));
  out[2] = static_cast<byte>(std::clamp(b, 0, 255));
  out[3] = 255;
}

// Copies a size x size square of pixels from src (rows srcPitch bytes) to dst (dstPitch).
void CopyBlock(byte *dst, int dstPitch, const byte *src, int srcPitch, int size) {
  for (int row = 0; row < size; row++) memcpy(dst + row * dstPitch, src + row * srcPitch, size * 4);
}

// The frame's code stream: 2-bit codes from the top of little-endian 16-bit words, each word
// read when the previous one's eight codes are used, interleaved with argument bytes.
struct CodeReader {
  const byte *data;
  int len;
  int pos = 0;
  unsigned word = 0;
  int codesLeft = 0;
  bool exhausted = false;

  int code() {
    if (codesLeft == 0) {
      if (pos + 2 > len) {
        exhausted = true;
        return 0;
      }
      word = data[pos] | (data[pos + 1] << 8);
      pos += 2;
      codesLeft = 8;
    }
    codesLeft--;
    return (word >> (codesLeft * 2)) & 3;
  }
  int byteArg() {
    if (pos >= len) {
      exhausted = true;
      return 0;
    }
    return data[pos++];
  }
};

// Motion compensation: the size x size block at (x, y) comes from the previous frame, displaced
// by the motion byte and the chunk's mean motion, clamped to the frame.
void MoveBlock(const cinHandle_t &h, byte *dst, const byte *src, int x, int y, int size, int motion) {
  const int step = h.width == h.height * 4 ? 2 : 1;
  const int dx = (motion >> 4) + h.roqF0 - 8;
  const int dy = (motion & 15) + h.roqF1 - 8;
  const int sx = std::clamp(x - dx * step, 0, h.width - size);
  const int sy = std::clamp(y - dy * step, 0, h.height - size);
  const int pitch = h.samplesPerLine;
  CopyBlock(dst + y * pitch + x * 4, pitch, src + sy * pitch + sx * 4, pitch, size);
}

}  // namespace

void ROQ_InitTables(void) {
  for (int i = 0; i < 256; i++) {
    const float x = static_cast<float>(2 * i - 255);
    cin.ubTab[i] = static_cast<int32_t>(57.204f * x + 32.0f);
    cin.vrTab[i] = static_cast<int32_t>(45.364f * x + 32.0f);
    cin.ugTab[i] = static_cast<int32_t>(-11.51248f * x);
    cin.vgTab[i] = static_cast<int32_t>(-23.35248f * x + 32.0f);
    cin.yyTab[i] = (i << 6) | (i >> 2);
  }
  for (int z = 0; z < 128; z++) {
    cin.sqrTable[z] = static_cast<int16_t>(z * z);
    cin.sqrTable[z + 128] = static_cast<int16_t>(-(z * z));
  }
}

bool ROQ_ReadQuadInfo(cinHandle_t &h, const byte *data, int len) {
  if (len < 8) return false;
  const int w = data[0] | (data[1] << 8);
  const int ht = data[2] | (data[3] << 8);
  if (w <= 0 || ht <= 0 || w > ROQ_MAX_SIDE || ht > ROQ_MAX_SIDE) {
    Com_DPrintf("RoQ: refused frame size %dx%d\n", w, ht);
    return false;
  }
  h.quadWidth = w;
  h.quadHeight = ht;
  h.quadBlock[0] = data[4] | (data[5] << 8);
  h.quadBlock[1] = data[6] | (data[7] << 8);
  h.width = w;
  h.height = ht;
  h.samplesPerLine = w * h.samplesPerPixel;
  h.screenDelta = w * ht * h.samplesPerPixel;
  h.t[0] = h.screenDelta;
  h.t[1] = -h.screenDelta;
  h.half = 0;
  h.smoothedDouble = 0;
  h.drawX = w;
  h.drawY = ht;
  if (cls.glconfig.maxTextureSize <= 256) {
    h.drawX = std::min(h.drawX, 256);
    h.drawY = std::min(h.drawY, 256);
    if (w != 256 || ht != 256) Com_Printf("HACK: approxmimating cinematic for Rage Pro or Voodoo\n");
  }

  if (cin.quadSetW == w && cin.quadSetH == ht) return true;  // cached
  // Per 16x16 block in raster order: each 8x8 quarter that lies inside the frame, followed by
  // its four 4x4 quarters.
  int n = 0;
  for (int by = 0; by < ht; by += 16) {
    for (int bx = 0; bx < w; bx += 16) {
      for (int q = 0; q < 4; q++) {
        const int x = bx + (q & 1) * 8, y = by + (q >> 1) * 8;
        if (x + 8 > w || y + 8 > ht) continue;
        cin.quads[n++] = {static_cast<int16_t>(x), static_cast<int16_t>(y)};
        for (int s = 0; s < 4; s++) {
          cin.quads[n++] = {static_cast<int16_t>(x + (s & 1) * 4), static_cast<int16_t>(y + (s >> 1) * 4)};
        }
      }
    }
  }
  cin.numQuadEntries = n;
  cin.quadSetW = w;
  cin.quadSetH = ht;
  return true;
}

void ROQ_DecodeCodebook(const byte *data, int len, int arg) {
  int two, four;
  if (arg == 0) {
    two = four = 256;
  } else {
    two = arg >> 8;
    if (two == 0) two = 256;
    four = arg & 0xff;
  }
  int pos = 0;
  for (int i = 0; i < two && pos + 6 <= len; i++, pos += 6) {
    const byte *c = data + pos;
    // Y0 top left, Y1 top right, Y2 bottom left, Y3 bottom right.
    for (int p = 0; p < 4; p++) YuvToRgba(c[p], c[4], c[5], cin.vq2[i] + p * 4);
  }
  for (int i = 0; i < four && pos + 4 <= len; i++, pos += 4) {
    const byte *c = data + pos;
    byte *cell = cin.vq4[i];
    for (int q = 0; q < 4; q++) {
      const byte *src = cin.vq2[c[q]];
      byte *dst = cell + ((q >> 1) * 2 * 4 + (q & 1) * 2) * 4;
      memcpy(dst, src, 8);
      memcpy(dst + 16, src + 8, 8);
    }
    byte *big = cin.vq8[i];
    for (int y = 0; y < 8; y++) {
      for (int x = 0; x < 8; x++) memcpy(big + (y * 8 + x) * 4, cell + ((y >> 1) * 4 + (x >> 1)) * 4, 4);
    }
  }
}

void ROQ_DecodeVQ(cinHandle_t &h, const byte *data, int len, int arg) {
  h.roqF0 = static_cast<int8_t>(arg >> 8);
  h.roqF1 = static_cast<int8_t>(arg & 0xff);
  const int which = h.numQuads & 1;  // odd frames into buffer 1, reading buffer 0
  h.normalBuffer0 = h.t[which];
  byte *dst = cin.linbuf[which];
  const byte *src = cin.linbuf[which ^ 1];
  const int pitch = h.samplesPerLine;

  // A list built for another frame size (another handle's) describes nothing here.
  const int entries = cin.quadSetW == h.width && cin.quadSetH == h.height ? cin.numQuadEntries : 0;
  CodeReader in{data, len};
  for (int i = 0; i + 5 <= entries && !in.exhausted; i += 5) {
    const roqQuad_t big = cin.quads[i];
    const int code = in.code();
    if (in.exhausted) break;
    switch (code) {
      case 0: break;
      case 1: MoveBlock(h, dst, src, big.x, big.y, 8, in.byteArg()); break;
      case 2: CopyBlock(dst + big.y * pitch + big.x * 4, pitch, cin.vq8[in.byteArg()], 32, 8); break;
      case 3:
        for (int s = 1; s <= 4 && !in.exhausted; s++) {
          const roqQuad_t q = cin.quads[i + s];
          byte *at = dst + q.y * pitch + q.x * 4;
          switch (in.code()) {
            case 0: break;
            case 1: MoveBlock(h, dst, src, q.x, q.y, 4, in.byteArg()); break;
            case 2: CopyBlock(at, pitch, cin.vq4[in.byteArg()], 16, 4); break;
            case 3:
              for (int c = 0; c < 4; c++) {
                const int cell = in.byteArg();
                CopyBlock(at + (c >> 1) * 2 * pitch + (c & 1) * 8, pitch, cin.vq2[cell], 8, 2);
              }
              break;
          }
        }
        break;
    }
  }

  if (h.numQuads == 0) memcpy(cin.linbuf[1], cin.linbuf[0], static_cast<size_t>(h.screenDelta));
  h.buf = dst;
  h.numQuads++;
  h.dirty = 1;
}

int ROQ_DecodeSound(bool stereo, const byte *data, int len, int arg) {
  int16_t *out = cin.soundBuffer;
  if (!stereo) {
    int16_t prev = static_cast<int16_t>(arg);
    for (int z = 0; z < len; z++) {
      prev = static_cast<int16_t>(prev + cin.sqrTable[data[z]]);
      out[z * 2] = out[z * 2 + 1] = prev;
    }
    return len;
  }
  int16_t left = static_cast<int16_t>(arg & 0xff00);
  int16_t right = static_cast<int16_t>((arg & 0xff) << 8);
  const int pairs = len / 2;
  for (int z = 0; z < pairs; z++) {
    left = static_cast<int16_t>(left + cin.sqrTable[data[z * 2]]);
    right = static_cast<int16_t>(right + cin.sqrTable[data[z * 2 + 1]]);
    out[z * 2] = left;
    out[z * 2 + 1] = right;
  }
  return pairs;
}

void ROQ_Resample(const cinHandle_t &h, byte *out) {
  const int wf = h.width / 256, hf = h.height / 256;
  const byte *src = h.buf;
  // Every index below stays inside one 512 x 512 frame buffer, whatever the frame size.
  if (wf == 2 && hf == 2) {
    for (int r = 0; r < 256; r++) {
      for (int c = 0; c < 256; c++) {
        const byte *a = src + ((r * 2) * 512 + c * 2) * 4;
        for (int k = 0; k < 4; k++) out[(r * 256 + c) * 4 + k] = (a[k] + a[k + 4] + a[k + 2048] + a[k + 2052]) >> 2;
      }
    }
  } else if (wf == 2 && hf == 1) {
    for (int r = 0; r < 256; r++) {
      for (int c = 0; c < 256; c++) {
        const byte *a = src + (r * 512 + c * 2) * 4;
        for (int k = 0; k < 4; k++) out[(r * 256 + c) * 4 + k] = (a[k] + a[k + 4]) >> 1;
      }
    }
  } else {
    const int shift = h.width == 512 ? 9 : 8;
    for (int r = 0; r < 256; r++) {
      for (int c = 0; c < 256; c++) memcpy(out + (r * 256 + c) * 4, src + (((r * hf) << shift) + c * wf) * 4, 4);
    }
  }
}
