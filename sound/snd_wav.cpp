// RIFF WAV files: the chunk reader and the header checks, whole-file loads and streams. Every
// multi-byte field is little-endian; samples are handed out in host order.
#include "sound/snd_local.h"

namespace {

// Reads WAV files through a wavSource_t, a read callback with a running position, so the header
// code does not depend on where the bytes come from. S_ReadRIFFHeader walks forward to the format
// and data chunks, fills snd_info_t and leaves the source at the first sample byte. A whole-file
// load then calls S_ReadWAVData at once, while a stream stays open there and is read piece by
// piece. Nothing seeks back, so the order of these calls matters.
constexpr int kMaxRate = 192000;

int ReadFromFile(void *ctx, void *buffer, int length) {
  return FS_Read(buffer, length, *static_cast<fileHandle_t *>(ctx));
}

// Exactly length bytes or false.
bool ReadBytes(wavSource_t *src, void *buffer, int length) {
  // A length of 0 succeeds without a read, so an empty data chunk loads as an empty sound.
  if (length <= 0) return length == 0;
  const int r = src->read(src->ctx, buffer, length);
  // Partial reads count too, which keeps position true for the size check in S_ReadRIFFHeader.
  if (r > 0) src->position += r;
  return r == length;
}

// Skips forward by reading (archive members can only be read forward anyway).
bool Skip(wavSource_t *src, int64_t length) {
  byte scratch[4096];
  // A length of 0 or less skips nothing and succeeds.
  while (length > 0) {
    const int part = length > static_cast<int64_t>(sizeof(scratch)) ? static_cast<int>(sizeof(scratch))
                                                                      : static_cast<int>(length);
    if (!ReadBytes(src, scratch, part)) return false;
    length -= part;
  }
  return true;
}

bool ReadLE16(wavSource_t *src, int *out) {
  byte b[2];
  if (!ReadBytes(src, b, 2)) return false;
  *out = b[0] | (b[1] << 8);
  return true;
}

// The value is signed: bytes FF FF FF FF give -1. Chunk lengths of 2^31 and more thus turn
// negative and are refused by S_FindRIFFChunk.
bool ReadLE32(wavSource_t *src, int64_t *out) {
  byte b[4];
  if (!ReadBytes(src, b, 4)) return false;
  *out = static_cast<int32_t>(static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
                              (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24));
  return true;
}

// Leaves the source at the data of the first chunk named name; its length, or -1 when absent.
int64_t S_FindRIFFChunk(wavSource_t *src, const char *name) {
  for (;;) {
    char tag[4];
    if (!ReadBytes(src, tag, 4)) return -1;
    int64_t length;
    if (!ReadLE32(src, &length)) return -1;
    if (length < 0) {
      Com_Printf("^3WARNING: Negative chunk length\n");
      return -1;
    }
    if (!memcmp(tag, name, 4)) return length;
    // Chunks are padded to an even size, so a length of 5 skips 6 bytes. The search only moves
    // forward, so a format chunk placed after the data chunk hides the data.
    if (!Skip(src, (length + 1) & ~static_cast<int64_t>(1))) return -1;
  }
}

// Does nothing on little-endian hosts, where file order is already host order.
void SwapSamples(byte *buffer, int64_t count) {
#if HOST_BIG_ENDIAN
  for (int64_t i = 0; i < count; i++) {
    int16_t s;
    memcpy(&s, buffer + i * 2, 2);
    s = ShortSwap(s);
    memcpy(buffer + i * 2, &s, 2);
  }
#else
  (void)buffer;
  (void)count;
#endif
}

wavSource_t FileSource(snd_stream_t *stream) {
  wavSource_t src;
  src.read = ReadFromFile;
  // Points into the stream, so the source must not be used once the stream is closed. Position 0
  // assumes a freshly opened file.
  src.ctx = &stream->file;
  src.length = stream->length;
  src.position = 0;
  return src;
}

// Returns a temporary hunk buffer that the caller must free with Hunk_FreeTempMemory. On failure
// it returns null, with the file closed and the buffer, if any, released.
void *S_WAV_CodecLoad(const char *filename, snd_info_t *info) {
  snd_stream_t *stream = S_CodecUtilOpen(filename, &wav_codec);
  if (!stream) return nullptr;
  wavSource_t src = FileSource(stream);
  if (!S_ReadRIFFHeader(&src, info)) {
    S_CodecUtilClose(&stream);
    Com_Printf("^1ERROR: Incorrect/unsupported format in \"%s\"\n", filename);
    return nullptr;
  }
  byte *buffer = static_cast<byte *>(Hunk_AllocateTempMemory(info->size));
  if (!S_ReadWAVData(&src, info, buffer)) {
    Hunk_FreeTempMemory(buffer);
    S_CodecUtilClose(&stream);
    Com_Printf("^1ERROR: Incorrect/unsupported format in \"%s\"\n", filename);
    return nullptr;
  }
  S_CodecUtilClose(&stream);
  return buffer;
}

snd_stream_t *S_WAV_CodecOpenStream(const char *filename) {
  snd_stream_t *stream = S_CodecUtilOpen(filename, &wav_codec);
  if (!stream) return nullptr;
  wavSource_t src = FileSource(stream);
  if (!S_ReadRIFFHeader(&src, &stream->info)) {
    S_CodecUtilClose(&stream);
    return nullptr;
  }
  // pos counts bytes within the sample data, not the file; the header read has left the file at
  // its first sample.
  stream->pos = 0;
  return stream;
}

int S_WAV_CodecReadStream(snd_stream_t *stream, int bytes, void *buffer) {
  const int remaining = stream->info.size - stream->pos;
  if (remaining <= 0 || bytes <= 0) return 0;
  // Stops at the end of the data chunk, so chunks that follow it are not played as sound.
  if (bytes > remaining) bytes = remaining;
  const int got = FS_Read(buffer, bytes, stream->file);
  if (got <= 0) return 0;
  stream->pos += got;
  // Swaps whole samples only, so a caller should ask for an even number of bytes.
  if (stream->info.width == 2) SwapSamples(static_cast<byte *>(buffer), got / 2);
  return got;
}

void S_WAV_CodecCloseStream(snd_stream_t *stream) { S_CodecUtilClose(&stream); }

}  // namespace

snd_codec_t wav_codec = {"wav", S_WAV_CodecLoad, S_WAV_CodecOpenStream, S_WAV_CodecReadStream,
                         S_WAV_CodecCloseStream, nullptr};

// info is zeroed first and filled only after the last check, so a failure leaves it all zero.
bool S_ReadRIFFHeader(wavSource_t *src, snd_info_t *info) {
  memset(info, 0, sizeof(*info));
  // "RIFF", its length and "WAVE" are not examined.
  const int64_t fmtLength = Skip(src, 12) ? S_FindRIFFChunk(src, "fmt ") : -1;
  if (fmtLength < 0) {
    Com_Printf("^1ERROR: Couldn't find \"fmt\" chunk\n");
    return false;
  }
  // The fields read below take exactly 16 bytes: 2 + 2 + 4 + 4 + 2 + 2.
  if (fmtLength < 16) {
    Com_Printf("^1ERROR: \"fmt\" chunk of %d bytes is too short\n", static_cast<int>(fmtLength));
    return false;
  }
  int formatTag, channels, blockAlign, bits;
  int64_t rate, byteRate;
  if (!ReadLE16(src, &formatTag) || !ReadLE16(src, &channels) || !ReadLE32(src, &rate) ||
      !ReadLE32(src, &byteRate) || !ReadLE16(src, &blockAlign) || !ReadLE16(src, &bits)) {
    Com_Printf("^1ERROR: \"fmt\" chunk is cut short\n");
    return false;
  }
  if (bits < 8) {
    Com_Printf("^1ERROR: Less than 8 bit sound is not supported\n");
    return false;
  }
  if (bits != 8 && bits != 16) {
    Com_Printf("^1ERROR: %d bit sound is not supported\n", bits);
    return false;
  }
  if (channels < 1 || channels > 2) {
    Com_Printf("^1ERROR: %d channels are not supported\n", channels);
    return false;
  }
  // Rates of 2^31 and more were read as negative numbers and fail the lower bound.
  if (rate < 1 || rate > kMaxRate) {
    Com_Printf("^1ERROR: a rate of %d Hz is not supported\n", static_cast<int>(rate));
    return false;
  }
  // Whatever the format chunk holds beyond its 16 bytes, with its pad byte.
  if (!Skip(src, ((fmtLength + 1) & ~static_cast<int64_t>(1)) - 16)) {
    Com_Printf("^1ERROR: \"fmt\" chunk is cut short\n");
    return false;
  }

  const int64_t size = S_FindRIFFChunk(src, "data");
  if (size < 0) {
    Com_Printf("^1ERROR: Couldn't find \"data\" chunk\n");
    return false;
  }
  // Compared with what is left of the file before anyone allocates info->size bytes, so a false
  // length cannot ask for a huge buffer.
  if (size > src->length - src->position) {
    Com_Printf("^1ERROR: \"data\" chunk of %lld bytes runs past the end of the file\n", static_cast<long long>(size));
    return false;
  }
  info->rate = static_cast<int32_t>(rate);
  info->width = bits / 8;
  info->channels = channels;
  info->size = static_cast<int32_t>(size);
  // Counts frames, not single values: 8820 bytes of 16-bit stereo are 2205. An incomplete last
  // frame is not counted, though size still includes its bytes.
  info->samples = static_cast<int32_t>(size / info->width / channels);
  info->dataofs = 0;
  return true;
}

// Must directly follow S_ReadRIFFHeader on the same source, and buffer must hold info->size bytes.
// A short read fails the whole load.
bool S_ReadWAVData(wavSource_t *src, const snd_info_t *info, byte *buffer) {
  if (!ReadBytes(src, buffer, info->size)) return false;
  if (info->width == 2) SwapSamples(buffer, static_cast<int64_t>(info->samples) * info->channels);
  return true;
}
