// Symbol maps of bytecode modules and the vminfo and vmprofile commands.
#include <cstdlib>

#include "core/common.h"
#include "vm/vm_local.h"

namespace {

// Hexadecimal digits accumulate; any other character is skipped.
int ParseHex(const char *text) {
  // Unsigned arithmetic lets long input wrap, keeping the low 32 bits. "0x1f" gives 31: the 0 adds
  // nothing, x is skipped, then 1 * 16 + 15. Text without digits gives 0.
  uint32_t value = 0;
  for (; *text; text++) {
    const char c = *text;
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      continue;
    }
    value = value * 16 + static_cast<uint32_t>(digit);
  }
  return static_cast<int>(value);
}

int VM_ProfileSort(const void *a, const void *b) {
  // qsort passes the address of each array element, and the elements are themselves pointers,
  // hence the double indirection.
  const vmSymbol_t *sa = *static_cast<vmSymbol_t *const *>(a);
  const vmSymbol_t *sb = *static_cast<vmSymbol_t *const *>(b);
  if (sa->profileCount < sb->profileCount) return -1;
  if (sa->profileCount > sb->profileCount) return 1;
  return 0;
}

// Symbol triples of a map file's text, appended to the module's list.
void ReadSymbols(vm_t *vm, const char *text, const char *symbols);

}  // namespace

void VM_LoadSymbols(vm_t *vm) {
  // Symbols are loaded only when the developer cvar is nonzero; otherwise the module's list stays
  // as it was.
  if (!Cvar_VariableIntegerValue("developer")) {
    return;
  }
  char name[MAX_QPATH];
  char symbols[MAX_QPATH];
  COM_StripExtension(vm->name, name, sizeof(name));
  Com_sprintf(symbols, sizeof(symbols), "vm/%s.map", name);
  void *buffer = nullptr;
  vm_fileSystem.readFile(symbols, &buffer);
  if (!buffer) {
    Com_Printf("Couldn't load symbol file: %s\n", symbols);
    return;
  }

  // The file buffer must be released on both paths, so an exception from parsing is caught, the
  // buffer freed and the exception passed on.
  try {
    ReadSymbols(vm, static_cast<const char *>(buffer), symbols);
  } catch (...) {
    vm_fileSystem.freeFile(buffer);
    throw;
  }
  vm_fileSystem.freeFile(buffer);
}

namespace {

void ReadSymbols(vm_t *vm, const char *text, const char *symbols) {
  // Points at the link to fill next: first the list head, then each symbol's next field. This
  // keeps file order without a special case for the first symbol.
  vmSymbol_t **prev = &vm->symbols;
  int count = 0;
  for (;;) {
    const char *token = COM_Parse(&text);
    if (!token[0]) {
      break;
    }
    const int segment = ParseHex(token);
    if (segment) {
      // Consumes the value and name of the skipped triple so that the next token read is a segment
      // again.
      COM_Parse(&text);
      COM_Parse(&text);
      continue;  // only code symbols are kept
    }
    token = COM_Parse(&text);
    if (!token[0]) {
      Com_Printf("WARNING: incomplete line at end of file\n");
      break;
    }
    int value = ParseHex(token);
    token = COM_Parse(&text);
    if (!token[0]) {
      Com_Printf("WARNING: incomplete line at end of file\n");
      break;
    }
    // Code addresses in the same space as a running program counter.
    if (value >= 0 && value < vm->instructionCount) {
      // The map gives an instruction number, which the table translates; a value outside the table
      // is kept as read.
      value = vm->instructionPointers[value];
    }
    const size_t length = strlen(token);
    // Node and name share one allocation, so the size grows with the token: "main" adds 4 bytes to
    // the structure's size.
    vmSymbol_t *sym = static_cast<vmSymbol_t *>(
        VM_HunkAlloc(static_cast<int64_t>(sizeof(vmSymbol_t) + length)));
    *prev = sym;
    prev = &sym->next;
    sym->next = nullptr;
    sym->value = value;
    sym->profileCount = 0;
    X_strncpyz(sym->symName, token, static_cast<int>(length + 1));
    count++;
  }

  // Stored even after an incomplete last line, counting only the finished symbols. VM_VmProfile_f
  // sizes its array by this number.
  vm->numSymbols = count;
  Com_Printf("%i symbols parsed from %s\n", count, symbols);
}

}  // namespace

void VM_VmInfo_f(void) {
  Com_Printf("Registered virtual machines:\n");
  for (int i = 0; i < MAX_VM; i++) {
    const vm_t *vm = &vmTable[i];
    // The first unnamed slot ends the listing, so later slots are not examined.
    if (!vm->name[0]) {
      break;
    }
    Com_Printf("%s : ", vm->name);
    if (vm->dllHandle) {
      Com_Printf("native\n");
      continue;
    }
    Com_Printf(vm->compiled ? "compiled on load\n" : "interpreted\n");
    Com_Printf("    code length : %7i\n", vm->codeLength);
    Com_Printf("    table length: %7i\n", vm->instructionCount * 4);
    // The mask is one less than the image size: 0xFFFF prints as 65536.
    Com_Printf("    data length : %7i\n", vm->dataMask + 1);
  }
}

void VM_VmProfile_f(void) {
  if (!lastVM || !lastVM->numSymbols) {
    return;
  }
  vm_t *vm = lastVM;
  // Only pointers are sorted, so the module's linked list keeps its order.
  vmSymbol_t **sorted = static_cast<vmSymbol_t **>(Z_Malloc(vm->numSymbols * static_cast<int>(sizeof(*sorted))));
  double total = 0;
  int n = 0;
  // The bound on n keeps writes within the array, whatever the list's length.
  for (vmSymbol_t *sym = vm->symbols; sym && n < vm->numSymbols; sym = sym->next) {
    sorted[n++] = sym;
    total += sym->profileCount;
  }
  // Ascending order puts the most frequently counted symbols last, just above the total.
  qsort(sorted, n, sizeof(*sorted), VM_ProfileSort);
  for (int i = 0; i < n; i++) {
    // Nothing counts yet, so the total may be 0: the share is then 0.
    const int perc = total > 0 ? static_cast<int>(100 * static_cast<double>(sorted[i]->profileCount) / total) : 0;
    Com_Printf("%2i%% %9i %s\n", perc, sorted[i]->profileCount, sorted[i]->symName);
    // Clearing each count after printing makes the next report start from zero.
    sorted[i]->profileCount = 0;
  }
  Com_Printf("    %9.0f total\n", total);
  Z_Free(sorted);
}
