/*
 * Builds a server with client slots entirely in memory, sends real snapshot messages over the
 * loopback queue and decodes them again as a client would. SetUp points the globals svs and sv at
 * storage held here and in the fixture, and Connect then pairs a slot's server channel with a
 * FakeClient. A snapshot sent for that slot is read by Receive, decoded by Parse and kept as a
 * possible base for later deltas. The loopback queue is shared by all the slots, so messages must
 * be taken in the order they were sent.
 */
#include "tests/server/snapshot_env.h"

#include <cstring>
#include <memory>

#include "core/common.h"

namespace svtest {

namespace {

// ps must stay first: sv.gameClients points at the first one and sv.gameClientSize is the stride
// to the next.
struct GameClient {
  playerState_t ps;
  byte game[60];  // the module's own fields
};
GameClient gameClients[MAX_CLIENTS];
std::unique_ptr<client_t[]> slots;

netadr_t Loopback() {
  netadr_t a = {};
  a.type = ADDR_LOOPBACK;
  return a;
}

// The queue outlives a test, so anything left in it would be read as the next test's first
// message.
void DrainLoopback() {
  byte buf[MAX_MSGLEN];
  msg_t msg;
  netadr_t from;
  MSG_Init(&msg, buf, sizeof(buf));
  while (NET_GetLoopPacket(NETSRC_CLIENT, &from, &msg)) {
  }
  while (NET_GetLoopPacket(NETSRC_SERVER, &from, &msg)) {
  }
}

}  // namespace

// qport and challenge must equal those of the server's channel; Connect passes the same pair to
// both.
void FakeClient::Setup(int qport, int challenge, netchan_t *serverSide) {
  chan_ = {};
  server_ = serverSide;
  Netchan_Setup(NETSRC_CLIENT, &chan_, Loopback(), qport, challenge, false);
  for (ReceivedSnapshot &f : frames_) f = ReceivedSnapshot();
  lastMessage = 0;
  messages = 0;
  error.clear();
}

std::vector<ReceivedSnapshot> FakeClient::Receive(size_t most) {
  std::vector<ReceivedSnapshot> out;
  static byte buf[MAX_MSGLEN + 1];
  msg_t msg;
  netadr_t from;
  while (out.size() < most) {
    MSG_Init(&msg, buf, sizeof(buf));
    if (!NET_GetLoopPacket(NETSRC_CLIENT, &from, &msg)) {
      // An empty queue may only mean that the server still holds fragments: push out one and read
      // again, until none are left.
      if (!server_ || !server_->unsentFragments) break;
      Netchan_TransmitNextFragment(server_);
      continue;
    }
    // Fragments of an incomplete message and stale packets stop here, so messages counts whole
    // messages only.
    if (!Netchan_Process(&chan_, &msg)) continue;
    messages++;
    ReceivedSnapshot snap;
    snap.messageNum = chan_.incomingSequence;
    // A failed parse is still returned but never stored, so lastMessage can't acknowledge a frame
    // the client doesn't have.
    if (Parse(&msg, &snap) && snap.valid) {
      frames_[snap.messageNum & PACKET_MASK] = snap;
      lastMessage = snap.messageNum;
    }
    out.push_back(snap);
  }
  return out;
}

bool FakeClient::Parse(msg_t *msg, ReceivedSnapshot *snap) {
  MSG_Bitstream(msg);  // the channel header was raw bytes
  MSG_ReadLong(msg);  // the acknowledged client command
  for (;;) {
    if (msg->readcount > msg->cursize) {
      error = "read past the end";
      return false;
    }
    int cmd = MSG_ReadByte(msg);
    if (cmd == svc_EOF) return true;
    if (cmd == svc_nop) {
      snap->nops++;
      if (!snap->voiceSenders.empty()) snap->voiceAfterPadding = false;
      continue;
    }
    if (cmd == svc_voipOpus) {
      snap->voiceSenders.push_back(MSG_ReadShort(msg));
      MSG_ReadByte(msg);  // generation
      MSG_ReadLong(msg);  // sequence
      MSG_ReadByte(msg);  // frames
      int len = MSG_ReadShort(msg);
      MSG_ReadBits(msg, 2);  // flags
      // Checked before the read, since data holds only MAX_VOIP_DATA bytes.
      if (len < 0 || len > MAX_VOIP_DATA) {
        error = "voice length";
        return false;
      }
      byte data[MAX_VOIP_DATA];
      MSG_ReadData(msg, data, len);
      continue;
    }
    if (cmd == svc_serverCommand) {
      MSG_ReadLong(msg);
      MSG_ReadString(msg);
      snap->serverCommands++;
      continue;
    }
    if (cmd != svc_snapshot) {
      error = "unexpected opcode " + std::to_string(cmd);
      return false;
    }
    // Delta bases come from the kept frames, where messages PACKET_BACKUP apart share a slot;
    // baselines are read live from the server.
    const fixtures::SnapshotBases bases = {
        [this](int n) -> const fixtures::FakeSnapshot * { return &frames_[n & PACKET_MASK]; },
        [](int num) -> const entityState_t * { return &sv.svEntities[num].baseline; },
    };
    if (!fixtures::ReadSnapshot(msg, snap->messageNum, bases, snap, &error)) return false;
  }
}

void SnapshotTest::SetUp() {
  WorldTest::SetUp();
  if (!slots) slots.reset(new client_t[kSlots]);
  std::memset(slots.get(), 0, sizeof(client_t) * kSlots);
  // Clears pointers and counters of the previous test, so it has to precede the assignments below.
  std::memset(&svs, 0, sizeof(svs));
  svs.clients = slots.get();
  std::memset(gameClients, 0, sizeof(gameClients));
  sv.gameClients = &gameClients[0].ps;
  sv.gameClientSize = sizeof(GameClient);
  ring.assign(kSlots * 1024, entityState_t());
  svs.snapshotEntities = ring.data();
  svs.numSnapshotEntities = static_cast<int>(ring.size());
  ringTags.assign(ring.size(), snapshotEntityTag_t{});
  svs.snapshotEntityTags = ringTags.data();
  sv_maxclients = Cvar_Get("sv_maxclients", "8", 0);
  // Cvar_Get leaves an existing cvar's value alone, hence the explicit set.
  Cvar_Set("sv_maxclients", std::to_string(kSlots).c_str());
  sv_padPackets = Cvar_Get("sv_padPackets", "0", 0);
  Cvar_Set("sv_padPackets", "0");
  sv_lanForceRate = Cvar_Get("sv_lanForceRate", "1", 0);
  Cvar_Get("timescale", "1", 0);
  Cvar_Set("timescale", "1");
  Netchan_Init(0x4321);
  DrainLoopback();
}

void SnapshotTest::TearDown() {
  DrainLoopback();
  std::memset(slots.get(), 0, sizeof(client_t) * kSlots);
  // svs must not keep pointers into ring and ringTags, which die with the fixture.
  std::memset(&svs, 0, sizeof(svs));
  Cvar_Set("timescale", "1");
  Cvar_Set("sv_padPackets", "0");
  WorldTest::TearDown();
}

client_t *SnapshotTest::Connect(int n, float x, float y, float z) {
  client_t *cl = Cl(n);
  cl->state = CS_ACTIVE;
  snprintf(cl->name, sizeof(cl->name), "player%d", n);
  cl->gentity = Ent(n);
  // No base yet: the first snapshot is a full one.
  cl->deltaMessage = -1;
  cl->snapshotMsec = 50;
  cl->rate = 25000;
  Netchan_Setup(NETSRC_SERVER, &cl->netchan, Loopback(), 1000 + n, 77 + n, false);
  // An empty queue's end points at its own start; the zeroed slot would leave it null.
  cl->netchan_end_queue = &cl->netchan_start_queue;
  fake[n].Setup(1000 + n, 77 + n, &cl->netchan);
  playerState_t *ps = Ps(n);
  ps->clientNum = n;
  ps->origin[0] = x, ps->origin[1] = y, ps->origin[2] = z;
  ps->viewheight = 26;
  vec3_t origin = {x, y, z}, mins = {-15, -15, -24}, maxs = {15, 15, 32};
  LinkBox(n, origin, mins, maxs, CONTENTFLAG_BODY);
  return cl;
}

std::vector<int> SnapshotTest::LastFrameNumbers(int n) {
  const client_t *cl = Cl(n);
  // Sending has already advanced outgoingSequence: after message 100 it is 101, and the frame is
  // at 100.
  const clientSnapshot_t &f = cl->frames[(cl->netchan.outgoingSequence - 1) & PACKET_MASK];
  std::vector<int> out;
  for (int i = 0; i < f.num_entities; i++) {
    // first_entity keeps growing and wraps only here: with 600 entries, 1195 + 5 reads entry 0.
    out.push_back(svs.snapshotEntities[(f.first_entity + i) % svs.numSnapshotEntities].number);
  }
  return out;
}

ReceivedSnapshot SnapshotTest::SendAndReceive(int n) {
  SV_SendClientSnapshot(Cl(n));
  std::vector<ReceivedSnapshot> got = fake[n].Receive();
  // EXPECT, as ASSERT can't be used in a function that returns a value; with no message the result
  // is a default, invalid snapshot.
  EXPECT_EQ(got.size(), 1u);
  EXPECT_EQ(fake[n].error, "");
  return got.empty() ? ReceivedSnapshot() : got.back();
}

gentity_t *SnapshotTest::Place(int n, float x, float y, float z, int serverFlags, int singleClient) {
  gentity_t *e = Ent(n);
  e->r.serverFlags = serverFlags;
  e->r.singleClient = singleClient;
  e->s.origin[0] = x, e->s.origin[1] = y, e->s.origin[2] = z;
  // Ranges from 1 to 7, never 0: entity 5 gets 6, entity 7 gets 1.
  e->s.modelindex = 1 + n % 7;  // something to send
  LinkCube(n, x, y, z, 8, 0);
  return e;
}

}  // namespace svtest
