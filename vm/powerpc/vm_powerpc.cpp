// The PowerPC code generator: bytecode functions compiled to 32-bit PowerPC code with the
// operand stack in registers, and the entry and system calls of compiled modules.
//
// Containment: calls reach only function entries (other call-table slots lead to an error
// stub), jumps stay inside the current function, OP_ARG is masked like a store, block copies
// go through VM_BlockCopy, and OP_ENTER checks the program stack register. Every error raised
// while compiled code runs (a system call's, a block copy's, an error stub's) leaves the
// generated frames through a context armed by VM_CallCompiled and is raised again there.
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <exception>
#include <sys/time.h>
#include <vector>

#include "core/common.h"
#include "vm/powerpc/vm_powerpc_asm.h"
#include "vm/powerpc/vm_powerpc_exec.h"
#include "vm/powerpc/vm_powerpc_local.h"
#include "vm/vm_local.h"

// Operand and result kinds of each opcode (ORDER OP).
const byte vm_opInfo[256] = {
    0x00, 0x00, 0x00, 0x02, 0x32, 0x14, 0x0C, 0x30, 0x0E, 0x06,  // UNDEF .. LOCAL
    0x10, 0x52, 0x52, 0x52, 0x52, 0x52, 0x52, 0x52, 0x52, 0x52,  // JUMP, EQ .. GTU
    0x52, 0xA2, 0xA2, 0xA2, 0xA2, 0xA2, 0xA2, 0x14, 0x14, 0x1C,  // GEU, EQF .. GEF, LOAD1 .. LOAD4
    0x50, 0x50, 0x70, 0x31, 0x52, 0x14, 0x14, 0x14, 0x54, 0x54,  // STORE1 .. ARG, BLOCK_COPY .. SUB
    0x54, 0x54, 0x54, 0x54, 0x54, 0x54, 0x54, 0x54, 0x54, 0x14,  // DIVI .. BXOR, BCOM
    0x54, 0x54, 0x54, 0x28, 0xA8, 0xA8, 0xA8, 0xA8, 0x18, 0x24,  // LSH .. RSHU, NEGF .. MULF, CVIF, CVFI
};

namespace {

#define OPI_OPERAND1 0x01
#define OPI_OPERAND4 0x02
#define OPI_RESULT_INT 0x04
#define OPI_RESULT_FLOAT 0x08
#define OPI_TOP_INT 0x10
#define OPI_TOP_FLOAT 0x20
#define OPI_BELOW_INT 0x40
#define OPI_BELOW_FLOAT 0x80

// Registers of the operand stack: preserved first, then volatile (r11, r12, r0 and f13 stay
// free for the generated sequences themselves).
const int gpr_list[] = {24, 23, 22, 21, 20, 19, 18, 17, 3, 4, 5, 6, 7, 8, 9, 10};
const int fpr_list[] = {20, 21, 19, 18, 17, 16, 15, 14, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
constexpr int kPreserved = 8;
constexpr int kVolatileGprs = 8;
constexpr int kVolatileFprs = 13;
constexpr int kFloatTemp = 13;  // OP_CVIF's constant

// Error stubs: pseudo instruction indexes that name them as jump targets.
constexpr int kStubStack = -2;
constexpr int kStubCall = -3;
constexpr int kStubJump = -4;
constexpr int kStubCount = 3;

struct Node {
  int op;
  int index;
  int32_t operand;
  bool floatResult;
  bool survives;  // lives across a call
};

struct Chunk;

struct SymJump {
  int target;        // instruction index, or a stub
  Chunk *targetChunk;  // a chunk of this instruction's own code instead, when set
  int bo, bi;
  bool link;
  Chunk *chunk;
  bool isShort;
};

struct Chunk {
  int index;
  std::vector<uint32_t> words;
  SymJump *jump;
  size_t offset;  // word offset in the code, after layout
};

struct Compiler {
  vm_t *vm;
  int instructionCount;
  std::vector<Node> nodes;
  std::vector<Chunk *> chunks;
  std::vector<SymJump *> jumps;
  std::vector<uint32_t> pool;
  std::vector<Chunk *> firstChunk;  // per instruction
  std::vector<bool> isFunction;     // instruction starts a function (OP_ENTER)
  Chunk *stubs[kStubCount];
  int fastMaskHi, fastMaskLo;
  int32_t stackFloor;
  uint32_t callTable;               // address of the call table
  // Current function.
  int funcStart, funcEnd;
  int frameSize, gStart, fStart, kInt, kFloat;
  int currentIndex;
};

Compiler *cc;

[[noreturn]] void CompileError(const char *what) { Com_Error(ERRLEVEL_DROP, "vm_powerpc compiler error: %s", what); }

// ---------------------------------------------------------------------------------------------
// Chunks and words.

Chunk *NewChunk(int index) {
  Chunk *c = new Chunk{index, {}, nullptr, 0};
  cc->chunks.push_back(c);
  if (index >= 0 && !cc->firstChunk[static_cast<size_t>(index)]) cc->firstChunk[static_cast<size_t>(index)] = c;
  return c;
}

Chunk *current;

void Emit(int instruction, std::initializer_list<int32_t> args) {
  if (!current) current = NewChunk(cc->currentIndex);
  const std::vector<int32_t> v(args);
  current->words.push_back(asm_instruction(instruction, static_cast<int>(v.size()), v.data()));
}

void EndChunk() { current = nullptr; }

// A branch to an instruction (or a stub), or to a chunk when targetChunk is set.
SymJump *Jump(int target, int bo, int bi, bool link, Chunk *targetChunk = nullptr) {
  EndChunk();
  Chunk *c = NewChunk(cc->currentIndex);
  SymJump *j = new SymJump{target, targetChunk, bo, bi, link, c, false};
  c->jump = j;
  c->words.assign(bo == 20 ? 1 : 2, PPC_NOP_WORD);
  cc->jumps.push_back(j);
  EndChunk();
  return j;
}

// A label inside an instruction's code: the next chunk.
Chunk *Label() {
  EndChunk();
  Chunk *c = NewChunk(cc->currentIndex);
  return c;
}

// Jump target of an instruction: the error stub when it leaves the function.
int LocalTarget(int32_t target) {
  if (target <= cc->funcStart || target >= cc->funcEnd) return kStubJump;
  return target;
}

uint32_t Address(const void *p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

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

void CallAddress(uint32_t address) {
  Emit(PPC_LIS, {0, static_cast<int16_t>(address >> 16)});
  Emit(PPC_ORI, {0, 0, static_cast<int32_t>(address & 0xFFFF)});
  Emit(PPC_MTCTR, {0});
  Emit(PPC_BCTRL, {});
}

int PoolOffset(uint32_t bits) {
  size_t i = 0;
  while (i < cc->pool.size() && cc->pool[i] != bits) i++;
  if (i == cc->pool.size()) {
    if (cc->pool.size() >= 8185) CompileError("too many float constants");
    cc->pool.push_back(bits);
  }
  return static_cast<int>((7 + i) * 4);
}

// ---------------------------------------------------------------------------------------------
// Typing and register counts of one function.

void TypeFunction(size_t first, size_t last, bool *calls) {
  std::vector<size_t> stack;
  auto take = [&](int accept, int acceptFloat, bool *isFloat) {
    if (stack.empty()) CompileError("unrecognized instruction combination");
    Node &p = cc->nodes[stack.back()];
    stack.pop_back();
    const int gives = vm_opInfo[p.op];
    if ((accept) && (gives & OPI_RESULT_INT) && !p.floatResult) {
      *isFloat = false;
    } else if (acceptFloat && (gives & OPI_RESULT_FLOAT)) {
      p.floatResult = true;
      *isFloat = true;
    } else {
      CompileError("unrecognized instruction combination");
    }
  };
  for (size_t i = first; i < last; i++) {
    Node &n = cc->nodes[i];
    const int info = vm_opInfo[n.op];
    bool f;
    if (info & (OPI_TOP_INT | OPI_TOP_FLOAT)) take(info & OPI_TOP_INT, info & OPI_TOP_FLOAT, &f);
    if (info & (OPI_BELOW_INT | OPI_BELOW_FLOAT)) take(info & OPI_BELOW_INT, info & OPI_BELOW_FLOAT, &f);
    if (n.op == OP_CALL || n.op == OP_BLOCK_COPY) {
      *calls = true;
      for (size_t s : stack) cc->nodes[s].survives = true;
    }
    if (info & (OPI_RESULT_INT | OPI_RESULT_FLOAT)) {
      n.floatResult = !(info & OPI_RESULT_INT);
      stack.push_back(i);
    }
  }
}

// Counts live values (and those that survive calls) to choose the preserved registers.
void CountRegisters(size_t first, size_t last) {
  std::vector<size_t> stack;
  int maxInt = 0, maxFloat = 0, surviveInt = 0, surviveFloat = 0;
  for (size_t i = first; i < last; i++) {
    const Node &n = cc->nodes[i];
    const int info = vm_opInfo[n.op];
    if ((info & (OPI_TOP_INT | OPI_TOP_FLOAT)) && !stack.empty()) stack.pop_back();
    if ((info & (OPI_BELOW_INT | OPI_BELOW_FLOAT)) && !stack.empty()) stack.pop_back();
    if (n.op == OP_CALL || n.op == OP_BLOCK_COPY) {
      int si = 0, sf = 0;
      for (size_t s : stack) (cc->nodes[s].floatResult ? sf : si)++;
      surviveInt = std::max(surviveInt, si);
      surviveFloat = std::max(surviveFloat, sf);
    }
    if (info & (OPI_RESULT_INT | OPI_RESULT_FLOAT)) {
      stack.push_back(i);
      int li = 0, lf = 0;
      for (size_t s : stack) (cc->nodes[s].floatResult ? lf : li)++;
      maxInt = std::max(maxInt, li);
      maxFloat = std::max(maxFloat, lf);
    }
  }
  cc->kInt = std::max({0, surviveInt, maxInt - kVolatileGprs});
  cc->kFloat = std::max({0, surviveFloat, maxFloat - kVolatileFprs});
  if (cc->kInt > kPreserved) CompileError("Need more GPRs");
  if (cc->kFloat > kPreserved) CompileError("Need more FPRs");
  cc->gStart = kPreserved - cc->kInt;
  cc->fStart = kPreserved - cc->kFloat;
  const int intArea = (16 + 4 * cc->kInt + 15) & ~15;
  cc->frameSize = (intArea + 8 * cc->kFloat + 15) & ~15;
}

// ---------------------------------------------------------------------------------------------
// Emission of one function.

struct Value {
  bool isFloat;
};

struct Emitter {
  std::vector<Value> stack;
  int ints = 0, floats = 0;
  // Pending constant.
  bool pending = false;
  int32_t pendingValue = 0;
  bool pendingFloat = false;
  int pendingIndex = 0;

  int IntReg(int pos) const { return gpr_list[cc->gStart + pos]; }
  int FloatReg(int pos) const { return fpr_list[cc->fStart + pos]; }
  int TopInt() const { return IntReg(ints - 1); }
  int BelowInt() const { return IntReg(ints - 2); }
  int TopFloat() const { return FloatReg(floats - 1); }
  int BelowFloat() const { return FloatReg(floats - 2); }
  int PushInt() {
    stack.push_back({false});
    if (cc->gStart + ints >= static_cast<int>(sizeof(gpr_list) / sizeof(gpr_list[0]))) CompileError("Need more GPRs");
    return IntReg(ints++);
  }
  int PushFloat() {
    stack.push_back({true});
    if (cc->fStart + floats >= static_cast<int>(sizeof(fpr_list) / sizeof(fpr_list[0]))) CompileError("Need more FPRs");
    return FloatReg(floats++);
  }
  void Pop() {
    if (stack.empty()) CompileError("unrecognized instruction combination");
    (stack.back().isFloat ? floats : ints)--;
    stack.pop_back();
  }
  bool TopIsFloat() const { return !stack.empty() && stack.back().isFloat; }

  // Materialises the pending constant into its register.
  void Flush() {
    if (!pending) return;
    pending = false;
    const int saved = cc->currentIndex;
    cc->currentIndex = pendingIndex;
    EndChunk();
    if (pendingFloat) {
      Emit(PPC_LFS, {PushFloat(), PoolOffset(static_cast<uint32_t>(pendingValue)), 14});
    } else {
      LoadConstant(PushInt(), pendingValue);
    }
    EndChunk();
    cc->currentIndex = saved;
  }
  // Takes the pending constant for folding: an empty chunk labels the constant's instruction.
  int32_t Fold() {
    pending = false;
    const int saved = cc->currentIndex;
    cc->currentIndex = pendingIndex;
    EndChunk();
    NewChunk(pendingIndex);
    cc->currentIndex = saved;
    EndChunk();
    return pendingValue;
  }

  void MaskAddress(int r) { Emit(PPC_RLWINM, {r, r, 0, cc->fastMaskHi, cc->fastMaskLo}); }

  void Prologue() {
    const int size = cc->frameSize;
    Emit(PPC_MFLR, {0});
    Emit(PPC_STWU, {1, -size, 1});
    Emit(PPC_STW, {0, size + 4, 1});
    for (int i = 0; i < cc->kInt; i++) Emit(PPC_STW, {gpr_list[kPreserved - 1 - i], 16 + 4 * i, 1});
    const int fbase = (16 + 4 * cc->kInt + 15) & ~15;
    for (int i = 0; i < cc->kFloat; i++) Emit(PPC_STFD, {fpr_list[kPreserved - 1 - i], fbase + 8 * i, 1});
  }

  void Epilogue() {
    const int size = cc->frameSize;
    Emit(PPC_LWZ, {0, size + 4, 1});
    for (int i = 0; i < cc->kInt; i++) Emit(PPC_LWZ, {gpr_list[kPreserved - 1 - i], 16 + 4 * i, 1});
    const int fbase = (16 + 4 * cc->kInt + 15) & ~15;
    for (int i = 0; i < cc->kFloat; i++) Emit(PPC_LFD, {fpr_list[kPreserved - 1 - i], fbase + 8 * i, 1});
    Emit(PPC_MTLR, {0});
    Emit(PPC_ADDI, {1, 1, size});
  }

  // Conditional branch on cr7 to an instruction of this function.
  void Branch(int op, int32_t target) {
    int bit, bo;
    switch (op) {
      case OP_EQ: case OP_EQF: bit = 30; bo = 12; break;
      case OP_NE: case OP_NEF: bit = 30; bo = 4; break;
      case OP_LTI: case OP_LTU: case OP_LTF: bit = 28; bo = 12; break;
      case OP_GEI: case OP_GEU: case OP_GEF: bit = 28; bo = 4; break;
      case OP_GTI: case OP_GTU: case OP_GTF: bit = 29; bo = 12; break;
      default: bit = 29; bo = 4; break;  // LE
    }
    if (target < 0 || target >= cc->instructionCount) CompileError("No instruction to jump to");
    Jump(LocalTarget(target), bo, bit, false);
  }

  void Instruction(const Node &n);
};

void Emitter::Instruction(const Node &n) {
  cc->currentIndex = n.index;
  const int op = n.op;
  // A pending constant folds only into these; any other instruction materialises it first.
  const bool folds = op == OP_CALL || op == OP_JUMP || op == OP_LEAVE || op == OP_ADD || (op >= OP_EQ && op <= OP_GEU);
  if (pending && op == OP_ENTER) CompileError("Weird opcode order");
  if (pending && (!folds || pendingFloat)) Flush();
  if (pending && op >= OP_EQ && op <= OP_GEU) {
    const int32_t v = pendingValue;
    const bool fits = op == OP_EQ || op == OP_NE ? v >= -0x8000 && v <= 0xFFFF
                      : op >= OP_LTU          ? v >= 0 && v <= 0xFFFF
                                              : v >= -0x8000 && v <= 0x7FFF;
    if (!fits) Flush();
  }
  EndChunk();

  switch (op) {
    case OP_UNDEF:
    case OP_IGNORE:
    case OP_BREAK:
    default:
      if (op >= OP_MAX || op <= OP_BREAK) {
        Emit(PPC_NOP, {});
        break;
      }
      CompileError("unrecognized instruction combination");
    case OP_ENTER: {
      Prologue();
      // Every real frame holds at least the return and system-call words; smaller or negative
      // ones would let recursion grow the native stack without using the program stack.
      if (n.operand < 8) {
        Jump(kStubStack, 20, 0, false);
        break;
      }
      AddConstant(16, 16, -n.operand);
      // The program stack may not run below its region or the image.
      LoadConstant(11, cc->stackFloor);
      Emit(PPC_CMPW, {7, 16, 11});
      Jump(kStubStack, 12, 28, false);
      break;
    }
    case OP_LEAVE: {
      if (pending) {
        LoadConstant(3, Fold());
      } else if (TopIsFloat()) {
        Emit(PPC_STFS, {TopFloat(), 8, 1});
        Emit(PPC_LWZ, {3, 8, 1});
        Pop();
      } else {
        if (TopInt() != 3) Emit(PPC_MR, {3, TopInt()});
        Pop();
      }
      Epilogue();
      AddConstant(16, 16, n.operand);
      Emit(PPC_BLR, {});
      break;
    }
    case OP_CALL: {
      if (pending) {
        const int32_t t = Fold();
        if (t >= 0) {
          if (t >= cc->instructionCount || !cc->isFunction[static_cast<size_t>(t)]) {
            Jump(kStubCall, 20, 0, false);
          } else {
            Jump(t, 20, 0, true);
          }
        } else {
          Emit(PPC_LWZ, {0, 8, 14});
          LoadConstant(3, t);
          Emit(PPC_MR, {4, 16});
          Emit(PPC_MTCTR, {0});
          Emit(PPC_BCTRL, {});
        }
      } else {
        const int rt = TopInt();
        Pop();
        Emit(PPC_CMPWI, {7, rt, 0});
        SymJump *toSyscall = Jump(0, 12, 28, false);
        LoadConstant(11, cc->instructionCount);
        Emit(PPC_CMPLW, {7, rt, 11});
        Jump(kStubCall, 4, 28, false);
        LoadConstant(11, static_cast<int32_t>(cc->callTable));
        Emit(PPC_RLWINM, {rt, rt, 2, 0, 29});
        Emit(PPC_LWZX, {0, rt, 11});
        SymJump *toCall = Jump(0, 20, 0, false);
        Chunk *syscall = Label();
        toSyscall->targetChunk = syscall;
        Emit(PPC_LWZ, {0, 8, 14});
        if (rt != 3) Emit(PPC_MR, {3, rt});
        Emit(PPC_MR, {4, 16});
        Chunk *call = Label();
        toCall->targetChunk = call;
        Emit(PPC_MTCTR, {0});
        Emit(PPC_BCTRL, {});
      }
      const int rd = PushInt();
      if (rd != 3) Emit(PPC_MR, {rd, 3});
      break;
    }
    case OP_PUSH:
      if (n.floatResult) PushFloat(); else PushInt();
      NewChunk(n.index);
      break;
    case OP_POP:
      Pop();
      NewChunk(n.index);
      break;
    case OP_CONST:
      pending = true;
      pendingValue = n.operand;
      pendingFloat = n.floatResult;
      pendingIndex = n.index;
      break;
    case OP_LOCAL:
      AddConstant(PushInt(), 16, n.operand);
      break;
    case OP_JUMP: {
      if (pending) {
        const int32_t t = Fold();
        if (t < 0 || t >= cc->instructionCount) CompileError("No instruction to jump to");
        Jump(LocalTarget(t), 20, 0, false);
        break;
      }
      const int rt = TopInt();
      Pop();
      // Only instructions inside this function, its entry excluded.
      AddConstant(11, rt, -(cc->funcStart + 1));
      LoadConstant(12, cc->funcEnd - cc->funcStart - 1);
      Emit(PPC_CMPLW, {7, 11, 12});
      Jump(kStubJump, 4, 28, false);
      Emit(PPC_LWZ, {0, 16, 14});
      Emit(PPC_RLWINM, {rt, rt, 2, 0, 29});
      Emit(PPC_LWZX, {0, rt, 0});
      Emit(PPC_MTCTR, {0});
      Emit(PPC_BCTR, {});
      break;
    }
    case OP_EQ: case OP_NE: case OP_LTI: case OP_LEI: case OP_GTI: case OP_GEI:
    case OP_LTU: case OP_LEU: case OP_GTU: case OP_GEU: {
      const bool isUnsigned = op >= OP_LTU;
      if (pending) {
        const int32_t v = Fold();
        const int ra = TopInt();
        Pop();
        if (isUnsigned || v > 0x7FFF) Emit(PPC_CMPLWI, {7, ra, v});
        else Emit(PPC_CMPWI, {7, ra, v});
      } else {
        const int rt = TopInt(), ra = BelowInt();
        Pop();
        Pop();
        Emit(isUnsigned ? PPC_CMPLW : PPC_CMPW, {7, ra, rt});
      }
      Branch(op, n.operand);
      break;
    }
    case OP_EQF: case OP_NEF: case OP_LTF: case OP_LEF: case OP_GTF: case OP_GEF: {
      const int ft = TopFloat(), fa = BelowFloat();
      Pop();
      Pop();
      Emit(PPC_FCMPU, {7, fa, ft});
      Branch(op, n.operand);
      break;
    }
    case OP_LOAD1: case OP_LOAD2: case OP_LOAD4: {
      const int rt = TopInt();
      MaskAddress(rt);
      Pop();
      if (n.floatResult) {
        Emit(PPC_LFSX, {PushFloat(), rt, 15});
      } else {
        const int rd = PushInt();
        Emit(op == OP_LOAD1 ? PPC_LBZX : op == OP_LOAD2 ? PPC_LHZX : PPC_LWZX, {rd, rt, 15});
      }
      break;
    }
    case OP_STORE1: case OP_STORE2: case OP_STORE4: {
      if (TopIsFloat()) {
        const int ft = TopFloat();
        Pop();
        const int ra = TopInt();
        Pop();
        MaskAddress(ra);
        Emit(PPC_STFSX, {ft, ra, 15});
      } else {
        const int rt = TopInt(), ra = BelowInt();
        Pop();
        Pop();
        MaskAddress(ra);
        Emit(op == OP_STORE1 ? PPC_STBX : op == OP_STORE2 ? PPC_STHX : PPC_STWX, {rt, ra, 15});
      }
      break;
    }
    case OP_ARG: {
      Emit(PPC_ADDI, {0, 16, n.operand});
      MaskAddress(0);
      if (TopIsFloat()) Emit(PPC_STFSX, {TopFloat(), 15, 0});
      else Emit(PPC_STWX, {TopInt(), 15, 0});
      Pop();
      break;
    }
    case OP_BLOCK_COPY: {
      const int rt = TopInt(), ra = BelowInt();
      Pop();
      Pop();
      if (rt == 3) {
        Emit(PPC_MR, {4, rt});
        if (ra != 3) Emit(PPC_MR, {3, ra});
      } else {
        if (ra != 3) Emit(PPC_MR, {3, ra});
        if (rt != 4) Emit(PPC_MR, {4, rt});
      }
      LoadConstant(5, n.operand);
      Emit(PPC_LWZ, {0, 12, 14});
      Emit(PPC_MTCTR, {0});
      Emit(PPC_BCTRL, {});
      break;
    }
    case OP_SEXT8: Emit(PPC_EXTSB, {TopInt(), TopInt()}); break;
    case OP_SEXT16: Emit(PPC_EXTSH, {TopInt(), TopInt()}); break;
    case OP_NEGI: Emit(PPC_NEG, {TopInt(), TopInt()}); break;
    case OP_BCOM: Emit(PPC_NOT, {TopInt(), TopInt()}); break;
    case OP_ADD: {
      if (pending) {
        const int32_t v = Fold();
        AddConstant(TopInt(), TopInt(), v);
        break;
      }
      const int rt = TopInt(), ra = BelowInt();
      Pop();
      Emit(PPC_ADD, {ra, ra, rt});
      break;
    }
    case OP_SUB: case OP_MULI: case OP_MULU: case OP_BAND: case OP_BOR: case OP_BXOR:
    case OP_LSH: case OP_RSHI: case OP_RSHU: {
      const int rt = TopInt(), ra = BelowInt();
      Pop();
      static const int table[] = {PPC_SUB, PPC_MULLW, PPC_MULLW, PPC_AND, PPC_OR, PPC_XOR, PPC_SLW, PPC_SRAW, PPC_SRW};
      const int which = op == OP_SUB ? 0 : op == OP_MULI ? 1 : op == OP_MULU ? 2 : op - OP_BAND + 3 - (op >= OP_LSH ? 1 : 0);
      Emit(table[which], {ra, ra, rt});
      break;
    }
    case OP_DIVI: case OP_DIVU: case OP_MODI: case OP_MODU: {
      // Division by zero and INT_MIN / -1 give the interpreter's values, not the processor's.
      const int rt = TopInt(), ra = BelowInt();
      Pop();
      const bool isSigned = op == OP_DIVI || op == OP_MODI;
      const bool isMod = op == OP_MODI || op == OP_MODU;
      Emit(PPC_CMPWI, {7, rt, 0});
      // Word layout: cmpwi; bne +12; [zero case]; b end; ...
      std::vector<uint32_t> &w = current->words;
      w.push_back(0);  // bne, patched below
      const size_t bneZero = w.size() - 1;
      if (isMod) Emit(PPC_NOP, {});  // a remainder by 0 is the dividend
      else Emit(PPC_LI, {ra, 0});
      w.push_back(0);  // b end
      const size_t toEnd1 = w.size() - 1;
      w[bneZero] = asm_instruction(PPC_BC, 3, std::vector<int32_t>{4, 30, static_cast<int32_t>(4 * (w.size() - bneZero))}.data());
      size_t toEnd2 = 0;
      if (isSigned) {
        Emit(PPC_CMPWI, {7, rt, -1});
        w.push_back(0);
        const size_t bneMinus = w.size() - 1;
        if (isMod) Emit(PPC_LI, {ra, 0});
        else Emit(PPC_NEG, {ra, ra});
        w.push_back(0);
        toEnd2 = w.size() - 1;
        w[bneMinus] = asm_instruction(PPC_BC, 3, std::vector<int32_t>{4, 30, static_cast<int32_t>(4 * (w.size() - bneMinus))}.data());
      }
      const int divide = isSigned ? PPC_DIVW : PPC_DIVWU;
      if (isMod) {
        Emit(divide, {0, ra, rt});
        Emit(PPC_MULLW, {0, 0, rt});
        Emit(PPC_SUB, {ra, ra, 0});
      } else {
        Emit(divide, {ra, ra, rt});
      }
      const size_t end = w.size();
      w[toEnd1] = asm_instruction(PPC_B, 1, std::vector<int32_t>{static_cast<int32_t>(4 * (end - toEnd1))}.data());
      if (isSigned) w[toEnd2] = asm_instruction(PPC_B, 1, std::vector<int32_t>{static_cast<int32_t>(4 * (end - toEnd2))}.data());
      break;
    }
    case OP_NEGF: Emit(PPC_FNEG, {TopFloat(), TopFloat()}); break;
    case OP_ADDF: case OP_SUBF: case OP_DIVF: case OP_MULF: {
      const int ft = TopFloat(), fa = BelowFloat();
      Pop();
      const int which = op == OP_ADDF ? PPC_FADDS : op == OP_SUBF ? PPC_FSUBS : op == OP_DIVF ? PPC_FDIVS : PPC_FMULS;
      Emit(which, {fa, fa, ft});
      break;
    }
    case OP_CVIF: {
      const int rt = TopInt();
      Pop();
      const int fd = PushFloat();
      Emit(PPC_XORIS, {rt, rt, 0x8000});
      Emit(PPC_LIS, {0, 0x4330});
      Emit(PPC_STW, {rt, 12, 1});
      Emit(PPC_STW, {0, 8, 1});
      Emit(PPC_LFS, {kFloatTemp, 24, 14});
      Emit(PPC_LFD, {fd, 8, 1});
      Emit(PPC_FSUB, {fd, fd, kFloatTemp});
      Emit(PPC_FRSP, {fd, fd});
      break;
    }
    case OP_CVFI: {
      const int ft = TopFloat();
      Pop();
      const int rd = PushInt();
      Emit(PPC_FCTIWZ, {ft, ft});
      Emit(PPC_STFD, {ft, 8, 1});
      Emit(PPC_LWZ, {rd, 12, 1});
      break;
    }
  }
  EndChunk();
}

void CompileFunction(size_t first, size_t last) {
  if (first == last) return;
  cc->funcStart = cc->nodes[first].index;
  cc->funcEnd = cc->nodes[last - 1].index + 1;
  if (cc->nodes[first].op != OP_ENTER) CompileError("Weird opcode order");
  bool calls = false;
  TypeFunction(first, last, &calls);
  CountRegisters(first, last);
  Emitter e;
  for (size_t i = first; i < last; i++) e.Instruction(cc->nodes[i]);
  if (e.pending) CompileError("left (unused) OP_CONST");
}

// ---------------------------------------------------------------------------------------------
// Layout.

Chunk *TargetChunk(const SymJump *j) {
  if (j->targetChunk) return j->targetChunk;
  if (j->target < 0) return cc->stubs[-j->target - 2];
  Chunk *c = cc->firstChunk[static_cast<size_t>(j->target)];
  if (!c) CompileError("No instruction to jump to");
  return c;
}

size_t Layout(size_t base) {
  size_t at = base;
  for (Chunk *c : cc->chunks) {
    c->offset = at;
    at += c->words.size();
  }
  return at;
}

// Conditional branches within reach become one word.
void SizeBranches() {
  Layout(0);
  for (SymJump *j : cc->jumps) {
    if (j->bo == 20) continue;
    const int64_t d = static_cast<int64_t>(TargetChunk(j)->offset) - static_cast<int64_t>(j->chunk->offset + 1);
    if (d >= -0x1FFF && d <= 0x1FFF) {
      j->isShort = true;
      j->chunk->words.assign(1, PPC_NOP_WORD);
    }
  }
}

void ResolveJumps(uint32_t *code) {
  for (SymJump *j : cc->jumps) {
    const size_t word = j->chunk->offset + j->chunk->words.size() - 1;
    const int64_t d = 4 * (static_cast<int64_t>(TargetChunk(j)->offset) - static_cast<int64_t>(word));
    int32_t args[3];
    if (d >= -0x8000 && d < 0x8000) {
      args[0] = j->bo;
      args[1] = j->bi;
      args[2] = static_cast<int32_t>(d);
      code[word] = asm_instruction(j->link ? PPC_BCL : PPC_BC, 3, args);
      continue;
    }
    args[0] = static_cast<int32_t>(d);
    code[word] = asm_instruction(j->link ? PPC_BL : PPC_B, 1, args);
    if (j->bo != 20) {
      if (j->chunk->words.size() != 2 || code[word - 1] != PPC_NOP_WORD) {
        CompileError("additional space for long jump not prepared");
      }
      if (j->bo != 4 && j->bo != 12) CompileError("unrecognized branch type");
      args[0] = j->bo == 4 ? 12 : 4;
      args[1] = j->bi;
      args[2] = 8;
      code[word - 1] = asm_instruction(PPC_BC, 3, args);
    }
  }
}

void FreeCompiler() {
  for (Chunk *c : cc->chunks) delete c;
  for (SymJump *j : cc->jumps) delete j;
  delete cc;
  cc = nullptr;
  current = nullptr;
}

// Reads the code section into nodes; refuses code that runs past its length.
void ReadNodes(const vmHeader_t *header, const byte *file) {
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
    cc->nodes.push_back({op, i, operand, false, false});
    cc->isFunction[static_cast<size_t>(i)] = op == OP_ENTER;
  }
}

// Errors raised while compiled code runs return here.
struct CompiledContext {
  jmp_buf env;
  CompiledContext *previous;
};
CompiledContext *vm_compiledContext;
std::exception_ptr vm_compiledError;  // the error on its way out of the innermost context

// Keeps the error being handled and leaves the generated frames (after the handler ended).
[[noreturn]] void LeaveCompiledCode() { longjmp(vm_compiledContext->env, 1); }

// Called from compiled code: a system call (r3 = negative target, r4 = program stack).
intptr_t VM_AsmCall(int32_t target, int32_t programStack) {
  intptr_t result = 0;
  bool failed = false;
  vm_t *const vm = currentVM;
  try {
    const int64_t size = static_cast<int64_t>(vm->dataMask) + 1;
    if (programStack < 0 || static_cast<int64_t>(programStack) + 4 * VM_SYSCALL_WORDS > size) {
      Com_Error(ERRLEVEL_DROP, "VM program stack out of range in a system call");
    }
    byte *frame = vm->dataBase + programStack;
    vm->programStack = programStack - 4;
    const int32_t number = -1 - target;
    memcpy(frame + 4, &number, 4);
    intptr_t words[VM_SYSCALL_WORDS];
    for (int i = 0; i < VM_SYSCALL_WORDS; i++) {
      int32_t w;
      memcpy(&w, frame + 4 + 4 * i, 4);
      words[i] = w;
    }
    result = vm->systemCall(words);
    currentVM = vm;
  } catch (...) {
    vm_compiledError = std::current_exception();
    failed = true;
  }
  if (failed) LeaveCompiledCode();
  return result;
}

// Called from compiled code for OP_BLOCK_COPY.
void VM_AsmBlockCopy(unsigned int dest, unsigned int src, unsigned int n) {
  bool failed = false;
  try {
    VM_BlockCopy(dest, src, n);
  } catch (...) {
    vm_compiledError = std::current_exception();
    failed = true;
  }
  if (failed) LeaveCompiledCode();
}

// Called from the error stubs.
void VM_AsmError(int32_t which) {
  try {
    Com_Error(ERRLEVEL_DROP, "%s", which == kStubStack ? "VM program stack overflow in OP_ENTER"
                                   : which == kStubCall ? "VM program counter out of range in OP_CALL"
                                                        : "VM program counter out of range in OP_JUMP");
  } catch (...) {
    vm_compiledError = std::current_exception();
  }
  LeaveCompiledCode();
}

[[maybe_unused]] void VM_Destroy_Compiled(vm_t *vm) {
  if (!vm->codeBase) return;
  Com_Printf("VM_Destroy_Compiled at %p\n", vm->codeBase);
  VM_ExecFree(vm->codeBase, static_cast<size_t>(vm->codeLength));
  vm->codeBase = nullptr;
}

}  // namespace

bool PPC_CompileToWords(vm_t *vm, const vmHeader_t *header, const byte *file, uint32_t callTable, PPC_Output *result) {
  cc = new Compiler{};
  cc->vm = vm;
  cc->instructionCount = header->instructionCount;
  cc->firstChunk.assign(static_cast<size_t>(header->instructionCount), nullptr);
  cc->isFunction.assign(static_cast<size_t>(header->instructionCount), false);
  const uint32_t mask = static_cast<uint32_t>(vm->dataMask);
  cc->fastMaskHi = __builtin_clz(mask);
  cc->fastMaskLo = __builtin_clz(mask & (0u - mask));
  const int64_t top = static_cast<int64_t>(mask) + 1;
  cc->stackFloor = static_cast<int32_t>(std::max<int64_t>(0, top - VM_PROGRAM_STACK_SIZE));
  cc->callTable = callTable;
  const int errorsBefore = asm_errorCount;
  try {
    ReadNodes(header, file);
    if (cc->nodes.empty() || cc->nodes[0].op != OP_ENTER) CompileError("Weird opcode order");
    // The entry stub.
    cc->currentIndex = -1;
    Emit(PPC_MFLR, {0});
    Emit(PPC_STWU, {1, -32, 1});
    Emit(PPC_STW, {14, 16, 1});
    Emit(PPC_STW, {16, 20, 1});
    Emit(PPC_STW, {15, 24, 1});
    Emit(PPC_STW, {0, 36, 1});
    Emit(PPC_MR, {14, 3});
    Emit(PPC_MR, {16, 4});
    Emit(PPC_MR, {15, 5});
    Jump(0, 20, 0, true);
    cc->currentIndex = -1;
    Emit(PPC_LWZ, {14, 16, 1});
    Emit(PPC_LWZ, {16, 20, 1});
    Emit(PPC_LWZ, {15, 24, 1});
    Emit(PPC_LWZ, {0, 36, 1});
    Emit(PPC_MTLR, {0});
    Emit(PPC_ADDI, {1, 1, 32});
    Emit(PPC_BLR, {});
    EndChunk();
    size_t start = 0;
    for (size_t i = 1; i <= cc->nodes.size(); i++) {
      if (i == cc->nodes.size() || cc->nodes[i].op == OP_ENTER) {
        CompileFunction(start, i);
        start = i;
      }
    }
    // Error stubs.
    for (int s = 0; s < kStubCount; s++) {
      cc->currentIndex = -1;
      EndChunk();
      cc->stubs[s] = NewChunk(-1);
      current = cc->stubs[s];
      Emit(PPC_LI, {3, -2 - s});
      CallAddress(Address(reinterpret_cast<const void *>(VM_AsmError)));
      EndChunk();
    }
    SizeBranches();
    const size_t headerWords = 7 + cc->pool.size();
    const size_t total = Layout(headerWords);
    std::vector<uint32_t> *out = &result->words;
    out->assign(total, 0);
    for (const Chunk *c : cc->chunks) {
      for (size_t k = 0; k < c->words.size(); k++) (*out)[c->offset + k] = c->words[k];
    }
    ResolveJumps(out->data());
    (*out)[0] = static_cast<uint32_t>(headerWords * 4);
    (*out)[1] = static_cast<uint32_t>((total - headerWords) * 4);
    (*out)[2] = Address(reinterpret_cast<const void *>(VM_AsmCall));
    (*out)[3] = Address(reinterpret_cast<const void *>(VM_AsmBlockCopy));
    (*out)[4] = Address(vm->instructionPointers);
    (*out)[5] = mask;
    (*out)[6] = 0x59800004u;
    for (size_t i = 0; i < cc->pool.size(); i++) (*out)[7 + i] = cc->pool[i];
    std::vector<size_t> &offsets = result->instructionOffsets;
    offsets.assign(static_cast<size_t>(header->instructionCount), total);
    for (int i = header->instructionCount - 1; i >= 0; i--) {
      const size_t at = static_cast<size_t>(i);
      const Chunk *c = cc->firstChunk[at];
      // An instruction without code starts where the next one does.
      offsets[at] = c ? c->offset : (at + 1 < offsets.size() ? offsets[at + 1] : total);
    }
    result->isFunction = cc->isFunction;
    result->callErrorOffset = cc->stubs[1]->offset;
  } catch (...) {
    FreeCompiler();
    throw;
  }
  FreeCompiler();
  return asm_errorCount == errorsBefore;
}

void VM_Compile(vm_t *vm, const vmHeader_t *header, const byte *file) {
  vm->compiled = false;
#if defined(__powerpc__) && !defined(__powerpc64__)
  struct timeval before, after;
  gettimeofday(&before, nullptr);
  // Calls go through this table: function entries, the error stub everywhere else.
  uint32_t *callTable = static_cast<uint32_t *>(Hunk_Alloc(4 * header->instructionCount, HUNK_PREF_HIGH));
  PPC_Output out;
  if (!PPC_CompileToWords(vm, header, file, Address(callTable), &out)) {
    Com_Printf("vm_powerpc compiler error: an instruction could not be encoded; %s runs interpreted\n", vm->name);
    return;
  }
  const std::vector<uint32_t> &words = out.words;
  const size_t bytes = 4 * words.size();
  uint32_t *block = static_cast<uint32_t *>(VM_ExecAlloc(bytes));
  if (!block) CompileError("Not enough memory");
  // Absolute addresses are only known now: resolve against the block.
  memcpy(block, words.data(), bytes);
  for (size_t i = 0; i < static_cast<size_t>(header->instructionCount); i++) {
    vm->instructionPointers[i] = static_cast<int>(reinterpret_cast<uintptr_t>(block + out.instructionOffsets[i]));
    callTable[i] = Address(block + (out.isFunction[i] ? out.instructionOffsets[i] : out.callErrorOffset));
  }
  if (!VM_ExecFinish(block, bytes)) {
    VM_ExecFree(block, bytes);
    CompileError("Not enough memory");
  }
  vm->codeBase = block;
  vm->codeLength = static_cast<int>(bytes);
  vm->compiled = true;
  vm->destroy = VM_Destroy_Compiled;
  gettimeofday(&after, nullptr);
  long usec = (after.tv_sec - before.tv_sec) * 1000000L + (after.tv_usec - before.tv_usec);
  Com_Printf("VM file %s compiled to %i bytes of code (%p - %p)\n", vm->name, vm->codeLength, static_cast<void *>(block),
             static_cast<void *>(reinterpret_cast<byte *>(block) + bytes));
  Com_Printf("compilation took %lu.%06lu seconds\n", static_cast<unsigned long>(usec / 1000000),
             static_cast<unsigned long>(usec % 1000000));
#else
  (void)header;
  (void)file;
#endif
}

int32_t VM_CallCompiled(vm_t *vm, const int32_t *args) {
#if defined(__powerpc__) && !defined(__powerpc64__)
  const int savedProgramStack = vm->programStack;
  const int64_t floor = vm->stackBottom > 0 ? vm->stackBottom : 0;
  const int64_t ps = static_cast<int64_t>(savedProgramStack) - 60;
  if (ps < floor || ps + 60 > static_cast<int64_t>(vm->dataMask) + 1) {
    Com_Error(ERRLEVEL_DROP, "VM program stack overflow at entry call");
  }
  byte *frame = vm->dataBase + ps;
  const int32_t head[2] = {-1, 0};
  memcpy(frame, head, 8);
  memcpy(frame + 8, args, 4 * (VM_ENTRY_ARGS + 1));
  currentVM = vm;
  CompiledContext context;
  context.previous = vm_compiledContext;
  vm_compiledContext = &context;
  if (setjmp(context.env)) {
    vm_compiledContext = vm_compiledContext->previous;
    std::exception_ptr error = vm_compiledError;
    vm_compiledError = nullptr;
    std::rethrow_exception(error);
  }
  const uint32_t *code = static_cast<const uint32_t *>(vm->codeBase);
  typedef int32_t (*entry_t)(const void *, int32_t, byte *);
  const entry_t entry = reinterpret_cast<entry_t>(reinterpret_cast<uintptr_t>(code) + code[0]);
  const int32_t result = entry(code, static_cast<int32_t>(ps), vm->dataBase);
  vm_compiledContext = context.previous;
  vm->programStack = savedProgramStack;
  return result;
#else
  return VM_CallInterpreted(vm, args);
#endif
}
