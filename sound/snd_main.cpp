// The front end: start-up and shutdown of the sound system, the forwarding calls into the back
// end's table, the minimised and unfocused mute rules and the sound console commands.
#include "core/hooks.h"
#include "sound/snd_local.h"

// Table of back end functions through which the front end forwards its calls. S_Init fills it from
// the first back end that starts, and S_Shutdown empties it again. An empty slot turns its call
// into a no-op, so callers need not know whether sound is running. The console commands use the
// same table, and S_Update settles the mute state before it hands over to the back end.
soundInterface_t si;

cvar_t *s_volume;
cvar_t *s_musicVolume;
cvar_t *s_muted;
cvar_t *s_doppler;
cvar_t *s_backend;
cvar_t *s_muteWhenMinimized;
cvar_t *s_muteWhenUnfocused;

namespace {

cvar_t *com_minimized;
cvar_t *com_unfocused;

// Looks up com_hooks at each call, so a clock installed there later is picked up.
int CoreMilliseconds(void) { return com_hooks.milliseconds(); }
int NoVideoRecording(void) { return 0; }
void NoAVIAudioFrame(const byte *, int) {}
float NoAVIFrameRate(void) { return 25.0f; }
// The static value lives across calls, so whoever uses the returned pointer can carry a fraction
// from one frame to the next.
float *OwnSoundRemainder(void) {
  static float remainder;
  return &remainder;
}

void S_Play_f(void) {
  if (!si.RegisterSound || !si.StartLocalSound) return;
  if (Cmd_Argc() < 2) {
    Com_Printf("Usage: play <sound filename> [sound filename] [sound filename] ...\n");
    return;
  }
  for (int i = 1; i < Cmd_Argc(); i++) {
    sfxHandle_t h = si.RegisterSound(Cmd_Argv(i), false);
    // Handle 0 is skipped, so a name that registers as 0 plays nothing and the remaining names are
    // still tried.
    if (h) si.StartLocalSound(h, CHAN_LOCAL_SOUND);
  }
}

void S_Music_f(void) {
  if (!si.StartBackgroundTrack) return;
  int c = Cmd_Argc();
  if (c == 2) {
    // With a single name the loop argument is null, leaving the choice of what follows to the back
    // end.
    si.StartBackgroundTrack(Cmd_Argv(1), nullptr);
  } else if (c == 3) {
    si.StartBackgroundTrack(Cmd_Argv(1), Cmd_Argv(2));
  } else {
    Com_Printf("Usage: music <musicfile> [loopfile]\n");
  }
}

void S_StopMusic_f(void) { S_StopBackgroundTrack(); }

// A rule applies only when the user's setting and the window state are both nonzero; a variable
// not yet created counts as off.
bool Holds(const cvar_t *wish, const cvar_t *state) { return wish && wish->integer && state && state->integer; }

}  // namespace

soundHooks_t s_hooks = {CoreMilliseconds, NoVideoRecording, NoAVIAudioFrame, NoAVIFrameRate, OwnSoundRemainder};

// Restores the same defaults as the initialiser above, so the two lists have to be changed
// together.
void S_ResetHooks(void) {
  s_hooks = {CoreMilliseconds, NoVideoRecording, NoAVIAudioFrame, NoAVIFrameRate, OwnSoundRemainder};
}

int S_FirstEmptySlot(const soundInterface_t *table) {
  // Every slot is a function pointer of the same size (pinned in sound.h).
  void (*const *slots)(void) = reinterpret_cast<void (*const *)(void)>(table);
  // The table is read as a plain array, so the slot count must match the structure. A result of 0
  // already means a gap, which is why a full table gives -1.
  for (int i = 0; i < SOUND_INTERFACE_SLOTS; i++) {
    if (!slots[i]) return i;
  }
  return -1;
}

// Reports failure without touching the table, which sends S_Init on to the base back end.
bool S_AL_Init(soundInterface_t *) { return false; }

void S_Init(void) {
  Com_Printf("------ Initializing Sound ------\n");
  s_volume = Cvar_Get("s_volume", "0.8", CVAR_ARCHIVE);
  s_musicVolume = Cvar_Get("s_musicvolume", "0.25", CVAR_ARCHIVE);
  s_muted = Cvar_Get("s_muted", "0", CVAR_ROM);
  s_doppler = Cvar_Get("s_doppler", "1", CVAR_ARCHIVE);
  s_backend = Cvar_Get("s_backend", "", CVAR_ROM);
  s_muteWhenMinimized = Cvar_Get("s_muteWhenMinimized", "0", CVAR_ARCHIVE);
  s_muteWhenUnfocused = Cvar_Get("s_muteWhenUnfocused", "0", CVAR_ARCHIVE);
  cvar_t *initsound = Cvar_Get("s_initsound", "1", 0);
  // The window state kept by the engine's core variables.
  com_minimized = Cvar_Get("com_minimized", "0", CVAR_ROM);
  com_unfocused = Cvar_Get("com_unfocused", "0", CVAR_ROM);

  // Leaving here keeps the table empty and the commands unregistered, while the variables above
  // exist for code that reads them.
  if (!initsound->integer) {
    Com_Printf("Sound disabled.\n");
    Com_Printf("--------------------------------\n");
    return;
  }

  // The codecs are chained before a back end starts, so it can load sounds as soon as it is up.
  S_CodecInit();
  Cmd_AddCommand("play", S_Play_f);
  Cmd_AddCommand("music", S_Music_f);
  Cmd_AddCommand("stopmusic", S_StopMusic_f);
  // The commands point at the forwarding functions rather than at table slots, so they stay
  // callable when no back end has started.
  Cmd_AddCommand("s_list", S_SoundList);
  Cmd_AddCommand("s_stop", S_StopAllSounds);
  Cmd_AddCommand("s_info", S_SoundInfo);

  bool started = false;
  cvar_t *useOpenAL = Cvar_Get("s_useOpenAL", "1", CVAR_ARCHIVE);
  if (useOpenAL->integer) {
    started = S_AL_Init(&si);
    Cvar_Set("s_backend", "OpenAL");
  }
  if (!started) {
    started = S_Base_Init(&si);
    // Overwrites the name set by the attempt above, so after a fallback the variable reads base.
    Cvar_Set("s_backend", "base");
  }
  if (!started) {
    Com_Printf("Sound initialization failed.\n");
  } else {
    // Checked before the first direct call through the table, since SoundInfo below is called
    // without a null test.
    if (S_FirstEmptySlot(&si) >= 0) Com_Error(ERRLEVEL_FATAL, "Sound interface invalid");
    si.SoundInfo();
    Com_Printf("Sound initialization successful.\n");
  }
  Com_Printf("--------------------------------\n");
}

void S_Shutdown(void) {
  // The back end is shut down while its slots are still filled; clearing the table afterwards
  // makes later calls, including a second shutdown, pass it by.
  if (si.Shutdown) si.Shutdown();
  si = soundInterface_t{};
  Cmd_RemoveCommand("play");
  Cmd_RemoveCommand("music");
  Cmd_RemoveCommand("stopmusic");
  Cmd_RemoveCommand("s_list");
  Cmd_RemoveCommand("s_stop");
  Cmd_RemoveCommand("s_info");
  S_CodecShutdown();
}

// Like the forwarding functions below, this drops the call when the slot is empty: before S_Init,
// after S_Shutdown, or with sound disabled.
void S_StartSound(const vec3_t origin, int entnum, int entchannel, sfxHandle_t sfx) {
  if (si.StartSound) si.StartSound(origin, entnum, entchannel, sfx);
}
void S_StartLocalSound(sfxHandle_t sfx, int channelNum) {
  if (si.StartLocalSound) si.StartLocalSound(sfx, channelNum);
}
void S_StartBackgroundTrack(const char *intro, const char *loop) {
  if (si.StartBackgroundTrack) si.StartBackgroundTrack(intro, loop);
}
void S_StopBackgroundTrack(void) {
  if (si.StopBackgroundTrack) si.StopBackgroundTrack();
}
void S_RawSamples(int stream, int samples, int rate, int width, int channels, const byte *data, float volume,
                  int entityNum) {
  if (si.RawSamples) si.RawSamples(stream, samples, rate, width, channels, data, volume, entityNum);
}
void S_StopAllSounds(void) {
  if (si.StopAllSounds) si.StopAllSounds();
}
void S_ClearLoopingSounds(bool killall) {
  if (si.ClearLoopingSounds) si.ClearLoopingSounds(killall);
}
void S_AddLoopingSound(int entityNum, const vec3_t origin, const vec3_t velocity, sfxHandle_t sfx) {
  if (si.AddLoopingSound) si.AddLoopingSound(entityNum, origin, velocity, sfx);
}
void S_AddRealLoopingSound(int entityNum, const vec3_t origin, const vec3_t velocity, sfxHandle_t sfx) {
  if (si.AddRealLoopingSound) si.AddRealLoopingSound(entityNum, origin, velocity, sfx);
}
void S_StopLoopingSound(int entityNum) {
  if (si.StopLoopingSound) si.StopLoopingSound(entityNum);
}
void S_Respatialize(int entityNum, const vec3_t origin, const vec3_t axis[3], int inwater) {
  if (si.Respatialize) si.Respatialize(entityNum, origin, axis, inwater);
}
void S_UpdateEntityPosition(int entityNum, const vec3_t origin) {
  if (si.UpdateEntityPosition) si.UpdateEntityPosition(entityNum, origin);
}

void S_Update(void) {
  if (s_muted) {
    // Either rule is enough to mute. With both settings at 0 this is false whatever the window
    // does.
    bool keep = Holds(s_muteWhenMinimized, com_minimized) || Holds(s_muteWhenUnfocused, com_unfocused);
    // The integer is written directly, so the variable's text keeps its old value.
    if (s_muted->integer) {
      // A mute that neither rule supports is lifted here, even if it was set elsewhere.
      if (!keep) {
        s_muted->integer = 0;
        // The modified flag is raised only when the state changes, not on every update.
        s_muted->modified = 1;
      }
    } else if (keep) {
      s_muted->integer = 1;
      s_muted->modified = 1;
    }
  }
  // Runs after the mute rules, so the back end sees the state that applies to this update.
  if (si.Update) si.Update();
}

void S_DisableSounds(void) {
  if (si.DisableSounds) si.DisableSounds();
}
void S_BeginRegistration(void) {
  if (si.BeginRegistration) si.BeginRegistration();
}
sfxHandle_t S_RegisterSound(const char *sample, bool compressed) {
  // Without a back end the result is 0, which the play command also treats as nothing to play.
  return si.RegisterSound ? si.RegisterSound(sample, compressed) : 0;
}
void S_ClearSoundBuffer(void) {
  if (si.ClearSoundBuffer) si.ClearSoundBuffer();
}
void S_SoundInfo(void) {
  if (si.SoundInfo) si.SoundInfo();
}
void S_SoundList(void) {
  if (si.SoundList) si.SoundList();
}
void S_StartCapture(void) {
  if (si.StartCapture) si.StartCapture();
}
// Reporting 0 samples tells a polling caller that there is nothing to fetch.
int S_AvailableCaptureSamples(void) { return si.AvailableCaptureSamples ? si.AvailableCaptureSamples() : 0; }
void S_Capture(int samples, byte *data) {
  if (si.Capture) si.Capture(samples, data);
}
void S_StopCapture(void) {
  if (si.StopCapture) si.StopCapture();
}
void S_MasterGain(float gain) {
  if (si.MasterGain) si.MasterGain(gain);
}
