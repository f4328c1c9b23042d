// Sound speed: mixing 96 one-shot channels at 44100 Hz stereo (real-time factor: seconds of
// audio mixed per second), and raw-stream resampling from 44100 to 22050 Hz against SDL's own
// audio stream conversion of the same data.
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <vector>

#include "core/common.h"
#include "sound/snd_local.h"
#include "tests/fixtures/console.h"

namespace {

// Drives the mixer and the raw-stream resampler directly, with plain memory standing in for the
// device. InitCore and BuildSounds do their work once, while Ring rewrites the shared dma
// description for the rate wanted, so the two engine benchmarks call it before their loops. The
// SDL benchmark uses none of that state.
constexpr int kSounds = 8;
constexpr int kSoundFrames = 88200;  // two seconds at 44100 Hz
constexpr int kPass = 4096;

void InitCore() {
  static bool done;
  if (done) return;
  done = true;
  fixtures::StartCore();
  s_volume = Cvar_Get("s_volume", "0.8", 0);
  s_muted = Cvar_Get("s_muted", "0", 0);
}

// A memory ring described as the device (no audio thread).
std::vector<int16_t> &Ring(int speed) {
  // Static storage keeps the pointer in dma valid after the return. The 65536 samples count both
  // channels, so the ring holds 32768 stereo frames.
  static std::vector<int16_t> ring(65536);
  dma = {2, 65536, 1, 16, speed, reinterpret_cast<byte *>(ring.data())};
  return ring;
}

void BuildSounds() {
  static bool built;
  if (built) return;
  built = true;
  SND_setup();
  s_numSfx = kSounds;
  for (int s = 0; s < kSounds; s++) {
    sfx_t *sfx = &s_knownSfx[s];
    sndBuffer_t *last = nullptr;
    for (int i = 0; i < kSoundFrames; i++) {
      if (i % SND_CHUNK_SIZE == 0) {
        sndBuffer_t *c = SND_malloc();
        if (last) {
          last->next = c;
        } else {
          sfx->soundData = c;
        }
        last = c;
      }
      // A sawtooth that climbs s + 3 per sample and wraps at 2000: sound 7 repeats every 200
      // samples, about 220 Hz. Scaled values run from -20000 to 19980, which fits int16_t.
      last->sndChunk[i % SND_CHUNK_SIZE] = static_cast<int16_t>(((i * (s + 3)) % 2000 - 1000) * 20);
    }
    sfx->soundLength = kSoundFrames;
    sfx->soundChannels = 1;
  }
}

void BM_Mix96Channels(benchmark::State &state) {
  InitCore();
  Ring(44100);
  BuildSounds();
  for (int i = 0; i < MAX_CHANNELS; i++) {
    channel_t *ch = &s_channels[i];
    *ch = channel_t{};
    ch->thesfx = &s_knownSfx[i % kSounds];
    // The two volumes sum to 160 while the balance shifts by channel: channel 0 gets 40 and 120,
    // channel 79 gets 119 and 41.
    ch->leftvol = 40 + i % 80;
    ch->rightvol = 120 - i % 80;
    ch->master_vol = 127;
    ch->startSample = 0;
  }
  numLoopChannels = 0;
  memset(s_rawend, 0, sizeof(s_rawend));
  int t = 0;
  int64_t frames = 0;
  for (auto _ : state) {
    // Keeps every pass inside the sounds: 21 passes reach frame 86016, and the next would end at
    // 90112, past 88200, so painting restarts at 0.
    if (t + kPass > kSoundFrames) t = 0;
    s_paintedtime = t;
    S_PaintChannels(t + kPass);
    t += kPass;
    frames += kPass;
  }
  state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(frames) / 44100.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Mix96Channels);

std::vector<int16_t> Source(int frames) {
  std::vector<int16_t> src(static_cast<size_t>(frames) * 2);
  for (size_t i = 0; i < src.size(); i++) src[i] = static_cast<int16_t>((i * 37) % 30000 - 15000);
  return src;
}

// 8192 frames of 44100 Hz stereo into a 22050 Hz stream per iteration.
void BM_ResampleRawStream(benchmark::State &state) {
  InitCore();
  Ring(22050);
  const std::vector<int16_t> src = Source(8192);
  s_soundStarted = 1;
  s_soundMuted = 0;
  for (auto _ : state) {
    // Moves the play position up to the stream's end, so no backlog builds up from one iteration
    // to the next.
    s_soundtime = s_rawend[1];
    S_Base_RawSamples(1, 8192, 44100, 2, 2, reinterpret_cast<const byte *>(src.data()), 1.0f, -1);
    benchmark::DoNotOptimize(s_rawsamples[1][0]);
  }
  s_soundStarted = 0;
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(src.size()) * 2);
}
BENCHMARK(BM_ResampleRawStream);

void BM_ResampleSDLAudioStream(benchmark::State &state) {
  const std::vector<int16_t> src = Source(8192);
  SDL_AudioStream *stream = SDL_NewAudioStream(AUDIO_S16SYS, 2, 44100, AUDIO_S16SYS, 2, 22050);
  // As large as the source, although halving the rate needs only about half of that.
  std::vector<int16_t> out(src.size());
  for (auto _ : state) {
    SDL_AudioStreamPut(stream, src.data(), static_cast<int>(src.size() * 2));
    int got = SDL_AudioStreamGet(stream, out.data(), static_cast<int>(out.size() * 2));
    benchmark::DoNotOptimize(got);
  }
  SDL_FreeAudioStream(stream);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(src.size()) * 2);
}
BENCHMARK(BM_ResampleSDLAudioStream);

}  // namespace
