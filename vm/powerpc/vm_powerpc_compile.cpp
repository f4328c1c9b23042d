// The code generator's compile-time half: the code section read into instruction nodes; each
// function typed, given registers and its jump targets marked, then emitted (vm_powerpc_emit.cpp)
// as chunks of instruction words; the chunks laid out with branches sized by distance.
//
// Containment: calls reach only function entries (other call-table slots lead to an error
// stub), jumps stay inside the current function, OP_ARG is masked like a store, block copies
// go through VM_BlockCopy, and OP_ENTER checks the program stack register.
#include <algorithm>
#include <exception>
#include <map>
#include <vector>

#include "vm/powerpc/vm_powerpc_compiler.h"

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

using namespace vm_powerpc;

// ---------------------------------------------------------------------------------------------
// Analysis of one function.

namespace vm_powerpc {

// Marks which values are floats and which live across calls; the producer of a value that a
// float-taking instruction consumes becomes a float.
void TypeFunction(Compiler &c, const Function &f) {
  std::vector<size_t> stack;
  size_t taken = 0;  // the producer of the operand taken last
  size_t taker = 0;  // the node taking it
  auto take = [&](int acceptInt, int acceptFloat) {
    if (stack.empty()) CompileError("unrecognized instruction combination");
    taken = stack.back();
    Node &p = c.nodes[taken];
    p.consumer = static_cast<int>(taker);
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
    taker = i;
    Node &n = c.nodes[i];
    const int info = vm_opInfo[n.op];
    if (info & (OPI_TOP_INT | OPI_TOP_FLOAT)) take(info & OPI_TOP_INT, info & OPI_TOP_FLOAT);
    if (n.op >= OP_LOAD1 && n.op <= OP_LOAD4) n.addressFrom = static_cast<int>(taken);
    if (info & (OPI_BELOW_INT | OPI_BELOW_FLOAT)) take(info & OPI_BELOW_INT, info & OPI_BELOW_FLOAT);
    if (n.op >= OP_STORE1 && n.op <= OP_STORE4) n.addressFrom = static_cast<int>(taken);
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
  f.maxInt = maxInt;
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
  auto mark = [&](int32_t target, bool computed) {
    if (target <= f.start || target >= f.end) return;
    const size_t k = static_cast<size_t>(target - f.start);
    if (computed) node(k).computedTarget = true;
    if (node(k).jumpTarget) return;
    node(k).jumpTarget = true;
    marked.push_back(k);
  };
  auto computed = [&](size_t k) {
    auto it = byDepth.find({node(k).intsBefore - 1, node(k).floatsBefore});  // the target is popped
    if (it == byDepth.end()) return;
    const std::vector<size_t> targets = std::move(it->second);
    byDepth.erase(it);  // each depth once
    for (size_t t : targets) mark(node(t).index, true);
  };
  auto constantJump = [&](size_t k) { return node(k).op == OP_JUMP && node(k - 1).op == OP_CONST; };
  for (size_t k = 1; k < count; k++) {
    const Node &n = node(k);
    if (n.op >= OP_EQ && n.op <= OP_GEF) mark(n.operand, false);
    if (constantJump(k)) mark(node(k - 1).operand, false);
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

bool IsFrameAccess(const Compiler &c, size_t k) {
  const Node &n = c.nodes[k];
  if (n.op != OP_LOCAL || n.consumer < 0) return false;
  const Node &use = c.nodes[static_cast<size_t>(n.consumer)];
  return use.op >= OP_LOAD1 && use.op <= OP_STORE4 && use.addressFrom == static_cast<int>(k);
}

// Loops are the ranges from a branch's or constant jump's target up to the branch back to it.
// A loop may keep a frame word in a register when every access to the word's bytes inside it is
// a whole-word integer LOCAL; LOAD4 or LOCAL ... STORE4 with nothing between the LOCAL and its
// use that code can land on or leave by, and no computed jump may land inside it. A function
// whose frame addresses escape (an OP_LOCAL that is not a load's or store's address) keeps none:
// a pointer could then reach any of its words. The words most used in loops get the registers,
// an access counting once for each loop around it.
bool LoopTestAt(const Compiler &c, const Function &f, size_t t) {
  if (t < f.first || t + 4 >= f.last) return false;
  const Node *n = &c.nodes[t];
  return n[0].op == OP_LOCAL && n[0].consumer == static_cast<int>(t + 1) && n[0].intsBefore == 0 &&
         n[0].floatsBefore == 0 && n[1].op == OP_LOAD4 && !n[1].floatResult && !n[1].jumpTarget &&
         n[2].op == OP_CONST && !n[2].floatResult && n[2].consumer == static_cast<int>(t + 3) && !n[2].jumpTarget &&
         n[3].op >= OP_EQ && n[3].op <= OP_GEU && !n[3].jumpTarget;
}

void FindLoopLocals(Compiler &c, Function &f) {
  const size_t count = f.last - f.first;
  f.resident.assign(count, 0);
  auto node = [&](size_t k) -> const Node & { return c.nodes[f.first + k]; };
  for (size_t k = 1; k < count; k++) {
    const int32_t target = node(k - 1).operand;
    if (node(k).op != OP_JUMP || node(k - 1).op != OP_CONST || target <= f.start || target > node(k).index) continue;
    if (node(k).intsBefore == 1 && node(k).floatsBefore == 0 && LoopTestAt(c, f, static_cast<size_t>(target))) {
      c.nodes[static_cast<size_t>(target) + 4].jumpTarget = true;
    }
  }
  bool escapes = false;
  for (size_t k = 0; k < count; k++) escapes = escapes || (node(k).op == OP_LOCAL && !IsFrameAccess(c, f.first + k));
  const uint32_t mask = static_cast<uint32_t>(c.vm->dataMask);
  auto overlaps = [&](int32_t a, int sizeA, int32_t b, int sizeB) {
    return ((static_cast<uint32_t>(a) - static_cast<uint32_t>(b)) & mask) < static_cast<uint32_t>(sizeB) ||
           ((static_cast<uint32_t>(b) - static_cast<uint32_t>(a)) & mask) < static_cast<uint32_t>(sizeA);
  };
  // Per LOCAL node: whether it is a whole-word integer access fit to be kept, and its use.
  auto use = [&](size_t k) { return static_cast<size_t>(node(k).consumer) - f.first; };
  auto accessSize = [&](int op) { return op == OP_LOAD1 || op == OP_STORE1 ? 1 : op == OP_LOAD2 || op == OP_STORE2 ? 2 : 4; };
  auto fit = [&](size_t k) {
    const size_t u = use(k);
    const Node &m = node(u);
    for (size_t q = k + 1; q <= u; q++) {
      const int op = node(q).op;
      if (node(q).jumpTarget || op == OP_CALL || op == OP_BLOCK_COPY || op == OP_JUMP || op == OP_LEAVE) return false;
    }
    if (m.op == OP_LOAD4) return u == k + 1 && !m.floatResult;
    if (m.op != OP_STORE4) return false;
    for (size_t q = k + 1; q < u; q++) {
      if (node(q).consumer == static_cast<int>(f.first + u) && node(q).floatResult) return false;  // the value stored
    }
    return true;
  };
  struct Loop {
    size_t head, tail;
  };
  std::vector<Loop> loops;
  for (size_t k = 1; k < count; k++) {
    const Node &n = node(k);
    int32_t target = -1;
    if (n.op >= OP_EQ && n.op <= OP_GEF) target = n.operand;
    if (n.op == OP_JUMP && node(k - 1).op == OP_CONST) target = node(k - 1).operand;
    if (target <= f.start || target >= f.end || target > n.index) continue;
    loops.push_back({static_cast<size_t>(target - f.start), k});
  }
  std::map<int32_t, int> weight, constants;  // word or constant -> uses in loops
  std::vector<std::vector<int32_t>> kept(loops.size());
  for (size_t l = 0; l < loops.size(); l++) {
    const Loop &loop = loops[l];
    bool computed = false;
    for (size_t k = loop.head; k <= loop.tail; k++) computed = computed || node(k).computedTarget;
    if (computed) continue;
    // Constants that their use takes from a register (not folded into it).
    for (size_t k = loop.head; k + 1 <= loop.tail; k++) {
      const Node &n = node(k);
      if (n.op != OP_CONST || n.floatResult || n.consumer < 0) continue;
      const Node &u = node(use(k));
      const bool next = use(k) == k + 1 && !u.jumpTarget;
      const bool folds = next && (u.op == OP_ADD || u.op == OP_CALL || u.op == OP_JUMP || u.op == OP_LEAVE ||
                                  u.op == OP_LSH || u.op == OP_RSHI || u.op == OP_RSHU ||
                                  (u.op >= OP_EQ && u.op <= OP_GEU && CompareImmediate(u.op, n.operand)));
      if (!folds && u.op != OP_ARG) constants[n.operand]++;
    }
    if (escapes) continue;
    auto inside = [&](size_t k) { return k >= loop.head && k <= loop.tail; };
    std::map<int32_t, int> uses;
    std::vector<std::pair<int32_t, int>> spoilers;  // bytes touched otherwise: offset, size
    for (size_t k = 0; k < count; k++) {
      const Node &n = node(k);
      if (n.op == OP_ARG && inside(k)) spoilers.push_back({n.operand, 4});
      if (n.op != OP_LOCAL) continue;
      const size_t u = use(k);
      if (!inside(k) && !inside(u)) continue;
      if (inside(k) && inside(u) && fit(k)) {
        uses[n.operand]++;
      } else {
        spoilers.push_back({n.operand, accessSize(node(u).op)});
      }
    }
    for (const auto &[word, n] : uses) {
      bool spoiled = false;
      for (const auto &[offset, size] : spoilers) spoiled = spoiled || overlaps(word, 4, offset, size);
      for (const auto &[other, m] : uses) spoiled = spoiled || (other != word && overlaps(word, 4, other, 4));
      if (spoiled) continue;
      kept[l].push_back(word);
      weight[word] += n;
    }
  }
  std::vector<std::pair<int, int32_t>> ranked;
  for (const auto &[word, n] : weight) ranked.push_back({-n, word});
  std::sort(ranked.begin(), ranked.end());
  if (ranked.size() > kLoopLocalRegisters) ranked.resize(kLoopLocalRegisters);
  for (const auto &r : ranked) f.loopLocals.push_back(r.second);
  ranked.clear();
  for (const auto &[value, n] : constants) ranked.push_back({-n, value});
  std::sort(ranked.begin(), ranked.end());
  if (ranked.size() > static_cast<size_t>(kLoopLocalRegisters - f.KeptCount())) {
    ranked.resize(static_cast<size_t>(kLoopLocalRegisters - f.KeptCount()));
  }
  for (const auto &r : ranked) f.loopConstants.push_back(r.second);
  for (size_t l = 0; l < loops.size(); l++) {
    uint8_t bits = 0;
    for (int32_t word : kept[l]) {
      const auto at = std::find(f.loopLocals.begin(), f.loopLocals.end(), word);
      if (at != f.loopLocals.end()) bits |= static_cast<uint8_t>(1u << (at - f.loopLocals.begin()));
    }
    if (!bits) continue;
    for (size_t k = loops[l].head; k <= loops[l].tail; k++) {
      f.resident[k] |= bits;
      const Node &n = node(k);
      if (n.op != OP_LOCAL || n.consumer < 0 || node(use(k)).op != OP_STORE4) continue;
      const auto at = std::find(f.loopLocals.begin(), f.loopLocals.end(), n.operand);
      if (at != f.loopLocals.end() && (bits >> (at - f.loopLocals.begin()) & 1)) {
        f.written |= static_cast<uint8_t>(1u << (at - f.loopLocals.begin()));
      }
    }
  }
  f.frameSize = (f.FloatArea() + 8 * f.kFloat + 15) & ~15;
}

}  // namespace vm_powerpc

namespace {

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
    c.nodes.push_back({op, i, operand, false, false, false, false, 0, 0, -1, -1});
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
