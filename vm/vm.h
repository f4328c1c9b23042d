// The module manager: three slots for game modules (native libraries or XVM bytecode), entry
// calls into them, their system calls back into the engine, and module address conversion.
#pragma once

#include <cstring>

#include "core/shared.h"

#define VM_MAGIC 0x12721444       // XVM file with an 8-word header
#define VM_MAGIC_VER2 0x12721445  // XVM file with a 9-word header (jump-target table)

#define MAX_VM 3                     // module slots
#define MAX_VM_NAME 64               // module name, terminator included
#define VM_PROGRAM_STACK_SIZE 0x10000  // program stack region at the top of a data image
#define VM_MIN_IMAGE_SIZE 0x10000    // smallest data image: the stack never lies below it
#define VM_MAX_IMAGE_SIZE 0x40000000 // largest data image a header may ask for
#define VM_ENTRY_ARGS 12             // arguments of one entry call after the call number
#define VM_SYSCALL_WORDS 16          // words a system-call handler may read: number + 15 arguments

// How VM_Create runs a module (the values of vm_game, vm_cgame and vm_ui).
enum vmMode_t {
  VMMODE_NATIVE = 0,       // native library first, bytecode as fall-back
  VMMODE_INTERPRETED = 1,  // bytecode, interpreter
  VMMODE_COMPILED = 2,     // bytecode, compiled (falls back to the interpreter where no code generator exists)
};

// A host's handler for one module's system calls. args[0] is the call number, args[1..15] the
// arguments; words the module did not pass hold unspecified values. Native modules pass
// pointer-sized words; a bytecode module's 32-bit words arrive sign-extended, its addresses as
// image offsets for VM_ArgPtr / VM_ArgBuffer / VM_ArgString. Floats travel as their 32-bit
// patterns in the low half.
typedef intptr_t (*vmSystemCall_t)(intptr_t *args);

// A native module's vmMain: call number and 12 arguments.
typedef intptr_t (*vmMainProc_t)(int callNum, intptr_t a0, intptr_t a1, intptr_t a2, intptr_t a3,
                                 intptr_t a4, intptr_t a5, intptr_t a6, intptr_t a7, intptr_t a8,
                                 intptr_t a9, intptr_t a10, intptr_t a11);
// What a native module's dllEntry receives: call number and up to 15 arguments.
typedef intptr_t (*vmDllSyscall_t)(intptr_t callNum, ...);

// One entry of a module's symbol map (hunk memory, singly linked in file order).
struct vmSymbol_t {
  vmSymbol_t *next;
  int value;         // address in the module's instruction space (a running program counter)
  int profileCount;
  char symName[1];   // the name, stored with the record
};

struct searchpath_t;  // filesystem search-path element (opaque here)
struct vm_t;
struct vmDecoded_t;   // the interpreter's pre-decoded code (vm_local.h)

// Release hook run by VM_Free (set by the code generator).
typedef void (*vmDestroy_t)(vm_t *vm);

// One loaded module. A slot is free when its name is empty; a free slot is all zeros.
struct vm_t {
  int programStack;            // byte offset of the program stack top in the data image
  vmSystemCall_t systemCall;
  char name[MAX_VM_NAME];
  searchpath_t *searchPath;    // where the bytecode file was found; reloads read from it
  void *dllHandle;             // native module only
  vmMainProc_t entryPoint;     // native module only; non-null marks a native module
  vmDestroy_t destroy;
  bool compiled;
  void *codeBase;              // interpreter: word image; compiled: executable block
  int codeLength;              // interpreter: words of the image; compiled: bytes of the block
  int *instructionPointers;    // per instruction: word index (interpreter) or native address
  int instructionCount;
  byte *dataBase;              // the data image
  int dataMask;                // image size - 1 (the size is a power of two)
  int dataAlloc;               // bytes allocated for the image: size + 4
  int stackBottom;             // lowest program stack offset: initial programStack - 65536
  int numSymbols;
  vmSymbol_t *symbols;
  int callLevel;               // entry calls into this module not yet returned
  int *jumpTargets;            // jump-target table of a second-version file
  int numJumpTargets;
  vmDecoded_t *decoded;        // interpreter: the word image pre-decoded, what the run loop reads
};

extern vm_t vmTable[MAX_VM];
extern vm_t *currentVM;  // module whose code runs: target of system calls and address conversion
extern vm_t *lastVM;     // module last entered by VM_Call
extern int vm_debugLevel;

// Creates vm_cgame, vm_game and vm_ui, the vmprofile and vminfo commands; clears the slots.
void VM_Init(void);
// Returns the slot of that name (any letter case) or loads the module into a free slot; null
// when no module file was found. name: up to 63 characters; a null or empty name or a null
// handler is fatal, so is a fourth module.
vm_t *VM_Create(const char *name, vmSystemCall_t systemCalls, vmMode_t mode);
// Reloads after a map restart: a native module is created anew, a bytecode module gets its
// data image (and jump targets) afresh. Drop error "VM_Restart failed" on failure.
vm_t *VM_Restart(vm_t *vm, bool unpure);
// Unloads one slot (null allowed). Freeing a running module is fatal unless forced.
void VM_Free(vm_t *vm);
// Unloads all three slots; run when the hunk is cleared.
void VM_Clear(void);
void VM_Forced_Unload_Start(void);
void VM_Forced_Unload_Done(void);
void VM_Debug(int level);

// One entry call. args: the call number's 12 arguments (unused ones may hold anything).
intptr_t VM_CallArgs(vm_t *vm, int callNum, const intptr_t *args);
// One entry call with up to 12 integer arguments; missing ones are 0.
template <typename... Args>
inline intptr_t VM_Call(vm_t *vm, int callNum, Args... args) {
  static_assert(sizeof...(args) <= VM_ENTRY_ARGS, "VM_Call takes at most 12 arguments");
  const intptr_t words[VM_ENTRY_ARGS] = {static_cast<intptr_t>(args)...};
  return VM_CallArgs(vm, callNum, words);
}

// Module address of currentVM to a pointer: null for 0 or with no current module; native: the
// value itself; bytecode: dataBase + (value AND dataMask). For plain pointers only: buffers and
// records go through VM_ArgBuffer / VM_ArgString.
void *VM_ArgPtr(intptr_t value);
// The same for the given module (still null when no module is current).
void *VM_ExplicitArgPtr(vm_t *vm, intptr_t value);
// Module address of a buffer of `length` bytes in currentVM: null for 0; a bytecode range that
// leaves the data image is the drop error "VM_ArgBuffer: ..." (never masked). Native: unchanged.
void *VM_ArgBuffer(intptr_t value, size_t length);
// Module address of a 0-terminated string in currentVM: null for 0; a bytecode string whose
// terminator is not inside the data image is a drop error. Native: unchanged.
const char *VM_ArgString(intptr_t value);

// A float argument word: its 32-bit pattern in the low half.
inline float VM_ArgFloat(intptr_t word) {
  uint32_t bits = static_cast<uint32_t>(word);
  float f;
  memcpy(&f, &bits, sizeof(f));
  return f;
}
// A float result: its single-precision pattern.
inline intptr_t VM_FloatResult(double value) {
  float f = static_cast<float>(value);
  int32_t bits;
  memcpy(&bits, &f, sizeof(bits));
  return bits;
}

// Copies n bytes inside currentVM's image; every end must be at most dataMask, else the drop
// error "OP_BLOCK_COPY out of range!". dest, src: image offsets.
void VM_BlockCopy(unsigned int dest, unsigned int src, size_t n);

// Given to native modules' dllEntry: packs the call number and 15 argument words and runs
// currentVM's handler.
intptr_t VM_DllSyscall(intptr_t callNum, ...);
