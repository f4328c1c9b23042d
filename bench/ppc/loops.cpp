// The code generator against the cross compiler: a sieve over 64 KB and an integer loop as one
// bytecode module (in the shape a C compiler gives it: every local read and written through its
// frame slot), each with its loops tested at the bottom (entered by a jump to the test) and at
// the top (a `CONST; JUMP` back edge); run compiled and interpreted, against the same algorithms
// built by g++ -O2 into this program. Run under qemu-ppc by scripts/bench-ppc.sh; the rounds
// interleave the three and the medians are printed.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

#include "core/common.h"
#include "core/memory_local.h"
#include "tests/fixtures/console.h"
#include "tests/fixtures/vm_host.h"
#include "tests/fixtures/xvm.h"

using fixtures::XvmAssembler;

namespace {

constexpr int kSize = 65536;   // flags
constexpr int kFlags = 0x100;  // image offset of the flags
constexpr int kLoop = 100000;  // rounds of the integer loop
constexpr int kRounds = 15;
constexpr int kCallsPerRound = 10;

enum Kernel { kSieveBottom, kSieveTop, kLoopBottom, kLoopTop, kKernels };
const char *const kNames[kKernels] = {"sieve, test at the bottom", "sieve, test at the top",
                                      "integer loop, test at the bottom", "integer loop, test at the top"};

// Emits bytecode for the kernels; locals are frame words.
struct Writer {
  XvmAssembler &as;
  bool topTest;

  void load(int local) {
    as.local(local);
    as.op(OP_LOAD4);
  }
  void set(int local, const std::function<void()> &value) {
    as.local(local);
    value();
    as.op(OP_STORE4);
  }
  void add(int local, const std::function<void()> &step) {
    set(local, [&] {
      load(local);
      step();
      as.op(OP_ADD);
    });
  }
  // for (; local < limit; step) body
  void loop(int local, int32_t limit, const std::function<void()> &body, const std::function<void()> &step) {
    const int top = as.newLabel(), test = as.newLabel();
    if (topTest) {
      as.bind(top);
      load(local);
      as.constant(limit);
      as.opLabel(OP_GEI, test);
      body();
      step();
      as.opLabel(OP_CONST, top);
      as.op(OP_JUMP);
      as.bind(test);
      return;
    }
    as.opLabel(OP_CONST, test);
    as.op(OP_JUMP);
    as.bind(top);
    body();
    step();
    as.bind(test);
    load(local);
    as.constant(limit);
    as.opLabel(OP_LTI, top);
  }
  void flag(int index, int32_t value) {  // flags[index] = value
    as.constant(kFlags);
    load(index);
    as.op(OP_ADD);
    as.constant(value);
    as.op(OP_STORE1);
  }

  // Sets the flags, then counts the primes below kSize; leaves the count pushed.
  void sieve(int i, int j, int count) {
    auto one = [&] { as.constant(1); };
    set(i, [&] { as.constant(0); });
    loop(i, kSize, [&] { flag(i, 1); }, [&] { add(i, one); });
    set(count, [&] { as.constant(0); });
    set(i, [&] { as.constant(2); });
    loop(
        i, kSize,
        [&] {
          const int composite = as.newLabel();
          as.constant(kFlags);
          load(i);
          as.op(OP_ADD);
          as.op(OP_LOAD1);
          as.constant(0);
          as.opLabel(OP_EQ, composite);
          add(count, one);
          set(j, [&] {
            load(i);
            load(i);
            as.op(OP_ADD);
          });
          loop(j, kSize, [&] { flag(j, 0); }, [&] { add(j, [&] { load(i); }); });
          as.bind(composite);
        },
        [&] { add(i, one); });
    load(count);
  }

  // acc = 0; for (i = 0; i < kLoop; i++) acc += (i * i) ^ (i >> 3); leaves acc pushed.
  void integerLoop(int i, int acc) {
    set(acc, [&] { as.constant(0); });
    set(i, [&] { as.constant(0); });
    loop(
        i, kLoop,
        [&] {
          add(acc, [&] {
            load(i);
            load(i);
            as.op(OP_MULI);
            load(i);
            as.constant(3);
            as.op(OP_RSHI);
            as.op(OP_BXOR);
          });
        },
        [&] { add(i, [&] { as.constant(1); }); });
    load(acc);
  }
};

// Entry call k runs kernel k; the frame holds i at 8, j at 12, the count or sum at 16.
fixtures::XvmImage Module() {
  XvmAssembler as;
  const int frame = 32, i = 8, j = 12, acc = 16;
  int cases[kKernels];
  for (int &c : cases) c = as.newLabel();
  as.enter(frame);
  for (int k = 0; k < kKernels; k++) {
    as.local(frame + 8);
    as.op(OP_LOAD4);
    as.constant(k);
    as.opLabel(OP_EQ, cases[k]);
  }
  as.constant(-1);
  as.leave(frame);
  for (int k = 0; k < kKernels; k++) {
    as.bind(cases[k]);
    Writer w{as, k == kSieveTop || k == kLoopTop};
    if (k == kSieveBottom || k == kSieveTop) {
      w.sieve(i, j, acc);
    } else {
      w.integerLoop(i, acc);
    }
    as.leave(frame);
  }
  fixtures::XvmImage image = fixtures::XvmFromAssembler(as);
  image.bss = kFlags + kSize;
  return image;
}

// The same algorithms for the cross compiler.
__attribute__((noinline)) int NativeSieve(uint8_t *flags) {
  for (int i = 0; i < kSize; i++) flags[i] = 1;
  int count = 0;
  for (int i = 2; i < kSize; i++) {
    if (flags[i] == 0) continue;
    count++;
    for (int j = i + i; j < kSize; j += i) flags[j] = 0;
  }
  return count;
}
__attribute__((noinline)) int NativeLoop() {
  unsigned acc = 0;
  for (int i = 0; i < kLoop; i++) acc += static_cast<unsigned>(i) * static_cast<unsigned>(i) ^ static_cast<unsigned>(i >> 3);
  return static_cast<int>(acc);
}
int Native(int kernel) {
  static uint8_t flags[kSize];
  return kernel == kSieveBottom || kernel == kSieveTop ? NativeSieve(flags) : NativeLoop();
}

intptr_t NoSystemCalls(intptr_t *) { return 0; }

double Now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Microseconds per call of fn, over kCallsPerRound calls; the result is checked.
template <typename Fn>
double Time(Fn fn, int expected, const char *what, int kernel) {
  const double start = Now();
  for (int k = 0; k < kCallsPerRound; k++) {
    const int got = fn();
    if (got != expected) {
      printf("%s, %s: %d, expected %d\n", kNames[kernel], what, got, expected);
      exit(1);
    }
  }
  return 1e6 * (Now() - start) / kCallsPerRound;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main() {
  fixtures::StartCommandSystem();
  Z_CreateMainZone(MIN_ZONE_MEGS);
  Hunk_Create(64);
  fixtures::ModuleFiles files;
  files.add("vm/loopsc.xvm", fixtures::XvmFile(Module()));
  files.add("vm/loopsi.xvm", fixtures::XvmFile(Module()));
  vm_t *compiled = VM_Create("loopsc", NoSystemCalls, VMMODE_COMPILED);
  vm_t *interpreted = VM_Create("loopsi", NoSystemCalls, VMMODE_INTERPRETED);
  if (!compiled || !interpreted) {
    printf("modules did not load\n");
    return 1;
  }
  if (!compiled->compiled) printf("warning: no code generator on this host; 'compiled' is interpreted\n");
  printf("medians of %d rounds of %d calls\n", kRounds, kCallsPerRound);
  printf("| kernel | g++ -O2 | compiled | ratio | interpreted | ratio |\n|---|---|---|---|---|---|\n");
  for (int kernel = 0; kernel < kKernels; kernel++) {
    const int expected = Native(kernel);
    std::vector<double> native, comp, interp;
    for (int r = 0; r < kRounds; r++) {
      native.push_back(Time([&] { return Native(kernel); }, expected, "g++", kernel));
      comp.push_back(Time([&] { return static_cast<int>(VM_Call(compiled, kernel)); }, expected, "compiled", kernel));
      interp.push_back(
          Time([&] { return static_cast<int>(VM_Call(interpreted, kernel)); }, expected, "interpreted", kernel));
    }
    const double n = Median(native), c = Median(comp), i = Median(interp);
    printf("| %s | %.0f us | %.0f us | %.2fx | %.0f us | %.1fx |\n", kNames[kernel], n, c, c / n, i, i / n);
  }
  VM_Clear();
  return 0;
}
