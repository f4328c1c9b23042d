// Demos: the record layout written while recording, the name search and the end of playback.
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/cmd.h"
#include "core/cvar.h"
#include "core/platform/sys.h"
#include "net/msg.h"
#include "net/protocol.h"
#include "tests/client/client_env.h"
#include "tests/fixtures/console.h"

namespace {

// One entry of a demo file as records() splits it: two little-endian 32-bit words, then length
// bytes of message. In the end marker both words are -1 and bytes stays empty.
struct Record {
  int32_t sequence;
  int32_t length;
  std::string bytes;
};

// The cast to unsigned comes before the shift so that negative values split in a defined way on
// every host: -1 gives four 0xff bytes, 7 gives 07 00 00 00.
std::string Le32(int32_t v) {
  std::string s(4, 0);
  for (int i = 0; i < 4; i++) s[i] = static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xff);
  return s;
}

// Starts with the highest byte and shifts down to the lowest. Each char passes through byte first,
// or one above 0x7f would be sign-extended and spoil the upper bits. The caller must make sure
// that four bytes are left at the position.
int32_t ReadLe32(const std::string &s, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; i--) v = (v << 8) | static_cast<byte>(s[at + i]);
  return static_cast<int32_t>(v);
}

class DemoTest : public cltest::ClientTest {
 protected:
  // The base set-up has to run first, since it starts the core that holds the variables. 71 and 68
  // are also the file extensions that the tests below expect.
  void SetUp() override {
    ClientTest::SetUp();
    Cvar_Get("com_protocol", "71", 0);
    Cvar_Get("com_legacyprotocol", "68", 0);
    Cvar_Get("sv_killserver", "0", 0);
    Cvar_Get("nextdemo", "", 0);
  }
  void put(const std::string &name, const std::string &contents) {
    tree.file(fixtures::Root::Home, "basex3", name, contents);
  }
  // Stops once fewer than 8 bytes remain, so a partial header at the end yields no record. A
  // length of zero or less takes no body. For the entry 51, 3, "abc" the position moves on by 8 +
  // 3 = 11.
  static std::vector<Record> records(const std::string &s) {
    std::vector<Record> out;
    size_t at = 0;
    while (at + 8 <= s.size()) {
      Record r{ReadLe32(s, at), ReadLe32(s, at + 4), ""};
      at += 8;
      if (r.length > 0) {
        r.bytes = s.substr(at, static_cast<size_t>(r.length));
        at += static_cast<size_t>(r.length);
      }
      out.push_back(r);
    }
    return out;
  }
  // Appends the text to the shared buffer and notes where it starts. Offset 0 means "not set", so
  // the first string goes to 1. "\sv_hostname\x" has 14 characters and a terminator, which puts
  // the next string at 16.
  static void setConfigstring(int index, const char *text) {
    gameState_t &gs = cl.gameState;
    if (gs.dataCount == 0) gs.dataCount = 1;
    gs.stringOffsets[index] = gs.dataCount;
    strcpy(gs.stringData + gs.dataCount, text);
    gs.dataCount += static_cast<int>(strlen(text)) + 1;
  }
  // Skips the handshake and sets the state by hand, because "record" refuses a client that is not
  // in a level.
  void beActive() {
    clc.state = CONN_ACTIVE;
    clc.serverAddress = cltest::Address("10.1.2.3:27960");
  }
  // Runs "demo arg"; the drop error's message, or "" when there was none.
  std::string playDemo(const std::string &arg, std::string *printed = nullptr) {
    std::string error;
    fixtures::PrintCapture capture;
    try {
      // CL_PlayDemo_f takes its argument from the tokenized command line, so this must come before
      // the call.
      Cmd_TokenizeString(("demo " + arg).c_str());
      CL_PlayDemo_f();
    } catch (const ComErrorUnwind &e) {
      EXPECT_EQ(e.level, ERRLEVEL_DROP);
      error = com_errorMessage;
      // The error unwinds out of playback, so the connection is closed here. Callers can then
      // expect the same disconnected state whether or not the demo failed.
      CL_Disconnect(true);
    }
    if (printed) *printed = capture.text();
    return error;
  }
};

TEST_F(DemoTest, RecordRefusals) {
  EXPECT_NE(run("record a b").find("record <demoname>\n"), std::string::npos);
  EXPECT_NE(run("record a").find("You must be in a level to record.\n"), std::string::npos);
  EXPECT_NE(run("stoprecord").find("Not recording a demo.\n"), std::string::npos);
  EXPECT_FALSE(exists("demos/a.dm_71"));
  beActive();
  EXPECT_NE(run("record a").find("recording to demos/a.dm_71.\n"), std::string::npos);
  EXPECT_NE(run("record b").find("Already recording.\n"), std::string::npos);
  // With this flag set, a second "record" no longer prints the refusal. "stoprecord" must clear
  // both flags.
  clc.spDemoRecording = 1;
  EXPECT_EQ(run("record b").find("Already recording."), std::string::npos);
  EXPECT_NE(run("stoprecord").find("Stopped demo.\n"), std::string::npos);
  EXPECT_FALSE(clc.demorecording);
  EXPECT_FALSE(clc.spDemoRecording);
}

TEST_F(DemoTest, GamestateRecordThenMessagesThenEndMarker) {
  beActive();
  setConfigstring(0, "\\sv_hostname\\x");
  setConfigstring(5, "five");
  cl.entityBaselines[3].number = 3;
  cl.entityBaselines[3].origin[0] = 64;
  cl.entityBaselines[7].modelindex = 9;  // number 0: not a baseline
  clc.reliableSequence = 11;
  clc.serverCommandSequence = 22;
  clc.clientNum = 4;
  clc.checksumFeed = 99;
  // The gamestate record carries the number before this one, so 50 is written as 49 and sorts
  // ahead of message 51.
  clc.serverMessageSequence = 50;
  EXPECT_NE(run("record one").find("recording to demos/one.dm_71.\n"), std::string::npos);
  EXPECT_TRUE(clc.demowaiting);
  EXPECT_STREQ(clc.demoName, "one");

  byte data[64] = {1, 2, 3, 4, 'a', 'b', 'c'};
  msg_t msg;
  MSG_Init(&msg, data, sizeof(data));
  msg.cursize = 7;
  clc.serverMessageSequence = 51;
  // The second argument is the count of leading bytes to leave out: of the 7 bytes, the first 4
  // are dropped and "abc" is stored.
  CL_WriteDemoMessage(&msg, 4);
  run("stoprecord");

  std::vector<Record> r = records(file("demos/one.dm_71"));
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].sequence, 49);
  EXPECT_EQ(r[1].sequence, 51);
  EXPECT_EQ(r[1].bytes, "abc");
  EXPECT_EQ(r[2].sequence, -1);
  EXPECT_EQ(r[2].length, -1);

  std::string g = r[0].bytes;
  msg_t in;
  MSG_Init(&in, reinterpret_cast<byte *>(g.data()), static_cast<int>(g.size()));
  // MSG_Init leaves the message empty, so the size is set by hand before anything can be read.
  in.cursize = static_cast<int>(g.size());
  MSG_Bitstream(&in);
  MSG_BeginReading(&in);
  // The reads must follow the order of writing exactly, as the stream has no field names. Config
  // strings that are not set are left out, so index 0 is followed directly by 5.
  EXPECT_EQ(MSG_ReadLong(&in), 11);
  EXPECT_EQ(MSG_ReadByte(&in), 2);
  EXPECT_EQ(MSG_ReadLong(&in), 22);
  EXPECT_EQ(MSG_ReadByte(&in), 3);
  EXPECT_EQ(MSG_ReadShort(&in), 0);
  EXPECT_STREQ(MSG_ReadBigString(&in), "\\sv_hostname\\x");
  EXPECT_EQ(MSG_ReadByte(&in), 3);
  EXPECT_EQ(MSG_ReadShort(&in), 5);
  EXPECT_STREQ(MSG_ReadBigString(&in), "five");
  EXPECT_EQ(MSG_ReadByte(&in), 4);
  int number = MSG_ReadBits(&in, 10);
  EXPECT_EQ(number, 3);
  // Baselines are coded as differences from an all-zero state, so the same zero state is needed to
  // read them back.
  entityState_t zero{}, es{};
  MSG_ReadDeltaEntity(&in, &zero, &es, number);
  EXPECT_EQ(es.number, 3);
  EXPECT_EQ(es.origin[0], 64);
  EXPECT_EQ(MSG_ReadByte(&in), 8);  // slot 7 was left out
  EXPECT_EQ(MSG_ReadLong(&in), 4);
  EXPECT_EQ(MSG_ReadLong(&in), 99);
  EXPECT_EQ(MSG_ReadByte(&in), 8);
}

TEST_F(DemoTest, AutomaticNamesTakeTheFirstFreeNumber) {
  for (int i = 0; i < 5; i++) put("demos/demo000" + std::to_string(i) + ".dm_71", "x");
  beActive();
  EXPECT_NE(run("record").find("recording to demos/demo0005.dm_71.\n"), std::string::npos);
  EXPECT_STREQ(clc.demoName, "demo0005");
  run("stoprecord");
  // None of the files made above ends in dm_68, so numbering starts again at 0000: a number is
  // taken only within its own extension.
  clc.compat = 1;  // the legacy connection names its protocol
  EXPECT_NE(run("record").find("recording to demos/demo0000.dm_68.\n"), std::string::npos);
  run("stoprecord");
}

TEST_F(DemoTest, NameSearch) {
  struct Case {
    const char *arg;
    const char *protocol;  // com_protocol
    const char *present;   // the file under demos/
    const char *printed;   // lines expected, in order
    const char *error;     // "" when it opens
  } cases[] = {
      {"x.dm_66", "71", "x.dm_66", "", ""},
      {"x.DM_67", "71", "x.DM_67", "", ""},
      {"x.dm_50", "71", "x.dm_66",
       "Protocol 50 not supported for demos\nNot found: demos/x.dm_71\nNot found: demos/x.dm_67\n"
       "Demo file: demos/x.dm_66\n",
       ""},
      {"x", "71", "x.dm_68", "Demo file: demos/x.dm_68\n", ""},
      {"x", "71", "x.dm_71", "Demo file: demos/x.dm_71\n", ""},
      {"x", "67", "x.dm_66", "Not found: demos/x.dm_67\nDemo file: demos/x.dm_66\n", ""},
      {"x", "71", "y.dm_71",
       "Not found: demos/x.dm_71\nNot found: demos/x.dm_67\nNot found: demos/x.dm_66\n",
       "couldn't open demos/x.dm_66"},
      {"x.dm_66", "71", "y.dm_66", "", "couldn't open demos/x.dm_66"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.arg) + " " + c.present);
    Cvar_Set("com_protocol", c.protocol);
    // Removes the previous case's file, which the search could otherwise find.
    std::filesystem::remove_all(tree.path(fixtures::Root::Home, "basex3", "demos"));
    // The file holds just an end marker, so a demo that opens also ends at once and leaves the
    // client disconnected.
    put(std::string("demos/") + c.present, Le32(-1) + Le32(-1));
    std::string printed;
    EXPECT_EQ(playDemo(c.arg, &printed), c.error);
    EXPECT_NE(printed.find(c.printed), std::string::npos) << printed;
    EXPECT_EQ(clc.state, CONN_DISCONNECTED);
    EXPECT_EQ(clc.demofile, 0);
    EXPECT_STREQ(Cvar_VariableString("sv_killserver"), "2");
  }
}

// A server message that parses and carries nothing: the acknowledge and the end op.
std::string EmptyServerMessage() {
  byte data[64];
  msg_t msg;
  MSG_Init(&msg, data, sizeof(data));
  MSG_Bitstream(&msg);
  MSG_WriteLong(&msg, 0);
  MSG_WriteByte(&msg, svc_EOF);
  return std::string(reinterpret_cast<const char *>(data), static_cast<size_t>(msg.cursize));
}

TEST_F(DemoTest, PlaybackEndings) {
  const std::string message = EmptyServerMessage();
  // One good message comes before each ending, so playback is under way when the ending is met.
  const std::string body = Le32(7) + Le32(static_cast<int32_t>(message.size())) + message;
  struct Case {
    const char *name;
    std::string contents;
    const char *printed;
    const char *error;
  } cases[] = {
      {"end marker", body + Le32(-1) + Le32(-1), "", ""},
      {"end of file", body, "", ""},
      {"inside the header", body + Le32(8), "", ""},
      {"inside the message", body + Le32(8) + Le32(10) + "abc", "Demo file was truncated.\n", ""},
      {"negative length", body + Le32(8) + Le32(-2) + "abc", "", "CL_ReadDemoMessage: demoMsglen < 0"},
      {"over-long", body + Le32(8) + Le32(16385), "", "CL_ReadDemoMessage: demoMsglen > MAX_MSGLEN"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    put("demos/p.dm_71", c.contents);
    // The command leaves a trace in nextran, which shows whether it ran. Both variables are set
    // afresh for each case, as a normal end empties nextdemo and sets nextran to 1.
    Cvar_Set("nextdemo", "set nextran 1");
    Cvar_Set("nextran", "0");
    std::string printed;
    EXPECT_EQ(playDemo("p.dm_71", &printed), c.error);
    EXPECT_NE(printed.find(c.printed), std::string::npos) << printed;
    EXPECT_EQ(clc.state, CONN_DISCONNECTED);
    EXPECT_EQ(clc.demofile, 0);
    // The next demo runs only after a normal end.
    EXPECT_EQ(Cvar_VariableIntegerValue("nextran"), c.error[0] ? 0 : 1);
    EXPECT_STREQ(Cvar_VariableString("nextdemo"), c.error[0] ? "set nextran 1" : "");
  }
}

// Calls CL_DemoCompleted on counters set by hand, without playing a demo. Durations lie between
// frames, so 10 frames log 9 of them, and 5000 frames are capped by the 4096 slots.
TEST_F(DemoTest, TimedemoFigures) {
  Cvar_Set("timedemo", "1");
  Cvar_Set("cl_timedemoLog", "td.log");
  struct Case {
    int frames;
    const char *start;  // expected beginning of the line, "" when none is printed
    int logged;          // durations in the log
  } cases[] = {{5000, "5000 frames ", 4096}, {10, "10 frames ", 9}, {1, "1 frames ", 0}, {0, "", -1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.frames);
    std::filesystem::remove(tree.path(fixtures::Root::Home, "basex3", "td.log"));
    clc.state = CONN_CONNECTED;
    clc.demoplaying = 1;
    clc.timeDemoFrames = c.frames;
    clc.timeDemoStart = Sys_Milliseconds() - 10000;
    // With fewer than two frames nothing was measured, so the minimum and maximum keep the values
    // a search for them starts from.
    clc.timeDemoMinDuration = c.frames > 1 ? 1 : INT_MAX;
    clc.timeDemoMaxDuration = c.frames > 1 ? 7 : 0;
    for (int i = 0; i < 4096; i++) clc.timeDemoDurations[i] = static_cast<byte>(1 + i % 7);
    fixtures::PrintCapture capture;
    CL_DemoCompleted();
    std::string printed = capture.text();
    EXPECT_EQ(clc.state, CONN_DISCONNECTED);
    if (!c.start[0]) {
      EXPECT_EQ(printed.find("frames"), std::string::npos) << printed;
      EXPECT_FALSE(exists("td.log"));
      continue;
    }
    EXPECT_NE(printed.find(c.start), std::string::npos) << printed;
    // A single frame has no durations to average, and a division by their count would print nan or
    // inf.
    EXPECT_EQ(printed.find("nan"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("inf"), std::string::npos) << printed;
    EXPECT_NE(printed.find("td.log written\n"), std::string::npos) << printed;
    std::string log = file("td.log");
    ASSERT_EQ(log.rfind("# ", 0), 0u);
    EXPECT_NE(log.find(c.start), std::string::npos);
    int lines = 0;
    for (char ch : log) lines += ch == '\n';
    // The heading that starts with "# " is a line too, so 4097 line breaks mean 4096 durations.
    EXPECT_EQ(lines - 1, c.logged);
    if (c.frames == 1) {
      EXPECT_NE(printed.find("/0.0 ms\n"), std::string::npos) << printed;
    }
  }
}

}  // namespace
