// AVI capture: video frames from the renderer and mixed PCM from the sound system written as
// interleaved RIFF chunks, the index kept in a file beside the video and appended at the end,
// the header rewritten with the final counts. All numbers in the file are little-endian.
#include <cmath>
#include <cstring>

#include "client/client_local.h"
#include "core/common.h"
#include "sound/sound.h"

int64_t cl_aviMaxFileSize = 2147483647;

namespace {

constexpr int kMaxChunkStack = 16;
constexpr int kPcmBufferSize = 44100;
constexpr int kLinePadding = 4;    // raw frames have rows on 4-byte boundaries
constexpr int kMaxPackLen = 16;    // the renderer's row alignment, at most

struct aviState_t {
  bool fileOpen;
  fileHandle_t f;
  char fileName[MAX_QPATH];
  int fileSize;
  int moviOffset;
  int moviSize;
  fileHandle_t idxF;
  int numIndices;
  int frameRate;
  int framePeriod;  // microseconds
  int width, height;
  int numVideoFrames;
  int maxRecordSize;
  bool motionJpeg;
  bool audio;
  struct {
    int rate;
    int format;
    int channels;
    int bits;
    int sampleSize;  // bytes per sample frame
    int totalBytes;
  } a;
  int numAudioFrames;
  int chunkStack[kMaxChunkStack];
  int chunkStackTop;
  byte *cBuffer;  // capture: the renderer's read-back
  byte *eBuffer;  // encode: the frame as written
};

aviState_t afd;

byte buffer[2048];  // header, chunk headers and index entries
int bufIndex;

byte pcmCaptureBuffer[kPcmBufferSize];
int bytesInBuffer;

void WriteString(const char *s) {
  const int len = static_cast<int>(strlen(s));
  memcpy(buffer + bufIndex, s, len);
  bufIndex += len;
}

void Write4(int x) {
  const uint32_t v = static_cast<uint32_t>(x);
  buffer[bufIndex++] = v & 0xff;
  buffer[bufIndex++] = (v >> 8) & 0xff;
  buffer[bufIndex++] = (v >> 16) & 0xff;
  buffer[bufIndex++] = (v >> 24) & 0xff;
}

void Write2(int x) {
  buffer[bufIndex++] = x & 0xff;
  buffer[bufIndex++] = (x >> 8) & 0xff;
}

void StartChunk(const char *name) {
  if (afd.chunkStackTop == kMaxChunkStack) Com_Error(ERRLEVEL_DROP, "ERROR: Top of chunkstack breached");
  afd.chunkStack[afd.chunkStackTop++] = bufIndex;
  WriteString(name);
  Write4(0);
}

void EndChunk(void) {
  const int end = bufIndex;
  bufIndex = afd.chunkStack[--afd.chunkStackTop] + 4;
  Write4(end - bufIndex - 4);
  bufIndex = end;
}

// A failed write ends the capture before the error unwinds, so the error's own shutdown does not
// try to finish the file again.
void SafeWrite(const void *data, int len, fileHandle_t f) {
  if (len <= 0 || FS_Write(data, len, f) >= len) return;
  if (afd.f) FS_FCloseFile(afd.f);
  if (afd.idxF) FS_FCloseFile(afd.idxF);
  Z_Free(afd.cBuffer);
  Z_Free(afd.eBuffer);
  memset(&afd, 0, sizeof(afd));
  Com_Error(ERRLEVEL_DROP, "Failed to write avi file");
}

void WriteHeader(void) {
  bufIndex = 0;
  afd.chunkStackTop = 0;
  StartChunk("RIFF");
  WriteString("AVI ");
  {
    StartChunk("LIST");
    WriteString("hdrl");
    WriteString("avih");
    Write4(56);
    Write4(afd.framePeriod);
    Write4(afd.maxRecordSize * afd.frameRate);  // bytes per second
    Write4(0);                                  // padding granularity
    Write4(0x110);                              // has index, interleaved
    Write4(afd.numVideoFrames);
    Write4(0);  // initial frames
    Write4(afd.audio ? 2 : 1);
    Write4(afd.maxRecordSize);
    Write4(afd.width);
    Write4(afd.height);
    for (int i = 0; i < 4; i++) Write4(0);
    {
      StartChunk("LIST");
      WriteString("strl");
      WriteString("strh");
      Write4(56);
      WriteString("vids");
      if (afd.motionJpeg) {
        WriteString("MJPG");
      } else {
        Write4(0);
      }
      Write4(0);  // flags
      Write4(0);  // priority
      Write4(0);  // initial frames
      Write4(1);  // scale
      Write4(afd.frameRate);
      Write4(0);  // start
      Write4(afd.numVideoFrames);
      Write4(afd.maxRecordSize);
      Write4(-1);  // quality
      Write4(0);   // sample size
      Write2(0);
      Write2(0);
      Write2(afd.width);
      Write2(afd.height);
      WriteString("strf");
      Write4(40);
      Write4(40);
      Write4(afd.width);
      Write4(afd.height);
      Write2(1);   // planes
      Write2(24);  // bits per pixel
      if (afd.motionJpeg) {
        WriteString("MJPG");
        Write4(afd.width * afd.height);
      } else {
        Write4(0);
        Write4(afd.width * afd.height * 3);
      }
      for (int i = 0; i < 4; i++) Write4(0);
      EndChunk();
    }
    if (afd.audio) {
      StartChunk("LIST");
      WriteString("strl");
      WriteString("strh");
      Write4(56);
      WriteString("auds");
      for (int i = 0; i < 4; i++) Write4(0);  // handler, flags, priority, initial frames
      Write4(afd.a.sampleSize);                   // scale
      Write4(afd.a.sampleSize * afd.a.rate);      // rate
      Write4(0);                                  // start
      Write4(afd.a.totalBytes / afd.a.sampleSize);  // length
      Write4(0);                                  // buffer size
      Write4(-1);                                 // quality
      Write4(afd.a.sampleSize);
      Write4(0);
      Write4(0);
      WriteString("strf");
      Write4(18);
      Write2(afd.a.format);
      Write2(afd.a.channels);
      Write4(afd.a.rate);
      Write4(afd.a.sampleSize * afd.a.rate);
      Write2(afd.a.sampleSize);
      Write2(afd.a.bits);
      Write2(0);
      EndChunk();
    }
    EndChunk();
    afd.moviOffset = bufIndex;
    StartChunk("LIST");
    WriteString("movi");
  }
}

// The name of the file that continues a capture at the size limit: "_" before the extension.
void ContinuationName(const char *name, char *out, int size) {
  char base[MAX_QPATH];
  COM_StripExtension(name, base, sizeof(base));
  const char *ext = name + strlen(base);
  Com_sprintf(out, size, "%s_%s", base, ext);
}

// The frame size and buffers a continuation file takes over from the one it follows.
struct aviContinuation_t {
  int width, height;
  byte *cBuffer, *eBuffer;
};

bool OpenAVI(const char *fileName, const aviContinuation_t *from);
bool CloseAVI(bool keepBuffers);

// Before a chunk of bytesToAdd: past the size limit the file is finished and the capture goes
// on in a new one, with the same buffers (the frame being written lives in one of them). False
// when no file is open afterwards.
bool CheckFileSize(int bytesToAdd) {
  const int64_t newFileSize = int64_t{afd.fileSize} + bytesToAdd + int64_t{afd.numIndices} * 16 + 4;
  if (newFileSize <= cl_aviMaxFileSize) return true;
  char next[MAX_QPATH];
  ContinuationName(afd.fileName, next, sizeof(next));
  const aviContinuation_t from = {afd.width, afd.height, afd.cBuffer, afd.eBuffer};
  CloseAVI(true);
  if (OpenAVI(next, &from)) return true;
  Z_Free(from.cBuffer);
  Z_Free(from.eBuffer);
  return false;
}

// Writes one chunk and its index entry.
void WriteChunk(const char *id, int flags, const byte *data, int size) {
  static const byte padding[4] = {};
  const int chunkOffset = afd.moviSize;  // from the "movi" identifier
  const int paddingSize = (size & 1);
  bufIndex = 0;
  WriteString(id);
  Write4(size);
  SafeWrite(buffer, 8, afd.f);
  SafeWrite(data, size, afd.f);
  SafeWrite(padding, paddingSize, afd.f);
  afd.fileSize += 8 + size + paddingSize;
  afd.moviSize += 8 + size + paddingSize;

  bufIndex = 0;
  WriteString(id);
  Write4(flags);
  Write4(chunkOffset);
  Write4(size);
  SafeWrite(buffer, 16, afd.idxF);
  afd.numIndices++;
}

bool OpenAVI(const char *fileName, const aviContinuation_t *from) {
  if (afd.fileOpen) return false;
  memset(&afd, 0, sizeof(afd));
  if (cl_aviFrameRate->integer < 1) {
    Com_Printf("^1cl_aviFrameRate must be >= 1\n");
    return false;
  }
  afd.f = FS_FOpenFileWrite(fileName);
  if (!afd.f) return false;
  afd.idxF = FS_FOpenFileWrite(va("%s.index.dat", fileName));
  if (!afd.idxF) {
    FS_FCloseFile(afd.f);
    afd.f = 0;
    return false;
  }
  X_strncpyz(afd.fileName, fileName, sizeof(afd.fileName));

  afd.frameRate = cl_aviFrameRate->integer;
  afd.framePeriod = 1000000 / afd.frameRate;
  afd.width = from ? from->width : cls.glconfig.vidWidth;
  afd.height = from ? from->height : cls.glconfig.vidHeight;
  afd.motionJpeg = Cvar_VariableIntegerValue("cl_aviMotionJpeg") != 0;

  const int64_t row = int64_t{afd.width} * 3;
  const int64_t captureSize = (row + kMaxPackLen - 1) * afd.height + kMaxPackLen - 1;
  const int64_t encodeSize = ((row + kLinePadding - 1) / kLinePadding * kLinePadding) * afd.height;
  if (afd.width < 0 || afd.height < 0 || captureSize > 0x7fffffff || encodeSize > 0x7fffffff) {
    FS_FCloseFile(afd.f);
    FS_FCloseFile(afd.idxF);
    memset(&afd, 0, sizeof(afd));
    return false;
  }
  if (from) {
    afd.cBuffer = from->cBuffer;
    afd.eBuffer = from->eBuffer;
  } else {
    afd.cBuffer = static_cast<byte *>(Z_Malloc(static_cast<int>(captureSize)));
    afd.eBuffer = static_cast<byte *>(Z_Malloc(static_cast<int>(encodeSize > 0 ? encodeSize : 1)));
  }

  afd.a.rate = dma.speed;
  afd.a.format = 1;  // PCM
  afd.a.channels = dma.channels;
  afd.a.bits = dma.samplebits;
  afd.a.sampleSize = (afd.a.bits / 8) * afd.a.channels;
  if (afd.a.rate % afd.frameRate) {
    int suggest = afd.frameRate;
    while ((afd.a.rate % suggest) && suggest > 1) suggest--;
    Com_Printf("^3WARNING: cl_aviFrameRate is not a divisor of the audio rate, suggest %d\n", suggest);
  }
  if (!Cvar_VariableIntegerValue("s_initsound")) {
    afd.audio = false;
  } else if (X_stricmp(Cvar_VariableString("s_backend"), "OpenAL")) {
    if (afd.a.bits != 16 || afd.a.channels != 2) {
      Com_Printf("^3WARNING: Audio format of %d bit/%d channels not supported", afd.a.bits, afd.a.channels);
      afd.audio = false;
    } else {
      afd.audio = true;
    }
  } else {
    afd.audio = false;
    Com_Printf("^3WARNING: Audio capture is not supported with OpenAL. Set s_useOpenAL to 0 for audio capture\n");
  }

  WriteHeader();
  SafeWrite(buffer, bufIndex, afd.f);
  afd.fileSize = bufIndex;
  bufIndex = 0;
  StartChunk("idx1");
  SafeWrite(buffer, bufIndex, afd.idxF);
  afd.moviSize = 4;  // the "movi" identifier
  afd.fileOpen = true;
  return true;
}

bool CloseAVI(bool keepBuffers) {
  if (!afd.fileOpen) return false;
  afd.fileOpen = false;

  char idxFileName[MAX_QPATH + 16];
  Com_sprintf(idxFileName, sizeof(idxFileName), "%s.index.dat", afd.fileName);
  const int indexSize = afd.numIndices * 16;
  FS_Seek(afd.idxF, 4, FSSEEK_SET);
  bufIndex = 0;
  Write4(indexSize);
  SafeWrite(buffer, bufIndex, afd.idxF);
  FS_FCloseFile(afd.idxF);
  afd.idxF = 0;

  int idxRemain = FS_FOpenFileRead(idxFileName, &afd.idxF, true);
  if (idxRemain <= 0) {
    if (afd.idxF) FS_FCloseFile(afd.idxF);
    FS_FCloseFile(afd.f);
    if (!keepBuffers) {
      Z_Free(afd.cBuffer);
      Z_Free(afd.eBuffer);
    }
    memset(&afd, 0, sizeof(afd));
    return false;
  }
  while (idxRemain > 0) {
    const int piece = idxRemain < static_cast<int>(sizeof(buffer)) ? idxRemain : static_cast<int>(sizeof(buffer));
    const int got = FS_Read(buffer, piece, afd.idxF);
    if (got <= 0) break;
    SafeWrite(buffer, got, afd.f);
    afd.fileSize += got;
    idxRemain -= got;
  }
  FS_FCloseFile(afd.idxF);
  afd.idxF = 0;
  FS_HomeRemove(idxFileName);

  // The header again, now with the final counts and sizes.
  FS_Seek(afd.f, 0, FSSEEK_SET);
  WriteHeader();
  bufIndex = 4;
  Write4(afd.fileSize - 8);
  bufIndex = afd.moviOffset + 4;
  Write4(afd.moviSize);
  SafeWrite(buffer, bufIndex, afd.f);

  if (!keepBuffers) {
    Z_Free(afd.cBuffer);
    Z_Free(afd.eBuffer);
  }
  FS_FCloseFile(afd.f);
  Com_Printf("Wrote %d:%d frames to %s\n", afd.numVideoFrames, afd.numAudioFrames, afd.fileName);
  memset(&afd, 0, sizeof(afd));
  return true;
}

}  // namespace

bool CL_OpenAVIForWriting(const char *fileName) {
  if (afd.fileOpen) return false;
  bytesInBuffer = 0;
  return OpenAVI(fileName, nullptr);
}

void CL_TakeVideoFrame(void) {
  if (!afd.fileOpen) return;
  re.TakeVideoFrame(afd.width, afd.height, afd.cBuffer, afd.eBuffer, afd.motionJpeg);
}

void CL_WriteAVIVideoFrame(const byte *imageBuffer, int size) {
  if (!afd.fileOpen || size < 0) return;
  if (!CheckFileSize(8 + size + 2)) return;
  WriteChunk("00dc", 0x10, imageBuffer, size);  // every frame is a key frame
  afd.numVideoFrames++;
  if (size > afd.maxRecordSize) afd.maxRecordSize = size;
}

void CL_WriteAVIAudioFrame(const byte *pcmBuffer, int size) {
  if (!afd.audio || !afd.fileOpen || size < 0) return;
  if (!CheckFileSize(8 + bytesInBuffer + size + 2) || !afd.audio) return;
  if (bytesInBuffer + size > kPcmBufferSize) {
    Com_Printf("^3WARNING: Audio capture buffer overflow -- truncating\n");
    size = kPcmBufferSize - bytesInBuffer;
  }
  memcpy(pcmCaptureBuffer + bytesInBuffer, pcmBuffer, size);
  bytesInBuffer += size;
  // One video frame's worth of audio per chunk.
  const int frameBytes =
      static_cast<int>(ceil(static_cast<float>(afd.a.rate) / static_cast<float>(afd.frameRate))) * afd.a.sampleSize;
  if (bytesInBuffer >= frameBytes) {
    WriteChunk("01wb", 0, pcmCaptureBuffer, bytesInBuffer);
    afd.a.totalBytes += bytesInBuffer;
    afd.numAudioFrames++;
    bytesInBuffer = 0;
  }
}

bool CL_CloseAVI(void) { return CloseAVI(false); }

bool CL_VideoRecording(void) { return afd.fileOpen; }

float CL_AviFrameRate(void) { return cl_aviFrameRate->value; }

float *CL_AviSoundFrameRemainder(void) { return &clc.aviSoundFrameRemainder; }
