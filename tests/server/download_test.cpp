// Downloads to clients: which names may be fetched, the block layout, the 48-block window, the
// resend after a second of silence, refusals with their texts, and read errors.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/common.h"
#include "server/server_local.h"
#include "tests/fixtures/console.h"
#include "tests/fixtures/core_files.h"
#include "tests/fixtures/pk3.h"
#include "tests/server/server_harness.h"

namespace {

using fixtures::Root;

// One parsed download message. A number of -1 means that nothing was written, which differs from a
// size of -1, where a message came and carried a refusal.
struct Block {
  int number;
  int size;  // block 0 only; -1 a refusal
  std::string data;  // the reason for a refusal
};

// An archive whose file is exactly `bytes` long: its one stored member is sized to fit.
std::string ArchiveOfSize(size_t bytes) {
  std::vector<fixtures::Pk3Member> members = {{"maps/dl.bsp", std::string(100, 'x')}};
  // Measures the headers and directory with a 100-byte member. They do not grow with the data
  // because it is stored uncompressed, so the rest of the wanted size can be given to the member.
  // The size asked for must be at least this overhead.
  const size_t overhead = fixtures::buildPk3(members).size() - 100;
  std::string data(bytes - overhead, '\0');
  // Bytes that change from one to the next, 5, 36, 67 and so on, expose data that was shifted or
  // left out.
  for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<char>(i * 31 + 5);
  members[0].data = data;
  return fixtures::buildPk3(members);
}

class Downloads : public fixtures::CoreWithFiles {
 protected:
  void SetUp() override {
    // 2048 is exactly two blocks of 1024, so the last data block is full and only the empty block
    // can tell the client that the file has ended.
    archive = ArchiveOfSize(2048);
    // The files must be in place before the base SetUp, which brings up the file system that finds
    // them.
    tree.file(Root::Base, "basex3", "zz_dl.pk3", archive);
    tree.file(Root::Base, "basex3", "maps/loose.bsp", "not an archive");
    fixtures::Pk3Member other{"other.dat", "y"};
    tree.pk3(Root::Base, "basex3", "zz_unref.pk3", {other});
    CoreWithFiles::SetUp();
    // Returning here leaves cl null, a case that TearDown has to cope with.
    if (!*FS_LoadedPakNames()) GTEST_SKIP() << "no archive support in this build";
    void *buf = nullptr;
    ASSERT_GT(FS_ReadFile("maps/dl.bsp", &buf), 0);  // references the archive
    FS_FreeFile(buf);
    ASSERT_NE(std::string(FS_ReferencedPakNames()).find("basex3/zz_dl"), std::string::npos);

    // No server is started for these tests, so the settings and the client array it would normally
    // own are set up by hand.
    sv_allowDownload = Cvar_Get("sv_allowDownload", "1", 0);
    sv_pure = Cvar_Get("sv_pure", "1", 0);
    sv_maxclients = Cvar_Get("sv_maxclients", "2", 0);
    svs.clients = new client_t[2]();
    // The second slot, so that the client number in the log lines checked below is 1 and cannot be
    // mistaken for a zero default.
    cl = &svs.clients[1];
    cl->state = CS_CONNECTED;
    svs.time = 5000;
  }
  void TearDown() override {
    // Closing comes first: the open file and the block buffers hang on the client, and the file
    // system must still be up to close the handle.
    if (cl) SV_CloseDownload(cl);
    delete[] svs.clients;
    svs = {};
    sv_allowDownload = sv_pure = sv_maxclients = nullptr;
    CoreWithFiles::TearDown();
  }

  void Command(const std::string &line) {
    // The handlers read their arguments from the tokenizer, so the line has to be split before one
    // of them is called directly.
    Cmd_TokenizeString(line.c_str());
    if (line.rfind("download ", 0) == 0) SV_BeginDownload_f(cl);
    else if (line.rfind("nextdl", 0) == 0) SV_NextDownload_f(cl);
    else if (line == "stopdl") SV_StopDownload_f(cl);
  }

  // The block the next call writes, or none (number -1). The size is read with wire block 0
  // unless the block is one past the 16-bit wrap.
  Block Next(bool pastWrap = false) {
    static byte data[MAX_MSGLEN];
    msg_t msg;
    MSG_Init(&msg, data, sizeof(data));
    Block b{-1, 0, ""};
    if (!SV_WriteDownloadToClient(cl, &msg)) return b;
    MSG_BeginReading(&msg);
    EXPECT_EQ(MSG_ReadByte(&msg), svc_download);
    // The wire holds a signed 16-bit number. Without the mask, block 65535 would read as -1 and
    // look like no message at all.
    b.number = MSG_ReadShort(&msg) & 0xffff;
    if (b.number == 0 && !pastWrap) b.size = MSG_ReadLong(&msg);
    // A refusal carries a string in place of the length and data, so reading on as a normal block
    // would misread the message.
    if (b.size < 0) {
      b.data = MSG_ReadString(&msg);
      return b;
    }
    const int len = MSG_ReadShort(&msg);
    b.data.resize(static_cast<size_t>(len));
    MSG_ReadData(&msg, b.data.data(), len);
    // Reading past the end would mean that the writer and this parser disagree about the layout.
    EXPECT_LE(msg.readcount, msg.cursize);
    return b;
  }

  std::string archive;
  client_t *cl = nullptr;
};

TEST_F(Downloads, AReferencedArchiveComesInBlocksEndedByAnEmptyOne) {
  Command("download basex3/zz_dl.pk3");
  Block b0 = Next();
  EXPECT_EQ(b0.number, 0);
  EXPECT_EQ(b0.size, 2048);
  ASSERT_EQ(b0.data.size(), 1024u);
  Block b1 = Next();
  EXPECT_EQ(b1.number, 1);
  ASSERT_EQ(b1.data.size(), 1024u);
  // A block without data is the end marker. It has a number of its own and must be acknowledged
  // like the others.
  Block b2 = Next();
  EXPECT_EQ(b2.number, 2);
  EXPECT_TRUE(b2.data.empty());
  EXPECT_EQ(b0.data + b1.data, archive);
  EXPECT_EQ(Next().number, -1);  // the window is out: nothing until an ack or a second passes

  Command("nextdl 0");
  Command("nextdl 1");
  // Both data blocks are acknowledged by now, but the download stays open until the end block is
  // too.
  EXPECT_STREQ(cl->downloadName, "basex3/zz_dl.pk3");
  Command("nextdl 2");  // the end block's ack completes it
  EXPECT_STREQ(cl->downloadName, "");
  EXPECT_EQ(cl->download, 0);
  EXPECT_EQ(Next().number, -1);
}

TEST_F(Downloads, TheWindowIsResentFromTheOldestUnacknowledgedBlockAfterASecond) {
  // 60 full blocks and one of 10 bytes, more than the window of 48 can hold at once.
  const std::string big = ArchiveOfSize(60 * 1024 + 10);
  tree.file(Root::Base, "basex3", "zz_dl.pk3", big);  // same name, now 61 blocks
  cl->downloadName[0] = 0;
  Command("download basex3/zz_dl.pk3");
  std::string got;
  for (int i = 0; i < MAX_DOWNLOAD_WINDOW; i++) {
    Block b = Next();
    ASSERT_EQ(b.number, i);
    got += b.data;
  }
  EXPECT_EQ(Next().number, -1);  // 48 blocks in flight
  // Acknowledging block 0 moves the window from 0 to 47 up to 1 to 48, so exactly one new block
  // may go.
  Command("nextdl 0");
  Block b48 = Next();  // the ack opened one place
  EXPECT_EQ(b48.number, 48);
  // Exactly 1000 ms is not yet silence long enough; the resend starts at 1001.
  svs.time += 1000;
  EXPECT_EQ(Next().number, -1);
  svs.time += 1;
  EXPECT_EQ(Next().number, 1);  // silence: from the oldest unacknowledged block again
  EXPECT_EQ(got.substr(0, 1024), big.substr(0, 1024));
}

// Block 65536 goes out as wire block 0 without a size: only the download's first block has one.
TEST_F(Downloads, BlocksPastTheSixteenBitWrapCarryNoSize) {
  Command("download basex3/zz_dl.pk3");
  // Opening the file here keeps the next call from starting the download itself, which would set
  // the block counters below back to zero.
  ASSERT_EQ(FS_SV_FOpenFileRead(cl->downloadName, &cl->download), 2048);
  cl->downloadSize = 2048;
  cl->downloadClientBlock = cl->downloadCurrentBlock = cl->downloadXmitBlock = 65534;  // as after 65534 blocks
  // The three declarators are evaluated from left to right, so they receive consecutive blocks.
  // Only the last is past the wrap and must be parsed without a size.
  Block a = Next(), b = Next(), end = Next(true);
  EXPECT_EQ(a.number, 65534);
  EXPECT_EQ(b.number, 65535);
  EXPECT_EQ(a.data + b.data, archive);
  EXPECT_EQ(end.number, 0);
  EXPECT_EQ(end.size, 0);
  EXPECT_TRUE(end.data.empty());
  Command("nextdl 65534");
  Command("nextdl 65535");
  // Acknowledgements carry the full block number, 65536, and not the 0 that stood in the message.
  Command("nextdl 65536");
  EXPECT_STREQ(cl->downloadName, "");
}

TEST_F(Downloads, Refusals) {
  const std::string notReferenced = "is not referenced and cannot be downloaded.";
  // The reason is only a part of the expected text. The odd spellings, with a parent directory, a
  // leading slash or backslash or a drive letter, must not be resolved to the archive they hint
  // at: they count as unreferenced names.
  struct {
    const char *name;
    const char *allow;
    const char *reason;
  } cases[] = {
      {"basex3/maps/loose.bsp", "1", "File \"basex3/maps/loose.bsp\" is not referenced and cannot be downloaded."},
      {"basex3/zz_unref.pk3", "1", "File \"basex3/zz_unref.pk3\" is not referenced and cannot be downloaded."},
      {"basex3/../basex3/zz_dl.pk3", "1", "File \"basex3/../basex3/zz_dl.pk3\" is not referenced"},
      {"/basex3/zz_dl.pk3", "1", "is not referenced"},
      {"\\basex3/zz_dl.pk3", "1", "is not referenced"},
      {"c:basex3/zz_dl.pk3", "1", "is not referenced"},
      {"basex3/zz_dl.pk3", "0", "autodownloading is disabled on the server.\n\nYou will need to get this file"},
      {"basex3/zz_dl.pk3", "5", "autodownloading is disabled on the server"},
  };
  for (const auto &c : cases) {
    Cvar_Set("sv_allowDownload", c.allow);
    Command(std::string("download \"") + c.name + "\"");
    fixtures::PrintCapture capture;
    Block b = Next();
    EXPECT_EQ(b.number, 0) << c.name;
    EXPECT_EQ(b.size, -1) << c.name;
    EXPECT_NE(b.data.find(c.reason), std::string::npos) << c.name << ": " << b.data;
    EXPECT_NE(capture.text().find("clientDownload: 1 : "), std::string::npos);
    // A refusal ends the request, so the next case starts with no download pending.
    EXPECT_STREQ(cl->downloadName, "") << c.name;
  }
  Cvar_Set("sv_allowDownload", "1");
  // With downloads off, the text also depends on whether the server is pure, so the same file now
  // gets a different explanation.
  Cvar_Set("sv_pure", "0");
  Cvar_Set("sv_allowDownload", "0");
  Command("download basex3/zz_dl.pk3");
  EXPECT_NE(Next().data.find("not a pure server"), std::string::npos);
}

TEST_F(Downloads, StopAndANewRequestCloseTheFile) {
  Command("download basex3/zz_dl.pk3");
  EXPECT_EQ(Next().number, 0);
  EXPECT_NE(cl->download, 0);
  Command("stopdl");
  EXPECT_EQ(cl->download, 0);
  // Stopping must release the buffered blocks as well as the file handle.
  EXPECT_EQ(cl->downloadBlocks[0], nullptr);
  Command("download basex3/zz_dl.pk3");
  EXPECT_EQ(Next().number, 0);
  // This arrives while the previous download is still open. Block 0 coming again shows that the
  // old position was dropped and not carried on.
  Command("download basex3/zz_dl.pk3");  // starts over
  EXPECT_EQ(Next().number, 0);
}

TEST_F(Downloads, AFileCutShortIsRefusedNotReportedComplete) {
  Command("download basex3/zz_dl.pk3");
  // Opened as if the file had been 4096 bytes long: the read ahead runs dry after 2048.
  ASSERT_EQ(FS_SV_FOpenFileRead(cl->downloadName, &cl->download), 2048);
  cl->downloadSize = 4096;
  Block b = Next();
  EXPECT_EQ(b.number, 0);
  // Even the first block is refused although its data could be read. The blocks are read ahead
  // before one is sent, so the shortfall is noticed in time.
  EXPECT_EQ(b.size, -1);
  EXPECT_NE(b.data.find("could not be read"), std::string::npos);
  EXPECT_STREQ(cl->downloadName, "");
  EXPECT_EQ(cl->download, 0);
}

}  // namespace

namespace {

class DownloadSession : public svtest::ServerTest {};

TEST_F(DownloadSession, AnAcknowledgementOutOfOrderDropsTheClient) {
  fixtures::FakeClient client;
  const netadr_t from = svtest::Ip(127, 0, 0, 2, 27000);
  client_t *cl = Join(&client, from);
  ASSERT_NE(cl, nullptr);
  // The server now waits for block 3, so an acknowledgement of 5 skips two blocks and cannot be
  // matched to the window.
  cl->downloadClientBlock = 3;
  svs.time += 2000;
  client.queueCommand("nextdl 5");
  Deliver(from, client.commands());
  EXPECT_EQ(cl->state, CS_ZOMBIE);
  // The drop queues its reason as the last reliable command. The mask of 63 picks its place in the
  // ring.
  EXPECT_EQ(std::string(cl->reliableCommands[cl->reliableSequence & 63]), "disconnect \"broken download\"");
}

// A download message is the acknowledged command, the block and two end markers: its own and
// the channel's, as a gamestate message has.
TEST_F(DownloadSession, AMessageEndsWithTwoMarkers) {
  fixtures::FakeClient client;
  const netadr_t from = svtest::Ip(127, 0, 0, 2, 27000);
  client_t *cl = Join(&client, from);
  ASSERT_NE(cl, nullptr);
  // Takes in whatever is still waiting after the join, so the next Pump counts the download
  // message alone.
  Pump(&client, from);
  svs.time += 2000;
  client.queueCommand("download basex3/absent.pk3");
  Deliver(from, client.commands());
  // Discards anything sent in answer to the command packet, for the same reason.
  Replies();
  EXPECT_EQ(SV_SendDownloadMessages(), 1);
  EXPECT_EQ(Pump(&client, from), 1) << client.error();
  ASSERT_EQ(client.downloadBlocks().size(), 1u);
  EXPECT_EQ(client.downloadBlocks()[0].size, -1);
  EXPECT_EQ(client.downloadBlocks()[0].data, "File \"basex3/absent.pk3\" is not referenced and cannot be downloaded.");
  // The message must also confirm the download command, or the client would keep repeating it.
  EXPECT_EQ(client.serverAcknowledgedCommand(), cl->lastClientCommand);
  EXPECT_EQ(client.endMarkers(), 2);
}

TEST_F(DownloadSession, DoneFromAnActiveClientDoesNothing) {
  fixtures::FakeClient client;
  const netadr_t from = svtest::Ip(127, 0, 0, 2, 27000);
  client_t *cl = Join(&client, from);
  ASSERT_NE(cl, nullptr);
  ASSERT_EQ(cl->state, CS_ACTIVE);
  // Joining already delivered a gamestate, so the check compares with this count and not with
  // zero.
  const int gamestates = client.gamestates();
  svs.time += 2000;
  client.queueCommand("donedl");
  Deliver(from, client.commands());
  Pump(&client, from);
  // A fresh gamestate would throw a player who is already in the game back to loading.
  EXPECT_EQ(client.gamestates(), gamestates);
  EXPECT_EQ(cl->state, CS_ACTIVE);
}

}  // namespace
