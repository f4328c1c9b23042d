// The code generator against the cross compiler: a sieve over 64 KB as a bytecode module (in the
// shape a C compiler gives it: every local read and written through its frame slot), run
// compiled and interpreted, and the same algorithm built by g++ -O2 into this program. Run under
// qemu-ppc by scripts/bench-ppc.sh; the rounds interleave the three and the medians are printed.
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

constexpr int kSize = 65536;      // flags
constexpr int kFlags = 0x100;     // image offset of the flags
constexpr int kRounds = 15;
constexpr int kCallsPerRound = 10;

// Entry call 0 counts the primes below kSize.
fixtures::XvmImage SieveModule() {
  XvmAssembler as;
  const int frame = 32;  // i at 8, j at 12, count at 16
  const int i = 8, j = 12, count = 16;
  auto inc = [&](int local, const std::function<void()> &by) {
    as.local(local);
    as.local(local);
    as.op(OP_LOAD4);
    by();
    as.op(OP_ADD);
    as.op(OP_STORE4);
  };
  auto element = [&](int index) {  // FLAGS + index
    as.constant(kFlags);
    as.local(index);
    as.op(OP_LOAD4);
    as.op(OP_ADD);
  };
  const int init = as.newLabel(), initEnd = as.newLabel(), outer = as.newLabel(), inner = as.newLabel(),
            next = as.newLabel(), done = as.newLabel();
  as.enter(frame);
  as.local(i);
  as.constant(0);
  as.op(OP_STORE4);
  as.bind(init);
  as.local(i);
  as.op(OP_LOAD4);
  as.constant(kSize);
  as.opLabel(OP_GEI, initEnd);
  element(i);
  as.constant(1);
  as.op(OP_STORE1);
  inc(i, [&] { as.constant(1); });
  as.opLabel(OP_CONST, init);
  as.op(OP_JUMP);
  as.bind(initEnd);
  as.local(count);
  as.constant(0);
  as.op(OP_STORE4);
  as.local(i);
  as.constant(2);
  as.op(OP_STORE4);
  as.bind(outer);
  as.local(i);
  as.op(OP_LOAD4);
  as.constant(kSize);
  as.opLabel(OP_GEI, done);
  element(i);
  as.op(OP_LOAD1);
  as.constant(0);
  as.opLabel(OP_EQ, next);
  inc(count, [&] { as.constant(1); });
  as.local(j);
  as.local(i);
  as.op(OP_LOAD4);
  as.local(i);
  as.op(OP_LOAD4);
  as.op(OP_ADD);
  as.op(OP_STORE4);
  as.bind(inner);
  as.local(j);
  as.op(OP_LOAD4);
  as.constant(kSize);
  as.opLabel(OP_GEI, next);
  element(j);
  as.constant(0);
  as.op(OP_STORE1);
  inc(j, [&] {
    as.local(i);
    as.op(OP_LOAD4);
  });
  as.opLabel(OP_CONST, inner);
  as.op(OP_JUMP);
  as.bind(next);
  inc(i, [&] { as.constant(1); });
  as.opLabel(OP_CONST, outer);
  as.op(OP_JUMP);
  as.bind(done);
  as.local(count);
  as.op(OP_LOAD4);
  as.leave(frame);
  fixtures::XvmImage image = fixtures::XvmFromAssembler(as);
  image.bss = kFlags + kSize;
  return image;
}

// The same algorithm for the cross compiler.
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

intptr_t NoSystemCalls(intptr_t *) { return 0; }

double Now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Microseconds per call of fn, over kCallsPerRound calls; the result is checked.
template <typename Fn>
double Time(Fn fn, int expected, const char *what) {
  const double start = Now();
  for (int k = 0; k < kCallsPerRound; k++) {
    const int got = fn();
    if (got != expected) {
      printf("%s: %d primes, expected %d\n", what, got, expected);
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
  files.add("vm/sievec.xvm", fixtures::XvmFile(SieveModule()));
  files.add("vm/sievei.xvm", fixtures::XvmFile(SieveModule()));
  vm_t *compiled = VM_Create("sievec", NoSystemCalls, VMMODE_COMPILED);
  vm_t *interpreted = VM_Create("sievei", NoSystemCalls, VMMODE_INTERPRETED);
  if (!compiled || !interpreted) {
    printf("modules did not load\n");
    return 1;
  }
  if (!compiled->compiled) printf("warning: no code generator on this host; 'compiled' is interpreted\n");
  static uint8_t flags[kSize];
  const int expected = NativeSieve(flags);
  std::vector<double> native, comp, interp;
  for (int r = 0; r < kRounds; r++) {
    native.push_back(Time([] { return NativeSieve(flags); }, expected, "native"));
    comp.push_back(Time([&] { return static_cast<int>(VM_Call(compiled, 0)); }, expected, "compiled"));
    interp.push_back(Time([&] { return static_cast<int>(VM_Call(interpreted, 0)); }, expected, "interpreted"));
  }
  const double n = Median(native), c = Median(comp), i = Median(interp);
  printf("sieve over %d bytes, %d primes; medians of %d rounds of %d calls\n", kSize, expected, kRounds,
         kCallsPerRound);
  printf("| g++ -O2 | %.0f us | 1.00x |\n", n);
  printf("| compiled | %.0f us | %.2fx |\n", c, c / n);
  printf("| interpreted | %.0f us | %.2fx |\n", i, i / n);
  VM_Clear();
  return 0;
}
