// The base back end: start, shutdown and reset of the software mixer, its two state flags and
// the operations that only report or do nothing.
#include "core/mathlib.h"
#include "sound/snd_local.h"

// Brings the software mixer up, silences it and takes it down. S_Base_Init opens the device,
// resets the registry, clock and listener, silences everything and only then fills the caller's
// table. s_soundStarted gates shutdown and clearing, while s_soundMuted makes the channel code
// refuse new sounds. Silencing is layered: disabling stops all sounds, which stops the music and
// then clears the channels, loops, raw streams and device buffer.
int32_t s_soundStarted;
int32_t s_soundMuted;

cvar_t *s_mixahead;
cvar_t *s_mixPreStep;
cvar_t *s_show;
cvar_t *s_testsound;

namespace {

void S_Base_StartCapture(void) {}
int S_Base_AvailableCaptureSamples(void) { return 0; }
void S_Base_Capture(int, byte *) {}
void S_Base_StopCapture(void) {}
void S_Base_MasterGain(float) {}

// A second call returns at the flag, so the device and the store are released once per successful
// start.
void S_Base_Shutdown(void) {
  if (!s_soundStarted) return;
  S_Base_StopBackgroundTrack();  // the music's file and stream record go with the device
  SNDDMA_Shutdown();
  SND_shutdown();
  s_soundStarted = 0;
  // The next registration rebuilds the store; no record may keep a chunk of the freed pool.
  s_numSfx = 0;
  memset(s_knownSfx, 0, sizeof(s_knownSfx));
  S_ClearSfxHash();
  Cmd_RemoveCommand("s_info");
}

void S_Base_DisableSounds(void) {
  S_Base_StopAllSounds();
  // The flag outlasts this call: later sound starts and loop additions return early until
  // something clears it.
  s_soundMuted = 1;
}

void S_Base_SoundInfo(void) {
  Com_Printf("----- Sound Info -----\n");
  if (!s_soundStarted) {
    Com_Printf("sound system not started\n");
  } else {
    // Prints 1 for two channels and 0 for one.
    Com_Printf("%5d stereo\n", dma.channels - 1);
    Com_Printf("%5d samples\n", dma.samples);
    Com_Printf("%5d samplebits\n", dma.samplebits);
    Com_Printf("%5d submission_chunk\n", dma.submission_chunk);
    Com_Printf("%5d speed\n", dma.speed);
    Com_Printf("%p dma buffer\n", static_cast<void *>(dma.buffer));
    if (s_backgroundStream) {
      Com_Printf("Background file: %s\n", s_backgroundLoop);
    } else {
      Com_Printf("No background file.\n");
    }
  }
  Com_Printf("----------------------\n");
}

}  // namespace

void S_Base_StopAllSounds(void) {
  if (!s_soundStarted) return;
  S_Base_StopBackgroundTrack();
  S_Base_ClearSoundBuffer();
}

void S_Base_ClearSoundBuffer(void) {
  if (!s_soundStarted) return;
  S_ClearLoops();
  // Rebuilds the free list, so channels handed out earlier must not be freed afterwards.
  S_ChannelSetup();
  Com_DPrintf("Channel memory manager started\n");
  memset(s_rawend, 0, sizeof(s_rawend));

  SNDDMA_BeginPainting();
  if (dma.buffer) {
    // Widened before multiplying so that the bit count cannot overflow: 16384 samples of 16 bits
    // give 32768 bytes.
    const int64_t bytes = static_cast<int64_t>(dma.samples) * dma.samplebits / 8;
    // Silence is the midpoint 0x80 for unsigned 8-bit samples and zero for signed 16-bit ones.
    memset(dma.buffer, dma.samplebits == 8 ? 0x80 : 0, static_cast<size_t>(bytes));
  }
  SNDDMA_Submit();
}

bool S_Base_Init(soundInterface_t *table) {
  if (!table) return false;
  s_mixahead = Cvar_Get("s_mixahead", "0.2", CVAR_ARCHIVE);
  s_mixPreStep = Cvar_Get("s_mixPreStep", "0.05", CVAR_ARCHIVE);
  s_show = Cvar_Get("s_show", "0", CVAR_CHEAT);
  s_testsound = Cvar_Get("s_testsound", "0", CVAR_CHEAT);

  // On failure the table is still untouched and the started flag is not set, so the caller can
  // report it without undoing anything here.
  if (!SNDDMA_Init()) return false;

  // Must precede S_Base_StopAllSounds below, which returns at once while the flag is 0 and would
  // leave the channel free list unbuilt.
  s_soundStarted = 1;
  s_soundMuted = 1;
  s_numSfx = 0;
  S_ClearSfxHash();
  s_soundtime = 0;
  s_paintedtime = 0;
  listener_number = 0;
  VectorClear(listener_origin);
  memset(listener_axis, 0, sizeof(listener_axis));
  S_ResetMixClock();
  S_Base_StopAllSounds();

  // Every slot is filled, with stubs for capture and gain, because S_Init treats an empty one as a
  // fatal error.
  table->Shutdown = S_Base_Shutdown;
  table->StartSound = S_Base_StartSound;
  table->StartLocalSound = S_Base_StartLocalSound;
  table->StartBackgroundTrack = S_Base_StartBackgroundTrack;
  table->StopBackgroundTrack = S_Base_StopBackgroundTrack;
  table->RawSamples = S_Base_RawSamples;
  table->StopAllSounds = S_Base_StopAllSounds;
  table->ClearLoopingSounds = S_Base_ClearLoopingSounds;
  table->AddLoopingSound = S_Base_AddLoopingSound;
  table->AddRealLoopingSound = S_Base_AddRealLoopingSound;
  table->StopLoopingSound = S_Base_StopLoopingSound;
  table->Respatialize = S_Base_Respatialize;
  table->UpdateEntityPosition = S_Base_UpdateEntityPosition;
  table->Update = S_Base_Update;
  table->DisableSounds = S_Base_DisableSounds;
  table->BeginRegistration = S_Base_BeginRegistration;
  table->RegisterSound = S_Base_RegisterSound;
  table->ClearSoundBuffer = S_Base_ClearSoundBuffer;
  table->SoundInfo = S_Base_SoundInfo;
  table->SoundList = S_Base_SoundList;
  table->StartCapture = S_Base_StartCapture;
  table->AvailableCaptureSamples = S_Base_AvailableCaptureSamples;
  table->Capture = S_Base_Capture;
  table->StopCapture = S_Base_StopCapture;
  table->MasterGain = S_Base_MasterGain;
  return true;
}
