// The interpreter (and, where the host runs generated code, the code generator) against the same
// algorithms compiled natively: an integer loop, a sieve over 64 KB, recursive fib and a float
// loop, in the module compiler's loop shape (the test at the bottom); the integer loop and the
// sieve also with the test at the top and a `CONST; JUMP` back edge, and a loop left by `break`
// and `continue`. The native side is built at -O2 without vectorisation (see CMakeLists.txt),
// and each benchmark first checks that both sides compute the same result. Also a server frame of
// the sample game's own module (each of 64 players' moves, then the game frame) against the same
// steps in C++ over the same records, and the cost of an entry call and of a system call round
// trip against a direct call.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <functional>
#include <iterator>
#include <vector>

#include "core/common.h"
#include "core/memory_local.h"
#include "server/server_local.h"
#include "tests/fixtures/sample/sample_modules.h"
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

// The same algorithms in C++, each at a 64-byte boundary so that its loops lie alike in every
// build (a 16-byte shift of the code before them moved native fib by a sixth).
#define NATIVE_KERNEL __attribute__((noinline, aligned(64)))
NATIVE_KERNEL int NativeLoop() {
  int acc = 0;
  for (int i = 0; i < kLoop; i++) {
    acc = static_cast<int>(static_cast<unsigned>(acc) +
                           (static_cast<unsigned>(i) * static_cast<unsigned>(i) ^ static_cast<unsigned>(i >> 3)));
  }
  return acc;
}
NATIVE_KERNEL int NativeSieve() {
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
NATIVE_KERNEL int NativeFib(int n) { return n < 2 ? n : NativeFib(n - 1) + NativeFib(n - 2); }
NATIVE_KERNEL int NativeFloat() {
  float x = 1.0f;
  for (int i = 0; i < kLoop; i++) x = x * 1.0001f + 0.5f / (x + 1.0f);
  return VM_CvFI(x);
}
NATIVE_KERNEL int NativeBreakContinue() {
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

// A server frame of the sample game's own server module: each of 64 players' moves (its user
// command read, turned, moved one axis at a time through two traces, linked), then the game
// frame (the door against every player's place). The host answers the module's system calls
// with small stand-ins that the native side calls too: a trace clipped to one box-shaped room,
// user commands that turn and move each player by its number and the time.
constexpr int kPlayers = 64;
constexpr int kFrameMsec = 50;
constexpr int kEntitySize = 516, kClientSize = 468;
constexpr float kPi = 3.14159265f;
constexpr float kRoom = 1500;  // the room's walls, in each horizontal direction
constexpr float kDoorX = -256, kDoorRise = 116, kDoorStep = 6;
const char *const kSampleEntities[] = {
    "{", "classname", "worldspawn", "}",
    "{", "classname", "info_player_start", "origin", "-256 0 40", "}",
    "{", "classname", "info_player_start", "origin", "200 -64 40", "}",
    "{", "classname", "info_player_start", "origin", "-300 90 40", "}",
    "{", "classname", "func_door", "model", "*1", "}",
};

struct UserCmd {  // usercmd_t
  int32_t serverTime;
  int32_t angles[3];
  int32_t buttons;
  byte weapon;
  signed char forwardmove, rightmove, upmove;
};
static_assert(sizeof(UserCmd) == 24);

struct SampleHost {
  int time = 0;
  size_t token = 0;
  int32_t ents = 0, clients = 0;  // the module's records, as it located them
  int links = 0, portals = 0;
};
SampleHost sampleHost;

__attribute__((noinline)) void SampleUsercmd(int client, UserCmd *cmd) {
  memset(cmd, 0, sizeof(*cmd));
  cmd->serverTime = sampleHost.time;
  cmd->angles[0] = (client * 5000) & 0xFFFF;  // above half a turn: looking up
  cmd->angles[1] = (client * 1100 + sampleHost.time * 3) & 0xFFFF;
  cmd->forwardmove = static_cast<signed char>(client % 3 == 0 ? -100 : 127);
  cmd->rightmove = static_cast<signed char>((client % 5 - 2) * 40);
}
// The room's walls: the end point kept inside, fraction 1 or where it stopped.
__attribute__((noinline)) void SampleTrace(byte *trace, const float *start, const float *end) {
  float endpos[3];
  float fraction = 1;
  for (int c = 0; c < 3; c++) {
    endpos[c] = end[c];
    if (c < 2 && (end[c] > kRoom || end[c] < -kRoom)) {
      endpos[c] = end[c] > kRoom ? kRoom : -kRoom;
      fraction = 0.5f;
    }
  }
  (void)start;
  memset(trace, 0, 56);
  memcpy(trace + 8, &fraction, 4);
  memcpy(trace + 12, endpos, 12);
}
__attribute__((noinline)) void SampleLink(const byte *) { sampleHost.links++; }
__attribute__((noinline)) void SamplePortal(const byte *, int open) { sampleHost.portals += open; }
__attribute__((noinline)) float SampleCos(float a) { return cosf(a); }
__attribute__((noinline)) float SampleSin(float a) { return sinf(a); }

intptr_t SampleSyscalls(intptr_t *args) {
  switch (args[0]) {
    case G_LOCATE_GAME_DATA:
      sampleHost.ents = static_cast<int32_t>(args[1]);
      sampleHost.clients = static_cast<int32_t>(args[4]);
      return 0;
    case G_GET_ENTITY_TOKEN: {
      if (sampleHost.token == std::size(kSampleEntities)) return 0;
      X_strncpyz(static_cast<char *>(VM_ArgBuffer(args[1], args[2])), kSampleEntities[sampleHost.token++],
                 static_cast<int>(args[2]));
      return 1;
    }
    case G_STRNCPY:
      strncpy(static_cast<char *>(VM_ArgBuffer(args[1], args[3])), VM_ArgString(args[2]), args[3]);
      return args[1];
    case G_CVAR_VARIABLE_STRING_BUFFER:
      *static_cast<char *>(VM_ArgBuffer(args[2], 1)) = 0;
      return 0;
    case G_GET_USERCMD: SampleUsercmd(static_cast<int>(args[1]), static_cast<UserCmd *>(VM_ArgBuffer(args[2], 24))); return 0;
    case G_TRACE:
      SampleTrace(static_cast<byte *>(VM_ArgBuffer(args[1], 56)), static_cast<float *>(VM_ArgBuffer(args[2], 12)),
                  static_cast<float *>(VM_ArgBuffer(args[5], 12)));
      return 0;
    case G_LINKENTITY: SampleLink(static_cast<byte *>(VM_ArgPtr(args[1]))); return 0;
    case G_ADJUST_AREA_PORTAL_STATE: SamplePortal(static_cast<byte *>(VM_ArgPtr(args[1])), static_cast<int>(args[2])); return 0;
    case G_COS: return VM_FloatResult(SampleCos(VM_ArgFloat(args[1])));
    case G_SIN: return VM_FloatResult(SampleSin(VM_ArgFloat(args[1])));
    default: return 0;  // prints, the bot library, server commands
  }
}

// The module's records that a frame reads and writes (playerState_t, gentity_t), at its offsets.
struct PlayerState {
  int32_t commandTime;
  int32_t pad0[4];
  float origin[3];
  int32_t pad1[30];
  float viewAngles[3];
  int32_t pad2[76];
};
static_assert(sizeof(PlayerState) == kClientSize && offsetof(PlayerState, origin) == 20 &&
              offsetof(PlayerState, viewAngles) == 152);
struct Entity {
  int32_t pad0[6];
  float trBase[3];
  int32_t pad1[6];
  float apos[3];
  int32_t pad2[104];
  float currentOrigin[3];
  int32_t pad3[4];
};
static_assert(sizeof(Entity) == kEntitySize && offsetof(Entity, trBase) == 24 && offsetof(Entity, apos) == 60 &&
              offsetof(Entity, currentOrigin) == 488);

// The module's steps in C++: each player's think, then the door's frame.
struct NativeGame {
  Entity ents[kPlayers + 1];
  PlayerState clients[kPlayers];
  bool active[kPlayers];
  int door = kPlayers;
  float doorZ = 0;
  int portalOpen = 0;

  NATIVE_KERNEL void think(int n) {
    Entity &ent = ents[n];
    PlayerState &ps = clients[n];
    UserCmd cmd;
    SampleUsercmd(n, &cmd);
    int msec = cmd.serverTime - ps.commandTime;
    if (!(msec >= 0)) msec = 0;
    if (!(msec <= 200)) msec = 200;
    ps.commandTime = cmd.serverTime;
    float pitch = static_cast<float>(cmd.angles[0] & 65535) * (360.0f / 65536.0f);
    const float yaw = static_cast<float>(cmd.angles[1] & 65535) * (360.0f / 65536.0f);
    if (pitch > 180) pitch = pitch - 360;
    ps.viewAngles[0] = pitch;
    ps.viewAngles[1] = yaw;
    ps.viewAngles[2] = 0;
    ent.apos[1] = yaw;
    const float cy = SampleCos(yaw * (kPi / 180)), sy = SampleSin(yaw * (kPi / 180));
    const float scale = static_cast<float>(msec) * (320.0f / 127.0f / 1000.0f);
    const float fwd = static_cast<float>(cmd.forwardmove), side = static_cast<float>(cmd.rightmove);
    const float dx = (fwd * cy + side * sy) * scale, dy = (fwd * sy - side * cy) * scale;
    float origin[3] = {ps.origin[0], ps.origin[1], ps.origin[2]};
    for (int axis = 0; axis < 2; axis++) {
      float start[3], end[3];
      for (int c = 0; c < 3; c++) {
        start[c] = origin[c];
        end[c] = c == axis ? origin[c] + (axis ? dy : dx) : origin[c];
      }
      byte trace[56];
      SampleTrace(trace, start, end);
      memcpy(origin, trace + 12, 12);
    }
    for (int c = 0; c < 3; c++) ps.origin[c] = ent.trBase[c] = ent.currentOrigin[c] = origin[c];
    SampleLink(reinterpret_cast<byte *>(&ent));
  }
  NATIVE_KERNEL void frame() {
    int near = 0;
    for (int i = 0; i < kPlayers; i++) {
      if (!active[i]) continue;
      const PlayerState &ps = clients[i];
      if (!(ps.origin[0] > kDoorX - 160) || !(ps.origin[0] < kDoorX + 160)) continue;
      if (!(ps.origin[1] > -112) || !(ps.origin[1] < 112)) continue;
      near = 1;
    }
    if (near) {
      doorZ = doorZ + kDoorStep;
      if (doorZ > kDoorRise) doorZ = kDoorRise;
    } else {
      doorZ = doorZ - kDoorStep;
      if (doorZ < 0) doorZ = 0;
    }
    Entity &ent = ents[door];
    ent.trBase[2] = doorZ;
    ent.currentOrigin[2] = doorZ;
    SampleLink(reinterpret_cast<byte *>(&ent));
    if (doorZ > 0) {
      if (portalOpen == 0) {
        SamplePortal(reinterpret_cast<byte *>(&ent), 1);
        portalOpen = 1;
      }
    } else if (portalOpen != 0) {
      SamplePortal(reinterpret_cast<byte *>(&ent), 0);
      portalOpen = 0;
    }
  }
  void serverFrame() {
    sampleHost.time += kFrameMsec;
    for (int n = 0; n < kPlayers; n++) think(n);
    frame();
  }
};

// The sample server module with its level spawned and 64 players begun.
struct SampleServer {
  SampleServer() {
    StartEngine();
    sampleHost = SampleHost{};
    files.add("vm/xagame.xvm", fixtures::SampleServerXvm());
    vm = VM_Create("xagame", SampleSyscalls, VMMODE_INTERPRETED);
    if (!vm) return;
    VM_Call(vm, GAME_INIT, 0, 0, 0);
    for (int n = 0; n < kPlayers; n++) VM_Call(vm, GAME_CLIENT_BEGIN, n);
  }
  ~SampleServer() { VM_Clear(); }
  void serverFrame() {
    sampleHost.time += kFrameMsec;
    for (int n = 0; n < kPlayers; n++) VM_Call(vm, GAME_CLIENT_THINK, n);
    VM_Call(vm, GAME_RUN_FRAME, sampleHost.time);
  }
  Entity *ents() const { return static_cast<Entity *>(VM_ExplicitArgPtr(vm, sampleHost.ents)); }
  PlayerState *clients() const { return static_cast<PlayerState *>(VM_ExplicitArgPtr(vm, sampleHost.clients)); }
  fixtures::ModuleFiles files;
  vm_t *vm;
};

// The module's records after its begin calls copied to the native game; then frames on both
// sides must leave every player and the door at the same places.
bool SameFrames(SampleServer &module, NativeGame &native) {
  memcpy(native.ents, module.ents(), sizeof(native.ents));
  memcpy(native.clients, module.clients(), sizeof(native.clients));
  for (bool &a : native.active) a = true;
  const int start = sampleHost.time;
  std::vector<float> places[2];
  for (int side = 0; side < 2; side++) {
    sampleHost.time = start;
    for (int f = 0; f < 100; f++) side ? native.serverFrame() : module.serverFrame();
    const Entity *ents = side ? native.ents : module.ents();
    const PlayerState *clients = side ? native.clients : module.clients();
    for (int n = 0; n < kPlayers; n++) {
      places[side].insert(places[side].end(), clients[n].origin, clients[n].origin + 3);
      places[side].insert(places[side].end(), clients[n].viewAngles, clients[n].viewAngles + 3);
      places[side].push_back(ents[n].currentOrigin[0]);
    }
    places[side].push_back(ents[kPlayers].currentOrigin[2]);
  }
  return places[0] == places[1];
}

void RunSampleFrames(benchmark::State &state, bool interpreted) {
  SampleServer module;
  static NativeGame native;
  if (!module.vm || !SameFrames(module, native)) {
    state.SkipWithError("the module's frames differ from the native ones");
    return;
  }
  for (auto _ : state) interpreted ? module.serverFrame() : native.serverFrame();
}
void BM_SampleFrameInterpreted(benchmark::State &state) { RunSampleFrames(state, true); }
BENCHMARK(BM_SampleFrameInterpreted);
void BM_SampleFrameNative(benchmark::State &state) { RunSampleFrames(state, false); }
BENCHMARK(BM_SampleFrameNative);

}  // namespace
