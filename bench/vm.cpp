// The interpreter and the code generator against the same algorithms compiled natively (integer
// loop, calls, float maths, block copies), and the cost of an entry call and a system call round
// trip against a direct call.
#include <benchmark/benchmark.h>

#include <cstring>

#include "core/common.h"
#include "core/memory_local.h"
#include "tests/fixtures/vm_host.h"
#include "tests/fixtures/xvm.h"

using fixtures::XvmAssembler;

namespace {

constexpr int kLoop = 100000;
constexpr int kFib = 20;
constexpr int kCopies = 1000;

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

// Local at frame offset 8 + 4k.
void Loop(XvmAssembler &as, int counter, int count, const std::function<void()> &body) {
  const int top = as.newLabel(), end = as.newLabel();
  as.local(counter);
  as.constant(0);
  as.op(OP_STORE4);
  as.bind(top);
  as.local(counter);
  as.op(OP_LOAD4);
  as.constant(count);
  as.opLabel(OP_GEI, end);
  body();
  as.local(counter);
  as.local(counter);
  as.op(OP_LOAD4);
  as.constant(1);
  as.op(OP_ADD);
  as.op(OP_STORE4);
  as.opLabel(OP_CONST, top);
  as.op(OP_JUMP);
  as.bind(end);
}

// Entry call 0: integer loop; 1: fib; 2: float loop; 3: block copies; 4: return; 5: system call.
fixtures::XvmImage BenchModule() {
  XvmAssembler as;
  const int fib = as.newLabel();
  const int cases[6] = {as.newLabel(), as.newLabel(), as.newLabel(), as.newLabel(), as.newLabel(), as.newLabel()};
  const int frame = 32;  // i at 8, acc at 12, x at 16
  as.enter(frame);
  for (int c = 0; c < 6; c++) {
    as.local(frame + 8);
    as.op(OP_LOAD4);
    as.constant(c);
    as.opLabel(OP_EQ, cases[c]);
  }
  as.constant(-1);
  as.leave(frame);

  as.bind(cases[0]);  // acc += (i * i) ^ (i >> 3)
  as.local(12);
  as.constant(0);
  as.op(OP_STORE4);
  Loop(as, 8, kLoop, [&] {
    as.local(12);
    as.local(12);
    as.op(OP_LOAD4);
    as.local(8);
    as.op(OP_LOAD4);
    as.local(8);
    as.op(OP_LOAD4);
    as.op(OP_MULI);
    as.local(8);
    as.op(OP_LOAD4);
    as.constant(3);
    as.op(OP_RSHI);
    as.op(OP_BXOR);
    as.op(OP_ADD);
    as.op(OP_STORE4);
  });
  as.local(12);
  as.op(OP_LOAD4);
  as.leave(frame);

  as.bind(cases[1]);
  as.constant(kFib);
  as.op(OP_ARG, 8);
  as.call(fib);
  as.leave(frame);

  as.bind(cases[2]);  // x = x * 1.0001 + 0.5 / (x + 1)
  as.local(16);
  as.constantFloat(1.0f);
  as.op(OP_STORE4);
  Loop(as, 8, kLoop, [&] {
    as.local(16);
    as.local(16);
    as.op(OP_LOAD4);
    as.constantFloat(1.0001f);
    as.op(OP_MULF);
    as.constantFloat(0.5f);
    as.local(16);
    as.op(OP_LOAD4);
    as.constantFloat(1.0f);
    as.op(OP_ADDF);
    as.op(OP_DIVF);
    as.op(OP_ADDF);
    as.op(OP_STORE4);
  });
  as.local(16);
  as.op(OP_LOAD4);
  as.op(OP_CVFI);
  as.leave(frame);

  as.bind(cases[3]);  // copy 4096 bytes back and forth
  Loop(as, 8, kCopies, [&] {
    as.constant(0x1000);
    as.constant(0x2000);
    as.op(OP_BLOCK_COPY, 4096);
  });
  as.constant(0);
  as.leave(frame);

  as.bind(cases[4]);
  as.constant(1);
  as.leave(frame);

  as.bind(cases[5]);
  as.syscall(1);
  as.leave(frame);

  // fib(n) = n < 2 ? n : fib(n - 1) + fib(n - 2)
  as.bind(fib);
  const int recurse = as.newLabel();
  as.enter(16);
  as.local(16 + 8);
  as.op(OP_LOAD4);
  as.constant(2);
  as.opLabel(OP_GEI, recurse);
  as.local(16 + 8);
  as.op(OP_LOAD4);
  as.leave(16);
  as.bind(recurse);
  for (int d = 1; d <= 2; d++) {
    as.local(16 + 8);
    as.op(OP_LOAD4);
    as.constant(d);
    as.op(OP_SUB);
    as.op(OP_ARG, 8);
    as.call(fib);
  }
  as.op(OP_ADD);
  as.leave(16);
  fixtures::XvmImage image = fixtures::XvmFromAssembler(as);
  image.bss = 0x4000;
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
  for (int i = 0; i < kLoop; i++) acc += static_cast<int>(static_cast<unsigned>(i) * static_cast<unsigned>(i)) ^ (i >> 3);
  return acc;
}
__attribute__((noinline)) int NativeFib(int n) { return n < 2 ? n : NativeFib(n - 1) + NativeFib(n - 2); }
__attribute__((noinline)) int NativeFloat() {
  float x = 1.0f;
  for (int i = 0; i < kLoop; i++) x = x * 1.0001f + 0.5f / (x + 1.0f);
  return static_cast<int>(x);
}
__attribute__((noinline)) int NativeCopies(byte *image) {
  for (int i = 0; i < kCopies; i++) memmove(image + 0x1000, image + 0x2000, 4096);
  return image[0x1000];
}
__attribute__((noinline)) intptr_t DirectCall(int x) { return x + 1; }

void BM_Interpreted(benchmark::State &state) {
  Module m;
  const int call = static_cast<int>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(VM_Call(m.vm, call));
}
BENCHMARK(BM_Interpreted)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->ArgNames({"algorithm"});

// Compiled where the host runs generated code (a PowerPC build under emulation), else interpreted.
void BM_Compiled(benchmark::State &state) {
  Module m(VMMODE_COMPILED);
  const int call = static_cast<int>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(VM_Call(m.vm, call));
}
BENCHMARK(BM_Compiled)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->ArgNames({"algorithm"});

void BM_Native(benchmark::State &state) {
  static byte image[0x4000];
  for (auto _ : state) {
    switch (state.range(0)) {
      case 0: benchmark::DoNotOptimize(NativeLoop()); break;
      case 1: benchmark::DoNotOptimize(NativeFib(kFib)); break;
      case 2: benchmark::DoNotOptimize(NativeFloat()); break;
      default: benchmark::DoNotOptimize(NativeCopies(image)); break;
    }
  }
}
BENCHMARK(BM_Native)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->ArgNames({"algorithm"});

void BM_EntryCallInterpreted(benchmark::State &state) {
  Module m;
  for (auto _ : state) benchmark::DoNotOptimize(VM_Call(m.vm, 4));
}
BENCHMARK(BM_EntryCallInterpreted);

void BM_SystemCallRoundTrip(benchmark::State &state) {
  Module m;
  for (auto _ : state) benchmark::DoNotOptimize(VM_Call(m.vm, 5));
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
