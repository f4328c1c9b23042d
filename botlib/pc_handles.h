// The precompiler as the export table and the library's shutdown reach it: global defines and
// the script handles of the game modules (export slots 125 to 129). Until the precompiler
// exists these are least stand-ins (pc_standin.cpp): no source ever opens.
#pragma once

#include "botlib/botlib_records.h"

// Adds a define that every later source receives; 1 on success.
int PC_AddGlobalDefine(const char *string);
void PC_RemoveAllGlobalDefines(void);
// Handle 1 to 63, or 0 when the source cannot be opened.
int PC_LoadSourceHandle(const char *filename);
// 1 when the handle was open.
int PC_FreeSourceHandle(int handle);
// The read's result; 0 for a handle that is not open (the token is then untouched).
int PC_ReadTokenHandle(int handle, pc_token_t *token);
// 1 for an open handle: its file name (1024 bytes) and current line; else 0, nothing written.
int PC_SourceFileAndLine(int handle, char *filename, int *line);
// Reports each source a module left open (library shutdown).
void PC_CheckOpenSourceHandles(void);
