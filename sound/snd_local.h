// Inside the sound system: the base mixer's records and state, the codec chain and the audio
// device layer. Only sound/ and its tests include this.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/common.h"
#include "filesystem/filesystem.h"
#include "sound/sound.h"

// The engine's event time in milliseconds.
inline int S_Milliseconds(void) { return s_hooks.milliseconds(); }

// ---------------------------------------------------------------------------------------------
// Codecs.

// What a codec delivers: 16-bit host-order samples (or unsigned 8-bit), channels interleaved.
struct snd_info_t {
  int32_t rate;      // Hz, 1..192000 for WAV
  int32_t width;     // bytes per sample, 1 or 2
  int32_t channels;  // 1 or 2
  int32_t samples;   // frames per channel
  int32_t size;      // bytes of sample data
  int32_t dataofs;   // always 0
};

struct snd_codec_t;

struct snd_stream_t {
  snd_codec_t *codec;
  fileHandle_t file;
  snd_info_t info;
  int32_t length;  // file length in bytes
  int32_t pos;     // bytes consumed (of the data chunk for WAV)
  void *ptr;       // the decoder object (Vorbis, Opus), or null
};

typedef void *(*CODEC_LOAD)(const char *filename, snd_info_t *info);
typedef snd_stream_t *(*CODEC_OPEN)(const char *filename);
typedef int (*CODEC_READ)(snd_stream_t *stream, int bytes, void *buffer);
typedef void (*CODEC_CLOSE)(snd_stream_t *stream);

struct snd_codec_t {
  const char *ext;
  CODEC_LOAD load;    // whole file into Hunk_AllocateTempMemory, or null
  CODEC_OPEN open;    // stream, or null
  CODEC_READ read;    // bytes really read, 0 at the end
  CODEC_CLOSE close;
  snd_codec_t *next;
};

// Chains wav, then ogg and opus where this build has their decoders.
void S_CodecInit(void);
void S_CodecShutdown(void);
// Whole file by name with extension fallbacks; the buffer is freed with Hunk_FreeTempMemory.
void *S_CodecLoad(const char *filename, snd_info_t *info);
snd_stream_t *S_CodecOpenStream(const char *filename);
void S_CodecCloseStream(snd_stream_t *stream);
int S_CodecReadStream(snd_stream_t *stream, int bytes, void *buffer);
// Opens the file through the filesystem (unique handle) into a cleared zone record.
snd_stream_t *S_CodecUtilOpen(const char *filename, snd_codec_t *codec);
// Closes the file, frees the record and clears the reference.
void S_CodecUtilClose(snd_stream_t **stream);
// The first codec of the chain (null while the chain is empty).
snd_codec_t *S_CodecList(void);

extern snd_codec_t wav_codec;
// Appends the codecs that need decoder libraries (none in builds without them).
void S_CodecRegisterCompressed(void (*add)(snd_codec_t *codec));

// A sequential byte source for the RIFF reader: the filesystem, or memory (the fuzz target).
struct wavSource_t {
  int (*read)(void *ctx, void *buffer, int length);  // bytes read, 0 or less at the end
  void *ctx;
  int64_t length;    // bytes in the whole source
  int64_t position;  // bytes consumed so far (kept by the reader)
};
// Reads the RIFF header up to the start of the sample data. False after printing the reason.
bool S_ReadRIFFHeader(wavSource_t *src, snd_info_t *info);
// Reads info->size bytes of sample data into buffer and converts 16-bit data to host order.
bool S_ReadWAVData(wavSource_t *src, const snd_info_t *info, byte *buffer);
// Largest sample data a decoded sound may declare, in bytes.
#define MAX_SOUND_DATA_BYTES 0x7FFFFFFFLL
// Largest decoded sound loaded whole (effects; music is streamed): over six minutes of 44.1 kHz
// stereo, so a header that claims more is refused before anything is allocated.
#define MAX_SOUND_LOAD_BYTES (64LL << 20)

// ---------------------------------------------------------------------------------------------
// Audio device layer.

bool SNDDMA_Init(void);
void SNDDMA_Shutdown(void);
int SNDDMA_GetDMAPos(void);
void SNDDMA_BeginPainting(void);
void SNDDMA_Submit(void);
// The device's callback on the audio thread: copies len bytes of the ring from the read position.
void SNDDMA_AudioCallback(void *userdata, byte *stream, int len);
// Read position of the device in single samples; written by the audio thread.
extern std::atomic<int> dmapos;

// ---------------------------------------------------------------------------------------------
// Sample store and registry.

#define MAX_SFX 4096
#define SFX_HASH_SIZE 128
#define SND_CHUNK_SIZE 1024      // samples per chunk
#define SND_CHUNK_BYTES 2060     // what a chunk counts in the memory figures
#define SND_CHUNKS_PER_MEG 1536

struct sndBuffer_t {
  int16_t sndChunk[SND_CHUNK_SIZE];
  sndBuffer_t *next;
};

struct sfx_t {
  sndBuffer_t *soundData;
  int32_t defaultSound;  // the load failed: silent
  int32_t inMemory;      // a load was made since registration or eviction
  int32_t soundLength;   // frames at the device rate
  int32_t soundChannels;
  char soundName[MAX_QPATH];
  int32_t lastTimeUsed;
  sfx_t *next;           // hash chain
};

extern sfx_t s_knownSfx[MAX_SFX];
extern int s_numSfx;
extern cvar_t *com_soundMegs;

void S_Base_BeginRegistration(void);
sfxHandle_t S_Base_RegisterSound(const char *name, bool compressed);
void S_Base_SoundList(void);
bool S_LoadSound(sfx_t *sfx);
void S_memoryLoad(sfx_t *sfx);
void S_ClearSfxHash(void);
int S_HashSFXName(const char *name);
void SND_setup(void);
void SND_shutdown(void);
sndBuffer_t *SND_malloc(void);  // null when nothing can be freed
void SND_free(sndBuffer_t *v);
bool S_FreeOldestSound(void);   // false when it freed no chunk
void S_DisplayFreeMemory(void);
// Free and cumulative byte counts of the store.
extern int inUse;
extern int totalInUse;

// ---------------------------------------------------------------------------------------------
// Channels and loops.

#define MAX_CHANNELS 96
#define START_SAMPLE_IMMEDIATE 0x7FFFFFFF
#define CHAN_ANNOUNCER 7  // never stolen
#define CHAN_LOCAL_SOUND 6

struct channel_t {
  int32_t allocTime;
  int32_t startSample;
  int32_t entnum;
  int32_t entchannel;
  int32_t leftvol;
  int32_t rightvol;
  int32_t master_vol;
  float dopplerScale;
  vec3_t origin;
  int32_t fixed_origin;
  sfx_t *thesfx;
  int32_t doppler;
  int32_t fullVolume;
  channel_t *nextFree;  // link while on the free list
};

struct loopSound_t {
  vec3_t origin;
  vec3_t velocity;
  sfx_t *sfx;
  int32_t mergeFrame;
  int32_t active;
  int32_t kill;
  int32_t doppler;
  float dopplerScale;
};

extern channel_t s_channels[MAX_CHANNELS];
extern channel_t loop_channels[MAX_CHANNELS];
extern int numLoopChannels;
extern loopSound_t loopSounds[MAX_GENTITIES_SOUND];
extern channel_t *freelist;
extern int listener_number;
extern vec3_t listener_origin;
extern vec3_t listener_axis[3];

void S_ChannelSetup(void);
channel_t *S_ChannelMalloc(void);
void S_ChannelFree(channel_t *v);
void S_ClearLoops(void);
void S_SpatializeOrigin(const vec3_t origin, int master_vol, int *left_vol, int *right_vol);
void S_AddLoopSounds(void);
void S_Base_StartSound(const vec3_t origin, int entnum, int entchannel, sfxHandle_t sfx);
void S_Base_StartLocalSound(sfxHandle_t sfx, int channelNum);
void S_Base_ClearLoopingSounds(bool killall);
void S_Base_AddLoopingSound(int entityNum, const vec3_t origin, const vec3_t velocity, sfxHandle_t sfx);
void S_Base_AddRealLoopingSound(int entityNum, const vec3_t origin, const vec3_t velocity, sfxHandle_t sfx);
void S_Base_StopLoopingSound(int entityNum);
void S_Base_Respatialize(int entityNum, const vec3_t origin, const vec3_t axis[3], int inwater);
void S_Base_UpdateEntityPosition(int entityNum, const vec3_t origin);

// ---------------------------------------------------------------------------------------------
// Raw streams and music.

#define MAX_RAW_SAMPLES 16384  // pairs per stream ring

struct samplePair_t {
  int32_t left;
  int32_t right;
};

extern samplePair_t s_rawsamples[MAX_RAW_STREAMS][MAX_RAW_SAMPLES];
extern snd_stream_t *s_backgroundStream;
extern char s_backgroundLoop[MAX_QPATH];

void S_Base_RawSamples(int stream, int samples, int rate, int width, int channels, const byte *data, float volume,
                       int entityNum);
void S_Base_StartBackgroundTrack(const char *intro, const char *loop);
void S_Base_StopBackgroundTrack(void);
void S_UpdateBackgroundTrack(void);

// ---------------------------------------------------------------------------------------------
// Mixing and timing.

#define PAINTBUFFER_SIZE 4096

extern int s_paintedtime;
extern samplePair_t paintbuffer[PAINTBUFFER_SIZE];
extern int snd_vol;

void S_Base_Update(void);
void S_GetSoundtime(void);
void S_Update_(void);
void S_PaintChannels(int endtime);
void S_TransferPaintBuffer(int endtime);
// Forgets the clock of the last device update (a new device starts at position 0).
void S_ResetMixClock(void);

// ---------------------------------------------------------------------------------------------
// The base back end and the front end's variables.

extern int32_t s_soundStarted;
extern int32_t s_soundMuted;

extern cvar_t *s_volume;
extern cvar_t *s_musicVolume;
extern cvar_t *s_muted;
extern cvar_t *s_doppler;
extern cvar_t *s_backend;
extern cvar_t *s_muteWhenMinimized;
extern cvar_t *s_muteWhenUnfocused;
extern cvar_t *s_mixahead;
extern cvar_t *s_mixPreStep;
extern cvar_t *s_show;
extern cvar_t *s_testsound;

bool S_Base_Init(soundInterface_t *si);
bool S_AL_Init(soundInterface_t *si);
void S_Base_StopAllSounds(void);
void S_Base_ClearSoundBuffer(void);
// The first empty slot of the table, or -1 when every slot is filled.
int S_FirstEmptySlot(const soundInterface_t *table);
