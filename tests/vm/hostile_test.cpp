// Hostile modules: whatever the bytecode does, a call ends with a result or a drop error and
// never touches memory outside the module's images, which sit between inaccessible pages.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "tests/fixtures/vm_programs.h"
#include "tests/vm/vm_test.h"

using fixtures::XvmAssembler;

namespace {

class Hostile : public VmTest, public ::testing::WithParamInterface<bool> {
 public:
  using VmTest::recorder;
  // Loads and moves the images between guard pages (aligned to their end or their start).
  vm_t *LoadGuarded(const fixtures::XvmImage &image, vmMode_t mode = VMMODE_INTERPRETED) {
    vm_t *vm = Load(image, "xagame", mode);
    if (vm) guard_ = std::make_unique<fixtures::GuardedImages>(vm, GetParam());
    return vm;
  }
  void TearDown() override {
    VmTest::TearDown();
    guard_.reset();
  }
  std::unique_ptr<fixtures::GuardedImages> guard_;
};

enum class Outcome { Ended, TimedOut, Crashed };

// Runs fn in a child process with a time limit: hostile code may loop for ever, which is no
// fault. A drop error or a result both count as ended.
Outcome RunIsolated(const std::function<void()> &fn) {
  fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    alarm(2);
    try {
      fn();
    } catch (const ComErrorUnwind &) {
    }
    _exit(0);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return Outcome::Crashed;
  if (WIFSIGNALED(status)) {
    if (WTERMSIG(status) == SIGALRM) return Outcome::TimedOut;
    ADD_FAILURE() << "killed by signal " << WTERMSIG(status);
    return Outcome::Crashed;
  }
  if (WEXITSTATUS(status) != 0) ADD_FAILURE() << "exit code " << WEXITSTATUS(status);
  return WEXITSTATUS(status) == 0 ? Outcome::Ended : Outcome::Crashed;
}

std::string RunGuarded(Hostile *t, const XvmAssembler &as, int32_t *result = nullptr) {
  return DropMessage([&] {
    vm_t *vm = t->LoadGuarded(fixtures::XvmFromAssembler(as));
    ASSERT_NE(vm, nullptr);
    const int32_t r = static_cast<int32_t>(VM_Call(vm, 0));
    if (result) *result = r;
  });
}

TEST_P(Hostile, EndlessRecursionOverflowsTheStackRegion) {
  XvmAssembler as;
  const int f = as.newLabel();
  as.bind(f);
  as.enter(1000);
  as.call(f);
  as.leave(1000);
  EXPECT_EQ(RunGuarded(this, as), "VM program stack overflow in OP_ENTER");
}

TEST_P(Hostile, HugeAndNegativeFrames) {
  struct Case {
    int op;
    int32_t frame;
    const char *message;
  } cases[] = {
      {OP_ENTER, 0x7FFFFFFF, "VM program stack overflow in OP_ENTER"},
      {OP_ENTER, 65536, "VM program stack overflow in OP_ENTER"},
      {OP_ENTER, -8, "VM program stack overflow in OP_ENTER"},
      {OP_LEAVE, 0x7FFFFFFF, "VM program stack out of range in OP_LEAVE"},
      {OP_LEAVE, INT32_MIN, "VM program stack out of range in OP_LEAVE"},
      {OP_LEAVE, 60, "VM program stack out of range in OP_LEAVE"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.frame);
    XvmAssembler as;
    as.op(c.op, c.frame);
    as.constant(0);
    as.leave(0);
    EXPECT_EQ(RunGuarded(this, as), c.message);
    TearDown();
    SetUp();
  }
}

// The entry function overwrites the word its OP_LEAVE returns through with every position
// (some of them start it again for ever).
TEST_P(Hostile, ReturnsIntoAnyPosition) {
  for (int32_t target = -3; target < 24; target++) {
    SCOPED_TRACE(target);
    XvmAssembler as;
    as.enter(16);
    as.local(16);
    as.constant(target);
    as.op(OP_STORE4);
    as.constant(5);
    as.leave(16);
    as.op(OP_CONST, 0x7FFFFFF0);  // operand words that look like opcodes and targets
    as.op(OP_CONST, OP_EQ);
    as.op(OP_CONST, 1000000);
    const Outcome outcome = RunIsolated([&] {
      vm_t *vm = LoadGuarded(fixtures::XvmFromAssembler(as));
      VM_Call(vm, 0);
    });
    EXPECT_NE(outcome, Outcome::Crashed);
    if (target == -1) {
      EXPECT_EQ(RunGuarded(this, as), "") << "-1 ends the call";
    }
  }
}

TEST_P(Hostile, CodeThatRunsOffItsEndStops) {
  XvmAssembler ok;
  ok.enter(8);
  ok.constant(1);
  EXPECT_EQ(RunGuarded(this, ok).rfind("VM bad opcode -1 at position", 0), 0u);
}

// The test-only step budget ends a loop that would run for ever, whatever transfer closes it.
TEST_P(Hostile, StepBudgetEndsEndlessLoops) {
  struct Reset {
    ~Reset() { vm_stepBudget = 0; }
  } reset;
  for (int kind = 0; kind < 3; kind++) {
    SCOPED_TRACE(kind);
    XvmAssembler as;
    const int top = as.newLabel();
    as.enter(16);
    as.bind(top);
    if (kind == 0) {  // computed jump
      as.opLabel(OP_CONST, top);
      as.op(OP_JUMP);
    } else if (kind == 1) {  // taken branch
      as.constant(1);
      as.constant(1);
      as.opLabel(OP_EQ, top);
    } else {  // a call back to the loop's start, with no frame to use up the stack
      as.call(top);
    }
    vm_stepBudget = 5000;
    EXPECT_EQ(RunGuarded(this, as), "VM step budget exhausted");
    TearDown();
    SetUp();
  }
  vm_stepBudget = 1000;  // a deep recursion ends at the budget before the stack
  XvmAssembler as;
  const int f = as.newLabel();
  as.bind(f);
  as.enter(8);
  as.call(f);
  as.leave(8);
  EXPECT_EQ(RunGuarded(this, as), "VM step budget exhausted");
}

TEST_P(Hostile, SystemCallNeedsRoomAboveTheFrame) {
  XvmAssembler as;
  as.syscall(1);  // the outermost frame lies just below the top: no room for 15 arguments
  as.leave(0);
  EXPECT_EQ(RunGuarded(this, as), "VM program stack out of range in a system call");
}

TEST_P(Hostile, NestedEntryCallsExhaustTheStack) {
  XvmAssembler as;
  as.enter(4000);
  as.syscall(2);
  as.leave(4000);
  vm_t *vm = nullptr;
  int depth = 0;
  recorder.setHandler(2, [&](intptr_t *) -> intptr_t {
    depth++;
    return VM_Call(vm, 0);
  });
  const std::string message = DropMessage([&] {
    vm = LoadGuarded(fixtures::XvmFromAssembler(as));
    VM_Call(vm, 0);
  });
  EXPECT_EQ(message, "VM program stack overflow in OP_ENTER");
  EXPECT_EQ(depth, 16);  // 4064 bytes a level: 60 of the entry frame, 4000, 4 below the caller
}

TEST_P(Hostile, BlockCopyBounds) {
  vm_t *vm = LoadGuarded(fixtures::XvmReturning(0));
  ASSERT_NE(vm, nullptr);
  currentVM = vm;
  const unsigned mask = static_cast<unsigned>(vm->dataMask);
  EXPECT_EQ(DropMessage([&] { VM_BlockCopy(mask - 4, 0, 4); }), "");
  EXPECT_EQ(DropMessage([&] { VM_BlockCopy(0, mask - 4, 4); }), "");
  const struct {
    unsigned dest, src;
    size_t n;
  } refused[] = {
      {mask - 3, 0, 4}, {0, mask - 3, 4}, {mask + 1, 0, 0}, {0, 0xFFFFFFFFu, 1}, {0xFFFFFFF0u, 0, 0x20},
      {0, 0, mask + 1}, {0, 0, SIZE_MAX},
  };
  for (const auto &r : refused) {
    EXPECT_EQ(DropMessage([&] { VM_BlockCopy(r.dest, r.src, r.n); }), "OP_BLOCK_COPY out of range!");
  }
}

TEST_P(Hostile, BlockCopyOpcode) {
  XvmAssembler as;
  as.enter(8);
  as.constant(0x100);
  as.constant(0x20);
  as.op(OP_STORE4);
  as.constant(0x200);  // destination
  as.constant(0x100);  // source
  as.op(OP_BLOCK_COPY, 4);
  as.constant(0x200);
  as.op(OP_LOAD4);
  as.constant(0xFFF0);
  as.constant(0);
  as.op(OP_BLOCK_COPY, 0x10);  // reaches the last byte
  as.leave(8);
  EXPECT_EQ(RunGuarded(this, as), "OP_BLOCK_COPY out of range!");
}

TEST_P(Hostile, ArgumentConversion) {
  vm_t *vm = LoadGuarded(fixtures::XvmReturning(0));
  ASSERT_NE(vm, nullptr);
  EXPECT_EQ(VM_ArgPtr(0x10), nullptr) << "no module is current";
  currentVM = vm;
  EXPECT_EQ(VM_ArgPtr(0), nullptr);
  EXPECT_EQ(VM_ArgPtr(0x12345), vm->dataBase + 0x2345);
  EXPECT_EQ(VM_ExplicitArgPtr(vm, 0x10010), vm->dataBase + 0x10);
  EXPECT_EQ(VM_ArgBuffer(0, 100), nullptr);
  EXPECT_EQ(VM_ArgBuffer(0xFF00, 0x100), vm->dataBase + 0xFF00);
  EXPECT_EQ(VM_ArgBuffer(0x10000, 0), vm->dataBase + 0x10000);
  for (auto [offset, length] : std::initializer_list<std::pair<intptr_t, size_t>>{
           {0xFF01, 0x100}, {0x12345, 4}, {-4, 4}, {16, SIZE_MAX}, {0x10001, 0}}) {
    EXPECT_EQ(DropMessage([&] { VM_ArgBuffer(offset, length); }).rfind("VM_ArgBuffer: xagame passed", 0), 0u)
        << offset;
  }
  strcpy(reinterpret_cast<char *>(vm->dataBase + 0x40), "text");
  EXPECT_STREQ(VM_ArgString(0x40), "text");
  memset(vm->dataBase + 0xFFF0, 'x', 16);
  EXPECT_EQ(DropMessage([&] { VM_ArgString(0xFFF0); }).rfind("VM_ArgString: xagame passed", 0), 0u);
  EXPECT_EQ(DropMessage([&] { VM_ArgString(0x10000); }).rfind("VM_ArgString: xagame passed", 0), 0u);
}

// Random code bytes, and random programs with bytes flipped, interpreted and compiled, each in
// its own process with a time limit (random code may loop for ever, which is no fault): every
// run ends in a result, a drop error or the time limit, never in a signal.
void Fuzz(Hostile *t, vmMode_t mode) {
  const int runs = 80;
  int ended = 0;
  for (int seed = 1; seed <= runs; seed++) {
    fixtures::XvmImage image;
    if (seed % 2) {
      image = fixtures::GenerateProgram(static_cast<uint32_t>(seed)).image;
      srand(static_cast<unsigned>(seed));
      for (int flips = 1 + rand() % 8; flips > 0; flips--) {
        image.code[static_cast<size_t>(rand()) % image.code.size()] = static_cast<uint8_t>(rand());
      }
    } else {
      srand(static_cast<unsigned>(seed));
      image.code.resize(16 + static_cast<size_t>(rand() % 400));
      for (uint8_t &b : image.code) b = static_cast<uint8_t>(rand() % 64);
      image.instructionCount = 1 + rand() % static_cast<int>(image.code.size());
      image.data = {0x100, -1, 7};
    }
    const Outcome outcome = RunIsolated([&] {
      vm_t *vm = t->LoadGuarded(image, mode);
      if (vm) {
        t->recorder.setHandler(7, [&](intptr_t *args) -> intptr_t {
          return reinterpret_cast<intptr_t>(VM_ArgBuffer(args[1], 16)) != 0;
        });
        VM_Call(vm, 1, 2, 3);
      }
    });
    EXPECT_NE(outcome, Outcome::Crashed) << "seed " << seed;
    if (outcome == Outcome::Ended) ended++;
  }
  EXPECT_GT(ended, runs / 2);
}

TEST_P(Hostile, FuzzedBytecodeInterpreted) { Fuzz(this, VMMODE_INTERPRETED); }

TEST_P(Hostile, FuzzedBytecodeCompiled) { Fuzz(this, VMMODE_COMPILED); }

// Well-typed generated programs finish without error, the same way every time.
TEST_P(Hostile, GeneratedProgramsRunDeterministically) {
  size_t systemCalls = 0;
  for (uint32_t seed = 1; seed <= 40; seed++) {
    SCOPED_TRACE(seed);
    const fixtures::GeneratedProgram program = fixtures::GenerateProgram(seed);
    const std::string file = fixtures::XvmFile(program.image);
    const fixtures::ModuleRun first =
        fixtures::RunModuleOnce(file, VMMODE_INTERPRETED, program.syscallArgCounts, 3, 11, -5, 7, "xagame", GetParam());
    const fixtures::ModuleRun second =
        fixtures::RunModuleOnce(file, VMMODE_INTERPRETED, program.syscallArgCounts, 3, 11, -5, 7, "xagame", GetParam());
    EXPECT_EQ(first.error, "");
    EXPECT_TRUE(first == second);
    systemCalls += first.trace.size();
  }
  EXPECT_GT(systemCalls, 200u) << "the programs reach their system calls";
}

INSTANTIATE_TEST_SUITE_P(Guards, Hostile, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                           return info.param ? std::string("EndAligned") : std::string("StartAligned");
                         });

}  // namespace
