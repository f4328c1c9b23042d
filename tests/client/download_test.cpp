// Downloads inside the connection: the names the client accepts, the walk over the download
// list with its permission bits, and the svc_download blocks as the server's window sends
// them (order, resends, refusals, the end of a file and its verification).
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "client/client_local.h"
#include "core/cvar.h"
#include "filesystem/filesystem.h"
#include "tests/client/client_env.h"
#include "tests/client/server_message.h"
#include "tests/fixtures/clock.h"
#include "tests/fixtures/console.h"
#include "tests/fixtures/pk3.h"

using cltest::ClientTest;
using cltest::DropError;
using cltest::ServerMessage;

namespace {

const char *const SERVER = "127.0.0.1:27999";

// One svc_download operation as the server writes it: the size only with the download's first
// block (wire block 0), and with a refusal.
struct Block {
  int block;
  int size;  // written when block is 0 and not past the wrap
  std::string data;
  std::string refusal = "";  // after a negative size
  bool pastWrap = false;     // a wire block 0 that is block 65536 or later: no size
};

class DownloadTest : public ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    fixtures::useSteppingClock();
    connectTo(SERVER);
    clc.state = CONN_CONNECTED;
    mark_ = clc.reliableSequence;
  }

  // Parses one server message holding the blocks (and then a server command, which shows that
  // the rest of the message was still read); it acknowledges every queued command.
  void deliver(const std::vector<Block> &blocks, bool trailingCommand = false) {
    ServerMessage m(clc.reliableSequence);
    for (const Block &b : blocks) {
      m.writeByte(svc_download);
      MSG_WriteShort(m.msg(), b.block);
      if (b.block == 0 && (!b.pastWrap || b.size < 0)) {
        MSG_WriteLong(m.msg(), b.size);
        if (b.size < 0) {
          MSG_WriteString(m.msg(), b.refusal.c_str());
          continue;
        }
      }
      MSG_WriteShort(m.msg(), static_cast<int>(b.data.size()));
      MSG_WriteData(m.msg(), b.data.data(), static_cast<int>(b.data.size()));
    }
    if (trailingCommand) m.command(clc.serverCommandSequence + 1, "print after");
    clc.serverMessageSequence++;
    CL_ParseServerMessage(m.finish());
  }

  // The reliable commands queued since the last call.
  std::vector<std::string> commands() {
    std::vector<std::string> out;
    for (int s = mark_ + 1; s <= clc.reliableSequence; s++) {
      out.push_back(clc.reliableCommands[s & (MAX_RELIABLE_COMMANDS - 1)]);
    }
    mark_ = clc.reliableSequence;
    return out;
  }

  int mark_ = 0;
};

TEST_F(DownloadTest, NamesMustBeArchivesOfAGameDirectory) {
  struct Case {
    const char *name;
    bool valid;
  } cases[] = {
      {"basex3/pak0.pk3", true},
      {"basex3/PAK0.PK3", true},
      {"mymod/maps1.0a1b2c3d.pk3", true},
      {"", false},
      {"pak0.pk3", false},              // no game directory
      {"/basex3/pak0.pk3", false},      // absolute
      {"../pak0.pk3", false},
      {"basex3/../pak0.pk3", false},
      {"basex3/..pk3", false},
      {"./pak0.pk3", false},            // "." is no game directory
      {"..", false},
      {"basex3\\pak0.pk3", false},
      {"c:/pak0.pk3", false},
      {"basex3:pak0.pk3", false},
      {"basex3/sub/pak0.pk3", false},   // archives lie directly in a game directory
      {"basex3/.pk3", false},
      {"basex3/pak0.pk3.tmp", false},
      {"basex3/x3config.cfg", false},
      {"basex3/vm/cgame.xvm", false},
      {"basex3/pak0.so", false},
      {"basex3/a\"b.pk3", false},
      {"basex3/a;quit.pk3", false},
      {"basex3/a%00.pk3", false},
      {"basex3/a\nb.pk3", false},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(CL_ValidDownloadName(c.name), c.valid) << c.name;
  }
  EXPECT_FALSE(CL_ValidDownloadName(("basex3/" + std::string(MAX_QPATH, 'a') + ".pk3").c_str()));

  // A list naming a file outside the game directories requests nothing.
  Cvar_Set("cl_allowDownload", "3");
  X_strncpyz(clc.downloadList, "@basex3/fine.pk3@../../home/.profile.pk3", sizeof(clc.downloadList));
  EXPECT_EQ(DropError([] { CL_NextDownload(); }),
            "Refusing to download \"basex3/fine.pk3\" as \"../../home/.profile.pk3\": not an archive of a game "
            "directory");
  EXPECT_TRUE(commands().empty());
  EXPECT_STREQ(clc.downloadName, "");
  EXPECT_STREQ(clc.downloadList, "");
}

TEST_F(DownloadTest, TheListIsWalkedOneEntryAtATime) {
  Cvar_Set("cl_allowDownload", "3");  // inside the connection
  X_strncpyz(clc.downloadList, "@basex3/a.pk3@basex3/a.pk3@mymod/b.pk3@mymod/b.0000abcd.pk3", sizeof(clc.downloadList));
  cls.realtime = 4321;
  CL_NextDownload();
  EXPECT_EQ(commands(), std::vector<std::string>{"download basex3/a.pk3"});
  EXPECT_STREQ(clc.downloadName, "basex3/a.pk3");
  EXPECT_STREQ(clc.downloadTempName, "basex3/a.pk3.tmp");
  EXPECT_STREQ(clc.downloadList, "@mymod/b.pk3@mymod/b.0000abcd.pk3");
  EXPECT_TRUE(clc.downloadRestart);
  EXPECT_STREQ(Cvar_VariableString("cl_downloadName"), "basex3/a.pk3");
  EXPECT_STREQ(Cvar_VariableString("cl_downloadSize"), "0");
  EXPECT_STREQ(Cvar_VariableString("cl_downloadTime"), "4321");

  CL_NextDownload();
  EXPECT_EQ(commands(), std::vector<std::string>{"download mymod/b.pk3"});
  EXPECT_STREQ(clc.downloadName, "mymod/b.0000abcd.pk3");
  EXPECT_STREQ(clc.downloadList, "");
  EXPECT_STREQ(Cvar_VariableString("cl_downloadName"), "mymod/b.pk3");
}

TEST_F(DownloadTest, PermissionBitsChooseTheWay) {
  struct Case {
    const char *name;
    int client, server;
    const char *url;
    const char *lib;
    const char *warning;  // printed ("" for none)
    const char *error;    // the drop error, "" when the download started inside the connection
  } cases[] = {
      {"no redirection from the server", 1, 3, "http://127.0.0.1:1/", "libcurl.so.4",
       "WARNING: server does not allow download redirection (sv_allowDownload is 3)\n", ""},
      {"no URL", 1, 1, "", "libcurl.so.4",
       "WARNING: server allows download redirection, but does not have sv_dlURL set\n", ""},
      {"no library", 1, 1, "http://127.0.0.1:1", "nothere.so.4", "WARNING: could not load cURL library\n", ""},
      {"client refuses redirection", 3, 1, "http://127.0.0.1:1", "libcurl.so.4",
       "WARNING: server allows download redirection, but it disabled by client configuration "
       "(cl_allowDownload is 3)\n",
       ""},
      {"both refused by the client", 7, 1, "http://127.0.0.1:1", "libcurl.so.4",
       "WARNING: server allows download redirection, but it disabled by client configuration "
       "(cl_allowDownload is 7)\n",
       "UDP Downloads are disabled on your client. (cl_allowDownload is 7)"},
      {"server forbids redirection, client the connection", 5, 2, "http://127.0.0.1:1", "libcurl.so.4",
       "WARNING: server does not allow download redirection (sv_allowDownload is 2)\n",
       "UDP Downloads are disabled on your client. (cl_allowDownload is 5)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Cvar_Set("cl_allowDownload", va("%d", c.client));
    Cvar_Set("cl_cURLLib", c.lib);
    clc.sv_allowDownload = c.server;
    X_strncpyz(clc.sv_dlURL, c.url, sizeof(clc.sv_dlURL));
    X_strncpyz(clc.downloadList, "@basex3/maps1.pk3@basex3/maps1.pk3", sizeof(clc.downloadList));
    commands();
    fixtures::PrintCapture capture;
    const std::string error = DropError([] { CL_NextDownload(); });
    const std::string printed = capture.text();
    EXPECT_EQ(error, c.error);
    if (c.warning[0]) {
      EXPECT_NE(printed.find(c.warning), std::string::npos) << printed;
    }
    EXPECT_EQ(printed.find("URL:"), std::string::npos) << printed;
    EXPECT_STREQ(clc.downloadList, "");
    if (!c.error[0]) {
      EXPECT_EQ(commands(), std::vector<std::string>{"download basex3/maps1.pk3"});
    } else {
      EXPECT_TRUE(commands().empty());
    }
    CL_ClearDownload();
  }
  // Without the library nothing is left loaded.
  EXPECT_FALSE(CL_HTTPDownloadRunning());
}

TEST_F(DownloadTest, BlocksFollowTheWindowAndAWrongChecksumLeavesNothing) {
  CL_BeginDownload("basex3/x.pk3", "basex3/x.pk3");
  commands();
  const std::string a(1024, 'a'), b(1024, 'b'), c(952, 'c');
  deliver({{0, 3000, a}, {1, 0, b}});
  EXPECT_EQ(commands(), (std::vector<std::string>{"nextdl 0", "nextdl 1"}));
  EXPECT_STREQ(Cvar_VariableString("cl_downloadSize"), "3000");
  EXPECT_STREQ(Cvar_VariableString("cl_downloadCount"), "2048");

  // The server resends its window from block 0, size included: nothing changes.
  deliver({{0, 99, a}, {1, 0, b}, {3, 0, ""}});
  EXPECT_TRUE(commands().empty());
  EXPECT_EQ(clc.downloadSize, 3000);
  EXPECT_EQ(clc.downloadBlock, 2);
  FS_Flush(clc.download);
  EXPECT_EQ(file("x.pk3.tmp"), a + b);

  // The last block and the end: the bytes are no archive the server referenced.
  std::string error = DropError([&] { deliver({{2, 0, c}, {3, 0, ""}}); });
  EXPECT_EQ(error, "Incorrect checksum for file: basex3/x.pk3");
  EXPECT_EQ(commands(), (std::vector<std::string>{"nextdl 2", "nextdl 3"}));
  EXPECT_FALSE(exists("x.pk3"));
  EXPECT_FALSE(exists("x.pk3.tmp"));
  EXPECT_EQ(clc.download, 0);
}

TEST_F(DownloadTest, AnEmptyFirstBlockEndsTheFile) {
  CL_BeginDownload("basex3/empty.pk3", "basex3/empty.pk3");
  commands();
  EXPECT_EQ(DropError([&] { deliver({{0, 0, ""}}); }), "Incorrect checksum for file: basex3/empty.pk3");
  EXPECT_EQ(commands(), std::vector<std::string>{"nextdl 0"});
  EXPECT_FALSE(exists("empty.pk3.tmp"));
  EXPECT_FALSE(exists("empty.pk3"));
}

TEST_F(DownloadTest, AcknowledgementsCountPastSixteenBits) {
  CL_BeginDownload("basex3/big.pk3", "basex3/big.pk3");
  deliver({{0, 1 << 30, "x"}});
  clc.downloadBlock = 65536 + 5;  // as after 65541 blocks
  commands();
  deliver({{5, 0, "y"}, {6, 0, "z"}});
  EXPECT_EQ(commands(), (std::vector<std::string>{"nextdl 65541", "nextdl 65542"}));
  FS_Flush(clc.download);
  EXPECT_EQ(file("big.pk3.tmp"), "xyz");
}

// Past 65535 blocks (64 MiB) the wire number wraps to 0 with no size behind it; a resend of the
// real block 0 and a refusal still carry theirs.
TEST_F(DownloadTest, TheBlockNumberWrapsWithoutASize) {
  CL_BeginDownload("basex3/huge.pk3", "basex3/huge.pk3");
  deliver({{0, 0x7fffffff, "a"}, {1, 0, "b"}});
  deliver({{0, 5, "a"}, {1, 0, "b"}, {2, 0, "c"}});  // resent from block 0: its size is read past
  EXPECT_EQ(clc.downloadBlock, 3);
  clc.downloadBlock = 65534;  // as after 65534 blocks
  commands();
  deliver({{65534, 0, "d"}, {65535, 0, "e"}, {0, 0, "f", "", true}, {1, 0, "g"}}, true);
  EXPECT_EQ(commands(), (std::vector<std::string>{"nextdl 65534", "nextdl 65535", "nextdl 65536", "nextdl 65537"}));
  EXPECT_EQ(clc.downloadSize, 0x7fffffff);
  FS_Flush(clc.download);
  EXPECT_EQ(file("huge.pk3.tmp"), "abcdefg");
  // Resent from block 65536 after the acknowledgements were lost: read past as before.
  deliver({{0, 0, "f", "", true}, {1, 0, "g"}, {2, 0, "h"}});
  EXPECT_EQ(commands(), std::vector<std::string>{"nextdl 65538"});
  // The server fails to read its file: the refusal arrives as block 0 and its text is shown.
  const std::string unreadable = "File \"basex3/huge.pk3\" could not be read on the server.\n";
  EXPECT_EQ(DropError([&] { deliver({{0, -1, "", unreadable, true}}); }), unreadable);
}

TEST_F(DownloadTest, RefusalsAndMalformedBlocks) {
  struct Case {
    const char *name;
    int blocksBefore;  // good blocks received first
    std::function<void(msg_t *)> write;
    const char *error;
  } cases[] = {
      {"refused at the start", 0,
       [](msg_t *m) {
         MSG_WriteShort(m, 0);
         MSG_WriteLong(m, -1);
         MSG_WriteString(m, "File \"basex3/r.pk3\" not found on server for autodownloading.\n");
       },
       "File \"basex3/r.pk3\" not found on server for autodownloading.\n"},
      {"refused in the middle", 2,
       [](msg_t *m) {
         MSG_WriteShort(m, 0);
         MSG_WriteLong(m, -1);
         MSG_WriteString(m, "File \"basex3/r.pk3\" could not be read on the server.\n");
       },
       "File \"basex3/r.pk3\" could not be read on the server.\n"},
      {"chunk too long", 0,
       [](msg_t *m) {
         MSG_WriteShort(m, 0);
         MSG_WriteLong(m, 100000);
         MSG_WriteShort(m, 16385);
       },
       "CL_ParseDownload: Invalid size 16385 for download chunk"},
      {"negative chunk", 1,
       [](msg_t *m) {
         MSG_WriteShort(m, 1);
         MSG_WriteShort(m, -1);
       },
       "CL_ParseDownload: Invalid size -1 for download chunk"},
      {"chunk beyond the message", 1,
       [](msg_t *m) {
         MSG_WriteShort(m, 1);
         MSG_WriteShort(m, 16000);
         MSG_WriteData(m, "abc", 3);
       },
       "CL_ParseDownload: truncated download block"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    CL_BeginDownload("basex3/r.pk3", "basex3/r.pk3");
    for (int i = 0; i < c.blocksBefore; i++) deliver({{i, 5000, "data"}});
    if (clc.download) FS_Flush(clc.download);
    const std::string before = file("r.pk3.tmp");
    ServerMessage m(clc.reliableSequence);
    m.writeByte(svc_download);
    c.write(m.msg());
    msg_t *msg = m.finish();
    EXPECT_EQ(DropError([&] { CL_ParseServerMessage(msg); }), c.error);
    if (clc.download) FS_Flush(clc.download);
    EXPECT_EQ(file("r.pk3.tmp"), before);  // nothing of the bad block was written
    EXPECT_FALSE(exists("r.pk3"));
    CL_ClearDownload();
    std::filesystem::remove(tree.path(fixtures::Root::Home, "basex3", "r.pk3.tmp"));
  }
}

TEST_F(DownloadTest, UnaskedBlocksAreReadPastAndStopped) {
  fixtures::PrintCapture capture;
  const int commandsBefore = clc.serverCommandSequence;
  deliver({{0, 10, "0123456789"}}, true);
  EXPECT_NE(capture.text().find("Server sending download, but no download was requested\n"), std::string::npos);
  EXPECT_EQ(commands(), std::vector<std::string>{"stopdl"});
  EXPECT_EQ(clc.serverCommandSequence, commandsBefore + 1);  // the command behind the block arrived
  deliver({{0, -1, "", "File \"basex3/q.pk3\" is not referenced and cannot be downloaded."}}, true);
  EXPECT_EQ(commands(), std::vector<std::string>{"stopdl"});
  EXPECT_EQ(clc.serverCommandSequence, commandsBefore + 2);
  EXPECT_FALSE(exists(".tmp"));
}

TEST_F(DownloadTest, AnUncreatableFileStopsAndMovesOn) {
  // A directory stands where the temporary file would go.
  std::filesystem::create_directories(tree.path(fixtures::Root::Home, "basex3", "d.pk3.tmp/inside"));
  Cvar_Set("cl_allowDownload", "3");
  X_strncpyz(clc.downloadList, "@basex3/d.pk3@basex3/d.pk3@basex3/e.pk3@basex3/e.pk3", sizeof(clc.downloadList));
  CL_NextDownload();
  commands();
  fixtures::PrintCapture capture;
  deliver({{0, 4, "abcd"}});
  EXPECT_NE(capture.text().find("Could not create basex3/d.pk3.tmp\n"), std::string::npos);
  EXPECT_EQ(commands(), (std::vector<std::string>{"stopdl", "download basex3/e.pk3"}));
  EXPECT_STREQ(clc.downloadName, "basex3/e.pk3");
}

TEST_F(DownloadTest, AGamestateStartsTheDownloadsOfMissingArchives) {
  FS_PureServerSetReferencedPaks("12345 678", "basex3/gone mymod/other");
  struct Case {
    const char *allow;
    const char *printed;
    const char *command;  // first command queued
  } cases[] = {
      {"0",
       "\nWARNING: You are missing some files referenced by the server:\nbasex3/gone.pk3\nmymod/other.pk3\n"
       "You might not be able to join the game\nGo to the setting menu to turn on autodownload, or get the file "
       "elsewhere\n\n",
       "cp "},
      {"3", "Need paks: @basex3/gone.pk3@basex3/gone.pk3@mymod/other.pk3@mymod/other.pk3\n",
       "download basex3/gone.pk3"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.allow);
    Cvar_Set("cl_allowDownload", c.allow);
    clc.state = CONN_CONNECTED;
    commands();
    fixtures::PrintCapture capture;
    CL_InitDownloads();
    EXPECT_NE(capture.text().find(c.printed), std::string::npos) << capture.text();
    std::vector<std::string> sent = commands();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0].compare(0, strlen(c.command), c.command), 0) << sent[0];
    CL_ClearDownload();
  }
  EXPECT_STREQ(clc.downloadList, "@mymod/other.pk3@mymod/other.pk3");
}

}  // namespace
