// A build without SDL and the decoder libraries: no audio device opens (the engine runs silent)
// and only the WAV codec exists.
#include "sound/snd_local.h"

std::atomic<int> dmapos;

bool SNDDMA_Init(void) {
  Com_Printf("No audio device in this build.\n");
  return false;
}
void SNDDMA_Shutdown(void) {}
int SNDDMA_GetDMAPos(void) { return dmapos.load(std::memory_order_relaxed); }
void SNDDMA_BeginPainting(void) {}
void SNDDMA_Submit(void) {}

void S_CodecRegisterCompressed(void (*)(snd_codec_t *)) {}
