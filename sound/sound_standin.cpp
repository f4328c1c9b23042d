// The least sound system: no back end is installed.
#include "sound/sound.h"

[[gnu::weak]] void S_ClearSoundBuffer(void) {}
