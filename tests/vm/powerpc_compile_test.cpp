// The code generator: emission of chosen sequences (any host), and on PowerPC the compiled
// code against the interpreter: generated programs, opcode cases and hostile modules.
#include <gmock/gmock.h>

#include <cmath>

#include "tests/fixtures/vm_programs.h"
#include "tests/vm/vm_test.h"
#include "vm/powerpc/vm_powerpc_asm.h"
#include "vm/powerpc/vm_powerpc_local.h"

using fixtures::XvmAssembler;

namespace {

constexpr bool kCompiles =
#if defined(__powerpc__) && !defined(__powerpc64__)
    true;
#else
    false;
#endif

// Compiles the assembled module into words, on any host.
PPC_Output CompileWords(const XvmAssembler &as, int dataMask = 0xFFFF) {
  const std::string file = fixtures::XvmFile(fixtures::XvmFromAssembler(as));
  vmHeader_t h = {};
  h.instructionCount = as.instructionCount();
  h.codeOffset = 32;
  h.codeLength = static_cast<int32_t>(as.code().size());
  vm_t vm = {};
  vm.dataMask = dataMask;
  std::vector<int> pointers(static_cast<size_t>(h.instructionCount));
  vm.instructionPointers = pointers.data();
  PPC_Output out;
  EXPECT_TRUE(PPC_CompileToWords(&vm, &h, reinterpret_cast<const byte *>(file.data()), 0x1000, &out));
  return out;
}

class Compiler : public VmTest {
 protected:
  // The code of instruction i.
  std::vector<uint32_t> CodeOf(const XvmAssembler &as, int instruction) {
    const PPC_Output out = CompileWords(as);
    const size_t from = out.instructionOffsets[static_cast<size_t>(instruction)];
    const size_t to = static_cast<size_t>(instruction) + 1 < out.instructionOffsets.size()
                          ? out.instructionOffsets[static_cast<size_t>(instruction) + 1]
                          : from;
    return std::vector<uint32_t>(out.words.begin() + static_cast<long>(from), out.words.begin() + static_cast<long>(to));
  }
};

uint32_t Word(int index, std::initializer_list<int32_t> args) {
  std::vector<int32_t> v(args);
  return asm_instruction(index, static_cast<int>(v.size()), v.data());
}

TEST_F(Compiler, ConstantsFoldIntoAdds) {
  struct Case {
    int32_t value;
    std::vector<uint32_t> code;  // of the OP_ADD; the value below is in r3
  } cases[] = {
      {5, {Word(PPC_ADDI, {3, 3, 5})}},
      {0x12345, {Word(PPC_ADDIS, {3, 3, 1}), Word(PPC_ADDI, {3, 3, 0x2345})}},
      {0x18000, {Word(PPC_ADDIS, {3, 3, 2}), Word(PPC_ADDI, {3, 3, -0x8000})}},
      {0x10000, {Word(PPC_ADDIS, {3, 3, 1})}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.value);
    XvmAssembler as;
    as.enter(8);
    as.local(0);
    as.constant(c.value);
    as.op(OP_ADD);  // instruction 3
    as.leave(8);
    EXPECT_EQ(CodeOf(as, 3), c.code);
  }
}

TEST_F(Compiler, ConstantsMaterialise) {
  struct Case {
    int32_t value;
    std::vector<uint32_t> code;
  } cases[] = {
      {-5, {Word(PPC_LI, {3, -5})}},
      {0x8000, {Word(PPC_LI, {3, 0}), Word(PPC_ORI, {3, 3, 0x8000})}},
      {0x10000, {Word(PPC_LIS, {3, 1})}},
      {0x12345678, {Word(PPC_LIS, {3, 0x1234}), Word(PPC_ORI, {3, 3, 0x5678})}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.value);
    XvmAssembler as;
    as.enter(8);
    as.constant(c.value);  // instruction 1, materialised for the OP_NEGI
    as.op(OP_NEGI);
    as.leave(8);
    EXPECT_EQ(CodeOf(as, 1), c.code);
  }
}

TEST_F(Compiler, BranchesAreSizedByDistance) {
  for (int fillers : {0x100, 0x1FF0, 0x3000}) {
    SCOPED_TRACE(fillers);
    XvmAssembler as;
    const int far = as.newLabel();
    as.enter(8);
    as.constant(0);
    as.constant(0);
    as.opLabel(OP_EQ, far);  // instruction 3
    for (int i = 0; i < fillers; i++) as.op(OP_UNDEF);  // one nop each
    as.bind(far);
    as.constant(0);
    as.leave(8);
    const std::vector<uint32_t> code = CodeOf(as, 3);
    const int32_t d = 4 * (1 + fillers);
    if (fillers < 0x1FFF) {
      EXPECT_EQ(code, (std::vector<uint32_t>{Word(PPC_CMPWI, {7, 3, 0}), Word(PPC_BC, {12, 30, d})}));
    } else {
      EXPECT_EQ(code, (std::vector<uint32_t>{Word(PPC_CMPWI, {7, 3, 0}), Word(PPC_BC, {4, 30, 8}), Word(PPC_B, {d})}));
    }
  }
}

TEST_F(Compiler, HeaderPoolAndEntryStub) {
  XvmAssembler as;
  as.enter(8);
  as.constantFloat(1.5f);
  as.constantFloat(1.5f);
  as.op(OP_ADDF);
  as.constantFloat(2.0f);
  as.op(OP_MULF);
  as.op(OP_CVFI);
  as.leave(8);
  const PPC_Output out = CompileWords(as, 0x1FFFF);
  // Two equal float constants share one pool word.
  const ppcCodeHeader_t h = out.header();
  EXPECT_EQ(h.entryOffset, (7 + 2) * 4u);
  EXPECT_EQ(h.codeBytes, 4 * (out.words.size() - 9));
  EXPECT_EQ(h.dataMask, 0x1FFFFu);
  EXPECT_EQ(h.intToFloatBias, 0x59800004u);
  EXPECT_EQ(out.words[7], 0x3FC00000u);
  EXPECT_EQ(out.words[8], 0x40000000u);
  const std::vector<uint32_t> stub(out.words.begin() + 9, out.words.begin() + 9 + 17);
  const std::vector<uint32_t> expected = {
      Word(PPC_MFLR, {0}),       Word(PPC_STWU, {1, -32, 1}), Word(PPC_STW, {14, 16, 1}), Word(PPC_STW, {16, 20, 1}),
      Word(PPC_STW, {15, 24, 1}), Word(PPC_STW, {0, 36, 1}),  Word(PPC_MR, {14, 3}),      Word(PPC_MR, {16, 4}),
      Word(PPC_MR, {15, 5}),     Word(PPC_BCL, {20, 0, 32}),  Word(PPC_LWZ, {14, 16, 1}), Word(PPC_LWZ, {16, 20, 1}),
      Word(PPC_LWZ, {15, 24, 1}), Word(PPC_LWZ, {0, 36, 1}),  Word(PPC_MTLR, {0}),        Word(PPC_ADDI, {1, 1, 32}),
      Word(PPC_BLR, {})};
  EXPECT_EQ(stub, expected);
  EXPECT_EQ(out.instructionOffsets[0], 9u + 17u);
}

// 8 preserved and 8 volatile registers hold the integer stack; only the preserved ones
// survive a call.
TEST_F(Compiler, IntegerRegistersRunOut) {
  const struct {
    int live;
    bool call;
    bool fits;
  } cases[] = {{16, false, true}, {17, false, false}, {8, true, true}, {9, true, false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(::testing::Message() << c.live << (c.call ? " across a call" : ""));
    XvmAssembler as;
    as.enter(8);
    for (int i = 0; i < c.live; i++) {
      as.local(i);
      as.op(OP_LOAD4);
    }
    if (c.call) as.syscall(1);
    for (int i = c.call ? 0 : 1; i < c.live; i++) as.op(OP_ADD);
    as.leave(8);
    EXPECT_EQ(DropMessage([&] { CodeOf(as, 0); }), c.fits ? "" : "vm_powerpc compiler error: Need more GPRs");
  }
}

// Every binary operation with operands from memory (no folding), compiled and interpreted.
TEST_F(Compiler, OperationsMatchTheInterpreter) {
  const int ops[] = {OP_ADD, OP_SUB, OP_DIVI, OP_DIVU, OP_MODI, OP_MODU, OP_MULI, OP_MULU, OP_BAND, OP_BOR,
                     OP_BXOR, OP_LSH, OP_RSHI, OP_RSHU, OP_ADDF, OP_SUBF, OP_DIVF, OP_MULF};
  const int32_t values[] = {0, 1, -1, 7, -7, 2, 31, 32, 33, 63, INT32_MIN, INT32_MAX, 0x3F800000, 0x7FC00000};
  for (int op : ops) {
    XvmAssembler as;
    // f(a, b) = a op b, with a and b read from the entry call's arguments.
    as.enter(8);
    as.local(8 + 12);
    as.op(OP_LOAD4);
    as.local(8 + 16);
    as.op(OP_LOAD4);
    as.op(op);
    as.leave(8);
    const std::string file = fixtures::XvmFile(fixtures::XvmFromAssembler(as));
    VmTestStartEngine();  // a fresh hunk for each operation's modules
    for (int32_t a : values) {
      for (int32_t b : values) {
        const fixtures::ModuleRun i = fixtures::RunModuleOnce(file, VMMODE_INTERPRETED, {}, 0, a, b);
        const fixtures::ModuleRun c = fixtures::RunModuleOnce(file, VMMODE_COMPILED, {}, 0, a, b);
        ASSERT_EQ(c.error, i.error) << "op " << op << " " << a << " " << b;
        ASSERT_EQ(c.result, i.result) << "op " << op << " " << a << " " << b;
      }
    }
  }
}

// Shifts by a constant count (an immediate form) take the count's low 6 bits as the
// interpreter does: each count's result mixed into one value per operand.
TEST_F(Compiler, ShiftsByConstantsMatchTheInterpreter) {
  const int32_t counts[] = {-1, 0, 1, 5, 31, 32, 33, 63, 64, 100, -33};
  const int32_t values[] = {0, 1, -1, 0x12345678, INT32_MIN, INT32_MAX};
  for (int op : {OP_LSH, OP_RSHI, OP_RSHU}) {
    XvmAssembler as;
    as.enter(8);
    as.constant(0);
    for (int32_t count : counts) {
      as.constant(3);
      as.op(OP_MULI);
      as.local(8 + 12);
      as.op(OP_LOAD4);
      as.constant(count);
      as.op(op);
      as.op(OP_BXOR);
    }
    as.leave(8);
    const std::string file = fixtures::XvmFile(fixtures::XvmFromAssembler(as));
    for (int32_t a : values) {
      const fixtures::ModuleRun i = fixtures::RunModuleOnce(file, VMMODE_INTERPRETED, {}, 0, a);
      const fixtures::ModuleRun c = fixtures::RunModuleOnce(file, VMMODE_COMPILED, {}, 0, a);
      EXPECT_EQ(c.error, i.error) << "op " << op << " " << a;
      EXPECT_EQ(c.result, i.result) << "op " << op << " " << a;
    }
  }
}

TEST_F(Compiler, ConversionsAndComparisonsMatchTheInterpreter) {
  const float values[] = {0.0f, -0.0f, 1.5f, -1.5f, 2.5f, -2.5f, 3e9f, -3e9f, NAN, INFINITY, 16777217.0f};
  XvmAssembler as;
  // (int)(float)a + (int)b*2 + a<b + a>=b*4 ...
  as.enter(16);
  as.local(16 + 12);
  as.op(OP_LOAD4);
  as.op(OP_CVFI);
  as.local(16 + 12);
  as.op(OP_LOAD4);
  as.op(OP_CVIF);
  as.op(OP_CVFI);
  as.op(OP_BXOR);
  int bit = 1;
  for (int cmp = OP_EQF; cmp <= OP_GEF; cmp++, bit <<= 1) {
    const int skip = as.newLabel();
    as.local(4);
    as.constant(0);
    as.op(OP_STORE4);
    as.local(16 + 12);
    as.op(OP_LOAD4);
    as.local(16 + 16);
    as.op(OP_LOAD4);
    as.opLabel(cmp, skip);
    as.local(4);
    as.constant(bit);
    as.op(OP_STORE4);
    as.bind(skip);
    as.local(4);
    as.op(OP_LOAD4);
    as.op(OP_BXOR);
  }
  as.leave(16);
  const std::string file = fixtures::XvmFile(fixtures::XvmFromAssembler(as));
  for (float a : values) {
    for (float b : values) {
      int32_t wa, wb;
      memcpy(&wa, &a, 4);
      memcpy(&wb, &b, 4);
      const fixtures::ModuleRun i = fixtures::RunModuleOnce(file, VMMODE_INTERPRETED, {}, 0, wa, wb);
      const fixtures::ModuleRun c = fixtures::RunModuleOnce(file, VMMODE_COMPILED, {}, 0, wa, wb);
      ASSERT_EQ(c.error, i.error) << a << " " << b;
      ASSERT_EQ(c.result, i.result) << a << " " << b;
    }
  }
}

// Generated programs: the same result, data image and system-call trace both ways.
TEST_F(Compiler, GeneratedProgramsMatchTheInterpreter) {
  for (uint32_t seed = 1; seed <= 60; seed++) {
    SCOPED_TRACE(seed);
    const fixtures::GeneratedProgram program = fixtures::GenerateProgram(seed);
    const std::string file = fixtures::XvmFile(program.image);
    const size_t dataBytes = 4 * program.image.data.size() + program.image.lit.size() + static_cast<size_t>(program.image.bss);
    const fixtures::ModuleRun i = fixtures::RunModuleOnce(file, VMMODE_INTERPRETED, program.syscallArgCounts, 3, 11,
                                                          -5, 7, "xagame", false, dataBytes);
    const fixtures::ModuleRun c = fixtures::RunModuleOnce(file, VMMODE_COMPILED, program.syscallArgCounts, 3, 11, -5,
                                                          7, "xagame", false, dataBytes);
    EXPECT_EQ(c.error, i.error);
    EXPECT_EQ(c.result, i.result);
    EXPECT_EQ(c.imageHash, i.imageHash);
    EXPECT_TRUE(c.trace == i.trace);
  }
}

TEST_F(Compiler, ModulesReallyCompile) {
  vm_t *vm = Load(fixtures::GenerateProgram(3).image, "xagame", VMMODE_COMPILED);
  ASSERT_NE(vm, nullptr);
  EXPECT_EQ(vm->compiled, kCompiles);
}

struct HostileCase {
  const char *name;
  std::function<void(XvmAssembler &)> body;
  const char *message;
};

TEST_F(Compiler, HostileModulesEndInADropError) {
  const HostileCase cases[] = {
      {"endless recursion",
       [](XvmAssembler &as) {
         as.enter(1000);
         as.constant(0);
         as.op(OP_CALL);
         as.leave(1000);
       },
       "VM program stack overflow in OP_ENTER"},
      {"huge frame",
       [](XvmAssembler &as) {
         as.enter(0x40000);
         as.constant(0);
         as.leave(0x40000);
       },
       "VM program stack overflow in OP_ENTER"},
      {"negative frame",
       [](XvmAssembler &as) {
         as.enter(-16);
         as.constant(0);
         as.leave(-16);
       },
       "VM program stack overflow in OP_ENTER"},
      {"computed jump out of the function",
       [](XvmAssembler &as) {
         as.enter(8);
         as.local(8 + 12);
         as.op(OP_LOAD4);
         as.op(OP_JUMP);
         as.constant(0);
         as.leave(8);
       },
       "VM program counter out of range in OP_JUMP"},
      {"computed call into a function's middle",
       [](XvmAssembler &as) {
         as.enter(8);
         as.constant(2);
         as.local(0);
         as.op(OP_POP);
         as.op(OP_CALL);
         as.leave(8);
       },
       "VM program counter out of range in OP_CALL"},
      {"block copy out of the image",
       [](XvmAssembler &as) {
         as.enter(8);
         as.constant(0xFFF0);
         as.constant(0);
         as.op(OP_BLOCK_COPY, 0x20);
         as.constant(0);
         as.leave(8);
       },
       "OP_BLOCK_COPY out of range!"},
  };
  for (const HostileCase &c : cases) {
    SCOPED_TRACE(c.name);
    XvmAssembler as;
    c.body(as);
    const std::string file = fixtures::XvmFile(fixtures::XvmFromAssembler(as));
    const fixtures::ModuleRun run = fixtures::RunModuleOnce(file, VMMODE_COMPILED, {}, 0, 1000);
    // The interpreter lets calls and jumps go anywhere; compiled code refuses them.
    if (kCompiles) {
      EXPECT_EQ(run.error, c.message);
    } else {
      EXPECT_NE(run.error, "");
    }
  }
}

// Counts that do not fit the code are refused before any table is sized from them.
TEST_F(Compiler, InstructionCountsBeyondTheCodeAreRefused) {
  XvmAssembler as;
  as.enter(8);
  as.constant(1);
  as.leave(8);
  const std::string file = fixtures::XvmFile(fixtures::XvmFromAssembler(as));
  for (int32_t count : {as.instructionCount() + 16, 0x40000000, 0x7FFFFFFF, 0, -1}) {
    SCOPED_TRACE(count);
    vmHeader_t h = {};
    h.instructionCount = count;
    h.codeOffset = 32;
    h.codeLength = static_cast<int32_t>(as.code().size());
    vm_t vm = {};
    vm.dataMask = 0xFFFF;
    std::vector<int> pointers(4);
    vm.instructionPointers = pointers.data();
    PPC_Output out;
    EXPECT_EQ(DropMessage([&] { PPC_CompileToWords(&vm, &h, reinterpret_cast<const byte *>(file.data()), 0x1000, &out); }),
              "vm_powerpc compiler error: code runs past its length");
    // The call-table size is bounded the same way.
    EXPECT_EQ(DropMessage([&] { VM_Compile(&vm, &h, reinterpret_cast<const byte *>(file.data())); }),
              kCompiles ? "vm_powerpc compiler error: code runs past its length" : "");
    EXPECT_FALSE(vm.compiled);
  }
}

// Running past a function's last instruction into the next one's prologue ends the call with a
// drop error, as the interpreter's run does, instead of corrupting the native stack.
TEST_F(Compiler, CodeFallingIntoTheNextFunctionEndsInADropError) {
  XvmAssembler as;
  as.enter(16);
  as.constant(1);
  as.op(OP_POP);
  as.enter(16);
  as.constant(2);
  as.leave(16);
  const std::string file = fixtures::XvmFile(fixtures::XvmFromAssembler(as));
  const fixtures::ModuleRun i = fixtures::RunModuleOnce(file, VMMODE_INTERPRETED, {}, 0);
  const fixtures::ModuleRun c = fixtures::RunModuleOnce(file, VMMODE_COMPILED, {}, 0);
  EXPECT_NE(i.error, "");
  EXPECT_EQ(c.error, kCompiles ? "VM program counter ran past the end of a function" : i.error);
  // The engine goes on: the next module runs.
  EXPECT_EQ(fixtures::RunModuleOnce(fixtures::XvmFile(fixtures::XvmReturning(5)), VMMODE_COMPILED, {}, 0).result, 5);
}

// A constant does not fold into an instruction a branch or jump lands on: the landing path
// brings its own value (here 7, the value left below the branch's operands).
TEST_F(Compiler, NoConstantFoldsIntoAJumpTarget) {
  const struct {
    const char *name;
    bool computed;
  } cases[] = {{"conditional branch", false}, {"computed jump", true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    XvmAssembler as;
    const int leave = as.newLabel();
    as.enter(16);
    as.constant(7);
    as.local(16 + 12);  // the entry call's first argument
    as.op(OP_LOAD4);
    if (c.computed) {
      as.op(OP_JUMP);  // to the instruction the argument names
    } else {
      as.constant(0);
      as.opLabel(OP_EQ, leave);
    }
    as.op(OP_POP);
    as.constant(8);
    as.bind(leave);
    as.leave(16);
    const std::string file = fixtures::XvmFile(fixtures::XvmFromAssembler(as));
    const int32_t landing = as.labelValue(leave);
    const int32_t arg = c.computed ? landing : 0;
    const fixtures::ModuleRun i = fixtures::RunModuleOnce(file, VMMODE_INTERPRETED, {}, 0, arg);
    const fixtures::ModuleRun k = fixtures::RunModuleOnce(file, VMMODE_COMPILED, {}, 0, arg);
    EXPECT_EQ(i.error, "");
    EXPECT_EQ(i.result, 7);
    EXPECT_EQ(k.error, "");
    EXPECT_EQ(k.result, 7);
    if (!c.computed) {  // the path that does not branch still folds nothing wrong
      EXPECT_EQ(fixtures::RunModuleOnce(file, VMMODE_COMPILED, {}, 0, 1).result, 8);
    }
  }
}

// The code of instructions [from, to).
std::vector<uint32_t> CodeBetween(const PPC_Output &out, int from, int to) {
  return std::vector<uint32_t>(out.words.begin() + static_cast<long>(out.instructionOffsets[static_cast<size_t>(from)]),
                               out.words.begin() + static_cast<long>(out.instructionOffsets[static_cast<size_t>(to)]));
}

// The frame word at 8 is stored, then `between` runs, then the word is loaded again: from the
// register that holds it, or from memory when something may have changed it.
TEST_F(Compiler, StoredFrameWordsStayInRegisters) {
  // r12 keeps the word's masked address from its first access; calls may change it.
  const std::vector<uint32_t> reload = {Word(PPC_LWZX, {3, 12, 15})};
  const std::vector<uint32_t> remake = {Word(PPC_ADDI, {3, 16, 8}), Word(PPC_RLWINM, {3, 3, 0, 16, 31}),
                                        Word(PPC_LWZX, {3, 3, 15})};
  const struct {
    const char *name;
    std::function<void(XvmAssembler &)> between;
    std::vector<uint32_t> load;
  } cases[] = {
      {"nothing", [](XvmAssembler &) {}, {Word(PPC_MR, {3, 4})}},
      {"a store to another word (the value is saved before its register is reused)",
       [](XvmAssembler &as) {
         as.local(12);
         as.constant(1);
         as.op(OP_STORE4);
       },
       {Word(PPC_MR, {3, 10})}},
      {"a byte store next to it",
       [](XvmAssembler &as) {
         as.local(12);
         as.constant(1);
         as.op(OP_STORE1);
       },
       {Word(PPC_MR, {3, 10})}},
      {"a byte store into it",
       [](XvmAssembler &as) {
         as.local(11);
         as.constant(1);
         as.op(OP_STORE1);
       },
       reload},
      {"a store to an offset that wraps onto it",
       [](XvmAssembler &as) {
         as.local(8 + 0x10000);
         as.constant(1);
         as.op(OP_STORE4);
       },
       reload},
      {"a store through a pointer",
       [](XvmAssembler &as) {
         as.constant(0x200);
         as.constant(1);
         as.op(OP_STORE4);
       },
       reload},
      {"a system call",
       [](XvmAssembler &as) {
         as.syscall(1);
         as.op(OP_POP);
       },
       remake},
      {"a branch over a store to it (both paths leave it in r4)",
       [](XvmAssembler &as) {
         const int label = as.newLabel();
         as.local(12);
         as.op(OP_LOAD4);
         as.constant(0);
         as.opLabel(OP_EQ, label);
         as.local(8);
         as.constant(6);
         as.op(OP_STORE4);
         as.bind(label);
       },
       {Word(PPC_MR, {3, 4})}},
      {"a branch over a store through a pointer",
       [](XvmAssembler &as) {
         const int label = as.newLabel();
         as.local(12);
         as.op(OP_LOAD4);
         as.constant(0);
         as.opLabel(OP_EQ, label);
         as.constant(0x200);
         as.constant(1);
         as.op(OP_STORE4);
         as.bind(label);
       },
       reload},
      {"a loop that leaves it alone",
       [](XvmAssembler &as) {
         const int top = as.newLabel();
         as.bind(top);
         as.local(12);
         as.op(OP_LOAD4);
         as.constant(0);
         as.opLabel(OP_NE, top);
       },
       {Word(PPC_MR, {3, 4})}},
      {"a loop that stores through a pointer",
       [](XvmAssembler &as) {
         const int top = as.newLabel();
         as.bind(top);
         as.constant(0x200);
         as.constant(1);
         as.op(OP_STORE4);
         as.local(12);
         as.op(OP_LOAD4);
         as.constant(0);
         as.opLabel(OP_NE, top);
       },
       reload},
      {"a computed jump's possible target",
       [](XvmAssembler &as) {
         const int label = as.newLabel();
         as.local(12);
         as.op(OP_LOAD4);
         as.op(OP_JUMP);
         as.bind(label);
       },
       remake},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    XvmAssembler as;
    as.enter(16);
    as.local(8);
    as.constant(5);
    as.op(OP_STORE4);
    c.between(as);
    const int load = as.here();
    as.local(8);
    as.op(OP_LOAD4);
    as.leave(16);
    EXPECT_EQ(CodeBetween(CompileWords(as), load, load + 2), c.load);
  }
}

TEST_F(Compiler, RedundantConstantsAndStoresAreDropped) {
  XvmAssembler as;
  as.enter(16);
  as.local(8);
  as.constant(0x12345);
  as.op(OP_STORE4);
  as.local(12);
  const int constant = as.here();
  as.constant(0x12345);  // still in r4
  as.op(OP_STORE4);
  as.local(12);
  as.local(12);
  as.op(OP_LOAD4);
  const int store = as.here();
  as.op(OP_STORE4);  // the word stored back where it was read
  as.constant(0);
  as.leave(16);
  const PPC_Output out = CompileWords(as);
  EXPECT_EQ(CodeBetween(out, constant, constant + 1), std::vector<uint32_t>{});
  EXPECT_EQ(CodeBetween(out, store, store + 1), std::vector<uint32_t>{});
}

// A bound too wide for a compare's immediate is loaded once into a spare register and compared
// with there, the next time too.
TEST_F(Compiler, WideCompareConstantsStayInASpareRegister) {
  XvmAssembler as;
  const int skip = as.newLabel();
  as.enter(16);
  std::vector<int> compares;
  for (int k = 0; k < 2; k++) {
    as.local(8);
    as.op(OP_LOAD4);
    as.constant(0x12345);
    compares.push_back(as.here());
    as.opLabel(OP_LTI, skip);
  }
  as.bind(skip);
  as.constant(0);
  as.leave(16);
  const PPC_Output out = CompileWords(as);
  const std::vector<uint32_t> first = CodeBetween(out, compares[0], compares[0] + 1);
  const std::vector<uint32_t> second = CodeBetween(out, compares[1], compares[1] + 1);
  ASSERT_EQ(first.size(), 4u);  // and the branch
  const int r = static_cast<int>((first[0] >> 21) & 31);
  EXPECT_NE(r, 3);  // not the stack's register
  EXPECT_EQ(std::vector<uint32_t>(first.begin(), first.begin() + 3),
            (std::vector<uint32_t>{Word(PPC_LIS, {r, 1}), Word(PPC_ORI, {r, r, 0x2345}), Word(PPC_CMPW, {7, 3, r})}));
  ASSERT_EQ(second.size(), 2u);
  EXPECT_EQ(second[0], Word(PPC_CMPW, {7, 3, r}));
}

// Frame words changed behind the generator's back (through pointers, overlapping and wrapped
// offsets, a callee) read the same compiled and interpreted.
TEST_F(Compiler, FrameWordsChangedElsewhereMatchTheInterpreter) {
  XvmAssembler as;
  const int callee = as.newLabel();
  as.enter(32);
  auto store = [&](int32_t offset, int32_t value, int op) {
    as.local(offset);
    as.constant(value);
    as.op(op);
  };
  auto sum = [&](int32_t offset) {  // acc (word 24) += word at offset
    as.local(24);
    as.local(24);
    as.op(OP_LOAD4);
    as.local(offset);
    as.op(OP_LOAD4);
    as.op(OP_ADD);
    as.op(OP_STORE4);
  };
  store(24, 0, OP_STORE4);
  store(8, 5, OP_STORE4);
  sum(8);
  as.local(4);  // the address of word 8, computed
  as.constant(4);
  as.op(OP_ADD);
  as.constant(9);
  as.op(OP_STORE4);
  sum(8);
  store(9, 0x77, OP_STORE1);
  sum(8);
  store(8 + 0x10000, 3, OP_STORE4);
  sum(8);
  as.local(8);  // word 8 = address of word 12, which the callee writes
  as.local(12);
  as.op(OP_STORE4);
  store(12, 1, OP_STORE4);
  sum(12);
  as.local(8);
  as.op(OP_LOAD4);
  as.op(OP_ARG, 8);
  as.call(callee);
  as.op(OP_POP);
  sum(12);
  as.local(24);
  as.op(OP_LOAD4);
  as.leave(32);
  as.bind(callee);  // *arg = 1000
  as.enter(16);
  as.local(16 + 8);
  as.op(OP_LOAD4);
  as.constant(1000);
  as.op(OP_STORE4);
  as.constant(0);
  as.leave(16);
  const std::string file = fixtures::XvmFile(fixtures::XvmFromAssembler(as));
  const fixtures::ModuleRun i = fixtures::RunModuleOnce(file, VMMODE_INTERPRETED, {}, 0);
  const fixtures::ModuleRun c = fixtures::RunModuleOnce(file, VMMODE_COMPILED, {}, 0);
  EXPECT_EQ(i.error, "");
  int32_t patched = 9;  // word 8 after the byte store, in this host's order
  reinterpret_cast<uint8_t *>(&patched)[1] = 0x77;
  EXPECT_EQ(i.result, 5 + 9 + patched + 3 + 1 + 1000);
  EXPECT_EQ(c.error, i.error);
  EXPECT_EQ(c.result, i.result);
}

// Loops whose locals live in registers, in both shapes: every way out (the loop's own test, a
// break, a branch elsewhere, a return from inside), calls out of the loop body (a system call
// that reads the locals as its arguments, a callee that reads and writes them through its own
// frame), a store through a pointer to a local and a jump into the loop's middle. The result
// (read from the frame by a callee after the loop, and by the caller after the return) and the
// system calls match the interpreter.
TEST_F(Compiler, LoopLocalsMatchTheInterpreter) {
  constexpr int kFrame = 32, kI = 8, kAcc = 12, kP = 16, kKind = kFrame + 8;
  auto load = [](XvmAssembler &as, int local) {
    as.local(local);
    as.op(OP_LOAD4);
  };
  auto set = [](XvmAssembler &as, int local, int32_t v) {
    as.local(local);
    as.constant(v);
    as.op(OP_STORE4);
  };
  auto addTo = [&](XvmAssembler &as, int local, const std::function<void()> &value) {
    as.local(local);
    load(as, local);
    value();
    as.op(OP_ADD);
    as.op(OP_STORE4);
  };
  // if (kind == k) goto label
  auto when = [&](XvmAssembler &as, int32_t k, int label) {
    load(as, kKind);
    as.constant(k);
    as.opLabel(OP_EQ, label);
  };
  // acc = 0; i = 0; for (; i < 40; i++) { head(); acc += i; tail(); } return reader(), which
  // reads acc + 1000 * i from its caller's frame; `after` follows the function.
  struct Parts {
    std::function<void(XvmAssembler &)> before, head, tail, after;
  };
  int reader = -1;
  auto module = [&](bool topTest, const Parts &parts) {
    XvmAssembler as;
    const int top = as.newLabel(), test = as.newLabel(), done = as.newLabel(), loops = as.newLabel();
    reader = as.newLabel();
    // The entry function calls the loop's, then adds the words it left in its frame (the loop's
    // frame lies 32 bytes below the caller's): i * 1000000 + acc.
    as.enter(16);
    load(as, 16 + 8);
    as.arg(8);
    as.call(loops);
    load(as, kI - kFrame);
    as.constant(1000000);
    as.op(OP_MULI);
    as.op(OP_ADD);
    load(as, kAcc - kFrame);
    as.op(OP_ADD);
    as.leave(16);
    as.bind(loops);
    as.enter(kFrame);
    set(as, kAcc, 0);
    set(as, kI, 0);
    if (parts.before) parts.before(as);
    if (!topTest) {
      as.opLabel(OP_CONST, test);
      as.op(OP_JUMP);
    }
    as.bind(top);
    if (topTest) {
      load(as, kI);
      as.constant(40);
      as.opLabel(OP_GEI, done);
    }
    if (parts.head) parts.head(as);
    addTo(as, kAcc, [&] { load(as, kI); });
    if (parts.tail) parts.tail(as);
    addTo(as, kI, [&] { as.constant(1); });
    if (topTest) {
      as.opLabel(OP_CONST, top);
      as.op(OP_JUMP);
    } else {
      as.bind(test);
      load(as, kI);
      as.constant(40);
      as.opLabel(OP_LTI, top);
    }
    as.bind(done);
    as.call(reader);
    as.leave(kFrame);
    if (parts.after) parts.after(as);
    as.bind(reader);
    as.enter(16);
    load(as, 16 + kAcc);
    load(as, 16 + kI);
    as.constant(1000);
    as.op(OP_MULI);
    as.op(OP_ADD);
    as.leave(16);
    return as;
  };
  int far = -1, mid = -1, callee = -1;
  const struct {
    const char *name;
    Parts parts;
    std::vector<int32_t> kinds;  // the entry call's first argument
  } cases[] = {
      {"exits: a break, a return, a branch past the loop's exit, the loop's own test",
       {nullptr,
        [&](XvmAssembler &as) {
          far = as.newLabel();
          const int no = as.newLabel(), no2 = as.newLabel(), no3 = as.newLabel();
          load(as, kI);
          as.constant(7);
          as.opLabel(OP_NE, no);
          when(as, 1, far);  // kind 1 leaves at i == 7 by a conditional branch
          load(as, kKind);
          as.constant(2);
          as.opLabel(OP_NE, no);
          as.opLabel(OP_CONST, far);  // kind 2 by a jump
          as.op(OP_JUMP);
          as.bind(no);
          load(as, kI);
          as.constant(9);
          as.opLabel(OP_NE, no2);
          load(as, kKind);
          as.constant(3);
          as.opLabel(OP_NE, no2);
          load(as, kAcc);  // kind 3 returns at i == 9
          as.leave(kFrame);
          as.bind(no2);
          load(as, kAcc);
          as.constant(300);
          as.opLabel(OP_LEI, no3);
          when(as, 4, far);  // kind 4 leaves once acc > 300
          as.bind(no3);
        },
        nullptr,
        [&](XvmAssembler &as) {
          as.bind(far);  // the caller's frame read less 100000
          as.call(reader);
          as.constant(100000);
          as.op(OP_SUB);
          as.leave(kFrame);
        }},
       {0, 1, 2, 3, 4}},
      {"a system call reading the locals as its arguments",
       {nullptr, nullptr,
        [&](XvmAssembler &as) {
          as.syscall(1);
          as.op(OP_POP);
        },
        nullptr},
       {0}},
      {"a callee reading and writing the locals through its own frame",
       {nullptr, nullptr,
        [&](XvmAssembler &as) {
          callee = as.newLabel();
          as.call(callee);
          as.op(OP_POP);
        },
        [&](XvmAssembler &as) {
          as.bind(callee);  // the caller's acc += 2 * the caller's i
          as.enter(16);
          as.local(16 + kAcc);
          load(as, 16 + kAcc);
          load(as, 16 + kI);
          as.constant(1);
          as.op(OP_LSH);
          as.op(OP_ADD);
          as.op(OP_STORE4);
          as.constant(0);
          as.leave(16);
        }},
       {0}},
      {"a store through a pointer to acc",
       {[&](XvmAssembler &as) {
          as.local(kP);
          as.local(kAcc);
          as.op(OP_STORE4);
        },
        nullptr,
        [&](XvmAssembler &as) {  // *p += 5
          load(as, kP);
          load(as, kP);
          as.op(OP_LOAD4);
          as.constant(5);
          as.op(OP_ADD);
          as.op(OP_STORE4);
        },
        nullptr},
       {0}},
      {"a store through a pointer made from another local's address",
       {nullptr, nullptr,
        [&](XvmAssembler &as) {  // *(&word 4 + 8) = acc * 2
          as.local(4);
          as.constant(kAcc - 4);
          as.op(OP_ADD);
          load(as, kAcc);
          as.constant(2);
          as.op(OP_MULI);
          as.op(OP_STORE4);
        },
        nullptr},
       {0}},
      {"a jump into the loop's middle",
       {[&](XvmAssembler &as) {
          mid = as.newLabel();
          set(as, kI, 3);
          when(as, 1, mid);  // kind 1 starts in the middle of the body
          set(as, kI, 0);
        },
        nullptr,
        [&](XvmAssembler &as) {
          as.bind(mid);
          addTo(as, kAcc, [&] { as.constant(100); });
        },
        nullptr},
       {0, 1}},
  };
  for (const auto &c : cases) {
    for (bool topTest : {false, true}) {
      const XvmAssembler built = module(topTest, c.parts);
      const std::string file = fixtures::XvmFile(fixtures::XvmFromAssembler(built));
      for (int32_t kind : c.kinds) {
        SCOPED_TRACE(testing::Message() << c.name << (topTest ? ", test at the top" : ", test at the bottom")
                                        << ", kind " << kind);
        const fixtures::ModuleRun i = fixtures::RunModuleOnce(file, VMMODE_INTERPRETED, {{1, 3}}, kind);
        const fixtures::ModuleRun r = fixtures::RunModuleOnce(file, VMMODE_COMPILED, {{1, 3}}, kind);
        EXPECT_EQ(i.error, "");
        EXPECT_EQ(r.error, i.error);
        EXPECT_EQ(r.result, i.result);
        EXPECT_TRUE(r.trace == i.trace);
      }
    }
  }
}

// A loop's locals and its wide bound stay in registers: no frame word is loaded or stored
// between the loop's first instruction and its branch back, in either shape.
TEST_F(Compiler, LoopLocalsStayInRegisters) {
  auto isFrameAccess = [](uint32_t w) {
    const uint32_t xo = (w >> 1) & 0x3FF;
    return (w >> 26) == 31 && (xo == 23 || xo == 151);  // lwzx, stwx
  };
  for (bool topTest : {false, true}) {
    SCOPED_TRACE(topTest ? "test at the top" : "test at the bottom");
    XvmAssembler as;
    const int top = as.newLabel(), test = as.newLabel();
    as.enter(16);
    as.local(8);
    as.constant(0);
    as.op(OP_STORE4);
    if (!topTest) {
      as.opLabel(OP_CONST, test);
      as.op(OP_JUMP);
    }
    as.bind(top);
    const int first = as.here();
    auto check = [&](int op) {
      as.local(8);
      as.op(OP_LOAD4);
      as.constant(100000);
      as.opLabel(op, topTest ? test : top);
    };
    if (topTest) check(OP_GEI);
    as.local(12);  // word 12 += word 8 * word 8
    as.local(12);
    as.op(OP_LOAD4);
    as.local(8);
    as.op(OP_LOAD4);
    as.local(8);
    as.op(OP_LOAD4);
    as.op(OP_MULI);
    as.op(OP_ADD);
    as.op(OP_STORE4);
    as.local(8);
    as.local(8);
    as.op(OP_LOAD4);
    as.constant(1);
    as.op(OP_ADD);
    as.op(OP_STORE4);
    if (topTest) {
      as.opLabel(OP_CONST, top);
      as.op(OP_JUMP);
    } else {
      as.bind(test);
      check(OP_LTI);
    }
    const int end = as.here();
    if (topTest) as.bind(test);
    as.local(12);
    as.op(OP_LOAD4);
    as.leave(16);
    // The loop's words end with the branch back (what follows are the exit's stores).
    std::vector<uint32_t> loop = CodeBetween(CompileWords(as), first, end);
    auto back = [](uint32_t w) {
      if ((w >> 26) == 16) return (w & 0x8000) != 0;
      return (w >> 26) == 18 && (w & 0x02000000) != 0;
    };
    const auto branch = std::find_if(loop.begin(), loop.end(), back);
    ASSERT_NE(branch, loop.end());
    loop.erase(branch + 1, loop.end());
    EXPECT_EQ(std::count_if(loop.begin(), loop.end(), isFrameAccess), 0);
    EXPECT_LE(loop.size(), topTest ? 7u : 5u);  // the body, and the test once or twice
  }
}

// A drop error raised inside a system call leaves the compiled code and the engine goes on.
TEST_F(Compiler, ErrorInASystemCallLeavesTheEngineRunning) {
  XvmAssembler as;
  as.enter(16);
  as.local(16 + 8);
  as.op(OP_LOAD4);
  as.arg(8);
  as.syscall(4);
  as.leave(16);
  vm_t *vm = Load(fixtures::XvmFromAssembler(as), "xagame", VMMODE_COMPILED);
  ASSERT_NE(vm, nullptr);
  recorder.setHandler(4, [](intptr_t *args) -> intptr_t {
    if (args[1] == 1) Com_Error(ERRLEVEL_DROP, "raised in a system call");
    return args[1] * 10;
  });
  EXPECT_EQ(DropMessage([&] { VM_Call(vm, 1); }), "raised in a system call");
  vm->callLevel = 0;
  vm->programStack = vm->dataMask + 1;
  EXPECT_EQ(VM_Call(vm, 2), 20);
  EXPECT_EQ(VM_Call(vm, 3), 30);
}

}  // namespace
