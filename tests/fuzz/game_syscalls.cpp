// The server game module's system calls with hostile words: the input is a run of calls, each
// a trap number and nine argument words, made from inside the bytecode module through its
// trampoline. Every call returns or ends in a drop error; the sanitizers watch that none
// reaches memory outside the module's image. Traps that run commands, create variables or
// open files are left out (they reach beyond the server).
#include <cstdint>
#include <cstring>
#include <string>

#include "core/common.h"
#include "core/memory_local.h"
#include "server/server_local.h"
#include "tests/fixtures/bspmaps.h"
#include "tests/fixtures/bspwriter.h"
#include "tests/fixtures/server_module.h"
#include "tests/fixtures/vm_host.h"
#include "tests/fuzz/fuzz_start.h"

namespace {

constexpr int kClients = 4;

const std::string &Map() {
  static std::string map;
  if (map.empty()) {
    fixtures::BspScene scene = fixtures::maps::Level();
    map = fixtures::WriteBsp(scene);
  }
  return map;
}

void Start() {
  static bool started;
  if (started) return;
  started = true;
  fuzzing::StartErrors();
  Z_CreateMainZone(MIN_ZONE_MEGS);
  Cmd_Init();
  Hunk_Create(64);
  VM_Init();
  sv_maxclients = Cvar_Get("sv_maxclients", va("%i", kClients), CVAR_LATCH);
  svs.clients = static_cast<client_t *>(Z_Malloc(static_cast<int>(sizeof(client_t)) * kClients));
  for (char *&cs : sv.configstrings) cs = CopyString("");
}

bool LeftOut(uint32_t trap) {
  switch (trap) {
    case G_CVAR_REGISTER: case G_CVAR_SET: case G_FS_FOPEN_FILE: case G_FS_READ: case G_FS_WRITE:
    case G_FS_FCLOSE_FILE: case G_SEND_CONSOLE_COMMAND: case G_FS_GETFILELIST: case G_FS_SEEK:
      return true;
    default:
      return false;
  }
}

uint32_t Word(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 4000) return 0;
  Start();
  VM_Forced_Unload_Start();
  VM_Clear();
  VM_Forced_Unload_Done();
  gvm = nullptr;
  Hunk_Clear();
  int checksum;
  CM_LoadMapFromBuffer("maps/fuzz.bsp", Map().data(), static_cast<int>(Map().size()), false, &checksum);
  for (int i = 0; i < kClients; i++) {
    memset(&svs.clients[i], 0, sizeof(client_t));
    svs.clients[i].state = i ? CS_ACTIVE : CS_PRIMED;
  }
  // A new world as the spawn makes it: the records and the sector tree together, or the lists
  // of the input before would still hold zeroed records.
  memset(sv.svEntities, 0, sizeof(sv.svEntities));
  SV_ClearWorld();
  sv.state = SVSTATE_RUNNING;
  sv.entityParsePoint = CM_EntityString();

  fixtures::ModuleFiles files;
  files.add("vm/xagame.xvm", fixtures::ServerModuleXvm());
  try {
    gvm = VM_Create("xagame", SV_GameSystemCalls, VMMODE_INTERPRETED);
    if (!gvm) __builtin_trap();
    VM_Call(gvm, GAME_INIT, 0, 0, 0);
  } catch (const ComErrorUnwind &) {
    __builtin_trap();  // the module itself must start
  }
  for (size_t at = 0; at + 40 <= size; at += 40) {
    uint32_t trap = Word(data + at) % GAME_TRAP_COUNT;
    if (LeftOut(trap)) continue;
    intptr_t a[9];
    for (int i = 0; i < 9; i++) a[i] = static_cast<int32_t>(Word(data + at + 4 + 4 * i));
    try {
      VM_Call(gvm, fixtures::kServerModuleTrampoline, static_cast<intptr_t>(trap), a[0], a[1], a[2], a[3], a[4], a[5],
              a[6], a[7], a[8]);
    } catch (const ComErrorUnwind &) {
      // a refused call: the expected outcome for most words
    }
  }
  return 0;
}
