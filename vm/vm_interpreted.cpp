// The bytecode interpreter: preparation of the word image and of its pre-decoded form, and the
// run loop of one entry call. Every access stays inside the module's data image and code
// images, whatever the module does.
#include "core/common.h"
#include "vm/vm_local.h"

// ORDER OP
const byte vm_opOperandBytes[256] = {
    0, 0, 0, 4, 4, 0, 0, 0, 4, 4,  // UNDEF IGNORE BREAK ENTER LEAVE CALL PUSH POP CONST LOCAL
    0, 4, 4, 4, 4, 4, 4, 4, 4, 4,  // JUMP EQ NE LTI LEI GTI GEI LTU LEU GTU
    4, 4, 4, 4, 4, 4, 4, 0, 0, 0,  // GEU EQF NEF LTF LEF GTF GEF LOAD1 LOAD2 LOAD4
    0, 0, 0, 1, 4, 0, 0, 0, 0, 0,  // STORE1 STORE2 STORE4 ARG BLOCK_COPY SEXT8 SEXT16 NEGI ADD SUB
                                   // the rest (DIVI .. CVFI, and 60..255) have no operand
};

int64_t vm_stepBudget;

namespace {

// ---------------------------------------------------------------------------------------------
// Operations of the pre-decoded form. Each decoded entry stands at the word position of the
// instruction it runs and knows how many words its sequence spans; fused entries run a whole
// sequence of instructions (shown as the file's instructions) at once. Entries for the other
// positions of a sequence stay as they are, so a branch or return into the middle runs what
// the word image holds there.

// Operations with one shape each (ORDER VMI: the label table follows this list).
#define VM_SIMPLE_OPS(X)                                                                          \
  X(NOP)          /* UNDEF, IGNORE, BREAK */                                                    \
  X(BAD)          /* a = the word: not an opcode (an operand run as code, the trap word) */     \
  X(OUTSIDE)      /* behind the image: a taken branch to a position outside the code */         \
  X(ENTER) X(LEAVE) X(CALL) X(PUSH) X(POP) X(CONST) X(LOCAL) X(JUMP)                             \
  X(LOAD1) X(LOAD2) X(LOAD4) X(STORE1) X(STORE2) X(STORE4) X(ARG) X(BLOCK_COPY)                  \
  X(SEXT8) X(SEXT16) X(NEGI) X(BCOM) X(NEGF) X(CVIF) X(CVFI)                                    \
  X(LLOAD4)       /* LOCAL a; LOAD4 */                                                          \
  X(ADDRVAL)      /* LOCAL a; LOCAL b; LOAD4: an address and a value */                         \
  X(RETL)         /* LOCAL a; LOAD4; LEAVE b */                                                 \
  X(IDXLOAD1)     /* CONST a; LOCAL b; LOAD4; ADD; LOAD1: an element of a byte array */         \
  X(IDXLOAD4)     /* CONST a; LOCAL b; LOAD4; ADD; LOAD4 */                                     \
  X(IDXSTORE1)    /* CONST a; LOCAL b; LOAD4; ADD; CONST c; STORE1 */                           \
  X(IDXSTORE4)    /* CONST a; LOCAL b; LOAD4; ADD; CONST c; STORE4 */                           \
  X(STOREC1)      /* CONST a; STORE1 */                                                         \
  X(STOREC4)      /* CONST a; STORE4 */                                                         \
  X(GLOAD1)       /* CONST a (masked); LOAD1 */                                                 \
  X(GLOAD4)       /* CONST a (masked); LOAD4 */                                                 \
  X(ARGC)         /* CONST a; ARG b */                                                          \
  X(ARGL)         /* LOCAL a; LOAD4; ARG b */                                                   \
  X(SETC)         /* LOCAL a; CONST b; STORE4 */                                                \
  X(CALLC)        /* CONST t; CALL: b = word position of instruction t, 0 <= t < count */       \
  X(CALLE)        /* the same where instruction t is ENTER c: the call and the ENTER */         \
  X(SYSCALLC)     /* CONST a; CALL with a < 0 */                                                \
  X(JUMPC)        /* CONST t; JUMP: b = word position of instruction t, 0 <= t < count */

// Binary operations: a below, b on top (ORDER OP, ADD .. MULF without BCOM and NEGF).
#define U(x) static_cast<uint32_t>(x)
#define F(x) VM_WordToFloat(x)
#define R(x) VM_FloatResult(a, b, x)
#define VM_BINARY_OPS(X)                                                                          \
  X(ADD, U(a) + U(b)) X(SUB, U(a) - U(b)) X(DIVI, VM_DivI(a, b)) X(DIVU, VM_DivU(U(a), U(b)))   \
  X(MODI, VM_ModI(a, b)) X(MODU, VM_ModU(U(a), U(b))) X(MULI, U(a) * U(b)) X(MULU, U(a) * U(b)) \
  X(BAND, a & b) X(BOR, a | b) X(BXOR, a ^ b) X(LSH, VM_Lsh(a, b)) X(RSHI, VM_RshI(a, b))        \
  X(RSHU, VM_RshU(a, b)) X(ADDF, R(F(a) + F(b))) X(SUBF, R(F(a) - F(b))) X(DIVF, R(F(a) / F(b))) \
  X(MULF, R(F(a) * F(b)))

// Conditional branches (ORDER OP, EQ .. GEF): operand type and condition on aa (below), bb (top).
#define VM_BRANCH_OPS(X)                                                                          \
  X(EQ, int32_t, aa == bb) X(NE, int32_t, aa != bb) X(LTI, int32_t, aa < bb)                     \
  X(LEI, int32_t, aa <= bb) X(GTI, int32_t, aa > bb) X(GEI, int32_t, aa >= bb)                   \
  X(LTU, uint32_t, aa < bb) X(LEU, uint32_t, aa <= bb) X(GTU, uint32_t, aa > bb)                 \
  X(GEU, uint32_t, aa >= bb) X(EQF, float, aa == bb) X(NEF, float, !(aa == bb))                  \
  X(LTF, float, aa < bb) X(LEF, float, !(aa > bb)) X(GTF, float, aa > bb) X(GEF, float, !(aa < bb))

// Each binary operation comes as
//   BIN   the instruction
//   BINC  CONST a; op                       (top op constant)
//   BINL  LOCAL a; LOAD4; op                (top op local)
//   UPDC  LOCAL a; LOCAL b; LOAD4; CONST c; op; STORE4              (local a = local b op c)
//   UPDL  LOCAL a; LOCAL b; LOAD4; LOCAL c; LOAD4; op; STORE4       (local a = local b op local c)
//   LBINC LOCAL a; LOAD4; CONST b; op        (push local op constant)
//   LBINL LOCAL a; LOAD4; LOCAL b; LOAD4; op (push local op local)
//   CBINL CONST a; LOCAL b; LOAD4; op        (push constant op local)
//   ARGLC LOCAL a; LOAD4; CONST b; op; ARG c (argument local op constant)
//   BINST op; STORE4                         (the result stored at the address below)
//   BINLV op; LEAVE a                        (the result returned)
// and each branch as
//   BR    the instruction, a = target
//   BRC   CONST a; br, b = target           (top against a constant)
//   BRLC  LOCAL a; LOAD4; CONST b; br, c = target
//   BRLL  LOCAL a; LOAD4; LOCAL b; LOAD4; br, c = target
//   INCBR UPDC of ADD with a = b, then BRLC on local a: a loop's step and test (the BRLC entry
//         9 positions on holds the test's operands)
//   ADDBR UPDL of ADD with a = b, then BRLC on local a (the BRLC entry 10 positions on)
enum vmOperation_t {
#define VM_NAME(name) VMI_##name,
  VM_SIMPLE_OPS(VM_NAME)
#undef VM_NAME
#define VM_NAME(name, expr) VMI_BIN_##name,
  VM_BINARY_OPS(VM_NAME)
#undef VM_NAME
#define VM_NAME(name, expr) VMI_BINC_##name,
  VM_BINARY_OPS(VM_NAME)
#undef VM_NAME
#define VM_NAME(name, expr) VMI_BINL_##name,
  VM_BINARY_OPS(VM_NAME)
#undef VM_NAME
#define VM_NAME(name, expr) VMI_UPDC_##name,
  VM_BINARY_OPS(VM_NAME)
#undef VM_NAME
#define VM_NAME(name, expr) VMI_UPDL_##name,
  VM_BINARY_OPS(VM_NAME)
#undef VM_NAME
#define VM_NAME(name, type, cond) VMI_BR_##name,
  VM_BRANCH_OPS(VM_NAME)
#undef VM_NAME
#define VM_NAME(name, type, cond) VMI_BRC_##name,
  VM_BRANCH_OPS(VM_NAME)
#undef VM_NAME
#define VM_NAME(name, type, cond) VMI_BRLC_##name,
  VM_BRANCH_OPS(VM_NAME)
#undef VM_NAME
#define VM_NAME(name, type, cond) VMI_BRLL_##name,
  VM_BRANCH_OPS(VM_NAME)
#undef VM_NAME
#define VM_NAME(name, expr) VMI_LBINC_##name,
  VM_BINARY_OPS(VM_NAME)
#undef VM_NAME
#define VM_NAME(name, expr) VMI_LBINL_##name,
  VM_BINARY_OPS(VM_NAME)
#undef VM_NAME
#define VM_NAME(name, expr) VMI_CBINL_##name,
  VM_BINARY_OPS(VM_NAME)
#undef VM_NAME
#define VM_NAME(name, expr) VMI_ARGLC_##name,
  VM_BINARY_OPS(VM_NAME)
#undef VM_NAME
#define VM_NAME(name, expr) VMI_BINST_##name,
  VM_BINARY_OPS(VM_NAME)
#undef VM_NAME
#define VM_NAME(name, expr) VMI_BINLV_##name,
  VM_BINARY_OPS(VM_NAME)
#undef VM_NAME
#define VM_NAME(name, type, cond) VMI_INCBR_##name,
  VM_BRANCH_OPS(VM_NAME)
#undef VM_NAME
#define VM_NAME(name, type, cond) VMI_ADDBR_##name,
  VM_BRANCH_OPS(VM_NAME)
#undef VM_NAME
  VMI_COUNT
};
constexpr int kBinaryOps = VMI_BINC_ADD - VMI_BIN_ADD;
constexpr int kBranchOps = VMI_BRC_EQ - VMI_BR_EQ;
static_assert(kBinaryOps == 18 && kBranchOps == 16, "operation blocks follow the opcode table");

// Index of a binary opcode in VM_BINARY_OPS, or -1.
int BinaryIndex(int32_t op) {
  if (op < OP_ADD || op > OP_MULF || op == OP_BCOM || op == OP_NEGF) return -1;
  int index = op - OP_ADD;
  if (op > OP_BCOM) index--;
  if (op > OP_NEGF) index--;
  return index;
}

bool IsBranch(int32_t op) { return op >= OP_EQ && op <= OP_GEF; }

// Plain operation of each opcode (ORDER OP); binary opcodes and branches are found above.
const int32_t kPlainOperation[OP_MAX] = {
    VMI_NOP,    VMI_NOP,    VMI_NOP,    VMI_ENTER,  VMI_LEAVE,  VMI_CALL,   VMI_PUSH,   VMI_POP,
    VMI_CONST,  VMI_LOCAL,  VMI_JUMP,   -1,         -1,         -1,         -1,         -1,
    -1,         -1,         -1,         -1,         -1,         -1,         -1,         -1,
    -1,         -1,         -1,         VMI_LOAD1,  VMI_LOAD2,  VMI_LOAD4,  VMI_STORE1, VMI_STORE2,
    VMI_STORE4, VMI_ARG,    VMI_BLOCK_COPY, VMI_SEXT8, VMI_SEXT16, VMI_NEGI, -1,        -1,
    -1,         -1,         -1,         -1,         -1,         -1,         -1,         -1,
    -1,         VMI_BCOM,   -1,         -1,         -1,         VMI_NEGF,   -1,         -1,
    -1,         -1,         VMI_CVIF,   VMI_CVFI,
};

// Reads the word image with every position past its end holding the trap word.
struct WordReader {
  const int32_t *words;
  int64_t count;
  int32_t operator[](int64_t i) const { return i < count ? words[i] : VM_CODE_TRAP_WORD; }
};

struct DecodeContext {
  WordReader code;
  int64_t codeLength;   // positions a branch may name
  int64_t outside;      // the entry that raises for branches outside the code
  uint32_t mask;
  const int *instructionPointers;
  uint32_t instructionCount;
};

// Entry index of a branch operand: the position itself, or the raising entry behind the image.
int32_t BranchTarget(const DecodeContext &d, int32_t operand) {
  return static_cast<uint32_t>(operand) < d.codeLength ? operand : static_cast<int32_t>(d.outside);
}

bool KnownInstruction(const DecodeContext &d, int32_t t) {
  return t >= 0 && static_cast<uint32_t>(t) < d.instructionCount;
}

// The entry for the word at position w: the longest known sequence starting there, else the
// instruction alone.
vmDecoded_t DecodeAt(const DecodeContext &d, int64_t w) {
  const WordReader &c = d.code;
  const int32_t op = c[w];
  if (op < 0 || op >= OP_MAX) return {VMI_BAD, op, 0, 0};
  const int32_t x = c[w + 1];

  if (op == OP_LOCAL) {
    if (c[w + 2] == OP_LOAD4) {
      const int32_t next = c[w + 3];
      if (next == OP_CONST && IsBranch(c[w + 5])) {
        return {VMI_BRLC_EQ + (c[w + 5] - OP_EQ), x, c[w + 4], BranchTarget(d, c[w + 6])};
      }
      if (next == OP_CONST && BinaryIndex(c[w + 5]) >= 0) {
        if (c[w + 6] == OP_ARG) return {VMI_ARGLC_ADD + BinaryIndex(c[w + 5]), x, c[w + 4], c[w + 7]};
        return {VMI_LBINC_ADD + BinaryIndex(c[w + 5]), x, c[w + 4], 0};
      }
      if (next == OP_LOCAL && c[w + 5] == OP_LOAD4 && IsBranch(c[w + 6])) {
        return {VMI_BRLL_EQ + (c[w + 6] - OP_EQ), x, c[w + 4], BranchTarget(d, c[w + 7])};
      }
      if (next == OP_LOCAL && c[w + 5] == OP_LOAD4 && BinaryIndex(c[w + 6]) >= 0) {
        return {VMI_LBINL_ADD + BinaryIndex(c[w + 6]), x, c[w + 4], 0};
      }
      if (BinaryIndex(next) >= 0) return {VMI_BINL_ADD + BinaryIndex(next), x, 0, 0};
      if (next == OP_ARG) return {VMI_ARGL, x, c[w + 4], 0};
      if (next == OP_LEAVE) return {VMI_RETL, x, c[w + 4], 0};
      return {VMI_LLOAD4, x, 0, 0};
    }
    if (c[w + 2] == OP_LOCAL && c[w + 4] == OP_LOAD4) {
      const int32_t source = c[w + 3];
      if (c[w + 5] == OP_CONST && BinaryIndex(c[w + 7]) >= 0 && c[w + 8] == OP_STORE4) {
        return {VMI_UPDC_ADD + BinaryIndex(c[w + 7]), x, source, c[w + 6]};
      }
      if (c[w + 5] == OP_LOCAL && c[w + 7] == OP_LOAD4 && BinaryIndex(c[w + 8]) >= 0 && c[w + 9] == OP_STORE4) {
        return {VMI_UPDL_ADD + BinaryIndex(c[w + 8]), x, source, c[w + 6]};
      }
      return {VMI_ADDRVAL, x, source, 0};
    }
    if (c[w + 2] == OP_CONST && c[w + 4] == OP_STORE4) return {VMI_SETC, x, c[w + 3], 0};
    return {VMI_LOCAL, x, 0, 0};
  }

  if (op == OP_CONST) {
    const int32_t next = c[w + 2];
    if (next == OP_LOCAL && c[w + 4] == OP_LOAD4 && c[w + 5] == OP_ADD) {
      if (c[w + 6] == OP_LOAD1) return {VMI_IDXLOAD1, x, c[w + 3], 0};
      if (c[w + 6] == OP_LOAD4) return {VMI_IDXLOAD4, x, c[w + 3], 0};
      if (c[w + 6] == OP_CONST && c[w + 8] == OP_STORE1) return {VMI_IDXSTORE1, x, c[w + 3], c[w + 7]};
      if (c[w + 6] == OP_CONST && c[w + 8] == OP_STORE4) return {VMI_IDXSTORE4, x, c[w + 3], c[w + 7]};
    }
    if (next == OP_LOCAL && c[w + 4] == OP_LOAD4 && BinaryIndex(c[w + 5]) >= 0) {
      return {VMI_CBINL_ADD + BinaryIndex(c[w + 5]), x, c[w + 3], 0};
    }
    if (next == OP_STORE1) return {VMI_STOREC1, x, 0, 0};
    if (next == OP_STORE4) return {VMI_STOREC4, x, 0, 0};
    if (next == OP_CALL) {
      if (KnownInstruction(d, x)) {
        const int32_t target = d.instructionPointers[x];
        // A negative frame size is left to the ENTER itself, which raises.
        if (c[target] == OP_ENTER && c[target + 1] >= 0) return {VMI_CALLE, x, target, c[target + 1]};
        return {VMI_CALLC, x, target, 0};
      }
      if (x < 0) return {VMI_SYSCALLC, x, 0, 0};
    }
    if (next == OP_JUMP && KnownInstruction(d, x)) return {VMI_JUMPC, x, d.instructionPointers[x], 0};
    if (BinaryIndex(next) >= 0) return {VMI_BINC_ADD + BinaryIndex(next), x, 0, 0};
    if (IsBranch(next)) return {VMI_BRC_EQ + (next - OP_EQ), x, BranchTarget(d, c[w + 3]), 0};
    if (next == OP_LOAD4) return {VMI_GLOAD4, static_cast<int32_t>(static_cast<uint32_t>(x) & d.mask), 0, 0};
    if (next == OP_LOAD1) return {VMI_GLOAD1, static_cast<int32_t>(static_cast<uint32_t>(x) & d.mask), 0, 0};
    if (next == OP_ARG) return {VMI_ARGC, x, c[w + 3], 0};
    return {VMI_CONST, x, 0, 0};
  }

  if (IsBranch(op)) return {VMI_BR_EQ + (op - OP_EQ), BranchTarget(d, x), 0, 0};
  if (BinaryIndex(op) >= 0) {
    if (x == OP_LEAVE) return {VMI_BINLV_ADD + BinaryIndex(op), c[w + 2], 0, 0};
    return {(x == OP_STORE4 ? VMI_BINST_ADD : VMI_BIN_ADD) + BinaryIndex(op), 0, 0, 0};
  }
  return {kPlainOperation[op], vm_opOperandBytes[op] ? x : 0, 0, 0};
}

// The pre-decoded form of the word image (codeBase), one entry per position and the raising
// entry behind them.
void Decode(vm_t *vm) {
  const int64_t words = static_cast<int64_t>(vm->codeLength) + VM_CODE_TAIL_WORDS;
  vmDecoded_t *decoded = static_cast<vmDecoded_t *>(VM_HunkAlloc(VM_DecodedBytes(vm->codeLength)));
  DecodeContext d;
  d.code = {static_cast<const int32_t *>(vm->codeBase), words};
  d.codeLength = vm->codeLength;
  d.outside = words;
  d.mask = static_cast<uint32_t>(vm->dataMask);
  d.instructionPointers = vm->instructionPointers;
  d.instructionCount = static_cast<uint32_t>(vm->instructionCount);
  for (int64_t w = 0; w < words; w++) {
    decoded[w] = DecodeAt(d, w);
  }
  // A local's update followed by a test of the same local: one entry for both.
  for (int64_t w = 0; w < words; w++) {
    vmDecoded_t &e = decoded[w];
    const int64_t test = w + (e.op == VMI_UPDC_ADD ? 9 : 10);
    if ((e.op != VMI_UPDC_ADD && e.op != VMI_UPDL_ADD) || e.a != e.b || test >= words) continue;
    const vmDecoded_t &t = decoded[test];
    if (t.op < VMI_BRLC_EQ || t.op >= VMI_BRLC_EQ + kBranchOps || t.a != e.a) continue;
    e.op = (e.op == VMI_UPDC_ADD ? VMI_INCBR_EQ : VMI_ADDBR_EQ) + (t.op - VMI_BRLC_EQ);
  }
  decoded[words] = {VMI_OUTSIDE, 0, 0, 0};
  vm->decoded = decoded;
}

inline int32_t LoadWord(const byte *image, uint32_t offset) {
  int32_t v;
  memcpy(&v, image + offset, 4);
  return v;
}

inline void StoreWord(byte *image, uint32_t offset, int32_t v) { memcpy(image + offset, &v, 4); }

}  // namespace

int64_t VM_DecodedBytes(int64_t codeLength) {
  return static_cast<int64_t>(sizeof(vmDecoded_t)) * (codeLength + VM_CODE_TAIL_WORDS + 1);
}

void VM_PrepareInterpreter(vm_t *vm, const vmHeader_t *header, const byte *file) {
  const int64_t codeLength = header->codeLength;
  const byte *code = file + header->codeOffset;
  int32_t *image = static_cast<int32_t *>(VM_HunkAlloc(4 * (codeLength + VM_CODE_TAIL_WORDS)));
  image[codeLength + VM_CODE_TAIL_WORDS - 1] = VM_CODE_TRAP_WORD;
  vm->codeBase = image;

  // First pass: one word per opcode and per operand. The table has instructionCount entries
  // (the loader allocated them); each is written only once its instruction is known to lie
  // inside the code.
  int64_t pc = 0;
  int64_t word = 0;
  for (int i = 0; i < header->instructionCount; i++) {
    if (pc >= codeLength) {
      Com_Error(ERRLEVEL_DROP, "VM_PrepareInterpreter: pc > header->codeLength");
    }
    vm->instructionPointers[i] = static_cast<int>(word);
    const byte op = code[pc];
    const int operand = vm_opOperandBytes[op];
    if (pc + operand >= codeLength) {
      Com_Error(ERRLEVEL_DROP, "VM_PrepareInterpreter: pc > header->codeLength");
    }
    // Opcodes beyond the table do nothing: they become OP_UNDEF so that the run loop dispatches
    // only real opcodes and can treat any other word (an operand run as code) as an error.
    image[word] = op < OP_MAX ? op : static_cast<byte>(OP_UNDEF);
    if (operand == 4) {
      uint32_t v = code[pc + 1] | (code[pc + 2] << 8) | (code[pc + 3] << 16) |
                   (static_cast<uint32_t>(code[pc + 4]) << 24);
      image[word + 1] = static_cast<int32_t>(v);
    } else if (operand == 1) {
      image[word + 1] = code[pc + 1];
    }
    pc += 1 + operand;
    word += operand ? 2 : 1;
  }

  // Second pass: conditional branches point at their target's word.
  for (int i = 0; i < header->instructionCount; i++) {
    const int w = vm->instructionPointers[i];
    const int32_t op = image[w];
    if (op >= OP_EQ && op <= OP_GEF) {
      const int32_t target = image[w + 1];
      if (target < 0 || target >= header->instructionCount) {
        Com_Error(ERRLEVEL_DROP, "VM_PrepareInterpreter: Jump to invalid instruction number");
      }
      image[w + 1] = vm->instructionPointers[target];
    }
  }

  Decode(vm);
}

int64_t VM_InterpreterEntryFrame(vm_t *vm, const int32_t *args) {
  const int64_t imageSize = static_cast<int64_t>(static_cast<uint32_t>(vm->dataMask)) + 1;
  const int64_t floor = vm->stackBottom > 0 ? vm->stackBottom : 0;
  const int64_t ps = static_cast<int64_t>(vm->programStack) - 60;
  if (ps < floor || ps + 60 > imageSize) {
    Com_Error(ERRLEVEL_DROP, "VM program stack overflow at entry call");
  }
  byte *const image = vm->dataBase;
  StoreWord(image, static_cast<uint32_t>(ps), -1);
  StoreWord(image, static_cast<uint32_t>(ps) + 4, 0);
  for (int i = 0; i < VM_ENTRY_ARGS + 1; i++) {
    StoreWord(image, static_cast<uint32_t>(ps) + 8 + 4 * i, args[i]);
  }
  vm_debugLevel = 0;
  return ps;
}

// The run loop threads through the decoded entries with computed jumps. The operand stack keeps
// its top in `tos`; the array holds every other slot exactly as an interpreter without that
// register would (values pushed and popped stay in their slots, so OP_PUSH reads what the slot
// held), and the top's slot is written whenever the index moves down past it.
int32_t VM_CallInterpreted(vm_t *vm, const int32_t *args) {
  const vmDecoded_t *const base = vm->decoded;
  const int *const ip = vm->instructionPointers;
  const uint32_t instructionCount = static_cast<uint32_t>(vm->instructionCount);
  const uint32_t codeLength = static_cast<uint32_t>(vm->codeLength);
  byte *const image = vm->dataBase;
  const uint32_t mask = static_cast<uint32_t>(vm->dataMask);
  const int64_t imageSize = static_cast<int64_t>(mask) + 1;
  const uint64_t lastWord = static_cast<uint64_t>(imageSize - 4);  // highest frame offset
  // Lowest program stack offset: the stack region, never below the image.
  const int64_t floor = vm->stackBottom > 0 ? vm->stackBottom : 0;
  // Invariant from here on: 0 <= ps <= imageSize - 4 at every frame access below, so word
  // accesses at ps stay inside the image (which has 4 spare bytes behind its last offset).
  const int savedProgramStack = vm->programStack;
  int64_t ps = VM_InterpreterEntryFrame(vm, args);

  // Zeroed, so that code popping more than it pushed reads the same in every mode.
  alignas(16) int32_t opStack[256] = {};
  opStack[0] = static_cast<int32_t>(0xDEADBEEF);
  uint32_t sp = 0;  // index of the top, 8 bits wrapping
  int32_t tos = opStack[0];
  int64_t steps = vm_stepBudget > 0 ? vm_stepBudget : INT64_MAX;

  static const void *const kLabels[VMI_COUNT] = {
#define VM_LABEL(name) &&L_##name,
      VM_SIMPLE_OPS(VM_LABEL)
#undef VM_LABEL
#define VM_LABEL(name, expr) &&L_BIN_##name,
      VM_BINARY_OPS(VM_LABEL)
#undef VM_LABEL
#define VM_LABEL(name, expr) &&L_BINC_##name,
      VM_BINARY_OPS(VM_LABEL)
#undef VM_LABEL
#define VM_LABEL(name, expr) &&L_BINL_##name,
      VM_BINARY_OPS(VM_LABEL)
#undef VM_LABEL
#define VM_LABEL(name, expr) &&L_UPDC_##name,
      VM_BINARY_OPS(VM_LABEL)
#undef VM_LABEL
#define VM_LABEL(name, expr) &&L_UPDL_##name,
      VM_BINARY_OPS(VM_LABEL)
#undef VM_LABEL
#define VM_LABEL(name, type, cond) &&L_BR_##name,
      VM_BRANCH_OPS(VM_LABEL)
#undef VM_LABEL
#define VM_LABEL(name, type, cond) &&L_BRC_##name,
      VM_BRANCH_OPS(VM_LABEL)
#undef VM_LABEL
#define VM_LABEL(name, type, cond) &&L_BRLC_##name,
      VM_BRANCH_OPS(VM_LABEL)
#undef VM_LABEL
#define VM_LABEL(name, type, cond) &&L_BRLL_##name,
      VM_BRANCH_OPS(VM_LABEL)
#undef VM_LABEL
#define VM_LABEL(name, expr) &&L_LBINC_##name,
      VM_BINARY_OPS(VM_LABEL)
#undef VM_LABEL
#define VM_LABEL(name, expr) &&L_LBINL_##name,
      VM_BINARY_OPS(VM_LABEL)
#undef VM_LABEL
#define VM_LABEL(name, expr) &&L_CBINL_##name,
      VM_BINARY_OPS(VM_LABEL)
#undef VM_LABEL
#define VM_LABEL(name, expr) &&L_ARGLC_##name,
      VM_BINARY_OPS(VM_LABEL)
#undef VM_LABEL
#define VM_LABEL(name, expr) &&L_BINST_##name,
      VM_BINARY_OPS(VM_LABEL)
#undef VM_LABEL
#define VM_LABEL(name, expr) &&L_BINLV_##name,
      VM_BINARY_OPS(VM_LABEL)
#undef VM_LABEL
#define VM_LABEL(name, type, cond) &&L_INCBR_##name,
      VM_BRANCH_OPS(VM_LABEL)
#undef VM_LABEL
#define VM_LABEL(name, type, cond) &&L_ADDBR_##name,
      VM_BRANCH_OPS(VM_LABEL)
#undef VM_LABEL
  };

// Slot k above the top.
#define S(k) opStack[(sp + static_cast<uint32_t>(k)) & 255]
#define PUSH(v)            \
  do {                     \
    const int32_t v_ = (v); \
    S(0) = tos;            \
    sp = (sp + 1) & 255;   \
    tos = v_;              \
  } while (0)
#define POP()              \
  do {                     \
    S(0) = tos;            \
    sp = (sp - 1) & 255;   \
    tos = S(0);            \
  } while (0)
#define LOCAL_ADDRESS(offset) (static_cast<uint32_t>(ps) + static_cast<uint32_t>(offset))
#define LOCAL_WORD(offset) LoadWord(image, LOCAL_ADDRESS(offset) & mask)
#define POSITION() static_cast<uint32_t>(pc - base)
#define NEXT() goto *kLabels[pc->op]
#define STEP()                                              \
  if (--steps == 0) {                                       \
    Com_Error(ERRLEVEL_DROP, "VM step budget exhausted");   \
  }

  const vmDecoded_t *pc = base;
  NEXT();

L_NOP:
  pc += 1;
  NEXT();
L_BAD:
  Com_Error(ERRLEVEL_DROP, "VM bad opcode %d at position %u", pc->a, POSITION());
L_OUTSIDE:
  Com_Error(ERRLEVEL_DROP, "VM program counter out of range in a branch");

L_ENTER: {
  const int32_t n = pc->a;
  if (n < 0 || ps - n < floor) {
    Com_Error(ERRLEVEL_DROP, "VM program stack overflow in OP_ENTER");
  }
  ps -= n;
  pc += 2;
  NEXT();
}
// Leaves the function with a frame of `frame` bytes: back to the caller, or the end of the call.
#define LEAVE_FRAME(frame)                                                        \
  do {                                                                            \
    STEP();                                                                       \
    ps += (frame);                                                                \
    if (static_cast<uint64_t>(ps) > lastWord) { /* below 0 too */                 \
      Com_Error(ERRLEVEL_DROP, "VM program stack out of range in OP_LEAVE");      \
    }                                                                             \
    const int32_t ret = LoadWord(image, static_cast<uint32_t>(ps));               \
    if (static_cast<uint32_t>(ret) >= codeLength) { /* the end mark -1 too */     \
      if (ret == -1) {                                                            \
        goto done;                                                                \
      }                                                                           \
      Com_Error(ERRLEVEL_DROP, "VM program counter out of range in OP_LEAVE");    \
    }                                                                             \
    pc = base + ret;                                                              \
    NEXT();                                                                       \
  } while (0)
L_LEAVE:
  LEAVE_FRAME(pc->a);
L_RETL:
  PUSH(LOCAL_WORD(pc->a));
  LEAVE_FRAME(pc->b);

// A system call with the target t: the result replaces the top, the run goes on at the return
// position the frame holds.
#define SYSTEM_CALL(t)                                                                       \
  do {                                                                                       \
    if (ps + 4 * VM_SYSCALL_WORDS > imageSize) {                                             \
      Com_Error(ERRLEVEL_DROP, "VM program stack out of range in a system call");            \
    }                                                                                        \
    const uint32_t frame = static_cast<uint32_t>(ps);                                        \
    StoreWord(image, frame + 4, -1 - (t));                                                   \
    intptr_t words[VM_SYSCALL_WORDS];                                                        \
    for (int i = 0; i < VM_SYSCALL_WORDS; i++) {                                             \
      words[i] = LoadWord(image, frame + 4 + 4 * i);                                         \
    }                                                                                        \
    /* A nested entry call builds its frame below this one. */                               \
    vm->programStack = static_cast<int>(ps - 4);                                             \
    tos = static_cast<int32_t>(vm->systemCall(words));                                       \
    vm->programStack = savedProgramStack;                                                    \
    const int32_t back = LoadWord(image, frame);                                             \
    if (static_cast<uint32_t>(back) >= codeLength) {                                         \
      Com_Error(ERRLEVEL_DROP, "VM program counter out of range in OP_CALL");                \
    }                                                                                        \
    pc = base + back;                                                                        \
  } while (0)

L_CALL: {
  STEP();
  const int32_t target = tos;
  StoreWord(image, static_cast<uint32_t>(ps), static_cast<int32_t>(POSITION() + 1));
  if (target >= 0) {
    if (static_cast<uint32_t>(target) >= instructionCount) {
      Com_Error(ERRLEVEL_DROP, "VM program counter out of range in OP_CALL");
    }
    POP();
    pc = base + ip[target];
    NEXT();
  }
  SYSTEM_CALL(target);
  NEXT();
}
L_CALLC:
  STEP();
  S(1) = pc->a;
  StoreWord(image, static_cast<uint32_t>(ps), static_cast<int32_t>(POSITION() + 3));
  pc = base + pc->b;
  NEXT();
L_CALLE: {
  STEP();
  S(1) = pc->a;
  StoreWord(image, static_cast<uint32_t>(ps), static_cast<int32_t>(POSITION() + 3));
  const int32_t n = pc->c;  // not negative
  if (ps - n < floor) {
    Com_Error(ERRLEVEL_DROP, "VM program stack overflow in OP_ENTER");
  }
  ps -= n;
  pc = base + pc->b + 2;
  NEXT();
}
L_SYSCALLC: {
  STEP();
  const int32_t target = pc->a;
  StoreWord(image, static_cast<uint32_t>(ps), static_cast<int32_t>(POSITION() + 3));
  PUSH(target);
  SYSTEM_CALL(target);
  NEXT();
}
L_PUSH:
  S(0) = tos;
  sp = (sp + 1) & 255;
  tos = S(0);
  pc += 1;
  NEXT();
L_POP:
  POP();
  pc += 1;
  NEXT();
L_CONST:
  PUSH(pc->a);
  pc += 2;
  NEXT();
L_LOCAL:
  PUSH(static_cast<int32_t>(LOCAL_ADDRESS(pc->a)));
  pc += 2;
  NEXT();
L_JUMP: {
  STEP();
  const int32_t target = tos;
  POP();
  if (static_cast<uint32_t>(target) >= instructionCount) {
    Com_Error(ERRLEVEL_DROP, "VM program counter out of range in OP_JUMP");
  }
  pc = base + ip[target];
  NEXT();
}
L_JUMPC:
  STEP();
  S(1) = pc->a;
  pc = base + pc->b;
  NEXT();

L_LOAD1:
  tos = image[static_cast<uint32_t>(tos) & mask];
  pc += 1;
  NEXT();
L_LOAD2: {
  uint16_t v;
  memcpy(&v, image + (static_cast<uint32_t>(tos) & mask), 2);
  tos = v;
  pc += 1;
  NEXT();
}
L_LOAD4:
  tos = LoadWord(image, static_cast<uint32_t>(tos) & mask);
  pc += 1;
  NEXT();
L_LLOAD4:
  PUSH(LOCAL_WORD(pc->a));
  pc += 3;
  NEXT();
L_ADDRVAL:
  S(0) = tos;
  S(1) = static_cast<int32_t>(LOCAL_ADDRESS(pc->a));
  tos = LOCAL_WORD(pc->b);
  sp = (sp + 2) & 255;
  pc += 5;
  NEXT();
// The element address: constant a + local b.
#define ELEMENT_ADDRESS(index) (static_cast<uint32_t>(pc->a) + static_cast<uint32_t>(index))
L_IDXLOAD1: {
  const int32_t index = LOCAL_WORD(pc->b);
  S(2) = index;
  PUSH(image[ELEMENT_ADDRESS(index) & mask]);
  pc += 7;
  NEXT();
}
L_IDXLOAD4: {
  const int32_t index = LOCAL_WORD(pc->b);
  S(2) = index;
  PUSH(LoadWord(image, ELEMENT_ADDRESS(index) & mask));
  pc += 7;
  NEXT();
}
L_IDXSTORE1: {
  const uint32_t address = ELEMENT_ADDRESS(LOCAL_WORD(pc->b));
  S(1) = static_cast<int32_t>(address);
  S(2) = pc->c;
  image[address & mask] = static_cast<byte>(pc->c);
  pc += 9;
  NEXT();
}
L_IDXSTORE4: {
  const uint32_t address = ELEMENT_ADDRESS(LOCAL_WORD(pc->b));
  S(1) = static_cast<int32_t>(address);
  S(2) = pc->c;
  StoreWord(image, address & mask, pc->c);
  pc += 9;
  NEXT();
}
L_GLOAD1:
  PUSH(image[static_cast<uint32_t>(pc->a)]);
  pc += 3;
  NEXT();
L_GLOAD4:
  PUSH(LoadWord(image, static_cast<uint32_t>(pc->a)));
  pc += 3;
  NEXT();

// Pops the value and the address below it.
#define STORE_TOP(store)                                  \
  do {                                                    \
    S(0) = tos;                                           \
    const uint32_t address = static_cast<uint32_t>(S(-1)) & mask; \
    store;                                                \
    sp = (sp - 2) & 255;                                  \
    tos = S(0);                                           \
    pc += 1;                                              \
    NEXT();                                               \
  } while (0)
L_STORE1:
  STORE_TOP(image[address] = static_cast<byte>(tos));
L_STORE2:
  STORE_TOP({
    const uint16_t v = static_cast<uint16_t>(tos);
    memcpy(image + address, &v, 2);
  });
L_STORE4:
  STORE_TOP(StoreWord(image, address, tos));
// Stores the constant at the address on top, which is popped.
#define STORE_CONSTANT(store)                    \
  do {                                           \
    S(0) = tos;                                  \
    S(1) = pc->a;                                \
    const uint32_t address = static_cast<uint32_t>(tos) & mask; \
    store;                                       \
    sp = (sp - 1) & 255;                         \
    tos = S(0);                                  \
    pc += 3;                                     \
    NEXT();                                      \
  } while (0)
L_STOREC1:
  STORE_CONSTANT(image[address] = static_cast<byte>(pc->a));
L_STOREC4:
  STORE_CONSTANT(StoreWord(image, address, pc->a));
L_SETC: {
  const uint32_t address = LOCAL_ADDRESS(pc->a);
  S(1) = static_cast<int32_t>(address);
  S(2) = pc->b;
  StoreWord(image, address & mask, pc->b);
  pc += 5;
  NEXT();
}
L_ARG:
  StoreWord(image, LOCAL_ADDRESS(pc->a) & mask, tos);
  POP();
  pc += 2;
  NEXT();
L_ARGC:
  S(1) = pc->a;
  StoreWord(image, LOCAL_ADDRESS(pc->b) & mask, pc->a);
  pc += 4;
  NEXT();
L_ARGL: {
  const int32_t v = LOCAL_WORD(pc->a);
  S(1) = v;
  StoreWord(image, LOCAL_ADDRESS(pc->b) & mask, v);
  pc += 5;
  NEXT();
}
L_BLOCK_COPY: {
  S(0) = tos;
  const uint32_t src = static_cast<uint32_t>(tos);
  const uint32_t dest = static_cast<uint32_t>(S(-1));
  sp = (sp - 2) & 255;
  tos = S(0);
  VM_BlockCopy(dest, src, static_cast<uint32_t>(pc->a));
  pc += 2;
  NEXT();
}

L_SEXT8:
  tos = static_cast<int8_t>(tos);
  pc += 1;
  NEXT();
L_SEXT16:
  tos = static_cast<int16_t>(tos);
  pc += 1;
  NEXT();
L_NEGI:
  tos = static_cast<int32_t>(0u - static_cast<uint32_t>(tos));
  pc += 1;
  NEXT();
L_BCOM:
  tos = ~tos;
  pc += 1;
  NEXT();
L_NEGF:
  tos = VM_FloatToWord(-VM_WordToFloat(tos));
  pc += 1;
  NEXT();
L_CVIF:
  tos = VM_FloatToWord(static_cast<float>(tos));
  pc += 1;
  NEXT();
L_CVFI:
  tos = VM_CvFI(VM_WordToFloat(tos));
  pc += 1;
  NEXT();

// local a = local b op (operand), words long.
#define UPDATE_LOCAL(operand, words, expr)                     \
  do {                                                         \
    const uint32_t address = LOCAL_ADDRESS(pc->a);             \
    const int32_t a = LOCAL_WORD(pc->b), b = (operand);        \
    const int32_t r = static_cast<int32_t>(expr);              \
    S(1) = static_cast<int32_t>(address);                      \
    S(2) = r;                                                  \
    S(3) = b;                                                  \
    StoreWord(image, address & mask, r);                       \
    pc += (words);                                             \
    NEXT();                                                    \
  } while (0)
// Pushes a op b, the two loaded in one entry words long.
#define PUSH_RESULT(left, right, words, expr)                  \
  do {                                                         \
    const int32_t a = (left), b = (right);                     \
    S(0) = tos;                                                \
    S(2) = b;                                                  \
    sp = (sp + 1) & 255;                                       \
    tos = static_cast<int32_t>(expr);                          \
    pc += (words);                                             \
    NEXT();                                                    \
  } while (0)
#define VM_HANDLERS(name, expr)                                          \
  L_BIN_##name: {                                                        \
    const int32_t b = tos;                                               \
    S(0) = b;                                                            \
    sp = (sp - 1) & 255;                                                 \
    const int32_t a = S(0);                                              \
    tos = static_cast<int32_t>(expr);                                    \
    pc += 1;                                                             \
    NEXT();                                                              \
  }                                                                      \
  L_BINC_##name: {                                                       \
    const int32_t a = tos, b = pc->a;                                    \
    S(1) = b;                                                            \
    tos = static_cast<int32_t>(expr);                                    \
    pc += 3;                                                             \
    NEXT();                                                              \
  }                                                                      \
  L_BINL_##name: {                                                       \
    const int32_t a = tos, b = LOCAL_WORD(pc->a);                        \
    S(1) = b;                                                            \
    tos = static_cast<int32_t>(expr);                                    \
    pc += 4;                                                             \
    NEXT();                                                              \
  }                                                                      \
  L_UPDC_##name:                                                         \
    UPDATE_LOCAL(pc->c, 9, expr);                                        \
  L_UPDL_##name:                                                         \
    UPDATE_LOCAL(LOCAL_WORD(pc->c), 10, expr);                           \
  L_LBINC_##name:                                                        \
    PUSH_RESULT(LOCAL_WORD(pc->a), pc->b, 6, expr);                      \
  L_LBINL_##name:                                                        \
    PUSH_RESULT(LOCAL_WORD(pc->a), LOCAL_WORD(pc->b), 7, expr);          \
  L_CBINL_##name:                                                        \
    PUSH_RESULT(pc->a, LOCAL_WORD(pc->b), 6, expr);                      \
  L_ARGLC_##name: {                                                      \
    const int32_t a = LOCAL_WORD(pc->a), b = pc->b;                      \
    const int32_t r = static_cast<int32_t>(expr);                        \
    S(1) = r;                                                            \
    S(2) = b;                                                            \
    StoreWord(image, LOCAL_ADDRESS(pc->c) & mask, r);                    \
    pc += 8;                                                             \
    NEXT();                                                              \
  }                                                                      \
  L_BINLV_##name: {                                                      \
    const int32_t b = tos;                                               \
    S(0) = b;                                                            \
    sp = (sp - 1) & 255;                                                 \
    const int32_t a = S(0);                                              \
    tos = static_cast<int32_t>(expr);                                    \
    LEAVE_FRAME(pc->a);                                                  \
  }                                                                      \
  L_BINST_##name: {                                                      \
    const int32_t a = S(-1), b = tos;                                    \
    const int32_t r = static_cast<int32_t>(expr);                        \
    S(0) = b;                                                            \
    S(-1) = r;                                                           \
    StoreWord(image, static_cast<uint32_t>(S(-2)) & mask, r);            \
    sp = (sp - 3) & 255;                                                 \
    tos = S(0);                                                          \
    pc += 2;                                                             \
    NEXT();                                                              \
  }
  VM_BINARY_OPS(VM_HANDLERS)
#undef VM_HANDLERS

#define LOAD_AS_int32_t(w) (w)
#define LOAD_AS_uint32_t(w) static_cast<uint32_t>(w)
#define LOAD_AS_float(w) VM_WordToFloat(w)
#define TAKE(target)      \
  do {                    \
    STEP();               \
    pc = base + (target); \
  } while (0)
// local a += step, then the test of the entry `words` on (a BRLC on local a).
#define STEP_AND_TEST(stepOperand, words, type, cond)                          \
  do {                                                                         \
    const vmDecoded_t *test = pc + (words);                                    \
    const uint32_t address = LOCAL_ADDRESS(pc->a);                             \
    const int32_t step = (stepOperand);                                        \
    const int32_t v = static_cast<int32_t>(U(LOCAL_WORD(pc->a)) + U(step));    \
    StoreWord(image, address & mask, v);                                       \
    S(1) = v;                                                                  \
    S(2) = test->b;                                                            \
    S(3) = step;                                                               \
    const type bb = LOAD_AS_##type(test->b);                                   \
    const type aa = LOAD_AS_##type(v);                                         \
    if (cond) TAKE(test->c); else pc = test + 7;                               \
    NEXT();                                                                    \
  } while (0)
#define VM_HANDLERS(name, type, cond)                                    \
  L_BR_##name: {                                                         \
    S(0) = tos;                                                          \
    const type bb = LOAD_AS_##type(tos);                                 \
    const type aa = LOAD_AS_##type(S(-1));                               \
    sp = (sp - 2) & 255;                                                 \
    tos = S(0);                                                          \
    if (cond) TAKE(pc->a); else pc += 2;                                 \
    NEXT();                                                              \
  }                                                                      \
  L_BRC_##name: {                                                        \
    S(0) = tos;                                                          \
    S(1) = pc->a;                                                        \
    const type bb = LOAD_AS_##type(pc->a);                               \
    const type aa = LOAD_AS_##type(tos);                                 \
    sp = (sp - 1) & 255;                                                 \
    tos = S(0);                                                          \
    if (cond) TAKE(pc->b); else pc += 4;                                 \
    NEXT();                                                              \
  }                                                                      \
  L_BRLC_##name: {                                                       \
    const int32_t v = LOCAL_WORD(pc->a);                                 \
    S(1) = v;                                                            \
    S(2) = pc->b;                                                        \
    const type bb = LOAD_AS_##type(pc->b);                               \
    const type aa = LOAD_AS_##type(v);                                   \
    if (cond) TAKE(pc->c); else pc += 7;                                 \
    NEXT();                                                              \
  }                                                                      \
  L_BRLL_##name: {                                                       \
    const int32_t va = LOCAL_WORD(pc->a), vb = LOCAL_WORD(pc->b);        \
    S(1) = va;                                                           \
    S(2) = vb;                                                           \
    const type bb = LOAD_AS_##type(vb);                                  \
    const type aa = LOAD_AS_##type(va);                                  \
    if (cond) TAKE(pc->c); else pc += 8;                                 \
    NEXT();                                                              \
  }                                                                      \
  L_INCBR_##name:                                                        \
    STEP_AND_TEST(pc->c, 9, type, cond);                                 \
  L_ADDBR_##name:                                                        \
    STEP_AND_TEST(LOCAL_WORD(pc->c), 10, type, cond);
  VM_BRANCH_OPS(VM_HANDLERS)
#undef VM_HANDLERS

done:
  S(0) = tos;
  if (sp != 1 || opStack[0] != static_cast<int32_t>(0xDEADBEEF)) {
    Com_Error(ERRLEVEL_DROP, "Interpreter error: opStack[0] = %X, opStackOfs = %d",
              static_cast<unsigned>(opStack[0]), static_cast<int>(sp));
  }
  vm->programStack = savedProgramStack;
  return opStack[1];
}
