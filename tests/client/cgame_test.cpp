// The client game module host with the bytecode test module: start and stop, snapshots, user
// and server commands, configuration strings, the clock, and the module image bounds.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "botlib/botlib_records.h"
#include "core/mathlib.h"

#include "tests/client/module_env.h"
#include "tests/fixtures/client_modules.h"

namespace cltest {
namespace {

using Lines = std::vector<std::string>;

// System call numbers used here.
enum {
  T_CVAR_REGISTER = 3, T_FS_FOPENFILE = 10, T_SENDCONSOLECOMMAND = 14, T_GETGLCONFIG = 49, T_GETGAMESTATE = 50,
  T_GETSNAPSHOT = 52, T_GETUSERCMD = 55, T_KEY_ISDOWN = 60, T_KEY_SETCATCHER = 62, T_PC_READ_TOKEN = 67,
  T_REAL_TIME = 70, T_SNAPVECTOR = 71, T_MEMSET = 100, T_MEMCPY = 101, T_STRNCPY = 102, T_SIN = 103, T_COS = 104,
  T_ATAN2 = 105, T_SQRT = 106, T_FLOOR = 107, T_CEIL = 108, T_ACOS = 111,
};

// Float arguments and results cross the module interface as 32-bit words. memcpy takes the bit
// pattern as it is, so 1.0f becomes 0x3f800000 and not 1.
int32_t Bits(float f) {
  int32_t b;
  memcpy(&b, &f, 4);
  return b;
}

class Cgame : public ModuleTest {};

TEST_F(Cgame, InitRunsTheModuleAndPrimesTheConnection) {
  RefCalls().clear();
  startCgame();
  ASSERT_NE(cgvm, nullptr);
  EXPECT_EQ(lines("cgame: "), Lines{"cgame: init 7 2 3"});
  EXPECT_EQ(clc.state, CONN_PRIMED);
  EXPECT_STREQ(cl.mapname, "maps/arena1.bsp");
  EXPECT_EQ(RefCalls(), (std::vector<std::string>{"RegisterShader white", "EndRegistration"}));
  // The client game's own bit must go at shutdown, while the UI bit set beside it has to stay, or
  // an open menu would lose the keys.
  Key_SetCatcher(KEYCATCH_CGAME | KEYCATCH_UI);
  CL_ShutdownCGame();
  EXPECT_EQ(cgvm, nullptr);
  EXPECT_EQ(Key_GetCatcher(), KEYCATCH_UI);
  EXPECT_FALSE(cls.cgameStarted);
  EXPECT_EQ(lines("cgame: "), Lines{"cgame: shutdown"});
  CL_ShutdownCGame();  // harmless twice
}

TEST_F(Cgame, MissingModuleEndsTheConnection) {
  std::filesystem::remove(tree.path(fixtures::Root::Base, "basex3", "vm/cgame.xvm"));
  EXPECT_EQ(dropError([&] { startCgame(); }), "VM_Create on cgame failed");
}

// A 300-entity snapshot reaches the module as 256, with a developer message.
TEST_F(Cgame, SnapshotsReachTheModuleOnce) {
  startCgame();
  Cvar_Set("developer", "1");
  addSnapshot(5, 1000, 300);
  RefCalls().clear();
  CL_CGameRendering(0);
  Lines got = lines("");
  EXPECT_NE(std::find(got.begin(), got.end(), "CL_GetSnapshot: truncated 300 entities to 256"), got.end());
  EXPECT_NE(std::find(got.begin(), got.end(), "cgame: snapshot 5 time 1000 entities 256"), got.end());
  // The colour comes from the state: snapshot 5, 256 entities (0 after masking), command 2.
  char colour[128];
  snprintf(colour, sizeof(colour), "SetColor %g %g %g 1", 5 / 255.0f, 0.0f, 2 / 255.0f);
  EXPECT_EQ(RefCalls(), (std::vector<std::string>{colour, "DrawStretchPic 0 0 640 480 0 0 1 1 2", "SetColor null"}));
  CL_CGameRendering(0);
  EXPECT_EQ(lines("cgame: snapshot"), Lines{});  // no new snapshot, no line
  addSnapshot(6, 1050, 2);
  CL_CGameRendering(0);
  EXPECT_EQ(lines("cgame: snapshot"), Lines{"cgame: snapshot 6 time 1050 entities 2"});
}

TEST_F(Cgame, SnapshotNumberRules) {
  startCgame();
  // The ring holds 32 snapshots. With 40 as the newest, 40 - 32 = 8 has lost its slot and 40 - 31
  // = 9 is the oldest left, at time 9 * 100 = 900. A number above the newest is an error, while
  // one that is too old just returns false.
  for (int n = 1; n <= 40; n++) addSnapshot(n, 100 * n, 1);
  snapshot_t *snap = new snapshot_t;
  EXPECT_EQ(dropError([&] { CL_GetSnapshot(41, snap); }), "CL_GetSnapshot: snapshotNumber > cl.snapshot.messageNum");
  EXPECT_FALSE(CL_GetSnapshot(40 - 32, snap));  // aged out of the ring
  ASSERT_TRUE(CL_GetSnapshot(40 - 31, snap));
  EXPECT_EQ(snap->serverTime, 900);
  // 40 minus this number is 2147483687, which wraps to a negative value in 32 bits and would then
  // pass a plain "less than 32" test.
  EXPECT_FALSE(CL_GetSnapshot(-2147483647, snap));  // far below: no wrap into the window
  cl.snapshots[39 & 31].valid = 0;
  EXPECT_FALSE(CL_GetSnapshot(39, snap));
  // Entities overwritten since the snapshot was parsed.
  cl.parseEntitiesNum += MAX_PARSE_ENTITIES;
  EXPECT_FALSE(CL_GetSnapshot(40, snap));
  delete snap;
}

TEST_F(Cgame, UserCommandNumberRules) {
  startCgame();
  for (int n = 1; n <= 100; n++) {
    cl.cmdNumber = n;
    // The ring of 64 is indexed by the low six bits: command 100 lands in slot 36 over command 36,
    // so 37 is the oldest that can be read, and its time is 370.
    cl.cmds[n & 63].serverTime = 10 * n;
  }
  usercmd_t cmd;
  EXPECT_EQ(dropError([&] { CL_GetUserCmd(101, &cmd); }), "CL_GetUserCmd: 101 >= 100");
  EXPECT_FALSE(CL_GetUserCmd(100 - 64, &cmd));
  ASSERT_TRUE(CL_GetUserCmd(100 - 63, &cmd));
  EXPECT_EQ(cmd.serverTime, 370);
  // The module logs the newest one once.
  CL_CGameRendering(0);
  EXPECT_EQ(lines("cgame: usercmd"), Lines{"cgame: usercmd 100 time 1000"});
  CL_CGameRendering(0);
  EXPECT_EQ(lines("cgame: usercmd"), Lines{});
}

// The number wraps onto a slot of the ring, and the sequence can rise here but not fall. A test
// can therefore fill an older slot, as with 37 under a sequence of 100, without moving the newest
// number back.
void PutServerCommand(int number, const std::string &text) {
  X_strncpyz(clc.serverCommands[number & (MAX_RELIABLE_COMMANDS - 1)], text.c_str(), MAX_STRING_CHARS);
  if (number > clc.serverCommandSequence) clc.serverCommandSequence = number;
}

TEST_F(Cgame, ServerCommandsReachTheModule) {
  startCgame();
  PutServerCommand(3, "print \"hello\"");
  PutServerCommand(4, "scores 1 2");
  // The last argument is the number of the newest server command that belongs to the snapshot. The
  // module fetches commands 3 and 4 in turn until it has caught up with it.
  addSnapshot(1, 100, 0, 4);
  CL_CGameRendering(0);
  EXPECT_EQ(lines("cgame: command"), (Lines{"cgame: command print", "cgame: command scores"}));
  EXPECT_EQ(clc.lastExecutedServerCommand, 4);
}

TEST_F(Cgame, ServerCommandNumberRules) {
  startCgame();
  clc.serverCommandSequence = 100;
  EXPECT_EQ(dropError([] { CL_GetServerCommand(101); }), "CL_GetServerCommand: requested a command not received");
  // With 64 slots, 100 - 64 = 36 has been overwritten and 37 is the oldest left. While a demo
  // plays, the same gap gives false and not an error.
  EXPECT_EQ(dropError([] { CL_GetServerCommand(36); }), "CL_GetServerCommand: a reliable command was cycled out");
  clc.demoplaying = 1;
  EXPECT_FALSE(CL_GetServerCommand(36));
  clc.demoplaying = 0;
  PutServerCommand(37, "disconnect \"kicked\"");
  EXPECT_EQ(dropError([] { CL_GetServerCommand(37); }), "Server disconnected - kicked");
  PutServerCommand(38, "disconnect");
  EXPECT_EQ(dropError([] { CL_GetServerCommand(38); }), "Server disconnected");
}

// A big configuration string in pieces arrives as one "cs" command with the whole text.
TEST_F(Cgame, BigConfigStringAssembly) {
  startCgame();
  // Pieces of at most 1000 characters, as each must fit one command slot.
  std::string big;
  int n = 3;
  for (int i = 0; i < 7; i++) {
    std::string piece(1000, static_cast<char>('a' + i));
    big += piece;
    PutServerCommand(n++, std::string(i == 0 ? "bcs0" : i == 6 ? "bcs2" : "bcs1") + " 544 \"" + piece + "\"");
  }
  // "bcs0" starts the text, "bcs1" adds to it and "bcs2" ends it. The pieces before the last
  // return false, which keeps them from the module; the last becomes a "cs" command with all 7000
  // characters, and the text also goes into the game state.
  for (int i = 3; i < n - 1; i++) EXPECT_FALSE(CL_GetServerCommand(i));
  EXPECT_TRUE(CL_GetServerCommand(n - 1));
  EXPECT_STREQ(Cmd_Argv(0), "cs");
  EXPECT_STREQ(Cmd_Argv(1), "544");
  EXPECT_TRUE(Cmd_Argv(2) == big);
  EXPECT_TRUE(std::string(cl.gameState.stringData + cl.gameState.stringOffsets[544]) == big);
  // 8192 characters with the closing quote are too many; 8191 fit.
  for (int total : {8191 - 10, 8192 - 10}) {
    SCOPED_TRACE(total);
    // The finished command is 8 characters of head, `total` times "y", the "z" and the closing
    // quote. For 8181 that makes 8 + 8181 + 1 + 1 = 8191; for 8182 it makes 8192, one too many.
    // The overflow comes with the last piece, so the earlier ones must still return false without
    // an error.
    const int first = n;
    PutServerCommand(n++, "bcs0 545 \"\"");  // "cs 545 \"" is 8 characters
    for (int left = total; left > 0; left -= 1000) {
      PutServerCommand(n++, "bcs1 545 \"" + std::string(left < 1000 ? left : 1000, 'y') + "\"");
    }
    PutServerCommand(n++, "bcs2 545 \"z\"");
    for (int i = first; i < n - 1; i++) EXPECT_FALSE(CL_GetServerCommand(i));
    if (total == 8191 - 10) {
      EXPECT_TRUE(CL_GetServerCommand(n - 1));
    } else {
      EXPECT_EQ(dropError([&] { CL_GetServerCommand(n - 1); }), "bcs exceeded BIG_INFO_STRING");
    }
  }
}

TEST_F(Cgame, ConfigStringChanges) {
  startCgame();
  setConfigStrings({{0, "\\mapname\\arena1"}, {5, "five"}, {7, "seven"}});
  // The new text is longer than the old one, so string 7, set after it, must come through
  // unchanged, whatever offset it ends up at.
  PutServerCommand(3, "cs 5 \"new five\"");
  EXPECT_TRUE(CL_GetServerCommand(3));
  EXPECT_STREQ(cl.gameState.stringData + cl.gameState.stringOffsets[5], "new five");
  EXPECT_STREQ(cl.gameState.stringData + cl.gameState.stringOffsets[7], "seven");
  EXPECT_STREQ(Cmd_Argv(0), "cs");  // the module reads the command's own words
  PutServerCommand(4, "cs 7 \"\"");
  EXPECT_TRUE(CL_GetServerCommand(4));
  EXPECT_EQ(cl.gameState.stringOffsets[7], 0);
  for (const char *bad : {"cs 1024 x", "cs -1 x"}) {
    PutServerCommand(5, bad);
    EXPECT_NE(dropError([] { CL_GetServerCommand(5); }).find("CL_ConfigstringModified: bad index"), std::string::npos);
  }
  // The whole game state holds at most 16000 characters.
  setConfigStrings({{0, "\\mapname\\arena1"}, {5, std::string(15000, 'a')}});
  PutServerCommand(6, "cs 6 " + std::string(1000, 'b'));
  // 15000 + 1000 characters already make 16000, and the 15 of string 0 push the sum past the
  // limit.
  EXPECT_EQ(dropError([] { CL_GetServerCommand(6); }), "MAX_GAMESTATE_CHARS exceeded");
}

TEST_F(Cgame, LevelShotOnlyForTheLocalServer) {
  startCgame();
  PutServerCommand(3, "clientLevelShot");
  cmd_text.cursize = 0;
  EXPECT_FALSE(CL_GetServerCommand(3));
  EXPECT_EQ(cmd_text.cursize, 0);
  Cvar_Set("sv_running", "1");
  EXPECT_TRUE(CL_GetServerCommand(3));
  EXPECT_EQ(std::string(reinterpret_cast<char *>(cmd_text.data), cmd_text.cursize),
            "wait ; wait ; wait ; wait ; screenshot levelshot\n");
  Cvar_Set("sv_running", "0");
  cmd_text.cursize = 0;
}

TEST_F(Cgame, MapRestartClearsTheUserCommands) {
  startCgame();
  cl.cmds[5].serverTime = 99;
  PutServerCommand(3, "map_restart");
  EXPECT_TRUE(CL_GetServerCommand(3));
  EXPECT_EQ(cl.cmds[5].serverTime, 0);
}

// The time-sync table, with explicit real-time steps.
TEST_F(Cgame, TimeDeltaAdjustment) {
  struct Case {
    const char *name;
    int snapTime, realtime, delta;
    const char *timescale;
    int extrapolated;
    int expectDelta;
  };
  // The target is snapTime - realtime, 9000 in each row but the third. 8400 is 600 away and jumps
  // there; 8700 is 300 away and moves halfway, to 8850; 8950 is 50 away and creeps, one up or,
  // after an extrapolated frame, two down. The shift rounds down: -1701 >> 1 is -851, where a
  // division would give -850.
  const Case cases[] = {
      {"reset above 500", 10000, 1000, 8400, "1", 0, 9000},
      {"halved at 300", 10000, 1000, 8700, "1", 0, (8700 + 9000) >> 1},
      {"halved toward minus infinity", 0, 1001, -700, "1", 0, (-700 + -1001) >> 1},
      {"creeps up by one", 10000, 1000, 8950, "1", 0, 8951},
      {"backs off by two", 10000, 1000, 8950, "1", 1, 8948},
      {"not at timescale 2", 10000, 1000, 8950, "2", 1, 8950},
      {"at timescale 0", 10000, 1000, 8950, "0", 0, 8951},
  };
  startCgame();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Cvar_Set("timescale", c.timescale);
    cl.snap.serverTime = c.snapTime;
    cls.realtime = c.realtime;
    cl.serverTimeDelta = c.delta;
    cl.extrapolatedSnapshot = c.extrapolated;
    cl.newSnapshots = 1;
    CL_AdjustTimeDelta();
    EXPECT_EQ(cl.serverTimeDelta, c.expectDelta);
    EXPECT_EQ(cl.newSnapshots, 0);
  }
  Cvar_Set("timescale", "1");
}

// The clock through CL_SetCGameTime, frame by frame.
TEST_F(Cgame, ClockFollowsTheSnapshots) {
  startCgame();
  cls.realtime = 1000;
  addSnapshot(1, 5000, 0);
  CL_SetCGameTime();  // first snapshot: active
  EXPECT_EQ(clc.state, CONN_ACTIVE);
  // The delta is 5000 - 1000 = 4000. From here on the clock is real time plus delta minus nudge:
  // 1020 + 4000 = 5020, then 1070 + 4000 - 30 = 5040, then 1080 + 4000 + 30 = 5110.
  EXPECT_EQ(cl.serverTimeDelta, 4000);
  EXPECT_EQ(cl.serverTime, 5000);
  cls.realtime += 20;
  CL_SetCGameTime();
  EXPECT_EQ(cl.serverTime, 5020);
  Cvar_Set("cl_timeNudge", "100");  // clamped to 30
  cls.realtime += 50;
  CL_SetCGameTime();
  EXPECT_EQ(cl.serverTime, 5070 - 30);
  Cvar_Set("cl_timeNudge", "-100");
  cls.realtime += 10;
  CL_SetCGameTime();
  EXPECT_EQ(cl.serverTime, 5080 + 30);
  Cvar_Set("cl_timeNudge", "0");
  // The clock never runs backwards.
  cls.realtime += 1;
  CL_SetCGameTime();
  // Without the nudge the sum is 1081 + 4000 = 5081, so the clock stands at 5110 until real time
  // catches up with it.
  EXPECT_EQ(cl.serverTime, 5110);
  // An older snapshot than the last frame's is inconsistent.
  cl.snap.serverTime = 4000;
  EXPECT_EQ(dropError([] { CL_SetCGameTime(); }), "cl.snap.serverTime < cl.oldFrameServerTime");
  // The time is still 4000, so this also shows that an invalid snapshot is reported before the
  // order of times is looked at.
  cl.snap.valid = 0;
  EXPECT_EQ(dropError([] { CL_SetCGameTime(); }), "CL_SetCGameTime: !cl.snap.valid");
}

TEST_F(Cgame, ActiveActionRunsOnceOnTheFirstSnapshot) {
  startCgame();
  Cvar_Set("activeAction", "echo hi\n");
  cmd_text.cursize = 0;
  addSnapshot(1, 5000, 0);
  // With this flag set the first snapshot does not start play: the state stays primed and the
  // action waits.
  cl.snap.snapFlags = SNAPBIT_NOTACTIVE;
  CL_SetCGameTime();
  EXPECT_EQ(clc.state, CONN_PRIMED);
  cl.snap.snapFlags = 0;
  // The call before used up this mark; without setting it again the second call would find no new
  // snapshot and stay primed.
  cl.newSnapshots = 1;
  CL_SetCGameTime();
  EXPECT_EQ(clc.state, CONN_ACTIVE);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(cmd_text.data), cmd_text.cursize), "echo hi\n");
  // The variable is emptied when its text is queued, which is what keeps the action to one run.
  EXPECT_STREQ(Cvar_VariableString("activeAction"), "");
  cmd_text.cursize = 0;
}

// Float calls give the single-precision pattern of the double-precision result.
TEST_F(Cgame, FloatCallsAreBitExact) {
  startCgame();
  struct Case {
    int trap;
    float a, b;
    double expect;
  };
  const Case cases[] = {
      {T_SIN, 0.5f, 0, std::sin(0.5)},     {T_COS, 2.25f, 0, std::cos(2.25)},
      {T_ATAN2, 1.0f, -3.0f, std::atan2(1.0, -3.0)}, {T_SQRT, 2.0f, 0, std::sqrt(2.0)},
      {T_FLOOR, -1.5f, 0, -2.0},          {T_CEIL, 1.25f, 0, 2.0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.trap);
    // One-argument calls get a second word of 0, which has no part in the result. Bit patterns are
    // compared and not values, so even the last bit has to match.
    EXPECT_EQ(static_cast<int32_t>(trap(cgvm, c.trap, {Bits(c.a), Bits(c.b)})), Bits(static_cast<float>(c.expect)));
  }
  EXPECT_EQ(static_cast<int32_t>(trap(cgvm, T_ACOS, {Bits(0.25f)})), Bits(X_acos(0.25f)));
}

TEST_F(Cgame, SnapVectorRoundsHalvesAwayFromZero) {
  startCgame();
  float v[3] = {0.5f, -0.5f, 1.4f};
  // scratch() is the module's address of a work area and scratchPtr() the host's pointer to the
  // same bytes. Calls take the first; the test reads and writes through the second.
  memcpy(scratchPtr(cgvm), v, sizeof(v));
  trap(cgvm, T_SNAPVECTOR, {scratch()});
  memcpy(v, scratchPtr(cgvm), sizeof(v));
  // Rounding halves to even would give 0 for both 0.5 and -0.5.
  EXPECT_EQ(v[0], 1.0f);
  EXPECT_EQ(v[1], -1.0f);
  EXPECT_EQ(v[2], 1.0f);
}

TEST_F(Cgame, SetCatcherKeepsTheConsoleBit) {
  startCgame();
  Key_SetCatcher(KEYCATCH_CONSOLE);
  trap(cgvm, T_KEY_SETCATCHER, {0});
  EXPECT_EQ(Key_GetCatcher(), KEYCATCH_CONSOLE);
  trap(cgvm, T_KEY_SETCATCHER, {KEYCATCH_CGAME});
  EXPECT_EQ(Key_GetCatcher(), KEYCATCH_CONSOLE | KEYCATCH_CGAME);
  Key_SetCatcher(0);
  EXPECT_EQ(trap(cgvm, T_KEY_ISDOWN, {366}), 0);
  EXPECT_EQ(trap(cgvm, T_KEY_ISDOWN, {-1}), 0);
}

// Every record the engine writes must lie wholly inside the module's image.
TEST_F(Cgame, RecordsOutsideTheImageAreRefused) {
  startCgame();
  addSnapshot(1, 100, 0);
  // Snapshot 1 and command 1 must exist: with nothing to copy, the calls could return before they
  // touch the record, and no error would come.
  cl.cmdNumber = 1;
  const int end = imageSize(cgvm);
  struct Case {
    const char *name;
    int number;
    int bytes;  // record size
    std::vector<int32_t> before, after;  // words around the address
  };
  // The sizes have to agree with the records the engine writes. If a record shrank by 4 bytes or
  // more, it would fit inside the image and its row would fail.
  const Case cases[] = {
      {"glconfig", T_GETGLCONFIG, 11332, {}, {}},
      {"gamestate", T_GETGAMESTATE, 20100, {}, {}},
      {"snapshot", T_GETSNAPSHOT, 53772, {1}, {}},
      {"usercmd", T_GETUSERCMD, 24, {1}, {}},
      {"cvar", T_CVAR_REGISTER, 272, {}, {}},
      {"real time", T_REAL_TIME, 36, {}, {}},
      {"token", T_PC_READ_TOKEN, 1040, {1}, {}},
      {"entity", 41, 140, {}, {}},
      {"scene", 44, 368, {}, {}},
      {"tag", 48, 48, {}, {0, 0, 0, 0, scratch()}},
      {"font", 59, 20548, {scratch(), 12}, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int32_t> words = c.before;
    words.push_back(end - c.bytes + 4);  // the last 4 bytes lie outside
    words.insert(words.end(), c.after.begin(), c.after.end());
    if (c.number == T_CVAR_REGISTER) {
      words.push_back(scratch());
      words.push_back(scratch());
      memcpy(scratchPtr(cgvm), "x", 2);
    }
    EXPECT_NE(dropError([&] { trap(cgvm, c.number, words); }).find("outside its image"), std::string::npos);
  }
  // A count that reaches past the end, and one that wraps in 32 bits.
  EXPECT_NE(dropError([&] { trap(cgvm, T_MEMSET, {end - 8, 0, 16}); }).find("outside its image"), std::string::npos);
  EXPECT_NE(dropError([&] { trap(cgvm, T_MEMCPY, {scratch(), end - 4, 8}); }).find("outside its image"),
            std::string::npos);
  EXPECT_NE(dropError([&] { trap(cgvm, T_MEMSET, {scratch(), 0, -1}); }).find("negative size"), std::string::npos);
  // strncpy returns the module's own address and pads with zeros.
  memset(scratchPtr(cgvm), 'x', 16);
  memcpy(scratchPtr(cgvm) + 100, "abc", 4);
  EXPECT_EQ(trap(cgvm, T_STRNCPY, {scratch(), scratch() + 100, 8}), scratch());
  // "abc" and five zeros fill the eight bytes; the ninth still holds "x", so nothing is written
  // past the count.
  EXPECT_EQ(std::string(scratchPtr(cgvm), 9), std::string("abc\0\0\0\0\0x", 9));
  EXPECT_NE(dropError([&] { trap(cgvm, T_STRNCPY, {end - 4, scratch() + 100, 8}); }).find("outside its image"),
            std::string::npos);
}

TEST_F(Cgame, BadTrapNumbers) {
  startCgame();
  for (int n : {21, 90, 99, 109, 110, 112}) {
    EXPECT_EQ(dropError([&] { trap(cgvm, n, {}); }), "Bad cgame system trap: " + std::to_string(n));
  }
  intptr_t args[16] = {-5};  // a module's call -1 - n below -1 is a local call: only the engine sees these
  EXPECT_EQ(dropError([&] { CL_CgameSystemCalls(args); }), "Bad cgame system trap: -5");
}

// A module neither writes configuration files nor queues text that sets protected variables.
TEST_F(Cgame, ModuleCannotPlantCommands) {
  startCgame();
  for (const char *name : {"autoexec.cfg", "x3config.CFG", "evil.cfg.", "sub/dir/a.cfg"}) {
    SCOPED_TRACE(name);
    memcpy(scratchPtr(cgvm), name, strlen(name) + 1);
    EXPECT_EQ(trap(cgvm, T_FS_FOPENFILE, {scratch(), scratch() + 200, FSMODE_WRITE}), -1);
    EXPECT_EQ(trap(cgvm, T_FS_FOPENFILE, {scratch(), scratch() + 200, FSMODE_APPEND}), -1);
  }
  memcpy(scratchPtr(cgvm), "notes.txt", 10);
  EXPECT_EQ(dropError([&] { trap(cgvm, T_FS_FOPENFILE, {scratch(), scratch() + 200, 4}); }), "Module file open: bad mode 4");
  EXPECT_EQ(trap(cgvm, T_FS_FOPENFILE, {scratch(), scratch() + 200, FSMODE_WRITE}), 0);
  trap(cgvm, 13, {*reinterpret_cast<int32_t *>(scratchPtr(cgvm) + 200)});

  cmd_text.cursize = 0;
  // These texts must leave the buffer empty. The assignment may stand behind a semicolon or a
  // quoted comment mark, be in upper case, or need no "set" at all, since a variable's bare name
  // with a value sets it. notes.txt is the file the module could write above, so running it is
  // refused as well.
  for (const char *text : {"set cl_cURLLib /tmp/evil.so\n", "echo a; seta cl_cURLLib x\n", "cl_cURLLib x\n",
                           "reset cl_cURLLib\n", "vstr something\n", "exec notes.txt\n", "echo \"/*\" */ set x\n",
                           "SET CL_CURLLIB y\n", "cvar_restart\n"}) {
    SCOPED_TRACE(text);
    memcpy(scratchPtr(cgvm), text, strlen(text) + 1);
    trap(cgvm, T_SENDCONSOLECOMMAND, {scratch()});
    EXPECT_EQ(cmd_text.cursize, 0);
  }
  // These pass: the protected name stands as plain text or inside quotes and sets nothing, and
  // game.cfg has an ending the module cannot write. The newline put in front ends any unfinished
  // line already in the buffer.
  for (const char *text : {"echo cl_cURLLib\n", "say \"set cl_cURLLib x\"\n", "exec game.cfg\n", "set other 1\n"}) {
    SCOPED_TRACE(text);
    memcpy(scratchPtr(cgvm), text, strlen(text) + 1);
    trap(cgvm, T_SENDCONSOLECOMMAND, {scratch()});
    EXPECT_EQ(std::string(reinterpret_cast<char *>(cmd_text.data), cmd_text.cursize), std::string("\n") + text);
    cmd_text.cursize = 0;
  }
}

}  // namespace
}  // namespace cltest

namespace cltest {
namespace {

// The script calls reach the bot library's handles with the module's texts and records.
TEST_F(Cgame, ScriptHandleCallsReachTheLibrary) {
  startCgame();
  // A lambda with no captures, the kind that converts to a plain function pointer, can still use a
  // static local; an ordinary local would need a capture.
  static std::string loaded;
  cl_hooks.scriptLoadSource = [](const char *name) {
    loaded = name;
    return 5;
  };
  cl_hooks.scriptReadToken = [](int handle, pc_token_t *token) {
    snprintf(token->text, sizeof(token->text), "token of %d", handle);
    token->intValue = 42;
    return 1;
  };
  cl_hooks.scriptSourceFileAndLine = [](int, char *file, int *line) {
    X_strncpyz(file, "ui/menus.txt", 1024);
    *line = 12;
    return 1;
  };
  memcpy(scratchPtr(cgvm), "ui/menus.txt", 13);
  EXPECT_EQ(trap(cgvm, 65, {scratch()}), 5);
  EXPECT_EQ(loaded, "ui/menus.txt");
  EXPECT_EQ(trap(cgvm, 67, {5, scratch() + 64}), 1);
  // The token record has its integer value at byte 8 and its text at byte 16. Of the 1040 bytes
  // that the image test gives as its size, that leaves 1024 for the text.
  EXPECT_EQ(*reinterpret_cast<int32_t *>(scratchPtr(cgvm) + 64 + 8), 42);
  EXPECT_STREQ(scratchPtr(cgvm) + 64 + 16, "token of 5");
  EXPECT_EQ(trap(cgvm, 68, {5, scratch() + 2000, scratch() + 4000}), 1);
  EXPECT_STREQ(scratchPtr(cgvm) + 2000, "ui/menus.txt");
  EXPECT_EQ(*reinterpret_cast<int32_t *>(scratchPtr(cgvm) + 4000), 12);
  // The file name buffer is 1024 bytes whatever the text.
  EXPECT_NE(dropError([&] { trap(cgvm, 68, {5, imageSize(cgvm) - 100, scratch() + 4000}); }).find("outside its image"),
            std::string::npos);
}

}  // namespace
}  // namespace cltest

namespace cltest {
namespace {

// A timedemo advances the demo by exactly 50 ms per rendered frame, whatever the wall clock.
TEST_F(Cgame, TimedemoStepsFiftyMillisecondsPerFrame) {
  startCgame();
  clc.demoplaying = 1;
  Cvar_Set("timedemo", "1");
  addSnapshot(1, 10000, 0);
  CL_SetCGameTime();  // the first primed frame of a demo is skipped
  EXPECT_EQ(clc.state, CONN_PRIMED);
  EXPECT_EQ(clc.firstDemoFrameSkipped, 1);
  cl.snap.serverTime = 10000;
  cl.newSnapshots = 1;
  clc.state = CONN_ACTIVE;  // as the demo's first message leaves it
  CL_FirstSnapshot();
  cl.snap.serverTime = 20000;  // far ahead: no demo message is due
  for (int frame = 1; frame <= 3; frame++) {
    // Real time moves on by 7, 14 and 21 ms, none of them 50, so a clock that followed it would
    // miss the expected 10050, 10100 and 10150.
    cls.realtime += 7 * frame;  // any real time
    CL_SetCGameTime();
    EXPECT_EQ(cl.serverTime, 10000 + 50 * frame);
    EXPECT_EQ(clc.timeDemoFrames, frame);
  }
  EXPECT_GE(clc.timeDemoMaxDuration, clc.timeDemoMinDuration);
  Cvar_Set("timedemo", "0");
  clc.demoplaying = 0;
}

}  // namespace
}  // namespace cltest
