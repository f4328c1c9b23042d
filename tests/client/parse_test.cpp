// Server messages: the gamestate's limits, reliable server commands and acknowledgements,
// snapshot delta validity, area masks, the entity merge against the server's writing order,
// the system information's rules and the legacy payload coding both ways.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>

#include "client/client_local.h"
#include "tests/client/client_env.h"
#include "tests/client/server_message.h"
#include "tests/client/server_side.h"
#include "tests/fixtures/clock.h"
#include "tests/fixtures/console.h"

using cltest::ClientTest;
using cltest::DropError;
using cltest::EntitySet;
using cltest::ServerMessage;

namespace {

const char *const SERVER = "127.0.0.1:27999";

// Every field not set here is zero, which lets SameEntities compare whole structures byte by byte.
entityState_t Entity(int number, int modelindex = 1, float x = 0) {
  entityState_t e = {};
  e.number = number;
  e.modelindex = modelindex;
  e.origin[0] = x;
  e.pos.trBase[0] = x;
  return e;
}

// The entities of the client's current snapshot.
EntitySet ClientEntities() {
  EntitySet set;
  for (int i = 0; i < cl.snap.numEntities; i++) {
    // parseEntitiesNum keeps counting up and is wrapped only on access; the mask needs
    // MAX_PARSE_ENTITIES to be a power of two.
    const entityState_t &e = cl.parseEntities[(cl.snap.parseEntitiesNum + i) & (MAX_PARSE_ENTITIES - 1)];
    // Keyed by number, so an entity listed twice collapses into one and shows up as a wrong count
    // in SameEntities.
    set[e.number] = e;
  }
  return set;
}

testing::AssertionResult SameEntities(const EntitySet &got, const EntitySet &want) {
  // With equal sizes, finding each wanted entity in got also proves that got holds no extra ones,
  // so one loop is enough.
  if (got.size() != want.size()) {
    return testing::AssertionFailure() << got.size() << " entities, " << want.size() << " sent";
  }
  for (const auto &[n, e] : want) {
    auto it = got.find(n);
    if (it == got.end()) return testing::AssertionFailure() << "entity " << n << " missing";
    if (memcmp(&e, &it->second, sizeof(e)) != 0) return testing::AssertionFailure() << "entity " << n << " differs";
  }
  return testing::AssertionSuccess();
}

class ParseTest : public ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    // The clock must be replaced before any test provokes drops, since drops close together in
    // time are treated differently.
    fixtures::useSteppingClock();  // many drop errors in one test are never a quick run
    connectTo(SERVER);
  }

  // Parses msg as server message number sequence.
  void deliver(ServerMessage &m, int sequence) {
    // Set before parsing: the parser takes the snapshot's message number from it and counts
    // deltaCount back from it to find the base.
    clc.serverMessageSequence = sequence;
    CL_ParseServerMessage(m.finish());
  }

  // A gamestate with the given strings (and a system info naming server id 7).
  void gamestate(std::map<int, std::string> cs = {}, const EntitySet &baselines = {}) {
    // Added only when the test brings no system info of its own.
    if (!cs.count(CS_SYSTEMINFO)) cs[CS_SYSTEMINFO] = "\\sv_serverid\\7\\sv_cheats\\1";
    ServerMessage m;
    // 3 is the server command sequence, 2 the client number and 0x1234 the checksum feed. The next
    // new server command after this helper is therefore number 4.
    m.gamestate(3, cs, baselines, 2, 0x1234);
    deliver(m, 1);
  }

  // Snapshot at message number sequence against the one deltaCount messages earlier.
  void snapshot(int sequence, int deltaCount, const EntitySet &entities, const EntitySet *base = nullptr,
                const EntitySet *baselines = nullptr, int serverTime = 100) {
    // A deltaCount of 0 sends a full snapshot. Otherwise base must be the set sent in message
    // sequence - deltaCount, because the entities are written as differences from it and the
    // client applies them to its own copy.
    ServerMessage m;
    ServerMessage::Snapshot s;
    s.serverTime = serverTime;
    s.deltaCount = deltaCount;
    s.entities = entities;
    s.baseEntities = base;
    s.baselines = baselines;
    m.snapshot(s);
    deliver(m, sequence);
  }
};

TEST_F(ParseTest, GamestateFillsTheConfigstringsUpToTheLimit) {
  // 15999 bytes of strings, terminators counted, fit beside the shared empty string; one more
  // character does not.
  struct Case {
    // With 7998 the total is 1 for the shared empty string, 7999 + 1 and 7998 + 1, which makes
    // 16000 and fills the buffer exactly. With 7999 it is 16001 and the parse drops.
    int secondLength;
    bool fits;
  } cases[] = {{7998, true}, {7999, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.secondLength);
    ServerMessage m;
    m.gamestate(3, {{0, std::string(7999, 'a')}, {2, std::string(c.secondLength, 'b')}}, {}, 2, 0x1234);
    // DropError returns an empty string when nothing was dropped, so both outcomes can be compared
    // as text.
    std::string error = DropError([&] { deliver(m, 1); });
    if (c.fits) {
      EXPECT_EQ(error, "");
      EXPECT_EQ(cl.gameState.dataCount, MAX_GAMESTATE_CHARS);
      EXPECT_EQ(std::string(CL_ConfigString(2)), std::string(7998, 'b'));
      // Index 5 was not in the message, so it resolves to the shared empty string.
      EXPECT_STREQ(CL_ConfigString(5), "");
      EXPECT_EQ(clc.clientNum, 2);
      EXPECT_EQ(clc.checksumFeed, 0x1234);
      EXPECT_EQ(clc.serverCommandSequence, 3);
      EXPECT_EQ(clc.state, CONN_PRIMED);  // no downloads and the module host's start ran
    } else {
      EXPECT_EQ(error, "MAX_GAMESTATE_CHARS exceeded");
    }
  }
}

TEST_F(ParseTest, GamestateRefusesBadIndexesAndOpcodes) {
  struct Case {
    const char *name;
    std::function<void(msg_t *)> body;
    const char *error;
  } cases[] = {
      {"index 1024",
       [](msg_t *m) {
         MSG_WriteByte(m, svc_configstring);
         // One past the last valid index, 1023.
         MSG_WriteShort(m, 1024);
         MSG_WriteBigString(m, "x");
       },
       "configstring > MAX_CONFIGSTRINGS"},
      {"negative index",
       [](msg_t *m) {
         MSG_WriteByte(m, svc_configstring);
         // The index is read back signed, so the range check has to cover values below zero as
         // well as above the limit.
         MSG_WriteShort(m, -1);
         MSG_WriteBigString(m, "x");
       },
       "configstring > MAX_CONFIGSTRINGS"},
      {"truncated index", [](msg_t *m) { MSG_WriteByte(m, svc_configstring); }, "configstring > MAX_CONFIGSTRINGS"},
      {"snapshot inside", [](msg_t *m) { MSG_WriteByte(m, svc_snapshot); }, "CL_ParseGamestate: bad command byte"},
      {"no end", [](msg_t *) {}, "CL_ParseGamestate: bad command byte"},
      {"client 64",
       [](msg_t *m) {
         MSG_WriteByte(m, svc_EOF);
         // Client numbers run from 0 to 63, so 64 is the first one refused. The long after it is
         // the checksum feed.
         MSG_WriteLong(m, 64);
         MSG_WriteLong(m, 0);
       },
       "CL_ParseGamestate: bad client number 64"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    byte data[MAX_MSGLEN];
    msg_t m;
    MSG_Init(&m, data, sizeof(data));
    // Each message starts with the reliable acknowledge, the gamestate opcode and the command
    // sequence; the body then supplies the part under test. A body that stops early makes the
    // reader run off the end, which must end in a drop and not in an endless loop.
    MSG_WriteLong(&m, 0);
    MSG_WriteByte(&m, svc_gamestate);
    MSG_WriteLong(&m, 1);
    c.body(&m);
    MSG_BeginReading(&m);
    EXPECT_EQ(DropError([&] { CL_ParseServerMessage(&m); }), c.error);
  }
}

TEST_F(ParseTest, ServerCommandsAndAcknowledgements) {
  gamestate();
  ServerMessage m;
  m.command(4, "print \"four\"");
  // Number 4 has been taken already, so this text must not replace the first one.
  m.command(4, "print \"again\"");  // a repeat
  m.command(70, "cs 5 far");         // a jump past the ring overwrites its slots
  deliver(m, 2);
  EXPECT_EQ(clc.serverCommandSequence, 70);
  EXPECT_STREQ(clc.serverCommands[4], "print \"four\"");
  // 70 & 63 is 6, so the command lands in slot 6 of the 64-entry ring.
  EXPECT_STREQ(clc.serverCommands[70 & 63], "cs 5 far");

  // Acknowledgements outside what is queued acknowledge all of it.
  for (int i = 0; i < 70; i++) {
    clc.reliableAcknowledge = clc.reliableSequence;  // keep the ring from overflowing
    CL_AddReliableCommand("say x", false);
  }
  // Read after the loop, so the cases are relative to the newest queued command.
  const int seq = clc.reliableSequence;
  struct Case {
    int ack, expected;
  } cases[] = {{seq - 3, seq - 3}, {seq + 5, seq}, {seq - 65, seq}, {-1, seq}, {seq - 64, seq - 64}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.ack);
    // The constructor argument is the acknowledgement at the head of the message.
    ServerMessage a(c.ack);
    deliver(a, 3);
    EXPECT_EQ(clc.reliableAcknowledge, c.expected);
  }
  EXPECT_EQ(DropError([&] {
              ServerMessage bad;
              bad.writeByte(42);
              deliver(bad, 4);
            }),
            "CL_ParseServerMessage: Illegible server message");
}

TEST_F(ParseTest, SnapshotDeltaValidity) {
  gamestate();
  const EntitySet base = {{3, Entity(3)}, {9, Entity(9, 2, 5)}};
  snapshot(10, 0, base);
  ASSERT_TRUE(cl.snap.valid);
  // -1 marks a snapshot that was sent whole, without a base.
  EXPECT_EQ(cl.snap.deltaNum, -1);
  EXPECT_TRUE(SameEntities(ClientEntities(), base));

  // Against a valid base: an entity added and one changed.
  const EntitySet next = {{3, Entity(3)}, {4, Entity(4)}, {9, Entity(9, 2, 6)}};
  // Entity 3 is unchanged, 4 is new and 9 moves from 5 to 6, so the merge has to copy, add and
  // update in one pass.
  snapshot(11, 1, next, &base);
  ASSERT_EQ(cl.snap.messageNum, 11);
  EXPECT_TRUE(SameEntities(ClientEntities(), next));

  struct Case {
    const char *name;
    std::function<void()> prepare;
    // The base is sequence - deltaCount. 20 - 5 is 15, which never arrived. 43 - 33 is 10, whose
    // slot message 42 has reused, as 42 & 31 is also 10. 44 - 2 is 42, a good snapshot whose
    // entities count as overwritten once parseEntitiesNum has moved on by a full ring.
    int sequence, deltaCount;
    const char *printed;
  } cases[] = {
      {"base never received", [] {}, 20, 5, "Delta from invalid frame (not supposed to happen!).\n"},
      {"base overwritten in the ring",
       [&] {
         // 32 messages after the base, another snapshot took its slot.
         for (int n = 12; n <= 42; n++) snapshot(n, 0, base);
       },
       43, 33, "Delta frame too old.\n"},
      {"entities overwritten", [] { cl.parseEntitiesNum += MAX_PARSE_ENTITIES; }, 44, 2,
       "Delta parseEntitiesNum too old.\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    c.prepare();
    // Copied after prepare, which may itself deliver snapshots.
    const clSnap_t kept = cl.snap;
    fixtures::PrintCapture capture;
    ServerMessage m;
    ServerMessage::Snapshot s;
    s.deltaCount = c.deltaCount;
    s.entities = next;
    s.baseEntities = &base;
    m.snapshot(s);
    // A refused snapshot must still be read in full; otherwise the parser would take leftover
    // entity bits for the next opcode and miss this command.
    m.command(clc.serverCommandSequence + 1, "after the snapshot");  // the message is read to its end
    deliver(m, c.sequence);
    EXPECT_NE(capture.text().find(c.printed), std::string::npos);
    EXPECT_EQ(cl.snap.messageNum, kept.messageNum);
    EXPECT_STREQ(clc.serverCommands[clc.serverCommandSequence & 63], "after the snapshot");
  }
}

TEST_F(ParseTest, SnapshotSkipsInvalidateTheRingAndPingComesFromSentPackets) {
  gamestate();
  snapshot(10, 0, {});
  snapshot(11, 0, {});
  // Messages 12 and 13 were skipped, so their slots are marked invalid and a later delta cannot
  // use old contents left in them.
  snapshot(14, 0, {});
  EXPECT_TRUE(cl.snapshots[11].valid);
  EXPECT_FALSE(cl.snapshots[12].valid);
  EXPECT_FALSE(cl.snapshots[13].valid);

  // The newest packet whose last command the server has run gives the ping.
  cls.realtime = 5000;
  const int out = clc.netchan.outgoingSequence;
  // This packet's last command has time 300, later than the 250 the server reports, so it is
  // passed over. The one below it, with 200, qualifies, and the ping is 5000 - 4800 = 200, a
  // difference of real times.
  cl.outPackets[(out - 1) & 31] = {0, 300, 4900};
  cl.outPackets[(out - 2) & 31] = {0, 200, 4800};
  ServerMessage m;
  ServerMessage::Snapshot s;
  s.ps.commandTime = 250;
  m.snapshot(s);
  deliver(m, 15);
  EXPECT_EQ(cl.snap.ping, 200);
  EXPECT_EQ(cl.snap.ps.commandTime, 250);
  EXPECT_EQ(cl.newSnapshots, 1);
}

TEST_F(ParseTest, AreaMaskLength) {
  gamestate();
  byte mask[40];
  // The first 32 values are all different and none is zero, so a shifted or shortened copy fails
  // the comparison.
  for (int i = 0; i < 40; i++) mask[i] = static_cast<byte>(i * 7 + 1);
  struct Case {
    int length;
    // 32 bytes is the longest mask accepted. The array has 40 so that the message with 33 can be
    // written from real data.
    const char *error;
  } cases[] = {{0, ""}, {32, ""}, {33, "CL_ParseSnapshot: Invalid size 33 for areamask"}};
  int sequence = 20;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.length);
    ServerMessage m;
    ServerMessage::Snapshot s;
    s.areaBytes = c.length;
    s.areaMask = mask;
    m.snapshot(s);
    EXPECT_EQ(DropError([&] { deliver(m, sequence++); }), c.error);
    if (!c.error[0]) {
      EXPECT_EQ(memcmp(cl.snap.areamask, mask, c.length), 0);
    }
  }
  // A message that ends inside the entity list.
  ServerMessage m;
  // Only the opcode is written, so the reader runs out of data. Any drop message will do here.
  m.writeByte(svc_snapshot);
  EXPECT_NE(DropError([&] { deliver(m, sequence++); }), "");
}

// Random entity sets over many frames, each delta-coded against a random earlier frame the
// client holds, as the server writes them: the client always rebuilds the set sent.
TEST_F(ParseTest, EntityMergeRoundTrip) {
  // The fixed seed repeats the same frames on each run, so a failing frame number can be
  // reproduced.
  std::mt19937 rng(12345);
  EntitySet baselines;
  // Baselines exist for 0, 3, 6 up to 189, while the numbers drawn below go up to 299. New
  // entities therefore start sometimes from a baseline and sometimes from zero.
  for (int n = 0; n < 64; n++) baselines[n * 3] = Entity(n * 3, n % 5 + 1, static_cast<float>(n));
  gamestate({}, baselines);
  std::map<int, EntitySet> sent;  // by message number
  int sequence = 100;
  for (int frame = 0; frame < 300; frame++, sequence++) {
    EntitySet set;
    const int count = static_cast<int>(rng() % 120);
    for (int i = 0; i < count; i++) {
      const int number = static_cast<int>(rng() % 300);
      entityState_t e = baselines.count(number) ? baselines[number] : Entity(number);
      if (rng() % 2) e.origin[1] = static_cast<float>(rng() % 1000);
      if (rng() % 3 == 0) e.eFlags = static_cast<int>(rng() % 64);
      // A number drawn twice overwrites its earlier entry, so the set can be smaller than count.
      set[number] = e;
    }
    if (rng() % 10 == 0) sequence++;  // a lost message
    int deltaCount = 0;
    const EntitySet *base = nullptr;
    if (frame > 0 && rng() % 4) {
      // The base lies one to five messages back, well inside the 32-slot snapshot ring. If that
      // number was a lost message, the lookup fails and the frame is sent whole.
      deltaCount = 1 + static_cast<int>(rng() % 5);
      auto it = sent.find(sequence - deltaCount);
      if (it == sent.end()) {
        deltaCount = 0;
      } else {
        base = &it->second;
      }
    }
    snapshot(sequence, deltaCount, set, base, &baselines, 1000 + frame);
    // ASSERT stops at the first bad frame, because later frames may be delta-coded against it.
    ASSERT_TRUE(cl.snap.valid);
    ASSERT_EQ(cl.snap.messageNum, sequence);
    ASSERT_TRUE(SameEntities(ClientEntities(), set)) << "frame " << frame;
    sent[sequence] = set;
  }
}

TEST_F(ParseTest, SystemInfoRules) {
  gamestate();
  // A variable the user created with set must keep its value against the server's.
  run("set userset mine");
  Cvar_Get("sysvar", "0", CVAR_SYSTEMINFO);
  Cvar_Get("plainvar", "plain", 0);
  cvar_t *cheat = Cvar_Get("cheaty", "1", CVAR_CHEAT);
  // Moved off its default so that the reset caused by sv_cheats 0 can be seen.
  Cvar_Set("cheaty", "5");
  // It has no system info flag, like plainvar, yet the server may change it: the client makes an
  // exception for this name.
  Cvar_Get("pmove_fixed", "0", 0);
  const char *info =
      "\\sv_serverid\\99\\sv_cheats\\0\\sv_pure\\0\\newvar\\made\\userset\\evil\\sysvar\\2\\plainvar\\changed"
      "\\pmove_fixed\\1\\fs_game\\../up";
  // The text goes into the unused space after the gamestate strings, and only the offset is
  // redirected. dataCount stays as it is, so the loop further down can write over the same place.
  const int offset = cl.gameState.dataCount;
  strcpy(cl.gameState.stringData + offset, info);
  cl.gameState.stringOffsets[CS_SYSTEMINFO] = offset;
  fixtures::PrintCapture capture;
  CL_SystemInfoChanged();
  std::string out = capture.text();
  EXPECT_EQ(cl.serverId, 99);
  EXPECT_STREQ(Cvar_VariableString("newvar"), "made");
  // A variable made by the server is marked as such and is read-only for the user.
  EXPECT_EQ(Cvar_Flags("newvar") & (CVAR_SERVER_CREATED | CVAR_ROM), CVAR_SERVER_CREATED | CVAR_ROM);
  EXPECT_STREQ(Cvar_VariableString("userset"), "mine");
  EXPECT_STREQ(Cvar_VariableString("plainvar"), "plain");
  EXPECT_STREQ(Cvar_VariableString("sysvar"), "2");
  EXPECT_STREQ(Cvar_VariableString("pmove_fixed"), "1");
  EXPECT_STREQ(cheat->text, "1");  // not a cheat server
  EXPECT_NE(out.find("^3WARNING: server is not allowed to set userset=evil\n"), std::string::npos) << out;
  EXPECT_NE(out.find("^3WARNING: server is not allowed to set plainvar=changed\n"), std::string::npos) << out;
  EXPECT_NE(out.find("^3WARNING: Server sent invalid fs_game value ../up\n"), std::string::npos) << out;

  // A drive prefix, an absolute path and a parent directory would each lead out of the game tree,
  // so none of them may reach fs_game.
  for (const char *dir : {"C:mod", "/abs", ".."}) {
    SCOPED_TRACE(dir);
    std::string text = std::string("\\sv_serverid\\1\\fs_game\\") + dir;
    strcpy(cl.gameState.stringData + offset, text.c_str());
    fixtures::PrintCapture c;
    CL_SystemInfoChanged();
    EXPECT_NE(c.text().find("invalid fs_game value"), std::string::npos);
    EXPECT_STREQ(Cvar_VariableString("fs_game"), "");
  }
  // Voice follows the server's protocol, never on a legacy connection.
  strcpy(cl.gameState.stringData + offset, "\\sv_voipProtocol\\OPUS");
  CL_SystemInfoChanged();
  EXPECT_EQ(clc.voipEnabled, 1);
  clc.compat = 1;
  CL_SystemInfoChanged();
  EXPECT_EQ(clc.voipEnabled, 0);
}

// A server may fill the variable table, which is fatal when full: it creates 512 variables at most.
TEST_F(ParseTest, ServerCreatedVariablesAreBounded) {
  // The flood and the exit run in a child process, which leaves the variable table of the other
  // tests alone. The exit code carries the result back.
  EXPECT_EXIT(
      {
        const int offset = 1;
        cl.gameState.stringOffsets[CS_SYSTEMINFO] = offset;
        fixtures::PrintCapture capture;
        for (int round = 0; round < 3; round++) {
          std::string info;
          // The numbering goes on from round to round, so the last round covers flood400 to
          // flood599. Each call adds 200 names, fewer than 512, so the limit is reached only if
          // the count is kept across calls.
          for (int i = 0; i < 200; i++) info += "\\flood" + std::to_string(round * 200 + i) + "\\1";
          strcpy(cl.gameState.stringData + offset, info.c_str());
          CL_SystemInfoChanged();
        }
        const bool bounded = !(Cvar_Flags("flood0") & CVAR_NONEXISTENT) && (Cvar_Flags("flood599") & CVAR_NONEXISTENT) &&
                             capture.text().find("^3WARNING: server created too many variables, flood599 ignored\n") !=
                                 std::string::npos;
        exit(bounded ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

// The legacy coding both ways, each side decoded by the other's own code.
TEST_F(ParseTest, LegacyCodingRoundTrip) {
  clc.compat = 1;
  // The channel is set up again because connectTo ran before compat was set, and the last argument
  // selects the legacy protocol.
  Netchan_Setup(NETSRC_CLIENT, &clc.netchan, cltest::Address(SERVER), 4660, clc.challenge, true);
  struct Case {
    const char *serverCommand;  // the last one the client acknowledged
    const char *clientCommand;
  } cases[] = {
      {"print \"plain\"", "say hello"},
      {"cs 3 \"100% \xC3\xA9t\xC3\xA9\"", "say it twice"},
      {"", "say after an empty command"},
  };
  int serverSequence = 1;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.clientCommand);
    // Client to server.
    clc.serverCommandSequence++;
    X_strncpyz(clc.serverCommands[clc.serverCommandSequence & 63], c.serverCommand, 1024);
    cl.serverId = 1234;
    clc.serverMessageSequence = 77;
    CL_AddReliableCommand(c.clientCommand, false);
    net.clear();
    CL_WritePacket();
    ASSERT_FALSE(net.sent().empty());
    const std::string datagram = net.sent().back().bytes;
    netchan_t server = {};
    Netchan_Setup(NETSRC_SERVER, &server, cltest::Address(SERVER), 4660, clc.challenge, true);
    // Sending has already advanced outgoingSequence, so the captured packet is number
    // outgoingSequence - 1. One less than that makes it the next packet the server expects.
    server.incomingSequence = clc.netchan.outgoingSequence - 2;
    byte data[MAX_MSGLEN];
    msg_t m;
    MSG_InitOOB(&m, data, sizeof(data));
    memcpy(data, datagram.data(), datagram.size());
    m.cursize = static_cast<int>(datagram.size());
    ASSERT_TRUE(Netchan_Process(&server, &m));
    // The key depends on the text of the command the client acknowledged, so the decoder is given
    // that text under its sequence number. This must happen before the first field is read.
    cltest::ServerDecodeLegacy(clc.challenge, {{clc.serverCommandSequence, c.serverCommand}}, &m);
    MSG_Bitstream(&m);
    EXPECT_EQ(MSG_ReadLong(&m), 1234);
    EXPECT_EQ(MSG_ReadLong(&m), 77);
    EXPECT_EQ(MSG_ReadLong(&m), clc.serverCommandSequence);
    // Every command not yet acknowledged is sent again, oldest first.
    for (int n = clc.reliableAcknowledge + 1; n <= clc.reliableSequence; n++) {
      EXPECT_EQ(MSG_ReadByte(&m), clm_clientCommand);
      EXPECT_EQ(MSG_ReadLong(&m), n);
      EXPECT_STREQ(MSG_ReadString(&m), clc.reliableCommands[n & 63]);
    }
    EXPECT_EQ(MSG_ReadByte(&m), clm_EOF);

    // Server to client: the server codes with the command it executed last.
    clc.reliableAcknowledge = clc.reliableSequence;
    byte payload[MAX_MSGLEN];
    msg_t p;
    MSG_Init(&p, payload, sizeof(payload));
    MSG_WriteLong(&p, clc.reliableSequence);
    MSG_WriteByte(&p, svc_serverCommand);
    MSG_WriteLong(&p, clc.serverCommandSequence + 1);
    MSG_WriteString(&p, "print \"from a legacy server\"");
    MSG_WriteByte(&p, svc_EOF);
    // Coding comes last, once the payload is complete. It uses the text of the client's newest
    // command, which the client looks up through the acknowledgement at the start of the payload.
    cltest::ServerEncodeLegacy(clc.challenge, serverSequence, c.clientCommand, &p);
    byte in[MAX_MSGLEN];
    msg_t r;
    MSG_InitOOB(&r, in, sizeof(in));
    // The header here is just the four-byte sequence number in little-endian order, so the payload
    // starts at offset 4.
    const int32_t seqLittle = LittleLong(serverSequence);
    memcpy(in, &seqLittle, 4);
    memcpy(in + 4, payload, p.cursize);
    r.cursize = p.cursize + 4;
    CL_PacketEvent(cltest::Address(SERVER), &r);
    // CL_PacketEvent has advanced serverCommandSequence by one, so this looks at the slot of the
    // new command.
    EXPECT_STREQ(clc.serverCommands[clc.serverCommandSequence & 63], "print \"from a legacy server\"");
    // The channel discards a sequence number it has already seen, so each case needs a higher one.
    serverSequence++;
  }
}

}  // namespace
