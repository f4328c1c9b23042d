// The defaults of the filesystem's upward calls.
#include "filesystem/filesystem.h"

// Fills the table of upward callbacks with functions that do nothing, so calling an entry is valid
// before it is replaced.
static void FS_NoFileWriting(void) {}
static void FS_NoGameRestart(int, bool) {}
static void FS_NoGameDirChanged(const char *, const char *) {}

static const fsHooks_t fs_defaultHooks = {FS_NoFileWriting, FS_NoGameRestart, FS_NoGameDirChanged};

fsHooks_t fs_hooks = fs_defaultHooks;

void FS_ResetHooks(void) { fs_hooks = fs_defaultHooks; }
