// The XVM file loader: header checks, the data image and the jump-target table.
#include <exception>

#include "core/common.h"
#include "vm/vm_local.h"

// Loads a bytecode module's file into a VM slot. VM_LoadXVM reads the whole file, has the header
// checked against the file length, then fills the slot's data image and, for the second version,
// its jump targets. Later steps index the file with header offsets and lengths unchecked, so the
// header check must come first. A rejected file ends in a warning, a freed slot and a null return,
// while an exception goes through VM_LoadFailed, which cleans up and raises it again.
void *VM_HunkAlloc(int64_t size) {
  // The range test comes before the cast to int: 4294967312 would otherwise narrow to 16 and yield
  // a tiny block.
  if (size < 0 || size > INT_MAX) {
    Com_Error(ERRLEVEL_DROP, "Hunk_Alloc failed on %lld", static_cast<long long>(size));
  }
  return Hunk_Alloc(static_cast<int>(size), HUNK_PREF_HIGH);
}

void VM_LoadFailed(vm_t *vm, void *buffer) {
  // The name is copied out first because the message is built after VM_Free has released the slot.
  char name[MAX_VM_NAME];
  X_strncpyz(name, vm->name, sizeof(name));
  if (buffer) {
    vm_fileSystem.freeFile(buffer);
  }
  VM_Free(vm);
  // Rethrowing the exception in flight lets the handlers below sort it by type. A ComErrorUnwind
  // passes on unchanged, since it is already an engine error.
  try {
    throw;
  } catch (const ComErrorUnwind &) {
    throw;
  } catch (const std::exception &e) {
    Com_Error(ERRLEVEL_DROP, "VM_Create: %s could not be loaded: %s", name, e.what());
  } catch (...) {
    Com_Error(ERRLEVEL_DROP, "VM_Create: %s could not be loaded", name);
  }
}

int64_t VM_ImageSize(int64_t total) {
  // Small modules get the whole stack region inside the image, so the stack never lies below it.
  int64_t size = VM_MIN_IMAGE_SIZE;
  // A total equal to a candidate size stops the doubling, one byte more doubles it again.
  while (size < total) {
    size <<= 1;
    if (size > VM_MAX_IMAGE_SIZE) {
      return 0;
    }
  }
  return size;
}

namespace {

int32_t ReadLittleWord(const byte *p) {
  // The top byte is shifted as unsigned because 0x80 or more shifted by 24 does not fit an int.
  // Bytes 78 56 34 12 (hex) give 0x12345678 on any host.
  return static_cast<int32_t>(p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24));
}

// A section [offset, offset + length) inside a file of fileLength bytes, in 64 bits.
bool SectionInside(int64_t offset, int64_t length, int64_t fileLength) {
  return offset >= 0 && length >= 0 && offset + length <= fileLength;
}

// Header checks, one field at a time.
bool HeaderValid(const vmHeader_t &h, bool version2, int64_t fileLength) {
  if (h.bssLength < 0 || h.dataLength < 0 || h.litLength < 0) return false;
  if (h.dataLength % 4 != 0) return false;  // the data section is whole words
  if (h.codeLength <= 0 || h.instructionCount <= 0) return false;
  if (h.instructionCount > h.codeLength) return false;  // every instruction takes a byte at least
  if (version2 && h.jumpTargetLength < 0) return false;
  if (!SectionInside(h.codeOffset, h.codeLength, fileLength)) return false;
  // Widened before adding, as two large 32-bit lengths would overflow an int.
  const int64_t dataAndLit = static_cast<int64_t>(h.dataLength) + h.litLength;
  if (!SectionInside(h.dataOffset, dataAndLit, fileLength)) return false;
  if (version2 && !SectionInside(h.dataOffset + dataAndLit, h.jumpTargetLength, fileLength)) return false;
  // The bss has no bytes in the file, so it counts only towards the image size.
  const int64_t total = dataAndLit + h.bssLength;
  return VM_ImageSize(total) != 0;
}

}  // namespace

void *VM_LoadXVM(vm_t *vm, bool allocate, bool unpure, vmHeader_t *header) {
  char filename[MAX_QPATH];
  Com_sprintf(filename, sizeof(filename), "vm/%s.xvm", vm->name);
  Com_Printf("Loading vm file %s...\n", filename);

  void *buffer = nullptr;
  const int fileLength = vm_fileSystem.readFileDir(filename, vm->searchPath, unpure, &buffer);
  if (!buffer) {
    Com_Printf("Failed.\n");
    VM_Free(vm);
    Com_Printf("^3Warning: Couldn't open VM file %s\n", filename);
    return nullptr;
  }
  try {
    vm_fileSystem.which(filename, vm->searchPath);

    const byte *file = static_cast<const byte *>(buffer);
    vmHeader_t h = {};
    const int32_t magic = fileLength >= 4 ? ReadLittleWord(file) : 0;
    const bool version2 = magic == VM_MAGIC_VER2;
    const int headerBytes = version2 ? VM_HEADER_BYTES_V2 : VM_HEADER_BYTES_V1;
    if (magic != VM_MAGIC && magic != VM_MAGIC_VER2) {
      VM_Free(vm);
      vm_fileSystem.freeFile(buffer);
      Com_Printf("^3Warning: %s does not have a recognisable magic number in its header\n", filename);
      return nullptr;
    }
    if (version2) {
      Com_Printf("...which has vmMagic VM_MAGIC_VER2\n");
    }
    bool valid = fileLength >= headerBytes;
    if (valid) {
      int32_t *fields = &h.vmMagic;
      // Reads 8 words for the first version and 9 for the second; jumpTargetLength otherwise keeps
      // its zero.
      for (int i = 0; i < headerBytes / 4; i++) {
        fields[i] = ReadLittleWord(file + 4 * i);
      }
      valid = HeaderValid(h, version2, fileLength);
    }
    if (!valid) {
      VM_Free(vm);
      vm_fileSystem.freeFile(buffer);
      Com_Printf("^3Warning: %s has bad header\n", filename);
      return nullptr;
    }

    const int64_t size = VM_ImageSize(static_cast<int64_t>(h.dataLength) + h.litLength + h.bssLength);
    // The 4 extra bytes cover a word access at the highest masked address: with size 65536 it
    // starts at 65535 and ends at 65538, inside the 65540 allocated.
    const int dataAlloc = static_cast<int>(size + 4);
    if (allocate) {
      vm->dataAlloc = dataAlloc;
      vm->dataBase = static_cast<byte *>(VM_HunkAlloc(size + 4));
      vm->dataMask = static_cast<int>(size - 1);
    } else {
      // A reload reuses the existing block, so the new image must need exactly the same size.
      if (vm->dataAlloc != dataAlloc) {
        VM_Free(vm);
        vm_fileSystem.freeFile(buffer);
        Com_Printf("^3Warning: Data region size of %s not matching after VM_Restart()\n", filename);
        return nullptr;
      }
      memset(vm->dataBase, 0, vm->dataAlloc);
    }

    memcpy(vm->dataBase, file + h.dataOffset, static_cast<size_t>(h.dataLength) + h.litLength);
    // Only the data section is converted to host order word by word; literals stay as the bytes
    // they are.
    for (int i = 0; i < h.dataLength; i += 4) {
      const int32_t w = ReadLittleWord(vm->dataBase + i);
      memcpy(vm->dataBase + i, &w, 4);
    }

    if (version2) {
      // Rounds down to whole words: a length of 10 becomes 8, giving 2 targets.
      const int length = h.jumpTargetLength & ~3;
      // Kept because the count is overwritten before the reload check compares them.
      const int previous = vm->numJumpTargets;
      vm->numJumpTargets = length / 4;
      Com_Printf("Loading %d jump table targets\n", vm->numJumpTargets);
      if (allocate) {
        vm->jumpTargets = static_cast<int *>(VM_HunkAlloc(length));
      } else {
        if (vm->numJumpTargets != previous) {
          VM_Free(vm);
          vm_fileSystem.freeFile(buffer);
          Com_Printf("^3Warning: Jump table size of %s not matching after VM_Restart()\n", filename);
          return nullptr;
        }
        memset(vm->jumpTargets, 0, length);
      }
      const byte *table = file + h.dataOffset + h.dataLength + h.litLength;
      for (int i = 0; i < vm->numJumpTargets; i++) {
        vm->jumpTargets[i] = ReadLittleWord(table + 4 * i);
      }
    }
    *header = h;
  } catch (...) {
    VM_LoadFailed(vm, buffer);
  }

  return buffer;
}
