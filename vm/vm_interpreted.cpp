// The bytecode interpreter: preparation of the word image and of its pre-decoded form, and the
// run loop of one entry call. Every access stays inside the module's data image and code
// images, whatever the module does.
#include <algorithm>
#include <array>
#include <vector>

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

// Operations with one shape each (ORDER VMI: the label table follows this list). W: it leaves
// slots above the top, and its code has a way in that writes them first (see the run loop).
#define VM_SIMPLE_OPS(X)                                                                          \
  X(NOP, L)          /* UNDEF, IGNORE, BREAK */                                                   \
  X(BAD, L)          /* a = the word: not an opcode (an operand run as code, the trap word) */    \
  X(OUTSIDE, L)      /* behind the image: a taken branch to a position outside the code */        \
  X(ENTER, L) X(LEAVE, L) X(CALL, L) X(PUSH, L) X(POP, W) X(CONST, L) X(LOCAL, L)                 \
  X(JUMP, L) X(LOAD1, L) X(LOAD2, L) X(LOAD4, L) X(STORE1, W) X(STORE2, W) X(STORE4, W)           \
  X(ARG, W) X(BLOCK_COPY, W) X(SEXT8, L) X(SEXT16, L) X(NEGI, L) X(BCOM, L) X(NEGF, L)            \
  X(CVIF, L) X(CVFI, L)                                                                           \
  X(LLOAD4, L)       /* LOCAL a; LOAD4 */                                                         \
  X(ADDRVAL, L)      /* LOCAL a; LOCAL b; LOAD4: an address and a value */                        \
  X(ACCOPEN, L)      /* the same with a = b opening an x += e whose ACCL leaves the address and */ \
                     /* value slots for nothing to read: only the slot below them is written */   \
  X(RETL, L)         /* LOCAL a; LOAD4; LEAVE b */                                                \
  X(IDXLOAD1, W)     /* CONST a; LOCAL b; LOAD4; ADD; LOAD1: an element of a byte array */        \
  X(IDXLOAD4, W)     /* CONST a; LOCAL b; LOAD4; ADD; LOAD4 */                                    \
  X(IDXSTORE1, W)    /* CONST a; LOCAL b; LOAD4; ADD; CONST c; STORE1 */                          \
  X(IDXSTORE4, W)    /* CONST a; LOCAL b; LOAD4; ADD; CONST c; STORE4 */                          \
  X(STOREC1, W)      /* CONST a; STORE1 */                                                        \
  X(STOREC4, W)      /* CONST a; STORE4 */                                                        \
  X(GLOAD1, L)       /* CONST a (masked); LOAD1 */                                                \
  X(GLOAD4, L)       /* CONST a (masked); LOAD4 */                                                \
  X(ARGC, W)         /* CONST a; ARG b */                                                         \
  X(ARGL, W)         /* LOCAL a; LOAD4; ARG b */                                                  \
  X(SETC, W)         /* LOCAL a; CONST b; STORE4 */                                               \
  X(CALLC, W)        /* CONST t; CALL: a = the return position, b = word position of instruction */ \
                     /* t, 0 <= t < count */                                                      \
  X(CALLE, W)        /* the same where instruction t is ENTER c: the call and the ENTER */        \
                     /* (for the run loop b becomes a byte distance, past the ENTER for CALLE) */ \
  X(SYSCALLC, L)     /* CONST a; CALL with a < 0 */                                               \
  X(JUMPC, W)        /* CONST t; JUMP: b = word position of instruction t, 0 <= t < count */ \
  X(GCOPY, W)        /* CONST a; CONST b (masked); LOAD4; STORE4, c = a masked: g = h */          \
  X(GFIELD, W)       /* CONST a (masked); LOAD4; CONST b; ADD: &g->field */                       \
  X(GFIELDLOAD, W)   /* CONST a (masked); LOAD4; CONST b; ADD; LOAD4: g->field */                 \
  X(GFIELDSET, W)    /* CONST a (masked); LOAD4; CONST b; ADD; CONST c (masked); LOAD4; STORE4: */ \
                     /* g->field = h */

// Binary operations: a below, b on top (ORDER OP, ADD .. MULF without BCOM and NEGF).
#define U(x) static_cast<uint32_t>(x)
#define F(x) VM_WordToFloat(x)
#define R(x) VM_FloatResult(a, b, x)
#define VM_BINARY_OPS(X, P)                                                       \
  X(P, ADD, U(a) + U(b)) X(P, SUB, U(a) - U(b)) X(P, DIVI, VM_DivI(a, b))         \
  X(P, DIVU, VM_DivU(U(a), U(b))) X(P, MODI, VM_ModI(a, b))                       \
  X(P, MODU, VM_ModU(U(a), U(b))) X(P, MULI, U(a) * U(b)) X(P, MULU, U(a) * U(b)) \
  X(P, BAND, a & b) X(P, BOR, a | b) X(P, BXOR, a ^ b) X(P, LSH, VM_Lsh(a, b))    \
  X(P, RSHI, VM_RshI(a, b)) X(P, RSHU, VM_RshU(a, b)) X(P, ADDF, R(F(a) + F(b)))  \
  X(P, SUBF, R(F(a) - F(b))) X(P, DIVF, R(F(a) / F(b))) X(P, MULF, R(F(a) * F(b)))

// Conditional branches (ORDER OP, EQ .. GEF): operand type and condition on aa (below), bb (top).
#define VM_BRANCH_OPS(X, P)                                                             \
  X(P, EQ, int32_t, aa == bb) X(P, NE, int32_t, aa != bb) X(P, LTI, int32_t, aa < bb)   \
  X(P, LEI, int32_t, aa <= bb) X(P, GTI, int32_t, aa > bb) X(P, GEI, int32_t, aa >= bb) \
  X(P, LTU, uint32_t, aa < bb) X(P, LEU, uint32_t, aa <= bb)                            \
  X(P, GTU, uint32_t, aa > bb) X(P, GEU, uint32_t, aa >= bb)                            \
  X(P, EQF, float, aa == bb) X(P, NEF, float, !(aa == bb)) X(P, LTF, float, aa < bb)    \
  X(P, LEF, float, !(aa > bb)) X(P, GTF, float, aa > bb) X(P, GEF, float, !(aa < bb))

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
//   ACC   op; ADD; STORE4                    (the result added to the value below, stored at
//                                             the address below that)
//   ACCL  the same where the statement began with LOCAL a; LOCAL a; LOAD4 and its expression
//         reads only (x += ... on local a, see AccumulatedLocals)
//   BINLV op; LEAVE a                        (the result returned)
// and each branch as
//   BR    the instruction, a = target
//   BRC   CONST a; br, b = target           (top against a constant)
//   BRLC  LOCAL a; LOAD4; CONST b; br, c = target
//   BRLL  LOCAL a; LOAD4; LOCAL b; LOAD4; br, c = target
//   INCBR UPDC of ADD with a = b, then BRLC on local a: a loop's step and test (the BRLC entry
//         9 positions on holds the test's operands)
//   ADDBR UPDL of ADD with a = b, then BRLC on local a (the BRLC entry 10 positions on)
//   JINCBR UPDC of ADD with a = b, then CONST t; JUMP to a BRLC on local a: a loop's step, its
//         jump back and its test at the top (the JUMPC entry 9 positions on holds t); b is the
//         test's constant
//   JADDBR UPDL of ADD with a = b, then the same jump back and test (the JUMPC entry 10 on)
//   IXBR1 CONST a; LOCAL b; LOAD4; ADD; LOAD1, then BRC: an element of a byte array tested
//         (the BRC entry 7 positions on holds the test's constant and target)
//   IXBR4 the same with LOAD4
// Every operation in the order of the label table.
#define VM_ALL_OPS(S, B, R)                                                            \
  VM_SIMPLE_OPS(S) VM_BINARY_OPS(B, BIN) VM_BINARY_OPS(B, BINC) VM_BINARY_OPS(B, BINL) \
  VM_BINARY_OPS(B, UPDC) VM_BINARY_OPS(B, UPDL) VM_BRANCH_OPS(R, BR)                   \
  VM_BRANCH_OPS(R, BRC) VM_BRANCH_OPS(R, BRLC) VM_BRANCH_OPS(R, BRLL)                  \
  VM_BINARY_OPS(B, LBINC) VM_BINARY_OPS(B, LBINL) VM_BINARY_OPS(B, CBINL)              \
  VM_BINARY_OPS(B, ARGLC) VM_BINARY_OPS(B, BINST) VM_BINARY_OPS(B, BINLV)              \
  VM_BRANCH_OPS(R, INCBR) VM_BRANCH_OPS(R, ADDBR) VM_BRANCH_OPS(R, IXBR1) VM_BRANCH_OPS(R, IXBR4) \
  VM_BINARY_OPS(B, ACC) VM_BRANCH_OPS(R, JINCBR) VM_BRANCH_OPS(R, JADDBR) VM_BINARY_OPS(B, ACCL)

#define VM_ENUM_S(name, entry) VMI_##name,
#define VM_ENUM_B(P, name, expr) VMI_##P##_##name,
#define VM_ENUM_R(P, name, type, cond) VMI_##P##_##name,
enum vmOperation_t { VM_ALL_OPS(VM_ENUM_S, VM_ENUM_B, VM_ENUM_R) VMI_COUNT };
#undef VM_ENUM_S
#undef VM_ENUM_B
#undef VM_ENUM_R

// Each operation also has two variant numbers, which run its code without the writes of the
// slots it leaves above the top (what OP_PUSH would read) where the decoder found that every
// path writes those slots again before anything can read them: VMI_COUNT on, on the taken
// branch (or the one way on; for a step jumping back to its test, the way on past the test), and
// 2 * VMI_COUNT on, on both ways of a branch (for the accumulating form, which has no branch: the
// writes of all but the old top's slot).
constexpr int kLeftDeadTaken = VMI_COUNT;
constexpr int kLeftDeadBoth = 2 * VMI_COUNT;
// The handler that checks the operand stack's index and then runs the entry's operation.
constexpr int kRecenter = 3 * VMI_COUNT;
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
vmDecoded_t DecodeAt(const DecodeContext &d, int64_t w);

// The entry of an opcode without a decoded sequence, x its operand word. Those that need their
// position (ENTER to choose the form past it, CALL for the return position) hold it in b.
vmDecoded_t PlainOperation(int32_t op, int32_t x, int64_t w) {
  return {kPlainOperation[op], vm_opOperandBytes[op] ? x : 0, static_cast<int32_t>(w), 0};
}

// The run loop's handler of each operation number, variants included.
const void *const *RunLoopHandlers();

vmDecoded_t DecodeAt(const DecodeContext &d, int64_t w) {
  const WordReader &c = d.code;
  const int32_t op = c[w];
  if (op < 0 || op >= OP_MAX) return {VMI_BAD, op, static_cast<int32_t>(w), 0};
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
      if ((c[w + 6] == OP_LOAD1 || c[w + 6] == OP_LOAD4) && c[w + 7] == OP_CONST && IsBranch(c[w + 9])) {
        return {(c[w + 6] == OP_LOAD1 ? VMI_IXBR1_EQ : VMI_IXBR4_EQ) + (c[w + 9] - OP_EQ), x, c[w + 3], 0};
      }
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
        const int32_t back = static_cast<int32_t>(w + 3);
        if (c[target] == OP_ENTER && c[target + 1] >= 0) return {VMI_CALLE, back, target, c[target + 1]};
        return {VMI_CALLC, back, target, 0};
      }
      if (x < 0) return {VMI_SYSCALLC, x, static_cast<int32_t>(w + 3), 0};
    }
    if (next == OP_JUMP && KnownInstruction(d, x)) return {VMI_JUMPC, x, d.instructionPointers[x], 0};
    if (BinaryIndex(next) >= 0) return {VMI_BINC_ADD + BinaryIndex(next), x, 0, 0};
    if (IsBranch(next)) return {VMI_BRC_EQ + (next - OP_EQ), x, BranchTarget(d, c[w + 3]), 0};
    const int32_t masked = static_cast<int32_t>(static_cast<uint32_t>(x) & d.mask);
    if (next == OP_LOAD4 && c[w + 3] == OP_CONST && c[w + 5] == OP_ADD) {
      const int32_t offset = c[w + 4];
      if (c[w + 6] == OP_LOAD4) return {VMI_GFIELDLOAD, masked, offset, 0};
      if (c[w + 6] == OP_CONST && c[w + 8] == OP_LOAD4 && c[w + 9] == OP_STORE4) {
        return {VMI_GFIELDSET, masked, offset, static_cast<int32_t>(static_cast<uint32_t>(c[w + 7]) & d.mask)};
      }
      return {VMI_GFIELD, masked, offset, 0};
    }
    if (next == OP_CONST && c[w + 4] == OP_LOAD4 && c[w + 5] == OP_STORE4) {
      return {VMI_GCOPY, x, static_cast<int32_t>(static_cast<uint32_t>(c[w + 3]) & d.mask), masked};
    }
    if (next == OP_LOAD4) return {VMI_GLOAD4, masked, 0, 0};
    if (next == OP_LOAD1) return {VMI_GLOAD1, masked, 0, 0};
    if (next == OP_ARG) return {VMI_ARGC, x, c[w + 3], 0};
    return {VMI_CONST, x, 0, 0};
  }

  if (IsBranch(op)) return {VMI_BR_EQ + (op - OP_EQ), BranchTarget(d, x), 0, 0};
  if (BinaryIndex(op) >= 0) {
    if (x == OP_LEAVE) return {VMI_BINLV_ADD + BinaryIndex(op), c[w + 2], 0, 0};
    if (x == OP_ADD && c[w + 2] == OP_STORE4) return {VMI_ACC_ADD + BinaryIndex(op), 0, 0, 0};
    return {(x == OP_STORE4 ? VMI_BINST_ADD : VMI_BIN_ADD) + BinaryIndex(op), 0, 0, 0};
  }
  return PlainOperation(op, x, w);
}

// The entry for the word at position w alone, every access masked: what runs in frames that do
// not hold every local the fused code reads.
vmDecoded_t DecodePlainAt(const DecodeContext &d, int64_t w) {
  const int32_t op = d.code[w];
  if (op < 0 || op >= OP_MAX) return {VMI_BAD, op, static_cast<int32_t>(w), 0};
  const int32_t x = d.code[w + 1];
  if (IsBranch(op)) return {VMI_BR_EQ + (op - OP_EQ), BranchTarget(d, x), 0, 0};
  if (BinaryIndex(op) >= 0) return {VMI_BIN_ADD + BinaryIndex(op), 0, 0, 0};
  return PlainOperation(op, x, w);
}

// ---------------------------------------------------------------------------------------------
// Slots left above the top. A sequence leaves the values it pushed and popped in the slots above
// its final top, where a later OP_PUSH reads them. An entry's variant skips those writes when,
// on its way on, the instructions that follow push onto every such slot before OP_PUSH can
// read it and before any transfer of control (after which the order of instructions is not
// known here).

// What one instruction does to the operand stack: false for words that are no opcode.
bool StackEffect(int32_t op, int *delta, bool *flow, bool *reads) {
  *delta = 0;
  *flow = false;
  *reads = false;
  if (op < 0 || op >= OP_MAX) return false;
  if (BinaryIndex(op) >= 0) {
    *delta = -1;
    return true;
  }
  if (IsBranch(op)) {
    *delta = -2;
    *flow = true;
    return true;
  }
  switch (op) {
    case OP_CONST:
    case OP_LOCAL:
      *delta = 1;
      break;
    case OP_PUSH:
      *delta = 1;
      *reads = true;
      break;
    case OP_POP:
    case OP_ARG:
      *delta = -1;
      break;
    case OP_STORE1:
    case OP_STORE2:
    case OP_STORE4:
    case OP_BLOCK_COPY:
      *delta = -2;
      break;
    case OP_CALL:
    case OP_JUMP:
      *delta = -1;
      *flow = true;
      break;
    case OP_LEAVE:
      *flow = true;
      break;
    default:  // no-operations, ENTER, loads and the operations on the top alone
      break;
  }
  return true;
}

// Slots the instructions of [w, w + words) may leave above their final top.
int LeftSlots(const WordReader &c, int64_t w, int words) {
  int depth = 0, highest = 0;
  for (const int64_t end = w + words; w < end;) {
    const int32_t op = c[w];
    int delta;
    bool flow, reads;
    if (!StackEffect(op, &delta, &flow, &reads)) return 0;
    depth += delta;
    if (depth > highest) highest = depth;
    w += vm_opOperandBytes[op] ? 2 : 1;
  }
  return highest - depth;
}

// Whether the instructions from position p push onto each slot of `open` (bit k - 1: slot k
// above the top at depth 0) before anything can read it, on both ways of each conditional
// branch met and on into the code that a call or jump to a constant goes to (a call's code runs
// on the same operand stack); `budget` bounds the instructions looked at.
bool Covered(const DecodeContext &d, int64_t p, int depth, uint32_t open, int &budget) {
  const WordReader &c = d.code;
  int64_t constant = -1;  // the operand of the instruction before, when it pushed a constant
  while (open) {
    if (--budget < 0) return false;
    const int32_t op = c[p];
    int delta;
    bool flow, reads;
    if (!StackEffect(op, &delta, &flow, &reads)) return false;
    depth += delta;
    if (delta > 0 && depth >= 1 && depth <= 32) {
      const uint32_t bit = 1u << (depth - 1);
      if (reads && (open & bit)) return false;
      open &= ~bit;
    }
    if (depth < -128) return false;  // far below: the 8-bit index could wrap onto the slots
    if (flow) {
      if ((op == OP_CALL || op == OP_JUMP) && constant >= 0 && KnownInstruction(d, static_cast<int32_t>(constant))) {
        p = d.instructionPointers[constant];
        constant = -1;
        continue;
      }
      if (!IsBranch(op)) return false;
      const int32_t target = c[p + 1];  // a position once the image is prepared
      if (target < 0 || target >= c.count || !Covered(d, target, depth, open, budget)) return false;
    }
    constant = op == OP_CONST ? c[p + 1] : -1;
    p += vm_opOperandBytes[op] ? 2 : 1;
  }
  return true;
}

bool WrittenBeforeRead(const DecodeContext &d, int64_t p, int count) {
  if (count > 16) return false;
  int budget = 128;
  return Covered(d, p, 0, (1u << count) - 1, budget);
}

// Words of the sequence an entry runs; 0 for entries that go on at a computed position
// (returns, calls and jumps by value) or raise.
int CountEntryWords(int32_t op) {
  struct Family {
    int first, count, words;
  };
  static const Family kFamilies[] = {
      {VMI_BIN_ADD, kBinaryOps, 1},    {VMI_BINC_ADD, kBinaryOps, 3},   {VMI_BINL_ADD, kBinaryOps, 4},
      {VMI_UPDC_ADD, kBinaryOps, 9},   {VMI_UPDL_ADD, kBinaryOps, 10},  {VMI_BR_EQ, kBranchOps, 2},
      {VMI_BRC_EQ, kBranchOps, 4},     {VMI_BRLC_EQ, kBranchOps, 7},    {VMI_BRLL_EQ, kBranchOps, 8},
      {VMI_LBINC_ADD, kBinaryOps, 6},  {VMI_LBINL_ADD, kBinaryOps, 7},  {VMI_CBINL_ADD, kBinaryOps, 6},
      {VMI_ARGLC_ADD, kBinaryOps, 8},  {VMI_BINST_ADD, kBinaryOps, 2},  {VMI_BINLV_ADD, kBinaryOps, 0},
      {VMI_INCBR_EQ, kBranchOps, 16},  {VMI_ADDBR_EQ, kBranchOps, 17},  {VMI_IXBR1_EQ, kBranchOps, 11},
      {VMI_IXBR4_EQ, kBranchOps, 11},  {VMI_ACC_ADD, kBinaryOps, 3},    {VMI_JINCBR_EQ, kBranchOps, 12},
      {VMI_JADDBR_EQ, kBranchOps, 13}, {VMI_ACCL_ADD, kBinaryOps, 3},
  };
  for (const Family &f : kFamilies) {
    if (op >= f.first && op < f.first + f.count) return f.words;
  }
  switch (op) {
    case VMI_NOP: case VMI_PUSH: case VMI_POP: case VMI_LOAD1: case VMI_LOAD2: case VMI_LOAD4:
    case VMI_STORE1: case VMI_STORE2: case VMI_STORE4: case VMI_SEXT8: case VMI_SEXT16:
    case VMI_NEGI: case VMI_BCOM: case VMI_NEGF: case VMI_CVIF: case VMI_CVFI:
      return 1;
    case VMI_ENTER: case VMI_CONST: case VMI_LOCAL: case VMI_ARG: case VMI_BLOCK_COPY:
      return 2;
    case VMI_LLOAD4: case VMI_STOREC1: case VMI_STOREC4: case VMI_GLOAD1: case VMI_GLOAD4:
    case VMI_CALLC: case VMI_CALLE: case VMI_JUMPC:
      return 3;
    case VMI_ARGC:
      return 4;
    case VMI_ADDRVAL: case VMI_ACCOPEN: case VMI_ARGL: case VMI_SETC:
      return 5;
    case VMI_GCOPY: case VMI_GFIELD:
      return 6;
    case VMI_GFIELDLOAD:
      return 7;
    case VMI_GFIELDSET:
      return 10;
    case VMI_IDXLOAD1: case VMI_IDXLOAD4:
      return 7;
    case VMI_IDXSTORE1: case VMI_IDXSTORE4:
      return 9;
    default:
      return 0;
  }
}

// The same from a table, for the decoder's passes over every position.
int EntryWords(int32_t op) {
  static const std::array<uint8_t, VMI_COUNT> table = [] {
    std::array<uint8_t, VMI_COUNT> t{};
    for (int32_t o = 0; o < VMI_COUNT; o++) t[o] = static_cast<uint8_t>(CountEntryWords(o));
    return t;
  }();
  return table[op % VMI_COUNT];  // the variants span what their operation spans
}

// Calls and jumps to a constant target: they go on at operand b, which the run loop enters as
// it enters any computed position.
bool GoesToConstant(int32_t op) {
  op %= VMI_COUNT;
  return op == VMI_CALLC || op == VMI_CALLE || op == VMI_JUMPC;
}

// A counter's step that jumps back to its test (JINCBR, JADDBR): it goes on past that test.
bool IsJumpedTest(int32_t op) {
  op %= VMI_COUNT;
  return (op >= VMI_JINCBR_EQ && op < VMI_JINCBR_EQ + kBranchOps) ||
         (op >= VMI_JADDBR_EQ && op < VMI_JADDBR_EQ + kBranchOps);
}
// Positions from a jumped test's entry to its jump's (whose operand b is the test's position).
int JumpOfTest(int32_t op) { return op % VMI_COUNT >= VMI_JADDBR_EQ ? 10 : 9; }

// Where the entry at w goes when it branches, or -1 for an entry without a branch.
int64_t BranchTo(const vmDecoded_t *decoded, int64_t w) {
  const int32_t op = decoded[w].op % VMI_COUNT;
  auto in = [op](int first) { return op >= first && op < first + kBranchOps; };
  if (in(VMI_BR_EQ)) return decoded[w].a;
  if (in(VMI_BRC_EQ)) return decoded[w].b;
  if (in(VMI_BRLC_EQ) || in(VMI_BRLL_EQ)) return decoded[w].c;
  if (in(VMI_INCBR_EQ)) return decoded[w + 9].c;
  if (in(VMI_JINCBR_EQ)) return decoded[decoded[w + 9].b].c;
  if (in(VMI_JADDBR_EQ)) return decoded[decoded[w + 10].b].c;
  if (in(VMI_ADDBR_EQ)) return decoded[w + 10].c;
  if (in(VMI_IXBR1_EQ) || in(VMI_IXBR4_EQ)) return decoded[w + 7].b;
  return -1;
}

// Branch targets and jumps to a constant as byte distances from the entry that holds them, so
// that a taken branch costs one add and stays in the form it runs without knowing which (the
// allocation of both forms stays below INT_MAX bytes); calls to a constant, which enter the
// fused form first, as byte distances from its first entry.
void TargetsAsBytes(vmDecoded_t *decoded, int64_t entries) {
  constexpr int32_t kEntry = sizeof(vmDecoded_t);
  for (int64_t w = 0; w < entries; w++) {
    vmDecoded_t &e = decoded[w];
    const int32_t op = e.op % VMI_COUNT;
    const int32_t here = static_cast<int32_t>(w);
    auto in = [op](int first) { return op >= first && op < first + kBranchOps; };
    if (in(VMI_BR_EQ)) e.a = (e.a - here) * kEntry;
    if (in(VMI_BRC_EQ)) e.b = (e.b - here) * kEntry;
    if (in(VMI_BRLC_EQ) || in(VMI_BRLL_EQ)) e.c = (e.c - here) * kEntry;
    if (op == VMI_JUMPC) e.b = (e.b - here) * kEntry;
    // Calls: where they go on (past their target's ENTER for CALLE).
    if (op == VMI_CALLC) e.b *= kEntry;
    if (op == VMI_CALLE) e.b = (e.b + 2) * kEntry;
  }
}

bool IsAccumulation(int32_t op) {
  return (op >= VMI_ACC_ADD && op < VMI_ACC_ADD + kBinaryOps) || (op >= VMI_ACCL_ADD && op < VMI_ACCL_ADD + kBinaryOps);
}

// Picks the variants of the entries whose slots left above the top nothing reads.
void SkipDeadLeftovers(const DecodeContext &d, vmDecoded_t *decoded, int64_t words) {
  const WordReader &c = d.code;
  for (int64_t w = 0; w < words; w++) {
    vmDecoded_t &e = decoded[w];
    const int n = EntryWords(e.op);
    if (n == 0) continue;
    // A step jumping back to its test leaves the test's two slots over its own third (the step),
    // and goes on past the test.
    const bool jumped = IsJumpedTest(e.op);
    const int left = jumped ? 3 : LeftSlots(c, w, n);
    if (left == 0) continue;
    const int64_t onward = jumped ? decoded[w + JumpOfTest(e.op)].b + 7 : GoesToConstant(e.op) ? e.b : w + n;
    const int64_t target = BranchTo(decoded, w);
    if (jumped) {  // its way on past the test is the loop's: its variants ask that way first
      if (WrittenBeforeRead(d, onward, left)) {
        e.op += WrittenBeforeRead(d, target, left) ? kLeftDeadBoth : kLeftDeadTaken;
      }
    } else if (target < 0) {
      if (WrittenBeforeRead(d, onward, left)) {
        e.op += kLeftDeadTaken;
      } else if (IsAccumulation(e.op) && WrittenBeforeRead(d, onward, left - 1)) {
        e.op += kLeftDeadBoth;  // for this form: only the old top's slot, the highest, is read
      }
    } else if (WrittenBeforeRead(d, target, left)) {
      e.op += WrittenBeforeRead(d, onward, left) ? kLeftDeadBoth : kLeftDeadTaken;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// The operand stack's index. The run loop keeps the 256 slots as a ring (the index wraps at 8
// bits) but indexes them without the wrap: it checks that the index lies inside a window when it
// enters code at a computed position (a call, a return, a jump), and rotates the ring to bring the
// index back to its middle where it does not. Between checks the index moves only as far as the
// straight code and the branches the decoder follows below let it; where that could take it
// further than kDrift, the entry checks on arrival (kRecenter).
constexpr int kDrift = 64;         // slots the index may move from where it was last checked
constexpr int kEntrySlots = 8;     // slots an entry reads or writes on either side of its index
constexpr int64_t kStackCenter = 128;
constexpr int64_t kWindowLow = kDrift + kEntrySlots, kWindowHigh = 255 - kDrift - kEntrySlots;
static_assert(kWindowLow < kStackCenter && kStackCenter < kWindowHigh, "the window holds its middle");

// Net push count of the instructions of [w, w + words); past kDrift where a word is no opcode
// (which no entry spans), so that what follows checks.
int NetPushes(const WordReader &c, int64_t w, int words) {
  static const std::array<int8_t, OP_MAX> pushes = [] {
    std::array<int8_t, OP_MAX> t{};
    for (int32_t op = 0; op < OP_MAX; op++) {
      int delta;
      bool flow, reads;
      StackEffect(op, &delta, &flow, &reads);
      t[op] = static_cast<int8_t>(delta);
    }
    return t;
  }();
  int depth = 0;
  for (const int64_t end = w + words; w < end;) {
    const int32_t op = c[w];
    if (op < 0 || op >= OP_MAX) return 2 * kDrift;
    depth += pushes[op];
    w += vm_opOperandBytes[op] ? 2 : 1;
  }
  return depth;
}

// Marks the entries of one form (positions [0, words)) that must check the index on arrival.
// Each position's range is how far the index may have moved since its last check on the ways
// into it: 0 where it is entered by a check, and the ranges of the entries falling or branching
// into it moved by their pushes. Backward branches widen their targets' ranges for a few passes;
// in the last one, a backward branch whose range its target's does not hold makes the target
// check instead, as does a range reaching past kDrift.
void MarkRecentering(const WordReader &c, const vmDecoded_t *form, int64_t words, std::vector<uint8_t> &check) {
  constexpr int kWideningPasses = 6;
  // Each entry's way on (-1: none, as for transfers), its branch target (-1: none) and pushes.
  struct Step {
    int32_t next, target, pushes, past;  // past: where a jumped test goes on (-1: none)
  };
  std::vector<Step> steps(words);
  for (int64_t w = 0; w < words; w++) {
    Step &s = steps[w];
    s = {-1, -1, 0, -1};
    const int32_t op = form[w].op % VMI_COUNT;
    const int n = EntryWords(op);
    if (n == 0 || op == VMI_CALLC || op == VMI_CALLE || op == VMI_SYSCALLC) continue;
    s.pushes = NetPushes(c, w, n);
    if (op != VMI_JUMPC && w + n <= words) s.next = static_cast<int32_t>(w + n);
    const int64_t t = op == VMI_JUMPC ? form[w].b : BranchTo(form, w);
    if (t >= 0 && t < words) s.target = static_cast<int32_t>(t);
    if (IsJumpedTest(op)) {  // the step and the jump, then the test's 7 words
      const int64_t test = form[w + JumpOfTest(op)].b;
      s.pushes += NetPushes(c, test, 7);
      if (test + 7 < words) s.past = static_cast<int32_t>(test + 7);
    }
  }
  std::vector<int16_t> low(words + 1, 0), high(words + 1, 0);
  check.assign(words + 1, 0);
  // Widens the range at `to` to hold [lo, hi]; true if it grew.
  auto merge = [&](int64_t to, int lo, int hi) {
    if (lo >= low[to] && hi <= high[to]) return false;
    low[to] = static_cast<int16_t>(std::max(-kDrift - 1, std::min<int>(low[to], lo)));
    high[to] = static_cast<int16_t>(std::min(kDrift + 1, std::max<int>(high[to], hi)));
    return true;
  };
  for (int pass = 0; pass <= kWideningPasses; pass++) {
    const bool last = pass == kWideningPasses;
    bool grew = false;
    for (int64_t w = 0; w < words; w++) {
      if (check[w] || low[w] < -kDrift || high[w] > kDrift) {
        check[w] = 1;
        low[w] = high[w] = 0;
      }
      const Step &s = steps[w];
      if (s.next < 0 && s.target < 0 && s.past < 0) continue;
      const int lo = low[w] + s.pushes, hi = high[w] + s.pushes;
      if (s.next >= 0) merge(s.next, lo, hi);
      for (const int64_t t : {s.target, s.past}) {
        if (t < 0 || check[t]) continue;
        if (t > w) {
          merge(t, lo, hi);
        } else if (!last) {
          grew |= merge(t, lo, hi);
        } else if (lo < low[t] || hi > high[t]) {
          check[t] = 1;
        }
      }
    }
    if (!grew) break;
  }
}

// ---------------------------------------------------------------------------------------------
// Frames. Fused entries read and write their frame's locals unmasked; the run loop runs them
// only where the frame holds every local they name: when it enters code by ENTER or by a
// transfer to a computed or far position, it checks the frame against the reach of that
// position's region (the highest local its fused entries name, plus the word) and runs the
// one-instruction form where the frame falls short, which masks every access as before. A
// region runs from an ENTER to the next one; regions that code flows between without an ENTER
// (a branch, an entry running into the next) count as one.

// Bytes from the frame's start that the fused entry e reads or writes.
uint64_t FrameReach(const vmDecoded_t &e) {
  const int32_t op = e.op % VMI_COUNT;
  auto in = [op](int first, int count) { return op >= first && op < first + count; };
  bool a = false, b = false, c = false;
  if (in(VMI_BINL_ADD, kBinaryOps) || in(VMI_LBINC_ADD, kBinaryOps) || in(VMI_BRLC_EQ, kBranchOps) ||
      in(VMI_INCBR_EQ, kBranchOps) || in(VMI_JINCBR_EQ, kBranchOps) || op == VMI_LLOAD4 || op == VMI_RETL || op == VMI_SETC) {
    a = true;
  } else if (in(VMI_UPDC_ADD, kBinaryOps) || in(VMI_LBINL_ADD, kBinaryOps) || in(VMI_BRLL_EQ, kBranchOps) ||
             op == VMI_ARGL) {
    a = b = true;
  } else if (in(VMI_ACCL_ADD, kBinaryOps)) {
    a = true;
  } else if (in(VMI_UPDL_ADD, kBinaryOps)) {
    a = b = c = true;
  } else if (in(VMI_ARGLC_ADD, kBinaryOps) || in(VMI_ADDBR_EQ, kBranchOps) || in(VMI_JADDBR_EQ, kBranchOps)) {
    a = c = true;
  } else if (in(VMI_CBINL_ADD, kBinaryOps) || in(VMI_IXBR1_EQ, kBranchOps) || in(VMI_IXBR4_EQ, kBranchOps) ||
             op == VMI_ADDRVAL || op == VMI_ARGC || op == VMI_IDXLOAD1 ||
             op == VMI_IDXLOAD4 || op == VMI_IDXSTORE1 || op == VMI_IDXSTORE4) {
    b = true;
  }
  uint64_t reach = 0;
  auto take = [&reach](bool used, int32_t offset) {
    if (used) reach = std::max<uint64_t>(reach, uint64_t{static_cast<uint32_t>(offset)} + 4);
  };
  take(a, e.a);
  take(b, e.b);
  take(c, e.c);
  return reach;
}

int64_t RegionRoot(std::vector<int64_t> &parent, int64_t r) {
  while (parent[r] != r) r = parent[r] = parent[parent[r]];
  return r;
}

// Sets each fused entry's frameTop (one per position and the one behind) for an image of
// imageSize bytes.
void MeasureFrames(vmDecoded_t *fused, int64_t words, int64_t imageSize) {
  std::vector<int64_t> region(words + 1);
  int64_t regions = 0;
  for (int64_t w = 0; w <= words; w++) {
    if (w > 0 && fused[w].op == VMI_ENTER) regions++;
    region[w] = regions;
  }
  std::vector<int64_t> parent(regions + 1);
  for (int64_t r = 0; r <= regions; r++) parent[r] = r;
  // Code goes on from w to `to` with the frame unchecked unless `to` runs an ENTER.
  auto join = [&](int64_t w, int64_t to) {
    if (to < 0 || to > words || fused[to].op == VMI_ENTER) return;
    const int64_t x = RegionRoot(parent, region[w]), y = RegionRoot(parent, region[to]);
    if (x != y) parent[std::max(x, y)] = std::min(x, y);
  };
  for (int64_t w = 0; w < words; w++) {
    const int32_t op = fused[w].op % VMI_COUNT;
    // Calls to constant targets check the frame where they land; jumps go on as branches.
    if (op == VMI_JUMPC) join(w, fused[w].b);
    if (IsJumpedTest(op)) join(w, fused[w + JumpOfTest(op)].b);
    if (GoesToConstant(op)) continue;
    const int n = EntryWords(op);
    if (n > 0) join(w, w + n);
    join(w, BranchTo(fused, w));
  }
  std::vector<uint64_t> regionReach(regions + 1, 0);
  for (int64_t w = 0; w <= words; w++) {
    uint64_t &r = regionReach[RegionRoot(parent, region[w])];
    r = std::max(r, FrameReach(fused[w]));
  }
  for (int64_t w = 0; w <= words; w++) {
    const uint64_t reach = regionReach[RegionRoot(parent, region[w])];
    fused[w].frameTop = reach <= static_cast<uint64_t>(imageSize) ? imageSize - static_cast<int64_t>(reach) : -1;
  }
}

// ---------------------------------------------------------------------------------------------
// Statements x += e on a local x: LOCAL a; LOCAL a; LOAD4 (an ADDRVAL entry), then entries whose
// instructions only read (constants, locals, loads, operations: no store, call or transfer) and
// never pop below the two slots pushed first, then op; ADD; STORE4 (an ACC entry). Where code
// can reach the statement's inner positions only through its first entry, the address below is
// local a of the frame and the value above it the word there, which nothing between has written:
// the ACCL entry adds to that word in the frame, without reading either slot. Code entered at an
// inner position by a call, return or computed jump runs the one-instruction form (no frame
// there holds the statement, see MeasureFrames); the search below rejects statements that a
// branch, constant jump or entry's way on from elsewhere reaches inside.

// Slots an instruction of an accumulated expression pops (what it pushes is its stack effect
// plus that), or -1 for the instructions it may not hold: those that write memory or transfer.
int ReadOnlyPops(int32_t op) {
  int delta;
  bool flow, reads;
  if (!StackEffect(op, &delta, &flow, &reads) || flow) return -1;
  if (BinaryIndex(op) >= 0) return 2;
  switch (op) {
    case OP_ENTER: case OP_STORE1: case OP_STORE2: case OP_STORE4: case OP_ARG: case OP_BLOCK_COPY:
      return -1;
    case OP_CONST: case OP_LOCAL: case OP_PUSH: case OP_UNDEF: case OP_IGNORE: case OP_BREAK:
      return 0;
    default:  // POP, the loads and the operations on the top alone
      return 1;
  }
}

// The ACC entry that ends the statement whose ADDRVAL entry is at w, or -1.
int64_t AccumulationEnd(const DecodeContext &d, const vmDecoded_t *decoded, int64_t words, int64_t w) {
  const WordReader &c = d.code;
  if (decoded[w].op != VMI_ADDRVAL || decoded[w].a != decoded[w].b) return -1;
  constexpr int kLongest = 64;  // words of expression looked at
  int depth = 0;
  for (int64_t p = w + 5, e = w + 5; p < words && p < w + 5 + kLongest;) {
    const int32_t op = c[p];
    if (p == e) {  // an entry of the statement's way starts here
      if (depth == 2 && decoded[p].op >= VMI_ACC_ADD && decoded[p].op < VMI_ACC_ADD + kBinaryOps) return p;
      const int n = EntryWords(decoded[p].op);
      if (n == 0) return -1;
      e = p + n;
    }
    const int pops = ReadOnlyPops(op);
    if (pops < 0 || depth < pops) return -1;  // the two slots below stay as pushed
    int delta;
    bool flow, reads;
    StackEffect(op, &delta, &flow, &reads);
    depth += delta;
    p += vm_opOperandBytes[op] ? 2 : 1;
    if (p > e) return -1;  // an entry spanning past the instruction it should stop at
  }
  return -1;
}

// Turns each such ACC entry into ACCL. Sets plainOnly[p] where code entered at p by a call,
// return or computed jump must run the one-instruction form: the statements' inner positions
// (the ADDRVAL's words after its first, up to the ACC's last) and every word that starts no
// instruction (where only a return word the module wrote itself can lead). The fused form then
// runs from instruction starts only, and on from there where their entries go.
void AccumulatedLocals(const DecodeContext &d, vmDecoded_t *decoded, int64_t words, std::vector<uint8_t> &plainOnly,
                       std::vector<int64_t> &ends) {
  std::vector<uint8_t> start(words + 1, 0), inner(words + 1, 0);
  start[0] = 1;
  for (uint32_t i = 0; i < d.instructionCount; i++) start[d.instructionPointers[i]] = 1;
  ends.assign(words + 1, -1);  // at each statement's first position, its ACC's
  for (int64_t w = 0; w < words; w++) {
    const int64_t q = AccumulationEnd(d, decoded, words, w);
    if (q < 0) continue;
    bool overlaps = false;
    for (int64_t p = w; p < q + 3; p++) overlaps |= inner[p] != 0;
    if (overlaps) continue;
    ends[w] = q;
    for (int64_t p = w + 1; p < q + 3; p++) inner[p] = 1;
  }
  // The positions the fused form reaches from the instruction starts outside the statements, by
  // each entry's way on, its branch, a constant jump's target and a jumped test's way past the
  // test (a statement's first entry going on past its ACC). A statement reached inside is
  // dropped, and the search made again without it; code that keeps dropping statements after a
  // few searches (each over the whole code) keeps none.
  constexpr int kSearches = 4;
  for (int search = 0, dropped = 1; dropped; search++) {
    dropped = 0;
    if (search == kSearches) {
      for (int64_t w = 0; w < words; w++) {
        if (ends[w] >= 0) std::fill(inner.begin() + w + 1, inner.begin() + ends[w] + 3, 0);
        ends[w] = -1;
      }
      break;
    }
    std::vector<uint8_t> reached(words + 1, 0), entered(words + 1, 0);
    std::vector<int64_t> open;
    for (int64_t w = 0; w < words; w++) {
      if (start[w] && !inner[w]) {
        reached[w] = 1;
        open.push_back(w);
      }
    }
    while (!open.empty()) {
      const int64_t w = open.back();
      open.pop_back();
      const int32_t op = decoded[w].op;
      const int n = EntryWords(op);
      const int64_t to[4] = {ends[w] >= 0 ? ends[w] + 3 : n > 0 && !GoesToConstant(op) ? w + n : -1,
                             BranchTo(decoded, w), op == VMI_JUMPC ? decoded[w].b : -1,
                             IsJumpedTest(op) ? decoded[w + JumpOfTest(op)].b + 7 : -1};
      for (const int64_t t : to) {
        if (t < 0 || t >= words) continue;
        if (inner[t]) {
          entered[t] = 1;
        } else if (!reached[t]) {
          reached[t] = 1;
          open.push_back(t);
        }
      }
    }
    for (int64_t w = 0; w < words; w++) {
      if (ends[w] < 0) continue;
      bool inside = false;
      for (int64_t p = w + 1; p < ends[w] + 3; p++) inside |= entered[p] != 0;
      if (!inside) continue;
      for (int64_t p = w + 1; p < ends[w] + 3; p++) inner[p] = 0;
      ends[w] = -1;
      dropped = 1;
    }
  }
  for (int64_t w = 0; w < words; w++) {
    if (ends[w] < 0) continue;
    vmDecoded_t &e = decoded[ends[w]];
    e = {VMI_ACCL_ADD + (e.op - VMI_ACC_ADD), decoded[w].a, 0, 0};
  }
  plainOnly.assign(words + 1, 0);
  for (int64_t w = 0; w < words; w++) plainOnly[w] = inner[w] || !start[w];
}

// The statements on a local whose ACCL entry leaves the address's and the value's slots for no
// code to read (its variants that skip their writes): nothing reads the value in the slot either
// between (the expression never pops into it), so the statement's first entry only writes the
// slot below them and moves the index over them; the value it would load stays unread in `tos`
// until the expression's first push writes that into a dead slot.
void OpenAccumulations(vmDecoded_t *decoded, int64_t words, const std::vector<int64_t> &ends) {
  for (int64_t w = 0; w < words; w++) {
    if (ends[w] >= 0 && decoded[ends[w]].op >= kLeftDeadTaken) decoded[w].op = VMI_ACCOPEN;
  }
}

// The pre-decoded forms of the word image (codeBase): the fused one, one entry per position and
// the raising entry behind them, then the one-instruction form laid out the same.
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
  // A local's step followed by a jump back to a test of the same local: one entry for the three.
  for (int64_t w = 0; w < words; w++) {
    vmDecoded_t &e = decoded[w];
    const int64_t jump = w + (e.op == VMI_UPDC_ADD ? 9 : 10);
    if ((e.op != VMI_UPDC_ADD && e.op != VMI_UPDL_ADD) || e.a != e.b || jump >= words ||
        decoded[jump].op != VMI_JUMPC) {
      continue;
    }
    const int64_t test = decoded[jump].b;
    if (test < 0 || test >= words) continue;
    const vmDecoded_t &t = decoded[test];
    if (t.op < VMI_BRLC_EQ || t.op >= VMI_BRLC_EQ + kBranchOps || t.a != e.a) continue;
    e.op = (e.op == VMI_UPDC_ADD ? VMI_JINCBR_EQ : VMI_JADDBR_EQ) + (t.op - VMI_BRLC_EQ);
    e.b = t.b;  // the test's constant, in place of the step's source (local a again)
  }
  decoded[words] = {VMI_OUTSIDE, 0, 0, 0};
  std::vector<uint8_t> plainOnly;
  std::vector<int64_t> accumulations;
  AccumulatedLocals(d, decoded, words, plainOnly, accumulations);
  MeasureFrames(decoded, words, static_cast<int64_t>(d.mask) + 1);
  for (int64_t w = 0; w < words; w++) {
    if (plainOnly[w]) decoded[w].frameTop = -1;
  }
  SkipDeadLeftovers(d, decoded, words);
  OpenAccumulations(decoded, words, accumulations);
  vmDecoded_t *plain = decoded + words + 1;
  for (int64_t w = 0; w < words; w++) plain[w] = DecodePlainAt(d, w);
  plain[words] = {VMI_OUTSIDE, 0, 0, 0};
  std::vector<uint8_t> fusedChecks, plainChecks;
  MarkRecentering(d.code, decoded, words, fusedChecks);
  MarkRecentering(d.code, plain, words, plainChecks);
  TargetsAsBytes(decoded, words);
  TargetsAsBytes(plain, words);
  const void *const *handlers = RunLoopHandlers();
  for (int64_t w = 0; w <= words; w++) {
    decoded[w].handler = handlers[fusedChecks[w] ? kRecenter : decoded[w].op];
    plain[w].handler = handlers[plainChecks[w] ? kRecenter : plain[w].op];
  }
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
  return 2 * static_cast<int64_t>(sizeof(vmDecoded_t)) * (codeLength + VM_CODE_TAIL_WORDS + 1);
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

namespace {

// Zeroes an operand stack with plain vector stores, which every entry call pays for: the one
// string store a compiler makes of a 1 KB clear takes longer to start than these take to run.
// Where the processor has 32-byte stores they take about half as long as 16-byte ones.
template <int kBytes>
inline void ClearSlots(int32_t *slots) {
  typedef int32_t Vector __attribute__((vector_size(kBytes), may_alias));
  Vector *q = reinterpret_cast<Vector *>(slots);
  for (int i = 0; i < 1024 / kBytes; i += 8) {
    for (int k = 0; k < 8; k++) q[i + k] = Vector{};
    asm volatile("" : : "r"(q) : "memory");  // kept as stores, not merged back into that string store
  }
}
#if defined(__x86_64__)
[[gnu::target("avx2"), gnu::noinline]] void ClearSlotsWide(int32_t *slots) { ClearSlots<32>(slots); }
const bool kWideStores = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}();
#endif
inline void ClearOperandStack(int32_t (&slots)[256]) {
#if defined(__x86_64__)
  if (kWideStores) {
    ClearSlotsWide(slots);
    return;
  }
#endif
  ClearSlots<16>(slots);
}

}  // namespace

// The run loop threads through the decoded entries with computed jumps. The operand stack keeps
// its top in `tos`; the array holds every other slot exactly as an interpreter without that
// register would (values pushed and popped stay in their slots, so OP_PUSH reads what the slot
// held), and the top's slot is written whenever the index moves down past it. Each entry holds
// the address of its operation's code. Called without a vm, it hands out its table of those
// addresses for the decoder instead.
namespace {

// At a 64-byte boundary, so that how its entries' code falls into the processor's fetch blocks
// depends on this function alone, not on the code linked before it.
[[gnu::noinline, gnu::aligned(64)]] int32_t Run(vm_t *vm, const int32_t *args, const void *const **handlers) {
  // An operation that leaves slots above the top has two ways in: W_ writes those slots and
  // goes on into L_, where the variants that need not write them come in. A branch's variant
  // that writes them on the way on only asks its operation number there.
#define VM_PASTE_(a, b) a##b
#define VM_PASTE(a, b) VM_PASTE_(a, b)
#define VM_LABEL_S(name, entry) &&entry##_##name,
#define VM_LABEL_B(P, name, expr) &&VM_PASTE(VM_ENTRY_##P, _##P##_##name),
#define VM_LABEL_R(P, name, type, cond) &&W_##P##_##name,
#define VM_VARIANT_S(name, entry) &&L_##name,
#define VM_VARIANT_B(P, name, expr) &&L_##P##_##name,
#define VM_VARIANT_R(P, name, type, cond) &&L_##P##_##name,
// Where the third block differs: the accumulating form's way in that writes the top's slot alone.
#define VM_THIRD_B(P, name, expr) &&VM_PASTE(VM_THIRD_##P, _##P##_##name),
#define VM_THIRD_BIN L
#define VM_THIRD_BINC L
#define VM_THIRD_BINL L
#define VM_THIRD_UPDC L
#define VM_THIRD_UPDL L
#define VM_THIRD_LBINC L
#define VM_THIRD_LBINL L
#define VM_THIRD_CBINL L
#define VM_THIRD_ARGLC L
#define VM_THIRD_BINST L
#define VM_THIRD_BINLV L
#define VM_THIRD_ACC T
#define VM_THIRD_ACCL T
#define VM_ENTRY_BIN W
#define VM_ENTRY_BINC W
#define VM_ENTRY_BINL W
#define VM_ENTRY_UPDC W
#define VM_ENTRY_UPDL W
#define VM_ENTRY_LBINC W
#define VM_ENTRY_LBINL W
#define VM_ENTRY_CBINL W
#define VM_ENTRY_ARGLC W
#define VM_ENTRY_BINST W
#define VM_ENTRY_BINLV L
#define VM_ENTRY_ACC W
#define VM_ENTRY_ACCL W
  static const void *const kLabels[kRecenter + 1] = {
      VM_ALL_OPS(VM_LABEL_S, VM_LABEL_B, VM_LABEL_R)
      VM_ALL_OPS(VM_VARIANT_S, VM_VARIANT_B, VM_VARIANT_R)
      VM_ALL_OPS(VM_VARIANT_S, VM_THIRD_B, VM_VARIANT_R)
      &&recenter,
  };
#undef VM_LABEL_S
#undef VM_LABEL_B
#undef VM_LABEL_R
#undef VM_VARIANT_S
#undef VM_VARIANT_B
#undef VM_VARIANT_R
#undef VM_THIRD_B
  if (!vm) {
    *handlers = kLabels;
    return 0;
  }
  const int *const ip = vm->instructionPointers;
  const int32_t *const words = static_cast<const int32_t *>(vm->codeBase);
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
  byte *fp = image + ps;  // the frame, for the fused entries' unmasked accesses
  const vmDecoded_t *const fused = vm->decoded;
  const vmDecoded_t *const plain = fused + codeLength + VM_CODE_TAIL_WORDS + 1;

  // Zeroed, so that code popping more than it pushed reads the same in every mode. The ring's
  // slot 0, where the run starts, lies at `rotation`.
  alignas(32) int32_t opStack[256];
  ClearOperandStack(opStack);
  int64_t rotation = kStackCenter;
  opStack[rotation] = static_cast<int32_t>(0xDEADBEEF);
  int64_t sp = rotation;  // index of the top, inside the window when last checked
  int32_t tos = opStack[sp];
  int64_t steps = vm_stepBudget > 0 ? vm_stepBudget : INT64_MAX;
  // Per kind of branch entry: the last one taken and where it led.
  enum { kTakenBR, kTakenBRC, kTakenBRLC, kTakenBRLL, kTakenINCBR, kTakenADDBR, kTakenIXBR1, kTakenIXBR4, kTakenJINCBR,
         kTakenJADDBR, kTakenKinds };
  const vmDecoded_t *takenFrom[kTakenKinds] = {}, *takenTo[kTakenKinds] = {};
  // The same for the way on past a jumped test (a loop tested at the top stays in it that way).
  const vmDecoded_t *onwardFrom[2] = {}, *onwardTo[2] = {};

// Slot k above the top.
#define S(k) opStack[sp + (k)]
// Brings the index back to the window's middle, turning the ring with it.
#define CHECK_STACK()                                                                     \
  do {                                                                                    \
    if (__builtin_expect(static_cast<uint64_t>(sp - kWindowLow) > kWindowHigh - kWindowLow, 0)) { \
      rotation = (rotation + kStackCenter - sp) & 255;                                    \
      std::rotate(opStack, opStack + ((sp - kStackCenter) & 255), opStack + 256);         \
      sp = kStackCenter;                                                                  \
    }                                                                                     \
  } while (0)
#define PUSH(v)            \
  do {                     \
    const int32_t v_ = (v); \
    S(0) = tos;            \
    sp += 1;               \
    tos = v_;              \
  } while (0)
// Pops without writing the top's slot (which the caller wrote or need not write).
#define DROP()             \
  do {                     \
    sp -= 1;               \
    tos = S(0);            \
  } while (0)
#define POP()              \
  do {                     \
    S(0) = tos;            \
    DROP();                \
  } while (0)
// The variants of a branch that leave the slots above the top unwritten on the way on.
#define SKIP_BOTH (pc->op >= kLeftDeadBoth)
#define LOCAL_ADDRESS(offset) (static_cast<uint32_t>(ps) + static_cast<uint32_t>(offset))
#define LOCAL_WORD(offset) LoadWord(fp, static_cast<uint32_t>(offset))
#define LOCAL_STORE(offset, v) StoreWord(fp, static_cast<uint32_t>(offset), v)
#define SET_FRAME(v) \
  do {               \
    ps = (v);        \
    fp = image + ps; \
  } while (0)
// Goes on at position w, in the form the frame allows there (every use runs NEXT() after it).
// A branch, not a select: the next entry's address must not wait for the check. A stack index
// outside its window goes on at go_turned, so that no code joins the common way after the turn.
#define GO_TO_BYTES(bytes)                                                                \
  do {                                                                                    \
    goBytes = (bytes);                                                                    \
    if (__builtin_expect(static_cast<uint64_t>(sp - kWindowLow) > kWindowHigh - kWindowLow, 0)) { \
      goto go_turned;                                                                     \
    }                                                                                     \
    pc = reinterpret_cast<const vmDecoded_t *>(reinterpret_cast<const char *>(fused) + goBytes); \
    if (__builtin_expect(ps > pc->frameTop, 0)) {                                         \
      goto go_plain;                                                                      \
    }                                                                                     \
  } while (0)
#define GO_TO(w) GO_TO_BYTES(uint64_t{static_cast<uint32_t>(w)} * sizeof(vmDecoded_t))
#define NEXT() goto *pc->handler
#define STEP()                                              \
  if (--steps == 0) {                                       \
    Com_Error(ERRLEVEL_DROP, "VM step budget exhausted");   \
  }

  uint64_t goBytes;
  const vmDecoded_t *pc;
  GO_TO(0);
  NEXT();
go_turned:
  CHECK_STACK();
  pc = reinterpret_cast<const vmDecoded_t *>(reinterpret_cast<const char *>(fused) + goBytes);
  if (ps <= pc->frameTop) NEXT();
go_plain:
  pc = reinterpret_cast<const vmDecoded_t *>(reinterpret_cast<const char *>(plain) + goBytes);
  NEXT();
recenter:
  CHECK_STACK();
  goto *kLabels[pc->op];

L_NOP:
  pc += 1;
  NEXT();
L_BAD:
  Com_Error(ERRLEVEL_DROP, "VM bad opcode %d at position %u", pc->a, static_cast<uint32_t>(pc->b));
L_OUTSIDE:
  Com_Error(ERRLEVEL_DROP, "VM program counter out of range in a branch");

L_ENTER: {
  const int32_t n = pc->a;
  if (n < 0 || ps - n < floor) {
    Com_Error(ERRLEVEL_DROP, "VM program stack overflow in OP_ENTER");
  }
  SET_FRAME(ps - n);
  GO_TO(pc->b + 2);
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
    fp = image + ps;                                                              \
    const int32_t ret = LoadWord(fp, 0);                                          \
    if (static_cast<uint32_t>(ret) >= codeLength) { /* the end mark -1 too */     \
      if (ret == -1) {                                                            \
        goto done;                                                                \
      }                                                                           \
      Com_Error(ERRLEVEL_DROP, "VM program counter out of range in OP_LEAVE");    \
    }                                                                             \
    GO_TO(ret);                                                                   \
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
    /* From one pointer (the frame lies inside the image, as checked): no address wraps. */ \
    const byte *const from = image + frame + 4;                                              \
    intptr_t words[VM_SYSCALL_WORDS];                                                        \
    _Pragma("GCC unroll 16") for (int i = 0; i < VM_SYSCALL_WORDS; i++) {                     \
      words[i] = LoadWord(from, 4 * i);                                                      \
    }                                                                                        \
    /* A nested entry call builds its frame below this one. */                               \
    vm->programStack = static_cast<int>(ps - 4);                                             \
    tos = static_cast<int32_t>(vm->systemCall(words));                                       \
    vm->programStack = savedProgramStack;                                                    \
    const int32_t back = LoadWord(image, frame);                                             \
    if (static_cast<uint32_t>(back) >= codeLength) {                                         \
      Com_Error(ERRLEVEL_DROP, "VM program counter out of range in OP_CALL");                \
    }                                                                                        \
    GO_TO(back);                                                                             \
  } while (0)

L_CALL: {
  STEP();
  const int32_t target = tos;
  StoreWord(fp, 0, pc->b + 1);
  if (target >= 0) {
    if (static_cast<uint32_t>(target) >= instructionCount) {
      Com_Error(ERRLEVEL_DROP, "VM program counter out of range in OP_CALL");
    }
    POP();
    GO_TO(ip[target]);
    NEXT();
  }
  SYSTEM_CALL(target);
  NEXT();
}
// The constant the call pops stays in the slot above; the word image holds it before the CALL.
W_CALLC:
  S(1) = words[pc->a - 2];
L_CALLC:
  STEP();
  StoreWord(fp, 0, pc->a);
  GO_TO_BYTES(static_cast<uint32_t>(pc->b));
  NEXT();
W_CALLE:
  S(1) = words[pc->a - 2];
L_CALLE: {
  STEP();
  StoreWord(fp, 0, pc->a);
  const int32_t n = pc->c;  // not negative
  if (ps - n < floor) {
    Com_Error(ERRLEVEL_DROP, "VM program stack overflow in OP_ENTER");
  }
  SET_FRAME(ps - n);
  GO_TO_BYTES(static_cast<uint32_t>(pc->b));
  NEXT();
}
L_SYSCALLC: {
  STEP();
  const int32_t target = pc->a;
  StoreWord(fp, 0, pc->b);
  PUSH(target);
  SYSTEM_CALL(target);
  NEXT();
}
L_PUSH:
  S(0) = tos;
  sp += 1;
  tos = S(0);
  pc += 1;
  NEXT();
W_POP:
  S(0) = tos;
L_POP:
  DROP();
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
  GO_TO(ip[target]);
  NEXT();
}
// A jump to a constant position stays in the form it runs, as a branch does: the decoder
// counts it as one in the frame's regions and the stack index's drift.
W_JUMPC:
  S(1) = pc->a;
L_JUMPC:
  STEP();
  pc = reinterpret_cast<const vmDecoded_t *>(reinterpret_cast<const char *>(pc) + pc->b);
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
  sp += 2;
  pc += 5;
  NEXT();
// The element address: constant a + local b.
#define ELEMENT_ADDRESS(index) (static_cast<uint32_t>(pc->a) + static_cast<uint32_t>(index))
#define H_IDXLOAD(n, load)                     \
  W_IDXLOAD##n:                                \
  S(2) = LOCAL_WORD(pc->b);                    \
  L_IDXLOAD##n:                                \
  PUSH(load(ELEMENT_ADDRESS(LOCAL_WORD(pc->b)) & mask)); \
  pc += 7;                                     \
  NEXT();
#define H_IDXSTORE(n, store)                                           \
  W_IDXSTORE##n:                                                       \
  S(1) = static_cast<int32_t>(ELEMENT_ADDRESS(LOCAL_WORD(pc->b)));     \
  S(2) = pc->c;                                                        \
  L_IDXSTORE##n:                                                       \
  store(ELEMENT_ADDRESS(LOCAL_WORD(pc->b)) & mask, pc->c);             \
  pc += 9;                                                             \
  NEXT();
#define LOAD_BYTE(offset) image[offset]
#define LOAD_WORD(offset) LoadWord(image, offset)
#define STORE_BYTE(offset, v) image[offset] = static_cast<byte>(v)
#define STORE_HALF(offset, v)                        \
  do {                                               \
    const uint16_t h_ = static_cast<uint16_t>(v);    \
    memcpy(image + (offset), &h_, 2);                \
  } while (0)
#define STORE_WORD(offset, v) StoreWord(image, offset, v)
L_GLOAD1:
  PUSH(image[static_cast<uint32_t>(pc->a)]);
  pc += 3;
  NEXT();
L_GLOAD4:
  PUSH(LoadWord(image, static_cast<uint32_t>(pc->a)));
  pc += 3;
  NEXT();
// Globals: W_ first writes the slots left above the top (written before the push, so one lower).
W_GCOPY:
  S(1) = pc->a;
  S(2) = LoadWord(image, static_cast<uint32_t>(pc->b));
L_GCOPY:
  StoreWord(image, static_cast<uint32_t>(pc->c), LoadWord(image, static_cast<uint32_t>(pc->b)));
  pc += 6;
  NEXT();
#define GLOBAL_FIELD() (static_cast<uint32_t>(LoadWord(image, static_cast<uint32_t>(pc->a))) + static_cast<uint32_t>(pc->b))
W_GFIELD:
  S(2) = pc->b;
L_GFIELD:
  PUSH(static_cast<int32_t>(GLOBAL_FIELD()));
  pc += 6;
  NEXT();
W_GFIELDLOAD:
  S(2) = pc->b;
L_GFIELDLOAD:
  PUSH(LoadWord(image, GLOBAL_FIELD() & mask));
  pc += 7;
  NEXT();
W_GFIELDSET:
  S(1) = static_cast<int32_t>(GLOBAL_FIELD());
  S(2) = LoadWord(image, static_cast<uint32_t>(pc->c));
L_GFIELDSET:
  StoreWord(image, GLOBAL_FIELD() & mask, LoadWord(image, static_cast<uint32_t>(pc->c)));
  pc += 10;
  NEXT();

// Pops the value and the address below it.
#define H_STORE(n, store)                                        \
  W_STORE##n:                                                    \
  S(0) = tos;                                                    \
  L_STORE##n:                                                    \
  store(static_cast<uint32_t>(S(-1)) & mask, tos);               \
  sp -= 2;                                                       \
  tos = S(0);                                                    \
  pc += 1;                                                       \
  NEXT();
// Stores the constant at the address on top, which is popped.
#define H_STOREC(n, store)                                       \
  W_STOREC##n:                                                   \
  S(0) = tos;                                                    \
  S(1) = pc->a;                                                  \
  L_STOREC##n:                                                   \
  store(static_cast<uint32_t>(tos) & mask, pc->a);               \
  DROP();                                                        \
  pc += 3;                                                       \
  NEXT();
H_IDXLOAD(1, LOAD_BYTE)
H_IDXLOAD(4, LOAD_WORD)
H_IDXSTORE(1, STORE_BYTE)
H_IDXSTORE(4, STORE_WORD)
H_STORE(1, STORE_BYTE)
H_STORE(2, STORE_HALF)
H_STORE(4, STORE_WORD)
H_STOREC(1, STORE_BYTE)
H_STOREC(4, STORE_WORD)
W_SETC:
  S(1) = static_cast<int32_t>(LOCAL_ADDRESS(pc->a));
  S(2) = pc->b;
L_SETC:
  LOCAL_STORE(pc->a, pc->b);
  pc += 5;
  NEXT();
W_ARG:
  S(0) = tos;
L_ARG:
  StoreWord(image, LOCAL_ADDRESS(pc->a) & mask, tos);
  DROP();
  pc += 2;
  NEXT();
W_ARGC:
  S(1) = pc->a;
L_ARGC:
  LOCAL_STORE(pc->b, pc->a);
  pc += 4;
  NEXT();
W_ARGL:
  S(1) = LOCAL_WORD(pc->a);
L_ARGL:
  LOCAL_STORE(pc->b, LOCAL_WORD(pc->a));
  pc += 5;
  NEXT();
W_BLOCK_COPY:
  S(0) = tos;
L_BLOCK_COPY: {
  const uint32_t src = static_cast<uint32_t>(tos);
  const uint32_t dest = static_cast<uint32_t>(S(-1));
  sp -= 2;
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

// local a = local b op (operand), words long; W_ first writes the slots it leaves: the address,
// the result and the operand.
#define UPDATE_LOCAL(P, name, operand, words, expr)          \
  W_##P##_##name: {                                          \
    const int32_t a = LOCAL_WORD(pc->b), b = (operand);      \
    S(1) = static_cast<int32_t>(LOCAL_ADDRESS(pc->a));       \
    S(2) = static_cast<int32_t>(expr);                       \
    S(3) = b;                                                \
  }                                                          \
  L_##P##_##name: {                                          \
    const int32_t a = LOCAL_WORD(pc->b), b = (operand);      \
    LOCAL_STORE(pc->a, static_cast<int32_t>(expr));          \
    pc += (words);                                           \
    NEXT();                                                  \
  }
// Pushes a op b, the two loaded in one entry words long; b stays in the slot above.
#define PUSH_RESULT(P, name, left, right, words, expr)       \
  W_##P##_##name:                                            \
  S(2) = (right);                                            \
  L_##P##_##name: {                                          \
    const int32_t a = (left), b = (right);                   \
    S(0) = tos;                                              \
    sp += 1;                                                 \
    tos = static_cast<int32_t>(expr);                        \
    pc += (words);                                           \
    NEXT();                                                  \
  }
#define VM_HANDLERS(name, expr)                                           \
  W_BIN_##name:                                                           \
  S(0) = tos;                                                             \
  L_BIN_##name: {                                                         \
    const int32_t b = tos;                                                \
    sp -= 1;                                                              \
    const int32_t a = S(0);                                               \
    tos = static_cast<int32_t>(expr);                                     \
    pc += 1;                                                              \
    NEXT();                                                               \
  }                                                                       \
  W_BINC_##name:                                                          \
  S(1) = pc->a;                                                           \
  L_BINC_##name: {                                                        \
    const int32_t a = tos, b = pc->a;                                     \
    tos = static_cast<int32_t>(expr);                                     \
    pc += 3;                                                              \
    NEXT();                                                               \
  }                                                                       \
  W_BINL_##name:                                                          \
  S(1) = LOCAL_WORD(pc->a);                                               \
  L_BINL_##name: {                                                        \
    const int32_t a = tos, b = LOCAL_WORD(pc->a);                         \
    tos = static_cast<int32_t>(expr);                                     \
    pc += 4;                                                              \
    NEXT();                                                               \
  }                                                                       \
  UPDATE_LOCAL(UPDC, name, pc->c, 9, expr)                                \
  UPDATE_LOCAL(UPDL, name, LOCAL_WORD(pc->c), 10, expr)                   \
  PUSH_RESULT(LBINC, name, LOCAL_WORD(pc->a), pc->b, 6, expr)             \
  PUSH_RESULT(LBINL, name, LOCAL_WORD(pc->a), LOCAL_WORD(pc->b), 7, expr) \
  PUSH_RESULT(CBINL, name, pc->a, LOCAL_WORD(pc->b), 6, expr)             \
  W_ARGLC_##name: {                                                       \
    const int32_t a = LOCAL_WORD(pc->a), b = pc->b;                       \
    S(1) = static_cast<int32_t>(expr);                                    \
    S(2) = b;                                                             \
  }                                                                       \
  L_ARGLC_##name: {                                                       \
    const int32_t a = LOCAL_WORD(pc->a), b = pc->b;                       \
    LOCAL_STORE(pc->c, static_cast<int32_t>(expr));                       \
    pc += 8;                                                              \
    NEXT();                                                               \
  }                                                                       \
  /* The result goes into the slot its operand a is read from: W_ runs the whole entry. */ \
  W_BINST_##name: {                                                       \
    const int32_t a = S(-1), b = tos;                                     \
    const int32_t r = static_cast<int32_t>(expr);                         \
    S(0) = b;                                                             \
    S(-1) = r;                                                            \
    StoreWord(image, static_cast<uint32_t>(S(-2)) & mask, r);             \
    sp -= 3;                                                              \
    tos = S(0);                                                           \
    pc += 2;                                                              \
    NEXT();                                                               \
  }                                                                       \
  L_BINST_##name: {                                                       \
    const int32_t a = S(-1), b = tos;                                     \
    StoreWord(image, static_cast<uint32_t>(S(-2)) & mask, static_cast<int32_t>(expr)); \
    sp -= 3;                                                              \
    tos = S(0);                                                           \
    pc += 2;                                                              \
    NEXT();                                                               \
  }
// Adds r to the value below the operation's operands and stores the sum at the address below
// that. The value is as a rule the word at that address (the statement `x += ...` loaded it from
// there): the sum is made from memory first, so that it need not wait for the slot's store to
// reach its load, and made again from the slot where the two differ.
#define ACCUMULATE(address, r)                                                 \
  do {                                                                         \
    const int32_t loaded_ = LoadWord(image, address);                          \
    StoreWord(image, address, static_cast<int32_t>(U(loaded_) + U(r)));        \
    if (__builtin_expect(loaded_ != S(-2), 0)) {                               \
      asm volatile(""); /* a branch: a select would make the sum wait again */ \
      StoreWord(image, address, static_cast<int32_t>(U(S(-2)) + U(r)));        \
    }                                                                          \
  } while (0)
// op; ADD; STORE4: W_ writes the slots it leaves (the top, op's result and the sum), T_ the
// top's alone. P is ACC (the sum from the slot below, stored at the address below that) or ACCL
// (on local a, which holds that value, see AccumulatedLocals: the sum from the frame's word).
#define ACC_VALUE(address) S(-2)
#define ACC_STORE(address, v) StoreWord(image, address, v)
#define ACCL_VALUE(address) LOCAL_WORD(pc->a)
#define ACCL_STORE(address, v) LOCAL_STORE(pc->a, v)
#define ACC_ADDRESS() (static_cast<uint32_t>(S(-3)) & mask)
#define ACCL_ADDRESS() 0u
#define ACC_ADD_TO(address, r) ACCUMULATE(address, r)
#define ACCL_ADD_TO(address, r) LOCAL_STORE(pc->a, static_cast<int32_t>(U(LOCAL_WORD(pc->a)) + U(r)))
#define VM_ACCUMULATE_HANDLER(P, name, expr)                                     \
  W_##P##_##name: {                                                              \
    const int32_t a = S(-1), b = tos;                                            \
    const int32_t r = static_cast<int32_t>(expr);                                \
    [[maybe_unused]] const uint32_t address = P##_ADDRESS();                     \
    const int32_t sum = static_cast<int32_t>(U(P##_VALUE(address)) + U(r));      \
    S(0) = b;                                                                    \
    S(-1) = r;                                                                   \
    S(-2) = sum;                                                                 \
    P##_STORE(address, sum);                                                     \
    sp -= 4;                                                                     \
    tos = S(0);                                                                  \
    pc += 3;                                                                     \
    NEXT();                                                                      \
  }                                                                              \
  T_##P##_##name:                                                                \
  S(0) = tos;                                                                    \
  L_##P##_##name: {                                                              \
    const int32_t a = S(-1), b = tos;                                            \
    const int32_t r = static_cast<int32_t>(expr);                                \
    P##_ADD_TO(P##_ADDRESS(), r);                                                \
    sp -= 4;                                                                     \
    tos = S(0);                                                                  \
    pc += 3;                                                                     \
    NEXT();                                                                      \
  }
// The returning form leaves by LEAVE: what follows is not known here.
#define VM_RETURN_HANDLER(name, expr)                                    \
  L_BINLV_##name: {                                                      \
    const int32_t b = tos;                                               \
    S(0) = b;                                                            \
    sp -= 1;                                                             \
    const int32_t a = S(0);                                              \
    tos = static_cast<int32_t>(expr);                                    \
    LEAVE_FRAME(pc->a);                                                  \
  }
#define VM_BINARY(P, name, expr) \
  VM_HANDLERS(name, expr) VM_RETURN_HANDLER(name, expr) VM_ACCUMULATE_HANDLER(ACC, name, expr) \
  VM_ACCUMULATE_HANDLER(ACCL, name, expr)
  VM_BINARY_OPS(VM_BINARY, )
#undef VM_BINARY
#undef VM_HANDLERS

#define LOAD_AS_int32_t(w) (w)
#define LOAD_AS_uint32_t(w) static_cast<uint32_t>(w)
#define LOAD_AS_float(w) VM_WordToFloat(w)
// A taken branch goes on at the entry the same branch entry of its kind last led to, when it
// is that entry again (a loop): the next entry's address then waits for no load of the branch's
// own operands. A branch, not a select, so that the prediction runs ahead.
#define TAKE(kind, from, target)                                                                    \
  do {                                                                                              \
    STEP();                                                                                         \
    if (__builtin_expect(pc == takenFrom[kind], 1)) {                                               \
      pc = takenTo[kind];                                                                           \
    } else {                                                                                        \
      takenFrom[kind] = pc;                                                                         \
      pc = reinterpret_cast<const vmDecoded_t *>(reinterpret_cast<const char *>(from) + (target)); \
      takenTo[kind] = pc;                                                                           \
    }                                                                                               \
  } while (0)
// Taken, or on with the slots `lefts` writes written unless the variant leaves them.
#define BRANCH(kind, cond, from, target, onward, lefts) \
  do {                                            \
    if (cond) {                                   \
      TAKE(kind, from, target);                   \
    } else {                                      \
      if (!SKIP_BOTH) {                           \
        lefts;                                    \
      }                                           \
      pc = (onward);                              \
    }                                             \
    NEXT();                                       \
  } while (0)
// local a += step, then the test of the entry `words` on (a BRLC on local a).
// W_ is a whole copy that writes the slots it leaves before either way (a loop whose slots some
// exit reads: one with a break or a return in it), so that the step is made once.
#define STEP_AND_TEST_BODY(P, type, cond, stepOperand, words, before, lefts)          \
  const vmDecoded_t *test = pc + (words);                                            \
  const int32_t step = (stepOperand);                                                \
  const int32_t v = static_cast<int32_t>(U(LOCAL_WORD(pc->a)) + U(step));            \
  LOCAL_STORE(pc->a, v);                                                             \
  before;                                                                            \
  const type bb = LOAD_AS_##type(test->b);                                           \
  const type aa = LOAD_AS_##type(v);                                                 \
  BRANCH(kTaken##P, cond, test, test->c, test + 7, lefts)
#define STEP_AND_TEST(P, name, stepOperand, words, type, cond)                             \
  W_##P##_##name: {                                                                        \
    STEP_AND_TEST_BODY(P, type, cond, stepOperand, words, S(1) = v; S(2) = test->b; S(3) = step, \
                       (void)0);                                                           \
  }                                                                                        \
  L_##P##_##name: {                                                                        \
    STEP_AND_TEST_BODY(P, type, cond, stepOperand, words, (void)0,                         \
                       S(1) = v; S(2) = test->b; S(3) = step);                             \
  }
// local a += step, then the jump back (the JUMPC entry `jump` on) to the BRLC test of local a
// at the loop's top; on past that test when it is not taken, at the entry the same step last
// went on to when it is that one again (as a taken branch does), so that the next entry's
// address waits for no load of the jump's operand. The local is stored before the jump counts
// a step, as the instructions do. Its W_ way in writes the slots the way on leaves; its variants
// come in past those writes (they leave the slots unwritten on the way on past the
// test, the loop's), and the second also leaves them when the test is taken.
#define JUMPED_TEST(jump) reinterpret_cast<const vmDecoded_t *>(reinterpret_cast<const char *>(pc + (jump)) + pc[jump].b)
#define JUMPED_STEP_AND_TEST(P, name, stepOperand, jump, onwardKind, type, cond)                     \
  W_##P##_##name: { /* the slots as the way on leaves them, written again on the way taken */       \
    const int32_t step = (stepOperand);                                                             \
    S(1) = static_cast<int32_t>(U(LOCAL_WORD(pc->a)) + U(step));                                    \
    S(2) = pc->b;                                                                                   \
    S(3) = step;                                                                                    \
  }                                                                                                 \
  L_##P##_##name: {                                                                                 \
    /* the test: its constant is the entry's b, its target and way on are looked up when */       \
    /* the entry taken last or gone on from last was another */                                   \
    const int32_t step = (stepOperand);                                                             \
    const int32_t v = static_cast<int32_t>(U(LOCAL_WORD(pc->a)) + U(step));                         \
    LOCAL_STORE(pc->a, v);                                                                          \
    const type bb = LOAD_AS_##type(pc->b);                                                          \
    const type aa = LOAD_AS_##type(v);                                                              \
    /* the jump's step on each way (the test only reads), so that neither keeps the count aside */ \
    if (cond) {                                                                                     \
      STEP();                                                                                       \
      if (!SKIP_BOTH) {                                                                             \
        S(1) = v;                                                                                   \
        S(2) = pc->b;                                                                               \
        S(3) = step;                                                                                \
      }                                                                                             \
      TAKE(kTaken##P, JUMPED_TEST(jump), JUMPED_TEST(jump)->c);                                   \
    } else {                                                                                        \
      STEP();                                                                                       \
      if (__builtin_expect(pc == onwardFrom[onwardKind], 1)) {                                      \
        pc = onwardTo[onwardKind];                                                                  \
      } else {                                                                                      \
        onwardFrom[onwardKind] = pc;                                                                \
        pc = JUMPED_TEST(jump) + 7;                                                                 \
        onwardTo[onwardKind] = pc;                                                                  \
      }                                                                                             \
    }                                                                                               \
    NEXT();                                                                                         \
  }
// The element of a + local b against the constant of the BRC entry 7 on, which holds the target.
#define ELEMENT_TEST(P, name, load, type, cond)                          \
  W_##P##_##name:                                                        \
  S(1) = load(ELEMENT_ADDRESS(LOCAL_WORD(pc->b)) & mask);                \
  S(2) = pc[7].a;                                                        \
  L_##P##_##name: {                                                      \
    const vmDecoded_t *test = pc + 7;                                    \
    const int32_t v = load(ELEMENT_ADDRESS(LOCAL_WORD(pc->b)) & mask);   \
    const type bb = LOAD_AS_##type(test->a);                             \
    const type aa = LOAD_AS_##type(v);                                   \
    BRANCH(kTaken##P, cond, test, test->b, pc + 11, S(1) = v; S(2) = test->a); \
  }
// W_ writes what the slots above the top hold after the entry, taken or not.
#define VM_HANDLERS(name, type, cond)                                 \
  W_BR_##name:                                                        \
  S(0) = tos;                                                         \
  L_BR_##name: {                                                      \
    const int32_t top = tos;                                          \
    const type bb = LOAD_AS_##type(top);                              \
    const type aa = LOAD_AS_##type(S(-1));                            \
    sp -= 2;                                                          \
    tos = S(0);                                                       \
    BRANCH(kTakenBR, cond, pc, pc->a, pc + 2, S(2) = top);            \
  }                                                                   \
  W_BRC_##name:                                                       \
  S(0) = tos;                                                         \
  S(1) = pc->a;                                                       \
  L_BRC_##name: {                                                     \
    const int32_t top = tos;                                          \
    const type bb = LOAD_AS_##type(pc->a);                            \
    const type aa = LOAD_AS_##type(top);                              \
    sp -= 1;                                                          \
    tos = S(0);                                                       \
    BRANCH(kTakenBRC, cond, pc, pc->b, pc + 4, S(1) = top; S(2) = pc->a); \
  }                                                                   \
  W_BRLC_##name:                                                      \
  S(1) = LOCAL_WORD(pc->a);                                           \
  S(2) = pc->b;                                                       \
  L_BRLC_##name: {                                                    \
    const int32_t v = LOCAL_WORD(pc->a);                              \
    const type bb = LOAD_AS_##type(pc->b);                            \
    const type aa = LOAD_AS_##type(v);                                \
    BRANCH(kTakenBRLC, cond, pc, pc->c, pc + 7, S(1) = v; S(2) = pc->b); \
  }                                                                   \
  W_BRLL_##name:                                                      \
  S(1) = LOCAL_WORD(pc->a);                                           \
  S(2) = LOCAL_WORD(pc->b);                                           \
  L_BRLL_##name: {                                                    \
    const int32_t va = LOCAL_WORD(pc->a), vb = LOCAL_WORD(pc->b);     \
    const type bb = LOAD_AS_##type(vb);                               \
    const type aa = LOAD_AS_##type(va);                               \
    BRANCH(kTakenBRLL, cond, pc, pc->c, pc + 8, S(1) = va; S(2) = vb); \
  }                                                                   \
  STEP_AND_TEST(INCBR, name, pc->c, 9, type, cond)                    \
  STEP_AND_TEST(ADDBR, name, LOCAL_WORD(pc->c), 10, type, cond)       \
  ELEMENT_TEST(IXBR1, name, LOAD_BYTE, type, cond)                    \
  ELEMENT_TEST(IXBR4, name, LOAD_WORD, type, cond)                    \
  JUMPED_STEP_AND_TEST(JINCBR, name, pc->c, 9, 0, type, cond)                 \
  JUMPED_STEP_AND_TEST(JADDBR, name, LOCAL_WORD(pc->c), 10, 1, type, cond)
#define VM_BRANCH(P, name, type, cond) VM_HANDLERS(name, type, cond)
  VM_BRANCH_OPS(VM_BRANCH, )
#undef VM_BRANCH
#undef VM_HANDLERS

// Last in the run loop, so that adding it moved no other entry's code.
L_ACCOPEN:
  S(0) = tos;
  sp += 2;
  pc += 5;
  NEXT();

done:
  S(0) = tos;
  const int depth = static_cast<int>((sp - rotation) & 255);
  if (depth != 1 || opStack[rotation] != static_cast<int32_t>(0xDEADBEEF)) {
    Com_Error(ERRLEVEL_DROP, "Interpreter error: opStack[0] = %X, opStackOfs = %d",
              static_cast<unsigned>(opStack[rotation]), depth);
  }
  vm->programStack = savedProgramStack;
  return opStack[(rotation + 1) & 255];
}

const void *const *RunLoopHandlers() {
  const void *const *handlers;
  Run(nullptr, nullptr, &handlers);
  return handlers;
}

}  // namespace

int32_t VM_CallInterpreted(vm_t *vm, const int32_t *args) { return Run(vm, args, nullptr); }
