/*
 * Spawns real levels from a generated map and a bytecode game module, where tests can call into
 * the module and place data in its memory. SetUp writes both files before the filesystem starts
 * and leaves the level to Spawn. Put and PutVec need a spawned module, because they write through
 * its data base.
 */
#include "tests/server/server_test.h"

#include <cstring>

#include "core/memory.h"
#include "tests/fixtures/bspmaps.h"
#include "tests/fixtures/bspwriter.h"

fixtures::BspScene TestMap() {
  fixtures::BspScene scene = fixtures::maps::Portal();
  scene.entities =
      "{\n\"classname\" \"worldspawn\"\n}\n"
      "{\n\"classname\" \"info_player_start\"\n\"origin\" \"-256 0 40\"\n}\n"
      "{\n\"classname\" \"info_player_start\"\n\"origin\" \"256 0 40\"\n\"svflags\" \"1\"\n}\n"
      "{\n\"classname\" \"func_door\"\n\"model\" \"*1\"\n}\n";
  return scene;
}

void ServerTest::SetUp() {
  tree.file(fixtures::Root::Base, "basex3", "maps/test.bsp", fixtures::WriteBsp(TestMap()));
  tree.file(fixtures::Root::Base, "basex3", "vm/xagame.xvm", fixtures::ServerModuleXvm());
  CoreWithFiles::SetUp();
  Hunk_Create(16);  // the snapshot ring and the module's image
  VM_Init();
  Cvar_Get("dedicated", "0", 0);
  SV_Init();
  Cvar_Set("vm_game", "1");
  Cvar_Set("sv_pure", "0");
}

// The slot array is freed before svs is cleared, which would lose its pointer, and the core goes
// down last.
void ServerTest::TearDown() {
  SV_Shutdown("test over");
  SV_ShutdownGameProgs();
  memset(&sv, 0, sizeof(sv));
  if (svs.clients) Z_Free(svs.clients);
  memset(&svs, 0, sizeof(svs));
  CM_ClearMap();
  CoreWithFiles::TearDown();
}

void ServerTest::Spawn(const char *map) {
  SV_SpawnServer(map, false);
  ASSERT_NE(gvm, nullptr);
}

// Writes through the host address but returns the module's own offset, the form a trap argument
// takes.
int ServerTest::Put(const char *text, int at) {
  strcpy(At(mem.scratch + at), text);
  return mem.scratch + at;
}

int ServerTest::PutVec(float x, float y, float z, int at) {
  float *v = At<float>(mem.scratch + at);
  v[0] = x;
  v[1] = y;
  v[2] = z;
  return mem.scratch + at;
}

client_t *ServerTest::Occupy(int n, clientState_t state) {
  client_t *cl = &svs.clients[n];
  cl->state = state;
  cl->netchan.remote.type = ADDR_IP;
  return cl;
}

// Copies the bytes instead of converting: 1.0f gives 0x3F800000, not 1.
int32_t Bits(float f) {
  int32_t b;
  memcpy(&b, &f, 4);
  return b;
}

std::string DropMessage(const std::function<void()> &fn) {
  Com_ClearErrorRun();  // many quick errors in a row would be fatal
  try {
    fn();
  } catch (const ComErrorUnwind &e) {
    EXPECT_EQ(e.level, ERRLEVEL_DROP);
    return com_errorMessage;
  }
  return "";
}
