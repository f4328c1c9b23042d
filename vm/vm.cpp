// Module slots: creating, restarting and freeing game modules.
#include "core/common.h"
#include "core/platform/sys.h"
#include "vm/vm_local.h"

// Keeps a fixed table of game modules in which an empty name marks a free slot. VM_Create claims a
// slot, then tries the candidates the file system offers, native library or bytecode, until one
// loads. Bytecode is compiled or prepared for the interpreter. VM_Free releases what a slot holds
// and zeroes it, so it can be claimed again. VM_Init zeroes the table without freeing anything, so
// it has to run before modules are created.
vm_t vmTable[MAX_VM];
vm_t *currentVM;
vm_t *lastVM;
int vm_debugLevel;
bool forced_unload;

void VM_Init(void) {
  Cvar_Get("vm_cgame", "2", CVAR_ARCHIVE);
  Cvar_Get("vm_game", "2", CVAR_ARCHIVE);
  Cvar_Get("vm_ui", "2", CVAR_ARCHIVE);
  Cmd_AddCommand("vmprofile", VM_VmProfile_f);
  Cmd_AddCommand("vminfo", VM_VmInfo_f);
  memset(vmTable, 0, sizeof(vmTable));
}

void VM_Forced_Unload_Start(void) { forced_unload = true; }

void VM_Forced_Unload_Done(void) { forced_unload = false; }

void VM_Debug(int level) { vm_debugLevel = level; }

void VM_Free(vm_t *vm) {
  if (!vm) {
    return;
  }
  // A module with calls in progress is a fatal error unless a forced unload is in effect; then
  // teardown goes ahead regardless.
  if (vm->callLevel) {
    if (!forced_unload) {
      Com_Error(ERRLEVEL_FATAL, "VM_Free(%s) on running vm", vm->name);
    }
    Com_Printf("forcefully unloading %s vm\n", vm->name);
  }
  // The destroy callback and the library handle live in the slot, so both are used before it is
  // zeroed.
  if (vm->destroy) {
    vm->destroy(vm);
  }
  if (vm->dllHandle) {
    Sys_UnloadDll(vm->dllHandle);
  }
  memset(vm, 0, sizeof(*vm));
  // Another module may still be running or be the one to profile.
  if (currentVM == vm) {
    currentVM = nullptr;
  }
  if (lastVM == vm) {
    lastVM = nullptr;
  }
}

void VM_Clear(void) {
  for (int i = 0; i < MAX_VM; i++) {
    VM_Free(&vmTable[i]);
  }
}

namespace {

// Loads the bytecode file found for the slot and prepares it; false (slot freed) when the file
// is unusable. An error raised while preparing frees what was taken and goes on unwinding.
bool LoadBytecode(vm_t *vm, vmSystemCall_t systemCalls, vmMode_t mode) {
  vmHeader_t header;
  void *buffer = VM_LoadXVM(vm, true, false, &header);
  if (!buffer) {
    return false;
  }
  try {
    vm->systemCall = systemCalls;
    vm->instructionCount = header.instructionCount;
    // Four bytes per instruction, multiplied in 64 bits: 0x40000000 instructions give 0x100000000
    // bytes, where 32 bits would wrap to 0.
    vm->instructionPointers = static_cast<int *>(VM_HunkAlloc(4 * static_cast<int64_t>(header.instructionCount)));
    vm->codeLength = header.codeLength;
    const byte *file = static_cast<const byte *>(buffer);
    if (mode == VMMODE_INTERPRETED) {
      vm->compiled = false;
      VM_PrepareInterpreter(vm, &header, file);
    } else {
      vm->compiled = true;
      VM_Compile(vm, &header, file);
      // VM_Compile can clear the flag set above; the module then runs interpreted.
      if (!vm->compiled) {
        VM_PrepareInterpreter(vm, &header, file);
      }
    }
    vm_fileSystem.freeFile(buffer);
    // If VM_LoadSymbols throws, the handler must not receive a buffer already given back.
    buffer = nullptr;
    VM_LoadSymbols(vm);
  } catch (...) {
    VM_LoadFailed(vm, buffer);
  }
  // The program stack starts just past the masked data range and has VM_PROGRAM_STACK_SIZE bytes
  // below it: a dataMask of 0xFFFF puts programStack at 0x10000.
  vm->programStack = vm->dataMask + 1;
  vm->stackBottom = vm->programStack - VM_PROGRAM_STACK_SIZE;
  return true;
}

}  // namespace

vm_t *VM_Create(const char *name, vmSystemCall_t systemCalls, vmMode_t mode) {
  if (!name || !name[0] || !systemCalls) {
    Com_Error(ERRLEVEL_FATAL, "VM_Create: bad parms");
  }
  const int remaining = Hunk_MemoryRemaining();

  for (int i = 0; i < MAX_VM; i++) {
    // A module already loaded under this name, ignoring case, is returned as it is; systemCalls
    // and mode are not applied to it.
    if (!X_stricmp(vmTable[i].name, name)) {
      return &vmTable[i];
    }
  }
  vm_t *vm = nullptr;
  for (int i = 0; i < MAX_VM; i++) {
    if (!vmTable[i].name[0]) {
      vm = &vmTable[i];
      break;
    }
  }
  if (!vm) {
    Com_Error(ERRLEVEL_FATAL, "VM_Create: no free vm_t");
  }
  X_strncpyz(vm->name, name, sizeof(vm->name));

  searchpath_t *search = nullptr;
  char path[1024];
  for (;;) {
    const int found = vm_fileSystem.findVM(&search, path, sizeof(path), vm->name, mode == VMMODE_NATIVE);
    if (found < 0) {
      memset(vm, 0, sizeof(*vm));
      return nullptr;
    }
    if (found == VMMODE_NATIVE) {
      // FS_FindVM offers native libraries only from directories, never from archives.
      Com_Printf("Try loading dll file %s\n", path);
      vm->dllHandle = Sys_LoadGameDll(path, &vm->entryPoint, VM_DllSyscall);
      if (vm->dllHandle) {
        vm->systemCall = systemCalls;
        return vm;
      }
      vm->entryPoint = nullptr;
      Com_Printf("Failed loading dll, trying next\n");
    } else if (found == VMMODE_COMPILED) {
      vm->searchPath = search;
      if (LoadBytecode(vm, systemCalls, mode)) {
        break;
      }
      // The failed load zeroed the slot, name included. The name goes back because the next findVM
      // call searches by it and it keeps the slot claimed.
      X_strncpyz(vm->name, name, sizeof(vm->name));
    }
  }

  Com_Printf("%s loaded in %d bytes on the hunk\n", vm->name, remaining - Hunk_MemoryRemaining());
  return vm;
}

vm_t *VM_Restart(vm_t *vm, bool unpure) {
  if (vm->dllHandle) {
    // VM_Free wipes the slot, so the name and system call handler are copied out first. VM_Create
    // may return null or another slot, so callers must use the returned pointer.
    char name[MAX_VM_NAME];
    X_strncpyz(name, vm->name, sizeof(name));
    const vmSystemCall_t systemCall = vm->systemCall;
    VM_Free(vm);
    return VM_Create(name, systemCall, VMMODE_NATIVE);
  }
  Com_Printf("VM_Restart()\n");
  vmHeader_t header;
  void *buffer = VM_LoadXVM(vm, false, unpure, &header);
  if (!buffer) {
    Com_Error(ERRLEVEL_DROP, "VM_Restart failed");
  }
  vm_fileSystem.freeFile(buffer);
  return vm;
}
