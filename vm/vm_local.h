// Inside the VM: the bytecode instruction set, the XVM header, the loader's filesystem seam
// and the functions the module manager, the interpreter and the code generator share.
#pragma once

#include <climits>
#include <cstring>

#include "vm/vm.h"

// Opcodes of the bytecode (ORDER OP: vm_opOperandBytes follows this order). The operand is the
// number of bytes after the opcode byte in a file; in the word image every operand is one word.
enum opcode_t {
  OP_UNDEF,        // 0  nothing
  OP_IGNORE,       // 0  nothing
  OP_BREAK,        // 0  nothing
  OP_ENTER,        // 4  programStack -= operand
  OP_LEAVE,        // 4  programStack += operand; return to the word at programStack (-1 ends)
  OP_CALL,         // 0  pop target: negative = system call -1 - target, else instruction number
  OP_PUSH,         // 0  push whatever the slot held
  OP_POP,          // 0  pop
  OP_CONST,        // 4  push operand
  OP_LOCAL,        // 4  push programStack + operand
  OP_JUMP,         // 0  pop instruction number, jump
  OP_EQ,           // 4  pop b, a; branch to operand when a == b
  OP_NE,           // 4  a != b
  OP_LTI,          // 4  a < b, signed
  OP_LEI,          // 4  a <= b, signed
  OP_GTI,          // 4  a > b, signed
  OP_GEI,          // 4  a >= b, signed
  OP_LTU,          // 4  a < b, unsigned
  OP_LEU,          // 4  a <= b, unsigned
  OP_GTU,          // 4  a > b, unsigned
  OP_GEU,          // 4  a >= b, unsigned
  OP_EQF,          // 4  a == b, float
  OP_NEF,          // 4  !(a == b), float (taken for NaN)
  OP_LTF,          // 4  a < b, float
  OP_LEF,          // 4  !(a > b), float (taken for NaN)
  OP_GTF,          // 4  a > b, float
  OP_GEF,          // 4  !(a < b), float (taken for NaN)
  OP_LOAD1,        // 0  top = byte at (top & dataMask)
  OP_LOAD2,        // 0  top = 16 bits at (top & dataMask), zero-extended
  OP_LOAD4,        // 0  top = 32 bits at (top & dataMask)
  OP_STORE1,       // 0  pop b, a; low 8 bits of b to (a & dataMask)
  OP_STORE2,       // 0  pop b, a; low 16 bits of b to (a & dataMask)
  OP_STORE4,       // 0  pop b, a; b to (a & dataMask)
  OP_ARG,          // 1  pop b; b to ((programStack + operand) & dataMask)
  OP_BLOCK_COPY,   // 4  pop src, dest; VM_BlockCopy of operand bytes
  OP_SEXT8,        // 0  sign-extend the low 8 bits of top
  OP_SEXT16,       // 0  sign-extend the low 16 bits of top
  OP_NEGI,         // 0  top = -top
  OP_ADD,          // 0  a + b
  OP_SUB,          // 0  a - b
  OP_DIVI,         // 0  a / b signed (VM_DivI)
  OP_DIVU,         // 0  a / b unsigned (VM_DivU)
  OP_MODI,         // 0  a - (a / b) * b signed (VM_ModI)
  OP_MODU,         // 0  a - (a / b) * b unsigned (VM_ModU)
  OP_MULI,         // 0  low 32 bits of a * b
  OP_MULU,         // 0  the same
  OP_BAND,         // 0  a & b
  OP_BOR,          // 0  a | b
  OP_BXOR,         // 0  a ^ b
  OP_BCOM,         // 0  top = ~top
  OP_LSH,          // 0  a << b (VM_Lsh)
  OP_RSHI,         // 0  a >> b arithmetic (VM_RshI)
  OP_RSHU,         // 0  a >> b logical (VM_RshU)
  OP_NEGF,         // 0  top = -top, float
  OP_ADDF,         // 0  a + b, float
  OP_SUBF,         // 0  a - b, float
  OP_DIVF,         // 0  a / b, float
  OP_MULF,         // 0  a * b, float
  OP_CVIF,         // 0  top = (float) top
  OP_CVFI,         // 0  top = (int) top, truncated toward zero (VM_CvFI)
  OP_MAX           // 60: file opcodes 60..255 are no-operations
};
static_assert(OP_MAX == 60, "the opcode table has 60 entries");

// Operand bytes after each file opcode byte (ORDER OP); 60..255 have none.
extern const byte vm_opOperandBytes[256];

// The XVM header, converted to host order.
struct vmHeader_t {
  int32_t vmMagic;
  int32_t instructionCount;
  int32_t codeOffset;
  int32_t codeLength;
  int32_t dataOffset;
  int32_t dataLength;
  int32_t litLength;
  int32_t bssLength;
  int32_t jumpTargetLength;  // second version only
};
#define VM_HEADER_BYTES_V1 32
#define VM_HEADER_BYTES_V2 36

// Words behind the word image: zeros (no-operations) and a last word that is no opcode, so a
// run that falls off the code, or lands on an operand word near the end, stops with a drop error.
#define VM_CODE_TAIL_WORDS 4
#define VM_CODE_TRAP_WORD (-1)

// Data image size for a data + literal + bss total (bytes): the smallest power of two not
// below it, at least VM_MIN_IMAGE_SIZE; 0 when it would exceed VM_MAX_IMAGE_SIZE.
int64_t VM_ImageSize(int64_t total);

// ---------------------------------------------------------------------------------------------
// Exact arithmetic shared by the interpreter and the code generator's constant folding: no
// signal and no undefined behaviour for any operands.

inline int32_t VM_DivI(int32_t a, int32_t b) {
  if (b == 0) return 0;
  if (a == INT32_MIN && b == -1) return INT32_MIN;
  return a / b;
}
inline uint32_t VM_DivU(uint32_t a, uint32_t b) { return b == 0 ? 0 : a / b; }
// a - (a / b) * b: a remainder by zero is the dividend whatever the quotient.
inline int32_t VM_ModI(int32_t a, int32_t b) {
  if (b == 0) return a;
  if (b == -1) return 0;
  return a % b;
}
inline uint32_t VM_ModU(uint32_t a, uint32_t b) { return b == 0 ? a : a % b; }
// Shift counts use their low 6 bits; 32..63 shift everything out (the value widened to 64 bits,
// which a 64-bit shift by the low 6 bits gives directly).
inline int32_t VM_Lsh(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(uint64_t{static_cast<uint32_t>(a)} << (b & 63)));
}
inline int32_t VM_RshU(int32_t a, int32_t b) {
  return static_cast<int32_t>(uint64_t{static_cast<uint32_t>(a)} >> (b & 63));
}
inline int32_t VM_RshI(int32_t a, int32_t b) {
  return static_cast<int32_t>(int64_t{a} >> (b & 63));  // arithmetic shift (defined since C++20)
}
// Truncation toward zero, saturating like the processor's conversion: NaN and values below the
// range give INT32_MIN, values above it INT32_MAX.
inline int32_t VM_CvFI(float f) {
  if (f != f) return INT32_MIN;
  if (f >= 2147483648.0f) return INT32_MAX;
  if (f < -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(f);
}

inline float VM_WordToFloat(int32_t w) {
  float f;
  memcpy(&f, &w, 4);
  return f;
}
inline int32_t VM_FloatToWord(float f) {
  int32_t w;
  memcpy(&w, &f, 4);
  return w;
}
// A float operation's result word: a NaN operand gives the first NaN operand, made quiet, as the
// target processor does (a compiler may swap the operands of a commutative operation, which
// would pick the other payload); otherwise the operation's own result. A NaN operand makes the
// result a NaN, so only a NaN result needs the operands looked at.
inline int32_t VM_FloatResult(int32_t a, int32_t b, float result) {
  const int32_t word = VM_FloatToWord(result);
  if (__builtin_expect((static_cast<uint32_t>(word) & 0x7FFFFFFFu) > 0x7F800000u, 0)) {
    const uint32_t ua = static_cast<uint32_t>(a), ub = static_cast<uint32_t>(b);
    if ((ua & 0x7FFFFFFFu) > 0x7F800000u) return static_cast<int32_t>(ua | 0x00400000u);
    if ((ub & 0x7FFFFFFFu) > 0x7F800000u) return static_cast<int32_t>(ub | 0x00400000u);
  }
  return word;
}

// ---------------------------------------------------------------------------------------------
// The loader reads files through this table; it defaults to the filesystem, tests replace it.
struct vmFileSystem_t {
  // Next module file after *start (in/out): VMMODE_NATIVE with the library's OS path in
  // foundPath, VMMODE_COMPILED for a bytecode file, negative when the search is exhausted.
  int (*findVM)(searchpath_t **start, char *foundPath, int foundPathSize, const char *name,
                bool allowNative);
  // Whole file from one search-path element (or all with null); length or -1. The buffer ends
  // in a 0 byte and goes back through freeFile.
  int (*readFileDir)(const char *gamePath, searchpath_t *element, bool unpure, void **buffer);
  int (*readFile)(const char *gamePath, void **buffer);
  void (*freeFile)(void *buffer);
  // Prints where the file lies when the element holds it.
  bool (*which)(const char *gamePath, searchpath_t *element);
};
extern vmFileSystem_t vm_fileSystem;

extern bool forced_unload;

// Hunk memory (HUNK_PREF_HIGH) of a size computed in 64 bits; a size the hunk cannot hold is
// the drop error "Hunk_Alloc failed on <size asked>".
void *VM_HunkAlloc(int64_t size);
// Only inside a catch block of a load step: frees the file buffer (null allowed) and the slot,
// then raises the error again, a host exception (length_error, bad_alloc ...) as a drop error.
[[noreturn]] void VM_LoadFailed(vm_t *vm, void *buffer);

// Reads "vm/<name>.xvm" into the slot's data image (allocating it, or clearing it on a reload).
// Returns the file buffer, which the caller frees, and the header; null after freeing the slot.
void *VM_LoadXVM(vm_t *vm, bool allocate, bool unpure, vmHeader_t *header);
// Reads the symbol map "vm/<name>.map" in developer mode.
void VM_LoadSymbols(vm_t *vm);
void VM_VmInfo_f(void);
void VM_VmProfile_f(void);

// The interpreter's pre-decoded code: one entry per position of the word image, and one behind
// them. An entry names the operation that runs the instruction at its position, or a whole
// sequence of instructions starting there, with its operands decoded (branch targets as byte
// distances from the first entry, constant addresses masked). The code is decoded twice: with
// the sequences fused (their frame accesses unmasked, run while the frame holds every local
// the code reads) and one instruction per entry (every access masked).
struct vmDecoded_t {
  int32_t op;                     // operation (the run loop's table)
  int32_t a, b, c;                // operands
  // Fused form: the highest frame offset at which code entered here may run fused (its
  // region's locals inside the image); -1 where it never may.
  int64_t frameTop = -1;
  const void *handler = nullptr;  // the run loop's code for op
};
static_assert(sizeof(vmDecoded_t) == 32, "a position becomes its entry by one shift");
// Bytes of the pre-decoded code (both forms) for a word image of codeLength words.
int64_t VM_DecodedBytes(int64_t codeLength);

// Interpreter. Prepare fills codeBase, decoded and instructionPointers from the file; drop
// errors for code that runs past codeLength or branches outside the instructions.
void VM_PrepareInterpreter(vm_t *vm, const vmHeader_t *header, const byte *file);
// One entry call: args holds the call number and the 12 arguments.
int32_t VM_CallInterpreted(vm_t *vm, const int32_t *args);
// Writes the outermost frame of an entry call (args: the call number and 12 arguments) 60
// bytes below programStack and returns its offset; the drop error "VM program stack overflow at
// entry call" when it leaves the stack region. Sets the debug level back to 0.
int64_t VM_InterpreterEntryFrame(vm_t *vm, const int32_t *args);
// Test-only: control transfers (taken branches, jumps, calls, returns) one interpreted entry
// call may make before the drop error "VM step budget exhausted", so that fuzzed modules that
// loop for ever end; 0 (the default) sets no limit.
extern int64_t vm_stepBudget;

// Code generator. Compile leaves compiled false when the module must run interpreted.
void VM_Compile(vm_t *vm, const vmHeader_t *header, const byte *file);
int32_t VM_CallCompiled(vm_t *vm, const int32_t *args);
