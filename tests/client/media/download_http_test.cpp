// Downloads that end in a stored archive: over HTTP through the system's libcurl against a
// loopback server of our own (success, redirects, refused redirects, 404, a wrong archive), and
// inside the connection up to the new gamestate's request.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "client/client_local.h"
#include "core/cmd.h"
#include "core/cvar.h"
#include "filesystem/filesystem.h"
#include "tests/client/client_env.h"
#include "tests/client/server_message.h"
#include "tests/fixtures/clock.h"
#include "tests/fixtures/console.h"
#include "tests/fixtures/http_server.h"
#include "tests/fixtures/pk3.h"

using cltest::ClientTest;
using cltest::DropError;
using cltest::ServerMessage;
using fixtures::HttpResponse;
using fixtures::HttpServer;

namespace {

// Takes one small archive from the server's offer to the stored file, by HTTP and by blocks in
// server messages, and checks the commands, requests and files left on the way. The fixture builds
// the archive, learns its checksum and names it as the one the server references; begin queues the
// download and transfer runs client frames until it ends or drops. The client's state is global,
// so each round of a loop takes back what it changed before the next one starts.
const char *const SERVER = "127.0.0.1:27999";

// The text decides the contents and with them the checksum, so another text gives a well-formed
// archive that the referenced checksum must refuse.
std::string Archive(const std::string &text) {
  return fixtures::buildPk3({{"maps/web.txt", text, false}, {"scripts/web.shader", text + text, true}});
}

// archive_ is what the server hands out and checksum_ is what the client must find in it; both are
// made anew for each test.
class HttpDownloadTest : public ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    fixtures::useSteppingClock();  // drop errors in quick succession are no error loop here
    connectTo(SERVER);
    clc.state = CONN_CONNECTED;
    archive_ = Archive("the right one");
    checksum_ = checksumOf(archive_);
    // Zero is what checksumOf returns when the probe is not among the loaded archives.
    ASSERT_NE(checksum_, 0) << "archives are not supported by this build";
    // This follows the filesystem restarts inside checksumOf; the loops below also set the
    // reference again after each restart of theirs.
    FS_PureServerSetReferencedPaks(std::to_string(checksum_).c_str(), "basex3/web");
    Cvar_Set("cl_allowDownload", "1");
  }

  // The checksum the filesystem gives the archive, found by loading it once.
  int checksumOf(const std::string &bytes) {
    const std::string probe = tree.path(fixtures::Root::Home, "basex3", "zzprobe.pk3");
    std::filesystem::create_directories(tree.path(fixtures::Root::Home, "basex3"));
    { std::ofstream(probe, std::ios::binary) << bytes; }
    // The stream above is a temporary that closes at the end of its statement, so the whole
    // archive is on disk before the filesystem looks for it.
    FS_Restart(0);
    std::istringstream names(FS_LoadedPakNames()), sums(FS_LoadedPakChecksums());
    std::string name;
    int sum = 0, found = 0;
    // The two lists run in parallel: the name and the number at the same position belong to one
    // archive, so both are read in step.
    while (names >> name && sums >> sum) {
      if (name == "zzprobe") found = sum;
    }
    std::filesystem::remove(probe);
    // The second restart makes the filesystem forget the removed probe, so the tests start with
    // the archive absent.
    FS_Restart(0);
    return found;
  }

  // Runs client frames until the transfer ends; the drop error it raised, or "".
  std::string transfer() {
    return DropError([] {
      // The limit keeps a stuck transfer from hanging the test: after 5000 frames, at least five
      // seconds of sleeping, the loop gives up with the download still marked as running. A drop
      // error raised in a frame leaves the loop at once.
      for (int i = 0; i < 5000 && CL_HTTPDownloadRunning(); i++) {
        CL_Frame(10);
        usleep(1000);
      }
    });
  }

  // The list holds the remote and the local name, each after an '@'. The remote name is appended
  // to the base URL, so the request is for /files/basex3/web.pk3.
  void begin(const HttpServer &server, int serverFlags) {
    clc.sv_allowDownload = serverFlags;
    X_strncpyz(clc.sv_dlURL, (server.base() + "/files").c_str(), sizeof(clc.sv_dlURL));
    X_strncpyz(clc.downloadList, "@basex3/web.pk3@basex3/web.pk3", sizeof(clc.downloadList));
    CL_NextDownload();
  }

  // A failed download may leave neither the final file nor the temporary one it is written to.
  void expectNothingLeft() {
    EXPECT_FALSE(exists("web.pk3"));
    EXPECT_FALSE(exists("web.pk3.tmp"));
  }

  std::string archive_;
  int checksum_ = 0;
};

// Cuts out the text between the first two spaces of the request line. For "GET /a HTTP/1.1" the
// spaces are at 3 and 6, so two characters from position 4 give "/a".
std::string RequestPath(const std::string &head) {
  const size_t sp = head.find(' ');
  return head.substr(sp + 1, head.find(' ', sp + 1) - sp - 1);
}

TEST_F(HttpDownloadTest, AnArchiveIsFetchedStoredAndTheClientGoesOn) {
  struct Case {
    const char *name;
    int serverFlags;
    bool leavesServer;
  } cases[] = {{"leaving the server for the transfer", 1, true}, {"staying connected", 9, false}};
  // The flags differ only in the bit 8 (9 = 8 + 1): with it the client stays on the server during
  // the transfer, without it the client disconnects first.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    HttpServer server({{"/files/basex3/web.pk3", {200, archive_, ""}}});
    ASSERT_TRUE(server.ok());
    clc.state = CONN_CONNECTED;
    const int before = clc.reliableSequence;
    fixtures::PrintCapture capture;
    begin(server, c.serverFlags);
    EXPECT_NE(capture.text().find("URL: " + server.base() + "/files/basex3/web.pk3\n"), std::string::npos);
    EXPECT_TRUE(CL_HTTPDownloadRunning());
    EXPECT_EQ(CL_HTTPDownloadWithoutServer(), c.leavesServer);
    // The commands sit in a ring indexed by the low bits of their sequence number, so this is the
    // slot of the newest one.
    EXPECT_EQ(std::string(clc.reliableCommands[clc.reliableSequence & (MAX_RELIABLE_COMMANDS - 1)]) == "disconnect",
              c.leavesServer);
    EXPECT_STREQ(Cvar_VariableString("cl_downloadName"), "basex3/web.pk3");
    // Forgets the packets sent while the download was starting, so the checks below see only those
    // sent during the transfer.
    net.clear();

    EXPECT_EQ(transfer(), "");
    EXPECT_FALSE(CL_HTTPDownloadRunning());
    EXPECT_EQ(file("web.pk3"), archive_);
    EXPECT_FALSE(exists("web.pk3.tmp"));
    EXPECT_NE(std::string(FS_LoadedPakNames()).find("web"), std::string::npos);  // the filesystem restarted
    EXPECT_STREQ(Cvar_VariableString("cl_downloadCount"), std::to_string(archive_.size()).c_str());

    const std::vector<std::string> requests = server.requests();
    // A single request also shows that the client did not ask for the file twice or probe for it
    // beforehand.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(RequestPath(requests[0]), "/files/basex3/web.pk3");
    EXPECT_NE(requests[0].find("\r\nReferer: vdL://127.0.0.1:27999"), std::string::npos) << requests[0];
    EXPECT_NE(requests[0].find("\r\nUser-Agent: vdl 1.36 libcurl/"), std::string::npos) << requests[0];

    if (c.leavesServer) {
      // Nothing went to the server it left; afterwards the client connects again.
      EXPECT_TRUE(sentTo(SERVER).empty());
      EXPECT_TRUE(net.sent().empty());
      // The reconnect waits in the command buffer, so the state changes only once the buffer is
      // run.
      Cbuf_Execute();
      EXPECT_EQ(clc.state, CONN_CONNECTING);
      EXPECT_STREQ(clc.servername, SERVER);
    } else {
      // The server sends a new gamestate when asked.
      bool asked = false;
      // Every command added since the start is searched, because "donedl" need not be the last
      // one.
      for (int s = before + 1; s <= clc.reliableSequence; s++) {
        asked |= !strcmp(clc.reliableCommands[s & (MAX_RELIABLE_COMMANDS - 1)], "donedl");
      }
      EXPECT_TRUE(asked);
      EXPECT_EQ(clc.state, CONN_CONNECTED);
    }
    std::filesystem::remove(tree.path(fixtures::Root::Home, "basex3", "web.pk3"));
    // The restart drops the deleted archive from the loaded list, so the next round again starts
    // without it.
    FS_Restart(0);
    if (c.leavesServer) connectTo(SERVER);
    FS_PureServerSetReferencedPaks(std::to_string(checksum_).c_str(), "basex3/web");
  }
}

TEST_F(HttpDownloadTest, RedirectsAndFailures) {
  struct Case {
    const char *name;
    std::map<std::string, HttpResponse> routes;
    std::vector<std::string> paths;  // requested, in order
    const char *error;               // start of the drop error ("" for none)
    const char *errorEnd;            // and its end
  } cases[] = {
      {"redirected",
       {{"/files/basex3/web.pk3", {302, "", "/mirror/web.pk3"}}, {"/mirror/web.pk3", {200, "", ""}}},
       {"/files/basex3/web.pk3", "/mirror/web.pk3"},
       "",
       ""},
      {"not found", {}, {"/files/basex3/web.pk3"}, "Download Error: ", " Code: 404 URL: %s/files/basex3/web.pk3"},
      {"redirected to a local file",
       {{"/files/basex3/web.pk3", {302, "", "file:///etc/hostname"}}},
       {"/files/basex3/web.pk3"},
       "Download Error: ",
       " URL: %s/files/basex3/web.pk3"},
      {"redirected too often",
       {{"/files/basex3/web.pk3", {302, "", "/a"}}, {"/a", {302, "", "/b"}}, {"/b", {302, "", "/c"}},
        {"/c", {302, "", "/d"}}, {"/d", {302, "", "/e"}}, {"/e", {302, "", "/f"}}, {"/f", {200, "", ""}}},
       {"/files/basex3/web.pk3", "/a", "/b", "/c", "/d", "/e"},
       "Download Error: ",
       " URL: %s/files/basex3/web.pk3"},
      {"another archive",
       {{"/files/basex3/web.pk3", {200, "", ""}}},
       {"/files/basex3/web.pk3"},
       "Incorrect checksum for file: basex3/web.pk3",
       ""},
  };
  for (Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The rows leave the body of a 200 answer empty and it is filled in here. In the row with too
    // many redirects even /f holds the right archive, so only the limit can fail it: the five
    // redirects to /a through /e are followed and the sixth, to /f, is not.
    for (auto &[path, r] : c.routes) {
      if (r.status == 200) r.body = std::string(c.name) == "another archive" ? Archive("another one") : archive_;
    }
    HttpServer server(c.routes);
    ASSERT_TRUE(server.ok());
    clc.sv_allowDownload = 9;  // stays connected
    begin(server, 9);
    const std::string error = transfer();
    EXPECT_EQ(error.compare(0, strlen(c.error), c.error), 0) << error;
    if (c.errorEnd[0]) {
      // The server's base address is known only at run time, so the row carries a %s for it.
      const std::string end = va(c.errorEnd, server.base().c_str());
      // The length is compared first, since the subtraction would wrap around for an error shorter
      // than the expected end.
      EXPECT_TRUE(error.size() >= end.size() && error.compare(error.size() - end.size(), end.size(), end) == 0)
          << error;
    }
    std::vector<std::string> paths;
    for (const std::string &r : server.requests()) paths.push_back(RequestPath(r));
    // The order of requests shows how far the client went; for the redirect to a local file the
    // server sees the first request and no more.
    EXPECT_EQ(paths, c.paths);
    if (!c.error[0]) {
      EXPECT_EQ(file("web.pk3"), archive_);
      EXPECT_FALSE(exists("web.pk3.tmp"));
      std::filesystem::remove(tree.path(fixtures::Root::Home, "basex3", "web.pk3"));
      FS_Restart(0);
      FS_PureServerSetReferencedPaks(std::to_string(checksum_).c_str(), "basex3/web");
    } else {
      expectNothingLeft();
    }
    // Ends this round's download and unloads the library, so the next row starts from the same
    // state whether this one succeeded or dropped.
    CL_ClearDownload();
    CL_cURL_Shutdown();
    clc.cURLUsed = 0;
    clc.state = CONN_CONNECTED;
  }
}

TEST_F(HttpDownloadTest, BlocksInsideTheConnectionEndInTheNewGamestatesRequest) {
  // The value 3 replaces the 1 from SetUp and no download URL is set here, so the archive comes
  // through the connection.
  Cvar_Set("cl_allowDownload", "3");
  X_strncpyz(clc.downloadList, "@basex3/web.pk3@basex3/web.pk3", sizeof(clc.downloadList));
  CL_NextDownload();
  // Taken after CL_NextDownload, so the command that asks for the file is not counted below.
  const int before = clc.reliableSequence;
  std::vector<std::string> blocks;
  for (size_t at = 0; at < archive_.size(); at += 100) blocks.push_back(archive_.substr(at, 100));
  // An empty block marks the end of the file.
  blocks.push_back("");
  for (size_t i = 0; i < blocks.size(); i++) {
    ServerMessage m(clc.reliableSequence);
    m.writeByte(svc_download);
    MSG_WriteShort(m.msg(), static_cast<int>(i));
    // Only block 0 carries the total size, between the block number and the block's length.
    if (i == 0) MSG_WriteLong(m.msg(), static_cast<int>(archive_.size()));
    MSG_WriteShort(m.msg(), static_cast<int>(blocks[i].size()));
    MSG_WriteData(m.msg(), blocks[i].data(), static_cast<int>(blocks[i].size()));
    // The message goes straight to the parser, so the test advances the sequence number itself.
    clc.serverMessageSequence++;
    CL_ParseServerMessage(m.finish());
  }
  EXPECT_EQ(file("web.pk3"), archive_);
  EXPECT_FALSE(exists("web.pk3.tmp"));
  EXPECT_STREQ(clc.reliableCommands[clc.reliableSequence & (MAX_RELIABLE_COMMANDS - 1)], "donedl");
  // One command for each block, the empty one included, and then "donedl". An archive of 250 bytes
  // would make blocks of 100, 100, 50 and 0 bytes, so five commands.
  EXPECT_EQ(clc.reliableSequence - before, static_cast<int>(blocks.size()) + 1);
  EXPECT_FALSE(clc.downloadRestart);
  EXPECT_NE(std::string(FS_LoadedPakNames()).find("web"), std::string::npos);
}

#ifdef VDL_TRANSFER_LIB
// The partial library lacks one symbol, which is enough for the load to fail as a whole and report
// 0.
TEST_F(HttpDownloadTest, TheLibraryIsTakenOnlyWhole) {
  struct Case {
    const char *lib;
    int usable;
    const char *printed;
  } cases[] = {
      {VDL_TRANSFER_LIB_PARTIAL, 0, "Can't load symbol curl_multi_info_read\nFAIL One or more symbols not found\n"},
      {VDL_TRANSFER_LIB, 1, "...\nOK\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.lib);
    Cvar_Set("cl_cURLLib", c.lib);
    fixtures::PrintCapture capture;
    EXPECT_EQ(CL_cURL_Init(), c.usable);
    const std::string printed = capture.text();
    EXPECT_EQ(printed.rfind(std::string("Loading \"") + c.lib + "\"...", 0), 0u) << printed;
    EXPECT_NE(printed.find(c.printed), std::string::npos) << printed;
    CL_cURL_Shutdown();
  }
}

TEST_F(HttpDownloadTest, AStepAskedAgainTooOftenWaitsForTheNextFrame) {
  struct Case {
    int again;                   // times the library asks to be called again in a row
    bool endsInTheFirstFrame;
  } cases[] = {{100, true}, {101, false}};
  // A single step follows up to 100 requests to be called again. At 100 the transfer ends within
  // the first call; at 101 the first call returns with the download still running and the second
  // one ends it.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.again);
    setenv("VDL_TRANSFER_AGAIN", std::to_string(c.again).c_str(), 1);
    Cvar_Set("cl_cURLLib", VDL_TRANSFER_LIB);
    clc.sv_allowDownload = 9;
    X_strncpyz(clc.sv_dlURL, "http://127.0.0.1:1", sizeof(clc.sv_dlURL));
    X_strncpyz(clc.downloadList, "@basex3/web.pk3@basex3/web.pk3", sizeof(clc.downloadList));
    CL_NextDownload();
    ASSERT_TRUE(CL_HTTPDownloadRunning());
    // The scripted transfer ends with nothing written: no archive the server referenced.
    const char *wrong = "Incorrect checksum for file: basex3/web.pk3";
    // The step is called directly instead of through CL_Frame, so each call here is exactly one
    // step.
    const std::string first = DropError([] { CL_cURL_PerformDownload(); });
    if (c.endsInTheFirstFrame) {
      EXPECT_EQ(first, wrong);
    } else {
      EXPECT_EQ(first, "");
      EXPECT_TRUE(CL_HTTPDownloadRunning());
      EXPECT_EQ(DropError([] { CL_cURL_PerformDownload(); }), wrong);
    }
    expectNothingLeft();
    CL_ClearDownload();
    CL_cURL_Shutdown();
    clc.cURLUsed = 0;
    unsetenv("VDL_TRANSFER_AGAIN");
  }
}
#endif

}  // namespace
