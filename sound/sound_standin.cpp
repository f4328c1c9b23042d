// The least sound system: no back end is installed.
#include "sound/sound.h"

void S_ClearSoundBuffer(void) {}
