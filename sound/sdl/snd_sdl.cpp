// The audio device through SDL: the output ring that the mixer paints and SDL's audio thread
// copies from in its callback, the lock between the two and the device's read position.
#include <SDL.h>

#include <cstdlib>

#include "sound/snd_local.h"

// Opens an SDL audio device and runs a ring buffer between the mixer and SDL's audio thread.
// SNDDMA_Init settles the format and the ring size, fills in dma and only then starts the
// callback, which copies from the ring and moves dmapos on. The mixer paints between
// SNDDMA_BeginPainting and SNDDMA_Submit, which hold SDL's audio lock and so keep the callback
// out. dmapos counts single samples, not bytes or stereo frames, and is atomic because it is read
// without that lock.
std::atomic<int> dmapos;

namespace {

int dmasize;  // ring bytes
bool snd_inited;

cvar_t *s_sdlBits;
cvar_t *s_sdlSpeed;
cvar_t *s_sdlChannels;
cvar_t *s_sdlDevSamps;
cvar_t *s_sdlMixSamps;

constexpr int kMaxRate = 192000;
constexpr int kMaxDeviceFrames = 16384;
// Must stay a power of two: the ring size is rounded up after this cap is applied, and would
// otherwise pass it.
constexpr int kMaxRingSamples = 1 << 22;  // 8 MB of 16-bit samples

#if HOST_BIG_ENDIAN
constexpr SDL_AudioFormat kHostS16 = AUDIO_S16MSB;
#else
constexpr SDL_AudioFormat kHostS16 = AUDIO_S16LSB;
#endif

}  // namespace

void SNDDMA_AudioCallback(void *, byte *stream, int len) {
  const int bytesPerSample = dma.samplebits / 8;
  if (!snd_inited || !dma.buffer || bytesPerSample <= 0 || dmasize <= 0) {
    memset(stream, 0, static_cast<size_t>(len));
    return;
  }
  int pos = dmapos.load(std::memory_order_relaxed) * bytesPerSample;
  if (pos >= dmasize) pos = 0;

  // With a 32768-byte ring of 16-bit samples, pos 32000 and len 2048, 768 bytes come from the end
  // and 1280 from the start, and the new position is sample 640.
  int tobufend = dmasize - pos;
  int len1 = len < tobufend ? len : tobufend;
  memcpy(stream, dma.buffer + pos, static_cast<size_t>(len1));
  int newpos;
  if (len1 >= len) {
    newpos = (pos + len1) / bytesPerSample;
  } else {
    // Wraps, possibly more than once when the device asks for more than one ring.
    int done = len1;
    int at = 0;
    while (done < len) {
      const int part = len - done < dmasize ? len - done : dmasize;
      memcpy(stream + done, dma.buffer, static_cast<size_t>(part));
      done += part;
      // Each pass starts at the ring's beginning, so the length of the last one is also the place
      // where reading stopped.
      at = part;
    }
    newpos = at / bytesPerSample;
  }
  // A copy that ends exactly at the ring's end stores 0, which keeps dmapos below dma.samples.
  if (newpos * bytesPerSample >= dmasize) newpos = 0;
  dmapos.store(newpos, std::memory_order_relaxed);
}

namespace {

const char *FormatName(SDL_AudioFormat format) {
  switch (format) {
    case AUDIO_U8: return "AUDIO_U8";
    case AUDIO_S8: return "AUDIO_S8";
    case AUDIO_U16LSB: return "AUDIO_U16LSB";
    case AUDIO_S16LSB: return "AUDIO_S16LSB";
    case AUDIO_U16MSB: return "AUDIO_U16MSB";
    case AUDIO_S16MSB: return "AUDIO_S16MSB";
    // 32-bit integer and float formats end up here, and PrintSpec shows them as unknown.
    default: return nullptr;
  }
}

void PrintSpec(const SDL_AudioSpec *spec) {
  Com_Printf("%s:\n", "SDL_AudioSpec");
  const char *name = FormatName(spec->format);
  if (name) {
    Com_Printf("  Format:   %s\n", name);
  } else {
    Com_Printf("  Format:   ^1UNKNOWN\n");
  }
  Com_Printf("  Freq:     %d\n", spec->freq);
  Com_Printf("  Samples:  %d\n", spec->samples);
  Com_Printf("  Channels: %d\n", spec->channels);
}

// The smallest power of two not below v: 10240 gives 16384, and 16384 stays as it is.
int NextPowerOfTwo(int64_t v) {
  int64_t p = 1;
  while (p < v) p <<= 1;
  return static_cast<int>(p);
}

void CloseDevice(void) {
  SDL_PauseAudio(1);
  // No callback runs once this returns, so the ring may be freed only after it.
  SDL_CloseAudio();
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

}  // namespace

bool SNDDMA_Init(void) {
  if (snd_inited) return true;
  // Looked up at every start: records kept from before a restart of the variable table may
  // hold other variables by now.
  s_sdlBits = Cvar_Get("s_sdlBits", "16", CVAR_ARCHIVE);
  s_sdlSpeed = Cvar_Get("s_sdlSpeed", "0", CVAR_ARCHIVE);
  s_sdlChannels = Cvar_Get("s_sdlChannels", "2", CVAR_ARCHIVE);
  s_sdlDevSamps = Cvar_Get("s_sdlDevSamps", "0", CVAR_ARCHIVE);
  s_sdlMixSamps = Cvar_Get("s_sdlMixSamps", "0", CVAR_ARCHIVE);

  Com_Printf("SDL_Init( SDL_INIT_AUDIO )... ");
  if (!SDL_WasInit(SDL_INIT_AUDIO) && SDL_Init(SDL_INIT_AUDIO) != 0) {
    Com_Printf("FAILED (%s)\n", SDL_GetError());
    return false;
  }
  Com_Printf("OK\n");
  const char *driver = SDL_GetCurrentAudioDriver();
  Com_Printf("SDL audio driver is \"%s\".\n", driver ? driver : "");

  SDL_AudioSpec desired, obtained;
  memset(&desired, 0, sizeof(desired));
  memset(&obtained, 0, sizeof(obtained));

  desired.format = s_sdlBits->integer == 8 ? AUDIO_U8 : kHostS16;
  int rate = s_sdlSpeed->integer;
  if (rate <= 0) rate = 22050;
  if (rate > kMaxRate) rate = kMaxRate;
  desired.freq = rate;

  int devSamps = s_sdlDevSamps->integer;
  // Up to 44100 Hz the steps keep a device buffer near 23 ms at the common rates, such as 512
  // frames at 22050 Hz; 2048 frames at 48000 Hz last about 43 ms.
  if (devSamps <= 0) {
    if (rate <= 11025) {
      devSamps = 256;
    } else if (rate <= 22050) {
      devSamps = 512;
    } else if (rate <= 44100) {
      devSamps = 1024;
    } else {
      devSamps = 2048;
    }
  }
  // The cap also keeps the value within the 16 bits of desired.samples.
  if (devSamps > kMaxDeviceFrames) devSamps = kMaxDeviceFrames;
  desired.samples = static_cast<Uint16>(devSamps);
  // The mixer writes mono or stereo only.
  int channels = s_sdlChannels->integer;
  if (channels < 1) channels = 1;
  if (channels > 2) channels = 2;
  desired.channels = static_cast<Uint8>(channels);
  desired.callback = SNDDMA_AudioCallback;

  // Passing obtained lets SDL settle on another format than the one asked for, so everything below
  // goes by obtained. The device opens paused, which leaves time to build the ring before the
  // callback runs.
  if (SDL_OpenAudio(&desired, &obtained) < 0) {
    Com_Printf("SDL_OpenAudio() failed: %s\n", SDL_GetError());
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  PrintSpec(&obtained);

  // What the mixer can paint: unsigned 8-bit or signed 16-bit in host order, 1 or 2 channels.
  if ((obtained.format != AUDIO_U8 && obtained.format != kHostS16) || obtained.channels < 1 ||
      obtained.channels > 2 || obtained.freq <= 0 || obtained.samples == 0) {
    Com_Printf("SDL audio device format not usable by the mixer\n");
    CloseDevice();
    return false;
  }

  int64_t tmp = s_sdlMixSamps->integer;
  // obtained.samples counts frames, hence the channel factor: 512 stereo frames give 10240
  // samples, rounded up below to 16384, about 0.37 s at 22050 Hz.
  if (tmp <= 0) tmp = static_cast<int64_t>(obtained.samples) * obtained.channels * 10;
  // At least two device buffers, so the mixer can stay ahead of the callback.
  const int64_t least = 2LL * obtained.samples * obtained.channels;
  if (tmp < least) tmp = least;
  if (tmp > kMaxRingSamples) tmp = kMaxRingSamples;
  tmp = NextPowerOfTwo(tmp);

  dmapos.store(0);
  // The low byte of an SDL format is its sample size in bits, here 8 or 16.
  dma.samplebits = obtained.format & 0xFF;
  dma.channels = obtained.channels;
  dma.samples = static_cast<int>(tmp);
  dma.submission_chunk = 1;
  dma.speed = obtained.freq;
  dmasize = dma.samples * (dma.samplebits / 8);
  dma.buffer = static_cast<byte *>(calloc(1, static_cast<size_t>(dmasize)));
  if (!dma.buffer) {
    Com_Printf("Unable to allocate dma buffer\n");
    CloseDevice();
    // With the buffer pointer cleared, a later SNDDMA_Shutdown returns at once and does not close
    // the device again.
    dma = dma_t{};
    dmasize = 0;
    return false;
  }

  Com_Printf("Starting SDL audio callback...\n");
  snd_inited = true;  // before unpausing: the callback reads it
  SDL_PauseAudio(0);
  Com_Printf("SDL audio initialized.\n");
  return true;
}

int SNDDMA_GetDMAPos(void) { return dmapos.load(std::memory_order_relaxed); }

void SNDDMA_Shutdown(void) {
  if (!snd_inited && !dma.buffer) return;
  Com_Printf("Closing SDL audio device...\n");
  // Comes before the free below, since the callback copies from dma.buffer while the device is
  // open.
  CloseDevice();
  snd_inited = false;
  free(dma.buffer);
  dma = dma_t{};
  dmapos.store(0);
  dmasize = 0;
  Com_Printf("SDL audio device shut down.\n");
}

// Must be paired with SNDDMA_Submit, with no init or shutdown in between: each tests snd_inited
// for itself, and a change would leave the lock unbalanced. Long painting holds up the audio
// thread.
void SNDDMA_BeginPainting(void) {
  if (snd_inited) SDL_LockAudio();
}

void SNDDMA_Submit(void) {
  if (snd_inited) SDL_UnlockAudio();
}
