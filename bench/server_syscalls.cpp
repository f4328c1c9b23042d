// The server game module's system-call dispatch: a module that loops on one system call (the
// bytecode module interpreted, and the native test module where shared objects load) against
// the engine calling the same operation directly in a loop.
#include <benchmark/benchmark.h>

#include "core/common.h"
#include "core/memory_local.h"
#include "server/server_local.h"
#include "tests/fixtures/server_module.h"
#include "tests/fixtures/vm_host.h"

namespace {

constexpr int kCalls = 10000;

void StartEngine() {
  static bool started;
  if (!started) {
    Com_InitSmallZoneMemory();
    Cvar_Init();
    Z_CreateMainZone(MIN_ZONE_MEGS);
    Cmd_Init();
    Hunk_Create(64);
    VM_Init();
    sv_maxclients = Cvar_Get("sv_maxclients", "8", 0);
    started = true;
  }
  Hunk_Clear();
  Cmd_TokenizeString("a b c");
}

void RunModule(benchmark::State &state, vmMode_t mode) {
  StartEngine();
  fixtures::ModuleFiles files;
  if (mode == VMMODE_NATIVE) {
#ifdef VDL_SERVER_GAME_MODULE
    files.addNative("xagame", VDL_SERVER_GAME_MODULE);
#else
    state.SkipWithError("no shared objects in this build");
    return;
#endif
  } else {
    files.add("vm/xagame.xvm", fixtures::ServerModuleXvm());
  }
  vm_t *vm = VM_Create("xagame", SV_GameSystemCalls, mode);
  if (!vm) {
    state.SkipWithError("module did not load");
    return;
  }
  for (auto _ : state) {
    intptr_t n = VM_Call(vm, fixtures::kServerModuleLoop, G_ARGC, kCalls);
    if (n != kCalls) state.SkipWithError("the loop stopped early");
  }
  state.SetItemsProcessed(state.iterations() * kCalls);
  VM_Free(vm);
}

void BM_SyscallInterpreted(benchmark::State &state) { RunModule(state, VMMODE_INTERPRETED); }
void BM_SyscallNative(benchmark::State &state) { RunModule(state, VMMODE_NATIVE); }

// The same operation with no module in between.
void BM_DirectCall(benchmark::State &state) {
  StartEngine();
  for (auto _ : state) {
    int sum = 0;
    for (int i = 0; i < kCalls; i++) {
      sum += Cmd_Argc();
      benchmark::DoNotOptimize(sum);
    }
  }
  state.SetItemsProcessed(state.iterations() * kCalls);
}

BENCHMARK(BM_SyscallInterpreted);
BENCHMARK(BM_SyscallNative);
BENCHMARK(BM_DirectCall);

}  // namespace
