/*
 * Starts the engine core once per process and gives each world test a zeroed server whose entities
 * are the test's own array. SetUp points sv at that array, Load fills the clip map and builds the
 * sectors on it, and the link helpers write an entity's box before linking it, so tests call Load
 * first. Captured output collects in one shared string, so captures cannot nest.
 */
#include "tests/server/world_env.h"

#include <cstring>

#include "core/common.h"
#include "core/memory_local.h"
#include "tests/fixtures/clock.h"

namespace svtest {

TestEntity entities[MAX_GENTITIES];

void StartEngine() {
  static bool started;
  if (started) return;
  started = true;
  Com_InitSmallZoneMemory();
  Cvar_Init();
  Z_CreateMainZone(MIN_ZONE_MEGS);
  Hunk_Create(96);
  Cvar_Get("developer", "0", 0);
}

static std::string captured;
static char captureBuffer[1024];

static void Flush(char *text) { captured += text; }

void BeginCapture() {
  captured.clear();
  Com_BeginRedirect(captureBuffer, sizeof(captureBuffer), Flush);
}

std::string EndCapture() {
  // Ending the redirect flushes what is still buffered, so it has to come before captured is read.
  Com_EndRedirect();
  return captured;
}

std::string DropMessage(void (*f)(void *), void *arg) {
  try {
    f(arg);
  } catch (const ComErrorUnwind &e) {
    EXPECT_EQ(e.level, ERRLEVEL_DROP);
    return com_errorMessage;
  }
  return "";
}

static void ClearServer() {
  std::memset(&sv, 0, sizeof(sv));
  std::memset(sv_worldSectors, 0, sizeof(sv_worldSectors));
  sv_numworldSectors = 0;
}

void WorldTest::SetUp() {
  StartEngine();
  fixtures::useSteppingClock();  // drop errors raised here must not count as a quick run
  ClearServer();
  std::memset(entities, 0, sizeof(entities));
  for (int i = 0; i < MAX_GENTITIES; i++) {
    // Linking finds the server's record through s.number, so it must equal the index. A zeroed
    // owner would name entity 0 and make all entities share an owner in the trace skip rules.
    entities[i].g.s.number = i;
    entities[i].g.r.ownerEntityNum = ENTNUM_NONE;
  }
  sv.gentities = &entities[0].g;
  sv.gentitySize = sizeof(TestEntity);
  sv.numEntities = MAX_GENTITIES;
  sv.state = SVSTATE_RUNNING;
}

void WorldTest::TearDown() {
  CM_ClearMap();
  ClearServer();
  // The variable outlives the test, since the engine starts only once.
  Cvar_Set("developer", "0");
}

void WorldTest::Load(const fixtures::BspScene &scene) {
  std::string bytes = fixtures::WriteBsp(scene);
  int checksum = 0;
  CM_LoadMapFromBuffer("maps/test.bsp", bytes.data(), static_cast<int>(bytes.size()), false, &checksum);
  SV_ClearWorld();
}

gentity_t *WorldTest::LinkBox(int n, const vec3_t origin, const vec3_t mins, const vec3_t maxs,
                              int contents) {
  gentity_t *e = Ent(n);
  VectorCopy(origin, e->r.linkOrigin);
  VectorCopy(mins, e->r.mins);
  VectorCopy(maxs, e->r.maxs);
  e->r.contents = contents;
  SV_LinkEntity(e);
  return e;
}

gentity_t *WorldTest::LinkCube(int n, float x, float y, float z, float s, int contents) {
  vec3_t origin = {x, y, z}, mins = {-s, -s, -s}, maxs = {s, s, s};
  return LinkBox(n, origin, mins, maxs, contents);
}

}  // namespace svtest
