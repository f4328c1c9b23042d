// The sound registry and the sample store: names to handles through a 128-way hash, samples
// resampled to the device rate in chains of fixed chunks from one pool, least recently used
// sounds evicted when the pool runs dry and loaded again when they are played.
#include <cstdlib>

#include "sound/snd_local.h"

sfx_t s_knownSfx[MAX_SFX];
int s_numSfx;
cvar_t *com_soundMegs;
int inUse;
int totalInUse;

namespace {

sfx_t *sfxHash[SFX_HASH_SIZE];
sndBuffer_t *buffer;         // the pool
sndBuffer_t *sndFreeList;
sfx_t *s_loading;            // the sound being resampled: never evicted
constexpr int kMaxSoundMegs = 1024;

sfx_t *S_FindName(const char *name) {
  if (!name) Com_Error(ERRLEVEL_FATAL, "Sound name is NULL");
  if (!name[0]) {
    Com_Printf("^3WARNING: Sound name is empty\n");
    return nullptr;
  }
  if (strlen(name) >= MAX_QPATH) {
    Com_Printf("^3WARNING: Sound name is too long: %s\n", name);
    return nullptr;
  }
  if (name[0] == '*') {
    Com_Printf("^3WARNING: Tried to load player sound directly: %s\n", name);
    return nullptr;
  }

  const int hash = S_HashSFXName(name);
  for (sfx_t *sfx = sfxHash[hash]; sfx; sfx = sfx->next) {
    if (!X_stricmp(sfx->soundName, name)) return sfx;
  }

  int i;
  for (i = 0; i < s_numSfx; i++) {
    if (!s_knownSfx[i].soundName[0]) break;
  }
  if (i == s_numSfx) {
    if (s_numSfx == MAX_SFX) Com_Error(ERRLEVEL_FATAL, "S_FindName: out of sfx_t");
    s_numSfx++;
  }
  sfx_t *sfx = &s_knownSfx[i];
  memset(sfx, 0, sizeof(*sfx));
  X_strncpyz(sfx->soundName, name, sizeof(sfx->soundName));
  sfx->next = sfxHash[hash];
  sfxHash[hash] = sfx;
  return sfx;
}

void FreeChain(sndBuffer_t *chunk) {
  while (chunk) {
    sndBuffer_t *next = chunk->next;
    SND_free(chunk);
    chunk = next;
  }
}

// Resamples the codec's samples to the device rate into a new chunk chain. Frames stay
// aligned: the source position advances in whole frames, so stereo never starts on a right
// sample. False when the store could not give a chunk (the partial chain is freed).
bool ResampleSfx(sfx_t *sfx, int64_t outFrames, const snd_info_t *info, const byte *data) {
  const int channels = info->channels;
  const float stepscale = static_cast<float>(info->rate) / static_cast<float>(dma.speed);
  const int fracstep = static_cast<int>(stepscale * 256);
  const int64_t lastFrame = static_cast<int64_t>(info->samples) - 1;
  int64_t samplefrac = 0;
  int64_t srcFrame = 0;
  sndBuffer_t *chunk = nullptr;
  int part = 0;

  for (int64_t i = 0; i < outFrames; i++) {
    srcFrame += samplefrac >> 8;
    samplefrac &= 255;
    samplefrac += fracstep;
    const int64_t frame = srcFrame < lastFrame ? srcFrame : lastFrame;
    for (int j = 0; j < channels; j++) {
      const int64_t index = frame * channels + j;
      int16_t sample;
      if (info->width == 2) {
        memcpy(&sample, data + index * 2, 2);
      } else {
        sample = static_cast<int16_t>((static_cast<int>(data[index]) - 128) * 256);
      }
      if (part == 0) {
        sndBuffer_t *next = SND_malloc();
        if (!next) {
          FreeChain(sfx->soundData);
          sfx->soundData = nullptr;
          return false;
        }
        if (chunk) {
          chunk->next = next;
        } else {
          sfx->soundData = next;
        }
        chunk = next;
      }
      chunk->sndChunk[part] = sample;
      part = (part + 1) % SND_CHUNK_SIZE;
    }
  }
  return true;
}

}  // namespace

int S_HashSFXName(const char *name) {
  int64_t hash = 0;
  for (int i = 0; name[i] != '\0' && name[i] != '.'; i++) {
    int letter = static_cast<unsigned char>(name[i]);
    if (letter >= 'A' && letter <= 'Z') letter += 'a' - 'A';
    if (letter == '\\') letter = '/';
    hash += static_cast<int64_t>(letter) * (i + 119);
  }
  return static_cast<int>(hash % SFX_HASH_SIZE);
}

void S_ClearSfxHash(void) { memset(sfxHash, 0, sizeof(sfxHash)); }

void SND_setup(void) {
  SND_shutdown();
  com_soundMegs = Cvar_Get("com_soundMegs", "8", CVAR_ARCHIVE | CVAR_LATCH);
  int megs = com_soundMegs->integer;
  if (megs < 1 || megs > kMaxSoundMegs) {
    Com_Printf("^3WARNING: com_soundMegs %d outside 1..%d, using 8\n", megs, kMaxSoundMegs);
    megs = 8;
  }
  const int count = megs * SND_CHUNKS_PER_MEG;
  buffer = static_cast<sndBuffer_t *>(calloc(static_cast<size_t>(count), sizeof(sndBuffer_t)));
  if (!buffer) {
    // Nothing can be stored: every load fails in order and the sounds stay silent.
    Com_Printf("^3WARNING: no memory for a sound store of %d chunks\n", count);
    inUse = 0;
    return;
  }
  // Each chunk links to the one before it; the last is the head.
  sndBuffer_t *q = nullptr;
  for (int i = 0; i < count; i++) {
    buffer[i].next = q;
    q = &buffer[i];
  }
  sndFreeList = q;
  inUse = count * SND_CHUNK_BYTES;
  Com_Printf("Sound memory manager started\n");
}

void SND_shutdown(void) {
  free(buffer);
  buffer = nullptr;
  sndFreeList = nullptr;
  inUse = 0;
  totalInUse = 0;
}

sndBuffer_t *SND_malloc(void) {
  while (!sndFreeList) {
    if (!S_FreeOldestSound()) return nullptr;  // nothing left to evict: the load fails
  }
  sndBuffer_t *v = sndFreeList;
  sndFreeList = v->next;
  inUse -= SND_CHUNK_BYTES;
  totalInUse += SND_CHUNK_BYTES;
  v->next = nullptr;
  return v;
}

void SND_free(sndBuffer_t *v) {
  v->next = sndFreeList;
  sndFreeList = v;
  inUse += SND_CHUNK_BYTES;
}

bool S_FreeOldestSound(void) {
  if (s_numSfx == 0) return false;  // no store yet: nothing to evict
  int oldest = S_Milliseconds();
  int used = 0;
  // Only records with samples: a failed or empty load would free nothing and end the search
  // while older sounds still hold chunks.
  for (int i = 1; i < s_numSfx; i++) {
    sfx_t *sfx = &s_knownSfx[i];
    if (sfx->inMemory && sfx->soundData && sfx->lastTimeUsed < oldest) {
      used = i;
      oldest = sfx->lastTimeUsed;
    }
  }
  sfx_t *sfx = &s_knownSfx[used];
  if (sfx == s_loading || !sfx->soundData) return false;
  Com_DPrintf("S_FreeOldestSound: freeing sound %s\n", sfx->soundName);
  FreeChain(sfx->soundData);
  sfx->inMemory = 0;
  sfx->soundData = nullptr;
  return true;
}

void S_DisplayFreeMemory(void) {
  Com_Printf("%d bytes free sound buffer memory, %d total used\n", inUse, totalInUse);
}

bool S_LoadSound(sfx_t *sfx) {
  snd_info_t info;
  byte *data = static_cast<byte *>(S_CodecLoad(sfx->soundName, &info));
  if (!data) return false;

  if (info.width == 1) Com_DPrintf("^3WARNING: %s is a 8 bit audio file\n", sfx->soundName);
  if (info.rate != 22050) Com_DPrintf("^3WARNING: %s is not a 22kHz audio file\n", sfx->soundName);

  // The codecs refuse what the mixer cannot hold; checked again since the buffer is indexed here.
  if (info.rate <= 0 || dma.speed <= 0 || info.channels < 1 || info.channels > 2 || info.width < 1 ||
      info.width > 2 || info.samples < 0 ||
      static_cast<int64_t>(info.samples) * info.channels * info.width > info.size) {
    Com_Printf("^3WARNING: %s has an unusable sample format\n", sfx->soundName);
    Hunk_FreeTempMemory(data);
    return false;
  }

  sfx->lastTimeUsed = S_Milliseconds() + 1;

  const float stepscale = static_cast<float>(info.rate) / static_cast<float>(dma.speed);
  const int64_t outFrames = static_cast<int64_t>(static_cast<double>(static_cast<float>(info.samples) / stepscale));
  if (outFrames > INT32_MAX / 2) {
    Com_Printf("^3WARNING: %s is too long\n", sfx->soundName);
    Hunk_FreeTempMemory(data);
    return false;
  }
  sfx->soundData = nullptr;
  s_loading = sfx;
  const bool stored = ResampleSfx(sfx, outFrames, &info, data);
  s_loading = nullptr;
  if (!stored) {
    Com_Printf("^3WARNING: not enough sound memory for %s\n", sfx->soundName);
    Hunk_FreeTempMemory(data);
    return false;
  }
  sfx->soundLength = static_cast<int>(outFrames);
  sfx->soundChannels = info.channels;
  Hunk_FreeTempMemory(data);
  return true;
}

void S_memoryLoad(sfx_t *sfx) {
  if (!sfx->inMemory) {
    if (!S_LoadSound(sfx)) sfx->defaultSound = 1;
    sfx->inMemory = 1;
  }
}

void S_Base_BeginRegistration(void) {
  s_soundMuted = 0;
  if (s_numSfx == 0) {
    SND_setup();
    s_numSfx = 0;
    memset(s_knownSfx, 0, sizeof(s_knownSfx));
    S_ClearSfxHash();
    S_Base_RegisterSound("sound/feedback/hit.wav", false);
  }
}

sfxHandle_t S_Base_RegisterSound(const char *name, bool) {
  if (!s_soundStarted) return 0;
  sfx_t *sfx = S_FindName(name);
  if (!sfx) return 0;

  if (!sfx->soundData) {
    sfx->inMemory = 0;
    S_memoryLoad(sfx);
  }
  if (sfx->defaultSound) {
    Com_Printf("^3WARNING: could not find %s - using default\n", sfx->soundName);
    return 0;
  }
  return static_cast<sfxHandle_t>(sfx - s_knownSfx);
}

void S_Base_SoundList(void) {
  int64_t total = 0;
  for (int i = 0; i < s_numSfx; i++) {
    sfx_t *sfx = &s_knownSfx[i];
    total += sfx->soundLength;
    Com_Printf("%6i[%s] : %s[%s]\n", sfx->soundLength, "16bit", sfx->soundName,
               sfx->inMemory ? "resident " : "paged out");
  }
  Com_Printf("Total resident: %i\n", static_cast<int>(total));
  S_DisplayFreeMemory();
}
