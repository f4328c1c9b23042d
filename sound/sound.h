// The sound system's front end, as far as the engine uses it yet: the engine hands
// S_ClearSoundBuffer to the filesystem's hook for files about to be written. Until the mixer
// exists this is a stand-in with no back end installed, so it does nothing
// (sound/sound_standin.cpp).
#pragma once

// Stops every sound, resets channels and raw streams and fills the output with silence, when a
// back end has started; otherwise nothing.
void S_ClearSoundBuffer(void);
