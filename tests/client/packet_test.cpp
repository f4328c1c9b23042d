// Client packets: their pacing (cl_maxpackets, loopback, LAN, before the gamestate, during a
// download), the repeated commands of cl_packetdup, the move block's opcode, its key as the
// server's reader checks it, and the reliable commands that wait when a packet is full.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "client/client_local.h"
#include "core/mathlib.h"
#include "tests/client/client_env.h"
#include "tests/client/server_side.h"
#include "tests/fixtures/console.h"

using cltest::ClientTest;

namespace {

const char *const REMOTE = "192.0.2.10:27960";  // not a LAN address; recorded, never reached
const char *const LAN = "127.0.0.1:27999";

int frameTime;

// One client packet as the server reads it.
struct ReadPacket {
  int serverId = 0, messageAcknowledge = 0, reliableAcknowledge = 0;
  std::vector<std::pair<int, std::string>> commands;
  int moveOpcode = 0;  // 0: none
  int count = 0;
  usercmd_t last = {};  // the newest command the server ran
  bool ended = false;   // clm_EOF reached
};

class PacketTest : public ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    cl_hooks.frameTime = [] { return frameTime; };
  }

  void join(const char *address, connState_t state = CONN_PRIMED) {
    connectTo(address);
    server_ = address;
    clc.state = state;
    clc.checksumFeed = 0x5EED;
    Netchan_Setup(NETSRC_SERVER, &serverChan_, cltest::Address(address), 4660, clc.challenge, false);
  }

  // Frames of msec from cls.realtime start, each building a command and maybe a packet;
  // returns the packets sent.
  int frames(int count, int msec = 10, int start = 1000) {
    const int before = clc.netchan.outgoingSequence;
    for (int i = 0; i < count; i++) {
      cls.realtime = start + i * msec;
      frameTime = cls.realtime;
      cl.serverTime = cls.realtime;
      CL_SendCmd();
    }
    return clc.netchan.outgoingSequence - before;
  }

  // The sequenced packets sent since the last call, read as the server reads them.
  std::vector<ReadPacket> readSent() {
    std::vector<ReadPacket> packets;
    for (const fixtures::SentDatagram &d : net.sent()) {
      if (d.to != server_ || d.bytes.compare(0, 4, "\xff\xff\xff\xff") == 0) continue;
      byte data[MAX_MSGLEN];
      msg_t m;
      MSG_InitOOB(&m, data, sizeof(data));
      memcpy(data, d.bytes.data(), d.bytes.size());
      m.cursize = static_cast<int>(d.bytes.size());
      if (!Netchan_Process(&serverChan_, &m)) continue;
      MSG_Bitstream(&m);
      ReadPacket p;
      p.serverId = MSG_ReadLong(&m);
      p.messageAcknowledge = MSG_ReadLong(&m);
      p.reliableAcknowledge = MSG_ReadLong(&m);
      for (;;) {
        const int op = MSG_ReadByte(&m);
        if (op == clm_clientCommand) {
          const int n = MSG_ReadLong(&m);
          p.commands.emplace_back(n, MSG_ReadString(&m));
          continue;
        }
        if (op == clm_move || op == clm_moveNoDelta) {
          p.moveOpcode = op;
          p.count = MSG_LookaheadByte(&m);
          p.last = cltest::ServerUserMove(clc.checksumFeed, p.messageAcknowledge, p.reliableAcknowledge,
                                          serverCommand_, &m);
          continue;
        }
        p.ended = op == clm_EOF && m.readcount <= m.cursize;
        break;
      }
      packets.push_back(p);
    }
    net.clear();
    return packets;
  }

  std::string server_;
  std::string serverCommand_;  // the server command text the client last acknowledged
  netchan_t serverChan_ = {};
};

TEST_F(PacketTest, Pacing) {
  struct Case {
    const char *name;
    const char *address;
    const char *settings;
    connState_t state;
    int frames, msec;
    int packets;
  } cases[] = {
      {"30 a second from 10 ms frames: every fourth", REMOTE, "", CONN_PRIMED, 40, 10, 10},
      {"a LAN server gets every frame", LAN, "", CONN_ACTIVE, 40, 10, 40},
      {"unless LAN packets are not forced", LAN, "cl_lanForcePackets 0", CONN_ACTIVE, 40, 10, 10},
      {"above 125 is 125", REMOTE, "cl_maxpackets 500", CONN_PRIMED, 40, 10, 40},
      {"below 15 is 15", REMOTE, "cl_maxpackets 1", CONN_PRIMED, 40, 10, 6},
      {"one a second before the gamestate", LAN, "", CONN_CONNECTED, 200, 10, 2},
      {"one each 50 ms while downloading", REMOTE, "", CONN_CONNECTED, 40, 10, 8},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    join(c.address, c.state);
    run(c.settings);
    if (std::string(c.name).find("download") != std::string::npos) strcpy(clc.downloadName, "maps1.pk3");
    EXPECT_EQ(frames(c.frames, c.msec), c.packets);
    run("cl_maxpackets 30; cl_lanForcePackets 1");
  }
  EXPECT_STREQ(Cvar_VariableString("cl_maxpackets"), "30");

  // Over loopback a packet leaves every frame.
  join(LAN);
  clc.netchan.remote.type = ADDR_LOOPBACK;
  Cvar_Set("cl_lanForcePackets", "0");
  EXPECT_EQ(frames(20), 20);
}

TEST_F(PacketTest, PacketdupRepeatsCommandsTheServerReads) {
  join(REMOTE, CONN_ACTIVE);
  run("cl_maxpackets 125");  // 8 ms: with 10 ms frames one new command per packet
  frames(3);
  readSent();
  X_strncpyz(clc.serverCommands[0], "", 1024);
  frames(5, 10, 2000);
  std::vector<ReadPacket> packets = readSent();
  ASSERT_EQ(packets.size(), 5u);
  for (size_t i = 0; i < packets.size(); i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(packets[i].count, 2);  // the new command and the previous packet's
    EXPECT_EQ(packets[i].moveOpcode, clm_moveNoDelta);  // no snapshot yet
    EXPECT_EQ(packets[i].last.serverTime, 2000 + 10 * static_cast<int>(i));  // the server decodes the key
    EXPECT_TRUE(packets[i].ended);
  }

  struct Case {
    const char *value;
    const char *kept;
    int count;
  } cases[] = {{"9", "5", 6}, {"-1", "0", 1}, {"3", "3", 4}};
  int t = 3000;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.value);
    Cvar_Set("cl_packetdup", c.value);
    frames(6, 10, t);
    t += 100;
    packets = readSent();
    EXPECT_STREQ(Cvar_VariableString("cl_packetdup"), c.kept);
    ASSERT_FALSE(packets.empty());
    EXPECT_EQ(packets.back().count, c.count);
  }
}

TEST_F(PacketTest, TheKeyFollowsTheServerMessageAndCommand) {
  join(REMOTE, CONN_ACTIVE);
  run("cl_maxpackets 125");
  clc.serverMessageSequence = 41;
  clc.serverCommandSequence = 9;
  X_strncpyz(clc.serverCommands[9], "cs 2 \"a server command\"", 1024);
  serverCommand_ = clc.serverCommands[9];
  cl.viewangles[YAW] = 45;
  run("+forward 30 0");
  frames(4);
  std::vector<ReadPacket> packets = readSent();
  ASSERT_FALSE(packets.empty());
  EXPECT_EQ(packets.back().messageAcknowledge, 41);
  EXPECT_EQ(packets.back().reliableAcknowledge, 9);
  EXPECT_EQ(packets.back().last.serverTime, 1030);
  EXPECT_EQ(packets.back().last.angles[YAW], 8192);
  EXPECT_EQ(packets.back().last.forwardmove, 127);

  // Read with another server command's text, the same bytes give other commands.
  serverCommand_ = "cs 2 \"another\"";
  frames(2, 10, 1100);
  packets = readSent();
  ASSERT_FALSE(packets.empty());
  EXPECT_FALSE(packets.back().last.angles[YAW] == 8192 && packets.back().last.forwardmove == 127);
  run("-forward 30 0");
}

TEST_F(PacketTest, MoveOpcodeAndCount) {
  join(REMOTE, CONN_ACTIVE);
  run("cl_maxpackets 125");
  struct Case {
    const char *name;
    bool snapValid;
    int snapMessage;
    const char *nodelta;
    int opcode;
  } cases[] = {
      {"no snapshot", false, 50, "0", clm_moveNoDelta},
      {"the last message's snapshot", true, 50, "0", clm_move},
      {"the last snapshot was lost", true, 49, "0", clm_moveNoDelta},
      {"cl_nodelta", true, 50, "1", clm_moveNoDelta},
  };
  int t = 1000;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    cl.snap.valid = c.snapValid;
    cl.snap.messageNum = c.snapMessage;
    clc.serverMessageSequence = 50;
    Cvar_Set("cl_nodelta", c.nodelta);
    frames(2, 10, t);
    t += 100;
    std::vector<ReadPacket> packets = readSent();
    ASSERT_FALSE(packets.empty());
    EXPECT_EQ(packets.back().moveOpcode, c.opcode);
  }
  Cvar_Set("cl_nodelta", "0");

  // Commands made while no packet left: the newest 32 go.
  clc.state = CONN_CINEMATIC;  // commands are made, nothing is sent
  for (int i = 0; i < 40; i++) {
    frameTime = 5000 + i;
    CL_CreateNewCommands();
  }
  clc.state = CONN_ACTIVE;
  fixtures::PrintCapture capture;
  CL_WritePacket();
  EXPECT_NE(capture.text().find("MAX_PACKET_USERCMDS\n"), std::string::npos);
  std::vector<ReadPacket> packets = readSent();
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(packets[0].count, 32);

  // A packet without new commands still carries acknowledgements and reliable commands.
  run("cl_packetdup 0");
  CL_AddReliableCommand("say still here", false);
  CL_WritePacket();
  packets = readSent();
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(packets[0].moveOpcode, 0);
  ASSERT_FALSE(packets[0].commands.empty());
  EXPECT_EQ(packets[0].commands.back().second, "say still here");
  EXPECT_EQ(cl.outPackets[(clc.netchan.outgoingSequence - 1) & 31].p_serverTime, 0);
}

// Reliable commands that do not fit wait, in order, for the next packets: none goes out
// overflowed.
TEST_F(PacketTest, FullPacketsLeaveCommandsForLater) {
  join(REMOTE, CONN_ACTIVE);
  const std::string filler(1000, 'z');
  for (int i = 0; i < 60; i++) CL_AddReliableCommand(("say " + std::to_string(i) + " " + filler).c_str(), false);
  int next = 1;
  for (int round = 0; round < 10 && next <= clc.reliableSequence; round++) {
    CL_WritePacket();
    std::vector<ReadPacket> packets = readSent();
    ASSERT_EQ(packets.size(), 1u);
    ASSERT_TRUE(packets[0].ended);
    ASSERT_FALSE(packets[0].commands.empty());
    EXPECT_LT(packets[0].commands.size(), 60u);
    EXPECT_EQ(packets[0].commands.front().first, next);
    for (size_t i = 0; i < packets[0].commands.size(); i++) {
      EXPECT_EQ(packets[0].commands[i].first, next + static_cast<int>(i));
      const std::string say = "say " + std::to_string(next + static_cast<int>(i) - 1) + " ";
      EXPECT_EQ(packets[0].commands[i].second.substr(0, say.size()), say);
    }
    next += static_cast<int>(packets[0].commands.size());
    clc.reliableAcknowledge = next - 1;  // the server acknowledged what arrived
  }
  EXPECT_EQ(next, clc.reliableSequence + 1);
}

TEST_F(PacketTest, NothingWhilePausedOrInACinematic) {
  join(LAN, CONN_ACTIVE);
  Cvar_Set("sv_running", "1");
  Cvar_Set("sv_paused", "1");
  Cvar_Set("cl_paused", "1");
  const int commands = cl.cmdNumber;
  EXPECT_EQ(frames(10), 0);
  EXPECT_EQ(cl.cmdNumber, commands);
  Cvar_Set("sv_running", "0");
  Cvar_Set("sv_paused", "0");
  Cvar_Set("cl_paused", "0");
  clc.state = CONN_CINEMATIC;
  CL_WritePacket();
  EXPECT_TRUE(readSent().empty());
  clc.state = CONN_ACTIVE;
  clc.demoplaying = 1;
  CL_WritePacket();
  EXPECT_TRUE(readSent().empty());
  clc.demoplaying = 0;
}

}  // namespace
