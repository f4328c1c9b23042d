// The sound system as the rest of the engine sees it: the front end of S_ functions, the table
// of back-end operations behind it, the output description and the sample clock that the client
// reads, and the hooks through which sound reaches the engine's clock and the client's video
// capture.
#pragma once

#include <cstdint>

#include "core/shared.h"

// Index of a registered sound; 0 is both the first sound and the answer of a failed registration.
typedef int32_t sfxHandle_t;

#define MAX_GENTITIES_SOUND 1024  // entity numbers 0..1023
#define MAX_RAW_STREAMS 129       // 0 music and cinematics, 1..64 voices, 65..128 spatialised voices

// The back end's operations. ORDER SLOT: the front end calls them by position; the count is pinned.
struct soundInterface_t {
  void (*Shutdown)(void);                                                         // 0
  void (*StartSound)(const vec3_t origin, int entnum, int entchannel, sfxHandle_t sfx);  // 1 origin may be null
  void (*StartLocalSound)(sfxHandle_t sfx, int channelNum);                       // 2
  void (*StartBackgroundTrack)(const char *intro, const char *loop);              // 3 either may be null
  void (*StopBackgroundTrack)(void);                                              // 4
  // 5: stream 0..128, frames, rate in Hz, width 1 or 2 bytes, channels 1 or 2, interleaved data
  // (16-bit host order or unsigned 8-bit), volume 0..1, entity number or -1.
  void (*RawSamples)(int stream, int samples, int rate, int width, int channels, const byte *data, float volume,
                     int entityNum);
  void (*StopAllSounds)(void);                                                    // 6
  void (*ClearLoopingSounds)(bool killall);                                       // 7
  void (*AddLoopingSound)(int entityNum, const vec3_t origin, const vec3_t velocity, sfxHandle_t sfx);      // 8
  void (*AddRealLoopingSound)(int entityNum, const vec3_t origin, const vec3_t velocity, sfxHandle_t sfx);  // 9
  void (*StopLoopingSound)(int entityNum);                                        // 10
  void (*Respatialize)(int entityNum, const vec3_t origin, const vec3_t axis[3], int inwater);  // 11
  void (*UpdateEntityPosition)(int entityNum, const vec3_t origin);               // 12
  void (*Update)(void);                                                           // 13
  void (*DisableSounds)(void);                                                    // 14
  void (*BeginRegistration)(void);                                                // 15
  sfxHandle_t (*RegisterSound)(const char *sample, bool compressed);              // 16
  void (*ClearSoundBuffer)(void);                                                 // 17
  void (*SoundInfo)(void);                                                        // 18
  void (*SoundList)(void);                                                        // 19
  void (*StartCapture)(void);                                                     // 20
  int (*AvailableCaptureSamples)(void);                                           // 21
  void (*Capture)(int samples, byte *data);                                       // 22
  void (*StopCapture)(void);                                                      // 23
  void (*MasterGain)(float gain);                                                 // 24
};
#define SOUND_INTERFACE_SLOTS 25
static_assert(sizeof(soundInterface_t) == SOUND_INTERFACE_SLOTS * sizeof(void (*)(void)),
              "soundInterface_t has 25 slots");

// The back end's table; all slots empty while no back end runs.
extern soundInterface_t si;

// ---------------------------------------------------------------------------------------------
// Front end. Every call forwards to its slot and does nothing (0 for the two with a result) when
// the slot is empty, so callers never test whether sound runs.

// Registers the sound variables and commands, starts the codecs, picks and checks a back end.
// A device that fails to open leaves the table empty: the engine runs silent.
void S_Init(void);
// Shuts the back end down, empties the table, removes the commands and the codec list.
void S_Shutdown(void);

void S_StartSound(const vec3_t origin, int entnum, int entchannel, sfxHandle_t sfx);
void S_StartLocalSound(sfxHandle_t sfx, int channelNum);
void S_StartBackgroundTrack(const char *intro, const char *loop);
void S_StopBackgroundTrack(void);
void S_RawSamples(int stream, int samples, int rate, int width, int channels, const byte *data, float volume,
                  int entityNum);
void S_StopAllSounds(void);
void S_ClearLoopingSounds(bool killall);
void S_AddLoopingSound(int entityNum, const vec3_t origin, const vec3_t velocity, sfxHandle_t sfx);
void S_AddRealLoopingSound(int entityNum, const vec3_t origin, const vec3_t velocity, sfxHandle_t sfx);
void S_StopLoopingSound(int entityNum);
void S_Respatialize(int entityNum, const vec3_t origin, const vec3_t axis[3], int inwater);
void S_UpdateEntityPosition(int entityNum, const vec3_t origin);
// Once per client frame: follows the minimised and unfocused mute rules, then mixes.
void S_Update(void);
void S_DisableSounds(void);
void S_BeginRegistration(void);
sfxHandle_t S_RegisterSound(const char *sample, bool compressed);
// Stops every sound, resets channels and raw streams and fills the output with silence, when a
// back end has started; otherwise nothing.
void S_ClearSoundBuffer(void);
void S_SoundInfo(void);
void S_SoundList(void);
void S_StartCapture(void);
int S_AvailableCaptureSamples(void);
void S_Capture(int samples, byte *data);
void S_StopCapture(void);
void S_MasterGain(float gain);

// ---------------------------------------------------------------------------------------------
// What the client reads and writes.

// The output ring as the audio device was opened (all 0 while closed).
struct dma_t {
  int32_t channels;          // 1 or 2
  int32_t samples;           // ring length in single samples (all channels), a power of two
  int32_t submission_chunk;  // mix granularity in frames
  int32_t samplebits;        // 8 or 16
  int32_t speed;             // Hz
  byte *buffer;              // the ring, or null
};
extern dma_t dma;

// Frame the device is playing now (frames at dma.speed since the device started).
extern int s_soundtime;
// End paint time of each raw stream; the client resets entry 0 when a cinematic starts.
extern int s_rawend[MAX_RAW_STREAMS];

// ---------------------------------------------------------------------------------------------
// What sound calls of the layers above it: the engine's event clock and the client's video
// capture. engine/ fills the table at start-up; a test may point entries at recorders. The
// defaults: the core's clock, and a client that never records video (sound then runs on the
// device clock).
struct soundHooks_t {
  // The engine's event time in milliseconds (Com_Milliseconds).
  int (*milliseconds)(void);
  // Non-zero while a video capture file is open.
  int (*videoRecording)(void);
  // Appends size bytes of interleaved 16-bit stereo output to the capture.
  void (*writeAVIAudioFrame)(const byte *data, int size);
  // Frame rate of video capture (cl_aviFrameRate).
  float (*aviFrameRate)(void);
  // The client's carried fraction of a sample frame between captured video frames; never null.
  float *(*videoSoundRemainder)(void);
};
extern soundHooks_t s_hooks;
// Puts every entry back to its default.
void S_ResetHooks(void);
