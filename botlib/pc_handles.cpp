// Script handles: one table for all three modules, each entry marked with its owner so that a
// module can neither read nor close another's sources.
#include "botlib/pc_handles.h"

#include <cstddef>
#include <cstring>

#include "botlib/precomp.h"
#include "botlib/script_import.h"
#include "core/shared.h"
#include "vm/vm.h"

static source_t *sourceFiles[MAX_SOURCE_HANDLES];
static int sourceOwners[MAX_SOURCE_HANDLES];  // module slot + 1, 0 for the engine itself
// What the owning module looked like when it opened the handle: a freed or reloaded module no
// longer matches, and its handles are freed before the next handle operation.
struct moduleMark_t {
  char name[MAX_VM_NAME];
  const void *dataBase;
  const void *entryPoint;
};
static moduleMark_t sourceMarks[MAX_SOURCE_HANDLES];

// The module whose system call is running, 0 for the engine itself.
static int CurrentOwner(void) { return currentVM ? static_cast<int>(currentVM - vmTable) + 1 : 0; }

static moduleMark_t MarkOf(int owner) {
  moduleMark_t m{};
  if (owner > 0) {
    const vm_t &vm = vmTable[owner - 1];
    X_strncpyz(m.name, vm.name, sizeof(m.name));
    m.dataBase = vm.dataBase;
    m.entryPoint = reinterpret_cast<const void *>(vm.entryPoint);
  }
  return m;
}

static bool StillLoaded(int handle) {
  const int owner = sourceOwners[handle];
  if (owner <= 0) return true;
  const moduleMark_t now = MarkOf(owner), &then = sourceMarks[handle];
  return then.name[0] && !strcmp(now.name, then.name) && now.dataBase == then.dataBase &&
         now.entryPoint == then.entryPoint;
}

static void CloseHandle(int handle) {
  FreeSource(sourceFiles[handle]);
  sourceFiles[handle] = nullptr;
  sourceOwners[handle] = 0;
  sourceMarks[handle] = moduleMark_t{};
}

// Frees the handles of modules that are gone.
static void FreeOrphanedHandles(void) {
  for (int i = 1; i < MAX_SOURCE_HANDLES; i++) {
    if (sourceFiles[i] && !StillLoaded(i)) CloseHandle(i);
  }
}

// The source of owner's handle, or null.
static source_t *OwnedSource(int owner, int handle) {
  FreeOrphanedHandles();
  if (handle < 1 || handle >= MAX_SOURCE_HANDLES) return nullptr;
  if (!sourceFiles[handle] || sourceOwners[handle] != owner) return nullptr;
  return sourceFiles[handle];
}

int PC_LoadSourceHandle(const char *filename) {
  const int owner = CurrentOwner();
  FreeOrphanedHandles();
  int i;
  for (i = 1; i < MAX_SOURCE_HANDLES; i++) {
    if (!sourceFiles[i]) break;
  }
  if (i >= MAX_SOURCE_HANDLES) return 0;
  PS_SetBaseFolder("");
  source_t *source = LoadSourceFile(filename);
  if (!source) return 0;
  sourceFiles[i] = source;
  sourceOwners[i] = owner;
  sourceMarks[i] = MarkOf(owner);
  return i;
}

static int FreeHandle(int owner, int handle) {
  source_t *source = OwnedSource(owner, handle);
  if (!source) return 0;
  CloseHandle(handle);
  return 1;
}

int PC_FreeSourceHandle(int handle) { return FreeHandle(CurrentOwner(), handle); }

int PC_ReadTokenHandle(int handle, pc_token_t *pc_token) {
  source_t *source = OwnedSource(CurrentOwner(), handle);
  if (!source) return 0;
  token_t token;
  memset(&token, 0, offsetof(token_t, text));
  token.text[0] = '\0';
  int ret = PC_ReadToken(source, &token);
  X_strncpyz(pc_token->text, token.text, sizeof(pc_token->text));
  pc_token->type = token.type;
  pc_token->subtype = token.subtype;
  pc_token->intValue = static_cast<int32_t>(token.intValue);
  pc_token->floatValue = token.floatValue;
  if (pc_token->type == TOKEN_STRING) StripDoubleQuotes(pc_token->text);
  return ret;
}

int PC_SourceFileAndLine(int handle, char *filename, int *line) {
  source_t *source = OwnedSource(CurrentOwner(), handle);
  if (!source) return 0;
  X_strncpyz(filename, source->fileName, 1024);
  *line = source->scripts ? source->scripts->line : 0;
  return 1;
}

void PC_FreeModuleSourceHandles(const vm_t *vm) {
  if (!vm) return;
  const int owner = static_cast<int>(vm - vmTable) + 1;
  for (int i = 1; i < MAX_SOURCE_HANDLES; i++) {
    if (sourceFiles[i] && sourceOwners[i] == owner) FreeHandle(owner, i);
  }
}

void PC_CheckOpenSourceHandles(void) {
  FreeOrphanedHandles();
  for (int i = 1; i < MAX_SOURCE_HANDLES; i++) {
    if (sourceFiles[i]) {
      botimport.Print(BOTPRINT_ERROR, "file %s still open in precompiler\n", sourceFiles[i]->scripts->fileName);
    }
  }
}
