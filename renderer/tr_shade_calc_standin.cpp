// The least shader calculations: the tables stay empty.
#include "renderer/tr_local.h"

void R_InitWaveTables(void) {}
void R_NoiseInit(void) {}
