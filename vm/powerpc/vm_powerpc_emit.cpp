// The code generator's emission of one function: node by node into chunks of instruction words,
// with at most one pending constant, and with what registers hold (constants, frame addresses,
// frame words) followed through straight-line code and across jump targets, so that loads and
// stores already done are not done again. Inside loops, the words FindLoopLocals chose live in
// registers of their own, moved to and from the frame on the edges into and out of their loops.
#include <algorithm>
#include <vector>

#include "vm/powerpc/vm_powerpc_compiler.h"

using namespace vm_powerpc;

namespace {

// What registers hold where paths meet, per instruction of the function. A target's state is
// what all its incoming paths know; back edges are only known after the target's code, so a
// function is emitted again, assuming what its back edges brought last time, until the
// assumptions hold (or, at last, with nothing known at targets of back edges).
struct Join {
  bool emitted = false;  // the target's code was emitted in this pass
  bool hasForward = false, hasBack = false;
  RegisterKnowledge forward{}, back{};  // what the branches' states have in common
  bool backEdges = false;               // some pass saw a back edge here
  bool assumed = false;                 // back edges are assumed to bring `assumption`
  RegisterKnowledge assumption{};
  RegisterKnowledge used{};             // the state the target's code was emitted with
};

class Emitter {
 public:
  Emitter(Compiler &compiler, const Function &function, std::vector<Join> &joins, bool lastResort);
  ~Emitter() { c.beforeWrite = nullptr; }

  // Emits every instruction of the function.
  void Run();
  bool Pending() const { return pending; }

 private:
  Compiler &c;
  const Function &f;
  std::vector<Join> &joins;
  const bool lastResort;     // targets of back edges know nothing
  size_t at = 0;             // node being emitted
  bool saving = true;        // values about to be overwritten may be saved (see Save)
  std::vector<int> spare;    // registers the operand stack never uses here, for saved values
  // Integer stack slots whose masked frame address a spare register holds instead (-1: none).
  std::array<int, kGprListSize> slotMasked;
  std::array<int32_t, kGprListSize> slotOffset{};
  // Integer stack slots whose value a loop local's register holds instead of the slot's own
  // (made into a copy before code that writes it in place, or where paths meet), and slots that
  // stand for the address of a loop local (the store to it writes the register).
  std::array<int, kGprListSize> slotAlias;
  std::array<int, kGprListSize> slotKept;
  // Conditional branches out of a loop's registers: their stores run out of line.
  struct Exit {
    SymJump *jump;
    uint8_t from, to;
    int32_t target;
    RegisterKnowledge known;
  };
  std::vector<Exit> exits;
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
  // The register holding int stack position p's value.
  int Reg(int p) const {
    const int a = slotAlias[static_cast<size_t>(p)];
    return a >= 0 ? a : IntReg(p);
  }
  uint8_t Resident(int32_t instruction) const { return f.resident[static_cast<size_t>(instruction - f.start)]; }
  int BelowInt() const { return IntReg(ints - 2); }
  int TopFloat() const { return FloatReg(floats - 1); }
  int BelowFloat() const { return FloatReg(floats - 2); }
  bool TopIsFloat() const { return !stack.empty() && stack.back(); }
  int PushInt() {
    if (f.gStart + ints >= kGprListSize) CompileError("Need more GPRs");
    stack.push_back(false);
    slotMasked[static_cast<size_t>(ints)] = -1;
    slotAlias[static_cast<size_t>(ints)] = -1;
    slotKept[static_cast<size_t>(ints)] = -1;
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

  void Instruction(const Node &n);
  void EnterJoin(const Node &n);
  void RecordEdge(int32_t target);
  int FreeSpare(int besides) const;
  void Save(int r);
  template <typename Visit>
  bool Ahead(size_t from, Visit visit) const;
  bool KeepsAliases(const Node &n) const;
  void Materialize(int r);
  void FrameWordAddress(int32_t offset);
  void Transition(uint8_t from, uint8_t to, bool emit);
  void Move(uint8_t to) {
    saving = false;
    Transition(Resident(c.nodes[at].index), to, true);
    saving = true;
  }
  // After a call: the loop locals again from the frame.
  void Reload() {
    saving = false;
    Transition(0, Resident(c.nodes[at].index), true);
    saving = true;
  }
  bool LoopLocal(const Node &n);
  int ResultRegister(int p);
  void PushResult(int p, int r) {
    PushInt();
    if (r != IntReg(p)) slotAlias[static_cast<size_t>(p)] = r;
  }
  void EmitExits();
  bool NeededAgain(int32_t local) const;
  bool FrameAddressInRegister(const Node &n);
  bool FrameOffset(int p, int32_t *offset) const;
  int TakeAddress(int p);
  bool LoadKnownLocal(const Node &n);
  void Flush(bool join = false);
  int ConstantRegister(int32_t v) const {
    for (size_t k = 0; k < f.loopConstants.size(); k++) {
      if (f.loopConstants[k] == v) return LoopLocalRegister(f.KeptCount() + static_cast<int>(k));
    }
    return -1;
  }
  int32_t Fold();
  bool FoldsPending(int op) const;
  void MaskAddress(int r) { c.Emit(PPC_RLWINM, {r, r, 0, c.fastMaskHi, c.fastMaskLo}); }
  // Jump target of an instruction: the error stub when it leaves the function.
  void LocalBranch(int32_t target, int bo, int bi) {
    if (target < 0 || target >= c.instructionCount) CompileError("No instruction to jump to");
    if (target <= f.start || target >= f.end) {
      c.BranchToStub(PPC_STUB_JUMP, bo, bi);
      return;
    }
    const uint8_t from = Resident(c.nodes[at].index), to = Resident(target);
    if (from == to || bo == PPC_BO_ALWAYS) {
      if (from != to) Move(to);
      RecordEdge(target);
      c.BranchTo(target, bo, bi, false);
      return;
    }
    // Out of line, so that the path staying in the loop runs none of it.
    const RegisterKnowledge before = c.known;
    Transition(from, to, false);
    RecordEdge(target);
    c.known = before;
    exits.push_back({c.BranchTo(target, bo, bi, false), from, to, target, before});
  }

  void Prologue();
  void Epilogue();
  void Enter(const Node &n);
  void Leave(const Node &n);
  void Call();
  void Jump();
  void IntCompare(const Node &n);
  void CompareConstant(int op, int ra, int32_t v);
  bool RotateLoop(int32_t target);
  void FloatCompare(const Node &n);
  void Load(const Node &n);
  void Store(const Node &n);
  void Arg(const Node &n);
  void BlockCopy(const Node &n);
  void Add();
  void IntBinary(int op);
  void ShiftBy(int op, int32_t count);
  void Divide(int op);
  void FloatBinary(int op);
  void IntToFloat();
  void FloatToInt();
};

Emitter::Emitter(Compiler &compiler, const Function &function, std::vector<Join> &joinStates, bool last)
    : c(compiler), f(function), joins(joinStates), lastResort(last) {
  slotMasked.fill(-1);
  slotAlias.fill(-1);
  slotKept.fill(-1);
  spare = {PPC_RTEMP2, PPC_RTEMP1};
  for (int p = kGprListSize - f.gStart - 1; p >= f.maxInt; p--) {
    if (IsVolatile(IntReg(p))) spare.push_back(IntReg(p));
  }
  c.beforeWrite = [this](int r) { Save(r); };
}

void Emitter::Run() {
  c.ForgetAll();  // the function is entered by calls only
  for (Join &j : joins) {
    j.emitted = j.hasForward = j.hasBack = false;
  }
  exits.clear();
  for (at = f.first; at < f.last; at++) Instruction(c.nodes[at]);
  // Code that runs past the last instruction would enter the next function's prologue with
  // this function's native frame still pushed.
  c.currentIndex = -1;
  c.BranchToStub(PPC_STUB_FALLTHROUGH, PPC_BO_ALWAYS, 0);
  EmitExits();
}

// Each conditional branch out of loop registers lands on its stores and loads, then goes on.
void Emitter::EmitExits() {
  for (const Exit &e : exits) {
    c.currentIndex = -1;
    c.EndChunk();
    c.current = c.NewChunk(-1);
    e.jump->targetChunk = c.current;
    c.known = e.known;
    saving = false;
    Transition(e.from, e.to, true);
    saving = true;
    c.BranchTo(e.target, PPC_BO_ALWAYS, 0, false);
  }
}

// Whether the instruction reads the stack's values through their aliases itself; any other
// needs them in the stack's registers.
bool Emitter::KeepsAliases(const Node &n) const {
  switch (n.op) {
    case OP_LOCAL: case OP_CONST: case OP_PUSH: case OP_POP: case OP_ADD: case OP_SUB: case OP_MULI: case OP_MULU:
    case OP_BAND: case OP_BOR: case OP_BXOR: case OP_LSH: case OP_RSHI: case OP_RSHU:
    case OP_EQ: case OP_NE: case OP_LTI: case OP_LEI: case OP_GTI: case OP_GEI:
    case OP_LTU: case OP_LEU: case OP_GTU: case OP_GEU:
      return true;
    case OP_STORE1: case OP_STORE2: case OP_STORE4:
      return ints >= 2 && !TopIsFloat();
    default:
      return false;
  }
}

// Copies aliased stack values into their own registers: those that loop local register r holds
// (any, for r < 0).
void Emitter::Materialize(int r) {
  for (int p = 0; p < ints; p++) {
    const int a = slotAlias[static_cast<size_t>(p)];
    if (a < 0 || (r >= 0 && a != r)) continue;
    slotAlias[static_cast<size_t>(p)] = -1;
    c.Emit(PPC_MR, {IntReg(p), a});
  }
}

// r0 = the masked address of a frame word (r0 as RA reads as zero, so the add takes RB).
void Emitter::FrameWordAddress(int32_t offset) {
  if (offset >= -0x8000 && offset <= 0x7FFF) {
    c.Emit(PPC_ADDI, {PPC_R0, PPC_RPROGSTACK, offset});
  } else {
    c.EmitConstant(PPC_R0, offset);
    c.Emit(PPC_ADD, {PPC_R0, PPC_R0, PPC_RPROGSTACK});
  }
  MaskAddress(PPC_R0);
}

// From code where the loop local registers of `from` hold their words to code where those of
// `to` do: words written in loops are stored back, words coming in are loaded. Without `emit`
// only what registers are known to hold follows.
void Emitter::Transition(uint8_t from, uint8_t to, bool emit) {
  for (int k = 0; k < f.KeptCount(); k++) {
    const unsigned bit = 1u << k;
    const int r = LoopLocalRegister(k);
    const int32_t word = f.loopLocals[static_cast<size_t>(k)];
    if ((from & bit) && !(to & bit)) {
      if (f.written & bit) {
        if (emit) {
          FrameWordAddress(word);
          c.Emit(PPC_STWX, {r, PPC_RDATABASE, PPC_R0});
        }
        c.Forget(PPC_R0);
      }
      c.ForgetLocals(word, 4);
      c.known[r] = Known{};
      c.known[r].hasLocal = true;  // as the word now is
      c.known[r].local = word;
    } else if ((to & bit) && !(from & bit)) {
      const int holder = c.HoldingLocal(word);
      if (emit && holder >= 0) {
        if (holder != r) c.Emit(PPC_MR, {r, holder});
      } else if (emit) {
        FrameWordAddress(word);
        c.Emit(PPC_LWZX, {r, PPC_RDATABASE, PPC_R0});
      }
      if (holder < 0) c.Forget(PPC_R0);
      c.Forget(r);
      c.ForgetLocals(word, 4);
    }
  }
}

// LOCAL v of a word a loop register holds: nothing to emit. A load of it leaves the register
// as the stack's value; a store to it will write the register.
bool Emitter::LoopLocal(const Node &n) {
  const uint8_t here = Resident(n.index);
  int k = 0;
  while (k < f.KeptCount() && !(f.loopLocals[static_cast<size_t>(k)] == n.operand && (here >> k & 1))) k++;
  if (k == f.KeptCount()) return false;
  const int r = LoopLocalRegister(k);
  const int position = ints;
  PushInt();
  c.NewChunk(n.index);
  c.EndChunk();
  const Node &use = c.nodes[static_cast<size_t>(n.consumer)];
  if (use.op == OP_LOAD4) {
    slotAlias[static_cast<size_t>(position)] = r;
    c.NewChunk(use.index);
    c.EndChunk();
    at++;
  } else {
    slotKept[static_cast<size_t>(position)] = r;
  }
  return true;
}

// The register for an integer result landing at stack position p: the loop local register that
// the next instruction stores it to, or the stack's own.
int Emitter::ResultRegister(int p) {
  if (p < 1 || at + 1 >= f.last) return IntReg(p);
  const int r = slotKept[static_cast<size_t>(p - 1)];
  const Node &next = c.nodes[at + 1];
  if (r < 0 || next.op != OP_STORE4 || next.jumpTarget) return IntReg(p);
  Materialize(r);
  return r;
}

// The state at a jump target: what the path falling into it and every branch to it know.
void Emitter::EnterJoin(const Node &n) {
  Join &j = joins[at - f.first];
  j.emitted = true;
  if (n.computedTarget || (lastResort && j.backEdges)) {
    c.ForgetAll();
    j.used = c.known;
    return;
  }
  const int before = at > f.first ? c.nodes[at - 1].op : OP_ENTER;
  bool have = before != OP_JUMP && before != OP_LEAVE;  // falls into the target
  RegisterKnowledge state = c.known;
  if (j.hasForward) {
    state = have ? Intersect(state, j.forward) : j.forward;
    have = true;
  }
  if (j.assumed) {
    state = have ? Intersect(state, j.assumption) : j.assumption;
    have = true;
  }
  c.known = have ? state : RegisterKnowledge{};
  j.used = c.known;
}

void Emitter::RecordEdge(int32_t target) {
  Join &j = joins[static_cast<size_t>(target - f.start)];
  if (j.emitted) {
    j.back = j.hasBack ? Intersect(j.back, c.known) : c.known;
    j.hasBack = j.backEdges = true;
  } else {
    j.forward = j.hasForward ? Intersect(j.forward, c.known) : c.known;
    j.hasForward = true;
  }
}

// A spare register holding nothing worth keeping (a constant at most), or -1.
int Emitter::FreeSpare(int besides) const {
  int best = -1;
  for (int q : spare) {
    if (q == besides) continue;
    const Known &held = c.known[q];
    if (!held.hasLocal && !held.hasAddress && !held.hasMasked) {
      best = q;
      if (!held.hasConstant) break;
    }
  }
  return best;
}

// Register r is about to be overwritten: when it holds a frame word that no other register
// holds and that code ahead loads again, copy it to a spare register first.
void Emitter::Save(int r) {
  const Known k = c.known[r];
  if (!saving || !k.hasLocal) return;
  for (int q = 0; q < 32; q++) {
    if (q != r && c.known[q].hasLocal && c.known[q].local == k.local) return;
  }
  if (!NeededAgain(k.local)) return;
  const int best = FreeSpare(r);
  if (best < 0) return;
  saving = false;  // the copy overwrites a register of no value
  c.Emit(PPC_MR, {best, r});
  saving = true;
  c.known[best] = k;
  c.known[best].hasAddress = false;
}

// Walks the code ahead from node `from`, following constant jumps (a loop's way back to its
// head), until visit decides (1 yes, 0 no; -1 goes on) or the walk meets a call, a return, a
// computed jump or its length: then no.
template <typename Visit>
bool Emitter::Ahead(size_t from, Visit visit) const {
  constexpr int kSteps = 64;
  size_t q = from;
  for (int step = 0; step < kSteps && q < f.last; step++) {
    const Node &n = c.nodes[q];
    const int verdict = visit(q, n);
    if (verdict >= 0) return verdict == 1;
    if (n.op == OP_JUMP && q > f.first && c.nodes[q - 1].op == OP_CONST && !n.jumpTarget) {
      const int32_t target = c.nodes[q - 1].operand;
      if (target <= f.start || target >= f.end) return false;
      q = f.first + static_cast<size_t>(target - f.start);
      continue;
    }
    if (n.op == OP_CALL || n.op == OP_BLOCK_COPY || n.op == OP_JUMP || n.op == OP_LEAVE) return false;
    q++;
  }
  return false;
}


// Whether the frame word at `local` is loaded again before code ahead forgets it (a call, a
// store that may write it).
bool Emitter::NeededAgain(int32_t local) const {
  const uint32_t mask = static_cast<uint32_t>(c.vm->dataMask);
  auto overlaps = [&](int32_t offset, int size) {
    return ((static_cast<uint32_t>(local) - static_cast<uint32_t>(offset)) & mask) < static_cast<uint32_t>(size) ||
           ((static_cast<uint32_t>(offset) - static_cast<uint32_t>(local)) & mask) < 4;
  };
  return Ahead(at, [&](size_t q, const Node &n) {
    switch (n.op) {
      case OP_STORE1: case OP_STORE2: case OP_STORE4: {
        const Node &address = c.nodes[static_cast<size_t>(n.addressFrom)];
        const int size = n.op == OP_STORE1 ? 1 : n.op == OP_STORE2 ? 2 : 4;
        return address.op != OP_LOCAL || overlaps(address.operand, size) ? 0 : -1;
      }
      case OP_ARG:
        return overlaps(n.operand, 4) ? 0 : -1;
      case OP_LOCAL:
        if (n.operand == local && q + 1 < f.last) {
          const Node &load = c.nodes[q + 1];
          if (load.op == OP_LOAD4 && !load.jumpTarget && !load.floatResult) return 1;
        }
        return -1;
      default:
        return -1;
    }
  });
}

// OP_LOCAL as the address of a load or store: the masked frame address a spare register keeps
// (made now when the code ahead accesses the word again), instead of r16 + v made and masked
// at each access. Nothing may come between that could change the spare register.
bool Emitter::FrameAddressInRegister(const Node &n) {
  if (!IsFrameAccess(c, at)) return false;
  const size_t use = static_cast<size_t>(n.consumer);
  for (size_t q = at + 1; q <= use; q++) {
    const Node &m = c.nodes[q];
    if (m.jumpTarget || m.op == OP_CALL || m.op == OP_BLOCK_COPY || m.op == OP_JUMP || m.op == OP_LEAVE) return false;
  }
  int rs = c.HoldingMasked(n.operand);
  if (rs < 0) {
    const bool again = Ahead(at + 1, [&](size_t q, const Node &m) {
      return m.op == OP_LOCAL && m.operand == n.operand && IsFrameAccess(c, q) ? 1 : -1;
    });
    if (!again) return false;
    rs = FreeSpare(-1);
    if (rs < 0) return false;
    c.AddConstant(rs, PPC_RPROGSTACK, n.operand);
    MaskAddress(rs);
    c.known[rs].hasMasked = true;
    c.known[rs].masked = n.operand;
  }
  const int position = ints;
  PushInt();
  slotMasked[static_cast<size_t>(position)] = rs;
  slotOffset[static_cast<size_t>(position)] = n.operand;
  if (!c.firstChunk[static_cast<size_t>(n.index)]) c.NewChunk(n.index);
  return true;
}

// The frame offset of the address at int stack position p, when OP_LOCAL made it.
bool Emitter::FrameOffset(int p, int32_t *offset) const {
  if (slotMasked[static_cast<size_t>(p)] >= 0) {
    *offset = slotOffset[static_cast<size_t>(p)];
    return true;
  }
  const Known &k = c.known[IntReg(p)];
  *offset = k.address;
  return k.hasAddress;
}

// The register with the masked address at int stack position p, masking it there if needed.
int Emitter::TakeAddress(int p) {
  const int r = IntReg(p);
  const int rs = slotMasked[static_cast<size_t>(p)];
  if (rs < 0) {
    MaskAddress(r);
    return r;
  }
  slotMasked[static_cast<size_t>(p)] = -1;
  const int32_t v = slotOffset[static_cast<size_t>(p)];
  if (c.known[rs].hasMasked && c.known[rs].masked == v) return rs;
  c.AddConstant(r, PPC_RPROGSTACK, v);  // the spare register was lost after all
  MaskAddress(r);
  return r;
}

// LOCAL v; LOAD4 of a frame word a register holds: a register move, or nothing.
bool Emitter::LoadKnownLocal(const Node &n) {
  if (at + 1 >= f.last) return false;
  const Node &load = c.nodes[at + 1];
  if (load.op != OP_LOAD4 || load.jumpTarget || load.floatResult) return false;
  const int holder = c.HoldingLocal(n.operand);
  if (holder < 0) return false;
  const int rd = PushInt();
  if (rd != holder) {
    c.Emit(PPC_MR, {rd, holder});
    c.known[rd] = c.known[holder];
  } else {
    c.NewChunk(n.index);  // the value is in place already
  }
  c.EndChunk();
  c.NewChunk(load.index);  // the load's label; its code is the move
  at++;
  return true;
}

// Materialises the pending constant into its register, as code of the constant's instruction.
void Emitter::Flush(bool join) {
  if (!pending) return;
  pending = false;
  const int saved = c.currentIndex;
  c.currentIndex = pendingIndex;
  c.EndChunk();
  if (pendingFloat) {
    c.Emit(PPC_LFS, {PushFloat(), c.PoolOffset(static_cast<uint32_t>(pendingValue)), PPC_RCODEBASE});
  } else {
    // A loop's constant register stands in for the slot, unless paths meet right after.
    const int p = ints;
    const int r = PushInt();
    const int held = ConstantRegister(pendingValue);
    if (held >= 0 && !join && !(c.known[r].hasConstant && c.known[r].constant == pendingValue)) {
      slotAlias[static_cast<size_t>(p)] = held;
    } else {
      c.LoadConstant(r, pendingValue);
    }
  }
  c.EndChunk();
  if (!c.firstChunk[static_cast<size_t>(pendingIndex)]) c.NewChunk(pendingIndex);  // nothing to load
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
  return op == OP_CALL || op == OP_JUMP || op == OP_LEAVE || op == OP_ADD || op == OP_LSH || op == OP_RSHI ||
         op == OP_RSHU || (op >= OP_EQ && op <= OP_GEU);
}


void Emitter::Prologue() {
  const int size = f.frameSize;
  c.Emit(PPC_MFLR, {PPC_R0});
  c.Emit(PPC_STWU, {PPC_RSP, -size, PPC_RSP});
  c.Emit(PPC_STW, {PPC_R0, size + 4, PPC_RSP});
  for (int i = 0; i < f.kInt; i++) c.Emit(PPC_STW, {gpr_list[kPreserved - 1 - i], kFrameSaved + 4 * i, PPC_RSP});
  for (int i = 0; i < f.LoopRegisters(); i++) c.Emit(PPC_STW, {LoopLocalRegister(i), kFrameSaved + 4 * (f.kInt + i), PPC_RSP});
  for (int i = 0; i < f.kFloat; i++) c.Emit(PPC_STFD, {fpr_list[kPreserved - 1 - i], f.FloatArea() + 8 * i, PPC_RSP});
}

void Emitter::Epilogue() {
  const int size = f.frameSize;
  c.Emit(PPC_LWZ, {PPC_R0, size + 4, PPC_RSP});
  for (int i = 0; i < f.kInt; i++) c.Emit(PPC_LWZ, {gpr_list[kPreserved - 1 - i], kFrameSaved + 4 * i, PPC_RSP});
  for (int i = 0; i < f.LoopRegisters(); i++) c.Emit(PPC_LWZ, {LoopLocalRegister(i), kFrameSaved + 4 * (f.kInt + i), PPC_RSP});
  for (int i = 0; i < f.kFloat; i++) c.Emit(PPC_LFD, {fpr_list[kPreserved - 1 - i], f.FloatArea() + 8 * i, PPC_RSP});
  c.Emit(PPC_MTLR, {PPC_R0});
  c.Emit(PPC_ADDI, {PPC_RSP, PPC_RSP, size});
}

void Emitter::Instruction(const Node &n) {
  c.currentIndex = n.index;
  const int op = n.op;
  if (pending && op == OP_ENTER) CompileError("Weird opcode order");
  if (pending && (!FoldsPending(op) || n.jumpTarget)) Flush(n.jumpTarget);
  c.EndChunk();
  if (n.jumpTarget) EnterJoin(n);
  if (!KeepsAliases(n)) Materialize(-1);

  switch (op) {
    case OP_UNDEF:
    case OP_IGNORE:
    case OP_BREAK:
      c.Emit(PPC_NOP, {});
      break;
    case OP_ENTER: Enter(n); break;
    case OP_LEAVE: Leave(n); break;
    case OP_CALL:
      // A callee may read the frame: loop locals are stored before, and loaded again after.
      Move(0);
      Call();
      Reload();
      break;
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
    case OP_LOCAL: {
      if (LoopLocal(n) || LoadKnownLocal(n) || FrameAddressInRegister(n)) break;
      const int rd = PushInt();
      c.AddConstant(rd, PPC_RPROGSTACK, n.operand);
      c.known[rd].hasAddress = true;
      c.known[rd].address = n.operand;
      break;
    }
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
    case OP_BLOCK_COPY:
      Move(0);
      BlockCopy(n);
      Reload();
      break;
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
  // Into the next instruction: where paths meet, the stack is in its registers; the loop
  // local registers change as the next instruction's loops say.
  const int last = c.nodes[at].op;
  if (at + 1 < f.last && last != OP_JUMP && last != OP_LEAVE) {
    if (c.nodes[at + 1].jumpTarget) Materialize(-1);
    Move(Resident(c.nodes[at + 1].index));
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
  // Loop constants hold for the whole call: nothing else writes their registers.
  for (size_t k = 0; k < f.loopConstants.size(); k++) {
    c.EmitConstant(LoopLocalRegister(f.KeptCount() + static_cast<int>(k)), f.loopConstants[k]);
  }
}

void Emitter::Leave(const Node &n) {
  Move(0);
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
    const int32_t target = Fold();
    if (!RotateLoop(target)) LocalBranch(target, PPC_BO_ALWAYS, 0);
    return;
  }
  Move(0);  // no computed jump lands in a loop that keeps locals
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

// A jump back to a loop's test of a register local against a constant runs the test itself:
// on to the body when the loop goes on, else to the loop's exit; one branch a round instead of
// two.
bool Emitter::RotateLoop(int32_t target) {
  const size_t t = static_cast<size_t>(target);
  if (target <= f.start || target >= f.end || target > c.nodes[at].index || !LoopTestAt(c, f, t)) return false;
  const uint8_t here = Resident(c.nodes[at].index);
  if (Resident(target) != here) return false;
  const Node &local = c.nodes[t], &test = c.nodes[t + 3];
  int k = 0;
  while (k < f.KeptCount() && !(f.loopLocals[static_cast<size_t>(k)] == local.operand && (here >> k & 1))) k++;
  if (k == f.KeptCount()) return false;
  CompareConstant(test.op, LoopLocalRegister(k), c.nodes[t + 2].operand);
  int bi, bo;
  BranchCondition(test.op, &bi, &bo);
  LocalBranch(c.nodes[t + 4].index, bo == PPC_BO_IF_TRUE ? PPC_BO_IF_FALSE : PPC_BO_IF_TRUE, bi);
  LocalBranch(test.operand, PPC_BO_ALWAYS, 0);
  return true;
}


// cr7 = ra compared with constant v, as compare `op` takes it.
void Emitter::CompareConstant(int op, int ra, int32_t v) {
  const bool isUnsigned = op >= OP_LTU;
  if (!CompareImmediate(op, v)) {
    // Too wide for the immediate: compared with a register that holds it, or one that keeps it
    // for the next time (a loop's bound).
    int holder = ConstantRegister(v);
    if (holder < 0) holder = c.HoldingConstant(v);
    if (holder < 0) {
      holder = FreeSpare(-1);
      if (holder < 0) holder = PPC_R0;
      c.LoadConstant(holder, v);
    }
    c.Emit(isUnsigned ? PPC_CMPLW : PPC_CMPW, {PPC_CR7, ra, holder});
  } else if (isUnsigned || v > 0x7FFF) {
    c.Emit(PPC_CMPLWI, {PPC_CR7, ra, v});
  } else {
    c.Emit(PPC_CMPWI, {PPC_CR7, ra, v});
  }
}

void Emitter::IntCompare(const Node &n) {
  const bool isUnsigned = n.op >= OP_LTU;
  if (pending) {
    const int32_t v = Fold();
    const int ra = Reg(ints - 1);
    Pop();
    Materialize(-1);
    CompareConstant(n.op, ra, v);
  } else {
    const int rt = Reg(ints - 1), ra = Reg(ints - 2);
    Pop();
    Pop();
    Materialize(-1);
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
  int32_t offset;
  const bool frame = FrameOffset(ints - 1, &offset);
  const int ra = TakeAddress(ints - 1);
  Pop();
  if (n.floatResult) {
    c.Emit(PPC_LFSX, {PushFloat(), ra, PPC_RDATABASE});
  } else {
    const int rd = PushInt();
    c.Emit(n.op == OP_LOAD1 ? PPC_LBZX : n.op == OP_LOAD2 ? PPC_LHZX : PPC_LWZX, {rd, ra, PPC_RDATABASE});
    if (n.op == OP_LOAD4 && frame) {
      c.known[rd].hasLocal = true;
      c.known[rd].local = offset;
    }
  }
}

// A store to a frame word (its address made by OP_LOCAL) forgets only the words it overlaps
// and leaves the stored register holding the word; a store through any other address may
// write any frame word. Storing a word that a register shows is already there is dropped.
void Emitter::Store(const Node &n) {
  const int size = n.op == OP_STORE1 ? 1 : n.op == OP_STORE2 ? 2 : 4;
  int32_t offset;
  if (TopIsFloat()) {
    if (slotKept[static_cast<size_t>(ints - 1)] >= 0) CompileError("unrecognized instruction combination");
    const int ft = TopFloat();
    Pop();
    const bool frame = FrameOffset(ints - 1, &offset);
    const int ra = TakeAddress(ints - 1);
    Pop();
    c.Emit(PPC_STFSX, {ft, ra, PPC_RDATABASE});
    if (frame) {
      c.ForgetLocals(offset, size);
    } else {
      c.ForgetAllLocals();
    }
    return;
  }
  const int kept = slotKept[static_cast<size_t>(ints - 2)];
  if (kept >= 0) {
    if (size != 4) CompileError("unrecognized instruction combination");
    const int rs = Reg(ints - 1);
    Pop();
    Pop();
    if (rs != kept) {
      Materialize(kept);
      c.Emit(PPC_MR, {kept, rs});
    } else {
      c.NewChunk(n.index);  // the operation wrote the register
    }
    return;
  }
  const int rt = Reg(ints - 1);
  const int address = slotAlias[static_cast<size_t>(ints - 2)];
  if (address >= 0) {  // the address is masked in place
    slotAlias[static_cast<size_t>(ints - 2)] = -1;
    c.Emit(PPC_MR, {IntReg(ints - 2), address});
  }
  const bool frame = FrameOffset(ints - 2, &offset);
  if (size == 4 && frame && c.known[rt].hasLocal && c.known[rt].local == offset) {
    slotMasked[static_cast<size_t>(ints - 2)] = -1;
    Pop();
    Pop();
    c.NewChunk(n.index);  // the word is there already
    return;
  }
  const int ra = TakeAddress(ints - 2);
  Pop();
  Pop();
  c.Emit(n.op == OP_STORE1 ? PPC_STBX : n.op == OP_STORE2 ? PPC_STHX : PPC_STWX, {rt, ra, PPC_RDATABASE});
  if (!frame) {
    c.ForgetAllLocals();
    return;
  }
  c.ForgetLocals(offset, size);
  if (size == 4) {
    c.known[rt].hasLocal = true;
    c.known[rt].local = offset;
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
  c.ForgetLocals(n.operand, 4);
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
    const int32_t v = Fold();
    const int ra = Reg(ints - 1);
    Pop();
    const int rd = ResultRegister(ints);
    c.AddConstant(rd, ra, v);
    PushResult(ints, rd);
    return;
  }
  IntBinary(OP_ADD);
}

// A shift by a constant: its low 6 bits, as the interpreter takes them.
void Emitter::ShiftBy(int op, int32_t count) {
  const int ra = Reg(ints - 1);
  Pop();
  const int rd = ResultRegister(ints);
  const int n = count & 63;
  if (op == OP_RSHI) {
    c.Emit(PPC_SRAWI, {rd, ra, std::min(n, 31)});
  } else if (n >= 32) {
    c.Emit(PPC_LI, {rd, 0});
  } else if (n == 0) {
    if (rd != ra) c.Emit(PPC_MR, {rd, ra});
  } else if (op == OP_LSH) {
    c.Emit(PPC_RLWINM, {rd, ra, n, 0, 31 - n});
  } else {
    c.Emit(PPC_RLWINM, {rd, ra, 32 - n, n, 31});
  }
  PushResult(ints, rd);
}

void Emitter::IntBinary(int op) {
  if (pending) {
    ShiftBy(op, Fold());
    return;
  }
  const int rt = Reg(ints - 1), ra = Reg(ints - 2);
  Pop();
  Pop();
  const int rd = ResultRegister(ints);
  int which;
  switch (op) {
    case OP_ADD: which = PPC_ADD; break;
    case OP_SUB: which = PPC_SUB; break;
    case OP_MULI: case OP_MULU: which = PPC_MULLW; break;
    case OP_BAND: which = PPC_AND; break;
    case OP_BOR: which = PPC_OR; break;
    case OP_BXOR: which = PPC_XOR; break;
    case OP_LSH: which = PPC_SLW; break;
    case OP_RSHI: which = PPC_SRAW; break;
    default: which = PPC_SRW; break;  // RSHU
  }
  c.Emit(which, {rd, ra, rt});
  PushResult(ints, rd);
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
  // A copy saved on one path only would be wrong after the join: save before the branches.
  Save(ra);
  saving = false;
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
  for (size_t word : toEnd) patch(word, PPC_B, {static_cast<int32_t>(4 * (end - word))});
  saving = true;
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

}  // namespace

void vm_powerpc::CompileFunction(Compiler &c, size_t first, size_t last) {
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
  FindLoopLocals(c, f);
  std::vector<Join> joins(last - first);
  const Compiler::Mark mark = c.MarkEmission();
  constexpr int kTrials = 4;
  for (int pass = 0;; pass++) {
    const bool lastResort = pass == kTrials;
    {
      Emitter e(c, f, joins, lastResort);
      e.Run();
      if (e.Pending()) CompileError("left (unused) OP_CONST");
    }
    bool holds = true;
    for (const Join &j : joins) {
      if (j.hasBack && !Contains(j.back, j.used)) holds = false;
    }
    if (holds || lastResort) break;
    c.Rollback(mark, f.start, f.end);
    for (Join &j : joins) {
      if (!j.hasBack) continue;
      j.assumption = j.assumed ? Intersect(j.back, j.used) : j.back;
      j.assumed = true;
    }
  }
}
