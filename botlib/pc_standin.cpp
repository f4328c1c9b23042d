// Least stand-ins of the precompiler's handle operations: no source ever opens, so every
// handle is refused and there is nothing to report. Each goes when the precompiler lands.
#include "botlib/pc_handles.h"

int PC_AddGlobalDefine(const char *) { return 1; }
void PC_RemoveAllGlobalDefines(void) {}
int PC_LoadSourceHandle(const char *) { return 0; }
int PC_FreeSourceHandle(int) { return 0; }
int PC_ReadTokenHandle(int, pc_token_t *) { return 0; }
int PC_SourceFileAndLine(int, char *, int *) { return 0; }
void PC_CheckOpenSourceHandles(void) {}
