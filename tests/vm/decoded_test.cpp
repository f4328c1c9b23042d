// The pre-decoded interpreter against a plain switch interpreter over the same word image:
// generated programs, the same with bytes changed, random code and random runs of the
// instruction sequences the decoder fuses. Both must end alike (result or drop error, step
// budget included) and leave the same data image and system calls.
#include <cstdlib>
#include <functional>

#include "tests/fixtures/vm_programs.h"
#include "tests/fixtures/vm_reference.h"
#include "tests/vm/vm_test.h"

using fixtures::XvmAssembler;

namespace {

struct Ending {
  std::string error;
  int32_t result = 0;
  uint64_t imageHash = 0;
  std::vector<fixtures::SyscallRecord> trace;
};

class Decoded : public VmTest {
 protected:
  void SetUp() override {
    VmTest::SetUp();
    vm_stepBudget = 3000;
    for (int n = 0; n < 64; n++) recorder.setArgCount(n, 3);
  }
  void TearDown() override {
    vm_stepBudget = 0;
    VmTest::TearDown();
  }

  Ending Run(vm_t *vm, bool reference) {
    recorder.clear();
    Ending e;
    const int32_t args[VM_ENTRY_ARGS + 1] = {1, 2, -3, 0x100, 0x7FFF0000, 6, 7, 8, 9, 10, 11, 12, 13};
    currentVM = vm;
    try {
      e.result = reference ? fixtures::ReferenceCall(vm, args) : VM_CallInterpreted(vm, args);
    } catch (const ComErrorUnwind &) {
      e.error = com_errorMessage;
    }
    currentVM = nullptr;
    e.imageHash = fixtures::HashBytes(vm->dataBase, static_cast<size_t>(vm->dataMask) + 1);
    e.trace = recorder.trace();
    return e;
  }

  // Loads the image twice and runs it in both interpreters; true when it loaded.
  bool Compare(const fixtures::XvmImage &image, const std::string &what) {
    const std::string file = fixtures::XvmFile(image);
    files.add("vm/plain.xvm", file);
    files.add("vm/decoded.xvm", file);
    vm_t *plain = nullptr, *decoded = nullptr;
    try {
      plain = VM_Create("plain", fixtures::SyscallRecorder::Handler, VMMODE_INTERPRETED);
      decoded = VM_Create("decoded", fixtures::SyscallRecorder::Handler, VMMODE_INTERPRETED);
    } catch (const ComErrorUnwind &) {
    }
    bool loaded = plain && decoded;
    if (loaded) {
      const Ending a = Run(plain, true);
      const Ending b = Run(decoded, false);
      EXPECT_EQ(a.error, b.error) << what;
      EXPECT_EQ(a.result, b.result) << what;
      EXPECT_EQ(a.imageHash, b.imageHash) << what;
      EXPECT_TRUE(a.trace == b.trace) << what;
      if (a.error.empty()) ended_++;
    }
    VM_Forced_Unload_Start();
    VM_Clear();
    VM_Forced_Unload_Done();
    Hunk_Clear();
    return loaded;
  }

  int ended_ = 0;
};

// for (counter = first; counter < limit; counter++) body, the test at the bottom (entered by a
// jump to it) or at the top (a `CONST; JUMP` back edge); stepped by a local that holds 1 when
// stepLocal is one.
void CountedLoop(XvmAssembler &as, int counter, int32_t first, int32_t limit, const std::function<void()> &body,
                 bool topTest = false, int stepLocal = -1) {
  const int top = as.newLabel(), test = as.newLabel();
  as.local(counter);
  as.constant(first);
  as.op(OP_STORE4);
  if (topTest) {
    as.bind(top);
    as.local(counter);
    as.op(OP_LOAD4);
    as.constant(limit);
    as.opLabel(OP_GEI, test);
  } else {
    as.opLabel(OP_CONST, test);
    as.op(OP_JUMP);
    as.bind(top);
  }
  body();
  as.local(counter);
  as.local(counter);
  as.op(OP_LOAD4);
  if (stepLocal >= 0) {
    as.local(stepLocal);
    as.op(OP_LOAD4);
  } else {
    as.constant(1);
  }
  as.op(OP_ADD);
  as.op(OP_STORE4);
  if (topTest) {
    as.opLabel(OP_CONST, top);
    as.op(OP_JUMP);
    as.bind(test);
    return;
  }
  as.bind(test);
  as.local(counter);
  as.op(OP_LOAD4);
  as.constant(limit);
  as.opLabel(OP_LTI, top);
}

TEST_F(Decoded, GeneratedProgramsAndDamagedOnes) {
  for (uint32_t seed = 1; seed <= 60; seed++) {
    fixtures::GeneratedProgram program = fixtures::GenerateProgram(seed);
    EXPECT_TRUE(Compare(program.image, "generated " + std::to_string(seed)));
    srand(seed);
    for (int flips = 1 + rand() % 6; flips > 0; flips--) {
      program.image.code[static_cast<size_t>(rand()) % program.image.code.size()] = static_cast<uint8_t>(rand());
    }
    Compare(program.image, "damaged " + std::to_string(seed));
  }
  EXPECT_GT(ended_, 60);
}

TEST_F(Decoded, RandomCode) {
  for (int seed = 1; seed <= 200; seed++) {
    srand(static_cast<unsigned>(seed));
    fixtures::XvmImage image;
    image.code.resize(16 + static_cast<size_t>(rand() % 300));
    for (uint8_t &b : image.code) b = static_cast<uint8_t>(rand() % 64);
    image.instructionCount = 1 + rand() % static_cast<int>(image.code.size());
    image.data = {0x100, -1, 7};
    Compare(image, "random " + std::to_string(seed));
  }
}

// Straight runs of the sequences the decoder fuses, with random operands, branches to random
// instructions and computed jumps and calls, so every fused form meets odd stack depths, operand
// words run as code and values that wrap.
TEST_F(Decoded, RandomFusedSequences) {
  for (uint32_t seed = 1; seed <= 300; seed++) {
    srand(seed);
    auto pick = [](std::initializer_list<int32_t> values) {
      return *(values.begin() + rand() % static_cast<int>(values.size()));
    };
    XvmAssembler as;
    std::vector<int> labels;
    for (int i = 0; i < 8; i++) labels.push_back(as.newLabel());
    size_t bound = 0;
    as.enter(64);
    for (int piece = 0; piece < 40; piece++) {
      if (bound < labels.size() && rand() % 5 == 0) {
        as.bind(labels[bound++]);
        if (rand() % 2) as.enter(pick({0, 8, 60, 4000, -4}));  // a callee's frame
        if (rand() % 3 == 0) {  // a branch target that reads what the slots above the top hold
          const int reads = 1 + rand() % 3;
          if (rand() % 2) {  // one slot written again first
            as.constant(0x55);
            as.op(OP_POP);
          }
          for (int k = 0; k < reads; k++) as.op(OP_PUSH);
          for (int k = 0; k < reads; k++) as.op(OP_ARG, 8 + 4 * k);
        }
      }
      // 120 is the last word inside the image in the entry's own frame, 121 and 126 straddle its
      // end, 200 wraps round to its start.
      const int32_t local = pick({8, 12, 16, 20, 24, 64 + 8, 120, 121, 126, 200, -4, 0x7FFFFFF0});
      const int32_t value = pick({0, 1, 2, 3, -1, 31, 32, 33, 0x7FFFFFFF, INT32_MIN, 0x3F800000, 0x100});
      const int binary = pick({OP_ADD, OP_SUB, OP_DIVI, OP_DIVU, OP_MODI, OP_MODU, OP_MULI, OP_MULU, OP_BAND,
                               OP_BOR, OP_BXOR, OP_LSH, OP_RSHI, OP_RSHU, OP_ADDF, OP_SUBF, OP_DIVF, OP_MULF});
      const int branch = OP_EQ + rand() % (OP_GEF - OP_EQ + 1);
      const int label = labels[static_cast<size_t>(rand()) % labels.size()];
      // Globals: addresses past the image's end, unaligned ones, and pointers read from the data
      // (0x100, -1, 7 and a float's bits) with offsets that carry them past the end.
      const int32_t global = pick({0, 4, 8, 12, 0x1003, -16, 0x12345, 0x7FFFFFFD});
      const int32_t offset = pick({0, 4, 13, -8, 0x7FFFFFFF});
      switch (rand() % 32) {
        case 0: as.local(local); as.op(OP_LOAD4); break;
        case 1: as.constant(value); break;
        case 2: as.constant(value); as.op(binary); break;
        case 3: as.local(local); as.op(OP_LOAD4); as.op(binary); break;
        case 4:
          as.local(local); as.local(pick({local, 8, 12})); as.op(OP_LOAD4);
          if (rand() % 2) { as.constant(value); } else { as.local(pick({8, 16})); as.op(OP_LOAD4); }
          as.op(binary); as.op(OP_STORE4);
          break;
        case 5: as.local(local); as.constant(value); as.op(OP_STORE4); break;
        case 6: as.constant(value); as.opLabel(branch, label); break;
        case 7: as.local(local); as.op(OP_LOAD4); as.constant(value); as.opLabel(branch, label); break;
        case 8:
          as.local(local); as.op(OP_LOAD4); as.local(pick({8, 12})); as.op(OP_LOAD4); as.opLabel(branch, label);
          break;
        case 9: as.constant(value); as.op(OP_ARG, pick({8, 12, 255})); break;
        case 10: as.local(local); as.op(OP_LOAD4); as.op(OP_ARG, 8); break;
        case 11: as.op(pick({OP_PUSH, OP_POP, OP_ADD, OP_NEGF, OP_CVFI, OP_LOAD1, OP_STORE4})); break;
        case 12: as.constant(pick({0x40, 0x1003, -16, 0x12345})); as.op(pick({OP_LOAD1, OP_LOAD4})); break;
        case 13: as.opLabel(OP_CONST, label); as.op(pick({OP_JUMP, OP_CALL})); break;
        case 14: as.constant(pick({-1, -5, -64, 1000})); as.op(pick({OP_CALL, OP_JUMP})); break;
        case 15: as.local(local); as.op(OP_LOAD4); as.constant(value); as.op(binary); as.op(OP_ARG, 12); break;
        case 16: as.constant(value); as.op(pick({OP_STORE1, OP_STORE4})); break;
        case 17:
          as.op(binary);
          if (rand() % 2) as.op(OP_ADD);
          as.op(OP_STORE4);
          break;
        case 18: as.constant(value); as.local(local); as.op(OP_LOAD4); as.op(binary); break;
        case 19: as.local(local); as.local(pick({local, 12})); as.op(OP_LOAD4); break;
        case 20:
        case 21: {  // a loop's step and test
          const int counter = pick({8, 16, local});
          as.local(counter); as.local(counter); as.op(OP_LOAD4);
          if (rand() % 2) { as.constant(value); } else { as.local(pick({12, counter})); as.op(OP_LOAD4); }
          as.op(OP_ADD); as.op(OP_STORE4);
          as.local(rand() % 4 ? counter : 20); as.op(OP_LOAD4); as.constant(pick({value, 10, 1000}));
          as.opLabel(branch, label);
          break;
        }
        case 22: as.local(local); as.op(OP_LOAD4); as.leave(pick({64, 0, 60})); break;
        case 23: as.op(binary); as.leave(pick({64, 4})); break;
        case 24: as.constant(value); as.local(local); as.op(OP_LOAD4); as.op(OP_ADD); as.op(pick({OP_LOAD1, OP_LOAD4})); break;
        case 25:
          as.constant(value); as.local(local); as.op(OP_LOAD4); as.op(OP_ADD);
          as.constant(pick({value, 1})); as.op(pick({OP_STORE1, OP_STORE4}));
          break;
        case 26:  // an element tested
          as.constant(pick({value, 0})); as.local(local); as.op(OP_LOAD4); as.op(OP_ADD);
          as.op(pick({OP_LOAD1, OP_LOAD4})); as.constant(pick({value, 0})); as.opLabel(branch, label);
          break;
        case 27: as.constant(global); as.constant(pick({0, 8, 0x1005, -4})); as.op(OP_LOAD4); as.op(OP_STORE4); break;
        case 28:
          as.constant(global); as.op(OP_LOAD4); as.constant(offset); as.op(OP_ADD);
          if (rand() % 2) as.op(OP_LOAD4);
          break;
        case 29:
          as.constant(global); as.op(OP_LOAD4); as.constant(offset); as.op(OP_ADD);
          as.constant(pick({0, 12, 0x1003})); as.op(OP_LOAD4); as.op(OP_STORE4);
          break;
        case 30: {  // a loop tested at the top, stepped by a constant or a local, its body reading the slots
          const int counter = pick({8, 16, local}), top = as.newLabel(), out = as.newLabel();
          as.local(counter); as.constant(pick({0, value})); as.op(OP_STORE4);
          as.bind(top);
          as.local(counter); as.op(OP_LOAD4); as.constant(pick({value, 10, 40})); as.opLabel(branch, out);
          if (rand() % 2) {
            for (int k = 0; k < 3; k++) as.op(OP_PUSH);
            for (int k = 0; k < 3; k++) as.op(OP_ARG, 8 + 4 * k);
          }
          as.local(counter); as.local(counter); as.op(OP_LOAD4);
          if (rand() % 2) { as.constant(pick({1, 3, value})); } else { as.local(pick({12, 20, local})); as.op(OP_LOAD4); }
          as.op(OP_ADD); as.op(OP_STORE4);
          as.opLabel(OP_CONST, top); as.op(OP_JUMP);
          as.bind(out);
          break;
        }
        default: as.opLabel(branch, label); break;
      }
      if (rand() % 4 == 0) {  // what the pieces left in the slots above the top, into the frame
        for (int k = 0; k < 3; k++) as.op(OP_PUSH);
        for (int k = 0; k < 3; k++) as.op(OP_ARG, 8 + 4 * k);
      }
    }
    while (bound < labels.size()) as.bind(labels[bound++]);
    as.constant(7);
    as.leave(64);
    fixtures::XvmImage image = fixtures::XvmFromAssembler(as);
    image.data = {0x100, -1, 7, 0x3F800000};
    EXPECT_TRUE(Compare(image, "sequence " + std::to_string(seed)));
  }
  EXPECT_GT(ended_, 3);
}

// Each fused shape with one local near the end of the image: the entry function's frame of 64
// bytes ends at the image's last byte, so from offset 124 on an access wraps round to the image's
// start (and at 121 to 123 it reaches into the 4 bytes behind the image), in the entry itself
// and in a callee whose frame lies 8 bytes lower. Each local of a shape takes the offset in
// turn, the others an ordinary one; once more with what the shape left in the slots above the
// top read back and stored in the frame, on both ways of its branches.
TEST_F(Decoded, FusedShapesWithLocalsAtTheImageEnd) {
  using Shape = std::function<void(XvmAssembler &, int32_t, int32_t, int32_t, int)>;
  auto branch = [](XvmAssembler &as, int op, int taken) { as.opLabel(op, taken); };
  const std::vector<std::pair<const char *, Shape>> shapes = {
      {"load", [](XvmAssembler &as, int32_t a, int32_t, int32_t, int) { as.local(a); as.op(OP_LOAD4); as.op(OP_NEGI); }},
      {"address and value",
       [](XvmAssembler &as, int32_t a, int32_t b, int32_t, int) {
         as.local(a); as.local(b); as.op(OP_LOAD4); as.op(OP_STORE4); as.local(a); as.op(OP_LOAD4); as.op(OP_NEGI);
       }},
      {"return", [](XvmAssembler &as, int32_t a, int32_t, int32_t, int) { as.local(a); as.op(OP_LOAD4); }},
      {"element load",
       [](XvmAssembler &as, int32_t a, int32_t, int32_t, int) {
         as.constant(1); as.local(a); as.op(OP_LOAD4); as.op(OP_ADD); as.op(OP_LOAD1);
       }},
      {"element store",
       [](XvmAssembler &as, int32_t a, int32_t, int32_t, int) {
         as.constant(2); as.local(a); as.op(OP_LOAD4); as.op(OP_ADD); as.constant(0x5A); as.op(OP_STORE4);
         as.constant(3);
       }},
      {"set", [](XvmAssembler &as, int32_t a, int32_t, int32_t, int) { as.local(a); as.constant(0x77); as.op(OP_STORE4); as.constant(4); }},
      {"argument",
       [](XvmAssembler &as, int32_t a, int32_t b, int32_t, int) {
         as.constant(0x66); as.arg(a & 255); as.local(b); as.op(OP_LOAD4); as.arg(a & 255);
         as.local(a); as.op(OP_LOAD4); as.constant(5); as.op(OP_ADD); as.arg(b & 255); as.constant(5);
       }},
      {"binary",
       [](XvmAssembler &as, int32_t a, int32_t b, int32_t, int) {
         as.constant(5); as.op(OP_NEGI); as.local(a); as.op(OP_LOAD4); as.op(OP_SUB);
         as.local(a); as.op(OP_LOAD4); as.local(b); as.op(OP_LOAD4); as.op(OP_BXOR); as.op(OP_ADD);
         as.constant(7); as.local(b); as.op(OP_LOAD4); as.op(OP_MULI); as.op(OP_ADD);
         as.local(b); as.op(OP_LOAD4); as.constant(3); as.op(OP_LSH); as.op(OP_ADD);
       }},
      {"accumulate",
       [](XvmAssembler &as, int32_t a, int32_t b, int32_t c, int) {
         as.local(a); as.local(a); as.op(OP_LOAD4); as.local(b); as.op(OP_LOAD4); as.local(c); as.op(OP_LOAD4);
         as.op(OP_MULI); as.local(b); as.op(OP_LOAD4); as.constant(3); as.op(OP_RSHI); as.op(OP_BXOR);
         as.op(OP_ADD); as.op(OP_STORE4);
         as.local(a); as.op(OP_LOAD4);
       }},
      {"accumulate, the slot of the old top read",
       [](XvmAssembler &as, int32_t a, int32_t b, int32_t c, int) {
         as.local(a); as.local(a); as.op(OP_LOAD4); as.local(b); as.op(OP_LOAD4); as.local(c); as.op(OP_LOAD4);
         as.op(OP_BXOR); as.op(OP_ADD); as.op(OP_STORE4);
         for (int k = 1; k <= 3; k++) as.constant(k);  // over the slots below it
         as.op(OP_PUSH);
         for (int k = 0; k < 4; k++) as.arg(16 + 4 * k);
         as.constant(11);
       }},
      {"update",
       [](XvmAssembler &as, int32_t a, int32_t b, int32_t c, int) {
         as.local(a); as.local(b); as.op(OP_LOAD4); as.constant(3); as.op(OP_ADD); as.op(OP_STORE4);
         as.local(b); as.local(c); as.op(OP_LOAD4); as.local(a); as.op(OP_LOAD4); as.op(OP_SUB); as.op(OP_STORE4);
         as.local(c); as.op(OP_LOAD4);
       }},
      {"branches",
       [&](XvmAssembler &as, int32_t a, int32_t b, int32_t, int taken) {
         as.local(a); as.op(OP_LOAD4); as.constant(0x11223344); branch(as, OP_EQ, taken);
         as.local(b); as.op(OP_LOAD4); as.local(a); as.op(OP_LOAD4); branch(as, OP_LTU, taken);
         as.constant(6);
       }},
      {"element test",
       [&](XvmAssembler &as, int32_t a, int32_t b, int32_t, int taken) {
         for (const int op : {OP_LOAD1, OP_LOAD4}) {
           as.constant(4); as.local(a); as.op(OP_LOAD4); as.op(OP_ADD); as.op(op); as.constant(0x55);
           branch(as, b == 12 ? OP_EQ : OP_NE, taken);  // taken unless b is 12
         }
         as.constant(10);
       }},
      {"loops tested at the top",
       [&](XvmAssembler &as, int32_t a, int32_t b, int32_t, int taken) {
         const int top = as.newLabel(), out = as.newLabel(), again = as.newLabel();
         as.local(b); as.constant(3); as.op(OP_STORE4);
         as.local(a); as.constant(0); as.op(OP_STORE4);
         as.bind(top);  // by local b below 10, the body reading what the test left
         as.local(a); as.op(OP_LOAD4); as.constant(10); as.opLabel(OP_GEI, out);
         for (int k = 0; k < 3; k++) as.op(OP_PUSH);
         for (int k = 0; k < 3; k++) as.arg(16 + 4 * k);
         as.local(a); as.local(a); as.op(OP_LOAD4); as.local(b); as.op(OP_LOAD4); as.op(OP_ADD); as.op(OP_STORE4);
         as.opLabel(OP_CONST, top); as.op(OP_JUMP);
         as.bind(out);  // the slots written again, unlike on the way into the body
         for (int k = 0; k < 3; k++) as.constant(k);
         for (int k = 0; k < 3; k++) as.op(OP_POP);
         as.bind(again);  // then by 1 below 14, leaving by the taken branch
         as.local(a); as.op(OP_LOAD4); as.constant(14); branch(as, OP_GEI, taken);
         as.local(a); as.local(a); as.op(OP_LOAD4); as.constant(1); as.op(OP_ADD); as.op(OP_STORE4);
         as.opLabel(OP_CONST, again); as.op(OP_JUMP);
       }},
      {"globals",
       [](XvmAssembler &as, int32_t a, int32_t, int32_t, int) {
         // a global pointing at local a, whose fields from 4 bytes on may straddle the image's end
         // or wrap round to its start; after each form, what it left above the top read back
         as.constant(0); as.local(a); as.op(OP_STORE4);
         as.constant(4); as.constant(0); as.op(OP_LOAD4); as.op(OP_STORE4);
         as.op(OP_PUSH); as.op(OP_PUSH); as.arg(20); as.arg(24);
         as.constant(0); as.op(OP_LOAD4); as.constant(0x10); as.op(OP_ADD); as.op(OP_LOAD4);
         as.op(OP_PUSH); as.arg(28); as.arg(32);
         as.constant(0); as.op(OP_LOAD4); as.constant(6); as.op(OP_ADD); as.constant(8); as.op(OP_LOAD4); as.op(OP_STORE4);
         as.op(OP_PUSH); as.op(OP_PUSH); as.arg(36); as.arg(40);
         as.constant(4); as.op(OP_LOAD4); as.constant(-2); as.op(OP_ADD);
         as.op(OP_PUSH); as.op(OP_ADD);
       }},
      {"loop step",
       [&](XvmAssembler &as, int32_t a, int32_t b, int32_t, int taken) {
         as.local(a); as.local(a); as.op(OP_LOAD4); as.constant(1); as.op(OP_ADD); as.op(OP_STORE4);
         as.local(a); as.op(OP_LOAD4); as.constant(0x11223345); branch(as, OP_EQ, taken);
         as.local(b); as.local(b); as.op(OP_LOAD4); as.local(a); as.op(OP_LOAD4); as.op(OP_ADD); as.op(OP_STORE4);
         as.local(b); as.op(OP_LOAD4); as.constant(7); branch(as, OP_GTU, taken);
         as.constant(8);
       }},
  };
  int compared = 0;
  auto readLeftovers = [](XvmAssembler &as) {
    for (int k = 0; k < 4; k++) as.op(OP_PUSH);
    for (int k = 0; k < 4; k++) as.arg(16 + 4 * k);
  };
  for (const auto &[name, shape] : shapes) {
    for (const bool callee : {false, true}) {
     for (const bool leftovers : {false, true}) {
      for (const int32_t end : {116, 120, 121, 123, 124, 127, 140}) {
        for (int at = 0; at < 3; at++) {
          const int32_t k = end + (callee ? 8 : 0), other = 8;
          XvmAssembler as;
          const int function = as.newLabel(), taken = as.newLabel();
          as.enter(64);
          if (callee) {
            as.call(function);
            as.leave(64);
            as.bind(function);
            as.enter(8);
          }
          shape(as, at == 0 ? k : other, at == 1 ? k : other + 4, at == 2 ? k : other + 8, taken);
          if (leftovers) readLeftovers(as);
          as.leave(callee ? 8 : 64);
          as.bind(taken);
          if (leftovers) readLeftovers(as);
          as.constant(9);
          as.leave(callee ? 8 : 64);
          fixtures::XvmImage image = fixtures::XvmFromAssembler(as);
          image.data = {0x11223344, 0x55667788, 0x0BADF00D, 7};
          const std::string what = std::string(name) + (callee ? " in a callee" : "") +
                                   (leftovers ? ", slots read" : "") + ", offset " + std::to_string(k) +
                                   " as local " + std::to_string(at);
          EXPECT_TRUE(Compare(image, what)) << what;
          compared++;
        }
      }
     }
    }
  }
  EXPECT_GT(ended_, compared / 2);  // the others end in the same drop error
}

// Statements adding to a local (x += e), which run as one entry on the frame's word where e only
// reads and the statement is entered at its start: e writing the local, e popping into the value
// pushed for it or changing it, and code elsewhere entering the statement past its start with
// another local's address and value below (by a branch, a constant jump and a computed jump).
TEST_F(Decoded, StatementsAddingToALocal) {
  constexpr int32_t x = 16, y = 20, i = 24, p = 28, count = 32;
  enum Entry { kNone, kBranch, kConstantJump, kComputedJump };
  struct Case {
    const char *name;
    std::function<void(XvmAssembler &)> expression;  // pushes two values over x's address and value
    Entry entry;
  };
  auto twoValues = [](XvmAssembler &as) {
    as.local(i); as.op(OP_LOAD4); as.constant(3); as.op(OP_MULI);
    as.local(i); as.op(OP_LOAD4); as.constant(1); as.op(OP_RSHI);
  };
  const Case cases[] = {
      {"only reads", twoValues, kNone},
      {"writes the local", [&](XvmAssembler &as) { as.local(x); as.constant(5); as.op(OP_STORE4); twoValues(as); }, kNone},
      {"pops into the value", [&](XvmAssembler &as) { as.constant(5); as.op(OP_BXOR); twoValues(as); }, kNone},
      {"changes the value", [&](XvmAssembler &as) { as.op(OP_NEGI); twoValues(as); }, kNone},
      {"entered by a branch", twoValues, kBranch},
      {"entered by a constant jump", twoValues, kConstantJump},
      {"entered by a computed jump", twoValues, kComputedJump},
  };
  for (const Case &c : cases) {
    XvmAssembler as;
    const int top = as.newLabel(), inside = as.newLabel(), out = as.newLabel();
    as.enter(64);
    as.local(x); as.constant(0x1000); as.op(OP_STORE4);
    as.local(y); as.constant(0x2000); as.op(OP_STORE4);
    as.local(i); as.constant(11); as.op(OP_STORE4);
    as.local(count); as.constant(0); as.op(OP_STORE4);
    as.local(p); as.opLabel(OP_CONST, inside); as.op(OP_STORE4);
    as.bind(top);
    as.local(x); as.local(x); as.op(OP_LOAD4);
    c.expression(as);
    as.bind(inside);
    as.op(OP_BXOR); as.op(OP_ADD); as.op(OP_STORE4);
    as.local(count); as.local(count); as.op(OP_LOAD4); as.constant(1); as.op(OP_ADD); as.op(OP_STORE4);
    as.local(count); as.op(OP_LOAD4); as.constant(c.entry == kNone ? 4 : 2); as.opLabel(OP_GEI, out);
    if (c.entry == kNone) {
      as.opLabel(OP_CONST, top); as.op(OP_JUMP);
    } else {  // y's address and value and two values, then into the statement on x
      as.local(y); as.local(y); as.op(OP_LOAD4); as.constant(0x30); as.constant(0x0F);
      if (c.entry == kBranch) {
        as.constant(1); as.constant(1); as.opLabel(OP_EQ, inside);
      } else if (c.entry == kConstantJump) {
        as.opLabel(OP_CONST, inside); as.op(OP_JUMP);
      } else {
        as.local(p); as.op(OP_LOAD4); as.op(OP_JUMP);
      }
    }
    as.bind(out);
    as.local(x); as.op(OP_LOAD4); as.local(y); as.op(OP_LOAD4); as.op(OP_BXOR);
    as.leave(64);
    EXPECT_TRUE(Compare(fixtures::XvmFromAssembler(as), c.name));
  }
  EXPECT_EQ(ended_, 7);
}

// What `x += e` leaves above the top (its address, the sum, e's last two values) read back by
// OP_PUSH after 0 to 4 pushes over them, and the slot below them read after the statement.
TEST_F(Decoded, StatementsAddingToALocalLeaveTheirSlots) {
  constexpr int32_t x = 16, y = 20, i = 24;
  for (int pushes = 0; pushes <= 4; pushes++) {
    XvmAssembler as;
    as.enter(64);
    as.local(x); as.constant(0x1000); as.op(OP_STORE4);
    as.local(i); as.constant(11); as.op(OP_STORE4);
    as.local(y);  // the slot below the statement's
    as.local(x); as.local(x); as.op(OP_LOAD4);
    as.local(i); as.op(OP_LOAD4); as.constant(3); as.op(OP_MULI);
    as.local(i); as.op(OP_LOAD4); as.constant(1); as.op(OP_RSHI);
    as.op(OP_BXOR); as.op(OP_ADD); as.op(OP_STORE4);
    for (int k = 0; k < pushes; k++) as.constant(0x100 << k);
    as.op(OP_PUSH);
    for (int k = 0; k < pushes; k++) as.op(OP_BXOR);
    as.op(OP_STORE4);  // at y's address
    as.local(x); as.op(OP_LOAD4); as.local(y); as.op(OP_LOAD4); as.op(OP_BXOR);
    as.leave(64);
    EXPECT_TRUE(Compare(fixtures::XvmFromAssembler(as), "pushes " + std::to_string(pushes)));
  }
  EXPECT_EQ(ended_, 5);
}

// A branch from one function into another's body past its ENTER runs that body in the first
// function's frame, and so does an entry that runs on past an operand word that reads as ENTER:
// the code both reach counts as one for the check of the frame.
TEST_F(Decoded, CodeReachedWithoutEnterKeepsItsAccessesMasked) {
  for (const int32_t offset : {120, 124, 128}) {
    XvmAssembler as;
    as.enter(64);
    as.local(64 + 8);
    as.op(OP_LOAD4);
    as.constant(OP_ENTER);  // one entry up to the ADD, with an ENTER word inside
    as.op(OP_ADD);
    as.local(offset);
    as.op(OP_LOAD4);
    as.op(OP_ADD);
    as.leave(64);
    fixtures::XvmImage image = fixtures::XvmFromAssembler(as);
    image.data = {0x11223344, 0x55667788};
    EXPECT_TRUE(Compare(image, "after an operand, offset " + std::to_string(offset)));
  }
  // Code past a second ENTER, reached by a branch or by a jump to a constant position.
  for (const bool jump : {false, true}) {
    for (const int32_t offset : {120, 124, 128}) {
      XvmAssembler as;
      const int body = as.newLabel();
      as.enter(64);
      if (jump) {
        as.opLabel(OP_CONST, body);
        as.op(OP_JUMP);
      } else {
        as.local(64 + 8);
        as.op(OP_LOAD4);
        as.constant(1);
        as.opLabel(OP_EQ, body);  // the call number is 1
        as.constant(2);
        as.leave(64);
      }
      as.enter(8);
      as.constant(3);
      as.op(OP_POP);
      as.bind(body);
      as.local(offset);
      as.op(OP_LOAD4);
      as.constant(0x1000);
      as.op(OP_ADD);
      as.leave(64);
      fixtures::XvmImage image = fixtures::XvmFromAssembler(as);
      image.data = {0x11223344, 0x55667788};
      EXPECT_TRUE(Compare(image, std::string(jump ? "after a constant jump" : "after a branch") + ", offset " +
                                     std::to_string(offset)));
    }
  }
  EXPECT_EQ(ended_, 9);
}

// Loops in a loop with an if inside: branch entries of one kind taken in turn (the two loops'
// tests, the if's test in some runs of the inner loop), each going on where its own target says.
TEST_F(Decoded, BranchesOfOneKindTakenInTurn) {
  const int i = 8, j = 12, acc = 16;
  for (const int32_t inner : {0, 1, 2, 3, 7}) {
    XvmAssembler as;
    as.enter(32);
    as.local(acc);
    as.constant(5);
    as.op(OP_STORE4);
    CountedLoop(as, i, 0, 6, [&] {
      CountedLoop(as, j, 0, inner, [&] {
        const int skip = as.newLabel();
        as.local(j);
        as.op(OP_LOAD4);
        as.constant(1);
        as.opLabel(OP_EQ, skip);
        as.local(acc);  // acc = acc * 3 + j, except when j == 1
        as.local(acc);
        as.op(OP_LOAD4);
        as.constant(3);
        as.op(OP_MULI);
        as.local(j);
        as.op(OP_LOAD4);
        as.op(OP_ADD);
        as.op(OP_STORE4);
        as.bind(skip);
      });
      as.local(acc);  // acc ^= i
      as.local(acc);
      as.op(OP_LOAD4);
      as.local(i);
      as.op(OP_LOAD4);
      as.op(OP_BXOR);
      as.op(OP_STORE4);
    });
    as.local(acc);
    as.op(OP_LOAD4);
    as.leave(32);
    EXPECT_TRUE(Compare(fixtures::XvmFromAssembler(as), "inner loop of " + std::to_string(inner)));
  }
  EXPECT_EQ(ended_, 5);
}

// A call by constant leaves the called instruction's number in the slot above the top, where the
// called code can read it back (with and without an ENTER at the target).
TEST_F(Decoded, CallsLeaveTheirTargetAboveTheTop) {
  for (const bool enter : {false, true}) {
    for (const int filler : {0, 3}) {  // instructions before the target: its number changes
      XvmAssembler as;
      const int function = as.newLabel();
      as.enter(64);
      as.constant(0x55);
      as.op(OP_POP);
      as.call(function);
      as.leave(64);
      for (int k = 0; k < filler; k++) as.op(OP_IGNORE);
      as.bind(function);
      if (enter) as.enter(8);
      as.op(OP_PUSH);
      as.op(OP_PUSH);
      as.op(OP_ADD);
      as.leave(enter ? 8 : 0);
      fixtures::XvmImage image = fixtures::XvmFromAssembler(as);
      EXPECT_TRUE(Compare(image, std::string(enter ? "with" : "without") + " an ENTER, " + std::to_string(filler)));
    }
  }
  EXPECT_EQ(ended_, 4);
}

// Entries that leave slots above the top, then a call or a jump to a constant position: the code
// there pushes over the slots first (so the entry need not write them), reads them at once, reads
// them past one push, or tests a value and reads them on one way only.
TEST_F(Decoded, SlotsLeftAcrossCallsAndJumps) {
  using Piece = std::function<void(XvmAssembler &)>;
  const std::vector<std::pair<const char *, Piece>> entries = {
      {"argument", [](XvmAssembler &as) { as.local(8); as.op(OP_LOAD4); as.constant(5); as.op(OP_ADD); as.arg(12); }},
      {"update", [](XvmAssembler &as) { as.local(8); as.local(8); as.op(OP_LOAD4); as.constant(3); as.op(OP_SUB); as.op(OP_STORE4); }},
      {"set", [](XvmAssembler &as) { as.local(12); as.constant(0x77); as.op(OP_STORE4); }},
      {"element store", [](XvmAssembler &as) { as.constant(2); as.local(8); as.op(OP_LOAD4); as.op(OP_ADD); as.constant(0x5A); as.op(OP_STORE1); }},
  };
  const std::vector<std::pair<const char *, Piece>> targets = {
      {"pushes first", [](XvmAssembler &as) { for (int k = 1; k <= 4; k++) as.constant(k); for (int k = 0; k < 4; k++) as.op(OP_POP); as.constant(1); }},
      {"reads", [](XvmAssembler &as) { for (int k = 0; k < 3; k++) as.op(OP_PUSH); for (int k = 0; k < 3; k++) as.arg(16 + 4 * k); as.constant(2); }},
      {"reads past a push", [](XvmAssembler &as) { as.constant(9); as.op(OP_PUSH); as.op(OP_PUSH); as.op(OP_ADD); as.op(OP_ADD); }},
      {"reads on one way", [](XvmAssembler &as) {
         const int other = as.newLabel();
         as.local(8); as.op(OP_LOAD4); as.constant(0x11223344); as.opLabel(OP_NE, other);
         as.op(OP_PUSH); as.op(OP_PUSH); as.op(OP_ADD); as.arg(16);
         as.bind(other);
         as.constant(3);
       }},
  };
  for (const auto &[entryName, entry] : entries) {
    for (const auto &[targetName, target] : targets) {
      for (const bool call : {false, true}) {
        XvmAssembler as;
        const int there = as.newLabel();
        as.enter(64);
        as.local(8); as.constant(0x11223344); as.op(OP_STORE4);
        entry(as);
        as.opLabel(OP_CONST, there);
        as.op(call ? OP_CALL : OP_JUMP);
        as.leave(64);
        as.bind(there);
        if (call) as.enter(32);
        target(as);
        as.leave(call ? 32 : 64);
        const std::string what = std::string(entryName) + ", " + (call ? "call" : "jump") + ", " + targetName;
        EXPECT_TRUE(Compare(fixtures::XvmFromAssembler(as), what)) << what;
      }
    }
  }
  EXPECT_EQ(ended_, 32);
}

// The operand stack's index far from where the run started: loops that push or pop one slot an
// iteration, long straight runs of pushes, and recursion that leaves a value per level, each past
// the 256 slots the index wraps round.
TEST_F(Decoded, OperandStackFarFromItsStart) {
  int programs = 0;
  for (const int32_t n : {10, 60, 100, 200, 255, 256, 257, 300, 700}) {
    for (const bool topTest : {false, true}) {
     for (const int step : {-1, 16}) {  // by a constant, by a local
      for (const int extra : {0, 1, 5}) {  // the popping loop runs that many more times
        XvmAssembler as;
        as.enter(32);
        as.local(16);
        as.constant(1);
        as.op(OP_STORE4);
        CountedLoop(
            as, 8, 0, n,
            [&] {
              as.local(8);
              as.op(OP_LOAD4);
            },
            topTest, step);
        CountedLoop(as, 12, 1, n + extra, [&] { as.op(OP_ADD); }, topTest, step);
        as.leave(32);
        fixtures::XvmImage image = fixtures::XvmFromAssembler(as);
        EXPECT_TRUE(Compare(image, std::string(topTest ? "top-tested " : "") + "loops of " + std::to_string(n) +
                                       " and " + std::to_string(extra) + (step < 0 ? "" : ", stepped by a local")));
        programs++;
      }
     }
    }
    for (const int extra : {0, 2}) {  // straight runs
      XvmAssembler as;
      as.enter(32);
      for (int k = 0; k < n; k++) as.constant(k * 3 + 1);
      for (int k = 1; k < n + extra; k++) as.op(k % 3 ? OP_ADD : OP_BXOR);
      as.op(OP_PUSH);
      as.op(OP_ADD);
      as.leave(32);
      fixtures::XvmImage image = fixtures::XvmFromAssembler(as);
      EXPECT_TRUE(Compare(image, "straight run of " + std::to_string(n)));
      programs++;
    }
    // sum(d) = d == 0 ? 0 : d + sum(d - 1), the d pushed before the call
    XvmAssembler as;
    const int sum = as.newLabel(), recurse = as.newLabel();
    as.enter(32);
    as.constant(n);
    as.op(OP_ARG, 8);
    as.call(sum);
    as.leave(32);
    as.bind(sum);
    as.enter(16);
    as.local(16 + 8);
    as.op(OP_LOAD4);
    as.constant(0);
    as.opLabel(OP_NE, recurse);
    as.constant(0);
    as.leave(16);
    as.bind(recurse);
    as.local(16 + 8);
    as.op(OP_LOAD4);
    as.local(16 + 8);
    as.op(OP_LOAD4);
    as.constant(1);
    as.op(OP_SUB);
    as.op(OP_ARG, 8);
    as.call(sum);
    as.op(OP_ADD);
    as.leave(16);
    fixtures::XvmImage image = fixtures::XvmFromAssembler(as);
    EXPECT_TRUE(Compare(image, "recursion " + std::to_string(n)));
    programs++;
  }
  // The ones that end balanced with slot 0 kept: the loops (four in each shape and step) and
  // straight runs below 256 slots without the extra pops, and the recursions below 200 levels.
  EXPECT_EQ(ended_, 25) << programs;
}

}  // namespace
