// What the Ogg codecs share: seek and tell over the filesystem, the size checks and the load of
// a whole file through a stream.
#include <cerrno>

#include "sound/ogg/snd_ogg_local.h"

// Gives both decoders one way to move through a file and one way to load it whole. The seek and
// tell functions back the decoder callbacks, with the stream record as their data source. A
// codec's open passes its totals through S_OggFile_SetInfo, and S_OggFile_Load then trusts that
// info to size its buffer, reads through the codec table and closes the stream on every path after
// a successful open.
int S_OggFile_Seek(void *datasource, int64_t offset, int whence) {
  snd_stream_t *stream = static_cast<snd_stream_t *>(datasource);
  if (!stream) {
    errno = EBADF;
    return -1;
  }
  int64_t target;
  int origin;
  switch (whence) {
    case SEEK_SET:
      target = offset;
      origin = FSSEEK_SET;
      break;
    case SEEK_CUR:
      target = static_cast<int64_t>(stream->pos) + offset;
      origin = FSSEEK_CUR;
      break;
    case SEEK_END:
      target = static_cast<int64_t>(stream->length) + offset;
      origin = FSSEEK_END;
      break;
    default:
      errno = EINVAL;
      return -1;
  }
  // An offset beyond 32 bits is refused, since long is only 32 bits wide on Windows and the cast
  // below would cut it.
  if (offset < INT32_MIN || offset > INT32_MAX) {
    errno = EINVAL;
    return -1;
  }
  const int r = FS_Seek(stream->file, static_cast<long>(offset), origin);
  if (r < 0) return r;
  if (target < 0) target = 0;
  if (target > stream->length) target = stream->length;
  stream->pos = static_cast<int32_t>(target);
  return 0;
}

// Asks the filesystem, not stream->pos. The decoder libraries seek to the end and call this to
// learn the file's length.
long S_OggFile_Tell(void *datasource) {
  snd_stream_t *stream = static_cast<snd_stream_t *>(datasource);
  if (!stream) {
    errno = EBADF;
    return -1;
  }
  return FS_FTell(stream->file);
}

bool S_OggFile_SetInfo(snd_info_t *info, int rate, int channels, int64_t samples) {
  if (rate <= 0 || channels < 1 || channels > 2 || samples <= 0) return false;
  // Computed in 64 bits and checked before the casts below: one second of stereo at 48000 Hz is
  // 48000 * 2 * 2 = 192000 bytes.
  const int64_t size = samples * channels * 2;
  if (size > MAX_SOUND_DATA_BYTES) return false;
  info->rate = rate;
  info->width = 2;
  info->channels = channels;
  info->samples = static_cast<int32_t>(samples);
  info->size = static_cast<int32_t>(size);
  info->dataofs = 0;
  return true;
}

void *S_OggFile_Load(snd_codec_t *codec, const char *filename, snd_info_t *info) {
  if (!filename || !info) return nullptr;
  snd_stream_t *stream = codec->open(filename);
  if (!stream) return nullptr;
  *info = stream->info;
  // info is already overwritten here, so a caller must judge success by the returned pointer.
  if (info->size <= 0) {
    codec->close(stream);
    return nullptr;
  }
  if (info->size > MAX_SOUND_LOAD_BYTES) {
    Com_Printf("^3WARNING: %s decodes to %d bytes, too large to load\n", filename, info->size);
    codec->close(stream);
    return nullptr;
  }
  byte *buffer = static_cast<byte *>(Hunk_AllocateTempMemory(info->size));
  const int got = codec->read(stream, info->size, buffer);
  if (got <= 0) {
    Hunk_FreeTempMemory(buffer);
    codec->close(stream);
    return nullptr;
  }
  // A decode that stops early leaves silence behind what it gave.
  if (got < info->size) memset(buffer + got, 0, static_cast<size_t>(info->size - got));
  codec->close(stream);
  return buffer;
}

void S_CodecRegisterCompressed(void (*add)(snd_codec_t *codec)) {
  add(&ogg_codec);
  add(&opus_codec);
}
