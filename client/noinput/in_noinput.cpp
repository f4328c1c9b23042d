// A build without SDL reads no input: the window layer's start and stop of input, the restart
// and the per-frame pump do nothing.
#include "client/client.h"

void IN_Init(void *) {}
void IN_Shutdown(void) {}
void IN_Restart(void) {}
void IN_Frame(void) {}
