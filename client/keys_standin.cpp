// The least client's key bindings: no key is bound.
#include "client/client.h"

void Key_WriteBindings(fileHandle_t f) { FS_Printf(f, "unbindall\n"); }
