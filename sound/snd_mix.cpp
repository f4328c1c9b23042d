// Mixing and output timing: the sample clock read from the device (or advanced by the video
// capture rate), the channel starts and ends of each update, painting raw streams, one-shot and
// loop channels into the 32-bit paint buffer and its transfer into the output ring.
#include <cmath>

#include "sound/snd_local.h"

// Paints sound ahead of the playing position and copies it into the device's output ring.
// S_Base_Update tops up the music, then S_Update_ reads the clock into s_soundtime, settles
// channel starts and ends and picks an end time for S_PaintChannels. That sums raw streams,
// one-shots and loops into paintbuffer block by block, and S_TransferPaintBuffer clips each block
// into dma.buffer. s_soundtime and s_paintedtime count frames on one clock. paintbuffer[0] stands
// for frame s_paintedtime, so S_PaintChannels advances that counter after the transfer, not
// before.
dma_t dma;
int s_soundtime;
int s_paintedtime;
samplePair_t paintbuffer[PAINTBUFFER_SIZE];
int snd_vol;

namespace {

// Device position at the last read. A smaller new one means the ring has wrapped, and s_buffers
// counts those wraps.
int s_oldsamplepos;
int s_buffers;
// Starting at -1 lets a first clock value of 0 count as new in S_Update_.
int s_lastSoundtime = -1;
int s_lastTime;

// Sums of many loud sources can pass the 32-bit range: they saturate instead of wrapping.
inline void Accumulate(int32_t *into, int64_t v) {
  v += *into;
  *into = static_cast<int32_t>(v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : v);
}

// A variable of seconds as a bounded number of frames.
float Frames(const cvar_t *seconds, float most) {
  const float v = seconds ? seconds->value * dma.speed : 0.0f;
  if (!(v >= 0.0f)) return 0.0f;  // negative or NaN
  return v > most ? most : v;
}

// Paint values carry 8 extra low bits, dropped here before clipping: 256 gives 1, while 9000000
// gives 35156 and clips to 32767.
inline int Clamp16(int v) {
  v >>= 8;
  if (v > 32767) return 32767;
  if (v < -32768) return -32768;
  return v;
}

// The chunk holding sample index *sampleOffset of the chain; the index becomes the offset in it.
const sndBuffer_t *WalkChain(const sndBuffer_t *chunk, int *sampleOffset) {
  const sndBuffer_t *first = chunk;
  // Chunks are linked, so the offset is walked down: SND_CHUNK_SIZE + 5 ends as 5 in the second
  // chunk. A chain that runs out starts over at its first chunk.
  while (*sampleOffset >= SND_CHUNK_SIZE) {
    chunk = chunk->next;
    *sampleOffset -= SND_CHUNK_SIZE;
    if (!chunk) chunk = first;
  }
  return chunk;
}

void PaintChannelFrom16(const channel_t *ch, const sfx_t *sc, int count, int sampleOffset, int bufferOffset) {
  if (sc->soundChannels < 1) return;
  const int stereo = sc->soundChannels == 2 ? 1 : 0;
  // With both factors at 255 this is 65025, and 65025 * -32768 = -2130739200 still fits the 32-bit
  // product below.
  const int leftvol = ch->leftvol * snd_vol;
  const int rightvol = ch->rightvol * snd_vol;
  samplePair_t *samp = &paintbuffer[bufferOffset];

  // Offsets arrive in frames but chunks hold interleaved samples, so a stereo offset doubles:
  // frame 100 is sample 200.
  int index = sampleOffset << stereo;
  const sndBuffer_t *chunk = WalkChain(sc->soundData, &index);

  if (!ch->doppler || ch->dopplerScale == 1.0f) {
    const int16_t *samples = chunk->sndChunk;
    for (int i = 0; i < count; i++) {
      const int left = samples[index];
      const int right = samples[index + stereo];
      index += 1 + stereo;
      Accumulate(&samp[i].left, (left * leftvol) >> 8);
      Accumulate(&samp[i].right, (right * rightvol) >> 8);
      // Testing for equality is enough while SND_CHUNK_SIZE is even: a stereo index starts even
      // and moves by 2, so it cannot step over the end.
      if (index == SND_CHUNK_SIZE) {
        chunk = chunk->next ? chunk->next : sc->soundData;
        samples = chunk->sndChunk;
        index = 0;
      }
    }
    return;
  }

  // Doppler: each output frame averages the source frames it skips. Positions count frames, so
  // stereo pairs stay aligned and change chunks together.
  const int framesPerChunk = SND_CHUNK_SIZE >> stereo;
  float ooff = static_cast<float>(index >> stereo);
  const int16_t *samples = chunk->sndChunk;
  for (int i = 0; i < count; i++) {
    const int aoff = static_cast<int>(ooff);
    ooff += ch->dopplerScale;
    // Output frame i covers source frames aoff up to, but not including, boff. At a scale of 1.5
    // from 0, the first covers frame 0 and the second frames 1 and 2.
    const int boff = static_cast<int>(ooff);
    float fleft = 0, fright = 0;
    for (int j = aoff; j < boff; j++) {
      if (j == framesPerChunk) {
        chunk = chunk->next ? chunk->next : sc->soundData;
        samples = chunk->sndChunk;
        // The position is rebased to the new chunk, but j and boff still count from the old one,
        // hence the modulo below.
        ooff -= framesPerChunk;
      }
      const int k = (j % framesPerChunk) << stereo;
      fleft += samples[k];
      fright += samples[k + stereo];
    }
    // The 256 does the work of the >> 8 in the plain path, so both paths add values of the same
    // scale.
    const float fdiv = 256.0f * static_cast<float>(boff - aoff);
    Accumulate(&samp[i].left, static_cast<int64_t>(fleft * leftvol / fdiv));
    Accumulate(&samp[i].right, static_cast<int64_t>(fright * rightvol / fdiv));
  }
}

// Copies in runs that stop at the ring's end. With 16384 ring frames, painting 16000 to 17000
// writes 384 frames at 16000, then 616 at 0. The mask needs a power-of-two ring.
void TransferStereo16(int endtime) {
  int ls_paintedtime = s_paintedtime;
  int16_t *ring = reinterpret_cast<int16_t *>(dma.buffer);
  const int ringFrames = dma.samples >> 1;
  while (ls_paintedtime < endtime) {
    const int lpos = ls_paintedtime & (ringFrames - 1);
    int count = ringFrames - lpos;
    if (ls_paintedtime + count > endtime) count = endtime - ls_paintedtime;
    const samplePair_t *src = &paintbuffer[ls_paintedtime - s_paintedtime];
    int16_t *out = ring + lpos * 2;
    for (int i = 0; i < count; i++) {
      out[i * 2] = static_cast<int16_t>(Clamp16(src[i].left));
      out[i * 2 + 1] = static_cast<int16_t>(Clamp16(src[i].right));
    }
    // Four bytes a frame: two 16-bit samples. A run split by the ring's end reaches the video
    // writer as two calls.
    if (s_hooks.videoRecording()) s_hooks.writeAVIAudioFrame(reinterpret_cast<const byte *>(out), count * 4);
    ls_paintedtime += count;
  }
}

}  // namespace

// Zeroing s_lastTime makes the next update see a long elapsed time, so s_mixahead rather than that
// time tends to limit how far it paints.
void S_ResetMixClock(void) {
  s_oldsamplepos = 0;
  s_buffers = 0;
  s_lastSoundtime = -1;
  s_lastTime = 0;
}

// Expects s_paintedtime to be still at the start of the block, since both the block's length and
// its place in the ring come from it.
void S_TransferPaintBuffer(int endtime) {
  if (!dma.buffer) return;
  if (s_testsound && s_testsound->integer) {
    for (int i = 0; i < endtime - s_paintedtime; i++) {
      // The test tone replaces the whole mix. The factor 256 cancels the shift in Clamp16, leaving
      // a peak near 20000.
      const int v = static_cast<int>(sin((s_paintedtime + i) * 0.1) * 20000 * 256);
      paintbuffer[i].left = paintbuffer[i].right = v;
    }
  }

  if (dma.samplebits == 16 && dma.channels == 2) {
    TransferStereo16(endtime);
    return;
  }

  const int count = (endtime - s_paintedtime) * dma.channels;
  const int outMask = dma.samples - 1;
  int outIdx = s_paintedtime * dma.channels & outMask;
  const int step = 3 - dma.channels;  // mono takes only the left values
  const int32_t *p = &paintbuffer[0].left;
  if (dma.samplebits == 16) {
    int16_t *out = reinterpret_cast<int16_t *>(dma.buffer);
    for (int i = 0; i < count; i++, p += step) {
      out[outIdx] = static_cast<int16_t>(Clamp16(*p));
      outIdx = (outIdx + 1) & outMask;
    }
  } else {
    byte *out = dma.buffer;
    for (int i = 0; i < count; i++, p += step) {
      // 8-bit output is unsigned around 128: 32767 becomes 255, 0 becomes 128 and -32768 becomes
      // 0.
      out[outIdx] = static_cast<byte>((Clamp16(*p) >> 8) + 128);
      outIdx = (outIdx + 1) & outMask;
    }
  }
}

void S_PaintChannels(int endtime) {
  // The volume products stay within 32 bits only for volumes of 0..1.
  const float volume = s_volume ? Com_Clamp(0.0f, 1.0f, s_volume->value) : 0.0f;
  snd_vol = (s_muted && s_muted->integer) ? 0 : static_cast<int>(volume * 255);

  while (s_paintedtime < endtime) {
    int end = endtime;
    if (endtime - s_paintedtime > PAINTBUFFER_SIZE) end = s_paintedtime + PAINTBUFFER_SIZE;

    memset(paintbuffer, 0, static_cast<size_t>(end - s_paintedtime) * sizeof(samplePair_t));

    for (int stream = 0; stream < MAX_RAW_STREAMS; stream++) {
      if (s_rawend[stream] < s_paintedtime) continue;
      // Raw streams are stored by absolute frame number, so painting stops at the stream's write
      // end and the rest of the block gets nothing from it.
      const int stop = end < s_rawend[stream] ? end : s_rawend[stream];
      const samplePair_t *raw = s_rawsamples[stream];
      for (int t = s_paintedtime; t < stop; t++) {
        const samplePair_t &v = raw[t & (MAX_RAW_SAMPLES - 1)];
        Accumulate(&paintbuffer[t - s_paintedtime].left, v.left);
        Accumulate(&paintbuffer[t - s_paintedtime].right, v.right);
      }
    }

    for (int i = 0; i < MAX_CHANNELS; i++) {
      const channel_t *ch = &s_channels[i];
      if (!ch->thesfx || (ch->leftvol < 1 && ch->rightvol < 1)) continue;
      const sfx_t *sc = ch->thesfx;
      if (!sc->soundData || sc->soundLength == 0) continue;
      const int sampleOffset = s_paintedtime - ch->startSample;
      int count = end - s_paintedtime;
      if (sampleOffset + count > sc->soundLength) count = sc->soundLength - sampleOffset;
      // A negative offset means the channel starts after this block's first frame. It is left out
      // of the whole block, not mixed from partway in.
      if (count > 0 && sampleOffset >= 0) PaintChannelFrom16(ch, sc, count, sampleOffset, 0);
    }

    for (int i = 0; i < numLoopChannels; i++) {
      const channel_t *ch = &loop_channels[i];
      if (!ch->thesfx || (!ch->leftvol && !ch->rightvol)) continue;
      const sfx_t *sc = ch->thesfx;
      if (!sc->soundData || sc->soundLength == 0) continue;
      int ltime = s_paintedtime;
      do {
        // The loop position follows the clock, not a start time, so channels looping the same
        // sound stay in phase. For a length of 1000, painting 2900 to 3200 takes 100 frames from
        // 900, then 200 from 0.
        const int sampleOffset = ltime % sc->soundLength;
        int count = end - ltime;
        if (sampleOffset + count > sc->soundLength) count = sc->soundLength - sampleOffset;
        if (count > 0) {
          PaintChannelFrom16(ch, sc, count, sampleOffset, ltime - s_paintedtime);
          ltime += count;
        }
      } while (ltime < end);
    }

    S_TransferPaintBuffer(end);
    s_paintedtime = end;
  }
}

void S_GetSoundtime(void) {
  if (s_hooks.videoRecording()) {
    float fps = s_hooks.aviFrameRate();
    if (fps > 1000.0f) fps = 1000.0f;
    if (!(fps >= 1.0f)) fps = 1.0f;  // a rate below one frame a second (or none) is taken as one
    float *remainder = s_hooks.videoSoundRemainder();
    float frameDuration = dma.speed / fps;
    if (frameDuration < 1.0f) frameDuration = 1.0f;
    frameDuration += *remainder;
    // Despite its name, msec holds sample frames. At 22050 Hz and 60 fps a step is 367.5: 367
    // frames now, and the kept half makes the next step 368.
    const int msec = static_cast<int>(frameDuration);
    s_soundtime += msec;
    *remainder = frameDuration - msec;
    return;
  }

  const int fullsamples = dma.samples / dma.channels;
  const int samplepos = SNDDMA_GetDMAPos();
  // One wrap is counted per call, so the clock must be read at least once per trip round the ring.
  if (samplepos < s_oldsamplepos) {
    s_buffers++;
    if (s_paintedtime > 0x40000000) {
      // Time to wrap the counters: start again from one ring in.
      s_buffers = 0;
      s_paintedtime = fullsamples;
      S_Base_StopAllSounds();
    }
  }
  s_oldsamplepos = samplepos;
  // The position counts single samples. With 16384 samples in stereo a ring is 8192 frames, so 3
  // wraps and position 1000 give 24576 + 500 = 25076.
  s_soundtime = s_buffers * fullsamples + samplepos / dma.channels;

  // Small submission chunks start painting s_mixPreStep seconds past the clock; larger ones start
  // one full chunk past it.
  if (dma.submission_chunk < 256) {
    s_paintedtime = s_soundtime + static_cast<int>(Frames(s_mixPreStep, static_cast<float>(fullsamples)));
  } else {
    s_paintedtime = s_soundtime + dma.submission_chunk;
  }
}

void S_Update_(void) {
  if (!s_soundStarted || s_soundMuted) return;
  const int thisTime = S_Milliseconds();

  S_GetSoundtime();
  if (s_soundtime == s_lastSoundtime) return;
  s_lastSoundtime = s_soundtime;

  for (int i = 0; i < MAX_CHANNELS; i++) {
    channel_t *ch = &s_channels[i];
    if (!ch->thesfx) continue;
    // Resolved after the clock is read, so an immediate sound begins at the first frame about to
    // be painted.
    if (ch->startSample == START_SAMPLE_IMMEDIATE) ch->startSample = s_paintedtime;
    if (static_cast<int64_t>(ch->startSample) + ch->thesfx->soundLength <= s_paintedtime) {
      S_ChannelFree(ch);
    }
  }

  float sane = static_cast<float>(static_cast<int64_t>(thisTime) - s_lastTime);
  // Very short gaps count as 11 ms. The factor 0.01 below allows ten times the elapsed time: 11 ms
  // at 22050 Hz is about 2425 frames, or 110 ms.
  if (sane < 11) sane = 11;
  const unsigned ringFrames = static_cast<unsigned>(dma.samples >> (dma.channels - 1));
  float ma = Frames(s_mixahead, static_cast<float>(ringFrames));
  const float op = s_mixPreStep->value + sane * dma.speed * 0.01f;
  if (op < ma) ma = op;
  if (!(ma >= 0.0f)) ma = 0.0f;

  unsigned endtime = static_cast<unsigned>(s_soundtime + ma);
  const unsigned chunk = static_cast<unsigned>(dma.submission_chunk);
  // Rounds up to whole submission chunks, which must be a power of two: with 512, 1000 becomes
  // 1024.
  endtime = (endtime + chunk - 1) & ~(chunk - 1);
  // Checked after the rounding, which could push the end past one ring and overwrite frames not
  // yet played.
  if (endtime - static_cast<unsigned>(s_soundtime) > ringFrames) endtime = static_cast<unsigned>(s_soundtime) + ringFrames;

  // The transfer into dma.buffer happens inside S_PaintChannels, so these two calls must enclose
  // it.
  SNDDMA_BeginPainting();
  S_PaintChannels(static_cast<int>(endtime));
  SNDDMA_Submit();
  s_lastTime = thisTime;
}

void S_Base_Update(void) {
  if (!s_soundStarted || s_soundMuted) return;
  if (s_show && s_show->integer == 2) {
    int total = 0;
    for (int i = 0; i < MAX_CHANNELS; i++) {
      const channel_t *ch = &s_channels[i];
      if (ch->thesfx && (ch->leftvol || ch->rightvol)) {
        Com_Printf("%d %d %s\n", ch->leftvol, ch->rightvol, ch->thesfx->soundName);
        total++;
      }
    }
    Com_Printf("----(%i)---- painted: %i\n", total, s_paintedtime);
  }
  // Music goes first so that its new samples are in stream 0 when S_Update_ paints.
  S_UpdateBackgroundTrack();
  S_Update_();
}
