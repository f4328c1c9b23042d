// The test host table itself: what later renderer tests rely on.
#include "core/common.h"
#include "tests/fixtures/tempdir.h"
#include "tests/renderer/renderer_env.h"

namespace rtest {
namespace {

using fixtures::refHost;

// Drives the host functions in `ri` and checks their results against refHost(), the shared record
// that the tests set up through its fields and read back afterwards. Inputs such as fsRoot, clock,
// pvsRows and cinematicHandle must be set before the call that uses them. Block counts, service
// calls and video frames then pile up in the record in call order.
struct HostTest : RendererTest {};

TEST_F(HostTest, FilesComeFromTheDirectory) {
  fixtures::TempDir dir;
  dir.write("scripts/a.shader", "abc");
  dir.write("scripts/b.shader", "");
  dir.write("scripts/c.txt", "x");
  refHost().fsRoot = dir.path();
  void *buf = nullptr;
  EXPECT_EQ(ri.FS_ReadFile("scripts/a.shader", &buf), 3);
  ASSERT_NE(buf, nullptr);
  EXPECT_STREQ(static_cast<const char *>(buf), "abc");
  ri.FS_FreeFile(buf);
  EXPECT_EQ(ri.FS_ReadFile("scripts/a.shader", nullptr), 3);
  // buf still holds the address freed above, so finding null afterwards shows that a failed read
  // clears the caller's pointer.
  EXPECT_LT(ri.FS_ReadFile("scripts/none.shader", &buf), 0);
  EXPECT_EQ(buf, nullptr);
  int n = 0;
  char **list = ri.FS_ListFiles("scripts", ".shader", &n);
  EXPECT_EQ(n, 2);
  ri.FS_FreeFileList(list);
  const char text[] = "shot";
  // The length 4 leaves out the terminating null of the five-byte array.
  ri.FS_WriteFile("screenshots/shot0000.tga", text, 4);
  EXPECT_EQ(dir.read("screenshots/shot0000.tga"), "shot");
  EXPECT_TRUE(ri.FS_FileExists("screenshots/shot0000.tga"));
  EXPECT_FALSE(ri.FS_FileExists("screenshots/shot0001.tga"));
}

TEST_F(HostTest, ClockMemoryAndVisibility) {
  refHost().clock = 100;
  refHost().clockStep = 5;
  EXPECT_EQ(ri.Milliseconds(), 100);
  // The clock moves on by clockStep with each reading, so the second call gives 100 + 5.
  EXPECT_EQ(ri.Milliseconds(), 105);
  void *block = ri.Malloc(64);
  EXPECT_EQ(refHost().rendererBlocks, 1);
  ri.Free(block);
  EXPECT_EQ(refHost().rendererBlocks, 0);
  // rendererBytes is a running total that Free does not lower, while rendererBlocks counts the
  // blocks still held.
  EXPECT_EQ(refHost().rendererBytes, 64);
  refHost().pvsRows = {{0x1}, {0x3}};
  EXPECT_EQ(ri.CM_ClusterPVS(1)[0], 0x3);
  EXPECT_EQ(ri.CM_ClusterPVS(7)[0], 0x1);  // outside: the start of the data
  void *temp = ri.Hunk_AllocateTempMemory(256);
  ASSERT_NE(temp, nullptr);
  ri.Hunk_FreeTempMemory(temp);
}

TEST_F(HostTest, ServicesAreRecorded) {
  ri.IN_Init(nullptr);
  ri.IN_Restart();
  ri.IN_Shutdown();
  refHost().cinematicHandle = 4;
  EXPECT_EQ(ri.CIN_PlayCinematic("intro.roq", 0, 0, 640, 480, 2), 4);
  ri.CIN_RunCinematic(4);
  ri.CIN_UploadCinematic(4);
  const byte frame[3] = {1, 2, 3};
  ri.CL_WriteAVIVideoFrame(frame, 3);
  EXPECT_EQ(refHost().calls, (std::vector<std::string>{"IN_Init", "IN_Restart", "IN_Shutdown",
                                                       "CIN_PlayCinematic intro.roq 0 0 640 480 2",
                                                       "CIN_RunCinematic 4", "CIN_UploadCinematic 4",
                                                       "CL_WriteAVIVideoFrame 3"}));
  EXPECT_EQ(refHost().aviFrames[0], (std::vector<byte>{1, 2, 3}));
  fixtures::RefError e = refError([] { ri.Error(ERRLEVEL_DROP, "bad %d", 5); });
  EXPECT_EQ(e.level, ERRLEVEL_DROP);
  EXPECT_EQ(e.message, "bad 5");
  // Rounds, where a plain cast would cut 1.5 down to 1.
  EXPECT_EQ(ri.ftol(1.5f), 2);
}

}  // namespace
}  // namespace rtest
