// Ogg Vorbis through vorbisfile, read over the filesystem through the stream record.
#include <vorbis/vorbisfile.h>

#include <cerrno>

#include "sound/ogg/snd_ogg_local.h"

namespace {

// Feeds vorbisfile from the stream record through callbacks shaped like the C file functions, and
// hands out signed 16-bit PCM in host byte order. Opening allocates the decoder struct, checks the
// file and stores the struct in stream->ptr for reading and closing. Whoever tears a stream down
// must clear the decoder, free its struct and close the record, in that order.
size_t S_OGG_Callback_read(void *ptr, size_t size, size_t nmemb, void *datasource) {
  if (!ptr) {
    errno = EFAULT;
    return 0;
  }
  if (!size || !nmemb) {
    // vorbisfile takes a zero return with errno set for a read error, so errno is cleared for an
    // empty request.
    errno = 0;
    return 0;
  }
  snd_stream_t *stream = static_cast<snd_stream_t *>(datasource);
  if (!stream) {
    errno = EBADF;
    return 0;
  }
  // Multiplied in 64 bits and then capped, because FS_Read takes an int count.
  const uint64_t want = static_cast<uint64_t>(size) * nmemb;
  const int asked = want > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(want);
  const int got = FS_Read(ptr, asked, stream->file);
  if (got <= 0) return 0;
  stream->pos += got;
  // A partial last element counts as whole.
  return (static_cast<size_t>(got) + size - 1) / size;
}

int S_OGG_Callback_seek(void *datasource, ogg_int64_t offset, int whence) {
  return S_OggFile_Seek(datasource, offset, whence);
}

// ov_clear calls this; the file itself is left for S_CodecUtilClose.
int S_OGG_Callback_close(void *) { return 0; }

long S_OGG_Callback_tell(void *datasource) { return S_OggFile_Tell(datasource); }

const ov_callbacks kCallbacks = {S_OGG_Callback_read, S_OGG_Callback_seek, S_OGG_Callback_close,
                                 S_OGG_Callback_tell};

snd_stream_t *S_OGG_CodecOpenStream(const char *filename) {
  snd_stream_t *stream = S_CodecUtilOpen(filename, &ogg_codec);
  if (!stream) return nullptr;

  OggVorbis_File *vf = static_cast<OggVorbis_File *>(Z_Malloc(sizeof(OggVorbis_File)));
  if (ov_open_callbacks(stream, vf, nullptr, 0, kCallbacks) != 0) {
    // After a failed open vorbisfile has already cleared its own state, so only the struct is
    // freed, without ov_clear.
    Z_Free(vf);
    S_CodecUtilClose(&stream);
    return nullptr;
  }
  const vorbis_info *vi = nullptr;
  // A single logical stream means rate and channels cannot change midway, so link 0 describes the
  // whole file. The order matters: vi is set only if the earlier tests pass, and is read only when
  // usable holds.
  bool usable = ov_seekable(vf) && ov_streams(vf) == 1 && (vi = ov_info(vf, 0)) != nullptr;
  if (usable) usable = S_OggFile_SetInfo(&stream->info, static_cast<int>(vi->rate), vi->channels, ov_pcm_total(vf, 0));
  if (!usable) {
    ov_clear(vf);
    Z_Free(vf);
    S_CodecUtilClose(&stream);
    return nullptr;
  }
  stream->ptr = vf;
  stream->pos = 0;
  return stream;
}

int S_OGG_CodecReadStream(snd_stream_t *stream, int bytes, void *buffer) {
  if (!stream || !buffer || bytes <= 0) return 0;
  OggVorbis_File *vf = static_cast<OggVorbis_File *>(stream->ptr);
  char *out = static_cast<char *>(buffer);
  int done = 0;
  int section;
  while (done < bytes) {
    // ov_read returns bytes, not frames, and often fewer than asked, hence the loop. The constants
    // ask for 2-byte signed samples.
    const long c = ov_read(vf, out + done, bytes - done, HOST_BIG_ENDIAN, 2, 1, &section);
    if (c <= 0) break;
    done += static_cast<int>(c);
  }
  return done;
}

void S_OGG_CodecCloseStream(snd_stream_t *stream) {
  if (!stream) return;
  OggVorbis_File *vf = static_cast<OggVorbis_File *>(stream->ptr);
  ov_clear(vf);
  Z_Free(vf);
  S_CodecUtilClose(&stream);
}

void *S_OGG_CodecLoad(const char *filename, snd_info_t *info) { return S_OggFile_Load(&ogg_codec, filename, info); }

}  // namespace

snd_codec_t ogg_codec = {"ogg", S_OGG_CodecLoad, S_OGG_CodecOpenStream, S_OGG_CodecReadStream,
                         S_OGG_CodecCloseStream, nullptr};
