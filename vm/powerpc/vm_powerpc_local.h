// Inside the code generator: the layout of a compiled block, the registers and branch fields of
// generated code, and compilation into a plain word buffer, so that emission can be checked on
// any host; only a PowerPC host runs the words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "vm/vm_local.h"

// Operand and result kinds of each opcode (ORDER OP).
extern const byte vm_opInfo[256];
#define OPI_OPERAND1 0x01      // one-byte operand
#define OPI_OPERAND4 0x02      // four-byte operand
#define OPI_RESULT_INT 0x04    // the result may be an integer
#define OPI_RESULT_FLOAT 0x08  // the result may be a float
#define OPI_TOP_INT 0x10       // the top operand may be an integer
#define OPI_TOP_FLOAT 0x20     // the top operand may be a float
#define OPI_BELOW_INT 0x40     // the operand below the top may be an integer
#define OPI_BELOW_FLOAT 0x80   // the operand below the top may be a float

// General registers with a fixed role in generated code (32-bit System V calling convention).
enum ppcRegister_t : int {
  PPC_R0 = 0,            // scratch; reads as zero in an RA-or-0 field
  PPC_RSP = 1,           // the native stack pointer
  PPC_RRESULT = 3,       // return value and first argument of every call
  PPC_RARG2 = 4,         // second argument of calls into the engine
  PPC_RARG3 = 5,         // third argument (the block copy's length)
  PPC_RTEMP1 = 11,       // free for the generated sequences themselves
  PPC_RTEMP2 = 12,
  PPC_RCODEBASE = 14,    // the block: header and float pool
  PPC_RDATABASE = 15,    // the module's data image
  PPC_RPROGSTACK = 16,   // the module's program stack pointer
};
constexpr int PPC_FTEMP = 13;  // OP_CVIF's bias constant; never on the float stack

// Compares set condition field 7; branches test one of its bits.
constexpr int PPC_CR7 = 7;
constexpr int PPC_CR7_LT = 28;
constexpr int PPC_CR7_GT = 29;
constexpr int PPC_CR7_EQ = 30;
// Branch options (BO field).
constexpr int PPC_BO_IF_FALSE = 4;  // branch when the condition bit is clear
constexpr int PPC_BO_IF_TRUE = 12;  // branch when it is set
constexpr int PPC_BO_ALWAYS = 20;

// Words 0 .. 6 of a compiled block, read by the generated code through r14; the float constant
// pool follows from word 7, then the entry stub and the code. Host byte order.
struct ppcCodeHeader_t {
  uint32_t entryOffset;          // byte offset of the entry stub from the block's start
  uint32_t codeBytes;            // size of the entry stub, the functions and the error stubs
  uint32_t asmCall;              // address of VM_AsmCall (system calls)
  uint32_t blockCopy;            // address of VM_AsmBlockCopy
  uint32_t instructionPointers;  // address of the module's instructionPointers (computed jumps)
  uint32_t dataMask;
  uint32_t intToFloatBias;       // PPC_INT_TO_FLOAT_BIAS
};
static_assert(sizeof(ppcCodeHeader_t) == 28, "the header is the block's first 7 words");
constexpr size_t PPC_HEADER_WORDS = sizeof(ppcCodeHeader_t) / 4;
// Displacement of a header field from r14.
#define PPC_HEADER_FIELD(field) static_cast<int32_t>(offsetof(ppcCodeHeader_t, field))
// 2^52 + 2^31 as a single-precision value: OP_CVIF's subtrahend.
constexpr uint32_t PPC_INT_TO_FLOAT_BIAS = 0x59800004u;
// The pool is reached with a 16-bit displacement from r14.
constexpr size_t PPC_POOL_MAX = 8185;

// Entry stub: 17 instructions, its call to instruction 0 the 10th.
constexpr size_t PPC_ENTRY_STUB_WORDS = 17;

// Error stubs generated code branches to; each ends the entry call with a drop error.
enum ppcStub_t {
  PPC_STUB_STACK,        // OP_ENTER: the program stack leaves its region
  PPC_STUB_CALL,         // a call to anything but a function's first instruction
  PPC_STUB_JUMP,         // a jump out of the current function
  PPC_STUB_FALLTHROUGH,  // code running past a function's last instruction
  PPC_STUB_COUNT
};
extern const char *const ppc_stubMessages[PPC_STUB_COUNT];

struct PPC_Output {
  std::vector<uint32_t> words;              // header, pool, entry stub, code, error stubs
  std::vector<size_t> instructionOffsets;   // word offset of each instruction's code
  std::vector<bool> isFunction;             // the instruction starts a function
  size_t callErrorOffset = 0;               // word offset of the stub bad calls reach

  ppcCodeHeader_t header() const;
};

// Compiles the module's code section. callTable: the address computed calls load targets
// from. False when an instruction could not be encoded (the module must run interpreted);
// compile errors are drop errors, and nothing taken stays allocated after one.
bool PPC_CompileToWords(vm_t *vm, const vmHeader_t *header, const byte *file, uint32_t callTable, PPC_Output *out);

// Reached from generated code only.
// A system call: r3 = negative call target, r4 = the caller's program stack.
intptr_t VM_AsmCall(int32_t target, int32_t programStack);
// OP_BLOCK_COPY.
void VM_AsmBlockCopy(unsigned int dest, unsigned int src, unsigned int n);
// The error stubs: the drop error of stub `stub` (a ppcStub_t).
void VM_AsmError(int32_t stub);
