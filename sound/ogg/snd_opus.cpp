// Ogg Opus through opusfile, read over the filesystem through the stream record. Opus always
// decodes at 48000 Hz.
#include <opusfile.h>

#include <cerrno>

#include "sound/ogg/snd_ogg_local.h"

namespace {

// Lets opusfile pull compressed bytes from the stream record and hands out 16-bit PCM. Opening
// accepts only seekable mono or stereo files whose size passes S_OggFile_SetInfo, then parks the
// decoder handle in stream->ptr, where reading and closing find it. A whole-file load goes back
// through the codec table at the end and so uses the same open, read and close.
int S_OggOpus_Callback_read(void *datasource, unsigned char *ptr, int nbytes) {
  if (!ptr) {
    errno = EFAULT;
    return -1;
  }
  if (!nbytes) {
    errno = 0;
    return 0;
  }
  if (nbytes < 0) {
    errno = EINVAL;
    return -1;
  }
  snd_stream_t *stream = static_cast<snd_stream_t *>(datasource);
  if (!stream) {
    errno = EBADF;
    return -1;
  }
  const int got = FS_Read(ptr, nbytes, stream->file);
  if (got <= 0) return got < 0 ? -1 : 0;
  stream->pos += got;
  return got;
}

int S_OggOpus_Callback_seek(void *datasource, opus_int64 offset, int whence) {
  return S_OggFile_Seek(datasource, offset, whence);
}

// op_free calls this, but the file belongs to the stream record: S_CodecUtilClose follows each
// op_free here.
int S_OggOpus_Callback_close(void *) { return 0; }

opus_int64 S_OggOpus_Callback_tell(void *datasource) { return S_OggFile_Tell(datasource); }

const OpusFileCallbacks kCallbacks = {S_OggOpus_Callback_read, S_OggOpus_Callback_seek, S_OggOpus_Callback_tell,
                                      S_OggOpus_Callback_close};

snd_stream_t *S_OggOpus_CodecOpenStream(const char *filename) {
  snd_stream_t *stream = S_CodecUtilOpen(filename, &opus_codec);
  if (!stream) return nullptr;

  int error = 0;
  OggOpusFile *of = op_open_callbacks(stream, &kCallbacks, nullptr, 0, &error);
  if (!of) {
    S_CodecUtilClose(&stream);
    return nullptr;
  }
  // An unseekable file has no known total length, so it is treated like a missing header. The -1
  // asks for the current link.
  const OpusHead *head = op_seekable(of) ? op_head(of, -1) : nullptr;
  if (!head) {
    op_free(of);
    S_CodecUtilClose(&stream);
    return nullptr;
  }
  // Counts the Opus streams coded together in each packet, not the links chained one after another
  // in the file.
  if (head->stream_count != 1) {
    op_free(of);
    S_CodecUtilClose(&stream);
    Com_Printf("Only Ogg Opus files with one stream are support\n");
    return nullptr;
  }
  if (head->channel_count != 1 && head->channel_count != 2) {
    op_free(of);
    S_CodecUtilClose(&stream);
    Com_Printf("Only mono and stereo Ogg Opus files are supported\n");
    return nullptr;
  }
  // op_pcm_total counts samples per channel; its negative error codes are turned down by the
  // samples check in S_OggFile_SetInfo.
  if (!S_OggFile_SetInfo(&stream->info, 48000, head->channel_count, op_pcm_total(of, -1))) {
    op_free(of);
    S_CodecUtilClose(&stream);
    return nullptr;
  }
  stream->ptr = of;
  stream->pos = 0;
  return stream;
}

int S_OggOpus_CodecReadStream(snd_stream_t *stream, int bytes, void *buffer) {
  if (!stream || !buffer || bytes <= 0) return 0;
  OggOpusFile *of = static_cast<OggOpusFile *>(stream->ptr);
  const int channels = stream->info.channels;
  // Only whole frames are decoded: 4095 bytes of stereo give 1023 frames, so at most 4092 bytes
  // are returned.
  const int frames = bytes / channels / 2;
  if (frames <= 0) return 0;
  opus_int16 *out = static_cast<opus_int16 *>(buffer);
  int done = 0;
  while (done < frames) {
    // op_read takes its room in 16-bit values over all channels but returns samples per channel,
    // hence the factor on one side only. One call yields no more than a packet's worth, so it is
    // repeated until the request is full, the data ends or an error comes.
    const int c = op_read(of, out + done * channels, (frames - done) * channels, nullptr);
    if (c <= 0) break;
    done += c;
  }
  return done * channels * 2;
}

void S_OggOpus_CodecCloseStream(snd_stream_t *stream) {
  if (!stream) return;
  op_free(static_cast<OggOpusFile *>(stream->ptr));
  S_CodecUtilClose(&stream);
}

void *S_OggOpus_CodecLoad(const char *filename, snd_info_t *info) {
  return S_OggFile_Load(&opus_codec, filename, info);
}

}  // namespace

snd_codec_t opus_codec = {"opus", S_OggOpus_CodecLoad, S_OggOpus_CodecOpenStream, S_OggOpus_CodecReadStream,
                          S_OggOpus_CodecCloseStream, nullptr};
