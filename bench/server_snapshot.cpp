// SV_SendClientMessages for 64 active clients in one room, each seeing 256 entities (the 63
// other players and items, capped at 256), every player and a tenth of the items moving each
// frame, every client acknowledging the last snapshot: time per server frame and bytes per
// snapshot. Messages go over the loopback queue; fragments are pushed out in the same frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/common.h"
#include "core/memory_local.h"
#include "server/server_local.h"
#include "tests/fixtures/bspmaps.h"

namespace {

// Builds a running server by hand, without a game module or real connections, and times its
// snapshot sending. Setup runs once and wires file-level arrays into the globals sv and svs, so
// these arrays must outlive every server call. Each benchmark iteration then advances the clock,
// moves entities through Simulate, marks the previous message as acknowledged, sends, and reads
// the sizes back from the clients' frame records. Only sending and fragment transmission are
// timed.
const int kClients = 64;
const int kItems = 256;

// The shared gentity_t must stay first: the server gets a pointer to the first g and steps by
// sizeof(ModuleEntity). The extra bytes make that stride larger than gentity_t, as with a game's
// own fields.
struct ModuleEntity {
  gentity_t g;
  byte game[300];
};
struct ModuleClient {
  playerState_t ps;
  byte game[600];
};

std::vector<ModuleEntity> ents(MAX_GENTITIES);
std::vector<ModuleClient> players(kClients);
std::unique_ptr<client_t[]> slots;
std::vector<entityState_t> ring;
std::vector<snapshotEntityTag_t> ringTags;
// The fixed seed repeats the same placement and walks on every run.
std::mt19937 rng(5);

void Setup() {
  // The library may call the benchmark function several times with different iteration counts;
  // later calls carry on from the clock, positions and channels the earlier ones left.
  static bool done;
  if (done) return;
  done = true;
  Com_InitSmallZoneMemory();
  Cvar_Init();
  Z_CreateMainZone(MIN_ZONE_MEGS);
  Hunk_Create(64);
  Netchan_Init(0x1111);
  std::string bytes = fixtures::WriteBsp(fixtures::maps::Room());
  int checksum;
  CM_LoadMapFromBuffer("maps/room.bsp", bytes.data(), static_cast<int>(bytes.size()), false, &checksum);

  sv_maxclients = Cvar_Get("sv_maxclients", "64", 0);
  sv_padPackets = Cvar_Get("sv_padPackets", "0", 0);
  sv_lanForceRate = Cvar_Get("sv_lanForceRate", "1", 0);
  Cvar_Get("timescale", "1", 0);

  std::memset(&sv, 0, sizeof(sv));
  std::memset(&svs, 0, sizeof(svs));
  sv.state = SVSTATE_RUNNING;
  sv.gentities = &ents[0].g;
  sv.gentitySize = sizeof(ModuleEntity);
  sv.numEntities = kClients + kItems;
  sv.gameClients = &players[0].ps;
  sv.gameClientSize = sizeof(ModuleClient);
  slots.reset(new client_t[kClients]);
  std::memset(slots.get(), 0, sizeof(client_t) * kClients);
  svs.clients = slots.get();
  // Room for four full frames: 64 clients x 256 entities is 16384 entries a frame, and the ring
  // has 65536. The previous snapshot's entities are thus still there to delta against.
  ring.assign(kClients * 1024, entityState_t());
  svs.snapshotEntities = ring.data();
  svs.numSnapshotEntities = static_cast<int>(ring.size());
  ringTags.assign(ring.size(), snapshotEntityTag_t{});
  svs.snapshotEntityTags = ringTags.data();
  // Comes after the map load and the clearing of sv, and before the first SV_LinkEntity below.
  SV_ClearWorld();

  std::uniform_real_distribution<float> xy(-240, 240);
  netadr_t loop = {};
  loop.type = ADDR_LOOPBACK;
  for (int n = 0; n < kClients + kItems; n++) {
    gentity_t *e = &ents[n].g;
    e->s.number = n;
    e->s.eType = n < kClients ? 1 : 2;
    e->s.modelindex = n < kClients ? 0 : 1 + n % 20;
    e->s.pos.trBase[0] = e->r.linkOrigin[0] = xy(rng);
    e->s.pos.trBase[1] = e->r.linkOrigin[1] = xy(rng);
    e->s.pos.trBase[2] = e->r.linkOrigin[2] = 40;
    e->r.ownerEntityNum = ENTNUM_NONE;
    // Players are bodies, while items have no contents and block nothing.
    e->r.contents = n < kClients ? CONTENTFLAG_BODY : 0;
    e->r.mins[0] = e->r.mins[1] = -15, e->r.mins[2] = -24;
    e->r.maxs[0] = e->r.maxs[1] = 15, e->r.maxs[2] = 32;
    SV_LinkEntity(e);
    sv.svEntities[n].baseline = e->s;
  }
  for (int n = 0; n < kClients; n++) {
    client_t *cl = &slots[n];
    cl->state = CS_ACTIVE;
    cl->gentity = &ents[n].g;
    cl->deltaMessage = -1;
    // Equals the 50 ms the clock advances per iteration.
    cl->snapshotMsec = 50;
    snprintf(cl->name, sizeof(cl->name), "player%d", n);
    Netchan_Setup(NETSRC_SERVER, &cl->netchan, loop, n, 1000 + n, false);
    players[n].ps.clientNum = n;
    players[n].ps.viewheight = 26;
  }
}

// One game frame's worth of change: every player and a tenth of the items move.
void Simulate() {
  std::uniform_real_distribution<float> step(-8, 8);
  for (int n = 0; n < kClients + kItems; n++) {
    // Players skip the random draw and always move; about 26 of the 256 items do.
    if (n >= kClients && rng() % 10) continue;
    gentity_t *e = &ents[n].g;
    // A random walk that stays inside the room.
    for (int i = 0; i < 2; i++) {
      e->s.pos.trBase[i] = std::min(240.0f, std::max(-240.0f, e->s.pos.trBase[i] + step(rng)));
    }
    e->s.pos.trTime = sv.time;
    if (n < kClients) {
      VectorCopy(e->s.pos.trBase, players[n].ps.origin);
      players[n].ps.commandTime = sv.time;
    }
  }
}

void BM_SendClientMessages(benchmark::State &state) {
  Setup();
  long bytes = 0, snapshots = 0, entities = 0;
  for (auto _ : state) {
    state.PauseTiming();
    svs.time += 50;
    sv.time += 50;
    Simulate();
    // Names the last message sent as the delta base, replacing the -1 from Setup before the first
    // send.
    for (int n = 0; n < kClients; n++) slots[n].deltaMessage = slots[n].netchan.outgoingSequence - 1;
    state.ResumeTiming();
    SV_SendClientMessages();
    for (int n = 0; n < kClients; n++) {
      while (slots[n].netchan.unsentFragments) Netchan_TransmitNextFragment(&slots[n].netchan);
    }
    state.PauseTiming();
    for (int n = 0; n < kClients; n++) {
      // The sequence has moved past the message just sent, so one less, masked, finds its frame
      // record.
      const clientSnapshot_t &f = slots[n].frames[(slots[n].netchan.outgoingSequence - 1) & PACKET_MASK];
      bytes += f.messageSize;
      entities += f.num_entities;
      snapshots++;
    }
    state.ResumeTiming();
  }
  state.counters["bytes_per_snapshot"] = static_cast<double>(bytes) / snapshots;
  state.counters["entities_per_snapshot"] = static_cast<double>(entities) / snapshots;
}

BENCHMARK(BM_SendClientMessages)->Unit(benchmark::kMicrosecond);

}  // namespace
