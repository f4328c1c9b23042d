// Snapshot messages: delta bases, full snapshots, flags, padding, overflow, pacing, and the
// entity set a client rebuilds over many frames.
#include <random>
#include <cstring>
#include <set>

#include "tests/server/snapshot_env.h"

namespace svtest {
namespace {

namespace maps = fixtures::maps;

// The client acknowledges the last message it parsed.
void Ack(client_t *cl, const FakeClient &f) { cl->deltaMessage = f.lastMessage; }

TEST_F(SnapshotTest, DeltaBasesAndFullSnapshots) {
  Load(maps::Room());
  client_t *cl = Connect(0, -200, -200, 40);
  Place(5, 0, 0, 64);
  Place(6, 50, 0, 64);
  cl->netchan.outgoingSequence = 100;  // old enough for every age below
  sv.time = 1000;
  ReceivedSnapshot first = SendAndReceive(0);
  EXPECT_EQ(first.deltaNum, 0);
  EXPECT_EQ(first.serverTime, 1000);
  ASSERT_EQ(first.entities.size(), 2u);

  // Against the acknowledged frame: an unchanged entity costs nothing, a moved one its change,
  // a removed one its removal, a new one comes from its baseline.
  Ack(cl, fake[0]);
  Ent(6)->s.origin[0] = 60;
  SV_UnlinkEntity(Ent(5));
  Place(7, 100, 0, 64);
  sv.svEntities[7].baseline = Ent(7)->s;
  sv.svEntities[7].baseline.modelindex = 99;  // the baseline differs: the field must be sent
  ReceivedSnapshot second = SendAndReceive(0);
  EXPECT_EQ(second.deltaNum, 1);
  ASSERT_EQ(second.entities.size(), 2u);
  EXPECT_EQ(second.entities.count(5), 0u);
  EXPECT_EQ(second.entities[6].origin[0], 60);
  EXPECT_EQ(second.entities[7].modelindex, Ent(7)->s.modelindex);

  // A base 28 messages old is still used; 29 is too old.
  for (int age : {28, 29}) {
    SCOPED_TRACE(age);
    cl->deltaMessage = cl->netchan.outgoingSequence - age;
    Cvar_Set("developer", "1");
    std::string text = Printed([&] { SV_SendClientSnapshot(cl); });
    Cvar_Set("developer", "0");
    std::vector<ReceivedSnapshot> got = fake[0].Receive();
    ASSERT_EQ(got.size(), 1u);
    bool old = age > 28;
    EXPECT_EQ(text.find("player0: Delta request from out of date packet.\n") != std::string::npos, old);
    // The fake client holds no frame that old: a delta shows as a parse error.
    EXPECT_EQ(got[0].deltaNum, old ? 0 : age);
    fake[0].error.clear();
  }

  // A base whose entities were overwritten in the ring.
  Ack(cl, fake[0]);
  svs.nextSnapshotEntities += svs.numSnapshotEntities;
  Cvar_Set("developer", "1");
  std::string text = Printed([&] { SV_SendClientSnapshot(cl); });
  Cvar_Set("developer", "0");
  EXPECT_NE(text.find("player0: Delta request from out of date entities.\n"), std::string::npos);
  EXPECT_EQ(fake[0].Receive().at(0).deltaNum, 0);

  // A base that names this or a later message is no base.
  for (int ahead : {0, 5}) {
    cl->deltaMessage = cl->netchan.outgoingSequence + ahead;
    EXPECT_EQ(SendAndReceive(0).deltaNum, 0);
  }
  // A client that is not active always gets full snapshots.
  Ack(cl, fake[0]);
  cl->state = CS_PRIMED;
  ReceivedSnapshot primed = SendAndReceive(0);
  EXPECT_EQ(primed.deltaNum, 0);
  EXPECT_EQ(primed.snapFlags & SNAPBIT_NOTACTIVE, SNAPBIT_NOTACTIVE);
}

TEST_F(SnapshotTest, FlagsTimeAndPadding) {
  Load(maps::Room());
  client_t *cl = Connect(0, -200, -200, 40);
  sv.time = 500;
  cl->oldServerTime = 7000;
  svs.snapFlagServerBit = SNAPBIT_LEVELTOGGLE;
  cl->rateDelayed = 1;
  Cvar_Set("sv_padPackets", "3");
  ReceivedSnapshot snap = SendAndReceive(0);
  EXPECT_EQ(snap.serverTime, 7500);
  EXPECT_EQ(snap.snapFlags, SNAPBIT_LEVELTOGGLE | SNAPBIT_RATEDELAYED);
  EXPECT_EQ(snap.nops, 3);
  // Queued voice follows the padding.
  for (int sender : {2, 5}) {
    voipRelayPacket_t *packet = static_cast<voipRelayPacket_t *>(Z_Malloc(sizeof(voipRelayPacket_t)));
    std::memset(packet, 0, sizeof(*packet));
    packet->sender = sender;
    packet->len = 40;
    cl->voipQueue[cl->queuedVoipPackets++] = packet;
  }
  snap = SendAndReceive(0);
  EXPECT_EQ(snap.nops, 3);
  EXPECT_EQ(snap.voiceSenders, (std::vector<int>{2, 5}));
  EXPECT_TRUE(snap.voiceAfterPadding);
  EXPECT_EQ(cl->queuedVoipPackets, 0);
  // A huge pad stops at the buffer's end: the message overflows and goes out empty.
  Cvar_Set("sv_padPackets", "1000000000");
  std::string text = Printed([&] { SV_SendClientSnapshot(cl); });
  EXPECT_EQ(text, "WARNING: msg overflowed for player0\n");
  std::vector<ReceivedSnapshot> got = fake[0].Receive();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_FALSE(got[0].valid);
  EXPECT_EQ(fake[0].error, "read past the end");
}

TEST_F(SnapshotTest, TooManyChangesOverflowToAnEmptyMessage) {
  Load(maps::Room());
  Connect(0, -200, -200, 40);
  std::mt19937 rng(3);
  for (int n = 1; n <= 256; n++) {
    gentity_t *e = Place(n, -200 + (n % 16) * 25, -100 + (n / 16) * 20, 64);
    // Every field differs from the all-zero baseline.
    int32_t *words = reinterpret_cast<int32_t *>(&e->s);
    for (size_t w = 1; w < sizeof(entityState_t) / 4; w++) words[w] = static_cast<int32_t>(rng());
  }
  std::string text = Printed([&] { SV_SendClientSnapshot(Cl(0)); });
  EXPECT_EQ(text, "WARNING: msg overflowed for player0\n");
  std::vector<ReceivedSnapshot> got = fake[0].Receive();
  ASSERT_EQ(got.size(), 1u);  // the empty message still goes out
  EXPECT_FALSE(got[0].valid);
}

TEST_F(SnapshotTest, PacingWithTheTimeScale) {
  Load(maps::Room());
  client_t *cl = Connect(0, -200, -200, 40);
  cl->snapshotMsec = 50;
  Cvar_Set("timescale", "2");
  svs.time = 10000;
  std::vector<int> sentAt;
  for (int t = 0; t <= 400; t += 50) {
    svs.time = 10000 + t;
    int before = fake[0].messages;
    SV_SendClientMessages();
    fake[0].Receive();
    if (fake[0].messages > before) sentAt.push_back(t);
  }
  EXPECT_EQ(sentAt, (std::vector<int>{0, 100, 200, 300, 400}));
  EXPECT_EQ(cl->lastSnapshotTime, 10400);
}

TEST_F(SnapshotTest, WhoIsSkippedByTheSendLoop) {
  Load(maps::Room());
  for (int n = 0; n < 4; n++) Connect(n, -200 + 50 * n, -200, 40);
  Cl(1)->state = CS_FREE;
  X_strncpyz(Cl(2)->downloadName, "maps/x.bsp", sizeof(Cl(2)->downloadName));
  Cl(3)->netchan.unsentFragments = 1;
  svs.time = 5000;
  int sequences[4];
  for (int n = 0; n < 4; n++) sequences[n] = Cl(n)->netchan.outgoingSequence;
  SV_SendClientMessages();
  fake[0].Receive();
  EXPECT_EQ(Cl(0)->netchan.outgoingSequence, sequences[0] + 1);
  for (int n = 1; n < 4; n++) EXPECT_EQ(Cl(n)->netchan.outgoingSequence, sequences[n]) << n;
  EXPECT_EQ(Cl(3)->rateDelayed, 1);  // fragments pending
  EXPECT_EQ(Cl(2)->rateDelayed, 0);  // downloading
  // Once the fragments are out, the delayed client is told so.
  Cl(3)->netchan.unsentFragments = 0;
  svs.time = 5100;
  SV_SendClientMessages();
  std::vector<ReceivedSnapshot> got = fake[3].Receive();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].snapFlags & SNAPBIT_RATEDELAYED, SNAPBIT_RATEDELAYED);
  EXPECT_EQ(Cl(3)->rateDelayed, 0);
}

// Each entity is compared with its last copied state once per pass of the send loop: a state
// changed between two loops, or between two snapshots sent outside the loop, reaches the client.
TEST_F(SnapshotTest, StatesChangedBetweenPassesReachTheClients) {
  Load(maps::Room());
  for (int n = 0; n < 3; n++) Connect(n, -200.0f + 50 * n, -200, 40);
  Place(5, 0, 0, 64);
  svs.time = 5000;
  // The clients share the loopback queue: one client at a time takes part in a loop.
  for (int n = 1; n < 3; n++) Cl(n)->state = CS_FREE;
  for (int step = 1; step <= 6; step++) {
    SCOPED_TRACE(step);
    Ent(5)->s.frame = step;
    svs.time += 100;
    SV_SendClientMessages();
    std::vector<ReceivedSnapshot> got = fake[0].Receive();
    ASSERT_EQ(got.size(), 1u);
    ASSERT_EQ(got[0].entities.count(5), 1u);
    EXPECT_EQ(got[0].entities[5].frame, step);
    Ack(Cl(0), fake[0]);
  }
  // Outside the loop a state may change between two clients' snapshots.
  for (int n = 1; n < 3; n++) Cl(n)->state = CS_ACTIVE;
  for (int step = 1; step <= 4; step++) {
    SCOPED_TRACE(step);
    for (int n = 0; n < 3; n++) {
      Ent(5)->s.origin[0] = static_cast<float>(10 * step + n);
      SV_SendClientSnapshot(Cl(n));
      std::vector<ReceivedSnapshot> got = fake[n].Receive();
      ASSERT_EQ(got.size(), 1u) << n;
      ASSERT_EQ(fake[n].error, "");
      ASSERT_EQ(got[0].entities.count(5), 1u) << n;
      EXPECT_EQ(got[0].entities[5].origin[0], Ent(5)->s.origin[0]) << n;
      Ack(Cl(n), fake[n]);
    }
  }
}

// In the send loop the clients' entries of one entity share one copy of its state: over many
// loops of entities moving, changing and vanishing, with acknowledgements lost at random (bases
// of different ages, deltas coded afresh from old states) and a ring that wraps, every client
// rebuilds exactly the server's entities.
TEST_F(SnapshotTest, ClientsOfOneSendLoopRebuildTheirEntities) {
  Load(maps::Vis());
  const int kClients = 4, kEnts = 30;
  for (int i = 0; i < kClients; i++) Connect(i, -300.0f + 10 * i, 0, 40);
  svs.numSnapshotEntities = 500;  // a few loops' worth: old bases lose their entities now and then
  std::mt19937 rng(777);
  std::uniform_real_distribution<float> x(-370, 370), y(-110, 110);
  for (int n = kClients; n < kClients + kEnts; n++) {
    Place(n, x(rng), y(rng), 64);
    sv.svEntities[n].baseline = Ent(n)->s;
  }
  svs.time = 10000;
  int deltas = 0, full = 0;
  for (int loop = 0; loop < 300; loop++) {
    for (int k = 0; k < 5; k++) {
      int n = kClients + static_cast<int>(rng() % kEnts);
      switch (rng() % 4) {
        case 0: SV_UnlinkEntity(Ent(n)); break;
        case 1: Place(n, x(rng), y(rng), 64); break;
        case 2: Ent(n)->s.frame = static_cast<int>(rng() % 100); break;
        default: Ent(n)->s.pos.trBase[0] = x(rng); break;
      }
    }
    svs.time += 100;
    sv.time += 100;
    SV_SendClientMessages();
    for (int i = 0; i < kClients; i++) {
      std::vector<ReceivedSnapshot> got = fake[i].Receive(1);
      ASSERT_EQ(got.size(), 1u) << "loop " << loop << " client " << i;
      ASSERT_EQ(fake[i].error, "") << "loop " << loop << " client " << i;
      const ReceivedSnapshot &snap = got[0];
      ASSERT_TRUE(snap.valid);
      (snap.deltaNum ? deltas : full)++;
      // The frame's numbers from the ring's tags (its entries share their states).
      const clientSnapshot_t &f = Cl(i)->frames[(Cl(i)->netchan.outgoingSequence - 1) & PACKET_MASK];
      std::vector<int> expected;
      for (int e = 0; e < f.num_entities; e++) {
        expected.push_back(svs.snapshotEntityTags[(f.first_entity + e) % svs.numSnapshotEntities].number);
      }
      ASSERT_EQ(snap.entities.size(), expected.size()) << "loop " << loop;
      for (int n : expected) {
        ASSERT_EQ(snap.entities.count(n), 1u) << n;
        EXPECT_EQ(std::memcmp(&snap.entities.at(n), &Ent(n)->s, sizeof(entityState_t)), 0) << "entity " << n;
      }
      if (rng() % 3) Ack(Cl(i), fake[i]);
    }
  }
  EXPECT_GT(deltas, 200 * kClients);
  EXPECT_GT(full, 0);
}

// A frame is used as a base for as long as its own entries are in the ring: the loop's shared
// copy of a state must outlive every entry that points at it, even when the entries of the
// clients before it in the loop are already overwritten.
TEST_F(SnapshotTest, ALoopFrameStillInTheRingKeepsItsStates) {
  Load(maps::Room());
  for (int i = 0; i < 2; i++) Connect(i, -200.0f + 50 * i, -200, 40);
  Place(5, 0, 0, 64);
  svs.time = 5000;
  SV_SendClientMessages();
  for (int i = 0; i < 2; i++) {
    ASSERT_EQ(fake[i].Receive(1).size(), 1u);
    Ack(Cl(i), fake[i]);
  }
  const clientSnapshot_t &first = Cl(0)->frames[(Cl(0)->netchan.outgoingSequence - 1) & PACKET_MASK];
  const clientSnapshot_t &second = Cl(1)->frames[(Cl(1)->netchan.outgoingSequence - 1) & PACKET_MASK];
  ASSERT_LT(first.first_entity, second.first_entity);
  // The ring moves on until the next frame's entries end just before the second client's frame:
  // the first one's entries are overwritten.
  svs.nextSnapshotEntities = second.first_entity + svs.numSnapshotEntities - 1 - second.num_entities;
  Ent(5)->s.origin[0] = 33;  // a delta coded afresh from the base's state
  Ent(5)->s.frame = 7;
  // Overwritten with the new states: a delta from them would send nothing.
  for (int e = 0; e < first.num_entities; e++) {
    const int slot = (first.first_entity + e) % svs.numSnapshotEntities;
    svs.snapshotEntities[slot] = Ent(svs.snapshotEntityTags[slot].number)->s;
  }
  SV_SendClientSnapshot(Cl(1));
  std::vector<ReceivedSnapshot> got = fake[1].Receive();
  ASSERT_EQ(got.size(), 1u);
  ASSERT_EQ(fake[1].error, "");
  EXPECT_NE(got[0].deltaNum, 0);
  ASSERT_EQ(got[0].entities.count(5), 1u);
  EXPECT_EQ(std::memcmp(&got[0].entities.at(5), &Ent(5)->s, sizeof(entityState_t)), 0);
  ASSERT_EQ(got[0].entities.count(0), 1u);
  EXPECT_EQ(std::memcmp(&got[0].entities.at(0), &Ent(0)->s, sizeof(entityState_t)), 0);
}

// Many frames of entities appearing, moving, changing flags and vanishing, with acknowledgements
// lost at random: what each client rebuilds always equals the server's frame. With several
// clients most deltas are the same for all of them (their coded bits are reused), and a lost
// acknowledgement gives one client a base of its own; without the ring's tags every delta
// compares the states.
TEST_F(SnapshotTest, RebuiltEntitiesMatchOverRandomFrames) {
  struct Case {
    int clients;
    bool tags;
  };
  for (const Case c : {Case{1, true}, Case{4, true}, Case{4, false}}) {
    SCOPED_TRACE(std::to_string(c.clients) + (c.tags ? " clients, tags" : " clients, no tags"));
    Load(maps::Vis());
    if (!c.tags) svs.snapshotEntityTags = nullptr;
    std::vector<client_t *> cls;
    for (int i = 0; i < c.clients; i++) cls.push_back(Connect(i, -300.0f + 10 * i, 0, 40));
    svs.numSnapshotEntities = 600;  // small: old bases lose their entities now and then
    std::mt19937 rng(12345);
    std::uniform_real_distribution<float> x(-370, 370), y(-110, 110);
    const int kEnts = 40;
    const int first = c.clients;
    for (int n = first; n < first + kEnts; n++) {
      Place(n, x(rng), y(rng), 64);
      sv.svEntities[n].baseline = Ent(n)->s;
    }
    int fullSnapshots = 0, deltas = 0;
    for (int frame = 0; frame < 400; frame++) {
      for (int k = 0; k < 6; k++) {
        int n = first + static_cast<int>(rng() % kEnts);
        switch (rng() % 5) {
          case 0: SV_UnlinkEntity(Ent(n)); break;
          case 1: Place(n, x(rng), y(rng), 64); break;
          case 2: Ent(n)->s.frame = static_cast<int>(rng() % 100); break;
          case 3: Ent(n)->r.serverFlags ^= SVF_NOCLIENT; break;
          default: Ent(n)->s.pos.trBase[0] = x(rng); break;
        }
      }
      sv.time += 50;
      for (int i = 0; i < c.clients; i++) {
        Ps(i)->origin[0] = x(rng);
        Ps(i)->stats[0] = frame;
        SV_SendClientSnapshot(cls[i]);
        std::vector<ReceivedSnapshot> got = fake[i].Receive();
        ASSERT_EQ(got.size(), 1u);
        ASSERT_EQ(fake[i].error, "") << "frame " << frame;
        const ReceivedSnapshot &snap = got[0];
        ASSERT_TRUE(snap.valid);
        (snap.deltaNum ? deltas : fullSnapshots)++;
        std::vector<int> expected = LastFrameNumbers(i);
        ASSERT_EQ(snap.entities.size(), expected.size()) << "frame " << frame;
        for (int n : expected) {
          ASSERT_EQ(snap.entities.count(n), 1u);
          EXPECT_EQ(std::memcmp(&snap.entities.at(n), &Ent(n)->s, sizeof(entityState_t)), 0) << "entity " << n;
        }
        EXPECT_EQ(snap.ps.stats[0], frame);
        EXPECT_EQ(snap.ps.origin[0], Ps(i)->origin[0]);
        if (rng() % 4) Ack(cls[i], fake[i]);  // else this acknowledgement is lost
      }
    }
    EXPECT_GT(deltas, 300 * c.clients);
    EXPECT_GT(fullSnapshots, 0);
    TearDown();
    SetUp();
  }
}

}  // namespace
}  // namespace svtest
