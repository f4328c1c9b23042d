// The loader's default file access: the virtual filesystem.
#include "filesystem/filesystem.h"
#include "vm/vm_local.h"

static_assert(static_cast<int>(FS_MODULE_NATIVE) == static_cast<int>(VMMODE_NATIVE) &&
                  static_cast<int>(FS_MODULE_BYTECODE) == static_cast<int>(VMMODE_COMPILED),
              "the filesystem's module answers are the module modes");

namespace {

// A module found outside any element (none given) has no place to report.
bool VM_FileWhich(const char *gamePath, searchpath_t *element) { return element && FS_Which(gamePath, element); }

}  // namespace

vmFileSystem_t vm_fileSystem = {FS_FindVM, FS_ReadFileDir, FS_ReadFile, FS_FreeFile, VM_FileWhich};
