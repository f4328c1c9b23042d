// The code generator's compile-time half: the code section read into instruction nodes, typed
// and given registers function by function, emitted as chunks of instruction words, then laid
// out with branches sized by distance.
//
// Containment: calls reach only function entries (other call-table slots lead to an error
// stub), jumps stay inside the current function, OP_ARG is masked like a store, block copies
// go through VM_BlockCopy, and OP_ENTER checks the program stack register.
#include <algorithm>
#include <deque>
#include <exception>
#include <initializer_list>
#include <map>
#include <vector>

#include "core/common.h"
#include "vm/powerpc/vm_powerpc_asm.h"
#include "vm/powerpc/vm_powerpc_local.h"

// ORDER OP
const byte vm_opInfo[256] = {
    0x00, 0x00, 0x00, 0x02, 0x32, 0x14, 0x0C, 0x30, 0x0E, 0x06,  // UNDEF .. LOCAL
    0x10, 0x52, 0x52, 0x52, 0x52, 0x52, 0x52, 0x52, 0x52, 0x52,  // JUMP, EQ .. GTU
    0x52, 0xA2, 0xA2, 0xA2, 0xA2, 0xA2, 0xA2, 0x14, 0x14, 0x1C,  // GEU, EQF .. GEF, LOAD1 .. LOAD4
    0x50, 0x50, 0x70, 0x31, 0x52, 0x14, 0x14, 0x14, 0x54, 0x54,  // STORE1 .. ARG, BLOCK_COPY .. SUB
    0x54, 0x54, 0x54, 0x54, 0x54, 0x54, 0x54, 0x54, 0x54, 0x14,  // DIVI .. BXOR, BCOM
    0x54, 0x54, 0x54, 0x28, 0xA8, 0xA8, 0xA8, 0xA8, 0x18, 0x24,  // LSH .. RSHU, NEGF .. MULF, CVIF, CVFI
};

const char *const ppc_stubMessages[PPC_STUB_COUNT] = {
    "VM program stack overflow in OP_ENTER",
    "VM program counter out of range in OP_CALL",
    "VM program counter out of range in OP_JUMP",
    "VM program counter ran past the end of a function",
};

ppcCodeHeader_t PPC_Output::header() const {
  ppcCodeHeader_t h = {};
  if (words.size() >= PPC_HEADER_WORDS) memcpy(&h, words.data(), sizeof(h));
  return h;
}

namespace {

// Registers of the operand stack: preserved first, then volatile (r11, r12, r0 and f13 stay
// free for the generated sequences themselves).
const int gpr_list[] = {24, 23, 22, 21, 20, 19, 18, 17, 3, 4, 5, 6, 7, 8, 9, 10};
const int fpr_list[] = {20, 21, 19, 18, 17, 16, 15, 14, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
constexpr int kGprListSize = static_cast<int>(sizeof(gpr_list) / sizeof(gpr_list[0]));
constexpr int kFprListSize = static_cast<int>(sizeof(fpr_list) / sizeof(fpr_list[0]));
constexpr int kPreserved = 8;
constexpr int kVolatileGprs = 8;
constexpr int kVolatileFprs = 13;
// Native frame: back chain at 0, a scratch double word at 8, saved registers from 16.
constexpr int kFrameScratch = 8;
constexpr int kFrameSaved = 16;

[[noreturn]] void CompileError(const char *what) { Com_Error(ERRLEVEL_DROP, "vm_powerpc compiler error: %s", what); }

uint32_t Address(const void *p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

// One bytecode instruction.
struct Node {
  int op;
  int index;
  int32_t operand;
  bool floatResult;
  bool survives;    // lives across a call
  bool jumpTarget;  // a branch or jump may land here: no constant folds into it
  int intsBefore;   // operand stack depth at the instruction, integers and floats
  int floatsBefore;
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

  Chunk *NewChunk(int index) {
    chunks.push_back(Chunk{index, {}, nullptr, 0});
    Chunk *c = &chunks.back();
    if (index >= 0 && !firstChunk[static_cast<size_t>(index)]) firstChunk[static_cast<size_t>(index)] = c;
    return c;
  }

  void Emit(int instruction, std::initializer_list<int32_t> args) {
    if (!current) current = NewChunk(currentIndex);
    current->words.push_back(asm_instruction(instruction, static_cast<int>(args.size()), std::data(args)));
  }

  void EndChunk() { current = nullptr; }

  // A branch chunk: one word for an unconditional branch, a reserved nop and the branch for a
  // conditional one (shrunk by SizeBranches when the target is near).
  SymJump *Branch(int target, int stub, int bo, int bi, bool link) {
    EndChunk();
    Chunk *c = NewChunk(currentIndex);
    jumps.push_back(SymJump{target, stub, nullptr, bo, bi, link, c});
    SymJump *j = &jumps.back();
    c->jump = j;
    c->words.assign(bo == PPC_BO_ALWAYS ? 1 : 2, PPC_NOP_WORD);
    EndChunk();
    return j;
  }
  SymJump *BranchTo(int target, int bo, int bi, bool link) { return Branch(target, -1, bo, bi, link); }
  SymJump *BranchToStub(ppcStub_t stub, int bo, int bi) { return Branch(-1, stub, bo, bi, false); }

  // A label inside an instruction's code: the next chunk.
  Chunk *Label() {
    EndChunk();
    return NewChunk(currentIndex);
  }

  // r = v with li, li/ori, or lis/ori.
  void LoadConstant(int r, int32_t v) {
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

struct Function {
  size_t first, last;  // nodes [first, last)
  int start, end;      // instruction indexes [start, end)
  int kInt = 0, kFloat = 0;    // preserved registers used
  int gStart = 0, fStart = 0;  // first entries of gpr_list / fpr_list
  int frameSize = 0;

  int FloatArea() const { return (kFrameSaved + 4 * kInt + 15) & ~15; }
};

// Marks which values are floats and which live across calls; the producer of a value that a
// float-taking instruction consumes becomes a float.
void TypeFunction(Compiler &c, const Function &f) {
  std::vector<size_t> stack;
  auto take = [&](int acceptInt, int acceptFloat) {
    if (stack.empty()) CompileError("unrecognized instruction combination");
    Node &p = c.nodes[stack.back()];
    stack.pop_back();
    const int gives = vm_opInfo[p.op];
    if (acceptInt && (gives & OPI_RESULT_INT) && !p.floatResult) return;
    if (acceptFloat && (gives & OPI_RESULT_FLOAT)) {
      p.floatResult = true;
      return;
    }
    CompileError("unrecognized instruction combination");
  };
  for (size_t i = f.first; i < f.last; i++) {
    Node &n = c.nodes[i];
    const int info = vm_opInfo[n.op];
    if (info & (OPI_TOP_INT | OPI_TOP_FLOAT)) take(info & OPI_TOP_INT, info & OPI_TOP_FLOAT);
    if (info & (OPI_BELOW_INT | OPI_BELOW_FLOAT)) take(info & OPI_BELOW_INT, info & OPI_BELOW_FLOAT);
    if (n.op == OP_CALL || n.op == OP_BLOCK_COPY) {
      for (size_t s : stack) c.nodes[s].survives = true;
    }
    if (info & (OPI_RESULT_INT | OPI_RESULT_FLOAT)) {
      n.floatResult = !(info & OPI_RESULT_INT);
      stack.push_back(i);
    }
  }
}

// Counts live values (and those that survive calls) to choose the preserved registers.
void CountRegisters(Compiler &c, Function &f) {
  std::vector<size_t> stack;
  int maxInt = 0, maxFloat = 0, surviveInt = 0, surviveFloat = 0;
  int ints = 0, floats = 0;
  for (size_t i = f.first; i < f.last; i++) {
    Node &n = c.nodes[i];
    const int info = vm_opInfo[n.op];
    n.intsBefore = ints;
    n.floatsBefore = floats;
    if ((info & (OPI_TOP_INT | OPI_TOP_FLOAT)) && !stack.empty()) stack.pop_back();
    if ((info & (OPI_BELOW_INT | OPI_BELOW_FLOAT)) && !stack.empty()) stack.pop_back();
    if (n.op == OP_CALL || n.op == OP_BLOCK_COPY) {
      int si = 0, sf = 0;
      for (size_t s : stack) (c.nodes[s].floatResult ? sf : si)++;
      surviveInt = std::max(surviveInt, si);
      surviveFloat = std::max(surviveFloat, sf);
    }
    if (info & (OPI_RESULT_INT | OPI_RESULT_FLOAT)) {
      stack.push_back(i);
    }
    ints = floats = 0;
    for (size_t s : stack) (c.nodes[s].floatResult ? floats : ints)++;
    maxInt = std::max(maxInt, ints);
    maxFloat = std::max(maxFloat, floats);
  }
  f.kInt = std::max({0, surviveInt, maxInt - kVolatileGprs});
  f.kFloat = std::max({0, surviveFloat, maxFloat - kVolatileFprs});
  if (f.kInt > kPreserved) CompileError("Need more GPRs");
  if (f.kFloat > kPreserved) CompileError("Need more FPRs");
  f.gStart = kPreserved - f.kInt;
  f.fStart = kPreserved - f.kFloat;
  f.frameSize = (f.FloatArea() + 8 * f.kFloat + 15) & ~15;
}

// Marks the instructions a branch or jump of the function may land on. A jump is constant when
// a constant right before it folds into it; any other (computed, or itself a target) may land
// wherever the operand stack holds what it holds after the jump, since the registers of the
// stack are fixed by depth. Jumps out of the function end in an error stub and mark nothing.
void MarkJumpTargets(Compiler &c, const Function &f) {
  auto node = [&](size_t k) -> Node & { return c.nodes[f.first + k]; };
  const size_t count = f.last - f.first;
  // Instructions by operand stack depth, for computed jumps.
  std::map<std::pair<int, int>, std::vector<size_t>> byDepth;
  for (size_t k = 1; k < count; k++) byDepth[{node(k).intsBefore, node(k).floatsBefore}].push_back(k);
  std::vector<size_t> marked;  // newly marked, still to look at
  auto mark = [&](int32_t target) {
    if (target <= f.start || target >= f.end) return;
    const size_t k = static_cast<size_t>(target - f.start);
    if (node(k).jumpTarget) return;
    node(k).jumpTarget = true;
    marked.push_back(k);
  };
  auto computed = [&](size_t k) {
    auto it = byDepth.find({node(k).intsBefore - 1, node(k).floatsBefore});  // the target is popped
    if (it == byDepth.end()) return;
    const std::vector<size_t> targets = std::move(it->second);
    byDepth.erase(it);  // each depth once
    for (size_t t : targets) mark(node(t).index);
  };
  auto constantJump = [&](size_t k) { return node(k).op == OP_JUMP && node(k - 1).op == OP_CONST; };
  for (size_t k = 1; k < count; k++) {
    const Node &n = node(k);
    if (n.op >= OP_EQ && n.op <= OP_GEF) mark(n.operand);
    if (constantJump(k)) mark(node(k - 1).operand);
  }
  for (size_t k = 1; k < count; k++) {
    if (node(k).op == OP_JUMP && !constantJump(k)) computed(k);
  }
  // A constant jump that is itself a target also jumps to what the landing path brings.
  while (!marked.empty()) {
    const size_t k = marked.back();
    marked.pop_back();
    if (constantJump(k)) computed(k);
  }
}

// ---------------------------------------------------------------------------------------------
// Emission of one function, node by node, with at most one pending constant.

class Emitter {
 public:
  Emitter(Compiler &compiler, const Function &function) : c(compiler), f(function) {}

  void Instruction(const Node &n);
  bool Pending() const { return pending; }

 private:
  Compiler &c;
  const Function &f;
  std::vector<bool> stack;  // true: a float
  int ints = 0, floats = 0;
  // The pending constant.
  bool pending = false;
  int32_t pendingValue = 0;
  bool pendingFloat = false;
  int pendingIndex = 0;

  int IntReg(int pos) const { return gpr_list[f.gStart + pos]; }
  int FloatReg(int pos) const { return fpr_list[f.fStart + pos]; }
  int TopInt() const { return IntReg(ints - 1); }
  int BelowInt() const { return IntReg(ints - 2); }
  int TopFloat() const { return FloatReg(floats - 1); }
  int BelowFloat() const { return FloatReg(floats - 2); }
  bool TopIsFloat() const { return !stack.empty() && stack.back(); }
  int PushInt() {
    if (f.gStart + ints >= kGprListSize) CompileError("Need more GPRs");
    stack.push_back(false);
    return IntReg(ints++);
  }
  int PushFloat() {
    if (f.fStart + floats >= kFprListSize) CompileError("Need more FPRs");
    stack.push_back(true);
    return FloatReg(floats++);
  }
  void Pop() {
    if (stack.empty()) CompileError("unrecognized instruction combination");
    (stack.back() ? floats : ints)--;
    stack.pop_back();
  }

  void Flush();
  int32_t Fold();
  bool FoldsPending(int op) const;
  void MaskAddress(int r) { c.Emit(PPC_RLWINM, {r, r, 0, c.fastMaskHi, c.fastMaskLo}); }
  // Jump target of an instruction: the error stub when it leaves the function.
  void LocalBranch(int32_t target, int bo, int bi) {
    if (target < 0 || target >= c.instructionCount) CompileError("No instruction to jump to");
    if (target <= f.start || target >= f.end) {
      c.BranchToStub(PPC_STUB_JUMP, bo, bi);
    } else {
      c.BranchTo(target, bo, bi, false);
    }
  }

  void Prologue();
  void Epilogue();
  void Enter(const Node &n);
  void Leave(const Node &n);
  void Call();
  void Jump();
  void IntCompare(const Node &n);
  void FloatCompare(const Node &n);
  void Load(const Node &n);
  void Store(const Node &n);
  void Arg(const Node &n);
  void BlockCopy(const Node &n);
  void Add();
  void IntBinary(int op);
  void Divide(int op);
  void FloatBinary(int op);
  void IntToFloat();
  void FloatToInt();
};

// Materialises the pending constant into its register, as code of the constant's instruction.
void Emitter::Flush() {
  if (!pending) return;
  pending = false;
  const int saved = c.currentIndex;
  c.currentIndex = pendingIndex;
  c.EndChunk();
  if (pendingFloat) {
    c.Emit(PPC_LFS, {PushFloat(), c.PoolOffset(static_cast<uint32_t>(pendingValue)), PPC_RCODEBASE});
  } else {
    c.LoadConstant(PushInt(), pendingValue);
  }
  c.EndChunk();
  c.currentIndex = saved;
}

// Takes the pending constant for folding: an empty chunk labels the constant's instruction, so
// that a jump to the constant lands on the folding instruction.
int32_t Emitter::Fold() {
  pending = false;
  c.EndChunk();
  c.NewChunk(pendingIndex);
  c.EndChunk();
  return pendingValue;
}

// Whether instruction `op` takes the pending constant as an immediate.
bool Emitter::FoldsPending(int op) const {
  if (!pending || pendingFloat) return false;
  if (op == OP_CALL || op == OP_JUMP || op == OP_LEAVE || op == OP_ADD) return true;
  if (op < OP_EQ || op > OP_GEU) return false;
  const int32_t v = pendingValue;
  if (op == OP_EQ || op == OP_NE) return v >= -0x8000 && v <= 0xFFFF;
  if (op >= OP_LTU) return v >= 0 && v <= 0xFFFF;
  return v >= -0x8000 && v <= 0x7FFF;
}

void Emitter::Prologue() {
  const int size = f.frameSize;
  c.Emit(PPC_MFLR, {PPC_R0});
  c.Emit(PPC_STWU, {PPC_RSP, -size, PPC_RSP});
  c.Emit(PPC_STW, {PPC_R0, size + 4, PPC_RSP});
  for (int i = 0; i < f.kInt; i++) c.Emit(PPC_STW, {gpr_list[kPreserved - 1 - i], kFrameSaved + 4 * i, PPC_RSP});
  for (int i = 0; i < f.kFloat; i++) c.Emit(PPC_STFD, {fpr_list[kPreserved - 1 - i], f.FloatArea() + 8 * i, PPC_RSP});
}

void Emitter::Epilogue() {
  const int size = f.frameSize;
  c.Emit(PPC_LWZ, {PPC_R0, size + 4, PPC_RSP});
  for (int i = 0; i < f.kInt; i++) c.Emit(PPC_LWZ, {gpr_list[kPreserved - 1 - i], kFrameSaved + 4 * i, PPC_RSP});
  for (int i = 0; i < f.kFloat; i++) c.Emit(PPC_LFD, {fpr_list[kPreserved - 1 - i], f.FloatArea() + 8 * i, PPC_RSP});
  c.Emit(PPC_MTLR, {PPC_R0});
  c.Emit(PPC_ADDI, {PPC_RSP, PPC_RSP, size});
}

void Emitter::Instruction(const Node &n) {
  c.currentIndex = n.index;
  const int op = n.op;
  if (pending && op == OP_ENTER) CompileError("Weird opcode order");
  if (pending && (!FoldsPending(op) || n.jumpTarget)) Flush();
  c.EndChunk();

  switch (op) {
    case OP_UNDEF:
    case OP_IGNORE:
    case OP_BREAK:
      c.Emit(PPC_NOP, {});
      break;
    case OP_ENTER: Enter(n); break;
    case OP_LEAVE: Leave(n); break;
    case OP_CALL: Call(); break;
    case OP_PUSH:
      if (n.floatResult) PushFloat(); else PushInt();
      c.NewChunk(n.index);
      break;
    case OP_POP:
      Pop();
      c.NewChunk(n.index);
      break;
    case OP_CONST:
      pending = true;
      pendingValue = n.operand;
      pendingFloat = n.floatResult;
      pendingIndex = n.index;
      break;
    case OP_LOCAL: c.AddConstant(PushInt(), PPC_RPROGSTACK, n.operand); break;
    case OP_JUMP: Jump(); break;
    case OP_EQ: case OP_NE: case OP_LTI: case OP_LEI: case OP_GTI: case OP_GEI:
    case OP_LTU: case OP_LEU: case OP_GTU: case OP_GEU:
      IntCompare(n);
      break;
    case OP_EQF: case OP_NEF: case OP_LTF: case OP_LEF: case OP_GTF: case OP_GEF:
      FloatCompare(n);
      break;
    case OP_LOAD1: case OP_LOAD2: case OP_LOAD4: Load(n); break;
    case OP_STORE1: case OP_STORE2: case OP_STORE4: Store(n); break;
    case OP_ARG: Arg(n); break;
    case OP_BLOCK_COPY: BlockCopy(n); break;
    case OP_SEXT8: c.Emit(PPC_EXTSB, {TopInt(), TopInt()}); break;
    case OP_SEXT16: c.Emit(PPC_EXTSH, {TopInt(), TopInt()}); break;
    case OP_NEGI: c.Emit(PPC_NEG, {TopInt(), TopInt()}); break;
    case OP_BCOM: c.Emit(PPC_NOT, {TopInt(), TopInt()}); break;
    case OP_ADD: Add(); break;
    case OP_SUB: case OP_MULI: case OP_MULU: case OP_BAND: case OP_BOR: case OP_BXOR:
    case OP_LSH: case OP_RSHI: case OP_RSHU:
      IntBinary(op);
      break;
    case OP_DIVI: case OP_DIVU: case OP_MODI: case OP_MODU: Divide(op); break;
    case OP_NEGF: c.Emit(PPC_FNEG, {TopFloat(), TopFloat()}); break;
    case OP_ADDF: case OP_SUBF: case OP_DIVF: case OP_MULF: FloatBinary(op); break;
    case OP_CVIF: IntToFloat(); break;
    case OP_CVFI: FloatToInt(); break;
    default:  // opcodes beyond the table do nothing
      c.Emit(PPC_NOP, {});
      break;
  }
  c.EndChunk();
}

void Emitter::Enter(const Node &n) {
  Prologue();
  // Every real frame holds at least the return and system-call words; smaller or negative ones
  // would let recursion grow the native stack without using the program stack.
  if (n.operand < 8) {
    c.BranchToStub(PPC_STUB_STACK, PPC_BO_ALWAYS, 0);
    return;
  }
  c.AddConstant(PPC_RPROGSTACK, PPC_RPROGSTACK, -n.operand);
  // The program stack may not run below its region or the image.
  c.LoadConstant(PPC_RTEMP1, c.stackFloor);
  c.Emit(PPC_CMPW, {PPC_CR7, PPC_RPROGSTACK, PPC_RTEMP1});
  c.BranchToStub(PPC_STUB_STACK, PPC_BO_IF_TRUE, PPC_CR7_LT);
}

void Emitter::Leave(const Node &n) {
  if (pending) {
    c.LoadConstant(PPC_RRESULT, Fold());
  } else if (TopIsFloat()) {
    // A float result travels to r3 through the scratch word.
    c.Emit(PPC_STFS, {TopFloat(), kFrameScratch, PPC_RSP});
    c.Emit(PPC_LWZ, {PPC_RRESULT, kFrameScratch, PPC_RSP});
    Pop();
  } else {
    if (TopInt() != PPC_RRESULT) c.Emit(PPC_MR, {PPC_RRESULT, TopInt()});
    Pop();
  }
  Epilogue();
  c.AddConstant(PPC_RPROGSTACK, PPC_RPROGSTACK, n.operand);
  c.Emit(PPC_BLR, {});
}

// OP_CALL: a constant target calls the function (or a system call) directly; a computed one
// goes through the call table, whose slots are function entries or the error stub.
void Emitter::Call() {
  if (pending) {
    const int32_t t = Fold();
    if (t >= 0) {
      if (t >= c.instructionCount || !c.isFunction[static_cast<size_t>(t)]) {
        c.BranchToStub(PPC_STUB_CALL, PPC_BO_ALWAYS, 0);
      } else {
        c.BranchTo(t, PPC_BO_ALWAYS, 0, true);
      }
    } else {
      c.Emit(PPC_LWZ, {PPC_R0, PPC_HEADER_FIELD(asmCall), PPC_RCODEBASE});
      c.LoadConstant(PPC_RRESULT, t);
      c.Emit(PPC_MR, {PPC_RARG2, PPC_RPROGSTACK});
      c.Emit(PPC_MTCTR, {PPC_R0});
      c.Emit(PPC_BCTRL, {});
    }
  } else {
    const int rt = TopInt();
    Pop();
    c.Emit(PPC_CMPWI, {PPC_CR7, rt, 0});
    SymJump *toSyscall = c.BranchTo(0, PPC_BO_IF_TRUE, PPC_CR7_LT, false);
    c.LoadConstant(PPC_RTEMP1, c.instructionCount);
    c.Emit(PPC_CMPLW, {PPC_CR7, rt, PPC_RTEMP1});
    c.BranchToStub(PPC_STUB_CALL, PPC_BO_IF_FALSE, PPC_CR7_LT);
    c.LoadConstant(PPC_RTEMP1, static_cast<int32_t>(c.callTable));
    c.Emit(PPC_RLWINM, {rt, rt, 2, 0, 29});
    c.Emit(PPC_LWZX, {PPC_R0, rt, PPC_RTEMP1});
    SymJump *toCall = c.BranchTo(0, PPC_BO_ALWAYS, 0, false);
    toSyscall->targetChunk = c.Label();
    c.Emit(PPC_LWZ, {PPC_R0, PPC_HEADER_FIELD(asmCall), PPC_RCODEBASE});
    if (rt != PPC_RRESULT) c.Emit(PPC_MR, {PPC_RRESULT, rt});
    c.Emit(PPC_MR, {PPC_RARG2, PPC_RPROGSTACK});
    toCall->targetChunk = c.Label();
    c.Emit(PPC_MTCTR, {PPC_R0});
    c.Emit(PPC_BCTRL, {});
  }
  const int rd = PushInt();
  if (rd != PPC_RRESULT) c.Emit(PPC_MR, {rd, PPC_RRESULT});
}

// OP_JUMP: a constant target is a direct branch; a computed one may only reach instructions of
// this function (its entry excluded), through instructionPointers.
void Emitter::Jump() {
  if (pending) {
    LocalBranch(Fold(), PPC_BO_ALWAYS, 0);
    return;
  }
  const int rt = TopInt();
  Pop();
  c.AddConstant(PPC_RTEMP1, rt, -(f.start + 1));
  c.LoadConstant(PPC_RTEMP2, f.end - f.start - 1);
  c.Emit(PPC_CMPLW, {PPC_CR7, PPC_RTEMP1, PPC_RTEMP2});
  c.BranchToStub(PPC_STUB_JUMP, PPC_BO_IF_FALSE, PPC_CR7_LT);
  c.Emit(PPC_LWZ, {PPC_R0, PPC_HEADER_FIELD(instructionPointers), PPC_RCODEBASE});
  c.Emit(PPC_RLWINM, {rt, rt, 2, 0, 29});
  c.Emit(PPC_LWZX, {PPC_R0, rt, PPC_R0});
  c.Emit(PPC_MTCTR, {PPC_R0});
  c.Emit(PPC_BCTR, {});
}

// The branch condition of a compare opcode: the bit of cr7 and whether it must be set.
void BranchCondition(int op, int *bi, int *bo) {
  switch (op) {
    case OP_EQ: case OP_EQF: *bi = PPC_CR7_EQ; *bo = PPC_BO_IF_TRUE; break;
    case OP_NE: case OP_NEF: *bi = PPC_CR7_EQ; *bo = PPC_BO_IF_FALSE; break;
    case OP_LTI: case OP_LTU: case OP_LTF: *bi = PPC_CR7_LT; *bo = PPC_BO_IF_TRUE; break;
    case OP_GEI: case OP_GEU: case OP_GEF: *bi = PPC_CR7_LT; *bo = PPC_BO_IF_FALSE; break;
    case OP_GTI: case OP_GTU: case OP_GTF: *bi = PPC_CR7_GT; *bo = PPC_BO_IF_TRUE; break;
    default: *bi = PPC_CR7_GT; *bo = PPC_BO_IF_FALSE; break;  // LE
  }
}

void Emitter::IntCompare(const Node &n) {
  const bool isUnsigned = n.op >= OP_LTU;
  if (pending) {
    const int32_t v = Fold();
    const int ra = TopInt();
    Pop();
    if (isUnsigned || v > 0x7FFF) {
      c.Emit(PPC_CMPLWI, {PPC_CR7, ra, v});
    } else {
      c.Emit(PPC_CMPWI, {PPC_CR7, ra, v});
    }
  } else {
    const int rt = TopInt(), ra = BelowInt();
    Pop();
    Pop();
    c.Emit(isUnsigned ? PPC_CMPLW : PPC_CMPW, {PPC_CR7, ra, rt});
  }
  int bi, bo;
  BranchCondition(n.op, &bi, &bo);
  LocalBranch(n.operand, bo, bi);
}

// GE and LE branch on an unordered result too, as in the interpreter.
void Emitter::FloatCompare(const Node &n) {
  const int ft = TopFloat(), fa = BelowFloat();
  Pop();
  Pop();
  c.Emit(PPC_FCMPU, {PPC_CR7, fa, ft});
  int bi, bo;
  BranchCondition(n.op, &bi, &bo);
  LocalBranch(n.operand, bo, bi);
}

void Emitter::Load(const Node &n) {
  const int rt = TopInt();
  MaskAddress(rt);
  Pop();
  if (n.floatResult) {
    c.Emit(PPC_LFSX, {PushFloat(), rt, PPC_RDATABASE});
  } else {
    const int rd = PushInt();
    c.Emit(n.op == OP_LOAD1 ? PPC_LBZX : n.op == OP_LOAD2 ? PPC_LHZX : PPC_LWZX, {rd, rt, PPC_RDATABASE});
  }
}

void Emitter::Store(const Node &n) {
  if (TopIsFloat()) {
    const int ft = TopFloat();
    Pop();
    const int ra = TopInt();
    Pop();
    MaskAddress(ra);
    c.Emit(PPC_STFSX, {ft, ra, PPC_RDATABASE});
  } else {
    const int rt = TopInt(), ra = BelowInt();
    Pop();
    Pop();
    MaskAddress(ra);
    c.Emit(n.op == OP_STORE1 ? PPC_STBX : n.op == OP_STORE2 ? PPC_STHX : PPC_STWX, {rt, ra, PPC_RDATABASE});
  }
}

void Emitter::Arg(const Node &n) {
  c.Emit(PPC_ADDI, {PPC_R0, PPC_RPROGSTACK, n.operand});
  MaskAddress(PPC_R0);
  if (TopIsFloat()) {
    c.Emit(PPC_STFSX, {TopFloat(), PPC_RDATABASE, PPC_R0});
  } else {
    c.Emit(PPC_STWX, {TopInt(), PPC_RDATABASE, PPC_R0});
  }
  Pop();
}

// Every block copy goes through VM_AsmBlockCopy, which checks both ranges.
void Emitter::BlockCopy(const Node &n) {
  const int rt = TopInt(), ra = BelowInt();
  Pop();
  Pop();
  if (rt == PPC_RRESULT) {
    c.Emit(PPC_MR, {PPC_RARG2, rt});
    if (ra != PPC_RRESULT) c.Emit(PPC_MR, {PPC_RRESULT, ra});
  } else {
    if (ra != PPC_RRESULT) c.Emit(PPC_MR, {PPC_RRESULT, ra});
    if (rt != PPC_RARG2) c.Emit(PPC_MR, {PPC_RARG2, rt});
  }
  c.LoadConstant(PPC_RARG3, n.operand);
  c.Emit(PPC_LWZ, {PPC_R0, PPC_HEADER_FIELD(blockCopy), PPC_RCODEBASE});
  c.Emit(PPC_MTCTR, {PPC_R0});
  c.Emit(PPC_BCTRL, {});
}

void Emitter::Add() {
  if (pending) {
    c.AddConstant(TopInt(), TopInt(), Fold());
    return;
  }
  const int rt = TopInt(), ra = BelowInt();
  Pop();
  c.Emit(PPC_ADD, {ra, ra, rt});
}

void Emitter::IntBinary(int op) {
  const int rt = TopInt(), ra = BelowInt();
  Pop();
  int which;
  switch (op) {
    case OP_SUB: which = PPC_SUB; break;
    case OP_MULI: case OP_MULU: which = PPC_MULLW; break;
    case OP_BAND: which = PPC_AND; break;
    case OP_BOR: which = PPC_OR; break;
    case OP_BXOR: which = PPC_XOR; break;
    case OP_LSH: which = PPC_SLW; break;
    case OP_RSHI: which = PPC_SRAW; break;
    default: which = PPC_SRW; break;  // RSHU
  }
  c.Emit(which, {ra, ra, rt});
}

// Division by zero and INT_MIN / -1 give the interpreter's values, not the processor's:
//   cmpwi rt,0; bne +8; [zero case]; b end;
//   (signed) cmpwi rt,-1; bne +8; [minus-one case]; b end;
//   the division; end:
// The short branches stay inside one chunk, so they are patched here, not by the layout.
void Emitter::Divide(int op) {
  const int rt = TopInt(), ra = BelowInt();
  Pop();
  const bool isSigned = op == OP_DIVI || op == OP_MODI;
  const bool isMod = op == OP_MODI || op == OP_MODU;
  std::vector<size_t> toEnd;
  auto wordsSoFar = [&] { return c.current->words.size(); };
  auto patch = [&](size_t at, int instruction, std::initializer_list<int32_t> args) {
    c.current->words[at] = asm_instruction(instruction, static_cast<int>(args.size()), std::data(args));
  };
  // A special case: the divisor compared with a value, its result, then a branch to the end.
  auto openCase = [&](int32_t divisor) {
    c.Emit(PPC_CMPWI, {PPC_CR7, rt, divisor});
    c.Emit(PPC_NOP, {});  // bne over the case, patched by closeCase
    return wordsSoFar() - 1;
  };
  auto closeCase = [&](size_t skip) {
    c.Emit(PPC_NOP, {});  // b end, patched at the end
    toEnd.push_back(wordsSoFar() - 1);
    patch(skip, PPC_BC, {PPC_BO_IF_FALSE, PPC_CR7_EQ, static_cast<int32_t>(4 * (wordsSoFar() - skip))});
  };
  size_t skip = openCase(0);
  if (isMod) {
    c.Emit(PPC_NOP, {});  // a remainder by 0 is the dividend
  } else {
    c.Emit(PPC_LI, {ra, 0});
  }
  closeCase(skip);
  if (isSigned) {
    skip = openCase(-1);
    if (isMod) {
      c.Emit(PPC_LI, {ra, 0});
    } else {
      c.Emit(PPC_NEG, {ra, ra});  // INT_MIN / -1 stays INT_MIN
    }
    closeCase(skip);
  }
  const int divide = isSigned ? PPC_DIVW : PPC_DIVWU;
  if (isMod) {
    c.Emit(divide, {PPC_R0, ra, rt});
    c.Emit(PPC_MULLW, {PPC_R0, PPC_R0, rt});
    c.Emit(PPC_SUB, {ra, ra, PPC_R0});
  } else {
    c.Emit(divide, {ra, ra, rt});
  }
  const size_t end = wordsSoFar();
  for (size_t at : toEnd) patch(at, PPC_B, {static_cast<int32_t>(4 * (end - at))});
}

void Emitter::FloatBinary(int op) {
  const int ft = TopFloat(), fa = BelowFloat();
  Pop();
  const int which = op == OP_ADDF ? PPC_FADDS : op == OP_SUBF ? PPC_FSUBS : op == OP_DIVF ? PPC_FDIVS : PPC_FMULS;
  c.Emit(which, {fa, fa, ft});
}

// (double)(x ^ 0x80000000 as the low word of 2^52 + 2^31) - (2^52 + 2^31), rounded to single.
void Emitter::IntToFloat() {
  const int rt = TopInt();
  Pop();
  const int fd = PushFloat();
  c.Emit(PPC_XORIS, {rt, rt, 0x8000});
  c.Emit(PPC_LIS, {PPC_R0, 0x4330});
  c.Emit(PPC_STW, {rt, kFrameScratch + 4, PPC_RSP});
  c.Emit(PPC_STW, {PPC_R0, kFrameScratch, PPC_RSP});
  c.Emit(PPC_LFS, {PPC_FTEMP, PPC_HEADER_FIELD(intToFloatBias), PPC_RCODEBASE});
  c.Emit(PPC_LFD, {fd, kFrameScratch, PPC_RSP});
  c.Emit(PPC_FSUB, {fd, fd, PPC_FTEMP});
  c.Emit(PPC_FRSP, {fd, fd});
}

void Emitter::FloatToInt() {
  const int ft = TopFloat();
  Pop();
  const int rd = PushInt();
  c.Emit(PPC_FCTIWZ, {ft, ft});
  c.Emit(PPC_STFD, {ft, kFrameScratch, PPC_RSP});
  c.Emit(PPC_LWZ, {rd, kFrameScratch + 4, PPC_RSP});
}

void CompileFunction(Compiler &c, size_t first, size_t last) {
  if (first == last) return;
  Function f;
  f.first = first;
  f.last = last;
  f.start = c.nodes[first].index;
  f.end = c.nodes[last - 1].index + 1;
  if (c.nodes[first].op != OP_ENTER) CompileError("Weird opcode order");
  TypeFunction(c, f);
  CountRegisters(c, f);
  MarkJumpTargets(c, f);
  Emitter e(c, f);
  for (size_t i = first; i < last; i++) e.Instruction(c.nodes[i]);
  if (e.Pending()) CompileError("left (unused) OP_CONST");
  // Code that runs past the last instruction would enter the next function's prologue with
  // this function's native frame still pushed.
  c.currentIndex = -1;
  c.BranchToStub(PPC_STUB_FALLTHROUGH, PPC_BO_ALWAYS, 0);
}

// ---------------------------------------------------------------------------------------------
// Layout.

Chunk *TargetChunk(const Compiler &c, const SymJump &j) {
  if (j.targetChunk) return j.targetChunk;
  if (j.stub >= 0) return c.stubs[j.stub];
  Chunk *t = c.firstChunk[static_cast<size_t>(j.target)];
  if (!t) CompileError("No instruction to jump to");
  return t;
}

size_t Layout(Compiler &c, size_t base) {
  size_t at = base;
  for (Chunk &chunk : c.chunks) {
    chunk.offset = at;
    at += chunk.words.size();
  }
  return at;
}

// Conditional branches within reach become one word.
void SizeBranches(Compiler &c) {
  Layout(c, 0);
  for (SymJump &j : c.jumps) {
    if (j.bo == PPC_BO_ALWAYS) continue;
    const int64_t d = static_cast<int64_t>(TargetChunk(c, j)->offset) - static_cast<int64_t>(j.chunk->offset + 1);
    if (d >= -0x1FFF && d <= 0x1FFF) j.chunk->words.assign(1, PPC_NOP_WORD);
  }
}

void ResolveJumps(const Compiler &c, uint32_t *code) {
  for (const SymJump &j : c.jumps) {
    const size_t word = j.chunk->offset + j.chunk->words.size() - 1;
    const int64_t d = 4 * (static_cast<int64_t>(TargetChunk(c, j)->offset) - static_cast<int64_t>(word));
    if (d >= -0x8000 && d < 0x8000) {
      const int32_t args[] = {j.bo, j.bi, static_cast<int32_t>(d)};
      code[word] = asm_instruction(j.link ? PPC_BCL : PPC_BC, 3, args);
      continue;
    }
    const int32_t far[] = {static_cast<int32_t>(d)};
    code[word] = asm_instruction(j.link ? PPC_BL : PPC_B, 1, far);
    if (j.bo != PPC_BO_ALWAYS) {
      // The reserved word becomes the opposite condition, branching over the long branch.
      if (j.chunk->words.size() != 2 || code[word - 1] != PPC_NOP_WORD) {
        CompileError("additional space for long jump not prepared");
      }
      if (j.bo != PPC_BO_IF_FALSE && j.bo != PPC_BO_IF_TRUE) CompileError("unrecognized branch type");
      const int32_t over[] = {j.bo == PPC_BO_IF_FALSE ? PPC_BO_IF_TRUE : PPC_BO_IF_FALSE, j.bi, 8};
      code[word - 1] = asm_instruction(PPC_BC, 3, over);
    }
  }
}

// Reads the code section into nodes; refuses code that runs past its length.
void ReadNodes(Compiler &c, const vmHeader_t *header, const byte *file) {
  const byte *code = file + header->codeOffset;
  int64_t pc = 0;
  for (int i = 0; i < header->instructionCount; i++) {
    if (pc >= header->codeLength) CompileError("code runs past its length");
    const int op = code[pc];
    int32_t operand = 0;
    if (vm_opInfo[op] & OPI_OPERAND4) {
      if (pc + 4 >= header->codeLength) CompileError("code runs past its length");
      operand = static_cast<int32_t>(code[pc + 1] | (code[pc + 2] << 8) | (code[pc + 3] << 16) |
                                     (static_cast<uint32_t>(code[pc + 4]) << 24));
      pc += 5;
    } else if (vm_opInfo[op] & OPI_OPERAND1) {
      if (pc + 1 >= header->codeLength) CompileError("code runs past its length");
      operand = code[pc + 1];
      pc += 2;
    } else {
      pc += 1;
    }
    c.nodes.push_back({op, i, operand, false, false, false, 0, 0});
    c.isFunction[static_cast<size_t>(i)] = op == OP_ENTER;
  }
}

// mflr r0; stwu r1,-32(r1); saves r14, r16, r15 and the return address; takes the block, the
// program stack and the data image from r3, r4, r5; calls instruction 0; restores and returns.
void EntryStub(Compiler &c) {
  c.currentIndex = -1;
  c.Emit(PPC_MFLR, {PPC_R0});
  c.Emit(PPC_STWU, {PPC_RSP, -32, PPC_RSP});
  c.Emit(PPC_STW, {PPC_RCODEBASE, 16, PPC_RSP});
  c.Emit(PPC_STW, {PPC_RPROGSTACK, 20, PPC_RSP});
  c.Emit(PPC_STW, {PPC_RDATABASE, 24, PPC_RSP});
  c.Emit(PPC_STW, {PPC_R0, 36, PPC_RSP});
  c.Emit(PPC_MR, {PPC_RCODEBASE, PPC_RRESULT});
  c.Emit(PPC_MR, {PPC_RPROGSTACK, PPC_RARG2});
  c.Emit(PPC_MR, {PPC_RDATABASE, PPC_RARG3});
  c.BranchTo(0, PPC_BO_ALWAYS, 0, true);
  c.currentIndex = -1;
  c.Emit(PPC_LWZ, {PPC_RCODEBASE, 16, PPC_RSP});
  c.Emit(PPC_LWZ, {PPC_RPROGSTACK, 20, PPC_RSP});
  c.Emit(PPC_LWZ, {PPC_RDATABASE, 24, PPC_RSP});
  c.Emit(PPC_LWZ, {PPC_R0, 36, PPC_RSP});
  c.Emit(PPC_MTLR, {PPC_R0});
  c.Emit(PPC_ADDI, {PPC_RSP, PPC_RSP, 32});
  c.Emit(PPC_BLR, {});
  c.EndChunk();
}

// Each stub calls VM_AsmError with its number, which never returns.
void ErrorStubs(Compiler &c) {
  for (int s = 0; s < PPC_STUB_COUNT; s++) {
    c.currentIndex = -1;
    c.EndChunk();
    c.stubs[s] = c.NewChunk(-1);
    c.current = c.stubs[s];
    c.Emit(PPC_LI, {PPC_RRESULT, s});
    c.CallAddress(Address(reinterpret_cast<const void *>(VM_AsmError)));
    c.EndChunk();
  }
}

void Compile(Compiler &c, vm_t *vm, const vmHeader_t *header, const byte *file, uint32_t callTable,
             PPC_Output *result) {
  c.vm = vm;
  // Every instruction takes at least one byte of code: bounding the count by the code's length
  // bounds every table sized from it.
  if (header->instructionCount <= 0 || header->instructionCount > header->codeLength) {
    CompileError("code runs past its length");
  }
  c.instructionCount = header->instructionCount;
  c.nodes.reserve(static_cast<size_t>(header->instructionCount));
  c.firstChunk.assign(static_cast<size_t>(header->instructionCount), nullptr);
  c.isFunction.assign(static_cast<size_t>(header->instructionCount), false);
  const uint32_t mask = static_cast<uint32_t>(vm->dataMask);
  c.fastMaskHi = __builtin_clz(mask);
  c.fastMaskLo = __builtin_clz(mask & (0u - mask));
  const int64_t top = static_cast<int64_t>(mask) + 1;
  c.stackFloor = static_cast<int32_t>(std::max<int64_t>(0, top - VM_PROGRAM_STACK_SIZE));
  c.callTable = callTable;

  ReadNodes(c, header, file);
  if (c.nodes.empty() || c.nodes[0].op != OP_ENTER) CompileError("Weird opcode order");
  EntryStub(c);
  size_t start = 0;
  for (size_t i = 1; i <= c.nodes.size(); i++) {
    if (i == c.nodes.size() || c.nodes[i].op == OP_ENTER) {
      CompileFunction(c, start, i);
      start = i;
    }
  }
  ErrorStubs(c);
  SizeBranches(c);

  const size_t headerWords = PPC_HEADER_WORDS + c.pool.size();
  const size_t total = Layout(c, headerWords);
  std::vector<uint32_t> &out = result->words;
  out.assign(total, 0);
  for (const Chunk &chunk : c.chunks) std::copy(chunk.words.begin(), chunk.words.end(), out.begin() + static_cast<ptrdiff_t>(chunk.offset));
  ResolveJumps(c, out.data());
  ppcCodeHeader_t h;
  h.entryOffset = static_cast<uint32_t>(headerWords * 4);
  h.codeBytes = static_cast<uint32_t>((total - headerWords) * 4);
  h.asmCall = Address(reinterpret_cast<const void *>(VM_AsmCall));
  h.blockCopy = Address(reinterpret_cast<const void *>(VM_AsmBlockCopy));
  h.instructionPointers = Address(vm->instructionPointers);
  h.dataMask = mask;
  h.intToFloatBias = PPC_INT_TO_FLOAT_BIAS;
  memcpy(out.data(), &h, sizeof(h));
  std::copy(c.pool.begin(), c.pool.end(), out.begin() + PPC_HEADER_WORDS);

  std::vector<size_t> &offsets = result->instructionOffsets;
  offsets.assign(static_cast<size_t>(header->instructionCount), total);
  for (size_t i = offsets.size(); i-- > 0;) {
    const Chunk *chunk = c.firstChunk[i];
    // An instruction without code starts where the next one does.
    offsets[i] = chunk ? chunk->offset : (i + 1 < offsets.size() ? offsets[i + 1] : total);
  }
  result->isFunction = c.isFunction;
  result->callErrorOffset = c.stubs[PPC_STUB_CALL]->offset;
}

}  // namespace

bool PPC_CompileToWords(vm_t *vm, const vmHeader_t *header, const byte *file, uint32_t callTable, PPC_Output *result) {
  const int errorsBefore = asm_errorCount;
  try {
    Compiler c;
    Compile(c, vm, header, file, callTable, result);
  } catch (const std::exception &) {  // a container that could not grow
    CompileError("Not enough memory");
  }
  return asm_errorCount == errorsBefore;
}
