// The loader's default file access: the virtual filesystem.
#include "filesystem/filesystem.h"
#include "vm/vm_local.h"

static_assert(static_cast<int>(FS_MODULE_NATIVE) == static_cast<int>(VMMODE_NATIVE) &&
                  static_cast<int>(FS_MODULE_BYTECODE) == static_cast<int>(VMMODE_COMPILED),
              "the filesystem's module answers are the module modes");

namespace {

// Where a module file lies is reported by the filesystem's `which` lookup once it offers one
// for a single element; until then the loader says nothing more.
bool VM_FileWhich(const char *, searchpath_t *) { return false; }

}  // namespace

vmFileSystem_t vm_fileSystem = {FS_FindVM, FS_ReadFileDir, FS_ReadFile, FS_FreeFile, VM_FileWhich};
