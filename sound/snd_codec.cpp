// The codec chain: files are loaded or opened by the codec of their extension, and a name whose
// codec fails (or whose extension has none) is tried with each codec's extension in turn.
#include "sound/snd_local.h"

namespace {

// Head of the codec list, whose order decides which extension is tried first when a name fails.
// Loading and stream opening share one search: the codec of the name's own extension, then the
// others with the extension replaced. An opened stream keeps its codec, so reading and closing go
// straight to it without a search. S_CodecInit has to run before any lookup can succeed.
snd_codec_t *codecs;

void S_CodecRegister(snd_codec_t *codec) {
  codec->next = nullptr;
  snd_codec_t **tail = &codecs;
  while (*tail) tail = &(*tail)->next;
  *tail = codec;
}

// Loads (info given) or opens (info null) filename; returns the buffer or the stream.
void *S_CodecGetSound(const char *filename, snd_info_t *info) {
  char localName[MAX_QPATH];
  char altName[MAX_QPATH];
  snd_codec_t *orgCodec = nullptr;
  bool orgNameFailed = false;

  X_strncpyz(localName, filename, sizeof(localName));
  const char *ext = COM_GetExtension(localName);
  if (*ext) {
    for (snd_codec_t *codec = codecs; codec; codec = codec->next) {
      if (!X_stricmp(ext, codec->ext)) {
        void *rtn = info ? codec->load(localName, info) : static_cast<void *>(codec->open(localName));
        if (rtn) return rtn;
        // Remembered so that the fallback loop does not try the failed codec again.
        orgCodec = codec;
        orgNameFailed = true;
        // The fallback for a.ogg is therefore a.wav. An extension without a codec is kept, so
        // a.xyz is tried as a.xyz.wav.
        COM_StripExtension(filename, localName, sizeof(localName));
        break;
      }
    }
  }

  for (snd_codec_t *codec = codecs; codec; codec = codec->next) {
    if (codec == orgCodec) continue;
    Com_sprintf(altName, sizeof(altName), "%s.%s", localName, codec->ext);
    void *rtn = info ? codec->load(altName, info) : static_cast<void *>(codec->open(altName));
    if (rtn) {
      if (orgNameFailed) Com_DPrintf("^3WARNING: %s not present, using %s instead\n", filename, altName);
      return rtn;
    }
  }

  Com_Printf("^3WARNING: Failed to %s sound %s!\n", info ? "load" : "open", filename);
  return nullptr;
}

}  // namespace

void S_CodecInit(void) {
  // The codec records are static and may be linked from an earlier start; appending one to a list
  // that still holds it could link it to itself.
  codecs = nullptr;
  S_CodecRegister(&wav_codec);
  S_CodecRegisterCompressed(S_CodecRegister);
}

void S_CodecShutdown(void) { codecs = nullptr; }

snd_codec_t *S_CodecList(void) { return codecs; }

void *S_CodecLoad(const char *filename, snd_info_t *info) {
  if (!filename || !info) return nullptr;
  return S_CodecGetSound(filename, info);
}

snd_stream_t *S_CodecOpenStream(const char *filename) {
  if (!filename) return nullptr;
  return static_cast<snd_stream_t *>(S_CodecGetSound(filename, nullptr));
}

// The stream must not be null, and the codec's close owns its release.
void S_CodecCloseStream(snd_stream_t *stream) { stream->codec->close(stream); }

int S_CodecReadStream(snd_stream_t *stream, int bytes, void *buffer) { return stream->codec->read(stream, bytes, buffer); }

snd_stream_t *S_CodecUtilOpen(const char *filename, snd_codec_t *codec) {
  fileHandle_t hnd = 0;
  const int length = FS_FOpenFileRead(filename, &hnd, true);
  // The handle, not the length, decides success, so an empty file that opens still yields a
  // stream.
  if (!hnd) {
    Com_DPrintf("Can't read sound file %s\n", filename);
    return nullptr;
  }
  snd_stream_t *stream = static_cast<snd_stream_t *>(Z_Malloc(sizeof(snd_stream_t)));
  stream->codec = codec;
  stream->file = hnd;
  stream->length = length;
  return stream;
}

void S_CodecUtilClose(snd_stream_t **stream) {
  // The handle is stored in the record, so the file is closed before the record is freed.
  FS_FCloseFile((*stream)->file);
  Z_Free(*stream);
  *stream = nullptr;
}
