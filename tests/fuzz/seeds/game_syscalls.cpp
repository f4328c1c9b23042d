// Seeds of fuzz_game_syscalls: runs of calls (a trap number and nine argument words each) that
// link boxes and query them, and the call that once walked a sector list without end.
#include <cstdint>
#include <initializer_list>
#include <string>

#include "server/server_local.h"
#include "tests/fixtures/server_module.h"
#include "tests/fuzz/seeds/common/seeds.h"

namespace {

void Word(std::string *out, uint32_t w) {
  for (int i = 0; i < 4; i++) out->push_back(static_cast<char>(w >> (8 * i)));
}

// One call; missing arguments are 0.
void Call(std::string *out, int trap, std::initializer_list<int32_t> args) {
  Word(out, static_cast<uint32_t>(trap));
  int n = 0;
  for (int32_t a : args) {
    Word(out, static_cast<uint32_t>(a));
    n++;
  }
  for (; n < 9; n++) Word(out, 0);
}

}  // namespace

void fuzzing::MakeSeeds() {
  const fixtures::ServerModuleLayout mem = fixtures::ServerModuleMemory();
  const int entity = mem.entities + 5 * fixtures::ServerModuleLayout::kEntitySize;
  const int box = mem.scratch;  // mins at box, maxs at box + 12

  // Link an entity, unlink it, link it again, then ask what lies around the map's origin and
  // trace through it.
  std::string linkAndQuery;
  Call(&linkAndQuery, G_LINKENTITY, {entity});
  Call(&linkAndQuery, G_UNLINKENTITY, {entity});
  Call(&linkAndQuery, G_LINKENTITY, {entity});
  Call(&linkAndQuery, G_LINKENTITY, {entity});
  Call(&linkAndQuery, G_ENTITIES_IN_BOX, {box, box + 12, mem.scratch + 64, 16});
  Call(&linkAndQuery, G_TRACE, {mem.scratch + 256, box, box, box, box + 12, -1, -1});
  Call(&linkAndQuery, G_ADJUST_AREA_PORTAL_STATE, {entity, 1});
  AddSeed(linkAndQuery);

  // Entities in a box with a negative count: the query once hung on the sector list that the
  // input before had left behind.
  static const char kSectorWalk[] =
      "\x78\x78\x78\x68\x78\x00\x00\x00\x1c\x51\x00\x00\x00\x00\x09\x00\x02\xff\xff\xff\x56\x4d\x5f\x41"
      "\x72\x53\x74\x6d\x65\x20\x70\x61\x29\x00\x73\xae\x29\xff\xff\xff\xfe";
  AddSeed(std::string(kSectorWalk, sizeof(kSectorWalk) - 1));
}
