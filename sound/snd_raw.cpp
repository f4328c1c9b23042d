// Raw sample streams (cinematic audio, voice chat, music) and the background music that is read
// a little ahead of playback into stream 0: an intro file followed by a looping file.
#include "sound/snd_local.h"

// Queues raw audio for the mixer in one ring per stream, indexed by absolute frame number.
// S_Base_RawSamples checks the input, resamples it to the device rate, applies volume and advances
// s_rawend. S_UpdateBackgroundTrack reads the open music file in blocks and feeds them to stream 0
// through that same function until the ring is full, opening the loop file when a file ends. The
// mixer plays each stream up to its s_rawend.
samplePair_t s_rawsamples[MAX_RAW_STREAMS][MAX_RAW_SAMPLES];
// One past the last frame written to each stream, on the same clock as s_soundtime. The ring slot
// is this value masked by MAX_RAW_SAMPLES - 1.
int s_rawend[MAX_RAW_STREAMS];
snd_stream_t *s_backgroundStream;
char s_backgroundLoop[MAX_QPATH];

namespace {

// In bytes: 7500 frames of 16-bit stereo.
constexpr int kMusicBlock = 30000;
byte musicBuffer[kMusicBlock];

int SampleAt(const byte *data, int width, int64_t index) {
  if (width == 2) {
    int16_t s;
    memcpy(&s, data + index * 2, 2);
    return s;
  }
  // Unsigned 8-bit samples are centred and widened to the 16-bit range: 0 gives -32768, 128 gives
  // 0 and 255 gives 32512.
  return (static_cast<int>(data[index]) - 128) * 256;
}

void OpenMusic(const char *name) {
  s_backgroundStream = S_CodecOpenStream(name);
  if (!s_backgroundStream) {
    Com_Printf("^3WARNING: couldn't open music file %s\n", name);
    return;
  }
  // Other formats only draw a warning, because S_Base_RawSamples converts rate and channels
  // anyway.
  if (s_backgroundStream->info.channels != 2 || s_backgroundStream->info.rate != 22050) {
    Com_Printf("^3WARNING: music file %s is not 22k stereo\n", name);
  }
}

}  // namespace

void S_Base_RawSamples(int stream, int samples, int rate, int width, int channels, const byte *data, float volume,
                       int entityNum) {
  if (!s_soundStarted || s_soundMuted) return;
  if (stream < 0 || stream >= MAX_RAW_STREAMS) return;
  // Callers outside the engine pass these: what the ring cannot take is dropped.
  if (samples <= 0 || rate <= 0 || (width != 1 && width != 2) || (channels != 1 && channels != 2) || !data ||
      dma.speed <= 0) {
    return;
  }
  if (!(volume <= 1.0f)) volume = volume > 1.0f ? 1.0f : 0.0f;  // NaN plays nothing
  if (volume < 0.0f) volume = 0.0f;

  int leftvol, rightvol;
  if (s_muted && s_muted->integer) {
    leftvol = rightvol = 0;
  } else {
    // 256 is full volume: it gives samples the 8 extra low bits that the mixer's Clamp16 removes.
    // An entityNum outside the table, such as the -1 used for music, skips positioning and keeps
    // both sides full.
    int left = 256, right = 256;
    if (entityNum >= 0 && entityNum < MAX_GENTITIES_SOUND) {
      S_SpatializeOrigin(loopSounds[entityNum].origin, 256, &left, &right);
    }
    const float master = volume * (s_volume ? Com_Clamp(0.0f, 1.0f, s_volume->value) : 0.0f);
    leftvol = static_cast<int>(master * left);
    rightvol = static_cast<int>(master * right);
  }

  int &rawend = s_rawend[stream];
  samplePair_t *ring = s_rawsamples[stream];
  // A stream that ran dry resumes at the current time; otherwise its new samples would land in
  // frames already played.
  if (rawend < s_soundtime) {
    Com_DPrintf("S_Base_RawSamples: resetting minimum: %i < %i\n", rawend, s_soundtime);
    rawend = s_soundtime;
  }

  // Source frames per output pair. For 11025 Hz on a 22050 Hz device it is 0.5, so 100 frames
  // become 200 pairs and pair 199 reads frame 99.
  const float scale = static_cast<float>(rate) / static_cast<float>(dma.speed);
  // Output pairs: every i whose source frame trunc(i * scale) is below the frame count.
  int64_t outputs = static_cast<int64_t>(static_cast<double>(samples) / scale);
  // Above 2^24 a float cannot hold every integer, so i * scale would no longer step evenly.
  if (outputs >= (1 << 24)) {
    Com_DPrintf("S_Base_RawSamples: %i frames at %i Hz are too many\n", samples, rate);
    return;
  }
  {  // exact in float: settle on the first i that reaches the count
    while (outputs > 0 && static_cast<int64_t>(static_cast<float>(outputs - 1) * scale) >= samples) outputs--;
    while (static_cast<int64_t>(static_cast<float>(outputs) * scale) < samples) outputs++;
  }
  // Pairs beyond one ring would only overwrite what this call wrote: skip them, keep the end.
  int64_t first = 0;
  if (outputs > MAX_RAW_SAMPLES) {
    first = outputs - MAX_RAW_SAMPLES;
    // The end still moves over the skipped pairs, so the kept ones land at the times they would
    // have had.
    rawend = static_cast<int>(static_cast<int64_t>(rawend) + first);
  }
  for (int64_t i = first; i < outputs; i++) {
    int64_t src = static_cast<int64_t>(static_cast<float>(i) * scale);
    if (scale == 1.0f) src = i;
    if (src >= samples) break;
    samplePair_t *dst = &ring[rawend & (MAX_RAW_SAMPLES - 1)];
    if (channels == 2) {
      dst->left = SampleAt(data, width, src * 2) * leftvol;
      dst->right = SampleAt(data, width, src * 2 + 1) * rightvol;
    } else {
      const int s = SampleAt(data, width, src);
      dst->left = s * leftvol;
      dst->right = s * rightvol;
    }
    rawend++;
  }

  // This only reports: by now the new pairs have replaced ones at or after s_soundtime.
  if (rawend > s_soundtime + MAX_RAW_SAMPLES) {
    Com_DPrintf("S_Base_RawSamples: overflowed %i > %i\n", rawend, s_soundtime);
  }
}

void S_Base_StopBackgroundTrack(void) {
  if (!s_backgroundStream) return;
  S_CodecCloseStream(s_backgroundStream);
  s_backgroundStream = nullptr;
  // Puts the stream's end behind the paint time, so the mixer skips whatever is still queued.
  s_rawend[0] = 0;
}

void S_Base_StartBackgroundTrack(const char *intro, const char *loop) {
  if (!intro) intro = "";
  // Without a loop file the intro repeats.
  if (!loop || !loop[0]) loop = intro;
  Com_DPrintf("S_StartBackgroundTrack( %s, %s )\n", intro, loop);
  if (!intro[0]) {
    S_Base_StopBackgroundTrack();
    return;
  }
  X_strncpyz(s_backgroundLoop, loop, sizeof(s_backgroundLoop));
  // Music already queued in stream 0 plays out.
  if (s_backgroundStream) {
    S_CodecCloseStream(s_backgroundStream);
    s_backgroundStream = nullptr;
  }
  OpenMusic(intro);
}

void S_UpdateBackgroundTrack(void) {
  if (!s_backgroundStream) return;
  // At zero volume the file is not read, so the music holds its place and goes on from there
  // later.
  if (!s_musicVolume || s_musicVolume->value <= 0) return;

  if (s_rawend[0] < s_soundtime) s_rawend[0] = s_soundtime;

  while (s_rawend[0] < s_soundtime + MAX_RAW_SAMPLES) {
    // Bound again on each pass, since the loop branch below can replace the stream.
    const snd_info_t &info = s_backgroundStream->info;
    const int frameBytes = info.width * info.channels;
    const int64_t room = MAX_RAW_SAMPLES - (static_cast<int64_t>(s_rawend[0]) - s_soundtime);
    // Free ring space converted to file frames: room for 1000 at 22050 Hz takes 2000 frames of a
    // 44100 Hz file. It reaches 0 when less than one file frame fits, which ends the filling.
    int64_t fileSamples = static_cast<int64_t>(info.rate) * room / dma.speed;
    if (fileSamples <= 0 || frameBytes <= 0) return;
    int64_t bytes = fileSamples * frameBytes;
    if (bytes > kMusicBlock) {
      bytes = kMusicBlock;
      // Cut to whole frames so that the next read starts on a left sample.
      fileSamples = kMusicBlock / frameBytes;
      bytes = fileSamples * frameBytes;
    }
    const int r = S_CodecReadStream(s_backgroundStream, static_cast<int>(bytes), musicBuffer);
    // A short read still plays its whole frames; the loop file starts once a read yields none.
    if (r < bytes) fileSamples = (r > 0 ? r : 0) / frameBytes;

    if (r > 0 && fileSamples > 0) {
      S_Base_RawSamples(0, static_cast<int>(fileSamples), info.rate, info.width, info.channels, musicBuffer,
                        s_musicVolume->value, -1);
    } else if (s_backgroundLoop[0]) {
      // The file has ended: start the loop file again.
      S_CodecCloseStream(s_backgroundStream);
      s_backgroundStream = nullptr;
      OpenMusic(s_backgroundLoop);
      if (!s_backgroundStream) return;
    } else {
      S_Base_StopBackgroundTrack();
      return;
    }
  }
}
