// The precompiler as the export table and the library's shutdown reach it: global defines and
// the script handles of the game modules (export slots 125 to 129). A handle belongs to the
// module whose system call opened it (the module manager's current module; the engine itself
// when none runs): another module's request is answered as for a handle that is not open.
#pragma once

#include "botlib/botlib_records.h"

struct vm_t;

#define MAX_SOURCE_HANDLES 64  // handles 1..63; 0 means none

// Adds a define that every later source receives; 1 on success.
int PC_AddGlobalDefine(const char *string);
void PC_RemoveAllGlobalDefines(void);
// Handle 1 to 63, or 0 when all are in use or the source cannot be opened. The base folder
// becomes the game root for this and later loads.
int PC_LoadSourceHandle(const char *filename);
// 1 when the caller's handle was open.
int PC_FreeSourceHandle(int handle);
// The read's result; 0 for a handle that is not the caller's open one (the token is then
// untouched). The token is filled also when the read gives 0.
int PC_ReadTokenHandle(int handle, pc_token_t *token);
// 1 for the caller's open handle: its file name (1024 bytes) and the current line of the file
// being read (0 when none is left); else 0, nothing written.
int PC_SourceFileAndLine(int handle, char *filename, int *line);
// Frees every handle the module opened; its host calls this when it frees the module.
void PC_FreeModuleSourceHandles(const vm_t *vm);
// Reports each source a module left open (library shutdown).
void PC_CheckOpenSourceHandles(void);
