// Inside the code generator's compiler: instruction nodes, chunks of words and symbolic jumps,
// what registers are known to hold, the state of one compilation, and the passes over one
// function (analysis in vm_powerpc_compile.cpp, emission in vm_powerpc_emit.cpp).
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <vector>

#include "core/common.h"
#include "vm/powerpc/vm_powerpc_asm.h"
#include "vm/powerpc/vm_powerpc_local.h"

namespace vm_powerpc {

// Registers of the operand stack: preserved first, then volatile (r11, r12, r0 and f13 stay
// free for the generated sequences themselves).
inline constexpr int gpr_list[] = {24, 23, 22, 21, 20, 19, 18, 17, 3, 4, 5, 6, 7, 8, 9, 10};
inline constexpr int fpr_list[] = {20, 21, 19, 18, 17, 16, 15, 14, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
constexpr int kGprListSize = static_cast<int>(sizeof(gpr_list) / sizeof(gpr_list[0]));
constexpr int kFprListSize = static_cast<int>(sizeof(fpr_list) / sizeof(fpr_list[0]));
constexpr int kPreserved = 8;
constexpr int kVolatileGprs = 8;
constexpr int kVolatileFprs = 13;
// Native frame: back chain at 0, a scratch double word at 8, saved registers from 16.
constexpr int kFrameScratch = 8;
constexpr int kFrameSaved = 16;

[[noreturn]] inline void CompileError(const char *what) { Com_Error(ERRLEVEL_DROP, "vm_powerpc compiler error: %s", what); }

inline uint32_t Address(const void *p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

// One bytecode instruction.
struct Node {
  int op;
  int index;
  int32_t operand;
  bool floatResult;
  bool survives;    // lives across a call
  bool jumpTarget;  // a branch or jump may land here: no constant folds into it
  bool computedTarget;  // a computed jump may land here
  int intsBefore;   // operand stack depth at the instruction, integers and floats
  int floatsBefore;
  int addressFrom;  // loads and stores: node index of the address's producer
  int consumer;     // node index of the instruction that takes this one's result
};

struct Chunk;

// A branch whose displacement is known after layout. It names an instruction, an error stub or
// a chunk of the current instruction's own code.
struct SymJump {
  int target;          // instruction index, when stub < 0 and no targetChunk
  int stub;            // ppcStub_t, or -1
  Chunk *targetChunk;  // set later for branches inside one instruction's code
  int bo, bi;
  bool link;
  Chunk *chunk;
};

// A run of instruction words of one instruction (index -1: the entry and error stubs).
struct Chunk {
  int index;
  std::vector<uint32_t> words;
  SymJump *jump;
  size_t offset;  // word offset in the block, after layout
};

// What a general register is known to hold at the current point of emission, so that loads of
// values already in a register can be dropped. Frame words are written through to memory as
// before, so forgetting is always safe: at jump targets, calls, stores through pointers.
struct Known {
  bool hasConstant = false, hasAddress = false, hasLocal = false, hasMasked = false;
  int32_t constant = 0;
  int32_t address = 0;  // the register is r16 + address
  int32_t local = 0;    // the register equals the word at (r16 + local) & dataMask
  int32_t masked = 0;   // the register is (r16 + masked) & dataMask, a frame word's address
};
using RegisterKnowledge = std::array<Known, 32>;

// What both states know.
inline RegisterKnowledge Intersect(const RegisterKnowledge &a, const RegisterKnowledge &b) {
  RegisterKnowledge r;
  for (size_t i = 0; i < r.size(); i++) {
    r[i].hasConstant = a[i].hasConstant && b[i].hasConstant && a[i].constant == b[i].constant;
    r[i].constant = r[i].hasConstant ? a[i].constant : 0;
    r[i].hasAddress = a[i].hasAddress && b[i].hasAddress && a[i].address == b[i].address;
    r[i].address = r[i].hasAddress ? a[i].address : 0;
    r[i].hasLocal = a[i].hasLocal && b[i].hasLocal && a[i].local == b[i].local;
    r[i].local = r[i].hasLocal ? a[i].local : 0;
    r[i].hasMasked = a[i].hasMasked && b[i].hasMasked && a[i].masked == b[i].masked;
    r[i].masked = r[i].hasMasked ? a[i].masked : 0;
  }
  return r;
}

// Whether `a` knows everything `b` knows.
inline bool Contains(const RegisterKnowledge &a, const RegisterKnowledge &b) {
  for (size_t i = 0; i < a.size(); i++) {
    if (b[i].hasConstant && !(a[i].hasConstant && a[i].constant == b[i].constant)) return false;
    if (b[i].hasAddress && !(a[i].hasAddress && a[i].address == b[i].address)) return false;
    if (b[i].hasLocal && !(a[i].hasLocal && a[i].local == b[i].local)) return false;
    if (b[i].hasMasked && !(a[i].hasMasked && a[i].masked == b[i].masked)) return false;
  }
  return true;
}

// A register the callee may change: r0 and r3 .. r12.
inline bool IsVolatile(int r) { return r == 0 || (r >= 3 && r <= 12); }

// The general register an instruction writes, or -1.
inline int WrittenRegister(int instruction, std::initializer_list<int32_t> args) {
  switch (instruction) {
    case PPC_LI: case PPC_LIS: case PPC_ADDI: case PPC_ADDIS: case PPC_RLWINM: case PPC_ORI:
    case PPC_XORIS: case PPC_LDX: case PPC_LWZX: case PPC_SLW: case PPC_AND: case PPC_SUB:
    case PPC_LBZX: case PPC_NEG: case PPC_NOT: case PPC_MULLW: case PPC_ADD: case PPC_LHZX:
    case PPC_XOR: case PPC_MFLR: case PPC_MR: case PPC_OR: case PPC_DIVWU: case PPC_DIVW:
    case PPC_SRW: case PPC_SRAW: case PPC_EXTSH: case PPC_EXTSB: case PPC_LWZ: case PPC_LBZ:
    case PPC_LHZ: case PPC_LD: case PPC_SRAWI:
      return args.size() ? std::data(args)[0] & 31 : -1;
    default:
      return -1;
  }
}

// The state of one compilation. Chunks and jumps live in deques, which keep their addresses
// as they grow; everything is released with the object, on success and on error alike.
struct Compiler {
  vm_t *vm = nullptr;
  int instructionCount = 0;
  std::vector<Node> nodes;
  std::deque<Chunk> chunks;
  std::deque<SymJump> jumps;
  std::vector<uint32_t> pool;
  std::vector<Chunk *> firstChunk;  // per instruction
  std::vector<bool> isFunction;     // instruction starts a function (OP_ENTER)
  Chunk *stubs[PPC_STUB_COUNT] = {};
  Chunk *current = nullptr;         // the chunk Emit appends to; null starts a new one
  int currentIndex = -1;            // instruction whose code is being emitted
  int fastMaskHi = 0, fastMaskLo = 0;
  int32_t stackFloor = 0;           // lowest program stack OP_ENTER accepts
  uint32_t callTable = 0;           // address of the call table
  RegisterKnowledge known{};
  // Called before an instruction that writes the register is emitted (may save its value).
  std::function<void(int)> beforeWrite;

  void Forget(int r) {
    known[r] = Known{};
    if (r == PPC_RPROGSTACK) ForgetFrame();
  }
  void ForgetAll() { known = RegisterKnowledge{}; }
  // Addresses and words of the frame, when r16 moves.
  void ForgetFrame() {
    for (Known &k : known) k.hasAddress = k.hasLocal = k.hasMasked = false;
  }
  // A callee keeps r14 .. r31 but may move r16 and write any memory.
  void ForgetAcrossCall() {
    for (int r = 0; r < 32; r++) {
      if (IsVolatile(r)) known[r] = Known{};
    }
    ForgetFrame();
  }
  // Frame words that bytes [offset, offset + size) of the frame overlap, modulo the image (a
  // frame address is masked like any other).
  void ForgetLocals(int32_t offset, int size) {
    const uint32_t mask = static_cast<uint32_t>(vm->dataMask);
    for (Known &k : known) {
      if (!k.hasLocal) continue;
      const uint32_t ahead = (static_cast<uint32_t>(k.local) - static_cast<uint32_t>(offset)) & mask;
      const uint32_t behind = (static_cast<uint32_t>(offset) - static_cast<uint32_t>(k.local)) & mask;
      if (ahead < static_cast<uint32_t>(size) || behind < 4) k.hasLocal = false;
    }
  }
  void ForgetAllLocals() {
    for (Known &k : known) k.hasLocal = false;
  }
  int HoldingLocal(int32_t offset) const {
    for (int r = 0; r < 32; r++) {
      if (known[r].hasLocal && known[r].local == offset) return r;
    }
    return -1;
  }
  int HoldingMasked(int32_t offset) const {
    for (int r = 0; r < 32; r++) {
      if (known[r].hasMasked && known[r].masked == offset) return r;
    }
    return -1;
  }
  int HoldingConstant(int32_t v) const {
    for (int r = 0; r < 32; r++) {
      if (known[r].hasConstant && known[r].constant == v) return r;
    }
    return -1;
  }

  // Emission so far, to drop a trial emission of a function.
  struct Mark {
    size_t chunks, jumps, pool;
    int encodeErrors;
  };
  Mark MarkEmission() const { return {chunks.size(), jumps.size(), pool.size(), asm_errorCount}; }
  void Rollback(const Mark &m, int firstIndex, int endIndex) {
    chunks.resize(m.chunks);
    jumps.resize(m.jumps);
    pool.resize(m.pool);
    asm_errorCount = m.encodeErrors;
    for (int i = firstIndex; i < endIndex; i++) firstChunk[static_cast<size_t>(i)] = nullptr;
    current = nullptr;
  }

  Chunk *NewChunk(int index) {
    chunks.push_back(Chunk{index, {}, nullptr, 0});
    Chunk *c = &chunks.back();
    if (index >= 0 && !firstChunk[static_cast<size_t>(index)]) firstChunk[static_cast<size_t>(index)] = c;
    return c;
  }

  void Emit(int instruction, std::initializer_list<int32_t> args) {
    const int written = WrittenRegister(instruction, args);
    if (written >= 0 && beforeWrite) beforeWrite(written);
    if (!current) current = NewChunk(currentIndex);
    current->words.push_back(asm_instruction(instruction, static_cast<int>(args.size()), std::data(args)));
    if (written >= 0) Forget(written);
    if (instruction == PPC_BCTRL) ForgetAcrossCall();
  }

  void EndChunk() { current = nullptr; }

  // A branch chunk: one word for an unconditional branch, a reserved nop and the branch for a
  // conditional one (shrunk by SizeBranches when the target is near).
  SymJump *Branch(int target, int stub, int bo, int bi, bool link) {
    EndChunk();
    Chunk *c = NewChunk(currentIndex);
    jumps.push_back(SymJump{target, stub, nullptr, bo, bi, link, c});
    if (link) ForgetAcrossCall();
    SymJump *j = &jumps.back();
    c->jump = j;
    c->words.assign(bo == PPC_BO_ALWAYS ? 1 : 2, PPC_NOP_WORD);
    EndChunk();
    return j;
  }
  SymJump *BranchTo(int target, int bo, int bi, bool link) { return Branch(target, -1, bo, bi, link); }
  SymJump *BranchToStub(ppcStub_t stub, int bo, int bi) { return Branch(-1, stub, bo, bi, false); }

  // A label inside an instruction's code: the next chunk. Paths join there.
  Chunk *Label() {
    EndChunk();
    ForgetAll();
    return NewChunk(currentIndex);
  }

  // r = v with li, li/ori, or lis/ori; nothing when r holds v, mr when another register does
  // and the constant takes two words.
  void LoadConstant(int r, int32_t v) {
    if (known[r].hasConstant && known[r].constant == v) return;
    const bool oneWord = (v >= -0x8000 && v <= 0x7FFF) || (v & 0xFFFF) == 0;
    const int holder = oneWord ? -1 : HoldingConstant(v);
    if (holder >= 0) {
      Emit(PPC_MR, {r, holder});
    } else {
      EmitConstant(r, v);
    }
    known[r].hasConstant = true;
    known[r].constant = v;
  }
  void EmitConstant(int r, int32_t v) {
    if (v >= -0x8000 && v <= 0x7FFF) {
      Emit(PPC_LI, {r, v});
    } else if (v >= 0x8000 && v <= 0xFFFF) {
      Emit(PPC_LI, {r, 0});
      Emit(PPC_ORI, {r, r, v});
    } else {
      Emit(PPC_LIS, {r, static_cast<int16_t>(static_cast<uint32_t>(v) >> 16)});
      if (v & 0xFFFF) Emit(PPC_ORI, {r, r, v & 0xFFFF});
    }
  }

  // rD = rA + v with addi, or addis and addi (high half adjusted for the signed low half).
  void AddConstant(int rd, int ra, int32_t v) {
    const int32_t lo = static_cast<int16_t>(v & 0xFFFF);
    const int32_t hi = static_cast<int16_t>((static_cast<uint32_t>(v) - static_cast<uint32_t>(lo)) >> 16);
    if (hi) {
      Emit(PPC_ADDIS, {rd, ra, hi});
      if (lo) Emit(PPC_ADDI, {rd, rd, lo});
    } else if (lo || rd != ra) {
      Emit(PPC_ADDI, {rd, ra, lo});
    }
  }

  // A call to an engine function at a fixed address, through the count register.
  void CallAddress(uint32_t address) {
    Emit(PPC_LIS, {PPC_R0, static_cast<int16_t>(address >> 16)});
    Emit(PPC_ORI, {PPC_R0, PPC_R0, static_cast<int32_t>(address & 0xFFFF)});
    Emit(PPC_MTCTR, {PPC_R0});
    Emit(PPC_BCTRL, {});
  }

  // Displacement from r14 of a float constant's pool word; equal constants share one.
  int PoolOffset(uint32_t bits) {
    size_t i = 0;
    while (i < pool.size() && pool[i] != bits) i++;
    if (i == pool.size()) {
      if (pool.size() >= PPC_POOL_MAX) CompileError("too many float constants");
      pool.push_back(bits);
    }
    return static_cast<int>((PPC_HEADER_WORDS + i) * 4);
  }
};

// ---------------------------------------------------------------------------------------------
// One function: its typing, its registers and its native frame.

// Registers that hold loop locals: preserved, and beyond the operand stack's.
constexpr int kLoopLocalRegisters = 7;
inline int LoopLocalRegister(int word) { return 31 - word; }

struct Function {
  size_t first, last;  // nodes [first, last)
  int start, end;      // instruction indexes [start, end)
  int kInt = 0, kFloat = 0;    // preserved registers used
  int gStart = 0, fStart = 0;  // first entries of gpr_list / fpr_list
  int frameSize = 0;
  int maxInt = 0;              // most integers on the operand stack at once
  // Frame words kept in LoopLocalRegister(k) inside loops; per node, the words whose register
  // holds them there (bit k; the frame slot may be stale), and the words some loop writes.
  std::vector<int32_t> loopLocals;
  std::vector<uint8_t> resident;
  uint8_t written = 0;
  // Constants that loops take from registers, in the registers after the locals' from entry on.
  std::vector<int32_t> loopConstants;

  int KeptCount() const { return static_cast<int>(loopLocals.size()); }
  int LoopRegisters() const { return KeptCount() + static_cast<int>(loopConstants.size()); }
  int FloatArea() const { return (kFrameSaved + 4 * (kInt + LoopRegisters()) + 15) & ~15; }
};

// Whether an integer compare takes constant v as its immediate.
inline bool CompareImmediate(int op, int32_t v) {
  if (op == OP_EQ || op == OP_NE) return v >= -0x8000 && v <= 0xFFFF;
  if (op >= OP_LTU) return v >= 0 && v <= 0xFFFF;
  return v >= -0x8000 && v <= 0x7FFF;
}

// Whether a load or store takes node k (an OP_LOCAL) as its address.
bool IsFrameAccess(const Compiler &c, size_t k);

// Marks which values are floats and which live across calls, and each load's and store's
// address producer.
void TypeFunction(Compiler &c, const Function &f);
// Chooses the preserved registers and the native frame; records each node's stack depth.
void CountRegisters(Compiler &c, Function &f);
// Marks the instructions branches and jumps may land on.
void MarkJumpTargets(Compiler &c, const Function &f);
// Whether node t starts a loop test a jump back may run in its place: LOCAL; LOAD4; CONST;
// an integer compare, at an empty stack.
bool LoopTestAt(const Compiler &c, const Function &f, size_t t);
// Chooses the frame words that loops keep in registers (after MarkJumpTargets); the code after
// each loop test that jumps back may run becomes a jump target.
void FindLoopLocals(Compiler &c, Function &f);
// Types, counts, marks and emits the function of nodes [first, last).
void CompileFunction(Compiler &c, size_t first, size_t last);

}  // namespace vm_powerpc
