// The interpreter (and, where the host runs generated code, the code generator) against the same
// algorithms compiled natively: an integer loop, a sieve over 64 KB, recursive fib and a float
// loop, in the module compiler's loop shape (the test at the bottom); the integer loop and the
// sieve also with the test at the top and a `CONST; JUMP` back edge, and a loop left by `break`
// and `continue`. The native side is built at -O2 without vectorisation (see CMakeLists.txt),
// and each benchmark first checks that both sides compute the same result. Also the cost of an entry
// call and of a system call round trip against a direct call.
#include <benchmark/benchmark.h>

#include <cstring>
#include <functional>

#include "core/common.h"
#include "core/memory_local.h"
#include "tests/fixtures/vm_host.h"
#include "tests/fixtures/xvm.h"

using fixtures::XvmAssembler;

namespace {

constexpr int kLoop = 100000;
constexpr int kSieve = 65536;
constexpr int kSieveBase = 0x1000;  // the sieve's flags in the module's bss
constexpr int kFib = 24;

constexpr int kBreakAt = kLoop - 5;  // where the break-and-continue loop leaves

enum Kernel {
  kIntegerLoop, kSieveKernel, kFibKernel, kFloatLoop, kIntegerLoopTop, kSieveTop, kBreakContinue,
  kReturn, kSystemCall, kKernels
};
const char *const kKernelNames[] = {"integer loop",           "sieve",           "fib",
                                    "float loop",             "integer loop, top test",
                                    "sieve, top test",        "break and continue"};

// Where a loop tests its condition: after the body (entered by a jump to the test, as the
// module compiler lays out `for` and `while`), or before it with a `CONST; JUMP` back edge.
enum Shape { kBottomTest, kTopTest };

void StartEngine() {
  static bool started;
  if (!started) {
    Com_InitSmallZoneMemory();
    Z_CreateMainZone(MIN_ZONE_MEGS);
    Hunk_Create(64);
    started = true;
  }
  Hunk_Clear();
}

// local = value
void Set(XvmAssembler &as, int local, int32_t value) {
  as.local(local);
  as.constant(value);
  as.op(OP_STORE4);
}

void Load(XvmAssembler &as, int local) {
  as.local(local);
  as.op(OP_LOAD4);
}

// local += step (a constant) or local += the local `stepLocal`
void Increment(XvmAssembler &as, int local, int32_t step, int stepLocal = -1) {
  as.local(local);
  Load(as, local);
  if (stepLocal >= 0) {
    Load(as, stepLocal);
  } else {
    as.constant(step);
  }
  as.op(OP_ADD);
  as.op(OP_STORE4);
}

// for (local = start; local < limit; local += 1) body, in either shape.
void CountedLoop(XvmAssembler &as, Shape shape, int counter, const std::function<void()> &start, int32_t limit,
                 const std::function<void()> &body, const std::function<void()> &step = nullptr) {
  const int top = as.newLabel(), test = as.newLabel();
  auto stepCounter = [&] {
    if (step) {
      step();
    } else {
      Increment(as, counter, 1);
    }
  };
  start();
  if (shape == kTopTest) {
    as.bind(top);
    Load(as, counter);
    as.constant(limit);
    as.opLabel(OP_GEI, test);  // test: the loop's exit here
    body();
    stepCounter();
    as.opLabel(OP_CONST, top);
    as.op(OP_JUMP);
    as.bind(test);
    return;
  }
  as.opLabel(OP_CONST, test);
  as.op(OP_JUMP);
  as.bind(top);
  body();
  stepCounter();
  as.bind(test);
  Load(as, counter);
  as.constant(limit);
  as.opLabel(OP_LTI, top);
}

// acc += (i * i) ^ (i >> 3)
void AccumulateSquareXorShift(XvmAssembler &as, int i, int acc) {
  as.local(acc);
  Load(as, acc);
  Load(as, i);
  Load(as, i);
  as.op(OP_MULI);
  Load(as, i);
  as.constant(3);
  as.op(OP_RSHI);
  as.op(OP_BXOR);
  as.op(OP_ADD);
  as.op(OP_STORE4);
}

// acc = 0; for (i = 0; i < kLoop; i++) acc += (i * i) ^ (i >> 3); leaves acc pushed.
void IntegerLoop(XvmAssembler &as, Shape shape, int i, int acc) {
  Set(as, acc, 0);
  CountedLoop(as, shape, i, [&] { Set(as, i, 0); }, kLoop, [&] { AccumulateSquareXorShift(as, i, acc); });
  Load(as, acc);
}

// Clears the flags, then counts the primes below kSieve; leaves the count pushed.
void Sieve(XvmAssembler &as, Shape shape, int i, int j, int acc) {
  CountedLoop(as, shape, i, [&] { Set(as, i, 0); }, kSieve, [&] {
    as.constant(kSieveBase);
    Load(as, i);
    as.op(OP_ADD);
    as.constant(0);
    as.op(OP_STORE1);
  });
  Set(as, acc, 0);
  CountedLoop(as, shape, i, [&] { Set(as, i, 2); }, kSieve, [&] {
    const int composite = as.newLabel();
    as.constant(kSieveBase);
    Load(as, i);
    as.op(OP_ADD);
    as.op(OP_LOAD1);
    as.constant(0);
    as.opLabel(OP_NE, composite);
    Increment(as, acc, 1);
    CountedLoop(
        as, shape, j,
        [&] {
          as.local(j);
          Load(as, i);
          Load(as, i);
          as.op(OP_ADD);
          as.op(OP_STORE4);
        },
        kSieve,
        [&] {
          as.constant(kSieveBase);
          Load(as, j);
          as.op(OP_ADD);
          as.constant(1);
          as.op(OP_STORE1);
        },
        [&] { Increment(as, j, 0, i); });
    as.bind(composite);
  });
  Load(as, acc);
}

// Entry call k runs kernel k; the entry function's frame holds i at 8, acc at 12, x at 16, j at 20.
fixtures::XvmImage BenchModule() {
  XvmAssembler as;
  const int fib = as.newLabel();
  int cases[kKernels];
  for (int &c : cases) c = as.newLabel();
  const int frame = 32, i = 8, acc = 12, x = 16, j = 20;
  as.enter(frame);
  for (int c = 0; c < kKernels; c++) {
    Load(as, frame + 8);
    as.constant(c);
    as.opLabel(OP_EQ, cases[c]);
  }
  as.constant(-1);
  as.leave(frame);

  for (Shape shape : {kBottomTest, kTopTest}) {
    as.bind(cases[shape == kBottomTest ? kIntegerLoop : kIntegerLoopTop]);
    IntegerLoop(as, shape, i, acc);
    as.leave(frame);
    as.bind(cases[shape == kBottomTest ? kSieveKernel : kSieveTop]);
    Sieve(as, shape, i, j, acc);
    as.leave(frame);
  }

  // for (i = 0; i < kLoop; i++) { if ((i & 3) == 1) continue; if (i == kBreakAt) break;
  //   acc += (i * i) ^ (i >> 3); }
  as.bind(cases[kBreakContinue]);
  {
    Set(as, acc, 0);
    const int top = as.newLabel(), step = as.newLabel(), test = as.newLabel(), done = as.newLabel(),
              go = as.newLabel(), stay = as.newLabel();
    Set(as, i, 0);
    as.opLabel(OP_CONST, test);
    as.op(OP_JUMP);
    as.bind(top);
    Load(as, i);
    as.constant(3);
    as.op(OP_BAND);
    as.constant(1);
    as.opLabel(OP_NE, go);
    as.opLabel(OP_CONST, step);  // continue
    as.op(OP_JUMP);
    as.bind(go);
    Load(as, i);
    as.constant(kBreakAt);
    as.opLabel(OP_NE, stay);
    as.opLabel(OP_CONST, done);  // break
    as.op(OP_JUMP);
    as.bind(stay);
    AccumulateSquareXorShift(as, i, acc);
    as.bind(step);
    Increment(as, i, 1);
    as.bind(test);
    Load(as, i);
    as.constant(kLoop);
    as.opLabel(OP_LTI, top);
    as.bind(done);
    Load(as, acc);
    as.leave(frame);
  }

  as.bind(cases[kFibKernel]);
  as.constant(kFib);
  as.op(OP_ARG, 8);
  as.call(fib);
  as.leave(frame);

  as.bind(cases[kFloatLoop]);  // x = x * 1.0001 + 0.5 / (x + 1)
  as.local(x);
  as.constantFloat(1.0f);
  as.op(OP_STORE4);
  CountedLoop(as, kBottomTest, i, [&] { Set(as, i, 0); }, kLoop, [&] {
    as.local(x);
    Load(as, x);
    as.constantFloat(1.0001f);
    as.op(OP_MULF);
    as.constantFloat(0.5f);
    Load(as, x);
    as.constantFloat(1.0f);
    as.op(OP_ADDF);
    as.op(OP_DIVF);
    as.op(OP_ADDF);
    as.op(OP_STORE4);
  });
  Load(as, x);
  as.op(OP_CVFI);
  as.leave(frame);

  as.bind(cases[kReturn]);
  as.constant(1);
  as.leave(frame);

  as.bind(cases[kSystemCall]);
  as.syscall(1);
  as.leave(frame);

  // fib(n) = n < 2 ? n : fib(n - 1) + fib(n - 2)
  as.bind(fib);
  const int recurse = as.newLabel();
  as.enter(16);
  Load(as, 16 + 8);
  as.constant(2);
  as.opLabel(OP_GEI, recurse);
  Load(as, 16 + 8);
  as.leave(16);
  as.bind(recurse);
  for (int d = 1; d <= 2; d++) {
    Load(as, 16 + 8);
    as.constant(d);
    as.op(OP_SUB);
    as.op(OP_ARG, 8);
    as.call(fib);
  }
  as.op(OP_ADD);
  as.leave(16);
  fixtures::XvmImage image = fixtures::XvmFromAssembler(as);
  image.bss = kSieveBase + kSieve;
  return image;
}

intptr_t Answer(intptr_t *) { return 1; }

struct Module {
  explicit Module(vmMode_t mode = VMMODE_INTERPRETED) {
    StartEngine();
    files.add("vm/bench.xvm", fixtures::XvmFile(BenchModule()));
    vm = VM_Create("bench", Answer, mode);
  }
  ~Module() { VM_Clear(); }
  fixtures::ModuleFiles files;
  vm_t *vm;
};

// The same algorithms in C++.
__attribute__((noinline)) int NativeLoop() {
  int acc = 0;
  for (int i = 0; i < kLoop; i++) {
    acc = static_cast<int>(static_cast<unsigned>(acc) +
                           (static_cast<unsigned>(i) * static_cast<unsigned>(i) ^ static_cast<unsigned>(i >> 3)));
  }
  return acc;
}
__attribute__((noinline)) int NativeSieve() {
  static byte flags[kSieve];
  for (int i = 0; i < kSieve; i++) flags[i] = 0;
  int count = 0;
  for (int i = 2; i < kSieve; i++) {
    if (!flags[i]) {
      count++;
      for (int j = i + i; j < kSieve; j += i) flags[j] = 1;
    }
  }
  return count;
}
__attribute__((noinline)) int NativeFib(int n) { return n < 2 ? n : NativeFib(n - 1) + NativeFib(n - 2); }
__attribute__((noinline)) int NativeFloat() {
  float x = 1.0f;
  for (int i = 0; i < kLoop; i++) x = x * 1.0001f + 0.5f / (x + 1.0f);
  return VM_CvFI(x);
}
__attribute__((noinline)) int NativeBreakContinue() {
  int acc = 0;
  for (int i = 0; i < kLoop; i++) {
    if ((i & 3) == 1) continue;
    if (i == kBreakAt) break;
    acc = static_cast<int>(static_cast<unsigned>(acc) +
                           (static_cast<unsigned>(i) * static_cast<unsigned>(i) ^ static_cast<unsigned>(i >> 3)));
  }
  return acc;
}
__attribute__((noinline)) intptr_t DirectCall(int x) { return x + 1; }

int Native(int kernel) {
  switch (kernel) {
    case kIntegerLoop:
    case kIntegerLoopTop: return NativeLoop();
    case kSieveKernel:
    case kSieveTop: return NativeSieve();
    case kBreakContinue: return NativeBreakContinue();
    case kFibKernel: return NativeFib(kFib);
    default: return NativeFloat();
  }
}

void RunModule(benchmark::State &state, vmMode_t mode) {
  Module m(mode);
  const int kernel = static_cast<int>(state.range(0));
  state.SetLabel(kKernelNames[kernel]);
  if (!m.vm || VM_Call(m.vm, kernel) != Native(kernel)) {
    state.SkipWithError("the module's result differs from the native one");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(VM_Call(m.vm, kernel));
}

void BM_Interpreted(benchmark::State &state) { RunModule(state, VMMODE_INTERPRETED); }
BENCHMARK(BM_Interpreted)->DenseRange(kIntegerLoop, kBreakContinue)->ArgNames({"kernel"});

#if defined(__powerpc__) && !defined(__powerpc64__)
// Only where the code generator runs: elsewhere the compiled mode is the interpreter.
void BM_Compiled(benchmark::State &state) { RunModule(state, VMMODE_COMPILED); }
BENCHMARK(BM_Compiled)->DenseRange(kIntegerLoop, kBreakContinue)->ArgNames({"kernel"});
#endif

void BM_Native(benchmark::State &state) {
  const int kernel = static_cast<int>(state.range(0));
  state.SetLabel(kKernelNames[kernel]);
  for (auto _ : state) benchmark::DoNotOptimize(Native(kernel));
}
BENCHMARK(BM_Native)->DenseRange(kIntegerLoop, kBreakContinue)->ArgNames({"kernel"});

void BM_EntryCallInterpreted(benchmark::State &state) {
  Module m;
  for (auto _ : state) benchmark::DoNotOptimize(VM_Call(m.vm, kReturn));
}
BENCHMARK(BM_EntryCallInterpreted);

void BM_SystemCallRoundTrip(benchmark::State &state) {
  Module m;
  for (auto _ : state) benchmark::DoNotOptimize(VM_Call(m.vm, kSystemCall));
}
BENCHMARK(BM_SystemCallRoundTrip);

#ifdef VDL_NATIVE_TEST_MODULE
void BM_EntryCallNativeModule(benchmark::State &state) {
  StartEngine();
  fixtures::ModuleFiles files;
  files.addNative("bench", VDL_NATIVE_TEST_MODULE);
  vm_t *vm = VM_Create("bench", Answer, VMMODE_NATIVE);
  for (auto _ : state) benchmark::DoNotOptimize(VM_Call(vm, 0, 1, 2));
  VM_Clear();
}
BENCHMARK(BM_EntryCallNativeModule);
#endif

void BM_DirectCall(benchmark::State &state) {
  int x = 0;
  for (auto _ : state) benchmark::DoNotOptimize(x = static_cast<int>(DirectCall(x)));
}
BENCHMARK(BM_DirectCall);

}  // namespace
